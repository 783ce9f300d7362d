#include "os/sys/WorkerThread.h"

#include "os/core/ScopedLock.h"
#include "os/core/Types.h"

namespace os {

WorkerThread::WorkerThread(Event* sharedStopEvent)
    : m_stopEvent(sharedStopEvent ? sharedStopEvent : new Event(true, false))
    , m_ownsStopEvent(sharedStopEvent == nullptr)
{
}

WorkerThread::~WorkerThread()
{
    stop();
    waitUntilGone();
    if (m_ownsStopEvent)
        delete m_stopEvent;
}

bool WorkerThread::startAndWait(bool waitForInit, float priority)
{
    ScopedLock lock(m_mutex);
    stop();
    waitUntilGone();
    m_stopEvent->reset();
    m_startedEvent.reset();
    m_finishedEvent.reset();
    m_finished.store(false);
    m_initResult.store(false);
    bool started = Thread::start(priority);
    m_started.store(started);
    if (!started) {
        m_finished.store(true);
        return false;
    }
    if (!waitForInit)
        return true;
    m_startedEvent.wait(infinite);
    return m_initResult.load();
}

bool WorkerThread::start(float priority)
{
    return startAndWait(false, priority);
}

void WorkerThread::waitUntilGone()
{
    // The finished event comes just before the flag; the thread may still be on its way out.
    if (!m_started.load())
        return;
    while (!m_finished.load())
        os::sleep(1);
}

bool WorkerThread::isActive() const
{
    return m_started.load() && !m_finished.load();
}

void WorkerThread::stop()
{
    ScopedLock lock(m_mutex);
    if (!isActive())
        return;
    m_stopEvent->set();
    m_finishedEvent.wait(infinite);
    // The finished event comes just before the flag: once stop returns, the worker is no
    // longer active, so a caller that starts it again when it is not running does start it.
    waitUntilGone();
}

bool WorkerThread::isStopRequested() const
{
    return m_stopEvent->isSet();
}

bool WorkerThread::waitFinished(uint32_t milliseconds)
{
    if (!isActive())
        return true;
    return m_finishedEvent.wait(milliseconds);
}

bool WorkerThread::init()
{
    return true;
}

void WorkerThread::exit()
{
}

void WorkerThread::threadMain()
{
    bool initialised = init();
    m_initResult.store(initialised);
    if (initialised) {
        m_startedEvent.set();
        run();
        exit();
    } else {
        exit();
        m_startedEvent.set();
    }
}

void WorkerThread::onThreadFinished()
{
    // Also wakes a starter that waits for init when init did not return (it threw).
    m_startedEvent.set();
    m_finishedEvent.set();
    // Last touch of the object by the thread.
    m_finished.store(true);
}

}
