/*
 * Checks the filling of parallelograms given by four corners, and the one-pixel halo round them,
 * across mask modes, smoothing and extreme coordinates. Small shapes are drawn on a blank canvas
 * and turned into rows of characters, so a failure prints as a picture. The mask mode is set
 * first, then the fill is drawn, then the halo. Random shapes are bounded by cairo from both sides
 * instead of being compared pixel for pixel.
 */
#include "gfx/Canvas.h"

#include <cairo.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace parallelogram_test {
namespace {

using gfx::Point;

// paper is a raw stored pixel; the other two are colours and go through convertColour before they
// are compared.
constexpr uint32_t paper = 0, inkColour = 0xFFFFFF, haloColour = 0x0000FF;

void blank(os::Canvas& canvas)
{
    for (int32_t y = 0; y < canvas.height(); ++y)
        std::fill(canvas.row(y), canvas.row(y) + canvas.width(), paper);
}

// A pixel that matches none of the three values becomes '?', which is how blended edges are found.
std::vector<std::string> picture(os::Canvas& canvas)
{
    std::vector<std::string> rows;
    for (int32_t y = 0; y < canvas.height(); ++y) {
        std::string row;
        for (int32_t x = 0; x < canvas.width(); ++x) {
            const uint32_t p = canvas.row(y)[x];
            row += p == paper ? '.' : p == canvas.convertColour(inkColour) ? '#' : p == canvas.convertColour(haloColour) ? 'o' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

size_t countOf(const std::vector<std::string>& rows, char c)
{
    size_t n = 0;
    for (const std::string& row : rows)
        n += size_t(std::count(row.begin(), row.end(), c));
    return n;
}

// corners must hold four points in order round the shape, since no count is passed on. The halo
// comes second, so a halo pixel that fell on the fill would show as 'o' inside it.
std::vector<std::string> drawn(int32_t w, int32_t h, const std::vector<Point>& corners, bool halo,
                               uint32_t mode = 0)
{
    os::Canvas canvas(os::format32, w, h);
    blank(canvas);
    canvas.setMaskMode(mode);
    canvas.fillParallelogram(corners.data(), inkColour);
    if (halo)
        canvas.drawParallelogramHalo(corners.data(), haloColour);
    return picture(canvas);
}

TEST(ParallelogramTest, WorkedShapes)
{
    // Corners are inclusive: x from 1 to 4 and y from 1 to 3 fill 4 x 3 pixels, in either winding.
    // The diamond widens from 1 to 11 pixels down to row 5, row 6 repeats the full width, and the
    // corner given as y = 10 is painted in row 11.
    struct Case {
        const char* name;
        std::vector<Point> corners;
        bool halo;
        std::vector<std::string> rows;
    } cases[] = {
        {"4 x 3 clockwise", {{1, 1}, {4, 1}, {4, 3}, {1, 3}}, false,
         {"......", ".####.", ".####.", ".####.", "......"}},
        {"4 x 3 with its halo", {{1, 1}, {4, 1}, {4, 3}, {1, 3}}, true,
         {"oooooo", "o####o", "o####o", "o####o", "oooooo"}},
        {"4 x 3 counter-clockwise", {{1, 1}, {1, 3}, {4, 3}, {4, 1}}, true,
         {"oooooo", "o####o", "o####o", "o####o", "oooooo"}},
        {"one row", {{1, 1}, {3, 1}, {4, 1}, {2, 1}}, true, {"oooooo", "o####o", "oooooo", "......", "......"}},
        {"diamond: the lower edges are the upper ones one row lower",
         {{5, 0}, {10, 5}, {5, 10}, {0, 5}},
         false,
         {".....#.....", "....###....", "...#####...", "..#######..", ".#########.", "###########",
          "###########", ".#########.", "..#######..", "...#####...", "....###....", ".....#.....",
          "..........."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t w = int32_t(c.rows[0].size()), h = int32_t(c.rows.size());
        EXPECT_EQ(drawn(w, h, c.corners, c.halo), c.rows);
    }
    // The 6 x 5 picture has 30 pixels, less the 12 filled ones.
    EXPECT_EQ(countOf(drawn(6, 5, cases[1].corners, true), 'o'), 18u);
}

TEST(ParallelogramTest, FillModes)
{
    const std::vector<Point> rect{{1, 1}, {4, 1}, {4, 3}, {1, 3}};
    const std::vector<Point> slanted{{2, 1}, {6, 1}, {5, 4}, {1, 4}};
    for (uint32_t mode : {1u, 2u, 3u, 7u}) {
        SCOPED_TRACE(mode);
        for (const auto& corners : {rect, slanted}) {
            const auto rows = drawn(8, 6, corners, true, mode);
            EXPECT_EQ(countOf(rows, '#'), 0u);
            if (mode != 3 && mode != 7) {
                EXPECT_GT(countOf(rows, 'o'), 10u) << "the halo still draws";
            }
        }
    }
    // Mode 4 paints like mode 0 and frees the painted pixels in the first mask.
    for (const auto& corners : {rect, slanted}) {
        os::Canvas canvas(os::format32, 8, 6);
        blank(canvas);
        canvas.setMaskMode(4);
        // With each bit set beforehand, the mask must end up clear exactly where ink was painted.
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 8; ++x)
                canvas.coverageMask1().set(x, y);
        canvas.fillParallelogram(corners.data(), inkColour);
        const auto rows = picture(canvas);
        EXPECT_EQ(rows, drawn(8, 6, corners, false, 0));
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 8; ++x)
                EXPECT_EQ(canvas.coverageMask1().isSet(x, y), rows[size_t(y)][size_t(x)] != '#') << x << "," << y;
    }
}

TEST(ParallelogramTest, SmoothingBlendsTheEdgesFirst)
{
    const std::vector<Point> corners{{3, 1}, {12, 4}, {9, 12}, {0, 9}};
    os::Canvas canvas(os::format32, 14, 14);
    blank(canvas);
    canvas.setSmoothing(1, 0, -1);
    canvas.fillParallelogram(corners.data(), inkColour);
    const auto rows = picture(canvas);
    // Equal '#' counts show that the blended pixels come in addition to the solid ones and do not
    // replace them.
    EXPECT_GT(countOf(rows, '?'), 10u);
    EXPECT_EQ(countOf(rows, '#'), countOf(drawn(14, 14, corners, false), '#')) << "the inside stays solid";
}

TEST(ParallelogramTest, BadInputStaysInsideTheBitmap)
{
    // In turn: a single point; a shape folded onto a diagonal; a band far wider than the canvas;
    // corners whose differences overflow 32 bits; corners at the limit, where adding 1 for the
    // halo would overflow; a flat row; and a tall strip.
    const std::vector<std::vector<Point>> cases{
        {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
        {{0, 0}, {5, 5}, {10, 10}, {5, 5}},
        {{-1000000, -5}, {1000000, -5}, {1000000, 30}, {-1000000, 30}},
        {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MAX}},
        {{INT32_MAX, INT32_MAX}, {INT32_MAX - 3, INT32_MAX}, {INT32_MAX - 3, INT32_MAX - 3}, {INT32_MAX, INT32_MAX - 2}},
        {{-500, 3}, {500, 3}, {500, 3}, {-500, 3}},
        {{8, -1000000}, {9, -1000000}, {9, 1000000}, {8, 1000000}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        for (uint8_t smooth : {0, 1}) {
            os::Canvas canvas(os::format565, 20, 20);
            canvas.setSmoothing(smooth, smooth, -1);
            canvas.fillParallelogram(cases[i].data(), inkColour);
            canvas.drawParallelogramHalo(cases[i].data(), haloColour);
        }
    }
    // The wide band covers whole rows; the tall one whole columns.
    const auto wide = drawn(10, 40, cases[2], false);
    // The lower edge at y = 30 is inclusive, so rows 31 to 39 stay paper.
    for (int32_t y = 0; y < 40; ++y)
        EXPECT_EQ(wide[size_t(y)], y <= 30 ? std::string(10, '#') : std::string(10, '.')) << y;
}

// cairo draws straight into the canvas's memory, which must be 32 bits a pixel and outlive the
// surface. Whole coordinates in cairo are pixel corners, so adding 0.5 moves the points to pixel
// centres. With grow above 0, a stroke of width 2 * grow reaches grow beyond the shape, and round
// joins keep its corners from reaching further.
void cairoQuad(os::Canvas& canvas, const std::vector<Point>& p, double grow = 0)
{
    cairo_surface_t* surface = cairo_image_surface_create_for_data(canvas.bitmap().pixels(), CAIRO_FORMAT_ARGB32,
                                                                   canvas.width(), canvas.height(), canvas.stride());
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, p[0].x + 0.5, p[0].y + 0.5);
    for (size_t i = 1; i < p.size(); ++i)
        cairo_line_to(cr, p[i].x + 0.5, p[i].y + 0.5);
    cairo_close_path(cr);
    if (grow > 0) {
        cairo_set_line_width(cr, 2 * grow);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        // The fill has to preserve the path, or the stroke would have nothing to draw.
        cairo_fill_preserve(cr);
        cairo_stroke(cr);
    } else {
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}

// cairo's aliased fill of the same corners (pixel centres inside) lies inside ours, and
// ours inside that fill grown by one pixel (pixel centres within 1 of the shape). Shallow
// lower edges once cut whole runs out of the shape.
TEST(ParallelogramTest, AgreesWithCairo)
{
    std::mt19937 random(117);
    std::uniform_int_distribution<int32_t> coordinate(-2, 62);
    for (int round = 0; round < 1000; ++round) {
        const Point p0{coordinate(random), coordinate(random)}, p1{coordinate(random), coordinate(random)},
            p2{coordinate(random), coordinate(random)};
        // The fourth corner is p2 - p1 + p0: (0, 0), (4, 1) and (6, 5) give (2, 4). The test below
        // holds it to the same -2 to 62 range as the others, and a skipped round is not replaced.
        const std::vector<Point> corners{p0, p1, p2, {p2.x - p1.x + p0.x, p2.y - p1.y + p0.y}};
        // Shapes larger than the canvas go through the polygon fill instead.
        if (std::abs(corners[3].x - 30) > 32 || std::abs(corners[3].y - 30) > 32)
            continue;
        os::Canvas ours(os::format32, 64, 64), inner(os::format32, 64, 64), outer(os::format32, 64, 64);
        blank(ours);
        blank(inner);
        blank(outer);
        ours.fillParallelogram(corners.data(), inkColour);
        cairoQuad(inner, corners);
        // The 0.05 beyond one pixel keeps centres that lie exactly one pixel away from being lost
        // to rounding.
        cairoQuad(outer, corners, 1.05);
        for (int32_t y = 0; y < 64; ++y) {
            for (int32_t x = 0; x < 64; ++x) {
                const bool mine = ours.row(y)[x] != paper;
                // The two one-sided checks leave a ring about a pixel wide where either answer
                // passes. The bottom row of the diamond above is such a place: (5, 11) lies one
                // pixel below the corner (5, 10).
                if (inner.row(y)[x] != paper) {
                    ASSERT_TRUE(mine) << "round " << round << " at " << x << "," << y;
                }
                if (mine) {
                    ASSERT_NE(outer.row(y)[x], paper) << "round " << round << " at " << x << "," << y;
                }
            }
        }
    }
}

}  // namespace
}  // namespace parallelogram_test
