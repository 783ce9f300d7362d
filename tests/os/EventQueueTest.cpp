#include "os/sys/EventQueue.h"
#include "os/sys/QueuedEvent.h"
#include "os/sys/TimerListener.h"
#include "os/sys/TimerThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <list>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

// A touch move that counts its destructions, to show replaced events are deleted.
class CountedMove : public os::TouchMoveEvent {
public:
    CountedMove(int32_t x, int32_t y, std::atomic<int>& destroyed)
        : TouchMoveEvent(x, y)
        , m_destroyed(destroyed)
    {
    }
    ~CountedMove() override { ++m_destroyed; }

private:
    std::atomic<int>& m_destroyed;
};

std::unique_ptr<os::QueuedEvent> popNow(os::EventQueue& queue)
{
    return std::unique_ptr<os::QueuedEvent>(queue.pop(0));
}

template <typename T>
const T* as(const std::unique_ptr<os::QueuedEvent>& event)
{
    return dynamic_cast<const T*>(event.get());
}

TEST(EventQueueTest, FloodOfTouchMovesFromSeveralThreadsLeavesOneWithTheLastPoint)
{
    std::atomic<int> destroyed{0};
    {
        os::EventQueue queue;
        queue.push(new os::TouchDownEvent(1, 1));
        std::vector<std::thread> producers;
        for (int t = 0; t < 4; ++t) {
            producers.emplace_back([&queue, &destroyed, t] {
                for (int i = 0; i < 2500; ++i)
                    queue.push(new CountedMove(t, i, destroyed));
            });
        }
        for (std::thread& producer : producers)
            producer.join();
        EXPECT_EQ(queue.count(), 2u);
        EXPECT_EQ(destroyed.load(), 9999);
        queue.push(new CountedMove(77, 88, destroyed));
        EXPECT_EQ(queue.count(), 2u);

        auto first = popNow(queue);
        ASSERT_NE(as<os::TouchDownEvent>(first), nullptr);
        auto second = popNow(queue);
        const auto* move = as<os::TouchMoveEvent>(second);
        ASSERT_NE(move, nullptr);
        EXPECT_EQ(move->x(), 77);
        EXPECT_EQ(move->y(), 88);
        EXPECT_EQ(popNow(queue), nullptr);
        // The last move is still queued when the queue goes away with it.
        queue.push(new CountedMove(5, 5, destroyed));
        second.reset();
    }
    EXPECT_EQ(destroyed.load(), 10002);
}

TEST(EventQueueTest, NewerTouchMoveKeepsThePlaceOfTheWaitingOne)
{
    os::EventQueue queue;
    queue.push(new os::TouchDownEvent(0, 0));
    queue.push(new os::TouchMoveEvent(1, 1));
    queue.push(new os::MessageEvent(7, 0));
    for (int i = 2; i <= 10; ++i)
        queue.push(new os::TouchMoveEvent(i, i * 10));
    queue.push(new os::TouchUpEvent(3, 3));

    ASSERT_EQ(queue.count(), 4u);
    EXPECT_NE(as<os::TouchDownEvent>(popNow(queue)), nullptr);
    auto move = popNow(queue);
    ASSERT_NE(as<os::TouchMoveEvent>(move), nullptr);
    EXPECT_EQ(as<os::TouchMoveEvent>(move)->y(), 100);
    auto message = popNow(queue);
    ASSERT_NE(as<os::MessageEvent>(message), nullptr);
    EXPECT_EQ(as<os::MessageEvent>(message)->id(), 7);
    EXPECT_NE(as<os::TouchUpEvent>(popNow(queue)), nullptr);
}

