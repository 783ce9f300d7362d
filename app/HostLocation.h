#pragma once

#include "app/HostServiceWrapper.h"
#include "platform/host/IHostLocation.h"

class HostLocationListener;

// The phone's location service.
class HostLocation : public HostServiceWrapperOf<IHostLocation> {
public:
    void start();
    void stop();
    // The listener the host calls, through its location events, with fixes and status.
    void setListener(HostLocationListener* listener);
};
