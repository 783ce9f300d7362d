#include "gfx/Canvas.h"
#include "gfx/bitmap/CoverageMask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace cap_stamp_test {

using gfx::Point;

constexpr int32_t side = 80;
constexpr uint32_t background = 0xFF102030;
// The canvases' rows lie end to end (their stride is one row), so their pixels are one block:
// the hundreds of thousands of drawings below are set up and compared a block at a time.
constexpr size_t pixelBytes = size_t(side) * side * sizeof(uint32_t);

os::Canvas blockCanvas()
{
    return os::Canvas(os::Canvas::format32, side, side, side * int32_t(sizeof(uint32_t)));
}

// A canvas as a line finds it: the background (the pixels of a canvas filled with it), and
// in the marking modes a first mask with a scatter of marked pixels (what earlier lines
// leave) and a clear second one.
void prepare(os::Canvas& canvas, uint32_t mode, const os::Canvas& blank, const std::vector<uint32_t>& scatter)
{
    std::memcpy(canvas.pixels(), blank.pixels(), pixelBytes);
    canvas.setMaskMode(mode);
    canvas.setRoundCaps(1);
    if (mode == 0)
        return;
    canvas.clearMask();
    os::Canvas::zeroMask(canvas.coverageMask2());
    gfx::CoverageMask& marked = canvas.coverageMask1();
    marked.noteArea(0, side - 1, 0, side - 1);
    std::copy(scatter.begin(), scatter.end(), marked.wordData());
}

// The first mask's words with the pixels (x, y) marked where (x * a + y * 3) % m is 0.
std::vector<uint32_t> scatteredMarks(os::Canvas& canvas, int32_t a, int32_t m)
{
    std::vector<uint32_t> scatter(canvas.coverageMask1().words().size());
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            const uint32_t i = uint32_t(y) * canvas.coverageMask1().width() + uint32_t(x);
            if ((x * a + y * 3) % m == 0)
                scatter[i >> 5] |= 1u << (i & 31);
        }
    }
    return scatter;
}

bool sameDrawing(os::Canvas& a, os::Canvas& b)
{
    if (std::memcmp(a.pixels(), b.pixels(), pixelBytes) != 0)
        return false;
    // The brush the caps leave behind is the one the next drawing starts from.
    const os::Vector<Point>& brushA = a.brushOffsets();
    const os::Vector<Point>& brushB = b.brushOffsets();
    if (brushA.size() != brushB.size() || !std::equal(brushA.begin(), brushA.end(), brushB.begin()))
        return false;
    if (a.fillMode() == 0)
        return true;
    return std::equal(a.coverageMask1().words().begin(), a.coverageMask1().words().end(),
                      b.coverageMask1().words().begin()) &&
           std::equal(a.coverageMask2().words().begin(), a.coverageMask2().words().end(),
                      b.coverageMask2().words().begin());
}

// The caps of a line are stamped from shapes traced once where they lie inside the clip,
// and filled (and outlined) edge by edge elsewhere. Both must give the same pixels, mask
// bits and brush: for every width, outline width (none too), fill mode, direction and
// length, with the line well inside and with its start on or just inside each edge of the
// canvas (caps cut by the clip take the edge-by-edge way either way, a cap just inside is
// stamped).
TEST(CapStampTest, StampedCapsMatchCapsDrawnEdgeByEdge)
{
    os::Canvas stamped = blockCanvas(), traced = blockCanvas(), blank = blockCanvas();
    for (os::Canvas* canvas : {&stamped, &traced, &blank})
        ASSERT_EQ(canvas->row(side - 1), canvas->pixels() + (side - 1) * side);
    blank.fill(background);
    traced.capStamps().setEnabled(false);
    stamped.setMaskMode(1);
    const std::vector<uint32_t> scatter = scatteredMarks(stamped, 7, 11);
    const int32_t lengths[] = {0, 1, 2, 3, 5, 8, 13, 20};
    const Point starts[] = {{40, 40}, {0, 40}, {79, 40}, {40, 0}, {40, 79}, {18, 40}, {61, 40}, {40, 18}, {40, 61}};
    const int32_t directions = 10;
    for (uint32_t mode : {0u, 1u, 2u}) {
        for (uint32_t width = 1; width <= 40; ++width) {
            for (uint32_t outlineWidth : {0u, 1u, 3u}) {
                for (const Point& start : starts) {
                    for (int32_t length : lengths) {
                        for (int32_t d = 0; d < directions; ++d) {
                            const double angle = 2 * M_PI * (d + 0.3) / directions;
                            const Point points[2] = {start,
                                                     {start.x + int32_t(std::lround(length * std::cos(angle))),
                                                      start.y + int32_t(std::lround(length * std::sin(angle)))}};
                            for (os::Canvas* canvas : {&stamped, &traced}) {
                                prepare(*canvas, mode, blank, scatter);
                                canvas->drawPolylineOutlined(points, 2, 0xFFE0C040, 0xFF603010, width, outlineWidth,
                                                             false);
                            }
                            ASSERT_TRUE(sameDrawing(stamped, traced))
                                << "mode " << mode << " width " << width << "/" << outlineWidth << " from "
                                << start.x << "," << start.y << " to " << points[1].x << "," << points[1].y;
                        }
                    }
                }
            }
        }
    }
}

