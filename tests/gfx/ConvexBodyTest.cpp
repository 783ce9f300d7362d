/*
 * Draws small convex shapes into in-memory canvases through the solid fill without outline, and
 * checks pixels, coverage marks and the edge data beneath them. In drawBody the points set the
 * table's rows, then travel with their side mask in an outline shape to the fill, which reads
 * colour, smoothing, fill mode and clip from the canvas, so a test sets those first. Expectations
 * come largely from comparing two canvases drawn by different routes, backed by single pixels that
 * show something was painted. The closing tests skip drawing and look at gradient edges and span
 * steps directly.
 */
#include "gfx/convex/ConvexGeometry.h"
#include "gfx/convex/ShapeBodies.h"
#include "gfx/shapes/PolygonScanFill.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace convex_body_test {

using gfx::Point;

// Sizes the canvas's table to the points' rows and draws them through the body of the
// canvas's format, fill mode and anti-aliasing flag in the pen colour.
void drawBody(os::Canvas& canvas, const std::vector<Point>& points, uint32_t outlineEdges, bool reversed = false)
{
    // The table belongs to the canvas and may still hold rows from an earlier shape, so cover has
    // to run before the fill.
    gfx::ScanTable table = canvas.scanTable();
    int32_t minY = 0, maxY = 0;
    gfx::convexRowRange(points.data(), points.size(), minY, maxY);
    table.cover(minY, maxY);
    // Bit i of outlineEdges belongs to the side from point i to point i + 1. The shape holds only
    // a pointer, so the points must outlive the fill.
    gfx::OutlineShape shape{points.data(), uint32_t(points.size()), outlineEdges};
    gfx::fillSolidShapeWithoutOutline(table, canvas, shape, reversed);
}

// Copies width pixels from each row, top to bottom, which leaves out any stride padding and lets
// canvases of one size be compared as vectors. The cast is right for 32-bit canvases only.
std::vector<uint32_t> pixels32(const os::Canvas& canvas)
{
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < canvas.height(); ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(canvas.bitmap().rowBytes(y));
        out.insert(out.end(), row, row + canvas.width());
    }
    return out;
}

// The cast comes before the index, so x counts pixels and not bytes. Nothing checks the bounds or
// the format.
uint32_t& at32(os::Canvas& canvas, int32_t x, int32_t y)
{
    return reinterpret_cast<uint32_t*>(canvas.bitmap().rowBytes(y))[x];
}

// Serves both 16-bit formats and returns the raw pixel, so the expected value has to be packed in
// the same format.
uint16_t at16(const os::Canvas& canvas, int32_t x, int32_t y)
{
    return reinterpret_cast<const uint16_t*>(canvas.bitmap().rowBytes(y))[x];
}

// Reversing the order flips the winding and also renumbers the sides: the square's first point
// becomes (0, 10).
std::vector<Point> reversedPoints(std::vector<Point> points)
{
    return std::vector<Point>(points.rbegin(), points.rend());
}

// Clockwise with y pointing down, the order the forward list paints.
const std::vector<Point> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
// No side is horizontal or vertical: sides 0 and 2 are flat, sides 1 and 3 steep. It spans columns
// 2..17 and rows 2..16, so it fits a 24 x 24 canvas without clipping.
const std::vector<Point> quad{{3, 2}, {17, 5}, {14, 16}, {2, 11}};

TEST(ConvexBodyTest, SquareInEitherWinding)
{
    for (bool antialiased : {false, true}) {
        os::Canvas clockwise(os::format32, 16, 16), reversed(os::format32, 16, 16), wrongWay(os::format32, 16, 16);
        for (os::Canvas* canvas : {&clockwise, &reversed, &wrongWay}) {
            canvas->setPenColour(0xFFFFFF);
            canvas->setSmoothing(0, antialiased, -1);
        }
        drawBody(clockwise, square, antialiased ? 0xF : 0);
        // Counter-clockwise points through the reversed list: the same pixels; through the
        // forward list: nothing.
        drawBody(reversed, reversedPoints(square), antialiased ? 0xF : 0, true);
        // The 5-point path takes its points forward: the counter-clockwise square with its
        // first point repeated draws nothing.
        std::vector<Point> five = reversedPoints(square);
        // The closing side now has zero length, so the outline stays the same while the count
        // becomes five and a full mask becomes 0x1F.
        five.push_back(five.front());
        drawBody(wrongWay, five, antialiased ? 0x1F : 0, false);
        int painted = 0;
        for (uint32_t pixel : pixels32(clockwise))
            painted += pixel != 0;
        // Both end coordinates are painted: 0..10 is 11 columns by 11 rows, or 121 pixels.
        EXPECT_EQ(painted, 121) << antialiased;
        EXPECT_EQ(pixels32(reversed), pixels32(clockwise)) << antialiased;
        EXPECT_EQ(pixels32(wrongWay), std::vector<uint32_t>(256, 0)) << antialiased;
    }
}

