/*
 * Measures, hit-tests and edits points in map units and pixels, using the Q15 cosine that callers
 * pass in or that is taken from a latitude. The near tests run from cheap to costly: a widened
 * bounding box rejects first, then a polygon tries the crossing count, and only then are the
 * segments measured one after another against the squared tolerance. Coordinate differences are
 * formed in 64 bits and many products in 128, and results are clamped on the way back to 32 bits.
 * Nothing is kept between calls, while simplification, z spreading and reversal rewrite the
 * caller's array in place.
 */
#include "render/geometry/PlaneGeometry.h"

#include "gfx/shapes/PolylineGeometry.h"
#include "os/core/FastMath.h"
#include "os/core/Random.h"
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapUnits.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

// Callers pass differences of 32-bit coordinates, so the one 64-bit value without a positive
// counterpart does not occur.
int64_t planeAbs(int64_t v)
{
    return v < 0 ? -v : v;
}

// Clamps instead of wrapping, so a point pushed past the end of the range stays at that end and
// does not reappear on the other side.
int32_t planeSaturate(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

int32_t planeSaturate128(__int128 v)
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

// The quotient truncates toward zero: with cos 16384 a difference of 1001 becomes 500 and -1001
// becomes -500. A 32-bit coordinate difference times a Q15 cosine stays far inside 64 bits.
int64_t scaledX(int64_t dx, int32_t cos)
{
    return dx * cos / 32768;
}

// The x widening of a tolerance box: tolerance / cos in map units, kept within the range.
int32_t toleranceAlongX(float tolerance, int32_t cos)
{
    // At a pole x has no ground length, so the box gets a fixed wide margin and the division by
    // zero is avoided.
    if (cos <= 0)
        return 1 << 30;
    // A tolerance of 100 at cos 16384 gives 200 units of x. The limit is compared as a float
    // before the cast, because casting a float that does not fit an int32_t is undefined.
    float wide = tolerance * 32768.0f / float(cos);
    return wide >= float(1 << 30) ? 1 << 30 : int32_t(wide);
}

// A quick rejection by the bounding box of the points, grown by the tolerance in y and by the
// wider value in x. True only means that the exact test is still needed.
bool insideToleranceBox(const gfx::Point* points, int32_t n, const gfx::Point& p, float tolerance, int32_t cos)
{
    gfx::Rect box;
    box.setEmpty();
    box.extendByPoints(points, n);
    // Coordinates are whole numbers, so cutting the fraction off the tolerance loses no point in
    // y: 2.5 and 2 admit the same differences.
    int32_t dy = tolerance >= float(1 << 30) ? 1 << 30 : int32_t(tolerance);
    // Grown in 64 bits, so boxes at the ends of the range do not wrap.
    int64_t dx = toleranceAlongX(tolerance, cos);
    return int64_t(p.x) >= int64_t(box.minX) - dx && int64_t(p.x) <= int64_t(box.maxX) + dx &&
           int64_t(p.y) >= int64_t(box.minY) - dy && int64_t(p.y) <= int64_t(box.maxY) + dy;
}

}  // namespace

// The radius becomes the half height directly, and the half width is that value divided by the
// cosine: at cos 16384 the box is twice as wide as high. Edges are clamped to the 32-bit range but
// not wrapped at the end of a turn, and the returned half width is the value before clamping.
int32_t mapRectAroundPoint(gfx::Rect& out, const gfx::Point& centre, float radiusMetres)
{
    int32_t dy = metresToMapUnits(radiusMetres);
    int32_t cos = cosMapLatitude(std::clamp(centre.y, -quarterTurn, quarterTurn));
    // At a pole the box takes half a turn to each side, which covers every longitude.
    int32_t dx = cos <= 0 ? halfTurn : os::mulDiv(dy, 32768, cos);
    out = {planeSaturate(int64_t(centre.x) - dx), planeSaturate(int64_t(centre.y) - dy),
           planeSaturate(int64_t(centre.x) + dx), planeSaturate(int64_t(centre.y) + dy)};
    return dx;
}

