#pragma once

#include "os/core/Vector.h"

#include <cstdint>

namespace os {
class BitReader;
class BitWriter;
}

// A stored table of 32-bit values that coded fields index: an optional 6-bit value width
// (32 when not stored), a 16-bit count and the values.
class ValueDictionary {
public:
    // Reads a stored dictionary; false (and the dictionary empty) for a stored width above
    // 32 or more values than the stream holds.
    bool read(os::BitReader& reader, bool withWidth);
    // Moves the reader over a stored dictionary as read would; mode 1 has the width
    // stored. False where read would refuse it.
    static bool skip(os::BitReader& reader, uint32_t mode);
    // Reads an index of indexBits bits; the value there, 0 when out of range.
    uint32_t lookup(os::BitReader& reader) const;

    // Writes the dictionary as read takes it back.
    void write(os::BitWriter& writer, bool withWidth) const;
    // Writes the index of the value in the index width; false when the value is not in it.
    bool writeIndex(os::BitWriter& writer, uint32_t value) const;

    // Appends a value; false when memory runs out.
    bool add(uint32_t value);
    void clear();

    uint32_t indexBits() const { return m_indexBits; }
    uint32_t valueWidth() const { return m_valueWidth; }
    uint32_t count() const { return m_values.size(); }
    uint32_t value(uint32_t index) const { return index < m_values.size() ? m_values[index] : 0; }

private:
    void updateWidths();

    os::Vector<uint32_t> m_values;
    uint32_t m_valueWidth = 32;
    uint32_t m_indexBits = 0;
};