// The smooth caps of an outlined line are stamped from their fill rows and the coverage of
// their outline edges' bands, traced once per shape, where they lie inside the clip. They
// must give the pixels and mask bits of the caps filled and outlined edge by edge: for the
// outline widths that are stamped (1 and 2) and the one beside them (3, a brush outline),
// every fill mode, width, direction and length, inside and at each edge of the canvas, with
// the profile parameter changing from line to line on the same canvas (a stamp traced under
// one profile is not the other's).
TEST(CapStampTest, SmoothStampedCapsMatchCapsDrawnEdgeByEdge)
{
    os::Canvas stamped = blockCanvas(), traced = blockCanvas(), blank = blockCanvas();
    blank.fill(background);
    traced.capStamps().setEnabled(false);
    stamped.setMaskMode(1);
    const std::vector<uint32_t> scatter = scatteredMarks(stamped, 5, 7);
    const int32_t lengths[] = {0, 1, 3, 8, 20};
    const Point starts[] = {{40, 40}, {1, 40}, {78, 40}, {40, 1}, {40, 78}, {14, 40}, {65, 40}, {40, 14}, {40, 65}};
    const int32_t directions = 12;
    for (uint32_t mode : {0u, 1u, 2u}) {
        for (uint32_t width = 2; width <= 30; ++width) {
            for (uint32_t outlineWidth : {1u, 2u, 3u}) {
                for (const Point& start : starts) {
                    for (int32_t length : lengths) {
                        for (int32_t d = 0; d < directions; ++d) {
                            const double angle = 2 * M_PI * (d + 0.3) / directions;
                            const Point points[2] = {start,
                                                     {start.x + int32_t(std::lround(length * std::cos(angle))),
                                                      start.y + int32_t(std::lround(length * std::sin(angle)))}};
                            for (int32_t profile : {5, 1}) {
                                for (os::Canvas* canvas : {&stamped, &traced}) {
                                    prepare(*canvas, mode, blank, scatter);
                                    canvas->setSmoothing(1, 1, profile);
                                    canvas->drawPolylineOutlined(points, 2, 0xFFE0C040, 0xFF603010, width,
                                                                 outlineWidth, false);
                                }
                                ASSERT_TRUE(sameDrawing(stamped, traced))
                                    << "mode " << mode << " width " << width << "/" << outlineWidth << " profile "
                                    << profile << " from " << start.x << "," << start.y << " to " << points[1].x
                                    << "," << points[1].y;
                            }
                        }
                    }
                }
            }
        }
    }
}

// Zeroing writes only the words of the rows and columns noted since the last zeroing; every
// bit set through the mask or through its words inside the noted area must go, wherever the
// area lies in its rows and however wide it is.
TEST(CoverageMaskZeroTest, ZeroClearsEveryNotedBit)
{
    struct Area {
        int32_t width;
        uint32_t firstRow, lastRow, firstX, lastX;
    };
    const Area areas[] = {
        {480, 3, 9, 0, 0},       // one column at the left edge
        {480, 0, 0, 479, 479},   // the last pixel of the first row
        {480, 10, 30, 450, 479}, // narrow at the right edge: the cleared block is moved in
        {480, 5, 6, 100, 227},   // four words
        {480, 5, 6, 100, 259},   // more than four words
        {480, 7, 40, 33, 300},   // more than eight words
        {480, 0, 799, 0, 479},   // everything
        {100, 1, 4, 20, 70},     // rows of four words: always whole rows
        {200, 1, 4, 64, 100},    // rows of seven words
        {300, 1, 4, 0, 299},     // rows of ten words
    };
    for (const Area& area : areas) {
        gfx::CoverageMask mask;
        mask.allocate(area.width, 800);
        ASSERT_TRUE(mask.isAllocated());
        // Set through the words after noting the area, and one bit through set().
        mask.noteArea(area.firstRow, area.lastRow, area.firstX, area.lastX);
        uint32_t* words = mask.wordData();
        for (uint32_t y = area.firstRow; y <= area.lastRow; ++y) {
            for (uint32_t x = area.firstX; x <= area.lastX; x += 3) {
                const uint32_t i = y * mask.width() + x;
                words[i >> 5] |= 1u << (i & 31);
            }
        }
        mask.set(int32_t(area.lastX), int32_t(area.lastRow));
        mask.zero();
        for (uint32_t w = 0; w < mask.words().size(); ++w)
            ASSERT_EQ(mask.words()[w], 0u) << "width " << area.width << " word " << w;
        // A zeroed mask notes nothing: setting and zeroing again clears the new bit alone.
        mask.set(1, 2);
        EXPECT_TRUE(mask.isSet(1, 2));
        mask.zero();
        EXPECT_FALSE(mask.isSet(1, 2));
    }
}

}  // namespace cap_stamp_test
