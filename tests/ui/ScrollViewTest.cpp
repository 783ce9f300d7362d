// The scroll view on the built-in skin with a column of fixed-height blocks and a clock of
// the test's own: the range, dragging, flicks that slow down, a press that stops a flick
// and eats its click, the spring-back onto the range, the command keys and the viewport
// left by a covering button.
#include "gfx/Canvas.h"
#include "tests/ui/ScreenFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/lists/ScrollBar.h"
#include "ui/lists/ScrollView.h"

#include <gtest/gtest.h>

#include <cmath>

namespace scrollview {

using ui::Control;
using ui::ControlEvent;
using ui::ScrollView;

uint32_t fakeNow = 1000;
uint32_t fakeTicks()
{
    return fakeNow;
}

// A block of the column that counts the clicks it gets.
class Block : public Control {
public:
    Block(Control* parent, int32_t height)
        : Control(parent, ui::Align::FillWidth)
    {
        setBounds({0, 0}, {10, height});
    }
    void onClick(ControlEvent& event) override
    {
        ++clicks;
        event.handled = 1;
    }
    int clicks = 0;
};

class ScrollViewTest : public ScreenFixture {
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        fakeNow = 1000;
    }
    ScrollView* makeView(int32_t blocks, int32_t blockHeight, bool noKeyScroll = false)
    {
        root.setBounds({0, 0}, {480, 800});
        view = new ScrollView(&root, ui::ScrollViewContext{cache, nullptr, fakeTicks, true}, true, noKeyScroll);
        column = new ui::ScrollColumn(view, false);
        for (int32_t i = 0; i < blocks; ++i)
            new Block(column, blockHeight);
        first = static_cast<Block*>(column->child(0));
        view->setBounds({0, 0}, {480, 400});
        return view;
    }
    // Paints frames 10 ms apart until the motion ends (at most the limit).
    int paintUntilStill(int limit = 100000)
    {
        os::Canvas canvas(os::format32, 480, 800);
        int frames = 0;
        while (view->scroller().isActive() && frames < limit) {
            fakeNow += 10;
            view->paint(canvas);
            ++frames;
        }
        return frames;
    }
    void send(ControlEvent& event) { view->handleEvent(event); }
    void drag(int32_t fromY, int32_t toY)
    {
        ControlEvent press(ControlEvent::Press, {200, fromY});
        send(press);
        ControlEvent move(ControlEvent::Move, {200, fromY});
        move.currentPoint = {200, toY};
        send(move);
    }

    Control root{nullptr, 5};
    ScrollView* view = nullptr;
    ui::ScrollColumn* column = nullptr;
    Block* first = nullptr;
};

TEST_F(ScrollViewTest, RangeFromContentAndViewport)
{
    makeView(10, 100);
    EXPECT_EQ(view->viewHeight(), 400);
    EXPECT_EQ(view->contentHeight(), 1000);
    EXPECT_TRUE(view->isScrollable());
    EXPECT_EQ(view->scrollBar()->maximum(), 600);
    EXPECT_EQ(view->scrollBar()->page(), 400);
    // The thin bar leaves the content its full width.
    EXPECT_EQ(column->width(), 480);
    // The built-in skin's style text gives the list values.
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    EXPECT_EQ(style->listViewportBottomMargin, 0);
    EXPECT_EQ(style->listBackgroundOff, 0);
    EXPECT_EQ(style->listEditWidth, 48);
    EXPECT_EQ(view->backgroundColour(), 42u);
}

TEST_F(ScrollViewTest, ShortContentDoesNotScrollAndSpringsBackToTheTop)
{
    makeView(2, 100);
    EXPECT_FALSE(view->isScrollable());
    drag(300, 100);
    EXPECT_EQ(view->scrollOffset(), 0);
    Control::setPressed(&root, nullptr);
    view->scrollTo(50);
    EXPECT_EQ(view->overscroll(), -50);
    paintUntilStill();
    EXPECT_EQ(view->scrollOffset(), 0);
    EXPECT_EQ(first->origin().y, 0);
}

TEST_F(ScrollViewTest, SpringBackEndsExactlyOnEitherEnd)
{
    makeView(10, 100);
    struct Case {
        int32_t offset, expected;
    };
    for (const Case c : {Case{-173, 0}, Case{937, 600}, Case{-1, 0}, Case{601, 600}}) {
        SCOPED_TRACE(c.offset);
        Control::setPressed(&root, nullptr);
        view->scrollTo(c.offset);
        EXPECT_TRUE(view->scroller().isActive());
        EXPECT_LE(std::fabs(view->scroller().speed()), 2.0f);
        EXPECT_GE(std::fabs(view->scroller().speed()), 0.1f);
        const int frames = paintUntilStill();
        EXPECT_LT(frames, 100000);
        EXPECT_EQ(view->scrollOffset(), c.expected);
        EXPECT_EQ(view->overscroll(), 0);
    }
}

