#include "services/friends/UserDirectory.h"

namespace friends {

UserDirectory::UserDirectory(FriendsList& friendsList, PublicPeople& publicPeople, OwnAccount& ownAccount,
                             session::NoticePort& port)
    : m_friendsList(friendsList)
    , m_publicPeople(publicPeople)
    , m_ownAccount(ownAccount)
    , m_listeners(port)
{
}

}
