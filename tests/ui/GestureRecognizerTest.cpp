/*
 * Feeds presses, moves and releases to a gesture recogniser and checks which swipe and flick calls
 * reach the window and what is returned to the caller. The press fixes the starting point and
 * time. The first move decides whether the touch becomes a swipe, whose end then gives a
 * direction; a release with no move before it may be a flick. Time is moved by shifting the tick
 * count between press and release, so no test has to wait. A false result means the touch is left
 * to ordinary pointer handling.
 */
#include "ui/GestureRecognizer.h"
#include "os/sys/TickCount.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records the gesture calls it receives.
class GestureWindow : public Window {
public:
    // The answer decides the touch: when false, no swipe or end call may follow.
    bool onSwipeBegin(int32_t x, int32_t y) override
    {
        log.push_back("begin " + std::to_string(x) + "," + std::to_string(y));
        return acceptSwipe;
    }
    void onSwipe(int32_t x, int32_t y, int32_t dx) override
    {
        log.push_back("swipe " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(dx));
    }
    void onSwipeEnd(int32_t direction, int32_t dx) override
    {
        log.push_back("end " + std::to_string(direction) + " " + std::to_string(dx));
    }
    // Velocities are kept out of the log because they depend on the real time passed and can only
    // be compared with a tolerance.
    bool onFlick(int32_t startX, int32_t startY, float velocityX, float velocityY) override
    {
        log.push_back("flick " + std::to_string(startX) + "," + std::to_string(startY));
        flickX = velocityX;
        flickY = velocityY;
        return flickAnswer;
    }

    std::vector<std::string> log;
    bool acceptSwipe = true;
    bool flickAnswer = true;
    float flickX = 0;
    float flickY = 0;
};

class GestureRecognizerTest : public ::testing::Test {
protected:
    // The offset is global to the process, so without this reset it would leak into whichever test
    // runs next.
    void TearDown() override { os::setTickCountOffset(0); }
    // Moves the tick count on; real time adds at most a few milliseconds.
    void advance(uint32_t milliseconds)
    {
        // The offset is set as a total, not added, so the steps are summed here: 300 and then 700
        // gives 1000. Passing just the step could turn the clock back.
        m_offset += milliseconds;
        os::setTickCountOffset(m_offset);
    }

    os::GestureRecognizer m_gestures;
    GestureWindow m_window;
    uint32_t m_offset = 0;
};

TEST_F(GestureRecognizerTest, HorizontalDragReportsSwipeMovesAndHowItEnded)
{
    struct Case {
        int32_t endX;
        int32_t endY;
        uint32_t duration;
        std::string end;
    };
    // All start at 200,100. The end call carries the distance from there, while each swipe call
    // carries the step since the move before. For an end at 50 the steps are -10, -70 and -70,
    // which add up to -150.
    const Case cases[] = {
        {50, 120, 300, "end 1 -150"},  // left
        {350, 80, 300, "end 2 150"},   // right
        {50, 120, 700, "end 0 -150"},  // too slow
        {101, 100, 300, "end 0 -99"},  // too short
        {80, 260, 300, "end 0 -120"},  // turned more vertical than horizontal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        // The window is new for each case but the recogniser is shared, so a press must also clear
        // what the previous touch left.
        GestureWindow window;
        m_gestures.press(&window, 200, 100);
        EXPECT_TRUE(m_gestures.move(&window, 190, 101));
        const int32_t midX = (190 + c.endX) / 2;
        EXPECT_TRUE(m_gestures.move(&window, midX, 110));
        EXPECT_TRUE(m_gestures.move(&window, c.endX, c.endY));
        advance(c.duration);
        EXPECT_TRUE(m_gestures.release(&window, c.endX, c.endY));
        // The move that starts the swipe is reported twice, first as the question and then as the
        // first step.
        const std::vector<std::string> expected = {
            "begin 190,101",
            "swipe 190,101 -10",
            "swipe " + std::to_string(midX) + ",110 " + std::to_string(midX - 190),
            "swipe " + std::to_string(c.endX) + "," + std::to_string(c.endY) + " "
                + std::to_string(c.endX - midX),
            c.end,
        };
        EXPECT_EQ(window.log, expected);
    }
}

