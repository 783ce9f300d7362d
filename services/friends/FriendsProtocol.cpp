/*
 * Turns the body of one answer into records and passes them to the registered handlers. onPacket
 * copies the payload into memory, and parseResponse picks the field layout by type and reads it
 * through a BodyReader, whose cursor reports a short body through throwFriendsPacket. The cases
 * that call handlers read their fields first, so a body that fails halfway has no effect on them.
 * Entry counts are compared with the bytes left before they size a vector. The records are locals
 * of parseResponse, passed on for the length of the call.
 */
#include "services/friends/FriendsProtocol.h"

#include "services/friends/FriendsResponseHandler.h"
#include "services/session/PacketInputStream.h"
#include "services/session/SessionExceptions.h"

#include "os/io/ByteCursor.h"
#include "os/text/TextConversion.h"

#include <algorithm>

namespace friends {

namespace {

// A friends answer that cannot be read: the session drops the packet.
class FriendsPacketException : public session::PacketParsingException {
public:
    os::String message() const override { return os::String(u"IO exception"); }
};

// Serves both as the cursor's failure callback and for the checks made here; it must not return,
// because the code after those checks relies on them having passed.
[[noreturn]] void throwFriendsPacket()
{
    throw FriendsPacketException();
}

// Little-endian fields of a fixed-size record taken whole (and bounds-checked) from the cursor.
uint32_t le32(const uint8_t* p)
{
    // Built byte by byte, so neither the host's byte order nor the alignment of p matters: 01 02
    // 00 00 gives 513. The bytes are widened to uint32_t before the shift, which keeps a high top
    // byte out of the sign bit of an int.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t le64(const uint8_t* p)
{
    // The low half comes first, in the same byte order as le32; p must have eight readable bytes.
    return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
}

// The body of one answer, read field by field; running past its end throws.
class BodyReader {
public:
    BodyReader(const uint8_t* data, size_t size)
        : m_cursor(data, size, throwFriendsPacket)
    {
    }
    uint8_t u8() { return m_cursor.u8(); }
    uint16_t u16() { return m_cursor.u16(); }
    uint32_t u32() { return m_cursor.u32(); }
    int32_t i32() { return m_cursor.i32(); }
    int64_t i64() { return int64_t(m_cursor.u64()); }
    // Just the value 1 counts as true; 2 or 255 reads as false, the same as 0.
    bool flag() { return u8() == 1; }
    const uint8_t* take(size_t count) { return m_cursor.take(count); }
    gfx::Point point()
    {
        gfx::Point p;
        p.x = i32();
        p.y = i32();
        return p;
    }
    os::String text()
    {
        // The prefix counts UTF-8 bytes, not characters: "é" arrives with a count of 2. take
        // checks the bounds before the conversion sees the bytes, and an empty text skips the
        // conversion.
        const uint16_t count = u16();
        const uint8_t* bytes = m_cursor.take(count);
        os::String out;
        if (count)
            os::fromUtf8(out, reinterpret_cast<const char*>(bytes), count);
        return out;
    }
    // A count of entries of at least minimum bytes each must fit the bytes left.
    uint32_t count(uint32_t n, uint32_t minimum)
    {
        // The product is formed in 64 bits: n = 0x80000000 with a minimum of 2 would wrap to 0 in
        // 32 bits and pass. The check is a lower bound, so entries of variable length are still
        // checked by the cursor as they are read.
        if (uint64_t(n) * minimum > m_cursor.remaining())
            throwFriendsPacket();
        return n;
    }
    ProfileField value(uint32_t id)
    {
        // The wire carries no type tag: the id alone decides how many bytes the value takes. The
        // table of forms must therefore agree with the sender, or the fields after this one would
        // be read from the wrong place.
        ProfileField field;
        field.isSet = true;
        switch (ProfileFieldTable::formOf(id)) {
        case ProfileFieldTable::Form::flag:
            field.flag = flag();
            break;
        case ProfileFieldTable::Form::number:
            field.number = i32();
            break;
        case ProfileFieldTable::Form::text:
            field.text = text();
            break;
        }
        return field;
    }
    // u32 n, then {u8 id; value}.
    ProfileFieldTable fieldTable()
    {
        ProfileFieldTable table;
        // The smallest entry is an id byte and a one-byte flag.
        const uint32_t n = count(u32(), 2);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t id = u8();
            table.set(id, value(id));
        }
        return table;
    }
    std::vector<DeviceEntry> deviceEntries()
    {
        // An entry takes at least 10 bytes: 8 for the id and 2 for the length of the name.
        std::vector<DeviceEntry> out(count(u16(), 10));
        for (DeviceEntry& entry : out) {
            entry.deviceId = i64();
            entry.name = text();
        }
        return out;
    }
    MessageItem message()
    {
        MessageItem item;
        talks::FriendsDataRecord& record = item.record;
        // u64 id, u32 time, u8 read state, u8 direction, u32 peer: one bounds check for the 18 bytes.
        const uint8_t* head = take(18);
        // The offsets follow from the field sizes: id at 0, time at 8, read state at 12, direction
        // at 13, peer at 14. Changing a field means moving those after it and the 18 above.
        record.messageId = le64(head);
        // Widened from an unsigned value, so times from 0x80000000 upwards stay positive.
        record.time = os::DateTime(int64_t(le32(head + 8)));
        const uint8_t readState = head[12];
        // Read state 1, or a value above 2, sets neither flag.
        if (readState == 0)
            record.flags |= talks::FriendsDataRecord::unread;
        else if (readState == 2)
            record.flags |= talks::FriendsDataRecord::thirdState;
        if (head[13] == 0)
            record.flags |= talks::FriendsDataRecord::incoming;
        item.peerUserId = le32(head + 14);
        // Two texts follow the fixed part, and extraText is the first; swapping the reads would
        // swap the texts without an error.
        record.extraText = text();
        record.text = text();
        // The eight position bytes are there only after a 1; otherwise the next message starts
        // here.
        if (u8() == 1) {
            const uint8_t* at = take(8);
            record.hasPosition = true;
            record.position.x = int32_t(le32(at));
            record.position.y = int32_t(le32(at + 4));
        }
        return item;
    }
    std::vector<MessageItem> messages()
    {
        // 8 + 4 + 1 + 1 + 4 + 2 + 2 + 1 bytes at the least.
        const uint32_t n = count(u32(), 23);
        std::vector<MessageItem> out;
        out.reserve(n);
        for (uint32_t i = 0; i < n; ++i)
            out.push_back(message());
        return out;
    }
    void positions(std::vector<DevicePosition>& out, std::vector<int64_t>& removed)
    {
        // A removed device is the shortest entry, 8 bytes of id and the state. The others have 12
        // more, which the cursor checks during the loop. The cast loses nothing, as count returns
        // the number it was given.
        const uint16_t n = uint16_t(count(u16(), 9));
        for (uint32_t i = 0; i < n; ++i) {
            const int64_t id = i64();
            const uint8_t state = u8();
            // State 2 ends the entry: reading a point here would eat into the next device. State 1
            // marks a rough position, and other states an ordinary one.
            if (state == 2) {
                removed.push_back(id);
                continue;
            }
            DevicePosition position;
            position.deviceId = id;
            position.point = point();
            position.time = int32_t(u32());
            position.rough = state == 1;
            out.push_back(position);
        }
    }
    void presence(std::vector<int64_t>& offline, std::vector<int64_t>& online)
    {
        // Entries have a fixed 9 bytes, an id and a state. A state of 1 goes to online and the
        // rest to offline, so an id lands in one list per entry.
        const uint16_t n = uint16_t(count(u16(), 9));
        for (uint32_t i = 0; i < n; ++i) {
            const int64_t id = i64();
            (u8() == 1 ? online : offline).push_back(id);
        }
    }

private:
    os::ByteCursor m_cursor;
};

ProfileFieldUpdate fieldChange(BodyReader& reader)
{
    // An entry is an id, a clear byte and, unless that byte is 1, the value. A clear thus takes
    // two bytes, which is the minimum userEntry uses for its field count.
    ProfileFieldUpdate change;
    change.id = reader.u8();
    if (reader.u8() == 1) {
        // A clear carries the unset value.
        return change;
    }
    change.value = reader.value(change.id);
    return change;
}

// A user entry of a friends update; false for an unknown operation, which ends the list.
bool userEntry(BodyReader& reader, std::vector<UserUpdate>& updates, std::vector<uint32_t>& removed)
{
    const uint32_t userId = reader.u32();
    const uint8_t operation = reader.u8();
    // A removal is complete after its five bytes, the user id and the operation.
    if (operation == 1) {
        removed.push_back(userId);
        return true;
    }
    // The length of an unknown entry cannot be known, so there is no place to resume from; the
    // caller stops but still delivers the entries read before it.
    if (operation != 0)
        return false;
    UserUpdate update;
    update.userId = userId;
    // The parts present follow in the order of their bits. A mask of 5, for example, means a name
    // and then fields, with no status or device bytes between or after them.
    const uint8_t mask = reader.u8();
    update.hasName = mask & 1;
    update.hasStatus = mask & 2;
    update.hasFields = mask & 4;
    update.hasDevices = mask & 8;
    if (update.hasName)
        update.name = reader.text();
    if (update.hasStatus)
        update.status = reader.u8();
    if (update.hasFields) {
        // Any nonzero byte means replace here, unlike flag(), which accepts 1 alone.
        update.replaceFields = reader.u8() != 0;
        const uint32_t k = reader.count(reader.u32(), 2);
        for (uint32_t i = 0; i < k; ++i)
            update.fields.push_back(fieldChange(reader));
    }
    if (update.hasDevices) {
        update.replaceDevices = reader.u8() != 0;
        // A removed device needs 9 bytes, the id and a 1; other entries go on with a byte that
        // tells which parts follow.
        const uint16_t k = uint16_t(reader.count(reader.u16(), 9));
        for (uint32_t i = 0; i < k; ++i) {
            const int64_t deviceId = reader.i64();
            if (reader.u8() == 1) {
                update.removedDevices.push_back(deviceId);
                continue;
            }
            DeviceUpdate device;
            device.deviceId = deviceId;
            const uint8_t parts = reader.u8();
            device.hasStatus = parts & 1;
            device.hasName = parts & 2;
            device.hasCustomName = parts & 4;
            if (device.hasStatus) {
                const uint8_t status = reader.u8();
                // A device status of 2 is stored as 0; other values are kept as they came.
                device.status = status == 2 ? 0 : status;
            }
            if (device.hasName)
                device.name = reader.text();
            if (device.hasCustomName)
                device.customName = reader.text();
            // Added even when parts is 0, so that the handlers still learn of a device for which
            // just the id was sent.
            update.devices.push_back(device);
        }
    }
    updates.push_back(std::move(update));
    return true;
}

}

// An unknown handler changes nothing, and one that was added twice still gets its answers once.
// When called from a handler, the removal counts from the next answer: parseResponse is walking
// its copy, so the removed object must stay alive until that call returns.
void FriendsProtocol::removeHandler(FriendsResponseHandler* handler)
{
    auto found = std::find(m_handlers.begin(), m_handlers.end(), handler);
    if (found != m_handlers.end())
        m_handlers.erase(found);
}

void FriendsProtocol::onPacket(session::PacketInputStream& stream, uint8_t kind, uint8_t subKind, uint32_t payloadLength)
{
    // Reading the body whole keeps the parser within payloadLength, and an answer that is not
    // parsed, such as type 25, is still taken from the stream.
    std::vector<uint8_t> body(payloadLength);
    if (payloadLength)
        stream.read(body.data(), payloadLength);
    parseResponse(body.data(), body.size(), kind, subKind);
}

void FriendsProtocol::parseResponse(const uint8_t* data, size_t size, uint8_t kind, uint8_t type)
{
    if (kind != 1)
        throwFriendsPacket();
    BodyReader reader(data, size);
    // A copy, so that a handler that changes the list does not disturb the calls.
    const std::vector<FriendsResponseHandler*> handlers = m_handlers;
    switch (type) {
    case 1: {
        const uint32_t requestId = reader.u32();
        // The login answer is recast as an update of the own user, in the same record the friends
        // updates use. The status of 2 is set here and does not come from the wire.
        UserUpdate own;
        own.userId = reader.u32();
        own.hasStatus = true;
        own.status = 2;
        own.hasFields = true;
        const int64_t ownDevice = reader.i64();
        const os::String token = reader.text();
        const uint32_t n = reader.count(reader.u32(), 2);
        for (uint32_t i = 0; i < n; ++i) {
            // Login fields are an id and directly the value. There is no clear byte as in
            // fieldChange, so the two readers cannot be exchanged.
            ProfileFieldUpdate change;
            change.id = reader.u8();
            change.value = reader.value(change.id);
            own.fields.push_back(change);
        }
        own.hasDevices = true;
        os::String ownName;
        for (const DeviceEntry& entry : reader.deviceEntries()) {
            DeviceUpdate device;
            device.deviceId = entry.deviceId;
            device.hasName = true;
            device.name = entry.name;
            own.devices.push_back(device);
            // The own name is not sent separately but picked from the device list by id; it stays
            // empty when the list lacks the own device.
            if (entry.deviceId == ownDevice)
                ownName = entry.name;
        }
        for (FriendsResponseHandler* h : handlers)
            h->onLoginResult(requestId, own, ownDevice, ownName, token);
        return;
    }
    case 2: {
        const uint32_t requestId = reader.u32();
        const uint8_t status = reader.u8();
        for (FriendsResponseHandler* h : handlers)
            h->onRequestStatus(requestId, status);
        return;
    }
    case 3: {
        const bool complete = reader.u8() == 1;
        // Five bytes are the least userEntry consumes: a user id and an operation.
        const uint16_t n = uint16_t(reader.count(reader.u16(), 5));
        std::vector<UserUpdate> updates;
        std::vector<uint32_t> removed;
        for (uint32_t i = 0; i < n; ++i) {
            if (!userEntry(reader, updates, removed))
                break;
        }
        for (FriendsResponseHandler* h : handlers)
            h->onFriendsUpdate(complete, updates, removed);
        return;
    }
    case 8: {
        std::vector<int64_t> offlineDevices, onlineDevices;
        reader.presence(offlineDevices, onlineDevices);
        std::vector<uint32_t> offlineUsers, onlineUsers;
        // A second list follows the devices, this time of users: their ids have 4 bytes instead of
        // 8, hence the minimum of 5.
        const uint16_t m = uint16_t(reader.count(reader.u16(), 5));
        for (uint32_t i = 0; i < m; ++i) {
            const uint32_t id = reader.u32();
            (reader.u8() == 1 ? onlineUsers : offlineUsers).push_back(id);
        }
        for (FriendsResponseHandler* h : handlers)
            h->onFriendsPresence(offlineDevices, onlineDevices, offlineUsers, onlineUsers);
        return;
    }
    case 12: {
        // u64 device, i32 x, i32 y, u32 time, u8 rough: 21 bytes each, taken in one piece.
        std::vector<DevicePosition> positions(reader.count(reader.u16(), 21));
        // The count check has already shown that these bytes are there: 3 positions take 63. This
        // layout is fixed and has no state 2, so it cannot share reader.positions, where the state
        // comes before the point.
        const uint8_t* at = reader.take(positions.size() * 21);
        for (DevicePosition& position : positions) {
            position.deviceId = int64_t(le64(at));
            position.point.x = int32_t(le32(at + 8));
            position.point.y = int32_t(le32(at + 12));
            position.time = int32_t(le32(at + 16));
            position.rough = at[20] == 1;
            at += 21;
        }
        for (FriendsResponseHandler* h : handlers)
            h->onFriendsPositions(positions);
        return;
    }
    case 23: {
        const uint32_t requestId = reader.u32();
        const int64_t messageId = reader.i64();
        const uint32_t time = reader.u32();
        for (FriendsResponseHandler* h : handlers)
            h->onMessageAccepted(requestId, messageId, time);
        return;
    }
    case 24: {
        const std::vector<MessageItem> messages = reader.messages();
        for (FriendsResponseHandler* h : handlers)
            h->onIncomingMessages(messages);
        return;
    }
    case 25:
        return;
    case 29: {
        const uint32_t requestId = reader.u32();
        const std::vector<MessageItem> messages = reader.messages();
        for (FriendsResponseHandler* h : handlers)
            h->onMessages(requestId, messages);
        return;
    }
    case 31: {
        const uint32_t requestId = reader.u32();
        // A user id and the lengths of two texts make 4 + 2 + 2 = 8 bytes.
        std::vector<UserSearchItem> items(reader.count(reader.u32(), 8));
        for (UserSearchItem& item : items) {
            item.userId = reader.u32();
            item.first = reader.text();
            item.second = reader.text();
        }
        for (FriendsResponseHandler* h : handlers)
            h->onSearchResults(requestId, items);
        return;
    }
    case 33: {
        const uint32_t requestId = reader.u32();
        const ProfileFieldTable table = reader.fieldTable();
        for (FriendsResponseHandler* h : handlers)
            h->onUserProfile(requestId, table);
        return;
    }
    case 34: {
        std::vector<FriendsItem> list1, list0;
        std::vector<uint32_t> list2;
        // The minimum of 9 is an entry of list 2 with an empty name: three single bytes, the
        // 4-byte user id and the 2-byte length.
        const uint16_t n = uint16_t(reader.count(reader.u16(), 9));
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t list = reader.u8();
            FriendsItem item;
            item.direction = reader.u8();
            item.state = reader.u8();
            item.userId = reader.u32();
            item.name = reader.text();
            // Entries of list 2 end with the name and carry no text, so they must be left here
            // before the next read. Of their fields just the user id is passed on. List values
            // other than 1 and 2 go to list0.
            if (list == 2) {
                list2.push_back(item.userId);
                continue;
            }
            item.text = reader.text();
            (list == 1 ? list1 : list0).push_back(std::move(item));
        }
        for (FriendsResponseHandler* h : handlers)
            h->onFriendshipRequests(list1, list0, list2);
        return;
    }
    case 44: {
        const uint32_t requestId = reader.u32();
        // The smallest user is an id, an empty field table and an empty device list: 4 + 4 + 2
        // bytes.
        std::vector<UserInfo> users(reader.count(reader.u32(), 10));
        for (UserInfo& user : users) {
            user.userId = reader.u32();
            user.fields = reader.fieldTable();
            user.devices = reader.deviceEntries();
        }
        for (FriendsResponseHandler* h : handlers)
            h->onUsers(requestId, users);
        return;
    }
    // Both types share one body layout and differ in the handler method called.
    case 49:
    case 50: {
        std::vector<DevicePosition> positions;
        std::vector<int64_t> removed;
        reader.positions(positions, removed);
        for (FriendsResponseHandler* h : handlers) {
            if (type == 49)
                h->onPeoplePositions(positions, removed);
            else
                h->onOwnDevicesPositions(positions, removed);
        }
        return;
    }
    // The same list as the first half of type 8, without the users after it.
    case 54: {
        std::vector<int64_t> offline, online;
        reader.presence(offline, online);
        for (FriendsResponseHandler* h : handlers)
            h->onOwnDevicesPresence(offline, online);
        return;
    }
    default:
        throwFriendsPacket();
    }
}

}
