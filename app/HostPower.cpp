/*
 * Turns the flag into the host's 1 or 0 and returns its result unchanged.
 */
#include "app/HostPower.h"

HRESULT HostPower::keepAwake(bool awake)
{
    if (!host())
        return S_OK;
    return host()->keepAwake(awake ? 1 : 0);
}
