#pragma once

#include "gps/RoadAhead.h"

#include <functional>

class GpsFixProcessor;
class Map;
class NavigationSession;

// The roads ahead as the navigation session sees them, for the position filter: with an
// active route the first of the fix processor's matches whose element the route runs
// over, otherwise (or when none does) the processor's best match.
class SessionRoadAhead final : public RoadAhead {
public:
    using MapSource = std::function<Map*()>;

    SessionRoadAhead(NavigationSession& session, GpsFixProcessor& processor, MapSource openMap);

    bool currentRoadMatch(RoadLockMatch& match) override;
    bool directionOfTravel(float& degrees) override;

private:
    NavigationSession& m_session;
    GpsFixProcessor& m_processor;
    MapSource m_openMap;
};
