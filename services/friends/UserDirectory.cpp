/*
 * Tells who a user or device is from three sources: the friends list, the public people and the
 * own account. A lookup holds a view of each, and so all three locks, and tries them in that
 * order, wrapping the record it finds. Searches and profiles go to the server instead: a request
 * is sent, listed, and matched by id and kind when its answer arrives. Results reach the listeners
 * as notices that carry their own data.
 */
#include "services/friends/UserDirectory.h"

#include "services/friends/FriendsProtocolClient.h"

#include "os/text/Translator.h"

namespace friends {

namespace {

// The accessors return references, so their empty fallback must be an object that outlives the
// call.
const os::String& noText()
{
    static const os::String empty;
    return empty;
}

const ProfileFieldTable& noFields()
{
    static const ProfileFieldTable empty;
    return empty;
}

}

const ProfileFieldTable& LookupUser::fields() const
{
    return m_user ? m_user->fields() : m_public ? m_public->fields() : noFields();
}

const os::String& LookupUser::displayName() const
{
    return m_user ? m_user->displayName() : m_public ? m_public->displayName() : noText();
}

const os::String& LookupDevice::displayName() const
{
    return m_device ? m_device->displayName() : m_public ? m_public->displayName() : noText();
}

LookupUser LookupDevice::owner() const
{
    // A device without an owner gives an empty LookupUser, as does an empty LookupDevice.
    if (m_device)
        return m_device->owner() ? LookupUser(m_device->owner()) : LookupUser();
    if (m_public)
        return m_public->owner() ? LookupUser(m_public->owner()) : LookupUser();
    return LookupUser();
}

UserLookup::UserLookup(OwnAccount& own, PublicPeople& people, FriendsList& friends)
    : m_own(own.view())
    , m_people(people.view())
    , m_friends(friends.view())
{
}

UserLookup::~UserLookup()
{
    // The views are dropped in a fixed order, friends first and own account last, the reverse of
    // how the constructor lists them.
    m_friends = nullptr;
    m_people = nullptr;
    m_own = nullptr;
}

LookupDevice UserLookup::nextDevice(uint32_t* relation)
{
    // m_walk remembers the source between calls, and a source that has run out falls through to
    // the next within the same call. From stage 0, with two friends' devices, no public ones and
    // one own, the calls give friend, friend, own, then an empty device from there on. At the end
    // relation isn't written, so test the device before reading it.
    if (m_walk == 0) {
        if (FriendsDevice* device = m_friends->nextDevice()) {
            if (relation)
                *relation = friendRelation;
            return LookupDevice(device);
        }
        m_walk = 1;
    }
    if (m_walk == 1) {
        if (PublicDevice* device = m_people->nextDevice()) {
            if (relation)
                *relation = publicRelation;
            return LookupDevice(device);
        }
        m_walk = 2;
    }
    if (m_walk == 2) {
        if (FriendsDevice* device = m_own->nextDevice()) {
            if (relation)
                *relation = ownRelation;
            return LookupDevice(device);
        }
        m_walk = 3;
    }
    return LookupDevice();
}

LookupDevice UserLookup::find(int64_t deviceId, bool withPlace, uint32_t* relation)
{
    if (FriendsDevice* device = m_friends->findDevice(deviceId)) {
        if (relation)
            *relation = friendRelation;
        return LookupDevice(device);
    }
    // withPlace matters for public devices alone; a friend's or an own device comes back as it is.
    if (PublicDevice* device = withPlace ? m_people->findDeviceWithPlace(deviceId) : m_people->findDevice(deviceId)) {
        if (relation)
            *relation = publicRelation;
        return LookupDevice(device);
    }
    if (FriendsDevice* device = m_own->findDevice(deviceId)) {
        if (relation)
            *relation = ownRelation;
        return LookupDevice(device);
    }
    return LookupDevice();
}

LookupDevice UserLookup::findDevice(int64_t deviceId, uint32_t* relation)
{
    return find(deviceId, false, relation);
}

LookupDevice UserLookup::findDeviceWithPlace(int64_t deviceId, uint32_t* relation)
{
    return find(deviceId, true, relation);
}

LookupUser UserLookup::findUser(uint32_t userId, uint32_t* relation)
{
    if (FriendsUser* user = m_friends->findUser(userId)) {
        if (relation)
            *relation = friendRelation;
        return LookupUser(user);
    }
    if (PublicUser* user = m_people->findUser(userId)) {
        if (relation)
            *relation = publicRelation;
        return LookupUser(user);
    }
    FriendsUser* own = m_own->ownUser();
    // ownUser is null while logged out, so it is tested before its id is read.
    if (own && own->id() == userId) {
        if (relation)
            *relation = ownRelation;
        return LookupUser(own);
    }
    return LookupUser();
}

UserDirectory::UserDirectory(FriendsProtocolClient& client, PendingRequestList& requests, FriendsList& friendsList,
                             PublicPeople& publicPeople, OwnAccount& ownAccount, session::NoticePort& port)
    : m_client(client)
    , m_requests(requests)
    , m_friendsList(friendsList)
    , m_publicPeople(publicPeople)
    , m_ownAccount(ownAccount)
    , m_listeners(port)
{
}

uint32_t UserDirectory::searchUsers(uint8_t mode, const os::String& text, uint32_t first, uint32_t second)
{
    // Sending and adding share one hold, because onSearchResults drops an answer whose id isn't in
    // the list.
    auto hold = m_client.hold();
    const uint32_t id = m_client.searchUsers(mode, text, first, second);
    m_requests.add(searchKind, id, this);
    return id;
}

uint32_t UserDirectory::requestProfile(uint32_t userId)
{
    auto hold = m_client.hold();
    const uint32_t id = m_client.getUserProfile(userId);
    // The answer brings the fields but no user id, so the id is kept with the request for
    // onUserProfile.
    m_requests.add(profileKind, id, this, userId);
    return id;
}

UserLookupRef UserDirectory::lookup()
{
    // The new lookup holds three locks until it is let go, so keep it briefly and never across a
    // wait.
    return UserLookupRef(new UserLookup(m_ownAccount, m_publicPeople, m_friendsList));
}

void UserDirectory::onSearchResults(uint32_t requestId, const std::vector<UserSearchItem>& items)
{
    if (!m_requests.take(requestId, searchKind))
        return;
    std::vector<uint32_t> ids;
    ids.reserve(items.size());
    for (const UserSearchItem& item : items)
        ids.push_back(item.userId);
    m_listeners.notify([ids = std::move(ids)](UserDirectoryListener& listener) { listener.usersFound(ids); });
}

void UserDirectory::onUserProfile(uint32_t requestId, const ProfileFieldTable& fields)
{
    PendingRequestRef request = m_requests.take(requestId, profileKind);
    if (!request)
        return;
    const uint32_t userId = request->userId;
    // The notice captures the id and a copied table by value, so it doesn't depend on the request
    // or on the caller's fields.
    m_listeners.notify([userId, table = unsharedCopy(fields)](UserDirectoryListener& listener) {
        listener.profileReceived(userId, table);
    });
}

bool UserDirectory::handleRequestError(const PendingRequestRef& request, uint8_t code)
{
    const uint32_t kind = request->kind;
    if (kind != profileKind && kind != searchKind)
        return false;
    // Code 0 ends the request without a notice, and returning true keeps it from the list's owner.
    if (code == 0)
        return true;
    // The text is made on the application thread that shows it.
    if (kind == profileKind)
        m_listeners.notify([](UserDirectoryListener& listener) {
            listener.profileFailed(os::Translator::instance().translate(unavailableText));
        });
    else
        m_listeners.notify([](UserDirectoryListener& listener) {
            listener.searchFailed(os::Translator::instance().translate(unavailableText));
        });
    return true;
}

}
