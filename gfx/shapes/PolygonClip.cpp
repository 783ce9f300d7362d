/*
 * Cuts a polygon down to a rectangle one side at a time, and tells which way its points run.
 * clipPolygonToRect sizes a buffer with clipPolygonPassBound before each pass, and each pass reads
 * what the one before it wrote. A pass tests x alone and exchanges the axes, so the second and
 * fourth test the original y and the fourth restores the original order.
 */
#include "gfx/shapes/PolygonClip.h"

#include <climits>
#include <cstddef>
#include <new>

namespace gfx {

int32_t polygonOrientation(const Point* points, int32_t count)
{
    if (!points || count <= 0)
        return 0;
    // Each term is below 2^65 in magnitude only for coordinates at the int32 ends; the sum
    // of wide terms keeps the sign for any polygon of screen or map coordinates.
    __int128 sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Point& a = points[i];
        const Point& b = points[i + 1 < count ? i + 1 : 0];
        sum += __int128(int64_t(b.y) + a.y) * (int64_t(b.x) - a.x);
    }
    // Points on one line sum to zero and give 0. (0,0), (0,10), (10,10), (10,0) sums to 200 and
    // gives 0; the reverse order sums to -200 and gives 1.
    return sum < 0 ? 1 : 0;
}

void intersectEdgeAtX(int32_t limit, Point& out, const Point& a, const Point& b)
{
    int64_t dx = int64_t(b.x) - a.x;
    int64_t y = a.y;
    // Direction matters: at limit 3, (0,0) to (10,5) gives 0 + 15 / 10 = 1, but (10,5) to (0,0)
    // gives 5 + 35 / -10 = 2.
    if (dx != 0)
        y += int64_t((__int128(int64_t(limit) - a.x) * (int64_t(b.y) - a.y)) / dx);
    out = Point{int32_t(y), limit};
}

namespace {

template <bool keepAbove>
bool keptSide(int32_t x, int32_t limit)
{
    return keepAbove ? x >= limit : x <= limit;
}

template <bool keepAbove>
int32_t clipPass(int32_t limit, const Point* in, int32_t count, Point* out)
{
    if (count <= 0)
        return 0;
    int32_t n = 0;
    Point previous = in[count - 1];
    for (int32_t i = 0; i < count; ++i) {
        const Point current = in[i];
        // When all points are equal, or there is just one, every point is skipped and the pass
        // returns 0.
        if (current == previous)
            continue;
        bool currentIn = keptSide<keepAbove>(current.x, limit);
        bool previousIn = keptSide<keepAbove>(previous.x, limit);
        if (currentIn) {
            if (!previousIn)
                intersectEdgeAtX(limit, out[n++], previous, current);
            out[n++] = Point{current.y, current.x};
        } else if (previousIn) {
            intersectEdgeAtX(limit, out[n++], previous, current);
        }
        previous = current;
    }
    return n;
}

}  // namespace

int32_t clipPolygonAgainstMin(int32_t limit, const Point* in, int32_t count, Point* out)
{
    return clipPass<true>(limit, in, count, out);
}

int32_t clipPolygonAgainstMax(int32_t limit, const Point* in, int32_t count, Point* out)
{
    return clipPass<false>(limit, in, count, out);
}

// Must skip and test points as clipPass does, which writes without checking for room. A square
// with one corner cut off needs 4 + 1 = 5: three corners and two crossings.
int32_t clipPolygonPassBound(int32_t limit, bool keepAbove, const Point* in, int32_t count)
{
    if (count <= 0)
        return 0;
    int64_t bound = count;
    Point previous = in[count - 1];
    for (int32_t i = 0; i < count; ++i) {
        if (in[i] == previous)
            continue;
        bool currentIn = keepAbove ? in[i].x >= limit : in[i].x <= limit;
        bool previousIn = keepAbove ? previous.x >= limit : previous.x <= limit;
        if (currentIn && !previousIn)
            ++bound;
        previous = in[i];
    }
    return bound > INT32_MAX ? INT32_MAX : int32_t(bound);
}

int32_t clipPolygonToRect(const Point* points, int32_t count, const Rect& rect, std::vector<Point>& out)
{
    out.clear();
    if (!points || count <= 0)
        return 0;
    thread_local std::vector<Point> polygonClipScratch;
    struct Pass {
        int32_t limit;
        bool keepAbove;
    };
    const Pass passes[4] = {{rect.minX, true}, {rect.minY, true}, {rect.maxX, false}, {rect.maxY, false}};
    const Point* in = points;
    int32_t n = count;
    try {
        for (int32_t p = 0; p < 4 && n > 0; ++p) {
            // A pass can write two points for one read, so it needs separate input and output.
            // Starting with the scratch makes the fourth pass end in out.
            std::vector<Point>& target = (p % 2 == 0) ? polygonClipScratch : out;
            int32_t bound = clipPolygonPassBound(passes[p].limit, passes[p].keepAbove, in, n);
            if (target.size() < size_t(bound))
                target.resize(size_t(bound));
            n = passes[p].keepAbove ? clipPolygonAgainstMin(passes[p].limit, in, n, target.data())
                                    : clipPolygonAgainstMax(passes[p].limit, in, n, target.data());
            in = target.data();
        }
    } catch (const std::bad_alloc&) {
        out.clear();
        return 0;
    }
    out.resize(size_t(n));
    return n;
}

}  // namespace gfx
