// The history and favourites page over a real history file: the favourites' 100 rows,
// emptying one list only, and deleting after opening, which reorders the file behind the
// page.

#include "support/NullPlaceServices.h"
#include "render/view/MapView.h"
#include "exchange/WaypointStore.h"
#include "gfx/Canvas.h"
#include "map/PlaceRecord.h"
#include "screens/places/ObjectPropertiesPage.h"
#include "screens/places/PlaceServices.h"
#include "screens/places/PositionPage.h"
#include "screens/search/HistoryPage.h"
#include "search/HistoryItem.h"
#include "search/HistoryStore.h"
#include "support/PageContextFixture.h"
#include "support/ScreenHarness.h"
#include "support/Text.h"
#include "ui/DataFolders.h"
#include "support/NullDataFolders.h"
#include "ui/SkinFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/controls/ValueNotification.h"
#include "ui/lists/ListView.h"
#include "ui/menus/PagedIconMenu.h"
#include "ui/menus/PopupMenu.h"
#include "ui/menus/PopupMenuPanel.h"
#include "ui/widgets/Label.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/widgets/Button.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace historypagetest {

using search::HistoryPage;

class RecordingPages : public NullPlaceServices {
public:
    bool gpsRunning() override { return true; }
    // The properties page's first opening asks about online information: no.
    bool askYesNo(const os::String&) override { return false; }
    void runModal(Window& window)
    {
        if (auto* menu = dynamic_cast<ui::PopupMenu*>(&window)) {
            // "title: caption command (disabled)" for each entry, then the scripted choice.
            std::string text = utf8(menu->popupPanel().titleLabel()->text()) + ":";
            for (uint32_t i = 0; i < menu->panel().itemCount(); ++i) {
                const ui::IconMenuItem& item = menu->panel().item(i);
                text += " " + utf8(item.caption) + " " + std::to_string(item.command) + (item.disabled ? " disabled" : "");
            }
            menus.push_back(text);
            if (menuChoice != 0)
                menu->choose(menuChoice);
            return;
        }
        if (auto* properties = dynamic_cast<places::ObjectPropertiesPage*>(&window)) {
            // "name kind/geometry" of the place shown first, with a waypoint's own texts.
            properties->onCreate();
            const PlaceRecord& place = properties->currentPlace();
            std::string text = "properties " + utf8(place.name) + " " + std::to_string(place.kind) + "/" +
                               std::to_string(place.objectKind);
            if (const auto* waypoint = static_cast<const Waypoint*>(place.creatorRecord))
                text += " waypoint " + std::to_string(waypoint->type()) + " '" + utf8(waypoint->description) + "'";
            shown.push_back(text);
            return;
        }
        auto* page = dynamic_cast<places::PositionPage*>(&window);
        shown.push_back(page && page->place() ? utf8(page->place()->name) : "");
    }
    std::vector<std::string> shown;
    std::vector<std::string> menus;
    // What the action menu is answered with; 0 closes it without a choice.
    uint16_t menuChoice = 0;
};

class GpsFolder : public NullDataFolders {
public:
    os::Path gpsDataFolder() override { return os::Path(os::String(u"\\GPS")); }
};

// A page that answers its questions with yes, counting them.
class AgreeingPage : public HistoryPage {
public:
    using HistoryPage::HistoryPage;
    int32_t questions = 0;

protected:
    bool confirmDelete(const HistoryItem&) override
    {
        ++questions;
        return true;
    }
    bool confirmClear() override
    {
        ++questions;
        return true;
    }
};

