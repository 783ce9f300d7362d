// The navigation page run modally on the built-in skin and tapped by caption; each case
// is judged by the settings file and by the route calculations it asked for.

#include "screens/settings/NavigationPage.h"

#include "nav/NavigationSession.h"
#include "support/NullNavigationEnvironment.h"
#include "ui/settings/Settings.h"

#include "support/ModalPageTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace navigationpagetest {

// Builds the page with a context that counts route calculations instead of making them, so a test
// can tell a choice that affects the route from one that is merely stored.
class NavigationPageTest : public test_support::ModalPageTest {
protected:
    settings::NavigationContext counting()
    {
        settings::NavigationContext context;
        context.recalculateRoute = [this] { ++recalculations; };
        // The unit is read when the page asks for it, so a test can change it between two pages
        // without a new context function.
        context.distanceUnit = [this] { return unit; };
        return context;
    }
    // The slider moved by the user to the position.
    static void move(settings::RangeSettingRow& row, float position)
    {
        // Reports the thumb as moved, where the map page's tests report the value as committed.
        // The rows of this page store on that call, as the tests below read the file right after
        // it.
        row.item()->setValue(position, nullptr, ui::TrackBar::LowThumb);
        row.item()->onThumbMoved(ui::TrackBar::LowThumb);
        row.refresh();
    }

    int32_t recalculations = 0;
    int32_t unit = 0;
};

