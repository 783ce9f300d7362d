#pragma once

#include "gfx/geometry/Rect.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

// One quadtree cell as the reader holds it. Its rectangle follows from its low corner and
// its level: the top-level cells are 2^25 map units wide and every quarter halves its
// parent, so a cell of level L spans 2^(36 - L) units from the corner, edges included.
struct SpatialTreeCell {
    // Squared distance to the query point (best-first mode only).
    int64_t key = 0;
    // Bit offset of the cell's own record (its first index) from the start of the cell
    // data; its child slots follow and are read when the cell is expanded.
    uint64_t position = 0;
    int32_t minX = 0;
    int32_t minY = 0;
    int32_t first = -1;
    int32_t count = -1;
    uint8_t level = 0;

    // Cells of level 36 are one map unit wide.
    static constexpr uint8_t unitLevel = 36;
    static int32_t widthAt(uint8_t level) { return int32_t(1) << (unitLevel - level); }
    static gfx::Rect rectAt(int32_t minX, int32_t minY, uint8_t level)
    {
        const int32_t width = widthAt(level);
        return {minX, minY, minX + width, minY + width};
    }
    gfx::Rect rect() const { return rectAt(minX, minY, level); }
};

// The best-first walk's set of cells: ordered by key, then level, then first index, no two
// equal (a cell equal to one held is dropped when that one is taken).
//
// A cell inserted must not come before the last one taken, nor have a negative key (keys
// are squared distances). The walk keeps the first by itself: a child's rectangle lies
// inside its parent's, so its key is not smaller, and its level is one more. That makes the
// set a radix heap on the order's 128 bits (the key above the level and first index): a
// cell lies in the bucket of the highest bit in which it differs from the last cell taken,
// so every cell of a lower bucket comes before every cell of a higher one, and only the
// lowest bucket is ever searched. Taking its smallest cell moves the others to the buckets
// below it, which were empty; so each bucket holds its cells in the order they were
// inserted, and of equal cells (always in one bucket) the first found is the first
// inserted. The buckets keep their room, so a steady walk does not allocate.
class SpatialTreeBestCells {
public:
    void clear();
    bool empty() const { return (m_used[0] | m_used[1]) == 0; }
    void insert(const SpatialTreeCell& cell) { place(cell.key, levelAndFirst(cell)) = cell; }
    // The slot of a cell of the key and levelAndFirst, to be written whole before the set is
    // used again.
    SpatialTreeCell& place(int64_t key, uint64_t order)
    {
        const uint32_t at = bucketOf(uint64_t(key), order);
        Bucket& bucket = m_buckets[at];
        if (bucket.size == bucket.room)
            grow(at);
        m_used[at >> 6] |= uint64_t(1) << (at & 63);
        return bucket.cells[bucket.size++];
    }
    // Takes a cell of the key and levelAndFirst as if it were inserted and taken at once,
    // when it would come before every cell held; the caller holds the cell, and must drop
    // the cells equal to it it would have inserted after it. False, nothing changed, when
    // it may not come first.
    bool takeAhead(int64_t key, uint64_t order)
    {
        // A cell of a lower bucket than every one held comes before them all.
        const uint32_t lowest = m_used[0] != 0 ? uint32_t(std::countr_zero(m_used[0]))
            : m_used[1] != 0                   ? 64 + uint32_t(std::countr_zero(m_used[1]))
                                               : bucketCount;
        if (bucketOf(uint64_t(key), order) >= lowest)
            return false;
        m_lastKey = uint64_t(key);
        m_lastOrder = order;
        return true;
    }
    // Takes the smallest cell out, and with it the equal ones inserted after it; the cell
    // stays valid until the next insert or place. The set must not be empty.
    const SpatialTreeCell& takeSmallest()
    {
        const uint32_t from = m_used[0] != 0 ? uint32_t(std::countr_zero(m_used[0]))
                                             : 64 + uint32_t(std::countr_zero(m_used[1]));
        Bucket& bucket = m_buckets[from];
        if (bucket.size != 1)
            return takeFromMany(from);
        // Most often the lowest bucket holds one cell.
        bucket.size = 0;
        m_used[from >> 6] &= ~(uint64_t(1) << (from & 63));
        const SpatialTreeCell& cell = bucket.cells[0];
        m_lastKey = uint64_t(cell.key);
        m_lastOrder = levelAndFirst(cell);
        return cell;
    }

    // The level above the first index: one comparison orders both. The sign bit flipped
    // keeps the order of the signed first index.
    static uint64_t levelAndFirst(uint8_t level, int32_t first)
    {
        return uint64_t(level) << 32 | (uint32_t(first) ^ 0x80000000u);
    }
    static uint64_t levelAndFirst(const SpatialTreeCell& cell) { return levelAndFirst(cell.level, cell.first); }

private:
    static constexpr uint32_t bucketCount = 128;
    // The cells below size are held; room is how many the storage has.
    struct Bucket {
        SpatialTreeCell* cells = nullptr;
        uint32_t size = 0;
        uint32_t room = 0;
    };
    // Buckets 64 to 127 for a key that differs from the last taken's, 0 to 63 for an equal
    // key; bucket 0 also takes a cell equal to the last taken (none the walk inserts).
    uint32_t bucketOf(uint64_t key, uint64_t order) const
    {
        const uint64_t keyBits = key ^ m_lastKey;
        if (keyBits != 0)
            return 127 - uint32_t(std::countl_zero(keyBits));
        return 63 - uint32_t(std::countl_zero((order ^ m_lastOrder) | 1));
    }
    void grow(uint32_t at);
    const SpatialTreeCell& takeFromMany(uint32_t from);

    Bucket m_buckets[bucketCount];
    std::vector<SpatialTreeCell> m_storage[bucketCount];
    // Bit b of the pair is set while bucket b holds a cell.
    uint64_t m_used[2] = {0, 0};
    // The key and levelAndFirst of the last cell taken.
    uint64_t m_lastKey = 0;
    uint64_t m_lastOrder = 0;
    // The cell taken from a bucket of many.
    SpatialTreeCell m_taken;
};
