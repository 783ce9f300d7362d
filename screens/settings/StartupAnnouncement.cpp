/*
 * Pairs each announcement that reached the host with one notice of closing: m_open is set only
 * once the host took it, and a new announcement or the destructor closes one still open.
 */
#include "screens/settings/StartupAnnouncement.h"

#include "os/core/Exception.h"
#include "os/sys/HostBridge.h"
#include "ui/controls/Control.h"

namespace settings {

StartupAnnouncement::~StartupAnnouncement()
{
    closed();
}

void StartupAnnouncement::announce(const os::String& caption, const os::String& text, const ui::Control* answer)
{
    closed();
    int32_t x = 0;
    int32_t y = 0;
    if (answer) {
        x = answer->origin().x + answer->width() / 2;
        y = answer->origin().y + answer->height() / 2;
    }
    try {
        os::HostBridge::current().announceBox(caption, text, x, y, false);
        m_open = true;
    } catch (const os::Exception&) {
    }
}

void StartupAnnouncement::closed()
{
    if (!m_open)
        return;
    // Cleared before the call, so a notice that throws is not sent again by the destructor.
    m_open = false;
    try {
        os::HostBridge::current().announceBoxClosed();
    } catch (const os::Exception&) {
    }
}

}
