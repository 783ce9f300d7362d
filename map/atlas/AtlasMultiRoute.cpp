// The atlas's route calculation over its component maps: locating route ends in the maps,
// the route inside one map with the stretches between its junctions taken from more
// detailed maps, and the search across the junctions between maps.
#include "map/atlas/Atlas.h"
#include "map/atlas/AtlasCrossMap.h"
#include "map/atlas/AtlasRoute.h"
#include "map/atlas/CrossMapRouteSearch.h"
#include "map/atlas/IndexOutOfDateException.h"
#include "map/atlas/MapObjectId.h"
#include "map/atlas/RoadNodeRings.h"
#include "map/atlas/RouteHierarchyReader.h"
#include "map/atlas/HierarchySearch.h"
#include "map/MapFormatException.h"
#include "map/MapMetrics.h"
#include "map/OnlineDataLayer.h"
#include "map/route/RoadPosition.h"
#include "map/route/RouteLeg.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"
#include "os/io/StreamSource.h"
#include "os/sys/Progress.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

namespace {

constexpr uint32_t none = 0xFFFFFFFF;
// Only routing maps of this level or more take part in locating route ends.
constexpr uint32_t minLocateLevel = 24;

// Polled between the steps of a calculation. Without a progress or a flag nothing can be
// cancelled. Relaxed order is enough, as no other data is read on the strength of the flag.
bool cancelled(const os::Progress* progress)
{
    if (!progress || !progress->cancelFlag())
        return false;
    // The display's thread may set the flag at any time.
    return std::atomic_ref<uint8_t>(*progress->cancelFlag()).load(std::memory_order_relaxed) != 0;
}

// A child of the progress for its values [from, to] with its own range [0, span]; null
// without a progress.
std::unique_ptr<os::Progress> childOf(os::Progress* progress, int32_t from, int32_t to, int32_t span = 100)
{
    if (!progress)
        return nullptr;
    return std::make_unique<os::Progress>(os::Progress::child(*progress, from, to, 0, span));
}

void report(os::Progress* progress, int32_t percent)
{
    if (progress)
        progress->setPercent(percent);
}

// The plan record as map k reads it: the ids of its own objects made local, the others
// dropped.
route::RoadPosition localPosition(const route::RoadPosition& plan, uint32_t k)
{
    route::RoadPosition local = plan;
    // An id of another map would name the wrong object once its map index is masked off, so it is
    // dropped. The point and the candidates are kept as they are.
    local.objectIds.clear();
    for (uint32_t id : plan.objectIds)
        if (id != MapObjectId::none && MapObjectId::mapIndexOf(id) == k)
            local.objectIds.push_back(id & MapObjectId::localMask);
    return local;
}

// A route end given by a point alone, reached at that point.
route::RoadPosition positionAt(const gfx::Point& point)
{
    route::RoadPosition position = route::RoadPosition::at(point);
    position.candidates.push_back(point);
    return position;
}

uint32_t atlasId(uint32_t id, uint32_t k)
{
    // An id above the local range is taken to carry a map index already and passes unchanged, as
    // does none.
    return id == none || id > MapObjectId::localMask ? id : MapObjectId::make(k, id);
}

}  // namespace

uint32_t Atlas::roadGraphLevel(uint32_t k)
{
    // Level 0 stands for a map without state or one that is no routing map. The comparisons in
    // locateInAtlas and singleMapRoute then leave such a map out.
    const ComponentMapState* s = m_maps.state(k);
    return s && s->routingMap() ? s->coverageBits : 0;
}

bool Atlas::mapContainsPoint(uint32_t k, const gfx::Point& point)
{
    const ComponentMapState* s = m_maps.state(k);
    return s && s->routingMap() && coveragePolygonAt(*s, point, nullptr);
}

bool Atlas::mapHasTransitGraph(uint32_t k)
{
    const IndexMapEntry* e = entry(k);
    return e && (e->u8(IndexMapEntry::flags) & IndexMapEntry::flagTransitGraph) != 0;
}

uint32_t Atlas::globalNodeId(uint32_t k, uint32_t localNode) const
{
    if (localNode == none || localNode > MapObjectId::localMask)
        return localNode;
    // A node on a ring takes the ring's number under junctionMapIndex in place of its own. If node
    // 5 of map 2 and node 9 of map 3 are both on ring 17, they get the same atlas id, and so a
    // junction compares equal whichever map it was reached from.
    if (m_nodeRings) {
        const uint32_t ring = m_nodeRings->ringOf(k, localNode);
        if (ring != RoadNodeRings::noRing && ring <= MapObjectId::localMask)
            return MapObjectId::make(junctionMapIndex, ring);
    }
    return MapObjectId::make(k, localNode);
}

