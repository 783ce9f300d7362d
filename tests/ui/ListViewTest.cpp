// The list view over recording models on the built-in skin and the test clock: what each
// paint measures in a 10,000-row list, hit testing, keys, selection and notifications,
// the loading row, new items, the spring-back, and models that misbehave (counts that
// change, rows of height 0, -1 and 10^6, huge counts, selections outside the rows).
#include "gfx/Canvas.h"
#include "tests/ui/ScreenFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/lists/ListModel.h"
#include "ui/lists/ListView.h"
#include "ui/controls/ValueNotification.h"
#include "ui/lists/ScrollBar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace listview {

using ui::ControlEvent;
using ui::ListModel;
using ui::ListView;

uint32_t listNow = 1000;
uint32_t listTicks()
{
    return listNow;
}

// Rows of variable height (or one height for all); records every row it measures or paints.
class RecordingRows : public ListModel {
public:
    RecordingRows(ImageCache& cache, int32_t count)
        : ListModel(cache, false)
        , count(count)
    {
    }
    int32_t itemCount() const override { return count; }
    bool hasMoreItems() const override { return more; }
    bool isSearching() const override { return searching; }
    int32_t newItemCount() const override { return added; }
    void acknowledgeNewItems() override { added = 0; }
    int32_t contentFor(int32_t row) const
    {
        if (fixedContent != INT32_MIN)
            return fixedContent;
        return 20 + (row * 37) % 80;
    }
    void paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override
    {
        (measureOnly ? measured : painted).push_back(currentRow());
        if (canvas == nullptr && !measureOnly)
            ADD_FAILURE() << "painting without a canvas";
        if (measureOnly)
            rect.maxY = rect.minY + contentFor(currentRow());
        if (onPaint)
            onPaint();
    }
    int32_t measureRow(int32_t width) override
    {
        if (currentRow() > count && currentRow() >= 0 && !(more && currentRow() == count))
            ADD_FAILURE() << "row " << currentRow() << " measured past the model";
        if (rawHeight != INT32_MIN && currentRow() >= 0) {
            measured.push_back(currentRow());
            return rawHeight;
        }
        return ListModel::measureRow(width);
    }
    void forget()
    {
        measured.clear();
        painted.clear();
    }

    int32_t count;
    bool more = false;
    bool searching = false;
    int32_t added = 0;
    int32_t fixedContent = INT32_MIN;
    int32_t rawHeight = INT32_MIN;
    std::function<void()> onPaint;
    std::vector<int32_t> measured;
    std::vector<int32_t> painted;
};

class ListViewTest : public ScreenFixture {
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        listNow = 1000;
    }
    ListView* makeList(int32_t count, bool noKeyScroll = true, bool thinBar = true)
    {
        root.setBounds({0, 0}, {480, 800});
        model = new RecordingRows(cache, count);
        list = new ListView(&root, ui::ScrollViewContext{cache, nullptr, listTicks, thinBar}, model, true,
                            noKeyScroll);
        list->setBounds({0, 0}, {480, 800});
        list->layout();
        return list;
    }
    void paint()
    {
        model->forget();
        list->paint(canvas);
    }
    int paintUntilStill(int limit = 100000)
    {
        int frames = 0;
        while (list->scroller().isActive() && frames < limit) {
            listNow += 10;
            paint();
            ++frames;
        }
        return frames;
    }
    void send(ControlEvent& event) { list->handleEvent(event); }
    // The codes of the notifications of an event, with the row of those that carry one.
    static std::vector<std::string> codes(const ControlEvent& event)
    {
        std::vector<std::string> out;
        for (const auto& n : event.notifications) {
            std::string s = std::to_string(n->code);
            if (auto* row = dynamic_cast<ui::ValueNotification*>(n.get()))
                s += ":" + std::to_string(row->value);
            out.push_back(s);
        }
        return out;
    }
    // The y of the boundary between the row and the next, from the last paint.
    int32_t rowBottom(int32_t row) const
    {
        int64_t y = int64_t(list->viewport().minY) - list->topOffset();
        for (int32_t r = list->topRow(); r <= row; ++r)
            y += list->rowHeightAt(r);
        return int32_t(y);
    }

    ui::Control root{nullptr, 5};
    RecordingRows* model = nullptr;
    ListView* list = nullptr;
    os::Canvas canvas{os::format32, 480, 800};
};

