/*
 * Checks polygon and quad fills, mainly those that repeat a bitmap as a tile, against cairo,
 * against simpler fills and against the tile's own pixels. Style 3 selects the tiled fill, and its
 * pattern is anchored at the canvas origin, so tileAt() can predict a painted pixel from its
 * canvas coordinates alone. The 32-bit canvases are blanked to zero before drawing, and since tile
 * pixels are opaque, a nonzero pixel means painted. Other tests cover the reuse of the canvas that
 * holds the pattern, the inputs that must draw nothing, and outlined polygons.
 */
#include "gfx/Canvas.h"

#include <cairo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace fill_styles_test {
namespace {

using gfx::Point;

// A w x h tile of distinct opaque colours.
std::unique_ptr<os::Canvas> makeTile(int32_t w, int32_t h, uint32_t seed = 0)
{
    // With seed 0, pixel (1, 2) is 0xFF256A0D: red 37, green 106, blue 13. The factors 37 and 53
    // are odd, so red does not repeat within 256 columns nor green within 256 rows.
    auto made = std::make_unique<os::Canvas>(os::format32, w, h);
    os::Canvas& tile = *made;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            tile.row(y)[x] = 0xFF000000u | ((uint32_t(x) * 37 + seed) & 0xFF) << 16 |
                             ((uint32_t(y) * 53 + seed) & 0xFF) << 8 | ((uint32_t(x * y) + 11) & 0xFF);
    return made;
}

void blank(os::Canvas& canvas)
{
    for (int32_t y = 0; y < canvas.height(); ++y)
        std::fill(canvas.row(y), canvas.row(y) + canvas.width(), 0u);
}

// Draws the reference straight into the canvas's memory: both surfaces wrap existing pixels
// instead of copying them, so the canvases must outlive them. Needs at least one point.
void cairoTiled(os::Canvas& canvas, const std::vector<Point>& p, os::Canvas& tile)
{
    cairo_surface_t* surface = cairo_image_surface_create_for_data(canvas.bitmap().pixels(), CAIRO_FORMAT_ARGB32,
                                                                   canvas.width(), canvas.height(), canvas.stride());
    cairo_surface_t* source = cairo_image_surface_create_for_data(tile.bitmap().pixels(), CAIRO_FORMAT_ARGB32,
                                                                  tile.width(), tile.height(), tile.stride());
    cairo_t* cr = cairo_create(surface);
    // Without antialiasing a pixel is either filled or left alone, so filled ones can be compared
    // exactly.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    // Nearest sampling keeps the tile's exact colours; a smoothing filter could mix neighbouring
    // ones.
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_set_source(cr, pattern);
    // Integer points name pixels, whose centres lie at half coordinates in cairo, hence the shift
    // by 0.5.
    cairo_move_to(cr, p[0].x + 0.5, p[0].y + 0.5);
    for (size_t i = 1; i < p.size(); ++i)
        cairo_line_to(cr, p[i].x + 0.5, p[i].y + 0.5);
    cairo_close_path(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
    cairo_destroy(cr);
    // Pending drawing has to reach the pixel memory before the caller reads it directly.
    cairo_surface_flush(surface);
    cairo_surface_destroy(source);
    cairo_surface_destroy(surface);
}

// The remainder of a negative number is not positive in C++, so the size is added and the
// remainder taken again: y = -1 with height 8 gives -1, then 7.
uint32_t tileAt(os::Canvas& tile, int32_t x, int32_t y)
{
    return tile.row(((y % tile.height()) + tile.height()) % tile.height())[((x % tile.width()) + tile.width()) %
                                                                           tile.width()];
}

TEST(FillStylesTest, TiledFillShowsCairosRepeatedPattern)
{
    // The fixed seed makes every run repeat the same rounds with a given standard library.
    std::mt19937 random(118);
    std::uniform_int_distribution<int32_t> coordinate(-15, 75);
    std::uniform_int_distribution<int32_t> size(3, 8);
    for (int round = 0; round < 150; ++round) {
        auto tile = makeTile(5 + round % 4, 3 + round % 6, uint32_t(round));
        // A simple polygon inside the canvas (larger ones are clipped first, which the
        // polygon fill's own tests cover): points by angle around a centre.
        std::vector<Point> polygon(size_t(size(random)));
        const Point centre{coordinate(random) / 4 + 28, coordinate(random) / 4 + 28};
        std::uniform_real_distribution<double> radius(3, 24);
        for (size_t i = 0; i < polygon.size(); ++i) {
            // The radius draw is scaled to a fraction from 0 to below 0.8, so each point stays in
            // its own sector and the angles keep rising. With four points, point 1 falls between
            // 90 and 162 degrees.
            const double angle = 6.283185307 * (double(i) + 0.8 * (radius(random) - 3) / 21) / double(polygon.size());
            const double r = radius(random);
            polygon[i] = {centre.x + int32_t(std::lround(r * std::cos(angle))),
                          centre.y + int32_t(std::lround(r * std::sin(angle)))};
        }
        os::Canvas ours(os::format32, 64, 64), peer(os::format32, 64, 64);
        blank(ours);
        blank(peer);
        ours.fillPolygonWithMode(polygon.data(), int32_t(polygon.size()), 3, 0, &tile->bitmap());
        cairoTiled(peer, polygon, *tile);
        for (int32_t y = 0; y < 64; ++y) {
            for (int32_t x = 0; x < 64; ++x) {
                // The comparison runs one way: every pixel cairo fills must match, while ours may
                // cover more along the edges. The second check makes those extra pixels follow the
                // tile too.
                if (peer.row(y)[x] != 0) {
                    ASSERT_EQ(ours.row(y)[x], peer.row(y)[x]) << "round " << round << " at " << x << "," << y;
                }
                if (ours.row(y)[x] != 0) {
                    ASSERT_EQ(ours.row(y)[x], tileAt(*tile, x, y));
                }
            }
        }
    }
}

TEST(FillStylesTest, NeighbouringPolygonsJoinWithoutASeam)
{
    auto tile = makeTile(8, 8);
    // The two quads share the edge from (30, 1) to (22, 40), and the third polygon is the outline
    // of both together.
    const std::vector<Point> left{{2, 3}, {30, 1}, {22, 40}, {4, 38}};
    const std::vector<Point> right{{30, 1}, {60, 9}, {58, 44}, {22, 40}};
    const std::vector<Point> whole{{2, 3}, {30, 1}, {60, 9}, {58, 44}, {22, 40}, {4, 38}};
    os::Canvas pieces(os::format565, 64, 48), once(os::format565, 64, 48);
    pieces.fill(0);
    once.fill(0);
    EXPECT_TRUE(pieces.fillPolygonWithMode(left.data(), 4, 3, 0, &tile->bitmap()));
    EXPECT_TRUE(pieces.fillPolygonWithMode(right.data(), 4, 3, 0, &tile->bitmap()));
    EXPECT_TRUE(once.fillPolygonWithMode(whole.data(), 6, 3, 0, &tile->bitmap()));
    const uint16_t background = pieces.bitmap().rowOf<uint16_t>(0)[0];
    for (int32_t y = 0; y < 48; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            const uint16_t p = pieces.bitmap().rowOf<uint16_t>(y)[x];
            if (once.bitmap().rowOf<uint16_t>(y)[x] != background) {
                ASSERT_NE(p, background) << "a gap at " << x << "," << y;
            }
            if (p != background) {
                // The tile holds 32-bit colours, so the alpha byte is masked off and the rest
                // converted to 565 before comparing. Both pieces must match the same
                // canvas-anchored tile, which makes the pattern run on across the shared edge.
                ASSERT_EQ(p, uint16_t(pieces.convertColour(tileAt(*tile, x, y) & 0xFFFFFF))) << x << "," << y;
            }
        }
    }
}

TEST(FillStylesTest, TilesAndTheirCanvas)
{
    const std::vector<Point> square{{3, 2}, {12, 2}, {12, 9}, {3, 9}};
    // A 1 x 1 tile fills like its colour.
    os::Canvas dot(os::format32, 1, 1);
    // The value is stored as it stands, so the solid fill below takes the same number through the
    // call for already converted colours.
    dot.row(0)[0] = 0xFF123456;
    os::Canvas tiled(os::format32, 16, 12), solid(os::format32, 16, 12);
    blank(tiled);
    blank(solid);
    EXPECT_TRUE(tiled.fillPolygonWithMode(square.data(), 4, 3, 0, &dot.bitmap()));
    EXPECT_TRUE(solid.fillPolygonConverted(square.data(), 4, 0xFF123456));
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 16; ++x)
            ASSERT_EQ(tiled.row(y)[x], solid.row(y)[x]) << x << "," << y;

