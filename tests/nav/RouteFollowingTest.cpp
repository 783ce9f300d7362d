#include "gps/GpsFix.h"
#include "nav/NavigationSession.h"
#include "support/NullNavigationEnvironment.h"
#include "nav/VoiceEvents.h"
#include "render/view/MapUnits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace routefollowingtest {

constexpr double startLon = 13.4;
constexpr double startLat = 52.5;
// Degrees of longitude in one kilometre at that latitude.
const double lonPerKm = 1.0 / (111.32 * std::cos(startLat * M_PI / 180.0));

class FollowEnvironment final : public NullNavigationEnvironment {
public:
    // The position filter's: the last estimate once there is one.
    bool carPosition(route::RoadPosition& out) override
    {
        if (hasEstimate)
            out = route::RoadPosition::at(estimate);
        return hasEstimate;
    }
    gfx::Point viewCentre() override { return {degreesToMapUnits(startLon), degreesToMapUnits(startLat)}; }
    bool gpsRunning() override { return true; }
    void requestRedraw() override {}
    bool estimatePosition(gfx::Point& point) override
    {
        point = estimate;
        return hasEstimate;
    }
    gfx::Point estimate;
    bool hasEstimate = false;
};

// Records the route events and guidance prompts the session fires.
class RecordingGuidance final : public GuidanceContext {
public:
    ~RecordingGuidance() override
    {
        for (VoiceEventSource* s : fired)
            delete s;
    }
    float currentSpeed() override { return 50; }
    int32_t routingAmn() override { return 2; }
    uint32_t playingRemainder() override { return 0; }
    uint32_t promptDuration(const VoiceMessage&) override { return 0; }
    uint32_t sampleDuration(const char16_t*) override { return 1000; }
    uint32_t tickCount() override { return now; }
    void fire(VoiceEventSource* source) override { fired.push_back(source); }

    std::vector<std::string> routeEvents() const
    {
        std::vector<std::string> out;
        for (VoiceEventSource* s : fired)
            if (s->kind == VoiceEventSource::routeKind) {
                const os::String name = routeSoundName(s->payload);
                out.push_back(std::string(name.c_str(), name.c_str() + name.length()));
            }
        return out;
    }

    uint32_t now = 10000;
    std::vector<VoiceEventSource*> fired;
};

GpsFix fixAt(double lon, double lat)
{
    GpsFix fix(GpsFix::PositionValid);
    fix.longitude = float(lon);
    fix.latitude = float(lat);
    return fix;
}

route::RoadPosition eastOfStart(double km)
{
    return route::RoadPosition::at({degreesToMapUnits(startLon + km * lonPerKm), degreesToMapUnits(startLat)});
}

struct Following {
    Following()
        : session(environment)
    {
        session.setWorker(os::OwnedPtr<RouteWorker>(new ImmediateRouteWorker(nullptr, [this](os::OwnedPtr<RouteJob> job) {
            results.push_back(std::move(job));
        })));
        session.setGuidance(&guidance);
    }
    ~Following() { session.setGuidance(nullptr); }
    void deliver()
    {
        std::vector<os::OwnedPtr<RouteJob>> now = std::move(results);
        results.clear();
        for (os::OwnedPtr<RouteJob>& job : now)
            session.onRouteCalculated(std::move(job));
    }
    // The car km east of the start, km north off the line.
    void drive(double km, double northKm = 0)
    {
        const double lon = startLon + km * lonPerKm;
        const double lat = startLat + northKm / 111.32;
        environment.estimate = {degreesToMapUnits(lon), degreesToMapUnits(lat)};
        environment.hasEstimate = true;
        session.positionChanged(fixAt(lon, lat));
    }

    FollowEnvironment environment;
    RecordingGuidance guidance;
    NavigationSession session;
    std::vector<os::OwnedPtr<RouteJob>> results;
};

TEST(RouteFollowingTest, DrivingAlongTheRouteAnnouncesTheViaPointOnceAndArrives)
{
    Following f;
    f.session.goTo(eastOfStart(1));
    f.deliver();
    f.session.appendPoint(eastOfStart(2));
    f.deliver();
    ASSERT_TRUE(f.session.hasActiveRoute());
    ASSERT_EQ(f.session.routeLegCount(), 2u);
    std::vector<uint32_t> states;
    for (double km = 0; km <= 2.0 && f.session.hasActiveRoute(); km += 0.014) {
        f.guidance.now += 1000;
        f.drive(km);
        if (states.empty() || states.back() != f.session.state())
            states.push_back(f.session.state());
        if (km > 0.1 && km < 0.9) {
            EXPECT_NEAR(double(f.session.distanceToDestination()), (2.0 - km) * 1000, 30) << km;
        }
    }
    EXPECT_EQ(f.guidance.routeEvents(),
        (std::vector<std::string>{"RouteCalculated", "RouteCalculated", "RouteViaPoint", "RouteEnd"}));
    EXPECT_EQ(states, (std::vector<uint32_t>{NavigationSession::onRoute, NavigationSession::arrived}));
    EXPECT_FALSE(f.session.hasActiveRoute());
    EXPECT_TRUE(f.results.empty());
}

