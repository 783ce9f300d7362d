#include "gfx/Canvas.h"
#include "gfx/bitmap/PixelTraits.h"
#include "gfx/shapes/LineProfile.h"

#include <cairo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using gfx::Point;

constexpr uint32_t white = 0x00FFFFFF;
// The default profile parameter, asked for by value: -1 would take whatever profile an
// earlier drawing on this thread left in the cache.
constexpr int32_t defaultSoftness = 5;

uint32_t blendedOnBlack(uint32_t a)
{
    if (a == 255)
        return white;
    uint32_t pixel = 0;
    gfx::blendPixel32(&pixel, white, a);
    return pixel;
}

// Coverage read back from white over black: the blue channel.
double coverageOf(uint32_t pixel)
{
    return (pixel & 0xFF) / 255.0;
}

struct Fill {
    std::vector<uint32_t> pixels;
    bool result = false;
};

// Fills on a black 32-bit canvas; setup adjusts the state first.
template <typename Setup>
Fill fill(int32_t size, const std::vector<Point>& polygon, bool smooth, Setup&& setup)
{
    os::Canvas canvas(os::format32, size, size);
    canvas.fill(0);
    canvas.setSmoothing(smooth, smooth, defaultSoftness);
    setup(canvas);
    Fill out;
    out.result = canvas.fillPolygon(polygon.data(), int32_t(polygon.size()), white);
    for (int32_t y = 0; y < size; ++y)
        out.pixels.insert(out.pixels.end(), canvas.row(y), canvas.row(y) + size);
    return out;
}

Fill fill(int32_t size, const std::vector<Point>& polygon, bool smooth)
{
    return fill(size, polygon, smooth, [](os::Canvas&) {});
}

