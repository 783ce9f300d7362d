/*
 * Entries are appended unsorted, each key reduced modulo the width, then ordered by bucket and
 * found by bisection. sort must run after the last add and before findAll, which relies on equal
 * buckets lying side by side. Both comparators must keep the same ascending bucket order.
 */
#include "os/core/SortedPairIndex.h"

namespace os {

namespace {

class BucketOrder : public Vector<SortedPairIndex::Entry>::Comparator {
public:
    int compare(const SortedPairIndex::Entry& a, const SortedPairIndex::Entry& b) const override
    {
        return a.bucket < b.bucket ? -1 : (a.bucket == b.bucket ? 0 : 1);
    }
};

class BucketKey : public Vector<SortedPairIndex::Entry>::KeyComparator {
public:
    explicit BucketKey(uint32_t bucket)
        : m_bucket(bucket)
    {
    }
    int compare(const SortedPairIndex::Entry& entry) const override
    {
        return entry.bucket < m_bucket ? -1 : (entry.bucket == m_bucket ? 0 : 1);
    }

private:
    uint32_t m_bucket;
};

}

SortedPairIndex::SortedPairIndex(uint32_t width, uint32_t expectedCount)
    : m_width(width)
{
    m_entries.reserve(expectedCount);
}

SortedPairIndex::~SortedPairIndex() = default;

bool SortedPairIndex::add(uint32_t key, uint32_t value)
{
    if (m_width == 0 || !m_entries.appendSlot())
        return false;
    m_entries.back() = Entry{key % m_width, value};
    return true;
}

void SortedPairIndex::sort()
{
    m_entries.sort(BucketOrder());
}

int32_t SortedPairIndex::findAll(uint32_t bucket, Vector<uint32_t>& out) const
{
    out.resize(0);
    int32_t hit = m_entries.binarySearch(BucketKey(bucket));
    if (hit < 0)
        return -1;
    auto index = static_cast<uint32_t>(hit);
    bool complete = out.push_back(m_entries[index].value);
    // The hit may lie anywhere in its run, so both sides are walked; push_back stands before && so
    // that one failure doesn't stop later attempts.
    for (uint32_t i = index; i > 0 && m_entries[i - 1].bucket == bucket; --i)
        complete = out.push_back(m_entries[i - 1].value) && complete;
    for (uint32_t i = index + 1; i < m_entries.size() && m_entries[i].bucket == bucket; ++i)
        complete = out.push_back(m_entries[i].value) && complete;
    return complete ? 1 : 0;
}

uint32_t growCapacity(uint32_t n, uint32_t capacity)
{
    // In 64 bits n * 16 cannot overflow. With n = 16 and capacity 16, wanted is 17 and the result
    // 32.
    uint64_t wanted = uint64_t(n) * 16 / 15;
    uint64_t grown = capacity == 0 ? 1 : capacity;
    while (wanted > grown && grown <= 0x40000000u)
        grown *= 2;
    return static_cast<uint32_t>(grown);
}

}
