/*
 * Drives a track recorder with hand-made position fixes and checks the track files, the messages
 * to the user and the stored track number that result. The rig gives the recorder a temporary
 * device root, a writer that puts plain text lines in the file, a list that collects reports and a
 * clock that moves when a test advances it. Most tests feed fixes straight to the recorder's
 * listener between start and stop; the last two go through init and shutdown with a GPS hub.
 * Settings are shared through one instance, so the rig sets the format and the track number anew
 * before a recorder starts.
 */
#include "exchange/TrackRecorder.h"
#include "exchange/gpx/GpxFiles.h"

#include "gps/GpsHub.h"
#include "os/TempDeviceRoot.h"
#include "os/core/Exception.h"
#include "os/io/DataWriter.h"
#include "os/io/IOExceptions.h"
#include "os/io/FileSystem.h"
#include "support/GpsRecording.h"
#include "ui/DataFolders.h"
#include "support/NullDataFolders.h"
#include "ui/settings/Settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace trackrecordertest {

namespace {

// A track format of lines: "header <UTC start>", "track <name>", "point <lat> <lon>" and
// "end"; every line is written through the writer's data writer.
class LineTrackWriter : public TrackWriter {
public:
    using TrackWriter::TrackWriter;
    ~LineTrackWriter() override = default;

protected:
    void writeHeader(const os::DateTime& start) override
    {
        data().printfAscii("header %04d-%02d-%02d %02d:%02d:%02d\n", start.year, start.month, start.day, start.hour,
            start.minute, start.second);
    }
    void beginTrack(const os::String& name) override
    {
        data().writeAscii("track ");
        data().writeUtf8(name);
        data().writeAscii("\n");
    }
    void writePoint(const GpsFix& fix) override
    {
        // The count already includes the point being written, so the first line of a file ends in
        // 1. Five decimals are fixed so that tests can search for exact text such as "point
        // 1.50000".
        data().printfAscii("point %.5f %.5f %u\n", double(fix.latitude), double(fix.longitude), pointCount());
    }
    os::String extension() const override { return os::String(u"txt"); }
    void finishFile() override { data().writeAscii("end\n"); }
};

// Puts tracks in the "Tracks" folder of the data folder, the same one that the rig creates and
// that files() lists.
class TracksFolder : public NullDataFolders {
public:
    os::Path gpsDataFolder() override { return os::FileSystem::dataFolder(); }
    os::Path tracksFolder() override { return os::Path(os::FileSystem::dataFolder(), os::String(u"Tracks")); }
};

// The root and the folders are declared before the recorder and are therefore destroyed after it,
// so the recorder never outlives the storage and the folder object it points to.
struct RecorderRig {
    RecorderRig()
    {
        // The settings file lives in the data folder of the device root.
        root.makeFolder(root.data("Software/Brask/Kestrun Navigator"));
        Settings::initialize();
        // 1 is a format the recorder accepts; with 2 a start records nothing.
        Settings::instance().TracksFormat.set(1);
        // Makes the first track "Track 000", whatever an earlier test left behind.
        Settings::instance().TrackNumber.set(0);
        std::filesystem::create_directories(root.data("Tracks"));
        recorder.setFolders(&folders);
        // The format number is ignored, so any format the recorder lets through is written as text
        // lines.
        recorder.setWriterFactory([](int32_t, TrackWriterHost& host) {
            return os::OwnedPtr<TrackWriter>(new LineTrackWriter(host));
        });
        recorder.setReporter([this](const os::String& text) { reports.push_back(utf8(text)); });
        // Read through the rig at each call, so a test moves time on by adding to ticks; otherwise
        // the clock stands still at 0.
        recorder.setTickSource([this] { return ticks; });
    }
    // Bypasses the hub: the recorder has dealt with the fix by the time this returns, and the
    // result can be checked at once.
    void feed(const GpsFix& fix) { recorder.listener().positionChanged(fix); }
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root.data("Tracks")))
            names.push_back(entry.path().filename().string());
        // Directory order is unspecified. Sorting also puts the plain name before its suffixed
        // ones, as '.' comes before '_' in ASCII.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string contents(const std::string& name) const { return TempDeviceRoot::readFile(root.data("Tracks/" + name)); }

    TempDeviceRoot root;
    TracksFolder folders;
    TrackRecorder recorder;
    std::vector<std::string> reports;
    uint32_t ticks = 0;
};

