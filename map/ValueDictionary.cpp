/*
 * Packs a table of 32-bit values into a bit stream and back, and turns coded fields into values
 * through indexes of one fixed width. A table is filled by read or by repeated add, and both then
 * set the index width that lookup and writeIndex share. A coded field therefore has to be read
 * against the same values in the same order as it was written. readFrom, readAt and writeTo wrap a
 * byte stream around read and write.
 */
#include "map/ValueDictionary.h"

#include "os/core/FastMath.h"
#include "os/io/BitReader.h"
#include "os/io/BitWriter.h"
#include "os/io/InputStream.h"

namespace {

// The value width and count of a stored dictionary; false when they cannot be right.
bool readCounts(os::BitReader& reader, bool withWidth, uint32_t& width, uint32_t& count)
{
    width = withWidth ? reader.read(6) : 32;
    count = reader.read(16);
    // The product is taken in 64 bits and compared with what is left before read reserves memory:
    // 1,000 values of 12 bits need 12,000 bits.
    return width <= 32 && uint64_t(count) * width <= uint64_t(reader.bitsLeft());
}

}

bool ValueDictionary::read(os::BitReader& reader, bool withWidth, uint64_t* end)
{
    clear();
    uint32_t width = 0;
    uint32_t count = 0;
    if (!readCounts(reader, withWidth, width, count) || !m_values.reserve(count))
        return false;
    // Memory for count values is reserved above, so the appends are not checked one by one.
    for (uint32_t i = 0; i < count; ++i)
        m_values.push_back(reader.read(width));
    m_valueWidth = width;
    updateWidths();
    if (end)
        *end = reader.bytePosition();
    return true;
}

bool ValueDictionary::readFrom(os::InputStream& stream, bool withWidth, uint64_t* end)
{
    os::BitReader reader(stream, 0);
    return read(reader, withWidth, end);
}

bool ValueDictionary::readAt(os::InputStream& stream, uint32_t offset, bool withWidth)
{
    os::BitReader reader(stream, offset, 0);
    return read(reader, withWidth);
}

bool ValueDictionary::skip(os::BitReader& reader, uint32_t mode)
{
    uint32_t width = 0;
    uint32_t count = 0;
    if (!readCounts(reader, mode == 1, width, count))
        return false;
    // Whole words at a time: count x width reaches 65,535 x 32 bits.
    uint64_t bits = uint64_t(count) * width;
    while (bits > 0) {
        const uint32_t step = bits > 0x7FFFFFFF ? 0x7FFFFFFF : uint32_t(bits);
        reader.skip(step);
        bits -= step;
    }
    return true;
}

uint32_t ValueDictionary::lookup(os::BitReader& reader) const
{
    return value(reader.read(m_indexBits));
}

void ValueDictionary::write(os::BitWriter& writer, bool withWidth)
{
    uint32_t width = 32;
    if (withWidth) {
        // The width comes from the values as they are now, not from m_valueWidth, which clamp does
        // not update: 3, 9 and 200 take 8 bits each.
        uint32_t largest = 0;
        for (uint32_t v : m_values)
            largest = v > largest ? v : largest;
        width = os::highestBit(largest);
        writer.write(6, width);
    }
    writer.write(16, m_values.size());
    updateWidths();
    for (uint32_t v : m_values)
        writer.write(width, v);
}

bool ValueDictionary::writeTo(os::OutputStream& stream, bool withWidth)
{
    os::BitWriter writer(stream);
    write(writer, withWidth);
    return writer.flush();
}

bool ValueDictionary::writeIndex(os::BitWriter& writer, uint32_t value) const
{
    const uint32_t index = indexOf(value);
    if (index == absent)
        return false;
    writer.write(m_indexBits, index);
    return true;
}

uint32_t ValueDictionary::indexOf(uint32_t value) const
{
    for (uint32_t i = 0; i < m_values.size(); ++i) {
        if (m_values[i] == value)
            return i;
    }
    return absent;
}

void ValueDictionary::clamp(int32_t lo, int32_t hi)
{
    // A stored 0xFFFFFFFF compares as -1, so with lo 0 it becomes 0. Clamped entries may come out
    // equal, and indexOf then answers the first.
    for (uint32_t i = 0; i < m_values.size(); ++i) {
        const int32_t v = int32_t(m_values[i]);
        if (v < lo)
            m_values[i] = uint32_t(lo);
        else if (v > hi)
            m_values[i] = uint32_t(hi);
    }
}

bool ValueDictionary::add(uint32_t value)
{
    if (indexOf(value) != absent)
        return true;
    if (m_values.size() >= maxCount || !m_values.push_back(value))
        return false;
    // A dictionary built in memory stores the narrowest width that holds its values.
    uint32_t width = 0;
    for (uint32_t v : m_values) {
        const uint32_t bits = os::highestBit(v);
        if (bits > width)
            width = bits;
    }
    m_valueWidth = width;
    updateWidths();
    return true;
}

void ValueDictionary::clear()
{
    m_values.resize(0);
    m_valueWidth = 32;
    m_indexBits = 0;
}

void ValueDictionary::updateWidths()
{
    // Sized for the highest index, not the count: 5 values have highest index 4 and take 3 bits, 4
    // values take 2.
    m_indexBits = m_values.size() > 1 ? os::highestBit(m_values.size() - 1) : 0;
}
