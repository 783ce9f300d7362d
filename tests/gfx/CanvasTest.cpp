/*
 * Exercises os::Canvas together with the os::Bitmap copies that draw into it. The drawing tests
 * clear a canvas to 0, draw, then read the stored pixels back, so a pixel written outside the
 * expected area changes the count. Two conventions run through the numbers: rectangles and clips
 * are half-open, while spans include both ends. Values are checked as stored, after any conversion
 * to the canvas's format. Some calls have no expectation after them; those only have to return
 * without touching memory they don't own.
 */
#include "gfx/Canvas.h"

#include "GfxTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using gfxtest::stored;

// Counts over the whole canvas, not just its clip, so pixels spilled past the clip are counted
// too. The value is compared in the stored format: white on a format555 canvas must be asked for
// as 0x7FFF.
int countOf(const os::Canvas& canvas, uint32_t value)
{
    int count = 0;
    for (int32_t y = 0; y < canvas.height(); ++y)
        for (int32_t x = 0; x < canvas.width(); ++x)
            count += stored(canvas.bitmap(), x, y) == value;
    return count;
}

TEST(CanvasTest, ConstructionSetsTheDefaultStateAndWholeClip)
{
    os::Canvas canvas(os::format565, os::BitmapSize{7, 3});
    ASSERT_TRUE(canvas.isValid());
    // Seven 16-bit pixels take 14 bytes, and the row is padded to 16.
    EXPECT_EQ(canvas.stride(), 16);
    EXPECT_EQ(canvas.clipRect(), (os::Rect{0, 0, 7, 3}));
    EXPECT_EQ(canvas.roundJoins(), 1);
    EXPECT_EQ(canvas.roundCaps(), 0);
    EXPECT_EQ(canvas.hitMaskMode(), 1);
    EXPECT_EQ(canvas.lineProfileParam(), -1);
    EXPECT_EQ(canvas.fillMode(), 0u);

    os::Canvas copy(canvas.bitmap());
    EXPECT_EQ(copy.clipRect(), (os::Rect{0, 0, 7, 3}));
    // Different pixel addresses show that a canvas made from a bitmap draws into its own storage,
    // not the source's.
    EXPECT_NE(copy.bitmap().pixels(), canvas.bitmap().pixels());

    // 4 is not an accepted format, so the canvas is invalid; both fills must then do nothing.
    os::Canvas unknown(4, 10, 10);
    EXPECT_FALSE(unknown.isValid());
    unknown.fill(0xFFFFFF);
    unknown.fillSpan(0, 9, 0, 1);
}

TEST(CanvasTest, ANullStreamGivesAnInvalidCanvasOfTheFormat)
{
    // The cast gives the null a type, so that the stream constructor is chosen. The requested
    // format is kept even though no pixels exist, and the clip is empty.
    os::Canvas canvas(static_cast<os::InputStream*>(nullptr), false, os::format555);
    EXPECT_FALSE(canvas.isValid());
    EXPECT_EQ(canvas.format(), os::format555);
    EXPECT_EQ(canvas.clipRect(), (os::Rect{0, 0, 0, 0}));
    canvas.fillRect(os::Rect{0, 0, 5, 5}, 0xFFFFFF);
}

TEST(CanvasTest, SetClipRectClampsAndResetsEmptyAxes)
{
    // Each axis is clamped to the canvas and, if nothing is left of it, reset to its full extent
    // independently of the other. In {30, 10, 20, 40} x runs backwards and becomes 0..100 while y
    // stays 10..40; {150, 60, 200, 70} lies wholly outside, so both axes reset.
    struct Case {
        os::Rect asked, expected;
    } cases[] = {
        {{-5, -5, 10000, 10000}, {0, 0, 100, 50}},
        {{30, 10, 20, 40}, {0, 10, 100, 40}},
        {{10, 45, 20, 45}, {10, 0, 20, 50}},
        {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {0, 0, 100, 50}},
        {{150, 60, 200, 70}, {0, 0, 100, 50}},
    };
    for (const Case& c : cases) {
        os::Canvas canvas(os::format32, 100, 50);
        canvas.setClipRect(c.asked);
        EXPECT_EQ(canvas.clipRect(), c.expected) << c.asked.minX << "," << c.asked.minY;
    }
}

