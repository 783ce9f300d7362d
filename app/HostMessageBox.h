#pragma once

#include "app/HostServiceWrapper.h"
#include "os/core/String.h"
#include "platform/host/IHostMessageBox.h"

// The system's message box.
class HostMessageBox : public HostServiceWrapperOf<IHostMessageBox> {
public:
    // Throws ComException(E_OUTOFMEMORY) when the strings cannot be made.
    void show(const os::String& caption, const os::String& text);
    // Tells the host about a box the program draws itself; the same exceptions.
    void announce(const os::String& caption, const os::String& text, int32_t answerX, int32_t answerY,
                  bool exitQuestion);
    void announceClosed();
};
