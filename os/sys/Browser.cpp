#include "os/sys/Browser.h"

#include "app/HostServices.h"

namespace os {

void openUrl(const String& url)
{
    HostServices::instance().browser().openUrl(url);
}

}
