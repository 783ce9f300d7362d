#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"

#include <cstddef>
#include <cstdint>

namespace gfx {

// Small convex shapes (3, 4, 5 or 7 points) are drawn by their own rasteriser: the sides
// are traced into a per-row table of left and right x (ScanTable), then the rows are filled.
// The layers below the shape set-up need the sides to run clockwise on the screen (y grows
// downwards): an edge running down writes the right end of its rows, one running up the
// left end. Bit i of an outline-edge mask marks the side from point i to point i + 1 (the
// last side runs to point 0) as an outer side, which gets the outline and the anti-aliased
// fringe; bits above the side count are ignored.

// Inclusive bounding box: the maxima are the largest coordinates themselves.
template<size_t N>
void convexBounds(Rect& out, const Point (&points)[N])
{
    static_assert(N >= 2);
    out.minX = points[0].x < points[1].x ? points[0].x : points[1].x;
    out.maxX = points[0].x < points[1].x ? points[1].x : points[0].x;
    out.minY = points[0].y < points[1].y ? points[0].y : points[1].y;
    out.maxY = points[0].y < points[1].y ? points[1].y : points[0].y;
    for (size_t i = 2; i < N; ++i)
        Rect::extend(out, points[i]);
}

// Smallest and largest y of count points; fewer than 3 points read only the first two.
void convexRowRange(const Point* points, size_t count, int32_t& minY, int32_t& maxY);

template<size_t N>
void convexRowRange(const Point (&points)[N], int32_t& minY, int32_t& maxY)
{
    static_assert(N >= 2);
    convexRowRange(points, N, minY, maxY);
}

// Whether the shape turns right on the screen: the first corner k = 1 .. count - 2 whose
// cross product is not 0 decides (positive: clockwise); all points on one line count as
// clockwise. No coordinate of the 32-bit range overflows the products.
bool isClockwiseN(const Point* points, size_t count);

template<size_t N>
bool isClockwise(const Point (&points)[N])
{
    return isClockwiseN(points, N);
}

}  // namespace gfx
