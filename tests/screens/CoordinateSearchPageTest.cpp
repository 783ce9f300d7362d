// Search by coordinates over the real settings, the real history file and the real waypoint
// store; the "My route" pages it opens and the waypoint dialog are answered by the test's
// page runner, which also unwinds the page when "My route" sends the user to the map.

#include "support/NullPlaceServices.h"
#include "support/PageContextFixture.h"
#include "TestApplication.h"

#include "exchange/WaypointStore.h"
#include "os/io/FileSystem.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/MapUnits.h"
#include "render/view/MapView.h"
#include "screens/places/CoordinateSearchPage.h"
#include "screens/places/PlaceServices.h"
#include "screens/places/PositionPage.h"
#include "screens/places/WaypointDialog.h"
#include "search/HistoryStore.h"
#include "support/Text.h"
#include "ui/DataFolders.h"
#include "support/NullDataFolders.h"
#include "ui/SkinFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/TextEdit.h"
#include "ui/keyboard/CoordinateEntry.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/widgets/Button.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace coordinatesearchtest {

using places::CoordinateSearchPage;

// Gives the history and the waypoints a "GPS" folder below the test's data folder. It is created
// on each request, so a store may ask for it at any time.
class GpsFolder : public NullDataFolders {
public:
    os::Path gpsDataFolder() override
    {
        const os::Path folder(os::FileSystem::dataFolder(), os::String(u"GPS"));
        os::FileSystem::createDirectory(folder, true);
        return folder;
    }
};

// Tells the windows apart by their type and plays the user for each. Calls nest: while the search
// page's script runs, a click on "Result" comes back into runModal with the "My route" page,
// before the outer call has returned.
class ScriptedPages : public NullPlaceServices {
public:
    // Copies what the test needs from a page, because the checks run after that page is finished.
    struct Shown {
        std::string name;
        gfx::Point target;
        uint32_t kind;
    };
    void runModal(Window& window)
    {
        if (auto* page = dynamic_cast<CoordinateSearchPage*>(&window)) {
            // Set while the script runs, so that a "My route" page opened from it can close this
            // one too. It is reset afterwards, so no later window reaches a page that has ended.
            search = page;
            page->onCreate();
            page->layout(480, 800);
            if (script)
                script(*page);
            search = nullptr;
            return;
        }
        if (auto* dialog = dynamic_cast<places::WaypointDialog*>(&window)) {
            dialog->onCreate();
            dialog->layout(480, 800);
            // The right button accepts the waypoint and the left one declines it.
            ui::Control* button = acceptWaypoint ? static_cast<ui::Control*>(dialog->rightButton())
                                                 : static_cast<ui::Control*>(dialog->leftButton());
            dialog->onNotify(button, ui::ControlNotification(ui::ControlNotification::clicked, button));
            return;
        }
        // The cast to a reference throws for a window of another type, so a page the test did not
        // expect ends it instead of passing unnoticed.
        auto& page = dynamic_cast<places::PositionPage&>(window);
        page.onCreate();
        page.layout(480, 800);
        page.onShown();
        const PlaceRecord* place = page.place();
        // A page without a place is recorded with an empty name and kind 0, which keeps it visible
        // in the list.
        shown.push_back({place ? utf8(place->name) : "", page.targetPoint(), place ? place->kind : 0});
        if (toMap) {
            // What the modal loop does for a page that closes with -2: every window above
            // the map closes.
            page.close(places::PositionPage::unwindToMap);
            if (search)
                search->close(places::PositionPage::unwindToMap);
            return;
        }
        // The ordinary way out: the left button leads back to the search page, which goes on with
        // its script.
        page.onNotify(page.leftButton(), ui::ControlNotification(ui::ControlNotification::clicked, page.leftButton()));
    }
    bool gpsRunning() override { return false; }
    // A fixed time lets a test compare a new waypoint's time exactly.
    os::DateTime currentTime() override { return os::DateTime(2026, 3, 4, 5, 6, 7, 0, true); }

    std::function<void(CoordinateSearchPage&)> script;
    std::vector<Shown> shown;
    CoordinateSearchPage* search = nullptr;
    bool toMap = false;
    bool acceptWaypoint = false;
};

// There is no map at all here, so the pages under test have to work with a null one.
class NoMap : public render::OverlaySources {
public:
    Map* globalMap() const override { return nullptr; }
};

void click(CoordinateSearchPage& page, ui::Control* control)
{
    page.onNotify(control, ui::ControlNotification(ui::ControlNotification::clicked, control));
}

std::string latitudeText(const CoordinateSearchPage& page)
{
    return utf8(page.entry()->latitudeEdit()->text());
}

std::string longitudeText(const CoordinateSearchPage& page)
{
    return utf8(page.entry()->longitudeEdit()->text());
}

