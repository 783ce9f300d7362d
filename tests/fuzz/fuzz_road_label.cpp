#include "FuzzCheck.h"

#include "render/labels/LabelPath.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// The input is a road path: pairs of 16-bit words as coordinates within +-8,192 pixels (the
// label placer hands over paths clipped to the screen; segments stay shorter than the
// 46,340 pixels that segment lengths cover), at most 4,096 points. It is smoothed as a label path and simplified; the result must stay near the
// road's box, and the helpers must end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    render::PathPoints path;
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (size_t i = 0; i + 4 <= size && path.size() < 4096; i += 4) {
        render::PathPoint p;
        p.x = int16_t(uint16_t(data[i] | data[i + 1] << 8)) / 4;
        p.y = int16_t(uint16_t(data[i + 2] | data[i + 3] << 8)) / 4;
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
        path.push_back(p);
    }
    render::PathPoints simplified = path;
    if (simplified.size() > 2)
        render::simplifyLabelPath(simplified, simplified.size(), 0, simplified.size() - 1);
    if (path.size() >= 2 && (simplified.size() < 2 || !simplified[0].sameSpot(path[0]) ||
                             !simplified.back().sameSpot(path.back())))
        fuzz::fail("simplification keeps both ends");

    render::smoothLabelPath(path);
    // Arcs of radius 40 and the hooks reach at most a few radii beyond the road's box.
    const int32_t reach = 4 * render::labelArcRadius;
    for (const render::PathPoint& p : path)
        if (p.x < minX - reach || p.x > maxX + reach || p.y < minY - reach || p.y > maxY + reach)
            fuzz::fail("the smoothed path stays near its road");
    if (path.size() >= 2) {
        std::vector<gfx::Point> points;
        for (const render::PathPoint& p : path)
            points.push_back(p.point());
        render::runsMostlyRight(points.data(), uint32_t(points.size()));
    }
    return 0;
}
