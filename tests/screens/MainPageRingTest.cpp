// The ring of main pages on the fake host and the real dispatcher: each page is built above
// the map page when its message arrives, runs modally and is destroyed when it closes.

#include "TestApplication.h"

#include "gfx/Canvas.h"
#include "gps/GpsHub.h"
#include "os/TempDeviceRoot.h"
#include "screens/gauges/DashboardPage.h"
#include "screens/map/MainPage.h"
#include "screens/map/MapCommand.h"
#include "screens/map/MapCommandServices.h"
#include "support/NullMapCommands.h"
#include "support/PageContextFixture.h"
#include "ui/Dispatcher.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace mainpagering {

// Page 0 of these tests: the bottom window, whose command handler shows the pages that
// return commands ask for.
class TestMapPage : public MainPage {
public:
    explicit TestMapPage(MainPageState& state)
        : MainPage(state, MainPageState::mapPage, os::String(u"Map"), false, false, false)
    {
    }
    bool closesOnUnwind() override { return false; }
    // Counts the paints that get as far as drawing, which is how the last test sees a paint being
    // held back.
    void drawPage(os::Canvas&) override { ++drawn; }
    void onMenuCommand(uint16_t command, uint8_t& close) override
    {
        commands.push_back(command);
        // A command that stands for no page gives -1 and is merely recorded. ShowMap + 4 gives 4,
        // and the map then asks for that page.
        const int32_t page = pageOfCommand(command);
        if (page >= 0)
            showPage(state(), page, 0);
        close = 1;
    }
    std::vector<uint16_t> commands;
    int drawn = 0;
};

class MainPageRingTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The dashboard keeps its cells in the settings.
        root.makeFolder(root.data("Software/Brask/Kestrun Navigator"));
        Settings::initialize();
        pages.modal.runInApplication();
        app.onMessageHook = [this](int32_t id, uintptr_t payload) -> int32_t {
            // Page messages are tried first, so step ids must differ from them. An opened page
            // runs its modal loop inside this call, and the steps that follow re-enter the hook
            // from there until the page closes.
            if (MainPage::openPage(pages.context(), state, id, payload, map, map, &GpsHub::instance()))
                return 1;
            auto step = steps.find(id);
            if (step == steps.end())
                return 0;
            step->second();
            return 1;
        };
    }
    void TearDown() override
    {
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    // Null when the top window is not a MainPage; note() records that as page -1.
    MainPage* top() { return dynamic_cast<MainPage*>(app.topWindow()); }
    void backKey() { static_cast<os::HostEventListener&>(app.dispatcher()).backKeyPress(); }

    TempDeviceRoot root;
    // The order matters: scope takes host and map takes state, so both must be constructed earlier
    // and destroyed later than their users.
    FakeHost host;
    HostScope scope{host};
    TestApplication app;
    MainPageState state;
    TestMapPage map{state};
    test_support::PageContextFixture pages;
    std::map<int32_t, std::function<void()>> steps;
};

TEST_F(MainPageRingTest, NextAndPreviousFromTheMapAndReturnCommandsBringPagesBack)
{
    std::vector<std::string> seen;
    // Records page index, window count and current page. "2/2/2" is the dashboard above the map,
    // and "0/1/0" is the map alone.
    auto note = [&] {
        MainPage* page = top();
        seen.push_back(std::to_string(page ? page->pageIndex() : -1) + "/" +
                       std::to_string(app.dispatcher().windowCount()) + "/" + std::to_string(state.currentPage));
    };
    // The next step is posted after the page change, so its message is handled once the new page
    // is up. Page 1, the route page, is skipped without a route, which makes the dashboard the
    // next page.
    steps[100] = [&] {
        map.onNextPage();
        app.postMessage(101, 0);
    };
    steps[101] = [&] {
        note();
        EXPECT_EQ(top()->returnCommand(), 0x102Eu);
        backKey();
        app.postMessage(102, 0);
    };
    steps[102] = [&] {
        note();
        EXPECT_EQ(state.lastClosedPage, MainPageState::dashboardPage);
        // Stepping back from page 0 wraps round to page 4, the weather page.
        map.onPreviousPage();
        app.postMessage(103, 0);
    };
    steps[103] = [&] {
        note();
        // From the weather page the previous page is the satellites page.
        top()->onPreviousPage();
        app.postMessage(104, 0);
    };
    steps[104] = [&] {
        note();
        // The satellites page was opened from the weather page, so its return command is ShowMap +
        // 4 and the back key reopens page 4.
        EXPECT_EQ(top()->returnCommand(), 0x102Eu + 4);
        backKey();
        app.postMessage(105, 0);
    };
    // An extra turn through the queue: the map asks for the weather page only after the satellites
    // page has closed, so that page's message comes behind this one.
    steps[105] = [&] { app.postMessage(106, 0); };
    steps[106] = [&] {
        note();
        // Next from the weather page wraps round to the map.
        top()->onNextPage();
        app.postMessage(107, 0);
    };
    steps[107] = [&] {
        note();
        map.close(0);
    };
    app.postMessage(100, 0);
    app.runModal(&map);

    EXPECT_EQ(seen, (std::vector<std::string>{"2/2/2", "0/1/0", "4/2/4", "3/2/3", "4/2/4", "0/1/0"}));
    // The two back keys sent these commands; moving with next and previous sent none.
    EXPECT_EQ(map.commands, (std::vector<uint16_t>{Command::ShowMap, Command::ShowMap + 4}));
    EXPECT_EQ(state.switching, 0);
}

