// The icon menus: which items and navigation buttons make up each page, how the popup and
// the menu screen panels arrange them, and how menu windows hand commands to their owner,
// close and hide themselves.

#include "ScreenFixture.h"
#include "screens/map/MapCommand.h"

#include "gfx/Canvas.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/GridLayout.h"
#include "ui/widgets/ImagePanel.h"
#include "ui/menus/IconMenuPanel.h"
#include "ui/menus/PopupMenu.h"
#include "ui/menus/PopupMenuPanel.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/Button.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace iconmenutest {

using IconMenuTest = ScreenFixture;

// Items take the commands 0x2000, 0x2001 and so on, so page() gets an item's number back by
// subtracting this base. No item may have the command of Next or Previous, because page() tests
// for those first and prints a letter.
constexpr uint16_t itemBase = 0x2000;

// What the page shows: item numbers, "P" for Previous and "N" for Next.
std::string page(const ui::PagedIconMenu& menu)
{
    // A page without buttons gives an empty string, which is why an empty menu is expected as "0:
    // " with nothing after it.
    std::string out;
    for (uint32_t i = 0; i < menu.buttonCount(); ++i) {
        const uint16_t command = menu.buttonCommand(i);
        if (!out.empty())
            out += " ";
        if (command == ui::PagedIconMenu::nextCommand)
            out += "N";
        else if (command == ui::PagedIconMenu::previousCommand)
            out += "P";
        else
            out += std::to_string(command - itemBase);
    }
    return out;
}

// A template because the tests fill both the panels and whole PopupMenu windows, which only need
// to accept the same addItem arguments. Item i gets command itemBase + i, so the numbers in a page
// string are positions in the order of adding, counted from 0.
template <typename Menu>
void addItems(Menu& menu, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        menu.addItem(os::String(u"Item"), namedImage(NamedImage::pm_ok), namedImage(NamedImage::pm_ok_p),
                     namedImage(NamedImage::pm_ok), uint16_t(itemBase + i), 0);
}

// The menu screen panel with a fixed number of places per page, so that the base rules
// show on their own.
class FixedPagePanel : public ui::IconMenuPanel {
public:
    // Without a store the menu starts at item 0. With one, the first element is the item to open
    // at, and it holds the first item shown once the panel has been destroyed.
    FixedPagePanel(ImageCache& cache, int32_t places, int32_t* store = nullptr)
        : ui::IconMenuPanel(cache, os::String(u"Menu"), false, store, false, 255, 0, 0, 39, 40, 4, 0)
        , m_places(places)
    {
    }
    int32_t itemsPerPage() override { return m_places; }

private:
    int32_t m_places;
};

// The popup panel with a fixed number of places per page.
class FixedPopupPanel : public ui::PopupMenuPanel {
public:
    // The places cover the items and Next but not Cancel: with 5 places a full page has four items
    // and Next, and Cancel stands below them in a sixth row.
    FixedPopupPanel(ImageCache& cache, int32_t places)
        : ui::PopupMenuPanel(cache, os::String(u"Menu"), 0x3000, 255, 0, 0, 41, 42)
        , m_places(places)
    {
    }
    int32_t itemsPerPage() override { return m_places; }

private:
    int32_t m_places;
};

// Lays the menu out, then pages on with Next until the first page comes back; answers the
// pages seen.
std::vector<std::string> pagesByNext(ui::PagedIconMenu& menu)
{
    std::vector<std::string> pages;
    menu.setBounds({0, 0}, {480, 800});
    // Next on the last page leads back to item 0, which ends the loop; a menu with a single page
    // ends it after one round. The limit of 50 turns paging that never returns into a failed
    // comparison instead of an endless test.
    for (int guard = 0; guard < 50; ++guard) {
        pages.push_back(std::to_string(menu.firstShown()) + ": " + page(menu));
        menu.nextPage(true);
        if (menu.firstShown() == 0)
            break;
    }
    return pages;
}

