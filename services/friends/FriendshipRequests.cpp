#include "services/friends/FriendshipRequests.h"

namespace friends {

FriendshipRequests::FriendshipRequests(session::NoticePort& port)
    : m_listeners(port)
{
}

uint32_t FriendshipRequests::newIncomingCount()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_newIncoming;
}

void FriendshipRequests::forget(uint32_t)
{
}

void FriendshipRequests::clear()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_newIncoming = 0;
}

}
