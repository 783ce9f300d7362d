/*
 * Keeps friends and their devices in two owning maps, changed both by the application's operations
 * and by server answers, under one recursive lock. An operation sends its request first and then
 * applies the result locally without waiting for the answer. A device is linked from its user's
 * device list or, while its status is 0, from a per-user hidden list, and the helpers that move or
 * delete devices keep these links in step with the maps. Changes to users can alter how many
 * friends need attention, so the count is made again after them. Notices to listeners and map
 * redraws follow once the function's own lock scope has ended.
 */
#include "services/friends/FriendsList.h"

#include "services/friends/FriendsProtocolClient.h"
#include "services/friends/FriendsServiceHost.h"
#include "ui/settings/Settings.h"

#include "os/text/Translator.h"
#include "skin/images/GeneratedPictures.h"

#include <algorithm>

namespace friends {

// Locks the data for as long as the view exists, so answers arriving on another thread wait until
// it is dropped. The mutex is recursive, so the thread holding a view can lock the data again.
FriendsListView::FriendsListView(FriendsList& list)
    : m_list(list)
    , m_hold(list.m_lock)
{
}

// Destroying m_hold is what unlocks the data. It must happen on the thread that made the view,
// because a recursive mutex belongs to the thread that locked it.
FriendsListView::~FriendsListView() = default;

FriendsDevice* FriendsListView::nextDevice()
{
    return m_devices.next(m_list.m_devices, [this](int64_t id) { return findDevice(id); });
}

FriendsUser* FriendsListView::nextUser()
{
    // The walk keeps ids, not pointers, and looks each one up again, so a user removed on this
    // thread between two steps is passed over.
    return m_users.next(m_list.m_users, [this](uint32_t id) { return findUser(id); });
}

// Treats a device with status 0 as absent. nextDevice() resolves its ids through here, so hidden
// devices drop out of the walk by the same test.
FriendsDevice* FriendsListView::findDevice(int64_t deviceId)
{
    auto found = m_list.m_devices.find(deviceId);
    if (found == m_list.m_devices.end() || found->second->status() == 0)
        return nullptr;
    return found->second.get();
}

FriendsUser* FriendsListView::findUser(uint32_t userId)
{
    auto found = m_list.m_users.find(userId);
    return found == m_list.m_users.end() ? nullptr : found->second.get();
}

FriendsList::FriendsList(FriendsProtocolClient& client, PendingRequestList& requests, session::NoticePort& port,
                         Settings& settings, FriendsServiceHost& host)
    : m_client(client)
    , m_requests(requests)
    , m_settings(settings)
    , m_host(host)
    , m_tasks(port)
    , m_listeners(port)
{
    m_devices.reserve(16);
    m_users.reserve(16);
}

FriendsList::~FriendsList()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    clearLocked();
    // Hidden devices whose user went before them.
    m_devices.clear();
}

FriendsListViewRef FriendsList::view()
{
    // The data is already locked when this returns, and it stays locked until the last reference
    // to the view goes.
    return FriendsListViewRef(new FriendsListView(*this));
}

uint32_t FriendsList::attentionCount()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_attentionCount;
}

void FriendsList::changed()
{
    m_listeners.notify([](FriendsListListener& listener) { listener.friendsChanged(); });
    m_host.requestMapRedraw();
}

// Sends all changes in one request, then stores the levels locally. The device id is copied out
// first so that the data lock is free again before the client is held: the two are taken in turn
// here, not nested. Ids the list does not know are still sent and are skipped only in the local
// step.
void FriendsList::setPrivacy(const std::vector<PrivacyChange>& changes)
{
    int64_t ownDevice = -1;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        ownDevice = m_ownDeviceId;
    }
    std::vector<PrivacyEntry> entries;
    entries.reserve(changes.size());
    for (const PrivacyChange& change : changes)
        entries.push_back({change.userId, uint8_t(change.level)});
    {
        auto hold = m_client.hold();
        const uint32_t id = m_client.setPrivacy(ownDevice, entries);
        m_requests.add(privacyKind, id, nullptr);
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (const PrivacyChange& change : changes) {
        auto found = m_users.find(change.userId);
        if (found != m_users.end())
            found->second->setStatus(change.level);
    }
    // A friend that was marked and undefined (2) leaves the attention count when its level
    // becomes, say, 3.
    recount();
}

