/*
 * Smooths the point path a label runs along, so that its corners become arcs of radius 40, and
 * supplies the segment and angle arithmetic for that. smoothLabelPath() thins the path, marks the
 * clockwise corners with an arc centre, rounds them in two passes, then fillets the other corners
 * until nothing changes and finally thins points that lie too close. The marks travel in the path
 * points themselves, so they survive the index shifts of inserts and erasures. Functions that edit
 * the path hand back the index to go on from in next, and their callers must use it, because the
 * old index no longer fits.
 */
#include "render/labels/LabelPath.h"

#include "gfx/shapes/PolylineGeometry.h"
#include "os/core/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace render {

namespace {

// sqrt(dx^2 + dy^2) rounded to the nearest integer, exact for any pair of i32 differences
// (each up to 2^32 in magnitude); equal to os::hypot where that one is exact.
uint64_t segmentLength(int64_t dx, int64_t dy)
{
    // Differences reach 2^32, so a square reaches 2^64 and the sum needs 128 bits.
    const unsigned __int128 ax = uint64_t(dx < 0 ? -dx : dx);
    const unsigned __int128 ay = uint64_t(dy < 0 ? -dy : dy);
    const unsigned __int128 sum = ax * ax + ay * ay;
    // The floating-point root is just a first guess; the integer loops below settle it. For dx =
    // dy = 2 the sum is 8 and the guess 2; 5^2 = 25 <= 32 raises it to 3, and 7^2 = 49 stops
    // there.
    uint64_t r = uint64_t(std::sqrt((long double)sum));
    // r rounds sqrt(sum) when (2r - 1)^2 <= 4 sum < (2r + 1)^2.
    const unsigned __int128 four = sum * 4;
    auto odd = [](uint64_t k) { return (unsigned __int128)(2 * (unsigned __int128)k + 1) * (2 * (unsigned __int128)k + 1); };
    while (r > 0 && odd(r - 1) > four)
        --r;
    while (odd(r) <= four)
        ++r;
    return r;
}

float computeAngleStep()
{
    // About 0.301 radians, a little over 17 degrees.
    return float(std::acos(0.955));
}

int32_t computeStepsPerTurn(float step)
{
    // Whole steps in a full turn: 6.283 / 0.301 gives 20. arcPoints() caps its count with this,
    // which keeps it within arrays of 32.
    return int32_t(std::floor(2.0 * 3.14159265358979323846 / double(step)));
}

// Entry k - 1 is the cosine of k steps times 1024, the first being 977. Ten steps come to about
// 3.01 radians, less than half a turn, so the entries fall steadily, and replaceByArc() can count
// steps by walking the table.
std::array<int32_t, 10> computeArcCosines(float step)
{
    std::array<int32_t, 10> table{};
    for (int32_t k = 1; k <= 10; ++k)
        table[size_t(k - 1)] = int32_t(std::cos(double(k) * double(step)) * 1024.0);
    return table;
}

int32_t computeChordSquared(float step)
{
    // The chord that two angle steps span on a circle of radius 40. Squared and rounded this is
    // 563, a distance of about 23.7.
    const double chord = 80.0 * std::sin(double(step));
    return int32_t(std::floor(chord * chord + 0.5));
}

// Halves go up, also below zero: 2.5 becomes 3 and -2.5 becomes -2.
int32_t roundToInt(float v)
{
    return os::floorToInt(v + 0.5f);
}

// The screen points' distance is the header's; this one measures from a path point.
using render::squaredDistance;

int64_t squaredDistance(const PathPoint& a, const gfx::Point& b)
{
    return render::squaredDistance(a.point(), b);
}

// (b - a) x (c - b): positive where the path turns clockwise on the screen.
int64_t turnCross(const gfx::Point& a, const gfx::Point& b, const gfx::Point& c)
{
    return (int64_t(b.x) - a.x) * (int64_t(c.y) - b.y) - (int64_t(b.y) - a.y) * (int64_t(c.x) - b.x);
}

// (u) x (v) of two vectors given by their end points relative to a common origin.
int64_t crossOf(int64_t ux, int64_t uy, int64_t vx, int64_t vy)
{
    return ux * vy - uy * vx;
}

uint64_t floorSqrt64(uint64_t v)
{
    // A double cannot hold every 64-bit value exactly, so the root may start off by one or more
    // and is corrected in integers.
    uint64_t r = uint64_t(std::sqrt(double(v)));
    while (r > 0 && r * r > v)
        --r;
    while ((r + 1) * (r + 1) <= v)
        ++r;
    return r;
}

gfx::Point scaled(const gfx::Point& v, float factor)
{
    gfx::Point out;
    return gfx::scalePointRounded(v, out, factor);
}

// Clamps where a plain cast would wrap round, so a far point stays on its own side.
int32_t saturated(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

gfx::Point minus(const gfx::Point& a, const gfx::Point& b)
{
    return {saturated(int64_t(a.x) - b.x), saturated(int64_t(a.y) - b.y)};
}

gfx::Point plus(const gfx::Point& a, const gfx::Point& b)
{
    return {saturated(int64_t(a.x) + b.x), saturated(int64_t(a.y) + b.y)};
}

PathPoint pathPointAt(const gfx::Point& p, uint32_t origin)
{
    PathPoint out;
    out.x = p.x;
    out.y = p.y;
    out.origin = origin;
    return out;
}

// Both arms of the corner at b brought to lengths between 50 and 100, with their squares.
void normalisedArms(gfx::Point a, const gfx::Point& b, gfx::Point c, int64_t& a2, int64_t& c2, int64_t& ac2,
                    gfx::Point& armA, gfx::Point& armC)
{
    // a and c are copies, so the caller's points stay as they are. ac2 is measured between the
    // moved ends; mixing it with the original distance would break the law of cosines that
    // cornerCosine() applies.
    normaliseArm(a, b);
    normaliseArm(c, b);
    a2 = squaredDistance(a, b);
    c2 = squaredDistance(c, b);
    ac2 = squaredDistance(a, c);
    armA = minus(a, b);
    armC = minus(c, b);
}

// The point where the segment from p to p + d meets the circle of radius 40 around m.
gfx::Point circleCrossing(const gfx::Point& p, const gfx::Point& q, const gfx::Point& m, bool largerRoot)
{
    const int64_t dx = int64_t(q.x) - p.x, dy = int64_t(q.y) - p.y;
    const int64_t ex = int64_t(p.x) - m.x, ey = int64_t(p.y) - m.y;
    const int64_t a = dx * dx + dy * dy;
    if (a == 0)
        return p;
    // Solves a s^2 + b s + c = 0 for the place s along p to q. With p = (0,0), q = (100,0) and m =
    // (60,0) the roots are 0.2 and 1, so the crossings are x = 20 and x = 100.
    const int64_t b = 2 * (ex * dx + ey * dy);
    const int64_t c = ex * ex + ey * ey - labelArcRadiusSquared;
    const __int128 disc = __int128(b) * b - __int128(4) * a * c;
    // A line that misses the circle counts as a double root, which yields its point nearest to m.
    // s is not limited to 0..1, so the result can lie beyond the segment.
    const float root = disc > 0 ? float(std::sqrt(double(disc))) : 0.0f;
    const float s = largerRoot ? (float(-b) + root) / float(2 * a) : (float(-b) - root) / float(2 * a);
    return {int32_t(std::lround(double(p.x) + double(s) * double(dx))),
            int32_t(std::lround(double(p.y) + double(s) * double(dy)))};
}

// The number of angle steps from t to b around m, the long way round when the turn from t
// over m to b runs the other way.
uint32_t arcSteps(double cosine, int64_t turn)
{
    const double clamped = std::clamp(cosine, -1.0, 1.0);
    // The count is rounded down: a right angle holds 5.2 steps and gives 5, or 20 - 5 = 15 the
    // long way round.
    uint32_t n = uint32_t(std::acos(clamped) / double(labelAngleStep));
    if (turn > 0)
        n = uint32_t(labelAngleStepsPerTurn) > n ? uint32_t(labelAngleStepsPerTurn) - n : 0;
    return n;
}

void insertPoints(PathPoints& path, uint32_t at, const gfx::Point* points, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        path.insertAt(at + i, pathPointAt(points[i], 0));
}

}  // namespace

// The three constants below are computed from this one, and initialisation follows the order of
// definition, so it has to stay first.
const float labelAngleStep = computeAngleStep();
const int32_t labelAngleStepsPerTurn = computeStepsPerTurn(labelAngleStep);
const std::array<int32_t, 10> labelArcCosineTable = computeArcCosines(labelAngleStep);
const int32_t labelArcChordSquared = computeChordSquared(labelAngleStep);

// --- segment helpers ---

float segmentLength(const PathSegment& s)
{
    // Unsigned subtraction wraps without undefined behaviour.
    const int32_t dx = int32_t(uint32_t(s.x0) - uint32_t(s.x1)), dy = int32_t(uint32_t(s.y0) - uint32_t(s.y1));
    if (std::max(std::abs(int64_t(dx)), std::abs(int64_t(dy))) <= gfx::smallVectorLimit)
        return gfx::smallVectorLength(dx, dy);
    // A squared length from 2^31 up to 2^32 turns negative here and is reported as 0: dx = 50000
    // gives 2.5 billion. Callers therefore read 0 as no usable length, not just as equal end
    // points.
    const int32_t sum = int32_t(uint32_t(dx) * uint32_t(dx) + uint32_t(dy) * uint32_t(dy));
    return sum < 0 ? 0.0f : float(os::isqrt(uint32_t(sum)));
}

// The caller passes the length so that it is measured once. t is not limited to the segment; a t
// beyond the length gives a point past the end.
gfx::Point pointAtDistance(const PathSegment& s, float t, float length)
{
    if (length == 0.0f)
        return {s.x0, s.y0};
    return plus({s.x0, s.y0}, scaled(minus({s.x1, s.y1}, {s.x0, s.y0}), t / length));
}

gfx::Point pointAlongSegment(const PathSegment& s, float distance)
{
    return pointAtDistance(s, distance, segmentLength(s));
}

gfx::Point offsetStartLeft(const PathSegment& s, float d)
{
    const float length = segmentLength(s);
    if (length == 0.0f)
        return {s.x0, s.y0};
    // Turning (dx, dy) into (dy, -dx) points left of the direction of travel with y growing
    // downwards: for (0,0) to (10,0) and d = 5 the result is (0,-5). The functions for the right
    // side flip both signs.
    const float dx = float(int64_t(s.x1) - s.x0), dy = float(int64_t(s.y1) - s.y0);
    return {roundToInt(float(s.x0) + dy * d / length), roundToInt(float(s.y0) - dx * d / length)};
}

gfx::Point offsetStartRight(const PathSegment& s, float d)
{
    const float length = segmentLength(s);
    if (length == 0.0f)
        return {s.x0, s.y0};
    const float dx = float(int64_t(s.x1) - s.x0), dy = float(int64_t(s.y1) - s.y0);
    return {roundToInt(float(s.x0) - dy * d / length), roundToInt(float(s.y0) + dx * d / length)};
}

gfx::Point offsetAlongLeft(const PathSegment& s, float d, float t, float length)
{
    if (length == 0.0f)
        return {s.x0, s.y0};
    // First t along the segment, then d square to it. Both shifts use the one length passed in, so
    // a wrong length skews both.
    const gfx::Point q = pointAtDistance(s, t, length);
    const float dx = float(int64_t(s.x1) - s.x0), dy = float(int64_t(s.y1) - s.y0);
    return {roundToInt(float(q.x) + dy * d / length), roundToInt(float(q.y) - dx * d / length)};
}

gfx::Point offsetAlongLeft(const PathSegment& s, float d, float t)
{
    return offsetAlongLeft(s, d, t, segmentLength(s));
}

gfx::Point offsetAlongRight(const PathSegment& s, float d, float t)
{
    const float length = segmentLength(s);
    if (length == 0.0f)
        return {s.x0, s.y0};
    const gfx::Point q = pointAtDistance(s, t, length);
    const float dx = float(int64_t(s.x1) - s.x0), dy = float(int64_t(s.y1) - s.y0);
    return {roundToInt(float(q.x) - dy * d / length), roundToInt(float(q.y) + dx * d / length)};
}

gfx::Point offsetMidLeft(const PathSegment& s, float d)
{
    // A segment without usable length still has a midpoint, which is returned without an offset.
    const float length = segmentLength(s);
    const gfx::Point m{int32_t((int64_t(s.x0) + s.x1) / 2), int32_t((int64_t(s.y0) + s.y1) / 2)};
    if (length == 0.0f)
        return m;
    const float dx = float(int64_t(s.x1) - s.x0), dy = float(int64_t(s.y1) - s.y0);
    return {roundToInt(float(m.x) + dy * d / length), roundToInt(float(m.y) - dx * d / length)};
}

// Turns the end point around the start point. Positive angles go counterclockwise on the screen:
// sine 1 and cosine 0 take an end at (10,0) to (0,-10). arcPoints() and replaceByArc() choose
// their signs by this.
PathSegment rotateSegmentSinCos(const PathSegment& s, float sine, float cosine)
{
    const float dx = float(int64_t(s.x1) - s.x0), dy = float(int64_t(s.y1) - s.y0);
    return {s.x0, s.y0, saturated(int64_t(s.x0) + roundToInt(dx * cosine + dy * sine)),
            saturated(int64_t(s.y0) + roundToInt(dy * cosine - dx * sine))};
}

PathSegment rotateSegment(const PathSegment& s, float radians)
{
    return rotateSegmentSinCos(s, os::fastSin(radians), os::fastCos(radians));
}

// --- angle helpers ---

void normaliseArm(gfx::Point& p, const gfx::Point& b)
{
    // Without this test a zero distance would stay zero under the doubling below and the loop
    // would not end.
    if (p == b)
        return;
    int64_t d = squaredDistance(p, b);
    if (d < 2500) {
        uint32_t m = 0;
        // Doubling the arm multiplies its square by 4: length 10 goes 100, 400, 1600, 6400, so m =
        // 3 and the arm becomes 80.
        while (d < 2500) {
            d *= 4;
            ++m;
        }
        p = {int32_t(b.x + (int64_t(p.x) - b.x) * (int64_t(1) << m)),
             int32_t(b.y + (int64_t(p.y) - b.y) * (int64_t(1) << m))};
        return;
    }
    if (d <= 10000)
        return;
    uint32_t m = 0;
    while (d > 10000) {
        d /= 4;
        ++m;
    }
    // b + (p - b) / 2^m, written as (p + (2^m - 1) b) / 2^m. An arm of 1000 is halved four times
    // to 62.5 and then rounded to whole pixels.
    const int64_t k = (int64_t(1) << m) - 1;
    const float factor = 1.0f / float(int64_t(1) << m);
    p = {os::floorToInt(float(p.x + k * b.x) * factor + 0.5f), os::floorToInt(float(p.y + k * b.y) * factor + 0.5f)};
}

float cornerCosine(const gfx::Point& a, const gfx::Point& b, const gfx::Point& c)
{
    // The cosine is that of the angle between the arms: 1 for a path that turns straight back, -1
    // for one that goes straight on. Callers therefore compare -k with the straight limit.
    // Coinciding points count as turning back.
    if (a == c)
        return 1.0f;
    int64_t a2, c2, ac2;
    gfx::Point armA, armC;
    normalisedArms(a, b, c, a2, c2, ac2, armA, armC);
    if (a2 == 0 || c2 == 0)
        return 1.0f;
    // The numerator below is twice a whole-number dot product, so rounding this root down cannot
    // bring it under the dot product, and the cosine stays within -1 and 1.
    const float p = float(floorSqrt64(uint64_t(a2 * c2)));
    return float(a2 + c2 - ac2) / (2.0f * p);
}

// The same law of cosines on the whole arms in double, without the rounding that normalised arms
// bring.
double cornerCosineFloat(const gfx::Point& a, const gfx::Point& b, const gfx::Point& c)
{
    const double a2 = double(squaredDistance(a, b)), c2 = double(squaredDistance(c, b));
    if (a2 == 0.0 || c2 == 0.0)
        return 1.0;
    return (double(squaredDistance(a, c)) - a2 - c2) / (-2.0 * std::sqrt(a2 * c2));
}

// The cosine times 1024, in the scale of labelArcCosineTable, by integer arithmetic that takes its
// roots according to the size of the arms.
int32_t cornerCosineFixed(const gfx::Point& a, const gfx::Point& b, const gfx::Point& c)
{
    const int64_t a2 = squaredDistance(a, b), c2 = squaredDistance(c, b);
    if (a2 == 0 || c2 == 0)
        return 1024;
    const __int128 numerator = __int128(a2) + c2 - squaredDistance(a, c);
    constexpr int64_t big = 65536;
    if (a2 >= big && c2 >= big) {
        // The product of two long squares may pass 64 bits, so each root is taken alone. Being at
        // least 256, each loses less than one part in 256 by rounding down.
        const __int128 ac = __int128(floorSqrt64(uint64_t(a2))) * floorSqrt64(uint64_t(c2));
        return int32_t(1024 * numerator / (2 * ac));
    }
    if (a2 < big && c2 < big) {
        const uint64_t product = uint64_t(a2) * uint64_t(c2);
        if (product < 4194304) {
            // The root keeps five more bits through the division.
            const int64_t ac32 = int64_t(os::isqrt(uint32_t(product * 1024)));
            return int32_t(1024 * 32 * numerator / (2 * ac32));
        }
        return int32_t(1024 * numerator / (2 * int64_t(floorSqrt64(product))));
    }
    const int64_t larger = std::max(a2, c2), smaller = std::min(a2, c2);
    // Only the short arm's root needs the extra five bits; smaller * 1024 stays below 2^26.
    const int64_t ac = int64_t(floorSqrt64(uint64_t(larger))) * int64_t(os::isqrt(uint32_t(smaller * 1024))) / 32;
    return int32_t(1024 * numerator / (2 * ac));
}

float cornerSine(const gfx::Point& a, const gfx::Point& b, const gfx::Point& c)
{
    if (a == c || a == b || c == b)
        return 0.0f;
    int64_t a2, c2, ac2;
    gfx::Point armA, armC;
    normalisedArms(a, b, c, a2, c2, ac2, armA, armC);
    const float p = float(floorSqrt64(uint64_t(a2 * c2)));
    if (p == 0.0f)
        return 0.0f;
    // The sign of the cross product is dropped, so the caller has to know from turnCross() which
    // way the corner turns.
    return float(std::llabs(crossOf(armA.x, armA.y, armC.x, armC.y))) / p;
}

float halfAngleCotangentSquared(const gfx::Point& a, const gfx::Point& b, const gfx::Point& c)
{
    int64_t a2, c2, ac2;
    gfx::Point armA, armC;
    normalisedArms(a, b, c, a2, c2, ac2, armA, armC);
    const float p = float(floorSqrt64(uint64_t(a2 * c2)));
    const float q = float(int64_t(armA.x) * armC.x + int64_t(armA.y) * armC.y);
    // (1 + cos) / (1 - cos), with p the product of the arm lengths and q the dot product. A right
    // angle gives 1. Arms pointing the same way make the divisor 0 and the result infinite, which
    // fails the tangent test in planFillet().
    return std::max(0.0f, q + p) / (p - q);
}

uint64_t twiceTriangleArea(const gfx::Point& a, const gfx::Point& b, const gfx::Point& c)
{
    const int64_t v = (int64_t(b.y) - c.y) * (int64_t(a.x) - c.x) - (int64_t(a.y) - c.y) * (int64_t(b.x) - c.x);
    return uint64_t(v < 0 ? -v : v);
}

bool pointLess(const gfx::Point& a, const gfx::Point& b)
{
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}

bool runsMostlyRight(const gfx::Point* points, uint32_t n)
{
    if (n <= 1)
        return true;
    if (n == 2)
        return pointLess(points[0], points[1]);
    // Lengths up to 2^32.5 each, summed over at most 2^32 segments: 128 bits hold it.
    unsigned __int128 forward = 0, backward = 0;
    uint32_t forwardCount = 0;
    for (uint32_t i = 0; i + 1 < n; ++i) {
        // Steps are weighed by length, so one long step right outweighs several short ones left. A
        // vertical step counts as forward when y grows.
        const uint64_t length = segmentLength(int64_t(points[i + 1].x) - points[i].x, int64_t(points[i + 1].y) - points[i].y);
        if (pointLess(points[i], points[i + 1])) {
            forward += length;
            ++forwardCount;
        } else {
            backward += length;
        }
    }
    if (forwardCount == n - 1)
        return true;
    if (forwardCount == 0)
        return false;
    // Equal sums count as not running right.
    return backward < forward;
}

// --- path operations ---

void reversePathPoints(PathPoints& path)
{
    path.reverse();
}

uint32_t simplifyLabelPath(PathPoints& path, uint32_t n, uint32_t first, uint32_t last)
{
    // Returns the number of points removed; with nothing between first and last, or last out of
    // range, that is 0.
    if (first + 1 >= last || last >= path.size())
        return 0;
    const PathPoint a = path[first], b = path[last];
    const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
    const int64_t length2 = dx * dx + dy * dy;
    __int128 largest = 0, smallest = 0;
    uint32_t largestAt = first, smallestAt = first;
    // v is the squared distance from the chord, still multiplied by length2, and made negative on
    // the counterclockwise side. The two sides are tracked apart because they have different
    // limits. When both ends coincide it is the squared distance from that spot, and side is 0, so
    // the wider limit applies.
    for (uint32_t i = first + 1; i < last; ++i) {
        const PathPoint& p = path[i];
        const int64_t px = int64_t(p.x) - a.x, py = int64_t(p.y) - a.y;
        __int128 v;
        if (length2 != 0) {
            const __int128 cross = __int128(py) * dx - __int128(px) * dy;
            v = cross * cross;
        } else {
            v = __int128(px) * px + __int128(py) * py;
        }
        const __int128 side = __int128(px) * (int64_t(b.y) - p.y) - __int128(py) * (int64_t(b.x) - p.x);
        if (side <= 0)
            v = -v;
        if (v > largest) {
            largest = v;
            largestAt = i;
        }
        if (v < smallest) {
            smallest = v;
            smallestAt = i;
        }
    }
    if (length2 != 0) {
        largest /= length2;
        smallest /= length2;
    }
    uint32_t split;
    // A clockwise bulge may stand out about 5 pixels, a counterclockwise one about 10. On a chord
    // from (0,0) to (100,0) the point (50,-6) gives 36 and splits the path, while (50,6) gives -36
    // and is dropped.
    if (largest > 25)
        split = largestAt;
    else if (smallest < -100)
        split = smallestAt;
    else {
        path.eraseRange(first + 1, last - 1);
        return last - first - 1;
    }
    // The later half goes first, because its erasures leave the indices first..split untouched.
    const uint32_t removed = simplifyLabelPath(path, n, split, last);
    return removed + simplifyLabelPath(path, n - removed, first, split);
}

void markClockwiseCorners(PathPoints& path)
{
    if (path.size() < 2)
        return;
    // Puts a helper point 80 to the left of the path's start, so that the first real point has a
    // neighbour before it. The last line adds its counterpart on the same side of the end.
    // smoothLabelPath() takes both off again after the rounding.
    path.insertAt(0, pathPointAt(offsetStartLeft(PathSegment::between(path[0].point(), path[1].point()), 80.0f), 0));
    const uint32_t n = path.size();
    for (uint32_t i = 0; i + 2 < n; ++i) {
        const gfx::Point a = path[i].point(), b = path[i + 1].point(), c = path[i + 2].point();
        if (turnCross(a, b, c) <= 0)
            continue;
        PathPoint& corner = path[i + 1];
        corner.origin |= clockwiseCornerFlag;
        const float k = cornerCosine(a, b, c);
        // A nearly straight corner keeps the clockwise flag but gets no arc centre, so the
        // rounding passes over it.
        if (-k >= labelStraightLimit)
            continue;
        const gfx::Point bc = minus(b, c);
        const gfx::Point q = scaled(bc, 1.0f - k * k);
        // The product is |BC|^2 times the squared sine, so this leaves out corners where C lies
        // within about 3 pixels of the line through A and B.
        if (int64_t(q.x) * bc.x + int64_t(q.y) * bc.y <= 9)
            continue;
        // (1 + k) / 2 is the squared cosine of half the angle, here times 2^20, so its root is
        // that cosine times 1024. A right angle gives 724 for both ch and sh.
        const int32_t cosHalf2 = roundToInt((k + 1.0f) * 524288.0f);
        const uint32_t ch = cosHalf2 < 0 ? 0 : os::isqrt(uint32_t(cosHalf2));
        const int64_t sinHalf2 = 1048576 - int64_t(ch) * ch;
        const uint32_t sh = sinHalf2 < 0 ? 0 : os::isqrt(uint32_t(sinHalf2));
        const PathSegment outgoing = PathSegment::between(b, c);
        // The centre lies 40 from B on the bisector, on the inner side, so the circle passes
        // through B. For a path going right to (100,0) and then down, it is (72,28).
        gfx::Point m = offsetAlongRight(outgoing, float(sh) / 1024.0f * 40.0f, float(ch) / 1024.0f * 40.0f);
        // Rounding can leave B just outside the circle. The centre is then moved towards B in
        // steps of one pixel until B is on or within it.
        if (squaredDistance(m, b) > labelArcRadiusSquared) {
            const PathSegment towardCorner = PathSegment::between(m, b);
            const float length = segmentLength(towardCorner);
            for (float f = 0.0f; f <= length + 1.0f; f += 1.0f) {
                const gfx::Point candidate = pointAlongSegment(towardCorner, f);
                if (squaredDistance(candidate, b) <= labelArcRadiusSquared) {
                    m = candidate;
                    break;
                }
            }
        }
        corner.origin |= arcCentreFlag;
        corner.centreX = m.x;
        corner.centreY = m.y;
    }
    const uint32_t last = path.size() - 1;
    path.push_back(pathPointAt(offsetStartRight(PathSegment::between(path[last].point(), path[last - 1].point()), 80.0f), 0));
}

bool circleCrossingBefore(const PathPoints& path, uint32_t j, uint32_t& index, gfx::Point& point)
{
    const uint32_t n = path.size();
    if (n == 0 || j == 0 || j >= n)
        return false;
    const gfx::Point m{path[j].centreX, path[j].centreY};
    // Walks back past the points inside the circle, stopping at index 0 at the latest.
    uint32_t q = j - 1;
    while (q > 0 && squaredDistance(path[q], m) < labelArcRadiusSquared)
        --q;
    if (squaredDistance(path[q], m) == labelArcRadiusSquared) {
        index = q;
        point = path[q].point();
        return true;
    }
    // Going from q towards the corner, the smaller root is where the path enters the circle. index
    // is then the last point at or before the crossing.
    point = circleCrossing(path[q].point(), path[q + 1].point(), m, false);
    index = point == path[q + 1].point() ? q + 1 : q;
    return true;
}

bool circleCrossingAfter(const PathPoints& path, uint32_t j, uint32_t& index, gfx::Point& point)
{
    const uint32_t n = path.size();
    if (n < 3 || j >= n - 1)
        return false;
    const gfx::Point m{path[j].centreX, path[j].centreY};
    uint32_t q = j + 1;
    while (q < n - 1 && squaredDistance(path[q], m) < labelArcRadiusSquared)
        ++q;
    if (squaredDistance(path[q], m) == labelArcRadiusSquared) {
        index = q;
        point = path[q].point();
        return true;
    }
    // The mirror case: the larger root is where the path leaves the circle, and index is the first
    // point at or after the crossing.
    point = circleCrossing(path[q - 1].point(), path[q].point(), m, true);
    index = point == path[q - 1].point() ? q - 1 : q;
    return true;
}

uint32_t arcPoints(uint32_t n, const gfx::Point& centre, const gfx::Point& from, bool positive, gfx::Point* out)
{
    n = std::min<uint32_t>(n, uint32_t(labelAngleStepsPerTurn));
    gfx::Point points[32];
    uint32_t count = 0;
    const PathSegment radius = PathSegment::between(centre, from);
    // Rotates the radius step by step away from from, which is itself left out of the result.
    for (uint32_t k = 1; k <= n; ++k) {
        const float angle = float(k) * labelAngleStep;
        const PathSegment turned = rotateSegment(radius, positive ? angle : -angle);
        const gfx::Point p{turned.x1, turned.y1};
        if (p != from)
            points[count++] = p;
    }
    for (uint32_t i = 0; i < count; ++i)
        out[i] = positive ? points[count - 1 - i] : points[i];
    return count;
}

void roundCornerIncoming(PathPoints& path, uint32_t j, uint32_t& next)
{
    // On return next is the index of the corner itself, wherever the edits have moved it.
    next = j;
    uint32_t q;
    gfx::Point t;
    if (!circleCrossingBefore(path, j, q, t))
        return;
    const gfx::Point b = path[j].point();
    const gfx::Point m{path[j].centreX, path[j].centreY};
    // A crossing within one pixel of the corner leaves no room for an arc.
    if (std::max(std::abs(int64_t(t.x) - b.x), std::abs(int64_t(t.y) - b.y)) < 2)
        return;
    // The points inside the circle give way to the arc. The corner itself stays, since the
    // outgoing pass still needs its flag and centre.
    if (q + 1 <= j - 1)
        path.eraseRange(q + 1, j - 1);
    const int64_t turn = crossOf(int64_t(m.x) - t.x, int64_t(m.y) - t.y, int64_t(b.x) - m.x, int64_t(b.y) - m.y);
    const uint32_t n = arcSteps(double(cornerCosine(t, m, b)), turn);
    if (n == 0) {
        next = q + 1;
        return;
    }
    gfx::Point arc[32];
    uint32_t count = arcPoints(n, m, b, true, arc);
    if (path[q].point() != t) {
        path.insertAt(q + 1, pathPointAt(t, labelArcEndMark));
        ++q;
    }
    // The farthest step can land on t, which is already in the path.
    uint32_t skip = count > 0 && arc[0] == t ? 1 : 0;
    insertPoints(path, q + 1, arc + skip, count - skip);
    next = q + (count - skip) + 1;
}

void roundCornerOutgoing(PathPoints& path, uint32_t j, uint32_t& next)
{
    next = j + 1;
    uint32_t q;
    gfx::Point u;
    if (!circleCrossingAfter(path, j, q, u))
        return;
    const gfx::Point b = path[j].point();
    const gfx::Point m{path[j].centreX, path[j].centreY};
    if (std::max(std::abs(int64_t(u.x) - b.x), std::abs(int64_t(u.y) - b.y)) < 2)
        return;
    // u has to go in before the erasure below: with u at index q, erasing j + 1 .. q - 1 leaves it
    // directly after the corner.
    if (path[q].point() != u)
        path.insertAt(q, pathPointAt(u, labelArcEndMark));
    if (j + 1 <= q - 1)
        path.eraseRange(j + 1, q - 1);
    const int64_t turn = crossOf(int64_t(m.x) - b.x, int64_t(m.y) - b.y, int64_t(u.x) - m.x, int64_t(u.y) - m.y);
    const uint32_t n = arcSteps(cornerCosineFloat(u, m, b), turn);
    if (n == 0)
        return;
    gfx::Point arc[32];
    uint32_t count = arcPoints(n, m, b, false, arc);
    if (count > 0 && arc[count - 1] == u)
        --count;
    insertPoints(path, j + 1, arc, count);
    // The index of u, behind the arc.
    next = j + count + 1;
}

void roundClockwiseCorners(PathPoints& path)
{
    if (path.size() < 3)
        return;
    // Two passes over the same marks: first the side leading into each corner, then the side
    // leading out. The first starts at 2, as index 0 is the helper point and index 1 has no real
    // path before it.
    for (uint32_t j = 2; j + 1 < path.size() && !path[j].sameSpot(path.back());) {
        if (path[j].origin & arcCentreFlag) {
            uint32_t next;
            roundCornerIncoming(path, j, next);
            j = next + 1;
        } else {
            ++j;
        }
    }
    for (uint32_t j = 1; j + 1 < path.size() && !path[j].sameSpot(path.back());) {
        if (path[j].origin & arcCentreFlag) {
            uint32_t next;
            roundCornerOutgoing(path, j, next);
            j = std::max(next, j + 1);
        } else {
            ++j;
        }
    }
}

void replaceByArc(PathPoints& path, uint32_t first, uint32_t last, const gfx::Point& centre, uint32_t& next)
{
    next = first + 1;
    if (last >= path.size() || first >= last)
        return;
    // Removes what lies strictly between the ends, in filletCorner() the corner point, so that the
    // far end sits at first + 1.
    if (first + 1 <= last - 1)
        path.eraseRange(first + 1, last - 1);
    const gfx::Point f = path[first].point(), l = path[first + 1].point();
    const int32_t v = cornerCosineFixed(f, centre, l);
    uint32_t n = 0;
    // Counts the whole steps that fit into the angle at the centre. A right angle gives v = 0;
    // five entries are not below that, so n = 5. The table's ten entries also keep kept[] from
    // overflowing.
    while (n < labelArcCosineTable.size() && labelArcCosineTable[n] >= v)
        ++n;
    gfx::Point kept[10];
    uint32_t count = 0;
    const PathSegment radius = PathSegment::between(centre, l);
    for (uint32_t k = 1; k <= n; ++k) {
        // Negative angles turn from the far end back towards the near one, the sense that suits a
        // counterclockwise corner.
        const PathSegment turned = rotateSegment(radius, -float(k) * labelAngleStep);
        const gfx::Point p{turned.x1, turned.y1};
        if (std::max(std::abs(int64_t(p.x) - f.x), std::abs(int64_t(p.y) - f.y)) < 2)
            continue;
        kept[count++] = p;
    }
    // The F side first: the last rotation lies nearest F.
    for (uint32_t i = 0; i < count; ++i)
        path.insertAt(first + 1 + i, pathPointAt(kept[count - 1 - i], 0));
    // The index of the arc's far end, where the caller goes on.
    next = first + 1 + count;
}

namespace {

// The measures of a counterclockwise corner at B between arms BA and BC that its fillet is
// built from: cosine k and sine s of the angle between the arms, 1 - k^2, the squared
// cotangent of half that angle, and the arm lengths.
struct FilletMeasures {
    float k = 0;
    float s = 0;
    float oneMinusK2 = 0;
    float cot2 = 0;
    float lab = 0;
    float lbc = 0;
};

// The measures as the path helpers give them: the angle from the arms normalised to 50 .. 100
// pixels, whose rounding to whole pixels leaves the angle uncertain by about a hundredth of a
// radian.
FilletMeasures normalisedMeasures(const gfx::Point& a, const gfx::Point& b, const gfx::Point& c, float lab, float lbc)
{
    FilletMeasures m;
    m.k = cornerCosine(a, b, c);
    m.s = cornerSine(a, b, c);
    m.oneMinusK2 = 1.0f - m.k * m.k;
    m.cot2 = halfAngleCotangentSquared(a, b, c);
    m.lab = lab;
    m.lbc = lbc;
    return m;
}

// The measures from the whole arms in double, each rounded to float once. The arms are
// shorter than 46,341 pixels (longer ones have no segment length), so their dot and cross
// products are exact. 1 - k^2 is taken as s^2, and cot^2(angle / 2) = (|u| |v| + u . v)^2 /
// (u x v)^2, both without the cancellation of 1 - k near a reversal.
FilletMeasures wholeArmMeasures(const gfx::Point& a, const gfx::Point& b, const gfx::Point& c)
{
    const int64_t ux = int64_t(a.x) - b.x, uy = int64_t(a.y) - b.y;
    const int64_t vx = int64_t(c.x) - b.x, vy = int64_t(c.y) - b.y;
    const double u2 = double(ux * ux + uy * uy), v2 = double(vx * vx + vy * vy);
    const double dot = double(ux * vx + uy * vy);
    const double cross = double(crossOf(ux, uy, vx, vy));
    const double lengths = std::sqrt(u2) * std::sqrt(v2);
    const double cosHalfSum = lengths + dot;
    FilletMeasures m;
    m.k = float(dot / lengths);
    m.s = float(std::fabs(cross) / lengths);
    m.oneMinusK2 = float(cross * cross / (u2 * v2));
    // Arms on one line have no touching circle; infinity makes the tangent test in planFillet()
    // fail.
    m.cot2 = cross == 0.0 ? INFINITY : float(cosHalfSum * cosHalfSum / (cross * cross));
    m.lab = float(std::sqrt(u2));
    m.lbc = float(std::sqrt(v2));
    return m;
}

// How a counterclockwise corner is rounded: an arc around centre, replacing B, that touches
// both arms (tangent: from t1 on BA to t2 on BC), runs through both neighbours, runs from A
// to its touching point t2 on BC, or from its touching point t1 on BA to C.
enum class FilletKind : uint8_t { tangent, throughNeighbours, throughA, throughC };

struct FilletPlan {
    FilletKind kind = FilletKind::tangent;
    gfx::Point centre;
    gfx::Point t1;
    gfx::Point t2;
};

FilletPlan planFillet(const gfx::Point& a, const gfx::Point& b, const gfx::Point& c, const FilletMeasures& m)
{
    FilletPlan plan;
    const float k = m.k, s = m.s, oneMinusK2 = m.oneMinusK2, lab = m.lab, lbc = m.lbc;
    // A circle touching both arms does so at 40 cot(angle / 2) from B, and this compares the
    // squares with the shorter arm. At a right angle both arms must be at least 40 long; at 60
    // degrees about 69.3.
    if (float(std::min(squaredDistance(a, b), squaredDistance(b, c))) >= m.cot2 * 1600.0f) {
        const float t = 40.0f * std::sqrt(m.cot2);
        plan.t1 = minus(b, scaled(minus(b, a), t / lab));
        plan.t2 = plus(b, scaled(minus(c, b), t / lbc));
        plan.centre = offsetAlongLeft(PathSegment::between(b, c), 40.0f, t, lbc);
        return plan;
    }
    // How far from B a circle touches BA if it also runs through C; tc below is the same for BC
    // and A. It follows from putting the centre 40 beside BA at that distance and requiring it to
    // be 40 from C.
    const float ta = k * lbc + std::sqrt(std::max(0.0f, 80.0f * s * lbc - oneMinusK2 * lbc * lbc));
    if (lab < ta) {
        const double tc = double(k) * lab + std::sqrt(std::max(0.0, 80.0 * s * lab - double(oneMinusK2) * lab * lab));
        // Neither arm is long enough to hold its touching point, so the circle has to run through
        // both neighbours.
        if (double(lbc) < tc) {
            // The centre's distance from the middle of AC, by Pythagoras. For neighbours more than
            // 80 apart it is held at 0.
            const float half = std::sqrt(std::max(0.0f, 1600.0f - float(squaredDistance(a, c)) / 4.0f));
            plan.kind = FilletKind::throughNeighbours;
            plan.centre = offsetMidLeft(PathSegment::between(a, c), half);
            return plan;
        }
    }
    if (lab < lbc) {
        // The shorter arm gives up its touching point. At a right angle with arms of 20 and 100,
        // tc = sqrt(1600 - 400) = 34.6, and that centre is 40 from A.
        const float tc = k * lab + std::sqrt(std::max(0.0f, 80.0f * s * lab - oneMinusK2 * lab * lab));
        plan.kind = FilletKind::throughA;
        plan.t2 = plus(b, scaled(minus(c, b), tc / lbc));
        plan.centre = offsetAlongLeft(PathSegment::between(b, c), 40.0f, tc, lbc);
        return plan;
    }
    plan.kind = FilletKind::throughC;
    plan.t1 = minus(b, scaled(minus(b, a), ta / lab));
    plan.centre = offsetAlongLeft(PathSegment::between(a, b), 40.0f, lab - ta, lab);
    return plan;
}

// Whether the plan's circle reaches the points its arc must join: each within a diameter
// (80 pixels) of the centre, a miss of at most one radius.
bool filletReachesItsPoints(const gfx::Point& a, const gfx::Point& c, const FilletPlan& plan)
{
    constexpr int64_t diameterSquared = 4 * labelArcRadiusSquared;
    auto reaches = [&](const gfx::Point& p) { return squaredDistance(p, plan.centre) <= diameterSquared; };
    switch (plan.kind) {
    case FilletKind::tangent:
        return reaches(plan.t1) && reaches(plan.t2);
    case FilletKind::throughNeighbours:
        return reaches(a) && reaches(c);
    case FilletKind::throughA:
        return reaches(a) && reaches(plan.t2);
    case FilletKind::throughC:
        return reaches(plan.t1) && reaches(c);
    }
    return true;
}

}  // namespace

bool filletCorner(PathPoints& path, uint32_t j, uint32_t& next)
{
    // The caller must pass a j with a neighbour on both sides. The result is true when the path
    // has changed, which makes filletCorners() run another pass.
    next = j + 1;
    const gfx::Point a = path[j - 1].point(), b = path[j].point(), c = path[j + 1].point();
    // The path turns straight back onto its own point, so A and B both go and C takes the place of
    // A. The index steps back to test the corner formed there.
    if (a == c) {
        path.eraseRange(j - 1, j);
        next = std::max<uint32_t>(j - 1, 1);
        return true;
    }
    if (b == a || b == c) {
        path.erase(j);
        next = j;
        return true;
    }
    const float lab = segmentLength(PathSegment::between(a, b));
    const float lbc = segmentLength(PathSegment::between(b, c));
    const float k = cornerCosine(a, b, c);
    // Arms too long for the segment length (beyond 46,340 pixels) have no usable length.
    if (-k >= labelStraightLimit || lab == 0.0f || lbc == 0.0f)
        return false;
    // Neighbours at most about 23.7 apart are joined directly, as an arc between them would be
    // about two steps or less.
    if (squaredDistance(a, c) <= labelArcChordSquared) {
        path.erase(j);
        while (j < path.size() && path[j].sameSpot(path[j - 1]))
            path.erase(j);
        next = j;
        return true;
    }
    FilletPlan plan = planFillet(a, b, c, normalisedMeasures(a, b, c, lab, lbc));
    // The normalised arms' plan misses its points by under 2 pixels while both arms are
    // within 100 pixels, and by up to about 20 at near-reversals of arms up to 2,000 pixels.
    // Longer arms multiply the angle's uncertainty until the plan can take a circle that does
    // not exist (through C and touching BA while C lies hundreds of pixels from BA), whose arc
    // has the wrong radius and leaves the road. Such a plan is made again from the whole
    // arms, whose plans miss by under 2 pixels.
    if (!filletReachesItsPoints(a, c, plan))
        plan = planFillet(a, b, c, wholeArmMeasures(a, b, c));
    switch (plan.kind) {
    case FilletKind::tangent:
        // When the touching point falls on A, A itself starts the arc. Otherwise t1 goes in at j,
        // which moves B to j + 1 and C to j + 2; hence the different indices in the two branches.
        if (plan.t1 == a) {
            if (plan.t2 != c)
                path.insertAt(j + 1, pathPointAt(plan.t2, 0));
            replaceByArc(path, j - 1, j + 1, plan.centre, next);
        } else {
            path.insertAt(j, pathPointAt(plan.t1, 0));
            if (plan.t2 != c)
                path.insertAt(j + 2, pathPointAt(plan.t2, 0));
            replaceByArc(path, j, j + 2, plan.centre, next);
        }
        break;
    case FilletKind::throughNeighbours:
        replaceByArc(path, j - 1, j + 1, plan.centre, next);
        break;
    case FilletKind::throughA:
        if (plan.t2 != c)
            path.insertAt(j + 1, pathPointAt(plan.t2, 0));
        replaceByArc(path, j - 1, j + 1, plan.centre, next);
        break;
    case FilletKind::throughC:
        if (plan.t1 == a) {
            replaceByArc(path, j - 1, j + 1, plan.centre, next);
        } else {
            path.insertAt(j, pathPointAt(plan.t1, 0));
            replaceByArc(path, j, j + 2, plan.centre, next);
        }
        break;
    }
    return true;
}

void filletPass(PathPoints& path, bool& changed)
{
    changed = false;
    if (path.size() < 3)
        return;
    for (uint32_t j = 1; j + 1 < path.size();) {
        // Clockwise corners are left alone here. Straight ones pass the test, and filletCorner()
        // leaves them unless points coincide or lie close together.
        if (turnCross(path[j - 1].point(), path[j].point(), path[j + 1].point()) <= 0) {
            uint32_t next;
            if (filletCorner(path, j, next))
                changed = true;
            j = std::max<uint32_t>(next, 1);
        } else {
            ++j;
        }
    }
}

void filletCorners(PathPoints& path)
{
    // A fillet can leave new corners at the ends of its arc, so the passes repeat until one
    // changes nothing. The limit ends the work on a path that does not settle.
    for (int32_t pass = 0; pass < 50; ++pass) {
        bool changed = false;
        filletPass(path, changed);
        if (!changed)
            return;
    }
}

void dropClosePathPoints(PathPoints& path)
{
    if (path.size() < 3)
        return;
    for (uint32_t i = path.size() - 1; i >= 1 && i < path.size();) {
        const gfx::Point a = path[i - 1].point(), b = path[i].point();
        const int64_t d = squaredDistance(a, b);
        // Runs from the end to the start. Up to 3 pixels the earlier point of the pair goes;
        // beyond 6 the pair stays. Between the two, the path's first or last point is kept and its
        // neighbour dropped.
        if (d <= 9) {
            path.erase(i - 1);
            --i;
        } else if (d > 36) {
            --i;
        } else if (i == 1) {
            path.erase(i);
            return;
        } else if (i == path.size() - 1) {
            path.erase(i - 1);
            --i;
        } else {
            const gfx::Point before = path[i - 2].point(), after = path[i + 1].point();
            // Twice the area the path loses if a is dropped; a2 is the same for b. The point that
            // costs less goes. The largest value marks a removal that would leave two equal points
            // side by side.
            const uint64_t a1 = before == b ? UINT64_MAX : twiceTriangleArea(before, b, a);
            const uint64_t a2 = after == a ? UINT64_MAX : twiceTriangleArea(b, a, after);
            if (a1 >= a2) {
                path.erase(i);
            } else {
                path.erase(i - 1);
                --i;
            }
        }
    }
}

void smoothLabelPath(PathPoints& path)
{
    // A closed path is opened by dropping end points that lie on its start.
    while (path.size() >= 2 && path.back().sameSpot(path[0]))
        path.popBack();
    const uint32_t n = path.size();
    if (n > 2)
        simplifyLabelPath(path, n, 0, n - 1);
    if (path.size() < 3)
        return;
    // The order matters: marking adds the two helper points that the rounding works with, and they
    // must be gone before filletCorners(), which would treat them as part of the path.
    markClockwiseCorners(path);
    roundClockwiseCorners(path);
    path.popBack();
    path.erase(0);
    filletCorners(path);
    dropClosePathPoints(path);
}

}  // namespace render