TEST_F(ScrollViewTest, FlickDecaysAndAPressStopsItAndEatsTheClick)
{
    makeView(100, 100);
    ControlEvent flick(ControlEvent::Flick, {200, 200});
    flick.velocityY = -2.0f;
    view->onFlick(flick);
    EXPECT_TRUE(flick.handled);
    ASSERT_TRUE(view->scroller().isActive());
    os::Canvas canvas(os::format32, 480, 800);
    float before = view->scroller().speed();
    for (int i = 0; i < 5; ++i) {
        fakeNow += 10;
        view->paint(canvas);
        EXPECT_NEAR(view->scroller().speed(), before * 0.99f, 1e-4f);
        before = view->scroller().speed();
    }
    EXPECT_GT(view->scrollOffset(), 0);
    const int32_t stoppedAt = view->scrollOffset();

    ControlEvent press(ControlEvent::Press, {200, 10});
    Control::offerToTop(&root, press);
    EXPECT_FALSE(view->scroller().isActive());
    ControlEvent click(ControlEvent::Click, {200, 10});
    Control::offerToTop(&root, click);
    ControlEvent release(ControlEvent::Release, {200, 10});
    send(release);
    int clicks = 0;
    for (uint32_t i = 0; i < column->childCount(); ++i)
        clicks += static_cast<Block*>(column->child(i))->clicks;
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(view->scrollOffset(), stoppedAt);

    // Without a flick before it, the click reaches the block under the finger.
    ControlEvent press2(ControlEvent::Press, {200, 10});
    Control::offerToTop(&root, press2);
    ControlEvent click2(ControlEvent::Click, {200, 10});
    Control::offerToTop(&root, click2);
    clicks = 0;
    for (uint32_t i = 0; i < column->childCount(); ++i)
        clicks += static_cast<Block*>(column->child(i))->clicks;
    EXPECT_EQ(clicks, 1);

    // A flick of a million pixels per millisecond or of NaN neither hangs nor overflows.
    Control::setPressed(&root, nullptr);
    flick.velocityY = 1e6f;
    view->onFlick(flick);
    paintUntilStill(2000);
    view->stopAnimation();
    EXPECT_EQ(view->overscroll(), 0);
    flick.velocityY = std::nanf("");
    view->onFlick(flick);
    EXPECT_FALSE(view->scroller().isActive());
}

TEST_F(ScrollViewTest, CommandKeysAreConsumedAndScroll)
{
    struct Case {
        int32_t blocks;
        bool noKeyScroll;
        uint16_t command;
        bool handled;
        int32_t offset;
    };
    const Case cases[] = {
        {10, false, uint16_t(40 << 8), true, 20},
        {10, false, uint16_t(38 << 8), true, 0},
        {2, false, uint16_t(40 << 8), true, 0},
        {10, true, uint16_t(40 << 8), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocks * 10 + c.noKeyScroll);
        delete view;
        makeView(c.blocks, 100, c.noKeyScroll);
        ControlEvent key(ControlEvent::CommandKey);
        key.command = c.command;
        key.target = view;
        send(key);
        EXPECT_EQ(key.handled != 0, c.handled);
        // A step up from the top goes past it and springs back.
        Control::setPressed(&root, nullptr);
        paintUntilStill();
        EXPECT_EQ(view->scrollOffset(), c.offset);
    }
}

TEST_F(ScrollViewTest, DragScrollsAndCoveringButtonCutsTheViewport)
{
    makeView(10, 100);
    drag(300, 200);
    EXPECT_EQ(view->scrollOffset(), 100);
    EXPECT_EQ(first->origin().y, -100);

    // A floating button drawn over the lower right corner: the part above it is kept.
    auto* button = new Control(&root, 5);
    button->setBounds({400, 300}, {80, 100});
    view->layout();
    EXPECT_EQ(view->viewport(), (gfx::Rect{0, 0, 480, 300}));
    // A tall narrow one: the part left of it, at half its area, is larger.
    button->setBounds({440, 20}, {40, 380});
    view->layout();
    EXPECT_EQ(view->viewport(), (gfx::Rect{0, 0, 440, 400}));
}

TEST_F(ScrollViewTest, HiddenChildOfAColumnTakesNoSpace)
{
    makeView(3, 100);
    column->child(1)->setHidden(true);
    column->layout();
    EXPECT_EQ(column->height(), 200);
    EXPECT_EQ(column->child(2)->origin().y, 100);
}

}  // namespace scrollview
