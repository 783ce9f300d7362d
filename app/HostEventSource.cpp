/*
 * Trades the listener pointer for a registry handle, which is all the host receives; the pointer
 * itself is kept only to recognise the listener on withdrawal.
 */
#include "app/HostEventSource.h"

HRESULT HostEventSource::registerListener(os::HostEventListener* listener)
{
    m_listener = listener;
    uint32_t handle = m_registration.reset(listener, HandleRegistry::Kind::EventListener);
    if (!host())
        return S_OK;
    return host()->registerListener(handle);
}

void HostEventSource::unregisterListener(os::HostEventListener* listener)
{
    // A listener already replaced must not withdraw its successor: after registering A and then B,
    // unregistering A does nothing.
    if (!listener || listener != m_listener)
        return;
    m_listener = nullptr;
    m_registration.reset();
}
