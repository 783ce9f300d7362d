// The scroll bar on the built-in skin: the thumb for empty, tiny, viewport-sized and huge
// ranges, the arrows at the ends, paging by the track, the thumb drag, the thin bar at the
// screen's right edge and its hide timer on the test clock.
#include "tests/ui/ScreenFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/lists/ScrollBar.h"
#include "ui/lists/ScrollTarget.h"
#include "ui/widgets/ImageButtonBase.h"
#include "ui/widgets/ImagePanel.h"

#include <gtest/gtest.h>

#include <vector>

namespace scrollbar {

using ui::ControlEvent;
using ui::ScrollBar;

// Records what the bar asks of its view and moves the bar as a view would.
class RecordingTarget : public ui::ScrollTarget {
public:
    void scrollTo(int32_t offset) override
    {
        scrolledTo.push_back(offset);
        if (bar)
            bar->setPosition(offset);
    }
    void scrollBy(int32_t delta) override
    {
        scrolledBy.push_back(delta);
        if (bar)
            bar->setPosition(bar->position() + delta);
    }
    int32_t viewHeight() const override { return 400; }

    ScrollBar* bar = nullptr;
    std::vector<int32_t> scrolledTo;
    std::vector<int32_t> scrolledBy;
};

class ScrollBarTest : public ScreenFixture {
protected:
    ScrollBar* makeBar(bool thin, int32_t height = 600)
    {
        bar = new ScrollBar(&root, &target, cache, thin);
        target.bar = bar;
        bar->setBounds({100, 50}, {30, height});
        return bar;
    }
    bool dispatched(ControlEvent& event)
    {
        bar->handleEvent(event);
        return event.handled != 0;
    }

