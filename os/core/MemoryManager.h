#pragma once

#include "os/core/LowMemoryHandler.h"
#include "os/core/Mutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace os {

// The process-wide keeper of the low-memory handlers. The heap asks it for memory before
// an allocation fails; it asks the handlers, newest first.
class MemoryManager {
public:
    // Built on first use; at process exit the handlers still registered are deleted.
    static MemoryManager& instance();

    // Register a handler and return it as the handle for removeHandler. The newest
    // handler is asked first.
    LowMemoryHandler* addHandler(FunctionLowMemoryHandler::Function function);
    template <typename T>
    LowMemoryHandler* addHandler(T* object, typename MemberLowMemoryHandler<T>::Method method)
    {
        return addHandler(new MemberLowMemoryHandler<T>(object, method));
    }
    // Takes ownership of a handler of the caller's own kind.
    LowMemoryHandler* addHandler(LowMemoryHandler* handler);

    // Unregisters and deletes the handler; a handle that is not registered is ignored.
    void removeHandler(LowMemoryHandler* handle);

    // Asks every handler that is not at work to free about `bytes` bytes. A request made
    // while a walk runs does not start another: from the walking thread (a handler that
    // allocates) it returns at once, from another thread it returns when the walk ends.
    void releaseMemory(size_t bytes);

    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

private:
    MemoryManager() = default;
    ~MemoryManager() = default;
    static void teardown();

    void unlink(LowMemoryHandler* handler);
    bool isRegistered(const LowMemoryHandler* handler) const;

    Mutex m_mutex;
    std::atomic<bool> m_releasing{false};
    LowMemoryHandler* m_first = nullptr;
    // The handler the running walk visits next; kept right when handlers go away mid-walk.
    LowMemoryHandler* m_walkNext = nullptr;
};

// Passes `value` through unchanged. Every module's static initialiser calls it so that the
// memory manager exists before the module's first allocation.
uint32_t initMemory(uint32_t value);

}
