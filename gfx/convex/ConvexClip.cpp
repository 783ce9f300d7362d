/*
 * Clips a polygon against a rectangle in up to four one-sided passes that test x alone. A pass
 * writes its points with x and y exchanged, so the next pass clips the other axis and the fourth
 * restores the original order. A mask with one bit per side goes through the passes and is
 * renumbered to the output points, so that sides created along a limit count as inner. One
 * template serves the plain and the gradient case, and the public functions only choose its
 * variant.
 */
#include "gfx/convex/ConvexClip.h"

#include "gfx/shapes/PolygonClip.h"

#include <array>

namespace gfx {

namespace {

// Room of each pass's output: a pass writes at most two points per input point.
constexpr int32_t convexClipScratch = 2 * (maxClippedPoints + 2);

// Linear interpolation at x = limit, truncated by the division: a.x 0, b.x 4, limit 1, from 100
// and to 200 give 125. Both factors can need 33 bits, so the product is formed in 128 bits. A side
// with no x extent returns the start value.
int32_t interpolated(int32_t limit, const Point& a, const Point& b, int32_t from, int32_t to)
{
    const int64_t dx = int64_t(b.x) - a.x;
    if (dx == 0)
        return from;
    return int32_t(from + (__int128(int64_t(limit) - a.x) * (int64_t(to) - from)) / dx);
}

// Walks the sides from previous to current and writes the kept points and the crossings in order.
// On entry bit i of the mask belongs to the side leaving input point i, on return to the side
// leaving output point i. Returns the number of points, or -1 with a zero mask when the output
// does not fit. The input and output arrays must differ, since an entering side writes two points
// for one read.
template<bool keepAbove, bool withCoordinates>
int32_t convexClipPass(int32_t limit, const Point* in, int32_t count, Point* out, int32_t capacity,
                       const GradientPoint* inCoordinates, GradientPoint* outCoordinates, uint32_t& mask)
{
    const uint32_t inMask = mask;
    mask = 0;
    if (count <= 0)
        return 0;
    // Points exactly on the limit are inside, so a side that only touches it is not cut there.
    auto inside = [limit](const Point& p) { return keepAbove ? p.x >= limit : p.x <= limit; };
    auto inBit = [inMask](int32_t side) { return side < 32 && (inMask >> side & 1) != 0; };
    int32_t n = 0;
    bool overflow = false;
    // Writes an output point; the mask bit of its outgoing side when set.
    auto emit = [&](bool bit) -> int32_t {
        if (n >= capacity) {
            overflow = true;
            return -1;
        }
        // Output points from index 32 on have no mask bit, so their sides count as inner.
        if (bit && n < 32)
            mask |= 1u << n;
        return n++;
    };
    int32_t previousIndex = count - 1;
    bool firstDropped = false;
    for (int32_t i = 0; i < count && !overflow; ++i) {
        const Point& previous = in[previousIndex];
        const Point& current = in[i];
        if constexpr (!withCoordinates) {
            if (current.x == previous.x && current.y == previous.y) {
                // A repeated point: dropped, and the side leaving the last point written
                // becomes an inner side. The first point repeating the last one is settled
                // when the last one has been written.
                if (n > 0 && n - 1 < 32)
                    mask &= ~(1u << (n - 1));
                // previousIndex is left alone, which is harmless because the dropped point has the
                // same position. If all points coincide, all are dropped and the pass returns 0.
                firstDropped = firstDropped || i == 0;
                continue;
            }
        }
        const bool currentIn = inside(current), previousIn = inside(previous);
        // After dropped repeats previousIndex can lie further back than i - 1; the side that
        // really leads to the current point is still the one leaving point i - 1.
        const int32_t endingSide = i == 0 ? count - 1 : i - 1;
        if (currentIn) {
            if (!previousIn) {
                // The crossing goes out before the current point and takes the bit of the side
                // being cut, since the rest of that side follows it.
                int32_t k = emit(inBit(endingSide));
                if (k < 0)
                    break;
                if constexpr (withCoordinates)
                    intersectEdgeAtXWithCoordinates(limit, out[k], previous, current, inCoordinates[previousIndex],
                                                    inCoordinates[i], outCoordinates[k]);
                else
                    intersectEdgeAtX(limit, out[k], previous, current);
            }
            int32_t k = emit(inBit(i));
            if (k < 0)
                break;
            out[k] = Point{current.y, current.x};
            if constexpr (withCoordinates)
                outCoordinates[k] = inCoordinates[i];
        } else if (previousIn) {
            // The side leaving an exit crossing runs along the limit and is new, so its bit stays
            // clear. Keeping x >= 5 of the square (0, 0), (10, 0), (10, 10), (0, 10) with mask
            // 1111 writes four points and mask 0111; the clear bit 3 is the cut.
            int32_t k = emit(false);
            if (k < 0)
                break;
            if constexpr (withCoordinates)
                intersectEdgeAtXWithCoordinates(limit, out[k], previous, current, inCoordinates[previousIndex],
                                                inCoordinates[i], outCoordinates[k]);
            else
                intersectEdgeAtX(limit, out[k], previous, current);
        }
        previousIndex = i;
    }
    if (overflow) {
        mask = 0;
        return -1;
    }
    // Only now is the last written point known, whose side closes the polygon onto the point that
    // the dropped first one repeated.
    if (firstDropped && n > 0 && n - 1 < 32)
        mask &= ~(1u << (n - 1));
    return n;
}

// Limits alternate between the axes because of the exchange in each pass. The mask is read and
// replaced by every pass that runs.
template<bool withCoordinates>
int32_t convexClip(const Point* points, int32_t count, const Rect& rect, Point* out,
                   const GradientPoint* coordinates, GradientPoint* outCoordinates, uint32_t& mask)
{
    // Bounds the input to the size the scratch buffers are laid out for; an empty or too long
    // polygon gives no points and a zero mask.
    if (count <= 0 || count > maxClippedPoints) {
        mask = 0;
        return 0;
    }
    std::array<Point, convexClipScratch> scratch;
    std::array<GradientPoint, convexClipScratch> scratchCoordinates;
    std::array<Point, convexClipScratch> wide;
    std::array<GradientPoint, convexClipScratch> wideCoordinates;
    // Passes 1 and 3 write the scratch, passes 2 and 4 a buffer as large; only the last
    // pass must fit the caller's array.
    int32_t n = convexClipPass<true, withCoordinates>(rect.minX, points, count, scratch.data(), convexClipScratch,
                                                      coordinates, scratchCoordinates.data(), mask);
    if (n > 0)
        n = convexClipPass<true, withCoordinates>(rect.minY, scratch.data(), n, wide.data(), convexClipScratch,
                                                  scratchCoordinates.data(), wideCoordinates.data(), mask);
    if (n > 0)
        n = convexClipPass<false, withCoordinates>(rect.maxX, wide.data(), n, scratch.data(), convexClipScratch,
                                                   wideCoordinates.data(), scratchCoordinates.data(), mask);
    if (n > 0)
        n = convexClipPass<false, withCoordinates>(rect.maxY, scratch.data(), n, out, maxClippedPoints,
                                                   scratchCoordinates.data(), outCoordinates, mask);
    // An overflow (-1) and a polygon wholly outside both end as 0 here, so the caller cannot tell
    // them apart.
    if (n <= 0) {
        mask = 0;
        return 0;
    }
    return n;
}

}  // namespace

// Uses a and b as they stand before the exchange, so a.x and b.x lie on the axis being clipped; u
// and v keep their places.
void intersectEdgeAtXWithCoordinates(int32_t limit, Point& out, const Point& a, const Point& b,
                                     const GradientPoint& aCoordinates, const GradientPoint& bCoordinates,
                                     GradientPoint& outCoordinates)
{
    intersectEdgeAtX(limit, out, a, b);
    outCoordinates.u = interpolated(limit, a, b, aCoordinates.u, bCoordinates.u);
    outCoordinates.v = interpolated(limit, a, b, aCoordinates.v, bCoordinates.v);
}

// One pass keeping x >= limit. Unlike the rectangle functions it reports an output that does not
// fit as -1. The coordinate arrays may be null because this variant never reads them.
int32_t clipPolygonAgainstMinMasked(int32_t limit, const Point* in, int32_t count, Point* out, int32_t capacity,
                                    uint32_t& mask)
{
    return convexClipPass<true, false>(limit, in, count, out, capacity, nullptr, nullptr, mask);
}

int32_t clipPolygonAgainstMaxMasked(int32_t limit, const Point* in, int32_t count, Point* out, int32_t capacity,
                                    uint32_t& mask)
{
    return convexClipPass<false, false>(limit, in, count, out, capacity, nullptr, nullptr, mask);
}

// Repeated points are kept in this variant, each with its own u and v.
int32_t clipPolygonAgainstMinWithCoordinates(int32_t limit, const Point* in, int32_t count, Point* out,
                                             int32_t capacity, const GradientPoint* inCoordinates,
                                             GradientPoint* outCoordinates, uint32_t& mask)
{
    return convexClipPass<true, true>(limit, in, count, out, capacity, inCoordinates, outCoordinates, mask);
}

int32_t clipPolygonAgainstMaxWithCoordinates(int32_t limit, const Point* in, int32_t count, Point* out,
                                             int32_t capacity, const GradientPoint* inCoordinates,
                                             GradientPoint* outCoordinates, uint32_t& mask)
{
    return convexClipPass<false, true>(limit, in, count, out, capacity, inCoordinates, outCoordinates, mask);
}

// The array out needs room for maxClippedPoints points, the capacity given to the last pass.
int32_t clipPolygonToRectMasked(const Point* points, int32_t count, const Rect& rect, Point* out, uint32_t& mask)
{
    return convexClip<false>(points, count, rect, out, nullptr, nullptr, mask);
}

// outCoordinates is filled index for index with out, so it needs the same room.
int32_t clipPolygonToRectWithCoordinates(const Point* points, int32_t count, const Rect& rect, Point* out,
                                         const GradientPoint* coordinates, GradientPoint* outCoordinates,
                                         uint32_t& mask)
{
    return convexClip<true>(points, count, rect, out, coordinates, outCoordinates, mask);
}

}  // namespace gfx
