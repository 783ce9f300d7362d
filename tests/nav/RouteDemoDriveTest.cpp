#include "gps/GpsHub.h"
#include "gps/RouteDemoFile.h"
#include "gps/RouteDemoSource.h"
#include "nav/NavigationSession.h"
#include "support/NullNavigationEnvironment.h"
#include "nav/RouteDemoDrive.h"
#include "os/TempDeviceRoot.h"
#include "os/io/FileSystem.h"
#include "render/view/MapUnits.h"
#include "support/GpsRecording.h"
#include "support/PlaybackClocks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace routedemodrivetest {

using gpstest::CountingPort;
using gpstest::FastClock;
using gpstest::RecordingListener;

namespace {

class DriveEnvironment : public NullNavigationEnvironment {
public:
    bool carPosition(route::RoadPosition& position) override
    {
        position = route::RoadPosition::at(car);
        return true;
    }
    gfx::Point viewCentre() override { return {0, 0}; }
    bool gpsRunning() override { return gps; }
    void requestRedraw() override {}

    gfx::Point car{0, 0};
    bool gps = false;
};

// Counts the items the route lost at its front and the route changes.
class ProgressObserver final : public NavigationObserver {
public:
    void routeProgressed(uint32_t count) override { progressed += count; }
    void routeChanged() override { ++changed; }
    void jamsChanged() override {}
    uint32_t progressed = 0;
    uint32_t changed = 0;
};

// A real session (straight legs calculated at once), a real route-demo source writing its
// scratch file into the device's Tracks folder, and a GPS switch that records its calls.
struct Rig {
    Rig()
        : session(environment)
        , source(RouteDemoSource::Hooks{[] { return RouteDemoSource::Options{}; }, [] { return true; },
              [](int32_t) {}, [] { return os::Path(os::FileSystem::dataFolder(), u"Tracks"); }})
        , drive(session, source,
              RouteDemoDrive::Gps{[this] { return gpsOn; },
                  [this] {
                      calls.push_back("ask");
                      return answer;
                  },
                  [this] {
                      calls.push_back("on");
                      gpsOn = true;
                  },
                  [this] {
                      calls.push_back("off");
                      gpsOn = false;
                  }})
    {
        os::FileSystem::createDirectory(os::Path(os::FileSystem::dataFolder(), u"Tracks"), true);
        session.setWorker(os::OwnedPtr<RouteWorker>(new ImmediateRouteWorker(
            nullptr, [this](os::OwnedPtr<RouteJob> job) { session.onRouteCalculated(std::move(job)); })));
    }
    int32_t destinationX()
    {
        int32_t x = -1;
        for (auto targets = session.routePoints(0); route::isValid(targets); targets->next())
            x = targets->current()->position.x;
        return x;
    }

    TempDeviceRoot root;
    DriveEnvironment environment;
    NavigationSession session;
    RouteDemoSource source;
    bool gpsOn = false;
    bool answer = true;
    std::vector<std::string> calls;
    RouteDemoDrive drive;
};

}  // namespace