TEST(EventQueueTest, InputOvertakesTimerTicksAndTicksOfATimerCollapseInPlace)
{
    os::EventQueue queue;
    queue.push(new os::TimerEvent(nullptr, 1, nullptr));
    queue.push(new os::TimerEvent(nullptr, 2, nullptr));
    queue.push(new os::TouchDownEvent(4, 5));
    queue.push(new os::MessageEvent(9, 0));
    // Another tick of timer 1 takes the place of the first; timer 2's stays behind it.
    auto* tickA2 = new os::TimerEvent(nullptr, 1, nullptr);
    queue.push(tickA2);
    queue.push(new os::TimerEvent(nullptr, 3, nullptr));

    ASSERT_EQ(queue.count(), 5u);
    EXPECT_NE(as<os::TouchDownEvent>(popNow(queue)), nullptr);
    EXPECT_NE(as<os::MessageEvent>(popNow(queue)), nullptr);
    std::vector<int32_t> ticks;
    for (int i = 0; i < 3; ++i) {
        auto tick = popNow(queue);
        ASSERT_NE(as<os::TimerEvent>(tick), nullptr);
        if (i == 0) {
            EXPECT_EQ(tick.get(), tickA2);
        }
        ticks.push_back(as<os::TimerEvent>(tick)->timerId());
    }
    EXPECT_EQ(ticks, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(popNow(queue), nullptr);
}

TEST(EventQueueTest, KindsAndPrioritiesOfTheEvents)
{
    struct Case {
        std::unique_ptr<os::QueuedEvent> event;
        int32_t kind;
        int32_t priority;
    };
    Case cases[] = {
        {std::make_unique<os::MessageEvent>(1, 2), 0, 0},
        {std::make_unique<os::TouchDownEvent>(1, 2), 0, 0},
        {std::make_unique<os::TouchUpEvent>(1, 2), 0, 0},
        {std::make_unique<os::TouchMoveEvent>(1, 2), 2, 0},
        {std::make_unique<os::OrientationChangedEvent>(), 0, 0},
        {std::make_unique<os::ForegroundEvent>(), 0, 0},
        {std::make_unique<os::BackgroundEvent>(), 0, 0},
        {std::make_unique<os::MultiTouchBeginEvent>(1, 2, 3, 4), 0, 0},
        {std::make_unique<os::MultiTouchProcessEvent>(1, 2, 3, 4), 0, 0},
        {std::make_unique<os::MultiTouchEndEvent>(1, 2), 0, 0},
        {std::make_unique<os::BackKeyEvent>(), 0, 0},
        {std::make_unique<os::TimerEvent>(nullptr, 0, nullptr), 1, -1},
    };
    const os::TouchMoveEvent move(0, 0);
    const os::TimerEvent tick(nullptr, 0, nullptr);
    for (const Case& c : cases) {
        EXPECT_EQ(c.event->kind(), c.kind);
        EXPECT_EQ(c.event->priority(), c.priority);
        // Only a move replaces a move, only a tick of the same timer a tick.
        EXPECT_EQ(c.event->replacedBy(move), c.kind == 2);
        EXPECT_EQ(c.event->replacedBy(tick), c.kind == 1);
    }
    EXPECT_FALSE(tick.replacedBy(os::TimerEvent(nullptr, 1, nullptr)));
}

// A replaceable event of any priority, replaced by a newer one of the kind it names.
class Tagged : public os::QueuedEvent {
public:
    Tagged(int32_t kind, int32_t priority, int32_t replacedByKind)
        : QueuedEvent(kind)
        , m_priority(priority)
        , m_replacedByKind(replacedByKind)
    {
    }
    void run(os::EventSink&) override {}
    int32_t priority() const override { return m_priority; }
    bool replacedBy(const QueuedEvent& newer) const override { return newer.kind() == m_replacedByKind; }

private:
    int32_t m_priority;
    int32_t m_replacedByKind;
};

// The plain walk from the front: replace the first queued event that the new one
// replaces, else insert before the first of lower priority.
void referencePush(std::list<os::QueuedEvent*>& list, os::QueuedEvent* event)
{
    for (auto at = list.begin(); at != list.end(); ++at) {
        if ((*at)->replacedBy(*event)) {
            *at = event;
            return;
        }
        if ((*at)->priority() < event->priority()) {
            list.insert(at, event);
            return;
        }
    }
    list.push_back(event);
}

TEST(EventQueueTest, ReplacementOfAnotherPriorityKeepsTheWalkOrder)
{
    os::EventQueue queue;
    auto* message = new os::MessageEvent(1, 0);
    queue.push(message);
    queue.push(new Tagged(3, -1, 4));
    auto* tick = new os::TimerEvent(nullptr, 1, nullptr);
    queue.push(tick);
    // Takes the place of the priority -1 event although its own priority is -5.
    auto* low = new Tagged(4, -5, 99);
    queue.push(low);
    // A tick of another timer goes before the first event of lower priority it meets.
    auto* tick2 = new os::TimerEvent(nullptr, 2, nullptr);
    queue.push(tick2);
    const std::vector<os::QueuedEvent*> expected = {message, tick2, low, tick};
    for (os::QueuedEvent* event : expected) {
        std::unique_ptr<os::QueuedEvent> popped(queue.pop(0));
        EXPECT_EQ(popped.get(), event);
    }
    EXPECT_EQ(queue.pop(0), nullptr);

    // The first event of lower priority is asked too: a newer event of higher priority
    // takes its place instead of going ahead of it.
    queue.push(message = new os::MessageEvent(2, 0));
    queue.push(new Tagged(3, -1, 4));
    queue.push(tick = new os::TimerEvent(nullptr, 1, nullptr));
    auto* high = new Tagged(4, 0, 99);
    queue.push(high);
    for (os::QueuedEvent* event : std::vector<os::QueuedEvent*>{message, high, tick}) {
        std::unique_ptr<os::QueuedEvent> popped(queue.pop(0));
        EXPECT_EQ(popped.get(), event);
    }
    EXPECT_EQ(queue.pop(0), nullptr);
}

TEST(EventQueueTest, OrderMatchesThePlainWalkOverRandomPushesAndPops)
{
    std::mt19937 random(12345);
    os::EventQueue queue;
    std::list<os::QueuedEvent*> reference;
    size_t longest = 0;
    // As many pops as pushes keep the queue short, so every rule comes into play; then
    // fewer pops let it grow long after its front has moved on, and shrink again.
    for (const uint32_t popsOf14 : {7u, 3u, 7u, 10u}) {
        for (int step = 0; step < 20000; ++step) {
            if (random() % 14 < popsOf14) {
                std::unique_ptr<os::QueuedEvent> popped(queue.pop(0));
                os::QueuedEvent* expected = reference.empty() ? nullptr : reference.front();
                ASSERT_EQ(popped.get(), expected) << "step " << step << " pops " << popsOf14;
                if (!reference.empty())
                    reference.pop_front();
                continue;
            }
            os::QueuedEvent* event;
            switch (random() % 7) {
            case 0:
                event = new os::MessageEvent(step, 0);
                break;
            case 1:
                event = new os::TouchMoveEvent(step, 0);
                break;
            case 2:
            case 3:
                event = new os::TimerEvent(nullptr, int32_t(random() % 3), nullptr);
                break;
            default:
                event = new Tagged(3 + int32_t(random() % 3), int32_t(random() % 5) - 2, 3 + int32_t(random() % 4));
                break;
            }
            // The reference drops the pointer of the event that the queue deletes.
            referencePush(reference, event);
            queue.push(event);
            ASSERT_EQ(queue.count(), uint32_t(reference.size())) << "step " << step << " pops " << popsOf14;
            longest = std::max(longest, reference.size());
        }
    }
    // The long phase outgrew the queue's first storage many times over.
    EXPECT_GT(longest, 1000u);
    while (!reference.empty()) {
        std::unique_ptr<os::QueuedEvent> popped(queue.pop(0));
        ASSERT_EQ(popped.get(), reference.front());
        reference.pop_front();
    }
}

TEST(EventQueueTest, PopWaitsForAPushFromAnotherThread)
{
    os::EventQueue queue;
    std::promise<os::QueuedEvent*> popped;
    auto result = popped.get_future();
    std::thread consumer([&] { popped.set_value(queue.pop()); });
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    queue.push(new os::MessageEvent(3, 4));
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    consumer.join();
    std::unique_ptr<os::QueuedEvent> event(result.get());
    ASSERT_NE(as<os::MessageEvent>(event), nullptr);
    EXPECT_EQ(as<os::MessageEvent>(event)->payload(), 4u);
}

TEST(EventQueueTest, TimedPopAndNullPush)
{
    os::EventQueue queue;
    queue.push(nullptr);
    EXPECT_EQ(queue.count(), 0u);
    EXPECT_EQ(queue.pop(0), nullptr);
    EXPECT_EQ(queue.pop(20), nullptr);
    // A stale signal from an event already taken does not make a timed pop fail early.
    queue.push(new os::BackKeyEvent);
    queue.push(new os::BackKeyEvent);
    delete queue.pop();
    delete queue.pop();
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        queue.push(new os::ForegroundEvent);
    });
    std::unique_ptr<os::QueuedEvent> event(queue.pop(10000));
    late.join();
    EXPECT_NE(as<os::ForegroundEvent>(event), nullptr);
}

