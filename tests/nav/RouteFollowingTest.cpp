#include "gps/GpsFix.h"
#include "nav/NavigationSession.h"
#include "nav/VoiceEvents.h"
#include "render/view/MapUnits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace routefollowingtest {

constexpr double startLon = 13.4;
constexpr double startLat = 52.5;
// Degrees of longitude in one kilometre at that latitude.
const double lonPerKm = 1.0 / (111.32 * std::cos(startLat * M_PI / 180.0));

class FollowEnvironment final : public NavigationEnvironment {
public:
    bool carPosition(route::RoadPosition&) override { return false; }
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
    EXPECT_EQ(f.guidance.routeEvents(), (std::vector<std::string>{"RouteViaPoint", "RouteEnd"}));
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
    EXPECT_TRUE(f.guidance.routeEvents().empty());
    // Back on the line, then off it once more after 5 s: "RouteOut" and a new route.
    f.guidance.now += 5000;
    f.drive(0.4);
    EXPECT_EQ(f.session.state(), NavigationSession::onRoute);
    f.guidance.now += 1000;
    f.drive(0.5, 0.5);
    EXPECT_EQ(f.guidance.routeEvents(), (std::vector<std::string>{"RouteOut"}));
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

}  // namespace routefollowingtest
