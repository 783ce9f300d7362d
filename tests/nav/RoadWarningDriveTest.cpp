/*
 * Drives a simulated car north towards one speed camera and checks which sound samples the road
 * warning alerts bring about. The fixture builds a voice pack and a camera database in a temporary
 * folder and wires the alerts to them through LiveDrive. For each simulated second, driveNorth
 * advances the shared tick, hands one fix to the position processor and the filter, updates the
 * alerts and lets the voice queue speak. What the queue plays ends up in PlayedFiles, whose list
 * the tests compare. The settings are global, so the fixture starts them afresh for each test.
 */
#include "nav/FolderVoiceRules.h"
#include "nav/RoadWarningAlerts.h"

#include "gps/GpsPositionProcessor.h"
#include "gps/PositionFilter.h"
#include "os/TempDeviceRoot.h"
#include "os/io/FileSystem.h"
#include "os/sys/HostBridge.h"
#include "os/sys/SoundDevice.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace roadwarningdrivetest {

constexpr float startLon = 13.4f;
constexpr float startLat = 52.5f;

// The file names the queue plays, without their folder and extension.
class PlayedFiles : public SampleOutput {
public:
    // Nothing sounds here: a path such as "\Voices\en\50.wav" is recorded as "50". Both kinds of
    // slash end the folder part, and a name without a dot is kept whole.
    void playFile(const os::String& file) override
    {
        std::string name;
        for (uint32_t i = 0; i < file.length(); ++i)
            name += char(file.c_str()[i]);
        const size_t slash = name.find_last_of("/\\");
        name = name.substr(slash == std::string::npos ? 0 : slash + 1);
        played.push_back(name.substr(0, name.rfind('.')));
    }
    std::vector<std::string> played;
};

// The alerts over the real pieces: the GPS position chain fed with fixes, the database
// compiled from a text file, the voice pack's rules and the voice queue.
class LiveDrive : public RoadWarningAlertEnvironment {
public:
    // Only references are kept, so the objects passed in must outlive the drive.
    LiveDrive(GpsPositionProcessor& processor, PositionFilter& filter, RoadWarningDatabase& db, FolderVoiceRules& rules,
              VoiceQueue& queue, std::atomic<uint32_t>& tick)
        : m_processor(processor)
        , m_filter(filter)
        , m_db(db)
        , m_rules(rules)
        , m_queue(queue)
        , m_tick(tick)
    {
    }
    bool estimatePosition(gfx::Point& p, float& c, float& v, bool& vValid, bool& cValid) override
    {
        // The two flags come in the reverse order of the two values before them. Keep that order
        // when passing them on, as swapped flags would still compile.
        return m_filter.extrapolate(p, c, v, vValid, cValid);
    }
    bool fixRegained() override { return m_processor.positionState == GpsPositionProcessor::positionAppeared; }
    RoadWarningDatabase* database() override { return &m_db; }
    // With no map, no road limit and no route objects, the camera in the database is the one
    // source of a warning.
    Map* atlas() override { return nullptr; }
    bool currentRoadLimit(int32_t&) override { return false; }
    route::IteratorPtr<route::RoadObjects> routeRoadObjects() override { return {}; }
    float recentSpeed() override { return m_processor.speedAverage5; }
    uint32_t tickCount() override { return m_tick.load(); }
    void refreshMapScreen() override {}
    uint32_t speakingTime(const WarningVoiceRequest& request) override
    {
        // The signal is a single sample and is timed by its own length, while a message is timed
        // as the whole sentence the rules make of it.
        if (request.isSignal())
            return m_rules.sampleDuration(os::String(WarningVoiceRequest::signalSample));
        return m_rules.guidanceDuration(request.message());
    }
    // Firing only hands the request to the queue. The samples are recorded once driveNorth calls
    // speakPass.
    void fireVoice(VoiceEventSource* request) override { m_queue.fire(request); }
    void removeQueuedVoice(uint32_t kind) override { m_queue.removeQueued(kind); }

private:
    GpsPositionProcessor& m_processor;
    PositionFilter& m_filter;
    RoadWarningDatabase& m_db;
    FolderVoiceRules& m_rules;
    VoiceQueue& m_queue;
    std::atomic<uint32_t>& m_tick;
};