TEST_F(NavigationPageTest, EachRoutingChoiceIsStoredAndRecalculatesTheRoute)
{
    // One tap leaves 1 for toll roads but 0 for U-turns and ferries, and the short way is stored
    // as 4, not as 1. The stored value therefore cannot be derived from the fact that something
    // was tapped.
    struct Case {
        const char16_t* tapped;
        const char* key;
        const char* stored;
    } cases[] = {{u"Route on direct line", "RoutingStyle", "1"},
                 {u"Prefer a short way", "RoutingOptimization", "4"},
                 {u"Avoid toll roads", "RoutingAvoidTollRoads", "1"},
                 {u"Avoid U-turns", "RoutingAvoidUTurns", "0"},
                 {u"Avoid ferry connections", "RoutingAvoidFerryConnections", "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        restartApplication();
        // The counter belongs to the fixture, so it starts again for each case; the 1 expected
        // below then covers opening, tap and Back together.
        recalculations = 0;
        settings::NavigationPage page(pages.context(), counting());
        run(page, {[&](ui::Dialog& d) { tap(d, c.tapped, page.scrollView()); },
                   [&](ui::Dialog& d) { tap(d, u"Back"); }});
        EXPECT_FALSE(stuck);
        EXPECT_EQ(crudini(c.key), c.stored);
        EXPECT_EQ(recalculations, 1);
    }
}

TEST_F(NavigationPageTest, BusStoresFourAndAnUnknownVehicleSelectsNothing)
{
    settings::NavigationPage page(pages.context(), counting());
    settings::VehicleItem& vehicle = *page.vehicle();
    // Index 4 is selected below, so the test ends here if the list has another length.
    ASSERT_EQ(vehicle.itemCount(), 8);
    EXPECT_EQ(utf8(*vehicle.selectedText()), "Car/Motorcycle");
    vehicle.setSelectedIndex(4);
    EXPECT_EQ(crudini("RoutingVehicle"), "4");
    EXPECT_EQ(recalculations, 1);

    restartSettingsFile(root, "RoutingVehicle=9\n");
    settings::NavigationPage unknown(pages.context(), counting());
    // The list has indexes 0 to 7, so 9 matches none of them. Nothing is selected, and the 9 stays
    // in the file rather than being replaced by a default.
    EXPECT_EQ(unknown.vehicle()->selectedIndex(), -1);
    EXPECT_EQ(crudini("RoutingVehicle"), "9");
}

// A tap on a two-option group switches to the other option, so that the short way
// stored as 2 comes back as 4 after two taps.
TEST_F(NavigationPageTest, AnyOptimizationButZeroShowsShortAndChoosingItStoresFour)
{
    restartSettingsFile(root, "RoutingOptimization=2\n");
    settings::NavigationPage page(pages.context(), counting());
    // The 2 is shown as the second option, yet showing it does not rewrite it; only a choice made
    // by the user does.
    EXPECT_EQ(page.optimization()->selectedIndex(), 1);
    EXPECT_EQ(crudini("RoutingOptimization"), "2");
    std::string between;
    run(page, {[&](ui::Dialog& d) { tap(d, u"Prefer a short way", page.scrollView()); },
               [&](ui::Dialog& d) {
                   // The value has to be caught between the taps, because after the run the file
                   // holds only the result of the second one.
                   between = crudini("RoutingOptimization");
                   tap(d, u"Prefer a short way", page.scrollView());
               },
               [&](ui::Dialog& d) { tap(d, u"Back"); }});
    EXPECT_FALSE(stuck);
    EXPECT_EQ(between, "0");
    EXPECT_EQ(crudini("RoutingOptimization"), "4");
    EXPECT_EQ(page.optimization()->selectedIndex(), 1);
    // One calculation for each tap and none for opening the page with the unusual 2.
    EXPECT_EQ(recalculations, 2);
}

TEST_F(NavigationPageTest, LockOnRoadShowsItsTableDistanceAndAnOtherOneBecomesAutoOnOpening)
{
    // The known distances are 0, 20, 50, 100 and 500 among others, with 65535 for Auto at the
    // right end. A stored 30 is not one of them, so opening the page shows Auto and writes 65535.
    // The values -1, the smallest int32 and "many" are shown as an end of the slider, but the file
    // keeps them.
    struct Case {
        const char* stored;
        int32_t unit;
        int32_t position;
        const char* title;
        const char* afterOpening;
    } cases[] = {{"-1", 0, 6, "Lock on Road: Auto", "-1"},
                 {"30", 0, 6, "Lock on Road: Auto", "65535"},
                 {"65535", 0, 6, "Lock on Road: Auto", "65535"},
                 {"0", 0, 0, "Lock on Road: Don't lock", "0"},
                 {"50", 0, 2, "Lock on Road: Closer 50 m", "50"},
                 {"50", 1, 2, "Lock on Road: Closer 150 ft", "50"},
                 {"500", 1, 5, "Lock on Road: Closer 1500 ft", "500"},
                 {"-2147483648", 0, 0, "Lock on Road: Don't lock", "-2147483648"},
                 {"many", 0, 6, "Lock on Road: Auto", "many"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + (c.unit ? " ft" : " m"));
        restartSettingsFile(root, std::string("LockOnRoad=") + c.stored + "\n");
        // The unit is set before the page is built, as the title is read without any move. In feet
        // the distance is shown as three times the stored metres, 50 as 150 ft, while the file
        // stays in metres.
        unit = c.unit;
        settings::NavigationPage page(pages.context(), counting());
        settings::LockOnRoadRow& row = *page.lockOnRoadRow();
        EXPECT_EQ(row.item()->lowValue(), c.position);
        EXPECT_EQ(utf8(row.titleLabel()->text()), c.title);
        EXPECT_EQ(crudini("LockOnRoad"), c.afterOpening);
    }
    restartSettingsFile(root, "LockOnRoad=-1\n");
    unit = 0;
    settings::NavigationPage page(pages.context(), counting());
    settings::LockOnRoadRow& row = *page.lockOnRoadRow();
    // The position 3.4 lies between two steps and has to settle on 3, which is 100 m; no value in
    // between may reach the file.
    const struct {
        float position;
        const char* stored;
        const char* title;
    } moves[] = {{1.0f, "20", "Lock on Road: Closer 20 m"}, {6.0f, "65535", "Lock on Road: Auto"},
                 {3.4f, "100", "Lock on Road: Closer 100 m"}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.stored);
        move(row, m.position);
        EXPECT_EQ(crudini("LockOnRoad"), m.stored);
        EXPECT_EQ(utf8(row.titleLabel()->text()), m.title);
    }
    // Covers the whole test: neither the moves nor the rewriting of 30 on opening asks for a
    // route.
    EXPECT_EQ(recalculations, 0);
}