TEST_F(ListViewTest, EachPaintMeasuresOnePageAboveAndTheDrawnRowsOnly)
{
    makeList(10000);
    const int32_t n = list->nominalHeight();
    ASSERT_GT(n, 0);
    paint();
    EXPECT_EQ(list->topRow(), 0);
    for (int step = 0; step < 40; ++step) {
        SCOPED_TRACE(step);
        // A page at a time, as the scroll bar's track does.
        list->scrollBy(800);
        paint();
        const int32_t top = list->topRow();
        ASSERT_GT(top, 0);
        const int32_t above = list->pageTarget(top, true);
        const int32_t drawnLast = model->painted.empty() ? top : model->painted.back();
        std::set<int32_t> distinct(model->measured.begin(), model->measured.end());
        for (int32_t row : model->measured) {
            EXPECT_GE(row, above);
            EXPECT_LE(row, drawnLast);
        }
        // At most the page above, the top row again for its offset, and the drawn rows.
        EXPECT_LE(model->measured.size(), size_t(top - above) + 1 + model->painted.size());
        EXPECT_LE(model->painted.size(), size_t(800 / 20 + 2));
        EXPECT_EQ(model->painted.front(), top);
    }
    EXPECT_EQ(list->contentHeight(), n * 10000);
    EXPECT_GT(list->viewHeight(), 0);
    EXPECT_EQ(list->scrollBar()->maximum(), list->contentHeight() - list->viewHeight());
    EXPECT_NEAR(list->scrollOffset(), list->topRow() * n + list->topFraction(), 1.0);
}

TEST_F(ListViewTest, ScrollingPixelsMovesTheTopRowByTheMeasuredHeights)
{
    makeList(100);
    paint();
    const int32_t h0 = list->rowHeightAt(0);
    const int32_t h1 = list->rowHeightAt(1);
    list->scrollBy(h0 + 5);
    paint();
    EXPECT_EQ(list->topRow(), 1);
    EXPECT_EQ(list->topOffset(), 5);
    EXPECT_NEAR(list->topFraction(), 5.0 * list->nominalHeight() / h1, 1e-3);
    list->scrollBy(-(5 + h0 + 7));
    paint();
    EXPECT_EQ(list->topRow(), 0);
    EXPECT_EQ(list->topOffset(), -7);
    EXPECT_EQ(list->overscroll(), 7);
}

