#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/Vector.h"

#include <cstdint>

// The straight-line cost bounds of the route search runs: a ground distance priced at
// 140 km/h in sixteenths of a second (or in metres in distance mode), at least 1.
uint32_t straightLineCost(float metres, bool distanceMode);

// One entry of a search's hub routes: the hub node (all ones: a marked route), its cost
// and the route object.
struct HubRouteEntry {
    uint32_t hubNode = 0;
    uint32_t cost = 0;
    void* route = nullptr;
};

// A road candidate: the position asked for and the nearest point on its element.
struct RoadCandidatePoint {
    gfx::Point position;
    gfx::Point roadPoint;
};

// The smallest of the bound and the costs of the marked hub routes; a bound of all ones
// means none.
uint32_t minMarkedCost(const os::Vector<HubRouteEntry>& hubRoutes, uint32_t bound);
// The cost of the shortest straight line between the road points of a start and a target
// candidate; -1 when either list is empty.
int64_t candidateCostBound(const os::Vector<RoadCandidatePoint>& starts, const os::Vector<RoadCandidatePoint>& targets,
    bool distanceMode);
// Whether a route from `from` over `via` to some target could cost less than the bound.
bool canImproveRoute(const os::Vector<gfx::Point>& targets, const gfx::Point& from, const gfx::Point& via,
    uint32_t bound, bool distanceMode);
