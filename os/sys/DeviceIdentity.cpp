/*
 * Asks the current host bridge on every call, caching nothing.
 */
#include "os/sys/DeviceIdentity.h"

#include "os/sys/HostBridge.h"

namespace os {

String deviceIdentity()
{
    return HostBridge::current().deviceIdentity();
}

}
