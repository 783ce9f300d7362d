/*
 * Keeps the devices and users of people who publish a position without being friends. Positions
 * create devices with no owner; fetchUsers queues those, sendNextBatch asks for them, and onUsers
 * builds the users and links the two. An answer or failure starts the next batch, while m_fetching
 * holds back a second request. The maps own the records, but users and devices point at each other
 * with raw pointers, so a removal must tend both sides. Listeners are told after the data lock is
 * let go.
 */
#include "services/friends/PublicPeople.h"

#include "services/friends/FriendsProtocolClient.h"
#include "services/friends/FriendsServiceHost.h"
#include "ui/settings/Settings.h"

#include "os/text/Translator.h"

#include <algorithm>

namespace friends {

PublicUser::PublicUser(uint32_t userId, const ProfileFieldTable& fields)
    : m_id(userId)
    , m_fields(unsharedCopy(fields))
{
}

// The lock is taken here and held until the view is destroyed, so a record found through the view
// may be used only while it lives.
PublicPeopleView::PublicPeopleView(PublicPeople& people)
    : m_people(people)
    , m_hold(people.m_lock)
{
}

PublicPeopleView::~PublicPeopleView() = default;

PublicDevice* PublicPeopleView::nextDevice()
{
    return m_walk.next(m_people.m_devices, [this](int64_t id) { return findDevice(id); });
}

PublicDevice* PublicPeopleView::findDevice(int64_t deviceId)
{
    auto found = m_people.m_devices.find(deviceId);
    return found == m_people.m_devices.end() ? nullptr : found->second.get();
}

PublicUser* PublicPeopleView::findUser(uint32_t userId)
{
    auto found = m_people.m_users.find(userId);
    return found == m_people.m_users.end() ? nullptr : found->second.get();
}

PublicDevice* PublicPeopleView::findDeviceWithPlace(int64_t deviceId)
{
    PublicDevice* device = findDevice(deviceId);
    if (device) {
        // Without a describer the device comes back with its place text as it was.
        if (PlaceDescriber* describer = m_people.m_host.placeDescriber())
            device->place().describe(*describer, os::Translator::instance());
    }
    return device;
}

PublicPeople::PublicPeople(FriendsProtocolClient& client, PendingRequestList& requests, FriendsList& friendsList,
                           session::NoticePort& port, Settings& settings, FriendsServiceHost& host)
    : m_client(client)
    , m_requests(requests)
    , m_friendsList(friendsList)
    , m_settings(settings)
    , m_host(host)
    , m_listeners(port)
    , m_tasks(port)
{
    m_users.reserve(16);
    m_devices.reserve(16);
    m_friendsList.addListener(this);
}

PublicPeople::~PublicPeople()
{
    m_friendsList.removeListener(this);
    clear();
}

PublicPeopleViewRef PublicPeople::view()
{
    return PublicPeopleViewRef(new PublicPeopleView(*this));
}

void PublicPeople::clear()
{
    {
        // Users and devices go together, since either side's raw pointers would dangle without the
        // other. The count rises under the same lock, so whoever holds it sees the empty maps and
        // the new count at once.
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_devices.clear();
        m_users.clear();
        ++m_clears;
    }
    std::lock_guard<std::mutex> guard(m_fetchLock);
    m_fetching = false;
    m_waiting.clear();
    m_inFlight.clear();
}

uint32_t PublicPeople::clearCount()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_clears;
}

void PublicPeople::onPeoplePositions(const std::vector<DevicePosition>& positions, const std::vector<int64_t>& removed)
{
    if (!m_settings.FriendsShowPublicPeople.get())
        return;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Taken inside the data lock, as the lock order demands. A friend's device is left to the
        // friends list.
        FriendsListViewRef friends = m_friendsList.view();
        for (const DevicePosition& position : positions) {
            if (friends->findDevice(position.deviceId))
                continue;
            auto found = m_devices.find(position.deviceId);
            if (found == m_devices.end())
                found = m_devices.emplace(position.deviceId, os::OwnedPtr<PublicDevice>(new PublicDevice(position.deviceId))).first;
            found->second->place().setPosition(position.point, uint32_t(position.time), position.rough);
        }
        // A removed device loses its place but keeps its record and owner, so its user needn't be
        // fetched again when it reappears. An id in both lists ends up without a place, because
        // this loop runs second.
        for (int64_t deviceId : removed) {
            auto found = m_devices.find(deviceId);
            if (found != m_devices.end())
                found->second->place().reset();
        }
    }
    m_listeners.notify([](PublicPeopleListener& listener) { listener.positionsChanged(); });
    m_host.requestMapRedraw();
}

