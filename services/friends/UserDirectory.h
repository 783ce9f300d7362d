#pragma once

#include "services/friends/FriendsNotices.h"
#include "services/friends/FriendsResponseHandler.h"

#include "os/core/String.h"

#include <cstdint>
#include <vector>

namespace friends {

class FriendsList;
class OwnAccount;
class PublicPeople;

class UserDirectoryListener {
public:
    virtual ~UserDirectoryListener() = default;
    virtual void usersFound(const std::vector<uint32_t>&) {}
    virtual void searchFailed(const os::String&) {}
    virtual void profileReceived(uint32_t, const ProfileFieldTable&) {}
    virtual void profileFailed(const os::String&) {}
};

// Finds users over the friends list, the public people and the own account, and asks the
// server for others. This form only knows the three lists and takes its place among the
// service's answer handlers; searches and profiles come with the component.
class UserDirectory : public FriendsResponseHandler {
public:
    UserDirectory(FriendsList& friendsList, PublicPeople& publicPeople, OwnAccount& ownAccount,
                  session::NoticePort& port);

    FriendsList& friendsList() { return m_friendsList; }
    PublicPeople& publicPeople() { return m_publicPeople; }
    OwnAccount& ownAccount() { return m_ownAccount; }
    void addListener(UserDirectoryListener* listener) { m_listeners.addListener(listener); }
    void removeListener(UserDirectoryListener* listener) { m_listeners.removeListener(listener); }

private:
    FriendsList& m_friendsList;
    PublicPeople& m_publicPeople;
    OwnAccount& m_ownAccount;
    FriendsListenerList<UserDirectoryListener> m_listeners;
};

}
