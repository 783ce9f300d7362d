#pragma once

#include "gfx/geometry/Point.h"

#include <cstdint>

// MapMetrics::cosLatitude remembered over runs of latitudes. The cosine is rounded to Q15,
// so it keeps one value over bands a few hundred metres high or more, and the distances
// from one anchor to the points around it take their mean latitudes from a few such bands.
// Between the poles the rounded cosine never rises away from the equator, so two latitudes
// on the same side of it with the same cosine hold that cosine between them; a run is
// only ever widened to such a latitude. Every answer equals MapMetrics's.
class LatitudeCosines {
public:
    int32_t at(int32_t y)
    {
        for (const Run& run : m_runs) {
            if (y >= run.first && y <= run.last)
                return run.cosine;
        }
        return miss(y);
    }

    // MapMetrics::distanceMetres(a, b), its cosine taken from here.
    float distanceMetres(const gfx::Point& a, const gfx::Point& b);

private:
    int32_t miss(int32_t y);

    // An empty run has first above last.
    struct Run {
        int32_t first = 1;
        int32_t last = 0;
        int32_t cosine = 0;
    };
    static constexpr uint32_t runCount = 4;
    Run m_runs[runCount];
    uint32_t m_next = 0;
};
