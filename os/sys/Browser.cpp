/*
 * Passes the URL to whichever host bridge is current.
 */
#include "os/sys/Browser.h"

#include "os/sys/HostBridge.h"

namespace os {

void openUrl(const String& url)
{
    HostBridge::current().openUrl(url);
}

}
