#pragma once

#include "os/core/Mutex.h"

#include <cstddef>

// A member handed out under its lock: the guard holds the lock for as long as it lives, so
// the object cannot be deleted by another thread while it is used through the guard. Null
// when the member does not exist. Keep it for a short use; get() is for that use and
// comparisons, never for keeping the object past the guard (the owner has accessors for
// the application thread, which alone deletes what it guards).
template <typename T>
class Locked {
public:
    // Takes the lock, then asks find for the object under it.
    template <typename Find>
    Locked(os::Mutex& mutex, Find&& find)
        : m_mutex(&mutex)
    {
        m_mutex->lock();
        m_object = find();
    }
    // No object, and no lock to hold.
    explicit Locked(std::nullptr_t) {}
    ~Locked()
    {
        if (m_mutex)
            m_mutex->unlock();
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    friend bool operator==(const Locked& locked, std::nullptr_t) { return locked.m_object == nullptr; }
    friend bool operator==(const Locked& locked, const T* object) { return locked.m_object == object; }

private:
    os::Mutex* m_mutex = nullptr;
    T* m_object = nullptr;
};
