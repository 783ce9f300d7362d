#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"

#include <cstdint>

namespace gfx {

// Integer geometry shared by the canvas's line bodies and the label placement of the map:
// clipping of segments and polylines, segment/line intersection, simplification, scaling.

// The table of sqrtf(a * a + b * b) for 1 <= b <= a <= 50, rows by a (index
// a * (a - 1) / 2 + b - 1); built once, on first use.
inline constexpr int32_t smallVectorLimit = 50;
inline constexpr int32_t smallVectorLengthCount = smallVectorLimit * (smallVectorLimit + 1) / 2;
const float* buildSmallVectorLengthTable();

// Length of (dx, dy): from the table while both magnitudes are at most 50, otherwise the
// rounded integer square root of the squared length.
float smallVectorLength(int32_t dx, int32_t dy);

// Each coordinate v becomes floor(float(v) * factor + 0.5f), in single precision.
Point& scalePointRounded(const Point& point, Point& out, float factor);
Point& scalePointRounded(Point& out, float factor, const Point& point);
// (x * factor, y * factor); products beyond the int32 range saturate.
Point& scalePointInt(Point& out, int32_t factor, const Point& point);

// clipSegmentToRect below; the work for a segment with an end outside the rectangle.
bool clipSegmentCrossingRect(const Rect& rect, Point& p1, Point& p2);

// Clips p1-p2 in place to the rectangle taken inclusive on all four sides. False when no
// piece of more than one point remains; the points may then have been changed.
[[gnu::always_inline]] inline bool clipSegmentToRect(const Rect& rect, Point& p1, Point& p2)
{
    auto inside = [&rect](Point p) {
        return rect.minX <= p.x && p.x <= rect.maxX && rect.minY <= p.y && p.y <= rect.maxY;
    };
    if (inside(p1) && inside(p2))
        return true;
    return clipSegmentCrossingRect(rect, p1, p2);
}

// Where the segment p0-p1 meets the line through (ox, oy) with direction (dx, dy). False,
// out unchanged, when both ends lie strictly on one side.
bool intersectSegmentWithLine(const Point& p0, const Point& p1, int32_t ox, int32_t oy, int32_t dx, int32_t dy,
                              Point& out);

// Douglas-Peucker simplification in place; the survivors close up at the front in order.
// Returns the number of points removed; the first and the last always survive.
int32_t simplifyPolyline(Point* points, int32_t count, int32_t tolerance);
// Removes the points strictly between first and last whose distance from the chord stays
// below sqrt(tolerance2), recursively; returns how many went.
int32_t simplifyPolylineRange(Point* points, int32_t count, int32_t first, int32_t last, int64_t tolerance2);

// The pieces of a polyline inside the half-open rectangle, with the boundary crossings
// inserted. out needs room for 2 * count points; returns the number written.
int32_t clipPolylineToRect(const Point* points, int32_t count, const Rect& rect, Point* out);

}  // namespace gfx
