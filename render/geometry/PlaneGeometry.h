#pragma once

#include "gfx/geometry/MapPoint.h"
#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "os/core/Random.h"

#include <cstdint>

// Plane geometry on map units and pixels. Map distances are measured in a cosine-scaled
// plane: a difference of x is multiplied by the Q15 cosine of the latitude (cos arguments,
// 32768 = 1.0) so that both axes have the same ground length.

// A box square on the ground around centre; returns its half width in map units.
int32_t mapRectAroundPoint(gfx::Rect& out, const gfx::Point& centre, float radiusMetres);
// Squared distance with c the Q30 squared cosine; wide x differences lose precision
// instead of overflowing.
uint64_t squaredMapDistance(const gfx::Point& a, const gfx::Point& b, int64_t c);
float squaredMapDistanceF(const gfx::Point& a, const gfx::Point& b, int64_t c);
// The scaled length of the segments from point first to point end - 1.
int64_t polylineScaledLength(const gfx::Point* points, int32_t first, int32_t end, int32_t cos);

float nearestPointOnSegment(const gfx::Point& a, const gfx::Point& b, const gfx::Point& p, int32_t cos,
                            gfx::Point& out);
// -1 when there is no segment; of equal distances the first segment wins.
float nearestPointOnPolyline(const gfx::Point* points, int32_t n, const gfx::Point& p, int32_t cos, bool closed,
                             gfx::Point& out, int32_t& segment);
bool isPointNearPolyline(const gfx::Point* points, int32_t n, const gfx::Point& p, float tolerance, int32_t cos,
                         bool closed);
// Crossing-number test; the boundary counts as inside.
bool pointInPolygon(const gfx::Point* points, int32_t n, const gfx::Point& p);
bool isPointNearPolygon(const gfx::Point* points, int32_t n, const gfx::Point& p, float tolerance, int32_t cos);
bool isPointNearParallelogram(const gfx::Point corners[3], const gfx::Point& p, float tolerance, int32_t cos);
// Clockwise with y up (counter-clockwise on a screen).
bool isPolygonClockwise(const gfx::Point* points, int32_t n);
bool isPointInConvexPolygon(const gfx::Point* points, int32_t n, const gfx::Point& p);
// A one-sided separating test for culling: may report true for a rectangle beyond a corner.
bool convexPolygonTouchesRect(const gfx::Point* points, int32_t n, const gfx::Rect& rect);

// The crossing of p0-p1 and p2-p3; false for parallel segments (nothing written).
// onFirst and onSecond tell whether the crossing lies within each segment.
bool intersectSegments(const gfx::Point& p0, const gfx::Point& p1, const gfx::Point& p2, const gfx::Point& p3,
                       gfx::Point& out, bool& onFirst, bool& onSecond);
// The offsets from P0 and from P2 to the crossing of P0-P1 and P2-P3.
bool crossSegmentOffsets(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                         int32_t y3, int32_t& dx0, int32_t& dy0, int32_t& dx2, int32_t& dy2, bool flag);

// The rounded outer corner of a wide line's join at p between the corners a and b.
int32_t classifyCornerArc(int32_t dx, int32_t dy, int32_t r);
gfx::Point pointTowardMidpoint(const gfx::Point& p, const gfx::Point& a, const gfx::Point& b, int32_t distance);
void cornerArcPoints(const gfx::Point& p, const gfx::Point& a, const gfx::Point& b, gfx::Point out[3],
                     int32_t distance);

// Douglas-Peucker in place on map points in the cosine-scaled plane; returns how many went.
int32_t simplifyMapPolyline(gfx::MapPoint* points, int32_t n, int32_t tolerance);
// Spreads the z of the end points over the inner points by ground length (by index when
// the line has no length), keeping the inner values strictly monotonic near the ends.
void spreadZAlongPolyline(gfx::MapPoint* points, int32_t n);
void interpolateZOnSegment(const gfx::MapPoint& a, gfx::MapPoint& p, const gfx::MapPoint& b);

void reversePointArray(gfx::Point* points, int32_t n);
void reverseMapPointArray(gfx::MapPoint* points, int32_t n);

// Uniform in [-0.5, 0.5] and an approximately normal value (mean 0, variance 1), from the
// caller's generator.
float randomUniformHalf(os::Random& random);
float randomGaussian(os::Random& random);
