/*
 * Builds the outline of a junction's roads from their angles and draws it. prepareBranchAngles
 * produces sorted plane angles; drawJunctionRoads then has appendBranchCorner add three points for
 * the gap after each road, maps the finished polygon to pixels once and fills it. Points are
 * relative to the junction, so the window borders carry the opposite of the centre shift and
 * fitToPicture adds the shift back. Exit and approach are recognised by exact float comparison, so
 * their angles must stay just as prepareBranchAngles left them.
 */
#include "render/pictures/JunctionGeometry.h"

#include "os/core/FastMath.h"
#include "render/pictures/PictureSurface.h"

#include <algorithm>
#include <cmath>

namespace render {

const float pictureTwoPi = float(picturePi * 2.0);
// Evaluated in the same steps as in prepareBranchAngles, because appendBranchCorner tests for it
// by equality; a differently rounded value would let the approach road be cut to a stub.
const float approachAngle = float(double(-90.0f * picturePi) / 180.0);

namespace {

// The least spacing of two roads, in degrees.
constexpr float minSpacing = 30;

int64_t squaredLength(gfx::Point p)
{
    return int64_t(p.x) * p.x + int64_t(p.y) * p.y;
}

int32_t saturatePlane(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

uint32_t pointLength(int64_t x, int64_t y)
{
    return os::hypot(saturatePlane(x), saturatePlane(y));
}

PictureLine lineAlong(float t, gfx::Point through)
{
    const float s = os::fastSin(t), c = os::fastCos(t);
    return {-s, c, s * float(through.x) - c * float(through.y)};
}

}  // namespace

int32_t truncToInt(double v)
{
    // Casting NaN or a value outside int32 is undefined in C++, so these cases are settled before
    // the cast.
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return int32_t(v);
}

PictureMetrics::PictureMetrics(int32_t x, int32_t y)
{
    // Every size hangs on the shorter side. With 500 by 500, m is 1000: shaftHalf 71, headHalf
    // 142, headLength 227, roadHalf 55, ringRadius 200, uTurnHalfGap 166, stubLength 220.
    const int32_t m = 2 * std::min(x, y);
    halfWidth = x;
    halfHeight = y;
    shaftHalf = m / 14;
    headHalf = 2 * shaftHalf;
    headLength = (16 * shaftHalf) / 5;
    roadHalf = m / 18;
    ringRadius = m / 5;
    uTurnHalfGap = m / 6;
    endMargin = roadHalf;
    stubLength = 4 * roadHalf;
}

PictureLine leftEdgeLine(float t, float d)
{
    return {-os::fastSin(t), os::fastCos(t), -d};
}

PictureLine rightEdgeLine(float t, float d)
{
    return {-os::fastSin(t), os::fastCos(t), d};
}

void fitToPicture(gfx::Point* points, int32_t count, const gfx::Rect& rect, gfx::Point shift,
                  const PictureMetrics& metrics)
{
    const int64_t w = std::max<int64_t>(int64_t(rect.maxX) - rect.minX - 1, 0);
    const int64_t h = std::max<int64_t>(int64_t(rect.maxY) - rect.minY - 1, 0);
    const float x2 = float(2 * int64_t(metrics.halfWidth)), y2 = float(2 * int64_t(metrics.halfHeight));
    if (x2 <= 0 || y2 <= 0)
        return;
    const float kx = float(w) / x2, ky = float(h) / y2;
    const float k = kx < ky ? kx : ky;
    const float mx = (float(w) - x2 * k) * 0.5f;
    const float my = (float(h) - y2 * k) * 0.5f;
    for (int32_t i = 0; i < count; ++i) {
        gfx::Point& p = points[i];
        const float fx = float(int64_t(p.x) + shift.x + metrics.halfWidth) * k + mx + 0.5f;
        const float fy = float(int64_t(p.y) + shift.y + metrics.halfHeight) * k + my + 0.5f;
        p.x = saturatePlane(int64_t(rect.minX) + os::floorToInt(fx));
        p.y = saturatePlane(int64_t(rect.maxY) - os::floorToInt(fy));
    }
}

float wrapDegrees(float a)
{
    if (!std::isfinite(a))
        return 0;
    // Whole turns at once: a float of millions of degrees would not move by one turn.
    if (a > 180 || a < -180)
        a = float(std::fmod(double(a), 360.0));
    while (a > 180)
        a -= 360;
    while (a < -180)
        a += 360;
    return a;
}

float wrapByTurns(float a, float lo, float hi)
{
    if (!std::isfinite(a))
        return 0;
    // Far outside the range a float step of one turn vanishes: whole turns at once first.
    if (a > hi + 2 * pictureTwoPi || a < lo - 2 * pictureTwoPi)
        a = float(std::fmod(double(a), double(pictureTwoPi)));
    while (a > hi)
        a -= pictureTwoPi;
    while (a < lo)
        a += pictureTwoPi;
    return a;
}

float wrapRadians(float a)
{
    return wrapByTurns(a, -picturePi, picturePi);
}

float turnToPlaneAngle(float a)
{
    // Straight ahead, 0, becomes 90; a right turn of 90 becomes 0; straight back, 180, becomes
    // -90, the approach.
    return wrapDegrees(90 - a);
}

bool clampExitAngle(float& a)
{
    if (double(a) > 180.0 - minSpacing) {
        a = 180 - minSpacing;
        return true;
    }
    if (double(a) < -180.0 + minSpacing) {
        a = -180 + minSpacing;
        return true;
    }
    return false;
}

// The first and last angles stay fixed. The backward pass pushes inner angles down, then the
// forward pass pushes them up and has the last word: {0, 20, 40, 180} becomes {0, 10, 40, 180},
// then {0, 30, 60, 180}.
void spreadBetweenEnds(std::vector<float>& v)
{
    const size_t n = v.size();
    if (n < 2)
        return;
    for (size_t j = n - 1; j >= 2; --j)
        if (v[j - 1] > v[j] - minSpacing)
            v[j - 1] = v[j] - minSpacing;
    for (size_t j = 1; j + 1 < n; ++j)
        if (v[j] < v[j - 1] + minSpacing)
            v[j] = v[j - 1] + minSpacing;
    // With too little room the last inner angle has been pushed against the upper end and is
    // dropped: {150, 160, 180} ends as {150, 180}.
    if (v[n - 1] - v[n - 2] < minSpacing) {
        v[n - 2] = v[n - 1];
        v.pop_back();
    }
}

// Splits the branches at the exit and spreads each side on its own, so the exit never moves; a
// branch equal to e is dropped, as the exit stands for it. e must lie within +-150 (clampExitAngle
// sees to that): nearer to an end, spreadBetweenEnds could remove an element the iterator ranges
// below count on.
int32_t insertExitAngle(std::vector<float>& v, float e)
{
    sortAngles(v);
    std::vector<float> left{-180}, right{e};
    for (float a : v) {
        if (a < e)
            left.push_back(a);
        else if (a > e)
            right.push_back(a);
    }
    left.push_back(e);
    right.push_back(180);
    spreadBetweenEnds(left);
    spreadBetweenEnds(right);
    v.assign(left.begin() + 1, left.end() - 1);
    v.insert(v.end(), right.begin(), right.end() - 1);
    return int32_t(left.size()) - 2;
}

// There is only an upward pass, held at 150, so roads near that limit can end closer than the
// spacing: {140, 145} becomes {140, 150}.
void spreadAnglesClamped(std::vector<float>& v)
{
    sortAngles(v);
    for (size_t j = 1; j < v.size(); ++j) {
        if (v[j] < v[j - 1] + minSpacing) {
            v[j] = v[j - 1] + minSpacing;
            clampExitAngle(v[j]);
        }
    }
}

int32_t findAngleIndex(const std::vector<float>& v, float a)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] == a)
            return int32_t(i);
    return 0;
}

