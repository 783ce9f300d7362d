#include "services/ServicesPermissionHook.h"

#include "os/sys/NetworkState.h"

ServicesPermissionHook::~ServicesPermissionHook() = default;

int32_t ServicesPermissionHook::askPermission(uint8_t flag, os::Event*)
{
    if (flag == 0 && !m_internetAllowed)
        return refusedByUser;
    if (!os::NetworkState::instance().isConnected())
        return noNetwork;
    return allowed;
}
