#pragma once

#include "gfx/geometry/MapPoint.h"
#include "gfx/geometry/Point.h"
#include "os/core/Vector.h"

#include <cstdint>

// A road match the position filter may lock onto, copied out with the element's polyline
// so that queries from any thread never touch the map or the matcher.
struct RoadLockMatch {
    uint32_t elementId = 0xFFFFFFFF;
    uint16_t kind = 0;
    gfx::Point segmentStart;
    gfx::Point segmentEnd;
    gfx::Point projected;
    float distance = 0;
    // The element's points with their height values.
    os::Vector<gfx::MapPoint> points;
};

// The roads ahead of the vehicle as the position filter sees them: the match of the latest
// fix (the one on the active route when there is a route) and the route's element after a
// given one. The navigation session implements it over the active route; without a
// session the fix processor's best match stands in and no element follows.
class RoadAhead {
public:
    virtual ~RoadAhead() = default;
    // Application thread, after the fix has been matched: the match to lock onto; false
    // when there is none (or no map is open).
    virtual bool currentRoadMatch(RoadLockMatch& match) = 0;
    // Application thread, after the fix has been matched: the direction of travel.
    virtual bool directionOfTravel(float& degrees) = 0;
    // Any thread, with the filter's lock held: the element that continues elementId along
    // the active route, with its points; false without a route or at its end.
    virtual bool nextRoadElement(uint32_t elementId, uint32_t& next, os::Vector<gfx::MapPoint>& points)
    {
        (void)elementId;
        (void)next;
        (void)points;
        return false;
    }
};
