#include "os/sys/EventQueue.h"
#include "os/sys/QueuedEvent.h"
#include "os/sys/TickCount.h"
#include "os/sys/TimerListener.h"
#include "os/sys/TimerThread.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using test_support::eventually;

class RecordingListener : public os::TimerListener {
public:
    void onTimer(int32_t id) override
    {
        ids.push_back(id);
        ticks.push_back(os::tickCount());
    }
    std::vector<int32_t> ids;
    std::vector<uint32_t> ticks;
};

class TimerThreadTest : public ::testing::Test {
protected:
    void TearDown() override { os::setTickCountOffset(0); }

    // Pops the next tick within the time and runs it; false when none came.
    bool runNextTick(uint32_t milliseconds = 5000)
    {
        std::unique_ptr<os::QueuedEvent> event(m_queue.pop(milliseconds));
        auto* tick = dynamic_cast<os::TimerEvent*>(event.get());
        if (!tick)
            return false;
        tick->fire();
        return true;
    }

    os::EventQueue m_queue;
};

TEST_F(TimerThreadTest, IdsCountUpFromZeroAndAreNotReused)
{
    os::TimerThread timers(m_queue);
    RecordingListener listener;
    EXPECT_EQ(timers.add(5000, &listener), 0);
    EXPECT_EQ(timers.add(5000, &listener), 1);
    timers.remove(1);
    EXPECT_FALSE(timers.contains(1));
    EXPECT_TRUE(timers.contains(0));
    EXPECT_EQ(timers.add(5000, &listener), 2);
    // -1 is no timer; an unknown id only wakes the thread.
    timers.remove(-1);
    timers.remove(42);
    EXPECT_TRUE(timers.contains(0));
    EXPECT_TRUE(timers.contains(2));
    EXPECT_FALSE(timers.contains(-1));
}

TEST_F(TimerThreadTest, ShortIntervalsCountAsTenMilliseconds)
{
    RecordingListener listener;
    uint32_t added;
    uint32_t elapsed;
    {
        os::TimerThread timers(m_queue);
        added = os::tickCount();
        const int32_t id = timers.add(1, &listener);
        // A while of ticks, and at least one however late the thread runs.
        const Clock::time_point start = Clock::now();
        while (Clock::now() - start < std::chrono::milliseconds(300) || listener.ticks.empty()) {
            if (Clock::now() - start > test_support::waitLimit)
                break;
            runNextTick(50);
        }
        elapsed = os::tickCount() - added;
        timers.remove(id);
    }
    ASSERT_FALSE(listener.ticks.empty());
    EXPECT_EQ(listener.ids.front(), 0);
    // The first tick is due one full minimum interval after add, and the thread pushes
    // at most one tick per 10 ms that passed.
    EXPECT_GE(listener.ticks.front() - added, 10u);
    EXPECT_LE(listener.ticks.size(), elapsed / 10 + 1);
}

TEST_F(TimerThreadTest, AddWakesAThreadThatWaitsForALongTimer)
{
    os::TimerThread timers(m_queue);
    RecordingListener slow;
    RecordingListener fast;
    timers.add(100000, &slow);
    os::sleep(20);
    const int32_t id = timers.add(20, &fast);
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(runNextTick(5000));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(fast.ids, std::vector<int32_t>{id});
    EXPECT_TRUE(slow.ids.empty());
}

TEST_F(TimerThreadTest, TickOfARemovedTimerDoesNotCallTheListener)
{
    os::TimerThread timers(m_queue);
    RecordingListener listener;
    const int32_t id = timers.add(10, &listener);
    std::unique_ptr<os::QueuedEvent> event(m_queue.pop(5000));
    auto* tick = dynamic_cast<os::TimerEvent*>(event.get());
    ASSERT_NE(tick, nullptr);
    EXPECT_EQ(tick->timerId(), id);
    timers.remove(id);
    tick->fire();
    EXPECT_TRUE(listener.ids.empty());
}

TEST_F(TimerThreadTest, BacklogOfTicksCollapsesIntoOneWaitingTick)
{
    os::TimerThread timers(m_queue);
    RecordingListener fast;
    RecordingListener other;
    const int32_t fastId = timers.add(10, &fast);
    // Nobody pops for a while after the first tick: the queue holds one tick per timer,
    // whatever the backlog.
    ASSERT_TRUE(eventually([&] { return m_queue.count() >= 1; }));
    os::sleep(200);
    EXPECT_EQ(m_queue.count(), 1u);
    const int32_t otherId = timers.add(100, &other);
    // The clock jumps 350 ms: one pass pushes several ticks of each timer.
    os::setTickCountOffset(350);
    ASSERT_TRUE(eventually([&] { return m_queue.count() >= 2; }));
    os::sleep(100);
    // No tick comes after the timers are gone, so none can slip in behind the popped
    // ones however slowly they are taken; their waiting ticks stay.
    timers.remove(fastId);
    timers.remove(otherId);
    EXPECT_EQ(m_queue.count(), 2u);
    std::vector<int32_t> order;
    while (std::unique_ptr<os::QueuedEvent> event{m_queue.pop(0)})
        order.push_back(static_cast<os::TimerEvent*>(event.get())->timerId());
    EXPECT_EQ(order, (std::vector<int32_t>{fastId, otherId}));
}

TEST_F(TimerThreadTest, ClockJumpsNeitherFloodNorStallTheTicks)
{
    os::TimerThread timers(m_queue);
    RecordingListener listener;
    timers.add(10, &listener);
    ASSERT_TRUE(runNextTick());
    // Ten days in one step: tens of millions of intervals behind, one tick to run.
    constexpr uint32_t tenDays = 10u * 24 * 3600 * 1000;
    os::setTickCountOffset(tenDays);
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(runNextTick());
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    const size_t before = listener.ids.size();
    ASSERT_TRUE(eventually([&] { return m_queue.count() >= 1; }));
    os::sleep(100);
    EXPECT_EQ(m_queue.count(), 1u);
    // And back again: the timer goes on ticking.
    os::setTickCountOffset(0);
    ASSERT_TRUE(runNextTick());
    ASSERT_TRUE(runNextTick());
    EXPECT_EQ(listener.ids.size(), before + 2);
}

TEST_F(TimerThreadTest, StopsPromptlyWithOrWithoutTimers)
{
    RecordingListener listener;
    const Clock::time_point start = Clock::now();
    for (int round = 0; round < 20; ++round) {
        os::TimerThread idle(m_queue);
        os::TimerThread busy(m_queue);
        busy.add(60000, &listener);
        if (round % 2)
            busy.stop();
    }
    // Each stop ends the wait at once instead of after the timer's interval.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(listener.ids.empty());
}

}
