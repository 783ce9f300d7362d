#include "map/ValueDictionary.h"

#include "os/core/FastMath.h"
#include "os/io/BitReader.h"
#include "os/io/BitWriter.h"

namespace {

// The value width and count of a stored dictionary; false when they cannot be right.
bool readCounts(os::BitReader& reader, bool withWidth, uint32_t& width, uint32_t& count)
{
    width = withWidth ? reader.read(6) : 32;
    count = reader.read(16);
    return width <= 32 && uint64_t(count) * width <= uint64_t(reader.bitsLeft());
}

}

bool ValueDictionary::read(os::BitReader& reader, bool withWidth)
{
    clear();
    uint32_t width = 0;
    uint32_t count = 0;
    if (!readCounts(reader, withWidth, width, count) || !m_values.reserve(count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        m_values.push_back(reader.read(width));
    m_valueWidth = width;
    updateWidths();
    return true;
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

void ValueDictionary::write(os::BitWriter& writer, bool withWidth) const
{
    if (withWidth)
        writer.write(6, m_valueWidth);
    writer.write(16, m_values.size());
    for (uint32_t v : m_values)
        writer.write(withWidth ? m_valueWidth : 32, v);
}

bool ValueDictionary::writeIndex(os::BitWriter& writer, uint32_t value) const
{
    uint32_t index = 0;
    if (!m_values.indexOf(value, index))
        return false;
    writer.write(m_indexBits, index);
    return true;
}

bool ValueDictionary::add(uint32_t value)
{
    if (m_values.size() >= 0xFFFF || !m_values.push_back(value))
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
    m_indexBits = m_values.size() > 1 ? os::highestBit(m_values.size() - 1) : 0;
}
