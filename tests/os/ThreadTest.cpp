/*
 * Exercises the mutex, event, thread, worker and periodic thread classes with real threads and
 * real time. GateThread, LoggingWorker and TimedTicker override the hooks of the library's base
 * classes and record what those hooks see in atomics, events or mutex-guarded members, so the test
 * thread can read the record while the other thread runs. A typical test starts a thread, waits on
 * an event or polls with eventually, and then checks the record. Plain flags such as throwFromBody
 * must be set before the start, because nothing guards them afterwards.
 */
#include "os/sys/Event.h"
#include "os/core/Exception.h"
#include "os/core/Mutex.h"
#include "os/sys/PeriodicThread.h"
#include "os/core/ScopedLock.h"
#include "os/sys/Thread.h"
#include "os/core/Types.h"
#include "os/sys/WorkerThread.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The cast drops the fraction, so 59.9 ms counts as 59. The lower bounds in the tests are
// therefore one below the time asked for, such as 59 for a wait of 60.
long long millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

using test_support::eventually;

TEST(MutexTest, OwnerMayLockAgainAndOthersWaitForTheLastUnlock)
{
    os::Mutex mutex;
    mutex.lock();
    // The owner's second lock must return at once; a mutex that is not recursive would hang the
    // test here.
    mutex.lock();
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        os::ScopedLock lock(mutex);
        acquired = true;
    });
    // This undoes one of two locks, so the mutex is still held. The sleep gives the other thread
    // time to reach its lock; without it the flag could be false merely because that thread had
    // not run yet.
    mutex.unlock();
    os::sleep(50);
    EXPECT_FALSE(acquired.load());
    mutex.unlock();
    other.join();
    EXPECT_TRUE(acquired.load());
}

TEST(MutexTest, ScopedLockExcludesOtherThreads)
{
    os::Mutex mutex;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                os::ScopedLock lock(mutex);
                // Reading and writing are separate steps, so without the lock two threads could
                // read the same value and lose an increment. With it, 4 threads of 20000 rounds
                // give exactly 80000.
                long seen = counter;
                counter = seen + 1;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 80000);
}

TEST(EventTest, IsSetNeverConsumesTheSignal)
{
    for (bool manualReset : {false, true}) {
        SCOPED_TRACE(manualReset ? "manual reset" : "automatic reset");
        os::Event event(manualReset, true);
        EXPECT_TRUE(event.isSet());
        EXPECT_TRUE(event.isSet());
        EXPECT_TRUE(event.wait(0));
        // Only the automatic-reset event is cleared by the wait.
        EXPECT_EQ(event.isSet(), manualReset);
    }
}

TEST(EventTest, ResetReportsWhetherTheEventWasSet)
{
    os::Event event(false, false);
    EXPECT_FALSE(event.reset());
    EXPECT_TRUE(event.set());
    EXPECT_TRUE(event.reset());
    // The result is the state before the call: the previous reset found the event set and cleared
    // it, so this one finds nothing.
    EXPECT_FALSE(event.reset());
    EXPECT_FALSE(event.wait(0));
}

TEST(EventTest, WaitTimesOutWhenNotSignalled)
{
    os::Event event(true, false);
    Clock::time_point start = Clock::now();
    EXPECT_FALSE(event.wait(60));
    EXPECT_GE(millisecondsSince(start), 59);
    EXPECT_FALSE(event.wait(0));
}

TEST(EventTest, SetFromAnotherThreadEndsAnUnlimitedWait)
{
    os::Event event(false, false);
    std::thread setter([&] {
        // The delay lets the main thread block first. If it is late, the signal stays set until
        // the wait takes it, so neither order can hang.
        os::sleep(30);
        event.set();
    });
    EXPECT_TRUE(event.wait(os::infinite));
    setter.join();
    EXPECT_FALSE(event.isSet());
}

