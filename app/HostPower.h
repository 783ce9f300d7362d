#pragma once

#include "app/HostServiceWrapper.h"
#include "platform/host/IHostPower.h"

// Keeping the device awake.
class HostPower : public HostServiceWrapperOf<IHostPower> {
public:
    // The host's result; S_OK without the service.
    HRESULT keepAwake(bool awake);
};