TEST_F(GestureRecognizerTest, OnlyAClearlyHorizontalFirstMoveStartsASwipe)
{
    // (+5, +8) and an exact diagonal leave the whole touch to the window.
    for (int32_t firstDy : {8, 5, -5}) {
        SCOPED_TRACE(firstDy);
        GestureWindow window;
        m_gestures.press(&window, 100, 100);
        EXPECT_FALSE(m_gestures.move(&window, 105, 100 + firstDy));
        // Clearly horizontal by now, but the first move has already settled the matter.
        EXPECT_FALSE(m_gestures.move(&window, 250, 100));
        EXPECT_FALSE(m_gestures.move(&window, 405, 100));
        // The release is 305 away from the press, far enough for a flick, so the touch is made too
        // slow to count as one.
        advance(1000);
        EXPECT_FALSE(m_gestures.release(&window, 405, 100));
        EXPECT_TRUE(window.log.empty());
    }
}

TEST_F(GestureRecognizerTest, RefusedSwipeLeavesTheTouchToThePointer)
{
    m_window.acceptSwipe = false;
    m_gestures.press(&m_window, 100, 100);
    EXPECT_FALSE(m_gestures.move(&m_window, 120, 100));
    // The window is not asked a second time; the log holds a single begin.
    EXPECT_FALSE(m_gestures.move(&m_window, 160, 100));
    advance(1000);
    EXPECT_FALSE(m_gestures.release(&m_window, 300, 100));
    EXPECT_EQ(m_window.log, std::vector<std::string>{"begin 120,100"});

    // A null window refuses too.
    m_gestures.press(nullptr, 0, 0);
    EXPECT_FALSE(m_gestures.move(nullptr, 20, 0));
    EXPECT_FALSE(m_gestures.release(nullptr, 300, 0));
}

TEST_F(GestureRecognizerTest, FlickVelocitiesAndLimits)
{
    struct Case {
        int32_t dx;
        int32_t dy;
        uint32_t duration;
        bool reported;
        float velocityX;
        float velocityY;
    };
    // Velocity is distance over milliseconds: 200 in 100 gives 2, -300 in 150 gives -2. The last
    // two cases fail on distance, 99, and on time, 401.
    const Case cases[] = {
        {0, 200, 100, true, 0.0f, 2.0f},
        {0, 200, 30, true, -1.0f, 1.0f},    // too short to time: signs only, 0 counts as -1
        {-150, -20, 30, true, -1.0f, -1.0f},
        {-300, 0, 150, true, -2.0f, 0.0f},
        {0, 99, 100, false, 0, 0},
        {0, 300, 401, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy) + " in " + std::to_string(c.duration));
        GestureWindow window;
        m_gestures.press(&window, 400, 300);
        advance(c.duration);
        EXPECT_EQ(m_gestures.release(&window, 400 + c.dx, 300 + c.dy), c.reported);
        if (!c.reported) {
            EXPECT_TRUE(window.log.empty());
            continue;
        }
        EXPECT_EQ(window.log, std::vector<std::string>{"flick 400,300"});
        // The tolerance absorbs real time spent between press and release: with 5 ms extra, 200 /
        // 105 is still about 1.90.
        EXPECT_NEAR(window.flickX, c.velocityX, 0.1f);
        EXPECT_NEAR(window.flickY, c.velocityY, 0.1f);
    }
}

// The window is told of the flick, yet its refusal is what the caller gets back.
TEST_F(GestureRecognizerTest, FlickHandsBackTheWindowsAnswer)
{
    m_window.flickAnswer = false;
    m_gestures.press(&m_window, 0, 0);
    EXPECT_FALSE(m_gestures.release(&m_window, 0, 250));
    EXPECT_EQ(m_window.log.size(), 1u);
}

// A release consumes the press, so the same release repeated finds no starting point and reports
// nothing, although the distance would do.
TEST_F(GestureRecognizerTest, ReleaseWithoutPressReportsNothing)
{
    EXPECT_FALSE(m_gestures.release(&m_window, 500, 0));
    m_gestures.press(&m_window, 0, 0);
    EXPECT_TRUE(m_gestures.release(&m_window, 0, 250));
    // The press is used up.
    EXPECT_FALSE(m_gestures.release(&m_window, 0, 250));
    // A move without a press does not start a swipe either.
    EXPECT_FALSE(m_gestures.move(&m_window, 300, 0));
    EXPECT_EQ(m_window.log.size(), 1u);
}

}