TEST_F(IconMenuTest, PagesWithPreviousAndNext)
{
    FixedPagePanel menu(cache, 4);
    addItems(menu, 10);
    // Navigation buttons use up places. Of 4 places the first page gives one to Next and shows 3
    // items, a middle page gives two away and shows 2, and the last page gives one to Previous and
    // shows 3. The pages therefore start at 0, 3, 5 and 7.
    EXPECT_EQ(pagesByNext(menu), (std::vector<std::string>{"0: 0 1 2 N", "3: 3 4 P N", "5: 5 6 P N", "7: 7 8 9 P"}));
    menu.setBackCommand(0x1234);
    // On the first page the back command is the one that was set; on a later page it turns into
    // the command for the page before, and the set one waits until the first page is back.
    EXPECT_EQ(menu.backCommand(), 0x1234);
    menu.nextPage(true);
    EXPECT_EQ(menu.backCommand(), ui::PagedIconMenu::previousPageCommand);
    menu.previousPage(true);
    EXPECT_EQ(menu.firstShown(), 0);
    // Previous from the page at 7 to 5, with or without the way there known.
    FixedPagePanel stored(cache, 4);
    // Starting at item 7 gives the panel no record of the pages before it, so Previous has to work
    // out where they began.
    int32_t store[2] = {7, 0};
    FixedPagePanel reopened(cache, 4, store);
    addItems(reopened, 10);
    reopened.setBounds({0, 0}, {480, 800});
    EXPECT_EQ(page(reopened), "7 8 9 P");
    reopened.previousPage(true);
    // A middle page holds 2 items, so the way back is 7 - 2 = 5, then 5 - 2 = 3, and from 3 the
    // first page with its 3 items. These are the same starts that paging forward gives.
    EXPECT_EQ(reopened.firstShown(), 5);
    reopened.previousPage(true);
    EXPECT_EQ(reopened.firstShown(), 3);
    reopened.previousPage(true);
    EXPECT_EQ(reopened.firstShown(), 0);

    FixedPagePanel small(cache, 4);
    addItems(small, 4);
    // Four items fill the 4 places exactly, so no place is given up for navigation.
    EXPECT_EQ(pagesByNext(small), (std::vector<std::string>{"0: 0 1 2 3"}));
}

// The page store: a menu destroyed on its third page leaves it there for the next one.
TEST_F(IconMenuTest, PageStoreReopensOnTheSamePage)
{
    int32_t store[2] = {0, 0};
    {
        FixedPagePanel menu(cache, 4, store);
        addItems(menu, 10);
        menu.setBounds({0, 0}, {480, 800});
        menu.nextPage(true);
        menu.nextPage(true);
        // The first page shows 3 items and the second 2, so two steps forward reach item 5.
        EXPECT_EQ(menu.firstShown(), 5);
    }
    // Read only after the inner block has ended, because the panel must be destroyed before the
    // store is checked.
    EXPECT_EQ(store[0], 5);
    FixedPagePanel again(cache, 4, store);
    addItems(again, 10);
    again.setBounds({0, 0}, {480, 800});
    EXPECT_EQ(page(again), "5 6 P N");
    // A store left by a longer menu opens a shorter one on its first page.
    store[0] = 40;
    FixedPagePanel shorter(cache, 4, store);
    addItems(shorter, 3);
    shorter.setBounds({0, 0}, {480, 800});
    EXPECT_EQ(page(shorter), "0 1 2");
}

