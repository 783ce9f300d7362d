/*
 * Maintains the radix heap's buckets: emptying them, enlarging one, and taking the smallest cell
 * when its bucket holds several. Taking rebases the heap on that cell, then spreads its
 * bucket-mates over lower buckets.
 */
#include "map/tree/SpatialTreeCells.h"

#include <algorithm>

// Only buckets marked used are visited, and their storage stays for the next walk. Zeroing the
// last key and order lets that walk start from any non-negative key.
void SpatialTreeBestCells::clear()
{
    for (uint32_t word = 0; word < 2; ++word) {
        for (uint64_t used = m_used[word]; used != 0; used &= used - 1)
            m_buckets[word * 64 + uint32_t(std::countr_zero(used))].size = 0;
        m_used[word] = 0;
    }
    m_lastKey = 0;
    m_lastOrder = 0;
}

void SpatialTreeBestCells::grow(uint32_t at)
{
    std::vector<SpatialTreeCell>& storage = m_storage[at];
    // Resizing may move the cells, so the bucket's pointer and room are refreshed from the vector.
    storage.resize(std::max<size_t>(8, storage.size() * 2));
    m_buckets[at].cells = storage.data();
    m_buckets[at].room = uint32_t(storage.size());
}

const SpatialTreeCell& SpatialTreeBestCells::takeFromMany(uint32_t from)
{
    Bucket& bucket = m_buckets[from];
    SpatialTreeCell* const cells = bucket.cells;
    const size_t count = bucket.size;
    // The smallest, the first found of equal ones.
    size_t smallest = 0;
    uint64_t key = uint64_t(cells[0].key);
    uint64_t order = levelAndFirst(cells[0]);
    for (size_t i = 1; i < count; ++i) {
        const uint64_t k = uint64_t(cells[i].key);
        const uint64_t o = levelAndFirst(cells[i]);
        if (k < key || (k == key && o < order)) {
            smallest = i;
            key = k;
            order = o;
        }
    }
    // Copied out because compacting bucket 0 below may overwrite its slot.
    m_taken = cells[smallest];
    // Must precede the redistribution, since bucketOf measures against these values.
    m_lastKey = key;
    m_lastOrder = order;
    // The others go down in their order, the equal ones dropped. Only bucket 0 can keep
    // some: those that differ from the one taken in the lowest bit.
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        const SpatialTreeCell& other = cells[i];
        const uint64_t k = uint64_t(other.key);
        const uint64_t o = levelAndFirst(other);
        if (k == key && o == order)
            continue;
        // With equal keys, orders 5 and 6 share bucket 2 after 0; once 5 is taken, 6 differs in
        // bit 1 and moves to bucket 1.
        const uint32_t to = bucketOf(k, o);
        if (to == from) {
            cells[kept++] = other;
            continue;
        }
        place(int64_t(k), o) = other;
    }
    bucket.size = uint32_t(kept);
    if (kept == 0)
        m_used[from >> 6] &= ~(uint64_t(1) << (from & 63));
    return m_taken;
}