TEST(CanvasTest, ClipToCanvasMayLeaveAnEmptyRectangle)
{
    os::Canvas canvas(os::format32, 100, 50);
    canvas.setClipRect({10, 10, 20, 20});
    // The rectangle starts at x 30, past the clip's end at 20. Unlike setClipRect, clipToCanvas
    // does not widen an empty result, so callers must be ready for one.
    os::Rect outside{30, 0, 40, 5};
    canvas.clipToCanvas(outside);
    EXPECT_TRUE(outside.maxX <= outside.minX || outside.maxY <= outside.minY);
    EXPECT_TRUE(canvas.isRectInClip({15, 15, 16, 16}));
    // The clip's maxX is exclusive, so a rectangle starting at x 20 only touches it.
    EXPECT_FALSE(canvas.isRectInClip({20, 10, 30, 20}));
}

TEST(CanvasTest, StateSetters)
{
    os::Canvas canvas(os::format565, 4, 4);
    canvas.setSmoothing(0, 1, 77);
    // With line smoothing off the given 77 is dropped and the parameter reads -1.
    EXPECT_EQ(canvas.lineProfileParam(), -1);
    EXPECT_EQ(canvas.smoothFills(), 1);
    canvas.setSmoothing(1, 0, 77);
    EXPECT_EQ(canvas.lineProfileParam(), 77);
    uint8_t lines, fills;
    int32_t param;
    canvas.getSmoothing(lines, fills, param);
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(fills, 0);
    EXPECT_EQ(param, 77);

    canvas.setLinePattern(3, 0xFFFFFF, 0xF0F0, 16, 1);
    canvas.linePatternPhase() = 5;
    // Kind 0 switches the pattern off and ignores the other arguments: bits, period, colour, side
    // and phase all stay as they were. A nonzero kind, as in the later call, starts the phase
    // again at 0.
    canvas.setLinePattern(0, 0x000000, 0, 0, 0);
    EXPECT_EQ(canvas.linePatternKind(), 0u);
    EXPECT_EQ(canvas.linePatternBits(), 0xF0F0u);
    EXPECT_EQ(canvas.linePatternPeriod(), 16u);
    EXPECT_EQ(canvas.linePatternColour(), 0xFFFFu);
    EXPECT_EQ(canvas.linePatternOneSided(), 1);
    EXPECT_EQ(canvas.linePatternPhase(), 5u);
    canvas.setLinePattern(2, 0x000000, 1, 6, 0);
    EXPECT_EQ(canvas.linePatternPhase(), 0u);
    EXPECT_EQ(canvas.linePatternKind(), 2u);
}

TEST(CanvasTest, SpansAreInclusiveOrderedAndClipped)
{
    // The clip set below leaves columns 2..11 and rows 2..7. So 3..10 gives 8 pixels in either
    // order, -5..100 is cut to 10, row 7 is drawn and row 8 is not. The INT_MIN..INT_MAX span
    // would overflow if its length were taken before clipping.
    struct Case {
        int32_t x1, x2, y;
        int expected;
    } cases[] = {
        {3, 10, 5, 8},  {10, 3, 5, 8},       {-5, 100, 5, 10},  {-5, 1, 5, 0},
        {12, 40, 5, 0}, {4, 4, 5, 1},        {0, 19, 8, 0},     {0, 19, 7, 10},
        {INT_MIN, INT_MAX, 6, 10},
    };
    for (os::PixelFormat format : {os::format32, os::format565}) {
        for (const Case& c : cases) {
            os::Canvas canvas(format, 20, 10);
            canvas.fill(0);
            canvas.setClipRect({2, 2, 12, 8});
            canvas.fillSpan(c.x1, c.x2, c.y, 0x7BCD);
            EXPECT_EQ(countOf(canvas, 0x7BCD), c.expected) << c.x1 << ".." << c.x2 << " y " << c.y;
            // Both cases with 8 pixels start at column 3, so this also checks that the reversed
            // span lands in the same place.
            if (c.expected == 8) {
                EXPECT_EQ(stored(canvas.bitmap(), 3, 5), 0x7BCDu);
            }
        }
    }
    // A fixed-size member on a canvas of the other size writes nothing.
    os::Canvas narrow(os::format565, 3, 1);
    narrow.fill(0);
    narrow.fillSpan32(0, 2, 0, 0xFFFFFFFF);
    os::Canvas wide(os::format32, 3, 1);
    wide.fill(0);
    wide.fillSpan16(0, 2, 0, 0xFFFF);
    EXPECT_EQ(countOf(narrow, 0) + countOf(wide, 0), 6);

    os::Canvas column(os::format555, 5, 10);
    column.fill(0);
    // The arguments are two rows, then the column: rows -3..8 of column 2 are cut to 0..8, which
    // makes the 9 pixels counted.
    column.fillVerticalSpan(8, -3, 2, 0x1F);
    column.fillVerticalSpan(0, 9, 5, 0x1F);  // x = width is outside
    EXPECT_EQ(countOf(column, 0x1F), 9);
}