    // Same size: the tile canvas is kept and shows the new pattern; another size replaces it.
    auto first = makeTile(4, 4, 1), second = makeTile(4, 4, 99), larger = makeTile(6, 4);
    os::Canvas canvas(os::format32, 16, 12);
    canvas.fillPolygonWithMode(square.data(), 4, 3, 0, &first->bitmap());
    os::Canvas* kept = canvas.patternCanvas();
    ASSERT_NE(kept, nullptr);
    canvas.fillPolygonWithMode(square.data(), 4, 3, 0, &second->bitmap());
    EXPECT_EQ(canvas.patternCanvas(), kept);
    // Pixel (6, 5) falls on tile pixel (2, 1). Keeping the canvas without refreshing its contents
    // would still show the first tile here.
    EXPECT_EQ(canvas.row(5)[6], tileAt(*second, 6, 5));
    canvas.fillPolygonWithMode(square.data(), 4, 3, 0, &larger->bitmap());
    ASSERT_NE(canvas.patternCanvas(), nullptr);
    // A new canvas may be allocated at the old address, so the width tells a replacement apart
    // where the pointer might not. From here on, kept may no longer be valid.
    EXPECT_EQ(canvas.patternCanvas()->width(), 6);
    EXPECT_EQ(canvas.row(5)[7], tileAt(*larger, 7, 5));
    // The clip's left edge does not restart the tile.
    canvas.setClipRect({5, 0, 16, 12});
    // The earlier fill painted pixels left of the new clip. blank() writes whole rows regardless
    // of the clip, which the check of (4, 4) below depends on.
    blank(canvas);
    canvas.fillPolygonWithMode(square.data(), 4, 3, 0, &first->bitmap());
    // The tile is 4 wide, so x = 5 shows its column 1; a pattern restarted at the clip would show
    // column 0.
    EXPECT_EQ(canvas.row(4)[5], tileAt(*first, 5, 4));
    EXPECT_EQ(canvas.row(4)[4], 0u);
}

