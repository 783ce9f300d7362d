#pragma once

#include <cstdint>

class BitFieldReader;

namespace os {
class InputStream;
}

// Keys of tables of fixed-width records packed bit by bit: a record's leading fields,
// each taken as 16 bits.
struct BitRecordKey1 {
    uint16_t value = 0;
    uint8_t width = 0;
};
struct BitRecordKey2 {
    uint16_t first = 0;
    uint16_t second = 0;
    uint8_t firstWidth = 0;
    uint8_t secondWidth = 0;
};

// The index of a record equal to the key, or -1: bisection over count records of width
// bits, record 0 at bitOffset bits from bytePosition, in ascending key order. Records
// beyond the stream's end are not looked at.
int64_t findBitRecord(os::InputStream& stream, uint32_t bytePosition, uint32_t bitOffset, uint32_t width,
    uint32_t count, const BitRecordKey1& key);
int64_t findBitRecord(os::InputStream& stream, uint32_t bytePosition, uint32_t bitOffset, uint32_t width,
    uint32_t count, const BitRecordKey2& key);
// The same through a field reader already made over a stream of streamSize bytes, for
// lookups repeated on one stream.
int64_t findBitRecord(BitFieldReader& fields, uint64_t streamSize, uint32_t bytePosition, uint32_t bitOffset,
    uint32_t width, uint32_t count, const BitRecordKey1& key);
int64_t findBitRecord(BitFieldReader& fields, uint64_t streamSize, uint32_t bytePosition, uint32_t bitOffset,
    uint32_t width, uint32_t count, const BitRecordKey2& key);

// The bits needed to write v: 0 for 0, 1 for 1, 2 for 2 and 3, ...
inline uint32_t bitLengthOf(uint64_t v)
{
    uint32_t n = 0;
    for (; v != 0; v >>= 1)
        ++n;
    return n;
}
