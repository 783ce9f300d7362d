#include "gfx/Canvas.h"
#include "os/core/ColorGradient.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace convex_gradient_peer_test {

using gfx::Point;
using os::ColorGradient;

uint32_t pixelAt(const os::Canvas& canvas, int32_t x, int32_t y)
{
    return reinterpret_cast<const uint32_t*>(canvas.bitmap().rowBytes(y))[x];
}

double alphaSum(const os::Canvas& canvas)
{
    double sum = 0;
    for (int32_t y = 0; y < canvas.height(); ++y)
        for (int32_t x = 0; x < canvas.width(); ++x)
            sum += double(pixelAt(canvas, x, y) >> 24) / 255.0;
    return sum;
}

// Largest channel distance between two premultiplied pixels once their colour is divided
// by their alpha.
int unpremultipliedDistance(uint32_t a, uint32_t b)
{
    const double alphaA = double(a >> 24), alphaB = double(b >> 24);
    int worst = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double ca = double(a >> shift & 255) * 255.0 / alphaA;
        const double cb = double(b >> shift & 255) * 255.0 / alphaB;
        worst = std::max(worst, int(std::lround(std::abs(ca - cb))));
    }
    return worst;
}

struct Stops {
    uint32_t first, middle, last;
    int32_t split;
};

double channel(uint32_t colour, int shift)
{
    return (colour >> shift & 255) / 255.0;
}

// Cairo fills the points with a three-stop linear gradient from point 0 to point 1 into our
// buffer, pixel centres on whole coordinates. The fill is grown by a half-pixel border, which
// is what our anti-aliased bodies cover (every pixel whose centre lies within half a pixel of
// a side).
void cairoGradientFill(os::Canvas& canvas, const Point (&points)[4], const Stops& stops)
{
    cairo_surface_t* surface = cairo_image_surface_create_for_data(canvas.bitmap().pixels(), CAIRO_FORMAT_ARGB32,
                                                                   canvas.width(), canvas.height(), canvas.stride());
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    cairo_pattern_t* linear =
        cairo_pattern_create_linear(points[0].x + 0.5, points[0].y + 0.5, points[1].x + 0.5, points[1].y + 0.5);
    const double at[3] = {0, stops.split / 65535.0, 1};
    const uint32_t colours[3] = {stops.first, stops.middle, stops.last};
    for (int i = 0; i < 3; ++i)
        cairo_pattern_add_color_stop_rgb(linear, at[i], channel(colours[i], 16), channel(colours[i], 8),
                                         channel(colours[i], 0));
    cairo_set_source(cr, linear);
    cairo_move_to(cr, points[0].x + 0.5, points[0].y + 0.5);
    for (int i = 1; i < 4; ++i)
        cairo_line_to(cr, points[i].x + 0.5, points[i].y + 0.5);
    cairo_close_path(cr);
    cairo_set_line_width(cr, 1.0);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_fill_preserve(cr);
    cairo_stroke(cr);
    cairo_pattern_destroy(linear);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}

// Anti-aliased gradient quads over transparent pixels: the fringes store the coverage in the
// alpha byte and the colour scaled by it, as cairo's premultiplied pixels do. Rotated
// rectangles have u running along their first side, which is cairo's linear gradient
// between the first two points.
TEST(ConvexGradientPeerTest, AntialiasedGradientQuadsAgainstCairo)
{
    const int32_t size = 96;
    std::mt19937 random(0x5EED5);
    std::uniform_int_distribution<int32_t> centre(20, 76), step(-5, 5), scale(2, 10);
    const uint32_t corners[4] = {0, 1, 2, 3};
    const Stops stops{0x406080, 0x806040, 0x60A0C0, 26214};
    ColorGradient::TwoStop ramp;
    ColorGradient::setTwoStop(ramp, stops.first, stops.middle, stops.last, stops.split);

    os::Canvas ours(os::format32, size, size), peer(os::format32, size, size);
    ours.setSmoothing(0, 1, -1);
    double ourTotal = 0, peerTotal = 0, worstShape = 0;
    int worstSolid = 0, worstFringe = 0, fringePixels = 0, compared = 0;
    for (int round = 0; round < 600; ++round) {
        // An exact rectangle on whole pixels: sides along (p, q) and (-q, p).
        int32_t p = step(random), q = step(random);
        if (p == 0 && q == 0)
            p = 3;
        const double unit = std::sqrt(double(p * p + q * q));
        const int32_t along = std::max<int32_t>(2, int32_t(std::lround(scale(random) * 6 / unit)));
        const int32_t across = std::max<int32_t>(1, int32_t(std::lround(scale(random) * 3 / unit)));
        const Point origin{centre(random), centre(random)};
        const Point quad[4] = {origin,
                               {origin.x + along * p, origin.y + along * q},
                               {origin.x + along * p - across * q, origin.y + along * q + across * p},
                               {origin.x - across * q, origin.y + across * p}};
        bool inside = true;
        for (const Point& point : quad)
            inside = inside && point.x >= 1 && point.y >= 1 && point.x + 1 < size && point.y + 1 < size;
        if (!inside || along * unit < 24)
            continue;
        for (os::Canvas* canvas : {&ours, &peer})
            for (int32_t y = 0; y < size; ++y)
                std::memset(canvas->bitmap().rowBytes(y), 0, size_t(size) * 4);
        ours.fillConvex4Gradient(quad, ramp, corners, 0xF, 0, 0);
        cairoGradientFill(peer, quad, stops);

        const double mine = alphaSum(ours), theirs = alphaSum(peer);
        ourTotal += mine;
        peerTotal += theirs;
        // Thin slivers part further, as the solid bodies do.
        if (theirs >= 400) {
            EXPECT_NEAR(mine, theirs, theirs * 0.05) << "round " << round;
            worstShape = std::max(worstShape, std::abs(mine - theirs) / theirs);
            ++compared;
        }
        // Each pixel's colour is one cairo gives within a pixel of it: the two sample the same
        // gradient, ours from coordinates stepped along the traced sides, which may lie up to a
        // pixel from the exact centre.
        for (int32_t y = 1; y + 1 < size; ++y) {
            for (int32_t x = 1; x + 1 < size; ++x) {
                const uint32_t p = pixelAt(ours, x, y);
                const uint32_t alpha = p >> 24;
                if (alpha < 96)
                    continue;
                int nearest = 255;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const uint32_t q = pixelAt(peer, x + dx, y + dy);
                        if ((q >> 24) >= 96)
                            nearest = std::min(nearest, unpremultipliedDistance(p, q));
                    }
                if (alpha == 255) {
                    worstSolid = std::max(worstSolid, nearest);
                    EXPECT_LE(nearest, 4) << "round " << round << " at " << x << "," << y;
                } else {
                    worstFringe = std::max(worstFringe, nearest);
                    ++fringePixels;
                    EXPECT_LE(nearest, 8) << "round " << round << " at " << x << "," << y;
                }
            }
        }
    }
    EXPECT_NEAR(ourTotal, peerTotal, peerTotal * 0.02);
    EXPECT_GT(fringePixels, 1000);
    EXPECT_GT(compared, 50);
    std::printf("anti-aliased gradient quads: coverage ours / cairo %.4f, worst shape of 400 px or more %.3f (%d); worst channel distance "
                "%d inside, %d on %d fringe pixels\n",
                ourTotal / peerTotal, worstShape, compared, worstSolid, worstFringe, fringePixels);
}

}  // namespace convex_gradient_peer_test