TEST(FillStylesTest, StylesThatDrawNothing)
{
    const std::vector<Point> square{{3, 2}, {12, 2}, {12, 9}, {3, 9}};
    auto tile = makeTile(3, 3);
    os::Canvas empty(os::format32, 0, 0);
    struct Case {
        const char* name;
        int32_t count;
        uint32_t style;
        // Not owned; the tile and the empty canvas are declared before the table and outlive it.
        const os::Bitmap* bitmap;
    } cases[] = {
        {"style 1", 4, 1, &tile->bitmap()},     {"style 2", 4, 2, &tile->bitmap()},
        {"style 4", 4, 4, &tile->bitmap()},     {"style 3 without a bitmap", 4, 3, nullptr},
        {"a 0 x 0 tile", 4, 3, &empty.bitmap()}, {"two points", 2, 0, nullptr},
        {"two points tiled", 2, 3, &tile->bitmap()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        os::Canvas canvas(os::format32, 16, 12);
        blank(canvas);
        EXPECT_FALSE(canvas.fillPolygonWithMode(square.data(), c.count, c.style, 0xFFFFFF, c.bitmap));
        // The quad call takes no count and reads four points, so a two-point case with style 0
        // would draw a solid quad there.
        if (c.count == 4)
            canvas.fillQuadWithMode(square.data(), c.style, 0xFFFFFF, c.bitmap);
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 16; ++x)
                ASSERT_EQ(canvas.row(y)[x], 0u);
    }
}

