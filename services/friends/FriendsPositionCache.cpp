/*
 * Holds the shown positions in three maps, one per component, and the walking order as a separate
 * list of ids. A listener part calls the fill that belongs to it, which empties its map and reads
 * the component's view from the start, so a device that has gone needs no removal of its own. The
 * order comes from the friends' and own views and does not look at positions, so it can hold ids
 * for which positionOf finds nothing. Lookups read the cached containers and take no view.
 */
#include "services/friends/FriendsPositionCache.h"

#include "services/friends/FriendsData.h"

#include <algorithm>

namespace friends {

namespace {

// The entry for a device whose place has something to show.
template <typename Device>
void enterShown(std::unordered_map<int64_t, FriendsPositionCache::Entry>& map, Device* device)
{
    FriendsPlace& place = device->place();
    // A device with nothing to show gets no entry, and since the fills clear their map first, an
    // earlier position does not linger.
    if (place.shownKind() == FriendsPlace::none)
        return;
    FriendsPositionCache::Entry& entry = map[device->id()];
    entry.deviceId = device->id();
    entry.position = place.shownPoint();
    entry.time = place.shownTime();
}

// What the display order compares, copied out while the components are locked.
struct OrderKey {
    int64_t id = 0;
    bool online = false;
    os::String owner;
    os::String name;
};

}

FriendsPositionCache::FriendsPositionCache(FriendsList& friendsList, PublicPeople& people, OwnAccount& own)
    : m_friendsList(friendsList)
    , m_people(people)
    , m_own(own)
{
    // The back pointers must be set before registration, because the parts' callbacks go through
    // cache without a null check.
    m_friendsPart.cache = this;
    m_peoplePart.cache = this;
    m_ownPart.cache = this;
    m_friendsList.addListener(&m_friendsPart);
    m_people.addListener(&m_peoplePart);
    m_own.addListener(&m_ownPart);
    fillFriends();
    fillPublic();
}

FriendsPositionCache::~FriendsPositionCache()
{
    // The parts are members, so they have to leave the listener lists before they are destroyed;
    // the three components must outlive this object.
    m_friendsList.removeListener(&m_friendsPart);
    m_people.removeListener(&m_peoplePart);
    m_own.removeListener(&m_ownPart);
}

bool FriendsPositionCache::positionOf(int64_t deviceId, gfx::Point& position) const
{
    for (const PositionMap* map : {&m_friends, &m_public, &m_ownDevices}) {
        auto found = map->find(deviceId);
        // When no map has the id, position keeps the value the caller gave it.
        if (found != map->end()) {
            position = found->second.position;
            return true;
        }
    }
    return false;
}

void FriendsPositionCache::allDeviceIds(std::vector<int64_t>& out) const
{
    out = m_order;
    for (int64_t id : m_publicOrder) {
        if (m_public.count(id))
            out.push_back(id);
    }
}

void FriendsPositionCache::fillFriends()
{
    m_friends.clear();
    FriendsListViewRef view = m_friendsList.view();
    while (FriendsDevice* device = view->nextDevice())
        enterShown(m_friends, device);
}

void FriendsPositionCache::fillPublic()
{
    m_public.clear();
    m_publicOrder.clear();
    PublicPeopleViewRef view = m_people.view();
    while (PublicDevice* device = view->nextDevice()) {
        // Looked up before enterShown so that an id enters the order once: if device 7 comes
        // twice, the second pass finds it known and adds nothing.
        const bool known = m_public.count(device->id()) != 0;
        enterShown(m_public, device);
        if (!known && m_public.count(device->id()))
            m_publicOrder.push_back(device->id());
    }
}

void FriendsPositionCache::fillOwn()
{
    m_ownDevices.clear();
    OwnAccountViewRef view = m_own.view();
    while (FriendsDevice* device = view->nextDevice())
        enterShown(m_ownDevices, device);
}

void FriendsPositionCache::rebuildOrder()
{
    // The keys are copied while the components are locked and sorted after, so that
    // neither lock is held while names are compared.
    std::vector<OrderKey> keys;
    auto add = [&keys](FriendsDevice* device) {
        OrderKey key;
        key.id = device->id();
        key.online = device->isOnline();
        // A device without an owner keeps an empty owner key and so sorts ahead of named owners in
        // its online group.
        if (device->owner())
            key.owner = device->owner()->displayName();
        key.name = device->displayName();
        keys.push_back(std::move(key));
    };
    {
        FriendsListViewRef view = m_friendsList.view();
        while (FriendsDevice* device = view->nextDevice())
            add(device);
    }
    {
        // The own device itself stays out of the order, although fillOwn may still hold its
        // position.
        const int64_t self = m_own.deviceId();
        OwnAccountViewRef view = m_own.view();
        while (FriendsDevice* device = view->nextDevice()) {
            if (device->id() != self)
                add(device);
        }
    }
    // Online comes first, then owner, then device name: an online "Bob" precedes an offline
    // "Anna". The sort is stable, so equal keys keep the order of the views, friends' devices
    // before own ones.
    std::stable_sort(keys.begin(), keys.end(), [](const OrderKey& a, const OrderKey& b) {
        if (a.online != b.online)
            return a.online;
        if (const int owners = a.owner.compareNoCase(b.owner))
            return owners < 0;
        return a.name.compareNoCase(b.name) < 0;
    });
    m_order.clear();
    for (const OrderKey& key : keys)
        m_order.push_back(key.id);
}

}
