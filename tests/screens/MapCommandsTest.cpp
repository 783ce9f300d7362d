// The map page's commands with recording services: what each command opens or changes,
// whether the menu closes and the map comes to the front, the return paths through the
// menus, the menus' items by state and the quick menus of the map screen.

#include "support/NullMapCommands.h"
#include "TestApplication.h"

#include "render/view/MapView.h"
#include "screens/map/MapCommand.h"
#include "screens/map/MapCommandServices.h"
#include "screens/map/MapMenus.h"
#include "screens/map/MapPage.h"
#include "skin/images/ImageKey.h"
#include "support/Text.h"
#include "ui/SkinFixture.h"
#include "ui/menus/IconMenuPanel.h"
#include "ui/menus/PopupMenu.h"
#include "ui/settings/Settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace mapcommandstest {

using Page = MapCommandServices::Page;

// Captions, titles and questions are compared as UTF-8, so a failed check prints them as readable
// text.
std::string narrow(const os::String& text)
{
    return utf8(text);
}

// Every call as a word in the log; pages answer from the table.
class RecordingServices : public NullMapCommands {
public:
    // Logs the page number, then answers from the tables. The caller's close is written only for
    // pages listed in closeAnswers, so for the other pages the command's own value of close shows
    // through in the tests.
    bool open(Page page, uint8_t* close) override
    {
        log.push_back("open" + std::to_string(int(page)));
        // close may be null. The count check also keeps operator[] from inserting a zero entry,
        // which would make the next opening of the same page overwrite close.
        if (close && closeAnswers.count(page))
            *close = closeAnswers[page];
        // The callback runs before answers is read, so it can set the answer of the very call in
        // progress; the language test counts its changes this way.
        if (onOpen)
            onOpen(page);
        return answers.count(page) ? answers[page] : false;
    }
    bool askYesNo(const os::String& question) override
    {
        log.push_back("ask " + narrow(question));
        return yes;
    }
    // The state queries leave no word in the log, so filling a menu does not disturb the expected
    // strings, which hold actions only.
    bool hasActiveRoute() override { return route; }
    bool routeNotReady() override { return notReady; }
    bool avoidImpossible() override { return noAvoid; }
    uint32_t routeLegCount() override { return legs; }
    void clearRoute() override { log.push_back("clearRoute"); }
    void recalculateRoute() override { log.push_back("recalculate"); }
    void recalculateFromStart() override { log.push_back("recalculateFromStart"); }
    bool importRoute() override
    {
        log.push_back("import");
        return imported;
    }
    void setNightMode(int32_t mode) override { log.push_back("night" + std::to_string(mode)); }
    // Both numbers are joined without a separator, so quit(0, 0) reads "quit00" in the table.
    void quit(int32_t a, int32_t b) override { log.push_back("quit" + std::to_string(a) + std::to_string(b)); }
    bool isMapOpen() override { return mapOpen; }
    int32_t friendsState() override { return friends; }

    std::vector<std::string> log;
    // The scripted answers last for the whole test: run() clears the log but leaves these maps
    // alone.
    std::map<Page, bool> answers;
    std::map<Page, uint8_t> closeAnswers;
    std::function<void(Page)> onOpen;
    // The defaults describe an open map without a route, whose route is not ready; the command
    // table runs in this state.
    bool yes = true, route = false, notReady = true, noAvoid = false, imported = false, mapOpen = true;
    uint32_t legs = 0;
    int32_t friends = 1;
};

// Keeps posted messages in a list instead of handing them to the application's queue, so a test
// can compare their ids and payloads. run() does not clear the list, so it grows over a whole
// test.
class PostingApplication : public TestApplication {
public:
    void postMessage(int32_t id, uintptr_t payload) override { postedPayloads.push_back({id, payload}); }
    std::vector<std::pair<int32_t, uintptr_t>> postedPayloads;
};

// A map page that draws nothing, records the title of each menu it is asked to run and counts how
// often the map is brought to the front. The onRun callback replaces the real menu loop, which
// lets a test act as the user inside the menu.
class TestMapPage : public MapPage {
public:
    explicit TestMapPage(MainPageState& state)
        : MapPage(Settings::instance(), state, MainPageState::mapPage, os::String(u"Map"))
    {
    }
    bool closesOnUnwind() override { return false; }
    void drawPage(os::Canvas&) override {}
    void runMenu(Window& menu) override
    {
        // The cast is to a reference, so a window that is not a MenuWindow throws std::bad_cast
        // and fails the test rather than going unnoticed.
        auto& window = dynamic_cast<ui::MenuWindow&>(menu);
        opened.push_back(narrow(window.panel().title()));
        // With onRun set, the menu counts as closed as soon as the callback returns; the base
        // class's loop runs only when a test clears the callback.
        if (onRun)
            onRun(window);
        else
            MapPage::runMenu(menu);
    }
    void bringMapToFront() override { ++toMap; }
    using MapPage::runMenu;