// The reverse of globalNodeId for map k. An id of map k only loses its map index; a junction id is
// looked up among the ring's members; an id of another component map gives none.
uint32_t Atlas::localNodeId(uint32_t k, uint32_t atlasNode) const
{
    if (atlasNode == none)
        return none;
    uint32_t mapIndex = 0;
    const uint32_t local = MapObjectId::split(atlasNode, mapIndex);
    if (mapIndex == k)
        return local;
    if (mapIndex != junctionMapIndex || !m_nodeRings)
        return none;
    os::Vector<uint32_t> members;
    if (!m_nodeRings->members(local, members))
        return none;
    // The first member in map k is taken, should the ring have several there.
    for (uint32_t member : members)
        if (MapObjectId::mapIndexOf(member) == k)
            return member & MapObjectId::localMask;
    return none;
}

// Tells whether the junction at this node also has a node in map k. The node may be given as a
// junction id or as an id of a component map.
bool Atlas::junctionOf(uint32_t atlasNode, uint32_t k) const
{
    if (!m_nodeRings || atlasNode == none)
        return false;
    uint32_t mapIndex = 0;
    uint32_t ring = MapObjectId::split(atlasNode, mapIndex);
    // An id of a component map has to be turned into its ring first; a junction id is the ring
    // number already.
    if (mapIndex != junctionMapIndex)
        ring = m_nodeRings->ringOf(mapIndex, ring);
    if (ring == RoadNodeRings::noRing)
        return false;
    os::Vector<uint32_t> members;
    if (!m_nodeRings->members(ring, members))
        return false;
    for (uint32_t member : members)
        if (MapObjectId::mapIndexOf(member) == k)
            return true;
    return false;
}

// Rewrites a location found in map k to atlas ids, in place. Links belong to one map and only gain
// its index, while nodes may be shared between maps and go through globalNodeId.
void Atlas::globalizeLocation(LocatedPoint& location, uint32_t k) const
{
    location.incomingLink = atlasId(location.incomingLink, k);
    for (PartialLink& p : location.links) {
        p.link.index = atlasId(p.link.index, k);
        p.link.source = globalNodeId(k, p.link.source);
        p.link.target = globalNodeId(k, p.link.target);
        p.replacedNode = globalNodeId(k, p.replacedNode);
    }
}

// Finds the map a location belongs to and rewrites the location to that map's local ids. It
// returns the map, or none with the location untouched. Callers use the result both as the map
// index and as the sign that the location is now local.
uint32_t Atlas::localizeLocation(LocatedPoint& location) const
{
    uint32_t k = none;
    // The map is read from links, not from nodes, since a node on a ring carries junctionMapIndex
    // and says nothing about the map. The incoming link comes first, then the first partial link
    // that has an index.
    if (location.incomingLink != none)
        k = MapObjectId::mapIndexOf(location.incomingLink);
    for (size_t i = 0; k == none && i < location.links.size(); ++i)
        if (location.links[i].link.index != none)
            k = MapObjectId::mapIndexOf(location.links[i].link.index);
    if (k == none || k >= MapObjectId::maxComponentMaps)
        return none;
    // Nodes of a third map, and junctions without a node in map k, keep their atlas ids instead of
    // turning into none.
    const auto local = [&](uint32_t node) {
        if (node == none || (MapObjectId::mapIndexOf(node) != k && MapObjectId::mapIndexOf(node) != junctionMapIndex))
            return node;
        const uint32_t id = localNodeId(k, node);
        return id == none ? node : id;
    };
    if (location.incomingLink != none)
        location.incomingLink &= MapObjectId::localMask;
    for (PartialLink& p : location.links) {
        if (p.link.index != none && MapObjectId::mapIndexOf(p.link.index) == k)
            p.link.index &= MapObjectId::localMask;
        p.link.source = local(p.link.source);
        p.link.target = local(p.link.target);
        p.replacedNode = local(p.replacedNode);
    }
    return k;
}

void Atlas::releaseRoutingMaps()
{
    for (uint32_t k = 0; k < m_maps.count(); ++k) {
        const ComponentMapState* s = m_maps.state(k);
        if (s && s->routingMap())
            releaseRoutingMap(k);
    }
}

