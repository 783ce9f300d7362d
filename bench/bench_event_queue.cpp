// Events per second posted from four threads and taken by one consumer: the event queue
// against a plain std::mutex + std::deque queue, as "PostAndTake/ours" and "PostAndTake/std".
#include "os/sys/EventQueue.h"
#include "os/sys/QueuedEvent.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int producerCount = 4;
constexpr int eventsPerProducer = 25000;
// 4 * 25,000 = 100,000 events, the number the consumer must take before a round ends.
constexpr int eventsPerRound = producerCount * eventsPerProducer;

// The standard-library peer, with the same push and pop that runRound calls. It holds bare
// pointers and deletes none; the consumer does that.
class PlainQueue {
public:
    void push(os::QueuedEvent* event)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(event);
        }
        // Notified after the lock is released, so the woken consumer need not wait for this thread
        // to let go of the mutex.
        m_ready.notify_one();
    }
    os::QueuedEvent* pop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition covers spurious wake-ups and events pushed before the wait began.
        m_ready.wait(lock, [this] { return !m_events.empty(); });
        os::QueuedEvent* event = m_events.front();
        m_events.pop_front();
        return event;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<os::QueuedEvent*> m_events;
};

template <typename Queue>
void runRound(Queue& queue)
{
    std::vector<std::thread> producers;
    producers.reserve(producerCount);
    for (int t = 0; t < producerCount; ++t) {
        // The queue is shared by reference, but t is copied because the loop goes on changing it.
        producers.emplace_back([&queue, t] {
            for (int i = 0; i < eventsPerProducer; ++i)
                queue.push(new os::MessageEvent(t, uintptr_t(i)));
        });
    }
    uintptr_t sum = 0;
    for (int n = 0; n < eventsPerRound; ++n) {
        os::QueuedEvent* event = queue.pop();
        // The cast holds because the producers push nothing but MessageEvent.
        sum += static_cast<os::MessageEvent*>(event)->payload();
        delete event;
    }
    benchmark::DoNotOptimize(sum);
    // A thread still joinable when the vector is destroyed would end the program.
    for (std::thread& producer : producers)
        producer.join();
}

void BM_EventQueue(benchmark::State& state)
{
    os::EventQueue queue;
    for (auto _ : state)
        runRound(queue);
    state.SetItemsProcessed(state.iterations() * eventsPerRound);
}

void BM_MutexDeque(benchmark::State& state)
{
    PlainQueue queue;
    for (auto _ : state)
        runRound(queue);
    state.SetItemsProcessed(state.iterations() * eventsPerRound);
}

}

// Wall time is used because the producers' work runs on other threads, outside the main thread's
// CPU time.
BENCHMARK(BM_EventQueue)->Name("PostAndTake/ours")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MutexDeque)->Name("PostAndTake/std")->UseRealTime()->Unit(benchmark::kMillisecond);
