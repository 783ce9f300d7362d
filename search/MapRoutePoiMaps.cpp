/*
 * Feeds a search for objects along a route from the road graph and object index of an open map,
 * and passes on the hints it gathers. MapRoutePoiSearch gives its adapter and its hints record to
 * a RoutePoiSearch; after each current or next call it copies what is new in the hints to the
 * query's collector. Between calls the adapter keeps a link buffer and the last located point with
 * its outcome. A separate helper reduces the element ids of route points to a list without
 * immediate repeats.
 */
#include "search/MapRoutePoiMaps.h"

#include "map/Map.h"
#include "map/MapMetrics.h"
#include "map/MapTypes.h"
#include "map/atlas/Atlas.h"
#include "map/route/RoadPosition.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <queue>
#include <unordered_map>
#include <utility>

namespace {

// Stands for an absent id, of road elements and links as well as of nodes.
constexpr uint32_t noNode = 0xFFFFFFFF;

// Compares in both directions, because the located link may run against the element. With a link
// from noNode to 9 and replacedNode 5, the ends become 5 and 9, which match an element from 9 to 5
// too.
bool joinsNodes(const PartialLink& partial, uint32_t a, uint32_t b)
{
    // A located link has one end replaced by the located point; the node it stood for is
    // kept aside.
    uint32_t from = partial.link.source;
    uint32_t to = partial.link.target;
    if (from == noNode)
        from = partial.replacedNode;
    if (to == noNode)
        to = partial.replacedNode;
    return (from == a && to == b) || (from == b && to == a);
}

}  // namespace

MapRoutePoiMaps::MapRoutePoiMaps(Map& map)
    : m_map(map)
{
}

MapRoutePoiMaps::~MapRoutePoiMaps() = default;

bool MapRoutePoiMaps::loadRoadElement(uint32_t elementId, RoadElement& element, uint32_t partMask)
{
    return elementId != noNode && m_map.loadRoadElement(elementId, element, partMask);
}

bool MapRoutePoiMaps::roadNodePosition(uint32_t nodeId, gfx::Point& point)
{
    if (nodeId == noNode)
        return false;
    // The maps leave the point alone for a node they do not have.
    gfx::Point at{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()};
    // The point starts at an impossible position, so an untouched value afterwards means the node
    // is unknown. The caller's point is written only on success.
    m_map.roadNodePoint(nodeId, at);
    if (at.x == std::numeric_limits<int32_t>::min() && at.y == std::numeric_limits<int32_t>::min())
        return false;
    point = at;
    return true;
}

// The link buffer is a member reused by every drive, so a visitor must not start another drive on
// this adapter from inside visit: that would overwrite the links still being walked.
void MapRoutePoiMaps::exploreFromNode(uint32_t nodeId, SideRoadVisitor& visitor)
{
    if (nodeId == noNode)
        return;
    m_links.resize(std::max<uint32_t>(m_map.maxNodeLinks(), 1));
    using Open = std::pair<float, uint32_t>;
    // Pairs compare by distance first, so with std::greater the nearest open node is on top.
    std::priority_queue<Open, std::vector<Open>, std::greater<Open>> open;
    std::unordered_map<uint32_t, float> best;
    std::unordered_map<uint32_t, bool> settled;
    best[nodeId] = 0;
    open.push({0.0f, nodeId});
    uint32_t settledCount = 0;
    while (!open.empty()) {
        const auto [driven, node] = open.top();
        open.pop();
        // The queue cannot lower a distance, so a shorter way pushes the node again. If B is
        // reached at 500 and later through C at 300, both entries exist; the one at 300 settles B
        // and the one at 500 is dropped here.
        if (settled[node])
            continue;
        settled[node] = true;
        if (++settledCount > nodeBudget || !visitor.canContinue(driven))
            return;
        RoadNodeHeader header;
        // The count is capped at the buffer size so that the loop cannot read past m_links.
        const uint32_t count =
            std::min<uint32_t>(m_map.roadElementLinks(0, node, &header, m_links.data(), &m_options), m_links.size());
        for (uint32_t i = 0; i < count; ++i) {
            const RoadLink& link = m_links[i];
            if ((link.cost & RoadLink::forbidden) || link.index == noNode)
                continue;
            // Asked again before each link although the distance is unchanged, since the previous
            // visit may have changed the visitor's answer.
            if (!visitor.canContinue(driven))
                return;
            const float length = float(link.length());
            visitor.visit(node, link.index, length, driven);
            // A link without a target node is still reported, but there is nowhere to drive on to.
            if (link.target == noNode)
                continue;
            const float reached = driven + length;
            auto it = best.find(link.target);
            if (it == best.end() || reached < it->second) {
                best[link.target] = reached;
                open.push({reached, link.target});
            }
        }
    }
}