// Snaps a position to a road in one of the component maps and returns the location in atlas ids. A
// position with object ids is tried only in the map of its last id. Otherwise the maps that cover
// the point compete by level, and those that tie for the best are all tried; the nearest snap
// wins. With levels 26, 24 and 26 at the point, mostDetailed tries the first and the third map,
// and without it only the second is tried.
bool Atlas::locateInAtlas(const route::RoadPosition& position, bool isStart, os::Progress* progress,
    const TrafficOptions& options, LocatedPoint& out, uint32_t radius, bool mostDetailed)
{
    if (cancelled(progress))
        return false;
    const gfx::Point point = position.point.point();
    std::vector<uint32_t> candidates;
    route::RoadPosition named = position;
    if (!position.objectIds.empty()) {
        const uint32_t k = MapObjectId::mapIndexOf(position.objectIds.back());
        // An id outside the component maps leaves the candidates empty, and the call then fails
        // without trying other maps.
        if (k < MapObjectId::maxComponentMaps && k < m_maps.count()) {
            candidates.push_back(k);
            named = localPosition(position, k);
        }
    } else {
        uint32_t best = 0;
        for (uint32_t k = 0; k < m_maps.count() && k < MapObjectId::maxComponentMaps; ++k) {
            const uint32_t level = roadGraphLevel(k);
            if (level < minLocateLevel || !mapContainsPoint(k, point))
                continue;
            const bool better = candidates.empty() || (mostDetailed ? level > best : level < best);
            // A strictly better level starts the list anew; the test after it then adds this map,
            // just as it adds one that ties.
            if (better) {
                candidates.clear();
                best = level;
            }
            if (level == best)
                candidates.push_back(k);
        }
    }
    LocatedPoint found;
    uint32_t foundMap = none;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (cancelled(progress))
            return false;
        const uint32_t k = candidates[i];
        Map* map = nullptr;
        // A map that cannot be opened is passed over, so another candidate may still give a
        // location.
        try {
            map = routingMapAt(k, true, false);
        } catch (const os::IOException&) {
        } catch (const IndexOutOfDateException&) {
        } catch (const MapFormatException&) {
        }
        if (!map)
            continue;
        map->useSecondaryGraph(false);
        LocatedPoint located;
        if (!map->locateOnRoad(named, isStart ? 1 : 0, 0, options, located, radius))
            continue;
        // The comparison is strict, so at equal distance the earlier map keeps its place.
        if (foundMap == none || located.distance < found.distance) {
            found = std::move(located);
            foundMap = k;
        }
        if (progress)
            progress->setFraction(0, 100, int32_t((i + 1) * 100 / candidates.size()));
    }
    useSecondaryGraph(true);
    if (foundMap == none || cancelled(progress))
        return false;
    // The location still has ids local to foundMap, which mean nothing to a caller that does not
    // know the map.
    globalizeLocation(found, foundMap);
    out = std::move(found);
    return true;
}

namespace {

// The strategies of the atlas's route calculation over one call's state.
class MultiMapRouting {
public:
    MultiMapRouting(Atlas& atlas, const TrafficOptions* options, OnlineDataLayer* traffic)
        : m_atlas(atlas)
        , m_options(options)
        , m_traffic(traffic)
    {
    }

    Map* open(uint32_t k)
    {
        // Failure to open becomes null, so that callers can turn to another map or another
        // strategy.
        try {
            return m_atlas.routingMapAt(k, true, false);
        } catch (const os::IOException&) {
        } catch (const IndexOutOfDateException&) {
        } catch (const MapFormatException&) {
        }
        return nullptr;
    }

    // The leg from one position to another calculated in map k alone.
    bool routeLegInMap(uint32_t k, const route::RoadPosition& from, const route::RoadPosition& to,
        os::Progress* progress, RoutePartList& parts, std::vector<uint32_t>& maps)
    {
        Map* map = open(k);
        if (!map || cancelled(progress))
            return false;
        // The traffic for map k is owned here and must outlive the calculation, which gets only a
        // bare pointer to it.
        std::unique_ptr<OnlineDataLayer> source(m_traffic ? m_traffic->forMap(k) : nullptr);
        const route::RoadPosition localFrom = localPosition(from, k);
        const route::RoadPosition localTo = localPosition(to, k);
        map->useSecondaryGraph(false);
        RouteObject* leg = map->calculateRoute(&localFrom, &localTo, m_options, source.get(), progress);
        source.reset();
        if (!leg)
            return false;
        // The part and its map are added together and only on success. This keeps the lists
        // equally long, as assembleRoute demands, and lets a caller try the same leg in another
        // map after a failure.
        parts.push_back(os::RefPtr<AtlasLegPart>(new ReadyRoutePart(leg)));
        maps.push_back(k);
        return true;
    }

