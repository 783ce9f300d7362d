#pragma once

#include <cstdint>

namespace gfx {

// The radial gradient that a gradient ellipse hangs on its canvas while it paints rows:
// ramp entry k holds the colour at distance k from the centre. Only the entries first ..
// first + count - 1 are present (the distances the painted area can reach); distances of
// radius and beyond take colourFar, the last entry of the full ramp.
struct GradientSpanDescriptor {
    int32_t centreX = 0;
    int32_t centreY = 0;
    int64_t radius = 0;
    const uint32_t* ramp = nullptr;
    uint32_t amplitude = 0;
    int64_t first = 0;
    int64_t count = 0;
    uint32_t colourFar = 0;
};

// Fills entries first .. first + count - 1 of the n-entry ramp from a to b (0xAARRGGBB):
// entries up to start are a, those from start + length - 1 on are b, and each between
// mixes the four bytes with 10-bit weights t = ((k - start) * 1024) / length. A negative
// length counts as n.
void buildGradientRamp(uint32_t* ramp, int32_t n, uint32_t a, uint32_t b, int32_t start, int32_t length,
                       int32_t first, int32_t count);
// Entry k of that ramp.
uint32_t gradientRampEntry(int64_t k, int64_t n, uint32_t a, uint32_t b, int64_t start, int64_t length);
inline void buildGradientRamp(uint32_t* ramp, int32_t n, uint32_t a, uint32_t b, int32_t start, int32_t length)
{
    buildGradientRamp(ramp, n, a, b, start, length, 0, n);
}

}
