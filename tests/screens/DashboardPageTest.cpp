// The dashboard's grid by form and screen width, its cells kept in "Gauges" (a fresh start,
// too few and more entries, unknown ids), the gauge menu's commands, the route page's four
// cells and the categories dialog opened on a field.

#include "gps/GpsFix.h"
#include "screens/DataFields.h"
#include "screens/gauges/DashboardPage.h"
#include "screens/gauges/DataFieldCategoriesPage.h"
#include "screens/map/GaugeTile.h"
#include "screens/map/InfoPanels.h"
#include "screens/map/ManeuverPanel.h"
#include "screens/map/MapOverlaySource.h"
#include "support/PageContextFixture.h"
#include "support/NullMapOverlaySource.h"
#include "skin/SkinStyle.h"
#include "support/SettingsFileTest.h"
#include "support/Text.h"
#include "ui/ScreenFixture.h"
#include "ui/forms/PageSwitcher.h"
#include "ui/lists/ListView.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/widgets/Button.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace dashboardpagetest {

namespace {

// Answers the page's questions as the test says and records them.
class ScriptedDialogs : public gauges::GaugePageDialogs {
public:
    // Notes the field that was offered before changing anything. Without a choice it returns false
    // and leaves the caller's field as it was, like a cancelled dialog; goToMap is set in both
    // cases.
    bool chooseField(DataField*& field, bool& goToMap) override
    {
        offered.push_back(field ? utf8(os::String(field->id())) : "none");
        goToMap = leaveToMap;
        if (!choice)
            return false;
        field = findDataField(choice);
        return true;
    }
    bool confirm(const os::Char* question) override
    {
        questions.push_back(utf8(os::String(question)));
        return answer;
    }
    // The fields are reset only on a yes, because && skips the call when the answer is false. The
    // question is recorded either way.
    bool resetAllFields() override
    {
        questions.push_back("reset all");
        return answer && resetAllDataFieldsNow();
    }
    // Counts the menu instead of running it. Tests then pass the chosen command to onMenuCommand
    // themselves, as if the user had picked it.
    void runMenu(ui::PopupMenu&) override { ++menus; }

    const char16_t* choice = nullptr;
    bool leaveToMap = false;
    bool answer = true;
    int menus = 0;
    std::vector<std::string> offered;
    std::vector<std::string> questions;
};

// Builds settings lines such as "Gauges = [0] speed". The 32 defaults repeat, so entry 32 gets the
// id of entry 0, and one entry can be replaced by an id of the test's choice.
std::string gaugesLines(uint32_t count, const char* unknownAt = nullptr, uint32_t unknownIndex = 0)
{
    std::string lines;
    for (uint32_t k = 0; k < count; ++k) {
        std::string id = utf8(os::String(gauges::defaultDashboardFields[k % 32]));
        if (unknownAt && k == unknownIndex)
            id = unknownAt;
        lines += "Gauges = [" + std::to_string(k) + "] " + id + "\r\n";
    }
    return lines;
}

class DashboardPageTest : public ScreenFixture {
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        // The data fields are created from the settings, so the settings file has to be in place
        // first.
        restartSettingsFile(root, "");
        createDataFields(Settings::instance());
        // The grid follows the screen, not the skin's counts.
        auto& layout = SkinStyle::current()->data().layout;
        layout.tripCompBigGaugeColumns = layout.tripCompBigGaugeRows = 0;
        layout.tripCompSmallGaugeColumns = layout.tripCompSmallGaugeRows = 0;
    }
    void TearDown() override
    {
        // The cells point at data fields, so the page goes before the fields, and the fields
        // before the settings they were created from.
        page.reset();
        destroyDataFields();
        SettingsRegistry::destroy();
        Settings::destroy();
        ScreenFixture::TearDown();
    }
    // Acts like a new start of the program with the given settings file. The old page is dropped
    // first for the same reason as in TearDown, so a test must call open() again afterwards.
    void restartWith(const std::string& lines)
    {
        page.reset();
        destroyDataFields();
        restartSettingsFile(root, lines);
        createDataFields(Settings::instance());
    }
    gauges::DashboardPage& open()
    {
        page = std::make_unique<gauges::DashboardPage>(pages.context(), state, 0, dialogs);
        page->onCreate();
        page->layout(480, 800);
        return *page;
    }
    // An empty string stands for a cell without a field, which is how an unknown id shows up.
    std::string cellId(uint32_t index)
    {
        const DataField* field = page->cells()[index]->field;
        return field ? utf8(os::String(field->id())) : "";
    }
    // Tests compare this count before and after a step, since setting up may already have written
    // the file.
    uint32_t writes() { return SettingsRegistry::instance()->store().writeCount(); }
    // Cells without a place in the grid are not deleted but moved under the parking window, so
    // counting the others gives the visible ones.
    uint32_t placed()
    {
        uint32_t n = 0;
        for (GaugeTile* cell : page->cells())
            n += cell->parent() != page->parking() ? 1 : 0;
        return n;
    }

