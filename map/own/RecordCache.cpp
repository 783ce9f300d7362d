/*
 * Stores decoded records and their points in two growing arrays and finds them by key through
 * chains linked by entry index. Nothing can be stored before create has made the buckets. allocate
 * makes room within the budget, appends points and entry, and links the entry at the head of its
 * chain; setFields then completes that entry. Look-ups and allocate set a used mark, by which
 * sweep decides what to keep when it packs the arrays.
 */
#include "map/own/RecordCache.h"

#include "os/core/FastMath.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t recordGrowStep = 716;

// Sets the capacity to exactly n, keeping the elements (n is never below the size).
template <typename T>
bool setRecordCapacity(os::Vector<T>& vector, uint32_t n)
{
    if (n == vector.capacity())
        return true;
    if (n > vector.capacity())
        return vector.reserve(n);
    // The smaller copy is swapped in only once complete, so running out of memory leaves the
    // vector as it was.
    os::Vector<T> smaller;
    if (!smaller.reserve(n) || !smaller.append(vector.data(), vector.size()))
        return false;
    vector.swap(smaller);
    return true;
}

}

void RecordCache::markHeld(uint32_t key)
{
    if (m_held.empty())
        return;
    // Bit 130, for example, is bit 2 of word 2. Keys may share a bit, so bits are cleared only
    // with the whole filter.
    const uint32_t bit = heldBitOf(key);
    m_held[bit >> 6] |= uint64_t(1) << (bit & 63);
}

bool RecordCache::makeBuckets(uint32_t requested)
{
    // A power of two, so that key & m_mask picks a bucket. The new heads name no entries: a caller
    // that has entries must link them again, as sweep does.
    const uint32_t size = 1u << os::highestBit(requested);
    os::Vector<uint32_t> buckets;
    if (!buckets.resize(size))
        return false;
    for (uint32_t& head : buckets)
        head = noEntry;
    m_buckets.swap(buckets);
    m_mask = size - 1;
    // The filter starts empty with the buckets; without its memory every key may be held.
    if (m_held.empty())
        m_held.resize((1u << heldBitsLog) / 64);
    for (uint64_t& word : m_held)
        word = 0;
    return true;
}

void RecordCache::create()
{
    if (m_buckets.empty())
        makeBuckets(requestedBuckets);
}

bool RecordCache::isFullFor(uint32_t count) const
{
    // makeRoom grows nothing past the budget, and the entry or the points would need it.
    return weightedBytes() > budget && (m_entries.freeCapacity() == 0 || m_points.freeCapacity() < count);
}

bool RecordCache::makeRoom(uint32_t needed)
{
    // One more entry, then the points.
    for (int which = 0; which < 2; ++which) {
        const bool entries = which == 0;
        const uint32_t used = entries ? m_entries.size() : m_points.size();
        const uint32_t spare = entries ? m_entries.freeCapacity() : m_points.freeCapacity();
        const uint32_t want = entries ? 1 : needed;
        if (spare >= want)
            continue;
        const uint64_t bytes = weightedBytes();
        if (bytes > budget)
            return false;
        const uint64_t room = uint64_t(used) + want;
        uint64_t capacity = 0;
        if (entries ? used / 2 < recordGrowStep : used < recordGrowStep) {
            capacity = std::max<uint64_t>(uint64_t(used) + recordGrowStep, room);
        } else {
            // The other vector's spare capacity does not count against this one's share.
            const uint64_t otherSpare =
                entries ? 8ull * m_points.freeCapacity() : 40ull * m_entries.freeCapacity();
            const uint64_t without = bytes - otherSpare;
            // This vector's part of the unspent budget, in proportion to its size. With 2000
            // entries, none spare, and 5000 points in a capacity of 6000, without is 120,024 and
            // the share about 9944; half of 2000 is below that, so the entries grow to 3000.
            const int32_t share = os::mulDiv(int32_t(budget - std::min(without, budget)), int32_t(used),
                int32_t(std::max<uint64_t>(without, 1)));
            const uint64_t a = share < 0 ? 0 : uint64_t(share);
            if (entries ? used / 2 <= a : used <= a) {
                capacity = std::max<uint64_t>(entries ? used + used / 2 : 2ull * used, room);
            } else {
                // Too little budget is left for the usual growth, so this vector takes its share
                // and the other may lose spare capacity. When entries grow, the floor still leaves
                // space for the points about to be added.
                capacity = uint64_t(used) + std::max<uint64_t>(a, want);
                const uint64_t mine = (entries ? 40ull : 8ull) * capacity;
                const uint64_t left = budget > mine + 12 ? budget - mine - 12 : 0;
                uint64_t otherCapacity = left / (entries ? 8 : 40);
                const uint64_t otherFloor = entries ? uint64_t(m_points.size()) + needed : m_entries.size();
                otherCapacity = std::max(otherCapacity, otherFloor);
                const bool cut = entries ? otherCapacity < m_points.capacity()
                                         : otherCapacity < m_entries.capacity();
                if (cut && !(entries ? setRecordCapacity(m_points, uint32_t(otherCapacity))
                                     : setRecordCapacity(m_entries, uint32_t(otherCapacity))))
                    return false;
            }
        }
        if (capacity > 0x0FFFFFFF)
            return false;
        if (!(entries ? setRecordCapacity(m_entries, uint32_t(capacity))
                      : setRecordCapacity(m_points, uint32_t(capacity))))
            return false;
    }
    return true;
}

