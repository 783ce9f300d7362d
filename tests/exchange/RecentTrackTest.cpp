#include "exchange/RecentTrack.h"

#include "ExchangeTestSupport.h"
#include "exchange/TrackRecorder.h"
#include "gps/GpsHub.h"
#include "support/GpsRecording.h"
#include "support/UnreadableFile.h"
#include "ui/DataFolders.h"
#include "support/NullDataFolders.h"

#include <filesystem>

namespace recenttracktest {

using namespace exchangetest;

class DataFolder : public NullDataFolders {
public:
    os::Path gpsDataFolder() override { return os::FileSystem::dataFolder(); }
};

struct RingRig {
    RingRig()
        : hub(&port)
    {
        hub.attach();
        track.setFolders(&folders);
        track.setReporter([this](const os::String& text) { reports.push_back(utf8(text)); });
        recorder.setRecentTrack(&track);
    }
    ~RingRig()
    {
        track.shutdown();
        hub.detach();
    }
    std::string file() const { return readAll(root.data("Tracks.bin")); }
    const render::RecentTrackRing& ring() const { return *track.ring(); }

    TempDeviceRoot root;
    DataFolder folders;
    gpstest::CountingPort port;
    GpsHub hub;
    RecentTrack track;
    TrackRecorder recorder;
    std::vector<std::string> reports;
};

uint32_t wordAt(const std::string& bytes, size_t offset)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(bytes[offset + size_t(i)]);
    return v;
}

TEST(RecentTrackTest, AFreshStartWritesAnEmptyRingAndTheFirstPointStartsASegment)
{
    RingRig rig;
    rig.track.init(false, &rig.hub);
    EXPECT_EQ(rig.file(), std::string(render::RecentTrackRing::fileSize, '\0'));
    EXPECT_EQ(render::recentTrackRing(), rig.track.ring()) << "installed for the overlay";
    EXPECT_FALSE(rig.track.addPoint(10, 20)) << "not enabled";
    rig.recorder.enable();
    ASSERT_TRUE(rig.track.addPoint(10, -45));
    ASSERT_TRUE(rig.track.addPoint(10.5f, -45));
    const render::RecentTrackRing& ring = rig.ring();
    EXPECT_EQ(ring.nextIndex, 2u);
    EXPECT_TRUE(ring.points[0].startsSegment());
    EXPECT_FALSE(ring.points[1].startsSegment());
    // -45 degrees comes back exactly from the 31 bits, with the mark and without it.
    EXPECT_EQ(ring.points[0].y() >> 1, degreesToMapUnits(-45.0));
    EXPECT_EQ(ring.points[1].y() >> 1, degreesToMapUnits(-45.0));
    EXPECT_EQ(ring.points[1].x >> 1, degreesToMapUnits(double(10.5f)));
    // Off and on again: the next point starts a segment; the file holds the state at off.
    rig.recorder.disable();
    EXPECT_EQ(wordAt(rig.file(), 0), 2u);
    EXPECT_FALSE(rig.track.addPoint(11, -45));
    rig.recorder.enable();
    ASSERT_TRUE(rig.track.addPoint(11, -45));
    EXPECT_TRUE(rig.ring().points[2].startsSegment());
}

