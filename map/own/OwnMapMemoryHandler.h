#pragma once

#include "os/core/LowMemoryHandler.h"

#include <atomic>
#include <cstdint>

// The low-memory handler of an own map. The map's caches hold its mutex and raise its busy
// count while they use the memory it frees; a release that finds it busy (the owner's own
// allocation ran short) frees nothing, and one from another thread waits for the mutex. The
// memory manager passes the handler over while another thread holds the mutex.
class OwnMapMemoryHandler : public os::LowMemoryHandler {
public:
    using Release = void (*)(void* owner);

    OwnMapMemoryHandler(Release release, void* owner)
        : m_release(release)
        , m_owner(owner)
    {
    }
    void release(size_t bytes) override;

    int32_t busy() const { return m_busy.load(); }

    // Holds the mutex and the busy count for its lifetime; a null handler guards nothing.
    class Guard {
    public:
        explicit Guard(OwnMapMemoryHandler* handler);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        OwnMapMemoryHandler* m_handler;
    };

private:
    Release m_release;
    void* m_owner;
    std::atomic<int32_t> m_busy{0};
};
