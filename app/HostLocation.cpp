#include "app/HostLocation.h"

#include <cstdint>

void HostLocation::start()
{
    if (host())
        host()->start();
}

void HostLocation::stop()
{
    if (host())
        host()->stop();
}

void HostLocation::setListener(HostLocationListener* listener)
{
    if (host())
        host()->setListener(reinterpret_cast<uintptr_t>(listener));
}
