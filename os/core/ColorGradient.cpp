/*
 * Computes the per-step channel changes of colour ramps in fixed point. The multi-stop setters
 * clamp the split once, then give it to the lower ramps and the remainder to the upper ones, so
 * the two lengths add up to scaleSteps.
 */
#include "os/core/ColorGradient.h"

namespace os {

namespace {

int32_t channelDelta(uint32_t from, uint32_t to, int shift, uint32_t steps)
{
    // A split at either end of the scale leaves one ramp with 0 steps, which must not reach the
    // division.
    if (steps == 0)
        return 0;
    // Signed, because a channel may fall: 255 to 0 over 255 steps gives -8388608, one whole level
    // down per step.
    const int64_t change = int64_t((to >> shift) & 0xFF) - int64_t((from >> shift) & 0xFF);
    // At most 255 << 23 in magnitude, so the quotient fits 32 bits.
    return int32_t(change * (int64_t(1) << ColorGradient::fractionBits) / int64_t(steps));
}

uint32_t clampedSplit(uint32_t split)
{
    return split > ColorGradient::scaleSteps ? ColorGradient::scaleSteps : split;
}

}

ColorGradient::ColorGradient(uint32_t startColor, uint32_t endColor, uint32_t steps)
    : start(startColor)
    , deltaRed(channelDelta(startColor, endColor, 16, steps))
    , deltaGreen(channelDelta(startColor, endColor, 8, steps))
    , deltaBlue(channelDelta(startColor, endColor, 0, steps))
{
}

void ColorGradient::setTwoStop(TwoStop& gradient, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t split)
{
    // Without the clamp, the unsigned scaleSteps - split below would wrap to a huge step count.
    split = clampedSplit(split);
    gradient.lower = ColorGradient(c0, c1, split);
    gradient.upper = ColorGradient(c1, c2, scaleSteps - split);
    gradient.split = split;
    gradient.firstColor = c0;
}

void ColorGradient::setPaired(Paired& gradient, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3,
                              uint32_t c4, uint32_t c5, uint32_t split)
{
    split = clampedSplit(split);
    gradient.split = split;
    gradient.firstColor = c0;
    gradient.secondFirstColor = c3;
    gradient.firstLower = ColorGradient(c0, c1, split);
    gradient.firstUpper = ColorGradient(c1, c2, scaleSteps - split);
    gradient.secondLower = ColorGradient(c3, c4, split);
    gradient.secondUpper = ColorGradient(c4, c5, scaleSteps - split);
}

}
