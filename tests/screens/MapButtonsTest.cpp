// The round map buttons with the built-in skin, a recording map screen and recording
// services: the pictures, numbers and states each service state gives, the zoom buttons'
// touch cycle, the 2D/3D button where the view cannot tilt, the compass sectors, track
// recording during the route demo, and counts out of range from the services. The GPS
// button listens to a real hub fed by a scripted receiver.

#include "gps/GpsFix.h"
#include "render/view/MapView.h"
#include "screens/map/MapButtonHost.h"
#include "support/NullMapButtonServices.h"
#include "screens/map/MapButtons.h"
#include "screens/map/ServiceButtons.h"
#include "support/GpsRecording.h"
#include "support/Text.h"
#include "os/TempDeviceRoot.h"
#include "support/SettingsFileTest.h"
#include "ui/SkinFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/widgets/Label.h"
#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mapbuttonstest {

// The answers are plain fields that a test writes before it asks a button. The tests send no
// change notice after writing one, so a button has to ask the service anew for its pictures,
// caption and state.
class RecordingServices : public NullMapButtonServices {
public:
    bool muted = false;
    bool layer = false;
    int32_t layerStatus = 0;
    int32_t layerLevel = 0;
    bool waiting = false;
    bool task = false;
    int32_t progress = 0;
    int32_t stopReason = 0;
    int64_t products = 0;
    bool contentAtlas = true;
    int64_t unread = 0;
    int32_t friends = 2;
    int64_t news = 0;
    bool weather = false;
    std::u16string weatherPicture;
    bool canReport = true;
    // Stands for Application::toggleTrackRecording: on only when off and no demo runs.
    bool demoRunning = false;
    // These count calls, not effects: a tap during the demo adds to toggles although the setting
    // stays off.
    int toggles = 0;
    int talkLists = 0;
    int roadEventPages = 0;

    bool isMuted() override { return muted; }
    // Works on the real RecordTrack setting, so a record button that reads Settings sees the
    // result. Off without a demo becomes on; on becomes off, demo or not; off during a demo stays
    // off.
    void toggleTrackRecording() override
    {
        ++toggles;
        Settings& settings = Settings::instance();
        settings.RecordTrack.set(!settings.RecordTrack.get() && !demoRunning);
    }
    // Only kind 1 with the layer present gets an answer. Otherwise the result is false and both
    // output values are left untouched, so a caller may use them only after true.
    bool dataLayerStatus(uint32_t kind, int32_t& status, int32_t& level) override
    {
        if (!layer || kind != 1)
            return false;
        status = layerStatus;
        level = layerLevel;
        return true;
    }
    bool updateWaitingToInstall() override { return waiting; }
    // Both numbers are written even when there is no task, so a button must go by the returned
    // value and not by leftovers such as a progress of 4 from an earlier case.
    bool currentUpdateTask(int32_t& p, int32_t& r) override
    {
        p = progress;
        r = stopReason;
        return task;
    }
    int64_t productsWithUpdates() override { return products; }
    bool usesContentAtlas() override { return contentAtlas; }
    int64_t unreadTalks() override { return unread; }
    void openTalkList() override { ++talkLists; }
    int32_t friendsState() override { return friends; }
    int64_t pendingFriendNews() override { return news; }
    // The name is handed out even when the result is false; only the result says whether there is
    // a forecast.
    bool currentWeatherIcon(os::String& picture) override
    {
        picture = os::String(weatherPicture.c_str());
        return weather;
    }
    bool canReportRoadEvent() override { return canReport; }
    void openRoadEventAtReference() override { ++roadEventPages; }
};

// The screen the buttons act on. Each request is only counted or noted, so a test sees exactly
// what a tap asked for without a real menu or map. It is held by the fixture and passed to the
// buttons by reference; the buttons are locals of the tests and go first.
class RecordingMapScreen : public MapButtonHost {
public:
    RecordingServices services;
    MapView view;
    int redraws = 0;
    int zoomsIn = 0;
    int zoomsOut = 0;
    int follows = 0;
    int viewToggles = 0;
    // Menus of every kind go into one list in the order they were opened, so comparing the whole
    // list also proves that no other menu was opened.
    std::vector<std::string> menus;
    std::vector<std::string> hints;
    gfx::Point hintAt;
    int balloons = 0;

    MapButtonServices& buttonServices() override { return services; }
    const MapView& buttonView() const override { return view; }
    void requestButtonRedraw() override { ++redraws; }
    void zoomIn() override { ++zoomsIn; }
    void zoomOut() override { ++zoomsOut; }
    void resumeFollowing() override { ++follows; }
    void toggleMapView() override { ++viewToggles; }
    void showViewMenu() override { menus.push_back("view"); }
    void showSoundMenu() override { menus.push_back("sound"); }
    void showJamsMenu() override { menus.push_back("jams"); }
    void showFriendsMenu() override { menus.push_back("friends"); }
    void showGpsMenu() override { menus.push_back("gps"); }
    void showUpdateMenu(int32_t state) override { menus.push_back("update " + std::to_string(state)); }
    // Every text is kept, but hintAt holds the place of the latest hint only.
    void showHint(int32_t x, int32_t y, const os::String& text) override
    {
        hints.push_back(utf8(text));
        hintAt = {x, y};
    }
    // Takes ownership of the content: reset() deletes the content of an earlier balloon. The
    // position and the last control are ignored.
    void showMessageBalloon(int32_t, int32_t, ui::Control* content, ui::Control*) override
    {
        ++balloons;
        balloon.reset(content);
    }
    std::unique_ptr<ui::Control> balloon;
};

