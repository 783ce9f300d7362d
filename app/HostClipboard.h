#pragma once

#include "app/HostServiceWrapper.h"
#include "os/core/String.h"
#include "platform/host/IHostClipboard.h"

// The system clipboard's text.
class HostClipboard : public HostServiceWrapperOf<IHostClipboard> {
public:
    // Empty without the service.
    os::String text();
    void setText(const os::String& text);
};