TEST_F(ListViewTest, HitTestingTouchesAndKeysAsATable)
{
    makeList(50);
    paint();
    const int32_t b0 = rowBottom(0);
    struct Hit {
        gfx::Point point;
        int32_t row;
    };
    const Hit hits[] = {
        {{100, 0}, 0},
        {{100, b0}, 0},      // on the boundary: the upper row
        {{100, b0 + 1}, 1},
        {{100, -1}, -1},     // above the viewport
        {{479, 10}, 479 < list->contentWidth() ? 0 : -1},
        {{list->contentWidth(), 10}, -1},  // right of the rows
        {{100, 799}, list->rowAt({100, 799})},
    };
    for (const Hit& h : hits) {
        SCOPED_TRACE(testing::Message() << h.point.x << "," << h.point.y);
        EXPECT_EQ(list->rowAt(h.point), h.row);
    }

    // Press selects and shows the pressed look, release clears it, the click sends 3 then 19.
    ControlEvent press(ControlEvent::Press, {100, b0 + 1});
    send(press);
    EXPECT_EQ(model->selectedIndex(), 1);
    EXPECT_TRUE(model->isPressed());
    EXPECT_EQ(codes(press), (std::vector<std::string>{"3"}));
    ControlEvent release(ControlEvent::Release, {100, b0 + 1});
    send(release);
    EXPECT_FALSE(model->isPressed());
    ControlEvent click(ControlEvent::Click, {100, b0 + 1});
    send(click);
    EXPECT_TRUE(click.handled);
    EXPECT_EQ(codes(click), (std::vector<std::string>{"3", "19:1"}));
    ControlEvent miss(ControlEvent::Click, {list->contentWidth() + 1, 10});
    send(miss);
    EXPECT_TRUE(miss.handled);
    EXPECT_TRUE(miss.notifications.empty());
    ControlEvent activate(ControlEvent::Activate);
    send(activate);
    EXPECT_EQ(codes(activate), (std::vector<std::string>{"19:1"}));

    // Keys: down and up by one, page down by a viewport, stopping at the last row.
    list->setFocus(list);
    ASSERT_TRUE(list->isFocused());
    struct Key {
        uint8_t code;
        int32_t from;
        int32_t expected;  // -2: by a viewport's worth of rows
    };
    const Key keys[] = {{40, 1, 2}, {38, 2, 1}, {38, 0, 0}, {40, 49, 49}, {39, 45, 49}, {39, 49, 49},
                        {37, 3, 0},  {39, 0, -2}};
    for (const Key& k : keys) {
        SCOPED_TRACE(testing::Message() << int(k.code) << " from " << k.from);
        model->setSelectedIndex(k.from);
        paint();
        ControlEvent key(ControlEvent::CommandKey);
        key.command = uint16_t(k.code << 8);
        send(key);
        int32_t expected = k.expected;
        if (expected == -2) {
            int64_t v = list->viewport().height();
            expected = k.from;
            while (expected < 49 && v >= 1)
                v -= list->rowHeightAt(expected++);
        }
        EXPECT_EQ(model->selectedIndex(), expected);
        EXPECT_EQ(key.handled, expected != k.from);
        if (expected != k.from) {
            EXPECT_EQ(codes(key), (std::vector<std::string>{"3"}));
            // The new selection is brought into view.
            paint();
            EXPECT_GE(expected, list->topRow());
            EXPECT_LE(rowBottom(expected), list->viewport().maxY + list->rowHeightAt(expected));
        }
    }
}

TEST_F(ListViewTest, EmptyLoadingAndNewItems)
{
    makeList(0);
    paint();
    EXPECT_TRUE(model->painted.empty());
    EXPECT_EQ(list->contentHeight(), 0);
    EXPECT_EQ(list->scrollBar()->maximum(), 0);
    EXPECT_FALSE(list->acceptsFocus(list));
    // The empty text was drawn: the viewport is not one colour any more.
    const uint32_t corner = canvas.row(5)[5];
    bool drawn = false;
    for (int32_t y = 350; y < 450 && !drawn; ++y)
        for (int32_t x = 0; x < 480 && !drawn; ++x)
            drawn = canvas.row(y)[x] != corner;
    EXPECT_TRUE(drawn);

    // A searching model draws no empty text; one with more to come draws the loading row.
    model->count = 30;
    model->more = true;
    model->fixedContent = 10;
    paint();
    const int32_t n = list->nominalHeight();
    EXPECT_EQ(list->scrollBar()->maximum(), std::max(30 * n - list->viewHeight() + n * 3, 0));
    list->scrollBy(100000);
    paint();
    paint();
    EXPECT_EQ(model->painted.back(), 30);
    EXPECT_EQ(list->lastSelectableRow(), 30);

    // New items in front of the top row keep the rows on screen where they are.
    const int32_t top = list->topRow();
    model->count = 40;
    model->added = 10;
    model->setHasNewItems(true);
    paint();
    EXPECT_EQ(list->topRow(), top + 10);
    EXPECT_EQ(model->added, 0);
    EXPECT_FALSE(model->hasNewItems());
    // A count of new items past the model is clamped.
    model->added = INT32_MAX;
    model->setHasNewItems(true);
    paint();
    EXPECT_EQ(list->topRow(), 39);
}

