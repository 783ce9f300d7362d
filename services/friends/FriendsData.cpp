/*
 * Holds the friends' users, devices and last known places, and applies the updates that arrive for
 * them. Updates are partial: flags tell which values they carry, and the rest stays as it was. A
 * new position is stored at once under the shared lock, while its place text is worked out in a
 * queued task. A change of avatar also removes the pictures stored for the old one.
 */
#include "services/friends/FriendsData.h"

#include "services/friends/FriendsNotices.h"
#include "services/friends/FriendsServiceHost.h"

#include "map/atlas/AtlasCoverageList.h"
#include "os/io/Crc32.h"
#include "os/io/FileSystem.h"
#include "os/text/Translator.h"
#include "skin/images/GeneratedPictures.h"

#include <algorithm>

namespace friends {

// An exact position is shown immediately, still with the old text. A rough one is only stored
// here; describe() decides when and where it is shown.
void FriendsPlace::setPosition(const gfx::Point& point, uint32_t time, bool isRough)
{
    m_point = point;
    m_time = time;
    m_kind = isRough ? rough : exact;
    if (!isRough) {
        m_shownPoint = point;
        m_shownTime = time;
        m_shownKind = m_kind;
    }
}

bool FriendsPlace::movedFar() const
{
    return mapUnitsDistanceMetres(m_describedAt, m_point) > describeAgainMetres;
}

// Does nothing until the point lies more than describeAgainMetres from the one last described.
// Storing m_describedAt makes the next call for the same point return at once.
void FriendsPlace::describe(PlaceDescriber& describer, os::Translator& translator)
{
    if (!movedFar())
        return;
    m_shownPoint = m_point;
    m_describedAt = m_point;
    m_shownTime = m_time;
    m_shownKind = m_kind;
    m_text = os::String();
    if (m_shownKind == exact) {
        m_text = describer.describePoint(m_point);
    } else if (m_shownKind == rough) {
        os::String city;
        gfx::Point at;
        // A rough position is shown at the nearest city within cityMetres and not at its own
        // coordinates; without such a city the point stays and the text falls back below.
        if (describer.nearestCity(m_point, cityMetres, city, at)) {
            m_text = city;
            m_shownPoint = at;
        }
    }
    if (m_text.length() == 0 && m_shownKind != none)
        m_text = translator.translate(u"Unknown place");
}

FriendsDevice::FriendsDevice(const DeviceUpdate& update, FriendsUser* owner)
    : m_id(update.deviceId)
    , m_owner(owner)
{
    applyUpdate(update);
}

// A name that is present but empty clears the old one; an absent name keeps it.
void FriendsDevice::applyUpdate(const DeviceUpdate& update)
{
    if (update.hasStatus)
        m_status = update.status;
    if (update.hasName)
        m_name = update.name;
    if (update.hasCustomName)
        m_customName = update.customName;
}

// Checksums the text as 16-bit units, low byte first, so the key does not depend on the machine's
// byte order: "A" is fed as 0x41, 0x00. Zero stands for no avatar.
uint32_t avatarKeyOf(const os::String& avatar)
{
    if (avatar.length() == 0)
        return 0;
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(avatar.length()) * 2);
    for (uint32_t i = 0; i < avatar.length(); ++i) {
        bytes.push_back(uint8_t(avatar.c_str()[i]));
        bytes.push_back(uint8_t(avatar.c_str()[i] >> 8));
    }
    return os::Crc32::compute(bytes.data(), bytes.size());
}

FriendsUser::FriendsUser(const UserUpdate& update, AvatarFiles* avatars)
    : m_id(update.userId)
    , m_avatars(avatars)
{
    if (update.hasName)
        m_customName = update.name;
    if (update.hasStatus)
        m_status = update.status;
    if (update.hasFields)
        applyFields(false, update.fields);
}

void FriendsUser::applyUpdate(const UserUpdate& update)
{
    if (update.hasName)
        m_customName = update.name;
    if (update.hasFields)
        applyFields(update.replaceFields, update.fields);
}

void FriendsUser::applyFields(bool replace, const std::vector<ProfileFieldUpdate>& changes)
{
    if (replace)
        m_fields = ProfileFieldTable();
    for (const ProfileFieldUpdate& change : changes) {
        if (change.value.isSet)
            m_fields.set(change.id, change.value);
        else
            m_fields.clear(change.id);
    }
    // Refreshed once, after all changes. If a replacing update carries the same avatar again, the
    // key ends up unchanged and the pictures stay; refreshing after the table was emptied would
    // delete them.
    refreshAvatarKey();
}

void FriendsUser::assignFields(const ProfileFieldTable& table)
{
    m_fields = table;
    refreshAvatarKey();
}

void FriendsUser::refreshAvatarKey()
{
    const uint32_t key = avatarKeyOf(m_fields.field(avatarField).text);
    // Nothing is removed when the avatar is the same or there was none before. Otherwise up to six
    // files go: three sizes under two names each.
    if (key != m_avatarKey && m_avatarKey != 0 && m_avatars) {
        // The friends pages keep a user's pictures under the user's id: those go too, or the
        // new avatar would count as already on the device and never be fetched.
        for (uint8_t size = 0; size < 3; ++size) {
            const uint16_t side = m_avatars->pictureSize(size);
            for (uint32_t name : {m_avatarKey, m_id}) {
                const os::Path path(m_avatars->picturePath(name, side));
                if (os::FileSystem::isRegularFileNoLink(path))
                    os::FileSystem::remove(path, false);
            }
        }
    }
    // Stored last, because the loop above still needs the old key to find the files.
    m_avatarKey = key;
}

void FriendsUser::removeDevice(FriendsDevice* device)
{
    auto found = std::find(m_devices.begin(), m_devices.end(), device);
    if (found != m_devices.end())
        m_devices.erase(found);
}

// The name the update gave wins over the profile's nick field; the result can be empty when
// neither is set.
const os::String& FriendsUser::displayName() const
{
    return m_customName.length() ? m_customName : m_fields.field(nickField).text;
}

// Positions of unknown devices are skipped. The lock is released before the task is queued.
void applyDevicePositions(const std::vector<DevicePosition>& positions, std::recursive_mutex& lock,
                          FriendsDeviceMap& devices, FriendsTaskQueue& tasks, FriendsServiceHost& host)
{
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (const DevicePosition& position : positions) {
            auto found = devices.find(position.deviceId);
            if (found != devices.end())
                found->second->place().setPosition(position.point, uint32_t(position.time), position.rough);
        }
    }
    // The task holds references, so the lock, the device map and the host must outlive it. It
    // visits all devices, but describe() returns early for those that have not moved far. Without
    // a describer nothing is marked as described, so a later task can catch up.
    tasks.queue([&lock, &devices, &host] {
        PlaceDescriber* describer = host.placeDescriber();
        if (!describer)
            return;
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (auto& [id, device] : devices)
            device->place().describe(*describer, os::Translator::instance());
    });
}

}
