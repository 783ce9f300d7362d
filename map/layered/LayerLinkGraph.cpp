/*
 * Answers questions about directed links and nodes by reading them through the directed layer on
 * each call; the graph itself holds no link data. Keys and node numbers are range-checked before
 * the layer is asked, and recordOf turns an element into the flat record the lookups hand out. A
 * walker instead loads one link's points and details when it is built, steps through them in
 * memory, and goes back to the layer only to look for a continuation.
 */
#include "map/layered/LayerLinkGraph.h"

#include "map/layered/DirectedMapLayer.h"
#include "map/layered/LayerFileHeader.h"

#include <algorithm>

// The key is not checked here: walkLink tests it first, and continueAlong passes an index taken
// from the layer's own elements.
LinkPointWalker::LinkPointWalker(DirectedMapLayer& layer, uint32_t key, bool keepOrder)
    : m_layer(layer)
    , m_key(key)
{
    layer.readElement(key, m_element);
    layer.elementPoints(m_element, m_points);
    layer.elementDetails(m_element, m_details);
    // Only the points are turned round. The element keeps its orientation, so continueAlong still
    // goes on from its end node.
    if (!keepOrder)
        m_points.reverse();
}

const gfx::Point* LinkPointWalker::nextPoint()
{
    // The index stops at the point count, so calls after the end keep giving null: three points
    // give 0, 1, 2, 3, 3.
    m_at = m_at == notStarted ? 0 : std::min<uint32_t>(m_at + 1, m_points.size());
    return m_at < m_points.size() ? &m_points[m_at] : nullptr;
}

LinkPointWalker* LinkPointWalker::continueAlong()
{
    LayerNode node;
    if (m_element.endNode >= m_layer.nodeCount())
        return nullptr;
    m_layer.readNode(m_element.endNode, node);
    os::Vector<LayerElement> leaving;
    m_layer.nodeElements(node, leaving);
    if (leaving.size() == 0 || leaving.size() > 2)
        return nullptr;
    const uint32_t start = m_layer.startNode(m_element);
    uint32_t found = LinkRecord::none;
    uint32_t candidates = 0;
    for (const LayerElement& e : leaving) {
        // A link back to this link's start is no continuation. With one link back and one onward,
        // the onward one is taken; two onward links make two candidates and the walk ends. The
        // caller owns the walker returned.
        if (e.endNode == start)
            continue;
        found = e.index;
        ++candidates;
    }
    return candidates == 1 ? new LinkPointWalker(m_layer, found, true) : nullptr;
}

LayerLinkGraph::LayerLinkGraph(DirectedMapLayer& layer)
    : m_layer(layer)
{
}

bool LayerLinkGraph::hasKey(uint32_t key)
{
    return key < m_layer.elementCount();
}

bool LayerLinkGraph::hasNode(uint32_t node)
{
    return node < m_layer.nodeCount();
}

LinkPointWalker* LayerLinkGraph::walkLink(uint32_t key, bool keepOrder)
{
    return hasKey(key) ? new LinkPointWalker(m_layer, key, keepOrder) : nullptr;
}

LinkRecord LayerLinkGraph::recordOf(const LayerElement& oriented)
{
    LinkRecord r;
    r.key = oriented.index;
    r.startNode = m_layer.startNode(oriented);
    r.endNode = oriented.endNode;
    // Dropping bit 31 of the time keeps that bit of the cost clear for linkRecord to fill.
    r.cost = oriented.time & 0x7FFFFFFF;
    r.flags |= 1;
    r.attribute1 = uint16_t(oriented.attribute);
    r.attribute2 = uint16_t(oriented.attribute >> 16);
    r.secondKey = oriented.index;
    return r;
}

bool LayerLinkGraph::linkRecord(uint32_t key, LinkRecord* out)
{
    if (!out || !hasKey(key))
        return false;
    LayerElement e;
    m_layer.readElement(key, e);
    // The caller's bit 31 of the cost survives the overwrite, so the record passed in must be
    // initialised: an old cost of 0x80000005 and a time of 7 give 0x80000007.
    const uint32_t keptCostBit = out->cost & 0x80000000u;
    *out = recordOf(e);
    out->cost |= keptCostBit;
    return true;
}

uint32_t LayerLinkGraph::linksOfNode(uint32_t node, LinkRecord* out)
{
    if (!hasNode(node))
        return 0;
    LayerNode n;
    m_layer.readNode(node, n);
    os::Vector<LayerElement> leaving;
    m_layer.nodeElements(n, leaving);
    if (out) {
        // The buffer must hold maxLinks records or all leaving links. The result is the full
        // count, so a caller has to clamp it before looping: 70 links write 64 records and return
        // 70.
        const uint32_t written = std::min<uint32_t>(leaving.size(), maxLinks);
        for (uint32_t i = 0; i < written; ++i)
            out[i] = recordOf(leaving[i]);
    }
    return leaving.size();
}

uint32_t LayerLinkGraph::linkShape(uint32_t key, LinkInfo* info, std::vector<gfx::Point>* points, bool keepOrder)
{
    if (!hasKey(key))
        return 0;
    LayerElement e;
    m_layer.readElement(key, e);
    os::Vector<gfx::Point> shape;
    m_layer.elementPoints(e, shape);
    if (!keepOrder)
        shape.reverse();
    if (info) {
        ElementDetails details;
        m_layer.elementDetails(e, details);
        info->key = key;
        info->nameId = uint32_t(details.nameRef2);
        info->secondTextId = uint32_t(details.nameRef1);
        info->lineType = uint16_t((e.attribute >> 16) & 0xFFF);
        info->entryFlag = 1;
        info->secondKey = key;
        info->last = LinkRecord::none;
    }
    if (points)
        points->assign(shape.begin(), shape.end());
    return shape.size();
}