// A new fixture, and with it a new screen, is made for each test, so counters and lists start
// empty. What outlives a test is the Settings and registry singletons, which is why TearDown
// destroys them.
class MapButtonsTest : public BuiltInSkinFixture {
protected:
    void SetUp() override
    {
        // The settings come up before the skin fixture, and TearDown takes things down in the
        // opposite order. Keep the two in step when adding a step here.
        restartSettings("");
        BuiltInSkinFixture::SetUp();
    }
    void TearDown() override
    {
        // The skin goes first, then the registry, then the settings: the reverse of the way they
        // came up.
        BuiltInSkinFixture::TearDown();
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    void restartSettings(const std::string& lines) { restartSettingsFile(root, lines); }
    // For keys that name a picture only: it reads the named part of the key without looking at
    // what kind of key it is.
    static std::string name(const ImageKey& key) { return utf8(os::String(key.body.named.name)); }
    static std::string text(const os::String& s) { return utf8(s); }
    RecordingMapScreen screen;
};

// The picture, pressed picture, number and state of a button, in one line.
template <typename Button>
std::string face(const Button& button)
{
    // Gives for example "mb_sms.png / mb_sms_p.png [3] 1" for three unread messages. An empty
    // caption leaves "[]", so a missing number and a shown zero stay different.
    return utf8(os::String(button.normalImage().body.named.name)) + " / " +
           utf8(os::String(button.pressedImage().body.named.name)) + " [" + utf8(button.caption()) + "] " +
           std::to_string(button.state());
}

// The same line without the bracketed part, for tests that make no claim about the caption:
// "mb_sound_off.png / mb_sound_off_p.png 1".
template <typename Button>
std::string faceWithoutCaption(const Button& button)
{
    return utf8(os::String(button.normalImage().body.named.name)) + " / " +
           utf8(os::String(button.pressedImage().body.named.name)) + " " + std::to_string(button.state());
}

// A hub with one scripted receiver as its default source; the test plays the application
// thread.
struct HubRig {
    // The order of the members matters: the provider is built on the source and the hub on the
    // port, and since members are destroyed in reverse, the hub goes before all that it uses.
    gpstest::CountingPort port;
    gpstest::ScriptedSource source{u"Test GPS"};
    gpstest::FixedProvider provider{source};
    GpsHub hub{&port};

