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

class Settings;

namespace friends {

class FriendsProtocolClient;
class FriendsServiceHost;
class FriendsList;

// Told of the friends list on the application thread.
class FriendsListListener {
public:
    virtual ~FriendsListListener() = default;
    // Users, devices, names or presence changed.
    virtual void friendsChanged() = 0;
    // Positions changed; a listener of the list alone ignores them.
    virtual void positionsChanged() {}
};

// The friends list locked while the view lives: made and dropped on one thread, never
// kept across a wait or a modal run. The walks start at the beginning and take the
// entries present at their first step that are still there; the pointers are valid while
// the view lives and the entry stays.
class FriendsListView : public os::SharedCounted {
public:
    explicit FriendsListView(FriendsList& list);
    virtual ~FriendsListView();
    FriendsListView(const FriendsListView&) = delete;
    FriendsListView& operator=(const FriendsListView&) = delete;

    // The next device that is not hidden (status 0); null at the end.
    FriendsDevice* nextDevice();
    FriendsUser* nextUser();
    // Null for a hidden device.
    FriendsDevice* findDevice(int64_t deviceId);
    FriendsUser* findUser(uint32_t userId);

private:
    FriendsList& m_list;
    std::unique_lock<std::recursive_mutex> m_hold;
    KeyWalk<int64_t> m_devices;
    KeyWalk<uint32_t> m_users;
};

using FriendsListViewRef = os::RefPtr<FriendsListView>;

// The user's friends with their devices, the devices' last places and online states, each
// friend's privacy level (its status: 0 hidden, 1 exact, 2 not defined, 3 rough) and
// custom name. Answers arrive on the services session's thread; the operations and every
// listener notice run on the application thread. A device reported with status 0 stays
// known, hidden from the view, until it or its user goes.
class FriendsList : public FriendsResponseHandler {
public:
    static constexpr uint32_t privacyKind = 9;
    static constexpr uint32_t breakFriendshipKind = 10;
    static constexpr uint32_t renameUserKind = 11;
    static constexpr uint32_t renameDeviceKind = 12;
    static constexpr uint32_t undefinedPrivacy = 2;

    struct PrivacyChange {
        uint32_t userId = 0;
        uint32_t level = 0;
    };

    FriendsList(FriendsProtocolClient& client, PendingRequestList& requests, session::NoticePort& port,
                Settings& settings, FriendsServiceHost& host);
    ~FriendsList() override;
    FriendsList(const FriendsList&) = delete;
    FriendsList& operator=(const FriendsList&) = delete;

    FriendsListViewRef view();
    // Sends the levels (no owner: a failure reaches the service) and keeps them at once.
    void setPrivacy(const std::vector<PrivacyChange>& changes);
    // Friends that are new and whose privacy is not defined yet.
    uint32_t attentionCount();
    void renameUser(uint32_t userId, const os::String& name);
    void renameDevice(int64_t deviceId, const os::String& name);
    // Sends the break (no owner: a failure reaches the service) and drops the user at once.
    void breakFriendship(uint32_t userId);
    // Asks for the friends' avatars again; called with the data lock held.
    void requestAvatars();
    // The service went offline: every user and device goes.
    void clear();
    std::recursive_mutex& dataLock() { return m_lock; }
    void addListener(FriendsListListener* listener) { m_listeners.addListener(listener); }
    void removeListener(FriendsListListener* listener) { m_listeners.removeListener(listener); }

    // Answers, on the session thread.
    void onFriendsPositions(const std::vector<DevicePosition>& positions) override;
    void onFriendsPresence(const std::vector<int64_t>& devicesOffline, const std::vector<int64_t>& devicesOnline,
                           const std::vector<uint32_t>& usersOffline, const std::vector<uint32_t>& usersOnline) override;
    void onLoginResult(uint32_t requestId, const UserUpdate& user, int64_t deviceId, const os::String& deviceName,
                       const os::String& token) override;
    void onFriendshipRequests(const std::vector<FriendsItem>& all, const std::vector<FriendsItem>& changed,
                              const std::vector<uint32_t>& removed) override;
    void onFriendsUpdate(bool complete, const std::vector<UserUpdate>& users,
                         const std::vector<uint32_t>& removed) override;

private:
    friend class FriendsListView;
    using DeviceMap = std::unordered_map<int64_t, os::OwnedPtr<FriendsDevice>>;
    using UserMap = std::unordered_map<uint32_t, os::OwnedPtr<FriendsUser>>;

    // Under the data lock; the caller recounts the attention count after them.
    void applyUserUpdate(const UserUpdate& update);
    void removeUser(uint32_t userId);
    void deleteDevice(int64_t deviceId);
    void hide(FriendsDevice* device);
    void unhide(FriendsDevice* device);
    void recount();
    void clearLocked();
    void changed();

    FriendsProtocolClient& m_client;
    PendingRequestList& m_requests;
    Settings& m_settings;
    FriendsServiceHost& m_host;
    FriendsTaskQueue m_tasks;
    FriendsListenerList<FriendsListListener> m_listeners;
    std::recursive_mutex m_lock;
    DeviceMap m_devices;
    UserMap m_users;
    // The hidden devices of each user (its device list holds the others), so that a user
    // takes all of its devices when it goes.
    std::unordered_map<uint32_t, std::vector<int64_t>> m_hidden;
    int64_t m_ownDeviceId = -1;
    uint32_t m_attentionCount = 0;
};

}
