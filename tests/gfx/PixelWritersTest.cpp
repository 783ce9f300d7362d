/*
 * Checks pixel by pixel how blends, clipped plots, mask-guarded writers, line patterns and clipped
 * lines change a small canvas. The blends run on a local integer, while the plotting cases draw on
 * an os::Canvas and read the raw pixel back through stored(). Where masks matter, setMaskMode(1)
 * comes before the two coverage bits of a pixel are set or read; these bits decide whether a
 * writer draws, and the writer may change them in turn. Pattern cases set the pattern on the
 * canvas first and then keep one plotter across calls, as the phase has to carry on from pixel to
 * pixel.
 */
#include "gfx/shapes/ClippedLine.h"
#include "gfx/shapes/PixelWriters.h"

#include "GfxTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace {

using namespace gfx;
using gfxtest::stored;

TEST(PixelBlendTest, ThirtyTwoBitBlendExamples)
{
    // Channels round down: 255 at alpha 128 gives 255 x 128 / 256 = 127.5, expected as 0x7F.
    struct Case {
        uint32_t destination, value, alpha, expected;
    } cases[] = {
        {0x00000000, 0x00FF0000, 128, 0x807F0000},  // transparent counts as black, takes alpha a
        {0xFF0000FF, 0x00FF0000, 128, 0xFF7F007F},  // opaque stays opaque
        {0x400000FF, 0x00FF0000, 128, 0xA07F007F},  // alpha 128 - 32 + 64 = 160
        {0x00000000, 0x00FFFFFF, 128, 0x807F7F7F},
        {0x64000000, 0x00000000, 100, 0xA1000000},  // 100 - 39 + 100 = 161
        {0xFF102030, 0xFF405060, 1, 0xFF102030},    // the value's top byte is not used
    };
    for (const Case& c : cases) {
        uint32_t pixel = c.destination;
        blendPixel32(&pixel, c.value, c.alpha);
        EXPECT_EQ(pixel, c.expected) << std::hex << c.destination << " " << c.value << " " << c.alpha;
    }
}

TEST(PixelBlendTest, SixteenBitBlendExamples)
{
    // Blue under red at half strength: each 5-bit field of 31 falls to 31 x 128 / 256 = 15, and 15
    // << 11 | 15 is 0x780F.
    uint16_t pixel = 0x001F;
    blendPixel565(&pixel, 0xF800, 128);
    EXPECT_EQ(pixel, 0x780F);
    pixel = 0x0000;
    blendPixel565(&pixel, 0xF800, 128);
    EXPECT_EQ(pixel, 0x7800);
    // A colour blended over itself must not lose a step to rounding, whether alpha is low, middle
    // or high.
    for (uint32_t alpha : {1u, 128u, 254u}) {
        pixel = 0x1234;
        blendPixel565(&pixel, 0x1234, alpha);
        EXPECT_EQ(pixel, 0x1234);
    }
    pixel = 0x7FFF;
    blendPixel555(&pixel, 0x0000, 128);
    EXPECT_EQ(pixel, 0x3DEF);
    EXPECT_EQ(pixel & 0x8000, 0);
    uint32_t argb = 0;
    // Takes no separate alpha: it comes from the value's top byte, 0x80 = 128.
    blendPixelArgb32(&argb, 0x80FFFFFF);
    EXPECT_EQ(argb, 0x807F7F7Fu);
}

TEST(PixelBlendTest, PackClampedColour)
{
    // Red, green, blue and alpha are each clamped to 0..255 on their own: 300 becomes 0xFF, -4
    // becomes 0 and 17 stays 0x11.
    EXPECT_EQ(packClampedColour(300, -4, 17, 255), 0xFFFF0011u);
    EXPECT_EQ(packClampedColour(0, 255, 256, -1), 0x0000FFFFu);
}