// An empty name removes the custom name, after which displayName() falls back to the nick. The
// list stores a detached copy, so it does not share the caller's text.
void FriendsList::renameUser(uint32_t userId, const os::String& name)
{
    {
        auto hold = m_client.hold();
        const uint32_t id = m_client.renameFriend(userId, name);
        m_requests.add(renameUserKind, id, nullptr, userId);
    }
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        auto found = m_users.find(userId);
        if (found != m_users.end())
            found->second->setCustomName(os::String::detachCopy(name));
    }
    changed();
}

// Searches m_devices directly rather than through a view, so a hidden device is renamed too and
// has the name when it is shown again.
void FriendsList::renameDevice(int64_t deviceId, const os::String& name)
{
    {
        auto hold = m_client.hold();
        const uint32_t id = m_client.renameDevice(deviceId, name);
        m_requests.add(renameDeviceKind, id, nullptr);
    }
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        auto found = m_devices.find(deviceId);
        if (found != m_devices.end())
            found->second->setCustomName(os::String::detachCopy(name));
    }
    changed();
}

void FriendsList::breakFriendship(uint32_t userId)
{
    {
        auto hold = m_client.hold();
        const uint32_t id = m_client.breakFriendship(userId);
        m_requests.add(breakFriendshipKind, id, nullptr, userId);
    }
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        removeUser(userId);
        // The dropped friend may have been one of those counted, and removeUser() does not touch
        // the count.
        recount();
    }
    changed();
}

// Asks for size classes 0, 1 and 2 of each friend's avatar, so four friends with an avatar make
// twelve requests. Friends whose avatar field is unset or empty are skipped.
void FriendsList::requestAvatars()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (const auto& [id, user] : m_users) {
        const ProfileField& avatar = user->fields().field(FriendsUser::avatarField);
        if (!avatar.isSet || avatar.text.isEmpty())
            continue;
        for (uint8_t sizeClass = 0; sizeClass < 3; ++sizeClass)
            m_host.requestAvatar(id, avatar.text, sizeClass);
    }
}

void FriendsList::clear()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    clearLocked();
}

// Needs the data lock. Users hold plain pointers to devices owned by m_devices, so each list is
// emptied right after its devices are erased. The own device id is kept.
void FriendsList::clearLocked()
{
    // Every device goes with its user, hidden ones too; devices whose user is gone
    // cannot be left, as each user takes its own.
    for (auto& [id, user] : m_users) {
        for (FriendsDevice* device : user->devices())
            m_devices.erase(device->id());
        user->clearDevices();
    }
    for (auto& [userId, hidden] : m_hidden) {
        for (int64_t deviceId : hidden)
            m_devices.erase(deviceId);
    }
    m_hidden.clear();
    m_users.clear();
    m_attentionCount = 0;
}

// Moves the device from its owner's list to the owner's hidden ids while m_devices goes on owning
// it. The search keeps an id from being entered twice. The status itself is not changed here.
void FriendsList::hide(FriendsDevice* device)
{
    if (FriendsUser* owner = device->owner()) {
        owner->removeDevice(device);
        std::vector<int64_t>& hidden = m_hidden[owner->id()];
        if (std::find(hidden.begin(), hidden.end(), device->id()) == hidden.end())
            hidden.push_back(device->id());
    }
}

// Undoes only the hidden entry. A caller that wants the device shown must also add it to the
// user's list, as applyUserUpdate() does. The map entry goes with its last id, so no user keeps an
// empty list.
void FriendsList::unhide(FriendsDevice* device)
{
    FriendsUser* owner = device->owner();
    if (!owner)
        return;
    auto found = m_hidden.find(owner->id());
    if (found != m_hidden.end()) {
        std::vector<int64_t>& hidden = found->second;
        hidden.erase(std::remove(hidden.begin(), hidden.end(), device->id()), hidden.end());
        if (hidden.empty())
            m_hidden.erase(found);
    }
}