    MainPageState state;
    test_support::PageContextFixture pages{cache};
    ScriptedDialogs dialogs;
    // Declared after the state, the context and the dialogs it is built from, so it would be
    // destroyed before them.
    std::unique_ptr<gauges::DashboardPage> page;
};

}  // namespace

TEST_F(DashboardPageTest, ColumnsAndRowsFollowTheScreenAndTheForm)
{
    struct Case {
        bool big;
        int32_t width;
        // One pixel more than 480 adds a column in both forms, 4 to 5 and 6 to 7, so a column that
        // fits just in part is counted as a whole one.
        uint32_t columns;
    } cases[] = {{true, 480, 4}, {false, 480, 6}, {true, 481, 5}, {false, 481, 7}};
    for (const Case& c : cases) {
        uint32_t columns = 0;
        uint32_t rows = 0;
        gauges::DashboardPage::gridSize(c.big, c.width, 760, columns, rows);
        EXPECT_EQ(columns, c.columns) << c.width << (c.big ? " big" : " small");
        EXPECT_EQ(rows, c.big ? 15u : 19u);
    }
    // Both start at 9 so that the call has to write them. A width of 0 and a negative height still
    // give a grid of one cell.
    uint32_t columns = 9;
    uint32_t rows = 9;
    gauges::DashboardPage::gridSize(true, 0, -5, columns, rows);
    EXPECT_EQ(columns, 1u);
    EXPECT_EQ(rows, 1u);
    auto& layout = SkinStyle::current()->data().layout;
    // Counts from the skin win over the screen size: the same 480 by 760 that gave 6 by 19 now
    // gives 3 by 2.
    layout.tripCompSmallGaugeColumns = 3;
    layout.tripCompSmallGaugeRows = 2;
    gauges::DashboardPage::gridSize(false, 480, 760, columns, rows);
    EXPECT_EQ(columns, 3u);
    EXPECT_EQ(rows, 2u);
}

TEST_F(DashboardPageTest, AFreshStartWritesTheDefaultsInOneBatch)
{
    auto& layout = SkinStyle::current()->data().layout;
    // Six places are far fewer than the 32 defaults. The cells for the rest must exist all the
    // same, parked outside the grid.
    layout.tripCompBigGaugeColumns = 2;
    layout.tripCompBigGaugeRows = 3;
    const uint32_t before = writes();
    open();
    EXPECT_EQ(writes(), before + 1) << "the 32 defaults reach the file in one write";
    ASSERT_EQ(page->cells().size(), 32u);
    StringListSetting& gauges = Settings::instance().Gauges;
    for (uint32_t k = 0; k < 32; ++k)
        EXPECT_EQ(utf8(gauges.get(k)), utf8(os::String(gauges::defaultDashboardFields[k]))) << k;
    EXPECT_EQ(cellId(0), "speed");
    EXPECT_EQ(cellId(7), "tripodometer");
    EXPECT_EQ(cellId(24), "mapfile");
    EXPECT_EQ(placed(), 6u);
    // Rows 1, 3, ... are dark with three rows or more.
    EXPECT_EQ(page->cells()[0]->frameStyle, 0u);
    // With two columns, cell 2 begins row 1 and cell 4 begins row 2, so the style alternates by
    // row and not by cell.
    EXPECT_EQ(page->cells()[2]->frameStyle, 1u);
    EXPECT_EQ(page->cells()[4]->frameStyle, 0u);
    EXPECT_EQ(page->cells()[0]->layout, 0u);
}

