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

    // Sets the entry's used mark.
    bool find(uint32_t key, Record& out);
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
    // Whether makeRoom would refuse an entry of count points for want of budget alone: in
    // a frame that fills the cache nearly every record not held is refused, and this tells
    // it from the capacities before the growth is weighed.
    bool isFullFor(uint32_t count) const;
    bool makeRoom(uint32_t points);
    bool makeBuckets(uint32_t requested);

    // Whether the key may be held: a bit per key hash, set for every entry. Almost half the
    // look-ups of a town frame are for records not held; the bits answer those from 8 KiB
    // instead of walking a chain through the entries.
    bool mayHold(uint32_t key) const;
    void markHeld(uint32_t key);

    os::Vector<uint32_t> m_buckets;
    uint32_t m_mask = 0;
    os::Vector<uint64_t> m_held;
    os::Vector<Entry> m_entries;
    os::Vector<gfx::Point> m_points;
};