// Both links, hidden and listed, are cut before the erase destroys the device, otherwise the owner
// would be left with a dangling pointer. Unknown ids are ignored.
void FriendsList::deleteDevice(int64_t deviceId)
{
    auto found = m_devices.find(deviceId);
    if (found == m_devices.end())
        return;
    FriendsDevice* device = found->second.get();
    unhide(device);
    if (FriendsUser* owner = device->owner())
        owner->removeDevice(device);
    m_devices.erase(found);
}

void FriendsList::removeUser(uint32_t userId)
{
    auto found = m_users.find(userId);
    if (found == m_users.end())
        return;
    FriendsUser* user = found->second.get();
    // Erases from the map directly instead of calling deleteDevice(), which would take entries out
    // of the very list this loop is walking.
    for (FriendsDevice* device : user->devices())
        m_devices.erase(device->id());
    user->clearDevices();
    auto hidden = m_hidden.find(userId);
    if (hidden != m_hidden.end()) {
        for (int64_t deviceId : hidden->second)
            m_devices.erase(deviceId);
        m_hidden.erase(hidden);
    }
    m_users.erase(found);
}

// Creates or updates the user, then handles its devices in a fixed order: replaced ones go,
// removed ones go, reported ones are added or changed. An id that is both removed and reported is
// therefore created afresh. Without hasDevices the known devices stay as they are.
void FriendsList::applyUserUpdate(const UserUpdate& answer)
{
    // The answer's texts belong to the session thread.
    const UserUpdate update = unsharedCopy(answer);
    FriendsUser* user = nullptr;
    auto found = m_users.find(update.userId);
    if (found == m_users.end()) {
        user = new FriendsUser(update, avatarFiles());
        m_users.emplace(update.userId, os::OwnedPtr<FriendsUser>(user));
    } else {
        user = found->second.get();
        user->applyUpdate(update);
        // A friend's privacy level changed elsewhere (another device of the account)
        // arrives as the status of an update of a known friend.
        if (update.hasStatus)
            user->setStatus(update.status);
    }
    if (update.hasDevices) {
        if (update.replaceDevices) {
            // Copied because deleteDevice() shortens the user's own list during the loop.
            const std::vector<FriendsDevice*> listed = user->devices();
            for (FriendsDevice* device : listed)
                deleteDevice(device->id());
            auto hidden = m_hidden.find(user->id());
            if (hidden != m_hidden.end()) {
                // Copied for the same reason, and because deleting the last hidden device also
                // erases the map entry that holds these ids.
                const std::vector<int64_t> ids = hidden->second;
                for (int64_t deviceId : ids)
                    deleteDevice(deviceId);
            }
        }
        for (int64_t deviceId : update.removedDevices)
            deleteDevice(deviceId);
        for (const DeviceUpdate& change : update.devices) {
            auto existing = m_devices.find(change.deviceId);
            // A device reported under another user moves: the one it had goes first,
            // so that no user keeps a device that another one deletes.
            if (existing != m_devices.end() && existing->second->owner() != user) {
                deleteDevice(change.deviceId);
                existing = m_devices.end();
            }
            if (existing == m_devices.end()) {
                auto* device = new FriendsDevice(change, user);
                m_devices.emplace(change.deviceId, os::OwnedPtr<FriendsDevice>(device));
                // A new device reported without a status is hidden just like one with status 0.
                if (change.hasStatus && change.status != 0)
                    user->addDevice(device);
                else
                    hide(device);
                continue;
            }
            FriendsDevice* device = existing->second.get();
            // Compares the old status with the new one, so it must come before applyUpdate()
            // below. Going from 1 to 0 hides the device and from 0 to 3 shows it again, while 1 to
            // 3 moves it between no lists.
            if (change.hasStatus) {
                if (change.status == 0 && device->status() != 0) {
                    hide(device);
                } else if (change.status != 0 && device->status() == 0) {
                    unhide(device);
                    // A device shown again starts without a place, so the position from before it
                    // was hidden does not reappear.
                    device->place().reset();
                    user->addDevice(device);
                }
            }
            device->applyUpdate(change);
        }
    }
}

