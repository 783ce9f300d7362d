#include "map/LatitudeCosineTable.h"

#include <cstdlib>

LatitudeCosineTable::LatitudeCosineTable()
    : m_slots(slotCount)
{
}

int32_t LatitudeCosineTable::fill(int32_t y) const
{
    const int32_t first = int32_t(uint32_t(y) & ~(bandUnits - 1));
    const int32_t last = first + int32_t(bandUnits) - 1;
    const int32_t below = MapMetrics::cosLatitude(first);
    const int32_t above = MapMetrics::cosLatitude(last);
    // More than one step in a band cannot happen between the poles; it would not be kept.
    if (std::abs(below - above) > 1)
        return MapMetrics::cosLatitude(y);
    uint32_t step = bandUnits;
    if (below != above) {
        // The first offset with the cosine of the band's end.
        uint32_t lo = 0;
        uint32_t hi = bandUnits - 1;
        while (hi - lo > 1) {
            const uint32_t mid = lo + (hi - lo) / 2;
            (MapMetrics::cosLatitude(first + int32_t(mid)) == below ? lo : hi) = mid;
        }
        step = hi;
    }
    const uint64_t slot = uint64_t(keyOf(y)) << keyShift | uint64_t(step) << stepShift | uint64_t(above) << 16 |
        uint64_t(below);
    m_slots[slotOf(y)].store(slot, std::memory_order_relaxed);
    const uint32_t offset = uint32_t(y) & (bandUnits - 1);
    return offset < step ? below : above;
}
