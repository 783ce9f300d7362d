/*
 * Draws styled lines and bordered rectangles on tiny 32-bit canvases and compares them with
 * pictures made of text. The helpers clear a canvas, draw on it and turn each row into a string,
 * so an expected result can be read as a drawing and a failure shows the shape that came out.
 */
#include "gfx/Canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace styled_polyline_test {
namespace {

using gfx::Point;

// Whole pixels are compared, top byte included: zero gives a dot, exactly 0x0000FF gives b, and
// anything else gives #. Rows run from top to bottom.
std::vector<std::string> picture(os::Canvas& canvas)
{
    std::vector<std::string> rows;
    for (int32_t y = 0; y < canvas.height(); ++y) {
        std::string row;
        for (int32_t x = 0; x < canvas.width(); ++x) {
            const uint32_t p = canvas.row(y)[x];
            row += p == 0 ? '.' : p == 0x0000FF ? 'b' : '#';
        }
        rows.push_back(row);
    }
    return rows;
}

// The default path runs along the middle row from the first column to the last, and its end point
// is painted too, so a solid line fills all 16 columns.
std::vector<std::string> styled(uint32_t style, int32_t width, std::vector<Point> points = {{0, 2}, {15, 2}})
{
    os::Canvas canvas(os::format32, 16, 5);
    for (int32_t y = 0; y < 5; ++y)
        std::fill(canvas.row(y), canvas.row(y) + 16, 0u);
    canvas.drawStyledPolyline(points.data(), int32_t(points.size()), style, width, 0xFFFFFF);
    return picture(canvas);
}

TEST(StyledPolylineTest, Styles)
{
    const std::string none(16, '.');
    // Width matters only to the solid style, where 3 covers rows 1 to 3 around the path. Dashes
    // and dots stay one pixel high and start with an "on" run: 6 on, 6 off leaves 4 on in 16
    // columns.
    struct Case {
        const char* name;
        uint32_t style;
        int32_t width;
        std::vector<std::string> rows;
    } cases[] = {
        {"solid width 0 is one pixel", 0, 0, {none, none, std::string(16, '#'), none, none}},
        {"negative widths are one pixel", 0, -7, {none, none, std::string(16, '#'), none, none}},
        {"solid width 3", 0, 3, {none, std::string(16, '#'), std::string(16, '#'), std::string(16, '#'), none}},
        {"dashed 6 on 6 off, whatever the width", 1, 9, {none, none, "######......####", none, none}},
        {"dotted 3 on 3 off", 2, 4, {none, none, "###...###...###.", none, none}},
        {"style 3 draws nothing", 3, 1, {none, none, none, none, none}},
        {"style 200 draws nothing", 200, 1, {none, none, none, none, none}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(styled(c.style, c.width), c.rows);
    }
    // A single point makes no segment, so even the solid style leaves the canvas blank.
    for (uint32_t style : {0u, 1u, 2u}) {
        EXPECT_EQ(styled(style, 1, {{4, 2}}), (std::vector<std::string>(5, none))) << style;
    }
    // The two-point form draws the same line.
    os::Canvas canvas(os::format32, 16, 5);
    for (int32_t y = 0; y < 5; ++y)
        std::fill(canvas.row(y), canvas.row(y) + 16, 0u);
    canvas.drawStyledLine(0, 2, 15, 2, 1, 1, 0xFFFFFF);
    EXPECT_EQ(picture(canvas), styled(1, 1));
}

TEST(StyledPolylineTest, BorderedRectangles)
{
    auto bordered = [](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        os::Canvas canvas(os::format32, 6, 5);
        for (int32_t y = 0; y < 5; ++y)
            std::fill(canvas.row(y), canvas.row(y) + 6, 0u);
        canvas.drawRectBordered(x1, y1, x2, y2, 0xFFFFFF, 0x0000FF);
        return picture(canvas);
    };
    // The right and bottom bounds are exclusive: 1,0 to 5,4 covers columns 1 to 4 and rows 0 to 3,
    // a one-pixel border around a 2 by 2 interior.
    EXPECT_EQ(bordered(1, 0, 5, 4), (std::vector<std::string>{".bbbb.", ".b##b.", ".b##b.", ".bbbb.", "......"}));
    // One column wide, the rectangle is all border with no room for the fill.
    EXPECT_EQ(bordered(2, 1, 3, 4), (std::vector<std::string>{"......", "..b...", "..b...", "..b...", "......"}));
    const std::vector<std::string> empty(5, "......");
    // Empty or reversed bounds draw nothing; the corners are not swapped into order.
    EXPECT_EQ(bordered(2, 1, 2, 4), empty);
    EXPECT_EQ(bordered(4, 1, 2, 4), empty);
    EXPECT_EQ(bordered(1, 4, 5, 1), empty);
    // The extent here, 2^32 - 1, does not fit a signed 32-bit integer. The border falls outside
    // the canvas, so only fill shows.
    EXPECT_EQ(bordered(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX),
              (std::vector<std::string>(5, "######")));
}

}  // namespace
}  // namespace styled_polyline_test
