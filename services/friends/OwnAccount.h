#pragma once

#include "services/friends/FriendsData.h"
#include "services/friends/FriendsNotices.h"
#include "services/friends/FriendsResponseHandler.h"
#include "services/friends/KeyWalk.h"
#include "services/friends/PendingRequests.h"

#include "os/core/OwnedPtr.h"
#include "os/core/RefPtr.h"
#include "os/core/SharedRef.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace friends {

class FriendsProtocolClient;
class FriendsServiceHost;
class OwnAccount;

class OwnAccountListener {
public:
    virtual ~OwnAccountListener() = default;
    virtual void positionsChanged() = 0;
    // The own devices' presence; a listener of the positions alone ignores it.
    virtual void presenceChanged() {}
};

// The own account locked while the view lives (one thread, never across a wait).
class OwnAccountView : public os::SharedCounted {
public:
    explicit OwnAccountView(OwnAccount& account);
    virtual ~OwnAccountView();
    OwnAccountView(const OwnAccountView&) = delete;
    OwnAccountView& operator=(const OwnAccountView&) = delete;

    FriendsDevice* nextDevice();
    FriendsDevice* findDevice(int64_t deviceId);
    // Null while logged out.
    FriendsUser* ownUser();

private:
    OwnAccount& m_account;
    std::unique_lock<std::recursive_mutex> m_hold;
    KeyWalk<int64_t> m_walk;
};

using OwnAccountViewRef = os::RefPtr<OwnAccountView>;

// The logged-in user: the own user record with its profile, the own ids, this device's
// name, and the account's devices with their positions and online states. The ids keep
// the last login's values (-1 before the first) when the account is cleared.
class OwnAccount : public FriendsResponseHandler {
public:
    static constexpr uint32_t updateProfileKind = 14;

    OwnAccount(FriendsProtocolClient& client, PendingRequestList& requests, session::NoticePort& port,
               FriendsServiceHost& host);
    ~OwnAccount() override;
    OwnAccount(const OwnAccount&) = delete;
    OwnAccount& operator=(const OwnAccount&) = delete;

    OwnAccountViewRef view();
    uint32_t userId();
    int64_t deviceId();
    os::String deviceName();
    // The own profile (empty fields while logged out), texts as copies of their own.
    void profile(ProfileFieldTable& out);
    // Sends the fields that differ from the current profile, all but the avatar id (no
    // owner: a failure reaches the service); nothing when none differs.
    void updateProfile(const ProfileFieldTable& table);
    void clear();
    std::recursive_mutex& dataLock() { return m_lock; }
    void addListener(OwnAccountListener* listener) { m_listeners.addListener(listener); }
    void removeListener(OwnAccountListener* listener) { m_listeners.removeListener(listener); }

    void onLoginResult(uint32_t requestId, const UserUpdate& user, int64_t deviceId, const os::String& deviceName,
                       const os::String& token) override;
    void onOwnDevicesPositions(const std::vector<DevicePosition>& positions, const std::vector<int64_t>& removed) override;
    void onOwnDevicesPresence(const std::vector<int64_t>& offline, const std::vector<int64_t>& online) override;

private:
    friend class OwnAccountView;

    void clearLocked();

    FriendsProtocolClient& m_client;
    PendingRequestList& m_requests;
    FriendsServiceHost& m_host;
    FriendsTaskQueue m_tasks;
    FriendsListenerList<OwnAccountListener> m_listeners;
    std::recursive_mutex m_lock;
    std::unordered_map<int64_t, os::OwnedPtr<FriendsDevice>> m_devices;
    uint32_t m_userId = 0xFFFFFFFF;
    int64_t m_deviceId = -1;
    os::OwnedPtr<FriendsUser> m_ownUser;
    ProfileFieldTable m_defaultProfile;
    os::String m_deviceName;
};

}
