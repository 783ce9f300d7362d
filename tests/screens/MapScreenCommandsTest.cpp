// The map screen's own commands, its quick menus by state and the key handler of the main
// pages on a real map screen with recording services and the test's clock.

#include "support/PageContextFixture.h"
#include "support/NullMapScreenHost.h"
#include "support/NullMapCommands.h"
#include "TestApplication.h"

#include "os/TempDeviceRoot.h"
#include "os/formats/MOFile.h"
#include "os/sys/TickCount.h"
#include "os/text/Locale.h"
#include "os/text/Translator.h"
#include "render/overlays/OverlaySources.h"
#include "render/overlays/RouteSession.h"
#include "render/view/MapView.h"
#include "screens/map/KeyBindings.h"
#include "screens/map/MapCommand.h"
#include "screens/map/MapCommandServices.h"
#include "screens/map/MapControl.h"
#include "screens/map/MapScreen.h"
#include "screens/map/MapScreenHost.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "support/PopupIcons.h"
#include "support/ScreenHarness.h"
#include "support/Text.h"
#include "support/Tools.h"
#include "ui/SkinFixture.h"
#include "ui/menus/PagedIconMenu.h"
#include "ui/menus/PopupMenu.h"
#include "ui/controls/ControlEvent.h"
#include "ui/settings/Settings.h"
#include "support/MapScreenTestPeer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace mapscreencommandstest {

using Page = MapCommandServices::Page;
using Update = MapCommandServices::Update;

class QuietHost : public NullMapScreenHost {
public:
    void initMapData() override {}
    void afterFirstFrame() override {}
    void onFirstFrame() override {}
    MapViewListener& positionStore() override { return MapViewListener::none(); }
    void closeMaps() override {}
};

class StubSources : public render::OverlaySources {
public:
    Map* globalMap() const override { return nullptr; }
};

class ClockedApplication : public TestApplication {
public:
    int32_t addTimer(uint32_t interval, os::TimerListener* listener) override { return clock.add(interval, listener); }
    void removeTimer(int32_t& id) override { clock.remove(id); }
    void postMessage(int32_t id, uintptr_t payload) override { posted.push_back({id, payload}); }
    ManualClock clock;
    std::vector<std::pair<int32_t, uintptr_t>> posted;
};

class RecordingServices : public NullMapCommands {
public:
    bool open(Page page, uint8_t*) override
    {
        log.push_back("open" + std::to_string(int(page)));
        return false;
    }
    bool askYesNo(const os::String& question) override
    {
        log.push_back("ask " + utf8(question));
        return yes;
    }
    bool gpsRunning() override { return gps; }
    void toggleGps(bool store) override
    {
        log.push_back(std::string("gps") + (store ? "+" : "-"));
        gps = !gps;
    }
    void update(Update what) override { log.push_back("update" + std::to_string(int(what))); }
    bool hasMapUpdate() override { return mapUpdate; }
    bool hasProgramUpdate() override { return programUpdate; }
    bool jamsLayerExists() override { return jams; }
    bool jamsLayerOn() override { return jams; }
    int32_t friendsState() override { return friends; }
    uint32_t pendingFriendRequests() override { return requests; }
    bool referencePoint(int32_t& x, int32_t& y) override
    {
        x = cursorX;
        y = cursorY;
        return true;
    }
    void createWaypointAt(int32_t x, int32_t y, float) override
    {
        log.push_back("waypoint " + std::to_string(x) + "," + std::to_string(y));
    }
    void useRoutePoint(RoutePoint use, const route::RoadPosition& point) override
    {
        log.push_back("route" + std::to_string(int(use)) + " " + std::to_string(point.point.x) + "," +
                      std::to_string(point.point.y));
    }
    bool runKeyAction(int32_t action) override
    {
        log.push_back("action" + std::to_string(action));
        return true;
    }
    int32_t nightMode() override { return night; }
    int32_t previousNightMode() override { return previousNight; }
    bool hasActiveRoute() override { return route; }
    bool routeNotReady() override { return !route; }
    uint32_t routeLegCount() override { return legs; }
    void recalculateRoute() override { log.push_back("recalculate"); }
    void recalculateFromStart() override { log.push_back("recalculateFromStart"); }