TEST_F(NavigationPageTest, OffRouteRunsFromOneHundredDownToTwentyMetresWithoutRecalculating)
{
    // Each step is 5 m and the slider runs downwards: position = (100 - metres) / 5, so 55 gives 9
    // and 20 gives 16. A value outside the range goes to the right end on either side, so 150 is
    // shown as 20 m and not as the nearer 100 m.
    struct Case {
        const char* stored;
        int32_t position;
        const char* title;
    } cases[] = {{"100", 0, "Off-route: 100 m"}, {"20", 16, "Off-route: 20 m"}, {"55", 9, "Off-route: 55 m"},
                 {"150", 16, "Off-route: 20 m"}, {"-10", 16, "Off-route: 20 m"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        restartSettingsFile(root, std::string("OffRouteSensitivity=") + c.stored + "\n");
        settings::NavigationPage page(pages.context(), counting());
        settings::OffRouteRow& row = *page.offRouteRow();
        EXPECT_EQ(row.item()->lowValue(), c.position);
        EXPECT_EQ(utf8(row.titleLabel()->text()), c.title);
        EXPECT_EQ(utf8(row.box()->leftCaption()->text()), "100 m");
        EXPECT_EQ(utf8(row.box()->rightCaption()->text()), "20 m");
        // The file keeps even a value that the slider cannot show, until it is moved.
        EXPECT_EQ(crudini("OffRouteSensitivity"), c.stored);
    }
    settings::NavigationPage page(pages.context(), counting());
    move(*page.offRouteRow(), 16.0f);
    EXPECT_EQ(crudini("OffRouteSensitivity"), "20");
    move(*page.offRouteRow(), 0.0f);
    EXPECT_EQ(crudini("OffRouteSensitivity"), "100");
    // The guidance row stores its position as it is, and its title, unlike those of the two rows
    // above, does not name the value.
    move(*page.guidanceRow(), 4.0f);
    EXPECT_EQ(crudini("RoutingAMN"), "4");
    EXPECT_EQ(utf8(page.guidanceRow()->titleLabel()->text()), "Guidance prompt");
    EXPECT_EQ(recalculations, 0);
}

// The navigation session's surroundings, counting what a route calculation would ask.
class CountingEnvironment : public NullNavigationEnvironment {
public:
    // Reports no car position, and counts that it was asked. Together with the other counted
    // answers it shows whether a calculation was begun, even one that would have failed.
    bool carPosition(route::RoadPosition&) override
    {
        ++asked;
        return false;
    }
    gfx::Point viewCentre() override
    {
        ++asked;
        return {};
    }
    // This and the redraw are left uncounted, so the session may use them without failing the
    // test.
    bool gpsRunning() override { return false; }
    void requestRedraw() override {}
    void fillRouteOptions(TrafficOptions&) override { ++asked; }
    uint32_t routingOptimization() override
    {
        ++asked;
        return 0;
    }

    int32_t asked = 0;
};

TEST_F(NavigationPageTest, ARoutingChangeWithoutARouteIsStoredAndCalculatesNothing)
{
    CountingEnvironment environment;
    NavigationSession session(environment);
    settings::NavigationContext context;
    // A real session is called here instead of a counter. It is held by reference, so it has to be
    // declared before the page that keeps the function.
    context.recalculateRoute = [&session] { session.recalculateRoute(); };
    settings::NavigationPage page(pages.context(), std::move(context));
    run(page, {[&](ui::Dialog& d) { tap(d, u"Avoid toll roads", page.scrollView()); },
               [&](ui::Dialog& d) { tap(d, u"Route on direct line", page.scrollView()); },
               [&](ui::Dialog& d) { tap(d, u"Back"); }});
    EXPECT_FALSE(stuck);
    EXPECT_EQ(crudini("RoutingAvoidTollRoads"), "1");
    EXPECT_EQ(crudini("RoutingStyle"), "1");
    EXPECT_FALSE(session.hasActiveRoute());
    // The page does ask for a new route after each tap, but a session without one must return
    // before it collects a position or any options. The count also covers the making of the
    // session.
    EXPECT_EQ(environment.asked, 0);
}

}
