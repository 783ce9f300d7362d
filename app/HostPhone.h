#pragma once

#include "app/HostServiceWrapper.h"
#include "os/core/String.h"
#include "platform/host/IHostPhone.h"

// Calls and text messages; an empty number is not passed on.
class HostPhone : public HostServiceWrapperOf<IHostPhone> {
public:
    void call(const os::String& number);
    void sendText(const os::String& number, const os::String& text);
};