// The popup pages only go forward; Cancel is always the last row.
TEST_F(IconMenuTest, PopupPagesGoForwardAndBackReturnsThePageBefore)
{
    FixedPopupPanel menu(cache, 5);
    addItems(menu, 10);
    // Each page but the last has 4 items and Next. The last one keeps Next as well, since without
    // Previous it is the button that leads round to the first page.
    EXPECT_EQ(pagesByNext(menu), (std::vector<std::string>{"0: 0 1 2 3 N", "4: 4 5 6 7 N", "8: 8 9 N"}));
    menu.nextPage(true);
    menu.nextPage(true);
    ASSERT_EQ(menu.firstShown(), 8);
    menu.previousPage(true);
    // The shared rule takes two navigation buttons off the 5 places and would step back 3 items,
    // from 8 to 5. Popup pages give up only one place, so the step is 4 items, from 8 to 4.
    EXPECT_EQ(menu.firstShown(), 4) << "not the shared rule's 5";
    ui::GridLayout* list = menu.listGrid();
    ASSERT_NE(list, nullptr);
    // The page at 4 has five buttons in rows 0 to 4, so Cancel is expected in row 5 and the grid
    // has six rows.
    EXPECT_EQ(list->childAt(0, menu.buttonCount()), menu.cancelButton());
    EXPECT_EQ(list->rowCount(), menu.buttonCount() + 1);

    FixedPopupPanel three(cache, 5);
    addItems(three, 3);
    EXPECT_EQ(pagesByNext(three), (std::vector<std::string>{"0: 0 1 2"}));
}

// Menus with no items, one item or too few places: every page shows an item and paging
// always comes back to the first page.
TEST_F(IconMenuTest, FewPlacesNeverStopThePaging)
{
    struct Case {
        int32_t places;
        uint32_t items;
        std::vector<std::string> pages;
    };
    // With 0, 1 or a negative number of places a page still shows one item and has no navigation
    // buttons. With 2 places there is room for one button beside the item: Next as long as items
    // follow, so the middle page has no Previous, and Previous only on the last page.
    const Case cases[] = {
        {4, 0, {"0: "}},
        {4, 1, {"0: 0"}},
        {0, 3, {"0: 0", "1: 1", "2: 2"}},
        {1, 3, {"0: 0", "1: 1", "2: 2"}},
        {2, 3, {"0: 0 N", "1: 1 N", "2: 2 P"}},
        {-5, 2, {"0: 0", "1: 1"}},
    };
    for (const Case& c : cases) {
        FixedPagePanel menu(cache, c.places);
        addItems(menu, c.items);
        EXPECT_EQ(pagesByNext(menu), c.pages) << c.places << " places, " << c.items << " items";
        FixedPopupPanel popup(cache, c.places);
        addItems(popup, c.items);
        std::vector<std::string> popupPages = pagesByNext(popup);
        // Only the number of pages is compared, because the popup's texts differ: it never shows
        // Previous and keeps Next on its last page.
        EXPECT_EQ(popupPages.size(), c.pages.size()) << c.places << " places, " << c.items << " items";
        // Back from the last page reaches the first in as many steps as there are pages.
        for (size_t i = 1; i < c.pages.size(); ++i)
            menu.nextPage(true);
        for (size_t i = 1; i < c.pages.size(); ++i)
            menu.previousPage(true);
        EXPECT_EQ(menu.firstShown(), 0) << c.places << " places, " << c.items << " items";
    }
}

// Disabled items, the arrow keys and a click on an item button.
TEST_F(IconMenuTest, ItemButtonsReportTheirCommand)
{
    FixedPagePanel menu(cache, 4);
    addItems(menu, 3);
    menu.setBounds({0, 0}, {480, 800});
    // The item is found by its command, not by its index. Both the button on show and the item
    // itself must carry the state, so that a new layout can show it again.
    menu.setItemDisabled(itemBase + 1, 1);
    EXPECT_TRUE(menu.button(1)->isDisabled());
    EXPECT_TRUE(menu.item(1).disabled);
    menu.layout();
    EXPECT_TRUE(menu.button(1)->isDisabled()) << "a later page shows it the same";

    // Sends a click at the middle of the button's rectangle through the menu's own event handling,
    // so the menu has to find the button from the point. Answers the codes of the notifications
    // left on the event, in their order.
    auto clickOn = [&](uint32_t index) {
        ui::ControlEvent event(ui::ControlEvent::Click);
        event.feedbackGiven = 0;
        ui::Button* button = menu.button(index);
        const gfx::Rect r = button->getRect();
        event.point = {(r.minX + r.maxX) / 2, (r.minY + r.maxY) / 2};
        event.hasPoint = 1;
        menu.handleEvent(event);
        std::vector<uint32_t> codes;
        for (auto& n : event.notifications)
            codes.push_back(n->code);
        return codes;
    };
    // A chosen item leaves two notifications, code 1 first and itemChosen after it. A disabled
    // item leaves none.
    EXPECT_EQ(clickOn(0), (std::vector<uint32_t>{1, ui::PagedIconMenu::itemChosen}));
    EXPECT_EQ(clickOn(1), (std::vector<uint32_t>{})) << "disabled";
    menu.setItemDisabled(itemBase + 1, 0);
    EXPECT_EQ(clickOn(1), (std::vector<uint32_t>{1, ui::PagedIconMenu::itemChosen}));

    // Keys 36 and 41 lie just outside the handled range 37 to 40 and must be left for others to
    // handle.
    for (uint16_t key : {36, 37, 38, 39, 40, 41}) {
        ui::ControlEvent event(ui::ControlEvent::Key);
        event.key = key;
        menu.handleEvent(event);
        EXPECT_EQ(event.handled != 0, key >= 37 && key <= 40) << key;
    }
}

