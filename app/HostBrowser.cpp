/*
 * Forwards each request to the attached host service and drops it silently when there is none.
 */
#include "app/HostBrowser.h"

#include "app/BstrHolder.h"

void HostBrowser::openUrl(const os::String& url)
{
    if (!host())
        return;
    BstrHolder string(url);
    host()->openUrl(string.get());
}

void HostBrowser::requestUpdate()
{
    if (host())
        host()->requestUpdate();
}