// The distance figures: a new route has them before the first fix (the total is the way to
// the destination); fixes bring the destination nearer; a recalculation keeps what was
// already driven in the total.
TEST(RouteFollowingTest, DistanceFiguresOfNewAndRecalculatedRoutes)
{
    Following f;
    f.session.goTo(eastOfStart(2));
    f.deliver();
    ASSERT_TRUE(f.session.hasActiveRoute());
    EXPECT_NEAR(double(f.session.distanceToDestination()), 2000, 5);
    EXPECT_EQ(f.session.totalDistance(), f.session.distanceToDestination());
    for (double km = 0; km <= 0.5; km += 0.014) {
        f.guidance.now += 1000;
        f.drive(km);
    }
    ASSERT_EQ(f.session.state(), NavigationSession::onRoute);
    const int64_t driven = int64_t(f.session.totalDistance()) - int64_t(f.session.distanceToDestination());
    EXPECT_NEAR(double(driven), 500, 30);
    f.session.recalculateRoute();
    EXPECT_EQ(f.session.state(), NavigationSession::recalculating);
    f.deliver();
    ASSERT_TRUE(f.session.hasActiveRoute());
    EXPECT_EQ(int64_t(f.session.totalDistance()) - int64_t(f.session.distanceToDestination()), driven);
}

TEST(RouteFollowingTest, LeavingTheRouteReroutesOnlyFiveSecondsAfterTheLastResult)
{
    Following f;
    f.session.goTo(eastOfStart(2));
    f.deliver();
    f.drive(0.2);
    EXPECT_EQ(f.session.state(), NavigationSession::onRoute);
    // Half a kilometre off the line within 5 s of the result: off route, no new route.
    f.guidance.now += 1000;
    f.drive(0.3, 0.5);
    EXPECT_EQ(f.session.state(), NavigationSession::offRoute);
    EXPECT_TRUE(f.results.empty());
    EXPECT_EQ(f.guidance.routeEvents(), (std::vector<std::string>{"RouteCalculated"}));
    // Back on the line, then off it once more after 5 s: "RouteOut" and a new route.
    f.guidance.now += 5000;
    f.drive(0.4);
    EXPECT_EQ(f.session.state(), NavigationSession::onRoute);
    f.guidance.now += 1000;
    f.drive(0.5, 0.5);
    EXPECT_EQ(f.guidance.routeEvents(), (std::vector<std::string>{"RouteCalculated", "RouteOut"}));
    EXPECT_EQ(f.results.size(), 1u);
}

// Off the route within 5 s of the result and staying off: the re-route waits, and the
// leaving is told when it comes, once.
TEST(RouteFollowingTest, LeavingWhileReroutingIsHeldBackIsToldWhenTheRerouteComes)
{
    Following f;
    f.session.goTo(eastOfStart(2));
    f.deliver();
    f.drive(0.2);
    ASSERT_EQ(f.session.state(), NavigationSession::onRoute);
    for (int second = 1; second <= 7; ++second) {
        f.guidance.now += 1000;
        f.drive(0.2 + second * 0.014, 0.5);
    }
    EXPECT_EQ(f.guidance.routeEvents(), (std::vector<std::string>{"RouteCalculated", "RouteOut"}));
    EXPECT_EQ(f.results.size(), 1u);
}

TEST(RouteFollowingTest, AFixWithoutPositionStopsTheFollowing)
{
    Following f;
    f.session.goTo(eastOfStart(2));
    f.deliver();
    f.drive(0.2);
    ASSERT_EQ(f.session.state(), NavigationSession::onRoute);
    f.session.positionChanged(GpsFix(GpsFix::NoPosition));
    EXPECT_EQ(f.session.state(), NavigationSession::notFollowing);
    GpsFix nan = fixAt(std::nan(""), startLat);
    f.session.positionChanged(nan);
    EXPECT_EQ(f.session.state(), NavigationSession::notFollowing);
    f.drive(0.3);
    EXPECT_EQ(f.session.state(), NavigationSession::onRoute);
}

