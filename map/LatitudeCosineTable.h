#pragma once

#include "gfx/geometry/Point.h"
#include "map/MapMetrics.h"

#include <atomic>
#include <cstdint>
#include <vector>

// MapMetrics::cosLatitude remembered by bands of latitude, for a reader that many searches
// and threads share. A band is 2^13 map units high, less than the narrowest run of one
// rounded cosine (about 10,400 units, at the poles), so it holds at most one step of the
// cosine; a slot keeps a band's cosine on either side of that step and where it lies. The
// rounded cosine never rises away from the equator between the poles, so the two ends of a
// band and one bisection between them give every latitude of it. Slots are filled on first
// use, each in one atomic word, so a thread reads a whole band or finds the slot taken by
// another band and computes. Every answer equals MapMetrics's.
class LatitudeCosineTable {
public:
    LatitudeCosineTable();
    LatitudeCosineTable(const LatitudeCosineTable&) = delete;
    LatitudeCosineTable& operator=(const LatitudeCosineTable&) = delete;

    int32_t at(int32_t y) const
    {
        if (y < -poleY || y >= poleY)
            return MapMetrics::cosLatitude(y);
        const uint64_t slot = m_slots[slotOf(y)].load(std::memory_order_relaxed);
        if (uint32_t(slot >> keyShift) != keyOf(y))
            return fill(y);
        const uint32_t offset = uint32_t(y) & (bandUnits - 1);
        return int32_t(offset < ((slot >> stepShift) & stepMask) ? slot & 0xFFFF : (slot >> 16) & 0xFFFF);
    }

    // MapMetrics::distanceMetres(a, b), its cosine taken from here.
    float distanceMetres(const gfx::Point& a, const gfx::Point& b) const
    {
        return MapMetrics::distanceMetres(a, b, at(MapMetrics::meanLatitude(a, b)));
    }

private:
    // Map y of the poles: the cosine rises again beyond them, where nothing is kept.
    static constexpr int32_t poleY = 1 << 29;
    static constexpr uint32_t bandBits = 13;
    static constexpr uint32_t bandUnits = 1u << bandBits;
    // Bands a direct-mapped slot each; a region 5.6 degrees high takes every band of it.
    static constexpr uint32_t slotCount = 4096;
    // A slot: the cosine below the step (bits 0-15), from the step on (16-31), the step's
    // offset in the band (32-45, the band's height when it has none) and the band's key.
    static constexpr uint32_t stepShift = 32;
    static constexpr uint64_t stepMask = 0x3FFF;
    static constexpr uint32_t keyShift = 46;

    static uint32_t slotOf(int32_t y) { return uint32_t(y >> bandBits) & (slotCount - 1); }
    // 1 and up, so an empty slot matches no band.
    static uint32_t keyOf(int32_t y) { return uint32_t((y >> bandBits) + (poleY >> bandBits) + 1); }

    int32_t fill(int32_t y) const;

    mutable std::vector<std::atomic<uint64_t>> m_slots;
};