    std::vector<std::string> log;
    bool yes = false, gps = false, mapUpdate = false, programUpdate = false, jams = false, route = false;
    uint32_t legs = 0;
    int32_t friends = 2;
    int32_t night = 1, previousNight = 1;
    uint32_t requests = 0;
    int32_t cursorX = 0, cursorY = 0;
};

// A map screen whose menus are looked at instead of being run.
class InspectedMapScreen : public MapScreen {
public:
    using MapScreen::MapScreen;
    void runMenu(Window& menu) override
    {
        auto& window = dynamic_cast<ui::MenuWindow&>(menu);
        std::string items = utf8(window.panel().title()) + ":";
        for (uint32_t i = 0; i < window.panel().itemCount(); ++i) {
            const ui::IconMenuItem& item = window.panel().item(i);
            items += utf8(item.caption) + (item.disabled ? "-" : "") + ";";
        }
        menus.push_back(items);
        if (iconCache && dynamic_cast<ui::PopupMenu*>(&menu))
            for (const std::string& fault : popupIconsOutOfTheColumn(*iconCache, window.panel()))
                iconFaults.push_back(utf8(window.panel().title()) + " " + fault);
    }
    std::vector<std::string> menus;
    // Set: the icons of every popup menu run are measured against its Cancel icon.
    ImageCache* iconCache = nullptr;
    std::vector<std::string> iconFaults;
};

class MapScreenCommandsTest : public BuiltInSkinFixture {
protected:
    void SetUp() override
    {
        BuiltInSkinFixture::SetUp();
        mapPages.modal.runInApplication();
        globalMapView() = MapView();
        render::setOverlaySources(&sources);
        Settings& settings = Settings::instance();
        settings.MapView.set(0);
        settings.MapOrientation.set(0);
        settings.MapZoom.set(8);
        settings.KeyBinds.set(os::ByteBuffer());
        settings.ClockFormat24H.set(true);
        settings.FriendsServiceEnabled.set(true);
        screen.reset(new InspectedMapScreen(mapPages.context(), &host));
        screen->setCommandServices(&services);
        screen->motion().setDpi(254);
        screen->onCreate();
        screen->layout(240, 320);
        screen->onShown();
        canvas.reset(new os::Canvas(os::Canvas::format32, 240, 320));
        screen->drawMap(*canvas);
    }
    void TearDown() override
    {
        screen.reset();
        render::setOverlaySources(nullptr);
        BuiltInSkinFixture::TearDown();
    }
    std::string command(uint16_t id)
    {
        services.log.clear();
        uint8_t close = 1;
        screen->onMenuCommand(id, close);
        std::string out;
        for (const std::string& call : services.log)
            out += (out.empty() ? "" : " ") + call;
        return out;
    }
    std::string lastMenu() const { return screen->menus.empty() ? std::string() : screen->menus.back(); }
    bool key(uint32_t code, bool down) { return screen->onKeyEvent(uint16_t(code << 8), down, 0); }

    FakeHost fakeHost;
    HostScope scope{fakeHost};
    ClockedApplication app;
    StubSources sources;
    QuietHost host;
    // The map screen opens its pages in the test application's modal loop.
    test_support::PageContextFixture mapPages{cache};
    RecordingServices services;
    std::unique_ptr<InspectedMapScreen> screen;
    std::unique_ptr<os::Canvas> canvas;
};

