#pragma once

#include <cstdint>
#include <vector>

namespace gfx {

// The look-up of traced shapes that a cache keeps in a store of its own: open addressing
// over twice the store's capacity, so the table is at most half full. A slot holds a
// shape's index in the store plus one, 0 when free. The table is made on first use.
template <uint32_t capacity>
class StampIndex {
public:
    static_assert((capacity & (capacity - 1)) == 0, "the capacity is a power of two");

    // The store index of the shape on the hash's probe sequence for which same(index)
    // holds, or -1; the slot where a new shape of this hash goes is kept for put.
    template <typename Same>
    int32_t find(uint32_t hash, Same same)
    {
        m_slot = start(hash);
        for (; !m_table.empty() && m_table[m_slot] != 0; m_slot = (m_slot + 1) & (tableSize - 1))
            if (same(m_table[m_slot] - 1))
                return int32_t(m_table[m_slot] - 1);
        return -1;
    }
    // Whether the shape a find missed cannot be put before clear: no table yet, or the store
    // is at its capacity.
    bool needsClear(size_t stored) const { return m_table.empty() || stored >= capacity; }
    // Lets go of every shape (the caller empties its store too), keeping the slot for the
    // hash of the last find. Throws std::bad_alloc when the table cannot be made.
    void clear(uint32_t hash)
    {
        m_table.assign(tableSize, 0);
        m_slot = start(hash);
    }
    // Files the store's shape at index in the slot the last find (or clear) kept.
    void put(uint32_t index) { m_table[m_slot] = index + 1; }

private:
    static constexpr uint32_t tableSize = 2 * capacity;
    static uint32_t start(uint32_t hash) { return (hash ^ (hash >> 15)) & (tableSize - 1); }

    std::vector<uint32_t> m_table;
    uint32_t m_slot = 0;
};

}  // namespace gfx