uint64_t squaredMapDistance(const gfx::Point& a, const gfx::Point& b, int64_t c)
{
    int64_t dx = planeAbs(int64_t(b.x) - a.x);
    uint64_t dy = uint64_t(planeAbs(int64_t(b.y) - a.y));
    uint64_t xTerm;
    // Below 65536 the square of dx is under 2^32, and times a Q30 factor of at most 2^30 it still
    // fits 64 bits, so the division can come last. Wider differences must divide first: dx 65537
    // with c 2^29 gives 32768 * 65537, dropping the half unit before the second multiplication.
    if (dx < 65536)
        xTerm = uint64_t(dx * dx * c / (int64_t(1) << 30));
    else
        xTerm = uint64_t(uint32_t((dx * c) / (int64_t(1) << 30))) * uint64_t(dx);
    return dy * dy + xTerm;
}

float squaredMapDistanceF(const gfx::Point& a, const gfx::Point& b, int64_t c)
{
    return float(squaredMapDistance(a, b, c));
}

// The end is exclusive, so first 2 and end 5 add the segments 2-3 and 3-4. A range of fewer than
// two points gives 0.
int64_t polylineScaledLength(const gfx::Point* points, int32_t first, int32_t end, int32_t cos)
{
    int64_t total = 0;
    for (int32_t i = first; i + 1 < end; ++i) {
        int64_t dx = scaledX(int64_t(points[i + 1].x) - points[i].x, cos);
        int64_t dy = int64_t(points[i + 1].y) - points[i].y;
        total += os::hypot(planeSaturate(dx), planeSaturate(dy));
    }
    return total;
}

// Projects p on the segment in the scaled plane, clamps to the ends and returns the squared scaled
// distance, with the point itself in out. For a (0,0), b (100,0), p (30,40) and cos 32768, dot is
// 3000 and len2 10000, so t is 0.3, out is (30,0) and the result 1600.
float nearestPointOnSegment(const gfx::Point& a, const gfx::Point& b, const gfx::Point& p, int32_t cos,
                            gfx::Point& out)
{
    int64_t dX = int64_t(b.x) - a.x, dY = int64_t(b.y) - a.y;
    int64_t dxs = scaledX(dX, cos);
    int64_t px = scaledX(int64_t(p.x) - a.x, cos);
    int64_t py = int64_t(p.y) - a.y;
    int64_t c2 = int64_t(cos) * cos;
    __int128 dot = __int128(dY) * py + __int128(dxs) * px;
    // This also catches a segment whose scaled length is zero, where dot is 0, so the division by
    // len2 below never sees zero.
    if (dot <= 0) {
        out = a;
        return float(double(py) * double(py) + double(px) * double(px));
    }
    __int128 len2 = __int128(dY) * dY + __int128(dxs) * dxs;
    if (dot >= len2) {
        out = b;
        return squaredMapDistanceF(p, b, c2);
    }
    float t = float(double(dot)) / float(double(len2));
    // The fraction is the same in the scaled and the unscaled plane, so it is applied to the
    // unscaled differences and out is in plain map units.
    gfx::Point step;
    gfx::scalePointRounded(gfx::Point{planeSaturate(dX), planeSaturate(dY)}, step, t);
    out = {planeSaturate(int64_t(a.x) + step.x), planeSaturate(int64_t(a.y) + step.y)};
    return squaredMapDistanceF(p, out, c2);
}

// Returns the squared distance of the nearest segment, and segment gets the index of its starting
// point. When the result is -1, out and segment are left as they were. A closed line of one point
// is measured as a segment of no length.
float nearestPointOnPolyline(const gfx::Point* points, int32_t n, const gfx::Point& p, int32_t cos, bool closed,
                             gfx::Point& out, int32_t& segment)
{
    int32_t segments = closed ? n : n - 1;
    if (n <= 0 || segments <= 0)
        return -1.0f;
    float best = -1.0f;
    for (int32_t i = 0; i < segments; ++i) {
        gfx::Point nearest;
        float d = nearestPointOnSegment(points[i], points[i + 1 < n ? i + 1 : 0], p, cos, nearest);
        if (best < 0.0f || best > d) {
            best = d;
            out = nearest;
            segment = i;
        }
    }
    return best;
}

bool isPointNearPolyline(const gfx::Point* points, int32_t n, const gfx::Point& p, float tolerance, int32_t cos,
                         bool closed)
{
    // Written as a negated comparison so that a NaN tolerance is rejected together with negative
    // ones.
    if (n < 2 || !(tolerance >= 0.0f))
        return false;
    if (!insideToleranceBox(points, n, p, tolerance, cos))
        return false;
    // The segment distances are squared, so the tolerance is squared once here and no root is
    // needed.
    float limit = tolerance * tolerance;
    int32_t segments = closed ? n : n - 1;
    for (int32_t i = 0; i < segments; ++i) {
        gfx::Point nearest;
        if (nearestPointOnSegment(points[i], points[i + 1 < n ? i + 1 : 0], p, cos, nearest) <= limit)
            return true;
    }
    return false;
}

