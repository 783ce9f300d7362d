/*
 * Drives road warnings from the list that holds them to their voice, panel picture and map arrows,
 * and checks each stage. A ScriptedDrive supplies position, road, clock and voice queue, while
 * camera warnings come from a real database built from text in a temporary device folder. A
 * fixture test calls loadWarnings() to build the database and a fresh alerts object, then moves
 * the car, mostly with at(), and reads what is pending, shown or spoken. loadWarnings() has to
 * come first, because alerts is empty until then. The drawing tests paint a frame and count its
 * pixels by colour.
 */
#include "nav/RoadWarningAlerts.h"

#include "gfx/Canvas.h"
#include "map/PointPools.h"
#include "render/painter/FrameContext.h"
#include "os/TempDeviceRoot.h"
#include "os/io/FileSystem.h"
#include "render/painter/MapPainter.h"
#include "render/view/MapUnits.h"
#include "render/view/MapView.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "support/NeutralMap.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace roadwarningalertstest {

// Only x and the speed vary, so two cameras with different x are different warnings. The fifth
// value, 2, means that the warning holds for any direction.
RoadWarning camera(int32_t x, int32_t speed = 50)
{
    return {0, x, 0, speed, 2, 0};
}

RoadWarning limit(int32_t speed)
{
    return {11, 0, 0, speed, 0, 0};
}

