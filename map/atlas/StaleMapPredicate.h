#pragma once

#include "gfx/geometry/Rect.h"

#include <cstdint>

class Map;

// Says whether an open component map may be closed after a draw: unused for 10 seconds
// and outside the drawn area.
class StaleMapPredicate {
public:
    static constexpr uint32_t staleAfterMs = 10000;

    // The drawn map rectangle; the tick count is taken now.
    explicit StaleMapPredicate(const gfx::Rect& drawn);
    StaleMapPredicate(const gfx::Rect& drawn, uint32_t now);

    // True for a map last used 10 s or more before the predicate was made (tick counts
    // subtracted modulo 2^32) whose rectangle shares no point with the drawn one.
    bool operator()(const Map& map, uint32_t lastUse) const;

private:
    gfx::Rect m_drawn;
    uint32_t m_now;
};
