/*
 * Serves the route searches node records and packed neighbour edges, reading a layer node's data
 * on first need and keeping it for later searches. Records sit in pages of 1024 nodes made on
 * demand, and the neighbour lists share one edge pool that a page refers to by first index and
 * count. A generation stamp tells a current label reference from a stale one, so a reset seldom
 * has to touch the pages. The lists carry priced times and are dropped together when the layer's
 * cost key changes, while the node records survive that.
 */
#include "map/layered/RouteNodeStore.h"

#include "map/MapFormatException.h"

#include <cstring>
#include <new>

namespace {

// The caller chooses the side flags, since an element listed at its end node swaps them. Far node
// 5 with only reversed set packs to 0x88000005.
RouteEdgeRecord edgeOf(const LayerElement& e, uint32_t farNode, bool reversed, bool side0, bool side1)
{
    uint32_t word = (farNode & RouteEdgeRecord::nodeBits) | RouteEdgeRecord::setBit;
    if (reversed)
        word |= RouteEdgeRecord::reversedBit;
    if (e.compound)
        word |= RouteEdgeRecord::compoundBit;
    if (side0)
        word |= RouteEdgeRecord::side0Bit;
    if (side1)
        word |= RouteEdgeRecord::side1Bit;
    return {e.index, e.time, e.length, word};
}

}

RouteNodeStore::RouteNodeStore(MapLayer& layer)
    : m_layer(&layer)
    , m_first(layer.nodeCount())
    , m_elementCount(layer.elementCount())
{
    // Rounds up to whole pages in 64 bits, so a count near the top of the range cannot wrap: 1025
    // nodes give 2048 >> 10 = 2 pages.
    m_pages.resize(size_t((uint64_t(m_first) + pageMask) >> pageBits));
    reset();
}

void RouteNodeStore::reset()
{
    // A new generation makes every label reference stale without touching the pages; on
    // the wrap the stamps of read records start over below the new generation.
    if (++m_generation == notRead) {
        for (os::OwnedPtr<Page>& page : m_pages) {
            if (!page)
                continue;
            for (Slot& slot : page->slots) {
                if (slot.stamp != notRead)
                    slot.stamp = notRead + 1;
            }
        }
        // Stamp 1 is never current after a reset, as the constructor's reset also starts at 2;
        // read records stay decoded but count as stale.
        m_generation = notRead + 2;
    }
    m_dense.resize(0);
    m_extraEdges.resize(0);
    m_inline = RouteNodeInfo();
    m_inline.node.index = m_first;
    m_inline.node.firstElement = m_elementCount;
    m_inline.node.endElement = m_elementCount;
    checkCosts();
}

void RouteNodeStore::checkCosts()
{
    m_keyScratch.resize(0);
    const bool known = m_layer->routeCostKey(m_keyScratch);
    // A layer that cannot name its key never compares equal, so its lists are dropped on each
    // check. Two empty known keys match without a memcmp.
    const bool same = known && m_costKeyKnown && m_keyScratch.size() == m_costKey.size()
        && (m_keyScratch.empty()
            || std::memcmp(m_keyScratch.data(), m_costKey.data(), m_keyScratch.size() * sizeof(uint32_t)) == 0);
    if (same)
        return;
    dropNeighbours();
    m_costKey.resize(0);
    m_costKey.append(m_keyScratch.data(), m_keyScratch.size());
    m_costKeyKnown = known;
}

void RouteNodeStore::dropNeighbours()
{
    // Pool and runs must go together: a run kept over the emptied pool would point at other nodes'
    // edges.
    m_edgePool.resize(0);
    for (os::OwnedPtr<Page>& page : m_pages) {
        if (page)
            forgetRuns(*page);
    }
}

uint64_t RouteNodeStore::keptBytes() const
{
    uint64_t pages = 0;
    for (const os::OwnedPtr<Page>& page : m_pages)
        pages += page ? 1 : 0;
    return pages * sizeof(Page) + uint64_t(m_pages.size()) * sizeof(Page*)
        + uint64_t(m_edgePool.capacity()) * sizeof(RouteEdgeRecord);
}

void RouteNodeStore::forgetRuns(Page& page)
{
    for (EdgeRun* runs : {page.runs[0], page.runs[1]}) {
        for (uint32_t i = 0; i < pageSize; ++i)
            runs[i] = {notDecoded, 0};
    }
}

