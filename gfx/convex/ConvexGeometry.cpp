/*
 * Finds the row span and turning direction of a point list in single passes, which the shape
 * set-up uses to size the scan table and choose the tracing order.
 */
#include "gfx/convex/ConvexGeometry.h"

namespace gfx {

void convexRowRange(const Point* points, size_t count, int32_t& minY, int32_t& maxY)
{
    // Both points are read whatever count says, so the array needs two.
    minY = points[0].y < points[1].y ? points[0].y : points[1].y;
    maxY = points[0].y < points[1].y ? points[1].y : points[0].y;
    for (size_t i = 2; i < count; ++i) {
        if (points[i].y > maxY)
            maxY = points[i].y;
        else if (points[i].y < minY)
            minY = points[i].y;
    }
}

bool isClockwiseN(const Point* points, size_t count)
{
    for (size_t k = 1; k + 1 < count; ++k) {
        int64_t ax = int64_t(points[k - 1].x) - points[k].x;
        int64_t ay = int64_t(points[k - 1].y) - points[k].y;
        int64_t bx = int64_t(points[k].x) - points[k + 1].x;
        // (0,0), (4,0), (4,4) gives -4 * -4 - 0 * 0 = 16: clockwise with y downwards.
        int64_t by = int64_t(points[k].y) - points[k + 1].y;
        // Differences take 33 bits, so the products need more than 64.
        __int128 cross = __int128(ax) * by - __int128(ay) * bx;
        // A repeated point or straight corner gives 0 and decides nothing; convexity lets the
        // first real turn speak for the rest.
        if (cross != 0)
            return cross > 0;
    }
    return true;
}

}  // namespace gfx
