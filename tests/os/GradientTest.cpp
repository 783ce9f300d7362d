/*
 * Checks the fixed-point colour ramps of ColorGradient: a start colour plus one signed delta for
 * red, green and blue, where 1 << 23 stands for one channel level. The first tests read the deltas
 * directly, and one walks a ramp by repeated addition to see where it ends. The last three build
 * gradients of two ramps joined at a split on a scale of 65535 steps, so the second ramp gets the
 * steps left after the split.
 */
#include "os/core/ColorGradient.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using os::ColorGradient;

// With 23 fraction bits the largest swing, 255 levels in one step, is 2139095040 and still fits an
// int32_t; one more bit would overflow it.
constexpr int32_t unit = 1 << 23;

// Shift 16 picks red, 8 green and 0 blue; the mask drops the bits above the channel, alpha
// included.
uint32_t channel(uint32_t colour, int shift)
{
    return (colour >> shift) & 0xFF;
}

// Walks the ramp the way the map view does: one addition per channel and step.
uint32_t colourAfter(const ColorGradient& ramp, uint32_t steps)
{
    int64_t red = int64_t(channel(ramp.start, 16)) << 23;
    int64_t green = int64_t(channel(ramp.start, 8)) << 23;
    int64_t blue = int64_t(channel(ramp.start, 0)) << 23;
    for (uint32_t i = 0; i < steps; ++i) {
        red += ramp.deltaRed;
        green += ramp.deltaGreen;
        blue += ramp.deltaBlue;
    }
    // The shift discards the fraction, so a channel at 99.99 reads as 99.
    return uint32_t(red >> 23) << 16 | uint32_t(green >> 23) << 8 | uint32_t(blue >> 23);
}

TEST(GradientTest, BlackToRedStepsOneUnitOfRed)
{
    const ColorGradient ramp(0xFF000000u, 0xFFFF0000u, 255);
    EXPECT_EQ(ramp.start, 0xFF000000u);
    EXPECT_EQ(ramp.deltaRed, unit);
    EXPECT_EQ(ramp.deltaGreen, 0);
    EXPECT_EQ(ramp.deltaBlue, 0);
}

TEST(GradientTest, FallingChannelGivesNegativeDelta)
{
    // Red falls from 200 to 100 in 100 steps, which is minus one level a step.
    const ColorGradient ramp(0x00C80000u, 0x00640000u, 100);
    EXPECT_EQ(ramp.deltaRed, -unit);
}

TEST(GradientTest, EachChannelHasItsOwnDeltaAndAlphaIsNotStepped)
{
    // Red rises 48 levels in 16 steps, so 3 a step; green gains 1 and blue loses 1. Alpha differs
    // between the two colours, yet the start keeps its 0x80.
    const ColorGradient ramp(0x80102030u, 0x10403020u, 16);
    EXPECT_EQ(ramp.start, 0x80102030u);
    EXPECT_EQ(ramp.deltaRed, (0x30 * unit) / 16);
    EXPECT_EQ(ramp.deltaGreen, (0x10 * unit) / 16);
    EXPECT_EQ(ramp.deltaBlue, -(0x10 * unit) / 16);
}

TEST(GradientTest, WalkingTheRampEndsWithinOneUnitOfTheEndColour)
{
    // The cases cover the longest ramp, both directions, equal colours and a full swing in a
    // single step.
    const struct {
        uint32_t from, to, steps;
    } cases[] = {
        {0x000000, 0xFFFFFF, 65535}, {0xFFFFFF, 0x000000, 65535}, {0x123456, 0xFEDCBA, 1000},
        {0xFF00FF, 0x00FF00, 3},     {0x808080, 0x808080, 500},   {0x00FF00, 0xFF0000, 1},
    };
    for (const auto& c : cases) {
        const ColorGradient ramp(c.from, c.to, c.steps);
        const uint32_t reached = colourAfter(ramp, c.steps);
        for (int shift : {0, 8, 16}) {
            const int difference = int(channel(reached, shift)) - int(channel(c.to, shift));
            // A delta cut towards zero loses under 1/2^23 of a level a step, below 0.008 after
            // 65535 steps. A rising channel can thus stop just short and read one too low, while a
            // falling one stops just above its end and reads exact.
            EXPECT_LE(difference, 0) << std::hex << c.from << "->" << c.to;
            EXPECT_GE(difference, -1) << std::hex << c.from << "->" << c.to;
        }
    }
}