TEST(AlertListTest, UniqueWarningsAndTheCurrentOne)
{
    int refreshes = 0;
    // The callback is the list's only link to the screen, so counting its calls shows which
    // operations ask for a redraw.
    AlertList list([&] { ++refreshes; });
    list.addUnique(camera(1));
    list.addUnique(camera(2));
    list.addUnique(camera(1));
    // Speed limits are one warning whatever their position.
    list.addUnique(limit(60));
    list.addUnique({11, 500, 500, 60, 0, 0});
    // Two of the five additions are repeats, which leaves camera 1, camera 2 and the limit at
    // indexes 0, 1 and 2. A repeat asks for no refresh either, hence three refreshes and not five.
    ASSERT_EQ(list.warnings().size(), 3u);
    EXPECT_EQ(refreshes, 3);
    int32_t index = -1;
    // A limit is matched by its speed and not by its place: 60 at another position is found at
    // index 2, while 90 is not found at all.
    EXPECT_TRUE(list.find({11, 9, 9, 60, 0, 0}, index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(list.find(limit(90), index));

    // The shown warning is the last one; removing it moves the current index back.
    list.setCurrent(2);
    list.removeKeepingCurrent(limit(60));
    EXPECT_EQ(list.current(), 1);
    // A warning that is not in the list leaves the current index alone.
    list.removeKeepingCurrent(camera(7));
    EXPECT_EQ(list.current(), 1);
    // Camera 1 sits at index 0, before the current index 1. The index has to drop to 0 to keep
    // pointing at camera 2.
    list.removeKeepingCurrent(camera(1));
    EXPECT_EQ(list.current(), 0);
    list.removeKeepingCurrent(camera(2));
    EXPECT_EQ(list.current(), -1);
    EXPECT_FALSE(list.remove(camera(2)));

    // Clearing refreshes only when a warning was shown.
    refreshes = 0;
    // The removals above left the current index at -1. This addition refreshes once and the clear
    // that follows adds nothing; the second addition and the clear of a shown warning bring the
    // count to 3.
    list.addUnique(camera(3));
    list.clear();
    EXPECT_EQ(refreshes, 1);
    list.addUnique(camera(3));
    list.setCurrent(0);
    list.clear();
    EXPECT_EQ(refreshes, 3);
    EXPECT_EQ(list.current(), -1);
}

// A channel opens when the car's speed reaches the warning's speed plus the threshold, with the
// boundary included. For a camera of 100 and a threshold of 10, 110.0 qualifies and 109.9 does
// not.
TEST(AlertListTest, ChannelsQualifyByOverspeed)
{
    struct Case {
        RoadWarning warning;
        int32_t threshold;
        float speed;
        bool qualifies;
    };
    // Two thresholds are not speeds: -1 qualifies even at standstill and -2 not even at 200. A
    // warning without a speed counts as 0, so with a threshold of 10 it qualifies from 10 km/h.
    const Case cases[] = {
        {camera(0, 100), 10, 90.0f, false},   {camera(0, 100), 10, 110.0f, true},
        {camera(0, 100), 10, 109.9f, false},  {camera(0, 100), -1, 0.0f, true},
        {camera(0, 100), -2, 200.0f, false},  {limit(60), 20, 80.0f, true},
        {limit(60), 20, 79.0f, false},        {limit(60), 0, 60.0f, true},
        {{5, 0, 0, 0, 2, 0}, 10, 10.0f, true}, {{5, 0, 0, 0, 2, 0}, 10, 9.0f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(warningQualifies(c.warning, c.threshold, c.speed), c.qualifies)
            << c.warning.speed << " +" << c.threshold << " at " << c.speed;

    // By default cameras are shown at whatever speed but heard only from 10 over, and a speed
    // limit needs 10 over for the panel and 20 over for the sound.
    WarningThresholds defaults;
    EXPECT_EQ(defaults.visualFor(camera(0)), -1);
    EXPECT_EQ(defaults.soundFor(camera(0)), 10);
    EXPECT_EQ(defaults.visualFor(limit(60)), 10);
    EXPECT_EQ(defaults.soundFor(limit(60)), 20);
}

TEST(AlertListTest, VoiceCodesByKind)
{
    // Indexed by kind. Kinds 0 to 3 share code 1, and kinds 4 and 11 share code 2, so a code alone
    // does not give back the kind.
    const int32_t codes[] = {1, 1, 1, 1, 2, 4, 8, 16, 32, 64, 256, 2};
    for (int32_t kind = 0; kind < 12; ++kind) {
        EXPECT_EQ(warningVoiceCode(kind), codes[kind]) << kind;
        EXPECT_EQ(warningVoiceHasDistance(kind), kind != 11) << kind;
        EXPECT_EQ(warningVoiceHasSpeed(kind), kind <= 4 || kind == 11) << kind;
    }
    // Kinds on either side of the table give code 0 instead of reading past its ends.
    EXPECT_EQ(warningVoiceCode(12), 0);
    EXPECT_EQ(warningVoiceCode(-1), 0);
}


// Drives on a plane of metres east and north of a town centre.
constexpr double originLon = 13.4;
constexpr double originLat = 52.5;
// Length of one degree of latitude. A degree of longitude is shorter by the cosine of the
// latitude, about 67.8 km at 52.5 degrees, which is why the east offsets below divide by it.
constexpr double metresPerDegree = 111320.0;

// Uses the cosine of the centre's latitude for every point, so the same east offset gives the same
// longitude however far north the point is. 1500 m north, for example, becomes latitude 52.5 +
// 0.0134747.
gfx::Point metresAt(double east, double north)
{
    const double lat = originLat + north / metresPerDegree;
    const double lon = originLon + east / (metresPerDegree * std::cos(originLat * 3.14159265358979 / 180.0));
    return {degreesToMapUnits(lon), degreesToMapUnits(lat)};
}

// One text line of a warnings file at metres from the centre: type code, speed, direction
// code (0 any, 1 one way, 2 both ways) and angle.
std::string warningLine(double east, double north, int code, int speed, int direction = 0, int angle = 0)
{
    char line[160];
    // Repeats the formula of metresAt(), so a warning and a car given the same metres meet at the
    // same place. Seven decimals keep the text within about a centimetre. The line has six columns
    // and no index, and the files carry no header.
    std::snprintf(line, sizeof(line), "%.7f,%.7f,%d,%d,%d,%d\n",
                  originLon + east / (metresPerDegree * std::cos(originLat * 3.14159265358979 / 180.0)),
                  originLat + north / metresPerDegree, code, speed, direction, angle);
    return line;
}

// A copy of the request's values, needed because fireVoice() deletes the request before the test
// can look at it.
struct SpokenWarning {
    int32_t form;
    int32_t code;
    int32_t distance;
    int32_t speed;
};

// The position feed, the road and the voice queue as the alerts see them, under a clock of
// our own; the warnings come from a real database.
class ScriptedDrive : public RoadWarningAlertEnvironment {
public:
    bool estimatePosition(gfx::Point& p, float& c, float& v, bool& vValid, bool& cValid) override
    {
        // The outputs are filled even when hasPosition is false, so the returned value alone tells
        // the caller whether to use them.
        p = point;
        c = course;
        v = speed;
        vValid = speedValid;
        cValid = courseValid;
        return hasPosition;
    }
    bool fixRegained() override { return regained; }
    RoadWarningDatabase* database() override { return db; }
    Map* atlas() override { return withAtlas ? &map : nullptr; }
    bool currentRoadLimit(int32_t& kmh) override
    {
        // The limit is written even for an unknown road. A test can therefore keep roadLimit at 90
        // and switch only roadKnown to make the limit disappear.
        kmh = roadLimit;
        return roadKnown;
    }
    // An empty iterator means that no route is active, so these tests pick warnings by position
    // and heading alone.
    route::IteratorPtr<route::RoadObjects> routeRoadObjects() override { return {}; }
    float recentSpeed() override { return recent; }
    uint32_t tickCount() override { return tick; }
    void refreshMapScreen() override { ++refreshes; }
    uint32_t speakingTime(const WarningVoiceRequest& request) override
    {
        // Signal and voice have separate lengths, so a test can stretch the spoken text without
        // changing the signal.
        return request.isSignal() ? signalMs : voiceMs;
    }
    void fireVoice(VoiceEventSource* request) override
    {
        // The cast relies on road warning requests being the sole kind that arrives here; the kind
        // is checked right after it.
        auto* w = static_cast<WarningVoiceRequest*>(request);
        EXPECT_EQ(w->kind, uint32_t(VoiceEventSource::roadWarningKind));
        EXPECT_EQ(w->priority, 3u);
        EXPECT_EQ(w->payload, 2048u);
        spoken.push_back({w->form, w->code, w->distance, w->speed});
        // The queue owns the request once it is fired. The values have to be copied into spoken
        // before this line.
        delete request;
    }
    void removeQueuedVoice(uint32_t kind) override { removed.push_back(kind); }
    ImageCache* imageCache() override { return images; }

    NeutralMap map{MapLocation(u"road.qm2", 0, nullptr)};
    gfx::Point point;
    float course = 0.0f;
    float speed = 0.0f;
    bool speedValid = true;
    bool courseValid = true;
    bool hasPosition = true;
    bool regained = false;
    RoadWarningDatabase* db = nullptr;
    bool withAtlas = false;
    bool roadKnown = true;
    int32_t roadLimit = 0;
    // Mean speed from which the alerts work out how far the car travels while the voice speaks. It
    // is independent of the momentary speed above.
    float recent = 0.0f;
    // at() adds 1000 before it updates, so the first position of a test carries the time 51000.
    uint32_t tick = 50000;
    int refreshes = 0;
    uint32_t voiceMs = 0;
    uint32_t signalMs = 0;
    std::vector<SpokenWarning> spoken;
    std::vector<uint32_t> removed;
    ImageCache* images = nullptr;
};

class RoadWarningAlertsTest : public ::testing::Test {
protected:
    RoadWarningAlertsTest()
    {
        // Settings and their registry are process-wide, so leftovers of an earlier test are
        // destroyed before new ones are made. The root member already exists at this point, which
        // means the settings start on the temporary device.
        shutDown();
        Settings::initialize();
        root.makeFolder(root.data("Speedcams"));
        root.makeFolder(root.data("GPS Tracks and Waypoints"));
    }
    ~RoadWarningAlertsTest() override { shutDown(); }
    static void shutDown()
    {
        SettingsRegistry::destroy();
        Settings::destroy();
    }

    // The warnings of the file's lines, through the database built from them.
    void loadWarnings(const std::string& lines)
    {
        root.writeFile(root.data("Speedcams/cams.txt"), lines);
        // Equal sizes within one second would look unchanged: start from no database.
        std::remove(root.data("GPS Tracks and Waypoints/warns.qwi").c_str());
        // Replacing the database invalidates the plain pointer in drive.db, which does not own it.
        // Both drive.db and alerts are therefore renewed below before the next position is sent.
        db.reset(new RoadWarningDatabase);
        EXPECT_TRUE(db->rebuild(os::Path(os::FileSystem::dataFolder(), u"GPS Tracks and Waypoints"),
                                {os::Path(os::FileSystem::dataFolder(), u"Speedcams")}));
        drive.db = db.get();
        // A new alerts object carries no pending or spoken warnings over from the previous case.
        // The observer is a separate member and is not renewed here, so tests that loop over cases
        // reset it themselves.
        alerts.emplace(drive, Settings::instance());
    }
    // One position a second.
    void at(double east, double north, float course, float speed)
    {
        drive.point = metresAt(east, north);
        drive.course = course;
        drive.speed = speed;
        // The clock has to move before update(), because the alerts measure the time between
        // positions; the shown warning, for example, changes at most once a second.
        drive.tick += 1000;
        alerts->update(observer);
    }
    std::vector<int32_t> spokenCodes() const
    {
        std::vector<int32_t> out;
        for (const SpokenWarning& w : drive.spoken)
            out.push_back(w.code);
        return out;
    }
    // Gives -1 both when nothing is shown and when the shown warning has no distance, as with a
    // speed limit. Tests that must tell these apart also ask for the panel picture.
    int32_t shownDistance() const
    {
        int32_t metres = -1;
        return alerts->currentAlertDistance(metres) ? metres : -1;
    }

    TempDeviceRoot root;
    os::OwnedPtr<RoadWarningDatabase> db;
    ScriptedDrive drive;
    RoadWarningRouteObserver observer;
    std::optional<RoadWarningAlerts> alerts;
};

TEST_F(RoadWarningAlertsTest, OverspeedDecidesTheAnnouncement)
{
    struct Case {
        int32_t broadcast;
        int camera;
        bool spoken;
    };
    // The car drives at 100 throughout. A threshold of 10 lets a 90 camera speak, since 90 + 10 is
    // reached, but not a 100 camera, which would need 110. Zero needs exactly the camera's speed
    // and -1 drops the condition.
    const Case cases[] = {{10, 90, true}, {10, 100, false}, {-1, 100, true}, {-1, 90, true}, {0, 100, true}};
    for (const Case& c : cases) {
        Settings::instance().WarnsSoundBroadcast.set(c.broadcast);
        drive.spoken.clear();
        observer = RoadWarningRouteObserver();
        loadWarnings(warningLine(0, 500, 1, c.camera));
        // Three positions at 500, 470 and 440 m from the camera. A qualifying warning must be
        // spoken once in total, not once per position.
        at(0, 0, 0, 100);
        at(0, 30, 0, 100);
        at(0, 60, 0, 100);
        ASSERT_EQ(drive.spoken.size(), c.spoken ? 1u : 0u) << c.broadcast << " " << c.camera;
        if (c.spoken) {
            // The signal by default.
            EXPECT_EQ(drive.spoken[0].code, 128);
            EXPECT_EQ(drive.spoken[0].distance, 0);
        }
    }
}

TEST_F(RoadWarningAlertsTest, VisualOffLeavesThePanelEmpty)
{
    Settings::instance().WarnsVisualAlert.set(false);
    // Type 0 selects the spoken text in place of the signal, so code 1 is expected below and not
    // 128.
    Settings::instance().WarnsSoundType.set(0);
    loadWarnings(warningLine(0, 600, 1, 50));
    for (int i = 0; i < 4; ++i) {
        at(0, 20.0 * i, 0, 80);
        EXPECT_FALSE(alerts->currentAlertIsCamera()) << i;
        ImageKey key;
        EXPECT_FALSE(alerts->currentAlertPanelIcon(key)) << i;
    }
    ASSERT_EQ(drive.spoken.size(), 1u);
    // The voice names the speed control with its speed and the distance from the look-ahead.
    EXPECT_EQ(drive.spoken[0].code, 1);
    EXPECT_EQ(drive.spoken[0].speed, 50);
    EXPECT_EQ(drive.spoken[0].form, 2);
    // The tolerance of 15 m also fixes the moment of speaking: from the second position the
    // distance would be 580, which is too far off.
    EXPECT_NEAR(drive.spoken[0].distance, 600, 15);
}

TEST_F(RoadWarningAlertsTest, SpeedLimitAlertsWithHysteresis)
{
    Settings::instance().SpeedLimitsSoundBroadcast.set(20);
    Settings::instance().SpeedLimitsSoundType.set(0);
    // With no cameras in the file, whatever is spoken or shown comes from the road's own limit,
    // which needs the atlas switched on.
    loadWarnings("");
    drive.withAtlas = true;
    drive.roadLimit = 60;
    struct Step {
        float speed;
        size_t spokenAfter;
    };
    // Spoken at 80, not again while the speed stays at 40 or more, again after it fell below.
    const Step steps[] = {{70, 0}, {80, 1}, {85, 1}, {60, 1}, {40, 1}, {80, 1}, {39, 1}, {50, 1}, {80, 2}};
    double north = 0;
    for (const Step& s : steps) {
        at(0, north += 20, 0, s.speed);
        EXPECT_EQ(drive.spoken.size(), s.spokenAfter) << s.speed;
    }
    for (const SpokenWarning& w : drive.spoken) {
        // A limit uses voice code 2 and has no distance, so 0 is passed and the form differs from
        // the camera's forms 1 and 2.
        EXPECT_EQ(w.code, 2);
        EXPECT_EQ(w.speed, 60);
        EXPECT_EQ(w.distance, 0);
        EXPECT_EQ(w.form, 8);
    }
    // The limit shows on the panel without a distance or a small picture.
    ImageKey key;
    ASSERT_TRUE(alerts->currentAlertPanelIcon(key));
    EXPECT_EQ(os::String(key.body.named.name), os::String(u"n_warn_11_60.png"));
    EXPECT_FALSE(alerts->currentAlertIsCamera());
    EXPECT_FALSE(alerts->currentAlertSmallIcon(key));
    EXPECT_EQ(shownDistance(), -1);
    Settings::instance().SpeedLimitsSoundMute.set(true);
    // No position is sent after the setting changes, so the mute has to reach the alert that is
    // already up.
    EXPECT_TRUE(alerts->currentAlertMuted());
}

TEST_F(RoadWarningAlertsTest, AChangedLimitEndsTheOldAlert)
{
    loadWarnings("");
    drive.withAtlas = true;
    drive.roadLimit = 60;
    at(0, 0, 0, 50);
    ASSERT_EQ(alerts->pending().size(), 1u);
    EXPECT_EQ(alerts->pending()[0].speed, 60);
    // The limit has no place of its own to drive past. A new value therefore has to push out the
    // old one, or 60 and 90 would be pending together.
    drive.roadLimit = 90;
    at(0, 20, 0, 50);
    ASSERT_EQ(alerts->pending().size(), 1u);
    EXPECT_EQ(alerts->pending()[0].speed, 90);
    ASSERT_EQ(alerts->visual().warnings().size(), 1u);
    EXPECT_EQ(alerts->visual().warnings()[0].speed, 90);
    // No road known: no limit.
    drive.roadKnown = false;
    at(0, 40, 0, 50);
    EXPECT_TRUE(alerts->pending().empty());
    EXPECT_TRUE(alerts->visual().warnings().empty());
    // Without an atlas nothing changes.
    drive.roadKnown = true;
    drive.withAtlas = false;
    at(0, 60, 0, 50);
    EXPECT_TRUE(alerts->pending().empty());
}

TEST_F(RoadWarningAlertsTest, LookAheadFindsEarlyAndAlertsInsideTheRadius)
{
    // The camera alerts within 1000 m. From 0 m the zone begins 500 m ahead, at 300 m the car is
    // still 200 m outside it, and at 600 m it is 100 m inside.
    loadWarnings(warningLine(0, 1500, 1, 50));
    at(0, 0, 0, 100);
    // One minute at 100 km/h, cut to the 500 m to the warning's alert zone.
    EXPECT_TRUE(alerts->pending().empty());
    EXPECT_NEAR(alerts->queryDistance(), 500.0f, 15.0f);
    at(0, 300, 0, 100);
    EXPECT_TRUE(alerts->pending().empty());
    at(0, 600, 0, 100);
    ASSERT_EQ(alerts->pending().size(), 1u);
    // Inside the zone the cut no longer applies, and the full minute returns: 100000 m / 60 = 1667
    // m.
    EXPECT_NEAR(alerts->queryDistance(), 1667.0f, 1.0f);
    at(0, 630, 0, 100);
    EXPECT_TRUE(alerts->currentAlertIsCamera());
    EXPECT_NEAR(shownDistance(), 870, 15);
}

TEST_F(RoadWarningAlertsTest, HeadingAndDirectionDecide)
{
    struct Case {
        const char* what;
        int direction;
        int angle;
        // Metres of the car north of the warning.
        double north;
        float course;
        bool alerted;
    };
    // A heading may be 20 degrees off the line to the warning but not 25, and 340 counts as 20 to
    // the other side. For one-way warnings the angle is opposite to the course that is alerted:
    // 180 alerts a car heading 0, and 0 a car heading 180.
    const Case cases[] = {
        {"20 degrees off", 0, 0, -500, 20, true},
        {"25 degrees off", 0, 0, -500, 25, false},
        {"-20 degrees off", 0, 0, -500, 340, true},
        {"driving away", 0, 0, -500, 180, false},
        {"one way 180 from the south", 1, 180, -500, 0, true},
        {"one way 180 from the north", 1, 180, 500, 180, false},
        {"both ways 180 from the north", 2, 180, 500, 180, true},
        {"one way 0 from the north", 1, 0, 500, 180, true},
    };
    for (const Case& c : cases) {
        loadWarnings(warningLine(0, 0, 1, 50, c.direction, c.angle));
        observer = RoadWarningRouteObserver();
        // The car stands exactly south or north of the stored point.
        RoadWarning stored;
        ASSERT_TRUE(db->record(0, stored));
        // The stored point differs slightly from metresAt(0, 0) through rounding. Taking its x and
        // adding only the difference in y keeps the bearing exactly north or south, so a case
        // measures the course and nothing else.
        drive.point = {stored.x, stored.y + (metresAt(0, c.north).y - metresAt(0, 0).y)};
        drive.course = c.course;
        drive.speed = 80;
        // This test sets the position itself and not through at(), so it also has to advance the
        // clock.
        drive.tick += 1000;
        alerts->update(observer);
        EXPECT_EQ(alerts->pending().size(), c.alerted ? 1u : 0u) << c.what;
    }
}

TEST_F(RoadWarningAlertsTest, TwoWarningsTakeTurnsAndTheNearerIsSpokenFirst)
{
    Settings::instance().WarnsSoundType.set(0);
    // Type 102 in the file is the speed bump. It stands nearer but is written second, so speaking
    // it first cannot come from the order of the lines.
    loadWarnings(warningLine(0, 700, 1, 50) + warningLine(0, 350, 102, 0));
    at(0, 0, 0, 80);
    std::vector<int32_t> shown;
    for (int i = 1; i <= 4; ++i) {
        at(0, 10.0 * i, 0, 80);
        shown.push_back(shownDistance());
    }
    ASSERT_EQ(shown.size(), 4u);
    // The two warnings lie 350 m apart and alternate on the panel. Positions 1 and 3 show the same
    // one after 20 m of driving, which the tolerance of 25 covers.
    EXPECT_NE(shown[0], shown[1]);
    EXPECT_NEAR(shown[0], shown[2], 25);
    EXPECT_NEAR(shown[1], shown[3], 25);
    // The speed bump (code 4) 350 m ahead before the camera (code 1) 700 m ahead.
    EXPECT_EQ(spokenCodes(), (std::vector<int32_t>{4, 1}));

    // Two positions within one second rotate once.
    const int32_t before = alerts->visual().current();
    // Taking 500 off before at() adds 1000 leaves half a second between the two positions, too
    // little for the panel to move on.
    drive.tick -= 500;
    at(0, 60, 0, 80);
    EXPECT_EQ(alerts->visual().current(), before);
}

TEST_F(RoadWarningAlertsTest, SpeakingTimeChoosesTheForm)
{
    struct Case {
        uint32_t ms;
        float recent;
        int32_t form;
        int32_t remaining;
    };
    // 500 m ahead at a mean of 95 km/h: 25 m a second beyond 5 km/h.
    const Case cases[] = {{0, 95, 2, 500}, {10000, 95, 2, 250}, {30000, 95, 1, 500}, {30000, 5, 2, 500}};
    Settings::instance().WarnsSoundType.set(0);
    for (const Case& c : cases) {
        drive.spoken.clear();
        drive.voiceMs = c.ms;
        drive.recent = c.recent;
        observer = RoadWarningRouteObserver();
        loadWarnings(warningLine(0, 500, 1, 50));
        at(0, 0, 0, 95);
        at(0, 1, 0, 95);
        ASSERT_EQ(drive.spoken.size(), 1u) << c.ms;
        EXPECT_EQ(drive.spoken[0].form, c.form) << c.ms;
        EXPECT_NEAR(drive.spoken[0].distance, c.remaining, 12) << c.ms;
    }
}

TEST_F(RoadWarningAlertsTest, MutedAndUnknownFixesSayNothing)
{
    Settings::instance().WarnsSoundMute.set(true);
    loadWarnings(warningLine(0, 500, 1, 50));
    at(0, 0, 0, 90);
    at(0, 10, 0, 90);
    EXPECT_TRUE(drive.spoken.empty());
    // Muted means no sound channel; the visual channel still shows it.
    EXPECT_TRUE(alerts->currentAlertIsCamera());
    EXPECT_TRUE(alerts->currentAlertMuted());

    // Without an estimate nothing happens; a regained fix starts again.
    drive.hasPosition = false;
    // The earlier warning stays pending, because a position without an estimate leaves the lists
    // as they were.
    at(0, 20, 0, 90);
    EXPECT_EQ(alerts->pending().size(), 1u);
    drive.hasPosition = true;
    drive.regained = true;
    // Without a valid course no warning can be judged as lying ahead, so after the regained
    // position empties the lists, the camera does not come straight back.
    drive.courseValid = false;
    at(0, 30, 0, 90);
    EXPECT_TRUE(alerts->pending().empty());
    EXPECT_EQ(alerts->visual().current(), -1);
}

TEST_F(RoadWarningAlertsTest, PicturesOfTheKinds)
{
    struct Case {
        RoadWarning warning;
        const char16_t* mapIcon;
        const char16_t* panel;
    };
    // The panel joins kinds that the map keeps apart: kinds 0 and 3 share picture 4, and kind 4
    // uses the limit's picture 11. The speed belongs to the panel name of these, but to the map
    // name only for kinds 4 and 11.
    const Case cases[] = {
        {{0, 0, 0, 50, 2, 0}, u"warn_0.png", u"n_warn_4_50.png"},
        {{3, 0, 0, 90, 2, 0}, u"warn_3.png", u"n_warn_4_90.png"},
        {{4, 0, 0, 30, 2, 0}, u"warn_4_30.png", u"n_warn_11_30.png"},
        {{11, 0, 0, 60, 0, 0}, u"warn_11_60.png", u"n_warn_11_60.png"},
        {{7, 0, 0, 0, 2, 0}, u"warn_7.png", u"n_warn_7.png"},
    };
    for (const Case& c : cases) {
        const ImageKey icon = RoadWarningAlerts::mapIconKey(c.warning);
        const ImageKey panel = RoadWarningAlerts::panelIconKey(c.warning);
        EXPECT_EQ(os::String(icon.body.named.name), os::String(c.mapIcon));
        EXPECT_EQ(os::String(panel.body.named.name), os::String(c.panel));
        EXPECT_GE(icon.body.named.id, warningImageBase);
        EXPECT_LT(panel.body.named.id, warningImageBase + warningImageCount);
    }
    // Two speeds of one kind are two pictures, so their ids must differ as their names do.
    EXPECT_NE(RoadWarningAlerts::panelIconKey({0, 0, 0, 50, 2, 0}).body.named.id,
              RoadWarningAlerts::panelIconKey({0, 0, 0, 60, 2, 0}).body.named.id);
}

// The painter of a real frame over a grey canvas.
class RoadWarningDrawingTest : public RoadWarningAlertsTest {
protected:
    // Runs before the base destructor, so the style is released while the settings still exist.
    ~RoadWarningDrawingTest() override { SkinStyle::releaseCurrent(); }
    static constexpr uint32_t ground = 0x808080;
    // The stride is in bytes, and a pixel takes four, hence the division. The mask drops the top
    // byte so that colours compare without their alpha.
    int colourCount(uint32_t colour) const
    {
        int n = 0;
        for (int32_t y = 0; y < canvas.height(); ++y)
            for (int32_t x = 0; x < canvas.width(); ++x)
                n += (canvas.pixels()[size_t(y) * size_t(canvas.stride() / 4) + size_t(x)] & 0xFFFFFF) == colour;
        return n;
    }
    void paint(float zoom)
    {
        const ScreenSize screen{480, 800};
        view = MapView();
        view.setScreenSize(screen, true);
        view.setZoom(screen, metricUnits, MapViewListener::none(), zoom, 0);
        view.setCenter(MapViewListener::none(), metresAt(0, 0));
        view.updatePerspective(screen);
        // Wipes the previous picture, so that the counts after a second paint() belong to that
        // paint alone.
        canvas.fill(0xFF000000u | ground);
        pools.clear();
        frame.reset();
        frame.emplace(pools, nullptr);
        painter.beginFrame(*frame, &canvas, view, os::RefPtr<SkinStyle>(), screenRecord);
        // prepare() comes after beginFrame() has tied the painter to this view and canvas, and the
        // warnings are drawn before endFrame() closes the frame.
        painter.prepare();
        drawRoadWarnings(*alerts, painter);
        painter.endFrame();
    }

    const render::ScreenRecord screenRecord{480, 800, 0};
    os::Canvas canvas{os::Canvas::format32, 480, 800};
    // Declared before frame, which is built on it, so that it is also destroyed after it.
    PointPools pools;
    std::optional<render::FrameContext> frame;
    render::MapPainter painter{screenRecord, nullptr, nullptr};
    MapView view;
};

TEST_F(RoadWarningDrawingTest, ArrowsGreenRedWhenAlerted)
{
    // A one-way camera ahead, a both-ways camera to the east, one without a direction.
    loadWarnings(warningLine(0, 500, 1, 50, 1, 180) + warningLine(3000, 0, 1, 50, 2, 90) +
                 warningLine(-3000, 0, 1, 50, 0, 0));
    // No position has been sent yet, so nothing is alerted and the arrows are all green.
    paint(9.0f);
    const int greenBefore = colourCount(0x00FF00);
    EXPECT_GT(greenBefore, 0);
    EXPECT_EQ(colourCount(0xFF0000), 0);

    drive.withAtlas = false;
    // The camera ahead lies inside its zone; the other two are 3000 m to the sides and stay out of
    // the visual list.
    at(0, 0, 0, 80);
    ASSERT_EQ(alerts->visual().warnings().size(), 1u);
    paint(9.0f);
    // The alerted camera's arrow is drawn again in red over its green one.
    EXPECT_GT(colourCount(0xFF0000), 0);
    EXPECT_LT(colourCount(0x00FF00), greenBefore);

    // Past level 9 nothing is drawn.
    paint(12.0f);
    EXPECT_EQ(colourCount(0x00FF00) + colourCount(0xFF0000), 0);
}

TEST_F(RoadWarningDrawingTest, ArrowsPointAlongTheWarningsAngle)
{
    struct Case {
        int angle;
        int signX;
        int signY;
    };
    // Screen y grows southwards; the arrow is lifted 8 pixels, so only x is tested for east
    // and west, and y for north and south with a margin beyond the lift.
    const Case cases[] = {{45, 1, -1}, {90, 1, 0}, {180, 0, 1}, {270, -1, 0}, {0, 0, -1}, {315, -1, -1}};
    for (const Case& c : cases) {
        loadWarnings(warningLine(0, 0, 1, 50, 1, c.angle));
        paint(9.0f);
        RoadWarning stored;
        ASSERT_TRUE(db->record(0, stored));
        const gfx::Point at = view.mapToScreen(stored.point());
        // The mean position of the green pixels, compared with the warning's own point, shows
        // which way the arrow leans.
        int64_t sx = 0, sy = 0, n = 0;
        for (int32_t y = 0; y < canvas.height(); ++y)
            for (int32_t x = 0; x < canvas.width(); ++x)
                if ((canvas.pixels()[size_t(y) * size_t(canvas.stride() / 4) + size_t(x)] & 0xFFFFFF) == 0x00FF00) {
                    sx += x;
                    sy += y;
                    ++n;
                }
        ASSERT_GT(n, 0) << c.angle;
        const double dx = double(sx) / double(n) - at.x;
        // Adding 8 undoes the lift, so an arrow that points due east or west should give about 0.
        const double dy = double(sy) / double(n) - at.y + 8;
        if (c.signX != 0)
            EXPECT_GT(dx * c.signX, 4.0) << c.angle;
        else
            EXPECT_LT(std::abs(dx), 3.0) << c.angle;
        if (c.signY != 0)
            EXPECT_GT(dy * c.signY, 4.0) << c.angle;
        else
            EXPECT_LT(std::abs(dy), 3.0) << c.angle;
    }
}

TEST_F(RoadWarningDrawingTest, IconsStandOnTheirPointFromTheSkin)
{
    // The built-in skin's pictures through the image cache.
    std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native("Kestrun.qs2"));
    // The cache comes first because the package is constructed with it and fills it with pictures.
    ImageCache cache;
    SkinPackage package(&cache);
    ASSERT_EQ(package.load(os::Path(os::String(u"\\Kestrun.qs2")), ScreenKey{480, 800, 254}, false),
              SkinPackage::loaded);
    drive.images = &cache;
    // A camera without a direction: its icon and nothing else.
    loadWarnings(warningLine(0, 0, 1, 50, 0, 0));
    RoadWarning stored;
    ASSERT_TRUE(db->record(0, stored));
    const ImageRef picture = cache.get(RoadWarningAlerts::mapIconKey(stored));
    ASSERT_TRUE(picture);
    const int32_t w = picture->canvas.width();
    const int32_t h = picture->canvas.height();
    paint(9.0f);
    const gfx::Point at = view.mapToScreen(stored.point());
    int changed = 0;
    int outside = 0;
    for (int32_t y = 0; y < canvas.height(); ++y)
        for (int32_t x = 0; x < canvas.width(); ++x) {
            if ((canvas.pixels()[size_t(y) * size_t(canvas.stride() / 4) + size_t(x)] & 0xFFFFFF) == ground)
                continue;
            ++changed;
            // The picture stands with the middle of its lower edge on the point. One of 20 by 20
            // at (240, 400) covers x 230 to 249 and y 380 to 399.
            outside += x < at.x - w / 2 || x >= at.x - w / 2 + w || y < at.y - h || y >= at.y;
        }
    // An eighth of the picture's area is enough, since its transparent parts leave the ground
    // visible.
    EXPECT_GT(changed, w * h / 8);
    EXPECT_EQ(outside, 0);
    // The cache is local to this test, while drive lives on in the fixture.
    drive.images = nullptr;
}

TEST_F(RoadWarningDrawingTest, TheSpeedLimitHasNoArrows)
{
    loadWarnings("");
    drive.withAtlas = true;
    drive.roadLimit = 60;
    at(0, 0, 0, 80);
    ASSERT_EQ(alerts->visual().warnings().size(), 1u);
    paint(9.0f);
    EXPECT_EQ(colourCount(0xFF0000), 0);
    // The limit is alerted, yet the map keeps its plain ground in all 384,000 pixels: neither
    // arrow nor icon is drawn.
    EXPECT_EQ(colourCount(ground), 480 * 800);
}

}  // namespace roadwarningalertstest