    ui::Control root{nullptr, 5};
    RecordingTarget target;
    ScrollBar* bar = nullptr;
};

TEST_F(ScrollBarTest, ThumbTable)
{
    makeBar(false);
    const int32_t track = bar->trackLength();
    ASSERT_GT(track, 100);
    struct Case {
        int32_t maximum, page, position;
        bool hidden;
        int32_t length, offset;
    };
    // Lengths below the track picture's minimum height are raised to it; see floorOf.
    const Case cases[] = {
        {0, 400, 0, true, track, 0},
        {1, 400, 1, false, 400 * track / 401, track - 400 * track / 401},
        {400, 400, 200, false, track / 2, (track - track / 2) / 2},
        {400, 400, 400, false, track / 2, track - track / 2},
        {1000000, 400, 500000, false, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximum);
        bar->setRange(0, c.maximum, c.page);
        bar->setPosition(c.position);
        EXPECT_EQ(bar->isHidden(), c.hidden);
        if (c.length >= 0) {
            EXPECT_EQ(bar->thumbLength(), c.length);
            EXPECT_EQ(bar->thumbOffset(), c.offset);
        } else {
            // A huge range keeps the thumb at the picture's minimum, in the middle.
            EXPECT_GT(bar->thumbLength(), 0);
            EXPECT_LT(bar->thumbLength(), track / 10);
            EXPECT_NEAR(bar->thumbOffset(), (track - bar->thumbLength()) / 2, 1);
        }
        EXPECT_LE(bar->thumbOffset() + bar->thumbLength(), track);
    }
    // A maximum below the minimum is the minimum: hidden, never a division by a negative span.
    bar->setRange(10, -5, 0);
    EXPECT_EQ(bar->maximum(), 10);
    EXPECT_EQ(bar->page(), 1);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(bar->thumbOffset(), 0);
}

TEST_F(ScrollBarTest, ArrowsAtTheEndsAndSteps)
{
    makeBar(false);
    bar->setRange(0, 1000, 400);
    EXPECT_TRUE(bar->upButton()->isDisabled());
    EXPECT_FALSE(bar->downButton()->isDisabled());
    bar->setPosition(5000);
    EXPECT_EQ(bar->position(), 1000);
    EXPECT_FALSE(bar->upButton()->isDisabled());
    EXPECT_TRUE(bar->downButton()->isDisabled());

    // A click on an arrow steps by half the bar's height and never past the end.
    bar->setPosition(900);
    ControlEvent down(ControlEvent::Click);
    down.notify(ui::ControlNotification::clicked, bar->downButton());
    bar->handleEvent(down);
    ASSERT_EQ(target.scrolledTo.size(), 1u);
    EXPECT_EQ(target.scrolledTo[0], 1000);
    EXPECT_EQ(down.lastNotification()->code, ScrollBar::scrolledNotification);
    ControlEvent up(ControlEvent::Click);
    up.notify(ui::ControlNotification::clicked, bar->upButton());
    bar->handleEvent(up);
    EXPECT_EQ(target.scrolledTo.back(), 1000 - bar->height() / 2);
}

TEST_F(ScrollBarTest, TrackPressPagesAndRepeatsThumbPressWaitsForTheMove)
{
    makeBar(false);
    bar->setRange(0, 4000, 400);
    bar->setPosition(2000);
    const gfx::Rect track = bar->track()->getRect();
    const int32_t x = track.centerX();
    const int32_t top = track.minY + bar->track()->box().top(0);

    // Above the thumb: one viewport up, and again at each long press.
    ControlEvent press(ControlEvent::Press, {x, top + 2});
    EXPECT_TRUE(dispatched(press));
    ControlEvent held(ControlEvent::LongPress, {x, top + 2});
    dispatched(held);
    EXPECT_EQ(target.scrolledBy, (std::vector<int32_t>{-400, -400}));
    EXPECT_EQ(held.lastNotification()->code, ScrollBar::scrolledNotification);

    // Below it: one viewport down.
    ControlEvent below(ControlEvent::Press, {x, track.maxY - bar->track()->box().bottom(0) - 1});
    dispatched(below);
    EXPECT_EQ(target.scrolledBy.back(), 400);

    // On the thumb: nothing until the finger moves; then the position follows the thumb.
    target.scrolledBy.clear();
    const int32_t thumbY = top + bar->thumbOffset() + bar->thumbLength() / 2;
    ControlEvent onThumb(ControlEvent::Press, {x, thumbY});
    dispatched(onThumb);
    ControlEvent holdThumb(ControlEvent::LongPress, {x, thumbY});
    dispatched(holdThumb);
    EXPECT_TRUE(target.scrolledBy.empty());
    const int32_t offset = bar->thumbOffset();
    ControlEvent move(ControlEvent::Move, {x, thumbY});
    move.currentPoint = {x, thumbY + 10};
    bar->onMove(move);
    ASSERT_FALSE(target.scrolledTo.empty());
    EXPECT_EQ(target.scrolledTo.back(), int32_t(int64_t(offset + 10) * (4000 + 400) / bar->trackLength()));
    // A drag far past the bottom stops at the end of the track.
    move.currentPoint = {x, 100000};
    bar->onMove(move);
    EXPECT_EQ(target.scrolledTo.back(),
              int32_t(int64_t(bar->trackLength() - bar->thumbLength()) * 4400 / bar->trackLength()));

    // A press outside the track does nothing.
    target.scrolledBy.clear();
    ControlEvent outside(ControlEvent::Press, {x + 500, top + 2});
    dispatched(outside);
    EXPECT_TRUE(target.scrolledBy.empty());
}

TEST_F(ScrollBarTest, ThinBarSitsAtTheRightEdgeAndHides)
{
    makeBar(true);
    EXPECT_TRUE(bar->isThin());
    EXPECT_TRUE(bar->upButton()->isHidden());
    const int32_t thinWidth = bar->track()->width();
    EXPECT_EQ(bar->origin().x + thinWidth, 480);
    EXPECT_TRUE(bar->isHidden());
    bar->setRange(0, 1000, 400);
    EXPECT_FALSE(bar->isHidden());
    ASSERT_NE(bar->hideTimer(), -1);
    EXPECT_EQ(app->clock.intervalOf(bar->hideTimer()), ScrollBar::hideDelay);
    app->clock.advance(499);
    EXPECT_FALSE(bar->isHidden());
    app->clock.advance(1);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(bar->hideTimer(), -1);
    EXPECT_EQ(app->clock.count(), 0u);
    // A change of position shows it again for another 500 ms.
    bar->setPosition(300);
    EXPECT_FALSE(bar->isHidden());
    app->clock.advance(500);
    EXPECT_TRUE(bar->isHidden());
}

TEST_F(ScrollBarTest, FullBarTooShortTurnsThinAndBack)
{
    makeBar(false, 600);
    bar->setRange(0, 1000, 400);
    EXPECT_FALSE(bar->isThin());
    bar->setBounds({100, 50}, {30, 4});
    EXPECT_TRUE(bar->isThin());
    EXPECT_TRUE(bar->downButton()->isHidden());
    bar->setBounds({100, 50}, {30, 600});
    EXPECT_FALSE(bar->isThin());
    EXPECT_FALSE(bar->downButton()->isHidden());
    // A drag over a range without span changes nothing.
    bar->setRange(0, 0, 400);
    ControlEvent move(ControlEvent::Move, {470, 0});
    move.currentPoint = {470, 50};
    target.scrolledTo.clear();
    bar->onMove(move);
    EXPECT_TRUE(target.scrolledTo.empty());
}

}  // namespace scrollbar