// The menu screen panel's columns from the room, the stretch flags and the style.
class ColumnPanel : public ui::IconMenuPanel {
public:
    ColumnPanel(ImageCache& cache, bool scrolling, int32_t itemWidth, bool stretching, StyleValues style)
        : ui::IconMenuPanel(cache, os::String(u"Main"), scrolling, nullptr, false, 255, 0, 0, 39, 40, 4, 0)
        , m_itemWidth(itemWidth)
        , m_stretching(stretching)
        , m_style(style)
    {
    }
    // Every item has the same size whatever its text or picture, so the expected columns follow
    // from the width alone, and the height of 100 gives the rows.
    ui::ControlSize measureItem(const ui::IconMenuItem&, bool) override { return {m_itemWidth, 100}; }

protected:
    StyleValues styleValues() const override { return m_style; }
    bool stretchesBothWays() const override { return m_stretching; }

private:
    int32_t m_itemWidth;
    bool m_stretching;
    StyleValues m_style;
};

TEST_F(IconMenuTest, MenuScreenColumnsAndScrollingHeights)
{
    struct Case {
        const char* name;
        uint32_t items;
        int32_t itemWidth;
        bool stretching;
        ui::IconMenuPanel::StyleValues style;
        int32_t columns;
    };
    // 480 / 110 leaves room for 4 columns. 480 / 90 would give 5, but without stretching the limit
    // is 4. Four items of width 120 could stand in 4 columns, yet 3 rows of room make 12 places
    // for them, so a stretching panel halves the columns to 2. A column count in the style, here
    // 3, goes before the measured one.
    const Case cases[] = {
        {"480 / 110", 9, 110, false, {}, 4},
        {"480 / 90 capped", 9, 90, false, {}, 4},
        {"480 / 90 stretching", 20, 90, true, {}, 5},
        {"stretching halves when the room is plenty", 4, 120, true, {}, 2},
        {"style columns", 9, 110, false, {3, 0.0f, 0, 0}, 3},
    };
    for (const Case& c : cases) {
        ColumnPanel panel(cache, false, c.itemWidth, c.stretching, c.style);
        addItems(panel, c.items);
        // 480 wide, 300 + the title bar high: 3 rows of 100.
        panel.setBounds({0, 0}, {480, 0});
        panel.setBounds({0, 0}, {480, 300 + panel.titlePanel()->height()});
        EXPECT_EQ(panel.columns(), c.columns) << c.name;
        // The template argument is needed because columns is signed and items unsigned, and
        // std::min takes two values of one type.
        EXPECT_EQ(panel.buttonGrid()->columnCount(), uint32_t(std::min<int32_t>(c.columns, c.items))) << c.name;
    }
    // Scrolling: 10 items in 3 columns with style rows 2.5 over 300 pixels; 4 items in 3
    // columns with 3 rows of room.
    ColumnPanel tall(cache, true, 150, false, {3, 2.5f, 0, 0});
    addItems(tall, 10);
    tall.setBounds({0, 0}, {480, 300 + tall.titlePanel()->height()});
    // 2.5 rows over 300 pixels make each row 120 high. Ten items in 3 columns need 4 rows, and 4 *
    // 120 = 480, more than the room, so the content scrolls.
    EXPECT_EQ(tall.contentHeight(), 480);
    EXPECT_EQ(tall.buttonCount(), 10u) << "every item on the one page";
    EXPECT_EQ(tall.buttonGrid()->height(), 480);
    ColumnPanel low(cache, true, 150, false, {3, 0.0f, 0, 0});
    addItems(low, 4);
    low.setBounds({0, 0}, {480, 300 + low.titlePanel()->height()});
    // No row count in the style: the 3 rows that fit into 300 pixels are 100 high each, and 4
    // items in 3 columns fill 2 of them. The content ends at 200 and is not stretched to the room.
    EXPECT_EQ(low.contentHeight(), 200);
}

