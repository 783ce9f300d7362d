#pragma once

#include "app/HandleRegistry.h"
#include "app/HostServiceWrapper.h"
#include "platform/host/IHostEventSource.h"

namespace os {
class HostEventListener;
}

// The source of the user's input.
class HostEventSource : public HostServiceWrapperOf<IHostEventSource> {
public:
    // Gives the host a handle of the listener that its user events object will call, in
    // place of the previous listener's (null only withdraws it). The host's result; S_OK
    // without the service.
    HRESULT registerListener(os::HostEventListener* listener);
    // Withdraws the listener's handle if it is the registered one; the host's calls through
    // it are refused from then on. A listener calls this before it is destroyed.
    void unregisterListener(os::HostEventListener* listener);
    // The handle the host was given; 0 when none is registered.
    uint32_t listenerHandle() const { return m_registration.handle(); }

private:
    os::HostEventListener* m_listener = nullptr;
    HandleRegistration m_registration;
};
