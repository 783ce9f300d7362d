/*
 * Keeps no text of its own: reads and writes both go to the bridge current at that moment.
 */
#include "os/sys/Clipboard.h"

#include "os/sys/HostBridge.h"

namespace os {

Clipboard& Clipboard::instance()
{
    static Clipboard clipboard;
    return clipboard;
}

void Clipboard::setText(const String& text)
{
    HostBridge::current().setClipboardText(text);
}

String Clipboard::text() const
{
    return HostBridge::current().clipboardText();
}

}
