/*
 * Writes message records to the talks file and reads them back. write and read must handle the
 * same fields in the same order, since nothing in the bytes names them; both leave the texts to
 * writeText and readText. The readers work on a cursor, fill local values first and touch the
 * caller's output only on success, so a failed read changes neither the output nor the cursor
 * position.
 */
#include "services/talks/FriendsDataRecord.h"

#include "os/io/ByteCursor.h"
#include "os/io/DataWriter.h"

namespace talks {

void FriendsDataRecord::writeText(os::DataWriter& writer, const os::String& text)
{
    const uint32_t count = text.length();
    // Low byte first throughout: "Hi" becomes 02 00 00 00 48 00 69 00.
    std::vector<uint8_t> bytes(4 + size_t(count) * 2);
    for (int i = 0; i < 4; ++i)
        bytes[size_t(i)] = uint8_t(count >> (8 * i));
    const os::Char* units = text.c_str();
    for (uint32_t i = 0; i < count; ++i) {
        bytes[4 + 2 * size_t(i)] = uint8_t(units[i]);
        bytes[5 + 2 * size_t(i)] = uint8_t(units[i] >> 8);
    }
    writer.write(bytes.data(), uint32_t(bytes.size()));
}

bool FriendsDataRecord::readText(os::ByteCursor& cursor, os::String& out)
{
    const size_t start = cursor.position();
    uint32_t count = 0;
    const uint8_t* bytes = nullptr;
    // The product is taken in 64 bits: in 32 bits a count of 0x80000000 would double to 0 and pass
    // the check.
    if (!cursor.tryU32(count) || uint64_t(count) * 2 > cursor.remaining() || !cursor.tryTake(bytes, size_t(count) * 2)) {
        cursor.seek(start);
        return false;
    }
    os::String text;
    if (count > 0) {
        text.resize(count);
        os::Char* units = text.at(0);
        for (uint32_t i = 0; i < count; ++i)
            units[i] = os::Char(bytes[2 * size_t(i)] | bytes[2 * size_t(i) + 1] << 8);
    }
    out = std::move(text);
    return true;
}

FriendsDataRecord FriendsDataRecord::unshared() const
{
    FriendsDataRecord copy = *this;
    // The plain copy may still share its text buffers with this record; a text field added later
    // needs the same detaching.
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
    // Must come first: size - offset is unsigned and would wrap to a huge length.
    if (offset > size)
        return false;
    os::ByteCursor cursor(bytes + offset, size - offset);
    if (!read(cursor, out))
        return false;
    // The cursor started at offset, so its position is the length of the record: 25 bytes with
    // empty texts and no point, 33 with a point.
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
    // The chain stops at the first field that is cut short; the point is expected only after a
    // flag of exactly 1.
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