TEST(FillStylesTest, QuadStyles)
{
    const std::vector<Point> quad{{3, 2}, {9, 4}, {7, 10}, {1, 8}};
    auto tile = makeTile(4, 4);
    // Both canvases get the same mode, so the solid fills must agree in each of the three.
    for (uint32_t mode : {0u, 1u, 4u}) {
        SCOPED_TRACE(mode);
        os::Canvas a(os::format32, 12, 12), b(os::format32, 12, 12);
        blank(a);
        blank(b);
        a.setMaskMode(mode);
        b.setMaskMode(mode);
        a.fillQuadWithMode(quad.data(), 0, 0xFFFFFF, nullptr);
        b.fillParallelogram(quad.data(), 0xFFFFFF);
        // Reading 144 pixels from row 0 needs the twelve rows to follow one another in memory
        // without padding.
        EXPECT_EQ(std::vector<uint32_t>(a.row(0), a.row(0) + 144), std::vector<uint32_t>(b.row(0), b.row(0) + 144));
        blank(a);
        blank(b);
        a.fillQuadWithMode(quad.data(), 3, 0, &tile->bitmap());
        b.fillPolygonWithMode(quad.data(), 4, 3, 0, &tile->bitmap());
        EXPECT_EQ(std::vector<uint32_t>(a.row(0), a.row(0) + 144), std::vector<uint32_t>(b.row(0), b.row(0) + 144));
        // Equal canvases could both be blank; a painted pixel inside the quad rules that out.
        EXPECT_NE(a.row(5)[5], 0u) << "tiled fills ignore the fill mode";
    }
}

TEST(FillStylesTest, OutlinedPolygonHasAPlainInsideAndKeepsTheFlag)
{
    const std::vector<Point> triangle{{2, 2}, {17, 5}, {6, 14}};
    os::Canvas canvas(os::format32, 20, 16), plain(os::format32, 20, 16);
    blank(canvas);
    blank(plain);
    // Only the first canvas has the fill flag switched on. The outlined fill must still match the
    // plain drawing and report the flag as 1 afterwards.
    canvas.setSmoothing(0, 1, -1);
    EXPECT_TRUE(canvas.fillPolygonOutlined(triangle.data(), 3, 0x00FF00, 0xFF0000));
    uint8_t lines, fills;
    int32_t parameter;
    canvas.getSmoothing(lines, fills, parameter);
    EXPECT_EQ(fills, 1);
    plain.fillPolygon(triangle.data(), 3, 0x00FF00);
    // The line comes after the fill because it has to cover the fill's border pixels.
    plain.drawPolyline(triangle.data(), 3, 0xFF0000, 1, true);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 20; ++x)
            ASSERT_EQ(canvas.row(y)[x], plain.row(y)[x]) << x << "," << y;
    // The corner (2, 2) must show the outline and the inner pixel (8, 7) the fill, so two equally
    // wrong canvases cannot pass.
    EXPECT_EQ(canvas.row(2)[2], canvas.convertColour(0xFF0000));
    EXPECT_EQ(canvas.row(7)[8], canvas.convertColour(0x00FF00));
    // Outside the clip the fill draws nothing and so no outline.
    const std::vector<Point> away{{40, 40}, {50, 40}, {45, 50}};
    EXPECT_FALSE(canvas.fillPolygonOutlined(away.data(), 3, 0x00FF00, 0xFF0000));
}

}  // namespace
}  // namespace fill_styles_test
