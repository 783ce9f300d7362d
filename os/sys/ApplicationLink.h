#pragma once

#include "os/core/String.h"

#include <cstdint>

namespace os {

// The application thread as the platform library's workers and progress reports reach it.
// The application installs itself while it exists; without one, messages and progress
// reports are dropped. Every member may be called from any thread.
class ApplicationLink {
public:
    virtual ~ApplicationLink() = default;

    // The installed application, or null.
    static ApplicationLink* current();
    // Installs the link; null withdraws it. The caller keeps it alive until then.
    static void install(ApplicationLink* link);
    // Withdraws the link only if it is the installed one.
    static void withdraw(ApplicationLink* link);

    // Queues an application message for the application thread.
    virtual void postMessage(int32_t id, uintptr_t payload) = 0;
    // The progress display of long operations: an id for the display, -1 when none opened.
    virtual int32_t beginProgress(const String& title, const String& text, uint8_t* cancel) = 0;
    virtual void setProgress(int32_t id, int32_t percent, uint8_t* cancel) = 0;
    virtual void setProgressText(int32_t id, const String& text) = 0;
    virtual void endProgress(int32_t id) = 0;
    // Asks for the screen to be drawn again, at once or with the next frame.
    virtual void requestRedraw(bool immediate) { (void)immediate; }
};

// Asks the installed application, if any, for a redraw.
void requestRedraw(bool immediate = false);

}  // namespace os