    std::vector<std::string> opened;
    std::function<void(ui::MenuWindow&)> onRun;
    int toMap = 0;
};

class MapCommandsTest : public BuiltInSkinFixture {
protected:
    // The page was constructed with state before this pointer is filled in, so services must be
    // set here, ahead of the first command. The empty onRun makes menus return at once.
    void SetUp() override
    {
        BuiltInSkinFixture::SetUp();
        state.services = &services;
        page.onRun = [](ui::MenuWindow&) {};
    }
    // Sends one command to the page and returns what it caused as a single string: service calls
    // first, then opened menus, for example "night2" or "menu Find". The order between a call and
    // a menu is therefore not visible in the result.
    std::string run(uint16_t command, uint8_t& close)
    {
        services.log.clear();
        page.opened.clear();
        page.toMap = 0;
        // close starts at 1 whatever the caller passed in, so an expected 0 means the command
        // cleared it, while an expected 1 can also mean that it was left alone.
        close = 1;
        page.onMenuCommand(command, close);
        std::string out;
        for (const std::string& call : services.log)
            out += (out.empty() ? "" : " ") + call;
        for (const std::string& menu : page.opened)
            out += (out.empty() ? "menu " : " menu ") + menu;
        return out;
    }

    FakeHost host;
    HostScope scope{host};
    PostingApplication app;
    MainPageState state;
    RecordingServices services;
    // Declared last because it holds references into state and reaches services through it;
    // members are destroyed in reverse order, so the page goes before both.
    TestMapPage page{state};
};

// Builds the same word that RecordingServices::open logs, so the table names pages and does not
// depend on their numbers.
std::string openOf(Page page)
{
    return "open" + std::to_string(int(page));
}

TEST_F(MapCommandsTest, EveryCommandByTheTable)
{
    // These three pages write close themselves. In the table the map comes to the front exactly
    // for the two that answer 1, PoiFilter and AddressSearch, and not for Atlases, which answers
    // 0.
    services.closeAnswers = {{Page::PoiFilter, 1}, {Page::Atlases, 0}, {Page::AddressSearch, 1}};
    struct Case {
        uint16_t command;
        // The string run() returns; empty when the command calls no recorded service and opens no
        // menu.
        std::string calls;
        uint8_t close;
        // How many times the map is brought to the front during the command, not merely whether it
        // is.
        int toMap;
    };
    // NavigationSettings and GuidanceSettings open the same page and differ only in close.
    // BackToSettingsMenu lists the main menu alone because the empty onRun never calls onCreate,
    // where the settings menu would be opened over it.
    const Case cases[] = {
        {20, "", 1, 0},
        {26, "", 1, 0},
        {Command::MapSettings, openOf(Page::MapSettings), 0, 0},
        {Command::NavigationSettings, openOf(Page::NavigationSettings), 0, 0},
        {Command::GuidanceSettings, openOf(Page::NavigationSettings), 1, 0},
        {Command::RegionalSettings, openOf(Page::RegionalSettings), 0, 0},
        {Command::OnlineServicesSettings, openOf(Page::OnlineServicesSettings), 0, 0},
        {Command::InterfaceSettings, openOf(Page::InterfaceSettings), 0, 0},
        {Command::TrackSettings, openOf(Page::TrackSettings), 0, 0},
        {Command::SystemSettings, openOf(Page::SystemSettings), 0, 0},
        {Command::ApplicationUpdate, openOf(Page::ApplicationUpdate), 0, 0},
        {Command::AlertsSettings, openOf(Page::AlertsSettings), 0, 0},
        {Command::NightSkin, "night2", 1, 0},
        {Command::DaySkin, "night1", 1, 0},
        {Command::AutoSkin, "night3", 1, 0},
        {Command::RoutePlan, openOf(Page::RoutePage), 0, 0},
        {Command::StopGuidance, "clearRoute", 1, 0},
        {Command::RouteWidget, "menu Find", 0, 0},
        {Command::EditRoute, "menu Find", 0, 0},
        {Command::ShowRoute, openOf(Page::WholeRoute), 0, 1},
        {Command::RecalculateRoute, "recalculate", 0, 1},
        {Command::ImportRoute, "import", 0, 0},
        {Command::ExportRoute, openOf(Page::ExportRoute), 0, 0},
        {Command::KeyAssignment, openOf(Page::KeyAssignment), 0, 0},
        {Command::KeyAssignmentList, openOf(Page::KeyAssignmentList), 0, 0},
        {Command::PoiFilter, openOf(Page::PoiFilter), 1, 1},
        {Command::UserMaps, openOf(Page::Atlases), 0, 0},
        {Command::FindByAddress, openOf(Page::AddressSearch), 1, 1},
        {Command::NearestPlaces, openOf(Page::PoiSearch), 0, 0},
        {Command::FindByCoordinates, openOf(Page::CoordinateSearch), 0, 0},
        {Command::History, openOf(Page::History), 0, 0},
        {Command::Favorites, openOf(Page::Favorites), 0, 0},
        {Command::Waypoints, openOf(Page::Waypoints), 0, 0},
        {Command::MainMenu, "menu Main menu", 0, 0},
        {Command::FindMenu, "menu Find", 0, 0},
        {Command::FindMenuAgain, "menu Find", 0, 0},
        {Command::Market, openOf(Page::MarketHome), 0, 0},
        {Command::SettingsMenu, "menu Settings", 0, 0},
        {Command::RouteMenu, "menu Route", 0, 0},
        {Command::Exit, "quit00", 1, 1},
        {Command::Profiles, openOf(Page::Profiles), 0, 0},
        {Command::OnTheMap, "", 0, 0},
        {Command::BackToSettingsMenu, "menu Main menu", 0, 1},
        {Command::ShowMap, "", 0, 1},
        {Command::FindFriends, openOf(Page::FriendSearch), 0, 0},
        // Ids in no table close the menu and do nothing else.
        {0x1033, "", 1, 0},
        {0, "", 1, 0},
        {0xFFFF, "", 1, 0},
        {Command::NorthUp, "", 1, 0},
    };
    for (const Case& c : cases) {
        uint8_t close = 1;
        // The failing command is printed in hex without a prefix, so 0x1033 appears as 1033.
        EXPECT_EQ(run(c.command, close), c.calls) << std::hex << c.command;
        EXPECT_EQ(close, c.close) << std::hex << c.command;
        EXPECT_EQ(page.toMap, c.toMap) << std::hex << c.command;
    }
    // The route commands go to the application as messages of their number.
    std::vector<std::pair<int32_t, uintptr_t>> routeMessages = {{20, 0}, {26, 0}};
    // The list has collected messages over the whole table, so equality also proves that no
    // command besides 20 and 26 posted one.
    EXPECT_EQ(app.postedPayloads, routeMessages);
}

