#pragma once

#include "os/core/Vector.h"
#include "skin/style/StyleTypes.h"

#include <cstdint>

class SkinStyle;

// The records of one map section of a style text, found by style key through a two-level
// index: 256 blocks of 256 record numbers, each block made when the text first uses one of
// its keys. The records stay in the style's data; the table indexes them.
template <typename Record>
class ObjectStyleTable {
public:
    using Level = typename Record::LevelType;
    static constexpr uint32_t noRecord = 0xFFFFFFFFu;

    ObjectStyleTable() = default;
    ~ObjectStyleTable();
    ObjectStyleTable(const ObjectStyleTable&) = delete;
    ObjectStyleTable& operator=(const ObjectStyleTable&) = delete;

    // Indexes the records in text order. A record whose keys were all named before, its
    // first key among them, becomes a further level of the record holding that first key
    // and keeps no levels of its own. Every indexed record has at least one level.
    void build(os::Vector<Record>& records, SkinStyle* owner);
    // Frees what the levels made (the pattern canvases of area fills) and forgets the
    // records; their owner calls it before it frees them. The table is then empty.
    void releaseRecords();

    // The record of the key, or null. Inline: every object a frame draws looks its style
    // up, some of them three times.
    Record* find(uint16_t key) const
    {
        const uint32_t n = entry(key);
        return n != noRecord && n < count() ? &(*m_records)[n] : nullptr;
    }
    // The record number stored for the key, noRecord for none.
    uint32_t entry(uint16_t key) const
    {
        const uint32_t* block = m_blocks[key >> 8];
        return block ? block[key & 255] : noRecord;
    }
    uint32_t count() const { return m_records ? m_records->size() : 0; }
    Record& record(uint32_t n) const { return (*m_records)[n]; }
    SkinStyle* owner() const { return m_owner; }
    // The number of index blocks made.
    uint32_t blockCount() const;

private:
    uint32_t* blockFor(uint16_t key);

    os::Vector<Record>* m_records = nullptr;
    uint32_t* m_blocks[256] = {};
    SkinStyle* m_owner = nullptr;
};

using PolygonStyleTable = ObjectStyleTable<PolygonStyle>;
using PolylineStyleTable = ObjectStyleTable<PolylineStyle>;
using PointStyleTable = ObjectStyleTable<PointStyle>;

// The level for a view level: the only one, else the first whose maxLevel is above the
// view level, else the last. levels is not empty.
template <typename Level>
uint32_t levelIndexFor(const os::Vector<Level>& levels, int32_t viewLevel)
{
    uint32_t n = levels.size();
    if (n <= 1)
        return 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (levels[i].maxLevel > viewLevel)
            return i;
    }
    return n - 1;
}
