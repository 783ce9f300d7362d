/*
 * Starts road searches on a map and turns finished searches into route objects. calculateRoute
 * ties both ends to roads, starts a search with those targets through createRouteSearchFrom, runs
 * it to its end and asks its result to build the route. assembleRoute copies the path of a result
 * into the plain entry list that OwnRouteBuilder reads. Which of the two road graphs is in use
 * decides whether a search may start at all.
 */
#include "map/MapMetrics.h"
#include "map/layered/OwnRoadRoute.h"
#include "map/own/OwnRouteBuilder.h"
#include "map/own/Qm2Map.h"
#include "map/route/RoadPosition.h"
#include "map/route/RouteSearch.h"
#include "os/core/OwnedPtr.h"

#include <cmath>

namespace {

// The map's detailed graph carries border flags.
bool detailedGraphHasBorders(const Qm2Map& map) { return map.header().roadGraph[481 - 320] & 1; }

}

RefHandle Qm2Map::createRouteSearch(uint32_t startNode, const TrafficOptions* options, OnlineDataLayer* traffic,
    os::Progress* progress, const std::vector<const LocatedPoint*>& targets, const route::RoadPosition*, uint32_t budget,
    bool, route::SettledCosts* settled)
{
    if (!options || !isRoutable())
        return {};
    // A search with targets is refused while the secondary graph is in use, so callers have to
    // switch to the detailed graph first, as calculateRoute does.
    if (!targets.empty() && usesSecondaryGraph())
        return {};
    // Without targets the map needs either a secondary graph or border flags in its detailed
    // graph. An empty handle is the answer in each refused case.
    if (targets.empty() && !hasSecondaryGraph() && !detailedGraphHasBorders(*this))
        return {};
    return route::RouteSearch::fromNode(*this, startNode, *options, traffic, progress, targets, budget, settled);
}

RefHandle Qm2Map::createRouteSearchFrom(const LocatedPoint& start, const TrafficOptions* options,
    OnlineDataLayer* traffic, os::Progress* progress, const std::vector<const LocatedPoint*>& targets,
    const route::RoadPosition*, uint32_t budget, bool, route::SettledCosts* settled)
{
    if (!options || !isRoutable())
        return {};
    if (!targets.empty() && usesSecondaryGraph())
        return {};
    if (targets.empty() && !hasSecondaryGraph() && !detailedGraphHasBorders(*this))
        return {};
    return route::RouteSearch::fromLocation(*this, start, *options, traffic, progress, targets, budget, settled);
}

RouteObject* Qm2Map::assembleRoute(const route::RouteSearchResult& result)
{
    const TrafficOptions* options = result.options();
    // The entries refer to nodes and links of the map the search ran on, so a result of another
    // map is turned down.
    if (!options || &result.map() != this)
        return nullptr;
    const std::vector<const route::SearchNode*> path = result.path();
    auto& mutableResult = const_cast<route::RouteSearchResult&>(result);
    // The blocks that hold no label of the path go first; the rest once it is copied.
    mutableResult.releaseUnusedBlocks(path);
    ::RouteSearchResult search;
    search.nodeCount = result.nodeCount();
    search.start = result.start();
    for (const LocatedPoint* t : result.targets())
        search.finishes.push_back(t);
    for (size_t i = 0; i < path.size(); ++i) {
        ::RouteSearchResult::Entry e;
        e.node = path[i]->node;
        e.link = path[i]->link;
        e.cost = path[i]->key();
        // Each entry points to the one after it in the path, and the last has no parent. A path of
        // three entries gets the parents 1, 2 and 0xFFFFFFFF, so candidate 0 leads through the
        // whole path.
        e.parent = i + 1 < path.size() ? uint32_t(i + 1) : 0xFFFFFFFF;
        search.entries.push_back(e);
    }
    if (!search.entries.empty())
        search.candidates.push_back(0);
    // The path holds pointers to the search's nodes, so the blocks may go only after the loop has
    // copied them. Nothing below may read the path again.
    mutableResult.releaseAllBlocks();
    OwnRoadRouteFactory factory;
    uint32_t status = 0;
    os::OwnedPtr<RoutePart> part(OwnRouteBuilder(*this, *options, search).build(factory, status));
    auto* road = dynamic_cast<OwnRoadRoute*>(part.get());
    if (!road)
        return nullptr;
    // The leg follows the roads of this map.
    road->setRoadReference(0);
    // Until here the owning pointer holds the part, so the early return above does not leak it.
    // From here on the caller owns the route.
    part.release();
    return road;
}