TEST_F(ListViewTest, DraggedPastEitherEndSpringsBackExactly)
{
    makeList(100);
    paint();
    ControlEvent press(ControlEvent::Press, {100, 300});
    ui::Control::offerToTop(&root, press);
    ControlEvent move(ControlEvent::Move, {100, 300});
    move.currentPoint = {100, 420};
    ui::Control::offerToTop(&root, move);
    paint();
    EXPECT_EQ(list->topOffset(), -120);
    ui::Control::setPressed(&root, nullptr);
    list->scrollBy(0);
    paint();
    EXPECT_TRUE(list->scroller().isActive());
    EXPECT_LT(paintUntilStill(), 100000);
    EXPECT_EQ(list->topOffset(), 0);
    EXPECT_EQ(list->topRow(), 0);

    // Past the end: back until the last row ends at the viewport's bottom.
    list->scrollTo(100 * list->nominalHeight());
    paint();
    list->scrollBy(300);
    paint();
    EXPECT_LT(list->overscroll(), 0);
    paint();
    EXPECT_LT(paintUntilStill(), 100000);
    EXPECT_EQ(list->overscroll(), 0);
    EXPECT_EQ(list->rowsBottom(), list->viewport().maxY);

    // A list shorter than the view always goes back to the top.
    makeList(3);
    paint();
    list->scrollBy(50);
    paint();
    paint();
    EXPECT_LT(paintUntilStill(), 100000);
    EXPECT_EQ(list->topRow(), 0);
    EXPECT_EQ(list->topOffset(), 0);
}

TEST_F(ListViewTest, FlicksEndOnTheRangeAndAPressStopsThem)
{
    makeList(1000);
    paint();
    ControlEvent flick(ControlEvent::Flick, {100, 300});
    flick.velocityY = -3.0f;
    list->onFlick(flick);
    ASSERT_TRUE(list->scroller().isActive());
    listNow += 10;
    paint();
    EXPECT_GT(list->topRow() * list->nominalHeight() + list->topOffset(), 0);
    ControlEvent press(ControlEvent::Press, {100, 300});
    ui::Control::offerToTop(&root, press);
    EXPECT_FALSE(list->scroller().isActive());
    ControlEvent click(ControlEvent::Click, {100, 300});
    ui::Control::offerToTop(&root, click);
    EXPECT_TRUE(click.notifications.empty());
    ui::Control::setPressed(&root, nullptr);

    // A million pixels per millisecond ends at the last row, without a hang.
    flick.velocityY = -1e6f;
    list->onFlick(flick);
    paintUntilStill(5000);
    list->stopAnimation();
    paint();
    paintUntilStill();
    EXPECT_EQ(list->topRow(), list->rowAt({100, list->viewport().minY}));
    EXPECT_EQ(list->overscroll(), 0);
}

