/*
 * Packs the atlas name index data into one flat byte block and restores it. A fixed head of five
 * 32-bit numbers carries the two counts, and the entries and the short records follow it with no
 * gaps. read() checks the head, then hands each list reader its own byte range and count. Writer
 * and readers must keep the same field order and widths, because the block holds no field markers.
 */
#include "search/SectionSideTable.h"

#include "os/io/ByteCursor.h"
#include "os/io/DataWriter.h"
#include "os/io/OutputStream.h"

#include <algorithm>

void SectionSideTable::write(os::OutputStream& out) const
{
    os::DataWriter w(out);
    w.writeInt32(int32_t(magic));
    w.writeInt32(int32_t(version));
    w.writeInt32(int32_t(mapIndexWidth));
    w.writeInt32(int32_t(entries.size()));
    w.writeInt32(int32_t(shortRecords.size()));
    for (const EntryFields& e : entries) {
        w.writeInt32(int32_t(e.itemNumber));
        w.writeInt32(int32_t(e.levelWord));
        w.writeInt32(int32_t(e.flag));
        w.writeInt16(e.mapIndex);
        w.writeInt16(0);
    }
    for (const SearchNameRecord& r : shortRecords) {
        w.writeInt32(int32_t(r.position));
        w.writeInt32(r.point.x);
        w.writeInt32(r.point.y);
        w.writeInt32(r.area.minX);
        w.writeInt32(r.area.minY);
        w.writeInt32(r.area.maxX);
        w.writeInt32(r.area.maxY);
        w.writeInt32(int32_t(uint32_t(r.kind) << 24 | r.type));
        w.writeInt16(r.mapIndex);
        w.writeInt16(r.language);
        w.writeInt32(int32_t(r.itemNumber));
        w.writeInt32(int32_t(r.levelWord));
        w.writeInt32(int32_t(r.flag));
        // Names are cut to two units, since readShortRecords() refuses a length of three or more:
        // "abc" goes out as length 2 and "ab".
        const size_t length = std::min<size_t>(r.name.size(), shortNameLimit - 1);
        w.writeInt16(int32_t(length));
        for (size_t i = 0; i < length; ++i)
            w.writeInt16(r.name[i]);
    }
}

bool SectionSideTable::read(const uint8_t* bytes, size_t size)
{
    entries.clear();
    shortRecords.clear();
    os::ByteCursor cursor(bytes, size);
    uint32_t tag = 0;
    uint32_t stored = 0;
    uint32_t entryCount = 0;
    uint32_t shortCount = 0;
    // The entry count is checked by division, so a huge count cannot overflow a product. With 40
    // bytes left after the head, two entries fit and a count of 3 is refused.
    if (!cursor.tryU32(tag) || tag != magic || !cursor.tryU32(stored) || stored != version ||
        !cursor.tryU32(mapIndexWidth) || mapIndexWidth > 16 || !cursor.tryU32(entryCount) ||
        !cursor.tryU32(shortCount) || entryCount > cursor.remaining() / entrySize)
        return false;
    const size_t entryBytes = size_t(entryCount) * entrySize;
    // The entries are known to fit by now, so the subtraction cannot go below zero. Bytes after
    // the last short record are ignored.
    return readEntries(bytes + headSize, entryBytes, entryCount) &&
        readShortRecords(bytes + headSize + entryBytes, size - headSize - entryBytes, shortCount);
}

bool SectionSideTable::readEntries(const uint8_t* bytes, size_t size, uint32_t count)
{
    entries.clear();
    if (count > size / entrySize)
        return false;
    os::ByteCursor cursor(bytes, size);
    entries.resize(count);
    for (EntryFields& e : entries) {
        uint16_t padding = 0;
        if (!cursor.tryU32(e.itemNumber) || !cursor.tryU32(e.levelWord) || !cursor.tryU32(e.flag) ||
            !cursor.tryU16(e.mapIndex) || !cursor.tryU16(padding))
            return false;
    }
    return true;
}

bool SectionSideTable::readShortRecords(const uint8_t* bytes, size_t size, uint32_t count)
{
    shortRecords.clear();
    // Even a record with an empty name takes shortHead bytes, so this bounds the resize by the
    // data at hand.
    if (count > size / shortHead)
        return false;
    os::ByteCursor cursor(bytes, size);
    shortRecords.resize(count);
    for (SearchNameRecord& r : shortRecords) {
        uint32_t w[7] = {};
        uint32_t key = 0;
        uint16_t length = 0;
        for (uint32_t& v : w) {
            if (!cursor.tryU32(v))
                return false;
        }
        // The whole name is checked here, two bytes per unit, so the unchecked u16() calls below
        // stay within the bytes.
        if (!cursor.tryU32(key) || !cursor.tryU16(r.mapIndex) || !cursor.tryU16(r.language) ||
            !cursor.tryU32(r.itemNumber) || !cursor.tryU32(r.levelWord) || !cursor.tryU32(r.flag) ||
            !cursor.tryU16(length) || length >= shortNameLimit || !cursor.has(size_t(length) * 2))
            return false;
        r.position = w[0];
        r.point = {int32_t(w[1]), int32_t(w[2])};
        r.area = {int32_t(w[3]), int32_t(w[4]), int32_t(w[5]), int32_t(w[6])};
        // Kind 2 with type 0x0102 is stored as 0x02000102; the cast keeps the low 16 bits and the
        // shift the top byte.
        r.type = uint16_t(key);
        r.kind = key >> 24;
        r.name.resize(length);
        for (char16_t& c : r.name)
            c = char16_t(cursor.u16());
    }
    return true;
}