TEST_F(MainPageRingTest, ShowingTheCurrentPageOnlyRepaintsAndTheRoutePageRefuses)
{
    state.currentPage = MainPageState::mapPage;
    EXPECT_TRUE(MainPage::showPage(state, 0, 0));
    // With five pages, 5 and -5 both come down to page 0, which is already current.
    EXPECT_TRUE(MainPage::showPage(state, 5, 0)) << "taken modulo the page count";
    EXPECT_TRUE(MainPage::showPage(state, -5, 0));
    // Page 1 is the route page, refused because no services report a route; the refusal must leave
    // switching at 0.
    EXPECT_FALSE(MainPage::showPage(state, 1, 0));
    EXPECT_EQ(state.switching, 0);
    EXPECT_EQ(MainPage::pageOfCommand(Command::ShowMap + 3), 3);
    EXPECT_EQ(MainPage::pageOfCommand(Command::BackToSettingsMenu), -1);
    EXPECT_EQ(MainPage::pageOfCommand(0xFFFF), -1);
    EXPECT_FALSE(MainPage::openPage(pages.context(), state, 20, 0, map, map, &GpsHub::instance()));
}

// Services that answer whether a route exists.
class RouteServices : public NullMapCommands {
public:
    // Answers from the field at the time of the call, so a step can add or drop the route in the
    // middle of a run.
    bool hasActiveRoute() override { return route; }
    bool route = false;
};

TEST_F(MainPageRingTest, TheRoutePageIsInTheRingWhileARouteExists)
{
    RouteServices services;
    state.services = &services;
    std::vector<std::string> seen;
    auto note = [&] {
        MainPage* page = top();
        seen.push_back(std::to_string(page ? page->pageIndex() : -1) + "/" + std::to_string(state.currentPage));
    };
    steps[100] = [&] {
        services.route = true;
        map.onNextPage();
        app.postMessage(101, 0);
    };
    steps[101] = [&] {
        note();
        EXPECT_EQ(top()->returnCommand(), 0x102Eu);
        // From the route page on to the dashboard; back from the dashboard to the route page.
        top()->onNextPage();
        app.postMessage(102, 0);
    };
    steps[102] = [&] {
        note();
        top()->onPreviousPage();
        app.postMessage(103, 0);
    };
    steps[103] = [&] {
        note();
        // Back returns to the page the route page was opened from.
        backKey();
        app.postMessage(110, 0);
    };
    // A closed page is gone once its modal run has unwound.
    steps[110] = [&] { app.postMessage(104, 0); };
    steps[104] = [&] {
        note();
        // Without a route the ring steps over it again.
        services.route = false;
        // From page 2 the step back passes over page 1 and lands on the map, recorded as "0/0";
        // the next step forward goes from 0 straight to 2.
        top()->onPreviousPage();
        app.postMessage(111, 0);
    };
    steps[111] = [&] { app.postMessage(105, 0); };
    steps[105] = [&] {
        note();
        map.onNextPage();
        app.postMessage(106, 0);
    };
    steps[106] = [&] {
        note();
        backKey();
        app.postMessage(112, 0);
    };
    steps[112] = [&] { map.close(0); };
    app.postMessage(100, 0);
    app.runModal(&map);
    // The services live on this test's stack while state belongs to the fixture, so the pointer
    // must be cleared before the test returns.
    state.services = nullptr;
    EXPECT_EQ(seen, (std::vector<std::string>{"1/1", "2/2", "1/1", "2/2", "0/0", "2/2"}));
    EXPECT_EQ(state.switching, 0);
}

TEST_F(MainPageRingTest, PageOpenedWhileTheMapIsCoveredIsBuiltAndDestroyedUnshown)
{
    // The map is not run here, so it is not the top window. The message still counts as handled,
    // and openPage() must end the switch itself.
    state.switching = 1;
    EXPECT_TRUE(MainPage::openPage(pages.context(), state, MainPage::dashboardMessage, Command::ShowMap, map, map,
                                   &GpsHub::instance()));
    EXPECT_EQ(state.switching, 0) << "cleared although the page never ran";
    // Building a dashboard makes it the current page, so the map has to be current again once the
    // unshown page is gone.
    EXPECT_EQ(state.currentPage, MainPageState::mapPage);
    EXPECT_TRUE(map.commands.empty());
}

TEST_F(MainPageRingTest, ReturnCommandFromAMenuUsesTheRememberedOneButNotThePageJustLeft)
{
    {
        gauges::DashboardPage first(pages.context(), state, Command::ShowMap + 4);
        EXPECT_EQ(first.returnCommand(), 0x102Eu + 4);
    }
    {
        // A return command of 0 means none was given, so the page takes over ShowMap + 4 from the
        // dashboard before it.
        gauges::DashboardPage fromMenu(pages.context(), state, 0);
        EXPECT_EQ(fromMenu.returnCommand(), 0x102Eu + 4);
    }
    // The remembered command would lead back to page 4, which has just been closed, so the page
    // falls back to ShowMap.
    state.lastClosedPage = 4;
    gauges::DashboardPage afterBack(pages.context(), state, 0);
    EXPECT_EQ(afterBack.returnCommand(), 0x102Eu);
    EXPECT_EQ(state.currentPage, MainPageState::dashboardPage);
}

TEST_F(MainPageRingTest, NoMainPagePaintsWhileASwitchIsUnderWay)
{
    os::Canvas canvas(os::format32, 480, 800);
    // While switching is set, paint() stops before drawPage(), so the count stays 0; the same call
    // draws once the flag is cleared.
    state.switching = 1;
    map.paint(canvas);
    EXPECT_EQ(map.drawn, 0);
    state.switching = 0;
    map.paint(canvas);
    EXPECT_EQ(map.drawn, 1);
}

}  // namespace mainpagering