TEST(ConvexBodyTest, DirectAndClippingDriversAgree)
{
    // Every point inside the clip runs the direct drivers; with the clip's maxX moved onto a
    // point the clipping ones run, with the same pixels inside the clip.
    for (bool antialiased : {false, true}) {
        const std::vector<Point> points{{2, 2}, {11, 3}, {9, 12}, {1, 9}};
        os::Canvas direct(os::format32, 16, 16), clipping(os::format32, 16, 16);
        // The clip's right bound is exclusive. The rightmost point has x 11, so a bound of 12
        // keeps it inside, while 11 leaves it out and cuts off one column.
        direct.setClipRect({0, 0, 12, 16});
        clipping.setClipRect({0, 0, 11, 16});
        for (os::Canvas* canvas : {&direct, &clipping}) {
            canvas->setPenColour(0x3366CC);
            canvas->setSmoothing(0, antialiased, -1);
            // This shape and list exist only to read needsClip, which buildEdgeList writes into
            // the shape; drawBody makes its own.
            gfx::OutlineShape shape{points.data(), 4};
            gfx::EdgeList<gfx::ShapeEdge> list;
            list.shape = &shape;
            gfx::buildEdgeList(list, canvas->clipRect());
            EXPECT_EQ(shape.needsClip, canvas == &clipping ? 1 : 0);
            drawBody(*canvas, points, 0xF);
        }
        // Column 11 must be painted without the tighter clip, or finding it empty on the other
        // canvas would prove nothing.
        EXPECT_NE(at32(direct, 11, 3), 0u);
        for (int32_t y = 0; y < 16; ++y) {
            EXPECT_EQ(at32(clipping, 11, y), 0u) << y;
            for (int32_t x = 0; x < 11; ++x)
                ASSERT_EQ(at32(clipping, x, y), at32(direct, x, y)) << antialiased << " " << x << "," << y;
        }
    }
}

