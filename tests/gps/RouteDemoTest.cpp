#include "gps/RouteDemoSource.h"

#include "gps/GpsHub.h"
#include "os/TempDeviceRoot.h"
#include "os/io/DeviceRoot.h"
#include "os/io/FileSystem.h"
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapUnits.h"
#include "support/CommandOutput.h"
#include "support/GpsRecording.h"
#include "support/PlaybackClocks.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

using namespace gpstest;

namespace routedemotest {

namespace {

// The source on a real hub whose deliveries the test runs, with the messages it posts.
struct Rig {
    explicit Rig(RouteDemoSource::Options options = {}, bool folder = true)
        : source(
              RouteDemoSource::Hooks{[options] { return options; }, [] { return true; },
                  [this](int32_t id) {
                      std::lock_guard<std::mutex> guard(lock);
                      posted.push_back(id);
                      changed.notify_all();
                  },
                  [folder] {
                      return folder ? os::Path(os::FileSystem::dataFolder(), u"Tracks") : os::Path(u"\\Missing");
                  }},
              &clock)
    {
        if (folder)
            os::FileSystem::createDirectory(os::Path(os::FileSystem::dataFolder(), u"Tracks"), true);
        hub.attach();
        hub.addListener(&listener, os::String(), 0xFFFFFFFF, false);
    }
    ~Rig()
    {
        hub.stop();
        hub.detach();
    }
    // Runs the drive to its message; then the fixes it reported.
    int32_t drive()
    {
        hub.start(&source);
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait_for(guard, std::chrono::seconds(60), [&] { return !posted.empty(); });
        }
        source.stopPlayback();
        port.deliver();
        return posted.empty() ? -1 : posted.front();
    }

