#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"

#include <cstdint>
#include <vector>

namespace gfx {

// 1 when the polygon's signed area sum (y[i+1] + y[i]) * (x[i+1] - x[i]), the last point
// joined to the first, is negative, else 0; 0 for no points. Summed in 64 bits.
int32_t polygonOrientation(const Point* points, int32_t count);

// Sutherland-Hodgman clipping to the inclusive bounds of rect, in four passes that each
// clip x and write their output with x and y swapped. The result replaces out; returns its
// count, 0 when nothing is left or the working memory could not be had.
int32_t clipPolygonToRect(const Point* points, int32_t count, const Rect& rect, std::vector<Point>& out);

// One pass: keeps x >= limit (x <= limit for the max pass), dropping points equal to their
// predecessor; writes count points at most plus one per edge entering the kept side, each
// swapped. Returns the count written.
int32_t clipPolygonAgainstMin(int32_t limit, const Point* in, int32_t count, Point* out);
int32_t clipPolygonAgainstMax(int32_t limit, const Point* in, int32_t count, Point* out);
// The room a pass needs for this input: count plus the edges that enter the kept side.
int32_t clipPolygonPassBound(int32_t limit, bool keepAbove, const Point* in, int32_t count);

// The point of the edge a-b at x = limit, computed from a toward b with the quotient
// truncated toward zero, written swapped as (y, limit).
void intersectEdgeAtX(int32_t limit, Point& out, const Point& a, const Point& b);

}  // namespace gfx