TEST(ConvexBodyTest, FillModesOfAntialiasedShapes)
{
    // Overlaps the quad but reaches further right and down, so it has both marked and unmarked
    // pixels to meet.
    const std::vector<Point> second{{8, 6}, {19, 8}, {18, 19}, {7, 17}};
    for (os::PixelFormat format : {os::format32, os::format565, os::format555}) {
        os::Canvas canvas(format, 24, 24);
        canvas.setSmoothing(0, 1, -1);
        canvas.setMaskMode(1);
        canvas.clearMask();
        canvas.setPenColour(0xFF0000);
        drawBody(canvas, quad, 0xF);
        // A copy is needed because the same canvas is drawn on again. It keeps the stride padding,
        // so offsets into it are y * stride + x * bpp.
        std::vector<uint8_t> before(canvas.bitmap().pixels(), canvas.bitmap().pixels() + canvas.stride() * 24);
        // The interior is marked, the fringes are not.
        EXPECT_TRUE(canvas.coverageMask1().isSet(9, 9));
        int marked = 0;
        for (int32_t y = 0; y < 24; ++y)
            for (int32_t x = 0; x < 24; ++x)
                marked += canvas.coverageMask1().isSet(x, y);

        // A second shape in mode 2 never paints over the first one's marked pixels.
        canvas.setMaskMode(2);
        canvas.setPenColour(0x00FF00);
        drawBody(canvas, second, 0xF);
        int bpp = format == os::format32 ? 4 : 2;
        for (int32_t y = 0; y < 24; ++y) {
            for (int32_t x = 0; x < 24; ++x) {
                const uint8_t* now = canvas.bitmap().rowBytes(y) + x * bpp;
                const uint8_t* then = before.data() + y * canvas.stride() + x * bpp;
                // The marks are read after the second drawing, yet they are still the first
                // shape's, as the count further down confirms.
                if (canvas.coverageMask1().isSet(x, y)) {
                    ASSERT_EQ(std::memcmp(now, then, size_t(bpp)), 0) << format << " " << x << "," << y;
                }
            }
        }
        // Row 18 lies below the quad, whose lowest point is at y 16, so a change here can only
        // come from the second shape. Without this check the loop above would also pass if nothing
        // had been drawn.
        EXPECT_NE(std::memcmp(canvas.bitmap().rowBytes(18) + 15 * bpp, before.data() + 18 * canvas.stride() + 15 * bpp,
                              size_t(bpp)),
                  0);
        int markedAfter = 0;
        for (int32_t y = 0; y < 24; ++y)
            for (int32_t x = 0; x < 24; ++x)
                markedAfter += canvas.coverageMask1().isSet(x, y);
        EXPECT_EQ(markedAfter, marked) << "mode 2 marks nothing";
    }

    // Mode 1 again: the second shape's fringe leaves the first one's interior alone, its own
    // interior paints over it.
    os::Canvas canvas(os::format32, 24, 24);
    canvas.setSmoothing(0, 1, -1);
    canvas.setMaskMode(1);
    canvas.clearMask();
    canvas.setPenColour(0xFF0000);
    drawBody(canvas, {{2, 2}, {12, 2}, {12, 12}, {2, 12}}, 0xF);
    // The square's right side is at column 12, so column 11 is interior. The rows checked below
    // depend on that mark.
    ASSERT_TRUE(canvas.coverageMask1().isSet(11, 6));
    canvas.setPenColour(0x0000FF);
    // Its left side runs steeply through x 11..12: fringe pixels over the first interior.
    drawBody(canvas, {{11, 0}, {20, 0}, {20, 14}, {12, 14}}, 0xF);
    // The side is at x = 11 + y / 14, which gives 11.14 on row 2 and 11.43 on row 6, so its pixel
    // is in column 11. Row 7 reaches 11.5, half way to the next column, so the loop stops before
    // it.
    for (int32_t y = 2; y <= 6; ++y)
        EXPECT_EQ(at32(canvas, 11, y), 0xFF0000u) << y;
    // Right of the first square and inside the second, so it shows that the second was painted.
    EXPECT_EQ(at32(canvas, 15, 6), 0x0000FFu);
    // Mask 0 makes this shape hard-edged although smoothing is still on. It lies wholly within the
    // marked square, so its interior must replace marked pixels.
    drawBody(canvas, {{6, 4}, {9, 4}, {9, 8}, {6, 8}}, 0);
    EXPECT_EQ(at32(canvas, 7, 6), 0x0000FFu);
}

TEST(ConvexBodyTest, SixteenBitOutputIsTheTruncatedThirtyTwoBit)
{
    // Every channel has low bits that 16-bit pixels drop, so cutting and rounding could differ:
    // 0x9C is 156, which is 19 * 8 with 4 left over.
    const uint32_t colour = 0x9C4F2B;
    os::Canvas wide(os::format32, 24, 24), c565(os::format565, 24, 24), c555(os::format555, 24, 24);
    for (os::Canvas* canvas : {&wide, &c565, &c555}) {
        canvas->setPenColour(colour);
        drawBody(*canvas, quad, 0);
    }
    for (int32_t y = 0; y < 24; ++y) {
        for (int32_t x = 0; x < 24; ++x) {
            uint32_t pixel = at32(wide, x, y);
            // The expected value is packed from the 32-bit pixel at the same place, so the
            // unpainted background is compared as well.
            ASSERT_EQ(at16(c565, x, y), os::colourToPixel(os::format565, pixel)) << x << "," << y;
            ASSERT_EQ(at16(c555, x, y), os::colourToPixel(os::format555, pixel)) << x << "," << y;
        }
    }
}