TEST(CanvasTest, FillRectIsHalfOpenAndClipped)
{
    // The far edges are excluded: {0, 0, 3, 2} covers 3 * 2 pixels, and {-10, -10, 2, 1} keeps 2 *
    // 1 after clipping. Reversed edges draw nothing; they are not swapped as span ends are.
    struct Case {
        os::Rect rect;
        int expected;
    } cases[] = {
        {{5, 5, 5, 20}, 0}, {{5, 20, 9, 20}, 0}, {{0, 0, 3, 2}, 6}, {{-10, -10, 2, 1}, 2},
        {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 30 * 25}, {{10, 10, 5, 5}, 0},
    };
    for (const Case& c : cases) {
        os::Canvas canvas(os::format555, 30, 25);
        canvas.fill(0);
        canvas.fillRect(c.rect, 0xFFFFFF);
        EXPECT_EQ(countOf(canvas, 0x7FFF), c.expected);
    }
}

TEST(CanvasTest, ClipBlitRectExamples)
{
    os::Bitmap source(os::format32, {40, 30});
    // The point is the source position matching the rectangle's corner, so moving one moves the
    // other: cutting 10 off the rectangle's left and top moves the point to {10, 10}, and a point
    // at -5 moves minX to 5. From source column 30 only 10 of 40 columns remain.
    struct Case {
        os::Rect rect;
        os::Point point;
        bool result;
        os::Rect rectAfter;
        os::Point pointAfter;
    } cases[] = {
        {{-10, -10, 20, 20}, {0, 0}, true, {0, 0, 20, 20}, {10, 10}},
        {{0, 0, 20, 20}, {-5, 0}, true, {5, 0, 20, 20}, {0, 0}},
        {{0, 0, 100, 100}, {30, 0}, true, {0, 0, 10, 30}, {30, 0}},
        {{0, 0, 0, 0}, {40, 0}, false, {0, 0, 0, 0}, {40, 0}},
        {{0, 0, 10, 10}, {0, 30}, false, {0, 0, 10, 10}, {0, 30}},
        {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {0, 0}, false, {0, 0, 100, 100}, {0, 0}},
    };
    for (const Case& c : cases) {
        os::Canvas canvas(os::format32, 100, 100);
        os::Rect rect = c.rect;
        os::Point point = c.point;
        bool result = canvas.clipBlitRect(source, rect, point);
        EXPECT_EQ(result, c.result) << c.rect.minX << "," << c.rect.minY;
        // For the extreme rectangle only the false result is checked, not what is left in the
        // arguments.
        if (c.rect.minX != INT_MIN) {
            EXPECT_EQ(rect, c.rectAfter) << c.rect.minX;
            EXPECT_EQ(point, c.pointAfter) << c.rect.minX;
        }
    }
}

TEST(CanvasTest, CopyToConvertsAndClips)
{
    os::Bitmap source(os::format565, {4, 4});
    source.fillRect({0, 0, 4, 4}, 0xFF0000);
    os::Canvas canvas(os::format32, 6, 6);
    canvas.fill(0);
    source.copyToXYWH(canvas, 4, 4, 10, 10, 0, 0);
    // Only a 2 by 2 corner of the canvas lies beyond {4, 4}. Red passes through five bits, so 0xFF
    // comes back as 0xF8.
    EXPECT_EQ(countOf(canvas, 0xFFF80000), 4);
    source.copyToXYWH(canvas, 0, 0, 4, 4, -2, 0);  // columns 2.. of the rectangle
    EXPECT_EQ(stored(canvas.bitmap(), 1, 0), 0u);
    EXPECT_EQ(stored(canvas.bitmap(), 2, 0), 0xFFF80000u);
}

