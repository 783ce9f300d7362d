/*
 * Gives optimistic straight-line costs for ruling routes out early: a distance becomes a cost, and
 * the other functions compare such costs or take the smallest. A bound of all ones stands for no
 * bound.
 */
#include "map/layered/RouteCostBounds.h"

#include "map/MapMetrics.h"
#include "os/core/FastMath.h"

uint32_t straightLineCost(float metres, bool distanceMode)
{
    // Seconds are rounded down before the scaling by 16: 1000 m gives 25, then 400.
    int64_t cost = distanceMode ? os::floorToInt(metres) : int64_t(os::floorToInt(metres * 0.025714286f)) * 16;
    if (cost <= 0)
        cost = 1;
    // The cap keeps all ones free to mean no bound.
    return cost > 0xFFFFFFFEll ? 0xFFFFFFFEu : uint32_t(cost);
}

uint32_t minMarkedCost(const os::Vector<HubRouteEntry>& hubRoutes, uint32_t bound)
{
    for (const HubRouteEntry& entry : hubRoutes) {
        if (entry.hubNode == 0xFFFFFFFFu && (bound == 0xFFFFFFFFu || entry.cost < bound))
            bound = entry.cost;
    }
    return bound;
}

int64_t candidateCostBound(const os::Vector<RoadCandidatePoint>& starts, const os::Vector<RoadCandidatePoint>& targets,
    bool distanceMode)
{
    if (starts.empty() || targets.empty())
        return -1;
    // Negative marks that no pair has been measured yet.
    float best = -1;
    for (const RoadCandidatePoint& a : starts) {
        for (const RoadCandidatePoint& b : targets) {
            const float d = MapMetrics::distanceMetres(a.roadPoint, b.roadPoint);
            if (best < 0 || d < best)
                best = d;
        }
    }
    return straightLineCost(best, distanceMode);
}

bool canImproveRoute(const os::Vector<gfx::Point>& targets, const gfx::Point& from, const gfx::Point& via,
    uint32_t bound, bool distanceMode)
{
    if (bound == 0xFFFFFFFFu)
        return true;
    const uint64_t c = straightLineCost(MapMetrics::distanceMetres(from, via), distanceMode);
    // The sum is 64-bit so two large costs cannot wrap; a total equal to the bound is no
    // improvement.
    for (const gfx::Point& t : targets) {
        if (c + straightLineCost(MapMetrics::distanceMetres(via, t), distanceMode) < bound)
            return true;
    }
    return false;
}