TEST(ConvexBodyTest, BadInputDrawsNothingOutsideTheShapeOrTheClip)
{
    struct Case {
        std::string name;
        std::vector<Point> points;
        uint32_t outlineEdges;
        // An upper limit only: painting fewer pixels passes, painting beyond the shape fails.
        size_t maxPainted; // pixels, inside the clip 2..29 x 2..29
    };
    std::vector<Point> many;
    // Forty points zigzag through x 16..18 while y goes from 4 to 23, two points to a row.
    for (int i = 0; i < 40; ++i)
        many.push_back({16 + (i % 3), 4 + i / 2});
    // Limits count both end coordinates: "repeated" spans columns 5..20 and rows 5..9, hence 16 *
    // 5, and the collinear points cover 18 columns, under the limit of 20. A coordinate of 40000
    // does not fit int16_t and must paint nothing, while 32767 still fits and may fill the whole
    // clip.
    const Case cases[] = {
        {"collinear", {{3, 3}, {10, 10}, {20, 20}}, 0xF, 20},
        {"repeated", {{5, 5}, {5, 5}, {20, 5}, {20, 9}}, 0xF, 16 * 5},
        {"all one point", {{9, 9}, {9, 9}, {9, 9}}, 0xFFFFFFFF, 1},
        {"one row", {{4, 7}, {25, 7}, {12, 7}}, 0xF, 0}, // drawn as spans before the bodies
        {"mask bits above the sides", {{4, 4}, {20, 4}, {20, 20}, {4, 20}}, 0xFFFFFFF0, 17 * 17},
        {"more sides than the list", many, 0xFF, 0},
        {"past the 16-bit range", {{0, 0}, {40000, 0}, {40000, 20}, {0, 20}}, 0xF, 0},
        {"far outside the clip", {{-32767, -32767}, {32767, -32767}, {32767, 32767}, {-32767, 32767}}, 0, 28 * 28},
    };
    for (bool antialiased : {false, true}) {
        for (const Case& c : cases) {
            os::Canvas canvas(os::format32, 32, 32);
            canvas.setClipRect({2, 2, 30, 30});
            canvas.setSmoothing(0, antialiased, -1);
            canvas.setPenColour(0xFFFFFF);
            // A table left from a larger shape holds rows that this one must not paint.
            drawBody(canvas, {{2, 2}, {29, 2}, {29, 29}, {2, 29}}, 0);
            // The first drawing is there only for the rows it leaves in the table, so its pixels
            // are wiped before the count.
            canvas.fill(0);
            drawBody(canvas, c.points, c.outlineEdges);
            size_t painted = 0;
            for (int32_t y = 0; y < 32; ++y) {
                for (int32_t x = 0; x < 32; ++x) {
                    if (at32(canvas, x, y) == 0)
                        continue;
                    ++painted;
                    ASSERT_TRUE(x >= 2 && x < 30 && y >= 2 && y < 30) << c.name << " " << x << "," << y;
                }
            }
            EXPECT_LE(painted, c.maxPainted) << c.name << " " << antialiased;
        }
    }

    // Points at the 32-bit limits, over a table the caller sized to a few rows: nothing.
    for (bool antialiased : {false, true}) {
        os::Canvas canvas(os::format32, 8, 8);
        canvas.setSmoothing(0, antialiased, -1);
        canvas.setPenColour(0xFFFFFF);
        const std::vector<Point> far{{INT32_MIN, INT32_MIN}, {INT32_MAX, 3}, {3, INT32_MAX}};
        gfx::ScanTable table = canvas.scanTable();
        // These points span 2^32 rows, so the table is sized by hand to the canvas's 8 rows
        // instead of going through drawBody.
        table.cover(0, 7);
        gfx::OutlineShape shape{far.data(), 3, 0xF};
        gfx::fillSolidShapeWithoutOutline(table, canvas, shape, false);
        EXPECT_EQ(pixels32(canvas), std::vector<uint32_t>(64, 0));
        gfx::EdgeList<gfx::ShapeEdge> list;
        list.shape = &shape;
        gfx::buildEdgeList(list, canvas.clipRect());
        // From INT32_MIN to INT32_MAX the difference is 2^32 - 1, which no int32_t holds, so it is
        // held at the limit. Edge 2 runs back from INT32_MAX to INT32_MIN and ends at the lower
        // limit.
        EXPECT_EQ(list.edges[0].dx, INT32_MAX);
        EXPECT_EQ(list.edges[2].dy, INT32_MIN);
    }

    // Mask bits above the side count leave the shape hard-edged: the same as no mask.
    os::Canvas high(os::format32, 24, 24), none(os::format32, 24, 24);
    for (os::Canvas* canvas : {&high, &none}) {
        canvas->setSmoothing(0, 1, -1);
        canvas->setPenColour(0xFFFFFF);
    }
    // The mask's low four bits are clear and the quad has four sides, so no side is selected.
    drawBody(high, quad, 0xFFFFFFF0);
    drawBody(none, quad, 0);
    EXPECT_EQ(pixels32(high), pixels32(none));
}

