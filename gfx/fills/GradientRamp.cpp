/*
 * Computes radial gradient colours and the integer square roots behind them. RadialRamp::build
 * finds the radius and the distances an area can reach, fills just those entries and records them
 * in the descriptor; colourAt later maps a squared distance to its entry. The descriptor borrows
 * the entries, so read it only after build returned true and while the ramp lives.
 */
#include "gfx/fills/GradientSpan.h"
#include "gfx/fills/RadialRamp.h"

#include "os/core/FastMath.h"
#include "os/core/Heap.h"

#include <algorithm>
#include <cmath>

namespace gfx {

uint32_t gradientRampEntry(int64_t k, int64_t n, uint32_t a, uint32_t b, int64_t start, int64_t length)
{
    if (length < 0)
        length = n;
    const int64_t last = n - 1;
    const int64_t s = std::clamp<int64_t>(start, 0, last);
    const int64_t e = std::clamp<int64_t>(start + length - 1, 0, last);
    // Tested before the start, so a one-entry ramp is b. Between them the two tests also catch a
    // length of 0 before the division.
    if (k >= e)
        return b;
    if (k <= s)
        return a;
    // With n = 5, start 0 and length 5, entry 2 gets t = 2048 / 5 = 409, and a byte going from 0
    // to 255 becomes 101. The weights add up to 1024, so a byte equal in both colours is kept.
    uint64_t t = uint64_t((k - start) * 1024) / uint64_t(length);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint64_t mixed = ((1024 - t) * ((a >> shift) & 0xFF) + t * ((b >> shift) & 0xFF)) >> 10;
        out |= uint32_t(mixed & 0xFF) << shift;
    }
    return out;
}

void buildGradientRamp(uint32_t* ramp, int32_t n, uint32_t a, uint32_t b, int32_t start, int32_t length,
                       int32_t first, int32_t count)
{
    // With no entries the clamp bounds would cross. ramp[0] receives entry first, not entry 0.
    if (n <= 0)
        return;
    for (int32_t i = 0; i < count; ++i)
        ramp[i] = gradientRampEntry(int64_t(first) + i, n, a, b, start, length);
}

uint64_t floorSqrt64(uint64_t value)
{
    if (value <= 0xFFFFFFFFu)
        return os::isqrt(uint32_t(value));
    uint64_t root = os::isqrt64(value);  // rounded to the nearest
    // A root rounded up to 2^32 would square to 0 in 64 bits, so the second test has to step it
    // down.
    while (root * root > value || root > 0xFFFFFFFFu)
        --root;
    return root;
}

namespace {

// Floor of the square root of a sum that may pass 64 bits.
uint64_t floorSqrtWide(unsigned __int128 value)
{
    if (value <= ~uint64_t(0))
        return floorSqrt64(uint64_t(value));
    auto root = uint64_t(std::sqrt(static_cast<long double>(value)));
    // The floating-point root may be rounded either way; the two loops settle it exactly.
    while (static_cast<unsigned __int128>(root) * root > value)
        --root;
    while (static_cast<unsigned __int128>(root + 1) * (root + 1) <= value)
        ++root;
    return root;
}

// Both distances below 2^32 (pixels of a bitmap from a 32-bit point), so the sum fits.
uint64_t squaredDistance(int64_t dx, int64_t dy)
{
    uint64_t ux = uint64_t(dx < 0 ? -dx : dx), uy = uint64_t(dy < 0 ? -dy : dy);
    return ux * ux + uy * uy;
}

}

RadialRamp::~RadialRamp()
{
    os::free(m_entries);
}

bool RadialRamp::build(Point centre, Point rim, uint32_t a, uint32_t b, uint32_t amplitude, const Rect& area)
{
    int64_t rx = int64_t(rim.x) - centre.x, ry = int64_t(rim.y) - centre.y;
    using Wide = unsigned __int128;
    Wide ux = Wide(rx < 0 ? -rx : rx), uy = Wide(ry < 0 ? -ry : ry);
    auto n = int64_t(floorSqrtWide(ux * ux + uy * uy));
    n = std::max<int64_t>(n, 1);
    // The nearest and farthest pixels of the area from the centre bound the entries used.
    auto nearest = [](int64_t c, int64_t lo, int64_t hi) { return std::clamp(c, lo, hi) - c; };
    auto farthest = [](int64_t c, int64_t lo, int64_t hi) { return std::max(c - lo, hi - c); };
    uint64_t near2 = squaredDistance(nearest(centre.x, area.minX, area.maxX - 1), nearest(centre.y, area.minY, area.maxY - 1));
    uint64_t far2 = squaredDistance(farthest(centre.x, area.minX, area.maxX - 1), farthest(centre.y, area.minY, area.maxY - 1));
    // Radius 5 and an area at distances 2 to 9 give first = 2, last = 4 and three entries. An area
    // wholly beyond the radius gives none, and colourAt answers colourFar.
    int64_t first = int64_t(floorSqrt64(near2));
    int64_t last = std::min<int64_t>(n - 1, int64_t(floorSqrt64(far2)));
    int64_t count = std::max<int64_t>(last - first + 1, 0);
    os::free(m_entries);
    m_entries = nullptr;
    if (count > 0) {
        m_entries = static_cast<uint32_t*>(os::allocate(size_t(count) * sizeof(uint32_t), true));
        if (!m_entries)
            return false;
        for (int64_t i = 0; i < count; ++i)
            m_entries[i] = gradientRampEntry(first + i, n, a, b, 0, n);
    }
    m_descriptor = {centre.x, centre.y, n, m_entries, amplitude, first, count, gradientRampEntry(n - 1, n, a, b, 0, n)};
    return true;
}

uint32_t RadialRamp::colourAt(const GradientSpanDescriptor& g, uint64_t d2)
{
    // A radius past 32 bits has a square above any d2, so it counts as inside without a product
    // that would wrap.
    bool inside = g.radius > 0xFFFFFFFFll || d2 < uint64_t(g.radius) * uint64_t(g.radius);
    if (!inside)
        return g.colourFar;
    int64_t k = int64_t(floorSqrt64(d2)) - g.first;
    // Outside the built window only through a caller's area mismatch: the far colour.
    if (k < 0 || k >= g.count)
        return g.colourFar;
    return g.ramp[k];
}

}
