#include "support/FixMapFixture.h"

#include "gps/FixProcessorRoadAhead.h"
#include "map/MapMetrics.h"
#include "gps/GpsFixProcessor.h"
#include "nav/NavigationSession.h"
#include "nav/SessionRoadAhead.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sessionroadaheadtest {

namespace {

class CarEnvironment : public NavigationEnvironment {
public:
    bool carPosition(route::RoadPosition& position) override
    {
        position = car;
        return true;
    }
    gfx::Point viewCentre() override { return {}; }
    bool gpsRunning() override { return true; }
    void requestRedraw() override {}
    route::RoadPosition car;
};

}  // namespace

// At a junction of a fixture-writer grid: without a route the session's road ahead is the
// fix processor's best match; with a route calculated by the map's search it is a match
// whose element the route runs over.
TEST(SessionRoadAheadTest, WithARouteTheMatchOnTheRouteWins)
{
    const fixmap::Grid grid = fixmap::makeGrid(4, 84);
    std::unique_ptr<Map> map = grid.open();
    ASSERT_TRUE(map);
    ASSERT_TRUE(map->isRoutable());
    Map* open = map.get();
    GpsFixProcessor matcher([&] { return open; }, [] { return GpsFixProcessor::Options(); });
    FixProcessorRoadAhead plain(matcher, [&] { return open; });
    CarEnvironment environment;
    NavigationSession session(environment);
    NavigationSession* s = &session;
    session.setWorker(os::OwnedPtr<RouteWorker>(
        new ImmediateRouteWorker(open, [s](os::OwnedPtr<RouteJob> job) { s->onRouteCalculated(std::move(job)); })));
    SessionRoadAhead roads(session, matcher, [&] { return open; });

    // Northwards along column 0, two metres east of it, up to its junction with row 1.
    const gfx::Point from = grid.node(0, 0), junction = grid.node(1, 0);
    const double cosine = std::cos(mapUnitsToDegrees(junction.y) * M_PI / 180);
    const int32_t east = int32_t(std::lround(2.0 / MapMetrics::metresPerMapUnit / cosine));
    for (int32_t second = 0; second < 8; ++second) {
        const gfx::Point at{from.x + east, from.y + (junction.y - from.y) * (second + 1) / 8};
        matcher.positionChanged(fixmap::fixAt(at, second, 20.0f, 0.0f));
    }
    ASSERT_NE(matcher.current(), nullptr);
    RoadLockMatch best, chosen;
    ASSERT_TRUE(plain.currentRoadMatch(best));
    ASSERT_TRUE(roads.currentRoadMatch(chosen));
    EXPECT_EQ(chosen.elementId, best.elementId) << "without a route the best match";

    // A route along row 1 from the junction eastwards.
    environment.car = route::RoadPosition::at(junction);
    session.goTo(route::RoadPosition::at(grid.node(1, 3)));
    ASSERT_TRUE(session.hasActiveRoute());
    ASSERT_TRUE(session.isRouteComplete()) << "the map's search found the road route";
    ASSERT_TRUE(roads.currentRoadMatch(chosen));
    EXPECT_TRUE(session.route()->containsObject(chosen.elementId));
    float course = -1;
    EXPECT_EQ(roads.directionOfTravel(course), plain.directionOfTravel(course));
}

}  // namespace sessionroadaheadtest