TEST(CanvasTest, KeyedCopySkipsTheKey)
{
    os::Bitmap source(os::format32, {2, 1});
    source.setPixelRaw(0, 0, 0xFF102030);
    source.setPixelRaw(1, 0, 0x80102030);
    // The two pixels differ only in alpha. With alpha compared, just the first matches the key;
    // with it ignored, both are skipped. The 16-bit rows show that the comparison uses the 32-bit
    // source value, before conversion.
    struct Case {
        uint8_t ignoreAlpha;
        os::PixelFormat format;
        uint32_t first, second;
    } cases[] = {
        {0, os::format32, 0, 0x80102030},
        {1, os::format32, 0, 0},
        {0, os::format565, 0, os::pixel32To565(0x80102030)},
        {0, os::format555, 0, os::pixel32To555(0x80102030)},
    };
    for (const Case& c : cases) {
        os::Canvas canvas(c.format, 2, 1);
        canvas.fill(0);
        source.keyedCopyTo(canvas, {0, 0, 2, 1}, {0, 0}, 0xFF102030, c.ignoreAlpha);
        EXPECT_EQ(stored(canvas.bitmap(), 0, 0), c.first);
        EXPECT_EQ(stored(canvas.bitmap(), 1, 0), c.second) << int(c.ignoreAlpha) << " " << c.format;
    }
    os::Bitmap notArgb(os::format565, {2, 1});
    notArgb.fillRect({0, 0, 2, 1}, 0xFFFFFF);
    os::Canvas canvas(os::format32, 2, 1);
    canvas.fill(0);
    // A keyed copy from a source that is not format32 draws nothing.
    notArgb.keyedCopyTo(canvas, {0, 0, 2, 1}, {0, 0}, 0, 0);
    EXPECT_EQ(countOf(canvas, 0), 2);
}

TEST(CanvasTest, MaskSizesFollowTheCanvas)
{
    os::Canvas canvas(os::format32, 33, 2);
    canvas.setMaskMode(1);
    // Rows are padded to whole 32-bit words: 33 pixels become 64 bits, and two rows take four
    // words.
    EXPECT_EQ(canvas.coverageMask1().width(), 64u);
    EXPECT_EQ(canvas.coverageMask1().words().size(), 4u);
    EXPECT_TRUE(canvas.masksFit());
    canvas.coverageMask1().set(3, 1);
    canvas.setMaskMode(2);  // same size: bits kept
    EXPECT_TRUE(canvas.coverageMask1().isSet(3, 1));
    canvas.setMaskMode(0);
    EXPECT_TRUE(canvas.coverageMask1().isAllocated());
    EXPECT_EQ(canvas.fillMode(), 0u);
    canvas.clearMask();
    EXPECT_FALSE(canvas.coverageMask1().isSet(3, 1));
    gfx::CoverageMask other;
    other.allocate(33, 2);
    other.set(0, 0);
    // Allocating for another size must clear the old bits.
    other.allocate(40, 3);
    EXPECT_FALSE(other.isSet(0, 0));
}

TEST(CanvasTest, HitMask)
{
    os::Canvas canvas(os::format32, 33, 2);
    EXPECT_FALSE(canvas.hitTest({0, 0}));
    canvas.resetHitMask();
    EXPECT_EQ(canvas.hitMask().size(), 4u);
    canvas.markHit(32, 1);
    canvas.markHit(33, 1);  // outside: nothing
    EXPECT_TRUE(canvas.hitTest({32, 1}));
    EXPECT_FALSE(canvas.hitTest({0, 1}));
    EXPECT_FALSE(canvas.hitTest({33, 1}));
    canvas.setClipRect({0, 0, 32, 2});
    // The pixel is still marked, but the clip now ends before column 32.
    EXPECT_FALSE(canvas.hitTest({32, 1}));  // on the clip's maxX
    // A mask made for another size is never read past its words.
    canvas.bitmap().resize({200, 200}, -1, false);
    // The hit mask still has the four words made for 33 by 2, while the clip now admits far larger
    // coordinates.
    canvas.setClipRect({0, 0, 200, 200});
    EXPECT_FALSE(canvas.hitTest({199, 199}));
    canvas.markHit(199, 199);
}

}
