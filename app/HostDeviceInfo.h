#pragma once

#include "app/HostServiceWrapper.h"
#include "os/core/String.h"
#include "platform/host/IHostDeviceInfo.h"

// Facts about the device.
class HostDeviceInfo : public HostServiceWrapperOf<IHostDeviceInfo> {
public:
    // The device's identity text; empty without the service.
    os::String identity();
};
