#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"

#include <cstdint>
#include <vector>

struct ComponentMapState;

// What the draw pass decides about one component map.
struct MapDrawRecord {
    static constexpr int8_t none = 127;

    int8_t detailLevel = none;
    int8_t overviewLevel = none;
    uint8_t drawDetail = 0;
    uint8_t transparent = 0;
    uint32_t dataStamp = 0;
    gfx::Rect rect;

    // The level the map draws at: its detail level when drawn in detail, else its
    // overview level.
    int8_t level() const { return drawDetail ? detailLevel : overviewLevel; }
};

// The coverage raster pixel of map k: its number and both levels taken as bytes.
inline uint32_t coveragePixel(uint32_t k, const MapDrawRecord& r)
{
    return (k << 16) | (uint32_t(uint8_t(r.overviewLevel)) << 8) | uint8_t(r.detailLevel);
}
// The pixel of map 65535 with both levels none.
inline constexpr uint32_t emptyCoveragePixel = 0xFFFF7F7F;

// Draw order: higher level first; at equal level opaque before transparent, then drawn in
// detail before overview, then the smaller map index.
struct DrawOrderComparator {
    const std::vector<MapDrawRecord>* records = nullptr;

    bool operator()(uint32_t a, uint32_t b) const
    {
        const MapDrawRecord& ra = (*records)[a];
        const MapDrawRecord& rb = (*records)[b];
        if (ra.level() != rb.level())
            return ra.level() > rb.level();
        if (ra.transparent != rb.transparent)
            return ra.transparent < rb.transparent;
        if (ra.drawDetail != rb.drawDetail)
            return ra.drawDetail > rb.drawDetail;
        return a < b;
    }
};

// The coverage polygons of a map as its index entry describes them (entry bytes 48..67):
// where the bit-packed polygons lie, how many there are, the base point and the field
// widths.
struct CoverageDescriptor {
    uint32_t position = 0;
    uint32_t polygonCount = 0;
    int32_t baseX = 0;
    int32_t baseY = 0;
    uint8_t countBits = 0;
    uint8_t xBits = 0;
    uint8_t yBits = 0;
    // Coordinates are shifted left by this.
    uint32_t shift = 0;

    explicit CoverageDescriptor(const ComponentMapState& state);
    // Polygons are present and every width is at most 32; otherwise the map's coverage is
    // its rectangle.
    bool usable() const;
};