TEST(EventTest, ManualResetReleasesEveryWaiterAutomaticResetOne)
{
    for (bool manualReset : {true, false}) {
        SCOPED_TRACE(manualReset ? "manual reset" : "automatic reset");
        os::Event event(manualReset, false);
        std::atomic<int> woken{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i) {
            waiters.emplace_back([&] {
                // A waiter that times out is not counted, so a lost signal shows up as a wrong
                // total instead of a join that never returns.
                if (event.wait(3000))
                    ++woken;
            });
        }
        os::sleep(50);
        event.set();
        if (manualReset) {
            EXPECT_TRUE(eventually([&] { return woken == 3; }));
        } else {
            EXPECT_TRUE(eventually([&] { return woken == 1; }));
            // Leaves time for a second waiter to wake wrongly; eventually alone would be satisfied
            // the moment the count reached 1.
            os::sleep(50);
            EXPECT_EQ(woken, 1);
            // Signals do not add up: each set releases one waiter once it has been taken.
            event.set();
            EXPECT_TRUE(eventually([&] { return woken == 2; }));
            event.set();
        }
        for (std::thread& waiter : waiters)
            waiter.join();
        EXPECT_EQ(woken, 3);
    }
}

TEST(ThreadTest, PriorityIndexRoundsAndClamps)
{
    struct Case {
        float priority;
        int index;
    };
    // The range -1 to 1 is spread over the indexes 0 to 6 as (priority + 1) * 3, with halves
    // rounded up: -0.5 gives 1.5 and so 2, 0.5 gives 4.5 and so 5. Values beyond the range,
    // infinities included, take the nearest end, and NaN takes the middle.
    const Case cases[] = {
        {-1.0f, 0},
        {-0.5f, 2},
        {0.0f, 3},
        {0.5f, 5},
        {1.0f, 6},
        {2.5f, 6},
        {-7.0f, 0},
        {std::numeric_limits<float>::infinity(), 6},
        {-std::numeric_limits<float>::infinity(), 0},
        {std::nanf(""), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priority);
        EXPECT_EQ(os::Thread::priorityIndex(c.priority), c.index);
    }
}

// A thread whose body waits until released and records what it saw.
class GateThread : public os::Thread {
public:
    // Manual reset keeps this set once given, so a test may release the body before starting the
    // thread, and a second run passes straight through.
    os::Event release{true, false};
    os::Event finished{true, false};
    std::atomic<int> bodies{0};
    // Lies outside the range of nice values, so a body that never stored its own cannot pass for
    // one that did.
    std::atomic<int> nice{-100};
    std::atomic<size_t> stackSize{0};
    // Starts as true so that a check for false succeeds only if onThreadFinished really ran and
    // stored its answer.
    std::atomic<bool> runningInFinished{true};
    bool throwFromBody = false;

protected:
    void threadMain() override
    {
        ++bodies;
        errno = 0;
        // Linux keeps a nice value per thread, and passing the thread id reads the value of this
        // thread alone.
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        pthread_attr_t attr;
        // Reads the attributes of the live thread, not those requested. On failure stackSize stays
        // 0 and the lower bound in the stack test fails.
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            size_t size = 0;
            pthread_attr_getstacksize(&attr, &size);
            stackSize = size;
            pthread_attr_destroy(&attr);
        }
        // The limit lets the thread end by itself if a test gives up before setting release.
        release.wait(5000);
        if (throwFromBody)
            throw os::IOException();
    }
    void onThreadFinished() override
    {
        // Stored before finished is set, so a test that wakes on finished reads the final value.
        runningInFinished = isRunning();
        finished.set();
    }
};

TEST(ThreadTest, StartOnARunningThreadReturnsFalse)
{
    GateThread thread;
    ASSERT_TRUE(thread.start());
    EXPECT_TRUE(thread.isRunning());
    EXPECT_FALSE(thread.start());
    thread.release.set();
    ASSERT_TRUE(thread.finished.wait(5000));
    EXPECT_FALSE(thread.runningInFinished.load());
    EXPECT_EQ(thread.bodies, 1);

    // Idle again, it can start anew.
    ASSERT_TRUE(eventually([&] { return !thread.isRunning(); }));
    // The event is still set from the first run; without the reset, the next wait would return
    // before the second body had run.
    thread.finished.reset();
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(thread.finished.wait(5000));
    EXPECT_EQ(thread.bodies, 2);
}