TEST(EventQueueTest, ProducersKeepTheirOrderAndNothingIsLost)
{
    os::EventQueue queue;
    constexpr int producers = 4;
    constexpr int perProducer = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < producers; ++t) {
        threads.emplace_back([&queue, t] {
            for (int i = 0; i < perProducer; ++i)
                queue.push(new os::MessageEvent(t, uintptr_t(i)));
        });
    }
    std::vector<uintptr_t> next(producers, 0);
    for (int n = 0; n < producers * perProducer; ++n) {
        std::unique_ptr<os::QueuedEvent> event(queue.pop(10000));
        const auto* message = as<os::MessageEvent>(event);
        ASSERT_NE(message, nullptr);
        ASSERT_EQ(message->payload(), next[message->id()]);
        ++next[message->id()];
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(queue.count(), 0u);
}

// A listener that, while its tick runs, has another thread push and waits for it. The
// thread is joined after the tick, so a lock held by the tick shows as a time-out rather
// than a deadlock.
class PushingListener : public os::TimerListener {
public:
    explicit PushingListener(os::EventQueue& queue)
        : m_queue(queue)
    {
    }
    void onTimer(int32_t) override
    {
        auto pushed = m_pushed.get_future();
        m_pusher = std::thread([this] {
            m_queue.push(new os::MessageEvent(1, 1));
            m_pushed.set_value(m_queue.count());
        });
        m_completed = pushed.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        ++m_calls;
    }
    os::EventQueue& m_queue;
    std::promise<uint32_t> m_pushed;
    std::thread m_pusher;
    bool m_completed = false;
    int m_calls = 0;
};