TEST(GradientTest, ZeroStepsHoldsTheStartWithoutChange)
{
    // Zero steps must not reach a division; the deltas stay 0 although the colours differ.
    const ColorGradient ramp(0xFF102030u, 0xFFFFFFFFu, 0);
    EXPECT_EQ(ramp.start, 0xFF102030u);
    EXPECT_EQ(ramp.deltaRed, 0);
    EXPECT_EQ(ramp.deltaGreen, 0);
    EXPECT_EQ(ramp.deltaBlue, 0);
}

TEST(GradientTest, TwoStopSplitsTheScale)
{
    ColorGradient::TwoStop gradient;
    ColorGradient::setTwoStop(gradient, 0xFF000000u, 0xFFFF0000u, 0xFFFFFFFFu, 255);
    EXPECT_EQ(gradient.split, 255u);
    EXPECT_EQ(gradient.firstColor, 0xFF000000u);
    EXPECT_EQ(gradient.lower.start, 0xFF000000u);
    EXPECT_EQ(gradient.lower.deltaRed, unit);
    EXPECT_EQ(gradient.upper.start, 0xFFFF0000u);
    EXPECT_EQ(gradient.upper.deltaRed, 0);
    // 65535 - 255 is 255 * 256, so the delta is exactly 32768, one level every 256 steps.
    EXPECT_EQ(gradient.upper.deltaGreen, int32_t((int64_t(255) << 23) / (65535 - 255)));
    EXPECT_EQ(gradient.upper.deltaBlue, gradient.upper.deltaGreen);
}

TEST(GradientTest, SplitAtEitherEndLeavesOneEmptyRamp)
{
    // A split beyond the scale is stored as 65535, as 70000 shows.
    const struct {
        uint32_t split, storedSplit;
    } cases[] = {{0, 0}, {65535, 65535}, {70000, 65535}, {0xFFFFFFFFu, 65535}};
    for (const auto& c : cases) {
        ColorGradient::TwoStop gradient;
        ColorGradient::setTwoStop(gradient, 0x000000, 0x000080, 0x0000FF, c.split);
        EXPECT_EQ(gradient.split, c.storedSplit);
        const ColorGradient& empty = c.storedSplit == 0 ? gradient.lower : gradient.upper;
        const ColorGradient& full = c.storedSplit == 0 ? gradient.upper : gradient.lower;
        // The OR is 0 just when the three deltas are.
        EXPECT_EQ(empty.deltaRed | empty.deltaGreen | empty.deltaBlue, 0) << c.split;
        EXPECT_NE(full.deltaBlue, 0) << c.split;
    }
}

TEST(GradientTest, PairedRampsShareTheSplit)
{
    ColorGradient::Paired gradient;
    // The three colours of the first gradient come before those of the second; the one split of
    // 255 serves both.
    ColorGradient::setPaired(gradient, 0x000000, 0xFF0000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0x000000, 255);
    EXPECT_EQ(gradient.split, 255u);
    EXPECT_EQ(gradient.firstColor, 0x000000u);
    EXPECT_EQ(gradient.secondFirstColor, 0x0000FFu);
    EXPECT_EQ(gradient.firstLower.deltaRed, unit);
    EXPECT_EQ(gradient.firstUpper.start, 0xFF0000u);
    EXPECT_EQ(gradient.firstUpper.deltaRed, 0);
    EXPECT_GT(gradient.firstUpper.deltaGreen, 0);
    EXPECT_EQ(gradient.secondLower.start, 0x0000FFu);
    EXPECT_EQ(gradient.secondLower.deltaBlue, -unit);
    EXPECT_EQ(gradient.secondLower.deltaGreen, unit);
    EXPECT_EQ(gradient.secondUpper.start, 0x00FF00u);
    EXPECT_EQ(gradient.secondUpper.deltaGreen, int32_t(-(int64_t(255) << 23) / (65535 - 255)));
}

}
