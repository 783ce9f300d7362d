#pragma once

#include "services/friends/FriendsData.h"
#include "services/friends/FriendsList.h"
#include "services/friends/FriendsNotices.h"
#include "services/friends/FriendsResponseHandler.h"
#include "services/friends/KeyWalk.h"
#include "services/friends/PendingRequests.h"

#include "os/core/OwnedPtr.h"
#include "os/core/RefPtr.h"
#include "os/core/SharedRef.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

class Settings;

namespace friends {

class FriendsProtocolClient;
class FriendsServiceHost;
class PublicPeople;
class PublicDevice;

// A person who publishes the position without being a friend: the profile and the
// devices fetched for it. Its name is the nick (profile field 0); it is never online,
// never marked and has status 0.
class PublicUser {
public:
    PublicUser(uint32_t userId, const ProfileFieldTable& fields);

    uint32_t id() const { return m_id; }
    const ProfileFieldTable& fields() const { return m_fields; }
    const std::vector<PublicDevice*>& devices() const { return m_devices; }
    void addDevice(PublicDevice* device) { m_devices.push_back(device); }
    void removeDevice(PublicDevice* device)
    {
        m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), device), m_devices.end());
    }
    const os::String& displayName() const { return m_fields.field(FriendsUser::nickField).text; }
    bool isOnline() const { return false; }
    bool isMarked() const { return false; }
    uint32_t status() const { return 0; }

private:
    uint32_t m_id;
    ProfileFieldTable m_fields;
    std::vector<PublicDevice*> m_devices;
};

// A device of a public person: its last position, and its user once fetched. Its name is
// empty and it is never online.
class PublicDevice {
public:
    explicit PublicDevice(int64_t deviceId)
        : m_id(deviceId)
    {
    }

    int64_t id() const { return m_id; }
    PublicUser* owner() const { return m_owner; }
    void setOwner(PublicUser* owner) { m_owner = owner; }
    FriendsPlace& place() { return m_place; }
    const os::String& displayName() const { return m_name; }
    bool isOnline() const { return false; }

private:
    int64_t m_id;
    PublicUser* m_owner = nullptr;
    FriendsPlace m_place;
    os::String m_name;
};

class PublicPeopleListener {
public:
    virtual ~PublicPeopleListener() = default;
    virtual void positionsChanged() = 0;
    // The users' records; a listener of the positions alone ignores them.
    virtual void usersChanged() {}
};

// The public people locked while the view lives (one thread, never across a wait).
class PublicPeopleView : public os::SharedCounted {
public:
    explicit PublicPeopleView(PublicPeople& people);
    virtual ~PublicPeopleView();
    PublicPeopleView(const PublicPeopleView&) = delete;
    PublicPeopleView& operator=(const PublicPeopleView&) = delete;

    // Devices with or without a user.
    PublicDevice* nextDevice();
    PublicDevice* findDevice(int64_t deviceId);
    PublicUser* findUser(uint32_t userId);
    // As findDevice, with the device's place text made again first.
    PublicDevice* findDeviceWithPlace(int64_t deviceId);

private:
    PublicPeople& m_people;
    std::unique_lock<std::recursive_mutex> m_hold;
    KeyWalk<int64_t> m_walk;
};

using PublicPeopleViewRef = os::RefPtr<PublicPeopleView>;

// The people who publish their position and are not friends: their devices come with the
// positions the server reports while FriendsShowPublicPeople is on, their users are
// fetched ten devices at a time, one request after another. A person who becomes a friend
// is dropped with its devices. Lock order: this component's data lock, then the friends
// list's; the fetch lock is taken alone.
class PublicPeople : public FriendsResponseHandler, public RequestOwner, public FriendsListListener {
public:
    static constexpr uint32_t getUsersKind = 15;
    static constexpr size_t batchSize = 10;

    PublicPeople(FriendsProtocolClient& client, PendingRequestList& requests, FriendsList& friendsList,
                 session::NoticePort& port, Settings& settings, FriendsServiceHost& host);
    ~PublicPeople() override;
    PublicPeople(const PublicPeople&) = delete;
    PublicPeople& operator=(const PublicPeople&) = delete;

    PublicPeopleViewRef view();
    // Fetches the users of the devices known here without one.
    void fetchUsers(const std::vector<int64_t>& deviceIds);
    FriendsList& friendsList() { return m_friendsList; }
    void clear();
    // How often the people were cleared (the service clears them as it goes offline and
    // when public people are no longer shown).
    uint32_t clearCount();
    std::recursive_mutex& dataLock() { return m_lock; }
    void addListener(PublicPeopleListener* listener) { m_listeners.addListener(listener); }
    void removeListener(PublicPeopleListener* listener) { m_listeners.removeListener(listener); }

    void onPeoplePositions(const std::vector<DevicePosition>& positions, const std::vector<int64_t>& removed) override;
    void onUsers(uint32_t requestId, const std::vector<UserInfo>& users) override;
    bool handleRequestError(const PendingRequestRef& request, uint8_t code) override;
    // The friends list changed: friends leave this component.
    void friendsChanged() override;

private:
    friend class PublicPeopleView;

    // Under the fetch lock.
    void sendNextBatch();
    // Under the data lock.
    void removeUser(uint32_t userId);

    FriendsProtocolClient& m_client;
    PendingRequestList& m_requests;
    FriendsList& m_friendsList;
    Settings& m_settings;
    FriendsServiceHost& m_host;
    FriendsListenerList<PublicPeopleListener> m_listeners;
    FriendsTaskQueue m_tasks;
    std::recursive_mutex m_lock;
    std::unordered_map<uint32_t, os::OwnedPtr<PublicUser>> m_users;
    std::unordered_map<int64_t, os::OwnedPtr<PublicDevice>> m_devices;
    uint32_t m_clears = 0;
    std::mutex m_fetchLock;
    bool m_fetching = false;
    std::vector<int64_t> m_waiting;
    std::vector<int64_t> m_inFlight;
};

}
