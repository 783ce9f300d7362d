#pragma once

#include "services/friends/FriendsData.h"
#include "services/friends/FriendsList.h"
#include "services/friends/FriendsNotices.h"
#include "services/friends/FriendsResponseHandler.h"
#include "services/friends/OwnAccount.h"
#include "services/friends/PendingRequests.h"
#include "services/friends/PublicPeople.h"

#include "os/core/RefPtr.h"
#include "os/core/SharedRef.h"
#include "os/core/String.h"

#include <cstdint>
#include <vector>

namespace friends {

class FriendsProtocolClient;

// Relation of a user or a device to the own account.
enum Relation : uint32_t { friendRelation = 0, publicRelation = 1, ownRelation = 2 };

// A user found by a lookup: a friend or the own user, or a public person; empty when none.
class LookupUser {
public:
    LookupUser() = default;
    explicit LookupUser(FriendsUser* user)
        : m_user(user)
    {
    }
    explicit LookupUser(PublicUser* user)
        : m_public(user)
    {
    }

    explicit operator bool() const { return m_user || m_public; }
    FriendsUser* friendsUser() const { return m_user; }
    PublicUser* publicUser() const { return m_public; }
    uint32_t id() const { return m_user ? m_user->id() : m_public ? m_public->id() : 0xFFFFFFFF; }
    const ProfileFieldTable& fields() const;
    const os::String& displayName() const;
    bool isOnline() const { return m_user && m_user->isOnline(); }
    bool isMarked() const { return m_user && m_user->isMarked(); }
    uint32_t status() const { return m_user ? m_user->status() : 0; }

private:
    FriendsUser* m_user = nullptr;
    PublicUser* m_public = nullptr;
};

// A device found by a lookup: a friend's or an own device, or a public person's.
class LookupDevice {
public:
    LookupDevice() = default;
    explicit LookupDevice(FriendsDevice* device)
        : m_device(device)
    {
    }
    explicit LookupDevice(PublicDevice* device)
        : m_public(device)
    {
    }

    explicit operator bool() const { return m_device || m_public; }
    FriendsDevice* friendsDevice() const { return m_device; }
    PublicDevice* publicDevice() const { return m_public; }
    int64_t id() const { return m_device ? m_device->id() : m_public ? m_public->id() : -1; }
    FriendsPlace* place() const { return m_device ? &m_device->place() : m_public ? &m_public->place() : nullptr; }
    const os::String& displayName() const;
    bool isOnline() const { return m_device && m_device->isOnline(); }
    // The device's user; empty for a public device whose user is not fetched yet.
    LookupUser owner() const;

private:
    FriendsDevice* m_device = nullptr;
    PublicDevice* m_public = nullptr;
};

// One view over every user and device the service knows: it holds the views of the own
// account, the public people and the friends list (taken in that order) until released.
// Made and dropped on one thread; never kept across a wait or a modal run. The relation,
// when asked for, is written only when something is found.
class UserLookup : public os::SharedCounted {
public:
    UserLookup(OwnAccount& own, PublicPeople& people, FriendsList& friends);
    virtual ~UserLookup();
    UserLookup(const UserLookup&) = delete;
    UserLookup& operator=(const UserLookup&) = delete;

    // Friends' shown devices, then public people's devices, then own devices.
    LookupDevice nextDevice(uint32_t* relation = nullptr);
    LookupDevice findDevice(int64_t deviceId, uint32_t* relation = nullptr);
    // As findDevice, with a public device's place text made again first.
    LookupDevice findDeviceWithPlace(int64_t deviceId, uint32_t* relation = nullptr);
    // A friend, else a public person, else the own user.
    LookupUser findUser(uint32_t userId, uint32_t* relation = nullptr);

    FriendsListView& friends() { return *m_friends; }
    PublicPeopleView& people() { return *m_people; }
    OwnAccountView& own() { return *m_own; }

private:
    LookupDevice find(int64_t deviceId, bool withPlace, uint32_t* relation);

    // Taken in this order, released in the opposite one.
    OwnAccountViewRef m_own;
    PublicPeopleViewRef m_people;
    FriendsListViewRef m_friends;
    uint32_t m_walk = 0;
};

using UserLookupRef = os::RefPtr<UserLookup>;

class UserDirectoryListener {
public:
    virtual ~UserDirectoryListener() = default;
    // Empty when nobody matched.
    virtual void usersFound(const std::vector<uint32_t>&) {}
    virtual void searchFailed(const os::String&) {}
    virtual void profileReceived(uint32_t, const ProfileFieldTable&) {}
    virtual void profileFailed(const os::String&) {}
};

// Searches users on the server, asks for a user's profile and finds any user or device
// over the friends list, the public people and the own account. A search or a profile
// request ends with exactly one notice: its answer, or one failure ("Data is unavailable,
// please try again later.") for a refusal, a time-out or the service going offline.
class UserDirectory : public FriendsResponseHandler, public RequestOwner {
public:
    static constexpr uint32_t profileKind = 1;
    static constexpr uint32_t searchKind = 2;
    static constexpr const char16_t* unavailableText = u"Data is unavailable, please try again later.";

    UserDirectory(FriendsProtocolClient& client, PendingRequestList& requests, FriendsList& friendsList,
                  PublicPeople& publicPeople, OwnAccount& ownAccount, session::NoticePort& port);

    uint32_t searchUsers(uint8_t mode, const os::String& text, uint32_t first, uint32_t second);
    uint32_t requestProfile(uint32_t userId);
    UserLookupRef lookup();
    FriendsList& friendsList() { return m_friendsList; }
    PublicPeople& publicPeople() { return m_publicPeople; }
    OwnAccount& ownAccount() { return m_ownAccount; }
    void addListener(UserDirectoryListener* listener) { m_listeners.addListener(listener); }
    void removeListener(UserDirectoryListener* listener) { m_listeners.removeListener(listener); }

    void onSearchResults(uint32_t requestId, const std::vector<UserSearchItem>& items) override;
    void onUserProfile(uint32_t requestId, const ProfileFieldTable& fields) override;
    bool handleRequestError(const PendingRequestRef& request, uint8_t code) override;

private:
    FriendsProtocolClient& m_client;
    PendingRequestList& m_requests;
    FriendsList& m_friendsList;
    PublicPeople& m_publicPeople;
    OwnAccount& m_ownAccount;
    FriendsListenerList<UserDirectoryListener> m_listeners;
};

}