TEST_F(MapScreenCommandsTest, TheMapScreensOwnCommands)
{
    // The clock command twice returns the setting to its first value.
    command(Command::ClockFormat);
    EXPECT_FALSE(Settings::instance().ClockFormat24H.get());
    command(Command::ClockFormat);
    EXPECT_TRUE(Settings::instance().ClockFormat24H.get());
    // Stop Route Guidance (offered with a route): with the auto-GPS byte clear the GPS
    // stays; with it set and the GPS stopped it goes on once and the byte clears. Without a
    // route the command is refused and the byte stays.
    services.route = false;
    screen->autoGps = 1;
    EXPECT_EQ(command(Command::StopGuidance), "");
    EXPECT_EQ(screen->autoGps, 1);
    screen->autoGps = 0;
    services.route = true;
    EXPECT_EQ(command(Command::StopGuidance), "");
    screen->autoGps = 1;
    EXPECT_EQ(command(Command::StopGuidance), "gps+");
    EXPECT_EQ(screen->autoGps, 0);
    EXPECT_EQ(command(Command::StopGuidance), "");
    // Cancel download answered No changes nothing; Yes cancels both downloads.
    services.yes = false;
    EXPECT_EQ(command(Command::CancelDownload), "ask Do you really want to cancel download?");
    services.yes = true;
    EXPECT_EQ(command(Command::CancelDownload), "ask Do you really want to cancel download? update7 update8");
    // Install only hands what was downloaded to its controller; nothing downloaded, nothing.
    EXPECT_EQ(command(Command::InstallUpdate), "");
    services.programUpdate = true;
    EXPECT_EQ(command(Command::InstallUpdate), "update2");
    // Details without an update and without a running map update opens nothing.
    services.programUpdate = false;
    EXPECT_EQ(command(Command::DownloadDetails), "");
    // The friends switch turns the setting and the service the other way.
    command(Command::ToggleFriends);
    EXPECT_FALSE(Settings::instance().FriendsServiceEnabled.get());
    // Track Up stores the orientation.
    command(Command::TrackUp);
    EXPECT_EQ(Settings::instance().MapOrientation.get(), 1);
    command(Command::NorthUp);
    EXPECT_EQ(Settings::instance().MapOrientation.get(), 0);
    // Update now and the information without a jams layer do nothing; with the layer on the
    // information is a message.
    EXPECT_EQ(command(Command::UpdateJamsNow), "");
    app.posted.clear();
    command(Command::JamsInformation);
    EXPECT_TRUE(app.posted.empty());
    services.jams = true;
    command(Command::JamsInformation);
    EXPECT_EQ(app.posted, (std::vector<std::pair<int32_t, uintptr_t>>{{32, 0}}));
    services.jams = false;
    // Ids outside both tables and the page commands' own ids run without a map-screen part.
    EXPECT_EQ(command(0x1033), "");
    EXPECT_EQ(command(0xFFFF), "");
}

TEST_F(MapScreenCommandsTest, QuickMenusByState)
{
    // The traffic-jam layer missing: Update now and Information disabled, Turn on offered.
    screen->showJamsMenu();
    EXPECT_EQ(lastMenu(), "Traffic jams:Update now-;Turn on;Settings;Information-;");
    services.jams = true;
    screen->showJamsMenu();
    EXPECT_EQ(lastMenu(), "Traffic jams:Update now;Turn off;Settings;Information;");
    // Friends enabled but offline: Turn off and Settings usable, the other three disabled.
    services.friends = 0;
    screen->showFriendsMenu();
    EXPECT_EQ(lastMenu(), "Select action:Turn off;Friends-;Find friends-;Friendship requests-;Settings;");
    services.friends = 1;
    services.requests = 3;
    screen->showFriendsMenu();
    EXPECT_EQ(lastMenu(), "Select action:Turn off;Friends;Find friends;Friendship requests (3);Settings;");
    // In state 3 the update menu holds only Install; state 0 the market.
    screen->showUpdateMenu(3);
    EXPECT_EQ(lastMenu(), "My Kestrun:Install;");
    screen->showUpdateMenu(5);
    EXPECT_EQ(lastMenu(), "My Kestrun:Update all;All products;My products;Updates;");
    screen->showUpdateMenu(9);
    EXPECT_EQ(lastMenu(), "My Kestrun:");
    // The map course-up and not turned by hand: the view menu offers North Up.
    Settings::instance().MapOrientation.set(1);
    screen->showViewMenu();
    EXPECT_EQ(lastMenu().rfind("Compass:North Up;Panoramic view (3D);", 0), 0u) << lastMenu();
    Settings::instance().MapOrientation.set(0);
    screen->showViewMenu();
    EXPECT_EQ(lastMenu().rfind("Compass:Track Up;", 0), 0u) << lastMenu();
    screen->showGpsMenu();
    EXPECT_EQ(lastMenu(), "Satellites:GPS on;Satellites;Settings;");
    MapScreenTestPeer::showClockMenu(*screen);
    EXPECT_EQ(lastMenu(), "Clock format:12 hour format;");
}

