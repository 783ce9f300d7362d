#pragma once

#include "app/HostServiceWrapper.h"
#include "os/core/String.h"
#include "platform/host/IHostPhone.h"

// Calls and text messages; an empty number is not passed on.
class HostPhone : public HostServiceWrapperOf<IHostPhone> {
public:
    void call(const os::String& number);
    // Whether the host took the message: false without a host, for an empty number or when
    // the host refuses.
    bool sendText(const os::String& number, const os::String& text);
};