namespace {

// The crossings of the rightward ray when no vertex lies on its line: then every edge is
// taken once, in any order, and only edges from one side of the line to the other count.
// False in answered when a vertex lies on the line (the walk below decides then).
bool crossingsOffTheLine(const gfx::Point* points, int32_t n, const gfx::Point& p, bool& answered)
{
    uint32_t crossings = 0;
    bool onEdge = false;
    bool onLine = false;
    // Starting with the last point as a makes the closing edge the first one examined.
    const gfx::Point* a = &points[n - 1];
    for (int32_t i = 0; i < n; a = &points[i], ++i) {
        const gfx::Point& b = points[i];
        onLine |= b.y == p.y;
        if ((a->y < p.y) == (b.y < p.y))
            continue;
        // Strictly across the line (no vertex on it, or onLine says so).
        const float x =
            float(a->x) + float(int64_t(p.y) - a->y) * float(int64_t(b.x) - a->x) / float(int64_t(b.y) - a->y);
        // Crossings left of p are counted. A closed outline crosses the line an even number of
        // times, so the parity would be the same on the right. A crossing exactly at p.x puts p on
        // the boundary.
        onEdge |= x == float(p.x);
        crossings += x < float(p.x) ? 1 : 0;
    }
    answered = !onLine;
    return onEdge || (crossings & 1) != 0;
}

}

bool pointInPolygon(const gfx::Point* points, int32_t n, const gfx::Point& p)
{
    if (n < 3)
        return false;
    bool answered = false;
    const bool inside = crossingsOffTheLine(points, n, p, answered);
    if (answered)
        return inside;
    // The walk runs only when a vertex has the y of p. Such a vertex left of p counts as a
    // crossing only if the outline goes through the line there: arriving from below and leaving
    // upward counts one, arriving from below and leaving downward counts none. The side of arrival
    // is therefore remembered across any horizontal edges until the outline leaves the line.
    enum Side { none, fromBelow, fromAbove };
    Side side = none;
    int32_t start = 0, crossings = 0, skipped = 0;
    bool started = false;
    int32_t i = 1;
    // Each edge is handled at most twice; the cap only guards the walk itself.
    for (int64_t steps = 0; steps <= 3 * int64_t(n) + 3; ++steps, i = (i + 1) % n) {
        // Until an edge with a point off the line has been met on arrival, across or beside it,
        // started stays false, so the walk cannot end on its first step.
        if (started && i == (start + 1) % n)
            break;
        const gfx::Point& a = points[(i + n - 1) % n];
        const gfx::Point& b = points[i];
        if (a == b) {
            if (++skipped > n)
                return false;
            continue;
        }
        if ((a.y < p.y && p.y < b.y) || (b.y < p.y && p.y < a.y)) {
            float x = float(a.x) + float(int64_t(p.y) - a.y) * float(int64_t(b.x) - a.x) / float(int64_t(b.y) - a.y);
            if (x == float(p.x))
                return true;
            if (x < float(p.x))
                ++crossings;
            started = true;
        } else if (a.y == p.y && b.y == p.y) {
            // A horizontal edge on the line either contains p or adds nothing. An outline lying
            // wholly on the line never sets started, and the skip count ends its walk.
            if (p.x >= std::min(a.x, b.x) && p.x <= std::max(a.x, b.x))
                return true;
            if (++skipped > n)
                return false;
            // When the walk began on this horizontal run left of p, the starting place moves along
            // with it, so the edge leaving the run is still reached in the second pass.
            if (start == (i + n - 1) % n && b.x < p.x)
                start = i;
        } else if (b.y == p.y) {
            if (b == p)
                return true;
            if (b.x < p.x)
                side = a.y < p.y ? fromBelow : fromAbove;
            started = true;
        } else if (a.y == p.y) {
            if (a == p)
                return true;
            if (a.x < p.x) {
                // The walk began on the line, so the side of arrival is not known yet. Moving
                // start to the end of this edge makes the walk come round and judge the edge again
                // once side is set.
                if (side == none)
                    start = i;
                else if ((side == fromBelow && b.y > p.y) || (side == fromAbove && b.y < p.y))
                    ++crossings;
            }
        } else {
            started = true;
        }
    }
    return (crossings & 1) != 0;
}

