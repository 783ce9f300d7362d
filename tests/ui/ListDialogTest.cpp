// The combo box's chooser on the built-in skin: opening scrolls the selection into view, a
// tapped row is chosen at once, Ok takes the row the directional codes moved to, Cancel
// and choosing the selected row change nothing and send no 5, and rows with a second text
// are two lines high while others are centred in the content height.
#include "ScreenFixture.h"

#include "gfx/Canvas.h"
#include "skin/text/Font.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/ListDialog.h"
#include "ui/lists/ListView.h"
#include "ui/widgets/Button.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace listdialog {

using ui::ComboBox;
using ui::ControlEvent;
using ui::ListDialog;

using ListDialogTest = ScreenFixture;

// A combo box whose chooser runs a script against the open dialog instead of the modal loop.
class ScriptedChooser : public ComboBox {
public:
    ScriptedChooser(ui::Control* parent, ImageCache& cache)
        : ComboBox(parent, cache, os::String(u"Units"), false, nullptr, nullptr, nullptr, nullptr)
    {
    }
    // Must be set before the combo box is clicked: calling an empty std::function throws.
    std::function<void(ListDialog&)> script;
    int32_t answer = -1;

protected:
    // The dialog gets a size and is activated before the script sees it, and its result is read
    // once the script has accepted or cancelled.
    void runChooser(ListDialog& dialog) override
    {
        dialog.layout(480, 800);
        dialog.onActivate();
        script(dialog);
        answer = dialog.dialogResult();
    }
};

// Values are ten times the index, so item 4 carries 40 and an index cannot be mistaken for a
// value.
void fill(ComboBox& combo, int count)
{
    for (int i = 0; i < count; ++i)
        combo.addItem(os::String(wide("Item " + std::to_string(i)).c_str()), i * 10);
}

// A count instead of a yes or no, so a change announced twice fails the tests that expect 1.
uint32_t fives(const ControlEvent& event)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < event.notifications.size(); ++i)
        n += event.notifications[i]->code == ComboBox::selectionChangedNotification;
    return n;
}


TEST_F(ListDialogTest, OpeningScrollsTheSelectionIntoView)
{
    ui::Control top(nullptr, 5);
    auto* combo = new ScriptedChooser(&top, cache);
    fill(*combo, 100);
    combo->setSelectedIndex(80);
    int32_t topRow = -1, rows = 0;
    combo->script = [&](ListDialog& dialog) {
        os::Canvas canvas(os::format32, 480, 800);
        dialog.paint(canvas);
        topRow = dialog.list()->topRow();
        // A nominal height of 0 would otherwise divide by zero.
        rows = dialog.list()->viewport().height() / std::max(dialog.list()->nominalHeight(), 1);
        EXPECT_EQ(dialog.model()->selectedIndex(), 80);
        EXPECT_EQ(utf8(dialog.title()), "Units");
        dialog.cancel();
    };
    ControlEvent click(ControlEvent::Click);
    combo->onClick(click);
    // Row 80 is in view when topRow <= 80 < topRow + rows: with 10 rows on the page, topRow may be
    // anything from 71 to 80.
    ASSERT_GT(rows, 2);
    EXPECT_LE(topRow, 80);
    EXPECT_GT(topRow + rows, 80);
    EXPECT_EQ(combo->answer, ui::Dialog::cancelled);
    EXPECT_EQ(fives(click), 0u);
    EXPECT_EQ(combo->selectedIndex(), 80);
}

