#pragma once

#include "map/MapTypes.h"

class Qm2Map;

// What an own map tells of itself when maps are chosen. The version-19 kind marks every
// record it fills.
class OwnMapInfoSource : public MapInfoSource {
public:
    OwnMapInfoSource(Qm2Map& map, bool marksRecords)
        : m_map(map)
        , m_marks(marksRecords)
    {
    }

    bool fillInfo(uint32_t kind, MapInfoRecord& record, uint32_t mask) override;
    float distanceTo(uint32_t kind, const gfx::Point& point, float limit) override;

private:
    Qm2Map& m_map;
    bool m_marks;
};