TEST(PixelBlendTest, PlotPixelSkipsZeroStoresFullAndClips)
{
    os::Canvas canvas(os::format565, 4, 4);
    canvas.fill(0x000000);
    // The minimum edges belong to the clip and the maximum edges do not, so x and y may be 1 or 2.
    canvas.setClipRect({1, 1, 3, 3});
    plotPixel565(canvas, 1, 1, 0xF800, 0);
    plotPixel565(canvas, 0, 0, 0xF800, 255);
    plotPixel565(canvas, 3, 1, 0xF800, 255);  // x = maxX is outside
    plotPixel565(canvas, 2, 2, 0xF81F, 255);
    plotPixel565(canvas, 1, 2, 0xF800, 128);
    EXPECT_EQ(stored(canvas.bitmap(), 1, 1), 0u);
    EXPECT_EQ(stored(canvas.bitmap(), 0, 0), 0u);
    EXPECT_EQ(stored(canvas.bitmap(), 3, 1), 0u);
    EXPECT_EQ(stored(canvas.bitmap(), 2, 2), 0xF81Fu);
    EXPECT_EQ(stored(canvas.bitmap(), 1, 2), 0x7800u);

    // Full coverage stores the whole value: a 0x00RRGGBB colour leaves alpha 0.
    os::Canvas argb(os::format32, 2, 1);
    plotPixel32(argb, 0, 0, 0x00FFFFFF, 255);
    plotPixel32(argb, 1, 0, 0xFF123456, 255);
    EXPECT_EQ(stored(argb.bitmap(), 0, 0), 0x00FFFFFFu);
    EXPECT_EQ(stored(argb.bitmap(), 1, 0), 0xFF123456u);
}

// Fills drawn with 0x00RRGGBB colours leave alpha 0, which the blends read as black: an
// anti-aliased pixel over such a fill comes out dark instead of over the fill colour.
TEST(PixelBlendTest, SmoothedPixelOverAnAlphaZeroFillComesOutDark)
{
    os::Canvas canvas(os::format32, 2, 1);
    canvas.fillRect(os::Rect{0, 0, 1, 1}, 0x00FFFFFF);
    canvas.fillRect(os::Rect{1, 0, 2, 1}, 0xFFFFFFFF);
    plotPixel32(canvas, 0, 0, canvas.convertColour(0x000000), 128);
    plotPixel32(canvas, 1, 0, canvas.convertColour(0x000000), 128);
    EXPECT_EQ(stored(canvas.bitmap(), 0, 0), 0x80000000u);  // dark, although drawn over white
    EXPECT_EQ(stored(canvas.bitmap(), 1, 0), 0xFF7F7F7Fu);
}

