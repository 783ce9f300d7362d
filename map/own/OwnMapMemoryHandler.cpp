/*
 * Frees the owner's memory only while no guard is open; a guard locks before it raises the count
 * and lowers it before unlocking, so the count changes under the mutex.
 */
#include "map/own/OwnMapMemoryHandler.h"

#include "os/core/ScopedLock.h"

void OwnMapMemoryHandler::release(size_t)
{
    os::ScopedLock lock(mutex());
    if (m_busy.load() > 0 || !m_release)
        return;
    m_release(m_owner);
}

OwnMapMemoryHandler::Guard::Guard(OwnMapMemoryHandler* handler)
    : m_handler(handler)
{
    if (!m_handler)
        return;
    m_handler->mutex().lock();
    ++m_handler->m_busy;
}

OwnMapMemoryHandler::Guard::~Guard()
{
    if (!m_handler)
        return;
    --m_handler->m_busy;
    m_handler->mutex().unlock();
}