class RoadWarningDriveTest : public ::testing::Test {
protected:
    RoadWarningDriveTest()
    {
        // Settings left by an earlier test in the same process would change what is spoken, so
        // both singletons are dropped before new settings start.
        SettingsRegistry::destroy();
        Settings::destroy();
        Settings::initialize();
        os::HostBridge::install(&host);
    }
    ~RoadWarningDriveTest() override
    {
        // The destructor body runs before the members are destroyed, so the bridge is uninstalled
        // while host still exists.
        os::HostBridge::install(nullptr);
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    void SetUp() override
    {
        // A voice pack of quarter-second samples for every word the built-in rules say.
        root.makeFolder(root.native("Voices/en"));
        // Each sample holds 4000 bytes of 16-bit mono, which is 2000 frames or 0.25 s at 8000 Hz.
        // The numbers run from 10 to 1000 in tens, with 5 added, so distances and the limit of 50
        // have a sample.
        const std::string command =
            "/usr/bin/python3 -c \"import wave,sys\n"
            "names=['Prepare','in','meters','kmh','warning_speed','warning_signal','5']+[str(n) for n in range(10,1010,10)]\n"
            "for n in names:\n"
            " w=wave.open(sys.argv[1]+'/'+n+'.wav','wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)\n"
            " w.writeframes(bytes(4000)); w.close()\" " +
            root.native("Voices/en");
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // The rules take the folder as a device path, while the script above needed the native
        // path of the same folder.
        ASSERT_TRUE(rules.selectFolder(os::String(u"\\Voices\\en")));
        // A camera of 50 km/h 600 m north of the start.
        root.makeFolder(root.data("Speedcams"));
        root.makeFolder(root.data("GPS Tracks and Waypoints"));
        char line[96];
        // A degree of latitude is taken as 111320 m, so 600 m adds about 0.00539 degrees and the
        // camera lies at 52.50539. driveNorth uses the same factor, which keeps the distances
        // consistent.
        std::snprintf(line, sizeof line, "%.6f,%.6f,1,50,0,0\n", double(startLon), startLat + 600.0 / 111320.0);
        root.writeFile(root.data("Speedcams/cams.txt"), line);
        // The text file has to be in place by now, since the rebuild reads the folder.
        ASSERT_TRUE(db.rebuild(os::Path(os::FileSystem::dataFolder(), u"GPS Tracks and Waypoints"),
                               {os::Path(os::FileSystem::dataFolder(), u"Speedcams")}));
        alerts.emplace(drive, Settings::instance());
    }
    // Drives north at the speed, one fix a second, until the queue has something to say or
    // the car has passed the camera.
    void driveNorth(float kmh)
    {
        // At 80 km/h the car covers 22.2 m a second and reaches the camera after 27 s. At 55 km/h
        // it takes about 39 s, so even a silent drive goes well past it. The bound of 60 also
        // keeps the seconds of the fix time within one minute.
        for (int second = 0; second < 60 && output.played.empty(); ++second) {
            GpsFix fix(GpsFix::PositionValid | GpsFix::SpeedValid | GpsFix::CourseValid | GpsFix::TimeValid);
            fix.longitude = startLon;
            fix.latitude = startLat + float(kmh / 3.6f * second / 111320.0);
            fix.speed = kmh;
            fix.course = 0;
            fix.time = os::DateTime(2026, 12, 10, 12, 0, second, 0, true);
            // The tick moves by the same second as the fix time, so speeds and ages worked out
            // from either clock agree.
            tick += 1000;
            processor.positionChanged(fix);
            filter.positionChanged(fix);
            // The alerts read the processor and the filter through LiveDrive, so both must have
            // the new fix first. Speaking comes last, so that a warning fired by this update is
            // played before the loop looks at the output again.
            alerts->update(observer);
            queue.speakPass();
        }
    }

    // Members are built from top to bottom and destroyed in reverse. Those that take references
    // stand below what they refer to, so this order matters.
    TempDeviceRoot root;
    os::HostBridge host;
    os::SoundDevice device;
    FolderVoiceRules rules{device};
    PlayedFiles output;
    VoiceQueue queue{rules, output, [] {}};
    std::atomic<uint32_t> tick{100000};
    GpsPositionProcessor processor{[] { return GpsPositionProcessor::Options(); }, [this] { return tick.load(); },
                                   nullptr};
    PositionFilter filter{processor, nullptr, [] { return PositionFilter::Options{false, 0, 1}; },
                          [this] { return tick.load(); }};
    RoadWarningDatabase db;
    LiveDrive drive{processor, filter, db, rules, queue, tick};
    // Made once the settings of the test have started.
    std::optional<RoadWarningAlerts> alerts;
    RoadWarningRouteObserver observer;
};

TEST_F(RoadWarningDriveTest, TheVoicePackSaysTheCameraAhead)
{
    // The alerts already exist by now, so the test also relies on them following a change of the
    // setting.
    Settings::instance().WarnsSoundType.set(0);
    driveNorth(80.0f);
    // The checks below index from both ends of the list, so a short list must stop the test here.
    ASSERT_GE(output.played.size(), 5u);
    EXPECT_EQ(output.played[0], "Prepare");
    EXPECT_EQ(output.played[1], "in");
    // The number between "in" and "meters" depends on where the warning fires and is left
    // unchecked. The sentence is pinned by its start and its end.
    const std::vector<std::string> tail(output.played.end() - 3, output.played.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"warning_speed", "50", "kmh"}));
    EXPECT_EQ(output.played[output.played.size() - 4], "meters");
    // The panel shows the camera with its distance.
    int32_t metres = 0;
    ASSERT_TRUE(alerts->currentAlertDistance(metres));
    EXPECT_GT(metres, 0);
    EXPECT_LT(metres, 1000);
}

TEST_F(RoadWarningDriveTest, TheSignalIsOneSample)
{
    driveNorth(80.0f);
    // Comparing the whole list also fails the test if any word is spoken beside the signal.
    EXPECT_EQ(output.played, (std::vector<std::string>{"warning_signal"}));
}

TEST_F(RoadWarningDriveTest, BelowTheThresholdNothingIsSaid)
{
    // This is 5 km/h over the camera's limit of 50, and the car passes the camera within the 60
    // seconds.
    driveNorth(55.0f);
    EXPECT_TRUE(output.played.empty());
}

}  // namespace roadwarningdrivetest
