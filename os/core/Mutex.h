#pragma once

namespace os {

// A recursive lock: the owning thread may lock it again and must unlock it as often.
class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    // Takes the lock only if no other thread holds it (the owner takes it again).
    bool tryLock();
    void unlock();

private:
    struct Impl;
    Impl* m_impl;
};

}