// The counterpart of the table, where the same commands get negative answers: there a failed
// import leaves the map where it is and ApplicationUpdate keeps the menu open.
TEST_F(MapCommandsTest, ImportAndRoutePlanBringTheMapOnlyWhenTheyDidSomething)
{
    uint8_t close = 1;
    services.imported = true;
    EXPECT_EQ(run(Command::ImportRoute, close), "import");
    EXPECT_EQ(page.toMap, 1);
    // The page asks to close, yet the menu's own close is expected to stay 0; only the map is
    // brought to the front. PoiFilter, in the table, passes the same answer on to the menu.
    services.closeAnswers[Page::RoutePage] = 1;
    run(Command::RoutePlan, close);
    EXPECT_EQ(close, 0);
    EXPECT_EQ(page.toMap, 1);
    services.answers[Page::ExportRoute] = true;
    run(Command::ExportRoute, close);
    EXPECT_EQ(page.toMap, 1);
    services.answers[Page::ApplicationUpdate] = true;
    run(Command::ApplicationUpdate, close);
    EXPECT_EQ(close, 1);
}

TEST_F(MapCommandsTest, ByCoordinatesStartsAtTheMapCentre)
{
    // Different magnitudes and signs make a swap of the axes visible: X must arrive as longitude
    // and Y as latitude.
    globalMapView().centerX = 123456;
    globalMapView().centerY = -654321;
    uint8_t close = 1;
    run(Command::FindByCoordinates, close);
    EXPECT_EQ(Settings::instance().FindByCoordsLat.get(), -654321);
    EXPECT_EQ(Settings::instance().FindByCoordsLon.get(), 123456);
}

TEST_F(MapCommandsTest, PageCommandsHandTheRightReturnCommand)
{
    uint8_t close = 0;
    // With only the map open the dashboard returns to the map; from the main menu it
    // returns to the settings menu.
    state.lastClosedPage = 0;
    run(Command::DashboardPage, close);
    EXPECT_EQ(close, 1);
    // A non-null mainMenu is what tells the command that it came from the main menu, so the page
    // itself can stand in for one here. It is set back to null before the checks.
    page.mainMenu = &page;
    run(Command::DashboardPage, close);
    page.mainMenu = nullptr;
    // The dashboard is opened by message 17, whose payload is the command to run on return. Both
    // runs are compared together because run() keeps the posted messages.
    std::vector<std::pair<int32_t, uintptr_t>> expected = {{17, Command::ShowMap}, {17, Command::BackToSettingsMenu}};
    EXPECT_EQ(app.postedPayloads, expected);
}