int32_t compareAngles(float a, float b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

void sortAngles(std::vector<float>& v)
{
    std::sort(v.begin(), v.end(), [](float a, float b) { return compareAngles(a, b) < 0; });
}

void prepareBranchAngles(std::vector<float>& v, float& e)
{
    for (float& a : v)
        a = wrapDegrees(a);
    e = wrapDegrees(e);
    int32_t i = -1;
    // An exit beyond 150 degrees to either side counts as the way back: it is not inserted, and i
    // stays -1 until the approach, pushed last as 180, takes its place.
    if (!clampExitAngle(e))
        i = insertExitAngle(v, e);
    else
        spreadAnglesClamped(v);
    v.push_back(180);
    if (i < 0)
        i = int32_t(v.size()) - 1;
    for (float& a : v)
        a = turnToPlaneAngle(a);
    e = v[size_t(i)];
    sortAngles(v);
    i = findAngleIndex(v, e);
    // Equal neighbours are merged while v[j + 1] is still in degrees, before v[j] is converted;
    // removing an entry at or before the exit moves its index down. For a right turn without
    // branches, {90, 180} has become {-90, 0} here and the exit index has gone from 0 to 1.
    for (size_t j = 0; j < v.size(); ++j) {
        if (j + 1 < v.size() && v[j] == v[j + 1]) {
            if (int32_t(j + 1) <= i)
                --i;
            v.erase(v.begin() + std::ptrdiff_t(j + 1));
        }
        v[j] = wrapRadians(float(double(v[j] * picturePi) / 180.0));
    }
    e = v[size_t(i)];
}

bool intersectLines(const PictureLine& l1, const PictureLine& l2, gfx::Point& p)
{
    const float det = l1.a * l2.b - l2.a * l1.b;
    const float nx = l1.b * l2.c - l2.b * l1.c;
    const float ny = l1.c * l2.a - l2.c * l1.a;
    if (std::fabs(double(det)) >= 1e-5) {
        p = {truncToInt(nx / det), truncToInt(ny / det)};
        return true;
    }
    // Two exactly opposite roads have facing edges on one line. For the approach and a straight
    // exit this is x = roadHalf, and the crossing with the x axis puts the corner level with the
    // junction.
    if (std::fabs(double(nx)) < 1e-5 && std::fabs(double(ny)) < 1e-5) {
        if (std::fabs(double(l1.b)) >= 1e-5)
            p = {0, truncToInt(-l1.c / l1.b)};
        else if (std::fabs(double(l1.a)) >= 1e-5)
            p = {truncToInt(-l1.c / l1.a), 0};
        else
            p = {0, 0};
        return true;
    }
    return false;
}

BorderLines makeBorderLines(int32_t halfWidth, int32_t halfHeight, gfx::Point shift)
{
    const float sh = os::fastSin(0), ch = os::fastCos(0);
    const float half = picturePi / 2;
    const float sv = os::fastSin(half), cv = os::fastCos(half);
    // A horizontal line y = k is {-sin 0, cos 0, -k}; a vertical x = k is {-sin, cos, k}.
    auto horizontal = [&](int64_t k) { return PictureLine{-sh, ch, -float(k)}; };
    auto vertical = [&](int64_t k) { return PictureLine{-sv, cv, float(k)}; };
    BorderLines lines;
    lines.bottom = horizontal(-int64_t(halfHeight) - shift.y);
    lines.top = horizontal(int64_t(halfHeight) - shift.y);
    lines.left = vertical(-int64_t(halfWidth) - shift.x);
    lines.right = vertical(int64_t(halfWidth) - shift.x);
    return lines;
}

void borderHit(gfx::Point& p, const PictureLine& line, float t, const BorderLines& borders, gfx::Point shift,
               const PictureMetrics& metrics)
{
    p = {0, 0};
    const int64_t lo = -int64_t(metrics.halfWidth) - shift.x, hi = int64_t(metrics.halfWidth) - shift.x;
    // The sign of t picks the top or bottom, taken if the hit lies between the sides. A level road
    // to the right, t = 0, runs parallel to the bottom and so goes on to the right side.
    const PictureLine& first = t > 0 ? borders.top : borders.bottom;
    if (intersectLines(line, first, p) && p.x >= lo && p.x <= hi)
        return;
    const double quarter = double(picturePi) / 2;
    const bool right = t > 0 ? double(t) < quarter : double(t) > -quarter;
    intersectLines(line, right ? borders.right : borders.left, p);
}

void squareRoadEnd(gfx::Point& p, gfx::Point& q, float t)
{
    const int64_t lp = squaredLength(p), lq = squaredLength(q);
    if (lp == lq)
        return;
    // Both edges lie equally far from the junction, so equal lengths mean a square end. Otherwise
    // the longer one is pulled back along its own edge, never the shorter one pushed out of the
    // window.
    gfx::Point& r = lp > lq ? p : q;
    const gfx::Point& s = lp > lq ? q : p;
    const float u = t + picturePi / 2;
    const float su = os::fastSin(u), cu = os::fastCos(u);
    const PictureLine cut{-su, cu, float(s.x) * su - float(s.y) * cu};
    if (std::fabs(double(-su * float(r.x) + cu * float(r.y) + cut.c)) < 0.01)
        return;
    gfx::Point moved = r;
    if (intersectLines(cut, lineAlong(t, r), moved))
        r = moved;
}

void shortenShorterSide(gfx::Point& c0, gfx::Point& c1, gfx::Point& e0, gfx::Point& e1, int32_t length,
                        int32_t minRadius)
{
    const int64_t d0x = int64_t(e0.x) - c0.x, d0y = int64_t(e0.y) - c0.y;
    const int64_t d1x = int64_t(e1.x) - c1.x, d1y = int64_t(e1.y) - c1.y;
    if (d0x * d0x + d0y * d0y < d1x * d1x + d1y * d1y)
        shortenRoadStub(c0, e0, e1, length, minRadius);
    else
        shortenRoadStub(c1, e1, e0, length, minRadius);
}

void shortenRoadStub(gfx::Point& c, gfx::Point& e, gfx::Point& f, int32_t length, int32_t minRadius)
{
    const int64_t sx = int64_t(e.x) - c.x, sy = int64_t(e.y) - c.y;
    const int64_t gx = int64_t(f.x) - e.x, gy = int64_t(f.y) - e.y;
    const int64_t total = pointLength(sx, sy);
    int64_t wanted = length;
    if (minRadius != 0) {
        // This is the middle of the road at its corner. If it lies 120 from the junction and
        // minRadius is 200, the stub grows by 80 so that it still shows beyond the ring.
        const int64_t middle = pointLength(c.x + gx / 2, c.y + gy / 2);
        if (middle < minRadius)
            wanted += minRadius - middle;
    }
    // A stub is only ever shortened, and a zero length must not reach the division.
    if (wanted >= total || total == 0)
        return;
    e = {saturatePlane(c.x + sx * wanted / total), saturatePlane(c.y + sy * wanted / total)};
    f = {saturatePlane(e.x + gx), saturatePlane(e.y + gy)};
}

// Handles the gap between road i and the next one counter-clockwise: a ends the left edge of road
// i, c is where the facing edges meet, b ends the right edge of the next road. The right edge of
// road i came with the previous call, so its end can be squared and shortened only now that a is
// known; the calls must therefore run in order of i.
void appendBranchCorner(size_t i, bool isLast, const std::vector<float>& v, float e, gfx::Point shift,
                        const BorderLines& borders, std::vector<gfx::Point>& polygon, const PictureMetrics& metrics,
                        int32_t minRadius)
{
    const float t = v[i];
    const float u = isLast ? v[0] : v[i + 1];
    const float d = float(metrics.roadHalf);
    gfx::Point a, c, b;
    borderHit(a, leftEdgeLine(t, d), t, borders, shift, metrics);
    if (!polygon.empty())
        squareRoadEnd(a, polygon.back(), t);
    intersectLines(leftEdgeLine(t, d), rightEdgeLine(u, d), c);
    borderHit(b, rightEdgeLine(u, d), u, borders, shift, metrics);
    const size_t n = polygon.size();
    if (n >= 2 && t != e && t != approachAngle)
        shortenShorterSide(polygon[n - 2], c, polygon[n - 1], a, metrics.stubLength, minRadius);
    // The right edge of road 0 arrives with the last gap, while its left end and corner have stood
    // at the front of the polygon since the first call.
    if (isLast && !polygon.empty()) {
        squareRoadEnd(b, polygon[0], u);
        if (u != e && u != approachAngle && n >= 2)
            shortenShorterSide(c, polygon[1], b, polygon[0], metrics.stubLength, minRadius);
    }
    polygon.push_back(a);
    polygon.push_back(c);
    polygon.push_back(b);
}

void drawJunctionRoads(PictureSurface& surface, const gfx::Rect& rect, const PictureMetrics& metrics,
                       gfx::Point shift, const std::vector<float>& v, float e, uint32_t roadColour,
                       uint32_t edgeColour, int32_t minRadius)
{
    if (v.empty())
        return;
    const BorderLines borders = makeBorderLines(metrics.halfWidth, metrics.halfHeight, shift);
    std::vector<gfx::Point> polygon;
    polygon.reserve(3 * v.size());
    for (size_t i = 0; i < v.size(); ++i)
        appendBranchCorner(i, i + 1 == v.size(), v, e, shift, borders, polygon, metrics, minRadius);
    fitToPicture(polygon.data(), int32_t(polygon.size()), rect, shift, metrics);
    surface.fillPolygonOutlined(polygon.data(), int32_t(polygon.size()), roadColour, roadColour);
    // Each gap is edged by itself, from a over c to b, so the road ends at the border stay open.
    for (size_t i = 0; i + 2 < polygon.size(); i += 3)
        surface.drawPolyline(&polygon[i], 3, edgeColour);
}

}  // namespace render
