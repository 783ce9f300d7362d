/*
 * Calls tick in a loop on the worker thread and sleeps out the rest of each period on the wake
 * event, which lets wake and stop cut the sleep short. A stop request is checked only after that
 * sleep, so tick runs at least once.
 */
#include "os/sys/PeriodicThread.h"

#include "os/core/ScopedLock.h"
#include "os/core/Types.h"

#include <ctime>

namespace os {

namespace {

uint64_t monotonicMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

}

PeriodicThread::PeriodicThread(Event* sharedStopEvent)
    : WorkerThread(sharedStopEvent)
{
}

PeriodicThread::~PeriodicThread()
{
    stop();
}

void PeriodicThread::setPeriod(uint32_t milliseconds)
{
    ScopedLock lock(m_periodLock);
    m_period = milliseconds;
}

uint32_t PeriodicThread::period()
{
    ScopedLock lock(m_periodLock);
    return m_period;
}

void PeriodicThread::stop()
{
    ScopedLock lock(workerMutex());
    if (!isActive())
        return;
    // The stop request must be set before the wake-up, or the loop could wake, see no request and
    // sleep again.
    stopEvent().set();
    m_wakeEvent.set();
    finishedEvent().wait(infinite);
}

void PeriodicThread::wake()
{
    m_wakeEvent.set();
}

void PeriodicThread::run()
{
    do {
        uint64_t begin = monotonicMilliseconds();
        tick();
        uint32_t period = this->period();
        uint32_t wait = infinite;
        if (period != infinite) {
            uint64_t elapsed = monotonicMilliseconds() - begin;
            // With a period of 100, a 30 ms tick leaves a wait of 70; a 130 ms tick leaves 0.
            wait = elapsed >= period ? 0 : static_cast<uint32_t>(period - elapsed);
        }
        m_wakeEvent.wait(wait);
    } while (!isStopRequested());
}

}
