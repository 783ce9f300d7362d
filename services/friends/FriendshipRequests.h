#pragma once

#include "services/friends/FriendsNotices.h"
#include "services/friends/FriendsResponseHandler.h"

#include <cstdint>
#include <mutex>

namespace friends {

class FriendshipRequestsListener {
public:
    virtual ~FriendshipRequestsListener() = default;
    virtual void requestsChanged() {}
};

// The friendship requests to and from the user. This form keeps none yet: it takes its
// place among the service's answer handlers and answers the service's questions.
class FriendshipRequests : public FriendsResponseHandler {
public:
    explicit FriendshipRequests(session::NoticePort& port);

    // Incoming requests the user has not seen.
    uint32_t newIncomingCount();
    // Drops the user's request (the friend is being removed).
    void forget(uint32_t userId);
    void clear();
    void addListener(FriendshipRequestsListener* listener) { m_listeners.addListener(listener); }
    void removeListener(FriendshipRequestsListener* listener) { m_listeners.removeListener(listener); }

private:
    FriendsListenerList<FriendshipRequestsListener> m_listeners;
    std::recursive_mutex m_lock;
    uint32_t m_newIncoming = 0;
};

}
