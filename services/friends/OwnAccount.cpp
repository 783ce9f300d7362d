/*
 * Holds the logged-in user, the user's devices and the profile. A login answer replaces user and
 * devices together, and later answers update the positions and online flags of those devices.
 * Views give access to the objects while holding m_lock, whereas the plain getters lock briefly
 * and hand out detached copies of texts. Devices and user point to each other, which fixes the
 * order in which they are built and cleared.
 */
#include "services/friends/OwnAccount.h"

#include "services/friends/FriendsProtocolClient.h"
#include "services/friends/FriendsServiceHost.h"

#include "os/text/Translator.h"
#include "skin/images/GeneratedPictures.h"

namespace friends {

OwnAccountView::OwnAccountView(OwnAccount& account)
    : m_account(account)
    , m_hold(account.m_lock)
{
}

OwnAccountView::~OwnAccountView() = default;

FriendsDevice* OwnAccountView::nextDevice()
{
    return m_walk.next(m_account.m_devices, [this](int64_t id) { return findDevice(id); });
}

FriendsDevice* OwnAccountView::findDevice(int64_t deviceId)
{
    auto found = m_account.m_devices.find(deviceId);
    return found == m_account.m_devices.end() ? nullptr : found->second.get();
}

// Null before the first login and after clear. The pointer belongs to the account, so use it only
// while the view lives.
FriendsUser* OwnAccountView::ownUser()
{
    return m_account.m_ownUser.get();
}

OwnAccount::OwnAccount(FriendsProtocolClient& client, PendingRequestList& requests, session::NoticePort& port,
                       FriendsServiceHost& host)
    : m_client(client)
    , m_requests(requests)
    , m_host(host)
    , m_tasks(port)
    , m_listeners(port)
{
    m_devices.reserve(16);
}

OwnAccount::~OwnAccount()
{
    clear();
}

OwnAccountViewRef OwnAccount::view()
{
    return OwnAccountViewRef(new OwnAccountView(*this));
}

uint32_t OwnAccount::userId()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_userId;
}

int64_t OwnAccount::deviceId()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_deviceId;
}

os::String OwnAccount::deviceName()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return os::String::detachCopy(m_deviceName);
}

void OwnAccount::profile(ProfileFieldTable& out)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Without a logged-in user the default profile is given instead.
    out = unsharedCopy(m_ownUser ? m_ownUser->fields() : m_defaultProfile);
}

void OwnAccount::updateProfile(const ProfileFieldTable& table)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A reference into the user's own fields, so the comparison has to be finished before
    // assignFields changes them.
    const ProfileFieldTable& current = m_ownUser ? m_ownUser->fields() : m_defaultProfile;
    std::vector<ProfileFieldUpdate> changes;
    for (uint32_t id = 0; id < ProfileFieldTable::fieldCount; ++id) {
        // The avatar id is not the profile editor's to change.
        if (id == FriendsUser::avatarField)
            continue;
        if (ProfileFieldTable::equal(table.field(id), current.field(id)))
            continue;
        ProfileFieldUpdate change;
        change.id = id;
        change.value = unsharedCopy(table.field(id));
        changes.push_back(change);
    }
    // Nothing is sent when no field differs, or when only the avatar id does.
    if (changes.empty())
        return;
    if (m_ownUser)
        m_ownUser->assignFields(unsharedCopy(table));
    // Held over both the send and the registration, so that the id is in the pending list before
    // its answer is handled.
    auto hold = m_client.hold();
    const uint32_t id = m_client.updateProfile(changes);
    m_requests.add(updateProfileKind, id, nullptr);
}

void OwnAccount::clear()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    clearLocked();
}

// The caller holds m_lock. Devices go first because each was built with a raw pointer to the user.
// The user id, device id and device name are kept.
void OwnAccount::clearLocked()
{
    m_devices.clear();
    m_ownUser.reset();
}

void OwnAccount::onLoginResult(uint32_t, const UserUpdate& answer, int64_t deviceId, const os::String& deviceName,
                               const os::String&)
{
    const UserUpdate user = unsharedCopy(answer);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_userId = user.userId;
    m_deviceId = deviceId;
    // The devices of the previous login belong to its user.
    clearLocked();
    m_ownUser.reset(new FriendsUser(user, avatarFiles()));
    for (const DeviceUpdate& entry : user.devices) {
        auto* device = new FriendsDevice(entry, m_ownUser.get());
        // A repeated device id destroys the earlier object: with id 5 listed twice, the second
        // entry stays and is linked to the user once, in the loop below.
        m_devices.insert_or_assign(entry.deviceId, os::OwnedPtr<FriendsDevice>(device));
    }
    // Linked after the map settled, so that a repeated id leaves no stale entry behind.
    for (auto& [id, device] : m_devices)
        m_ownUser->addDevice(device.get());
    m_deviceName = os::String::detachCopy(deviceName);
    const ProfileField& avatar = m_ownUser->fields().field(FriendsUser::avatarField);
    // Asks for the picture in size classes 0, 1 and 2, but only when the profile names an avatar.
    if (avatar.isSet && !avatar.text.isEmpty()) {
        for (uint8_t sizeClass = 0; sizeClass < 3; ++sizeClass)
            m_host.requestAvatar(m_userId, avatar.text, sizeClass);
    }
}

void OwnAccount::onOwnDevicesPositions(const std::vector<DevicePosition>& positions, const std::vector<int64_t>&)
{
    // The lock is handed over rather than taken here, and listeners are told after the call
    // returns.
    applyDevicePositions(positions, m_lock, m_devices, m_tasks, m_host);
    m_listeners.notify([](OwnAccountListener& listener) { listener.positionsChanged(); });
    m_host.requestMapRedraw();
}

void OwnAccount::onOwnDevicesPresence(const std::vector<int64_t>& offline, const std::vector<int64_t>& online)
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Offline ids are applied first, so an id in both lists ends online. Ids of unknown
        // devices are skipped.
        for (int64_t id : offline) {
            auto found = m_devices.find(id);
            if (found != m_devices.end())
                found->second->setOnline(false);
        }
        for (int64_t id : online) {
            auto found = m_devices.find(id);
            if (found != m_devices.end())
                found->second->setOnline(true);
        }
    }
    // Outside the lock's block, and sent even when no device matched.
    m_listeners.notify([](OwnAccountListener& listener) { listener.presenceChanged(); });
    m_host.requestMapRedraw();
}

}