// Being inside needs no distance, so the outline is measured only for points outside. One or two
// points have no inside, and a single point is never near, since the outline test needs two.
bool isPointNearPolygon(const gfx::Point* points, int32_t n, const gfx::Point& p, float tolerance, int32_t cos)
{
    if (n <= 0 || !(tolerance >= 0.0f))
        return false;
    if (!insideToleranceBox(points, n, p, tolerance, cos))
        return false;
    if (pointInPolygon(points, n, p))
        return true;
    return isPointNearPolyline(points, n, p, tolerance, cos, true);
}

// The fourth corner lies opposite corners[1]: (0,0), (10,0), (10,5) gives (0,5). The three corners
// must therefore follow each other along the outline.
bool isPointNearParallelogram(const gfx::Point corners[3], const gfx::Point& p, float tolerance, int32_t cos)
{
    const gfx::Point four[4] = {
        corners[0], corners[1], corners[2],
        {planeSaturate(int64_t(corners[0].x) + corners[2].x - corners[1].x),
         planeSaturate(int64_t(corners[0].y) + corners[2].y - corners[1].y)}};
    return isPointNearPolygon(four, 4, p, tolerance, cos);
}

// Sums the doubled signed area between each edge and the x axis. (0,0), (0,10), (10,10), (10,0)
// gives 200, twice the area of 100, and is clockwise. An outline without area gives false.
bool isPolygonClockwise(const gfx::Point* points, int32_t n)
{
    __int128 sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        const gfx::Point& a = points[i];
        const gfx::Point& b = points[i + 1 < n ? i + 1 : 0];
        sum += __int128(int64_t(b.x) - a.x) * (int64_t(b.y) + a.y);
    }
    return sum > 0;
}

// The points must run clockwise with y up, because p is rejected as soon as it lies strictly left
// of an edge. Points on an edge count as inside, and an empty polygon accepts every point.
bool isPointInConvexPolygon(const gfx::Point* points, int32_t n, const gfx::Point& p)
{
    for (int32_t i = 0; i < n; ++i) {
        const gfx::Point& a = points[i];
        const gfx::Point& b = points[i + 1 < n ? i + 1 : 0];
        if (__int128(int64_t(b.y) - a.y) * (int64_t(p.x) - a.x) < __int128(int64_t(b.x) - a.x) * (int64_t(p.y) - a.y))
            return false;
    }
    return true;
}

// Needs the same clockwise order as isPointInConvexPolygon. The rectangle is rejected when one
// edge has no corner strictly on its inner side, so consecutive points must differ: an edge of no
// length has no inner side.
bool convexPolygonTouchesRect(const gfx::Point* points, int32_t n, const gfx::Rect& rect)
{
    const gfx::Point corners[4] = {{rect.minX, rect.minY}, {rect.maxX, rect.minY}, {rect.maxX, rect.maxY},
                                   {rect.minX, rect.maxY}};
    for (int32_t i = 0; i < n; ++i) {
        const gfx::Point& a = points[i];
        const gfx::Point& b = points[i + 1 < n ? i + 1 : 0];
        bool anyPasses = false;
        for (const gfx::Point& c : corners) {
            if (__int128(int64_t(c.x) - a.x) * (int64_t(b.y) - a.y) > __int128(int64_t(c.y) - a.y) * (int64_t(b.x) - a.x)) {
                anyPasses = true;
                break;
            }
        }
        if (!anyPasses)
            return false;
    }
    return true;
}

// Solves for the infinite lines, so out is written even when the crossing lies outside both
// segments. For (0,0)-(10,10) and (0,10)-(10,0), den is -200 and na -100, which puts the crossing
// halfway, at (5,5).
bool intersectSegments(const gfx::Point& p0, const gfx::Point& p1, const gfx::Point& p2, const gfx::Point& p3,
                       gfx::Point& out, bool& onFirst, bool& onSecond)
{
    int64_t d1x = int64_t(p1.x) - p0.x, d1y = int64_t(p1.y) - p0.y;
    int64_t d2x = int64_t(p3.x) - p2.x, d2y = int64_t(p3.y) - p2.y;
    __int128 den = __int128(d2y) * d1x - __int128(d1y) * d2x;
    if (den == 0)
        return false;
    int64_t wx = int64_t(p0.x) - p2.x, wy = int64_t(p0.y) - p2.y;
    __int128 na = __int128(wy) * d2x - __int128(d2y) * wx;
    __int128 nb = __int128(wy) * d1x - __int128(d1y) * wx;
    // The fraction num / den is tested against 0 to 1 without dividing, so no rounding can move an
    // end point in or out. The comparisons turn round when den is negative.
    auto withinUnit = [den](__int128 num) { return den > 0 ? num >= 0 && num <= den : num <= 0 && num >= den; };
    onFirst = withinUnit(na);
    onSecond = withinUnit(nb);
    __int128 qx = na * d1x, qy = na * d1y;
    out = {planeSaturate128(p0.x + qx / den), planeSaturate128(p0.y + qy / den)};
    return true;
}

