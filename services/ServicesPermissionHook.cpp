/*
 * Decides on a connection attempt in a fixed order: the user's refusal is reported before a
 * missing network, so an offline device can still answer refusedByUser.
 */
#include "services/ServicesPermissionHook.h"

#include "services/InternetUsePrompt.h"

#include "os/sys/NetworkState.h"

ServicesPermissionHook::ServicesPermissionHook(InternetUsePrompt* prompt)
    : m_prompt(prompt)
{
}

ServicesPermissionHook::~ServicesPermissionHook() = default;

int32_t ServicesPermissionHook::askPermission(uint8_t skipPermissionCheck, os::Event* cancel)
{
    if (skipPermissionCheck == 0) {
        if (!m_internetAllowed)
            return refusedByUser;
        // Loaded once, so that a concurrent setPrompt cannot put null between the test and the
        // call.
        InternetUsePrompt* prompt = m_prompt.load();
        if (prompt && !prompt->mayUseInternetForServices(cancel))
            return refusedByUser;
    }
    if (!os::NetworkState::instance().isConnected())
        return noNetwork;
    return allowed;
}
