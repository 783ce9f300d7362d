#include "os/sys/DeviceIdentity.h"

#include "app/HostServices.h"

namespace os {

String deviceIdentity()
{
    return HostServices::instance().deviceInfo().identity();
}

}