TEST_F(IconMenuTest, TitleButtonsReportAndKeepTheirFocus)
{
    FixedPagePanel menu(cache, 4);
    ui::Control root(nullptr, ui::Align::FillBoth);
    // The panel is a local variable, so it is taken out of the tree again at the end of the test.
    // root is declared later and thus destroyed first, and must not still have the panel as a
    // child then.
    ui::Control::addChild(&root, &menu);
    addItems(menu, 6);
    ui::Button* back = menu.backButton(Command::BackToSettingsMenu);
    EXPECT_EQ(menu.backButton(Command::ShowMap), back) << "made once";
    ui::Button* exit = menu.mapOrExitButton(Command::Exit, true);
    EXPECT_EQ(menu.mapOrExitButton(1, false), exit);
    // The second call, with command 1 and false, returns the same button and leaves Exit as the
    // cancel command.
    EXPECT_EQ(menu.cancelCommand(), Command::Exit);
    // The second backButton call made no new button, but its command replaced the first one.
    EXPECT_EQ(menu.backCommand(), Command::ShowMap);
    root.setBounds({0, 0}, {480, 800});
    EXPECT_EQ(exit->parent(), back->parent()) << "both in the title bar";
    // Focus on a title bar button has to outlast a layout of the page, and it does not count as an
    // item focus: focusIndex is still -1 afterwards.
    ASSERT_TRUE(root.setFocus(exit));
    menu.layout();
    EXPECT_TRUE(exit->isFocused());
    ASSERT_TRUE(root.setFocus(menu.button(1)));
    EXPECT_EQ(menu.focusIndex(), -1);
    menu.layout();
    // The layout notes which item button had the focus and gives it to the button at that index
    // afterwards. The test therefore asks for button(1) anew instead of keeping a pointer from
    // before the layout.
    EXPECT_EQ(menu.focusIndex(), 1);
    EXPECT_EQ(root.getFocused(), menu.button(1));
    EXPECT_TRUE(menu.button(1)->isFocused()) << "the button at the same place";
    ui::Control::removeChild(&root, &menu);
}

// Menu windows over a recording owner.
class Owner : public ProbeScreen {
public:
    explicit Owner(std::vector<std::string>& log)
        : ProbeScreen(log, "owner", false)
    {
    }
    void onMenuCommand(uint16_t command, uint8_t& close) override
    {
        commands.push_back(command);
        // The answer travels back through the reference: 1 lets the menu close after the command,
        // 0 keeps it open.
        close = keepOpen ? 0 : 1;
        if (onCommand)
            onCommand();
    }
    void onMenuOpened(Window*) override { ++opened; }
    void onMenuClosed(Window*) override { ++closed; }

    bool keepOpen = false;
    int opened = 0;
    int closed = 0;
    std::function<void()> onCommand;
};

// A full-screen menu: its chosen commands close every open menu.
class FullScreenMenu : public ui::MenuWindow {
public:
    FullScreenMenu(ui::CommandTarget& target, ImageCache& cache)
        : ui::MenuWindow(&target, false)
    {
        // Twelve places are more than the 3 items the test adds, so no navigation button appears.
        setPanel(new FixedPagePanel(cache, 12));
    }
    bool closesAlone() const override { return false; }
};

