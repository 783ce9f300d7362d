#include "services/talks/FriendsDataRecord.h"

#include "os/io/ByteCursor.h"
#include "os/io/DataWriter.h"

namespace talks {

void FriendsDataRecord::writeText(os::DataWriter& writer, const os::String& text)
{
    writer.writeInt32(int32_t(text.length()));
    for (uint32_t i = 0; i < text.length(); ++i)
        writer.writeInt16(text.c_str()[i]);
}

bool FriendsDataRecord::readText(os::ByteCursor& cursor, os::String& out)
{
    const size_t start = cursor.position();
    uint32_t count = 0;
    if (!cursor.tryU32(count) || uint64_t(count) * 2 > cursor.remaining()) {
        cursor.seek(start);
        return false;
    }
    std::vector<os::Char> units(count);
    for (uint32_t i = 0; i < count; ++i)
        units[i] = os::Char(cursor.u16());
    out = os::String(units.data(), count);
    return true;
}

FriendsDataRecord FriendsDataRecord::unshared() const
{
    FriendsDataRecord copy = *this;
    copy.extraText = os::String::detachCopy(extraText);
    copy.text = os::String::detachCopy(text);
    return copy;
}

void FriendsDataRecord::write(os::DataWriter& writer) const
{
    writer.writeInt32(int32_t(flags));
    writer.writeInt64(int64_t(messageId));
    writer.writeInt32(int32_t(time.isValid() ? time.toTimeT() : 0));
    writeText(writer, extraText);
    writeText(writer, text);
    const uint8_t flag = hasPosition ? 1 : 0;
    writer.write(&flag, 1);
    if (hasPosition) {
        writer.writeInt32(position.x);
        writer.writeInt32(position.y);
    }
}

bool FriendsDataRecord::read(const uint8_t* bytes, size_t size, size_t& offset, FriendsDataRecord& out)
{
    if (offset > size)
        return false;
    os::ByteCursor cursor(bytes + offset, size - offset);
    if (!read(cursor, out))
        return false;
    offset += cursor.position();
    return true;
}

bool FriendsDataRecord::read(os::ByteCursor& cursor, FriendsDataRecord& out)
{
    const size_t start = cursor.position();
    FriendsDataRecord record;
    uint32_t seconds = 0;
    uint64_t id = 0;
    uint8_t flag = 0;
    uint32_t x = 0, y = 0;
    const bool complete = cursor.tryU32(record.flags) && cursor.tryU64(id) && cursor.tryU32(seconds) &&
                          readText(cursor, record.extraText) && readText(cursor, record.text) && cursor.tryU8(flag) &&
                          (flag != 1 || (cursor.tryU32(x) && cursor.tryU32(y)));
    if (!complete) {
        cursor.seek(start);
        return false;
    }
    record.messageId = id;
    record.time = os::DateTime(int64_t(seconds));
    record.hasPosition = flag == 1;
    if (record.hasPosition)
        record.position = gfx::Point {int32_t(x), int32_t(y)};
    record.requestId = -1;
    out = std::move(record);
    return true;
}

}
