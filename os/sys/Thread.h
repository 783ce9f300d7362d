#pragma once

#include <atomic>
#include <cstdint>

namespace os {

class ESEH;

// A thread of the program. A subclass supplies the body; start runs it on a new thread
// with a 65,535-byte stack. A processor fault in the body becomes an os::ESEH, which is
// given to onSehException and then to the process's thread-fault reporter; any other
// os::Exception that escapes the body is dropped.
class Thread {
public:
    Thread();
    // Does not stop the thread; owners stop it first.
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the body with a priority in -1..1 (0 normal, -1 idle, 1 time critical; values
    // beyond are clamped). False when a thread already runs or none could be created.
    virtual bool start(float priority = 0.0f);

    // Whether a thread of this object runs (cleared before onThreadFinished is called).
    bool isRunning() const;

    // The row of the priority table for a priority: 0 (idle) to 6 (time critical), 3 normal.
    static int priorityIndex(float priority);
    // The nice value applied for a row of the priority table.
    static int niceForPriorityIndex(int index);

protected:
    virtual void threadMain() = 0;
    // Called on the failing thread with a fault that escaped the body. The result goes to
    // the reporter: 0 asks only to report the fault, anything else to throw it again.
    virtual uint32_t onSehException(const ESEH& fault);
    // Called on the thread after the body has ended and the object has become idle.
    virtual void onThreadFinished();

private:
    struct Record;
    static void* threadProcedure(void* parameter);
    static void callThreadMain(void* self);

    std::atomic<Record*> m_impl{nullptr};
};

// The process-wide receiver of faults that ended a thread body, with the result of the
// thread's onSehException. The application installs it to pass the fault to its own thread.
using ThreadFaultReporter = void (*)(const ESEH& fault, uint32_t hookResult);
// Returns the previous reporter; null means faults are dropped after onSehException.
ThreadFaultReporter setThreadFaultReporter(ThreadFaultReporter reporter);

// Suspends the calling thread.
void sleep(uint32_t milliseconds);

// True on the thread that called it first in the life of the process.
bool isApplicationThread();

}