void PublicPeople::fetchUsers(const std::vector<int64_t>& deviceIds)
{
    std::vector<int64_t> unknown;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        for (int64_t id : deviceIds) {
            auto found = m_devices.find(id);
            if (found != m_devices.end() && !found->second->owner())
                unknown.push_back(id);
        }
    }
    std::lock_guard<std::mutex> guard(m_fetchLock);
    for (int64_t id : unknown) {
        if (std::find(m_inFlight.begin(), m_inFlight.end(), id) == m_inFlight.end())
            m_waiting.push_back(id);
    }
    // Sorting brings duplicates together for unique: 7, 3 and another 7 become 3, 7. Batches
    // therefore go out by rising id, not in the order asked.
    std::sort(m_waiting.begin(), m_waiting.end());
    m_waiting.erase(std::unique(m_waiting.begin(), m_waiting.end()), m_waiting.end());
    // While a request is under way the ids just wait; its answer or failure sends them.
    if (!m_fetching)
        sendNextBatch();
}

void PublicPeople::sendNextBatch()
{
    m_inFlight.clear();
    // With 23 ids waiting, successive calls send 10, 10 and 3. The next finds none and leaves
    // m_fetching false, as its callers found or set it.
    const size_t count = std::min(m_waiting.size(), batchSize);
    if (count == 0)
        return;
    m_inFlight.assign(m_waiting.begin(), m_waiting.begin() + count);
    m_waiting.erase(m_waiting.begin(), m_waiting.begin() + count);
    {
        // The id is known only once the call returns, and onUsers drops an answer whose id isn't
        // listed, so sending and adding share one hold.
        auto hold = m_client.hold();
        const uint32_t id = m_client.getUsers(m_inFlight);
        m_requests.add(getUsersKind, id, this);
    }
    m_fetching = true;
}

void PublicPeople::onUsers(uint32_t requestId, const std::vector<UserInfo>& users)
{
    // An answer whose request has already timed out or been answered is no longer listed and is
    // dropped.
    if (!m_requests.take(requestId, getUsersKind))
        return;
    {
        std::lock_guard<std::mutex> guard(m_fetchLock);
        m_fetching = false;
        sendNextBatch();
    }
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        FriendsListViewRef friends = m_friendsList.view();
        for (const UserInfo& info : users) {
            if (friends->findUser(info.userId))
                continue;
            // A user already known keeps the fields of the first answer; its avatar is requested
            // again and new devices are still added.
            auto found = m_users.find(info.userId);
            if (found == m_users.end())
                found = m_users.emplace(info.userId, os::OwnedPtr<PublicUser>(new PublicUser(info.userId, info.fields))).first;
            PublicUser* user = found->second.get();
            const ProfileField& avatar = user->fields().field(FriendsUser::avatarField);
            if (avatar.isSet && !avatar.text.isEmpty())
                m_host.requestAvatar(user->id(), avatar.text, 0);
            for (const DeviceEntry& entry : info.devices) {
                // A friend's device is the friends list's, whoever the answer names.
                if (friends->findDevice(entry.deviceId))
                    continue;
                auto device = m_devices.find(entry.deviceId);
                if (device == m_devices.end())
                    device = m_devices.emplace(entry.deviceId, os::OwnedPtr<PublicDevice>(new PublicDevice(entry.deviceId))).first;
                // The first owner stays: a device that a second user names isn't moved, so it sits
                // in one user's list only.
                if (!device->second->owner()) {
                    device->second->setOwner(user);
                    user->addDevice(device->second.get());
                }
            }
        }
    }
    m_listeners.notify([](PublicPeopleListener& listener) { listener.usersChanged(); });
    m_host.requestMapRedraw();
}

bool PublicPeople::handleRequestError(const PendingRequestRef& request, uint8_t)
{
    if (request->kind != getUsersKind)
        return false;
    // The ids of the failed request are not asked for again.
    std::lock_guard<std::mutex> guard(m_fetchLock);
    // The failed ids leave the in-flight list in sendNextBatch, so only a new fetchUsers call can
    // queue them once more.
    m_fetching = false;
    sendNextBatch();
    return true;
}

void PublicPeople::removeUser(uint32_t userId)
{
    auto found = m_users.find(userId);
    if (found == m_users.end())
        return;
    // The devices go before their user, because the loop reads the user's own list. Its pointers
    // are dead once the loop ends, so the user must be erased right after.
    for (PublicDevice* device : found->second->devices())
        m_devices.erase(device->id());
    m_users.erase(found);
}

void PublicPeople::friendsChanged()
{
    bool dropped = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        FriendsListViewRef friends = m_friendsList.view();
        // Users go first and take their devices along; the walk below catches friends' devices
        // that have no owner here or a different one.
        while (FriendsUser* user = friends->nextUser()) {
            if (m_users.count(user->id())) {
                removeUser(user->id());
                dropped = true;
            }
        }
        while (FriendsDevice* device = friends->nextDevice()) {
            auto found = m_devices.find(device->id());
            if (found == m_devices.end())
                continue;
            if (PublicUser* owner = found->second->owner()) {
                // The device leaves its public user's list as well.
                owner->removeDevice(found->second.get());
            }
            m_devices.erase(found);
            dropped = true;
        }
    }
    if (dropped) {
        m_listeners.notify([](PublicPeopleListener& listener) { listener.usersChanged(); });
        m_host.requestMapRedraw();
    }
}

}
