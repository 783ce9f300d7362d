#pragma once

#include "services/friends/FriendsRecords.h"

#include "gfx/geometry/Point.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

class AvatarFiles;

namespace os {
class Translator;
}

namespace friends {

// What the map says about a point: a description from the map objects around it, and the
// nearest city within a distance.
class PlaceDescriber {
public:
    virtual ~PlaceDescriber() = default;
    virtual os::String describePoint(const gfx::Point& point) = 0;
    virtual bool nearestCity(const gfx::Point& point, float metres, os::String& name, gfx::Point& at) = 0;
};

// The last known place of a device, and the place shown for it: an exact position at
// once, a rough one named after the nearest city within 50 km once described. The text is
// made again only when the device moved more than 100 m from where it was described.
class FriendsPlace {
public:
    enum Kind : uint32_t { none = 0, rough = 1, exact = 2 };
    static constexpr float describeAgainMetres = 100.0f;
    static constexpr float cityMetres = 50000.0f;

    void reset() { *this = FriendsPlace(); }
    void setPosition(const gfx::Point& point, uint32_t time, bool isRough);
    bool movedFar() const;
    void describe(PlaceDescriber& describer, os::Translator& translator);

    const gfx::Point& point() const { return m_point; }
    uint32_t kind() const { return m_kind; }
    uint32_t time() const { return m_time; }
    const os::String& text() const { return m_text; }
    const gfx::Point& shownPoint() const { return m_shownPoint; }
    uint32_t shownKind() const { return m_shownKind; }
    uint32_t shownTime() const { return m_shownTime; }

private:
    gfx::Point m_point;
    uint32_t m_kind = none;
    uint32_t m_time = 0;
    os::String m_text;
    gfx::Point m_describedAt;
    gfx::Point m_shownPoint;
    uint32_t m_shownKind = none;
    uint32_t m_shownTime = 0;
};

class FriendsUser;

class FriendsDevice {
public:
    FriendsDevice(const DeviceUpdate& update, FriendsUser* owner);

    void applyUpdate(const DeviceUpdate& update);
    void setOnline(bool online) { m_online = online; }
    void setCustomName(const os::String& name) { m_customName = name; }
    // The custom name when there is one, else the name.
    const os::String& displayName() const { return m_customName.length() ? m_customName : m_name; }
    bool isOnline() const { return m_online; }

    int64_t id() const { return m_id; }
    FriendsUser* owner() const { return m_owner; }
    FriendsPlace& place() { return m_place; }
    uint32_t status() const { return m_status; }

private:
    int64_t m_id;
    FriendsUser* m_owner;
    FriendsPlace m_place;
    bool m_online = false;
    os::String m_name;
    os::String m_customName;
    uint32_t m_status = 0;
};

using FriendsDeviceMap = std::unordered_map<int64_t, os::OwnedPtr<FriendsDevice>>;

class FriendsServiceHost;
class FriendsTaskQueue;

// Moves the known devices to their reported positions (unknown ids are skipped), then queues
// their place texts for the application thread, since describing a place reads the map.
void applyDevicePositions(const std::vector<DevicePosition>& positions, std::recursive_mutex& lock,
                          FriendsDeviceMap& devices, FriendsTaskQueue& tasks, FriendsServiceHost& host);

// The CRC-32 of the text's UTF-16 code units as little-endian bytes; 0 for an empty text.
uint32_t avatarKeyOf(const os::String& avatar);

class FriendsUser {
public:
    static constexpr uint32_t avatarField = 3;
    static constexpr uint32_t nickField = 0;

    // The avatar files (may be null) lose the pictures of a key that changes.
    FriendsUser(const UserUpdate& update, AvatarFiles* avatars);

    void applyUpdate(const UserUpdate& update);
    void applyFields(bool replace, const std::vector<ProfileFieldUpdate>& changes);
    void assignFields(const ProfileFieldTable& table);
    void refreshAvatarKey();
    void setCustomName(const os::String& name) { m_customName = name; }
    void addDevice(FriendsDevice* device) { m_devices.push_back(device); }
    void removeDevice(FriendsDevice* device);
    void clearDevices() { m_devices.clear(); }
    const std::vector<FriendsDevice*>& devices() const { return m_devices; }
    // The custom name when there is one, else the nick (which may be empty).
    const os::String& displayName() const;
    bool isOnline() const { return m_online; }
    void setOnline(bool online) { m_online = online; }
    bool isMarked() const { return m_marked; }
    void setMarked(bool marked) { m_marked = marked; }
    uint32_t status() const { return m_status; }
    void setStatus(uint32_t status) { m_status = status; }
    uint32_t id() const { return m_id; }
    uint32_t avatarKey() const { return m_avatarKey; }
    const ProfileFieldTable& fields() const { return m_fields; }

private:
    uint32_t m_id;
    uint32_t m_avatarKey = 0;
    ProfileFieldTable m_fields;
    std::vector<FriendsDevice*> m_devices;
    os::String m_customName;
    bool m_online = false;
    uint32_t m_status = 2;
    bool m_marked = false;
    AvatarFiles* m_avatars;
};

}
