/*
 * Answers type and map queries in two steps over bit-packed records: the type table gives a type's
 * total and the byte position of its group table, which holds one map's count per record. Both
 * tables state their own field widths, and the bit offsets are computed from these. Each table has
 * its own stream over the source, so a group lookup can happen in the middle of a walk over the
 * type table.
 */
#include "map/atlas/MapTypeIndexReader.h"

#include "map/atlas/BitFieldReader.h"
#include "map/atlas/BitRecordSearch.h"
#include "os/io/BitReader.h"
#include "os/io/InputStream.h"
#include "os/io/StreamSource.h"

#include <algorithm>

namespace {

// Bits of the four widths in front of the type table's entries, after its u32 count.
constexpr uint32_t typeTableHead = 20;

}  // namespace

MapTypeIndexReader::MapTypeIndexReader(os::StreamSource* source, uint32_t typeTable, uint32_t mapCount)
    : m_source(source)
    , m_typeTable(typeTable)
    , m_mapIndexBits(bitLengthOf(mapCount))
{
    // A table position of 0 means there is no index: no stream is opened, and the queries then
    // answer 0 or false.
    if (m_source && m_typeTable != 0) {
        m_typeStream.reset(m_source->openStream(0, 0));
        m_groupStream.reset(m_source->openStream(0, 0));
    }
    if (m_typeStream) {
        m_typeFields = std::make_unique<BitFieldReader>(*m_typeStream);
        m_typeSize = m_typeStream->size();
    }
    if (m_groupStream) {
        m_groupFields = std::make_unique<BitFieldReader>(*m_groupStream);
        m_groupSize = m_groupStream->size();
    }
}

// Defined here because destroying the unique_ptr members needs the complete types, which the
// header only declares.
MapTypeIndexReader::~MapTypeIndexReader() = default;

uint32_t MapTypeIndexReader::groupCount()
{
    // Added in 64 bits, so a position near the top of the 32-bit range cannot wrap and pass.
    if (!m_typeStream || uint64_t(m_typeTable) + 4 > m_typeStream->size())
        return 0;
    m_typeStream->seek(m_typeTable, os::seekStart);
    return m_typeStream->readUInt32();
}

bool MapTypeIndexReader::readTypeTable(TypeTable& table)
{
    // The head is read once: the index does not change under the reader.
    if (m_headRead) {
        table = m_head;
        return m_headValid;
    }
    // Set before the read, so that a head found invalid is remembered too and not read again.
    m_headRead = true;
    m_headValid = readTypeTableHead(m_head);
    table = m_head;
    return m_headValid;
}

bool MapTypeIndexReader::readTypeTableHead(TypeTable& table)
{
    table.count = groupCount();
    if (table.count == 0)
        return false;
    // Four 5-bit widths follow the 4-byte count, so the entries start 20 bits later, not on a byte
    // boundary. A total width of 0 is refused, as anyTypeMatching divides by it.
    os::BitReader bits(*m_typeStream, m_typeTable + 4, 0);
    table.kindBits = bits.read(5);
    table.typeBits = bits.read(5);
    table.countBits = bits.read(5);
    table.positionBits = bits.read(5);
    // Wider fields than 32 bits are not ours; kinds and types are read as 16 bits.
    return table.kindBits <= 16 && table.typeBits <= 16 && table.countBits <= 32 && table.positionBits <= 32 &&
           table.width() != 0;
}

bool MapTypeIndexReader::findType(uint32_t kind, uint16_t type, TypeEntry& out)
{
    TypeTable table;
    // A larger kind would be cut by the 16-bit key: 0x10001 would be looked up as kind 1.
    if (kind > 0xFFFF || !readTypeTable(table))
        return false;
    const BitRecordKey2 key{uint16_t(kind), type, uint8_t(table.kindBits), uint8_t(table.typeBits)};
    BitFieldReader& fields = *m_typeFields;
    const int64_t i = findBitRecord(fields, m_typeSize, m_typeTable + 4, typeTableHead, table.width(), table.count, key);
    if (i < 0)
        return false;
    // Skips the entry's kind and type to reach its object count. With widths 2, 16, 10 and 20 an
    // entry takes 48 bits, and entry 2's count begins 20 + 96 + 18 = 134 bits after the count
    // word.
    const uint64_t bit =
        uint64_t(m_typeTable + 4) * 8 + typeTableHead + uint64_t(i) * table.width() + table.kindBits + table.typeBits;
    out.objectCount = fields.read(bit, table.countBits);
    out.tablePosition = fields.read(bit + table.countBits, table.positionBits);
    return true;
}

