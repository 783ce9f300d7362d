/*
 * Answers the latitudes that no remembered run covers: the cosine is computed, then a run of equal
 * cosine is widened or one run is replaced.
 */
#include "map/LatitudeCosines.h"

#include "map/MapMetrics.h"

#include <algorithm>

namespace {

// Map y of the poles: the cosine rises again beyond them.
constexpr int32_t poleY = 1 << 29;

}

float LatitudeCosines::distanceMetres(const gfx::Point& a, const gfx::Point& b)
{
    return MapMetrics::distanceMetres(a, b, at(MapMetrics::meanLatitude(a, b)));
}

int32_t LatitudeCosines::miss(int32_t y)
{
    const int32_t cosine = MapMetrics::cosLatitude(y);
    if (y > poleY || y < -poleY)
        return cosine;
    const bool north = y >= 0;
    for (Run& run : m_runs) {
        // A run across the equator would also cover latitudes with larger cosines, so both ends
        // must lie on y's side.
        if (run.first > run.last || run.cosine != cosine || (run.first >= 0) != north || (run.last >= 0) != north)
            continue;
        run.first = std::min(run.first, y);
        run.last = std::max(run.last, y);
        return cosine;
    }
    // Runs are replaced in turn, the oldest placed first.
    m_runs[m_next] = Run{y, y, cosine};
    m_next = (m_next + 1) % runCount;
    return cosine;
}
