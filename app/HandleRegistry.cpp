#include "app/HandleRegistry.h"

#include "os/sys/ScopedLock.h"
#include "os/sys/Thread.h"

namespace {

// The handles this thread is calling through, so that an object that removes its own
// handle from inside such a call does not wait for itself.
constexpr int maxNestedUses = 8;
thread_local uint32_t t_inUse[maxNestedUses];
thread_local int t_inUseCount = 0;

uint32_t usesOnThisThread(uint32_t handle)
{
    uint32_t uses = 0;
    for (int i = 0; i < t_inUseCount && i < maxNestedUses; ++i) {
        if (t_inUse[i] == handle)
            ++uses;
    }
    return uses;
}

}

HandleRegistry::HandleRegistry() = default;

HandleRegistry::~HandleRegistry() = default;

HandleRegistry& HandleRegistry::instance()
{
    // Never destroyed: host threads may still call in while the process exits.
    static HandleRegistry* registry = new HandleRegistry;
    return *registry;
}

uint32_t HandleRegistry::add(void* object, Kind kind)
{
    if (!object)
        return none;
    os::ScopedLock guard(m_lock);
    // Skip 0 and any handle still registered after the counter has wrapped.
    uint32_t handle = m_next;
    while (handle == none || m_entries.find(handle))
        ++handle;
    m_next = handle + 1;
    if (!m_entries.insert(handle, Entry{object, kind, 0, false}))
        return none;
    return handle;
}

void HandleRegistry::remove(uint32_t handle)
{
    if (handle == none)
        return;
    uint32_t ownUses = usesOnThisThread(handle);
    for (;;) {
        {
            os::ScopedLock guard(m_lock);
            Entry* entry = m_entries.find(handle);
            if (!entry)
                return;
            entry->removed = true;
            if (entry->users <= ownUses) {
                // A call of this thread still in progress erases the entry when it ends.
                if (entry->users == 0)
                    m_entries.erase(handle);
                return;
            }
        }
        // Calls through a handle only forward or queue, so this wait is short.
        os::sleep(1);
    }
}

bool HandleRegistry::contains(uintptr_t handle, Kind kind)
{
    if (handle == none || handle > UINT32_MAX)
        return false;
    os::ScopedLock guard(m_lock);
    const Entry* entry = m_entries.find(uint32_t(handle));
    return entry && !entry->removed && entry->kind == kind;
}

void* HandleRegistry::acquire(uintptr_t handle, Kind kind, uint32_t& acquired)
{
    acquired = none;
    if (handle == none || handle > UINT32_MAX)
        return nullptr;
    os::ScopedLock guard(m_lock);
    Entry* entry = m_entries.find(uint32_t(handle));
    if (!entry || entry->removed || entry->kind != kind)
        return nullptr;
    ++entry->users;
    acquired = uint32_t(handle);
    return entry->object;
}

void HandleRegistry::release(uint32_t handle)
{
    os::ScopedLock guard(m_lock);
    Entry* entry = m_entries.find(handle);
    if (!entry)
        return;
    --entry->users;
    if (entry->removed && entry->users == 0)
        m_entries.erase(handle);
}

HandleRegistry::Use::Use(HandleRegistry& registry, uintptr_t handle, Kind kind)
    : m_registry(registry)
{
    m_object = m_registry.acquire(handle, kind, m_handle);
    if (m_handle == none)
        return;
    if (t_inUseCount < maxNestedUses)
        t_inUse[t_inUseCount] = m_handle;
    ++t_inUseCount;
}

HandleRegistry::Use::~Use()
{
    if (m_handle == none)
        return;
    --t_inUseCount;
    m_registry.release(m_handle);
}

uint32_t HandleRegistration::reset(void* object, HandleRegistry::Kind kind)
{
    reset();
    m_handle = HandleRegistry::instance().add(object, kind);
    return m_handle;
}

void HandleRegistration::reset()
{
    HandleRegistry::instance().remove(m_handle.exchange(HandleRegistry::none));
}
