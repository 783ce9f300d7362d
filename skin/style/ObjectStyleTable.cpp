/*
 * Builds the index that leads from a 16-bit style key to a record number. Building walks the
 * records in text order, expands each one's kind and type ranges into keys, and gives each free
 * key to the first record that names it. A record that adds no key of its own is folded into the
 * earlier holder of its first key as one more level. The table owns the index blocks, while the
 * records stay in the caller's vector, which must outlive the lookups.
 */
#include "skin/style/ObjectStyleTable.h"

#include "gfx/Canvas.h"

#include <cstring>
#include <type_traits>

namespace {

// The number of values a record range walks: a last value below the first means the
// first alone.
uint32_t rangeLength(uint16_t first, uint16_t last)
{
    // Widened before adding 1, so 0 to 0xFFFF gives 65,536 and not 0. First 5 with last 8 gives 4;
    // first 5 with last 0 gives 1.
    return last >= first ? uint32_t(last - first) + 1 : 1;
}

}  // namespace

template <typename Record>
ObjectStyleTable<Record>::~ObjectStyleTable()
{
    for (uint32_t*& block : m_blocks) {
        delete[] block;
        block = nullptr;
    }
}

// The index blocks keep their old numbers, but count() drops to 0, and that makes find() answer
// null for each key.
template <typename Record>
void ObjectStyleTable<Record>::releaseRecords()
{
    if constexpr (std::is_same_v<Record, PolygonStyle>) {
        if (m_records) {
            for (Record& record : *m_records) {
                for (PolygonStyleLevel& level : record.levels) {
                    delete level.fill.patternCanvas;
                    level.fill.patternCanvas = nullptr;
                }
            }
        }
    }
    m_records = nullptr;
}

template <typename Record>
uint32_t* ObjectStyleTable<Record>::blockFor(uint16_t key)
{
    // The high byte of the key picks the block and the low byte the slot: key 0x1234 is slot 0x34
    // of block 0x12.
    uint32_t*& block = m_blocks[key >> 8];
    if (!block) {
        block = new uint32_t[256];
        for (uint32_t i = 0; i < 256; ++i)
            block[i] = noRecord;
    }
    return block;
}

template <typename Record>
uint32_t ObjectStyleTable<Record>::blockCount() const
{
    uint32_t n = 0;
    for (const uint32_t* block : m_blocks)
        n += block != nullptr;
    return n;
}

template <typename Record>
void ObjectStyleTable<Record>::build(os::Vector<Record>& records, SkinStyle* owner)
{
    m_records = &records;
    m_owner = owner;
    uint32_t total = records.size();
    // The keys one record has walked. A key is (type | kind << 12) & 0xFFFF, so only the
    // low four bits of a kind matter and a record has at most 65,536 distinct keys; each
    // is handled once, never once per type and kind pair.
    os::Vector<uint64_t> seen;
    // 1,024 words of 64 bits hold one bit for each of the 65,536 keys.
    seen.resize(1024);
    for (uint32_t r = 0; r < total; ++r) {
        Record& record = records[r];
        if constexpr (std::is_same_v<Record, PolylineStyle>) {
            record.chosenLevel = -1;
            record.cachedZoom = 0xFFFFFFFFu;
        } else {
            record.cachedStamp = -1;
            record.cachedLevel = -1;
        }
        if (record.levels.empty())
            continue;
        std::memset(seen.data(), 0, seen.size() * sizeof(uint64_t));
        uint32_t kinds = rangeLength(record.kindFirst, record.kindLast);
        uint32_t nibbles = kinds < 16 ? kinds : 16;
        uint32_t types = rangeLength(record.typeFirst, record.typeLast);
        uint32_t walked = 0;
        bool first = true;
        bool merged = false;
        for (uint32_t k = 0; k < nibbles && walked < 65536; ++k) {
            uint32_t high = ((uint32_t(record.kindFirst) + k) & 15) << 12;
            for (uint32_t i = 0; i < types && walked < 65536; ++i) {
                uint32_t type = uint32_t(record.typeFirst) + i;
                uint16_t key = uint16_t((type | high) & 0xFFFF);
                uint64_t& word = seen[key >> 6];
                // 64 aligned types map to 64 aligned keys: skip a run walked before whole.
                if ((type & 63) == 0 && i + 63 < types && word == ~uint64_t(0)) {
                    i += 63;
                    continue;
                }
                uint64_t bit = uint64_t(1) << (key & 63);
                if (word & bit)
                    continue;
                word |= bit;
                ++walked;
                uint32_t* block = blockFor(key);
                uint32_t& slot = block[key & 255];
                // noRecord is above any total, so a smaller number means an earlier record holds
                // the key. It cannot be r itself, because the seen bits let each key through once
                // per record.
                if (slot < total) {
                    if (first) {
                        Record& earlier = records[slot];
                        earlier.levels.push_back(record.levels[0]);
                        merged = true;
                    }
                } else {
                    // One new key is enough for the record to keep its levels. With record 0 on
                    // types 1-3, a record for 2-3 only adds its level to record 0 and is emptied;
                    // one for 2-5 adds it there too, but stays the holder of 4 and 5.
                    slot = r;
                    merged = false;
                }
                first = false;
            }
        }
        if (merged)
            record.levels.resize(0);
    }
    // Done after the whole walk, since a later record may still push a level onto an earlier one.
    for (Record& record : records)
        record.levels.shrinkToFit();
}

// The members are defined in this source file, so a further record type needs its own
// instantiation here.
template class ObjectStyleTable<PolygonStyle>;
template class ObjectStyleTable<PolylineStyle>;
template class ObjectStyleTable<PointStyle>;
