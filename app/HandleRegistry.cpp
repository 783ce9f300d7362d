#include "app/HandleRegistry.h"

#include "os/core/ScopedLock.h"
#include "os/sys/Thread.h"

namespace {

// The innermost use in progress on this thread; each use links to the next outer one, so
// that an object that removes its own handle from inside such a call does not wait for
// itself.
thread_local HandleRegistry::Use* t_innermostUse = nullptr;

}

uint32_t HandleRegistry::usesOnThisThread(uint32_t handle) const
{
    uint32_t uses = 0;
    for (const Use* use = t_innermostUse; use; use = use->m_outer) {
        if (use->m_handle == handle && &use->m_registry == this)
            ++uses;
    }
    return uses;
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
    m_outer = t_innermostUse;
    t_innermostUse = this;
}

HandleRegistry::Use::~Use()
{
    if (m_handle == none)
        return;
    // Uses normally end innermost first; one held elsewhere may end out of order.
    Use** link = &t_innermostUse;
    while (*link && *link != this)
        link = &(*link)->m_outer;
    if (*link)
        *link = m_outer;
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
