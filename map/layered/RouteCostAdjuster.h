#pragma once

#include "map/layered/RouteSearchCore.h"
#include "os/core/Vector.h"

#include <cstdint>

class MapLayer;
class OnlineDataLayer;
class TrafficOptions;
struct RouteProfileState;

// How one search's options change the costs of the route search core. Direction 0 is the
// element's stored direction, 1 against it.
class RouteCostAdjuster {
public:
    static constexpr uint32_t dropped = 0xFFFFFFFF;

    virtual ~RouteCostAdjuster();
    // The time of the element in the direction; dropped = the element is not used.
    virtual uint32_t edgeTime(uint32_t element, uint32_t direction, uint32_t time, uint32_t costSoFar,
        uint32_t stepsSoFar, uint32_t fromNode) = 0;
    // The squared distance of a road in the nearest-road test.
    virtual float snapDistance(uint32_t element, float squaredDistance, uint32_t flag) = 0;
    virtual uint32_t startCost(uint32_t element, uint32_t direction, uint32_t cost) = 0;
};

// Live traffic, the profile's road classes in the nearest-road test and the course at the
// start. Every pointer may be null; none is owned.
class TrafficCostAdjuster : public RouteCostAdjuster {
public:
    static constexpr uint32_t closedRoadTime = 0xFFFFFF;
    static constexpr uint32_t againstCoursePenalty = 9600;

    TrafficCostAdjuster(OnlineDataLayer* traffic, MapLayer* layer, const RouteProfileState* profile,
        const TrafficOptions* options);

    uint32_t edgeTime(uint32_t element, uint32_t direction, uint32_t time, uint32_t costSoFar, uint32_t stepsSoFar,
        uint32_t fromNode) override;
    float snapDistance(uint32_t element, float squaredDistance, uint32_t flag) override;
    uint32_t startCost(uint32_t element, uint32_t direction, uint32_t cost) override;

    OnlineDataLayer* traffic = nullptr;
    MapLayer* layer = nullptr;
    const RouteProfileState* profile = nullptr;
    const TrafficOptions* options = nullptr;
};

// Adds a penalty to the elements of a sorted set (owned by the caller) on top of another
// adjuster.
class PenaltySetCostAdjuster : public RouteCostAdjuster {
public:
    static constexpr uint32_t penalty = 2880;

    PenaltySetCostAdjuster(RouteCostAdjuster& wrapped, const os::Vector<uint32_t>& penaltySet);

    uint32_t edgeTime(uint32_t element, uint32_t direction, uint32_t time, uint32_t costSoFar, uint32_t stepsSoFar,
        uint32_t fromNode) override;
    float snapDistance(uint32_t element, float squaredDistance, uint32_t flag) override;
    uint32_t startCost(uint32_t element, uint32_t direction, uint32_t cost) override;

private:
    RouteCostAdjuster* m_wrapped;
    const os::Vector<uint32_t>* m_set;
};

// Reports every priced element and every settled node of a walk to a visitor.
class EdgeReportAdjuster : public RouteCostAdjuster, public SearchHook {
public:
    EdgeReportAdjuster(RouteSearchCore& core, RouteSearchVisitor& visitor);

    uint32_t edgeTime(uint32_t element, uint32_t direction, uint32_t time, uint32_t costSoFar, uint32_t stepsSoFar,
        uint32_t fromNode) override;
    float snapDistance(uint32_t element, float squaredDistance, uint32_t flag) override;
    uint32_t startCost(uint32_t element, uint32_t direction, uint32_t cost) override;
    bool settled(uint32_t side, uint32_t node, RouteNodeInfo& info, uint32_t cost) override;

private:
    SettledForwarder m_forwarder;
    RouteSearchVisitor* m_visitor;
};

// The direction class of travel from one point to another against the options' course:
// 2 when it runs opposite the course (150 to 210 degrees off), else 0.
uint32_t directionClass(const gfx::Point& from, const gfx::Point& to, const TrafficOptions& options);
