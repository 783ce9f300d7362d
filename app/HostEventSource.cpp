#include "app/HostEventSource.h"

#include <cstdint>

HRESULT HostEventSource::registerListener(os::HostEventListener* listener)
{
    if (!host())
        return S_OK;
    return host()->registerListener(reinterpret_cast<uintptr_t>(listener));
}
