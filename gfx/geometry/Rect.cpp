#include "gfx/geometry/Rect.h"

#include <algorithm>

namespace gfx {

bool Rect::intersects(const Rect& a, const Rect& b)
{
    return a.maxX > b.minX && a.minX < b.maxX && a.maxY > b.minY && a.minY < b.maxY;
}

bool Rect::intersect(Rect& out, const Rect& a, const Rect& b)
{
    bool overlap = intersects(a, b);
    out = {std::max(a.minX, b.minX), std::max(a.minY, b.minY), std::min(a.maxX, b.maxX),
           std::min(a.maxY, b.maxY)};
    return overlap;
}

bool Rect::containsHalfOpen(const Rect& rect, const Point& point)
{
    return point.x >= rect.minX && point.x < rect.maxX && point.y >= rect.minY && point.y < rect.maxY;
}

void Rect::extendToPoint(Rect& rect, const Point& point)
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

}  // namespace gfx
