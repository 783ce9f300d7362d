// The atlas's road-graph operations: each asks the component map the id names with the
// local part of the id and re-keys the ids of the answer with the map's index; nodes the
// road link table lists become link nodes (map index 63).
#include "map/MapMetrics.h"
#include "map/RoadElement.h"
#include "map/atlas/Atlas.h"
#include "map/atlas/AtlasRoadGraph.h"
#include "map/atlas/MapObjectId.h"
#include "os/core/Exception.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace {

constexpr uint32_t graphNoId = MapObjectId::none;
constexpr uint32_t kindShift = 9;
// Two bits, 9 and 10, so the mask is 0x600 and a kind must lie in 0 to 3.
constexpr uint32_t kindMask = 3u << kindShift;
constexpr uint32_t kindLinkNode = 1;
constexpr uint32_t kindBorderNode = 2;

uint32_t localIdOf(uint32_t id)
{
    return id == graphNoId ? graphNoId : id & MapObjectId::localMask;
}

// Clears the old kind before setting the new one, leaving the other flags alone: 0x643 with kind 1
// becomes 0x043 | 0x200 = 0x243.
void setKind(RoadLink& link, uint32_t kind)
{
    link.flags = (link.flags & ~kindMask) | kind << kindShift;
}

// Hands each border node of a map to its appendLayerValue.
class BorderNodeFeeder : public LinkMemberVisitor {
public:
    explicit BorderNodeFeeder(Map& map)
        : m_map(map)
    {
    }
    // True keeps the walk over the table going, so that each member is handed on.
    bool visitMember(uint32_t localNode) override
    {
        m_map.appendLayerValue(localNode);
        return true;
    }

private:
    Map& m_map;
};

}  // namespace

const int32_t Atlas::minRouteDistance = MapMetrics::metresToMapUnits(20.0f);
const int32_t Atlas::minLocateRadius = MapMetrics::metresToMapUnits(1000.0f);
const int32_t Atlas::maxLocateRadius = MapMetrics::metresToMapUnits(50000.0f);

// A third of the distance, held between 1 km and 50 km, all in map units. Ends 30 km apart give 10
// km, 600 m apart give the lower bound, 300 km apart the upper one.
int32_t Atlas::locateRadiusFor(int32_t distance)
{
    return std::clamp(distance / 3, minLocateRadius, maxLocateRadius);
}

bool Atlas::isRoutable()
{
    return (m_header.u32(AtlasIndexHeader::flags) & 2) != 0;
}

// The way in for the routing calls of this file: it pins the map with pinSecond and gives null for
// a map that cannot route. With light set, mapAt is asked for sections 3 instead of 15.
Map* Atlas::routingMapAt(uint32_t k, bool open, bool light)
{
    bool openedNow = false;
    Map* map = mapAt(k, ComponentMapState::pinSecond, open, true, &openedNow, light ? 3 : 15);
    if (!map || !map->isRoutable())
        return nullptr;
    // Only a map opened by this very call is prepared. It has not yet been told its border nodes,
    // and options set before it was opened have not reached it; a map already open went through
    // this earlier.
    if (open && openedNow) {
        announceBorderNodes(k, *map);
        map->resetRouteOptions();
    }
    return map;
}

// Without a link table no node is shared between maps, so there is nothing to announce.
void Atlas::announceBorderNodes(uint32_t k, Map& map)
{
    if (!m_linkTable)
        return;
    BorderNodeFeeder feeder(map);
    m_linkTable->forEachMember(k, 0, false, feeder);
}

// Asks the map itself if it can be acquired, otherwise the flag that useSecondaryGraph stored in
// its state. An atlas without maps, or an index without a state, answers true.
bool Atlas::roadGraphModeOf(uint32_t k)
{
    ComponentMapState* s = m_maps.state(k);
    if (m_mapCount == 0 || !s)
        return true;
    Map* map = m_maps.acquire(k);
    if (!map)
        return s->roadGraphMode();
    // The use is counted while the map is being asked; each increment needs its endUse.
    ++s->useCount;
    const bool mode = map->usesSecondaryGraph();
    s->endUse();
    return mode;
}

