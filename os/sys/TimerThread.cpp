#include "os/sys/TimerThread.h"

#include "os/sys/EventQueue.h"
#include "os/sys/QueuedEvent.h"
#include "os/core/ScopedLock.h"
#include "os/sys/TickCount.h"
#include "os/core/Types.h"

namespace os {

TimerThread::TimerThread(EventQueue& queue)
    : m_queue(&queue)
    , m_lastRawTick(tickCount())
{
    start(0.0f);
}

TimerThread::~TimerThread()
{
    stop();
}

void TimerThread::stop()
{
    // Starting calls stop too; only a running loop is told to end.
    if (!isActive())
        return;
    {
        ScopedLock lock(m_lock);
        m_stop = 1;
    }
    m_wake.set();
    WorkerThread::stop();
}

uint64_t TimerThread::now()
{
    // Differences modulo 2^32 keep the count rising across the wrap of the 32-bit ticks. A
    // difference of 2^31 or more is a step back of the clock (a test's offset) and is
    // ignored: only differences between readings matter.
    const uint32_t raw = tickCount();
    const uint32_t step = raw - m_lastRawTick;
    if (step < 0x80000000u)
        m_tick += step;
    m_lastRawTick = raw;
    return m_tick;
}

int32_t TimerThread::add(uint32_t interval, TimerListener* listener)
{
    int32_t id;
    {
        ScopedLock lock(m_lock);
        id = m_nextId++;
        if (interval < m_minimumInterval)
            interval = m_minimumInterval;
        m_timers.push_back(TimerEntry{id, interval, listener, now()});
    }
    m_wake.set();
    return id;
}

void TimerThread::remove(int32_t id)
{
    if (id == -1)
        return;
    {
        ScopedLock lock(m_lock);
        for (uint32_t i = 0; i < m_timers.size(); ++i) {
            if (m_timers[i].id == id) {
                m_timers.erase(i);
                break;
            }
        }
    }
    m_wake.set();
}

bool TimerThread::contains(int32_t id) const
{
    ScopedLock lock(m_lock);
    for (const TimerEntry& entry : m_timers) {
        if (entry.id == id)
            return true;
    }
    return false;
}

void TimerThread::run()
{
    for (;;) {
        uint32_t wait = infinite;
        {
            ScopedLock lock(m_lock);
            if (m_stop || isStopRequested())
                return;
            for (const TimerEntry& entry : m_timers) {
                if (entry.interval < wait)
                    wait = entry.interval;
            }
        }
        m_wake.wait(wait);

        ScopedLock lock(m_lock);
        const uint64_t current = now();
        for (TimerEntry& entry : m_timers) {
            if (entry.lastTick + entry.interval > current)
                continue;
            // A tick per elapsed interval would collapse into one waiting tick anyway, so
            // one push stands for all of them, however long the thread was held up.
            const uint64_t elapsed = (current - entry.lastTick) / entry.interval;
            m_queue->push(new TimerEvent(this, entry.id, entry.listener));
            entry.lastTick += elapsed * entry.interval;
        }
        if (m_stop || isStopRequested())
            return;
    }
}

}