// Starting: without route items nothing starts; a running GPS is turned off only when the
// user agrees; then every route item becomes a record of the scratch file (route points
// marked) and GPS is turned on again, now driven by the demo.
TEST(RouteDemoDriveTest, StartFeedsTheRouteItemsOnlyWhenItMay)
{
    Rig empty;
    EXPECT_FALSE(empty.drive.start());
    EXPECT_FALSE(empty.drive.isRunning());
    EXPECT_TRUE(empty.calls.empty());

    Rig f;
    f.session.goTo(route::RoadPosition::at({4000, 0}));
    f.session.appendPoint(route::RoadPosition::at({4000, 3000}));
    ASSERT_EQ(f.session.routeLegCount(), 2u);
    f.gpsOn = true;
    f.answer = false;
    EXPECT_FALSE(f.drive.start());
    EXPECT_EQ(f.calls, (std::vector<std::string>{"ask"}));
    EXPECT_TRUE(f.gpsOn) << "the user kept the GPS";
    EXPECT_EQ(f.source.file(), nullptr);

    f.calls.clear();
    f.answer = true;
    ASSERT_TRUE(f.drive.start());
    EXPECT_TRUE(f.drive.isRunning());
    EXPECT_EQ(f.calls, (std::vector<std::string>{"ask", "off", "on"}));
    std::vector<route::RoutePoint> items;
    for (auto it = f.session.routeItems(0); route::isValid(it); it->next())
        items.push_back(*it->current());
    ASSERT_GE(items.size(), 3u);
    ASSERT_NE(f.source.file(), nullptr);
    // The last point waits for the playback, which writes it when it starts.
    ASSERT_EQ(f.source.file()->count(), items.size() - 1);
    uint32_t routePoints = 0;
    for (uint32_t i = 0; i + 1 < items.size(); ++i) {
        RouteDemoRecord record;
        ASSERT_TRUE(f.source.file()->read(i, record));
        EXPECT_EQ(record.x, items[i].position.x) << i;
        EXPECT_EQ(record.y, items[i].position.y) << i;
        EXPECT_EQ(record.routePoint, items[i].has(route::RoutePoint::isTargetFlag) ? 1 : 0) << i;
        routePoints += record.routePoint;
    }
    EXPECT_GE(routePoints, 1u) << "the via point is marked";
    EXPECT_TRUE(f.drive.start()) << "a second start keeps the running demo";
    EXPECT_EQ(f.calls.size(), 3u);
}

// Ending (the source's messages 21 and 22 or the user): the driven route goes, GPS is
// turned off and the route kept at the start is back, start point included; ending twice
// does nothing more.
TEST(RouteDemoDriveTest, EndPutsTheKeptRouteBack)
{
    Rig f;
    f.session.goTo(route::RoadPosition::at({4000, 0}));
    ASSERT_EQ(f.destinationX(), 4000);
    EXPECT_FALSE(f.drive.end());
    ASSERT_TRUE(f.drive.start());
    // The drive changes the route as it goes.
    f.session.goTo(route::RoadPosition::at({9000, 0}));
    ASSERT_EQ(f.destinationX(), 9000);
    f.calls.clear();
    EXPECT_TRUE(f.drive.end());
    EXPECT_FALSE(f.drive.isRunning());
    EXPECT_EQ(f.calls, (std::vector<std::string>{"off"}));
    EXPECT_EQ(f.destinationX(), 4000);
    EXPECT_TRUE(f.session.hasActiveRoute());
    EXPECT_FALSE(f.drive.end());
    EXPECT_EQ(f.calls.size(), 1u);
}

// A GPS that the demo switched off comes back on: at once when the route has no items to
// drive, else when the demo ends; a GPS that was off stays off.
TEST(RouteDemoDriveTest, AGpsTheDemoSwitchedOffComesBack)
{
    Rig empty;
    empty.gpsOn = true;
    EXPECT_FALSE(empty.drive.start());
    EXPECT_EQ(empty.calls, (std::vector<std::string>{"ask", "off", "on"}));
    EXPECT_TRUE(empty.gpsOn);
    EXPECT_FALSE(empty.drive.switchedGpsOff());

    struct Case {
        bool gpsOnBefore;
        std::vector<std::string> endCalls;
    } cases[] = {{true, {"off", "on"}}, {false, {"off"}}};
    for (const Case& c : cases) {
        Rig f;
        f.session.goTo(route::RoadPosition::at({4000, 0}));
        f.gpsOn = c.gpsOnBefore;
        ASSERT_TRUE(f.drive.start());
        EXPECT_EQ(f.drive.switchedGpsOff(), c.gpsOnBefore);
        f.calls.clear();
        EXPECT_TRUE(f.drive.end());
        EXPECT_EQ(f.calls, c.endCalls) << c.gpsOnBefore;
        EXPECT_EQ(f.gpsOn, c.gpsOnBefore);
        EXPECT_FALSE(f.drive.switchedGpsOff());
    }
}