TEST_F(DashboardPageTest, TooFewEntriesRevertAndMoreAreKept)
{
    auto& layout = SkinStyle::current()->data().layout;
    layout.tripCompBigGaugeColumns = 2;
    layout.tripCompBigGaugeRows = 3;
    // One entry short of 32. The list is given up as a whole, and entry 31 then holds the default.
    restartWith(gaugesLines(31));
    open();
    EXPECT_EQ(page->cells().size(), 32u) << "31 entries count as none";
    EXPECT_EQ(utf8(Settings::instance().Gauges.get(31)), "pointer");

    layout.tripCompBigGaugeColumns = 4;
    layout.tripCompBigGaugeRows = 8;
    // Entry 32 is the 33rd, one more than the 4 by 8 grid has places for. It is kept but hidden.
    restartWith(gaugesLines(33, "no such field", 3));
    open();
    ASSERT_EQ(page->cells().size(), 33u);
    EXPECT_EQ(placed(), 32u) << "one of 33 cells is parked";
    EXPECT_TRUE(page->cells()[32]->isHidden());
    EXPECT_EQ(cellId(3), "") << "an unknown id keeps an empty cell at its index";
    EXPECT_EQ(cellId(4), "avespeed_moving");

    // A grid of 6 x 7 with 33 cells gets the next defaults for the rest.
    layout.tripCompBigGaugeColumns = 6;
    layout.tripCompBigGaugeRows = 7;
    // The open page is arranged again for 42 places, so nine cells, 33 to 41, are added. The
    // defaults repeat after 32: cell 33 gets number 1, "maxspeed", and cell 41 gets number 9.
    page->arrangeCells();
    ASSERT_EQ(page->cells().size(), 42u);
    EXPECT_EQ(cellId(33), "maxspeed");
    EXPECT_EQ(cellId(41), "triptime_moving2");
    EXPECT_EQ(utf8(Settings::instance().Gauges.get(41)), "triptime_moving2");
}

// Finding the end of the list means looking one entry past it. That look must not leave an entry
// of its own in the file, or the list would seem longer at the next start.
TEST_F(DashboardPageTest, LoadingStoresNoEntryPastTheLastOne)
{
    // A grid of exactly 32 places, so nothing is added after loading.
    auto& layout = SkinStyle::current()->data().layout;
    layout.tripCompBigGaugeColumns = 4;
    layout.tripCompBigGaugeRows = 8;
    const struct Case {
        const char* name;
        std::string lines;
        bool keepsLine32;
    } cases[] = {
        {"32 entries", gaugesLines(32), false},
        // The line is the file's own and stays; it still ends the list.
        {"an end marker an earlier build wrote", gaugesLines(32) + "Gauges = [32] NO SETTINGS\r\n", true},
    };
    for (const Case& c : cases) {
        restartWith(c.lines);
        open();
        EXPECT_EQ(page->cells().size(), 32u) << c.name;
        // Forces the settings out to the file, so the text read next shows whatever loading left
        // behind.
        SettingsRegistry::instance()->store().writeAll();
        const std::string text = settingsFileText(root);
        EXPECT_EQ(text.find("Gauges = [32]") != std::string::npos, c.keepsLine32) << c.name << ":\n" << text;
        EXPECT_NE(text.find("Gauges = [31] pointer"), std::string::npos) << c.name << ":\n" << text;
        // The written file loads again to the same 32 cells.
        restartWith(text);
        open();
        EXPECT_EQ(page->cells().size(), 32u) << c.name;
        EXPECT_EQ(cellId(31), "pointer") << c.name;
    }
}

TEST_F(DashboardPageTest, AnIdOfAThousandCharactersIsAnEmptyCell)
{
    // The temporary string lives until the whole statement ends, so the pointer is good for the
    // call.
    restartWith(gaugesLines(32, std::string(1000, 'x').c_str(), 0));
    open();
    EXPECT_EQ(cellId(0), "");
    EXPECT_EQ(cellId(1), "maxspeed");
    page->tapCell(0);
    EXPECT_EQ(dialogs.menus, 0) << "an empty cell opens no menu";
    EXPECT_EQ(page->selectedCell(), 0u);
    page->tapCell(1);
    EXPECT_EQ(dialogs.menus, 1);
}