    TempDeviceRoot root;
    FastClock clock;
    CountingPort port;
    GpsHub hub{&port};
    RecordingListener listener;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int32_t> posted;
    RouteDemoSource source;
};

std::string nativeOf(const os::Path& path)
{
    std::string native;
    os::toNativePath(path.text(), native);
    return native;
}

std::vector<uint8_t> bytesOf(const os::Path& path)
{
    std::ifstream in(nativeOf(path), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A point metres east and north of a place near 48 degrees north.
gfx::Point near(double east, double north)
{
    const double metresPerUnit = 20037508.0 / 1073741824.0;
    const double y0 = 286900000;
    const double cosine = std::cos(mapUnitsToDegrees(int32_t(y0)) * M_PI / 180);
    return {int32_t(68000000 + east / metresPerUnit / cosine), int32_t(y0 + north / metresPerUnit)};
}

}  // namespace

// Records: speed 3 stores 5, a turn of -30 stores 1 and 29 stores 0; each record is written
// when the next point comes, the last when the playback starts; 72 bytes that python's
// struct reads back with the distance and bearing of GeodSolve -i.
TEST(RouteDemoTest, ThreePointsWriteSeventyTwoBytes)
{
    Rig rig;
    const gfx::Point p[3] = {near(0, 0), near(800, 300), near(900, 1500)};
    rig.source.addPoint(p[0].x, p[0].y, 7, 3, -30, 1, 1);
    ASSERT_NE(rig.source.file(), nullptr);
    const os::Path path = rig.source.file()->path();
    EXPECT_EQ(rig.source.file()->count(), 0u);
    rig.source.addPoint(p[1].x, p[1].y, 0, 40, 29, 0, 0);
    EXPECT_EQ(rig.source.file()->count(), 1u);
    rig.source.addPoint(p[2].x, p[2].y, 0, 60, 0, 1, 0);
    EXPECT_EQ(rig.source.file()->count(), 2u);
    EXPECT_EQ(rig.drive(), RouteDemoSource::endMessage);
    const std::vector<uint8_t> bytes = bytesOf(path);
    ASSERT_EQ(bytes.size(), 72u);
    RouteDemoRecord first = RouteDemoRecord::decode(bytes.data());
    EXPECT_EQ(first.speed, 5);
    EXPECT_EQ(first.turn, 1);
    EXPECT_EQ(first.routePoint, 1);
    EXPECT_EQ(first.extraFlag, 1);
    EXPECT_EQ(first.z, 7);
    EXPECT_EQ(RouteDemoRecord::decode(bytes.data() + 24).turn, 0);

    if (!onPath("GeodSolve"))
        GTEST_SKIP() << "geographiclib-tools is not installed";
    const std::string script = "import struct,sys\n"
                               "data=open(sys.argv[1],'rb').read()\n"
                               "for i in range(len(data)//24):\n"
                               "    x,y,z,s,t,r,e,d,b=struct.unpack('<iiiBBBBff',data[24*i:24*i+24])\n"
                               "    print(y*360/2**31, x*360/2**31, s, t, r, d, b)\n";
    std::ofstream(rig.root.native("read.py")) << script;
    const std::string native = nativeOf(path);
    std::istringstream rows(commandOutput("/usr/bin/python3 " + quote(rig.root.native("read.py")) + " " + quote(native)));
    double lat[3], lon[3], speed[3], turn[3], point[3], distance[3], bearing[3];
    for (int i = 0; i < 3; ++i)
        rows >> lat[i] >> lon[i] >> speed[i] >> turn[i] >> point[i] >> distance[i] >> bearing[i];
    ASSERT_TRUE(rows) << "three records";
    EXPECT_EQ(speed[1], 40);
    EXPECT_EQ(speed[2], 60);
    EXPECT_EQ(distance[2], 0);
    EXPECT_EQ(bearing[2], 0);
    for (int i = 0; i < 2; ++i) {
        std::ostringstream query;
        query.precision(12);
        query << lat[i] << ' ' << lon[i] << ' ' << lat[i + 1] << ' ' << lon[i + 1];
        std::istringstream geodesic(commandOutput("echo " + query.str() + " | GeodSolve -i"));
        double azimuth1 = 0, azimuth2 = 0, metres = 0;
        geodesic >> azimuth1 >> azimuth2 >> metres;
        ASSERT_GT(metres, 0) << i;
        EXPECT_NEAR(distance[i], metres, metres * 0.001) << i;
        const double azimuth = std::fmod(azimuth1 + 360.0, 360.0);
        EXPECT_NEAR(bearing[i], azimuth, 0.1) << i;
    }
}

// The drive: the first fix lies on the first point at no more than 25 km/h; approaching a
// route point the speed comes down to 10 km/h with a 50 m accuracy, elsewhere 2 m; the last
// fix has course 0, then no position, then the end message.
TEST(RouteDemoTest, DriveSlowsDownNearRoutePointsAndEnds)
{
    Rig rig;
    std::vector<gfx::Point> route;
    for (int i = 0; i < 12; ++i)
        route.push_back(near(i * 60.0, 0));
    for (size_t i = 0; i < route.size(); ++i)
        rig.source.addPoint(route[i].x, route[i].y, 0, 50, 0, i == 6 || i + 1 == route.size() ? 1 : 0, 0);
    EXPECT_EQ(rig.drive(), RouteDemoSource::endMessage);
    std::vector<RecordedCall> calls = rig.listener.calls;
    std::vector<GpsFix> fixes = rig.listener.positions();
    ASSERT_GE(fixes.size(), 5u);
    EXPECT_FLOAT_EQ(fixes[0].longitude, float(mapUnitsToDegrees(route[0].x)));
    EXPECT_FLOAT_EQ(fixes[0].latitude, float(mapUnitsToDegrees(route[0].y)));
    EXPECT_LE(fixes[0].speed, 25.0f);
    EXPECT_TRUE(fixes[0].has(GpsFix::Simulated | GpsFix::PositionValid | GpsFix::SpeedValid));
    EXPECT_TRUE(fixes.back().has(GpsFix::NoPosition));
    const GpsFix& last = fixes[fixes.size() - 2];
    EXPECT_EQ(last.course, 0.0f);
    bool slowNear = false, fastElsewhere = false;
    for (size_t i = 0; i + 1 < fixes.size(); ++i) {
        if (fixes[i].horizontalAccuracy == 50.0f && fixes[i].speed == 10.0f)
            slowNear = true;
        if (fixes[i].horizontalAccuracy == 2.0f && fixes[i].speed > 25.0f)
            fastElsewhere = true;
        EXPECT_TRUE(fixes[i].horizontalAccuracy == 50.0f || fixes[i].horizontalAccuracy == 2.0f);
    }
    EXPECT_TRUE(slowNear);
    EXPECT_TRUE(fastElsewhere);
    // A fix a second, then the five seconds before the end message.
    ASSERT_GE(rig.clock.waits.size(), 2u);
    EXPECT_EQ(rig.clock.waits.back(), 5000u);
    EXPECT_EQ(rig.clock.waits.front(), 1000u);
    EXPECT_EQ(calls.front().kind, 's') << "a status before every fix";
}

// What cannot be driven posts the failure message: fewer than two points, a folder without a
// free name; GpsDemoSpeed is clamped to 0..10 (the step of a faster demo).
TEST(RouteDemoTest, FailuresAndTheSpeedSetting)
{
    {
        Rig rig;
        const gfx::Point p = near(0, 0);
        rig.source.addPoint(p.x, p.y, 0, 50, 0, 1, 0);
        EXPECT_EQ(rig.drive(), RouteDemoSource::failedMessage);
        EXPECT_TRUE(rig.listener.positions().empty());
    }
    {
        Rig rig({}, false);
        for (int i = 0; i < 3; ++i)
            rig.source.addPoint(near(i * 100.0, 0).x, near(i * 100.0, 0).y, 0, 50, 0, 0, 0);
        EXPECT_EQ(rig.drive(), RouteDemoSource::failedMessage);
    }
    const struct {
        int32_t setting;
        uint32_t step;
    } speeds[] = {{32, 0}, {-1, 1000}, {1, 500}, {10, 0}};
    for (const auto& c : speeds) {
        Rig rig({false, c.setting});
        for (int i = 0; i < 3; ++i)
            rig.source.addPoint(near(i * 100.0, 0).x, near(i * 100.0, 0).y, 0, 50, 0, 0, 0);
        if (c.step == 0) {
            // A step of 0 ms: on this clock the drive stands still until it is stopped.
            rig.hub.start(&rig.source);
            EXPECT_EQ(rig.clock.firstWait(), 0u) << c.setting;
            rig.source.stopPlayback();
            continue;
        }
        EXPECT_EQ(rig.drive(), RouteDemoSource::endMessage) << c.setting;
        EXPECT_EQ(rig.clock.waits.front(), c.step) << c.setting;
    }
}

// The scratch file counts whole records by its size; records with NaN distances drive
// nowhere but end the drive normally.
TEST(RouteDemoTest, DamagedScratchFiles)
{
    TempDeviceRoot root;
    const os::Path path(os::FileSystem::dataFolder(), u"RouteDemo7");
    const std::string native = root.data("RouteDemo7");
    for (size_t size : {0u, 23u, 24u, 25u, 47u, 48u}) {
        std::ofstream(native, std::ios::binary) << std::string(size, '\x01');
        RouteDemoFile file(path);
        EXPECT_EQ(file.count(), size / 24) << size;
        RouteDemoRecord record;
        EXPECT_EQ(file.read(uint32_t(size / 24), record), false) << size;
    }

    Rig rig;
    const gfx::Point p = near(0, 0);
    rig.source.addPoint(p.x, p.y, 0, 50, 0, 0, 0);
    RouteDemoRecord bad;
    bad.x = p.x;
    bad.y = p.y;
    bad.speed = 0;
    bad.distance = NAN;
    bad.bearing = NAN;
    uint8_t bytes[48];
    bad.encode(bytes);
    bad.encode(bytes + 24);
    std::ofstream(nativeOf(rig.source.file()->path()), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes), 48);
    EXPECT_EQ(rig.drive(), RouteDemoSource::endMessage);
    for (const GpsFix& fix : rig.listener.positions())
        EXPECT_TRUE(fix.has(GpsFix::NoPosition) || (std::isfinite(fix.latitude) && std::isfinite(fix.course)));
}

}  // namespace routedemotest
