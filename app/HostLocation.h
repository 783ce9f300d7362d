#pragma once

#include "app/HandleRegistry.h"
#include "app/HostServiceWrapper.h"
#include "gps/HostLocationControl.h"
#include "platform/host/IHostLocation.h"

class HostLocationListener;

// The phone's location service.
class HostLocation : public HostServiceWrapperOf<IHostLocation>, public HostLocationControl {
public:
    void start() override;
    void stop() override;
    // Gives the host a handle of the listener that its location events call with fixes and
    // status, in place of the previous one; null withdraws it (call that before the
    // listener is destroyed).
    void setListener(HostLocationListener* listener) override;
    // The handle the host was given; 0 when none is registered.
    uint32_t listenerHandle() const { return m_registration.handle(); }

private:
    HandleRegistration m_registration;
};
