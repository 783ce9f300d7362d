/*
 * Finds a record by its key in a sorted table of bit-packed records. The count is first cut to the
 * records the stream holds, then bisect probes indices through a callback that reads the key
 * fields of one record and tells whether it lies below, at or above the key. The overloads that
 * take a stream make a reader for the one lookup and pass it on.
 */
#include "map/atlas/BitRecordSearch.h"

#include "map/atlas/BitFieldReader.h"
#include "os/io/InputStream.h"

namespace {

// Records that lie wholly inside the stream.
uint32_t recordsInStream(uint64_t size, uint32_t bytePosition, uint32_t bitOffset, uint32_t width, uint32_t count)
{
    const uint64_t start = uint64_t(bytePosition) * 8 + bitOffset;
    // Past this test the width can be divided by and size * 8 - start cannot wrap below zero.
    if (width == 0 || start >= size * 8)
        return 0;
    // Whole tables, the usual case, need no division.
    if (uint64_t(count) * width <= size * 8 - start)
        return count;
    // A table at byte 10, bit 3 of a 20-byte stream has 160 - 83 = 77 bits left, so 7 records of
    // 10 bits fit.
    const uint64_t fit = (size * 8 - start) / width;
    return fit < count ? uint32_t(fit) : count;
}

// The first bit of record i.
uint64_t recordBit(uint32_t bytePosition, uint32_t bitOffset, uint32_t width, uint32_t i)
{
    return uint64_t(bytePosition) * 8 + bitOffset + uint64_t(i) * width;
}

int compareField(uint32_t record, uint16_t key)
{
    // A field wider than 16 bits is compared by its low 16 only.
    const uint16_t value = uint16_t(record);
    return value > key ? 1 : value < key ? -1 : 0;
}

// Needs compare(i) to give the sign of record i against the key, with records ascending. Among
// equal records it returns whichever it probes first, not necessarily the lowest index.
template <typename Compare>
int64_t bisect(uint32_t count, Compare&& compare)
{
    if (count == 0)
        return -1;
    int c = compare(0);
    if (c == 0)
        return 0;
    if (c > 0)
        return -1;
    c = compare(count - 1);
    if (c == 0)
        return count - 1;
    if (c < 0)
        return -1;
    uint32_t lo = 0;
    uint32_t hi = count - 1;
    // Record lo is below the key and record hi above it, which the two end probes establish. With
    // 5 records the first mid is 2; if that is below, mid 3 follows, and once lo and hi are
    // neighbours no record can match.
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        c = compare(mid);
        if (c == 0)
            return mid;
        // Chosen without a jump: the side taken is as good as random.
        const bool below = c < 0;
        lo = below ? mid : lo;
        hi = below ? hi : mid;
    }
    return -1;
}

}  // namespace

int64_t findBitRecord(BitFieldReader& fields, uint64_t streamSize, uint32_t bytePosition, uint32_t bitOffset,
    uint32_t width, uint32_t count, const BitRecordKey1& key)
{
    count = recordsInStream(streamSize, bytePosition, bitOffset, width, count);
    return bisect(count, [&](uint32_t i) {
        return compareField(fields.read(recordBit(bytePosition, bitOffset, width, i), key.width), key.value);
    });
}

int64_t findBitRecord(BitFieldReader& fields, uint64_t streamSize, uint32_t bytePosition, uint32_t bitOffset,
    uint32_t width, uint32_t count, const BitRecordKey2& key)
{
    count = recordsInStream(streamSize, bytePosition, bitOffset, width, count);
    // Both fields in one read where they fit in 32 bits; each compared as 16 bits.
    const uint32_t both = uint32_t(key.firstWidth) + key.secondWidth;
    if (key.firstWidth <= 16 && key.secondWidth <= 16 && both <= 32) {
        const uint32_t firstMask = key.firstWidth == 0 ? 0 : 0xFFFFu >> (16 - key.firstWidth);
        const uint32_t wanted = uint32_t(key.first) << 16 | key.second;
        return bisect(count, [&](uint32_t i) {
            const uint32_t record = fields.read(recordBit(bytePosition, bitOffset, width, i), both);
            // The first field sits in the low bits of the read but goes to the high half, so one
            // comparison orders by first, then second. With widths 5 and 7, a read of 0xA3 gives
            // first 3 and second 5, hence 0x00030005.
            const uint32_t found = (record & firstMask) << 16 | (uint64_t(record) >> key.firstWidth & 0xFFFFu);
            return found > wanted ? 1 : found < wanted ? -1 : 0;
        });
    }
    // For wider fields the second is read only when the first ties.
    return bisect(count, [&](uint32_t i) {
        const uint64_t bit = recordBit(bytePosition, bitOffset, width, i);
        const int c = compareField(fields.read(bit, key.firstWidth), key.first);
        return c != 0 ? c : compareField(fields.read(bit + key.firstWidth, key.secondWidth), key.second);
    });
}

int64_t findBitRecord(os::InputStream& stream, uint32_t bytePosition, uint32_t bitOffset, uint32_t width,
    uint32_t count, const BitRecordKey1& key)
{
    BitFieldReader fields(stream);
    return findBitRecord(fields, stream.size(), bytePosition, bitOffset, width, count, key);
}

int64_t findBitRecord(os::InputStream& stream, uint32_t bytePosition, uint32_t bitOffset, uint32_t width,
    uint32_t count, const BitRecordKey2& key)
{
    BitFieldReader fields(stream);
    return findBitRecord(fields, stream.size(), bytePosition, bitOffset, width, count, key);
}