bool LayerLinkGraph::nodePosition(uint32_t node, gfx::Point& out)
{
    if (!hasNode(node))
        return false;
    LayerNode n;
    m_layer.readNode(node, n);
    out = n.point();
    return true;
}

bool LayerLinkGraph::linkSpeed(uint32_t key, LinkSpeed& out)
{
    if (!hasKey(key))
        return false;
    LayerElement e;
    m_layer.readElement(key, e);
    const uint32_t attr1 = e.attribute & 0xFFFF;
    const uint32_t attr2 = e.attribute >> 16;
    const LayerHeader& params = m_layer.fileHeader()->params;
    uint32_t speedClass = attr1 & 7;
    // Two bits just above the 12-bit line type extend the class from 0-7 to 0-31. Low bits of 5
    // with upper bits of 2 give 5 + 16 = 21, which is 100 in the default table.
    if (params.version >= 16)
        speedClass += 8 * ((attr2 >> 12) & 3);
    out.valid = 1;
    out.kind = (attr1 >> 3) & 7;
    out.speed = params.speeds[std::min<uint32_t>(speedClass, LayerHeader::speedCount - 1)];
    return true;
}

bool LayerLinkGraph::describeLink(uint32_t key, bool atStart, uint32_t& lineType, gfx::MapPoint& position,
    os::String* name, os::String* secondText, LinkRecord* record)
{
    LinkRecord r;
    if (!linkRecord(key, &r))
        return false;
    lineType = r.lineType();
    gfx::Point p;
    nodePosition(atStart ? r.startNode : r.endNode, p);
    position = {p.x, p.y, 0};
    if (name || secondText) {
        LayerElement e;
        m_layer.readElement(key, e);
        ElementDetails details;
        m_layer.elementDetails(e, details);
        if (name)
            *name = details.name2;
        if (secondText)
            *secondText = details.name1;
    }
    if (record)
        *record = r;
    return true;
}

void LayerLinkGraph::nodeLinks(uint32_t node, std::vector<LinkRecord>& outgoing, std::vector<LinkRecord>& incoming,
    uint32_t routeKey)
{
    outgoing.clear();
    incoming.clear();
    if (!hasNode(node))
        return;
    os::Vector<LayerElement> leaving;
    os::Vector<LayerElement> entering;
    const auto collect = [&](uint32_t index) {
        LayerNode n;
        m_layer.readNode(index, n);
        os::Vector<LayerElement> part;
        m_layer.nodeElements(n, part);
        leaving.append(part.data(), part.size());
        m_layer.linkedElements(n, part);
        entering.append(part.data(), part.size());
        return n.point();
    };
    // Nodes sharing a position are expected to have neighbouring numbers, so each scan stops at
    // the first node lying elsewhere; a node at the same place beyond such a gap is not collected.
    const gfx::Point at = collect(node);
    const uint32_t count = m_layer.nodeCount();
    for (uint32_t i = node + 1; i < count; ++i) {
        gfx::Point p;
        nodePosition(i, p);
        if (!(p == at))
            break;
        collect(i);
    }
    // The test comes before the decrement, so node 0 ends the loop without the unsigned index
    // wrapping.
    for (uint32_t i = node; i-- > 0;) {
        gfx::Point p;
        nodePosition(i, p);
        if (!(p == at))
            break;
        collect(i);
    }

    // Each far list runs parallel to its record list, so an index found in one is valid in the
    // other; they must change together.
    std::vector<gfx::Point> outgoingFar;
    std::vector<gfx::Point> incomingFar;
    const auto farOf = [this](uint32_t farNode) {
        gfx::Point p;
        nodePosition(farNode, p);
        return p;
    };
    for (const LayerElement& e : leaving) {
        const LinkRecord r = recordOf(e);
        const gfx::Point far = farOf(r.endNode);
        const auto kept = std::find(outgoingFar.begin(), outgoingFar.end(), far);
        // The first link to a far position stays unless a later one carries routeKey, which takes
        // over its slot. If keys 10 and 14 lead to the same place and routeKey is 14, 14 replaces
        // 10 and the order holds.
        if (kept != outgoingFar.end()) {
            if (r.key == routeKey)
                outgoing[size_t(kept - outgoingFar.begin())] = r;
            continue;
        }
        const auto twin = std::find(incomingFar.begin(), incomingFar.end(), far);
        if (twin != incomingFar.end()) {
            incoming.erase(incoming.begin() + (twin - incomingFar.begin()));
            incomingFar.erase(twin);
        }
        outgoing.push_back(r);
        outgoingFar.push_back(far);
    }
    for (const LayerElement& e : entering) {
        const LinkRecord r = recordOf(e);
        const gfx::Point far = farOf(r.startNode);
        // Outgoing links are complete by now and take precedence, so a two-way road appears once,
        // as outgoing, and only places that cannot be driven to directly are left as incoming.
        if (std::find(outgoingFar.begin(), outgoingFar.end(), far) != outgoingFar.end()
            || std::find(incomingFar.begin(), incomingFar.end(), far) != incomingFar.end())
            continue;
        incoming.push_back(r);
        incomingFar.push_back(far);
    }
}