class CoordinateSearchPageTest : public BuiltInSkinFixture {
protected:
    // The objects installed here are shared by the whole program and point at members of this
    // fixture. TearDown has to take each of them out again before the members are destroyed.
    void SetUp() override
    {
        BuiltInSkinFixture::SetUp();
        globalMapView() = MapView();
        render::setOverlaySources(&sources);
        places::setPlaceServices(&pages);
        HistoryStore::install(&history);
        // The waypoint store outlives a single test, so points left by an earlier one are removed
        // before it gets this test's folder.
        WaypointStore::instance().clear();
        WaypointStore::instance().setFolders(&folders);
    }
    void TearDown() override
    {
        WaypointStore::instance().clear();
        WaypointStore::instance().setFolders(nullptr);
        HistoryStore::install(nullptr);
        places::setPlaceServices(nullptr);
        render::setOverlaySources(nullptr);
        BuiltInSkinFixture::TearDown();
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    // Loads the list from the store on each call, so a test sees what was really recorded.
    HistoryItemList recent()
    {
        HistoryItemList list;
        history.loadList(list, false);
        return list;
    }
    // The settings hold map units, not degrees, and latitude and longitude are stored separately.
    // The page reads them when it opens, so this must come before it is shown.
    static void storePoint(double latitude, double longitude)
    {
        Settings::instance().FindByCoordsLat.set(degreesToMapUnits(latitude));
        Settings::instance().FindByCoordsLon.set(degreesToMapUnits(longitude));
    }

    FakeHost fakeHost;
    // Refers to fakeHost and therefore has to be declared after it.
    HostScope scope{fakeHost};
    TestApplication app;
    NoMap sources;
    GpsFolder folders;
    ScriptedPages pages;
    // The pages opened with the context are run by the same scripted runner.
    test_support::PageContextFixture opened;
    screens::PageContext pageContext()
    {
        return opened.context([this](Window& window) { pages.runModal(window); });
    }
    std::vector<std::string> messages;
    // Declared after folders and messages because it uses both: members are built in this order
    // and destroyed in reverse, so neither goes away while the history still exists.
    HistoryStore history{folders, [this](const os::String& text) { messages.push_back(utf8(text)); }};
};

TEST_F(CoordinateSearchPageTest, ThePageOpensOnTheStoredPointWithResultAndBack)
{
    struct Case {
        double latitude, longitude;
        const char* latitudeText;
        const char* longitudeText;
    };
    const Case cases[] = {
        {0.0, 0.0, "0.000000", "0.000000"},
        {52.5, -13.25, "52.500000", "-13.250000"},
    };
    for (const Case& c : cases) {
        storePoint(c.latitude, c.longitude);
        // Runs inside the showCoordinateSearch call below, so capturing the loop's case by
        // reference is fine.
        pages.script = [&](CoordinateSearchPage& page) {
            EXPECT_EQ(latitudeText(page), c.latitudeText);
            EXPECT_EQ(longitudeText(page), c.longitudeText);
            EXPECT_EQ(utf8(page.title()), "By coordinates");
            EXPECT_EQ(utf8(page.resultButton()->caption()), "Result");
            EXPECT_EQ(utf8(page.backButton()->caption()), "Back");
            EXPECT_FALSE(page.activeList());
            EXPECT_TRUE(page.hasResult());
            click(page, page.backButton());
            EXPECT_EQ(page.dialogResult(), ui::Dialog::cancelled);
        };
        // Starts as true, so the call must write false and cannot pass by leaving it alone.
        bool unwound = true;
        places::showCoordinateSearch(pageContext(), &unwound);
        EXPECT_FALSE(unwound);
    }
    // "Back" alone must not open a "My route" page for either point.
    EXPECT_TRUE(pages.shown.empty());
}

TEST_F(CoordinateSearchPageTest, ResultOpensAndRemembersThePointAndThenShowsTheStoredPointAgain)
{
    struct Case {
        const char* latitude;
        const char* longitude;
        double openedLatitude, openedLongitude;
        const char* name;
    };
    // In the third case 91 becomes 91 - 180 = -89 and 190 becomes 190 - 360 = -170. The empty case
    // shows that missing text counts as 0 rather than as the point stored before.
    const Case cases[] = {
        {"48.125", "11.625", 48.125, 11.625, "48.125000 11.625000"},
        // An unreadable latitude opens latitude 0 with the typed longitude.
        {"north", "13.5", 0.0, 13.5, "0.000000 13.500000"},
        // Values past the pole and the date line wrap.
        {"91", "190", -89.0, -170.0, "-89.000000 -170.000000"},
        {"", "", 0.0, 0.0, "0.000000 0.000000"},
    };
    for (const Case& c : cases) {
        // This point matches none of the expected results, so a page that opened the stored point
        // instead of the typed one would fail.
        storePoint(1.0, 2.0);
        pages.shown.clear();
        pages.script = [&](CoordinateSearchPage& page) {
            page.entry()->latitudeEdit()->setText(wide(c.latitude));
            page.entry()->longitudeEdit()->setText(wide(c.longitude));
            // Returns when the "My route" page has already been run and left, so the next lines
            // see the search page after the way back.
            click(page, page.resultButton());
            // Back on "My route" stores its target, which the page shows again.
            EXPECT_EQ(latitudeText(page), utf8(ui::CoordinateFormat::current().formatLatitude(
                                              float(mapUnitsToDegrees(Settings::instance().FindByCoordsLat.get())))));
            // The typed text itself must be gone: "48.125" is replaced by the form the page uses
            // for stored points.
            EXPECT_NE(latitudeText(page), c.latitude);
            click(page, page.backButton());
        };
        bool unwound = true;
        places::showCoordinateSearch(pageContext(), &unwound);
        EXPECT_FALSE(unwound) << c.latitude;
        ASSERT_EQ(pages.shown.size(), 1u) << c.latitude;
        EXPECT_EQ(pages.shown[0].name, c.name);
        EXPECT_EQ(pages.shown[0].kind, CoordinateSearchPage::resultKind);
        // Points are x first, so longitude comes before latitude, the reverse of the order used in
        // the cases and the name.
        EXPECT_EQ(pages.shown[0].target,
                  (gfx::Point{degreesToMapUnits(c.openedLongitude), degreesToMapUnits(c.openedLatitude)}))
            << c.latitude;
        const HistoryItemList list = recent();
        // Earlier cases leave their entries in the same history, so the size can grow. The point
        // just opened has to be the first one.
        ASSERT_GE(list.size(), 1u);
        EXPECT_EQ(utf8(list.at(0).name), c.name);
        EXPECT_EQ(list.at(0).kind, CoordinateSearchPage::resultKind);
        EXPECT_EQ(list.at(0).position, pages.shown[0].target);
    }
}

// Leaving for the map closes two windows, the "My route" page and the search page below it. The
// caller learns of it through the flag, which starts as false.
TEST_F(CoordinateSearchPageTest, AMyRoutePageThatGoesToTheMapClosesThePageAndIsReported)
{
    pages.toMap = true;
    pages.script = [](CoordinateSearchPage& page) {
        page.entry()->latitudeEdit()->setText(u"10");
        page.entry()->longitudeEdit()->setText(u"20");
        // The soft key that shows the selection does what "Result" does.
        page.onSoftKeyDown(uint16_t(search::SearchResultsPage::showSelectedCode << 8 | 1));
        // The command's code sits in the upper byte, with 1 in the lower one.
        EXPECT_TRUE(page.onCommand(uint16_t(search::SearchResultsPage::showSelectedCode << 8 | 1)));
    };
    bool unwound = false;
    places::showCoordinateSearch(pageContext(), &unwound);
    EXPECT_TRUE(unwound);
    ASSERT_EQ(pages.shown.size(), 1u);
    EXPECT_EQ(pages.shown[0].target, (gfx::Point{degreesToMapUnits(20.0), degreesToMapUnits(10.0)}));
}

TEST_F(CoordinateSearchPageTest, SavedAsWaypointTheEnteredPointIsAddedOnlyWhenTheDialogIsAccepted)
{
    storePoint(0.0, 0.0);
    // Starts as true, so the declined dialog has to be what turns it to false.
    bool added = true;
    pages.script = [&](CoordinateSearchPage& page) {
        // Degrees and minutes with a hemisphere letter: 45 + 30/60 = 45.5 north. The longitude on
        // the next line has a W, which makes 7.25 negative.
        page.entry()->latitudeEdit()->setText(u"N45*30'");
        page.entry()->longitudeEdit()->setText(u"W7.25");
        pages.acceptWaypoint = false;
        added = page.saveAsWaypoint();
        EXPECT_FALSE(added);
        EXPECT_FALSE(WaypointStore::instance().first());
        pages.acceptWaypoint = true;
        added = page.saveAsWaypoint();
        click(page, page.backButton());
    };
    // A caller that does not care about unwinding may pass null.
    places::showCoordinateSearch(pageContext(), nullptr);
    EXPECT_TRUE(added);
    const Waypoint* w = WaypointStore::instance().first();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->position, (gfx::Point{degreesToMapUnits(-7.25f), degreesToMapUnits(45.5f)}));
    EXPECT_EQ(os::DateTime::compare(w->time, os::DateTime(2026, 3, 4, 5, 6, 7, 0, true)), 0);
    // The store was empty before, and the new point gets this name without anyone typing one.
    EXPECT_EQ(utf8(w->name), "001");
    // Typed coordinates bring no altitude, and the flag says so rather than leaving a height of 0
    // to be believed.
    EXPECT_EQ(w->flags & Waypoint::NoAltitude, uint32_t(Waypoint::NoAltitude));
}

}  // namespace coordinatesearchtest
