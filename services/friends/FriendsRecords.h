#pragma once

#include "services/talks/FriendsDataRecord.h"

#include "gfx/geometry/Point.h"
#include "os/core/String.h"
#include "os/text/DateTime.h"

#include <cstdint>
#include <vector>

namespace friends {

// The value of one profile field: a text, a flag or a number by the field's id.
struct ProfileField {
    os::String text;
    bool flag = false;
    int32_t number = -1;
    bool isSet = false;
};

// The 23 profile fields of a user, by id: 5 is a flag, 8 and 18 are numbers, the others
// texts. Ids outside 0..22 read as an unset field.
class ProfileFieldTable {
public:
    static constexpr uint32_t fieldCount = 23;
    enum class Form { text, flag, number };
    static Form formOf(uint32_t id);

    const ProfileField& field(uint32_t id) const;
    bool isSet(uint32_t id) const { return field(id).isSet; }
    // Marks the field set with the value; false for an id outside 0..22 (nothing changes).
    bool set(uint32_t id, const ProfileField& value);
    // A fresh value with the one member given, set.
    bool setText(uint32_t id, const os::String& text);
    bool setFlag(uint32_t id, bool flag);
    bool setNumber(uint32_t id, int32_t number);
    void clear(uint32_t id);
    // Equal set marks (unless ignored), texts, flags and numbers.
    static bool equal(const ProfileField& a, const ProfileField& b, bool withSetMark = true);

private:
    ProfileField m_fields[fieldCount];
};

struct ProfileFieldUpdate {
    uint32_t id = 0;
    // Unset: the change clears the field.
    ProfileField value;
};

struct DeviceUpdate {
    bool hasStatus = false;
    bool hasName = false;
    bool hasCustomName = false;
    int64_t deviceId = 0;
    os::String name;
    os::String customName;
    uint32_t status = 0;
};

struct UserUpdate {
    bool hasName = false;
    bool hasStatus = false;
    bool hasFields = false;
    bool hasDevices = false;
    uint32_t userId = 0;
    // The name the own user gave this user.
    os::String name;
    uint32_t status = 0;
    bool replaceFields = false;
    std::vector<ProfileFieldUpdate> fields;
    bool replaceDevices = false;
    std::vector<DeviceUpdate> devices;
    std::vector<int64_t> removedDevices;
};

struct DevicePosition {
    int64_t deviceId = 0;
    gfx::Point point;
    int32_t time = 0;
    bool rough = false;
};

struct UserSearchItem {
    uint32_t userId = 0;
    os::String first;
    os::String second;
};

// A message of a message list: the message record and the peer.
struct MessageItem {
    talks::FriendsDataRecord record;
    uint32_t peerUserId = 0xFFFFFFFF;
};

struct DeviceEntry {
    int64_t deviceId = 0;
    os::String name;
};

struct UserInfo {
    uint32_t userId = 0;
    ProfileFieldTable fields;
    std::vector<DeviceEntry> devices;
};

// An entry of a friendship request list (lists 0 and 1).
struct FriendsItem {
    uint8_t direction = 0;
    uint8_t state = 0;
    uint32_t userId = 0;
    os::String name;
    os::String text;
    int32_t requestId = -1;
};

struct PrivacyEntry {
    uint32_t userId = 0;
    uint8_t level = 0;
};

struct PositionReportData {
    bool hasPeriod = false;
    int32_t period = 0;
    bool hasPosition = false;
    uint8_t positionMode = 0;
    int32_t x = 0;
    int32_t y = 0;
    bool hasPublishMode = false;
    uint8_t publishMode = 0;
};

// Copies whose texts share nothing with the original's: what one thread hands to another
// (texts are counted without locks).
ProfileField unsharedCopy(const ProfileField& field);
ProfileFieldTable unsharedCopy(const ProfileFieldTable& table);
UserUpdate unsharedCopy(const UserUpdate& update);

}