TEST_F(MapCommandsTest, TheMenusItemsByState)
{
    // The services still have their defaults here, with the map open and the friends state at 1.
    MenuScreen main(page, os::String(u"Main menu"), nullptr, 0, 1, false);
    mapmenus::fillMainMenu(main, services);
    std::string items;
    for (uint32_t i = 0; i < main.panel().itemCount(); ++i)
        items += narrow(main.panel().item(i).caption) + ";";
    EXPECT_EQ(items, "Find;Route;My Kestrun;Settings;");
    EXPECT_EQ(main.panel().cancelCommand(), Command::Exit);

    // Without a map the address and nearest searches show their "_d" pictures and cannot
    // be chosen; offline friends cannot be searched.
    services.mapOpen = false;
    services.friends = 0;
    MenuScreen find(page, os::String(u"Find"), nullptr, 0, 1, true);
    mapmenus::fillFindMenu(find, services);
    // An assertion that stops the test, since the loop below reads eight items by index.
    ASSERT_EQ(find.panel().itemCount(), 8u);
    std::string disabled;
    for (uint32_t i = 0; i < 8; ++i)
        if (find.panel().item(i).disabled)
            disabled += std::to_string(find.panel().item(i).command) + " " +
                        narrow(os::String(find.panel().item(i).image.body.named.name)) + ";";
    // Commands are printed in decimal: 4124 is 0x101C, 4125 is 0x101D and 4149 is 0x1035.
    EXPECT_EQ(disabled, "4124 sm_find_by_address_d.png;4125 sm_find_nearest_d.png;4149 sm_friends_search_d.png;");
    EXPECT_EQ(find.panel().cancelCommand(), Command::ShowMap);

    MenuScreen settings(page, os::String(u"Settings"), state.settingsMenuMemory, 0, 1, true);
    // Filled from the none() services, so the count and order of the settings items are checked
    // without any scripted state.
    mapmenus::fillSettingsMenu(settings, MapCommandServices::none());
    EXPECT_EQ(settings.panel().itemCount(), 12u);
    EXPECT_EQ(settings.panel().item(9).command, Command::DashboardPage);
}

// Lists the captions in menu order, with a "-" after a disabled one: "Avoid-;" is shown but cannot
// be chosen, "Avoid;" can.
std::string itemsOf(const ui::MenuWindow& menu)
{
    std::string out;
    for (uint32_t i = 0; i < menu.panel().itemCount(); ++i) {
        const ui::IconMenuItem& item = menu.panel().item(i);
        out += narrow(item.caption) + (item.disabled ? "-" : "") + ";";
    }
    return out;
}

TEST_F(MapCommandsTest, TheRouteMenusByRouteState)
{
    struct Case {
        // demo is handed to the menus directly rather than asked of the services. When it is set,
        // guidance starts with "Stop demo" and has no "Demo route" item, while the route menu
        // keeps that item disabled.
        bool route, notReady, noAvoid, demo;
        // "Go Next Via Point" is expected disabled in the rows with 0 and 1 legs and enabled in
        // those with 2 and 3.
        uint32_t legs;
        std::string routeMenu, guidance;
    };
    const Case cases[] = {
        {false, true, false, false, 0, "Edit route-;Route plan-;Show route-;Avoid-;Demo route-;Export-;Import;",
         "Stop Route Guidance-;Go Next Via Point-;Avoid-;Show route-;Settings;"},
        // On a direct line the route is not ready: no avoiding, no demo.
        {true, true, false, false, 1, "Edit route;Route plan;Show route;Avoid-;Demo route-;Export;Import;",
         "Stop Route Guidance;Avoid-;Demo route-;Go Next Via Point-;Show route;Settings;"},
        // Optimisation 4 cannot avoid; the demo can run.
        {true, false, true, false, 3, "Edit route;Route plan;Show route;Avoid-;Demo route;Export;Import;",
         "Stop Route Guidance;Avoid-;Demo route;Go Next Via Point;Show route;Settings;"},
        {true, false, false, true, 2, "Edit route;Route plan;Show route;Avoid;Demo route-;Export;Import;",
         "Stop demo;Avoid;Go Next Via Point;Show route;Settings;"},
    };
    for (const Case& c : cases) {
        services.route = c.route;
        services.notReady = c.notReady;
        services.noAvoid = c.noAvoid;
        services.legs = c.legs;
        // The items are read straight after construction, so the constructor has to fill them in;
        // onCreate is not called in this test.
        RouteMenuScreen menu(page, Settings::instance(), services, c.demo);
        EXPECT_EQ(itemsOf(menu), c.routeMenu);
        ui::PopupMenu guidance(page, os::String(u"Route"), 0, true);
        mapmenus::fillRouteGuidanceMenu(guidance, services, c.demo);
        EXPECT_EQ(itemsOf(guidance), c.guidance);
    }
    // A route imported while the menu is open enables its items when the menu updates.
    services.route = false;
    // Built while there is no route, so the items start out disabled. The services change
    // afterwards, and updateItems has to read them again.
    RouteMenuScreen menu(page, Settings::instance(), services, false);
    services.route = true;
    services.notReady = false;
    services.noAvoid = false;
    menu.updateItems();
    EXPECT_EQ(itemsOf(menu), "Edit route;Route plan;Show route;Avoid;Demo route;Export;Import;");
}

