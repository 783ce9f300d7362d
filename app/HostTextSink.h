#pragma once

#include "app/HostServiceWrapper.h"
#include "os/core/String.h"
#include "platform/host/IHostTextSink.h"

// The host's sink for diagnostic text.
class HostTextSink : public HostServiceWrapperOf<IHostTextSink> {
public:
    void send(const os::String& text);
};
