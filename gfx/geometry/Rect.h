#pragma once

#include "gfx/geometry/MapPoint.h"
#include "gfx/geometry/Point.h"

#include <cstdint>

namespace gfx {

// An integer rectangle for pixels and map units alike. Nothing normalises it: max below
// min is a legal value. The tests differ in whether edges count: pixel code uses it
// half-open (columns minX..maxX-1), bounding boxes of map objects closed; each test says
// which. The empty (accumulating) state becomes a point's rectangle at the first extend.
struct Rect {
    int32_t minX = 0;
    int32_t minY = 0;
    int32_t maxX = 0;
    int32_t maxY = 0;

    friend bool operator==(const Rect&, const Rect&) = default;

    // minX = minY = INT32_MAX, maxX = maxY = INT32_MIN.
    void setEmpty();
    // maxX - minX when positive, else 0 (the difference taken in 32 bits unsigned).
    int32_t width() const;
    int32_t height() const;
    // (minX + maxX) / 2 with the 32-bit sum, rounding toward zero.
    int32_t centerX() const;
    int32_t centerY() const;
    // A zero-width or zero-height rectangle is empty; only max < min is inverted.
    bool isEmpty() const { return maxX <= minX || maxY <= minY; }
    bool isInverted() const { return maxX < minX || maxY < minY; }
    // x grows only for a normal rectangle whose width does not overflow; y always moves.
    void inflate(int32_t dx, int32_t dy);
    void extendByPoints(const Point* points, int32_t n);
    void extendByPoints3(const MapPoint* points, int32_t n);

    // Open: rectangles that only touch do not intersect.
    static bool intersects(const Rect& a, const Rect& b);
    // Closed: touching rectangles intersect.
    static bool intersectsInclusive(const Rect& a, const Rect& b)
    {
        return !(a.maxX < b.minX || a.minX > b.maxX || a.maxY < b.minY || b.maxY < a.minY);
    }
    // Writes the overlap of a and b into out in every case; true only for a positive area.
    static bool intersect(Rect& out, const Rect& a, const Rect& b);
    // The overlap, which may be inverted.
    static Rect intersection(const Rect& a, const Rect& b);
    // Closed: minX <= x <= maxX and minY <= y <= maxY.
    static bool contains(const Rect& rect, const Point& point);
    static bool containsXY(const Rect& rect, int32_t x, int32_t y) { return contains(rect, Point{x, y}); }
    // Closed: b may touch a's edges.
    static bool containsRect(const Rect& a, const Rect& b);
    // minX <= x < maxX and minY <= y < maxY.
    static bool containsHalfOpen(const Rect& rect, const Point& point)
    {
        return point.x >= rect.minX && point.x < rect.maxX && point.y >= rect.minY && point.y < rect.maxY;
    }
    static bool containsHalfOpen(const Rect& rect, int32_t x, int32_t y) { return containsHalfOpen(rect, Point{x, y}); }
    // Independent min and max per axis: from the empty state one point sets both.
    static void extend(Rect& rect, const Point& point);
    // A point below the minimum never moves the maximum, so the rectangle must start from a
    // real point, never from the empty state. Cheaper for running bounds.
    static void extendFromPoint(Rect& rect, const Point& point);
    static void extendByRect(Rect& rect, const Rect& other);
    // The nearest point of the closed rectangle.
    static Point clampPoint(const Rect& rect, const Point& point)
    {
        return {point.x < rect.minX ? rect.minX : point.x > rect.maxX ? rect.maxX : point.x,
                point.y < rect.minY ? rect.minY : point.y > rect.maxY ? rect.maxY : point.y};
    }
};

}  // namespace gfx