TEST_F(IconMenuTest, PopupClosesAloneAndFullScreenMenuClosesAll)
{
    Owner owner(log);
    FullScreenMenu full(owner, cache);
    addItems(full.panel(), 3);
    ui::PopupMenu popup(owner, os::String(u"Quick"), 0x3000, false);
    addItems(popup, 3);
    uint32_t openInside = 0;
    // The modal loops nest. Message 1 runs the full-screen menu inside its handler, that menu's
    // loop takes message 2 and runs the popup, and the popup's loop takes message 3. Choosing
    // there ends the popup's loop, so message 4 is handled by the full-screen menu's loop.
    extraMessages = [&](int32_t id, uintptr_t) {
        switch (id) {
        case 1:
            // Returns only when the full-screen menu has closed; closing the owner after it lets
            // the outermost runModal return.
            app->runModal(&full);
            owner.close(0);
            return true;
        case 2:
            app->runModal(&popup);
            return true;
        case 3:
            openInside = ui::MenuWindow::openMenuCount();
            popup.choose(itemBase + 1);
            return true;
        case 4:
            EXPECT_EQ(ui::MenuWindow::openMenuCount(), 1u) << "the popup closed alone";
            full.choose(itemBase + 2);
            return true;
        default:
            return false;
        }
    };
    // All four are queued before any loop runs, and their order decides which loop takes which
    // message.
    app->postMessage(1, 0);
    app->postMessage(2, 0);
    app->postMessage(3, 0);
    app->postMessage(4, 0);
    app->runModal(&owner);
    EXPECT_EQ(openInside, 2u);
    // Both menus hand their commands to the same owner, the popup's first because it was the inner
    // one.
    EXPECT_EQ(owner.commands, (std::vector<uint16_t>{itemBase + 1, itemBase + 2}));
    EXPECT_EQ(owner.opened, 2);
    EXPECT_EQ(owner.closed, 2);
    EXPECT_EQ(ui::MenuWindow::openMenuCount(), 0u);
    // With no menu open this must change nothing; in particular the count must not fall below 0.
    ui::MenuWindow::closeAll();
    EXPECT_EQ(ui::MenuWindow::openMenuCount(), 0u);
}

TEST_F(IconMenuTest, OwnerKeepsTheMenuOpenAndBackPagesFirst)
{
    Owner owner(log);
    owner.keepOpen = true;
    ui::PopupMenu popup(owner, os::String(u"Quick"), 0x3000, false);
    // Enough items to need more than one page in the real popup panel, whose number of places is
    // not fixed here. The check of firstShown() after nextPage confirms it.
    addItems(popup, 40);
    bool stillOpen = false;
    int32_t pageAfterBack = -1;
    extraMessages = [&](int32_t id, uintptr_t) {
        if (id != 1)
            return false;
        popup.choose(itemBase);
        stillOpen = !popup.isClosed();
        popup.panel().nextPage(true);
        EXPECT_GT(popup.panel().firstShown(), 0);
        // The menu deals with this command itself by paging back, and the owner never hears of it.
        // Sent once more on the first page, it still does not reach the owner, as the list of
        // commands at the end shows.
        popup.choose(ui::PagedIconMenu::previousPageCommand);
        pageAfterBack = popup.panel().firstShown();
        popup.choose(ui::PagedIconMenu::previousPageCommand);
        owner.keepOpen = false;
        // With keepOpen off the owner lets the menu close on this command, which ends the modal
        // loop.
        popup.choose(0x3000);
        return true;
    };
    app->postMessage(1, 0);
    app->runModal(&popup);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(pageAfterBack, 0);
    EXPECT_TRUE(popup.isClosed());
    EXPECT_EQ(owner.commands, (std::vector<uint16_t>{itemBase, 0x3000}));
}