// Turns a map's node into the id the atlas search uses. A node the link table lists gets the id of
// its link node, so the copies of one crossing in different maps become a single node; others keep
// map index plus local id.
uint32_t Atlas::linkNodeId(uint32_t k, uint32_t localNode)
{
    const uint32_t id = MapObjectId::make(k, localNode);
    if (id == graphNoId || !m_linkTable)
        return id;
    const uint32_t number = m_linkTable->atlasElementOf(id, 0);
    return number == graphNoId ? id : linkNodeIdOf(number);
}

// The local part of a link node's id is its number in the link table, so the mask alone gives the
// table key.
LinkRowIterator Atlas::linkNodeMembers(uint32_t linkNode) const
{
    if (!m_linkTable)
        return LinkRowIterator();
    return m_linkTable->elementLinks(linkNode & MapObjectId::localMask);
}

// The element's two values are the x and y of the node. Without a table the answer is (0, 0),
// which callers cannot tell from a real point.
gfx::Point Atlas::linkNodePosition(uint32_t linkNode) const
{
    if (!m_linkTable)
        return gfx::Point{0, 0};
    const AtlasLinkTable::Values v = m_linkTable->elementValues(linkNode & MapObjectId::localMask);
    return gfx::Point{int32_t(v.value0), int32_t(v.value1)};
}

// Takes a node id keyed by its own map, not a link node's id. It looks up the link element the
// node belongs to and searches the rows of that element for one in map k.
bool Atlas::isNodeSharedWith(uint32_t node, uint32_t k) const
{
    if (!m_linkTable || node == graphNoId)
        return false;
    const uint32_t number = m_linkTable->atlasElementOf(node, 0);
    if (number == graphNoId)
        return false;
    for (LinkRowIterator it = m_linkTable->elementLinks(number); const LinkRow* row = it.current(); it.advance()) {
        if (MapObjectId::mapIndexOf(row->component) == k)
            return true;
    }
    return false;
}

// Reads a node's links from its own map, then re-keys them for the atlas in place. The result is
// the number of links; 0 also covers the none id and a map that cannot be routed. Header, links
// and level may each be null, and level is written only once the map is open.
uint32_t Atlas::readRoadLinks(uint32_t previous, uint32_t node, RoadNodeHeader* header, RoadLink* links,
    const TrafficOptions* options, uint32_t* level)
{
    // Set before the early returns, so a caller that gets 0 links still finds a defined header.
    if (header) {
        header->border = 0;
        header->transitionSet = -1;
    }
    if (node == graphNoId)
        return 0;
    const uint32_t k = MapObjectId::mapIndexOf(node);
    Map* map = routingMapAt(k, true, true);
    if (!map)
        return 0;
    if (level)
        *level = map->roadCoordinateBits();
    // Readers hand in room for maxNodeLinks links. An index whose total is short of a map's
    // own count (built before maps without a copy counted, or damaged) must not let the map
    // write past it: the links are read aside and cut to the room.
    const uint32_t room = maxNodeLinks();
    uint32_t count = 0;
    if (links && map->maxNodeLinks() > room) {
        std::vector<RoadLink> all(map->maxNodeLinks());
        count = std::min(map->roadElementLinks(previous, localIdOf(node), header, all.data(), options), room);
        std::copy_n(all.begin(), count, links);
    } else {
        count = map->roadElementLinks(previous, localIdOf(node), header, links, options);
    }
    if (count != 0 && links) {
        // The table is asked with run 1 when the map works on its secondary graph and with 0
        // otherwise, so a border node is looked up among those of the graph in use.
        const uint32_t run = map->usesSecondaryGraph() ? 1 : 0;
        for (uint32_t i = 0; i < count; ++i) {
            RoadLink& link = links[i];
            link.source = MapObjectId::make(k, link.source);
            link.index = MapObjectId::make(k, link.index);
            link.target = MapObjectId::make(k, link.target);
            const uint32_t kind = link.connection();
            if (kind != kindLinkNode && kind != kindBorderNode)
                continue;
            const uint32_t number =
                m_linkTable && link.target != graphNoId ? m_linkTable->atlasElementOf(link.target, run) : graphNoId;
            // The map marked this target as a border, but the table joins it to nothing. The link
            // becomes a plain one, kind 0, and its target stays a node of map k.
            if (number == graphNoId) {
                setKind(link, 0);
                continue;
            }
            // From here the target no longer names map k. If the table gives number 40 for it, the
            // id is that of link node 40, whose members lead into the neighbouring maps. Source
            // and index keep map k, which findTransition relies on.
            link.target = linkNodeIdOf(number);
            setKind(link, kindLinkNode);
        }
    }
    // The header's second word is the node's transition set in its own map, which the
    // map's findTransition reads as it is: it keeps its value.
    return count;
}

