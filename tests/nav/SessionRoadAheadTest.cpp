#include "support/FixMapFixture.h"

#include "gps/FixProcessorRoadAhead.h"
#include "map/MapMetrics.h"
#include "gps/GpsFixProcessor.h"
#include "nav/NavigationSession.h"
#include "support/NullNavigationEnvironment.h"
#include "nav/SessionRoadAhead.h"
#include "gps/GpsPositionProcessor.h"
#include "gps/PositionFilter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sessionroadaheadtest {

namespace {

class CarEnvironment : public NullNavigationEnvironment {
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

// Fixes northwards along column 0 of the grid, two metres east of it, from node (0, 0)
// until the fraction `upTo` of the way to node (1, 0); each is handed to every listener.
template <typename... Listeners>
void driveNorth(const fixmap::Grid& grid, double upTo, Listeners&... listeners)
{
    const gfx::Point from = grid.node(0, 0), junction = grid.node(1, 0);
    const double cosine = std::cos(mapUnitsToDegrees(junction.y) * M_PI / 180);
    const int32_t east = int32_t(std::lround(2.0 / MapMetrics::metresPerMapUnit / cosine));
    for (int32_t second = 0; second < 8; ++second) {
        const double part = upTo * (second + 1) / 8;
        const gfx::Point at{from.x + east, from.y + int32_t(std::lround((junction.y - from.y) * part))};
        const GpsFix fix = fixmap::fixAt(at, second, 36.0f, 0.0f);
        (listeners.positionChanged(fix), ...);
    }
}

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

// What continues an element at its end node: straight on without a route, the route's
// element with one, nothing at the edge of the grid; the session's road ahead hands the same
// continuations to the position filter.
TEST(SessionRoadAheadTest, ContinuationsGoStraightOnOrAlongTheRoute)
{
    const fixmap::Grid grid = fixmap::makeGrid(4, 84);
    std::unique_ptr<Map> map = grid.open();
    ASSERT_TRUE(map && map->isRoutable());
    Map* open = map.get();
    GpsFixProcessor matcher([&] { return open; }, [] { return GpsFixProcessor::Options(); });
    CarEnvironment environment;
    NavigationSession session(environment);
    NavigationSession* s = &session;
    session.setWorker(os::OwnedPtr<RouteWorker>(
        new ImmediateRouteWorker(open, [s](os::OwnedPtr<RouteJob> job) { s->onRouteCalculated(std::move(job)); })));
    SessionRoadAhead roads(session, matcher, [&] { return open; });
    driveNorth(grid, 0.9, matcher);
    RoadLockMatch match;
    ASSERT_TRUE(roads.currentRoadMatch(match));
    ASSERT_GE(match.points.size(), 2u);
    ASSERT_EQ(match.points.back().x, grid.node(1, 0).x) << "the match runs north along column 0";
    ASSERT_EQ(match.points.back().y, grid.node(1, 0).y);

    const auto ends = [](const os::Vector<gfx::MapPoint>& points) {
        return points.size() < 2 ? std::string("none")
                                 : std::to_string(points[0].x) + "," + std::to_string(points[0].y) + " -> " +
                                       std::to_string(points.back().x) + "," + std::to_string(points.back().y);
    };
    const auto segment = [&](gfx::Point a, gfx::Point b) {
        return std::to_string(a.x) + "," + std::to_string(a.y) + " -> " + std::to_string(b.x) + "," +
               std::to_string(b.y);
    };
    // Without a route: straight on north, then again, then the grid's edge ends it.
    uint32_t next = 0, second = 0, third = 0;
    os::Vector<gfx::MapPoint> points;
    ASSERT_TRUE(continuingRoadElement(*open, match.elementId, nullptr, 2, next, points));
    EXPECT_EQ(ends(points), segment(grid.node(1, 0), grid.node(2, 0)));
    ASSERT_TRUE(continuingRoadElement(*open, next, nullptr, 2, second, points));
    EXPECT_EQ(ends(points), segment(grid.node(2, 0), grid.node(3, 0)));
    EXPECT_FALSE(continuingRoadElement(*open, second, nullptr, 2, third, points)) << "only a right turn is left";
    EXPECT_FALSE(continuingRoadElement(*open, 0xFFFFFF, nullptr, 2, third, points)) << "no such element";

    // The session's road ahead worked out the same chain with the match.
    os::Vector<gfx::MapPoint> handed;
    uint32_t handedNext = 0;
    ASSERT_TRUE(roads.nextRoadElement(match.elementId, handedNext, handed));
    EXPECT_EQ(handedNext, next);
    ASSERT_TRUE(roads.nextRoadElement(handedNext, handedNext, handed));
    EXPECT_EQ(handedNext, second);
    EXPECT_EQ(ends(handed), segment(grid.node(2, 0), grid.node(3, 0)));
    EXPECT_FALSE(roads.nextRoadElement(second, handedNext, handed));

    // With a route east along row 1 from the junction, the route's element follows rather
    // than the straight one; the road ahead follows the route on from its match.
    environment.car = route::RoadPosition::at(grid.node(1, 0));
    session.goTo(route::RoadPosition::at(grid.node(1, 3)));
    ASSERT_TRUE(session.hasActiveRoute() && session.isRouteComplete());
    ASSERT_TRUE(continuingRoadElement(*open, match.elementId, session.route(), 2, next, points));
    EXPECT_EQ(ends(points), segment(grid.node(1, 0), grid.node(1, 1)));
    ASSERT_TRUE(roads.currentRoadMatch(match));
    ASSERT_TRUE(roads.nextRoadElement(match.elementId, handedNext, handed));
    EXPECT_TRUE(session.route()->containsObject(handedNext)) << ends(handed);
}

// The real chain: the fix processor, the position processor and the filter locked onto the
// road through the session's road ahead. Past the end of the matched element the position
// goes on along the element that continues it instead of stopping at the junction.
TEST(SessionRoadAheadTest, TheLockedPositionRunsOnPastTheJunction)
{
    const fixmap::Grid grid = fixmap::makeGrid(4, 84);
    std::unique_ptr<Map> map = grid.open();
    ASSERT_TRUE(map);
    Map* open = map.get();
    std::atomic<uint32_t> tick{5000};
    GpsFixProcessor matcher([&] { return open; }, [] { return GpsFixProcessor::Options(); });
    CarEnvironment environment;
    NavigationSession session(environment);
    SessionRoadAhead roads(session, matcher, [&] { return open; });
    GpsPositionProcessor processor(nullptr, [&] { return tick.load(); }, nullptr);
    PositionFilter filter(processor, &roads, [] { return PositionFilter::Options{true, 30, 1}; },
        [&] { return tick.load(); });
    struct Ticking {
        std::atomic<uint32_t>& tick;
        void positionChanged(const GpsFix&) { tick += 1000; }
    } ticking{tick};
    // The last fix is about 20 m before the junction, at 10 m a second.
    driveNorth(grid, 0.9, matcher, processor, filter, ticking);
    tick -= 1000;
    const FilteredPosition atFix = filter.currentPosition(FilteredPosition::everything);
    ASSERT_EQ(atFix.flags & FilteredPosition::lockedOnRoad, FilteredPosition::lockedOnRoad);
    const gfx::Point junction = grid.node(1, 0);
    ASSERT_LT(atFix.y, junction.y);
    // Four seconds on: about 20 m beyond the junction, still on column 0.
    tick += 4000;
    const FilteredPosition later = filter.currentPosition(FilteredPosition::everything);
    EXPECT_NEAR(later.x, junction.x, 2);
    EXPECT_GT(later.y, junction.y + int32_t(10.0 / MapMetrics::metresPerMapUnit))
        << "the position stopped at the junction";
}

}  // namespace sessionroadaheadtest