TEST(AntialiasedPolygonFillTest, RectangleGetsAConstantFringe)
{
    const std::vector<Point> square{{4, 4}, {10, 4}, {10, 10}, {4, 10}};
    for (uint8_t soft : {0, 1}) {
        for (uint32_t mode : {0u, 1u, 2u, 4u}) {
            Fill f = fill(16, square, true, [&](os::Canvas& c) {
                c.setMaskMode(mode);
                c.clearMask();
                c.setSoftEdges(soft);
            });
            EXPECT_TRUE(f.result);
            const uint32_t fringe = blendedOnBlack(soft ? 128 : 28);
            for (int32_t y = 0; y < 16; ++y) {
                for (int32_t x = 0; x < 16; ++x) {
                    bool solid = x >= 4 && x <= 10 && y >= 4 && y <= 10;
                    bool side = (x >= 4 && x <= 10 && (y == 3 || y == 11)) || (y >= 4 && y <= 10 && (x == 3 || x == 11));
                    uint32_t want = solid ? white : side ? fringe : 0;
                    ASSERT_EQ(f.pixels[size_t(y * 16 + x)], want)
                        << "mode " << mode << " soft " << int(soft) << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(AntialiasedPolygonFillTest, MasksInModesOneAndTwo)
{
    // In mode 1 every fringe pixel is one blend of the fill colour; the bands of a sharp
    // polygon's edges overlap outside it, so in mode 0 some pixel is blended twice.
    std::set<uint32_t> once;
    for (uint32_t a = 1; a <= 255; ++a)
        once.insert(blendedOnBlack(a));
    once.insert(0);
    std::mt19937 random(5);
    std::uniform_int_distribution<int32_t> coord(2, 45);
    int32_t twiceInModeZero = 0;
    for (int iteration = 0; iteration < 200; ++iteration) {
        std::vector<Point> polygon(size_t(3 + iteration % 8));
        for (Point& p : polygon)
            p = {coord(random), coord(random)};
        Fill one = fill(48, polygon, true, [](os::Canvas& c) {
            c.setMaskMode(1);
            c.clearMask();
        });
        for (size_t i = 0; i < one.pixels.size(); ++i)
            ASSERT_TRUE(once.count(one.pixels[i])) << "iteration " << iteration << " pixel " << i;
        Fill zero = fill(48, polygon, true);
        for (uint32_t v : zero.pixels)
            twiceInModeZero += !once.count(v);
    }
    EXPECT_GT(twiceInModeZero, 0);

    // Mode 2 leaves every pixel of the first mask alone, fringe included.
    os::Canvas canvas(os::format32, 32, 32);
    canvas.fill(0);
    canvas.setMaskMode(1);
    canvas.clearMask();
    const std::vector<Point> claimed{{4, 4}, {20, 6}, {14, 22}};
    ASSERT_TRUE(canvas.fillPolygon(claimed.data(), 3, 0xFF0000));
    std::vector<uint32_t> before(canvas.pixels(), canvas.pixels() + 32 * 32);
    canvas.setMaskMode(2);
    canvas.setSmoothing(1, 1, defaultSoftness);
    const std::vector<Point> over{{10, 2}, {30, 12}, {8, 28}};
    ASSERT_TRUE(canvas.fillPolygon(over.data(), 3, white));
    int32_t changed = 0;
    for (int32_t y = 0; y < 32; ++y) {
        for (int32_t x = 0; x < 32; ++x) {
            uint32_t now = canvas.row(y)[x];
            if (canvas.coverageMask1().isSet(x, y)) {
                ASSERT_EQ(now, before[size_t(y * 32 + x)]) << x << "," << y;
            }
            changed += now != before[size_t(y * 32 + x)];
        }
    }
    EXPECT_GT(changed, 100);
}

TEST(AntialiasedPolygonFillTest, ClippedAwayAndUnknownModes)
{
    // A polygon larger than the bitmap clipped to two points: the plain fill draws its
    // line, the anti-aliased one nothing.
    const std::vector<Point> line{{-100, 5}, {100, 5}};
    EXPECT_TRUE(fill(16, line, false).result);
    Fill smooth = fill(16, line, true);
    EXPECT_FALSE(smooth.result);
    EXPECT_EQ(std::count(smooth.pixels.begin(), smooth.pixels.end(), 0u), 256);

    const std::vector<Point> square{{2, 2}, {8, 2}, {8, 8}};
    for (uint32_t mode : {3u, 5u, uint32_t(-1)}) {
        Fill f = fill(16, square, true, [&](os::Canvas& c) { c.setMaskMode(mode); });
        EXPECT_FALSE(f.result) << mode;
        EXPECT_EQ(std::count(f.pixels.begin(), f.pixels.end(), 0u), 256) << mode;
    }
    // Profile parameters at their extremes and a far edge extension still end cleanly.
    for (int32_t parameter : {-1, 0, 1000}) {
        Fill f = fill(16, square, true, [&](os::Canvas& c) {
            c.setSmoothing(1, 1, parameter);
            c.edgeExtension() = 1 << 30;
        });
        EXPECT_TRUE(f.result) << parameter;
        EXPECT_EQ(f.pixels[5 * 16 + 6], white) << parameter;
    }
}

TEST(AntialiasedPolygonFillTest, SixteenBitFormatsTouchTheSamePixels)
{
    const std::vector<Point> polygon{{3, 1}, {28, 9}, {12, 30}, {20, 14}};
    Fill reference = fill(32, polygon, true);
    for (os::PixelFormat format : {os::format565, os::format555}) {
        os::Canvas canvas(format, 32, 32);
        canvas.fill(0);
        canvas.setSmoothing(1, 1, defaultSoftness);
        ASSERT_TRUE(canvas.fillPolygon(polygon.data(), 4, white));
        const uint16_t solid = uint16_t(canvas.convertColour(white));
        for (int32_t y = 0; y < 32; ++y) {
            const auto* row = reinterpret_cast<const uint16_t*>(canvas.bitmap().rowBytes(y));
            for (int32_t x = 0; x < 32; ++x) {
                uint32_t want = reference.pixels[size_t(y * 32 + x)];
                EXPECT_EQ(row[x] == solid, want == white) << format << " at " << x << "," << y;
                // Faint 32-bit blends may round to nothing in 5 bits.
                if (want == 0) {
                    EXPECT_EQ(row[x], 0) << format << " at " << x << "," << y;
                }
            }
        }
    }
}

double distanceToOutline(const std::vector<Point>& polygon, double x, double y)
{
    double best = 1e300;
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        double ax = polygon[j].x, ay = polygon[j].y, cx = polygon[i].x - ax, cy = polygon[i].y - ay;
        double c2 = cx * cx + cy * cy;
        double t = c2 > 0 ? std::clamp(((x - ax) * cx + (y - ay) * cy) / c2, 0.0, 1.0) : 0.0;
        best = std::min(best, std::hypot(ax + t * cx - x, ay + t * cy - y));
    }
    return best;
}

// cairo's fills of the same points at pixel centres: a1 masks without anti-aliasing, a
// grey one with it.
std::vector<double> cairoCoverage(int32_t size, const std::vector<Point>& polygon, cairo_antialias_t antialias,
                                  double strokeWidth, bool fillToo = true)
{
    // A tiny shift keeps pixel centres off the edges, where the sampling rules differ.
    const double shift = antialias == CAIRO_ANTIALIAS_NONE ? 1.0 / 65536 : 0.0;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, antialias);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    for (const Point& p : polygon)
        cairo_line_to(cr, p.x + 0.5 + shift, p.y + 0.5 + shift * 251);
    cairo_close_path(cr);
    if (strokeWidth > 0) {
        cairo_set_line_width(cr, strokeWidth);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        if (fillToo)
            cairo_fill_preserve(cr);
        cairo_stroke(cr);
    } else {
        cairo_fill(cr);
    }
    cairo_surface_flush(surface);
    std::vector<double> out(size_t(size * size));
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x)
            out[size_t(y * size + x)] = data[y * stride + x] / 255.0;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return out;
}

// 1,000 random polygons of 3-50 points, self-intersecting ones included. cairo's plain
// even-odd fill lies inside ours (but for the sliver a run leaves where the outline turns
// back along a vertex row), and ours inside cairo's fill with a 1-pixel stroke around it
// (2 pixels wide: every Bresenham pixel's centre lies within half a pixel of its edge,
// and ties fall either way). The anti-aliased fill has exactly the plain fill's solid
// pixels, and its summed coverage stays within 5% of cairo's grey fill with the same
// outline over all polygons (within 10% for each).
TEST(AntialiasedPolygonFillTest, AgreesWithCairo)
{
    const int32_t size = 64;
    std::mt19937 random(1234);
    std::uniform_int_distribution<int32_t> points(3, 50), coord(2, size - 3);
    // Our fill paints its outline pixels whole and blends the profile's fringe one pixel
    // beyond them: the grey reference is the fill with a stroke of that total width.
    gfx::EdgeCoverageStepper band;
    gfx::LineProfileCache::get(band, 1, defaultSoftness);
    const double outline = 1.0 + 2.0 * band.coverage(65536) / 255.0;
    double worst = 0, oursTotal = 0, theirsTotal = 0;
    for (int iteration = 0; iteration < 1000; ++iteration) {
        std::vector<Point> polygon(size_t(points(random)));
        for (Point& p : polygon)
            p = {coord(random), coord(random)};
        Fill plain = fill(size, polygon, false);
        Fill smooth = fill(size, polygon, true);
        auto inner = cairoCoverage(size, polygon, CAIRO_ANTIALIAS_NONE, 0);
        auto outer = cairoCoverage(size, polygon, CAIRO_ANTIALIAS_NONE, 2.0);
        auto grey = cairoCoverage(size, polygon, CAIRO_ANTIALIAS_GRAY, outline);
        double ours = 0, theirs = 0;
        for (int32_t y = 0; y < size; ++y) {
            for (int32_t x = 0; x < size; ++x) {
                size_t i = size_t(y * size + x);
                bool mine = plain.pixels[i] == white;
                if (inner[i] > 0.5 && !mine) {
                    bool vertexRow = std::any_of(polygon.begin(), polygon.end(), [&](const Point& p) { return p.y == y; });
                    ASSERT_TRUE(vertexRow || distanceToOutline(polygon, x, y) < 1.0)
                        << "iteration " << iteration << ": cairo fills " << x << "," << y;
                }
                ASSERT_TRUE(!mine || outer[i] > 0.5) << "iteration " << iteration << ": only ours at " << x << "," << y;
                ASSERT_EQ(smooth.pixels[i] == white, mine) << "iteration " << iteration << " at " << x << "," << y;
                ours += coverageOf(smooth.pixels[i]);
                theirs += grey[i];
            }
        }
        double ratio = ours / theirs;
        worst = std::max(worst, std::abs(ratio - 1));
        ASSERT_NEAR(ratio, 1.0, 0.10) << "iteration " << iteration << ": " << ours << " against " << theirs;
        oursTotal += ours;
        theirsTotal += theirs;
    }
    EXPECT_NEAR(oursTotal / theirsTotal, 1.0, 0.05);
    std::printf("coverage against cairo: %.2f%% in all, at most %.1f%% in one polygon\n",
                (oursTotal / theirsTotal - 1) * 100, worst * 100);
}

}  // namespace
