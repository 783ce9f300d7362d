/*
 * Draws convex shapes through the edge list, the scan table and the row drivers, then checks the
 * canvas pixel by pixel. traceShape turns points into table rows and a clip answer, drawShape
 * hands both to drawRowsForFillMode, and pixel32 and pixel16 read the result back. Expected pixels
 * come from inclusive square bounds or from a second drawing of the same shape. The mask mode and
 * the marks live in the canvas, so the order of setMaskMode, clearMask and the draws decides what
 * a test proves.
 */
#include "gfx/convex/ConvexGeometry.h"
#include "gfx/convex/EdgeList.h"
#include "gfx/convex/RowDrivers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using gfx::Point;

// Traces the clockwise points into the table and returns the needs-clip answer.
bool traceShape(gfx::ScanTable& table, const std::vector<Point>& points, const gfx::Rect& clip)
{
    gfx::OutlineShape shape{points.data(), uint32_t(points.size())};
    gfx::EdgeList<gfx::ShapeEdge> list;
    // The list works through a pointer to this local, so needsClip can be read from shape once the
    // list is built.
    list.shape = &shape;
    int32_t minY = 0, maxY = 0;
    gfx::convexRowRange(points.data(), points.size(), minY, maxY);
    table.cover(minY, maxY);
    gfx::buildEdgeList(list, clip);
    gfx::traceEdgeList(table, list);
    return shape.needsClip != 0;
}

// Pixel has to match the canvas format, uint32_t for format32 and uint16_t for format565, and
// colour is already a pixel value of that format.
template<class Pixel>
void drawShape(os::Canvas& canvas, const std::vector<Point>& points, Pixel colour)
{
    // The table keeps a pointer to rows, so rows must outlive it.
    std::vector<gfx::ScanRow> rows;
    gfx::ScanTable table{0, &rows};
    bool clipped = traceShape(table, points, canvas.clipRect());
    gfx::drawRowsForFillMode<Pixel>(table, canvas, colour, clipped);
}

uint32_t pixel32(const os::Canvas& canvas, int32_t x, int32_t y)
{
    return reinterpret_cast<const uint32_t*>(canvas.bitmap().rowBytes(y))[x];
}

uint16_t pixel16(const os::Canvas& canvas, int32_t x, int32_t y)
{
    return reinterpret_cast<const uint16_t*>(canvas.bitmap().rowBytes(y))[x];
}

const std::vector<Point> first{{2, 2}, {12, 2}, {12, 12}, {2, 12}};
const std::vector<Point> second{{7, 7}, {17, 7}, {17, 17}, {7, 17}};

TEST(ConvexRowDriverTest, MarkedShapeKeepsItsPixelsFromUnmarkedShape)
{
    os::Canvas canvas(os::format32, 20, 20);
    canvas.setMaskMode(1);
    canvas.clearMask();
    drawShape<uint32_t>(canvas, first, 0xFF0000FFu);
    canvas.setMaskMode(2);
    drawShape<uint32_t>(canvas, second, 0xFF00FF00u);
    for (int32_t y = 0; y < 20; ++y) {
        for (int32_t x = 0; x < 20; ++x) {
            // Both ends count: 2..12 is 11 columns, and the squares share the 6 by 6 block 7..12,
            // where the first colour has to survive.
            bool inFirst = x >= 2 && x <= 12 && y >= 2 && y <= 12;
            bool inSecond = x >= 7 && x <= 17 && y >= 7 && y <= 17;
            uint32_t expected = inFirst ? 0xFF0000FFu : inSecond ? 0xFF00FF00u : 0u;
            ASSERT_EQ(pixel32(canvas, x, y), expected) << x << "," << y;
            // Only mode 1 marks.
            ASSERT_EQ(canvas.coverageMask1().isSet(x, y), inFirst) << x << "," << y;
        }
    }

    // A second shape in mode 1 paints over the first: marking tests nothing.
    canvas.setMaskMode(1);
    // (8, 8) lies in the shared block and still carries the first shape's mark, which mode 2 would
    // have respected.
    drawShape<uint32_t>(canvas, second, 0xFFFF0000u);
    EXPECT_EQ(pixel32(canvas, 8, 8), 0xFFFF0000u);
}

