#pragma once

#include "os/core/String.h"

namespace ui {
class Control;
}

namespace settings {

// Tells the host that a dialog of the start waits for its answer, with the centre of its
// way forward, as the program's own message boxes do, so that a host answering in the
// user's stead (a scripted run, a test) can take it. A host that cannot be told still has
// the dialog on its screen.
class StartupAnnouncement {
public:
    StartupAnnouncement() = default;
    StartupAnnouncement(const StartupAnnouncement&) = delete;
    StartupAnnouncement& operator=(const StartupAnnouncement&) = delete;
    ~StartupAnnouncement();

    // answer: the control whose centre is the default answer (none: the point 0, 0).
    void announce(const os::String& caption, const os::String& text, const ui::Control* answer);
    // The dialog closed; nothing when it was never announced.
    void closed();

private:
    bool m_open = false;
};

}