// A valid fix at a fixed UTC time. Fixes with the default second share one moment, so recordings
// begun with them compete for the same file name.
GpsFix positioned(float lat, float lon, int second = 9)
{
    GpsFix fix(GpsFix::PositionValid | GpsFix::TimeValid);
    fix.latitude = lat;
    fix.longitude = lon;
    fix.time = os::DateTime(2012, 7, 5, 8, 3, second, 0, true);
    return fix;
}

GpsFix lost()
{
    return GpsFix(GpsFix::NoPosition);
}

// "2012-07-05_08-03-09" in the device's local time.
std::string localStem(int second = 9)
{
    // File names carry local time while the header line carries UTC, so the expected name has to
    // be converted from the same moment that positioned() uses.
    const os::DateTime t = os::DateTime(2012, 7, 5, 8, 3, second, 0, true).toLocal();
    char stem[64];
    std::snprintf(stem, sizeof stem, "%d-%02d-%02d_%02d-%02d-%02d", t.year, t.month, t.day, t.hour, t.minute,
        t.second);
    return stem;
}

// Collects the track names in file order. The search is case-sensitive and finds the keyword
// "track ", not the "Track" inside a name: for "track Track 001" at 0 the newline is at 15, and 9
// characters from position 6 give "Track 001".
std::vector<std::string> tracksIn(const std::string& contents)
{
    std::vector<std::string> names;
    size_t at = 0;
    while ((at = contents.find("track ", at)) != std::string::npos) {
        const size_t end = contents.find('\n', at);
        names.push_back(contents.substr(at + 6, end - at - 6));
        at = end;
    }
    return names;
}

}  // namespace

TEST(TrackRecorderTest, RecordingsStartedInOneSecondGetCounterSuffixes)
{
    RecorderRig rig;
    for (int i = 0; i < 3; ++i) {
        rig.recorder.start();
        rig.feed(positioned(52.5f, 13.25f));
        rig.feed(positioned(52.5001f, 13.25f));
        rig.recorder.stop();
        // A loss after the stop must neither open a file nor cause a report; the checks below
        // count both.
        rig.feed(lost());
    }
    const std::string stem = localStem();
    EXPECT_EQ(rig.files(), (std::vector<std::string>{stem + ".txt", stem + "_1.txt", stem + "_2.txt"}));
    const std::string first = rig.contents(stem + ".txt");
    // rfind with position 0 matches at the very start or not at all, so this tests the beginning
    // of the file.
    EXPECT_EQ(first.rfind("header 2012-07-05 08:03:09\ntrack Track 000\npoint 52.50000 13.25000 1\n", 0), 0u) << first;
    EXPECT_NE(first.find("end\n"), std::string::npos);
    EXPECT_TRUE(rig.reports.empty());
}

TEST(TrackRecorderTest, LossesOfPositionStartTheNextTrackAndSimulatedOrEstimatedFixesAreSkipped)
{
    RecorderRig rig;
    rig.recorder.start();
    // A break before the file is open does not make a track of its own.
    rig.feed(lost());
    rig.feed(positioned(1, 1));
    GpsFix estimated = positioned(1.5f, 1);
    estimated.quality = 9;
    estimated.flags |= GpsFix::QualityValid;
    rig.feed(estimated);
    GpsFix unflagged = positioned(1.6f, 1);
    unflagged.quality = 9;
    rig.feed(unflagged);
    GpsFix simulated = positioned(1.7f, 1);
    simulated.flags |= GpsFix::Simulated;
    rig.feed(simulated);
    // The position flag is still set here; the latitude alone makes the fix unusable.
    GpsFix nan = positioned(NAN, 1);
    rig.feed(nan);
    rig.feed(positioned(2, 2));
    rig.feed(lost());
    rig.feed(lost());
    rig.feed(positioned(3, 3));
    rig.feed(lost());
    rig.feed(positioned(4, 4));
    rig.recorder.stop();
    ASSERT_EQ(rig.files().size(), 1u);
    const std::string contents = rig.contents(rig.files()[0]);
    EXPECT_EQ(tracksIn(contents), (std::vector<std::string>{"Track 000", "Track 001", "Track 002", "Track 003"}));
    EXPECT_EQ(contents.find("point 1.50000"), std::string::npos) << "an estimate with its quality flag";
    EXPECT_NE(contents.find("point 1.60000"), std::string::npos) << "quality 9 without the flag";
    EXPECT_EQ(contents.find("point 1.70000"), std::string::npos) << "a simulated fix";
    EXPECT_EQ(contents.find("nan"), std::string::npos);
    // The NaN fix counts as a loss: the next position starts Track 001; two losses in a row
    // make one break.
    EXPECT_NE(contents.find("track Track 001\npoint 2.00000"), std::string::npos);
    EXPECT_NE(contents.find("track Track 002\npoint 3.00000"), std::string::npos);
    // Tracks 000 to 003 were used, and the setting holds the next number.
    EXPECT_EQ(Settings::instance().TrackNumber.get(), 4);
}