// The tests below tap a cell first because the menu commands act on the cell last tapped.
TEST_F(DashboardPageTest, TheMenuSelectsResetsAndReverts)
{
    open();
    uint8_t close = 0;
    // Select on cell 5 writes the chosen id at the same index.
    page->tapCell(5);
    dialogs.choice = u"tripodometer2";
    page->onMenuCommand(gauges::selectGaugeCommand, close);
    // The dialog was offered the field the cell held before the choice, here the default of cell
    // 5.
    EXPECT_EQ(dialogs.offered.back(), "triptime_moving");
    EXPECT_EQ(cellId(5), "tripodometer2");
    EXPECT_EQ(utf8(Settings::instance().Gauges.get(5)), "tripodometer2");

    // Reset the cell's field.
    DataField* maxSpeed = findDataField(u"maxspeed");
    // Feeds a speed of 90 first, so the maximum has something to lose and the "0.0" below comes
    // from the reset.
    TimedGpsFix fast;
    fast.fix.flags = GpsFix::SpeedValid;
    fast.fix.speed = 90.0f;
    updateDataFields(fast);
    page->tapCell(1);
    page->onMenuCommand(gauges::resetGaugeCommand, close);
    os::String value;
    os::String unit;
    maxSpeed->provider()->valueText(value, unit, UnitOptions(false));
    EXPECT_EQ(utf8(value), "0.0");

    // Revert, declined and then accepted.
    dialogs.answer = false;
    page->onMenuCommand(gauges::defaultGaugesCommand, close);
    // A declined question leaves the chosen field of cell 5 in place.
    EXPECT_EQ(cellId(5), "tripodometer2");
    dialogs.answer = true;
    const uint32_t before = writes();
    page->onMenuCommand(gauges::defaultGaugesCommand, close);
    EXPECT_EQ(cellId(5), "triptime_moving");
    EXPECT_EQ(utf8(Settings::instance().Gauges.get(5)), "triptime_moving");
    // Going back to the defaults touches many entries but reaches the file in a single write.
    EXPECT_EQ(writes(), before + 1);
    EXPECT_EQ(dialogs.questions.back(), "Do you really want to revert to default fields?");

    // Switching the form writes BigGauges and rebuilds the grid.
    const uint32_t bigColumns = page->columns();
    page->onMenuCommand(gauges::switchSizeCommand, close);
    EXPECT_FALSE(page->isBig());
    EXPECT_FALSE(Settings::instance().BigGauges.get());
    EXPECT_GT(page->columns(), bigColumns);
    // Page action 0 does the same as the menu's switch and brings the big form back. Action 2 is
    // reported as not handled.
    EXPECT_TRUE(page->doPageAction(0));
    EXPECT_TRUE(page->isBig());
    EXPECT_FALSE(page->doPageAction(2));
}

TEST_F(DashboardPageTest, TheRoutePageKeepsFourCellsWithTheirOwnDefaults)
{
    // Just entry 1 is given, with an unknown id. It stays an empty cell, while the entries missing
    // from the file get their defaults.
    restartWith("RPGauges = [1] no such field\r\n");
    gauges::MainRoutePage route(pages.context(), state, 0, nullptr, dialogs);
    route.onCreate();
    EXPECT_EQ(utf8(os::String(route.cell(0)->field->id())), "ete_final");
    EXPECT_EQ(route.cell(1)->field, nullptr);
    EXPECT_EQ(utf8(os::String(route.cell(3)->field->id())), "distance_final");
    route.tapCell(1);
    EXPECT_EQ(dialogs.menus, 0);
    uint8_t close = 0;
    // Resetting a cell without a field has to pass without harm. The tap above opened no menu but
    // still selected the cell, so the choice that follows lands in it.
    route.onMenuCommand(gauges::resetGaugeCommand, close);
    dialogs.choice = u"vmg";
    route.onMenuCommand(gauges::selectGaugeCommand, close);
    EXPECT_EQ(utf8(Settings::instance().RPGauges.get(1)), "vmg");
    route.onMenuCommand(gauges::defaultGaugesCommand, close);
    EXPECT_EQ(utf8(os::String(route.cell(1)->field->id())), "speed");
    EXPECT_EQ(utf8(Settings::instance().RPGauges.get(1)), "speed");
}

// A route with a named turn ahead and a via point, as the map's overlays tell it.
class RouteAhead : public NullMapOverlaySource {
public:
    bool hasActiveRoute() override { return true; }
    os::String nextManeuverStreet() override { return os::String(u"Ring Road"); }
    os::String nextPointName() override { return os::String(u"Depot"); }
};

