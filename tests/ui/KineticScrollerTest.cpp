// The decelerating scroll motion, with an injected clock and a counting screen.
#include "ui/controls/Control.h"
#include "ui/widgets/KineticScroller.h"

#include <gtest/gtest.h>

namespace kinetic {

// The time in milliseconds that readClock hands to the scroller. It is shared by all tests here,
// so each one sets its own start value before start() and moves it on by hand before each step().
uint32_t clockNow = 0;
uint32_t readClock()
{
    return clockNow;
}

struct Counter : ui::AnimationCounter {
    int running = 0;
    void beginAnimation() override { ++running; }
    void endAnimation() override { --running; }
};

TEST(KineticScrollerTest, ConstantSpeedAndDistance)
{
    Counter screen;
    clockNow = 1000;
    ui::KineticScroller s(&screen, readClock);
    // A speed of 0.1 pixels per millisecond over 30 ms gives a step of 3. The distance 0 sets no
    // limit.
    s.start(0.1f, 0, 1.0f);
    EXPECT_EQ(screen.running, 1);
    clockNow += 30;
    EXPECT_EQ(s.step(), 3);

    s.start(0.1f, 5, 1.0f);  // already running: parameters only
    EXPECT_EQ(screen.running, 1);
    clockNow += 30;
    // The new distance of 5 allows a full step of 3 and then only 2, which ends the motion.
    EXPECT_EQ(s.step(), 3);
    clockNow += 30;
    EXPECT_EQ(s.step(), 2);  // only what is left
    EXPECT_FALSE(s.isActive());
    EXPECT_EQ(screen.running, 0);
    clockNow += 30;
    EXPECT_EQ(s.step(), 0);
}

TEST(KineticScrollerTest, FrictionDecaysFasterBelowAboutOneTenth)
{
    Counter screen;
    clockNow = 0;
    ui::KineticScroller s(&screen, readClock);
    s.start(0.2f, 0, 0.99f);
    float expected = 0.2f;
    int fastSteps = 0, slowSteps = 0;
    for (int i = 0; i < 400 && s.isActive(); ++i) {
        clockNow += 10;
        s.step();
        // The speed before the step chooses the friction, so the step that crosses the limit still
        // uses the slower decay.
        bool slow = expected < 0.099999994f;
        expected = slow ? expected * 0.99f * 0.99f : expected * 0.99f;
        (slow ? slowSteps : fastSteps)++;
        EXPECT_FLOAT_EQ(s.speed(), expected) << i;
    }
    EXPECT_FALSE(s.isActive());
    EXPECT_EQ(screen.running, 0);
    // 0.2 to 0.1 at 1 % a step takes 69 steps; 0.1 to 0.01 at 1.99 % about 115, where 1 %
    // would take 229.
    EXPECT_EQ(fastSteps, 69);
    EXPECT_GE(slowSteps, 113);
    EXPECT_LE(slowSteps, 116);
}

TEST(KineticScrollerTest, TwoStepsInOneIntervalGiveZero)
{
    clockNow = 500;
    ui::KineticScroller s(nullptr, readClock);
    s.start(1.0f, 0, 1.0f);
    clockNow += 10;
    EXPECT_EQ(s.step(), 10);
    clockNow += 9;
    // Only 9 ms have passed since the last step, less than the interval of 10, so there is no
    // movement although the speed alone would give 9.
    EXPECT_EQ(s.step(), 0);
}

TEST(KineticScrollerTest, NegativeSpeedAndTickWrap)
{
    Counter screen;
    clockNow = 0xFFFFFFF0u;
    ui::KineticScroller s(&screen, readClock);
    s.start(-0.1f, 0, 1.0f);
    clockNow += 30;  // wraps past 2^32
    // The clock now reads 14, but the unsigned difference to the start is still 30.
    EXPECT_EQ(s.step(), -3);
    s.stop();
    EXPECT_EQ(screen.running, 0);
    // A second stop must not end the animation twice, or the counter would fall to -1.
    s.stop();
    EXPECT_EQ(screen.running, 0);
}

TEST(KineticScrollerTest, NonFiniteInputStopsQuietly)
{
    clockNow = 0;
    ui::KineticScroller s(nullptr, readClock);
    s.start(std::numeric_limits<float>::quiet_NaN(), 0, 1.0f);
    clockNow += 20;
    EXPECT_EQ(s.step(), 0);
    EXPECT_FALSE(s.isActive());
    s.start(std::numeric_limits<float>::infinity(), 0, 2.0f);
    clockNow += 20;
    EXPECT_EQ(s.step(), 0);
}

}  // namespace kinetic