bool RecordCache::allocate(uint32_t key, uint32_t count, gfx::Point*& points)
{
    points = nullptr;
    // The count occupies the 13 bits of packed above the type, flags and used mark, hence the
    // limit of 8191 points.
    if (m_buckets.empty() || count >= (1u << 13) || isFullFor(count) || !makeRoom(count))
        return false;
    Entry entry;
    entry.key = key;
    entry.packed = usedMark | (count << 19);
    entry.first = m_points.size();
    uint32_t& head = m_buckets[key & m_mask];
    entry.next = head;
    if (!m_points.appendDefault(count))
        return false;
    if (!m_entries.push_back(entry)) {
        // Takes the points back, so that a failed call adds nothing. The head changes only after
        // the push, so a chain never names an entry that was not stored.
        m_points.resize(entry.first);
        return false;
    }
    head = m_entries.size() - 1;
    markHeld(key);
    points = m_points.data() + entry.first;
    return true;
}

void RecordCache::setFields(uint16_t type, uint8_t kind, bool flagA, bool flagB, uint32_t value,
    const gfx::Rect& rect, uint32_t word)
{
    if (m_entries.empty())
        return;
    Entry& e = m_entries.back();
    // Replaces only the low 18 bits, the type and two flags; the used mark and the point count
    // from allocate stay.
    e.packed = (e.packed & ~0x3FFFFu) | type | (flagA ? 1u << 16 : 0) | (flagB ? 1u << 17 : 0);
    e.kindValue = uint32_t(kind) << 28 | (value & 0x0FFFFFFF);
    e.rect = rect;
    e.word = word;
}

void RecordCache::sweep()
{
    uint32_t used = 0;
    for (const Entry& e : m_entries)
        used += (e.packed & usedMark) ? 1 : 0;
    // Strictly fewer used than unused: 4 of 10 packs, 5 of 10 does not. If new buckets cannot be
    // made, the old chains and all entries stay.
    if (used < m_entries.size() - used && makeBuckets(std::max(used, requestedBuckets))) {
        uint32_t kept = 0;
        uint32_t keptPoints = 0;
        for (uint32_t i = 0; i < m_entries.size(); ++i) {
            Entry e = m_entries[i];
            if (!(e.packed & usedMark))
                continue;
            const uint32_t count = e.packed >> 19;
            // Points lie in entry order, so a kept run only moves down and never over one still to
            // be read. Its old and new places may overlap, hence memmove.
            if (e.first != keptPoints)
                std::memmove(static_cast<void*>(m_points.data() + keptPoints), m_points.data() + e.first,
                    sizeof(gfx::Point) * count);
            e.first = keptPoints;
            keptPoints += count;
            uint32_t& head = m_buckets[e.key & m_mask];
            e.next = head;
            head = kept;
            markHeld(e.key);
            m_entries[kept++] = e;
        }
        m_entries.resize(kept);
        m_points.resize(keptPoints);
        // Giving back capacity lowers weightedBytes, which lets makeRoom grow the vectors again; a
        // failure here only keeps the larger block.
        setRecordCapacity(m_entries, kept);
        setRecordCapacity(m_points, keptPoints);
    }
    for (Entry& e : m_entries)
        e.packed &= ~usedMark;
}

void RecordCache::clear()
{
    // The buckets themselves stay, so allocate works again without another create.
    m_entries.resize(0);
    m_points.resize(0);
    for (uint32_t& head : m_buckets)
        head = noEntry;
    for (uint64_t& word : m_held)
        word = 0;
}
