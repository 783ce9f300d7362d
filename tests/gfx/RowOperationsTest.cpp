/*
 * Checks counting a colour from a given row down, and darkening pixels marked in a hit mask, on
 * small 16-bit and 32-bit canvases. The first test plants five pixels per format and searches from
 * rows inside and outside the canvas. The second marks pixels, darkens them and compares the whole
 * canvas; here, unlike in the search, the clip's rows do bound the effect.
 */
#include "gfx/Canvas.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace row_operations_test {
namespace {

using gfx::Point;

TEST(RowOperationsTest, CountAndContainFromARowDown)
{
    // A 32-bit pixel is matched whole, so a top byte of 0xFF makes it differ from 0x336699. In 565
    // both 0x336699 and 0x30649C become red 6, green 25, blue 19.
    struct Case {
        os::PixelFormat format;
        uint32_t painted;  // written as a colour
        uint32_t asked;
        bool matches;
    } cases[] = {
        {os::format32, 0x00336699, 0x336699, true},
        {os::format32, 0xFF336699, 0x336699, false},
        {os::format565, 0x336699, 0x336699, true},
        {os::format565, 0x336699, 0x30649C, true},  // converts to the same pixel
        {os::format555, 0x336699, 0x336699, true},
        {os::format555, 0x336699, 0x996633, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << std::hex << c.painted);
        os::Canvas canvas(c.format, 7, 5);
        canvas.fill(0x000000);
        // Rows 1 and 4 hold the colour in 3 and 2 pixels.
        for (Point p : {Point{0, 1}, Point{3, 1}, Point{6, 1}, Point{2, 4}, Point{5, 4}}) {
            if (canvas.bitmap().bytesPerPixel() == 4)
                canvas.row(p.y)[p.x] = c.painted;
            else
                canvas.bitmap().rowOf<uint16_t>(p.y)[p.x] = uint16_t(canvas.convertColour(c.painted));
        }
        canvas.setClipRect({3, 3, 4, 4});  // the band ignores the clip
        // The starting row is included: from 1 all 3 + 2 pixels count, from 2 only row 4's pair,
        // from 5 none. Negative starts act like row 0.
        struct Row {
            int32_t y;
            uint32_t count;
        } rows[] = {{INT_MIN, 5}, {-10, 5}, {0, 5}, {1, 5}, {2, 2}, {4, 2}, {5, 0}, {INT_MAX, 0}};
        for (const Row& r : rows) {
            EXPECT_EQ(canvas.countColourBelow(c.asked, r.y), c.matches ? r.count : 0u) << r.y;
            EXPECT_EQ(canvas.containsColourBelow(c.asked, r.y), c.matches && r.count > 0) << r.y;
        }
    }
}

TEST(RowOperationsTest, DarkenHitPixelsHalvesMarkedPixelsOfTheClipRows)
{
    os::Canvas canvas(os::format565, 70, 6);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 70; ++x)
            canvas.bitmap().rowOf<uint16_t>(y)[x] = 0xFFFF;
    canvas.darkenHitPixels();  // no hit mask: nothing
    canvas.resetHitMask();
    canvas.darkenHitPixels();  // empty mask: nothing
    for (Point p : {Point{0, 1}, Point{31, 1}, Point{32, 1}, Point{69, 2}, Point{40, 5}})
        canvas.markHitPixel(p.x, p.y);
    canvas.setClipRect({0, 0, 70, 5});
    // The marks outlast the first call, so two calls halve twice: 0xFFFF becomes 0x7BEF, then
    // 0x39E7. The mark in row 5 has no effect, as the clip's lower bound is exclusive.
    canvas.darkenHitPixels();
    canvas.darkenHitPixels();
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 70; ++x) {
            const bool marked = (y == 1 && (x == 0 || x == 31 || x == 32)) || (y == 2 && x == 69);
            EXPECT_EQ(canvas.bitmap().rowOf<uint16_t>(y)[x], marked ? 0x39E7 : 0xFFFF) << x << "," << y;
        }
    }
    // Other formats darken their way; an alpha byte stays.
    os::Canvas wide(os::format32, 3, 1);
    wide.row(0)[1] = 0xFF8040C0;
    wide.resetHitMask();
    wide.markHitPixel(1, 0);
    wide.darkenHitPixels();
    EXPECT_EQ(wide.row(0)[1], 0xFF402060u);
}

}  // namespace
}  // namespace row_operations_test