TEST(ConvexBodyTest, FillModesThatPaintPlainlyAndMasksNeverAllocated)
{
    // Values on both sides of modes 1 and 2, up to the largest uint32_t, must all fall back to the
    // plain fill.
    for (uint32_t mode : {0u, 3u, 4u, 7u, uint32_t(-1)}) {
        os::Canvas canvas(os::format32, 24, 24), plain(os::format32, 24, 24);
        canvas.setMaskMode(1);
        canvas.clearMask();
        // This mark lies inside the quad. A mode that respected marks would leave a hole at (9, 9)
        // and differ from the plain canvas; one that set marks would show at (10, 10).
        canvas.coverageMask1().set(9, 9);
        canvas.setMaskMode(mode);
        for (os::Canvas* target : {&canvas, &plain}) {
            target->setSmoothing(0, 1, -1);
            target->setPenColour(0x123456);
            drawBody(*target, quad, 0xF);
        }
        EXPECT_EQ(pixels32(canvas), pixels32(plain)) << mode;
        EXPECT_FALSE(canvas.coverageMask1().isSet(10, 10)) << mode;
    }

    // Modes 1 and 2 on a canvas whose masks were never made: painted plainly, nothing marked.
    for (uint32_t mode : {1u, 2u}) {
        for (bool antialiased : {false, true}) {
            // The reference has the mode and clear masks.
            os::Canvas canvas(os::format32, 24, 24), plain(os::format32, 24, 24);
            plain.setMaskMode(mode);
            plain.clearMask();
            for (os::Canvas* target : {&canvas, &plain}) {
                target->setSmoothing(0, antialiased, -1);
                target->setPenColour(0x654321);
            }
            // The mode's body on a canvas that never made its masks.
            gfx::ScanTable table = canvas.scanTable();
            int32_t minY, maxY;
            gfx::convexRowRange(quad.data(), quad.size(), minY, maxY);
            table.cover(minY, maxY);
            gfx::OutlineShape shape{quad.data(), 4, 0xF};
            // drawBody picks the body from the canvas's fill mode, which was not set on this
            // canvas, so the body is named directly. Template arguments must be constants, hence
            // one call for each value of the flag.
            if (mode == 1) {
                antialiased ? gfx::fillSolidShapeBody<gfx::Format32, gfx::FillGroup::marking, true, false>(table, canvas, shape)
                            : gfx::fillSolidShapeBody<gfx::Format32, gfx::FillGroup::marking, false, false>(table, canvas, shape);
            } else {
                antialiased ? gfx::fillSolidShapeBody<gfx::Format32, gfx::FillGroup::unmarked, true, false>(table, canvas, shape)
                            : gfx::fillSolidShapeBody<gfx::Format32, gfx::FillGroup::unmarked, false, false>(table, canvas, shape);
            }
            drawBody(plain, quad, 0xF);
            EXPECT_EQ(pixels32(canvas), pixels32(plain)) << mode << " " << antialiased;
            // Filling must not create the mask as a side effect, not even in the body that marks.
            EXPECT_FALSE(canvas.coverageMask1().isAllocated());
            EXPECT_EQ(plain.coverageMask1().isSet(9, 9), mode == 1);
        }
    }
}

TEST(ConvexBodyTest, PolygonRowsTakeCounterClockwisePoints)
{
    // The plain pass of a clipped polygon runs each point to the previous one.
    os::Canvas polygon(os::format565, 24, 24), body(os::format565, 24, 24);
    polygon.setPenColour(0xFFFFFF);
    body.setPenColour(0xFFFFFF);
    // Running each point to the previous one undoes this reversal, so the sides are walked
    // clockwise as in the quad that drawBody gets.
    std::vector<Point> counter = reversedPoints(quad);
    gfx::ScanTable table = polygon.scanTable();
    int32_t minY, maxY;
    gfx::convexRowRange(counter.data(), counter.size(), minY, maxY);
    table.cover(minY, maxY);
    gfx::OutlineShape shape{counter.data(), 4};
    gfx::fillPolygonRows<uint16_t, gfx::FillGroup::plain>(table, polygon, shape);
    drawBody(body, quad, 0);
    for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x < 24; ++x)
            ASSERT_EQ(at16(polygon, x, y), at16(body, x, y)) << x << "," << y;
    // White sets all 16 bits in 565. The check rules out two blank canvases agreeing.
    EXPECT_EQ(at16(polygon, 9, 9), 0xFFFF);
}