uint32_t Atlas::roadElementLinks(uint32_t previous, uint32_t nodeId, RoadNodeHeader* header, RoadLink* links,
    const TrafficOptions* options)
{
    return readRoadLinks(previous, nodeId, header, links, options, nullptr);
}

// Pins go first, since they hold maps open for routing; then idle maps are closed. What remains
// open is reset in place, and no map is opened for it. Maps opened later are reset by
// routingMapAt.
void Atlas::resetRouteOptions()
{
    unpinAll(ComponentMapState::pinSecond);
    closeIdleMapsWhere([](const Map&, uint32_t) { return true; });
    for (uint32_t k = 0; k < m_maps.count(); ++k) {
        if (Map* map = routingMapAt(k, false, true))
            map->resetRouteOptions();
    }
}

// The flag is stored for every map, open or not, so that roadGraphModeOf can answer for a closed
// one. Open maps are switched at once.
bool Atlas::useSecondaryGraph(bool secondary)
{
    for (uint32_t k = 0; k < m_maps.count(); ++k) {
        ComponentMapState& s = *m_maps.state(k);
        if (secondary)
            s.flags |= ComponentMapState::flagRoadGraphMode;
        else
            s.flags &= uint8_t(~ComponentMapState::flagRoadGraphMode);
        Map* map = m_maps.acquire(k);
        if (!map)
            continue;
        ++s.useCount;
        // A map that cannot switch is reopened in the new mode.
        if (!map->useSecondaryGraph(secondary))
            s.requestClose(true);
        else
            s.endUse();
    }
    return true;
}

// The mode belongs to the single maps; roadGraphModeOf tells it for one of them.
bool Atlas::usesSecondaryGraph()
{
    return false;
}

void Atlas::visitRoadElement(uint32_t elementId, RoadElementVisitor& visitor)
{
    if (elementId == graphNoId)
        return;
    Map* map = mapAt(MapObjectId::mapIndexOf(elementId), ComponentMapState::pinCounted, true, false, nullptr,
        allSections);
    if (map)
        map->visitRoadElement(localIdOf(elementId), visitor);
}

uint32_t Atlas::maxNodeLinks()
{
    // The build stores the sum over the routing maps, at least any map's largest count.
    return m_header.u32(AtlasIndexHeader::roadLinkTotal);
}

// Leaves the point untouched for the none id or a map that cannot be routed, so callers should
// give it a value beforehand.
void Atlas::roadNodePoint(uint32_t nodeId, gfx::Point& point)
{
    if (nodeId == graphNoId)
        return;
    if (Map* map = routingMapAt(MapObjectId::mapIndexOf(nodeId), true, true))
        map->roadNodePoint(localIdOf(nodeId), point);
}

// The map is chosen by the source of the outgoing link. Ids are made local in copies, because the
// caller's records go on being used with atlas ids. A null arrival is passed on as null.
bool Atlas::findTransition(const RouteSearchNode* arrival, const RoadLink& outgoing,
    const RoadTransition* transitions, uint32_t count)
{
    if (outgoing.source == graphNoId)
        return false;
    Map* map = routingMapAt(MapObjectId::mapIndexOf(outgoing.source), true, true);
    if (!map)
        return false;
    RouteSearchNode before;
    if (arrival) {
        before = *arrival;
        before.node = localIdOf(before.node);
        before.link = localIdOf(before.link);
    }
    RoadLink next = outgoing;
    next.source = localIdOf(next.source);
    next.target = localIdOf(next.target);
    next.index = localIdOf(next.index);
    return map->findTransition(arrival ? &before : nullptr, next, transitions, count);
}

// A fixed value for the atlas as a whole; the bits of the map that answered come through the level
// argument of readRoadLinks.
uint32_t Atlas::roadCoordinateBits()
{
    return 31;
}

