// Edit mode through a real list view on the built-in skin: markers arm rows, the armed
// row's button deletes when the screen agrees, presses never select in edit mode, records
// outside the kept rows are refused, and the arrow family's pictures and taps.
#include "gfx/Canvas.h"
#include "tests/ui/ScreenFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/lists/EditableRowPainter.h"
#include "ui/lists/ListModel.h"
#include "ui/lists/ListView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editrows {

using ui::ControlEvent;
using ui::EditableRowPainter;
using ui::ListModel;
using ui::ListView;

// A model with plain rows 30 high that notes how much room the painter left for the content.
class PlainRows : public ListModel {
public:
    PlainRows(ImageCache& cache, int32_t count)
        : ListModel(cache, false)
        , count(count)
    {
    }
    int32_t itemCount() const override { return count; }
    void paintRowContent(os::Canvas*, gfx::Rect& rect, bool measureOnly) override
    {
        if (measureOnly)
            rect.maxY = rect.minY + 30;
        // Noted on measuring calls as well as painting ones, so after a paint these hold the span
        // given in the last call, not that of a chosen row.
        contentLeft = rect.minX;
        contentRight = rect.maxX;
    }
    int32_t count;
    int32_t contentLeft = 0;
    int32_t contentRight = 0;
};

// Logs the calls the painter makes for its buttons and answers deletions as the test has set.
class ScriptedEditor : public EditableRowPainter {
public:
    using EditableRowPainter::EditableRowPainter;
    void onEdit(int32_t row) override { log.push_back("edit " + std::to_string(row)); }
    bool onDelete(int32_t row) override
    {
        // Logged before answering, so a refused deletion shows up as well.
        log.push_back("delete " + std::to_string(row));
        return agree;
    }
    bool agree = true;
    std::vector<std::string> log;
};

// Keeps arrow taps in a list of rows, so a missing or doubled call is seen as well as a wrong row.
class ScriptedArrows : public ui::ArrowRowPainter {
public:
    using ui::ArrowRowPainter::ArrowRowPainter;
    void onArrow(int32_t row) override { arrows.push_back(row); }
    std::vector<int32_t> arrows;
};

class EditableRowPainterTest : public ScreenFixture {
protected:
    // Builds the list, model and painter anew; tests call it first, since model and list are null
    // until then. The painter type is a parameter so that both families share this set-up.
    template <typename Painter>
    Painter* make(int32_t count, bool editButtons)
    {
        root.setBounds({0, 0}, {480, 800});
        model = new PlainRows(cache, count);
        list = new ListView(&root, ui::ScrollViewContext{cache, nullptr, nullptr, true}, model, true, true);
        list->setBounds({0, 0}, {480, 800});
        list->layout();
        auto* painter = new Painter(cache, editButtons);
        owned.reset(painter);
        // Model and list must be given the same painter: one draws the rows through it, the other
        // passes it the presses, and both work on its row records. The fixture keeps ownership.
        model->setRowPainter(painter);
        list->setPainter(painter);
        return painter;
    }
    void paint() { list->paint(canvas); }
    static gfx::Point centre(const gfx::Rect& r) { return {(r.minX + r.maxX) / 2, (r.minY + r.maxY) / 2}; }
    // Press, release and click at the point, as a tap.
    std::vector<uint32_t> tap(gfx::Point p)
    {
        // One event object per phase, sent in the order of a real touch. The codes are gathered
        // afterwards in that same order, so the last one belongs to the latest phase that notified
        // at all.
        ControlEvent press(ControlEvent::Press, p);
        list->handleEvent(press);
        ControlEvent release(ControlEvent::Release, p);
        list->handleEvent(release);
        ControlEvent click(ControlEvent::Click, p);
        list->handleEvent(click);
        std::vector<uint32_t> codes;
        for (auto* e : {&press, &release, &click})
            for (const auto& n : e->notifications)
                codes.push_back(n->code);
        return codes;
    }

    ui::Control root{nullptr, 5};
    PlainRows* model = nullptr;
    ListView* list = nullptr;
    os::OwnedPtr<EditableRowPainter> owned;
    os::Canvas canvas{os::format32, 480, 800};
};

