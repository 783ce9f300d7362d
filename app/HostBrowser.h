#pragma once

#include "app/HostServiceWrapper.h"
#include "os/core/String.h"
#include "platform/host/IHostBrowser.h"

// The system browser.
class HostBrowser : public HostServiceWrapperOf<IHostBrowser> {
public:
    void openUrl(const os::String& url);
    // Tells the host that the user started a program update.
    void requestUpdate();
};
