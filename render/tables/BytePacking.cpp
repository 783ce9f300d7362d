/*
 * Packs numbers for binary tables: coordinates become fixed-width fractions of a range, and
 * integers are written byte by byte, independent of the machine's byte order and alignment.
 */
#include "render/tables/BytePacking.h"

#include <cmath>
#include <utility>

namespace render {

uint32_t quantizeCoordinate(float x, float lo, float hi, uint32_t bits)
{
    if (lo > hi)
        std::swap(lo, hi);
    if (bits > 31)
        bits = 31;
    if (lo == hi || !(x >= lo) || std::isnan(hi))
        return 0;
    // Values above the range are held at its top, where the conversion would overflow.
    if (x > hi)
        x = hi;
    const float f = (x - lo) / (hi - lo);
    const double scaled = double(f) * 2147483648.0;
    const uint32_t v = scaled >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(scaled);
    // The fraction is scaled to 2^31, then shifted down, which truncates. For 5 in 0 to 10 with 8
    // bits, 2^30 >> 23 gives 128; the top gives 256, which needs a ninth bit.
    return v >> (31 - bits);
}

uint8_t* putUInt32LE(uint8_t* out, uint32_t value)
{
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
    out[2] = uint8_t(value >> 16);
    out[3] = uint8_t(value >> 24);
    return out + 4;
}

uint8_t* putUInt16LE(uint8_t* out, uint32_t value)
{
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
    return out + 2;
}

}  // namespace render
