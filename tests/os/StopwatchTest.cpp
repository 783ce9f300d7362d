#include "os/sys/Stopwatch.h"
#include "os/sys/TickCount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Tests that move the tick count put it back afterwards.
class StopwatchTest : public ::testing::Test {
protected:
    void TearDown() override { os::setTickCountOffset(0); }

    // Sets the offset so that the tick count reads about `before` below the wrap.
    static uint32_t placeBeforeWrap(uint32_t before)
    {
        os::setTickCountOffset(0);
        const uint32_t offset = 0xFFFFFFFFu - before - os::tickCount();
        os::setTickCountOffset(offset);
        return offset;
    }

    static void sleepFor(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
};

}

TEST_F(StopwatchTest, TickCountIsMonotonicMilliseconds)
{
    const uint32_t first = os::tickCount();
    sleepFor(30);
    const uint32_t second = os::tickCount();
    EXPECT_GE(second - first, 30u);
    EXPECT_LT(second - first, 5000u);
}

TEST_F(StopwatchTest, UnstartedStopwatchReportsNothing)
{
    os::Stopwatch watch;
    EXPECT_FALSE(watch.isRunning());
    EXPECT_EQ(watch.elapsed(), 0u);
    EXPECT_EQ(watch.stop(), 0u);
    EXPECT_EQ(watch.stopAndReset(), 0u);
}

TEST_F(StopwatchTest, MeasuresARun)
{
    os::Stopwatch watch(true);
    EXPECT_TRUE(watch.isRunning());
    sleepFor(20);
    const uint32_t running = watch.elapsed();
    EXPECT_GE(running, 20u);
    const uint32_t stopped = watch.stop();
    EXPECT_GE(stopped, running);
    EXPECT_LT(stopped, 5000u);
    EXPECT_FALSE(watch.isRunning());

    // Stopped: elapsed keeps the last run, a second stop reports nothing.
    sleepFor(20);
    EXPECT_EQ(watch.elapsed(), stopped);
    EXPECT_EQ(watch.stop(), 0u);

    // A new start measures from then on.
    watch.start();
    EXPECT_LT(watch.elapsed(), stopped);
    watch.stopAndReset();
    EXPECT_FALSE(watch.isRunning());
    EXPECT_EQ(watch.elapsed(), 0u);
}

TEST_F(StopwatchTest, IntervalsAcrossTheWrap)
{
    const uint32_t offset = placeBeforeWrap(500);
    os::Stopwatch watch(true);
    int32_t scoped = -1;
    const uint32_t startTick = os::tickCount();
    {
        const os::ScopedTimer timer(&scoped);
        // A second passes in an instant, carrying the count past 0xFFFFFFFF.
        os::setTickCountOffset(offset + 1000);
        EXPECT_LT(os::tickCount(), startTick);
        const uint32_t running = watch.elapsed();
        EXPECT_GE(running, 1000u);
        EXPECT_LT(running, 3000u);
    }
    EXPECT_GE(scoped, 1000);
    EXPECT_LT(scoped, 3000);
    const uint32_t stopped = watch.stop();
    EXPECT_GE(stopped, 1000u);
    EXPECT_LT(stopped, 3000u);
    EXPECT_EQ(watch.elapsed(), stopped);
}

TEST_F(StopwatchTest, ScopedTimerStoresTheDuration)
{
    int32_t result = -1;
    {
        const os::ScopedTimer timer(&result);
        sleepFor(20);
    }
    EXPECT_GE(result, 20);
    EXPECT_LT(result, 5000);

    // Nothing to store into: no effect.
    { const os::ScopedTimer timer(nullptr); }
}
