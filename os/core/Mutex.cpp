/*
 * Implements the recursive lock on a heap-allocated pthread mutex, which keeps pthread types out
 * of the header.
 */
#include "os/core/Mutex.h"

#include <pthread.h>

namespace os {

struct Mutex::Impl {
    pthread_mutex_t mutex;
};

Mutex::Mutex()
    : m_impl(new Impl)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // A handler that calls removeHandler from inside its release locks the manager's mutex again
    // on the same thread; a non-recursive type would not allow that.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_impl->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

Mutex::~Mutex()
{
    pthread_mutex_destroy(&m_impl->mutex);
    delete m_impl;
}

void Mutex::lock()
{
    pthread_mutex_lock(&m_impl->mutex);
}

bool Mutex::tryLock()
{
    return pthread_mutex_trylock(&m_impl->mutex) == 0;
}

void Mutex::unlock()
{
    pthread_mutex_unlock(&m_impl->mutex);
}

}
