#pragma once

#include "os/core/Mutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace os {

class MemoryManager;

// Something that can give memory back when the heap runs short (a cache, as a rule).
// Registered with os::MemoryManager, which asks it on the thread whose allocation failed.
// A handler must be safe to run on any thread and must not throw.
class LowMemoryHandler {
public:
    LowMemoryHandler() = default;
    virtual ~LowMemoryHandler();
    LowMemoryHandler(const LowMemoryHandler&) = delete;
    LowMemoryHandler& operator=(const LowMemoryHandler&) = delete;

    // Frees about `bytes` bytes if it can.
    virtual void release(size_t bytes) = 0;

    // Held while release runs; the owner takes it too while it uses the guarded memory.
    // Taken after the memory manager's own lock, never before it.
    Mutex& mutex() { return m_mutex; }
    // Raised by the owner, with the mutex held, around its own use of the guarded memory:
    // the manager skips a busy handler instead of waiting for it.
    void enterBusy() { m_busy.fetch_add(1); }
    void leaveBusy() { m_busy.fetch_sub(1); }

private:
    friend class MemoryManager;

    Mutex m_mutex;
    std::atomic<int32_t> m_busy{0};
    bool m_deleteAfterRelease = false;
    LowMemoryHandler* m_previous = nullptr;
    LowMemoryHandler* m_next = nullptr;
};

// A handler that passes the request to a function.
class FunctionLowMemoryHandler : public LowMemoryHandler {
public:
    using Function = void (*)(size_t bytes);

    explicit FunctionLowMemoryHandler(Function function)
        : m_function(function)
    {
    }
    void release(size_t bytes) override;

private:
    Function m_function;
};

// A handler that passes the request to a member function of an object.
template <typename T>
class MemberLowMemoryHandler : public LowMemoryHandler {
public:
    using Method = void (T::*)(size_t bytes);

    MemberLowMemoryHandler(T* object, Method method)
        : m_object(object)
        , m_method(method)
    {
    }
    void release(size_t bytes) override { (m_object->*m_method)(bytes); }

private:
    T* m_object;
    Method m_method;
};

}