bool MapRoutePoiMaps::locate(const gfx::Point& point)
{
    // Repeated questions about one object's point against several elements locate it once; a
    // failed attempt is remembered as well.
    if (m_located && point == m_locatedPoint)
        return m_locatedOk;
    m_located = true;
    m_locatedPoint = point;
    m_location = LocatedPoint();
    // The maps search the nearest road inside a box of this half size (none with 0); the
    // object is only ever tested against roads within the search radius.
    const uint32_t box = uint32_t(MapMetrics::metresToMapUnits(RoutePoiSearch::radius));
    m_locatedOk = m_map.locateOnRoad(route::RoadPosition::at(point), 1, 0, m_options, m_location, box);
    return m_locatedOk;
}

bool MapRoutePoiMaps::isAccessRoad(const gfx::Point& point, uint32_t elementId, const RoadElement& element,
    bool& nameMismatch)
{
    nameMismatch = false;
    if (!locate(point))
        return false;
    for (const PartialLink& partial : m_location.links) {
        // The node comparison also accepts a link with another index, as long as it joins the same
        // two nodes as the element.
        if (partial.link.index == elementId || joinsNodes(partial, element.sourceNode, element.targetNode))
            return true;
    }
    return false;
}

IndexCursor* MapRoutePoiMaps::createObjectCursor(const QueryRecord& record, const gfx::Rect& area, bool manyElements)
{
    // Owns the cursor until release, so an empty one is freed on the early return. The caller
    // takes over the cursor that is returned, which already stands on an entry.
    std::unique_ptr<IndexCursor> cursor;
    // The atlas opens only the maps whose rectangles meet the route's area.
    if (Atlas* atlas = dynamic_cast<Atlas*>(&m_map))
        cursor.reset(atlas->createIndexCursor(record, area, manyElements));
    else
        cursor.reset(m_map.createIndexCursor(record, 0, manyElements));
    if (!cursor || (!cursor->hasCurrent() && !cursor->first()))
        return nullptr;
    return cursor.release();
}

MapRoutePoiSearch::MapRoutePoiSearch(Map& map, const gfx::Point& a, const gfx::Point& b,
    const os::Vector<uint32_t>& elementIds, const QueryRecord& record, const gfx::Rect& area)
    : m_maps(map)
    , m_collector(record.fragmentCollector)
{
    // Raised before the search is built, as its constructor already receives the hints record.
    m_hints.searching = 1;
    m_search = os::OwnedPtr<RoutePoiSearch>(new RoutePoiSearch(m_maps, a, b, elementIds, record, &m_hints, area));
}

// The search holds the adapter and the hints: it goes first.
MapRoutePoiSearch::~MapRoutePoiSearch() { m_search = {}; }

MapObjectRef* MapRoutePoiSearch::current() { return handOn(m_search->current()); }

MapObjectRef* MapRoutePoiSearch::next() { return handOn(m_search->next()); }

// The search step has run by the time this is entered, being the argument, so its hints are
// already in the record. The reference passes through unchanged, null included.
MapObjectRef* MapRoutePoiSearch::handOn(MapObjectRef* ref)
{
    if (!m_collector)
        return ref;
    // Texts are copied by position, which relies on the search only appending to them.
    for (; m_textsHanded < m_hints.texts.size(); ++m_textsHanded)
        m_collector->fragments.push_back(m_hints.texts[m_textsHanded]);
    // The characters are sorted and made distinct once the route is walked, so their
    // positions move: each one is handed on once by its value.
    for (const char16_t c : m_hints.characters) {
        // Zero marks a name that ends at the typed text and is no letter to offer.
        if (c == 0)
            continue;
        bool known = false;
        for (char16_t have : m_collector->letters)
            known = known || have == c;
        if (!known)
            m_collector->letters.push_back(c);
    }
    return ref;
}

// Only neighbouring repeats are merged, so a route that returns to an element lists it again: 7,
// 7, none, 7, 9, 7 gives 7, 9, 7.
os::Vector<uint32_t> routeElementsOfPoints(const std::vector<uint32_t>& pointElements)
{
    os::Vector<uint32_t> out;
    for (uint32_t id : pointElements) {
        if (id == noNode)
            continue;
        if (!out.empty() && out.back() == id)
            continue;
        out.push_back(id);
    }
    return out;
}
