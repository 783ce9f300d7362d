#pragma once

#include "gfx/convex/EdgeList.h"
#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"

#include <cstdint>

namespace gfx {

// Room of the caller's output arrays of a convex clip.
inline constexpr int32_t maxClippedPoints = 64;

// Sutherland-Hodgman clipping of a convex shape to the inclusive bounds of rect, in the
// four passes of clipPolygonToRect (each keeps one bound and writes its output with x and y
// swapped), carrying the outline-edge mask: output bit k describes the side from output
// point k to k + 1; sides made along the clip bounds are inner sides, and a repeated point
// is dropped with the side leaving the point before it made inner. out holds
// maxClippedPoints points. Returns the output count; 0, with mask 0, when nothing is left
// or the input (more than maxClippedPoints points, or shapes that are not convex) would
// need more room than the passes have.
int32_t clipPolygonToRectMasked(const Point* points, int32_t count, const Rect& rect, Point* out, uint32_t& mask);

// The same, also interpolating one coordinate pair per point at every intersection (from
// the previous point toward the current one); repeated points are kept. outCoordinates
// holds maxClippedPoints pairs.
int32_t clipPolygonToRectWithCoordinates(const Point* points, int32_t count, const Rect& rect, Point* out,
                                         const GradientPoint* coordinates, GradientPoint* outCoordinates,
                                         uint32_t& mask);

// One pass: keeps x >= limit (Min) or x <= limit (Max), writing at most capacity points,
// swapped; returns the count, or -1 when the output would pass capacity. The mask word is
// replaced by the output's.
int32_t clipPolygonAgainstMinMasked(int32_t limit, const Point* in, int32_t count, Point* out, int32_t capacity,
                                    uint32_t& mask);
int32_t clipPolygonAgainstMaxMasked(int32_t limit, const Point* in, int32_t count, Point* out, int32_t capacity,
                                    uint32_t& mask);
int32_t clipPolygonAgainstMinWithCoordinates(int32_t limit, const Point* in, int32_t count, Point* out,
                                             int32_t capacity, const GradientPoint* inCoordinates,
                                             GradientPoint* outCoordinates, uint32_t& mask);
int32_t clipPolygonAgainstMaxWithCoordinates(int32_t limit, const Point* in, int32_t count, Point* out,
                                             int32_t capacity, const GradientPoint* inCoordinates,
                                             GradientPoint* outCoordinates, uint32_t& mask);

// The point of a-b at x = limit written swapped (intersectEdgeAtX), and the coordinates
// there, weighted (limit - a.x) / (b.x - a.x) from a's, truncated toward zero.
void intersectEdgeAtXWithCoordinates(int32_t limit, Point& out, const Point& a, const Point& b,
                                     const GradientPoint& aCoordinates, const GradientPoint& bCoordinates,
                                     GradientPoint& outCoordinates);

}  // namespace gfx
