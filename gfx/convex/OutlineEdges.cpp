/*
 * Works out how far the parallel of a side at the outline width lies from it along x and along y,
 * and how far such a parallel runs past a shared corner. The offsets come first: computeOffsets
 * sends a side with a direction to axisOffsets and gives a zero-length side the bisector of its
 * neighbours. The two meet functions then read the stored offX and offY, so they need both sides
 * computed.
 */
#include "gfx/convex/OutlineEdges.h"

#include "os/core/FastMath.h"

#include <algorithm>

namespace gfx {

namespace {

constexpr uint64_t largestSquareSum = 2147483647;

int32_t saturated(__int128 value)
{
    // Clamp before narrowing: length 46340 at w = 65536 with dy = 1 gives 3036938240, too large
    // for int32_t.
    return int32_t(std::clamp<__int128>(value, INT32_MIN, INT32_MAX));
}

uint64_t squareSum(int64_t x, int64_t y)
{
    const uint64_t ax = uint64_t(x < 0 ? -x : x), ay = uint64_t(y < 0 ? -y : y);
    // Either term alone past the limit: the caller treats the sum as overflowing.
    if (ax > 46341 || ay > 46341)
        return largestSquareSum + 1;
    // Terms are at most 46341 here, so the sum cannot wrap in 64 bits; 46341 squared is
    // 2147488281, which the callers' own comparison rejects.
    return ax * ax + ay * ay;
}

// The rounded root of a square sum, 0 when the sum passes 2^31 - 1.
int64_t lengthOf(uint64_t sum)
{
    return sum > largestSquareSum ? 0 : int64_t(os::isqrtRound(uint32_t(sum)));
}

int32_t sideOffsetMagnitude(int32_t value)
{
    // Negating INT32_MIN would overflow, so it maps to INT32_MAX.
    return value < 0 ? (value == INT32_MIN ? INT32_MAX : -value) : value;
}

}  // namespace

void axisOffsets(const ShapeEdge& edge, uint32_t w, int32_t& offX, int32_t& offY)
{
    offX = offY = 0;
    if (w == 0)
        return;
    const int64_t dx = edge.dx, dy = edge.dy;
    const uint64_t sum = squareSum(dx, dy);
    if (sum > largestSquareSum)
        return;
    if (w > 16) {
        const __int128 lw = __int128(lengthOf(sum)) * w;
        // For (3, 4) at w = 20, lw is 5 * 20 = 100, so offX = 25 and offY = -33.
        offX = dy == 0 ? 0 : saturated(lw / dy);
        offY = dx == 0 ? 0 : saturated(-(lw / dx));
        return;
    }
    // Thin outlines: the distances from the squares, without rounding the length first.
    const uint64_t sww = sum * w * w;
    // For (3, 4) at w = 2, sww is 100: the root of 100 / 16 = 6 gives offX 2, that of 100 / 9 = 11
    // gives offY -3.
    offX = dy == 0 ? 0 : int32_t((dy > 0 ? 1 : -1) * int64_t(os::isqrt64(sww / uint64_t(dy * dy))));
    offY = dx == 0 ? 0 : int32_t((dx > 0 ? -1 : 1) * int64_t(os::isqrt64(sww / uint64_t(dx * dx))));
}

void computeOffsets(OutlineEdge& edge, uint32_t w)
{
    if (edge.dx != 0 || edge.dy != 0) {
        axisOffsets(edge, w, edge.offX, edge.offY);
        return;
    }
    edge.offX = edge.offY = edge.bisX = edge.bisY = 0;
    const OutlineEdge* before = edge.prev;
    // The test against &edge ends the walk in a ring of nothing but zero-length sides.
    while (before && before != &edge && before->dx == 0 && before->dy == 0)
        before = before->prev;
    const OutlineEdge* after = edge.next;
    while (after && after != &edge && after->dx == 0 && after->dy == 0)
        after = after->next;
    if (!before || !after || before == &edge || after == &edge)
        return;
    const int64_t lp = lengthOf(squareSum(before->dx, before->dy));
    const int64_t ln = lengthOf(squareSum(after->dx, after->dy));
    if (lp + ln == 0)
        return;
    // Weighting each side by the other's length makes both pull equally: (10, 0) and (0, 10) give
    // (5, 5). Exactly opposite sides cancel to (0, 0), which leaves the offsets 0.
    const int64_t x = before->dx + (int64_t(after->dx) - before->dx) * lp / (lp + ln);
    const int64_t y = before->dy + (int64_t(after->dy) - before->dy) * lp / (lp + ln);
    const int64_t length = lengthOf(squareSum(x, y));
    if (length == 0)
        return;
    edge.bisX = saturated(__int128(x) * w / length);
    edge.bisY = saturated(__int128(y) * w / length);
    const __int128 lw = __int128(length) * w;
    edge.offX = y == 0 ? 65536 : saturated(lw / y);
    edge.offY = x == 0 ? 65536 : saturated(-(lw / x));
}

int32_t meetRowOffset(const OutlineEdge& a, const OutlineEdge& b)
{
    if (a.offX == 0)
        return 0;
    const __int128 den = __int128(b.dx) * a.dy - __int128(b.dy) * a.dx;
    if (b.yMajor) {
        if (sideOffsetMagnitude(a.offX) <= sideOffsetMagnitude(b.offX))
            return 0;
        if (den == 0)
            return b.dx;
        // Equates the two offset lines: a = (5, 10) with offX 22 and b = (0, 10) with offX 20 give
        // 2 * 10 * 10 / -50 = -4.
        return saturated((__int128(a.offX) - b.offX) * b.dy * a.dy / den);
    }
    if (b.offY != 0)
        return 0;
    // With no offset on b, a's line is met with b itself, then moved one further by the sign of
    // b.dx: a = (0, 10), offX 4 and b = (-10, 5) give -2, then -3.
    const __int128 t = den == 0 ? __int128(b.dx) : __int128(b.dy) * a.dy * a.offX / den;
    return saturated(b.dx > 0 ? t + 1 : b.dx < 0 ? t - 1 : t);
}

int32_t meetColumnOffset(const OutlineEdge& a, const OutlineEdge& b)
{
    if (a.offY == 0)
        return 0;
    const __int128 den = __int128(b.dx) * a.dy - __int128(b.dy) * a.dx;
    // The yMajor test is the reverse of the one in meetRowOffset, because columns compare the
    // vertical offsets.
    if (!b.yMajor) {
        if (sideOffsetMagnitude(a.offY) <= sideOffsetMagnitude(b.offY))
            return 0;
        if (den == 0)
            return b.dy;
        return saturated((__int128(a.offY) - b.offY) * b.dx * a.dx / den);
    }
    if (b.offX != 0)
        return 0;
    const __int128 t = den == 0 ? __int128(b.dy) : __int128(b.dx) * a.dx * a.offY / den;
    return saturated(b.dy > 0 ? t + 1 : b.dy < 0 ? t - 1 : t);
}

}  // namespace gfx
