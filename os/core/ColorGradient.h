#pragma once

#include <cstdint>

namespace os {

// A linear colour ramp in fixed point: the starting colour and the change of each of
// red, green and blue per step with 23 fractional bits, so that a long run of values can
// be coloured with one addition per channel and step. Colours are 0xAARRGGBB (bytes B,
// G, R, A in memory); alpha is not stepped. Stepping is the caller's work.
struct ColorGradient {
    // Fractional bits of the deltas.
    static constexpr int fractionBits = 23;
    // The length of a whole scale, split in two by the multi-stop gradients.
    static constexpr uint32_t scaleSteps = 65535;

    uint32_t start = 0;
    int32_t deltaRed = 0;
    int32_t deltaGreen = 0;
    int32_t deltaBlue = 0;

    ColorGradient() = default;
    // The ramp from startColor to endColor over the steps. A ramp of 0 steps holds the
    // start colour and no change.
    ColorGradient(uint32_t startColor, uint32_t endColor, uint32_t steps);

    // Three colours over the scale: c0 to c1 over the first split steps (lower), then c1
    // to c2 over the rest (upper).
    struct TwoStop;
    // Two three-colour ramps sharing one split.
    struct Paired;

    // A split beyond the scale counts as the whole scale.
    static void setTwoStop(TwoStop& gradient, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t split);
    static void setPaired(Paired& gradient, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4, uint32_t c5, uint32_t split);
};

struct ColorGradient::TwoStop {
    ColorGradient lower;
    ColorGradient upper;
    uint32_t split = 0;
    uint32_t firstColor = 0;
};

struct ColorGradient::Paired {
    uint32_t split = 0;
    uint32_t firstColor = 0;
    uint32_t secondFirstColor = 0;
    ColorGradient firstLower;
    ColorGradient firstUpper;
    ColorGradient secondLower;
    ColorGradient secondUpper;
};

}