TEST_F(MapScreenCommandsTest, EveryQuickMenuIconTakesThePopupRowsIconColumn)
{
    screen->iconCache = &cache;
    // Each quick menu in the states that change its items.
    for (bool jams : {false, true}) {
        services.jams = jams;
        screen->showJamsMenu();
    }
    for (int32_t friends : {0, 1}) {
        services.friends = friends;
        screen->showFriendsMenu();
    }
    for (int32_t state = 0; state <= 5; ++state)
        screen->showUpdateMenu(state);
    for (bool gps : {false, true}) {
        services.gps = gps;
        screen->showGpsMenu();
    }
    screen->showSoundMenu();
    MapScreenTestPeer::showClockMenu(*screen);
    // The view menu: both orientations, top-down and tilted, and the night choices Auto
    // and Night under the day style, Day under the night style.
    for (int32_t orientation : {0, 1})
        for (int32_t tilt : {90, 40}) {
            Settings::instance().MapOrientation.set(orientation);
            globalMapView().tilt = tilt;
            for (int32_t previous : {2, 3}) {
                services.previousNight = previous;
                screen->showViewMenu();
            }
        }
    globalMapView().tilt = 90;
    services.night = 2;
    services.previousNight = 3;
    SkinStyle::setVariant(false);
    ASSERT_TRUE(SkinStyle::select(*package, 0, false));
    screen->showViewMenu();
    SkinStyle::setVariant(true);
    ASSERT_TRUE(SkinStyle::select(*package, 1, false));
    EXPECT_NE(lastMenu().find("Day skin"), std::string::npos) << lastMenu();
    for (bool route : {false, true}) {
        services.route = route;
        services.legs = 2;
        ui::ControlNotification click(MapControl::clickedNotification, MapScreenTestPeer::timeLeftGauge(*screen));
        screen->onNotify(MapScreenTestPeer::timeLeftGauge(*screen), click);
    }
    ASSERT_FALSE(screen->menus.empty());
    EXPECT_EQ(screen->iconFaults, std::vector<std::string>{});
}

TEST_F(MapScreenCommandsTest, RouteGaugesAndTheManoeuvrePanelOpenTheRoutePopupAndOtherControlsDoNot)
{
    struct Case {
        bool route;
        uint32_t legs;
        const char* menu;
    };
    for (const Case& c : {Case{false, 0, "Route:Stop Route Guidance-;Go Next Via Point-;Avoid-;Show route-;Settings;"},
                          Case{true, 1, "Route:Stop Route Guidance;Avoid;Demo route;Go Next Via Point-;Show route;Settings;"},
                          Case{true, 2, "Route:Stop Route Guidance;Avoid;Demo route;Go Next Via Point;Show route;Settings;"}}) {
        services.route = c.route;
        services.legs = c.legs;
        for (MapControl* control :
             {MapScreenTestPeer::timeLeftGauge(*screen), MapScreenTestPeer::distanceGauge(*screen),
              MapScreenTestPeer::arrivalGauge(*screen), MapScreenTestPeer::manoeuvrePanel(*screen)}) {
            ASSERT_TRUE(control);
            screen->menus.clear();
            ui::ControlNotification click(MapControl::clickedNotification, control);
            screen->onNotify(control, click);
            EXPECT_EQ(lastMenu(), c.menu);
            EXPECT_EQ(screen->menus.size(), 1u);
        }
    }
    // The clock keeps its own menu, and the warning sign opens none.
    screen->menus.clear();
    ui::ControlNotification clock(MapControl::clickedNotification, MapScreenTestPeer::statusClock(*screen));
    screen->onNotify(MapScreenTestPeer::statusClock(*screen), clock);
    EXPECT_EQ(lastMenu(), "Clock format:12 hour format;");
    screen->menus.clear();
    ui::ControlNotification warning(MapControl::clickedNotification, MapScreenTestPeer::warningSign(*screen));
    screen->onNotify(MapScreenTestPeer::warningSign(*screen), warning);
    EXPECT_TRUE(screen->menus.empty());
}

