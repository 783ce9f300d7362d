/*
 * Reads values, byte runs and sub-ranges from a block of memory with a bounds check before each
 * access. The try forms report a failed check by returning false and leave the position and the
 * output as they were; the plain forms wrap them and turn that false into a call of overrun, which
 * throws. Sequential reads move the position through advance or tryTake, while the range methods
 * address the block from its start. Cursors cut from this one carry the same overrun handler.
 */
#include "os/io/ByteCursor.h"

#include "os/core/ByteOrder.h"
#include "os/io/IOExceptions.h"

#include <cstring>

namespace os {

// Null data counts as size 0 whatever size was passed. The bytes are not copied, so they must
// outlive the cursor as well as the pointers and cursors taken from it.
ByteCursor::ByteCursor(const void* data, size_t size, OverrunHandler onOverrun)
    : m_data(static_cast<const uint8_t*>(data)), m_size(data != nullptr ? size : 0),
      m_onOverrun(onOverrun)
{
}

// Does not return: a handler may throw an exception of its own, and if it comes back or there is
// none, EOFException is thrown. The plain readers rely on this, as they would otherwise return
// their zero value after a failed read.
void ByteCursor::overrun() const
{
    if (m_onOverrun != nullptr)
        m_onOverrun();
    throw EOFException();
}

// Returns the start of the next count bytes and steps over them, or null with the position
// unchanged when too few are left.
const uint8_t* ByteCursor::advance(size_t count)
{
    if (!has(count))
        return nullptr;
    const uint8_t* p = m_data + m_position;
    m_position += count;
    return p;
}

bool ByteCursor::trySeek(size_t position)
{
    // A position equal to the size is accepted and leaves the cursor at the end.
    if (position > m_size)
        return false;
    m_position = position;
    return true;
}

void ByteCursor::seek(size_t position)
{
    if (!trySeek(position))
        overrun();
}

bool ByteCursor::trySkip(size_t count)
{
    if (!has(count))
        return false;
    m_position += count;
    return true;
}

void ByteCursor::skip(size_t count)
{
    if (!trySkip(count))
        overrun();
}

bool ByteCursor::tryU8(uint8_t& value)
{
    const uint8_t* p = advance(1);
    if (p == nullptr)
        return false;
    value = p[0];
    return true;
}

bool ByteCursor::tryU16(uint16_t& value)
{
    const uint8_t* p = advance(2);
    if (p == nullptr)
        return false;
    value = loadU16(p);
    return true;
}

bool ByteCursor::tryU32(uint32_t& value)
{
    const uint8_t* p = advance(4);
    if (p == nullptr)
        return false;
    value = loadU32(p);
    return true;
}

bool ByteCursor::tryU64(uint64_t& value)
{
    const uint8_t* p = advance(8);
    if (p == nullptr)
        return false;
    value = loadU64(p);
    return true;
}

bool ByteCursor::tryU16BE(uint16_t& value)
{
    const uint8_t* p = advance(2);
    if (p == nullptr)
        return false;
    value = loadU16BE(p);
    return true;
}

bool ByteCursor::tryU32BE(uint32_t& value)
{
    const uint8_t* p = advance(4);
    if (p == nullptr)
        return false;
    value = loadU32BE(p);
    return true;
}

bool ByteCursor::tryBytes(void* out, size_t count)
{
    // On a cursor over null data, advance(0) gives null, which would look like a failure below.
    // Returning early also leaves out untouched, so it may be null for an empty read.
    if (count == 0)
        return true;
    const uint8_t* p = advance(count);
    if (p == nullptr)
        return false;
    std::memcpy(out, p, count);
    return true;
}

bool ByteCursor::tryTake(const uint8_t*& out, size_t count)
{
    if (!has(count))
        return false;
    // An empty range of a null cursor stays null rather than pointing at offset 0.
    out = m_data != nullptr ? m_data + m_position : nullptr;
    m_position += count;
    return true;
}

bool ByteCursor::trySub(ByteCursor& out, size_t count)
{
    const uint8_t* p = nullptr;
    if (!tryTake(p, count))
        return false;
    // The new cursor starts at its own position 0 and cannot read beyond count, while this one
    // already stands behind the range.
    out = ByteCursor(p, count, m_onOverrun);
    return true;
}

uint8_t ByteCursor::u8()
{
    uint8_t value = 0;
    if (!tryU8(value))
        overrun();
    return value;
}

uint16_t ByteCursor::u16()
{
    uint16_t value = 0;
    if (!tryU16(value))
        overrun();
    return value;
}

uint32_t ByteCursor::u32()
{
    uint32_t value = 0;
    if (!tryU32(value))
        overrun();
    return value;
}

uint64_t ByteCursor::u64()
{
    uint64_t value = 0;
    if (!tryU64(value))
        overrun();
    return value;
}

int8_t ByteCursor::i8()
{
    // The same bits taken as signed: 0xFF becomes -1. The wider signed readers work alike.
    return static_cast<int8_t>(u8());
}

int16_t ByteCursor::i16()
{
    return static_cast<int16_t>(u16());
}

int32_t ByteCursor::i32()
{
    return static_cast<int32_t>(u32());
}

int64_t ByteCursor::i64()
{
    return static_cast<int64_t>(u64());
}

uint16_t ByteCursor::u16BE()
{
    uint16_t value = 0;
    if (!tryU16BE(value))
        overrun();
    return value;
}

uint32_t ByteCursor::u32BE()
{
    uint32_t value = 0;
    if (!tryU32BE(value))
        overrun();
    return value;
}

void ByteCursor::bytes(void* out, size_t count)
{
    if (!tryBytes(out, count))
        overrun();
}

const uint8_t* ByteCursor::take(size_t count)
{
    const uint8_t* p = nullptr;
    if (!tryTake(p, count))
        overrun();
    return p;
}

ByteCursor ByteCursor::sub(size_t count)
{
    ByteCursor out;
    if (!trySub(out, count))
        overrun();
    return out;
}

// The offset counts from the start of the data, not from the position, which stays where it is.
// With size 10, offset 8 and length 3 the call fails, because 3 exceeds the 2 bytes left.
bool ByteCursor::tryRange(ByteCursor& out, size_t offset, size_t length) const
{
    // Written so that no sum can wrap: offset first, then the length against what is left.
    if (offset > m_size || length > m_size - offset)
        return false;
    out = ByteCursor(m_data != nullptr ? m_data + offset : nullptr, length, m_onOverrun);
    return true;
}

ByteCursor ByteCursor::range(size_t offset, size_t length) const
{
    ByteCursor out;
    if (!tryRange(out, offset, length))
        overrun();
    return out;
}

}
