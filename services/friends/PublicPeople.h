#pragma once

#include "services/friends/FriendsNotices.h"
#include "services/friends/FriendsResponseHandler.h"

#include <mutex>

namespace friends {

class FriendsList;

class PublicPeopleListener {
public:
    virtual ~PublicPeopleListener() = default;
    virtual void positionsChanged() {}
    virtual void usersChanged() {}
};

// The people who publish their position without being friends. This form keeps none yet:
// it takes its place among the service's answer handlers and is cleared with the service.
class PublicPeople : public FriendsResponseHandler {
public:
    PublicPeople(FriendsList& friendsList, session::NoticePort& port);

    FriendsList& friendsList() { return m_friendsList; }
    void clear();
    // How often the people were cleared (the service clears them as it goes offline and
    // when public people are no longer shown).
    uint32_t clearCount();
    void addListener(PublicPeopleListener* listener) { m_listeners.addListener(listener); }
    void removeListener(PublicPeopleListener* listener) { m_listeners.removeListener(listener); }

private:
    FriendsList& m_friendsList;
    FriendsListenerList<PublicPeopleListener> m_listeners;
    std::recursive_mutex m_lock;
    uint32_t m_clears = 0;
};

}
