#pragma once

#include "os/core/Vector.h"

#include <cstdint>

namespace os {

// A compact, read-mostly hash index: (bucket, value) pairs in one vector, sorted once by
// bucket, searched by bisection. The online-data caches build one over their item arrays
// (value = the item's index, bucket = a key of the item modulo the width) and derive
// their own index classes from it.
class SortedPairIndex {
public:
    struct Entry {
        uint32_t bucket;
        uint32_t value;
    };

    // Room is reserved for the expected number of entries. A width of 0 makes an index
    // that takes no entries.
    SortedPairIndex(uint32_t width, uint32_t expectedCount);
    SortedPairIndex(const SortedPairIndex&) = delete;
    SortedPairIndex& operator=(const SortedPairIndex&) = delete;
    virtual ~SortedPairIndex();

    // Every value of the bucket into out (emptied first, its block kept): first the entry
    // the search hit, then those before it in reverse order, then those after it. -1 when
    // the bucket has no entry, 0 when out could not take them all, else 1.
    virtual int32_t findAll(uint32_t bucket, Vector<uint32_t>& out) const;

    // Appends {key mod width, value}; false when no room could be had or the width is 0.
    bool add(uint32_t key, uint32_t value);
    // Sorts the entries by bucket, ascending; entries of one bucket keep no particular order.
    void sort();

    uint32_t width() const { return m_width; }
    const Vector<Entry>& entries() const { return m_entries; }

private:
    Vector<Entry> m_entries;
    uint32_t m_width;
};

// The capacity doubled while n * 16 / 15 exceeds it, so that n entries fill at most 15/16
// of it. A capacity of 0 counts as 1; the result stops at 2^31.
uint32_t growCapacity(uint32_t n, uint32_t capacity);

}
