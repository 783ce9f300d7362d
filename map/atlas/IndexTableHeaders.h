#pragma once

#include "os/core/Vector.h"

#include <cstdint>

namespace os {
class BitWriter;
class ByteBufferOutputStream;
class InputStream;
class OutputStream;
}

// A table found through a back-referenced header: u32 distance d, then three 5-bit
// widths; the data starts d bytes before the header, rows are w0 + w1 + 1 bits wide.
struct BackReferencedTable {
    uint64_t dataStart = 0;
    uint32_t rowBits = 0;
    uint32_t widths[3] = {};
    // Bits from the header's start to the first bit after the widths.
    uint32_t bitsAfterWidths = 0;
};

// Reads the header at the byte offset; answers w2. False (table untouched) when the
// header lies outside the stream or the distance points before the stream's start.
bool readBackReferencedHeader(os::InputStream& stream, uint32_t offset, BackReferencedTable& table, uint32_t& w2);

// Writes three 5-bit widths in order.
void writeWidthTriple(os::BitWriter& writer, uint32_t w0, uint32_t w1, uint32_t w2);

// Flushes both bit writers, then appends to the output the second part's bytes, a u32 of
// that part's length and the first part's bytes, copying in blocks of 16,384 bytes.
// Answers the output position of the u32.
uint64_t assembleTwoParts(os::OutputStream& output, os::BitWriter& firstWriter, os::ByteBufferOutputStream& first,
    os::BitWriter& secondWriter, os::ByteBufferOutputStream& second);

// Appends the index unless its byte in seen is set, then sets it; false for an index
// outside seen or a list that cannot grow.
bool addUniqueIndex(os::Vector<uint32_t>& list, os::Vector<uint8_t>& seen, uint32_t index);

// -1, 0 or 1.
inline int compareKeys16(uint16_t a, uint16_t b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}
