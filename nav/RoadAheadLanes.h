#pragma once

#include "gfx/geometry/Point.h"
#include "nav/JunctionLanes.h"
#include "nav/LaneModel.h"

#include <cstdint>
#include <vector>

struct RoadLockMatch;

// One item of the active route as the road ahead walks it: its road element, its point,
// the length of the segment that starts at it, and whether it is a route point or a
// manoeuvre (either ends the walk).
struct RoadAheadItem {
    uint32_t element = 0;
    gfx::Point point;
    float sectionLength = 0;
    bool routePoint = false;
    bool manoeuvre = false;
};

// What the road ahead needs of the active route; empty lists without a route.
struct RoadAheadRoute {
    bool active = false;
    // Metres along the route to the next route point (0: none or unknown).
    float distanceToNextPoint = 0;
    std::vector<RoadAheadItem> items;
    // The route's road elements from the car on.
    std::vector<uint32_t> elements;
};

// The lanes of the next junction with lane data within the look-ahead of the car, kept up
// after every fix: the approach from the car to the junction, the lanes and where each
// leads, and the distance still to drive. While the car stays on the elements already
// walked to the junction only the distance is brought up to date.
class RoadAheadLanes {
public:
    explicit RoadAheadLanes(LaneModel& model)
        : m_model(model)
    {
    }

    // match: the road match to trust (null: none); shown: the lanes panel may show lanes;
    // junctions: the open map's; speed in km/h and the RoutingAMN setting set the
    // look-ahead.
    void update(JunctionSource& junctions, const RoadLockMatch* match, bool shown, const RoadAheadRoute& route,
        float speed, int32_t amn);
    void clear();

    const std::vector<uint32_t>& visitedElements() const { return m_visited; }

    // The look-ahead in metres: 30 s at the speed, at least 500 m, shifted by RoutingAMN, and
    // on a route no further than its next route point.
    static float lookAhead(float speed, int32_t amn, const RoadAheadRoute& route);

private:
    LaneModel& m_model;
    std::vector<uint32_t> m_visited;
};