TEST(ConvexRowDriverTest, ModesOtherThanOneAndTwoPaintPlainlyAndMarkNothing)
{
    for (uint32_t mode : {0u, 3u, 4u, 7u, uint32_t(-1)}) {
        os::Canvas canvas(os::format565, 20, 20);
        canvas.setMaskMode(1);
        canvas.clearMask();
        canvas.coverageMask1().set(8, 8); // a marked pixel is painted over all the same
        canvas.setMaskMode(mode);
        drawShape<uint16_t>(canvas, first, uint16_t(0x07E0));
        EXPECT_EQ(pixel16(canvas, 8, 8), 0x07E0) << mode;
        EXPECT_EQ(pixel16(canvas, 2, 12), 0x07E0) << mode;
        EXPECT_EQ(pixel16(canvas, 13, 12), 0) << mode;
        // (3, 3) was painted without gaining a mark, while the mark set by hand at (8, 8) survives
        // the draw.
        EXPECT_FALSE(canvas.coverageMask1().isSet(3, 3)) << mode;
        EXPECT_TRUE(canvas.coverageMask1().isSet(8, 8)) << mode;
    }

    // Mode 2 without any marks paints like the plain fill.
    os::Canvas plain(os::format32, 20, 20), unmarked(os::format32, 20, 20);
    drawShape<uint32_t>(plain, second, 0xFF445566u);
    unmarked.setMaskMode(2);
    unmarked.clearMask();
    drawShape<uint32_t>(unmarked, second, 0xFF445566u);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x)
            ASSERT_EQ(pixel32(unmarked, x, y), pixel32(plain, x, y));
}

TEST(ConvexRowDriverTest, ClippedShapeStaysInsideTheClipAndMarksOnlyWhatItPaints)
{
    // A shape crossing every side of the clip; points outside it take the clipping drivers.
    const std::vector<Point> shape{{-6, 4}, {10, -5}, {26, 6}, {12, 25}};
    for (uint32_t mode : {0u, 1u}) {
        os::Canvas clipped(os::format32, 20, 20), whole(os::format32, 40, 40);
        // The maximum sides are exclusive: columns 3..14 and rows 2..15 can be painted.
        clipped.setClipRect({3, 2, 15, 16});
        clipped.setMaskMode(mode);
        clipped.clearMask();
        drawShape<uint32_t>(clipped, shape, 0xFFABCDEFu);
        // The reference: the same shape moved well inside a larger canvas, drawn directly.
        std::vector<Point> moved;
        // Moving by 10 puts the points at x 4..36 and y 5..35, inside the 40 by 40 canvas, so this
        // copy needs no clipping.
        for (const Point& p : shape)
            moved.push_back({p.x + 10, p.y + 10});
        drawShape<uint32_t>(whole, moved, 0xFFABCDEFu);
        int painted = 0;
        for (int32_t y = 0; y < 20; ++y) {
            for (int32_t x = 0; x < 20; ++x) {
                bool inClip = x >= 3 && x < 15 && y >= 2 && y < 16;
                uint32_t expected = inClip ? pixel32(whole, x + 10, y + 10) : 0u;
                ASSERT_EQ(pixel32(clipped, x, y), expected) << mode << " at " << x << "," << y;
                ASSERT_EQ(clipped.coverageMask1().isSet(x, y), mode == 1 && expected != 0) << x << "," << y;
                painted += expected != 0;
            }
        }
        // 12 columns by 14 rows give 168; without this count the loop would also pass if both
        // canvases stayed empty.
        EXPECT_EQ(painted, 12 * 14) << "the shape covers the whole clip";
    }
}

TEST(ConvexRowDriverTest, SixteenBitOutputIsTheTruncatedThirtyTwoBit)
{
    const std::vector<Point> triangle{{1, 1}, {18, 6}, {5, 17}};
    const uint32_t colour = 0xFF9ACF35u;
    os::Canvas canvas32(os::format32, 20, 20), canvas565(os::format565, 20, 20);
    drawShape<uint32_t>(canvas32, triangle, colour);
    // Dropping the low 3, 2 and 3 bits turns 9A, CF and 35 into 13, 33 and 06 hex, packed as
    // 0x9E66. The conversion happens here, so the loop below compares which pixels each format
    // covers.
    uint16_t colour565 = uint16_t(((colour >> 19) & 0x1F) << 11 | ((colour >> 10) & 0x3F) << 5 | ((colour >> 3) & 0x1F));
    drawShape<uint16_t>(canvas565, triangle, colour565);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x)
            ASSERT_EQ(pixel16(canvas565, x, y), pixel32(canvas32, x, y) ? colour565 : 0) << x << "," << y;
}

}  // namespace