TEST(EventQueueTest, NoQueueLockIsHeldWhileAPoppedEventRuns)
{
    os::EventQueue queue;
    PushingListener listener(queue);
    {
        os::TimerThread timers(queue);
        const int32_t id = timers.add(10, &listener);
        std::unique_ptr<os::QueuedEvent> tick(queue.pop(10000));
        ASSERT_NE(as<os::TimerEvent>(tick), nullptr);
        static_cast<os::TimerEvent*>(tick.get())->fire();
        listener.m_pusher.join();
        EXPECT_EQ(listener.m_calls, 1);
        EXPECT_TRUE(listener.m_completed);
        timers.remove(id);
    }
    bool sawMessage = false;
    while (std::unique_ptr<os::QueuedEvent> event{queue.pop(0)})
        sawMessage = sawMessage || as<os::MessageEvent>(event) != nullptr;
    EXPECT_TRUE(sawMessage);
}

}

// Producers race to push messages, touch moves and ticks of their own timers while the
// consumer takes events: every message comes, in each producer's order; each timer's last
// tick survives its replacements; every event, taken or replaced, is deleted exactly once.
TEST(EventQueueTest, RacingProducersKeepOrderReplacementAndOwnership)
{
    os::EventQueue queue;
    constexpr int producers = 4;
    constexpr int perProducer = 3000;
    std::atomic<int> destroyed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < producers; ++t) {
        threads.emplace_back([&queue, &destroyed, t] {
            for (int i = 0; i < perProducer; ++i) {
                queue.push(new os::MessageEvent(t, uintptr_t(i)));
                if (i % 3 == 0)
                    queue.push(new CountedMove(t, i, destroyed));
                if (i % 5 == 0)
                    queue.push(new os::TimerEvent(nullptr, t, nullptr));
            }
        });
    }
    std::thread closer([&threads, &queue] {
        for (std::thread& thread : threads)
            thread.join();
        // Behind every message, ahead of the waiting ticks.
        queue.push(new os::MessageEvent(-1, 0));
    });

    std::vector<uintptr_t> next(producers, 0);
    std::vector<int> ticks(producers, 0);
    int moves = 0;
    bool closed = false;
    for (;;) {
        std::unique_ptr<os::QueuedEvent> event(closed ? queue.pop(0) : queue.pop(10000));
        if (!event) {
            ASSERT_TRUE(closed) << "no event within the time limit";
            break;
        }
        if (const auto* message = as<os::MessageEvent>(event)) {
            if (message->id() == -1) {
                ASSERT_FALSE(closed);
                closed = true;
                continue;
            }
            ASSERT_FALSE(closed) << "a message came after the closing one";
            ASSERT_EQ(message->payload(), next[message->id()]);
            ++next[message->id()];
        } else if (const auto* tick = as<os::TimerEvent>(event)) {
            ++ticks[tick->timerId()];
        } else {
            ASSERT_NE(as<os::TouchMoveEvent>(event), nullptr);
            ASSERT_FALSE(closed) << "a move came after the closing message";
            ++moves;
        }
    }
    closer.join();
    for (int t = 0; t < producers; ++t) {
        EXPECT_EQ(next[t], uintptr_t(perProducer)) << t;
        EXPECT_GE(ticks[t], 1) << t;
        EXPECT_LE(ticks[t], (perProducer + 4) / 5) << t;
    }
    EXPECT_GE(moves, 1);
    EXPECT_EQ(destroyed.load(), producers * ((perProducer + 2) / 3));
    EXPECT_EQ(queue.count(), 0u);
}
