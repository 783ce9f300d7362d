#pragma once

#include "os/core/Mutex.h"

namespace os {

// Holds a mutex for the lifetime of the guard.
class ScopedLock {
public:
    explicit ScopedLock(Mutex& mutex)
        : m_mutex(&mutex)
    {
        m_mutex->lock();
    }
    ~ScopedLock() { m_mutex->unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    Mutex* m_mutex;
};

}