// False means no crossing and leaves the offsets unwritten. Parallel segments whose boxes meet
// give true with zero offsets, and flag extends that to crossings with a negative den.
bool crossSegmentOffsets(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                         int32_t y3, int32_t& dx0, int32_t& dy0, int32_t& dx2, int32_t& dy2, bool flag)
{
    int32_t loX = std::min(x0, x1), hiX = std::max(x0, x1), loY = std::min(y0, y1), hiY = std::max(y0, y1);
    if ((x2 < loX && x3 < loX) || (x2 > hiX && x3 > hiX) || (y2 < loY && y3 < loY) || (y2 > hiY && y3 > hiY))
        return false;
    __int128 den = __int128(int64_t(x0) - x1) * (int64_t(y3) - y2) - __int128(int64_t(y0) - y1) * (int64_t(x3) - x2);
    if (den == 0 || (flag && den < 0)) {
        dx0 = dy0 = dx2 = dy2 = 0;
        return true;
    }
    // u runs from P1 toward P0 and w from P2 toward P3, both in units of den. That is why the
    // crossing is built from P1 while the first offset is taken from P0.
    __int128 u = __int128(int64_t(y1) - y2) * (int64_t(x3) - x2) - __int128(int64_t(x1) - x2) * (int64_t(y3) - y2);
    __int128 w = __int128(int64_t(x0) - x1) * (int64_t(y1) - y2) - __int128(int64_t(y0) - y1) * (int64_t(x1) - x2);
    auto withinUnit = [den](__int128 num) { return den > 0 ? num >= 0 && num <= den : num <= 0 && num >= den; };
    if (!withinUnit(u) || !withinUnit(w))
        return false;
    int64_t ix = x1 + int64_t(__int128(int64_t(x0) - x1) * u / den);
    int64_t iy = y1 + int64_t(__int128(int64_t(y0) - y1) * u / den);
    dx0 = planeSaturate(ix - x0);
    dy0 = planeSaturate(iy - y0);
    dx2 = planeSaturate(ix - x2);
    dy2 = planeSaturate(iy - y2);
    return true;
}

// Compares squared lengths, so no root is taken. With r 10, a squared length below 50 gives 0,
// from 50 to 199 gives 1, and from 200 gives 3, except that exactly 400 gives 0.
int32_t classifyCornerArc(int32_t dx, int32_t dy, int32_t r)
{
    __int128 d2 = __int128(int64_t(dx) * dx) + int64_t(dy) * dy;
    __int128 r2 = int64_t(r) * r;
    if (r2 > 2 * d2)
        return 0;
    if (d2 < 2 * r2)
        return 1;
    if (d2 == 4 * r2)
        return 0;
    return 3;
}

namespace {

// Walks length units from p along (mx, my), whose own length is h: direction (30,40) with h 50 and
// length 10 moves p by (6,8). Without a direction p itself comes back.
gfx::Point planeOffsetOfLength(const gfx::Point& p, int64_t mx, int64_t my, int32_t length, uint32_t h)
{
    if (h == 0)
        return p;
    return {planeSaturate(p.x + int64_t(mx) * length / int64_t(h)), planeSaturate(p.y + int64_t(my) * length / int64_t(h))};
}

}  // namespace

// If p is exactly the midpoint of a and b there is no direction to follow, and the result is p.
gfx::Point pointTowardMidpoint(const gfx::Point& p, const gfx::Point& a, const gfx::Point& b, int32_t distance)
{
    int64_t mx = (int64_t(a.x) - p.x) + (int64_t(b.x) - a.x) / 2;
    int64_t my = (int64_t(a.y) - p.y) + (int64_t(b.y) - a.y) / 2;
    uint32_t h = os::hypot(planeSaturate(mx), planeSaturate(my));
    return planeOffsetOfLength(p, mx, my, distance, h);
}