TEST(ConvexBodyTest, GradientEdgesCarryBothEndsCoordinates)
{
    const Point points[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // Each point has its own (u, v) pair, and the four pairs differ, so an edge that took a
    // neighbour's pair would be noticed.
    const gfx::GradientPoint coordinates[4] = {{0, 65535}, {0, 0}, {65535, 0}, {65535, 65535}};
    gfx::GradientOutlineShape shape;
    shape.points = points;
    shape.count = 4;
    shape.coordinates = coordinates;
    gfx::EdgeList<gfx::AntialiasedGradientEdge, gfx::GradientOutlineShape> list;
    list.shape = &shape;
    // The bound of 11 is exclusive and keeps the points at 10 inside.
    gfx::buildGradientEdgeListReversed(list, gfx::Rect{0, 0, 11, 11});
    ASSERT_EQ(list.count, 4u);
    // Edge 0 runs from point 0 to point 3, edge 1 from point 1 to point 0.
    const int32_t expected[4][4] = {{0, 65535, 65535, 65535}, {0, 0, 0, 65535}, {65535, 0, 0, 0}, {65535, 65535, 65535, 0}};
    for (uint32_t i = 0; i < 4; ++i) {
        const auto& edge = list.edges[i];
        // (i + 3) % 4 is the previous index without going below zero: 0 gives 3. Comparing
        // addresses shows that the edge points into the caller's array.
        EXPECT_EQ(edge.to, &points[(i + 3) % 4]);
        EXPECT_EQ((std::vector<int32_t>{edge.fromU, edge.fromV, edge.toU, edge.toV}),
                  (std::vector<int32_t>(expected[i], expected[i] + 4)))
            << i;
    }
    gfx::EdgeList<gfx::GradientEdge, gfx::GradientOutlineShape> forward;
    forward.shape = &shape;
    gfx::buildGradientEdgeList(forward, gfx::Rect{0, 0, 10, 10});
    // With the bound at 10, the points at x 10 and y 10 fall just outside.
    EXPECT_EQ(shape.needsClip, 1);
    // Forward, edge 3 closes the ring from point 3 to point 0, so its end carries point 0's pair.
    EXPECT_EQ(forward.edges[3].toU, 0);
    EXPECT_EQ(forward.edges[3].toV, 65535);
}

TEST(ConvexBodyTest, SpanInterpolatorSteps)
{
    struct Case {
        int32_t xLeft, xRight;
        uint16_t uLeft, uRight, vLeft, vRight;
        int32_t stepU, stepV;
    };
    // A step is the change in value divided by xRight - xLeft, without the fraction: 65535 / 10
    // gives 6553, and (1 - 65535) / 4 is -16383.5 and gives -16383. With equal ends the divisor
    // would be zero, and the steps are 0.
    const Case cases[] = {
        {0, 10, 0, 65535, 65535, 0, 6553, -6553},
        {-5, 5, 100, 105, 7, 7, 0, 0},   // truncated toward zero
        {3, 3, 0, 65535, 9, 99, 0, 0},   // one pixel: constant
        {0, 4, 65535, 1, 0, 7, -16383, 1},
    };
    for (const Case& c : cases) {
        gfx::SpanInterpolator interpolator;
        interpolator.init(c.xLeft, c.xRight, c.uLeft, c.uRight, c.vLeft, c.vRight);
        EXPECT_EQ(interpolator.stepU, c.stepU) << c.xLeft << ".." << c.xRight;
        EXPECT_EQ(interpolator.stepV, c.stepV) << c.xLeft << ".." << c.xRight;
        // The left values are kept as the start of the span, unchanged by the division.
        EXPECT_EQ(interpolator.uLeft, c.uLeft);
        EXPECT_EQ(interpolator.vLeft, c.vLeft);
    }
}

}  // namespace convex_body_test
