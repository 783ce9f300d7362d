#pragma once

#include "os/sys/Event.h"
#include "os/core/Mutex.h"
#include "os/core/Vector.h"
#include "os/sys/WorkerThread.h"

#include <cstdint>

namespace os {

class EventQueue;
class TimerListener;

// One registered timer.
struct TimerEntry {
    int32_t id;
    uint32_t interval;
    TimerListener* listener;
    // The tick at which the timer last fired or was added (wrap-free 64-bit milliseconds).
    uint64_t lastTick;
};

// The worker behind the periodic timers. It never calls a listener: it pushes TimerEvents
// into the queue, so every tick runs on the queue's consumer thread in order with the
// other events. Lock order: the timer lock, then the queue's lock.
class TimerThread : public WorkerThread {
public:
    static constexpr uint32_t minimumInterval = 10;

    // Starts the thread before it returns.
    explicit TimerThread(EventQueue& queue);
    // Stops the thread, then forgets the timers.
    ~TimerThread() override;

    // Registers a timer (intervals below 10 ms count as 10 ms); its first tick is due one
    // interval from now. Ids count up from 0 and are never reused.
    int32_t add(uint32_t interval, TimerListener* listener);
    // Forgets the timer; -1 (no timer) is ignored.
    void remove(int32_t id);
    bool contains(int32_t id) const;

    // Ends the loop and waits until the thread has finished. A stopped timer thread is not
    // started again.
    void stop() override;

protected:
    void run() override;

private:
    // The tick count extended to 64 bits (only differences count); the timer lock is held.
    uint64_t now();

    uint32_t m_minimumInterval = minimumInterval;
    EventQueue* m_queue;
    uint8_t m_stop = 0;
    mutable Mutex m_lock;
    Event m_wake{false, false};
    Vector<TimerEntry> m_timers;
    int32_t m_nextId = 0;
    uint32_t m_lastRawTick = 0;
    uint64_t m_tick = 0;
};

}