// Splits the corner twice: first toward the middle of a and b, then toward the middles on either
// side of that point. The output runs from the side of a to the side of b.
void cornerArcPoints(const gfx::Point& p, const gfx::Point& a, const gfx::Point& b, gfx::Point out[3],
                     int32_t distance)
{
    gfx::Point toward = pointTowardMidpoint(p, a, b, distance);
    int64_t qx = int64_t(toward.x) - p.x, qy = int64_t(toward.y) - p.y;
    int64_t ax = int64_t(a.x) - p.x, ay = int64_t(a.y) - p.y;
    int64_t bx = int64_t(b.x) - p.x, by = int64_t(b.y) - p.y;
    int64_t m2x = ax + (qx - ax) / 2, m2y = ay + (qy - ay) / 2;
    int64_t m3x = qx + (bx - qx) / 2, m3y = qy + (by - qy) / 2;
    uint32_t h2 = os::hypot(planeSaturate(m2x), planeSaturate(m2y));
    out[0] = planeOffsetOfLength(p, m2x, m2y, distance, h2);
    out[1] = toward;
    // The length measured for the first middle serves here too, so a and b must be equally far
    // from p for both outer points to get the same distance.
    out[2] = planeOffsetOfLength(p, m3x, m3y, distance, h2);
}

// The first and last points stay, and the survivors are packed at the front, so the caller's new
// length is n minus the result. The cosine at the first point serves the whole line.
int32_t simplifyMapPolyline(gfx::MapPoint* points, int32_t n, int32_t tolerance)
{
    if (!points || n < 3)
        return 0;
    int32_t cos = cosMapLatitude(std::clamp(points[0].y, -quarterTurn, quarterTurn));
    uint64_t tol2 = uint64_t(int64_t(tolerance) * tolerance);
    int32_t count = n, removed = 0;
    struct Span {
        int32_t first, last;
    };
    // Right parts first, so the indices of pending left parts stay valid.
    std::vector<Span> pending{{0, n - 1}};
    while (!pending.empty()) {
        Span span = pending.back();
        pending.pop_back();
        if (span.first + 1 >= span.last)
            continue;
        const gfx::MapPoint a = points[span.first];
        const gfx::MapPoint b = points[span.last];
        int64_t dx = scaledX(int64_t(b.x) - a.x, cos);
        int64_t dy = int64_t(b.y) - a.y;
        // The cross product needs x scaled by the cosine. Scaling dy once has the same effect as
        // scaling the x of each inner point in the loop.
        int64_t dys = scaledX(dy, cos);
        unsigned __int128 len2 = (unsigned __int128)(__int128(dx) * dx + __int128(dy) * dy);
        int32_t split = span.first + 1;
        uint64_t distance = 0;
        if (len2 != 0) {
            unsigned __int128 best = 0;
            for (int32_t k = span.first + 1; k < span.last; ++k) {
                __int128 cross = __int128(int64_t(points[k].y) - a.y) * dx - __int128(int64_t(points[k].x) - a.x) * dys;
                unsigned __int128 c = (unsigned __int128)(cross < 0 ? -cross : cross);
                if (k == span.first + 1 || c > best) {
                    best = c;
                    split = k;
                }
            }
            unsigned __int128 c = best, l = len2;
            // Halving c and quartering l keeps c * c / l about the same while making the square
            // fit: c 2^33 and l 2^40 become 2^31 and 2^36, and both pairs give 2^26.
            while (c >= 0xFFFFFFFFu) {
                c >>= 1;
                l >>= 2;
            }
            distance = l == 0 ? UINT64_MAX : uint64_t((c * c) / l);
        } else {
            // The ends coincide in the scaled plane, as on a closed line, so there is no direction
            // to measure from and the distance to the first point decides.
            for (int32_t k = span.first + 1; k < span.last; ++k) {
                int64_t kx = scaledX(int64_t(points[k].x) - a.x, cos);
                int64_t ky = int64_t(points[k].y) - a.y;
                unsigned __int128 d = (unsigned __int128)(__int128(kx) * kx + __int128(ky) * ky);
                uint64_t dd = d > UINT64_MAX ? UINT64_MAX : uint64_t(d);
                if (k == span.first + 1 || dd > distance) {
                    distance = dd;
                    split = k;
                }
            }
        }
        // The comparison is strict, so a tolerance of 0 removes nothing, not even points exactly
        // on the line.
        if (distance < tol2) {
            int32_t gone = span.last - span.first - 1;
            std::copy(points + span.last, points + count, points + span.first + 1);
            count -= gone;
            removed += gone;
            continue;
        }
        pending.push_back({span.first, split});
        pending.push_back({split, span.last});
    }
    return removed;
}