    // True when the snap distances of the start and a target add up to at least d.
    static bool snapsTooFar(const LocatedPoint& start, const LocatedPoint& target, uint32_t d)
    {
        // Snap distances of 120.6 and 80.7 add up to 201.3, cut to 201, which is too far for d =
        // 201 but not for d = 202. The 64-bit result keeps the sum of two large distances from
        // wrapping.
        return uint64_t(std::floor(double(start.distance) + double(target.distance))) >= d;
    }

    bool singleMapRoute(uint32_t k, const route::RoadPosition& start, const route::RoadPosition& destination,
        os::Progress* progress, uint32_t radius, uint32_t d, RoutePartList& parts, std::vector<uint32_t>& maps);

    Atlas& m_atlas;
    const TrafficOptions* m_options;
    OnlineDataLayer* m_traffic;
};

// Plans the whole way in map k, chiefly to learn which border nodes it passes, and then builds the
// route in legs: start to first junction, junction to junction, last junction to destination. The
// ends are located again in the most detailed maps s and t, and a stretch between junctions goes
// to a more detailed map where one joins both of them. On false the lists may already hold some
// legs, which calculateRoute clears.
bool MultiMapRouting::singleMapRoute(uint32_t k, const route::RoadPosition& start,
    const route::RoadPosition& destination, os::Progress* progress, uint32_t radius, uint32_t d, RoutePartList& parts,
    std::vector<uint32_t>& maps)
{
    const uint32_t level = m_atlas.roadGraphLevel(k);
    Map* map = open(k);
    if (!map || cancelled(progress))
        return false;
    report(progress, 10);
    std::unique_ptr<OnlineDataLayer> source(m_traffic ? m_traffic->forMap(k) : nullptr);
    const route::RoadPosition localStart = localPosition(start, k);
    map->useSecondaryGraph(false);
    std::unique_ptr<RouteObject> route(map->calculateRoute(&localStart, &destination, m_options, source.get(), progress));
    source.reset();
    report(progress, 20);

    // The junctions the route passes, in order.
    std::vector<uint32_t> junctions;
    // The buffer must hold the links of the largest node; at least one element keeps the pointer
    // usable for a map that reports none.
    std::vector<RoadLink> linkBuffer(std::max<uint32_t>(map->maxNodeLinks(), 1));
    if (route) {
        for (route::IteratorPtr<route::RoadObjects> items = route->roadObjectsFrom(0); route::isValid(items);
             items->next()) {
            const uint32_t node = items->current()->ids[1];
            if (node == none || node >= map->roadNodeCount())
                continue;
            RoadNodeHeader header;
            map->roadElementLinks(0, node, &header, linkBuffer.data(), m_options);
            // Only border nodes can lead into another map. Repeats in a row are dropped, so 7, 7,
            // 9, 7 becomes 7, 9, 7: a junction passed again later stays.
            if (header.border && (junctions.empty() || junctions.back() != node))
                junctions.push_back(node);
        }
    }
    report(progress, 30);

    const std::unique_ptr<os::Progress> locating = childOf(progress, 0, 60);
    LocatedPoint startLocation;
    if (!m_atlas.locateInAtlas(start, true, locating.get(), *m_options, startLocation, radius, true))
        return false;
    const uint32_t s = m_atlas.localizeLocation(startLocation);
    report(progress, 40);
    std::vector<LocatedPoint> targets(destination.candidates.size());
    uint32_t t = none;
    for (size_t i = 0; i < destination.candidates.size(); ++i) {
        // Each candidate must be locatable; a single failure gives up this strategy.
        if (!m_atlas.locateInAtlas(positionAt(destination.candidates[i]), false, locating.get(), *m_options,
                targets[i], radius, true))
            return false;
        // After the loop t is the map of the last candidate. calculateRoute makes sure there is at
        // least one, or t would stay none.
        t = m_atlas.localizeLocation(targets[i]);
    }
    report(progress, 50);

    const size_t m = junctions.size();
    // Both ends lie in one map and there is no stretch between two junctions to refine, so a
    // single leg is enough. The route already planned is used if that map is k; otherwise the leg
    // is calculated anew in s.
    if (s == t && m < 2) {
        for (const LocatedPoint& target : targets)
            if (snapsTooFar(startLocation, target, d))
                return false;
        report(progress, 90);
        if (s == k) {
            // A failed calculation shows only here: it left no junctions, which looks the same as
            // a route that passes none.
            if (!route)
                return false;
            parts.push_back(os::RefPtr<AtlasLegPart>(new ReadyRoutePart(route.release())));
            maps.push_back(k);
            return true;
        }
        return routeLegInMap(s, start, destination, progress, parts, maps);
    }
    // The ends lie in different maps, but there is no junction at which to change between them.
    // The caller goes on to the search across maps.
    if (m == 0)
        return false;
    // Locating may have reopened map k in another graph mode.
    map = open(k);
    if (!map)
        return false;
    // locateInAtlas calls useSecondaryGraph(true) before it returns a location, so the mode is set
    // again before nodes of map k are read.
    map->useSecondaryGraph(false);

    // Legs in different maps meet at coordinates, because a node's local id in map k means nothing
    // in another map. The point is also the only candidate, so the leg ends exactly there.
    const auto nodePosition = [&](uint32_t node) {
        gfx::Point p;
        map->roadNodePoint(node, p);
        return positionAt(p);
    };
    // The detailed map of the start is tried first and map k stands in for it. A failed try adds
    // nothing to the lists, so the second may follow directly.
    if (!routeLegInMap(s, start, nodePosition(junctions[0]), progress, parts, maps) &&
        !routeLegInMap(k, start, nodePosition(junctions[0]), progress, parts, maps))
        return false;
    report(progress, 60);
    const std::unique_ptr<os::Progress> stretches = childOf(progress, 60, 90, int32_t(m));
    // With junctions A, B and C this loop makes the legs A to B and B to C; the legs from the
    // start to A and from C to the destination are made outside it.
    for (size_t i = 1; i < m; ++i) {
        const gfx::Point p = nodePosition(junctions[i - 1]).point.point();
        const gfx::Point q = nodePosition(junctions[i]).point.point();
        if (stretches)
            stretches->setValue(int32_t(i));
        // Neighbouring junctions may lie on the same point, and a stretch without length needs no
        // leg.
        if (p.x == q.x && p.y == q.y)
            continue;
        bool done = false;
        std::vector<JunctionMember> entries;
        AtlasCrossMap cross(m_atlas);
        if (cross.junctionEntries(MapObjectId::make(k, junctions[i]), 0, entries)) {
            for (const JunctionMember& e : entries) {
                const uint32_t j = MapObjectId::mapIndexOf(e.node);
                // Map j gets the stretch only if its entry has transit 0, its level is above that
                // of k, it also has a node at the junction where the stretch begins, and it is not
                // the map of the leg added last.
                if (done || e.transit != 0 || m_atlas.roadGraphLevel(j) <= level ||
                    !m_atlas.junctionOf(m_atlas.globalNodeId(k, junctions[i - 1]), j) || j == maps.back())
                    continue;
                // A map that cannot be opened ends the whole strategy here, whereas a leg that
                // cannot be calculated lets the loop go on to the next entry.
                if (!open(j) || cancelled(progress))
                    return false;
                done = routeLegInMap(j, positionAt(p), positionAt(q), progress, parts, maps);
            }
        }
        // Map k passes both junctions on its own route, so it serves when no detailed map took the
        // stretch.
        if (!done && !routeLegInMap(k, positionAt(p), positionAt(q), progress, parts, maps))
            return false;
    }
    report(progress, 90);
    // The last leg gets the destination with its candidates, not just one point, so the choice
    // among them is left to the map that calculates it.
    const route::RoadPosition last = nodePosition(junctions[m - 1]);
    if (!routeLegInMap(t, last, destination, progress, parts, maps) &&
        !routeLegInMap(k, last, destination, progress, parts, maps))
        return false;
    report(progress, 100);
    return true;
}

// The maps the legs of a hierarchy path run in, opened for routing.
class HierarchyRoutingMaps final : public HierarchyLegMaps {
public:
    explicit HierarchyRoutingMaps(MultiMapRouting& routing)
        : m_routing(routing)
    {
    }
    Map* routingMap(uint32_t mapIndex) override
    {
        // An index outside the component maps gives null, the same answer as for a map that cannot
        // be opened.
        return mapIndex < MapObjectId::maxComponentMaps ? m_routing.open(mapIndex) : nullptr;
    }

private:
    MultiMapRouting& m_routing;
};

// Forgets the hierarchy's loaded records (and the search's label indexes in them) on every
// way out.
struct HierarchyReset {
    RouteHierarchyReader& hierarchy;
    ~HierarchyReset() { hierarchy.reset(); }
};

// Releases the maps opened for routing on every way out of the calculation.
struct RoutingMapsRelease {
    Atlas& atlas;
    ~RoutingMapsRelease() { atlas.releaseRoutingMaps(); }
};

}  // namespace

