#include "services/friends/PublicPeople.h"

namespace friends {

PublicPeople::PublicPeople(FriendsList& friendsList, session::NoticePort& port)
    : m_friendsList(friendsList)
    , m_listeners(port)
{
}

void PublicPeople::clear()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    ++m_clears;
}

uint32_t PublicPeople::clearCount()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_clears;
}

}