TEST(ThreadTest, LowPrioritiesAreAppliedToTheThread)
{
    struct Case {
        float priority;
        int nice;
    };
    // Only lowered priorities are tried, since a Linux process may normally raise its nice value
    // without privileges but not reduce it. Here -1 must give nice 19 and -0.5 must give 5.
    for (const Case& c : {Case{-1.0f, 19}, Case{-0.5f, 5}}) {
        SCOPED_TRACE(c.priority);
        GateThread thread;
        thread.release.set();
        ASSERT_TRUE(thread.start(c.priority));
        ASSERT_TRUE(thread.finished.wait(5000));
        EXPECT_EQ(thread.nice, c.nice);
    }
}

TEST(ThreadTest, StackIsSmallButAtLeastTheRequestedSize)
{
    GateThread thread;
    thread.release.set();
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(thread.finished.wait(5000));
    EXPECT_GE(thread.stackSize, 65535u);
    // Linux threads commonly get 8 MiB by default, so this bound shows that a smaller stack was
    // requested.
    EXPECT_LE(thread.stackSize, 1024u * 1024u);
}

// An exception leaving a thread's entry function would normally end the whole process. Here it
// must be swallowed, and onThreadFinished must still run, or finished would never be set.
TEST(ThreadTest, ExceptionEscapingTheBodyIsDropped)
{
    GateThread thread;
    thread.throwFromBody = true;
    thread.release.set();
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(thread.finished.wait(5000));
    EXPECT_FALSE(thread.runningInFinished.load());
}

TEST(ThreadTest, ApplicationThreadIsTheFirstThatAsked)
{
    // Asked before the other thread exists, so that thread cannot be the first to ask.
    bool here = os::isApplicationThread();
    std::atomic<int> elsewhere{-1};
    std::thread other([&] { elsewhere = os::isApplicationThread() ? 1 : 0; });
    other.join();
    EXPECT_TRUE(here);
    EXPECT_EQ(elsewhere, 0);
    EXPECT_TRUE(os::isApplicationThread());
}

TEST(ThreadTest, SleepSuspendsForAtLeastTheTime)
{
    Clock::time_point start = Clock::now();
    os::sleep(40);
    EXPECT_GE(millisecondsSince(start), 39);
}

// A worker that logs its hooks in order.
class LoggingWorker : public os::WorkerThread {
public:
    explicit LoggingWorker(bool initResult = true, os::Event* sharedStop = nullptr)
        : os::WorkerThread(sharedStop)
        , m_initResult(initResult)
    {
    }
    // The stop has to happen here and not only in the base class: once this body ends, the log and
    // its mutex are destroyed, and the running job still uses them.
    ~LoggingWorker() override { stop(); }

    std::string log() const
    {
        os::ScopedLock lock(m_logLock);
        return m_log;
    }
    bool throwInInit = false;
    std::atomic<int> runs{0};
    os::Event running{true, false};

protected:
    bool init() override
    {
        append('i');
        if (throwInInit)
            throw os::IOException();
        return m_initResult;
    }
    void run() override
    {
        append('r');
        ++runs;
        running.set();
        // Nothing wakes this loop, it polls; a stop request is noticed after about a millisecond.
        while (!isStopRequested())
            os::sleep(1);
    }
    void exit() override { append('e'); }

private:
    void append(char c)
    {
        os::ScopedLock lock(m_logLock);
        m_log += c;
    }

    bool m_initResult;
    mutable os::Mutex m_logLock;
    std::string m_log;
};

TEST(WorkerThreadTest, FailingInitSkipsRunButNotExit)
{
    LoggingWorker worker(false);
    EXPECT_FALSE(worker.startAndWait(true));
    EXPECT_TRUE(worker.waitFinished(5000));
    EXPECT_EQ(worker.log(), "ie");
    EXPECT_EQ(worker.runs, 0);
}

TEST(WorkerThreadTest, InitThatThrowsDoesNotLeaveTheStarterWaiting)
{
    LoggingWorker worker;
    worker.throwInInit = true;
    EXPECT_FALSE(worker.startAndWait(true));
    EXPECT_TRUE(worker.waitFinished(5000));
    // The hook logs before it throws, hence the "i". Unlike an init that returns false, one that
    // throws is not followed by exit.
    EXPECT_EQ(worker.log(), "i");
}