TEST_F(IconMenuTest, AutoHideFollowsTheSettingAndThePresses)
{
    Owner owner(log);
    struct Case {
        int32_t seconds;
        bool pressHeld;
        uint64_t waited;
        bool hidden;
    };
    // Ten seconds close the menu at 10000 ms but not at 9990. A setting of 0 never hides it, and
    // neither does any wait while a press is held.
    const Case cases[] = {
        {10, false, 10000, true},
        {10, false, 9990, false},
        {0, false, 600000, false},
        {10, true, 600000, false},
    };
    for (const Case& c : cases) {
        Settings::instance().HideMenuTime.set(c.seconds);
        ui::PopupMenu popup(owner, os::String(u"Quick"), 0x3000, true);
        addItems(popup, 2);
        bool hidden = false;
        extraMessages = [&](int32_t id, uintptr_t) {
            if (id != 1)
                return false;
            if (c.pressHeld)
                popup.onPointerDown(5, 5);
            // Time moves only here, so a wait of ten minutes costs nothing and the limit can be
            // tested to within 10 ms.
            app->clock.advance(c.waited);
            hidden = popup.isClosed();
            if (c.pressHeld) {
                popup.onPointerUp(5, 5);
                // Releasing the press starts the count from zero: 10 * 1000 - 10 = 9990 ms later
                // the menu is still open, and the last 10 ms close it.
                app->clock.advance(uint64_t(c.seconds) * 1000 - 10);
                EXPECT_FALSE(popup.isClosed()) << "the full time starts again";
                app->clock.advance(10);
                EXPECT_TRUE(popup.isClosed());
            }
            // Cases in which the menu stays open must close it by hand, or runModal below would
            // not return.
            if (!popup.isClosed())
                popup.close();
            return true;
        };
        app->postMessage(1, 0);
        app->runModal(&popup);
        EXPECT_EQ(hidden, c.hidden) << c.seconds << " s, waited " << c.waited;
        // A closed menu may leave nothing waiting on the clock, whether it hid itself or was
        // closed by hand.
        EXPECT_EQ(app->clock.count(), 0u);
    }
    // The settings are one shared instance, so the value is put to 10 whatever case ran last.
    Settings::instance().HideMenuTime.set(10);
}

// Without a screen copy the menu stands on the style's colour 46.
TEST_F(IconMenuTest, NoScreenCopyDrawsColour46)
{
    Owner owner(log);
    app->refuseCanvasCopy = true;
    uint32_t corner = 0;
    // Starts as true so that the test fails if the handler of message 1 never runs.
    bool hadCopy = true;
    // The popup lives inside the handler of message 1, and this pointer lends it to message 2. It
    // is null again once the popup's loop has ended, and message 2 is then not handled.
    ui::PopupMenu* shown = nullptr;
    extraMessages = [&](int32_t id, uintptr_t) {
        if (id == 1) {
            ui::PopupMenu popup(owner, os::String(u"Quick"), 0x3000, false);
            addItems(popup, 2);
            hadCopy = popup.snapshot() != nullptr;
            shown = &popup;
            // Posted before runModal so that the popup's own loop takes it, while the popup is
            // open.
            app->postMessage(2, 0);
            app->runModal(&popup);
            shown = nullptr;
            owner.close(0);
            return true;
        }
        if (id != 2 || !shown)
            return false;
        os::Canvas canvas(os::format32, 480, 800);
        shown->paint(canvas);
        corner = canvas.row(0)[0];
        shown->close();
        return true;
    };
    app->postMessage(1, 0);
    app->runModal(&owner);
    EXPECT_FALSE(hadCopy);
    os::Canvas expected(os::format32, 1, 1);
    expected.fill(uint32_t(SkinStyle::current()->colour(ui::PopupMenu::fillColourIndex)));
    // Filling and darkening a single pixel with the same canvas calls gives the expected value, so
    // the test repeats no formula for the darkening.
    expected.darkenRect(gfx::Rect{0, 0, 1, 1});
    EXPECT_EQ(corner, expected.row(0)[0]) << "colour 46, darkened by the panel";
}

}  // namespace iconmenutest
