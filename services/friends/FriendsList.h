#pragma once

#include "services/friends/FriendsNotices.h"
#include "services/friends/FriendsResponseHandler.h"
#include "services/friends/PendingRequests.h"

#include <cstdint>
#include <mutex>

namespace friends {

class FriendsProtocolClient;

// Told of the friends list on the application thread.
class FriendsListListener {
public:
    virtual ~FriendsListListener() = default;
    // Users, devices, names or presence changed.
    virtual void friendsChanged() {}
    virtual void positionsChanged() {}
};

// The user's friends as the friends service keeps them. This form holds no users yet: it
// takes its place among the service's answer handlers, sends the friendship break and
// keeps the attention count, which stays 0 until friends are kept.
class FriendsList : public FriendsResponseHandler {
public:
    static constexpr uint32_t breakFriendshipKind = 10;

    FriendsList(FriendsProtocolClient& client, PendingRequestList& requests, session::NoticePort& port);

    // Friends that are new and whose privacy is not defined yet.
    uint32_t attentionCount();
    // Sends the break (no owner: a failure reaches the service) and drops the user at once.
    void breakFriendship(uint32_t userId);
    // Asks for the friends' avatars again; called with the data lock held.
    void requestAvatars();
    // The service went offline: every user and device goes.
    void clear();
    std::recursive_mutex& dataLock() { return m_lock; }
    void addListener(FriendsListListener* listener) { m_listeners.addListener(listener); }
    void removeListener(FriendsListListener* listener) { m_listeners.removeListener(listener); }

private:
    FriendsProtocolClient& m_client;
    PendingRequestList& m_requests;
    FriendsListenerList<FriendsListListener> m_listeners;
    std::recursive_mutex m_lock;
    uint32_t m_attentionCount = 0;
};

}