bool MapTypeIndexReader::findMap(uint32_t tablePosition, uint16_t mapIndex, MapEntry& out)
{
    if (!m_groupStream || m_mapIndexBits > 16 || tablePosition >= m_groupSize)
        return false;
    BitFieldReader& fields = *m_groupFields;
    const uint64_t headBit = uint64_t(tablePosition) * 8;
    // The number of records is as wide as a map index. That width is the bit length of mapCount
    // itself, so a table listing all maps fits: 8 maps take 4 bits.
    const uint32_t items = fields.read(headBit, m_mapIndexBits);
    const uint32_t countBits = fields.read(headBit + m_mapIndexBits, 5);
    const uint32_t valueBits = fields.read(headBit + m_mapIndexBits + 5, 5);
    if (countBits > 32 || valueBits > 32)
        return false;
    // A record is the map index, the count, a 2-bit item kind and the value. With 3 index bits, 7
    // count bits and 12 value bits it takes 24 bits; the records start at bit 13, and record 1's
    // count is at 13 + 24 + 3 = 40.
    const uint32_t width = m_mapIndexBits + countBits + 2 + valueBits;
    const uint32_t first = m_mapIndexBits + 10;
    const int64_t i = findBitRecord(fields, m_groupSize, tablePosition, first, width, items,
        BitRecordKey1{mapIndex, uint8_t(m_mapIndexBits)});
    if (i < 0)
        return false;
    const uint64_t bit = uint64_t(tablePosition) * 8 + first + uint64_t(i) * width + m_mapIndexBits;
    out.count = fields.read(bit, countBits);
    out.itemKind = fields.read(bit + countBits, 2);
    out.value = fields.read(bit + countBits + 2, valueBits);
    return true;
}

uint32_t MapTypeIndexReader::count(uint16_t mapIndex, uint32_t kind, uint16_t type)
{
    TypeEntry entry;
    if (!findType(kind, type, entry))
        return 0;
    // The type entry already holds the atlas total, so no group table is read.
    if (mapIndex == anyMap)
        return entry.objectCount;
    MapEntry item;
    return findMap(entry.tablePosition, mapIndex, item) ? item.count : 0;
}

bool MapTypeIndexReader::anyTypeMatching(uint16_t mapIndex, bool (*contains)(const void*, uint32_t, uint16_t),
    const void* set)
{
    TypeTable table;
    if (!readTypeTable(table))
        return false;
    const uint64_t size = m_typeStream->size();
    const uint64_t start = uint64_t(m_typeTable + 4) * 8 + typeTableHead;
    uint64_t entries = table.count;
    if (start / 8 >= size)
        return false;
    // Limits a damaged count to the whole entries the stream can hold; the check above keeps the
    // subtraction from wrapping. For 100 bytes, a start at bit 180 and 48-bit entries, (800 - 180)
    // / 48 gives 12.
    entries = std::min<uint64_t>(entries, (size * 8 - start) / table.width());
    // Read on one reader, entry after entry.
    os::BitReader bits(*m_typeStream, m_typeTable + 4, typeTableHead);
    for (uint64_t i = 0; i < entries; ++i) {
        const uint32_t kind = bits.read(table.kindBits);
        const uint16_t type = uint16_t(bits.read(table.typeBits));
        // Read only to move on to the position field.
        bits.read(table.countBits);
        const uint32_t position = bits.read(table.positionBits);
        if (!contains(set, kind, type))
            continue;
        if (mapIndex == anyMap)
            return true;
        MapEntry item;
        // A record for the map is enough, whatever its count. A type of the set that this map
        // lacks does not end the walk, as a later one may match.
        if (findMap(position, mapIndex, item))
            return true;
    }
    return false;
}
