#include "os/sys/Clipboard.h"

#include "app/HostServices.h"

namespace os {

Clipboard& Clipboard::instance()
{
    static Clipboard clipboard;
    return clipboard;
}

void Clipboard::setText(const String& text)
{
    HostServices::instance().clipboard().setText(text);
}

String Clipboard::text() const
{
    return HostServices::instance().clipboard().text();
}

}