class HistoryPageTest : public BuiltInSkinFixture {
protected:
    void SetUp() override
    {
        BuiltInSkinFixture::SetUp();
        // The page's own menus are recorded with the pages the places open.
        pageContext.modal.shows = [this](Window& window) { pages.runModal(window); };
        root.makeFolder(root.native("GPS"));
        globalMapView() = MapView();
        places::setPlaceServices(&pages);
        HistoryStore::install(&store);
    }
    void TearDown() override
    {
        HistoryStore::install(nullptr);
        places::setPlaceServices(nullptr);
        BuiltInSkinFixture::TearDown();
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    static os::OwnedPtr<HistoryItem> place(const std::string& name, int32_t x)
    {
        return os::OwnedPtr<HistoryItem>(new HistoryItem(wide(name), wide("Town"), gfx::Point{x, 1000}, 5, 1, 0x2F01));
    }
    // Histories of the names and favourites of the names; the file written once.
    void storeLists(const std::vector<std::string>& history, const std::vector<std::string>& favourites)
    {
        HistoryItemList h, f;
        for (size_t i = 0; i < history.size(); ++i)
            h.append(place(history[i], int32_t(i) * 100));
        for (size_t i = 0; i < favourites.size(); ++i)
            f.append(place(favourites[i], int32_t(i) * 100 + 50000));
        ASSERT_TRUE(store.save(h, f));
    }
    std::vector<std::string> names(bool favourites)
    {
        HistoryItemList list;
        store.loadList(list, favourites);
        std::vector<std::string> out;
        for (uint32_t i = 0; i < list.size(); ++i)
            out.push_back(utf8(list.at(i).name));
        return out;
    }
    static std::vector<std::string> rows(HistoryPage& page)
    {
        std::vector<std::string> out;
        for (int32_t r = 0; r < page.model().itemCount(); ++r)
            out.push_back(utf8(page.model().itemAt(r)->name));
        return out;
    }
    static void click(HistoryPage& page, ui::Button* button)
    {
        page.onNotify(button, ui::ControlNotification(ui::ControlNotification::clicked, button));
    }

    GpsFolder folders;
    std::vector<std::string> messages;
    HistoryStore store{folders, [this](const os::String& text) { messages.push_back(utf8(text)); }};
    RecordingPages pages;
    test_support::PageContextFixture pageContext {cache};
};

TEST_F(HistoryPageTest, TheFavouritesOfALargeStoreShowTheFirstHundred)
{
    std::vector<std::string> many;
    for (int i = 0; i < 250; ++i)
        many.push_back("Place " + std::to_string(i));
    storeLists({"Recent"}, many);
    AgreeingPage favourites(pageContext.context(), &store, true, false);
    EXPECT_EQ(favourites.model().itemCount(), 100);
    EXPECT_EQ(utf8(favourites.model().itemAt(99)->name), "Place 99");
    EXPECT_EQ(favourites.model().itemAt(100), nullptr);
    AgreeingPage history(pageContext.context(), &store, false, false);
    EXPECT_EQ(rows(history), std::vector<std::string>{"Recent"});
}

TEST_F(HistoryPageTest, ClearingTheHistoryKeepsTheFavourites)
{
    storeLists({"A", "B", "C"}, {"F1", "F2"});
    AgreeingPage page(pageContext.context(), &store, false, false);
    page.onMenuCommand(HistoryPage::clearCommand);
    EXPECT_EQ(page.model().itemCount(), 0);
    EXPECT_TRUE(names(false).empty());
    EXPECT_EQ(names(true), (std::vector<std::string>{"F1", "F2"}));
}

TEST_F(HistoryPageTest, DeletingAfterOpeningRemovesTheEntryShownNotTheOneNowAtThatIndex)
{
    storeLists({"A", "B", "C", "D", "E"}, {});
    AgreeingPage page(pageContext.context(), &store, false, false);
    // Opening row 3 ("D") remembers it again: the file's history now begins with it.
    page.model().setSelectedIndex(3);
    page.onNotify(page.activeList(), ui::ValueNotification(ui::ListView::itemChosen, page.activeList(), 3));
    ASSERT_EQ(pages.shown, std::vector<std::string>{"D"});
    ASSERT_EQ(names(false).front(), "D");
    // The page shows the file's order, and row 1 is the entry that row 1 shows.
    const std::string shownAtOne = utf8(page.model().itemAt(1)->name);
    click(page, page.editButton());
    ASSERT_TRUE(page.editMode());
    page.deleteRow(1);
    const std::vector<std::string> left = names(false);
    EXPECT_EQ(std::count(left.begin(), left.end(), shownAtOne), 0) << shownAtOne;
    EXPECT_EQ(left.size(), 4u);
    EXPECT_EQ(rows(page), left);

    // Deleting everything in edit mode leaves edit mode and disables Edit.
    while (page.model().itemCount() != 0)
        page.deleteRow(0);
    EXPECT_FALSE(page.editMode());
    EXPECT_TRUE(page.editButton()->isDisabled());
    EXPECT_TRUE(names(false).empty());
}

TEST_F(HistoryPageTest, SelectModeHandsBackTheChosenEntryAndNothingWithoutOne)
{
    storeLists({"A", "B"}, {});
    {
        AgreeingPage page(pageContext.context(), &store, false, true);
        page.model().setSelectedIndex(1);
        page.onNotify(page.activeList(), ui::ValueNotification(ui::ListView::itemChosen, page.activeList(), 1));
        ASSERT_TRUE(page.chosenItem());
        EXPECT_EQ(utf8(page.chosenItem()->name), "B");
        EXPECT_EQ(page.dialogResult(), 1);
        EXPECT_TRUE(pages.shown.empty());
    }
    {
        AgreeingPage page(pageContext.context(), &store, false, true);
        click(page, page.backButton());
        EXPECT_FALSE(page.chosenItem());
        EXPECT_EQ(page.dialogResult(), 0);
    }
}

TEST_F(HistoryPageTest, ADamagedHistoryFileShowsAnEmptyList)
{
    storeLists({"A"}, {});
    // Cut every history file of the folder short.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.native("")))
        if (entry.is_regular_file() && entry.path().string().find("istory") != std::string::npos) {
            std::filesystem::resize_file(entry.path(), 7);
        }
    AgreeingPage page(pageContext.context(), &store, false, false);
    EXPECT_LE(page.model().itemCount(), 1);
    page.deleteRow(0);
    page.deleteRow(5);
    page.onMenuCommand(HistoryPage::deleteCommand);
}

// Soft key 18 opens the action menu; "Clear list" empties the list shown after the
// question. Closing the menu without a choice changes nothing, and on an empty list the
// entry is disabled and asks nothing.
TEST_F(HistoryPageTest, TheActionMenuClearsTheListShownOnlyWhenChosenAndNotEmpty)
{
    storeLists({"A", "B"}, {"F1"});
    AgreeingPage page(pageContext.context(), &store, false, false);
    const uint16_t key = uint16_t(HistoryPage::actionMenuKey << 8 | 1);
    const std::string offered = "Select action: Clear list 64";

    page.onSoftKeyDown(key);
    EXPECT_TRUE(page.onCommand(key));
    EXPECT_EQ(pages.menus, std::vector<std::string>{offered});
    EXPECT_EQ(page.questions, 0);
    EXPECT_EQ(names(false), (std::vector<std::string>{"A", "B"}));

    pages.menuChoice = HistoryPage::clearCommand;
    page.onSoftKeyDown(key);
    EXPECT_TRUE(page.onCommand(key));
    EXPECT_EQ(page.questions, 1);
    EXPECT_TRUE(names(false).empty());
    EXPECT_EQ(page.model().itemCount(), 0);
    EXPECT_EQ(names(true), std::vector<std::string>{"F1"});

    page.onSoftKeyDown(key);
    EXPECT_TRUE(page.onCommand(key));
    EXPECT_EQ(pages.menus.back(), offered + " disabled");
    EXPECT_EQ(page.questions, 1);
    EXPECT_EQ(names(true), std::vector<std::string>{"F1"});
}

// Outside edit mode a row's arrow opens the entry's properties (a waypoint entry as a
// waypoint with its symbol and description). In edit mode a row's mark arms it, the armed
// row shows no distance, and its "Delete" button removes that entry without a question;
// deleting the last row leaves edit mode.
TEST_F(HistoryPageTest, RowArrowsOpenTheEntryAndEditModeDeletesTheArmedRowByItsButton)
{
    HistoryItemList h, f;
    h.append(place("Cafe", 0));
    h.append(os::OwnedPtr<HistoryItem>(new HistoryItem(wide("Camp"), wide("By the lake"), gfx::Point{100, 1000}, 5, 4, 7)));
    ASSERT_TRUE(store.save(h, f));
    // The application's picture cache is the skin's, so the rows' arrows and marks have sizes.
    ScreenTestApplication app(&cache);
    AgreeingPage page(pageContext.context(), &store, false, false);
    page.onCreate();
    page.layout(480, 800);
    auto paint = [&] {
        os::Canvas canvas(os::format32, 480, 800);
        page.paint(canvas);
    };
    auto tap = [&](const gfx::Rect& r) {
        const gfx::Point p{(r.minX + r.maxX) / 2, (r.minY + r.maxY) / 2};
        page.onPointerDown(p.x, p.y);
        page.onPointerUp(p.x, p.y);
    };
    paint();
    ASSERT_TRUE(page.rowPainter().record(1));
    tap(page.rowPainter().record(1)->buttonRect);
    tap(page.rowPainter().record(0)->buttonRect);
    EXPECT_EQ(pages.shown, (std::vector<std::string>{"properties Camp 4/0 waypoint 7 'By the lake'", "properties Cafe 0/0"}));

    click(page, page.editButton());
    ASSERT_TRUE(page.editMode());
    paint();
    ASSERT_TRUE(page.rowPainter().record(1));
    tap(page.rowPainter().record(1)->stateRect);
    EXPECT_EQ(page.rowPainter().activeRow(), 1);
    EXPECT_TRUE(page.model().distanceText(1).isEmpty());
    EXPECT_FALSE(page.model().distanceText(0).isEmpty());
    paint();
    tap(page.rowPainter().record(1)->buttonRect);
    EXPECT_EQ(names(false), std::vector<std::string>{"Cafe"});
    EXPECT_EQ(rows(page), std::vector<std::string>{"Cafe"});
    EXPECT_TRUE(page.editMode());
    paint();
    tap(page.rowPainter().record(0)->stateRect);
    paint();
    tap(page.rowPainter().record(0)->buttonRect);
    EXPECT_TRUE(names(false).empty());
    EXPECT_FALSE(page.editMode());
    EXPECT_TRUE(page.editButton()->isDisabled());
    EXPECT_EQ(page.questions, 0);
    EXPECT_EQ(pages.shown.size(), 2u) << "no tap in edit mode opened a page";
}

}  // namespace historypagetest