// Counts from scratch rather than adjusting by steps, so callers may change any number of users
// first. A friend counts only when it is both marked and at level 2.
void FriendsList::recount()
{
    uint32_t count = 0;
    for (const auto& [id, user] : m_users) {
        if (user->status() == undefinedPrivacy && user->isMarked())
            ++count;
    }
    m_attentionCount = count;
}

// A complete answer empties the list first, while a partial one changes only the users it names.
// Removals run before updates, so an id found in both ends up listed.
void FriendsList::onFriendsUpdate(bool complete, const std::vector<UserUpdate>& users,
                                  const std::vector<uint32_t>& removed)
{
    if (complete)
        clear();
    const uint32_t newFriendsPrivacy = uint32_t(m_settings.FriendsNewFriendsPrivacy.get());
    std::vector<PrivacyChange> undecided;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        for (uint32_t userId : removed)
            removeUser(userId);
        for (const UserUpdate& update : users) {
            // With a default of 3, a user arriving with status 2 is queued here as level 3. With a
            // default of 2 there is nothing to decide and nothing is sent.
            if (update.hasStatus && update.status == undefinedPrivacy && newFriendsPrivacy != undefinedPrivacy)
                undecided.push_back({update.userId, newFriendsPrivacy});
            applyUserUpdate(update);
        }
        // Once for the whole answer: a list of 65,535 users is counted once, not per user.
        recount();
    }
    // A new friend whose privacy is still undecided gets the configured default.
    if (!undecided.empty())
        setPrivacy(undecided);
    requestAvatars();
    changed();
}

// Hands the lock over instead of taking it here. Listeners get positionsChanged() rather than
// friendsChanged(), so those interested only in the list can ignore it.
void FriendsList::onFriendsPositions(const std::vector<DevicePosition>& positions)
{
    applyDevicePositions(positions, m_lock, m_devices, m_tasks, m_host);
    m_listeners.notify([](FriendsListListener& listener) { listener.positionsChanged(); });
    m_host.requestMapRedraw();
}

// Device and user states are set independently, neither being derived from the other. Unknown ids
// are skipped.
void FriendsList::onFriendsPresence(const std::vector<int64_t>& devicesOffline,
                                    const std::vector<int64_t>& devicesOnline,
                                    const std::vector<uint32_t>& usersOffline,
                                    const std::vector<uint32_t>& usersOnline)
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        auto setDevices = [this](const std::vector<int64_t>& ids, bool online) {
            for (int64_t id : ids) {
                auto found = m_devices.find(id);
                if (found != m_devices.end())
                    found->second->setOnline(online);
            }
        };
        auto setUsers = [this](const std::vector<uint32_t>& ids, bool online) {
            for (uint32_t id : ids) {
                auto found = m_users.find(id);
                if (found != m_users.end())
                    found->second->setOnline(online);
            }
        };
        // Offline goes first, so an id present in both lists ends up online.
        setDevices(devicesOffline, false);
        setDevices(devicesOnline, true);
        setUsers(usersOffline, false);
        setUsers(usersOnline, true);
    }
    changed();
}

// Keeps only the device id, which setPrivacy() sends along. It is -1 until a login has been
// answered.
void FriendsList::onLoginResult(uint32_t, const UserUpdate&, int64_t deviceId, const os::String&, const os::String&)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_ownDeviceId = deviceId;
}

// The parameter named changed hides the member function changed() inside this body.
void FriendsList::onFriendshipRequests(const std::vector<FriendsItem>& all, const std::vector<FriendsItem>& changed,
                                       const std::vector<uint32_t>&)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // An accepted request marks a friend that is already listed; one who is not yet
    // listed stays unmarked when it arrives.
    auto mark = [this](const std::vector<FriendsItem>& items) {
        for (const FriendsItem& item : items) {
            if (item.state != 1)
                continue;
            auto found = m_users.find(item.userId);
            if (found != m_users.end())
                found->second->setMarked(true);
        }
    };
    // Marking is only ever switched on here, so an item present in both lists does no harm and the
    // order of the two calls does not matter.
    mark(changed);
    mark(all);
    recount();
}

}