void RoadGraphPartsDeleter::operator()(RouteHierarchyReader* hierarchy) const
{
    // The delete stands where RouteHierarchyReader is a complete type; deleting through a mere
    // forward declaration need not run the destructor.
    delete hierarchy;
}

RouteHierarchyReader* Atlas::routeHierarchy()
{
    if (m_routeHierarchyRead)
        return m_routeHierarchy.get();
    // Set before the attempt, so a missing or damaged hierarchy is remembered as null and not read
    // again on the next call.
    m_routeHierarchyRead = true;
    const uint32_t at = m_header.u32(AtlasIndexHeader::routeHierarchy);
    // Offset 0 means that the index has no hierarchy; an offset at or past the end of the file is
    // treated alike.
    if (at == 0 || !m_indexSource || !m_indexStream || uint64_t(at) >= m_indexStream->size())
        return nullptr;
    try {
        std::unique_ptr<os::InputStream> in(m_indexSource->openStream(at, 0));
        if (in)
            m_routeHierarchy.reset(new RouteHierarchyReader(std::move(in)));
    } catch (const MapFormatException&) {
    } catch (const os::IOException&) {
    }
    return m_routeHierarchy.get();
}

// Finds a hierarchy node next to the position. Maps are tried in index order, and the first one
// where a snapped link ends at a hierarchy node is taken, even if a later map has a nearer road.
// The three results are set together, and only on true.
bool Atlas::locateInHierarchy(const route::RoadPosition& position, bool isStart, const TrafficOptions& options,
    os::Progress* progress, uint32_t radius, uint32_t& mapIndex, uint32_t& area, uint32_t& node)
{
    RouteHierarchyReader* hierarchy = routeHierarchy();
    if (!hierarchy)
        return false;
    const gfx::Point point = position.point.point();
    for (uint32_t k = 0; k < m_maps.count() && k < MapObjectId::maxComponentMaps; ++k) {
        if (cancelled(progress))
            return false;
        const ComponentMapState* s = m_maps.state(k);
        uint32_t polygon = 0;
        if (!s || !s->routingMap() || s->coverageBits < minLocateLevel || !coveragePolygonAt(*s, point, &polygon))
            continue;
        Map* map = nullptr;
        try {
            map = routingMapAt(k, true, false);
        } catch (const os::IOException&) {
        } catch (const IndexOutOfDateException&) {
        } catch (const MapFormatException&) {
        }
        if (!map)
            continue;
        map->useSecondaryGraph(false);
        LocatedPoint located;
        if (!map->locateOnRoad(localPosition(position, k), isStart ? 1 : 0, 0, options, located, radius))
            continue;
        for (const PartialLink& part : located.links) {
            // The route leaves the start towards the link's target and comes to the destination
            // from the link's source, so that is the end from which the hierarchy search can go
            // on.
            const uint32_t local = isStart ? part.link.target : part.link.source;
            if (local == none || local > MapObjectId::localMask)
                continue;
            const uint32_t id = MapObjectId::make(k, local);
            if (hierarchy->hasNode(id)) {
                mapIndex = k;
                area = polygon;
                node = id;
                return true;
            }
        }
    }
    return false;
}

