#include "gfx/shapes/PolylineGeometry.h"

#include "os/core/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace gfx {

namespace {

float lengthTable[smallVectorLengthCount];
std::once_flag lengthTableOnce;

int32_t saturateToInt32(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// a * b / c rounded toward zero, exact over the whole int64 range of the factors used here.
int64_t mulDivWide(int64_t a, int64_t b, int64_t c)
{
    return int64_t((__int128(a) * b) / c);
}

bool liesBetween(int64_t value, int64_t a, int64_t b)
{
    return a <= b ? a <= value && value <= b : b <= value && value <= a;
}

// lo <= a * b / c <= hi for the exact quotient (c != 0): whether a side line's crossing
// lies on the side itself, decided before the crossing is truncated to whole pixels.
bool quotientWithin(int64_t a, int64_t b, int64_t c, int64_t lo, int64_t hi)
{
    using Wide = __int128;
    Wide product = Wide(a) * b;
    if (c < 0) {
        product = -product;
        c = -c;
    }
    return Wide(lo) * c <= product && product <= Wide(hi) * c;
}

bool insideClosedRect(const Rect& rect, int64_t x, int64_t y)
{
    return rect.minX <= x && x <= rect.maxX && rect.minY <= y && y <= rect.maxY;
}

// Sign test in which 0 counts as positive.
bool sameSignOrZero(int64_t a, int64_t b)
{
    return (a < 0) == (b < 0);
}

// The clipped ends of an axis-parallel segment along its own axis: c1..c2 within lo..hi.
bool clipAxisSegment(int32_t& c1, int32_t& c2, int32_t lo, int32_t hi)
{
    bool forward = c1 < c2;
    if (forward ? (c2 == lo || c1 == hi) : (c2 == hi || c1 == lo))
        return false;
    bool firstIn = lo <= c1 && c1 <= hi;
    bool secondIn = lo <= c2 && c2 <= hi;
    if (firstIn)
        c2 = forward ? hi : lo;
    else if (secondIn)
        c1 = forward ? lo : hi;
    else {
        c1 = forward ? lo : hi;
        c2 = forward ? hi : lo;
    }
    return c1 != c2;
}

}  // namespace

const float* buildSmallVectorLengthTable()
{
    std::call_once(lengthTableOnce, [] {
        for (int32_t a = 1; a <= smallVectorLimit; ++a) {
            for (int32_t b = 1; b <= a; ++b)
                lengthTable[a * (a - 1) / 2 + b - 1] = sqrtf(float(uint32_t(a * a + b * b)));
        }
    });
    return lengthTable;
}

namespace {
const float* const smallVectorLengths = buildSmallVectorLengthTable();
}

float smallVectorLength(int32_t dx, int32_t dy)
{
    int64_t ax = std::llabs(int64_t(dx)), ay = std::llabs(int64_t(dy));
    if (ax == 0)
        return float(ay);
    if (ay == 0)
        return float(ax);
    int64_t m = std::max(ax, ay), n = std::min(ax, ay);
    if (m <= smallVectorLimit) {
        const float* table = smallVectorLengths ? smallVectorLengths : buildSmallVectorLengthTable();
        return table[m * (m - 1) / 2 + n - 1];
    }
    uint64_t squared = uint64_t(ax * ax) + uint64_t(ay * ay);
    if (squared <= std::numeric_limits<uint32_t>::max())
        return float(os::isqrtRound(uint32_t(squared)));
    return float(os::isqrt64(squared));
}

Point& scalePointRounded(const Point& point, Point& out, float factor)
{
    Point scaled{os::floorToInt(float(point.x) * factor + 0.5f), os::floorToInt(float(point.y) * factor + 0.5f)};
    out = scaled;
    return out;
}

Point& scalePointRounded(Point& out, float factor, const Point& point)
{
    return scalePointRounded(point, out, factor);
}

Point& scalePointInt(Point& out, int32_t factor, const Point& point)
{
    Point scaled{saturateToInt32(int64_t(point.x) * factor), saturateToInt32(int64_t(point.y) * factor)};
    out = scaled;
    return out;
}

bool clipSegmentCrossingRect(const Rect& rect, Point& p1, Point& p2)
{
    bool in1 = insideClosedRect(rect, p1.x, p1.y), in2 = insideClosedRect(rect, p2.x, p2.y);
    if (in1 && in2)
        return true;
    if ((p1.x < rect.minX && p2.x < rect.minX) || (p1.x > rect.maxX && p2.x > rect.maxX) ||
        (p1.y < rect.minY && p2.y < rect.minY) || (p1.y > rect.maxY && p2.y > rect.maxY))
        return false;
    if (p1.x == p2.x) {
        if (p1.x < rect.minX || p1.x > rect.maxX)
            return false;
        return clipAxisSegment(p1.y, p2.y, rect.minY, rect.maxY);
    }
    if (p1.y == p2.y) {
        if (p1.y < rect.minY || p1.y > rect.maxY)
            return false;
        return clipAxisSegment(p1.x, p2.x, rect.minX, rect.maxX);
    }

    const int64_t x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y;
    const int64_t dx = x2 - x1, dy = y2 - y1;
    // Crossings with the left, right, top and bottom side lines, in that order.
    enum Side { sideLeft, sideRight, sideTop, sideBottom };
    Point candidates[4];
    Side sides[4];
    int32_t kept = 0;
    auto keep = [&](int64_t x, int64_t y, Side side) {
        sides[kept] = side;
        candidates[kept++] = Point{int32_t(x), int32_t(y)};
    };

    // A crossing is kept when the exact one lies on its side: the truncated coordinate
    // alone would keep crossings up to a pixel beyond a corner, which on a shallow segment
    // moves the clipped end far along it, or clips a segment that misses the rectangle.
    if (liesBetween(rect.minX, x1, x2) && quotientWithin(rect.minX - x1, dy, dx, rect.minY - y1, rect.maxY - y1))
        keep(rect.minX, y1 + mulDivWide(rect.minX - x1, dy, dx), sideLeft);
    if (liesBetween(rect.maxX, x1, x2) && quotientWithin(rect.maxX - x1, dy, dx, rect.minY - y1, rect.maxY - y1))
        keep(rect.maxX, y1 + mulDivWide(rect.maxX - x1, dy, dx), sideRight);
    if (kept < 2) {
        if (liesBetween(rect.minY, y1, y2) && quotientWithin(rect.minY - y1, dx, dy, rect.minX - x1, rect.maxX - x1))
            keep(x1 + mulDivWide(rect.minY - y1, dx, dy), rect.minY, sideTop);
        if (liesBetween(rect.maxY, y1, y2) && quotientWithin(rect.maxY - y1, dx, dy, rect.minX - x1, rect.maxX - x1))
            keep(x1 + mulDivWide(rect.maxY - y1, dx, dy), rect.maxY, sideBottom);
    }

    if (kept == 0)
        return false;
    if (kept == 1) {
        if (in1)
            p2 = candidates[0];
        else if (in2)
            p1 = candidates[0];
        else
            return false;
        return !(p1 == p2);
    }

    Point a = candidates[0], b = candidates[1];
    if (kept == 3 && sides[1] == sideTop) {
        // A corner met by two side lines: the top crossing is that corner again.
        bool same = sameSignOrZero(dx, dy);
        if ((same && sides[0] == sideLeft) || (!same && sides[0] == sideRight))
            b = candidates[2];
    }

    bool rightward = x1 < x2, up = y2 <= y1;
    bool aBeyond = (rightward ? a.x >= b.x : a.x <= b.x) && (up ? a.y <= b.y : a.y >= b.y);
    if (in1) {
        Point exit = aBeyond ? a : b;
        if (exit == p1)
            return false;
        p2 = exit;
        return true;
    }
    if (in2) {
        Point entry = aBeyond ? b : a;
        if (entry == p2)
            return false;
        p1 = entry;
        return true;
    }
    int64_t ex = int64_t(a.x) - b.x, ey = int64_t(a.y) - b.y, sx = x1 - x2, sy = y1 - y2;
    if (ex == 0 && ey == 0)
        return false;
    bool aFirst;
    if (ex == 0)
        aFirst = sameSignOrZero(ey, sy);
    else if (sameSignOrZero(ex, sx))
        aFirst = !(ey != 0 && !sameSignOrZero(ey, sy));
    else
        aFirst = false;
    p1 = aFirst ? a : b;
    p2 = aFirst ? b : a;
    return true;
}

bool intersectSegmentWithLine(const Point& p0, const Point& p1, int32_t ox, int32_t oy, int32_t dx, int32_t dy,
                              Point& out)
{
    using Wide = __int128;
    Wide s0 = Wide(int64_t(p0.y) - oy) * dx - Wide(int64_t(p0.x) - ox) * dy;
    if (s0 == 0) {
        out = p0;
        return true;
    }
    Wide s1 = Wide(int64_t(p1.y) - oy) * dx - Wide(int64_t(p1.x) - ox) * dy;
    if (s1 == 0) {
        out = p1;
        return true;
    }
    if ((s0 < 0) == (s1 < 0))
        return false;
    Wide t = Wide(int64_t(p0.y) - p1.y) * ox + Wide(int64_t(p1.x) - p0.x) * oy - Wide(p0.y) * p1.x + Wide(p1.y) * p0.x;
    Wide denominator = s1 - s0;
    // The crossing lies on the segment, so both coordinates fit.
    out = Point{int32_t(int64_t(ox + (t * dx) / denominator)), int32_t(int64_t(oy + (t * dy) / denominator))};
    return true;
}

namespace {

// The squared distance measure of p from the chord a-b: c * c for the cross product c when
// the chord has length, else the squared distance from a. Saturates instead of wrapping.
unsigned __int128 chordMeasure(const Point& p, const Point& a, int64_t dx, int64_t dy, bool degenerate)
{
    using Wide = __int128;
    if (degenerate) {
        Wide ex = int64_t(p.x) - a.x, ey = int64_t(p.y) - a.y;
        return (unsigned __int128)(ex * ex + ey * ey);
    }
    Wide c = Wide(int64_t(p.y) - a.y) * dx - Wide(int64_t(p.x) - a.x) * dy;
    unsigned __int128 magnitude = (unsigned __int128)(c < 0 ? -c : c);
    if (magnitude >> 63)
        return ~(unsigned __int128)0;
    return magnitude * magnitude;
}

}  // namespace

int32_t simplifyPolylineRange(Point* points, int32_t count, int32_t first, int32_t last, int64_t tolerance2)
{
    if (!points || first < 0 || last >= count || first + 1 >= last)
        return 0;
    // Pending ranges, right parts above left ones: removing points inside a right part
    // shifts only points beyond it, so the ranges still waiting keep their indices.
    std::vector<std::pair<int32_t, int32_t>> pending{{first, last}};
    int32_t removed = 0;
    while (!pending.empty()) {
        auto [from, to] = pending.back();
        pending.pop_back();
        if (from + 1 >= to)
            continue;
        const Point a = points[from], b = points[to];
        int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
        unsigned __int128 length2 = (unsigned __int128)(__int128(dx) * dx + __int128(dy) * dy);
        bool degenerate = length2 == 0;
        unsigned __int128 largest = 0;
        int32_t farthest = from;
        for (int32_t i = from + 1; i < to; ++i) {
            unsigned __int128 v = chordMeasure(points[i], a, dx, dy, degenerate);
            if (v > largest) {
                largest = v;
                farthest = i;
            }
        }
        unsigned __int128 distance2 = degenerate ? largest : largest / length2;
        bool below = tolerance2 > 0 && distance2 < (unsigned __int128)tolerance2;
        // Nothing off the chord at all: with a zero tolerance the inner points go too.
        if (below || farthest == from) {
            int32_t gone = to - from - 1;
            int32_t live = count - removed;
            std::memmove(points + from + 1, points + to, size_t(live - to) * sizeof(Point));
            removed += gone;
            continue;
        }
        pending.emplace_back(from, farthest);
        pending.emplace_back(farthest, to);
    }
    return removed;
}

int32_t simplifyPolyline(Point* points, int32_t count, int32_t tolerance)
{
    if (!points || count < 3)
        return 0;
    return simplifyPolylineRange(points, count, 0, count - 1, int64_t(tolerance) * tolerance);
}

int32_t clipPolylineToRect(const Point* points, int32_t count, const Rect& rect, Point* out)
{
    if (!points || !out || count <= 0)
        return 0;
    static const Point sentinel{0x0FFFFFFF, 0x0FFFFFFF};
    int32_t n = 0;
    bool prevInside = Rect::containsHalfOpen(rect, points[0]);
    if (prevInside)
        out[n++] = points[0];
    for (int32_t i = 1; i < count; ++i) {
        if (n > 0) {
            while (i < count && points[i] == out[n - 1])
                ++i;
            if (i == count)
                return n;
        }
        const Point cur = points[i];
        bool inside = Rect::containsHalfOpen(rect, cur);
        if (inside == prevInside) {
            if (inside)
                out[n++] = cur;
            continue;
        }
        const Point prev = points[i - 1];
        // The crossing with the left, top, right or bottom side line, the first that lies on
        // the rectangle's boundary (right and bottom crossings sit on x = maxX or y = maxY).
        // A side is taken when the exact crossing lies on it (see clipSegmentToRect).
        Point crossing = sentinel;
        const int64_t sx = int64_t(cur.x) - prev.x, sy = int64_t(cur.y) - prev.y;
        auto onVertical = [&](int32_t x) {
            return sx == 0 ? insideClosedRect(rect, crossing.x, crossing.y)
                           : quotientWithin(int64_t(x) - prev.x, sy, sx, int64_t(rect.minY) - prev.y,
                                            int64_t(rect.maxY) - prev.y);
        };
        auto onHorizontal = [&](int32_t y) {
            return sy == 0 ? insideClosedRect(rect, crossing.x, crossing.y)
                           : quotientWithin(int64_t(y) - prev.y, sx, sy, int64_t(rect.minX) - prev.x,
                                            int64_t(rect.maxX) - prev.x);
        };
        // An inside end on a side meets that side's line too; another side, where the
        // segment really crosses, is preferred to it.
        const Point& insideEnd = inside ? cur : prev;
        Point touch = sentinel;
        bool found = false;
        for (int side = 0; side < 4 && !found; ++side) {
            bool met;
            switch (side) {
            case 0:
                met = intersectSegmentWithLine(prev, cur, rect.minX, rect.minY, 0, 1, crossing) && onVertical(rect.minX);
                break;
            case 1:
                met = intersectSegmentWithLine(prev, cur, rect.minX, rect.minY, -1, 0, crossing) && onHorizontal(rect.minY);
                break;
            case 2:
                met = intersectSegmentWithLine(prev, cur, rect.maxX, rect.maxY, 0, -1, crossing) && onVertical(rect.maxX);
                break;
            default:
                met = intersectSegmentWithLine(prev, cur, rect.maxX, rect.maxY, 1, 0, crossing) && onHorizontal(rect.maxY);
                break;
            }
            if (met && crossing == insideEnd && touch == sentinel)
                touch = crossing;
            else
                found = met;
        }
        if (!found && !(touch == sentinel))
            crossing = touch;
        if (!(crossing == sentinel) && !(n > 0 && crossing == out[n - 1]))
            out[n++] = crossing;
        if (inside && !(cur == crossing))
            out[n++] = cur;
        prevInside = inside;
    }
    return n;
}

}  // namespace gfx
