#pragma once

#include "gfx/geometry/Point.h"
#include "nav/LaneImages.h"
#include "os/core/HashMap.h"
#include "os/core/String.h"

#include <cstdint>
#include <vector>

// One road connection that a lane leads to: its arrow bit, whether the route takes it,
// its key and its angle (degrees, negative to the left).
struct LaneConnection {
    uint8_t arrow = 0;
    uint8_t onRoute = 0;
    uint32_t key = 0;
    float angle = 0;
};

// A point of the route towards the junction with its distance to it.
struct LaneApproachPoint {
    int32_t x = 0;
    int32_t y = 0;
    float distance = 0;
};

// The lanes of the next junction: which connections each lane leads to, and from them the
// arrows of each lane and the one the route takes.
class LaneModel {
public:
    static constexpr uint32_t maxLanes = 8;

    void reset();
    // Adds the connection (once per key) to the lane's keys; lanes from 8 on are ignored.
    void addConnection(uint32_t lane, uint32_t key, float angle);
    // Unknown keys are ignored.
    void markOnRoute(uint32_t key);
    // The junction's lanes, also those that lead nowhere known (at most 8).
    void setLaneCount(uint32_t count) { m_laneCount = uint8_t(count < maxLanes ? count : maxLanes); }
    void computeLanes(bool noRoute);
    void setApproach(const std::vector<LaneApproachPoint>& points);
    // The distance to the junction from the position, measured from the approach point
    // equal to point (0 when no point from the second on is).
    void updateDistance(const gfx::Point& position, const gfx::Point& point);

    uint32_t laneCount() const { return m_laneCount; }
    const LaneRecord& lane(uint32_t i) const { return m_lanes[i < maxLanes ? i : 0]; }
    const LaneConnection* connection(uint32_t key) const { return m_connections.find(key); }
    float totalDistance() const { return m_totalDistance; }
    float distance() const { return m_distance; }

private:
    os::HashMap<uint32_t, LaneConnection> m_connections;
    std::vector<uint32_t> m_laneKeys[maxLanes];
    LaneRecord m_lanes[maxLanes];
    uint8_t m_laneCount = 0;
    std::vector<LaneApproachPoint> m_approach;
    float m_totalDistance = 0;
    float m_distance = 0;
};

// The lane arrow bit of a turn class (see route::turnClassOf).
uint8_t laneArrowOfTurnClass(int32_t turnClass);

// The skin picture name of a lane ("mb_lanes_leftstraight_ourstraight.png"); without the
// route arrow the plain picture's.
os::String lanePictureName(const LaneRecord& lane, bool withRouteArrow);
