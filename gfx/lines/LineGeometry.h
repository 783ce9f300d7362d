#pragma once

#include <cstdint>
#include <cstdlib>

namespace gfx {

// Integer geometry of thick lines: normals, rounded divisions and the halves of offsets.

// Widths beyond this draw at it.
inline constexpr uint32_t maxLineWidth = 16384;

// v / 2 toward zero, and the larger half with the sign of v.
inline int32_t halfOf(int32_t v) { return v / 2; }
inline int32_t halfUp(int32_t v) { return v > 0 ? (v + 1) / 2 : v < 0 ? (v - 1) / 2 : 0; }
inline int32_t signOf(int32_t v) { return (v > 0) - (v < 0); }

// lineNormalOffset below for a width above 3 and neither component 0.
void lineNormalOffsetSlanted(int32_t width, int32_t dx, int32_t dy, int32_t& outX, int32_t& outY);

// The normal (-dy, dx) of length width. Widths up to 3 always get axis offsets, chosen by
// the larger component (x on ties); wider lines round each component to nearest, halves
// away from zero, unless the direction is horizontal or vertical.
inline void lineNormalOffset(int32_t width, int32_t dx, int32_t dy, int32_t& outX, int32_t& outY)
{
    if (width > 3 && dx != 0 && dy != 0) {
        lineNormalOffsetSlanted(width, dx, dy, outX, outY);
    } else if ((width > 3 && dy != 0) || (width <= 3 && std::llabs(int64_t(dy)) > std::llabs(int64_t(dx)))) {
        outX = dy >= 0 ? -width : width;
        outY = 0;
    } else {
        outX = 0;
        outY = dx < 0 ? -width : width;
    }
}

// n / d (d > 0) toward zero; quotients of 1 or more round to nearest, halves down.
int32_t divideRounded(int64_t n, int64_t d);

// A vector of length width back along (dx, dy); false, outputs untouched, for (0, 0).
bool lineReverseOffset(int32_t width, int32_t dx, int32_t dy, int32_t& outX, int32_t& outY);

}  // namespace gfx