// Inner z values are overwritten in proportion to the length walked: from 0 to 100 over 200
// metres, a point at 50 metres gets 25. When both ends have the same z, the inner values are left
// untouched.
void spreadZAlongPolyline(gfx::MapPoint* points, int32_t n)
{
    if (!points || n < 3 || points[0].z == points[n - 1].z)
        return;
    std::vector<int64_t> cumulative(size_t(n), 0);
    int64_t total = 0;
    for (int32_t k = 1; k < n; ++k) {
        float step = mapDistanceMetres(points[k - 1].point(), points[k].point());
        // The running total is cut to whole metres at each step, so a line made only of steps
        // shorter than a metre counts as having no length.
        total = int64_t(double(total) + double(step));
        cumulative[size_t(k)] = total;
    }
    if (total == 0) {
        // No ground length: spread by index.
        for (int32_t k = 0; k < n; ++k)
            cumulative[size_t(k)] = k;
        total = n - 1;
    }
    int32_t z0 = points[0].z;
    int64_t dz = int64_t(points[n - 1].z) - z0;
    for (int32_t k = 1; k <= n - 2; ++k)
        points[k].z = planeSaturate(z0 + dz * cumulative[size_t(k)] / total);
    int32_t step = dz > 0 ? 1 : -1;
    auto hasStepSign = [step](int64_t d) { return step > 0 ? d > 0 : d < 0; };
    // Rounding can leave the first inner point at the height of the start. It is moved one unit
    // toward the far end, and the points after it follow by one unit until one already lies beyond
    // its predecessor. The block below does the same from the other end.
    if (points[1].z == z0) {
        points[1].z += step;
        for (int32_t k = 2; k <= n - 2; ++k) {
            if (hasStepSign(int64_t(points[k].z) - points[k - 1].z))
                break;
            points[k].z += step;
        }
    }
    if (points[n - 2].z == points[n - 1].z) {
        points[n - 2].z -= step;
        for (int32_t k = n - 3; k >= 1; --k) {
            if (hasStepSign(int64_t(points[k + 1].z) - points[k].z))
                break;
            points[k].z -= step;
        }
    }
}

// Interpolates along the axis with the larger difference, and only that coordinate of p matters:
// from (0,0) at z 10 to (100,20) at z 30, x 25 gives 15. A p beyond the ends is extrapolated, and
// coinciding ends give the z of a.
void interpolateZOnSegment(const gfx::MapPoint& a, gfx::MapPoint& p, const gfx::MapPoint& b)
{
    p.z = a.z;
    if (b.z == a.z)
        return;
    bool alongX = planeAbs(int64_t(b.x) - a.x) > planeAbs(int64_t(b.y) - a.y);
    int64_t span = alongX ? int64_t(b.x) - a.x : int64_t(b.y) - a.y;
    if (span == 0)
        return;
    int64_t along = alongX ? int64_t(p.x) - a.x : int64_t(p.y) - a.y;
    p.z = planeSaturate(a.z + along * (int64_t(b.z) - a.z) / span);
}

void reversePointArray(gfx::Point* points, int32_t n)
{
    if (points && n > 1)
        std::reverse(points, points + n);
}

void reverseMapPointArray(gfx::MapPoint* points, int32_t n)
{
    if (points && n > 1)
        std::reverse(points, points + n);
}

float randomUniformHalf(os::Random& random)
{
    // The factor is 1 / 32767, so a draw of 0 gives -0.5 and a draw of 32767 gives 0.5.
    return float(random.next()) * 3.0518509e-05f - 0.5f;
}

// Each uniform value has a variance of 1/12, so twelve of them add up to 1. The result cannot
// leave -6 to 6, and each call takes twelve draws from the generator.
float randomGaussian(os::Random& random)
{
    float sum = 0.0f;
    for (int i = 0; i < 12; ++i)
        sum += randomUniformHalf(random);
    return sum;
}