TEST_F(ListViewTest, MisbehavingModelsAreClamped)
{
    // Rows of height 0 and -1 count as nominal rows; 10^6 px rows scroll inside themselves.
    for (int32_t raw : {0, -1, 1000000}) {
        SCOPED_TRACE(raw);
        makeList(1000);
        model->rawHeight = raw;
        paint();
        EXPECT_LE(model->painted.size(), size_t(800 / 1 + 1));
        list->scrollBy(5000);
        paint();
        if (raw > 0) {
            EXPECT_EQ(list->topRow(), 0);
            EXPECT_EQ(list->topOffset(), 5000);
        } else {
            EXPECT_EQ(list->topRow(), 5000 / list->nominalHeight());
        }
        EXPECT_EQ(list->rowAt({100, 10}), list->topRow());
        ControlEvent key(ControlEvent::CommandKey);
        key.command = uint16_t(39 << 8);
        list->setFocus(list);
        model->setSelectedIndex(list->topRow());
        send(key);
        EXPECT_LE(model->selectedIndex(), 999);
    }

    // 2^31 - 1 items: nominal figures clamp, scrolling far is a step, never a walk.
    makeList(INT32_MAX);
    model->fixedContent = 10;
    paint();
    list->scrollTo(INT32_MAX);
    paint();
    list->scrollBy(INT32_MAX);
    paint();
    list->scrollBy(INT32_MIN);
    paint();
    EXPECT_GE(list->topRow(), 0);
    EXPECT_GE(list->contentHeight(), 0);
    EXPECT_LE(model->measured.size(), size_t(200));

    // Selections of -5 and count + 3, a count that shrinks between paints and during one.
    makeList(20);
    paint();
    list->setFocus(list);
    model->setSelectedIndex(-5);
    ControlEvent down(ControlEvent::CommandKey);
    down.command = uint16_t(40 << 8);
    send(down);
    EXPECT_EQ(model->selectedIndex(), 0);
    model->setSelectedIndex(23);
    paint();
    EXPECT_EQ(model->selectedIndex(), 19);
    list->scrollTo(19 * list->nominalHeight());
    paint();
    model->count = 4;
    paint();
    EXPECT_LE(list->topRow(), 3);
    for (int32_t row : model->measured)
        EXPECT_LT(row, 4);
    model->onPaint = [this] {
        if (model->count > 1)
            --model->count;
    };
    model->count = 20;
    paint();
    paint();
    model->onPaint = nullptr;
    list->scrollBy(-100000);
    paint();
    EXPECT_EQ(list->topRow(), 0);
    // A count change during a drag.
    ControlEvent press(ControlEvent::Press, {100, 300});
    ui::Control::offerToTop(&root, press);
    model->count = 0;
    ControlEvent move(ControlEvent::Move, {100, 300});
    move.currentPoint = {100, 100};
    ui::Control::offerToTop(&root, move);
    paint();
    EXPECT_EQ(list->pendingDelta(), 0);
    ControlEvent click(ControlEvent::Click, {100, 300});
    send(click);
    EXPECT_TRUE(click.notifications.empty());
}

TEST_F(ListViewTest, FitsInViewCountsTheRowsTheModelCanProduce)
{
    makeList(3);
    model->fixedContent = 10;
    const int32_t n = list->viewport().height() / model->rowHeight(0);
    ASSERT_GT(n, 3);
    EXPECT_TRUE(list->fitsInView(0));
    // A model that can produce more rows than fit does not fit.
    model->more = true;
    EXPECT_FALSE(list->fitsInView(0));
    model->more = false;
    model->count = n;
    EXPECT_TRUE(list->fitsInView(0));
    model->count = n + 1;
    EXPECT_FALSE(list->fitsInView(0));
    model->count = 0;
    EXPECT_TRUE(list->fitsInView(0));
}

// A model whose rows are tall at the full width and short once the scroll bar takes its
// column: the bar flips on each paint; the paint repeats once, never more.
class FlippingRows : public RecordingRows {
public:
    using RecordingRows::RecordingRows;
    int32_t measureRow(int32_t width) override
    {
        measured.push_back(currentRow());
        return width >= 470 ? 400 : 10;
    }
};

TEST_F(ListViewTest, ABarThatFlipsTheWidthRepaintsOnceAPaint)
{
    root.setBounds({0, 0}, {480, 800});
    auto* flipping = new FlippingRows(cache, 5);
    model = flipping;
    list = new ListView(&root, ui::ScrollViewContext{cache, nullptr, listTicks, false}, model, true, true);
    list->setBounds({0, 0}, {480, 800});
    list->layout();
    ASSERT_EQ(list->contentWidth(), 480);
    for (int i = 0; i < 4; ++i) {
        model->forget();
        list->paint(canvas);
        // One pass, or two when the bar changed; the rows are a handful either way.
        EXPECT_LE(model->painted.size(), size_t(2 * 5));
    }
}

}  // namespace listview