TEST(WorkerThreadTest, StopEndsTheJobAndWaitsForIt)
{
    LoggingWorker worker;
    // A worker that was never started already counts as finished.
    EXPECT_TRUE(worker.waitFinished(0));
    ASSERT_TRUE(worker.startAndWait(true));
    ASSERT_TRUE(worker.running.wait(5000));
    EXPECT_FALSE(worker.isStopRequested());
    EXPECT_FALSE(worker.waitFinished(20));
    worker.stop();
    // Read without a further wait: stop returns only after exit has run, so the log is complete.
    EXPECT_EQ(worker.log(), "ire");
    EXPECT_TRUE(worker.waitFinished(0));
    EXPECT_TRUE(worker.isStopRequested());
}

TEST(WorkerThreadTest, StartingAgainStopsTheRunningJobFirst)
{
    LoggingWorker worker;
    ASSERT_TRUE(worker.start());
    ASSERT_TRUE(worker.running.wait(5000));
    // Cleared while the first job is looping, so the later wait can be satisfied only by the
    // second job. The log then shows that the first job's exit came before the second init.
    worker.running.reset();
    ASSERT_TRUE(worker.startAndWait(true));
    ASSERT_TRUE(worker.running.wait(5000));
    worker.stop();
    EXPECT_EQ(worker.log(), "ireire");
    EXPECT_EQ(worker.runs, 2);
}

TEST(WorkerThreadTest, SharedStopEventStopsEveryWorker)
{
    // Manual reset, so one worker seeing the signal does not take it from the other. Declared
    // before the workers, it is also destroyed after them.
    os::Event stopAll(true, false);
    LoggingWorker first(true, &stopAll);
    LoggingWorker second(true, &stopAll);
    ASSERT_TRUE(first.startAndWait(true));
    ASSERT_TRUE(second.startAndWait(true));
    ASSERT_TRUE(first.running.wait(5000));
    ASSERT_TRUE(second.running.wait(5000));
    stopAll.set();
    EXPECT_TRUE(first.waitFinished(5000));
    EXPECT_TRUE(second.waitFinished(5000));
    EXPECT_EQ(first.log(), "ire");
    EXPECT_EQ(second.log(), "ire");
}

TEST(WorkerThreadTest, DestroyingAFinishedWorkerDoesNotWait)
{
    Clock::time_point start;
    {
        LoggingWorker worker(false);
        EXPECT_FALSE(worker.startAndWait(true));
        EXPECT_TRUE(worker.waitFinished(5000));
        // Taken as the last step of the scope, so the measured time covers little but the
        // destructor and its stop.
        start = Clock::now();
    }
    EXPECT_LT(millisecondsSince(start), 1000);
}

// Records when each tick began; each tick lasts `tickLength` milliseconds.
class TimedTicker : public os::PeriodicThread {
public:
    explicit TimedTicker(uint32_t tickLength)
        : m_tickLength(tickLength)
    {
    }
    ~TimedTicker() override { stop(); }

    std::vector<Clock::time_point> starts() const
    {
        os::ScopedLock lock(m_lock);
        // Returns a copy made under the lock, so the caller can go through it while ticks are
        // still being added.
        return m_starts;
    }
    size_t ticks() const { return starts().size(); }
    void wakeUp() { wake(); }

protected:
    void tick() override
    {
        {
            // The inner scope frees the lock before the sleep; otherwise ticks() would block until
            // a long tick ended, and tests could not catch a tick in progress.
            os::ScopedLock lock(m_lock);
            m_starts.push_back(Clock::now());
        }
        if (m_tickLength)
            os::sleep(m_tickLength);
    }

private:
    uint32_t m_tickLength;
    mutable os::Mutex m_lock;
    std::vector<Clock::time_point> m_starts;
};

