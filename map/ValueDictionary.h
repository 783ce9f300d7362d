#pragma once

#include "os/core/Vector.h"

#include <cstdint>

namespace os {
class BitReader;
class BitWriter;
class InputStream;
class OutputStream;
}

// A stored table of distinct 32-bit values that coded fields index: an optional 6-bit value
// width W (the bit length of the largest value; 32 when not stored), a 16-bit count and
// the values in W bits each. An index is (count - 1)'s bit length wide, 0 for one value.
class ValueDictionary {
public:
    static constexpr uint32_t maxCount = 0xFFFF;
    static constexpr uint32_t absent = 0xFFFFFFFF;

    // Reads a stored dictionary, the width only when withWidth; false (and the dictionary
    // empty) for a stored width above 32 or more values than the stream holds. end, when
    // given, receives the reader's byte position after the table.
    bool read(os::BitReader& reader, bool withWidth, uint64_t* end = nullptr);
    // From the stream's position; end counts bytes from there.
    bool readFrom(os::InputStream& stream, bool withWidth, uint64_t* end = nullptr);
    // From an absolute byte offset of the stream.
    bool readAt(os::InputStream& stream, uint32_t offset, bool withWidth);
    // Moves the reader over a stored dictionary as read would; mode 1 has the width
    // stored. False where read would refuse it.
    static bool skip(os::BitReader& reader, uint32_t mode);
    // Reads an index of indexBits bits; the value there, 0 when out of range. A table of
    // one value reads nothing and answers it.
    uint32_t lookup(os::BitReader& reader) const;

    // Writes the dictionary as read takes it back; the writer is not flushed.
    void write(os::BitWriter& writer, bool withWidth);
    // Writes it to a byte stream, the last byte padded with zero bits.
    bool writeTo(os::OutputStream& stream, bool withWidth);
    // Writes the index of the value in the index width; false when the value is not in it.
    bool writeIndex(os::BitWriter& writer, uint32_t value) const;

    // Appends a value unless it is present; false when the table is full (65,535 values)
    // or memory runs out.
    bool add(uint32_t value);
    // The index of the value, absent when it is not in the table.
    uint32_t indexOf(uint32_t value) const;
    // Values below lo become lo and above hi become hi, compared as signed.
    void clamp(int32_t lo, int32_t hi);
    void clear();

    uint32_t indexBits() const { return m_indexBits; }
    // The bit length of the largest value (32 after a read without width).
    uint32_t valueWidth() const { return m_valueWidth; }
    uint32_t count() const { return m_values.size(); }
    uint32_t value(uint32_t index) const { return index < m_values.size() ? m_values[index] : 0; }

private:
    void updateWidths();

    os::Vector<uint32_t> m_values;
    uint32_t m_valueWidth = 32;
    uint32_t m_indexBits = 0;
};
