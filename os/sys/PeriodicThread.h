#pragma once

#include "os/sys/Event.h"
#include "os/core/Mutex.h"
#include "os/sys/WorkerThread.h"

#include <cstdint>

namespace os {

// A worker that calls tick once per period (100 ms unless set otherwise). With the
// period os::infinite it ticks only when woken. The first tick comes at once.
class PeriodicThread : public WorkerThread {
public:
    explicit PeriodicThread(Event* sharedStopEvent = nullptr);
    ~PeriodicThread() override;

    // Takes effect from the next round.
    void setPeriod(uint32_t milliseconds);
    uint32_t period();

    // Also ends the current wait, so the loop ends after at most the tick in progress.
    void stop() override;

protected:
    virtual void tick() = 0;
    // Ends the current wait, so the next tick comes at once.
    void wake();

    void run() override;

private:
    Event m_wakeEvent{false, false};
    Mutex m_periodLock;
    uint32_t m_period = 100;
};

}