TEST(RecentTrackTest, WrapsAtTenThousandAndSurvivesARestart)
{
    RingRig rig;
    rig.track.init(true, &rig.hub);
    for (uint32_t i = 0; i < render::RecentTrackRing::capacity; ++i)
        ASSERT_TRUE(rig.track.addPoint(float(i) * 0.001f, 45));
    EXPECT_EQ(rig.ring().nextIndex, 0u);
    EXPECT_EQ(rig.ring().wrapped, 1u);
    ASSERT_TRUE(rig.track.addPoint(-1, -1));
    EXPECT_EQ(rig.ring().points[0].x >> 1, degreesToMapUnits(-1.0));
    rig.track.shutdown();
    EXPECT_EQ(rig.track.ring(), nullptr);

    // A restart reads the file back; the oldest point is the one in slot 1.
    RecentTrack again;
    again.setFolders(&rig.folders);
    again.init(false, &rig.hub);
    ASSERT_NE(again.ring(), nullptr);
    EXPECT_EQ(again.ring()->nextIndex, 1u);
    EXPECT_EQ(again.ring()->wrapped, 1u);
    EXPECT_EQ(again.ring()->points[1].x >> 1, degreesToMapUnits(double(0.001f)));
    EXPECT_EQ(again.ring()->points[0].y() >> 1, degreesToMapUnits(-1.0));
    again.shutdown();

    if (run("/usr/bin/python3 -c 'import struct' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3 is not installed";
    const std::string script = std::string(KESTRUN_SOURCE_DIR) + "/tools/trackring/read_tracks_bin.py";
    const std::vector<std::string> lines =
        splitLines(commandOutput("/usr/bin/python3 " + quote(script) + " " + quote(rig.root.data("Tracks.bin"))));
    ASSERT_EQ(lines.size(), size_t(render::RecentTrackRing::capacity));
    EXPECT_EQ(lines.front(), std::to_string(degreesToMapUnits(double(0.001f))) + " " +
                                 std::to_string(degreesToMapUnits(45.0)) + " 0");
    EXPECT_EQ(lines.back(), std::to_string(degreesToMapUnits(-1.0)) + " " + std::to_string(degreesToMapUnits(-1.0)) +
                                " 0");
}

// A damaged file is kept as "Tracks.bin.bad" and told once by name; the ring starts empty.
TEST(RecentTrackTest, DamagedFilesAreKeptAsideToldAndGiveAnEmptyRing)
{
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t index;
        const char* fault;  // null: the file is sound
    };
    std::string index12345(render::RecentTrackRing::fileSize, '\0');
    index12345[0] = char(12345 & 0xFF);
    index12345[1] = char(12345 >> 8);
    const std::vector<Case> cases = {
        {"80,007 bytes", std::string(render::RecentTrackRing::fileSize - 1, '\x01'), 0, "not one track ring long"},
        {"80,009 bytes", std::string(render::RecentTrackRing::fileSize + 1, '\x01'), 0, "not one track ring long"},
        {"an empty file", std::string(), 0, "it is empty"},
        {"index 12,345 is kept and stored at 9,999", index12345, 12345, nullptr},
    };
    for (const Case& c : cases) {
        RingRig rig;
        writeAll(rig.root.data("Tracks.bin"), c.bytes);
        rig.track.init(true, &rig.hub);
        EXPECT_EQ(rig.ring().nextIndex, c.index) << c.what;
        EXPECT_EQ(rig.file().size(), render::RecentTrackRing::fileSize) << c.what;
        ASSERT_TRUE(rig.track.addPoint(1, 2)) << c.what;
        if (c.index >= render::RecentTrackRing::capacity) {
            EXPECT_EQ(rig.ring().points[9999].x >> 1, degreesToMapUnits(1.0)) << c.what;
            EXPECT_EQ(rig.ring().nextIndex, 0u) << c.what;
            EXPECT_EQ(rig.ring().wrapped, 1u) << c.what;
        }
        if (!c.fault) {
            EXPECT_TRUE(rig.reports.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(rig.reports.size(), 1u) << c.what;
        EXPECT_NE(rig.reports[0].find("Tracks.bin is damaged"), std::string::npos) << rig.reports[0];
        EXPECT_NE(rig.reports[0].find(c.fault), std::string::npos) << rig.reports[0];
        EXPECT_EQ(readAll(rig.root.data("Tracks.bin.bad")), c.bytes) << c.what;
    }
}

// A file that cannot be read, or a folder in its place, is told once and never written
// over: the ring lives in memory for the run.
TEST(RecentTrackTest, AnUnreadableFileIsToldAndLeftAlone)
{
    for (const bool folder : {false, true}) {
        RingRig rig;
        const std::string path = rig.root.data("Tracks.bin");
        const std::string bytes(render::RecentTrackRing::fileSize, '\x02');
        if (folder)
            std::filesystem::create_directory(path);
        else
            writeAll(path, bytes);
        {
            UnreadableFile locked(folder ? rig.root.data("elsewhere") : path);
            rig.track.init(true, &rig.hub);
            ASSERT_TRUE(rig.track.addPoint(1, 2));
            rig.track.save();
            rig.track.shutdown();
        }
        ASSERT_EQ(rig.reports.size(), 1u) << folder;
        EXPECT_NE(rig.reports[0].find("Tracks.bin cannot be read"), std::string::npos) << rig.reports[0];
        if (folder)
            EXPECT_TRUE(std::filesystem::is_directory(path));
        else
            EXPECT_EQ(readAll(path), bytes);
    }
}

// While points arrive the ring reaches the file at least once a minute, so that a program
// ended while driving loses at most the last minute.
TEST(RecentTrackTest, TheRingIsSavedEveryMinuteWhilePointsArrive)
{
    // The clock outlives the rig, whose shutdown saves once more.
    uint32_t now = 5000;
    RingRig rig;
    rig.track.setTickSource([&now] { return now; });
    rig.track.init(true, &rig.hub);
    ASSERT_TRUE(rig.track.addPoint(1, 2));
    EXPECT_EQ(wordAt(rig.file(), 0), 0u) << "a point alone waits";
    now += RecentTrack::saveInterval - 1;
    ASSERT_TRUE(rig.track.addPoint(1, 3));
    EXPECT_EQ(wordAt(rig.file(), 0), 0u);
    now += 1;
    ASSERT_TRUE(rig.track.addPoint(1, 4));
    EXPECT_EQ(wordAt(rig.file(), 0), 3u);
    EXPECT_TRUE(rig.reports.empty());
}

// The listener: simulated reports are skipped, estimated ones kept, a loss of position
// makes the next point start a segment.
TEST(RecentTrackTest, TheListenerFollowsThePositionReports)
{
    RingRig rig;
    rig.track.init(true, &rig.hub);
    RecentTrackListener& listener = rig.track.listener();
    GpsFix simulated = fixAt(1, 1);
    simulated.flags |= GpsFix::Simulated;
    GpsFix estimated = fixAt(2, 2);
    estimated.flags |= GpsFix::QualityValid;
    estimated.quality = 9;
    listener.positionChanged(simulated);
    listener.positionChanged(fixAt(1.5, 1.5));
    listener.positionChanged(estimated);
    listener.positionChanged(GpsFix(GpsFix::NoPosition));
    listener.positionChanged(fixAt(3, 3));
    const render::RecentTrackRing& ring = rig.ring();
    ASSERT_EQ(ring.nextIndex, 3u);
    EXPECT_TRUE(ring.points[0].startsSegment());
    EXPECT_FALSE(ring.points[1].startsSegment());
    EXPECT_TRUE(ring.points[2].startsSegment());
    EXPECT_EQ(ring.points[1].x >> 1, degreesToMapUnits(2.0));
}

// A failed save is shown and leaves the ring and the old file as they were.
TEST(RecentTrackTest, AFailedSaveIsShownAndChangesNothing)
{
    RingRig rig;
    rig.track.init(true, &rig.hub);
    ASSERT_TRUE(rig.track.addPoint(1, 2));
    rig.track.save();
    const std::string before = rig.file();
    // A folder where the scratch file goes makes the replace fail.
    std::filesystem::create_directories(rig.root.data("Tracks.bin.tmp/x"));
    ASSERT_TRUE(rig.track.addPoint(3, 4));
    rig.track.save();
    EXPECT_EQ(rig.reports.size(), 1u);
    EXPECT_EQ(rig.file(), before);
    EXPECT_EQ(rig.ring().nextIndex, 2u);
    std::filesystem::remove_all(rig.root.data("Tracks.bin.tmp"));
}

}  // namespace recenttracktest
