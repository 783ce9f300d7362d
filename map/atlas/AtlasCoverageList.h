#pragma once

#include "map/MapTypes.h"

#include <cstdint>

class Atlas;

// Describes every component map of an atlas from its index entry, without opening it.
// Kind is the map index.
class AtlasCoverageList : public MapInfoSource {
public:
    explicit AtlasCoverageList(Atlas& atlas)
        : m_atlas(atlas)
    {
    }

    uint32_t count() const;
    // Fills the groups of the mask from entry kind; the entry's flag bit 3 always. False
    // when there is no such map.
    bool fillInfo(uint32_t kind, MapInfoRecord& record, uint32_t mask) override;
    // Metres from the point to map kind's rectangle (0 inside) when not above the limit;
    // else -1.
    float distanceTo(uint32_t kind, const gfx::Point& point, float limit) override;

private:
    Atlas& m_atlas;
};

// The approximate ground distance in metres between two map points.
float mapUnitsDistanceMetres(const gfx::Point& a, const gfx::Point& b);
