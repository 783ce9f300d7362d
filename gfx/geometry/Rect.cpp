/*
 * Does the edge arithmetic of integer rectangles: sizes, centres, growth, overlap and containment.
 * Edges are taken as they stand, without reordering, and sums and differences go through uint32_t
 * because signed overflow would be undefined.
 */
#include "gfx/geometry/Rect.h"

#include <algorithm>
#include <climits>

namespace gfx {

void Rect::setEmpty()
{
    // Each edge starts at the far extreme, so the first extend wins every comparison: the point
    // (5, 7) gives 5, 7, 5, 7.
    minX = minY = INT32_MAX;
    maxX = maxY = INT32_MIN;
}

int32_t Rect::width() const
{
    return maxX > minX ? int32_t(uint32_t(maxX) - uint32_t(minX)) : 0;
}

int32_t Rect::height() const
{
    return maxY > minY ? int32_t(uint32_t(maxY) - uint32_t(minY)) : 0;
}

int32_t Rect::centerX() const
{
    // The division truncates, so edges -3 and 0 give -1 while 0 and 3 give 1.
    return int32_t(uint32_t(minX) + uint32_t(maxX)) / 2;
}

int32_t Rect::centerY() const
{
    return int32_t(uint32_t(minY) + uint32_t(maxY)) / 2;
}

void Rect::inflate(int32_t dx, int32_t dy)
{
    // A zero width still grows, 4..4 by 2 becoming 2..6, but the columns of the setEmpty state
    // stay as they are.
    if (maxX >= minX && int32_t(uint32_t(maxX) - uint32_t(minX)) >= 0) {
        minX = int32_t(uint32_t(minX) - uint32_t(dx));
        maxX = int32_t(uint32_t(maxX) + uint32_t(dx));
    }
    minY = int32_t(uint32_t(minY) - uint32_t(dy));
    maxY = int32_t(uint32_t(maxY) + uint32_t(dy));
}

void Rect::extendByPoints(const Point* points, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        extend(*this, points[i]);
}

void Rect::extendByPoints3(const MapPoint* points, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        extend(*this, points[i].point());
}

bool Rect::intersects(const Rect& a, const Rect& b)
{
    return a.maxX > b.minX && a.minX < b.maxX && a.maxY > b.minY && a.minY < b.maxY;
}

bool Rect::intersect(Rect& out, const Rect& a, const Rect& b)
{
    // Tested before out is written, since out may be the same object as a or b.
    bool overlap = intersects(a, b);
    out = intersection(a, b);
    return overlap;
}

Rect Rect::intersection(const Rect& a, const Rect& b)
{
    // Disjoint inputs come out inverted: columns 0..2 and 5..8 give minX 5 and maxX 2.
    return {std::max(a.minX, b.minX), std::max(a.minY, b.minY), std::min(a.maxX, b.maxX), std::min(a.maxY, b.maxY)};
}

bool Rect::contains(const Rect& rect, const Point& point)
{
    return point.x >= rect.minX && point.x <= rect.maxX && point.y >= rect.minY && point.y <= rect.maxY;
}

bool Rect::containsRect(const Rect& a, const Rect& b)
{
    return a.minX <= b.minX && b.maxX <= a.maxX && a.minY <= b.minY && b.maxY <= a.maxY;
}

void Rect::extend(Rect& rect, const Point& point)
{
    rect.minX = std::min(rect.minX, point.x);
    rect.maxX = std::max(rect.maxX, point.x);
    rect.minY = std::min(rect.minY, point.y);
    rect.maxY = std::max(rect.maxY, point.y);
}

void Rect::extendFromPoint(Rect& rect, const Point& point)
{
    if (point.x < rect.minX)
        rect.minX = point.x;
    else if (point.x > rect.maxX)
        rect.maxX = point.x;
    if (point.y < rect.minY)
        rect.minY = point.y;
    else if (point.y > rect.maxY)
        rect.maxY = point.y;
}

void Rect::extendByRect(Rect& rect, const Rect& other)
{
    // Another rectangle in the setEmpty state changes nothing here, as its edges lose every
    // comparison.
    rect.minX = std::min(rect.minX, other.minX);
    rect.minY = std::min(rect.minY, other.minY);
    rect.maxX = std::max(rect.maxX, other.maxX);
    rect.maxY = std::max(rect.maxY, other.maxY);
}

}  // namespace gfx