// Builds the route from a path through the hierarchy's nodes, each leg calculated in one component
// map. Null means only that this strategy gave nothing, through missing data, ends too close, a
// failed leg or cancelling, so calculateRoute checks for cancelling itself before it goes on.
RouteObject* Atlas::hierarchyRoute(const route::RoadPosition& start, const route::RoadPosition& destination,
    const TrafficOptions& options, OnlineDataLayer* traffic, os::Progress* progress, uint32_t radius)
{
    RouteHierarchyReader* hierarchy = routeHierarchy();
    if (!hierarchy)
        return nullptr;
    hierarchy->reset();
    // Declared before the search, so the records are dropped only after the search that refers to
    // them is gone.
    HierarchyReset resetAfter{*hierarchy};
    try {
        uint32_t startMap = none, startArea = 0, startNode = none;
        uint32_t destinationMap = none, destinationArea = 0, destinationNode = none;
        if (!locateInHierarchy(start, true, options, progress, radius, startMap, startArea, startNode) ||
            !locateInHierarchy(destination, false, options, progress, radius, destinationMap, destinationArea,
                destinationNode))
            return nullptr;
        // Within one area of one map the other strategies do better.
        if (startMap == destinationMap && startArea == destinationArea)
            return nullptr;
        HierarchySearch search(*hierarchy);
        if (search.run(startNode, destinationNode) == HierarchySearch::none)
            return nullptr;
        const std::vector<HierarchySearch::PathStep> path = search.path();
        if (path.empty())
            return nullptr;
        MultiMapRouting routing(*this, &options, traffic);
        HierarchyRoutingMaps maps(routing);
        std::vector<HierarchyLegRequest> legs;
        if (!hierarchyLegs(*hierarchy, maps, startNode, path, startMap, start, destinationMap, destination, legs))
            return nullptr;
        RoutePartList parts;
        std::vector<uint32_t> partMaps;
        for (HierarchyLegRequest& leg : legs) {
            // A leg's end at a hierarchy node is reached at the node itself.
            if (leg.to.candidates.empty())
                leg.to.candidates.push_back(leg.to.point.point());
            // A leg has no second map to fall back on here; one failure gives up the whole
            // hierarchy route, and the parts made so far go with the local list.
            if (cancelled(progress) ||
                !routing.routeLegInMap(leg.mapIndex, leg.from, leg.to, progress, parts, partMaps))
                return nullptr;
        }
        return assembleRoute(parts, partMaps, progress);
    } catch (const MapFormatException&) {
        // A damaged hierarchy leaves the route to the other strategies.
    } catch (const os::IOException&) {
    }
    return nullptr;
}