RouteObject* Qm2Map::calculateRoute(const route::RoadPosition* start, const route::RoadPosition* destination,
    const TrafficOptions* options, OnlineDataLayer* traffic, os::Progress* progress)
{
    if (!start || !destination || !options || destination->candidates.empty() || !isRoutable())
        return nullptr;
    // Distances in map units with x scaled at the latitude of the map's centre.
    const gfx::Rect& r = rect();
    // The cosine is a fixed-point number in which 32768 stands for 1. The two edges are added in
    // 64 bits because their sum can exceed 32.
    const double cosine = MapMetrics::cosLatitude(int32_t((int64_t(r.minY) + r.maxY) / 2)) / 32768.0;
    double farthest = 0;
    for (const gfx::Point& p : destination->candidates) {
        const double dx = (double(p.x) - start->point.x) * cosine;
        const double dy = double(p.y) - start->point.y;
        farthest = std::max(farthest, std::floor(std::sqrt(dx * dx + dy * dy) + 0.5));
    }
    const double d = farthest;
    // Ends less than 20 metres apart get no route. With several candidates the farthest one
    // counts.
    if (d < MapMetrics::metresToMapUnits(20.0f))
        return nullptr;
    // The snapping radius is a third of the distance, held between 1 and 50 km: 30 km gives 10 km,
    // 2 km gives 1 km and 300 km gives 50 km.
    const int64_t radius = std::clamp<int64_t>(int64_t(d) / 3, MapMetrics::metresToMapUnits(1000.0f),
        MapMetrics::metresToMapUnits(50000.0f));
    // The switch is a request, so its effect is checked. On the secondary graph
    // createRouteSearchFrom would refuse the targets.
    useSecondaryGraph(false);
    if (usesSecondaryGraph())
        return nullptr;
    LocatedPoint startLocation;
    if (!locateOnRoad(*start, 1, 0, *options, startLocation, uint32_t(radius)))
        return nullptr;
    // The vector gets its full size at once, since pointers to its elements are handed to the
    // search and must not move.
    std::vector<LocatedPoint> targets(destination->candidates.size());
    for (size_t i = 0; i < targets.size(); ++i) {
        route::RoadPosition to;
        to.point = {destination->candidates[i].x, destination->candidates[i].y, 0};
        to.objectIds = destination->objectIds;
        if (!locateOnRoad(to, 0, 0, *options, targets[i], uint32_t(radius)))
            return nullptr;
    }
    std::vector<const LocatedPoint*> pointers;
    for (const LocatedPoint& t : targets) {
        // When the ways from both ends to their roads add up to the direct distance or more, there
        // is no route. With 1000 units between the ends, 400 and 600 are already too much.
        if (std::floor(double(startLocation.distance) + double(t.distance)) >= d)
            return nullptr;
        pointers.push_back(&t);
    }
    RefHandle search = createRouteSearchFrom(startLocation, options, traffic, progress, pointers, destination,
        0xFFFFFFFF, false);
    if (search.empty())
        return nullptr;
    // Pauses at border nodes are simply continued.
    while (search->isValid() && search->current()->node != route::noNode)
        search->next();
    // The loop ends when the search becomes invalid or reports no current node. Only a valid
    // search that carries a result leads to a route.
    if (!search->isValid() || !search->current()->result)
        return nullptr;
    return search->current()->result->buildRoute();
}
