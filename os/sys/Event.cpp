/*
 * Builds a waitable flag from a mutex, a condition variable and a bool. After construction the
 * flag is touched only under the mutex, so a signal cannot slip in between a waiter's check and
 * its sleep. A wait that succeeds on an automatic-reset event clears the flag before unlocking, so
 * one signal releases one waiter.
 */
#include "os/sys/Event.h"

#include "os/core/Types.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>

namespace os {

struct Event::Impl {
    pthread_mutex_t mutex;
    pthread_cond_t signalled;
    bool set;
    bool manualReset;
};

namespace {

class ImplLock {
public:
    explicit ImplLock(pthread_mutex_t& mutex)
        : m_mutex(mutex)
    {
        pthread_mutex_lock(&m_mutex);
    }
    ~ImplLock() { pthread_mutex_unlock(&m_mutex); }
    ImplLock(const ImplLock&) = delete;
    ImplLock& operator=(const ImplLock&) = delete;

private:
    pthread_mutex_t& m_mutex;
};

timespec deadlineAfter(uint32_t milliseconds)
{
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // Carry into the seconds, since a timed wait rejects a tv_nsec of 1000000000 or more: 1500 ms
    // after 10.7 s gives 11 s and 1200000000 ns, carried to 12 s and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_nsec -= 1000000000L;
        ++deadline.tv_sec;
    }
    return deadline;
}

}

Event::Event(bool manualReset, bool initiallySet)
    : m_impl(new Impl)
{
    pthread_mutex_init(&m_impl->mutex, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // The condition must run on the clock that deadlineAfter() reads; by default it would measure
    // deadlines against the realtime clock.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&m_impl->signalled, &attr);
    pthread_condattr_destroy(&attr);
    m_impl->set = initiallySet;
    m_impl->manualReset = manualReset;
}

Event::~Event()
{
    pthread_cond_destroy(&m_impl->signalled);
    pthread_mutex_destroy(&m_impl->mutex);
    delete m_impl;
}

bool Event::set()
{
    ImplLock lock(m_impl->mutex);
    m_impl->set = true;
    if (m_impl->manualReset)
        pthread_cond_broadcast(&m_impl->signalled);
    else
        pthread_cond_signal(&m_impl->signalled);
    return true;
}

bool Event::reset()
{
    ImplLock lock(m_impl->mutex);
    bool wasSet = m_impl->set;
    m_impl->set = false;
    return wasSet;
}

bool Event::isSet() const
{
    ImplLock lock(m_impl->mutex);
    return m_impl->set;
}

bool Event::wait(uint32_t milliseconds)
{
    ImplLock lock(m_impl->mutex);
    if (milliseconds == infinite) {
        // A wake-up can be spurious, or another waiter may have consumed the signal first, so the
        // flag is tested again.
        while (!m_impl->set)
            pthread_cond_wait(&m_impl->signalled, &m_impl->mutex);
    } else if (!m_impl->set && milliseconds > 0) {
        timespec deadline = deadlineAfter(milliseconds);
        while (!m_impl->set) {
            if (pthread_cond_timedwait(&m_impl->signalled, &m_impl->mutex, &deadline) == ETIMEDOUT)
                break;
        }
    }
    // The flag decides, not the timeout: a signal that came just as time ran out still counts.
    // With 0 milliseconds this is a plain poll.
    if (!m_impl->set)
        return false;
    if (!m_impl->manualReset)
        m_impl->set = false;
    return true;
}

}