bool Atlas::loadRoadElement(uint32_t elementId, RoadElement& element, uint32_t partMask)
{
    if (elementId == graphNoId)
        return false;
    const uint32_t k = MapObjectId::mapIndexOf(elementId);
    Map* map = mapAt(k, ComponentMapState::pinDrawing, true, true, nullptr, 15);
    if (!map || !map->loadRoadElement(localIdOf(elementId), element, partMask))
        return false;
    // The end nodes are re-keyed only if the links part was asked for; otherwise they were not
    // requested and stay as they are.
    if (partMask & RoadElement::partLinks) {
        element.sourceNode = linkNodeId(k, element.sourceNode);
        element.targetNode = linkNodeId(k, element.targetNode);
    }
    return true;
}

bool Atlas::roadElementOption(uint32_t elementId)
{
    if (elementId == graphNoId)
        return false;
    Map* map = this->map(MapObjectId::mapIndexOf(elementId), ComponentMapState::pinDrawing);
    // The own maps' option is a header flag; the local id names the element in the map.
    return map && map->trafficSide();
}

uint8_t Atlas::roadRecordValue(uint32_t linkIndex)
{
    if (linkIndex == graphNoId)
        return 0;
    // Details are optional: a map that fails to open or to answer gives none.
    try {
        Map* map = this->map(MapObjectId::mapIndexOf(linkIndex), ComponentMapState::pinDrawing);
        return map ? map->roadRecordValue(localIdOf(linkIndex)) : 0;
    } catch (const os::Exception&) {
        return 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// Both values are 0 unless one map holds both links, as a map can only compare its own. They are
// cleared again after an exception because the map may have written one of them before it threw.
void Atlas::linkPairInfo(uint32_t first, uint32_t second, uint8_t& a, uint8_t& b)
{
    a = 0;
    b = 0;
    if (first == graphNoId || second == graphNoId || MapObjectId::mapIndexOf(first) != MapObjectId::mapIndexOf(second))
        return;
    try {
        Map* map = this->map(MapObjectId::mapIndexOf(first), ComponentMapState::pinDrawing);
        if (map)
            map->linkPairInfo(localIdOf(first), localIdOf(second), a, b);
    } catch (const os::Exception&) {
        a = b = 0;
    } catch (const std::exception&) {
        a = b = 0;
    }
}

// Drops the routing pins, then closes the idle maps whose rectangle does not hold the centre.
void Atlas::closeMapsAwayFrom(const gfx::Point& centre)
{
    unpinAll(ComponentMapState::pinSecond);
    closeIdleMapsWhere([&centre](const Map& map, uint32_t) { return !gfx::Rect::contains(map.rect(), centre); });
}

// The pin is taken off before closing, so that this map is no longer held for routing.
void Atlas::releaseRoutingMap(uint32_t k)
{
    if (m_mapCount == 0)
        return;
    if (ComponentMapState* s = m_maps.state(k))
        s->unpin(ComponentMapState::pinSecond);
    closeMap(k);
}

// The top level is the largest coverageBits among the routing maps, worked out on the first call
// and kept. With maps of 20 and 24 bits the top is 24: true for the first, false for the second.
// As 0 marks a level not yet known, an atlas without routing maps searches each time and answers
// false.
bool Atlas::isBelowTopRoutingLevel(uint32_t k)
{
    if (m_topRoutingLevel == 0) {
        for (uint32_t i = 0; i < m_maps.count(); ++i) {
            const ComponentMapState& s = *m_maps.state(i);
            if (s.routingMap())
                m_topRoutingLevel = std::max<uint32_t>(m_topRoutingLevel, s.coverageBits);
        }
    }
    const ComponentMapState* s = m_maps.state(k);
    if (m_topRoutingLevel == 0 || !s || !s->routingMap())
        return false;
    return s->coverageBits < m_topRoutingLevel;
}

AtlasRoadGraphSource::AtlasRoadGraphSource(Atlas& atlas)
    : m_atlas(&atlas)
{
}

// The options are copied, so the caller's record need not outlive the source; the atlas must.
AtlasRoadGraphSource::AtlasRoadGraphSource(Atlas& atlas, const TrafficOptions& options)
    : m_atlas(&atlas)
    , m_options(options)
{
}

// Readers are cached per map in the atlas, so the options here take effect only if this call is
// the one that makes the reader.
RoadGraphReader* AtlasRoadGraphSource::roadGraph(uint32_t mapIndex)
{
    return m_atlas->embeddedRoadGraph(mapIndex, m_options);
}

RouteNodeFilterSource::~RouteNodeFilterSource() = default;
