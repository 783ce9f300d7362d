/*
 * Checks the canvas calls that either record pixels in a one-bit hit mask or halve their
 * brightness, and the patterned polyline. After resetHitMask, markLine and markPolygon record into
 * the mask; after setHitMaskMode(0) the same calls darken the bitmap. Helpers turn the bitmap or
 * the mask into a sorted set of coordinates, so a whole result is compared at once. The expected
 * sets come from literal coordinates, from fillPolygon, or from an unclipped walk with
 * BresenhamStepper.
 */
#include "gfx/Canvas.h"
#include "gfx/geometry/BresenhamStepper.h"
#include "gfx/marking/HitMarking.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

namespace hit_marking_test {
namespace {

using gfx::Point;
using gfx::Rect;
using PixelSet = std::set<std::pair<int32_t, int32_t>>;

// Returns the raw stored value, not a colour, so expected values must be written in the canvas's
// own format. No range check is made here.
uint32_t pixelAt(os::Canvas& canvas, int32_t x, int32_t y)
{
    if (canvas.bitmap().bytesPerPixel() == 4)
        return canvas.bitmap().rowOf<uint32_t>(y)[x];
    return canvas.bitmap().rowOf<uint16_t>(y)[x];
}

void fillRaw(os::Canvas& canvas, uint32_t value)
{
    for (int32_t y = 0; y < canvas.height(); ++y) {
        for (int32_t x = 0; x < canvas.width(); ++x) {
            if (canvas.bitmap().bytesPerPixel() == 4)
                canvas.bitmap().rowOf<uint32_t>(y)[x] = value;
            else
                canvas.bitmap().rowOf<uint16_t>(y)[x] = uint16_t(value);
        }
    }
}

// background must be the raw value given to fillRaw. A drawn pixel that ends up equal to it goes
// unseen, so pick a background that drawing changes.
PixelSet pixelsNot(os::Canvas& canvas, uint32_t background)
{
    PixelSet set;
    for (int32_t y = 0; y < canvas.height(); ++y) {
        for (int32_t x = 0; x < canvas.width(); ++x) {
            if (pixelAt(canvas, x, y) != background)
                set.insert({x, y});
        }
    }
    return set;
}

PixelSet hits(const os::Canvas& canvas)
{
    PixelSet set;
    for (int32_t y = 0; y < canvas.height(); ++y) {
        for (int32_t x = 0; x < canvas.width(); ++x) {
            if (canvas.hitTest({x, y}))
                set.insert({x, y});
        }
    }
    return set;
}

// Both ends are inclusive, unlike a clip rectangle's maxY: block(0, 0, 10, 10) has 121 pixels.
PixelSet block(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    PixelSet set;
    for (int32_t y = y1; y <= y2; ++y) {
        for (int32_t x = x1; x <= x2; ++x)
            set.insert({x, y});
    }
    return set;
}

// Each channel is halved on its own, so no bit slides into its neighbour. For 0xFFFF in 565 the
// fields 31, 63, 31 become 15, 31, 15, which pack to 0x7BEF; 0x0421 in 555 has 1 in each field and
// falls to 0.
TEST(HitMarkingTest, DarkeningHalvesEveryChannelAndKeepsAlpha)
{
    struct Case {
        os::PixelFormat format;
        uint32_t before;
        uint32_t after;
    } cases[] = {
        {os::format32, 0xFFFFFFFF, 0xFF7F7F7F},
        {os::format32, 0xFF8040C0, 0xFF402060},
        {os::format32, 0x80010101, 0x80000000},
        {os::format565, 0xFFFF, 0x7BEF},
        {os::format565, 0xF800, 0x7800},
        {os::format555, 0x7FFF, 0x3DEF},
        {os::format555, 0x0421, 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " pixel " << std::hex << c.before);
        os::Canvas canvas(c.format, 4, 4);
        fillRaw(canvas, c.before);
        canvas.setHitMaskMode(0);
        canvas.markLine({2, 1}, {2, 1});
        EXPECT_EQ(pixelAt(canvas, 2, 1), c.after);
        EXPECT_EQ(pixelsNot(canvas, c.before), (PixelSet{{2, 1}}));
        // A second pass halves (2, 1) again without spreading. A polyline of two equal points
        // draws nothing, unlike markLine, so (0, 0) must stay out of the set.
        canvas.markLine({2, 1}, {2, 1});
        canvas.darkenPolyline(std::vector<Point>{{0, 0}, {0, 0}}.data(), 2);
        EXPECT_EQ(pixelsNot(canvas, c.before), (PixelSet{{2, 1}}));
    }
}

TEST(HitMarkingTest, ThinLineMarksOrDarkensTheSameFourPixels)
{
    const PixelSet line{{0, 0}, {1, 0}, {2, 1}, {3, 1}};
    os::Canvas canvas(os::format32, 8, 4);
    fillRaw(canvas, 0xFFFFFFFF);
    canvas.resetHitMask();
    canvas.markLine({0, 0}, {3, 1});
    EXPECT_EQ(hits(canvas), line);
    EXPECT_TRUE(pixelsNot(canvas, 0xFFFFFFFF).empty());

    canvas.setHitMaskMode(0);
    canvas.markLine({0, 0}, {3, 1});
    EXPECT_EQ(pixelsNot(canvas, 0xFFFFFFFF), line);
    EXPECT_EQ(hits(canvas), line) << "darkening leaves the mask";
}

TEST(HitMarkingTest, SquareIsMarkedAndDarkenedWithItsOutline)
{
    const std::vector<Point> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const PixelSet area = block(0, 0, 10, 10);
    // maxY is exclusive, so the second clip leaves rows 0 to 4: 55 pixels in place of 121.
    for (const Rect clip : {Rect{0, 0, 16, 16}, Rect{0, 0, 16, 5}}) {
        SCOPED_TRACE(clip.maxY);
        os::Canvas canvas(os::format565, 16, 16);
        fillRaw(canvas, 0xFFFF);
        canvas.setClipRect(clip);
        canvas.resetHitMask();
        EXPECT_TRUE(canvas.markPolygon(square.data(), 4));
        canvas.setClipRect({0, 0, 16, 16});
        PixelSet expected;
        for (auto p : area) {
            if (p.second < clip.maxY)
                expected.insert(p);
        }
        EXPECT_EQ(hits(canvas), expected);
        canvas.setClipRect(clip);
        canvas.setHitMaskMode(0);
        EXPECT_TRUE(canvas.markPolygon(square.data(), 4));
        EXPECT_EQ(pixelsNot(canvas, 0xFFFF), expected);
        // Each span is darkened once; where two edges' runs of a row overlap (at a vertex)
        // the pixel is darkened twice.
        for (auto [x, y] : expected) {
            // Halving twice takes the fields 15, 31, 15 of 0x7BEF to 7, 15, 7, which is 0x39E7. A
            // corner may show either value; elsewhere a second darkening is an error.
            const bool vertex = (x == 0 || x == 10) && (y == 0 || y == 10);
            const uint32_t p = pixelAt(canvas, x, y);
            ASSERT_TRUE(p == 0x7BEFu || (vertex && p == 0x39E7u)) << x << "," << y;
        }
    }
}

// A row of 96 pixels takes three words, and pixel x is bit x % 32 of word x / 32, lowest bit
// first. Thus 30..65 sets bits 30 and 31 of word 0, the whole of word 1 and bits 0 and 1 of word
// 2.
TEST(HitMarkingTest, SpanAcrossAWordBoundarySetsBitsInBothWords)
{
    struct Case {
        int32_t x1, x2;  // inclusive
        std::vector<uint32_t> words;
    } cases[] = {
        {31, 32, {0x80000000u, 0x00000001u, 0}},
        {0, 31, {0xFFFFFFFFu, 0, 0}},
        {5, 6, {0x60u, 0, 0}},
        {30, 65, {0xC0000000u, 0xFFFFFFFFu, 0x3u}},
        {64, 95, {0, 0, 0xFFFFFFFFu}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << ".." << c.x2);
        os::Canvas canvas(os::format32, 96, 3);
        canvas.resetHitMask();
        // Two points make a flat polygon of a single span, so rows 0 and 2 must stay zero.
        const std::vector<Point> bar{{c.x1, 1}, {c.x2, 1}};
        EXPECT_TRUE(canvas.markPolygon(bar.data(), 2));
        for (uint32_t row = 0; row < 3; ++row) {
            for (uint32_t w = 0; w < 3; ++w)
                EXPECT_EQ(canvas.hitMask()[row * 3 + w], row == 1 ? c.words[w] : 0u) << row << " " << w;
        }
    }
}

// The pixels fillPolygon paints in mode 0 are exactly the ones markPolygon records.
TEST(HitMarkingTest, MarkedPolygonMatchesTheModeZeroFill)
{
    std::mt19937 random(36);
    // Corners from -20 to 90 reach past each side of the 70 x 70 canvas, so clipping is compared
    // too.
    std::uniform_int_distribution<int32_t> coordinate(-20, 90);
    std::uniform_int_distribution<int32_t> size(3, 9);
    for (int round = 0; round < 200; ++round) {
        std::vector<Point> polygon(size_t(size(random)));
        for (Point& p : polygon)
            p = {coordinate(random), coordinate(random)};
        os::Canvas painted(os::format32, 70, 70), marked(os::format32, 70, 70);
        fillRaw(painted, 0);
        painted.fillPolygon(polygon.data(), int32_t(polygon.size()), 0xFFFFFF);
        marked.resetHitMask();
        marked.markPolygon(polygon.data(), int32_t(polygon.size()));
        const PixelSet expected = pixelsNot(painted, 0);
        ASSERT_EQ(hits(marked), expected) << "round " << round;
        for (auto [x, y] : expected) {
            for (Point n : {Point{x - 1, y}, Point{x + 1, y}, Point{x, y - 1}, Point{x, y + 1}}) {
                if (n.x >= 0 && n.y >= 0 && n.x < 70 && n.y < 70 && !expected.count({n.x, n.y})) {
                    ASSERT_FALSE(marked.hitTest(n));
                }
            }
        }
    }
}

TEST(HitMarkingTest, MarkedLinesAreHitAndTheirNeighboursAreNot)
{
    os::Canvas canvas(os::format555, 40, 30);
    canvas.resetHitMask();
    // In turn: a single point, a line inside the canvas, one that crosses the top and bottom
    // edges, and one along the last row with both ends outside.
    const std::pair<Point, Point> lines[] = {{{3, 3}, {3, 3}}, {{0, 0}, {39, 7}}, {{35, -20}, {20, 50}}, {{-5, 29}, {50, 29}}};
    PixelSet expected;
    for (auto [a, b] : lines) {
        canvas.markLine(a, b);
        int32_t x = a.x, y = a.y;
        gfx::BresenhamStepper stepper;
        // The stepper moves x and y through these pointers along the whole line, and the bounds
        // test drops what lies outside; markLine must therefore keep the uncut line's pixels when
        // it clips. The loop tests last because the start pixel counts even when there is no step
        // to make.
        stepper.init(b.x - a.x, b.y - a.y, &x, &y);
        do {
            if (x >= 0 && y >= 0 && x < 40 && y < 30)
                expected.insert({x, y});
        } while (stepper.step());
    }
    EXPECT_TRUE(expected.count({3, 3}));
    EXPECT_EQ(hits(canvas), expected);
}

TEST(HitMarkingTest, MaskThatDoesNotFitRecordsNothing)
{
    const std::vector<Point> square{{1, 1}, {6, 1}, {6, 6}, {1, 6}};
    // Without resetHitMask there is no mask to record into, so markPolygon returns false and
    // markLine has no effect.
    os::Canvas never(os::format32, 40, 8);
    EXPECT_FALSE(never.markPolygon(square.data(), 4));
    never.markLine({0, 0}, {10, 0});
    EXPECT_TRUE(hits(never).empty());

    os::Canvas resized(os::format32, 40, 8);
    resized.resetHitMask();
    // The mask still has the layout for 40 pixels a row. Widening the clip rules it out as the
    // reason that nothing is recorded.
    resized.bitmap().resize({80, 8}, -1, false);
    resized.setClipRect({0, 0, 80, 8});
    EXPECT_FALSE(resized.hitMaskFits());
    EXPECT_FALSE(resized.markPolygon(square.data(), 4));
    resized.markLine({0, 0}, {79, 7});
    resized.markHitPixel(50, 3);
    resized.darkenHitPixels();
    for (uint32_t word : resized.hitMask())
        EXPECT_EQ(word, 0u);
    resized.resetHitMask();
    EXPECT_TRUE(resized.markPolygon(square.data(), 4));
    EXPECT_EQ(hits(resized), block(1, 1, 6, 6));
}

// Eleven pixels along the top and eleven down the side share (10, 0), which leaves 21. The shared
// one goes from FF to 7F to 3F; (0, 0) is darkened once because the path is not closed. The mask
// mode changes none of this, and the mask stays empty.
TEST(HitMarkingTest, DarkenedPolylineDarkensSharedVerticesTwiceAlsoWhileRecording)
{
    const std::vector<Point> path{{0, 0}, {10, 0}, {10, 10}};
    for (uint8_t recording : {0, 1}) {
        os::Canvas canvas(os::format32, 12, 12);
        fillRaw(canvas, 0xFFFFFFFF);
        canvas.resetHitMask();
        canvas.setHitMaskMode(recording);
        // The width must not thicken the lines, and it reads back as 0 after the call, so a caller
        // that needs it has to set it again.
        canvas.setOutlineWidth(4);
        canvas.darkenPolyline(path.data(), 3);
        EXPECT_EQ(canvas.outlineWidth(), 0);
        EXPECT_EQ(pixelAt(canvas, 10, 0), 0xFF3F3F3Fu);
        EXPECT_EQ(pixelAt(canvas, 5, 0), 0xFF7F7F7Fu);
        EXPECT_EQ(pixelAt(canvas, 10, 5), 0xFF7F7F7Fu);
        EXPECT_EQ(pixelAt(canvas, 0, 0), 0xFF7F7F7Fu);
        EXPECT_EQ(pixelsNot(canvas, 0xFFFFFFFF).size(), 21u);
        EXPECT_TRUE(hits(canvas).empty());
    }
}

std::string patternRow(os::Canvas& canvas, int32_t y, int32_t width)
{
    std::string row;
    for (int32_t x = 0; x < width; ++x)
        row += pixelAt(canvas, x, y) == 0 ? '.' : '#';
    return row;
}

// The pattern bit numbered by the phase decides a pixel, then the phase moves on and wraps at the
// period: 13 pixels with period 6 end at 1. With a shared vertex, the first segment uses phases 0
// to 3 and the next starts on the same pixel with 4. In the grown clip case the phase is 3 on
// entry; y = -1, 0 and 1 step, so (15, 1) gets bit 5, the one set in 0x20.
TEST(HitMarkingTest, PatternPolylineKeepsItsPhase)
{
    struct Case {
        const char* name;
        std::vector<Point> points;
        uint32_t bits, period;
        std::string row;
        uint32_t phase;
    } cases[] = {
        {"7 of period 6 over 13 pixels", {{0, 1}, {12, 1}}, 7, 6, "###...###...#...", 1},
        {"a shared vertex steps twice", {{0, 1}, {3, 1}, {8, 1}}, 7, 6, "###..###........", 4},
        {"hidden segments move the phase by their length", {{0, -50}, {5, -50}}, 63, 12, "................", 5},
        {"phase 5 over a hidden 10 leaves 3", {{0, -50}, {5, -50}, {15, -50}}, 63, 12, "................", 3},
        {"only the part inside the grown clip steps", {{0, -50}, {5, -50}, {15, -50}, {15, 1}}, 0x20, 12,
         "...............#", 6},
        {"period 33 keeps bit 32 off", {{0, 1}, {15, 1}}, 0xFFFFFFFF, 33, "################", 16},
        {"period 0 draws bit 0 only", {{0, 1}, {5, 1}}, 0xFFFFFFFF, 0, "######..........", 0},
        {"equal points do not step", {{0, 1}, {0, 1}, {2, 1}}, 5, 4, "#.#.............", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        os::Canvas canvas(os::format32, 16, 3);
        fillRaw(canvas, 0);
        canvas.drawPatternPolyline(c.points.data(), int32_t(c.points.size()), 0xFFFFFF, c.bits, c.period);
        EXPECT_EQ(patternRow(canvas, 1, 16), c.row);
        EXPECT_EQ(canvas.linePatternPhase(), c.phase);
        EXPECT_EQ(canvas.linePatternBits(), c.bits);
        EXPECT_EQ(canvas.linePatternPeriod(), c.period);
    }
}

// Modes 1 and 2 leave out the pixels set in the first mask, here x = 2 and 3, yet the phase still
// counts them and reaches 10. Modes 3 and 4 draw nothing and leave the phase at 0.
TEST(HitMarkingTest, PatternByFillMode)
{
    const std::vector<Point> path{{0, 1}, {9, 1}};
    struct Case {
        uint32_t mode;
        std::string row;
    } cases[] = {{0, "##########"}, {1, "##..######"}, {2, "##..######"}, {3, ".........."}, {4, ".........."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        for (os::PixelFormat format : {os::format32, os::format565, os::format555}) {
            os::Canvas canvas(format, 10, 3);
            fillRaw(canvas, 0);
            canvas.setMaskMode(c.mode);
            if (canvas.masksFit()) {
                canvas.coverageMask1().set(2, 1);
                canvas.coverageMask1().set(3, 1);
            }
            canvas.drawPatternPolyline(path.data(), 2, 0xFFFFFF, 0xFFFFFFFF, 32);
            EXPECT_EQ(patternRow(canvas, 1, 10), c.row);
            EXPECT_EQ(canvas.linePatternPhase(), c.mode <= 2 ? 10u : 0u);
        }
    }
}

TEST(HitMarkingTest, DegenerateInputDrawsNothing)
{
    os::Canvas canvas(os::format32, 16, 16);
    fillRaw(canvas, 0xFFFFFFFF);
    canvas.resetHitMask();
    const Point one[] = {{4, 4}};
    const Point two[] = {{2, 2}, {9, 9}};
    EXPECT_FALSE(canvas.markPolygon(nullptr, 0));
    EXPECT_FALSE(canvas.markPolygon(one, 0));
    EXPECT_TRUE(canvas.markPolygon(one, 1));
    EXPECT_TRUE(canvas.markPolygon(two, 2));
    // The diagonal from (2, 2) to (9, 9) has eight pixels and runs through (4, 4), so the
    // one-point polygon adds none.
    EXPECT_EQ(hits(canvas).size(), 8u);
    canvas.darkenPolyline(one, 1);
    canvas.darkenPolyline(nullptr, 5);
    canvas.drawPatternPolyline(one, 1, 0, 1, 1);
    canvas.drawPatternPolyline(nullptr, 3, 0, 1, 1);
    EXPECT_TRUE(pixelsNot(canvas, 0xFFFFFFFF).empty());
    // Far-out lines are cut before they are walked.
    canvas.markLine({-2000000000, -2000000000}, {2000000000, 2000000000});
    canvas.setHitMaskMode(0);
    canvas.markLine({2000000000, -5}, {-2000000000, 10});
    const Point far[] = {{-2000000000, 3}, {2000000000, 3}};
    canvas.darkenPolyline(far, 2);
    // The x differences of 4000000000 do not fit in 32 bits. At x = 8 the sloping line passes just
    // below y = 2.5 and rounds to row 2, so (8, 3) is darkened once, by the polyline.
    EXPECT_EQ(pixelAt(canvas, 8, 3), 0xFF7F7F7Fu);
}

}  // namespace
}  // namespace hit_marking_test