RouteNodeStore::Page& RouteNodeStore::pageOf(uint32_t id)
{
    os::OwnedPtr<Page>& page = m_pages[id >> pageBits];
    if (!page) {
        page.reset(new Page);
        // Stamps and runs have no initialisers, so a new page must be marked unread and undecoded
        // by hand.
        for (Slot& slot : page->slots)
            slot.stamp = notRead;
        forgetRuns(*page);
    }
    return *page;
}

// Handles the users' own nodes and records not read yet. With m_first 1000 and three dense
// records, ids 1000 to 1002 are dense, 1003 is the inline record and 1004 throws.
RouteNodeInfo& RouteNodeStore::infoSlow(uint32_t id)
{
    if (id >= m_first) {
        const uint32_t count = m_dense.size();
        const uint32_t offset = id - m_first;
        if (offset == count)
            return m_inline;
        if (offset < count)
            return m_dense[offset];
        throw MapFormatException();
    }
    Page& page = pageOf(id);
    const uint32_t slot = id & pageMask;
    RouteNodeInfo& record = page.slots[slot].info;
    if (page.slots[slot].stamp == notRead) {
        // Read into a local and stamped last: if the read throws, the record still counts as
        // unread.
        LayerNode node;
        m_layer->readNode(id, node);
        record.node = node;
    }
    // First use in this search: no label yet.
    record.labelRef = 0;
    page.slots[slot].stamp = m_generation;
    return record;
}

void RouteNodeStore::neighbours(uint32_t id, uint32_t mode, os::Vector<RouteEdgeRecord>& out)
{
    out.resize(0);
    if (id >= m_first) {
        const LayerNode node = info(id).node;
        for (uint32_t k = 0; k < node.elementCountOfNode; ++k)
            out.push_back(routeEdgeRecord(*this, node.firstElement + k));
        return;
    }
    uint32_t first = 0;
    uint32_t count = 0;
    if (neighbourRun(id, mode, first, count))
        out.append(m_edgePool.data() + first, count);
}

bool RouteNodeStore::neighbourRunSlow(uint32_t id, uint32_t mode, uint32_t& first, uint32_t& count)
{
    if (id >= m_first || (mode != ownElements && mode != plainBothWays))
        return false;
    const uint32_t which = mode == ownElements ? 0 : 1;
    Page& page = pageOf(id);
    EdgeRun& run = page.runs[which][id & pageMask];
    if (run.first == notDecoded) {
        // Decoded whole before anything is kept: a damaged record leaves no half list.
        decodeNeighbours(id, mode, m_decoded);
        if (!m_edgePool.append(m_decoded.data(), m_decoded.size()))
            throw std::bad_alloc();
        // The run is the pool's tail: 40 records plus a list of 6 give first 40, count 6. An empty
        // list also gets a first index, so it is not decoded again.
        run.first = m_edgePool.size() - m_decoded.size();
        run.count = m_decoded.size();
    }
    first = run.first;
    count = run.count;
    return true;
}

void RouteNodeStore::decodeNeighbours(uint32_t id, uint32_t mode, os::Vector<RouteEdgeRecord>& out)
{
    out.resize(0);
    const LayerNode node = info(id).node;
    if (mode == ownElements) {
        m_layer->nodeElements(node, m_elements);
        for (const LayerElement& e : m_elements)
            out.push_back(edgeOf(e, e.endNode, e.reserved & 1, e.forwardOk, e.backwardOk));
        return;
    }
    m_layer->elementMasks(node.firstElement, node.endElement, m_masks);
    for (uint32_t i = 0; i < m_masks.size(); ++i) {
        if (m_masks[i].attribute == 0)
            continue;
        LayerElement e;
        m_layer->readElement(node.firstElement + i, e);
        out.push_back(edgeOf(e, e.endNode, e.reserved & 1, e.forwardOk, e.backwardOk));
    }
    m_layer->linkedElements(node, m_elements);
    // Seen from its end node, an element leads to its start and the sides swap: a one-way element
    // open only forward is closed to side 0 here and open to side 1.
    for (const LayerElement& e : m_elements)
        out.push_back(edgeOf(e, m_layer->startNode(e), true, e.backwardOk, e.forwardOk));
}

RouteEdgeRecord routeEdgeRecord(RouteNodeStore& store, uint32_t index)
{
    if (index < store.elementCount()) {
        LayerElement e;
        store.layer().readElement(index, e);
        return edgeOf(e, e.endNode, e.reserved & 1, e.forwardOk, e.backwardOk);
    }
    const uint32_t extra = index - store.elementCount();
    if (extra >= store.extraEdges().size())
        throw MapFormatException();
    return store.extraEdges()[extra];
}
