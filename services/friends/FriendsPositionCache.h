#pragma once

#include "gfx/geometry/Point.h"
#include "services/friends/FriendsList.h"
#include "services/friends/OwnAccount.h"
#include "services/friends/PublicPeople.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace friends {

// The last shown position of every device the friends service knows (friends', public
// people's and the own account's), and the order the map walks the devices in: friends'
// devices and the own other devices, online first, then by owner and device name without
// regard to case. Refilled from each component's notices; the order is made again when the
// friends change. Application thread only.
class FriendsPositionCache {
public:
    struct Entry {
        int64_t deviceId = 0;
        gfx::Point position;
        uint32_t time = 0;
    };

    // Registers with the three components and fills the friends' and public positions; the
    // order and the own devices' positions wait for their component's first notice.
    FriendsPositionCache(FriendsList& friendsList, PublicPeople& people, OwnAccount& own);
    ~FriendsPositionCache();
    FriendsPositionCache(const FriendsPositionCache&) = delete;
    FriendsPositionCache& operator=(const FriendsPositionCache&) = delete;

    // The friends' entry first, then the public people's, then the own devices'.
    bool positionOf(int64_t deviceId, gfx::Point& position) const;
    // The ordered ids, then the public people's devices with a position; replaces out.
    void allDeviceIds(std::vector<int64_t>& out) const;

private:
    using PositionMap = std::unordered_map<int64_t, Entry>;

    // The three components' notices share their names: one listener part each.
    struct FriendsPart : FriendsListListener {
        FriendsPositionCache* cache = nullptr;
        void friendsChanged() override { cache->rebuildOrder(); }
        void positionsChanged() override { cache->fillFriends(); }
    };
    struct PeoplePart : PublicPeopleListener {
        FriendsPositionCache* cache = nullptr;
        void positionsChanged() override { cache->fillPublic(); }
    };
    struct OwnPart : OwnAccountListener {
        FriendsPositionCache* cache = nullptr;
        void positionsChanged() override { cache->fillOwn(); }
    };

    void fillFriends();
    void fillPublic();
    void fillOwn();
    void rebuildOrder();

    FriendsPart m_friendsPart;
    PeoplePart m_peoplePart;
    OwnPart m_ownPart;
    FriendsList& m_friendsList;
    PublicPeople& m_people;
    OwnAccount& m_own;
    PositionMap m_friends;
    PositionMap m_public;
    // The public devices in the order their view gave them.
    std::vector<int64_t> m_publicOrder;
    PositionMap m_ownDevices;
    std::vector<int64_t> m_order;
};

}
