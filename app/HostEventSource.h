#pragma once

#include "app/HostServiceWrapper.h"
#include "platform/host/IHostEventSource.h"

namespace os {
class HostEventListener;
}

// The source of the user's input.
class HostEventSource : public HostServiceWrapperOf<IHostEventSource> {
public:
    // Gives the host the listener that its user events object will call. The host's
    // result; S_OK without the service.
    HRESULT registerListener(os::HostEventListener* listener);
};