// The drive on a real hub: GPS on starts the route-demo source, which plays the route's
// items to the end (a clock that never sleeps) and posts the end message; ending the demo
// on it stops the hub and brings the route back.
TEST(RouteDemoDriveTest, ADriveOnTheHubEndsWithTheRouteBack)
{
    TempDeviceRoot root;
    os::FileSystem::createDirectory(os::Path(os::FileSystem::dataFolder(), u"Tracks"), true);
    DriveEnvironment environment;
    NavigationSession session(environment);
    session.setWorker(os::OwnedPtr<RouteWorker>(new ImmediateRouteWorker(
        nullptr, [&session](os::OwnedPtr<RouteJob> job) { session.onRouteCalculated(std::move(job)); })));
    FastClock clock;
    CountingPort port;
    GpsHub hub{&port};
    hub.attach();
    RecordingListener listener;
    hub.addListener(&listener, os::String(), 0xFFFFFFFF, false);
    // The session hears the fixes as the application subscribes it.
    hub.addListener(&session, os::String(), 0xFFFFFFFF, true);
    ProgressObserver observer;
    session.addObserver(&observer);
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int32_t> posted;
    RouteDemoSource source(RouteDemoSource::Hooks{[] { return RouteDemoSource::Options{}; },
                               [&session] { return session.hasActiveRoute(); },
                               [&](int32_t id) {
                                   std::lock_guard<std::mutex> guard(lock);
                                   posted.push_back(id);
                                   changed.notify_all();
                               },
                               [] { return os::Path(os::FileSystem::dataFolder(), u"Tracks"); }},
        &clock);
    RouteDemoDrive drive(session, source,
        RouteDemoDrive::Gps{[&hub] { return hub.isRunning(); }, [] { return true; }, [&] { hub.start(&source); },
            [&] { hub.stop(); }});

    // Two legs of some hundred metres near 48 degrees north.
    const gfx::Point start{68000000, 286900000}, via{68000000 + 6000, 286900000},
        destination{68000000 + 6000, 286900000 + 5000};
    environment.car = start;
    session.goTo(route::RoadPosition::at(via));
    session.appendPoint(route::RoadPosition::at(destination));
    ASSERT_EQ(session.routeLegCount(), 2u);
    ASSERT_TRUE(drive.start());
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait_for(guard, std::chrono::seconds(60), [&] { return !posted.empty(); });
    }
    ASSERT_EQ(posted, std::vector<int32_t>{RouteDemoSource::endMessage});
    // The drive's fixes reach the session through the hub: it follows the driven route and
    // cuts what the car passed off its front.
    environment.gps = true;
    port.deliver();
    EXPECT_GT(observer.progressed, 0u);
    EXPECT_LT(session.routeLegCount(), 2u) << "the via point was passed";
    // The application's handler of the end message.
    EXPECT_TRUE(drive.end());
    EXPECT_FALSE(hub.isRunning());
    port.deliver();
    session.removeObserver(&observer);
    const std::vector<GpsFix> fixes = listener.positions();
    ASSERT_GE(fixes.size(), 2u);
    EXPECT_FLOAT_EQ(fixes.front().longitude, float(mapUnitsToDegrees(start.x)));
    EXPECT_TRUE(fixes.back().has(GpsFix::NoPosition));
    ASSERT_TRUE(session.hasActiveRoute());
    EXPECT_EQ(session.routeLegCount(), 2u);
    auto targets = session.routePoints(1);
    ASSERT_TRUE(route::isValid(targets));
    EXPECT_EQ(targets->current()->position.y, destination.y);
    hub.detach();
}

}  // namespace routedemodrivetest