TEST(MapScreenNightModes, TheNextSkinModeByTheAppliedAndThePreviousOne)
{
    struct Case {
        int32_t applied, previous;
        bool dayShown;
        int32_t next;
    } cases[] = {
        {1, 1, false, 2}, {1, 2, false, 3}, {2, 1, false, 3}, {2, 3, false, 1},
        {3, 1, true, 2},  {3, 1, false, 1}, {0, 1, false, 0}, {7, 2, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapScreenTestPeer::nextNightMode(c.applied, c.previous, c.dayShown), c.next)
            << c.applied << "/" << c.previous;
}

TEST_F(MapScreenCommandsTest, FriendRequestsFormattedByTheCatalogue)
{
    if (!onPath("msgfmt"))
        GTEST_SKIP() << "msgfmt (GNU gettext) is not on PATH; scripts/setup installs it";
    const std::string folder = root.native("lang");
    root.makeFolder(folder);
    std::ofstream(folder + "/de_DE.po") << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                                           "msgid \"Friendship requests (%d)\"\nmsgstr \"Anfragen: %d offen\"\n\n"
                                           "msgid \"Select action\"\nmsgstr \"Aktion\"\n";
    ASSERT_EQ(run("msgfmt -o " + quote(folder + "/de_DE.mo") + " " + quote(folder + "/de_DE.po")), 0);
    os::Locale& locale = *os::Locale::instance();
    const uint16_t saved = locale.languageId();
    locale.setLanguage(1031);
    ASSERT_TRUE(os::Translator::instance().load(locale, os::MOFileFolder(os::Path(os::String(u"\\lang")))));
    services.friends = 1;
    services.requests = 3;
    screen->showFriendsMenu();
    locale.setLanguage(saved);
    os::Translator::instance().load(locale, os::MOFileFolder(os::Path(os::String(u"\\lang"))));
    EXPECT_EQ(lastMenu(), "Aktion:Turn off;Friends;Find friends;Anfragen: 3 offen;Settings;");
}

TEST_F(MapScreenCommandsTest, KeysRunTheirBoundActions)
{
    // A key bound to nothing changes nothing and is not handled.
    const int32_t level = screen->view().level;
    EXPECT_FALSE(key(65, true));
    EXPECT_FALSE(key(65, false));
    EXPECT_EQ(screen->view().level, level);
    // Up goes down: zoom in.
    EXPECT_TRUE(key(38, true));
    EXPECT_EQ(screen->view().level, level - 1);
    // Tab goes to the next page: the route page refuses, the dashboard opens with the way
    // back to the map.
    app.posted.clear();
    EXPECT_TRUE(key(9, false));
    EXPECT_EQ(app.posted, (std::vector<std::pair<int32_t, uintptr_t>>{{17, Command::ShowMap}}));
    // An action rebound to another key: Tab now opens the main menu (action 20).
    screen->keyBindings().keyBindings()[33].key = -1;
    screen->keyBindings().keyBindings()[20].key = 7;
    EXPECT_TRUE(key(9, false));
    EXPECT_EQ(lastMenu().rfind("Main menu:", 0), 0u) << lastMenu();
}

TEST_F(MapScreenCommandsTest, HoldingEnterForASecondStoresAWaypointAtTheCursor)
{
    services.cursorX = 1234;
    services.cursorY = -5678;
    EXPECT_FALSE(key(13, true));
    // Pressed again while the timer runs: handled, nothing new starts.
    EXPECT_TRUE(key(13, true));
    app.clock.advance(999);
    EXPECT_TRUE(services.log.empty());
    app.clock.advance(1);
    EXPECT_EQ(services.log, (std::vector<std::string>{"waypoint 1234,-5678"}));
    key(13, false);
    // Released within the second: no waypoint.
    services.log.clear();
    key(13, true);
    app.clock.advance(500);
    key(13, false);
    app.clock.advance(2000);
    EXPECT_TRUE(services.log.empty());
}

TEST_F(MapScreenCommandsTest, AHeldZoomKeyZoomsAtMostFiveTimesASecond)
{
    Settings::instance().MapZoom.set(20);
    screen->motion().setScaleLevel(20, false);
    const int32_t start = screen->view().level;
    // The key's repeats arrive as fast as they come for a second.
    const uint32_t begin = os::tickCount();
    int presses = 0;
    while (os::tickCount() - begin < 1000) {
        key(38, true);
        ++presses;
    }
    EXPECT_GT(presses, 5);
    // The first press and then at most one every 200 ms.
    EXPECT_LE(start - screen->view().level, 6);
    EXPECT_GE(start - screen->view().level, 1);
}

TEST_F(MapScreenCommandsTest, ContextCommandsOnTheMarkersPoint)
{
    // With the marker hidden only the find and main menus open.
    for (int32_t c : {10, 14, 15, 16, 17, 18, 19, 20})
        EXPECT_FALSE(screen->executeContextCommand(c)) << c;
    EXPECT_TRUE(screen->executeContextCommand(21));
    EXPECT_EQ(lastMenu().rfind("Find:", 0), 0u);
    EXPECT_TRUE(screen->executeContextCommand(22));
    EXPECT_EQ(lastMenu().rfind("Main menu:", 0), 0u);
    auto mark = [&] {
        screen->marker().setPoint(gfx::Point{1000, 2000}, nullptr);
        screen->marker().setHidden(false);
    };
    mark();
    // 10 is 14: the point page.
    services.log.clear();
    EXPECT_TRUE(screen->executeContextCommand(10));
    EXPECT_TRUE(screen->executeContextCommand(14));
    EXPECT_EQ(services.log, (std::vector<std::string>{"open" + std::to_string(int(Page::PointPage)),
                                                      "open" + std::to_string(int(Page::PointPage))}));
    // The point is taken before the cursor actions drop it.
    services.log.clear();
    EXPECT_TRUE(screen->executeContextCommand(17));
    EXPECT_EQ(services.log, (std::vector<std::string>{"route2 1000,2000"}));
    EXPECT_TRUE(screen->marker().isHidden());
    // A start point while the GPS runs: declined refuses; accepted switches it off first.
    mark();
    services.gps = true;
    services.yes = false;
    services.log.clear();
    EXPECT_FALSE(screen->executeContextCommand(15));
    EXPECT_EQ(services.log, (std::vector<std::string>{"ask Turn off GPS?"}));
    services.yes = true;
    services.log.clear();
    EXPECT_TRUE(screen->executeContextCommand(15));
    EXPECT_EQ(services.log, (std::vector<std::string>{"ask Turn off GPS?", "gps+", "route0 1000,2000"}));
    EXPECT_EQ(screen->gpsOffForStart, 1);
    // With a route, the new start recalculates it from there.
    mark();
    services.gps = false;
    services.route = true;
    services.log.clear();
    EXPECT_TRUE(screen->executeContextCommand(15));
    EXPECT_EQ(services.log, (std::vector<std::string>{"route0 1000,2000", "recalculateFromStart"}));
    services.route = false;
    // During a route demo the question is about the demo, never about the GPS.
    mark();
    services.gps = true;
    services.yes = false;
    screen->setRouteDemoRunning(true);
    services.log.clear();
    EXPECT_TRUE(screen->executeContextCommand(15));
    EXPECT_EQ(services.log, (std::vector<std::string>{"ask Stop route demo?"}));
    screen->setRouteDemoRunning(false);
}

}  // namespace mapscreencommandstest
