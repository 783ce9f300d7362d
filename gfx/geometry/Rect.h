#pragma once

#include "gfx/geometry/Point.h"

#include <cstdint>

namespace gfx {

// A rectangle of four edges. Pixel code uses it half-open (columns minX..maxX-1, rows
// minY..maxY-1); bounding boxes of map objects are inclusive.
struct Rect {
    int32_t minX = 0;
    int32_t minY = 0;
    int32_t maxX = 0;
    int32_t maxY = 0;

    friend bool operator==(const Rect&, const Rect&) = default;

    // Whether the two overlap, edges excluded.
    static bool intersects(const Rect& a, const Rect& b);
    // Writes the overlap of a and b into out in every case; true only for a positive area.
    static bool intersect(Rect& out, const Rect& a, const Rect& b);
    // minX <= x < maxX and minY <= y < maxY.
    static bool containsHalfOpen(const Rect& rect, const Point& point);
    static bool containsHalfOpen(const Rect& rect, int32_t x, int32_t y) { return containsHalfOpen(rect, Point{x, y}); }
    // Grows an inclusive bounding rectangle to hold the point.
    static void extendToPoint(Rect& rect, const Point& point);
    static void extend(Rect& rect, const Point& point) { extendToPoint(rect, point); }
};

}  // namespace gfx
