/*
 * Forwards start and stop to the host, and passes the listener on as a registry handle.
 */
#include "app/HostLocation.h"

void HostLocation::start()
{
    if (host())
        host()->start();
}

void HostLocation::stop()
{
    if (host())
        host()->stop();
}

void HostLocation::setListener(HostLocationListener* listener)
{
    // The reset waits for calls still running through the previous handle on other threads.
    uint32_t handle = m_registration.reset(listener, HandleRegistry::Kind::LocationListener);
    if (host())
        host()->setListener(handle);
}