bool Atlas::locateOnRoad(const route::RoadPosition& point, uint32_t startFlag, uint32_t, const TrafficOptions& options,
    LocatedPoint& located, uint32_t radius)
{
    return locateInAtlas(point, startFlag != 0, nullptr, options, located, radius, true);
}

// Tries three strategies in turn: the path over the hierarchy, one map refined by more detailed
// ones, and the search across junctions. Null stands for bad arguments, ends too close together,
// an end that cannot be located, cancelling, or no route found. The caller owns the route it gets.
RouteObject* Atlas::calculateRoute(const route::RoadPosition* start, const route::RoadPosition* destination,
    const TrafficOptions* options, OnlineDataLayer* traffic, os::Progress* progress)
{
    if (!start || !destination || !options)
        return nullptr;
    // A destination without candidate points is reached at its own point.
    route::RoadPosition withCandidates;
    if (destination->candidates.empty()) {
        // The caller's record is const, so the candidate is added to a copy. The copy lives at
        // function level because destination points to it until the end.
        withCandidates = *destination;
        withCandidates.candidates.push_back(destination->point.point());
        destination = &withCandidates;
    }
    RoutingMapsRelease release{*this};
    const gfx::Point from = start->point.point();
    const gfx::Rect& r = rect();
    // East-west differences shrink with latitude, so dx is scaled by the cosine at the middle of
    // the atlas. A cosLatitude of 16384 gives 0.5: dx 600 counts as 300, and with dy 400 the
    // distance is 500. The sum of the edges is made in 64 bits, as two int32 values could
    // overflow.
    const double cosine = MapMetrics::cosLatitude(int32_t((int64_t(r.minY) + r.maxY) / 2)) / 32768.0;
    double farthest = 0;
    for (const gfx::Point& c : destination->candidates) {
        const double dx = (double(c.x) - from.x) * cosine;
        const double dy = double(c.y) - from.y;
        farthest = std::max(farthest, std::sqrt(dx * dx + dy * dy));
    }
    // Rounded to the nearest whole number, so 1234.5 gives 1235, and capped because casting a
    // double beyond the range of uint32_t is undefined.
    const uint32_t d = uint32_t(std::min(std::floor(farthest + 0.5), 4294967295.0));
    if (d < uint32_t(minRouteDistance))
        return nullptr;
    // The radius comes from a function that takes a signed value, so the distance is capped again
    // to stay positive.
    const uint32_t radius = uint32_t(locateRadiusFor(int32_t(std::min<uint32_t>(d, 0x7FFFFFFF))));

    if (RouteObject* overHierarchy = hierarchyRoute(*start, *destination, *options, traffic, progress, radius))
        return overHierarchy;
    if (cancelled(progress))
        return nullptr;
    MultiMapRouting routing(*this, options, traffic);
    RoutePartList parts;
    std::vector<uint32_t> maps;
    bool routed = false;
    {
        LocatedPoint startLocation;
        std::unique_ptr<os::Progress> locating = childOf(progress, 0, 20);
        // The last argument asks for the least detailed maps among the accepted levels. If start
        // and destination fall into the same one, singleMapRoute can plan the whole way there.
        if (!locateInAtlas(*start, true, locating.get(), *options, startLocation, radius, false))
            return nullptr;
        const uint32_t startMap = localizeLocation(startLocation);
        const size_t n = destination->candidates.size();
        // Candidate i reports within 2i to 2i + 1 of the span. Three candidates give a span of 7
        // and the ranges 0 to 1, 2 to 3 and 4 to 5.
        std::unique_ptr<os::Progress> targetsProgress = childOf(progress, 20, 40, int32_t(2 * n + 1));
        uint32_t destinationMap = none;
        for (size_t i = 0; i < n; ++i) {
            if (cancelled(progress))
                return nullptr;
            LocatedPoint target;
            std::unique_ptr<os::Progress> one =
                targetsProgress ? childOf(targetsProgress.get(), int32_t(2 * i), int32_t(2 * i + 1)) : nullptr;
            if (!locateInAtlas(positionAt(destination->candidates[i]), false, one.get(), *options, target, radius,
                    false))
                return nullptr;
            destinationMap = localizeLocation(target);
        }
        // Both being none would also compare equal, hence the first test.
        if (startMap != none && startMap == destinationMap) {
            std::unique_ptr<os::Progress> single = childOf(progress, 40, 80);
            routed = routing.singleMapRoute(startMap, *start, *destination, single.get(), radius, d, parts, maps);
            // A failed try may have left some legs in the lists, and the search below fills the
            // same lists.
            if (!routed) {
                parts.clear();
                maps.clear();
            }
        }
    }

    if (!routed) {
        // Each point located on the most detailed maps, with a quiet progress of its own.
        const auto locateQuietly = [&](const route::RoadPosition& position, bool isStart, LocatedPoint& out) {
            // Cancelling is read from the caller's progress before each location, since the quiet
            // one takes its place inside the call.
            if (cancelled(progress))
                return false;
            os::Progress quiet(os::String(), os::String(), 0, 100);
            return locateInAtlas(position, isStart, &quiet, *options, out, radius, true);
        };
        // The ends are located afresh, as the most detailed maps may differ from those found
        // above.
        LocatedPoint startLocation;
        if (!locateQuietly(*start, true, startLocation))
            return nullptr;
        // This also turns the ids in startLocation into those of startMap, the form in which it is
        // passed to the search together with the map.
        const uint32_t startMap = localizeLocation(startLocation);
        std::vector<LocatedPoint> targets(destination->candidates.size());
        uint32_t destinationMap = none;
        for (size_t i = 0; i < targets.size(); ++i) {
            if (!locateQuietly(positionAt(destination->candidates[i]), false, targets[i]))
                return nullptr;
            destinationMap = localizeLocation(targets[i]);
        }
        // The pointers refer to elements of targets, which has its full size already and must not
        // grow while they are in use.
        std::vector<const LocatedPoint*> targetPointers;
        for (const LocatedPoint& target : targets) {
            // Snaps that together are as long as the way itself would make the route meaningless;
            // one such candidate is enough to refuse.
            if (MultiMapRouting::snapsTooFar(startLocation, target, d))
                return nullptr;
            targetPointers.push_back(&target);
        }
        if (startMap == none || destinationMap == none)
            return nullptr;
        AtlasCrossMap cross(*this);
        std::unique_ptr<os::Progress> searching = childOf(progress, 40, 80);
        if (!crossMapRouteSearch(cross, startMap, startLocation, destinationMap, targetPointers, options, traffic,
                searching.get(), parts, maps, destination))
            return nullptr;
        return assembleRoute(parts, maps, progress);
    }
    return assembleRoute(parts, maps, progress);
}

// Joins the legs in list order into one route, with maps[i] telling the map of parts[i]; lists of
// different length are refused. If a leg fails or the user cancels, the part already joined is
// freed with whole and null is returned.
RouteObject* Atlas::assembleRoute(RoutePartList& parts, const std::vector<uint32_t>& maps, os::Progress* progress)
{
    if (cancelled(progress) || parts.empty() || parts.size() != maps.size())
        return nullptr;
    std::unique_ptr<os::Progress> assembling = childOf(progress, 80, 100, int32_t(parts.size() - 1));
    std::unique_ptr<AtlasRoute> whole(new AtlasRoute);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (assembling)
            assembling->setValue(int32_t(i));
        if (cancelled(progress) || !parts[i])
            return nullptr;
        // buildRoute hands over a bare pointer that nothing else frees, so the cancelled way out
        // below has to delete it.
        RouteObject* leg = parts[i]->buildRoute();
        if (!leg)
            return nullptr;
        if (cancelled(progress)) {
            delete leg;
            return nullptr;
        }
        // The leg is wrapped together with its map index, as its own ids are local to that map.
        whole->append(new AtlasMapRoute(leg, maps[i]));
    }
    return whole.release();
}
