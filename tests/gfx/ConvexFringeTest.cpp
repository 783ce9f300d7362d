/*
 * Pins down, to the exact pixel value, how runs of edge coverage blend into a row and how a row's
 * span is cut into such runs. The tests draw on canvases one row high and read most results back
 * through row32 or coverages. Coverage starts as a plain value from 0 to 255 and moves by a step
 * counted in 1/256 per pixel. The run tests call fringeRun with its kind as a template argument;
 * the span test calls cutFringe, which hands its runs to a callback and narrows the span it was
 * given.
 */
#include "gfx/convex/FringeRuns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

namespace {

using gfx::FringeKind;

// Copies width() 32-bit words out of the row, so the canvas must be format32; a format565 row
// holds only two bytes per pixel and the copy would read past its pixels.
std::vector<uint32_t> row32(const os::Canvas& canvas, int32_t y = 0)
{
    const uint32_t* pixels = reinterpret_cast<const uint32_t*>(canvas.bitmap().rowBytes(y));
    return std::vector<uint32_t>(pixels, pixels + canvas.bitmap().width());
}

// On a 32-bit pixel of alpha 0, a white blend leaves the coverage in every byte.
std::vector<uint32_t> coverages(const os::Canvas& canvas)
{
    // Only the alpha byte is read. Over alpha 0 it holds the coverage whatever the colour: in the
    // next test 0x80FF40 at 128 leaves alpha 0x80.
    std::vector<uint32_t> out;
    for (uint32_t pixel : row32(canvas))
        out.push_back(pixel >> 24);
    return out;
}

TEST(ConvexFringeTest, RunCoverageRampsClampsAndClips)
{
    struct Case {
        int32_t first, last, start, step;
        gfx::Rect clip;
        std::vector<uint32_t> coverage; // by x over 8 pixels
    };
    const gfx::Rect whole{0, 0, 8, 1};
    // From 200 a step of -96 * 256 gives 200, 104, 8 and then -88, which is held at 0. From 100 a
    // step of 100 * 256 gives 100, 200 and then 300, held at 255. The right edge of the clip is
    // exclusive: with 5 there, the run 0..7 stops after pixel 4.
    const Case cases[] = {
        {0, 5, 200, -96 * 256, whole, {200, 104, 8, 0, 0, 0, 0, 0}},
        {1, 6, 100, 100 * 256, whole, {0, 100, 200, 255, 255, 255, 255, 0}},
        // Clipped on the left: the first drawn pixel keeps the coverage of the whole run.
        {0, 5, 200, -96 * 256, {2, 0, 8, 1}, {0, 0, 8, 0, 0, 0, 0, 0}},
        {0, 7, 10, 30 * 256, {0, 0, 5, 1}, {10, 40, 70, 100, 130, 0, 0, 0}},
        // One and two pixels: the second adds the whole step; each clipped on its own.
        {3, 3, 77, 5000, whole, {0, 0, 0, 77, 0, 0, 0, 0}},
        {3, 4, 250, 40 * 256, whole, {0, 0, 0, 250, 255, 0, 0, 0}},
        {7, 8, 90, 0, whole, {0, 0, 0, 0, 0, 0, 0, 90}},
        {-5, -1, 200, 0, whole, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh canvas, because the alpha equals the coverage only over pixels
        // of alpha 0, and the pixels a run does not reach are expected to read 0.
        os::Canvas canvas(os::format32, 8, 1);
        canvas.setClipRect(c.clip);
        gfx::FringeTarget target{&canvas, 0, canvas.bitmap().rowBytes(0), 0xFFFFFF, 0};
        gfx::fringeRun<gfx::Format32, FringeKind::oneColour>(target, c.first, c.last, c.start, c.step);
        EXPECT_EQ(coverages(canvas), c.coverage) << c.first << ".." << c.last << " from " << c.start;
    }
}

TEST(ConvexFringeTest, PixelBlendsOfTheRunKinds)
{
    // Full coverage still mixes in the destination; an alpha-0 pixel takes the colour
    // premultiplied; coverage 0 over it clears it.
    struct Case {
        FringeKind kind;
        uint32_t destination, colour, base;
        int32_t coverage;
        uint32_t expected;
    };
    // Colour bytes over a visible pixel are (c * coverage + d * (256 - coverage)) >> 8, rounded
    // down. Red at 128 over 0x80402010 gives (255 * 128 + 64 * 128) >> 8 = 159 = 0x9F, then 0x10
    // and 0x08. At 255 one part in 256 of the destination remains, so white over black ends at
    // 0xFE.
    const Case cases[] = {
        {FringeKind::oneColour, 0xFF000000, 0xFFFFFF, 0, 255, 0xFFFEFEFE},
        {FringeKind::oneColour, 0x00000000, 0x80FF40, 0, 128, 0x80407F20},
        {FringeKind::oneColour, 0x00123456, 0xFFFFFF, 0, 0, 0x00000000},
        {FringeKind::oneColour, 0x80402010, 0xFF0000, 0, 128, 0xC09F1008},
        // Pure red at coverage 128 over (255, 0, 0, 255), alpha 0 and (128, 0, 0, 255).
        {FringeKind::oneColour, 0xFF0000FF, 0xFF0000, 0, 128, 0xFF7F007F},
        {FringeKind::oneColour, 0x000000FF, 0xFF0000, 0, 128, 0x807F0000},
        {FringeKind::oneColour, 0x800000FF, 0xFF0000, 0, 128, 0xC07F007F},
        // Two colours: the base is stored first; with alpha 0 it does not show.
        {FringeKind::twoColour, 0xFF777777, 0xFFFFFF, 0xFF000000, 128, 0xFF7F7F7F},
        {FringeKind::twoColour, 0xFF777777, 0xFFFFFF, 0x00FF0000, 64, 0x403F3F3F},
        {FringeKind::maskedTwoColour, 0xFF777777, 0xFFFFFFFF, 0xFF000000, 255, 0xFFFFFFFF},
        {FringeKind::maskedTwoColour, 0xFF777777, 0xFFFFFF, 0xFF112233, 0, 0xFF112233},
    };
    for (const Case& c : cases) {
        os::Canvas canvas(os::format32, 4, 1);
        reinterpret_cast<uint32_t*>(canvas.bitmap().rowBytes(0))[1] = c.destination;
        gfx::FringeTarget target{&canvas, 0, canvas.bitmap().rowBytes(0), c.colour, c.base};
        // The kind is a template argument, so the value in the table has to be mapped to an
        // instantiation here. The default label runs maskedTwoColour, so a case of another kind
        // needs a label of its own.
        switch (c.kind) {
        case FringeKind::oneColour:
            gfx::fringeRun<gfx::Format32, FringeKind::oneColour>(target, 1, 1, c.coverage, 0);
            break;
        case FringeKind::twoColour:
            gfx::fringeRun<gfx::Format32, FringeKind::twoColour>(target, 1, 1, c.coverage, 0);
            break;
        default:
            gfx::fringeRun<gfx::Format32, FringeKind::maskedTwoColour>(target, 1, 1, c.coverage, 0);
            break;
        }
        EXPECT_EQ(row32(canvas)[1], c.expected) << std::hex << c.destination << " " << c.colour << " at " << std::dec << c.coverage;
    }

    // RGB565 at coverage 255 is (c * 255 + d) >> 8 per field unless the pixel equals the colour.
    os::Canvas canvas(os::format565, 4, 1);
    uint16_t* pixels = reinterpret_cast<uint16_t*>(canvas.bitmap().rowBytes(0));
    // Over 0 the red field becomes (31 * 255 + 0) >> 8 = 30, which is 0xF000. Over 0xF800 the same
    // sum gives 31, so that pixel keeps its value.
    pixels[0] = 0x0000;
    pixels[1] = 0xF800;
    gfx::FringeTarget target{&canvas, 0, canvas.bitmap().rowBytes(0), 0xF800, 0};
    gfx::fringeRun<gfx::Format565, FringeKind::oneColour>(target, 0, 1, 255, 0);
    EXPECT_EQ(pixels[0], 0xF000);
    EXPECT_EQ(pixels[1], 0xF800);
}

TEST(ConvexFringeTest, CoveragePixelsStoreAtFullCoverage)
{
    // Unlike the runs, coverage 255 stores the colour and 0 leaves the pixel.
    struct Case {
        uint32_t coverage, expected32;
        uint16_t expected565;
    };
    // Storing at 255 replaces the whole word, so the expected pixel has the colour's alpha byte 0
    // and not the 0xFF that was there. At 128 each 565 field is halved and rounded down: 31 * 128
    // >> 8 = 15, so red gives 0x7800 and blue 0x000F.
    const Case cases[] = {{0, 0xFF0000FF, 0x001F}, {255, 0x00FF0000, 0xF800}, {128, 0xFF7F007F, 0x780F}};
    for (const Case& c : cases) {
        os::Canvas wide(os::format32, 2, 1), narrow(os::format565, 2, 1);
        reinterpret_cast<uint32_t*>(wide.bitmap().rowBytes(0))[1] = 0xFF0000FF;
        reinterpret_cast<uint16_t*>(narrow.bitmap().rowBytes(0))[1] = 0x001F;
        gfx::plotCoverageUnclipped32(wide, 1, 0, 0x00FF0000, c.coverage);
        gfx::plotCoverageUnclipped565(narrow, 1, 0, 0xF800, c.coverage);
        EXPECT_EQ(row32(wide)[1], c.expected32) << c.coverage;
        EXPECT_EQ(reinterpret_cast<uint16_t*>(narrow.bitmap().rowBytes(0))[1], c.expected565) << c.coverage;
    }
    os::Canvas canvas(os::format32, 2, 1);
    canvas.setMaskMode(1);
    // The mask is cleared before the mark is set, so pixel 0 is the single marked one. It must
    // stay 0 while pixel 1 takes the colour.
    canvas.clearMask();
    canvas.coverageMask1().set(0, 0);
    gfx::plotCoverageUnmarked32(canvas, 0, 0, 0x123456, 255);
    gfx::plotCoverageUnmarked32(canvas, 1, 0, 0x123456, 255);
    EXPECT_EQ(row32(canvas), (std::vector<uint32_t>{0, 0x123456}));
}

TEST(ConvexFringeTest, MaskedRunsSkipMarkedPixels)
{
    os::Canvas canvas(os::format32, 6, 1);
    canvas.setMaskMode(2);
    canvas.clearMask();
    canvas.coverageMask1().set(2, 0);
    // The cast views the row as an array of six pixels, which must match the canvas width above.
    for (uint32_t& pixel : reinterpret_cast<uint32_t(&)[6]>(*canvas.bitmap().rowBytes(0)))
        pixel = 0xFF000000;
    gfx::FringeTarget target{&canvas, 0, canvas.bitmap().rowBytes(0), 0xFF0000FF, 0xFF00FF00};
    gfx::fringeRun<gfx::Format32, FringeKind::maskedOneColour>(target, 0, 3, 255, 0);
    // The four-pixel run blends even at 255: (255 * 255 + 0) >> 8 = 254, hence 0xFE in blue.
    // Marked pixel 2 keeps its black.
    EXPECT_EQ(row32(canvas), (std::vector<uint32_t>{0xFF0000FE, 0xFF0000FE, 0xFF000000, 0xFF0000FE, 0xFF000000, 0xFF000000}));
    // Runs of one or two pixels store at 255 instead.
    gfx::fringeRun<gfx::Format32, FringeKind::maskedOneColour>(target, 4, 5, 255, 0);
    EXPECT_EQ(row32(canvas)[4], 0xFF0000FFu);
    // At coverage 0 just the base colour shows on an unmarked pixel. The marked pixel does not
    // receive the base either.
    gfx::fringeRun<gfx::Format32, FringeKind::maskedTwoColour>(target, 1, 3, 0, 0);
    EXPECT_EQ(row32(canvas)[1], 0xFF00FF00u);
    EXPECT_EQ(row32(canvas)[2], 0xFF000000u);
}

TEST(ConvexFringeTest, CutFringeSplitsAndNarrowsTheSpan)
{
    // The left limit is the last pixel of the left fringe and the right limit the first pixel of
    // the right one. These two values stand for a side without a fringe, so neither cuts the span.
    const int32_t noLeft = gfx::scanNoMaximum, noRight = gfx::scanNoMinimum;
    using Run = std::tuple<int32_t, int32_t, int32_t>; // first, last, start coverage
    struct Case {
        int32_t first, last;
        gfx::FringeSide left, right;
        std::vector<Run> runs;
        bool interior;
        int32_t restFirst, restLast;
    };
    // Limits 7 and 2 overlap and split at (7 + 2) / 2 = 4. The right run then starts at 5, three
    // pixels past its limit, so its start moves by three steps: 50 - 48 = 2, 40 - 48 is held at 0,
    // 50 + 30 = 80 and 200 + 90 is held at 255. A right limit of -2, before the span, keeps its
    // start of 70 unchanged.
    const Case cases[] = {
        {0, 20, {2, 90, 0}, {18, 60, 0}, {{0, 2, 90}, {18, 20, 60}}, true, 3, 17},
        {0, 20, {noLeft, 0, 0}, {noRight, 0, 0}, {}, true, 0, 20},
        // Overlapping fringes on a narrow row: split at 4, the right run advanced from 8 to 5.
        {0, 9, {7, 100, 0}, {2, 50, -16 * 256}, {{0, 4, 100}, {5, 9, 2}}, false, 5, 4},
        {0, 9, {7, 100, 0}, {2, 40, -16 * 256}, {{0, 4, 100}, {5, 9, 0}}, false, 5, 4},
        {0, 9, {7, 100, 0}, {2, 50, 10 * 256}, {{0, 4, 100}, {5, 9, 80}}, false, 5, 4},
        {0, 9, {7, 100, 0}, {2, 200, 30 * 256}, {{0, 4, 100}, {5, 9, 255}}, false, 5, 4},
        {0, 9, {3, 100, 0}, {noRight, 0, 0}, {{0, 3, 100}}, true, 4, 9},
        {0, 9, {noLeft, 0, 0}, {-2, 70, 512}, {{0, 9, 70}}, false, 0, 9},
        {0, 9, {noLeft, 0, 0}, {12, 70, 512}, {}, true, 0, 9},
        // Fringes meeting on a one-pixel row: the left one takes it, nothing is left inside.
        {5, 5, {6, 90, 0}, {4, 30, 0}, {{5, 5, 90}}, false, 6, 5},
        {4, 5, {5, 90, 0}, {4, 30, 0}, {{4, 4, 90}, {5, 5, 30}}, false, 5, 4},
    };
    for (const Case& c : cases) {
        gfx::SpanLimits span{c.first, c.last};
        std::vector<Run> runs;
        bool interior = gfx::cutFringe(span, c.left, c.right, [&](int32_t a, int32_t b, int32_t start, int32_t) {
            runs.push_back({a, b, start});
        });
        EXPECT_EQ(runs, c.runs) << c.left.limit << ", " << c.right.limit;
        // The return value decides whether an interior is left, not the span. With the right limit
        // at -2 the result is false although the span still reads 0..9; in the split cases it is
        // left with first above last.
        EXPECT_EQ(interior, c.interior) << c.left.limit << ", " << c.right.limit;
        EXPECT_EQ(span.first, c.restFirst);
        EXPECT_EQ(span.last, c.restLast);
    }
}

}  // namespace