TEST_F(MapCommandsTest, ReturnPathsThroughTheMenus)
{
    // Command::BackToSettingsMenu: the main menu opens the settings menu over itself, on the page it kept.
    std::vector<std::string> seen;
    // Calling onCreate lets a menu open the next one over itself. That nested menu comes through
    // this same callback, so seen lists the titles from the outermost inwards.
    page.onRun = [&](ui::MenuWindow& menu) {
        seen.push_back(narrow(menu.panel().title()));
        menu.onCreate();
    };
    uint8_t close = 1;
    run(Command::BackToSettingsMenu, close);
    EXPECT_EQ(seen, (std::vector<std::string>{"Main menu", "Settings"}));
    // The return flag is used up by the first opening; left set, it would send every later main
    // menu on to the settings menu.
    EXPECT_EQ(page.backToSettingsMenu, 0);
    // Settings from the main menu starts on the first page.
    seen.clear();
    run(Command::SettingsMenu, close);
    EXPECT_EQ(state.settingsMenuMemory[0], 0);
    // A route menu opened on the way back to the find menu opens it over itself.
    seen.clear();
    run(Command::EditRoute, close);
    EXPECT_EQ(seen, (std::vector<std::string>{"Find"}));
    // The find menu opens alone and only the flag is left behind; the next route menu acts on it.
    EXPECT_EQ(page.backToFindMenu, 1);
    seen.clear();
    page.openRouteMenu();
    EXPECT_EQ(seen, (std::vector<std::string>{"Route", "Find"}));
}

TEST_F(MapCommandsTest, LanguageChangesRebuildTheMenusWithoutNesting)
{
    // Each change of language closes the menus and the main menu's opening builds them
    // again: never more than the main and the settings menu at once.
    int changes = 100;
    // The answer is true while changes is above zero: 100 times, as the counter goes from 100 to
    // 0. The 101st call answers false and leaves the counter at -1.
    services.onOpen = [&](Page p) {
        if (p == Page::RegionalSettings)
            services.answers[p] = changes-- > 0;
    };
    int depth = 0, deepest = 0, mainMenus = 0;
    page.onRun = [&](ui::MenuWindow& menu) {
        ++depth;
        // Incremented on entry and decremented on exit, depth is the number of menus open at once.
        // If each rebuild ran inside the menu before it, this maximum would grow with every change
        // of language.
        deepest = std::max(deepest, depth);
        if (narrow(menu.panel().title()) == "Main menu") {
            ++mainMenus;
            menu.onCreate();
            // Only the first main menu is driven by commands. From the second on, the settings
            // menu and the regional page have to come back through onCreate alone.
            if (mainMenus == 1) {
                uint8_t close = 1;
                page.onMenuCommand(Command::SettingsMenu, close);
            }
        } else {
            menu.onCreate();
            // A menu already on its way out because of a language change must not open the
            // regional page again.
            if (mainMenus == 1 && !page.languageChanged) {
                uint8_t close = 1;
                page.onMenuCommand(Command::RegionalSettings, close);
            }
        }
        --depth;
    };
    page.openMainMenu();
    EXPECT_EQ(changes, -1);
    // The first main menu plus one rebuild for each of the 100 changes.
    EXPECT_EQ(mainMenus, 101);
    EXPECT_LE(deepest, 2);
    // The flag has to be clear at the end, or the next main menu would take itself for a rebuild.
    EXPECT_EQ(page.languageChanged, 0);
}

}  // namespace mapcommandstest
