#include "services/friends/FriendsList.h"

#include "services/friends/FriendsProtocolClient.h"

namespace friends {

FriendsList::FriendsList(FriendsProtocolClient& client, PendingRequestList& requests, session::NoticePort& port)
    : m_client(client)
    , m_requests(requests)
    , m_listeners(port)
{
}

uint32_t FriendsList::attentionCount()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_attentionCount;
}

void FriendsList::breakFriendship(uint32_t userId)
{
    {
        auto hold = m_client.hold();
        const uint32_t id = m_client.breakFriendship(userId);
        m_requests.add(breakFriendshipKind, id, nullptr, userId);
    }
    m_listeners.notify([](FriendsListListener& listener) { listener.friendsChanged(); });
}

void FriendsList::requestAvatars()
{
}

void FriendsList::clear()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_attentionCount = 0;
}

}