TEST_F(ListDialogTest, ChoosingAcceptingAndCancelling)
{
    // Every case starts from row 2 of 8. answer is the dialog's result, selected the combo box's
    // index afterwards, and notified the number of change notifications left on the click event.
    struct Case {
        const char* name;
        std::function<void(ListDialog&)> act;
        int32_t answer;
        int32_t selected;
        uint32_t notified;
    };
    // Both buttons send the same clicked code, so the dialog has to tell Ok from Cancel by the
    // sender.
    auto notify = [](ListDialog& d, ui::Control* sender, uint32_t code) {
        d.onNotify(sender, ui::ControlNotification(code, sender));
    };
    // The code travels in the high byte of the 16-bit command: a code of 3 would become 0x0300.
    auto key = [](ListDialog& d, uint8_t code) {
        ControlEvent e(ControlEvent::CommandKey);
        e.command = uint16_t(code << 8);
        d.list()->onCommandKey(e);
    };
    const Case cases[] = {
        {"a row chosen in the list", [&](ListDialog& d) { d.model()->setSelectedIndex(4); notify(d, d.list(), ui::ListView::itemChosen); },
         ui::Dialog::accepted, 4, 1},
        {"Ok after two moves down", [&](ListDialog& d) {
             // Two moves from row 2 reach row 4. In the Cancel case one move is made as well, yet
             // the combo box stays at 2, because moves in the dialog reach it when the dialog is
             // accepted.
             key(d, ui::ScrollView::commandDown);
             key(d, ui::ScrollView::commandDown);
             notify(d, d.acceptButton(), ui::ControlNotification::clicked);
         },
         ui::Dialog::accepted, 4, 1},
        {"Ok on the selected row", [&](ListDialog& d) { notify(d, d.acceptButton(), ui::ControlNotification::clicked); },
         ui::Dialog::accepted, 2, 0},
        {"Cancel", [&](ListDialog& d) {
             key(d, ui::ScrollView::commandDown);
             notify(d, d.backButton(), ui::ControlNotification::clicked);
         },
         ui::Dialog::cancelled, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Control top(nullptr, 5);
        auto* combo = new ScriptedChooser(&top, cache);
        fill(*combo, 8);
        combo->setSelectedIndex(2);
        combo->script = c.act;
        ControlEvent click(ControlEvent::Click);
        combo->onClick(click);
        EXPECT_EQ(combo->answer, c.answer);
        EXPECT_EQ(combo->selectedIndex(), c.selected);
        EXPECT_EQ(fives(click), c.notified);
    }
}

TEST_F(ListDialogTest, TheFirstItemIsSelectedAndAnEmptyChooserChangesNothing)
{
    ui::Control top(nullptr, 5);
    auto* combo = new ScriptedChooser(&top, cache);
    combo->script = [](ListDialog& dialog) {
        EXPECT_EQ(dialog.model()->itemCount(), 0);
        os::Canvas canvas(os::format32, 480, 800);
        dialog.paint(canvas);
        // Accepting without rows leaves the index at -1 and announces nothing. The first item
        // added later becomes the selected one.
        dialog.accept();
    };
    ControlEvent click(ControlEvent::Click);
    combo->onClick(click);
    EXPECT_EQ(fives(click), 0u);
    EXPECT_EQ(combo->selectedIndex(), -1);
    fill(*combo, 3);
    EXPECT_EQ(combo->selectedIndex(), 0);
}

TEST_F(ListDialogTest, RowsWithASecondTextAreTwoLinesHigh)
{
    ui::Control top(nullptr, 5);
    auto* combo = new ScriptedChooser(&top, cache);
    combo->addItem(os::String(u"Kilometres"), 1);
    combo->addItem(os::String(u"Miles"), os::String(u"and yards"), 2);
    ui::ComboListModel model(cache, *combo);
    int32_t heights[2];
    for (int32_t row = 0; row < 2; ++row) {
        model.beginRows(row);
        // The rectangle starts without height at minY 0, so the maxY written by the measuring pass
        // is itself the height of the content. Measuring needs no canvas.
        gfx::Rect r{0, 0, 400, 0};
        model.paintRowContent(nullptr, r, true);
        heights[row] = r.maxY;
        model.endRows();
    }
    Font* first = SkinStyle::current()->font(ui::ComboListModel::textFont);
    Font* second = SkinStyle::current()->font(ui::ComboListModel::secondTextFont);
    // A single line takes at least the content height, which leaves room to centre it, while two
    // lines are the plain sum of both line heights.
    EXPECT_EQ(heights[0], std::max<int32_t>(first->lineHeight(), model.contentHeight()));
    EXPECT_EQ(heights[1], first->lineHeight() + second->lineHeight());
}

}  // namespace listdialog

namespace listdialog {

// The real pieces together: the combo box runs its chooser through the application's
// modal loop, and a touch on a row, queued on the host, chooses it.
TEST_F(ListDialogTest, ATouchedRowIsChosenThroughTheModalLoop)
{
    ui::Control top(nullptr, 5);
    auto* combo = new ComboBox(&top, cache, os::String(u"Units"), false, nullptr, nullptr, nullptr, nullptr);
    fill(*combo, 8);
    combo->setSelectedIndex(2);
    gfx::Point row4;
    {
        // Where row 4 lies on the chooser's page.
        ListDialog probe(*combo);
        // The probe has the real page's size and the same combo box, so row 4 lies at the same
        // place in both. It is destroyed before the chooser opens.
        probe.layout(480, 800);
        os::Canvas canvas(os::format32, 480, 800);
        probe.paint(canvas);
        const gfx::Rect view = probe.list()->viewport();
        const int32_t h = probe.list()->rowHeightAt(4);
        int32_t y = view.minY;
        // Adding the heights of rows 0 to 3 finds row 4 as long as the list is not scrolled. The
        // touch then goes to the middle of that row.
        for (int32_t r = 0; r < 4; ++r)
            y += probe.list()->rowHeightAt(r);
        ASSERT_GT(h, 0);
        row4 = {(view.minX + view.maxX) / 2, y + h / 2};
    }
    // The touch is queued before onClick, because onClick does not return until the chooser has
    // closed.
    host().touchDown(row4.x, row4.y);
    host().touchUp(row4.x, row4.y);
    ControlEvent click(ControlEvent::Click);
    combo->onClick(click);
    EXPECT_EQ(combo->selectedIndex(), 4);
    EXPECT_EQ(fives(click), 1u);
    // The back key cancels: nothing changes.
    host().backKeyPress();
    // A fresh event is needed: click still holds its own notification and would count 1.
    ControlEvent again(ControlEvent::Click);
    combo->onClick(again);
    EXPECT_EQ(combo->selectedIndex(), 4);
    EXPECT_EQ(fives(again), 0u);
}

}  // namespace listdialog