// Tracks as receivers deliver them at their worst, with the worker slow to answer (a job
// comes back three seconds after it was submitted): the session re-routes only 5 s or more
// after the last result and never has more than one calculation waiting.
TEST(RouteFollowingTest, GapsJumpsHighSpeedsAndRepeatedFixesNeverFloodTheWorker)
{
    struct Fix {
        uint32_t afterMs;
        double km, northKm;
    };
    struct Case {
        const char* what;
        std::vector<Fix> track;
        // The route events from the first fix on; empty: not checked.
        std::vector<std::string> events;
        bool arrives;
        uint32_t reroutes;
    };
    std::vector<Fix> gap, jump, fast, twice, toAndFro;
    for (double km = 0; km < 0.5; km += 0.014)
        gap.push_back({1000, km, 0});
    for (double km = 0.5; km <= 2.05; km += 0.014)
        gap.push_back({km == 0.5 ? 600000u : 1000u, km, 0});
    for (double km = 0; km < 0.3; km += 0.014)
        jump.push_back({1000, km, 0});
    // The car stands where the fix jumped to.
    for (int i = 0; i < 20; ++i)
        jump.push_back({1000, 0.3, 50});
    for (double km = 0; km <= 2.1; km += 300 / 3.6 / 1000)
        fast.push_back({1000, km, 0});
    for (double km = 0; km <= 2.05; km += 0.014) {
        twice.push_back({1000, km, 0});
        twice.push_back({0, km, 0});
    }
    for (double km = 0; km < 0.3; km += 0.014)
        toAndFro.push_back({1000, km, 0});
    for (int i = 0; i < 40; ++i)
        toAndFro.push_back({1000, 0.3, i % 2 ? 50.0 : -50.0});
    const std::vector<Case> cases = {
        {"a ten-minute gap", gap, {"RouteViaPoint", "RouteEnd"}, true, 0},
        {"a jump of 50 km", jump, {"RouteOut", "RouteCalculated"}, false, 1},
        {"300 km/h", fast, {"RouteViaPoint", "RouteEnd"}, true, 0},
        {"every fix twice", twice, {"RouteViaPoint", "RouteEnd"}, true, 0},
        // Every new route is left at once: one re-route each 5 s after a result and 3 s of
        // calculation.
        {"to and fro over 100 km", toAndFro, {}, false, 5},
    };
    for (const Case& c : cases) {
        Following f;
        f.session.goTo(eastOfStart(1));
        f.deliver();
        f.session.appendPoint(eastOfStart(2));
        f.deliver();
        ASSERT_TRUE(f.session.hasActiveRoute()) << c.what;
        const size_t eventsBefore = f.guidance.routeEvents().size();
        uint32_t submittedAt = 0, deliveredAt = f.guidance.now, mostWaiting = 0, reroutes = 0;
        bool arrived = false;
        for (const Fix& fix : c.track) {
            f.guidance.now += fix.afterMs;
            if (!f.results.empty() && f.guidance.now - submittedAt >= 3000) {
                f.deliver();
                deliveredAt = f.guidance.now;
            }
            const size_t before = f.results.size();
            f.drive(fix.km, fix.northKm);
            if (f.results.size() > before) {
                submittedAt = f.guidance.now;
                ++reroutes;
                EXPECT_GE(submittedAt - deliveredAt, 5000u) << c.what << " at " << submittedAt;
            }
            mostWaiting = std::max<uint32_t>(mostWaiting, uint32_t(f.results.size()));
            arrived = arrived || f.session.state() == NavigationSession::arrived;
        }
        f.guidance.now += 3000;
        f.deliver();
        EXPECT_LE(mostWaiting, 1u) << c.what;
        const std::vector<std::string> all = f.guidance.routeEvents();
        const std::vector<std::string> events(all.begin() + long(eventsBefore), all.end());
        if (!c.events.empty()) {
            EXPECT_EQ(events, c.events) << c.what;
        }
        EXPECT_EQ(reroutes, c.reroutes) << c.what;
        EXPECT_EQ(arrived, c.arrives) << c.what;
        EXPECT_EQ(f.session.hasActiveRoute(), !c.arrives) << c.what;
    }
}

// A new start point with a route: the route again from that start, with its legs.
TEST(RouteFollowingTest, RecalculateFromStartRoutesFromTheNewStart)
{
    Following f;
    f.session.recalculateFromStart();
    EXPECT_TRUE(f.results.empty());
    f.session.goTo(eastOfStart(2));
    f.deliver();
    ASSERT_TRUE(f.session.hasActiveRoute());
    const route::RoadPosition start = eastOfStart(1);
    f.session.setStartPoint(start, true);
    f.session.recalculateFromStart();
    EXPECT_EQ(f.session.state(), NavigationSession::recalculating);
    ASSERT_EQ(f.results.size(), 1u);
    ASSERT_EQ(f.results[0]->points.size(), 2u);
    EXPECT_EQ(f.results[0]->points[0].point.x, start.point.x);
    EXPECT_EQ(f.results[0]->points[0].point.y, start.point.y);
    f.deliver();
    ASSERT_TRUE(f.session.hasActiveRoute());
    EXPECT_NEAR(double(f.session.remainingLength()), 1000, 5);
}

}  // namespace routefollowingtest
