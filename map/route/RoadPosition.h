#pragma once

#include "gfx/geometry/MapPoint.h"
#include "gfx/geometry/Point.h"
#include "os/core/String.h"

#include <cstdint>
#include <vector>

namespace route {

// A planned route point: where it lies, the points at which it may be reached (for a
// destination at least one), its name, the road objects it names and two plan values.
struct RoadPosition {
    gfx::MapPoint point;
    std::vector<gfx::Point> candidates;
    os::String name;
    std::vector<uint32_t> objectIds;
    uint16_t first = 0;
    uint16_t second = 65535;

    // A plan record of a point alone (on the ground).
    static RoadPosition at(const gfx::Point& where)
    {
        RoadPosition plan;
        plan.point = {where.x, where.y, 0};
        return plan;
    }
};

}  // namespace route
