#include "map/layered/RouteNodeStore.h"

#include "map/MapFormatException.h"

namespace {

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
    , m_records(1024)
{
    reset();
}

void RouteNodeStore::reset()
{
    m_records.clear();
    m_dense.resize(0);
    m_extraEdges.resize(0);
    m_inline = RouteNodeInfo();
    m_inline.node.index = m_first;
    m_inline.node.firstElement = m_elementCount;
    m_inline.node.endElement = m_elementCount;
}

RouteNodeInfo& RouteNodeStore::info(uint32_t id)
{
    const uint32_t count = m_dense.size();
    if (id >= m_first) {
        const uint32_t offset = id - m_first;
        if (offset == count)
            return m_inline;
        if (offset < count)
            return m_dense[offset];
        throw MapFormatException();
    }
    if (RouteNodeInfo* found = m_records.find(id))
        return *found;
    RouteNodeInfo record;
    m_layer->readNode(id, record.node);
    RouteNodeInfo* stored = m_records.insert(id, record);
    if (!stored)
        throw MapFormatException();
    return *stored;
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
    const LayerNode node = info(id).node;
    if (mode == ownElements) {
        m_layer->nodeElements(node, m_elements);
        for (const LayerElement& e : m_elements)
            out.push_back(edgeOf(e, e.endNode, e.reserved & 1, e.forwardOk, e.backwardOk));
        return;
    }
    if (mode != plainBothWays)
        return;
    m_layer->elementMasks(node.firstElement, node.endElement, m_masks);
    for (uint32_t i = 0; i < m_masks.size(); ++i) {
        if (m_masks[i].attribute == 0)
            continue;
        LayerElement e;
        m_layer->readElement(node.firstElement + i, e);
        out.push_back(edgeOf(e, e.endNode, e.reserved & 1, e.forwardOk, e.backwardOk));
    }
    m_layer->linkedElements(node, m_elements);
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