TEST_F(DashboardPageTest, TheRoutePageShowsTheNextTurnBesideItsCellsAndTheNextPointBelow)
{
    RouteAhead route;
    // This local page hides the fixture's member of the same name. It gets the address of route,
    // which is declared first and therefore outlives it.
    gauges::MainRoutePage page(pages.context(), state, 0, nullptr, dialogs, &route);
    page.onCreate();
    page.layout(480, 800);
    ASSERT_NE(page.topInfoBar(), nullptr);
    ASSERT_NE(page.maneuverPanel(), nullptr);
    ASSERT_NE(page.bottomInfoBar(), nullptr);
    os::String value, unit;
    page.topInfoBar()->text(value, unit);
    EXPECT_EQ(utf8(value), "Ring Road");
    page.bottomInfoBar()->text(value, unit);
    EXPECT_EQ(utf8(value), "Depot");
    // The street above, the manoeuvre left of the four cells, the list below them, the
    // next point between Back and Map.
    const gfx::Rect top = page.topInfoBar()->getRect();
    const gfx::Rect turn = page.maneuverPanel()->getRect();
    const gfx::Rect firstCell = page.cell(0)->getRect();
    const gfx::Rect list = page.routeList()->getRect();
    const gfx::Rect next = page.bottomInfoBar()->getRect();
    EXPECT_LE(top.maxY, turn.minY);
    EXPECT_LE(turn.maxX, firstCell.minX);
    // The list must clear whichever reaches lower, the manoeuvre or cell 2. Edges may touch, as in
    // the other comparisons.
    EXPECT_LE(std::max(turn.maxY, page.cell(2)->getRect().maxY), list.minY);
    EXPECT_LE(page.backButton()->getRect().maxX, next.minX);
    EXPECT_LE(next.maxX, page.mapButton()->getRect().minX);
    // Empty rectangles could satisfy the comparisons above, so both widths are checked as well.
    EXPECT_GT(turn.width(), 0);
    EXPECT_GT(next.width(), 0);
}

TEST_F(DashboardPageTest, TheCategoriesDialogOpensOnTheFieldsGroup)
{
    DataField* field = findDataField(u"tripodometer2");
    // Takes the address of the pointer, because accepting the dialog replaces the caller's field.
    gauges::DataFieldCategoriesPage categories(&field);
    categories.onShown();
    EXPECT_EQ(categories.groupsModel()->selectedIndex(), 1);
    EXPECT_EQ(utf8(categories.groupsModel()->titleAt(1)), "Trip computer 2");
    EXPECT_EQ(utf8(categories.title()), "Categories");
    // Page 0 holds the categories and page 1 the fields of the open group. The title changes with
    // them, and the row of the current field is already selected.
    categories.openGroup(categories.groupsModel()->selectedIndex());
    EXPECT_EQ(categories.pages()->currentIndex(), 1);
    EXPECT_EQ(utf8(categories.title()), "Data fields. Category \"Trip computer 2\"");
    EXPECT_EQ(utf8(categories.fieldsModel()->titleAt(uint32_t(categories.fieldsModel()->selectedIndex()))),
              "Trip Odometer 2");
    // Back returns to the categories where they were; a group past the last is ignored.
    categories.back();
    EXPECT_EQ(categories.pages()->currentIndex(), 0);
    categories.openGroup(14);
    EXPECT_EQ(categories.pages()->currentIndex(), 0);
    // Choosing a row stores its field.
    categories.openGroup(4);
    EXPECT_EQ(utf8(categories.title()), "Data fields. Category \"GPS data\"");
    // Picks the first row of the group, and accepting it changes the caller's pointer from the
    // odometer to that row's field.
    categories.fieldsModel()->setSelectedIndex(0);
    categories.accept();
    EXPECT_EQ(categories.dialogResult(), 1);
    EXPECT_EQ(utf8(os::String(field->id())), "azimuth");

    // A cell without a field opens the dialog too. Back on the categories page closes it with
    // result 0 and leaves the pointer null.
    DataField* none = nullptr;
    gauges::DataFieldCategoriesPage empty(&none);
    empty.onShown();
    empty.back();
    EXPECT_EQ(empty.dialogResult(), 0);
    EXPECT_EQ(none, nullptr);
}

}  // namespace dashboardpagetest
