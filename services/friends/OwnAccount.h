#pragma once

#include "services/friends/FriendsNotices.h"
#include "services/friends/FriendsResponseHandler.h"

#include <cstdint>
#include <mutex>

namespace friends {

class OwnAccountListener {
public:
    virtual ~OwnAccountListener() = default;
    virtual void positionsChanged() {}
    virtual void presenceChanged() {}
};

// The own account. This form keeps the ids of the last login answer (-1 before the first);
// the own user, its profile and its other devices come with the component.
class OwnAccount : public FriendsResponseHandler {
public:
    explicit OwnAccount(session::NoticePort& port);

    uint32_t userId();
    int64_t deviceId();
    // The ids keep their last values.
    void clear();
    void addListener(OwnAccountListener* listener) { m_listeners.addListener(listener); }
    void removeListener(OwnAccountListener* listener) { m_listeners.removeListener(listener); }

    void onLoginResult(uint32_t requestId, const UserUpdate& user, int64_t deviceId, const os::String& deviceName,
                       const os::String& token) override;

private:
    FriendsListenerList<OwnAccountListener> m_listeners;
    std::recursive_mutex m_lock;
    uint32_t m_userId = 0xFFFFFFFF;
    int64_t m_deviceId = -1;
};

}