// With fewer than two starts there is no interval and the result is the largest long long, which
// fails an upper bound instead of passing by accident.
long long shortestInterval(const std::vector<Clock::time_point>& starts)
{
    long long shortest = std::numeric_limits<long long>::max();
    for (size_t i = 1; i < starts.size(); ++i)
        shortest = std::min<long long>(
            shortest, std::chrono::duration_cast<std::chrono::milliseconds>(starts[i] - starts[i - 1]).count());
    return shortest;
}

TEST(PeriodicThreadTest, TicksOncePerPeriodCountingTheTickItself)
{
    struct Case {
        uint32_t tickLength;
        long long atLeast;
        // The shortest interval stays below this: a loop that waited the whole period
        // after a tick would exceed it.
        long long below;
    };
    // With a period of 100, a 30 ms tick should repeat every 100 ms; waiting a full period after
    // it would give 130, above 125. A 150 ms tick outlasts the period, so the next follows at
    // once, after 150 instead of 250.
    for (const Case& c : {Case{30, 95, 125}, Case{150, 148, 240}}) {
        SCOPED_TRACE(c.tickLength);
        TimedTicker ticker(c.tickLength);
        EXPECT_EQ(ticker.period(), 100u);
        ASSERT_TRUE(ticker.start());
        ASSERT_TRUE(eventually([&] { return ticker.ticks() >= 5; }));
        ticker.stop();
        // A tick whose start was recorded late (the thread ran late) shortens the interval after
        // it, so the lower bound holds for the mean; delays only lengthen the mean.
        const std::vector<Clock::time_point> starts = ticker.starts();
        const double mean = std::chrono::duration<double, std::milli>(starts.back() - starts.front()).count() /
                            double(starts.size() - 1);
        EXPECT_GE(mean, double(c.atLeast));
        EXPECT_LT(shortestInterval(starts), c.below);
    }
}

TEST(PeriodicThreadTest, UnlimitedPeriodTicksOnlyWhenWoken)
{
    TimedTicker ticker(0);
    // Set before the start, as the default period of 100 ms would otherwise bring a second tick
    // during the sleep below.
    ticker.setPeriod(os::infinite);
    ASSERT_TRUE(ticker.start());
    ASSERT_TRUE(eventually([&] { return ticker.ticks() == 1; }));
    os::sleep(200);
    EXPECT_EQ(ticker.ticks(), 1u);
    ticker.wakeUp();
    EXPECT_TRUE(eventually([&] { return ticker.ticks() == 2; }));
    os::sleep(100);
    EXPECT_EQ(ticker.ticks(), 2u);

    Clock::time_point start = Clock::now();
    ticker.stop();
    EXPECT_LT(millisecondsSince(start), 1000);
    EXPECT_TRUE(ticker.waitFinished(0));
    EXPECT_EQ(ticker.ticks(), 2u);
}

TEST(PeriodicThreadTest, SetPeriodDoesNotWaitForTheRunningWait)
{
    TimedTicker ticker(0);
    ticker.setPeriod(os::infinite);
    ASSERT_TRUE(ticker.start());
    ASSERT_TRUE(eventually([&] { return ticker.ticks() == 1; }));
    // A tick is recorded before the loop starts to wait, so this pause lets the thread enter its
    // unlimited wait first.
    os::sleep(20);
    Clock::time_point start = Clock::now();
    ticker.setPeriod(20);
    EXPECT_LT(millisecondsSince(start), 1000);
    // The new period applies from the next round.
    ticker.wakeUp();
    EXPECT_TRUE(eventually([&] { return ticker.ticks() >= 5; }));
}

TEST(PeriodicThreadTest, StopEndsTheLoopAfterTheTickInProgress)
{
    TimedTicker ticker(200);
    ticker.setPeriod(os::infinite);
    ASSERT_TRUE(ticker.start());
    ASSERT_TRUE(eventually([&] { return ticker.ticks() == 1; }));
    Clock::time_point start = Clock::now();
    ticker.stop();
    EXPECT_LT(millisecondsSince(start), 1500);
    // The stop arrives while the 200 ms tick is still sleeping. It must let that tick finish and
    // not start another, even though it ends the unlimited wait.
    EXPECT_EQ(ticker.ticks(), 1u);
}

}
