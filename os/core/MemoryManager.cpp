#include "os/core/MemoryManager.h"

#include "os/core/ScopedLock.h"

#include <cstdlib>
#include <new>

namespace os {

namespace {

std::atomic<uint32_t> g_moduleCount{0};

alignas(MemoryManager) unsigned char g_managerStorage[sizeof(MemoryManager)];

}

MemoryManager& MemoryManager::instance()
{
    // The storage is never freed, so late allocations in exit handlers still find a
    // manager (with no handlers left).
    static MemoryManager* manager = [] {
        MemoryManager* built = new (g_managerStorage) MemoryManager;
        std::atexit(&MemoryManager::teardown);
        return built;
    }();
    return *manager;
}

void MemoryManager::teardown()
{
    MemoryManager& manager = instance();
    ScopedLock lock(manager.m_mutex);
    while (LowMemoryHandler* handler = manager.m_first) {
        manager.unlink(handler);
        delete handler;
    }
}

LowMemoryHandler* MemoryManager::addHandler(FunctionLowMemoryHandler::Function function)
{
    return addHandler(new FunctionLowMemoryHandler(function));
}

LowMemoryHandler* MemoryManager::addHandler(LowMemoryHandler* handler)
{
    if (!handler)
        return nullptr;
    ScopedLock lock(m_mutex);
    handler->m_previous = nullptr;
    handler->m_next = m_first;
    if (m_first)
        m_first->m_previous = handler;
    m_first = handler;
    return handler;
}

void MemoryManager::removeHandler(LowMemoryHandler* handle)
{
    ScopedLock lock(m_mutex);
    // Compares addresses only: a stale handle is never dereferenced.
    if (!handle || !isRegistered(handle))
        return;
    unlink(handle);
    // A handler that removes itself from inside its release is deleted when release returns.
    if (handle->m_busy > 0)
        handle->m_deleteAfterRelease = true;
    else
        delete handle;
}

void MemoryManager::releaseMemory(size_t bytes)
{
    if (m_releasing.load()) {
        ScopedLock wait(m_mutex);
        return;
    }
    ScopedLock lock(m_mutex);
    m_releasing.store(true);
    for (LowMemoryHandler* handler = m_first; handler; handler = m_walkNext) {
        m_walkNext = handler->m_next;
        // A handler whose mutex another thread holds is busy too: waiting for it here would
        // deadlock once that thread's own allocation ran short and asked for a release.
        if (handler->m_busy > 0 || !handler->m_mutex.tryLock())
            continue;
        ++handler->m_busy;
        handler->release(bytes);
        --handler->m_busy;
        handler->m_mutex.unlock();
        if (handler->m_deleteAfterRelease)
            delete handler;
    }
    m_walkNext = nullptr;
    m_releasing.store(false);
}

void MemoryManager::unlink(LowMemoryHandler* handler)
{
    if (m_walkNext == handler)
        m_walkNext = handler->m_next;
    if (handler->m_previous)
        handler->m_previous->m_next = handler->m_next;
    else
        m_first = handler->m_next;
    if (handler->m_next)
        handler->m_next->m_previous = handler->m_previous;
    handler->m_previous = nullptr;
    handler->m_next = nullptr;
}

bool MemoryManager::isRegistered(const LowMemoryHandler* handler) const
{
    for (const LowMemoryHandler* h = m_first; h; h = h->m_next) {
        if (h == handler)
            return true;
    }
    return false;
}

uint32_t initMemory(uint32_t value)
{
    if (g_moduleCount.fetch_add(1) == 0)
        MemoryManager::instance();
    return value;
}

// This module's own start-up call.
[[maybe_unused]] static const uint32_t s_moduleInit = initMemory(1);

}