// The usable range is 0 to 999, which fits the three digits of the name; values just outside
// either end fall back to 0.
TEST(TrackRecorderTest, StoredTrackNumbersOutsideTheRangeStartAtTrack000)
{
    struct Case {
        int32_t stored;
        const char* first;
    } cases[] = {{-1, "Track 000"}, {1000, "Track 000"}, {999, "Track 999"}, {7, "Track 007"}};
    for (const Case& c : cases) {
        RecorderRig rig;
        rig.recorder.start();
        // The number is read when the file opens, after the start has stored 0.
        Settings::instance().TrackNumber.set(c.stored);
        rig.feed(positioned(1, 1));
        rig.recorder.stop();
        ASSERT_EQ(rig.files().size(), 1u);
        EXPECT_EQ(tracksIn(rig.contents(rig.files()[0])), std::vector<std::string>{c.first}) << c.stored;
    }
}

TEST(TrackRecorderTest, NothingIsWrittenForAnUnknownFormatOrWithoutAFix)
{
    {
        RecorderRig rig;
        // The rig's factory would make a writer for this number too, so the refusal comes from the
        // recorder itself, and it is silent.
        Settings::instance().TracksFormat.set(2);
        rig.recorder.start();
        EXPECT_FALSE(rig.recorder.isRecording());
        rig.feed(positioned(1, 1));
        rig.recorder.stop();
        EXPECT_TRUE(rig.files().empty());
        EXPECT_TRUE(rig.reports.empty());
    }
    {
        RecorderRig rig;
        rig.recorder.start();
        // The file is opened by the first usable position, not by the start, so a recording
        // without one leaves no empty file.
        rig.feed(lost());
        rig.recorder.stop();
        EXPECT_TRUE(rig.files().empty());
        EXPECT_FALSE(rig.recorder.isRecording());
    }
}

TEST(TrackRecorderTest, AnUnwritableFolderIsReportedOnceAndRetriedEachFix)
{
    RecorderRig rig;
    if (::geteuid() == 0) {
        // Root writes anywhere: a file in the folder's place makes it unusable instead.
        std::filesystem::remove_all(rig.root.data("Tracks"));
        std::ofstream(rig.root.data("Tracks")) << "not a folder";
    } else {
        ::chmod(rig.root.data("Tracks").c_str(), 0500);
    }
    rig.recorder.start();
    for (int i = 0; i < 5; ++i)
        EXPECT_NO_THROW(rig.feed(positioned(1 + i * 0.001f, 1)));
    // Five fixes fail to open a file, yet the user is told once and recording stays on.
    EXPECT_EQ(rig.reports.size(), 1u);
    EXPECT_TRUE(rig.recorder.isRecording());
    // Once the folder is usable again the next fix opens the file.
    std::filesystem::remove_all(rig.root.data("Tracks"));
    std::filesystem::create_directories(rig.root.data("Tracks"));
    rig.feed(positioned(2, 2));
    rig.recorder.stop();
    EXPECT_EQ(rig.files().size(), 1u);
}

TEST(TrackRecorderTest, WriteAndCloseErrorsStopRecordingAndAreShownOnceNeverThrown)
{
    // A format whose third point, or whose end, meets a full storage.
    class FailingWriter : public LineTrackWriter {
    public:
        FailingWriter(TrackWriterHost& host, bool atClose)
            : LineTrackWriter(host)
            , m_atClose(atClose)
        {
        }

    protected:
        void writePoint(const GpsFix& fix) override
        {
            // The count includes the current point, so 3 means that two points, 1.000 and 1.001,
            // were written before the failure.
            if (!m_atClose && pointCount() == 3)
                throw os::OutOfFreeSpaceIOException(os::String(u"track"));
            LineTrackWriter::writePoint(fix);
        }
        void finishFile() override
        {
            if (m_atClose)
                throw os::OutOfFreeSpaceIOException(os::String(u"track"));
        }

    private:
        bool m_atClose;
    };
    for (bool atClose : {false, true}) {
        SCOPED_TRACE(atClose ? "at the close" : "at a point");
        RecorderRig rig;
        rig.recorder.setWriterFactory([atClose](int32_t, TrackWriterHost& host) {
            return os::OwnedPtr<TrackWriter>(new FailingWriter(host, atClose));
        });
        rig.recorder.start();
        for (int i = 0; i < 6; ++i)
            EXPECT_NO_THROW(rig.feed(positioned(1 + i * 0.001f, 1)));
        // A failed point ends the recording at once. With the failure at the close, all six points
        // succeed and recording lasts until stop().
        EXPECT_EQ(rig.recorder.isRecording(), atClose);
        EXPECT_NO_THROW(rig.recorder.stop());
        // The fixes after the failed point and the later stop() add no second message.
        ASSERT_EQ(rig.reports.size(), 1u);
        EXPECT_EQ(rig.reports[0], "Out of free space IO exception on file [track]");
        ASSERT_EQ(rig.files().size(), 1u);
        // What reached the file before the failure stays there.
        EXPECT_NE(rig.contents(rig.files()[0]).find("point 1.00100 1.00000 2"), std::string::npos);
    }
}

