#pragma once

#include "gps/RoadAhead.h"
#include "os/core/Mutex.h"

#include <functional>
#include <vector>

class GpsFixProcessor;
class Map;
class NavigationSession;

namespace route {
class RouteLeg;
}

// The element that continues `element` at its end node, with its points and heights: with
// a route, the first link target that the route runs over; otherwise the target closest to
// straight on within 45 degrees (a later equal one wins; without a route an exactly
// straight target ends the search), skipping roads the vehicle may not use. False when the
// element cannot be loaded or nothing continues it.
bool continuingRoadElement(Map& map, uint32_t element, const route::RouteLeg* route, int32_t routingVehicle,
    uint32_t& next, os::Vector<gfx::MapPoint>& points);

// The roads ahead as the navigation session sees them, for the position filter: with an
// active route the first of the fix processor's matches whose element the route runs
// over, otherwise (or when none does) the processor's best match. The elements that follow
// the match are worked out with it, on the application thread, so that the filter's
// queries from other threads find them without touching the map.
class SessionRoadAhead final : public RoadAhead {
public:
    using MapSource = std::function<Map*()>;
    // Elements worked out ahead of each match, and how far ahead of its end.
    static constexpr uint32_t followedElements = 8;
    static constexpr float followedMetres = 1500.0f;
    // Elements kept from earlier matches, for a filter still on an older element.
    static constexpr uint32_t keptElements = 32;

    SessionRoadAhead(NavigationSession& session, GpsFixProcessor& processor, MapSource openMap);

    bool currentRoadMatch(RoadLockMatch& match) override;
    bool directionOfTravel(float& degrees) override;
    bool nextRoadElement(uint32_t elementId, uint32_t& next, os::Vector<gfx::MapPoint>& points) override;

private:
    struct Continuation {
        uint32_t from = 0;
        uint32_t next = 0;
        os::Vector<gfx::MapPoint> points;
    };
    void followMatch(Map* open, const RoadLockMatch& match);

    NavigationSession& m_session;
    GpsFixProcessor& m_processor;
    MapSource m_openMap;
    os::Mutex m_continuationsLock;
    std::vector<Continuation> m_continuations;
};