// With edit mode off the content starts right after the row's own left margin, with no room taken
// for a marker, and a tap selects as in any list.
TEST_F(EditableRowPainterTest, OutsideEditModeThePainterIsTransparent)
{
    auto* painter = make<ScriptedEditor>(5, true);
    paint();
    EXPECT_EQ(model->contentLeft, list->viewport().minX + model->box(ListModel::Middle).left(0));
    model->setSelectedIndex(0);
    const auto codes = tap({100, 50});
    // The expected row is asked of the list, so the check does not depend on the heights of the
    // row's borders.
    EXPECT_EQ(model->selectedIndex(), list->rowAt({100, 50}));
    EXPECT_EQ(codes.back(), 19u);
    EXPECT_TRUE(painter->log.empty());
}

// Follows the armed row through a whole session: arming, moving it, editing another row, a refused
// and an accepted deletion, and disarming by a tap elsewhere. Row 4 is selected at the start and
// must still be at the end.
TEST_F(EditableRowPainterTest, MarkersArmButtonsDeleteOrEdit)
{
    auto* painter = make<ScriptedEditor>(5, true);
    painter->setEditMode(true);
    paint();
    ASSERT_GE(painter->recordCount(), 3u);
    // Copies, not pointers, because later paints and taps change the records while these
    // rectangles are still needed.
    const EditableRowPainter::RowRecord r1 = *painter->record(1);
    const EditableRowPainter::RowRecord r2 = *painter->record(2);
    ASSERT_GT(r1.stateRect.width(), 0);
    ASSERT_GT(r1.buttonRect.width(), 0);
    // The content lies between the marker and the button.
    EXPECT_GE(model->contentLeft, r1.stateRect.maxX - 1);

    // A press never selects; the marker arms; a second marker moves the arming.
    model->setSelectedIndex(4);
    tap(centre(r1.stateRect));
    EXPECT_EQ(model->selectedIndex(), 4);
    EXPECT_FALSE(model->isPressed());
    EXPECT_EQ(painter->activeRow(), 1);
    paint();
    // The rectangle is read again after the paint, since arming a row may change what is laid out
    // in it.
    tap(centre(painter->record(2)->stateRect));
    EXPECT_EQ(painter->activeRow(), 2);

    // The other rows' Edit buttons call onEdit; the armed row's Delete calls onDelete.
    paint();
    // Row 2 is armed, so the button of row 1 still means Edit; using it leaves the arming where it
    // was.
    tap(centre(painter->record(1)->buttonRect));
    EXPECT_EQ(painter->log, (std::vector<std::string>{"edit 1"}));
    EXPECT_EQ(painter->activeRow(), 2);
    // A refused deletion keeps the row armed, so the same button can be tapped again. Once the
    // screen agrees the arming is dropped, and the log holds "delete 2" twice.
    painter->agree = false;
    paint();
    tap(centre(painter->record(2)->buttonRect));
    EXPECT_EQ(painter->activeRow(), 2);
    painter->agree = true;
    paint();
    tap(centre(painter->record(2)->buttonRect));
    EXPECT_EQ(painter->activeRow(), -1);
    EXPECT_EQ(painter->log, (std::vector<std::string>{"edit 1", "delete 2", "delete 2"}));

    // Any other tap disarms.
    paint();
    tap(centre(painter->record(3)->stateRect));
    EXPECT_EQ(painter->activeRow(), 3);
    paint();
    // 100 to the right of row 2's marker lies on the content, on neither marker nor button, while
    // row 3 is the armed one.
    tap({centre(r2.stateRect).x + 100, centre(r2.stateRect).y});
    EXPECT_EQ(painter->activeRow(), -1);
    EXPECT_EQ(model->selectedIndex(), 4);
}

// The pressed flag has to survive a repaint between press and release, or the button would spring
// back under the finger.
TEST_F(EditableRowPainterTest, APressedButtonStaysPressedUntilTheRelease)
{
    auto* painter = make<ScriptedEditor>(3, true);
    painter->setEditMode(true);
    paint();
    const gfx::Point p = centre(painter->record(0)->buttonRect);
    ControlEvent press(ControlEvent::Press, p);
    list->handleEvent(press);
    EXPECT_TRUE(painter->record(0)->buttonPressed);
    paint();
    EXPECT_TRUE(painter->record(0)->buttonPressed);
    ControlEvent release(ControlEvent::Release, p);
    list->handleEvent(release);
    EXPECT_FALSE(painter->record(0)->buttonPressed);
}