// The writers' rules: bit 1 / bit 2 before the call in the columns.
TEST(MaskedWritersTest, RulesByMaskBits)
{
    // `nothing` keeps the blue background, `store` writes the raw value with its alpha byte of 0,
    // and `paint` blends it at alpha 128. The three give different pixels, so the colour alone
    // tells which one happened.
    enum Outcome { nothing, store, paint };
    struct Row {
        const char* name;
        std::function<void(os::Canvas&, int32_t, int32_t)> write;
        // Per column: outcome, bit 1 after, bit 2 after.
        struct {
            Outcome outcome;
            bool bit1, bit2;
        } columns[4];
    };
    auto plain = [](void (*f)(os::Canvas&, int32_t, int32_t, uint32_t)) {
        return [f](os::Canvas& c, int32_t x, int32_t y) { f(c, x, y, 0x00FF0000); };
    };
    auto blending = [](void (*f)(os::Canvas&, int32_t, int32_t, uint32_t, uint32_t)) {
        return [f](os::Canvas& c, int32_t x, int32_t y) { f(c, x, y, 0x00FF0000, 128); };
    };
    // Columns follow `before`: bits 1 and 2 are 00, 01, 10, 11. For plotOverOwn, both bits set
    // (last column) lets the pixel be stored and clears bit 1, while bit 1 alone, one column
    // earlier, blocks the write.
    const Row rows[] = {
        {"plotMarking", plain(plotMarking32), {{store, 1, 1}, {store, 1, 1}, {store, 1, 0}, {store, 1, 1}}},
        {"plotUnmarked", plain(plotUnmarked32), {{store, 0, 0}, {store, 0, 1}, {nothing, 1, 0}, {nothing, 1, 1}}},
        {"plotOverOwn", plain(plotOverOwn32), {{store, 0, 0}, {store, 0, 1}, {nothing, 1, 0}, {store, 0, 1}}},
        {"blendOnce", blending(blendOnce32), {{paint, 0, 1}, {nothing, 0, 1}, {nothing, 1, 0}, {nothing, 1, 1}}},
        {"blendUnmarked", blending(blendUnmarked32), {{paint, 0, 0}, {paint, 0, 1}, {nothing, 1, 0}, {nothing, 1, 1}}},
        {"blendOverOwn", blending(blendOverOwn32), {{paint, 0, 0}, {paint, 0, 1}, {nothing, 1, 0}, {paint, 0, 1}}},
    };
    const bool before[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (const Row& row : rows) {
        for (int column = 0; column < 4; ++column) {
            // A new canvas for each cell keeps the marks left by one writer from deciding the
            // next.
            os::Canvas canvas(os::format32, 33, 2);
            canvas.fill(0xFF0000FF);
            canvas.setMaskMode(1);
            // Pixel (0, 1) of a 33-wide canvas is bit 64: rows are 64 bits wide.
            if (before[column][0])
                canvas.coverageMask1().set(0, 1);
            if (before[column][1])
                canvas.coverageMask2().set(0, 1);
            row.write(canvas, 0, 1);
            const auto& expected = row.columns[column];
            uint32_t pixel = stored(canvas.bitmap(), 0, 1);
            uint32_t wanted = expected.outcome == nothing ? 0xFF0000FF : expected.outcome == store ? 0x00FF0000 : 0xFF7F007F;
            EXPECT_EQ(pixel, wanted) << row.name << " column " << column;
            EXPECT_EQ(canvas.coverageMask1().isSet(0, 1), expected.bit1) << row.name << " column " << column;
            EXPECT_EQ(canvas.coverageMask2().isSet(0, 1), expected.bit2) << row.name << " column " << column;
            // Compares the whole word: bit 64 is the lowest bit of the third 32-bit word, so a
            // stray mark on a neighbour in that word fails too.
            EXPECT_EQ(canvas.coverageMask1().words()[2], expected.bit1 ? 1u : 0u) << row.name;
        }
    }
}

TEST(MaskedWritersTest, ClipAndZeroAlphaChangeNothing)
{
    os::Canvas canvas(os::format565, 8, 8);
    canvas.fill(0);
    canvas.setMaskMode(1);
    canvas.setClipRect({0, 0, 4, 4});
    // Zero alpha must not claim the pixel, or a later visible blend there would be refused.
    blendOnce565(canvas, 1, 1, 0xFFFF, 0);
    plotMarking16(canvas, 4, 1, 0xFFFF);
    plotMarking16(canvas, 1, 4, 0xFFFF);
    EXPECT_FALSE(canvas.coverageMask2().isSet(1, 1));
    EXPECT_FALSE(canvas.coverageMask1().isSet(4, 1));
    EXPECT_FALSE(canvas.coverageMask1().isSet(1, 4));
    EXPECT_EQ(stored(canvas.bitmap(), 4, 1), 0u);
    // blendOnce paints a pixel once until the claim is cleared.
    blendOnce565(canvas, 2, 2, 0xF800, 128);
    // Bit 2 is set by now, so this call changes nothing; had it drawn, the pixel would read
    // 0xF800.
    blendOnce565(canvas, 2, 2, 0xF800, 255);
    EXPECT_EQ(stored(canvas.bitmap(), 2, 2), 0x7800u);
    // The one 16-bit plain writer serves RGB555 too.
    os::Canvas other(os::format555, 2, 2);
    other.setMaskMode(1);
    plotUnmarked16(other, 1, 1, 0x7C00);
    EXPECT_EQ(stored(other.bitmap(), 1, 1), 0x7C00u);
}

TEST(MaskedWritersTest, OverOwnReleasesTheClaimOnce)
{
    os::Canvas canvas(os::format32, 4, 4);
    canvas.fill(0xFF000000);
    canvas.setMaskMode(1);
    // Sets both bits on a clear pixel, the one state with bit 1 set in which the over-own writers
    // draw.
    plotMarking32(canvas, 1, 1, 0xFF111111);
    blendOverOwn32(canvas, 1, 1, 0x00FFFFFF, 255);
    EXPECT_FALSE(canvas.coverageMask1().isSet(1, 1));
    EXPECT_TRUE(canvas.coverageMask2().isSet(1, 1));
    plotOverOwn32(canvas, 1, 1, 0x00222222);
    EXPECT_EQ(stored(canvas.bitmap(), 1, 1), 0x00222222u);
}

// Masks that could not be had or no longer fit the bitmap read as clear and take no bit.
TEST(MaskedWritersTest, AMaskThatDoesNotFitIsNeverWritten)
{
    os::Canvas canvas(os::format32, 40, 3);
    canvas.fill(0);
    canvas.setMaskMode(1);
    canvas.coverageMask1().set(5, 1);
    // The bitmap grows but the masks keep their 40 x 3 layout, so the mark at (5, 1) no longer
    // counts.
    canvas.bitmap().resize({64, 8}, -1, false);
    // The clip has to reach the new corner, otherwise clipping could refuse the writes in row 7
    // and the mask check would go untested.
    canvas.setClipRect({0, 0, 64, 8});
    EXPECT_FALSE(canvas.masksFit());
    plotUnmarked32(canvas, 5, 1, 0x00ABCDEF);
    EXPECT_EQ(stored(canvas.bitmap(), 5, 1), 0x00ABCDEFu);
    plotMarking32(canvas, 63, 7, 0x00ABCDEF);
    blendOnce32(canvas, 62, 7, 0x00ABCDEF, 100);
    EXPECT_FALSE(canvas.coverageMask1().isSet(63, 7));
    // A row of 40 bits rounds up to 64, which is two 32-bit words, times three rows. At that
    // stride (63, 7) would fall in word 15.
    EXPECT_EQ(canvas.coverageMask1().words().size(), 6u);

    // Never allocated: every pixel counts as unmarked.
    os::Canvas fresh(os::format32, 4, 4);
    plotUnmarked32(fresh, 1, 1, 0x00FFFFFF);
    EXPECT_EQ(stored(fresh.bitmap(), 1, 1), 0x00FFFFFFu);
}

TEST(MaskedWritersTest, WritersOfTheWrongPixelSizeWriteNothing)
{
    // A 32-bit store at the last 16-bit pixel would run past it, so the writers must refuse by
    // pixel size.
    os::Canvas canvas(os::format565, 3, 3);
    canvas.fill(0);
    plotPixel32(canvas, 2, 2, 0xFFFFFFFF, 255);
    plotMarking32(canvas, 2, 2, 0xFFFFFFFF);
    EXPECT_EQ(stored(canvas.bitmap(), 2, 2), 0u);
    os::Canvas invalid(os::format32, 0, 0);
    plotPixel32(invalid, 0, 0, 1, 255);
}

TEST(PatternPlotTest, PatternRepeatsOverItsPeriodAcrossCalls)
{
    os::Canvas canvas(os::format32, 20, 1);
    canvas.fill(0);
    // The lowest bit comes first and the period is six: phases 0 to 2 draw, 3 to 5 do not.
    canvas.setLinePattern(1, 0xFFFFFF, 0b000111, 6, 0);
    PatternPlotter plotter{&canvas, canvas.convertColour(0xFFFFFF)};
    for (int32_t x = 0; x < 8; ++x)
        patternPlot32(plotter, x, 0);
    // A further segment continues with the phase where the first one ended.
    for (int32_t x = 8; x < 14; ++x)
        patternPlot32(plotter, x, 0);
    // x = 8 has phase 8 - 6 = 2 and is drawn, 9 to 11 are gaps. A phase restarted for the second
    // segment would draw 8, 9 and 10 instead.
    std::string drawn;
    for (int32_t x = 0; x < 14; ++x)
        drawn += stored(canvas.bitmap(), x, 0) ? '#' : '.';
    EXPECT_EQ(drawn, "###...###...##");
}

TEST(PatternPlotTest, PhaseAdvancesForClippedPixelsAndPastThirtyTwo)
{
    os::Canvas canvas(os::format565, 40, 1);
    canvas.fill(0);
    canvas.setClipRect({2, 0, 40, 1});
    // The period is longer than the 32 pattern bits: phases 32 to 35 stay off and x = 36 wraps to
    // phase 0. The clipped x = 0 and 1 use up two phases, which leaves 30 drawn pixels in the
    // first run.
    canvas.setLinePattern(1, 0xFFFFFF, 0xFFFFFFFF, 36, 0);
    PatternPlotter plotter{&canvas, 0xFFFF};
    for (int32_t x = 0; x < 40; ++x)
        patternPlot16(plotter, x, 0);
    std::string drawn;
    for (int32_t x = 0; x < 40; ++x)
        drawn += stored(canvas.bitmap(), x, 0) ? '#' : '.';
    EXPECT_EQ(drawn, ".." + std::string(30, '#') + "...." + "####");
}

TEST(PatternPlotTest, MaskedPatternPlotsKeepTheirRules)
{
    os::Canvas canvas(os::format32, 4, 1);
    canvas.fill(0);
    canvas.setMaskMode(1);
    canvas.coverageMask1().set(1, 0);
    canvas.coverageMask1().set(2, 0);
    canvas.coverageMask2().set(2, 0);
    // All four pattern bits are on, so the masks alone decide: pixels 0 and 3 are clear, 1 has bit
    // 1, and 2 has both bits.
    canvas.setLinePattern(1, 0xFFFFFF, 0xF, 4, 0);
    PatternPlotter plotter{&canvas, 0x00FFFFFF};
    for (int32_t x = 0; x < 4; ++x)
        patternPlotUnmarked32(plotter, x, 0);
    EXPECT_EQ(stored(canvas.bitmap(), 1, 0), 0u);
    EXPECT_EQ(stored(canvas.bitmap(), 2, 0), 0u);
    EXPECT_EQ(stored(canvas.bitmap(), 3, 0), 0x00FFFFFFu);
    // Resets the colours but not the marks, so the second writer meets the same masks: pixel 2
    // with both bits is now drawn, pixel 1 is still blocked.
    canvas.fill(0);
    for (int32_t x = 0; x < 4; ++x)
        patternPlotSameMark32(plotter, x, 0);
    EXPECT_EQ(stored(canvas.bitmap(), 0, 0), 0x00FFFFFFu);
    EXPECT_EQ(stored(canvas.bitmap(), 1, 0), 0u);
    EXPECT_EQ(stored(canvas.bitmap(), 2, 0), 0x00FFFFFFu);
}


TEST(ClippedLineTest, BothEndsDrawnAndOnlyInsidePixels)
{
    // Counts non-zero pixels, so each case needs a zero background and a non-zero line colour.
    auto count = [](const os::Canvas& canvas) {
        int n = 0;
        for (int32_t y = 0; y < canvas.height(); ++y)
            for (int32_t x = 0; x < canvas.width(); ++x)
                n += stored(canvas.bitmap(), x, y) != 0;
        return n;
    };
    os::Canvas canvas(os::format32, 10, 10);
    canvas.fill(0);
    drawClippedLine32({0, 0}, {3, 1}, canvas, 0xFF);
    EXPECT_EQ(count(canvas), 4);
    EXPECT_EQ(stored(canvas.bitmap(), 3, 1), 0xFFu);
    canvas.fill(0);
    canvas.setClipRect({2, 0, 8, 10});
    // Both ends lie outside the clip; x = 2 to 7 remains, six pixels.
    drawClippedLine32({-5, 5}, {14, 5}, canvas, 0xFF);
    EXPECT_EQ(count(canvas), 6);
    os::Canvas small(os::format555, 4, 4);
    small.fill(0);
    // Of this column y = 0 to 3 is inside, four pixels. The next line would add three more in row
    // 0, so a count of 4 shows that it was skipped.
    drawClippedLine16({3, -2}, {3, 9}, small, 0x7FFF);
    drawClippedLine16({INT_MIN, 0}, {INT_MAX, 0}, small, 0x7FFF);  // too long to walk
    EXPECT_EQ(count(small), 4);
}

}