// A program killed while driving leaves its track up to about a second before.
TEST(TrackRecorderTest, TheFirstPointReachesTheFileAtOnceAndTheRestEverySecond)
{
    RecorderRig rig;
    rig.recorder.start();
    rig.feed(positioned(1, 1));
    const std::string path = rig.root.data("Tracks/" + rig.files()[0]);
    EXPECT_NE(TempDeviceRoot::readFile(path).find("point 1.00000"), std::string::npos);
    // One tick short of the interval: the point is accepted but stays out of the file.
    rig.ticks += TrackWriter::flushInterval - 1;
    rig.feed(positioned(1.001f, 1));
    EXPECT_EQ(TempDeviceRoot::readFile(path).find("point 1.00100"), std::string::npos);
    // Now exactly one interval has passed since the first point was flushed, which is enough for
    // the next point to be written through.
    rig.ticks += 1;
    rig.feed(positioned(1.002f, 1));
    EXPECT_NE(TempDeviceRoot::readFile(path).find("point 1.00200"), std::string::npos);
    rig.recorder.stop();
}

// The start after a run that was ended while recording closes that run's track file and
// tells the user once; finished files are left alone.
TEST(TrackRecorderTest, InitClosesTheTrackOfARunEndedWhileRecording)
{
    RecorderRig rig;
    const std::string head = std::string("<?xml version=\"1.0\"?>\n<gpx version=\"1.0\" creator=\"") +
                             exchange::gpxCreator() + "\">\n  <trk><name>Track 000</name>\n    <trkseg>\n";
    const std::string point = "      <trkpt lat=\"1.000000\" lon=\"2.000000\"></trkpt>\n";
    // The file breaks off inside a second point. The repair must drop that fragment, keep the
    // whole point before it and add the closing tags, giving the same text as the finished file.
    std::ofstream(rig.root.data("Tracks/killed.gpx")) << head << point << "      <trkpt lat=";
    const std::string finished = head + point + "    </trkseg>\n  </trk>\n</gpx>\n";
    std::ofstream(rig.root.data("Tracks/finished.gpx")) << finished;
    gpstest::CountingPort port;
    GpsHub hub{&port};
    hub.attach();
    // Recording is not asked for here, so the repair does not depend on it.
    rig.recorder.init(false, false, &hub);
    rig.recorder.shutdown();
    EXPECT_EQ(rig.contents("killed.gpx"), finished);
    EXPECT_EQ(rig.contents("finished.gpx"), finished);
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_NE(rig.reports[0].find("killed.gpx was not finished"), std::string::npos) << rig.reports[0];
}

TEST(TrackRecorderTest, InitListensToTheHubUntilShutdown)
{
    RecorderRig rig;
    gpstest::CountingPort port;
    GpsHub hub{&port};
    hub.attach();
    // The second argument tells of a running route demo. It suppresses the recording asked for by
    // the first, but the recorder still opens its channel on the hub.
    rig.recorder.init(true, true, &hub);
    EXPECT_FALSE(rig.recorder.isRecording()) << "a running route demo records nothing";
    EXPECT_EQ(hub.channelCount(), 1u);
    rig.recorder.shutdown();
    EXPECT_EQ(hub.channelCount(), 0u);
    // A recorder can be initialized again after a shutdown, and shutdown also ends a running
    // recording.
    rig.recorder.init(true, false, &hub);
    EXPECT_TRUE(rig.recorder.isRecording());
    rig.recorder.shutdown();
    EXPECT_FALSE(rig.recorder.isRecording());
    hub.detach();
}

}  // namespace trackrecordertest
