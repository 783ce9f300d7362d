#include "exchange/GpxTrackReader.h"
#include "gps/DemoTrackSource.h"

#include "gps/GpsHub.h"
#include "os/TempDeviceRoot.h"
#include "os/io/FileSystem.h"
#include "support/CommandOutput.h"
#include "support/GpsRecording.h"
#include "support/PlaybackClocks.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace gpstest;

namespace demotracktest {

namespace {

// The demo track source on a real hub, reading through the exchange formats' opener.
struct Rig {
    // The track lies in the data folder of the test's device root.
    Rig(const char16_t* track, int32_t startPercent, bool loop, int32_t demoSpeed)
        : provider([this] { return settings; }, openTrackFile, &clock)
        , settings{os::Path(os::FileSystem::dataFolder(), track).text(), startPercent, loop, demoSpeed}
    {
        hub.attach();
        hub.addListener(&listener, os::String(), 0xFFFFFFFF, false);
    }
    ~Rig()
    {
        hub.stop();
        hub.detach();
    }
    DemoTrackSource& source() { return *static_cast<DemoTrackSource*>(provider.source()); }

    TempDeviceRoot root;
    FastClock clock;
    DemoTrackProvider provider;
    DemoTrackSource::Options settings;
    CountingPort port;
    GpsHub hub{&port};
    RecordingListener listener;
};

// A GPX track of count points two seconds apart, made by gpsbabel from a CSV of positions.
std::string makeTrack(const TempDeviceRoot& root, int count, bool times = true)
{
    std::string csv = "lat,lon\n";
    for (int i = 0; i < count; ++i)
        csv += std::to_string(48.1 + i * 0.001) + "," + std::to_string(11.5 + i * 0.001) + "\n";
    std::ofstream(root.data("track.csv")) << csv;
    const std::string gpx = root.data("track.gpx");
    std::string command = "gpsbabel -i unicsv -f " + quote(root.data("track.csv")) + " -x transform,trk=wpt,del";
    if (times)
        command += " -x track,faketime=f20240101000000+2";
    commandOutput(command + " -o gpx -F " + quote(gpx) + " 2>&1");
    return gpx;
}

}  // namespace

// GpsDemoSpeed 1 plays at half the recorded spacing; the fixes keep the recorded times and
// come flagged Simulated; the end of a track that does not loop reports no position.
TEST(DemoTrackTest, PlaysAtTheRecordedSpacing)
{
    if (!onPath("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    Rig rig(u"track.gpx", 0, false, 1);
    makeTrack(rig.root, 6);
    rig.hub.start(rig.provider.source());
    rig.source().waitForEnd();
    rig.provider.source()->stop();
    rig.port.deliver();
    const std::vector<GpsFix> fixes = rig.listener.positions();
    // Six points, the end's no position, the stop's lost connection.
    ASSERT_EQ(fixes.size(), 8u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(fixes[i].has(GpsFix::Simulated | GpsFix::PositionValid | GpsFix::TimeValid)) << i;
        EXPECT_NEAR(fixes[i].latitude, 48.1 + i * 0.001, 1e-5) << i;
        EXPECT_EQ(fixes[i].time.second, 2 * i) << i;
        EXPECT_EQ(fixes[i].quality, 3u);
    }
    EXPECT_TRUE(fixes[6].has(GpsFix::NoPosition));
    EXPECT_EQ(rig.clock.waits, (std::vector<uint32_t>{500, 1000, 1000, 1000, 1000, 1000}));
}

// GpsDemoStart 50 starts with the first point after half the file; with GpsDemoLoop the end
// brings no position, a second's pause and the first point again.
TEST(DemoTrackTest, StartsHalfwayAndLoops)
{
    if (!onPath("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    Rig rig(u"track.gpx", 50, true, 0);
    makeTrack(rig.root, 10);
    // Five points of the second half, the loop's pause, then the first point's wait.
    rig.clock.stopAfter = 5 + 1 + 1;
    rig.hub.start(rig.provider.source());
    rig.source().waitForEnd();
    rig.provider.source()->stop();
    rig.port.deliver();
    const std::vector<GpsFix> fixes = rig.listener.positions();
    ASSERT_GE(fixes.size(), 7u);
    EXPECT_NEAR(fixes[0].latitude, 48.105, 1e-5) << "the sixth point of ten";
    EXPECT_EQ(rig.clock.waits[0], 2000u) << "spaced from the last point skipped";
    EXPECT_NEAR(fixes[4].latitude, 48.109, 1e-5);
    EXPECT_TRUE(fixes[5].has(GpsFix::NoPosition));
    EXPECT_EQ(rig.clock.waits[5], 1000u) << "a second's pause";
    EXPECT_NEAR(fixes[6].latitude, 48.1, 1e-5) << "the first point again";
    EXPECT_EQ(rig.clock.waits[6], 1000u) << "no last time after the rewind: the default step";
}

// GpsDemoSpeed out of range is clamped: 32 plays as 10 (the two-second spacing becomes
// 1 ms, the first point's default delay 0), -1 as 0 (the recorded spacing).
TEST(DemoTrackTest, OutOfRangeSpeedsAreClamped)
{
    if (!onPath("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    struct Case {
        int32_t speed;
        std::vector<uint32_t> waits;
    } cases[] = {{32, {1, 1, 1}}, {-1, {1000, 2000, 2000, 2000}}};
    for (const Case& c : cases) {
        Rig rig(u"track.gpx", 0, false, c.speed);
        makeTrack(rig.root, 4);
        rig.hub.start(rig.provider.source());
        rig.source().waitForEnd();
        rig.provider.source()->stop();
        rig.port.deliver();
        EXPECT_EQ(rig.clock.waits, c.waits) << c.speed;
        EXPECT_EQ(rig.listener.positions().size(), 6u) << "four points, the end and the stop";
    }
}

// Bad tracks: a missing file reports that it is not accessible and plays nothing; an empty
// file or one in no known format ends at once with no position; a track without times plays
// a point every 500 ms at GpsDemoSpeed 1.
TEST(DemoTrackTest, MissingEmptyUnknownAndUntimedTracks)
{
    {
        Rig rig(u"nowhere.gpx", 0, true, 0);
        rig.hub.start(rig.provider.source());
        rig.source().waitForEnd();
        // A channel keeps its newest status only: take this one before the stop's.
        rig.port.deliver();
        rig.provider.source()->stop();
        rig.port.deliver();
        const std::vector<GpsFix> fixes = rig.listener.positions();
        ASSERT_EQ(fixes.size(), 1u) << "only the lost connection's fix";
        EXPECT_TRUE(fixes[0].has(GpsFix::NoPosition));
        bool told = false;
        for (const RecordedCall& call : rig.listener.calls)
            told = told || call.status == "Demo track is not accessible.";
        EXPECT_TRUE(told);
    }
    for (const char* contents : {"", "lat,lon\n48.1,11.5\n", "<gpx><trk><trkseg><trkpt lat=\"x\" lon=\"1\"/>"}) {
        Rig rig(u"bad.gpx", 0, true, 0);
        std::ofstream(rig.root.data("bad.gpx")) << contents;
        rig.hub.start(rig.provider.source());
        rig.source().waitForEnd();
        rig.provider.source()->stop();
        rig.port.deliver();
        const std::vector<GpsFix> fixes = rig.listener.positions();
        ASSERT_FALSE(fixes.empty()) << contents;
        for (const GpsFix& fix : fixes)
            EXPECT_TRUE(fix.has(GpsFix::NoPosition)) << contents;
        EXPECT_TRUE(rig.clock.waits.empty() || rig.clock.waits == std::vector<uint32_t>{1000}) << contents;
    }
    if (!onPath("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    Rig rig(u"track.gpx", 0, false, 1);
    makeTrack(rig.root, 4, false);
    rig.hub.start(rig.provider.source());
    rig.source().waitForEnd();
    rig.provider.source()->stop();
    EXPECT_EQ(rig.clock.waits, (std::vector<uint32_t>{500, 500, 500, 500}));
}

}  // namespace demotracktest
