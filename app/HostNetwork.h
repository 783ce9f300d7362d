#pragma once

#include "app/HostServiceWrapper.h"
#include "platform/host/IHostNetwork.h"

// The phone's network state; false for both without the service.
class HostNetwork : public HostServiceWrapperOf<IHostNetwork> {
public:
    bool isConnected();
    bool isCellular();
};
