#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "os/core/Vector.h"

#include <cstdint>

// Object records decoded for drawing, by record position, with their points, within a
// budget of 716,800 weighted bytes: 40 per entry and 8 per point of capacity, plus 24.
// Used on the map's own thread only; takes no lock.
class RecordCache {
public:
    static constexpr uint64_t budget = 716800;
    static constexpr uint32_t requestedBuckets = 6000;

    // What find answers. The points stay valid until the next allocate or sweep.
    struct Record {
        const gfx::Point* points = nullptr;
        uint32_t count = 0;
        uint16_t type = 0;
        uint8_t kind = 0;
        bool flagA = false;
        bool flagB = false;
        uint32_t value = 0;
        gfx::Rect rect;
        uint32_t word = 0;
    };

    // Makes the buckets, once (when the drawing records are requested).
    void create();
    bool hasBuckets() const { return !m_buckets.empty(); }

    // Sets the entry's used mark. Inline: a frame asks it for every line and area record
    // it reads, and the answer's fields go straight to the decoded record.
    bool find(uint32_t key, Record& out)
    {
        if (m_buckets.empty() || !mayHold(key))
            return false;
        for (uint32_t i = m_buckets[key & m_mask]; i != noEntry; i = m_entries[i].next) {
            Entry& e = m_entries[i];
            if (e.key != key)
                continue;
            e.packed |= usedMark;
            out.points = m_points.data() + e.first;
            out.count = e.packed >> 19;
            out.type = uint16_t(e.packed);
            out.kind = uint8_t(e.kindValue >> 28);
            out.flagA = (e.packed >> 16) & 1;
            out.flagB = (e.packed >> 17) & 1;
            out.value = e.kindValue & 0x0FFFFFFF;
            out.rect = e.rect;
            out.word = e.word;
            return true;
        }
        return false;
    }
    // Adds an entry (used, no type or flags, rectangle 0) with room for count points;
    // false, adding nothing, when the budget or memory forbids it.
    bool allocate(uint32_t key, uint32_t count, gfx::Point*& points);
    // Fills the entry added last.
    void setFields(uint16_t type, uint8_t kind, bool flagA, bool flagB, uint32_t value, const gfx::Rect& rect,
        uint32_t word);
    // Drops the entries not used since the last sweep when they are more than half, then
    // clears every used mark.
    void sweep();
    void clear();

    uint32_t entryCount() const { return m_entries.size(); }
    uint32_t pointCount() const { return m_points.size(); }
    uint64_t weightedBytes() const { return 40ull * m_entries.capacity() + 8ull * m_points.capacity() + 24; }
    uint32_t bucketCount() const { return m_buckets.size(); }

    struct Entry {
        uint32_t key = 0;
        uint32_t kindValue = 0;
        uint32_t first = 0;
        uint32_t word = 0;
        gfx::Rect rect;
        uint32_t packed = 0;
        uint32_t next = 0;
    };

private:
    static constexpr uint32_t noEntry = 0xFFFFFFFF;
    // The bit of Entry::packed set by a look-up and cleared by a sweep.
    static constexpr uint32_t usedMark = 1u << 18;
    // The bits of the held-key filter: 65,536, about six per entry the budget allows.
    static constexpr uint32_t heldBitsLog = 16;

    static uint32_t heldBitOf(uint32_t key) { return (key * 0x9E3779B1u) >> (32 - heldBitsLog); }

    // Whether makeRoom would refuse an entry of count points for want of budget alone: in
    // a frame that fills the cache nearly every record not held is refused, and this tells
    // it from the capacities before the growth is weighed.
    bool isFullFor(uint32_t count) const;
    bool makeRoom(uint32_t points);
    bool makeBuckets(uint32_t requested);

    // Whether the key may be held: a bit per key hash, set for every entry. Almost half the
    // look-ups of a town frame are for records not held; the bits answer those from 8 KiB
    // instead of walking a chain through the entries.
    bool mayHold(uint32_t key) const
    {
        const uint32_t bit = heldBitOf(key);
        return m_held.empty() || ((m_held[bit >> 6] >> (bit & 63)) & 1) != 0;
    }
    void markHeld(uint32_t key);

    os::Vector<uint32_t> m_buckets;
    uint32_t m_mask = 0;
    os::Vector<uint64_t> m_held;
    os::Vector<Entry> m_entries;
    os::Vector<gfx::Point> m_points;
};
