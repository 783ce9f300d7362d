#pragma once

#include "os/net/TlsPermissionHook.h"

#include <atomic>
#include <cstdint>

// Asked by the services connection's TLS socket before every connection attempt.
class ServicesPermissionHook : public os::TlsPermissionHook {
public:
    enum Answer : int32_t { allowed = 0, refusedByUser = 1, noNetwork = 2 };

    ServicesPermissionHook() = default;
    ~ServicesPermissionHook() override;

    // allowed; refusedByUser when flag is 0 and the user does not allow internet use;
    // noNetwork when the device has no connection.
    int32_t askPermission(uint8_t flag, os::Event* cancel) override;

    // The user's permission for internet use (allowed until set otherwise).
    void setInternetAllowed(bool allowed) { m_internetAllowed = allowed; }
    bool isInternetAllowed() const { return m_internetAllowed; }

private:
    std::atomic<bool> m_internetAllowed{true};
};
