#pragma once

#include "app/HostServiceWrapper.h"
#include "os/core/String.h"
#include "platform/host/IHostMessageBox.h"

// The system's message box.
class HostMessageBox : public HostServiceWrapperOf<IHostMessageBox> {
public:
    // Throws ComException(E_OUTOFMEMORY) when the strings cannot be made.
    void show(const os::String& caption, const os::String& text);
};
