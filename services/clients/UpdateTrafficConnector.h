#pragma once

#include "services/clients/CountingSocketConnector.h"

#include <cstdint>

namespace clients {

// The user's decisions on update downloads, which the settings pages implement (they may
// ask). Any thread; a question's wait ends when the cancel event (may be null) is set.
class UpdateDownloadPermission {
public:
    virtual ~UpdateDownloadPermission() = default;
    virtual bool mayDownloadUpdatesOverGprs(os::Event* cancel) = 0;
    virtual bool mayDownloadUpdatesInRoaming(os::Event* cancel) = 0;
};

// Holds downloads back while traffic jams are being fetched.
class DownloadThrottle {
public:
    virtual ~DownloadThrottle() = default;
    // The traffic-jams layer exists and reports that it is updating (status 4).
    virtual bool jamsUpdating();
    virtual void sleep(uint32_t milliseconds);
};

// The socket of update and content downloads: counted, without the online-services
// question, but refused when the user does not allow cellular or roaming downloads, and
// slowed to about 1,024 bytes per 100 ms while traffic jams are fetched.
class UpdateSocketConnector : public CountingSocketConnector {
public:
    static constexpr int32_t jamsUpdatingStatus = 4;

    // The permission and the throttle are not owned; without a permission nothing is
    // refused beyond the network check, without a throttle nothing is slowed.
    UpdateSocketConnector(os::HostAddress* address, TrafficCounter* counter, UpdateDownloadPermission* permission,
                          DownloadThrottle* throttle);

    bool gprsRefused() const { return m_gprsRefused; }
    bool roamingRefused() const { return m_roamingRefused; }

    // checkConnect
    bool mayConnect(os::Event* cancel) override;
    // errorText
    os::String lastErrorText() override;
    int32_t send(const void* buffer, int32_t count, int32_t flags) override;
    // receive
    int32_t recv(void* buffer, int32_t count, int32_t flags) override;

    // length * 100 / 1024 milliseconds.
    static uint32_t throttleDelay(int32_t length) { return length > 0 ? uint32_t(int64_t(length) * 100 / 1024) : 0; }

private:
    void holdBack(int32_t length);

    UpdateDownloadPermission* m_permission;
    DownloadThrottle* m_throttle;
    bool m_gprsRefused = false;
    bool m_roamingRefused = false;
};

// The connection factory of update and content downloads.
class UpdateTrafficConnector : public TrafficConnector {
public:
    UpdateTrafficConnector(TrafficCounter* counter, UpdateDownloadPermission* permission, DownloadThrottle* throttle)
        : TrafficConnector(true, counter)
        , m_counter(counter)
        , m_permission(permission)
        , m_throttle(throttle)
    {
    }

    os::Socket* connect(const os::Url& target) override;

private:
    TrafficCounter* m_counter;
    UpdateDownloadPermission* m_permission;
    DownloadThrottle* m_throttle;
};

}