// Without edit buttons a row gets its button only once its marker has armed it; its neighbour
// stays without one.
TEST_F(EditableRowPainterTest, WithoutEditButtonsOnlyTheArmedRowHasOne)
{
    auto* painter = make<ScriptedEditor>(3, false);
    painter->setEditMode(true);
    paint();
    EXPECT_EQ(painter->record(0)->buttonRect.width(), 0);
    tap(centre(painter->record(0)->stateRect));
    paint();
    EXPECT_GT(painter->record(0)->buttonRect.width(), 0);
    EXPECT_EQ(painter->record(1)->buttonRect.width(), 0);
}

// Nothing is painted here, so there are no records and each row asked for lies outside them.
TEST_F(EditableRowPainterTest, RowsOutsideTheRecordsAreRefused)
{
    auto* painter = make<ScriptedEditor>(3, true);
    painter->setEditMode(true);
    // With the top row at 10, row 9 is the nearest one before the records. The extreme values test
    // the range check itself: subtracting 10 from INT32_MIN would overflow a signed 32-bit number.
    painter->onTopRowChanged(10);
    EXPECT_EQ(painter->record(9), nullptr);
    EXPECT_EQ(painter->record(INT32_MAX), nullptr);
    EXPECT_EQ(painter->record(INT32_MIN), nullptr);
    ControlEvent click(ControlEvent::Click, {10, 10});
    for (int32_t row : {-1, 9, INT32_MAX, INT32_MIN}) {
        // Edit mode takes the event even for a row it has no record of, but arms nothing and calls
        // no handler.
        EXPECT_TRUE(painter->onRowPressed(row, click));
        EXPECT_TRUE(painter->onRowClicked(row, click));
        EXPECT_EQ(painter->activeRow(), -1);
    }
    for (int32_t row : {-1, 9, INT32_MIN})
        painter->onButton(row);
    EXPECT_TRUE(painter->log.empty());
    EXPECT_EQ(painter->recordCount(), 0u);
}

TEST_F(EditableRowPainterTest, ArrowFamilyPicturesAndTaps)
{
    auto* arrows = make<ScriptedArrows>(4, false);
    struct Case {
        int32_t row, count;
        bool pressed;
        NamedImage image;
    };
    // The place decides the picture: a lone row is single, row 0 of several is first, row 3 of 4
    // is last, the others are in between. Each place has a pressed form.
    const Case cases[] = {
        {0, 1, false, NamedImage::np_list_single_item_arrow}, {0, 1, true, NamedImage::np_list_single_item_arrow_p},
        {0, 4, false, NamedImage::np_list_first_item_arrow},  {3, 4, true, NamedImage::np_list_last_item_arrow_p},
        {2, 4, false, NamedImage::np_list_item_arrow},        {1, 4, true, NamedImage::np_list_item_arrow_p},
    };
    for (const Case& c : cases)
        EXPECT_EQ(&arrows->arrowImage(c.row, c.count, c.pressed), &key(c.image));

    paint();
    const gfx::Rect arrow = arrows->record(1)->buttonRect;
    ASSERT_GT(arrow.width(), 0);
    // The arrow's room comes off the content on the right: content, then the row's right margin,
    // then the arrow's width.
    EXPECT_EQ(arrow.maxX, model->contentRight + arrow.width() + model->box(ListModel::Middle).right(0));
    tap(centre(arrow));
    EXPECT_EQ(arrows->arrows, (std::vector<int32_t>{1}));
    // Elsewhere on the row the list behaves normally.
    model->setSelectedIndex(3);
    // Same height as the arrow but far to its left, so it is row 1 that gets selected; the
    // selection was put on row 3 first to make the change visible.
    tap({50, centre(arrow).y});
    EXPECT_EQ(model->selectedIndex(), 1);

    // In edit mode the arrow's room stays free and the markers appear.
    arrows->setEditMode(true);
    paint();
    EXPECT_EQ(arrows->record(1)->buttonRect.width(), 0);
    EXPECT_GT(arrows->record(1)->stateRect.width(), 0);
    // The content must end at least the skin's edit width before the list's right edge, even
    // though no arrow is drawn there.
    EXPECT_LE(model->contentRight, list->contentWidth() - SkinStyle::current()->listEditWidth);
}

}  // namespace editrows
