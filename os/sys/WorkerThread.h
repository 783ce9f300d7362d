#pragma once

#include "os/sys/Event.h"
#include "os/core/Mutex.h"
#include "os/sys/Thread.h"

#include <atomic>
#include <cstdint>

namespace os {

// A thread that runs a job between an init and an exit hook, with start, stop and
// completion handshakes. The job polls isStopRequested and returns when it is true.
// Owners stop the worker (stop) before the subclass part of the object goes away.
class WorkerThread : public Thread {
public:
    // Without a shared stop event the worker makes and owns its own (manual reset).
    explicit WorkerThread(Event* sharedStopEvent = nullptr);
    ~WorkerThread() override;

    // Stops a previous run, then starts the thread. With waitForInit, waits for init to
    // finish and returns its result; otherwise returns whether the thread started.
    bool startAndWait(bool waitForInit, float priority = 0.0f);
    // startAndWait without waiting for init.
    bool start(float priority = 0.0f) override;
    // Asks the job to stop and waits, without limit, until the thread has finished.
    virtual void stop();

    bool isStopRequested() const;
    // True when the thread has finished within the time (at once when it never ran).
    bool waitFinished(uint32_t milliseconds);

protected:
    // The job.
    virtual void run() = 0;
    // Runs first on the thread; on false run is skipped (exit still runs).
    virtual bool init();
    // Runs last on the thread.
    virtual void exit();

    void threadMain() override;
    void onThreadFinished() override;

    Event& stopEvent() { return *m_stopEvent; }
    Event& finishedEvent() { return m_finishedEvent; }
    Mutex& workerMutex() { return m_mutex; }
    // Whether a run was started and has not finished yet.
    bool isActive() const;

private:
    void waitUntilGone();

    Event* m_stopEvent;
    Event m_startedEvent{false, false};
    Event m_finishedEvent{true, false};
    Mutex m_mutex;
    std::atomic<bool> m_initResult{false};
    bool m_ownsStopEvent;
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_started{false};
};

}