    HubRig()
    {
        // The provider is added before attach(), so the hub already has its source when it is
        // attached.
        hub.addProvider(&provider);
        hub.attach();
    }
    // Runs before any member is destroyed, so the hub is detached while port, source and provider
    // still exist.
    ~HubRig() { hub.detach(); }
    void report(const GpsFix& fix)
    {
        // Reporting is the receiver's half and deliver() the application thread's. Checks straight
        // after report() count on both having run.
        source.reportPosition(fix, 0xFFFFFFFF);
        port.deliver();
    }
};

// The flags are added to those positionFix sets, and the three values are stored whatever the
// flags say. A case can therefore carry 9 satellites without SatellitesValid and check that the
// button does not show them.
GpsFix satelliteFix(uint32_t flags, uint32_t quality, float hdop, uint32_t used)
{
    GpsFix fix = gpstest::positionFix(30.0f, 60.0f);
    fix.flags |= flags;
    fix.quality = quality;
    fix.hdop = hdop;
    fix.satellitesUsed = used;
    return fix;
}

TEST_F(MapButtonsTest, TheGpsButtonShowsTheFixItHadAndNoNumberWhileTheGpsIsOff)
{
    // Declared before the button, so the button is destroyed first and can still leave the hub it
    // listens to.
    HubRig rig;
    SatellitesButton button(nullptr, cache, Settings::instance(), screen, &rig.hub);
    constexpr uint32_t all = GpsFix::QualityValid | GpsFix::HdopValid | GpsFix::SatellitesValid;
    // Off: whatever the last fix said.
    rig.report(satelliteFix(all, 3, 1.0f, 9));
    // The hub has not been started, so a fix of quality 3 with 9 satellites still gives state 0
    // and no number.
    EXPECT_EQ(face(button), "mb_satellites_off.png / mb_satellites_off_p.png [] 0");

    // The start also needs a delivery; without it the cases below could run before the application
    // thread's side has been handled.
    rig.hub.start(&rig.source);
    rig.port.deliver();
    // Quality 3 or 5 with a valid HDOP below 10 gives state 3. A missing or too large HDOP, or
    // quality 2, lowers it to 2; quality 1 or no valid quality gives 1. Apart from that, the
    // satellites flag alone picks the "_n_" pictures and the number, a count of 0 included: it
    // shows as [0].
    struct Case {
        uint32_t flags;
        uint32_t quality;
        float hdop;
        uint32_t used;
        const char* expected;
    } cases[] = {
        {all, 3, 1.0f, 9, "mb_satellites_n_connected.png / mb_satellites_n_connected_p.png [9] 3"},
        {all, 5, 9.99f, 7, "mb_satellites_n_connected.png / mb_satellites_n_connected_p.png [7] 3"},
        // An HDOP of exactly 10 is not good enough.
        {all, 3, 10.0f, 7, "mb_satellites_n_bad.png / mb_satellites_n_bad_p.png [7] 2"},
        {all, 2, 1.0f, 4, "mb_satellites_n_bad.png / mb_satellites_n_bad_p.png [4] 2"},
        {all, 1, 1.0f, 0, "mb_satellites_n_on.png / mb_satellites_n_on_p.png [0] 1"},
        {GpsFix::QualityValid | GpsFix::HdopValid, 3, 1.0f, 9, "mb_satellites_connected.png / mb_satellites_connected_p.png [] 3"},
        {GpsFix::HdopValid, 3, 1.0f, 9, "mb_satellites_on.png / mb_satellites_on_p.png [] 1"},
        {GpsFix::QualityValid, 3, 1.0f, 9, "mb_satellites_bad.png / mb_satellites_bad_p.png [] 2"},
    };
    // One button goes through all the cases, so each fix must fully replace what the one before it
    // showed.
    for (const Case& c : cases) {
        rig.report(satelliteFix(c.flags, c.quality, c.hdop, c.used));
        EXPECT_EQ(face(button), c.expected) << c.expected;
    }
    // The last fix left state 2, and stopping the hub must clear it without a new fix arriving.
    rig.hub.stop();
    rig.port.deliver();
    EXPECT_EQ(face(button), "mb_satellites_off.png / mb_satellites_off_p.png [] 0");
}

TEST_F(MapButtonsTest, TheGpsButtonRedrawsOnlyWhenWhatItShowsChanged)
{
    HubRig rig;
    SatellitesButton button(nullptr, cache, Settings::instance(), screen, &rig.hub);
    rig.hub.start(&rig.source);
    rig.port.deliver();
    constexpr uint32_t all = GpsFix::QualityValid | GpsFix::HdopValid | GpsFix::SatellitesValid;
    rig.report(satelliteFix(all, 3, 1.0f, 8));
    // Starting the hub may have asked for redraws too, so the count is taken as a base and only
    // differences from it are checked.
    const int first = screen.redraws;
    EXPECT_GE(first, 1);
    // The same summary again: no redraw; other position or HDOP alone changes nothing shown.
    GpsFix same = satelliteFix(all, 3, 2.5f, 8);
    // HDOP went from 1.0 to 2.5 and the longitude moved, but 2.5 is still below 10 and the count
    // is still 8, so the button looks as before.
    same.longitude = 31.0f;
    rig.report(same);
    EXPECT_EQ(screen.redraws, first);
    // Only the satellites in use change.
    rig.report(satelliteFix(all, 3, 2.5f, 9));
    // One change of the count, 8 to 9, gives exactly one redraw.
    EXPECT_EQ(screen.redraws, first + 1);
    EXPECT_EQ(text(button.caption()), "9");
    // The fix turns unstable.
    rig.report(satelliteFix(all, 3, 12.0f, 9));
    // 12.0 is past the limit of 10, so state 3 becomes 2 while the count stays 9: again one
    // redraw.
    EXPECT_EQ(screen.redraws, first + 2);
    // Without the satellites flag a different count is no change on its own...
    rig.report(satelliteFix(GpsFix::QualityValid | GpsFix::HdopValid, 3, 12.0f, 9));
    // Losing the satellites flag takes the number away and may itself ask for a redraw. A new base
    // is therefore taken after that fix, and the next one changes only the count, 9 to 3.
    const int unknown = screen.redraws;
    rig.report(satelliteFix(GpsFix::QualityValid | GpsFix::HdopValid, 3, 12.0f, 3));
    EXPECT_EQ(screen.redraws, unknown);
    // ...but the count is taken, so the next fix that knows it compares with it.
    EXPECT_EQ(button.satellitesUsed(), 3u);
}

TEST_F(MapButtonsTest, TheGpsButtonWithoutAHubIsOffAndLeavesTheHubWhenDeleted)
{
    // A null hub is allowed and counts as a GPS that is off.
    SatellitesButton alone(nullptr, cache, Settings::instance(), screen, nullptr);
    EXPECT_EQ(face(alone), "mb_satellites_off.png / mb_satellites_off_p.png [] 0");
    HubRig rig;
    {
        // The inner block ends the button's life while the hub is still running with its source,
        // so leaving the hub is up to the button's destructor.
        SatellitesButton button(nullptr, cache, Settings::instance(), screen, &rig.hub);
        rig.hub.start(&rig.source);
        rig.port.deliver();
    }
    // A fix after the button went reaches nobody.
    const int before = screen.redraws;
    // Quality 3 without an HDOP is state 2 for a button that listens. The redraw count would show
    // a listener left behind, since the screen outlives the button.
    rig.report(satelliteFix(GpsFix::QualityValid, 3, 1.0f, 9));
    EXPECT_EQ(screen.redraws, before);
}

TEST_F(MapButtonsTest, TheJamsButtonFollowsTheLayerStatusAndShowsTheTrafficLevel)
{
    JamsButton button(nullptr, cache, Settings::instance(), screen, JamsButton::trafficLayer);
    // Only the traffic layer's button has a place among the map button kinds; one for layer kind 2
    // answers -1.
    EXPECT_EQ(button.mapControlId(), 5);
    EXPECT_EQ(JamsButton(nullptr, cache, Settings::instance(), screen, 2).mapControlId(), -1);
    RecordingServices& s = screen.services;
    // No layer counts as status 0.
    EXPECT_EQ(face(button), "mb_jam_disabled.png / mb_jam_disabled_p.png [] 4");
    s.layer = true;
    // Status 0 gives state 4, 5 gives 3, 3 gives 1 and 4 gives 2; the other values tried, negative
    // and huge ones included, end in state 0. A level other than zero becomes the caption, and for
    // green and red also picks the "_n_" picture. Yellow with level 2 keeps its plain picture and
    // still has the caption 2.
    struct Case {
        int32_t status;
        int32_t level;
        const char* expected;
    } cases[] = {
        {0, 0, "mb_jam_disabled.png / mb_jam_disabled_p.png [] 4"},
        {5, 7, "mb_jam_n_green.png / mb_jam_n_green_p.png [7] 3"},
        {5, 0, "mb_jam_green.png / mb_jam_green_p.png [] 3"},
        {3, 2, "mb_jam_yellow.png / mb_jam_yellow_p.png [2] 1"},
        {4, 0, "mb_jam_load.png / mb_jam_load_p.png [] 2"},
        {1, 0, "mb_jam_red.png / mb_jam_red_p.png [] 0"},
        {2, 10, "mb_jam_n_red.png / mb_jam_n_red_p.png [10] 0"},
        {-1, 0, "mb_jam_red.png / mb_jam_red_p.png [] 0"},
        {INT32_MAX, 0, "mb_jam_red.png / mb_jam_red_p.png [] 0"},
        // The level is a byte of the layer: 256 is none, -1 is 255.
        {5, 256, "mb_jam_green.png / mb_jam_green_p.png [] 3"},
        {5, -1, "mb_jam_n_green.png / mb_jam_n_green_p.png [255] 3"},
    };
    // The service fields change behind the button's back; it must ask for the layer status again
    // at each call.
    for (const Case& c : cases) {
        s.layerStatus = c.status;
        s.layerLevel = c.level;
        EXPECT_EQ(face(button), c.expected) << c.status << " " << c.level;
    }
    // Turned off is shown with the default settings.
    s.layerStatus = 0;
    // With status 0 the button is in state 4, and it is the setting for that state that decides
    // whether it may be seen.
    button.setHidden(false);
    EXPECT_FALSE(button.isHidden());
}

TEST_F(MapButtonsTest, TheUpdateButtonTakesTheWaitingInstallThenTheTaskThenTheProducts)
{
    UpdateButton button(nullptr, cache, Settings::instance(), screen);
    RecordingServices& s = screen.services;
    // The rows follow the order of the questions. A waiting install wins over a running task and 3
    // products. A task then counts by progress: 0 and 2 are running, 5 is ready to install, and 4
    // is split by the stop reason into paused (1) or error (2 and 4). Only then do the products
    // count. 2147483648 products must still be more than zero, though cut to 32 bits they would be
    // negative, and -1 means none.
    struct Case {
        bool waiting;
        bool task;
        int32_t progress;
        int32_t reason;
        int64_t products;
        const char* expected;
    } cases[] = {
        {false, false, 0, 0, 0, "mb_kestrun_update_idle.png / mb_kestrun_update_idle_p.png 0"},
        {false, false, 0, 0, -1, "mb_kestrun_update_idle.png / mb_kestrun_update_idle_p.png 0"},
        {false, false, 0, 0, int64_t(1) << 31, "mb_kestrun_update_found.png / mb_kestrun_update_found_p.png 5"},
        {true, true, 1, 0, 3, "mb_kestrun_update_install.png / mb_kestrun_update_install_p.png 3"},
        {false, true, 0, 0, 0, "mb_kestrun_update_running.png / mb_kestrun_update_running_p.png 1"},
        {false, true, 2, 0, 0, "mb_kestrun_update_running.png / mb_kestrun_update_running_p.png 1"},
        {false, true, 5, 0, 0, "mb_kestrun_update_install.png / mb_kestrun_update_install_p.png 3"},
        {false, true, 4, 1, 0, "mb_kestrun_update_paused.png / mb_kestrun_update_paused_p.png 2"},
        {false, true, 4, 2, 0, "mb_kestrun_update_error.png / mb_kestrun_update_error_p.png 4"},
        {false, true, 4, 4, 0, "mb_kestrun_update_error.png / mb_kestrun_update_error_p.png 4"},
        // Stopped for another reason, and state 3, fall through to the products.
        {false, true, 4, 5, 1, "mb_kestrun_update_found.png / mb_kestrun_update_found_p.png 5"},
        {false, true, 3, 0, 0, "mb_kestrun_update_idle.png / mb_kestrun_update_idle_p.png 0"},
        {false, true, -7, 0, 0, "mb_kestrun_update_idle.png / mb_kestrun_update_idle_p.png 0"},
    };
    // Every field is written for every case, so nothing left from the row before can decide the
    // result.
    for (const Case& c : cases) {
        s.waiting = c.waiting;
        s.task = c.task;
        s.progress = c.progress;
        s.stopReason = c.reason;
        s.products = c.products;
        EXPECT_EQ(faceWithoutCaption(button), c.expected) << c.expected;
    }
    // Nothing to do: hidden with the default settings.
    s.task = false;
    s.products = 0;
    // setHidden(false) only asks for the button to be shown. The setting for its present state,
    // here 0, has the last word, so isHidden() stays true.
    button.setHidden(false);
    EXPECT_TRUE(button.isHidden());
}

TEST_F(MapButtonsTest, AnUpdateFoundOutsideTheContentAtlasGivesAHintAtTheButtonsCentre)
{
    UpdateButton button(nullptr, cache, Settings::instance(), screen);
    // Odd sizes pin the rounding down: 41 / 2 is 20 and 31 / 2 is 15, so the hint belongs at (121,
    // 65).
    button.setBounds(gfx::Point{101, 50}, ui::ControlSize{41, 31});
    screen.services.products = 1;
    screen.services.contentAtlas = false;
    // One product and no task is state 5. Outside the content atlas this gives the hint in place
    // of the menu.
    button.activate();
    ASSERT_EQ(screen.hints.size(), 1u);
    EXPECT_EQ(screen.hints[0], "Updates available. Go to the \"My kestrun\" menu for details.");
    EXPECT_EQ(screen.hintAt.x, 101 + 20);
    EXPECT_EQ(screen.hintAt.y, 50 + 15);
    EXPECT_TRUE(screen.menus.empty());
    // From here on the same state 5 must open the menu, which is told the state it was opened for.
    screen.services.contentAtlas = true;
    button.activate();
    // The product is taken away and a task stopped for reason 1 put in its place: state 2, the
    // second menu in the list.
    screen.services.products = 0;
    screen.services.task = true;
    screen.services.progress = 4;
    screen.services.stopReason = 1;
    button.activate();
    EXPECT_EQ(screen.menus, (std::vector<std::string>{"update 5", "update 2"}));
}

TEST_F(MapButtonsTest, MessagesAndFriendsShowTheirCountsWithinRange)
{
    MessagesButton messages(nullptr, cache, Settings::instance(), screen);
    FriendsButton friends(nullptr, cache, Settings::instance(), screen);
    RecordingServices& s = screen.services;
    // The count is 64 bits wide and the caption stops at the largest 32-bit number: 2147483648
    // unread shows as 2147483647. A negative count is treated as none.
    struct MessageCase {
        int64_t unread;
        const char* expected;
    } messageCases[] = {
        {0, "mb_sms_none.png / mb_sms_none_p.png [] 0"},
        {3, "mb_sms.png / mb_sms_p.png [3] 1"},
        {-1, "mb_sms_none.png / mb_sms_none_p.png [] 0"},
        {int64_t(1) << 31, "mb_sms.png / mb_sms_p.png [2147483647] 1"},
    };
    for (const MessageCase& c : messageCases) {
        s.unread = c.unread;
        EXPECT_EQ(face(messages), c.expected) << c.unread;
    }
    messages.activate();
    EXPECT_EQ(s.talkLists, 1);

    // The setting comes first: turned off, a working service (1) still gives state 0. Turned on,
    // service states 0 and 2 are trouble, and only with state 1 do the news count, where -1 is the
    // same as no news.
    struct FriendCase {
        bool enabled;
        int32_t state;
        int64_t news;
        const char* expected;
    } friendCases[] = {
        {false, 1, 0, "mb_friends_off.png / mb_friends_off_p.png [] 0"},
        {true, 0, 0, "mb_friends_having_troubles.png / mb_friends_having_troubles_p.png [] 3"},
        {true, 2, 0, "mb_friends_having_troubles.png / mb_friends_having_troubles_p.png [] 3"},
        {true, 1, 0, "mb_friends_on.png / mb_friends_on_p.png [] 1"},
        {true, 1, 2, "mb_friends_having_news.png / mb_friends_having_news_p.png [2] 2"},
        {true, 1, -1, "mb_friends_on.png / mb_friends_on_p.png [] 1"},
    };
    for (const FriendCase& c : friendCases) {
        // Turning the service on or off is a setting, while its state and news come from the
        // services; a case needs both sides.
        Settings::instance().FriendsServiceEnabled.set(c.enabled);
        s.friends = c.state;
        s.news = c.news;
        EXPECT_EQ(face(friends), c.expected) << c.expected;
    }
    // Hidden, the friends button opens nothing.
    friends.setHidden(true);
    // activate() is called directly, past all touch handling, so the button itself has to refuse
    // while hidden. The last case left a working service, so nothing else can be the cause.
    friends.activate();
    EXPECT_TRUE(screen.menus.empty());
    friends.setHidden(false);
    friends.activate();
    EXPECT_EQ(screen.menus, std::vector<std::string>{"friends"});
}

// The counts reach the screen: the skin's pictures of the counted states (unread messages,
// friendship news, satellites in use, the traffic level) have a place for the number (their
// content markers) and differ from the same states' pictures without a number, and the
// button draws its count inside that place and nowhere else. The friends service in trouble
// has a picture of its own, neither the turned-off nor the turned-on one.
TEST_F(MapButtonsTest, TheCountsAreDrawnInThePicturesOfTheirStates)
{
    // The friends service is on and working and the layer is present, so the cases below need to
    // set only their counts.
    RecordingServices& s = screen.services;
    Settings::instance().FriendsServiceEnabled.set(true);
    s.friends = 1;
    s.layer = true;
    MessagesButton messages(nullptr, cache, Settings::instance(), screen);
    FriendsButton friends(nullptr, cache, Settings::instance(), screen);
    HubRig rig;
    SatellitesButton satellites(nullptr, cache, Settings::instance(), screen, &rig.hub);
    rig.hub.start(&rig.source);
    rig.port.deliver();
    JamsButton jams(nullptr, cache, Settings::instance(), screen, JamsButton::trafficLayer);
    constexpr uint32_t all = GpsFix::QualityValid | GpsFix::HdopValid | GpsFix::SatellitesValid;
    // Reads the rectangle row by row with the right and bottom edges left out. The comparison
    // below turns an index back into a point and depends on this order. The rectangle must lie
    // inside the canvas, as nothing is checked here.
    const auto pixels = [](const os::Canvas& canvas, const gfx::Rect& r) {
        std::vector<uint32_t> out;
        for (int32_t y = r.minY; y < r.maxY; ++y)
            for (int32_t x = r.minX; x < r.maxX; ++x)
                out.push_back(canvas.row(y)[x]);
        return out;
    };
    // Each picture is drawn on a new canvas at the place of the button, so two results differ only
    // where the pictures do.
    const auto picture = [&](const ImageKey& key, const gfx::Rect& r) {
        os::Canvas canvas(os::format32, 200, 200);
        drawImageKeyInRect(cache, canvas, r, key, 255);
        return pixels(canvas, r);
    };
    // The counts are set by a function and not up front because cases share a button: three use
    // the satellites and two the jams. Each must set its own state right before it is drawn.
    struct Case {
        const char* what;
        MapButton* button;
        std::function<void()> counts;
        const ImageKey& counted;
        const ImageKey& empty;
    } cases[] = {
        {"three unread messages", &messages, [&] { s.unread = 3; }, namedImage(NamedImage::mb_sms),
         namedImage(NamedImage::mb_sms_none)},
        {"two friendship news", &friends, [&] { s.news = 2; }, namedImage(NamedImage::mb_friends_having_news),
         namedImage(NamedImage::mb_friends_off)},
        {"nine satellites in a good fix", &satellites, [&] { rig.report(satelliteFix(all, 3, 1.0f, 9)); },
         namedImage(NamedImage::mb_satellites_n_connected), namedImage(NamedImage::mb_satellites_connected)},
        {"eleven satellites in an unstable fix", &satellites, [&] { rig.report(satelliteFix(all, 2, 1.0f, 11)); },
         namedImage(NamedImage::mb_satellites_n_bad), namedImage(NamedImage::mb_satellites_bad)},
        {"no satellite and no fix", &satellites, [&] { rig.report(satelliteFix(all, 1, 1.0f, 0)); },
         namedImage(NamedImage::mb_satellites_n_on), namedImage(NamedImage::mb_satellites_on)},
        {"traffic level 7 up to date", &jams, [&] { s.layerStatus = 5; s.layerLevel = 7; },
         namedImage(NamedImage::mb_jam_n_green), namedImage(NamedImage::mb_jam_green)},
        {"traffic level 10 without data", &jams, [&] { s.layerStatus = 1; s.layerLevel = 10; },
         namedImage(NamedImage::mb_jam_n_red), namedImage(NamedImage::mb_jam_red)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.counts();
        // Laid out after the counts are set, so the size read on the next line belongs to the
        // picture now shown.
        c.button->layout();
        c.button->setBounds({10, 10}, c.button->size());
        const gfx::Rect r = c.button->getRect();
        ASSERT_GT(r.width(), 0);
        // If the skin gave both states the same picture, the pixel check further down could still
        // pass, so this is checked on its own.
        EXPECT_NE(picture(c.counted, r), picture(c.empty, r)) << "the state's picture is the empty state's";
        SkinBox box(ImageSize{1, 1});
        // Fills the box for the counted picture at the button's real size; the 1 by 1 it was made
        // with is only a start.
        imageKeyBox(cache, box, c.counted, ImageSize{r.width(), r.height()});
        ASSERT_NE(box.stateMode, SkinBox::StateModeNone) << "no place for the count";
        // Starts as the whole button; the padding then shrinks it to the picture's place for
        // content, where the number has to stay.
        gfx::Rect area = r;
        box.applyPadding(area, 0);
        os::Canvas drawn(os::format32, 200, 200);
        c.button->paint(drawn);
        // The bare picture is the reference: a pixel of the painted button that differs from it
        // was drawn by the count.
        const std::vector<uint32_t> plain = picture(c.counted, r);
        const std::vector<uint32_t> shown = pixels(drawn, r);
        // The loop reads both lists with one index, so different lengths must end the test here.
        ASSERT_EQ(shown.size(), plain.size());
        int32_t inside = 0, outside = 0;
        for (size_t i = 0; i < shown.size(); ++i) {
            if (shown[i] == plain[i])
                continue;
            // Turns the index back into a point. In a button 56 wide with its corner at (10, 10),
            // index 60 is column 4 of row 1, the point (14, 11).
            const int32_t x = r.minX + int32_t(i % size_t(r.width())), y = r.minY + int32_t(i / size_t(r.width()));
            (x >= area.minX && x < area.maxX && y >= area.minY && y < area.maxY ? inside : outside)++;
        }
        // More than ten changed pixels are asked for, so a few stray ones do not pass for a
        // number.
        EXPECT_GT(inside, 10) << "no count drawn";
        EXPECT_EQ(outside, 0);
    }
    // One fixed square of 56 by 56 for all the pictures, so a different size cannot be what makes
    // them differ.
    const gfx::Rect plate{10, 10, 66, 66};
    const std::vector<uint32_t> troubles = picture(namedImage(NamedImage::mb_friends_having_troubles), plate);
    EXPECT_NE(troubles, picture(namedImage(NamedImage::mb_friends_off), plate));
    EXPECT_NE(troubles, picture(namedImage(NamedImage::mb_friends_on), plate));
    EXPECT_NE(picture(namedImage(NamedImage::mb_friends_having_troubles_p), plate),
              picture(namedImage(NamedImage::mb_friends_off_p), plate));
}

TEST_F(MapButtonsTest, ZoomButtonsStepOnThePressAndEveryRepeatAndNotOnTheRelease)
{
    ZoomInButton in(nullptr, cache, Settings::instance(), screen);
    ZoomOutButton out(nullptr, cache, Settings::instance(), screen);
    EXPECT_EQ(in.mapControlId(), 8);
    // What the map screen does with each clicked notification of a touch cycle.
    auto cycle = [&](ZoomButton& button, int repeats) {
        int notified = 0;
        // Plays the map screen: each clicked notification from this button leads to one
        // activate(). Every event must also come back handled, even from a disabled button, or the
        // touch would go on to what lies below.
        auto deliver = [&](ui::ControlEvent& event) {
            for (const auto& n : event.notifications)
                if (n->code == MapControl::clickedNotification && n->sender == &button) {
                    ++notified;
                    button.activate();
                }
            EXPECT_TRUE(event.handled);
        };
        // The press alone already carries a notification, so the zoom starts at once.
        ui::ControlEvent press(ui::ControlEvent::Press);
        button.onPress(press);
        deliver(press);
        EXPECT_EQ(button.isPressed(), !button.isDisabled());
        for (int i = 0; i < repeats; ++i) {
            // Each long press event stands for one repeat and adds one more step while the finger
            // stays down.
            ui::ControlEvent repeat(ui::ControlEvent::LongPress);
            button.onLongPress(repeat);
            deliver(repeat);
        }
        // The click and the release after it go through the same counting but must add nothing:
        // one press and 3 repeats give 4, not 5 or 6.
        ui::ControlEvent click(ui::ControlEvent::Click);
        button.onClick(click);
        deliver(click);
        EXPECT_FALSE(button.isPressed());
        ui::ControlEvent release(ui::ControlEvent::Release);
        button.onRelease(release);
        deliver(release);
        return notified;
    };
    EXPECT_EQ(cycle(in, 0), 1);
    EXPECT_EQ(screen.zoomsIn, 1);
    EXPECT_EQ(cycle(in, 3), 4);
    // The counter runs on through the test: 1 from the first cycle and 4 from this one.
    EXPECT_EQ(screen.zoomsIn, 5);
    EXPECT_EQ(cycle(out, 2), 3);
    EXPECT_EQ(screen.zoomsOut, 3);
    // A disabled button takes the touches and zooms nothing, showing its disabled picture.
    in.setDisabled(true);
    // The checks inside the cycle hold here too: each event is handled, yet the button never looks
    // pressed.
    EXPECT_EQ(cycle(in, 2), 0);
    EXPECT_EQ(name(in.normalImage()), "mb_zoom_in_d.png");
    EXPECT_EQ(screen.zoomsIn, 5);
}

TEST_F(MapButtonsTest, TheViewButtonShowsTheModeAndOffers3DWhereTheViewCanTilt)
{
    ViewModeButton button(nullptr, cache, Settings::instance(), screen);
    EXPECT_EQ(button.mapControlId(), 9);
    MapView& view = screen.view;
    // 90 is the flat view. All three angles are set, so neither the drawn view nor the wanted one
    // is 3D.
    view.tilt = view.requestedTilt = view.savedTilt = 90;
    // The first level from fine to coarse where the tilt table draws every view flat.
    int32_t stuck = -1;
    // The level is searched for and not written down, so the test keeps up with changes to the
    // tilt table.
    for (int32_t level = 0; level <= 28 && stuck < 0; ++level) {
        view.level = level;
        if (!view.tiltAllowed())
            stuck = level;
    }
    // Rejects both -1, no such level found, and 0, since the test also needs the next finer level,
    // stuck - 1.
    ASSERT_GT(stuck, 0);
    view.level = stuck;
    EXPECT_EQ(name(button.normalImage()), "mb_3d_d.png");
    EXPECT_EQ(name(button.pressedImage()), "mb_3d_d.png");
    // With no tilt to offer, a tap neither changes the view nor asks for a redraw.
    button.activate();
    EXPECT_EQ(screen.viewToggles, 0);
    EXPECT_EQ(screen.redraws, 0);

    // The search stopped at the first level without tilt, so the one before it allows tilt.
    view.level = stuck - 1;
    EXPECT_EQ(name(button.normalImage()), "mb_3d.png");
    EXPECT_EQ(name(button.pressedImage()), "mb_3d_p.png");
    button.activate();
    EXPECT_EQ(screen.viewToggles, 1);
    EXPECT_EQ(screen.redraws, 1);
    // The disabled state of the control does not enter into the pictures.
    button.setDisabled(true);
    // Unlike the zoom buttons, this one takes its greyed picture from the view alone.
    EXPECT_EQ(name(button.normalImage()), "mb_3d.png");
    button.setDisabled(false);

    // The 3D view drawn flat at a coarse level is still the 3D view: the button offers 2D.
    view.requestedTilt = view.savedTilt = 40;
    view.level = stuck;
    view.tilt = 90;
    // The drawn angle is 90, but the wanted one is 40, and the button goes by the wanted one.
    // Going by the drawn angle would offer 3D to a user who already chose it.
    EXPECT_EQ(name(button.normalImage()), "mb_2d.png");
    EXPECT_EQ(name(button.pressedImage()), "mb_2d_p.png");
    // Going back to 2D works at this level even though tilting is not allowed there.
    button.activate();
    EXPECT_EQ(screen.viewToggles, 2);
}

TEST_F(MapButtonsTest, TheCompassShowsTheNearestEighthOfATurn)
{
    CompassButton compass(nullptr, cache, Settings::instance(), screen);
    // The rotation is rounded to the nearest multiple of 45, with edges half a sector away: 22 is
    // still 0 and 23 is 45; 337 is 315 and 338 wraps to 0. Whole turns have to come off first, as
    // adding half a sector to INT32_MAX would overflow. INT32_MIN leaves -128, which is 232 and so
    // nearest to 225.
    struct Case {
        int32_t rotation;
        const char* normal;
        const char* pressed;
    } cases[] = {
        {0, "mb_compass_0.png", "mb_compass_0_p.png"},
        {22, "mb_compass_0.png", "mb_compass_0_p.png"},
        {23, "mb_compass_45.png", "mb_compass_45_p.png"},
        {90, "mb_compass_90.png", "mb_compass_90_p.png"},
        {180, "mb_compass_180.png", "mb_compass_180_p.png"},
        {337, "mb_compass_315.png", "mb_compass_315_p.png"},
        {338, "mb_compass_0.png", "mb_compass_0_p.png"},
        {359, "mb_compass_0.png", "mb_compass_0_p.png"},
        {360 + 90, "mb_compass_90.png", "mb_compass_90_p.png"},
        {-45, "mb_compass_315.png", "mb_compass_315_p.png"},
        // -128 and 127 degrees after the whole turns.
        {INT32_MIN, "mb_compass_225.png", "mb_compass_225_p.png"},
        {INT32_MAX, "mb_compass_135.png", "mb_compass_135_p.png"},
    };
    for (const Case& c : cases) {
        screen.view.rotation = c.rotation;
        EXPECT_EQ(name(compass.normalImage()), c.normal) << c.rotation;
        EXPECT_EQ(name(compass.pressedImage()), c.pressed) << c.rotation;
    }
    compass.activate();
    EXPECT_EQ(screen.menus, std::vector<std::string>{"view"});
}

TEST_F(MapButtonsTest, SoundRecordingWeatherAndRoadEventButtonsFollowTheirServices)
{
    SoundButton sound(nullptr, cache, Settings::instance(), screen);
    EXPECT_EQ(faceWithoutCaption(sound), "mb_sound_on.png / mb_sound_on_p.png 0");
    screen.services.muted = true;
    EXPECT_EQ(faceWithoutCaption(sound), "mb_sound_off.png / mb_sound_off_p.png 1");
    // Its effect is checked on the last line of the test, where "sound" must be the only menu
    // opened.
    sound.activate();

    TrackRecordButton record(nullptr, cache, Settings::instance(), screen);
    EXPECT_EQ(faceWithoutCaption(record), "mb_record_off.png / mb_record_off_p.png 1");
    // Off by default while not recording.
    record.setHidden(false);
    EXPECT_TRUE(record.isHidden());
    // The tap goes through the service to the RecordTrack setting, and the button reads its new
    // state, 0, back from there.
    record.activate();
    EXPECT_EQ(faceWithoutCaption(record), "mb_record_on.png / mb_record_on_p.png 0");
    // Asked again because the answer depends on the state: the recording state is shown by
    // default, the idle one is not.
    record.setHidden(false);
    EXPECT_FALSE(record.isHidden());
    record.activate();
    EXPECT_FALSE(Settings::instance().RecordTrack.get());
    // During the route demo a tap never switches recording on.
    screen.services.demoRunning = true;
    record.activate();
    EXPECT_FALSE(Settings::instance().RecordTrack.get());
    // All three taps reach the service and ask for a redraw, including the one in the demo that
    // changed nothing.
    EXPECT_EQ(screen.services.toggles, 3);
    EXPECT_EQ(screen.redraws, 3);

    WeatherButton weather(nullptr, cache, Settings::instance(), screen);
    EXPECT_EQ(name(weather.normalImage()), "mb_weather_none.png");
    EXPECT_EQ(name(weather.pressedImage()), "mb_weather_none_p.png");
    screen.services.weather = true;
    screen.services.weatherPicture = u"mb_weather_clear.png";
    EXPECT_EQ(name(weather.normalImage()), "mb_weather_clear.png");
    // The service names only the normal picture; the pressed one has the same name with "_p"
    // before the extension.
    EXPECT_EQ(name(weather.pressedImage()), "mb_weather_clear_p.png");
    // A picture the skin does not have is no forecast.
    screen.services.weatherPicture = u"no_such_weather.png";
    EXPECT_EQ(name(weather.normalImage()), "mb_weather_none.png");

    RoadEventButton event(nullptr, cache, Settings::instance(), screen);
    EXPECT_EQ(name(event.normalImage()), "mb_event.png");
    event.infoMode = true;
    EXPECT_EQ(name(event.normalImage()), "mb_event_info.png");
    EXPECT_EQ(name(event.pressedImage()), "mb_event_info_p.png");
    event.activate();
    EXPECT_EQ(screen.services.roadEventPages, 1);
    // When reporting is not possible the button opens no page and adds no rectangle of its own.
    screen.services.canReport = false;
    event.activate();
    EXPECT_EQ(screen.services.roadEventPages, 1);
    os::Vector<gfx::Rect> rects;
    event.collectRects(rects);
    EXPECT_EQ(rects.size(), 0u);

    AutoPositionButton follow(nullptr, cache, Settings::instance(), screen);
    follow.activate();
    EXPECT_EQ(screen.follows, 1);
    EXPECT_EQ(screen.menus, std::vector<std::string>{"sound"});
}

TEST_F(MapButtonsTest, JamsInformationIsAHintWithoutDetailAndABalloonWithIt)
{
    JamsButton button(nullptr, cache, Settings::instance(), screen, JamsButton::trafficLayer);
    button.setBounds(gfx::Point{10, 20}, ui::ControlSize{50, 50});
    // The button takes the size of its picture's body.
    const gfx::Rect r = button.getRect();
    // Guards the centre worked out below, which would mean little for an empty or one pixel wide
    // button.
    ASSERT_GT(r.maxX - r.minX, 1);
    // No detail text, so the title alone goes out as a hint at the button's centre.
    button.showInfo(u"You can't send info to server too often.", os::String());
    ASSERT_EQ(screen.hints.size(), 1u);
    EXPECT_EQ(screen.hints[0], "You can't send info to server too often.");
    EXPECT_EQ(screen.hintAt.x, 10 + (r.maxX - r.minX) / 2);
    EXPECT_EQ(screen.hintAt.y, 20 + (r.maxY - r.minY) / 2);
    EXPECT_EQ(screen.balloons, 0);
    // With a detail the title and the detail become the content of a balloon, which the recording
    // screen keeps for the checks below.
    button.showInfo(u"Up to date", u"Updated 5 minutes ago");
    EXPECT_EQ(screen.balloons, 1);
    // The title on one line, sized to its text; the detail as wide as the title, wrapped
    // at its spaces only (at most three lines for its four words, not a few letters a line).
    std::vector<ui::Label*> labels;
    // Walks the content depth first, parent before children, so the labels come out in tree order;
    // the checks below take the first as the title and the second as the detail. It is a
    // std::function because it has to call itself.
    std::function<void(ui::Control*)> collect = [&](ui::Control* c) {
        if (auto* label = dynamic_cast<ui::Label*>(c))
            labels.push_back(label);
        for (uint32_t i = 0; i < c->childCount(); ++i)
            collect(c->child(i));
    };
    ASSERT_TRUE(screen.balloon);
    collect(screen.balloon.get());
    ASSERT_EQ(labels.size(), 2u);
    Font* titleFont = SkinStyle::current()->font(6);
    Font* detailFont = SkinStyle::current()->font(4);
    ASSERT_TRUE(titleFont && detailFont);
    const os::String title(u"Up to date");
    EXPECT_EQ(labels[0]->height(), titleFont->lineHeight());
    // Compared with "at least", as the label may be wider than its text but must not cut it.
    EXPECT_GE(labels[0]->width(), titleFont->measureText(title.c_str(), title.length(), true).width);
    EXPECT_EQ(labels[1]->width(), labels[0]->width());
    // Held to the title's width, the detail must wrap between words; broken inside words it would
    // need more than three lines.
    EXPECT_LE(labels[1]->height(), 3 * detailFont->lineHeight());
}

} // namespace mapbuttonstest
