/*
 * Checks gradient filling of convex shapes from the inside out: first the coordinates handed to a
 * shape's points, then the colour samplers and single-row fills, then whole shapes drawn through
 * the canvas. Coordinates u and v run from 0 to 65535; a sampler turns them into an 0xRRGGBB
 * colour, and the row fills step them along a span and store or blend the result. Whole shapes are
 * compared with a solid fill, with cairo, with a shifted copy of themselves, or with a snapshot
 * taken before drawing. The tests share no state, so their order does not matter.
 */
#include "gfx/Canvas.h"
#include "gfx/convex/EdgeList.h"
#include "gfx/convex/GradientRows.h"
#include "os/core/ColorGradient.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace convex_gradient_test {

using gfx::GradientPoint;
using gfx::Point;
using os::ColorGradient;

// The four corner entries name the points that take (0, 0), (65535, 0), (65535, 65535) and (0,
// 65535), in that order. Points between two named ones are spread evenly by their count, not by
// their distance, which is why no positions are passed in.
TEST(ConvexGradientTest, CornerAssignments)
{
    struct Case {
        uint32_t n;
        uint32_t corners[4];
        std::vector<GradientPoint> expected;
    };
    // When several corners name one point, the first of them decides its coordinates, but the walk
    // goes on from the last. With {0, 0, 3, 5}, point 0 keeps (0, 0), yet points 1 and 2 lie
    // between (65535, 0) and point 3 at (65535, 65535), so their v is 21845 and 43690. If all four
    // name the same point, every point gets (0, 0).
    const Case cases[] = {
        {4, {1, 2, 3, 0}, {{0, 65535}, {0, 0}, {65535, 0}, {65535, 65535}}},
        {4, {0, 1, 2, 3}, {{0, 0}, {65535, 0}, {65535, 65535}, {0, 65535}}},
        {4, {0, 2, 2, 3}, {{0, 0}, {32767, 0}, {65535, 0}, {0, 65535}}},
        {4, {0, 3, 3, 3}, {{0, 0}, {21845, 0}, {43690, 0}, {65535, 0}}},
        {4, {0, 0, 0, 0}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {5, {1, 2, 3, 0}, {{0, 65535}, {0, 0}, {65535, 0}, {65535, 65535}, {32767, 65535}}},
        {5, {0, 1, 2, 4}, {{0, 0}, {65535, 0}, {65535, 65535}, {32767, 65535}, {0, 65535}}},
        {5, {0, 0, 0, 0}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {7, {5, 6, 0, 1}, {{65535, 65535}, {0, 65535}, {0, 49152}, {0, 32768}, {0, 16384}, {0, 0}, {65535, 0}}},
        {7, {0, 2, 4, 6}, {{0, 0}, {32767, 0}, {65535, 0}, {65535, 32767}, {65535, 65535}, {32767, 65535}, {0, 65535}}},
        {7, {0, 1, 2, 4}, {{0, 0}, {65535, 0}, {65535, 65535}, {32767, 65535}, {0, 65535}, {0, 43690}, {0, 21845}}},
        {7, {0, 0, 3, 5}, {{0, 0}, {65535, 21845}, {65535, 43690}, {65535, 65535}, {32767, 65535}, {0, 65535}, {0, 32767}}},
        {7, {0, 1, 4, 5}, {{0, 0}, {65535, 0}, {65535, 21845}, {65535, 43690}, {65535, 65535}, {0, 65535}, {0, 32767}}},
    };
    for (const Case& c : cases) {
        GradientPoint out[7];
        // An assertion rather than an expectation, since on failure the loop below would compare
        // coordinates that may never have been written.
        ASSERT_TRUE(gfx::cornerCoordinates(c.corners, c.n, out));
        for (uint32_t i = 0; i < c.n; ++i) {
            EXPECT_EQ(out[i].u, c.expected[i].u) << c.n << " points, corners " << c.corners[0] << c.corners[1]
                                                 << c.corners[2] << c.corners[3] << ", point " << i;
            EXPECT_EQ(out[i].v, c.expected[i].v) << c.n << " points, point " << i;
        }
    }
    // Corner entries outside the points.
    const uint32_t bad[][4] = {{0, 1, 2, 7}, {255, 0, 1, 2}, {0, 1, 4, 3}};
    GradientPoint out[4];
    // Entries are indices, so with 4 points the largest valid one is 3. The third set has a 4,
    // just past the end, and the other two have values further out; one bad entry in any position
    // refuses the whole set.
    for (const auto& corners : bad)
        EXPECT_FALSE(gfx::cornerCoordinates(corners, 4, out));
}

TEST(ConvexGradientTest, SamplersAndPixels)
{
    // Black, grey (128) at split 32768, white: 64 at u 16384, the upper segment's start at
    // the split, and 254, one level short, at the end.
    ColorGradient::TwoStop ramp;
    // The lower segment climbs 128 levels over 32768 units of u, so u 16384 gives 64, or 0x40. The
    // split itself belongs to the upper segment, which starts exactly on the middle colour.
    ColorGradient::setTwoStop(ramp, 0x000000, 0x808080, 0xFFFFFF, 32768);
    const gfx::TwoStopSampler two{&ramp};
    EXPECT_EQ(two.colourAt(16384, 0), 0x404040u);
    EXPECT_EQ(two.colourAt(32768, 0), 0x808080u);
    EXPECT_EQ(two.colourAt(65535, 0), 0xFEFEFEu);
    // The two-stop form ignores v, so a large v at u 0 still gives the first colour.
    EXPECT_EQ(two.colourAt(0, 12345), 0x000000u);

    // Black, white, black: 0 at the ends, 254 just below the split, 255 at it.
    ColorGradient::TwoStop peak;
    ColorGradient::setTwoStop(peak, 0x000000, 0xFFFFFF, 0x000000, 32768);
    const gfx::TwoStopSampler bwb{&peak};
    EXPECT_EQ(bwb.colourAt(0, 0) & 255, 0u);
    // Halfway up the rise is 127.5 and is truncated to 127; u 49152, halfway down the fall, gives
    // the same level.
    EXPECT_EQ(bwb.colourAt(16384, 0) & 255, 127u);
    EXPECT_EQ(bwb.colourAt(32767, 0) & 255, 254u);
    EXPECT_EQ(bwb.colourAt(32768, 0) & 255, 255u);
    EXPECT_EQ(bwb.colourAt(49152, 0) & 255, 127u);
    EXPECT_EQ(bwb.colourAt(65535, 0) & 255, 0u);

    // The paired form mixes its two ramps by v; equal ramps give the two-stop colour.
    ColorGradient::Paired paired;
    // The first three colours are the ramp at v 0 and the next three the ramp at v 65535; both
    // share the one split. The second ramp is plain red, so a change in the red channel shows how
    // much of it was mixed in.
    ColorGradient::setPaired(paired, 0x000000, 0x808080, 0xFFFFFF, 0xFF0000, 0xFF0000, 0xFF0000, 32768);
    const gfx::PairedSampler four{&paired};
    EXPECT_EQ(four.colourAt(16384, 0), 0x404040u);
    // The largest v is 65535 out of 65536, so the second ramp never quite reaches full weight: 255
    // * 65535 / 65536 truncates to 254, or 0xFE. At v 32768 the same sum gives 127, or 0x7F.
    EXPECT_EQ(four.colourAt(16384, 65535), 0xFE0000u);
    EXPECT_EQ(four.colourAt(0, 32768), 0x7F0000u);
    ColorGradient::Paired same;
    ColorGradient::setPaired(same, 0x000000, 0x808080, 0xFFFFFF, 0x000000, 0x808080, 0xFFFFFF, 32768);
    // The values of u cover both ends and both sides of the split, where picking the wrong segment
    // would show. As the two ramps are equal, v must not change the colour at all.
    for (int32_t u : {0, 100, 32767, 32768, 60000, 65535})
        for (int32_t v : {0, 1000, 65535})
            EXPECT_EQ(gfx::PairedSampler{&same}.colourAt(u, v), two.colourAt(u, 0)) << u << " " << v;

    // Pixels: opaque 32-bit, truncated 16-bit.
    EXPECT_EQ(gfx::gradientPixel<gfx::Format32>(0x0F0F0F), 0xFF0F0F0Fu);
    // Channels are cut down by dropping low bits, not rounded. 0x0F keeps 1 of its 5-bit form and
    // 3 of its 6-bit form, so the pixel is 1 << 11 | 3 << 5 | 1 = 0x0861; with three 5-bit
    // channels it is 0x0421.
    EXPECT_EQ(gfx::gradientPixel<gfx::Format565>(0x0F0F0F), 0x0861u);
    EXPECT_EQ(gfx::gradientPixel<gfx::Format555>(0x0F0F0F), 0x0421u);
}

TEST(ConvexGradientTest, RowFillsKeepTheGradientUnderTheClip)
{
    // A row from x -5 to 40 with u from 0 to 45 * 1000: clipped at 0 and 30, each pixel
    // has the colour of its own u.
    ColorGradient::TwoStop ramp;
    ColorGradient::setTwoStop(ramp, 0x000000, 0x808080, 0xFFFFFF, 32768);
    os::Canvas canvas(os::format32, 40, 1);
    // The clip ends ten pixels before the canvas does, so a fill that stopped at the bitmap's edge
    // instead of the clip's would colour x 30 to 39 and fail.
    canvas.setClipRect(os::Rect{0, 0, 30, 1});
    gfx::ShapeRow row{&canvas, 0, canvas.bitmap().rowBytes(0), nullptr};
    gfx::SpanInterpolator span;
    // 45 columns share 45000 units, a step of exactly 1000 with no rounding. The row starts five
    // pixels left of the canvas, so the first visible pixel must have u 5000, not 0.
    span.init(-5, 40, 0, 45000, 0, 0);
    gfx::fillGradientRowFor<gfx::Format32, true>(row, span, gfx::TwoStopSampler{&ramp}, -5, 40);
    for (int32_t x = 0; x < 40; ++x) {
        // Pixels outside the clip keep the 0 they were created with, and drawn ones are opaque.
        const uint32_t expected = x < 30 ? 0xFF000000 | gfx::TwoStopSampler{&ramp}.colourAt((x + 5) * 1000, 0) : 0;
        EXPECT_EQ(canvas.pixels()[x], expected) << x;
    }

    // A coverage run over the outline colour gives the same whatever the pixel held.
    os::Canvas a(os::format565, 10, 1), b(os::format565, 10, 1);
    // One canvas starts at zero and the other white, so any use of the old pixel in the blend
    // would make them differ.
    b.fill(0xFFFFFF);
    for (os::Canvas* c : {&a, &b}) {
        gfx::ShapeRow target{c, 0, c->bitmap().rowBytes(0), nullptr};
        // The last template argument selects blending over the given outline pixel, here 0x1234,
        // instead of over what the canvas holds. Coverage starts at 40 and grows by 0x3000 / 256 =
        // 48 levels per pixel, so the run passes through partial values and ends at the ceiling of
        // 255.
        gfx::blendGradientRunFor<gfx::Format565, true, true>(target, span, gfx::TwoStopSampler{&ramp}, 1, 8, 40, 0x3000,
                                                             0x1234);
    }
    for (int32_t x = 1; x <= 8; ++x)
        EXPECT_EQ(reinterpret_cast<uint16_t*>(a.bitmap().rowBytes(0))[x],
                  reinterpret_cast<uint16_t*>(b.bitmap().rowBytes(0))[x]) << x;
}

TEST(ConvexGradientTest, CoverageRuns)
{
    ColorGradient::TwoStop flat;
    // Three equal colours make the sample the same at any u, so differences between pixels come
    // from coverage alone.
    ColorGradient::setTwoStop(flat, 0x80C040, 0x80C040, 0x80C040, 32768);
    const gfx::TwoStopSampler sampler{&flat};
    gfx::SpanInterpolator span;
    span.init(0, 9, 0, 0, 0, 0);
    // Over transparent pixels the alpha byte shows the coverage: a two-pixel run from 200
    // with step 0x3000 gives 200 and 248; with 0x8000 the second is clamped to 255.
    struct Case {
        int32_t step;
        uint32_t second;
    };
    // The step is in 1/256 of a coverage level: 0x3000 adds 48, giving 248, while 0x8000 adds 128,
    // and 328 would not fit in a byte. Without the clamp it would wrap to 72.
    for (const Case& c : {Case{0x3000, 248}, Case{0x8000, 255}}) {
        // A new canvas for each case, because the expected values hold only over pixels that are
        // still zero.
        os::Canvas canvas(os::format32, 10, 1);
        gfx::ShapeRow row{&canvas, 0, canvas.bitmap().rowBytes(0), nullptr};
        gfx::blendGradientRunFor<gfx::Format32, true, false>(row, span, sampler, 3, 4, 200, c.step, 0);
        EXPECT_EQ(canvas.pixels()[3] >> 24, 200u);
        EXPECT_EQ(canvas.pixels()[4] >> 24, c.second);
        // Each channel is scaled by coverage / 256 and truncated on its own: 0x80 gives 100, 0xC0
        // gives 150 and 0x40 gives 50.
        EXPECT_EQ(canvas.pixels()[3] & 0xFFFFFF, ((0x80 * 200) >> 8) << 16 | ((0xC0 * 200) >> 8) << 8 | (0x40 * 200) >> 8);
    }
    // Over an outline value of alpha 0, coverage 128 gives half the sample with alpha 128.
    os::Canvas canvas(os::format32, 10, 1);
    gfx::ShapeRow row{&canvas, 0, canvas.bitmap().rowBytes(0), nullptr};
    // The outline value is white with alpha 0, so if its colour leaked into the blend the channels
    // would rise well above the expected halves 0x40, 0x60 and 0x20.
    gfx::blendGradientRunFor<gfx::Format32, true, true>(row, span, sampler, 5, 5, 128, 0, 0x00FFFFFF);
    EXPECT_EQ(canvas.pixels()[5], 0x80406020u);
    // A run starting left of the clip: the first visible pixel has the coverage it would
    // have had.
    os::Canvas clipped(os::format32, 10, 1), whole(os::format32, 10, 1);
    clipped.setClipRect(os::Rect{4, 0, 10, 1});
    gfx::ShapeRow clippedRow{&clipped, 0, clipped.bitmap().rowBytes(0), nullptr};
    gfx::ShapeRow wholeRow{&whole, 0, whole.bitmap().rowBytes(0), nullptr};
    // The run begins at x 0 with coverage 20 and gains 24 levels per pixel, so at x 4, the first
    // one inside the clip, it must have reached 20 + 4 * 24 = 116. Restarting at 20 there would
    // shift the whole ramp.
    gfx::blendGradientRunFor<gfx::Format32, true, false>(clippedRow, span, sampler, 0, 8, 20, 0x1800, 0);
    // The reference run uses the form without clipping, which is allowed because x 0 to 8 lies
    // wholly inside this canvas.
    gfx::blendGradientRunFor<gfx::Format32, false, false>(wholeRow, span, sampler, 0, 8, 20, 0x1800, 0);
    for (int32_t x = 0; x < 10; ++x)
        EXPECT_EQ(clipped.pixels()[x], x < 4 ? 0u : whole.pixels()[x]) << x;
    // RGB565: a pixel already holding the sample is left alone at any coverage.
    os::Canvas sixteen(os::format565, 4, 1);
    // The pixel is preset to the sample already reduced to 16 bits. Blending a colour with itself
    // in reduced precision could lose a level to truncation, and this pins that it does not, even
    // at the low coverage of 40.
    const uint16_t sample = uint16_t(gfx::gradientPixel<gfx::Format565>(0x80C040));
    reinterpret_cast<uint16_t*>(sixteen.bitmap().rowBytes(0))[1] = sample;
    gfx::ShapeRow sixteenRow{&sixteen, 0, sixteen.bitmap().rowBytes(0), nullptr};
    gfx::blendGradientRunFor<gfx::Format565, true, false>(sixteenRow, span, sampler, 1, 1, 40, 0, 0);
    EXPECT_EQ(reinterpret_cast<uint16_t*>(sixteen.bitmap().rowBytes(0))[1], sample);
}

// Returns the whole stored word, alpha included, so callers can test opacity as well as colour. It
// reads four bytes per pixel, so the canvas must be 32-bit, and x and y are not checked.
uint32_t rgbAt(const os::Canvas& canvas, int32_t x, int32_t y)
{
    return reinterpret_cast<const uint32_t*>(canvas.bitmap().rowBytes(y))[x];
}

// Gives the largest difference over the three colour channels; the shifts stop at 16, so alpha is
// left out. For example 0x102030 against 0x122030 gives 2.
int channelDistance(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        worst = std::max(worst, std::abs(int(a >> shift & 255) - int(b >> shift & 255)));
    return worst;
}

// A gradient of one colour must cover and blend exactly like a solid fill, which ties the gradient
// paths to the solid ones in each pixel format, with and without smoothing, and for several
// outline widths.
TEST(ConvexGradientTest, EqualColoursDrawTheSolidShape)
{
    const Point quad[] = {{3, 2}, {27, 6}, {22, 25}, {4, 18}};
    const uint32_t corners[4] = {1, 2, 3, 0};
    ColorGradient::TwoStop flat;
    ColorGradient::setTwoStop(flat, 0x3060C0, 0x3060C0, 0x3060C0, 20000);
    ColorGradient::Paired flat2D;
    ColorGradient::setPaired(flat2D, 0x3060C0, 0x3060C0, 0x3060C0, 0x3060C0, 0x3060C0, 0x3060C0, 20000);
    for (os::PixelFormat format : {os::format32, os::format565, os::format555}) {
        for (bool smooth : {false, true}) {
            for (uint32_t width : {0u, 1u, 3u}) {
                os::Canvas solid(format, 32, 32), shaded(format, 32, 32), shaded2D(format, 32, 32);
                for (os::Canvas* c : {&solid, &shaded, &shaded2D}) {
                    // A non-zero background makes edge pixels depend on their coverage, so a
                    // difference in smoothing shows up and not just a difference in shape.
                    c->fill(0x102030);
                    c->setSmoothing(0, smooth, -1);
                }
                // The outline bits 0x5 pick alternate sides, so outlined and plain sides meet at
                // every corner of the quad.
                solid.fillConvex4(quad, 0x3060C0, 0x5, 0xE0E000, width);
                shaded.fillConvex4Gradient(quad, flat, corners, 0x5, 0xE0E000, width);
                shaded2D.fillConvex4Gradient2D(quad, flat2D, corners, 0x5, 0xE0E000, width);
                const int32_t bytes = format == os::format32 ? 4 : 2;
                for (int32_t y = 0; y < 32; ++y) {
                    for (int32_t x = 0; x < 32; ++x) {
                        // These start at zero because 16-bit formats fill just two of the four
                        // bytes, and g and g2 are compared as whole words.
                        uint32_t s = 0, g = 0, g2 = 0;
                        std::memcpy(&s, solid.bitmap().rowBytes(y) + x * bytes, size_t(bytes));
                        std::memcpy(&g, shaded.bitmap().rowBytes(y) + x * bytes, size_t(bytes));
                        std::memcpy(&g2, shaded2D.bitmap().rowBytes(y) + x * bytes, size_t(bytes));
                        // Against the solid fill the top byte of a 32-bit pixel is left out, so
                        // only colour has to match there. The two gradient forms must agree in
                        // alpha too.
                        const uint32_t rgb = format == os::format32 ? 0xFFFFFF : 0xFFFF;
                        EXPECT_EQ(s & rgb, g & rgb) << format << smooth << width << " at " << x << "," << y;
                        EXPECT_EQ(g, g2) << format << smooth << width << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(ConvexGradientTest, ShadingAgreesWithCairo)
{
    // A rectangle whose u runs along x (corners on points 0..3 in order): a three-stop
    // linear gradient within 2 levels; with the paired form, a bilinear mesh of the four
    // corner colours within 3.
    const Point rect[] = {{10, 10}, {110, 10}, {110, 60}, {10, 60}};
    const uint32_t corners[4] = {0, 1, 2, 3};
    os::Canvas ours(os::format32, 120, 70), theirs(os::format32, 120, 70);
    ColorGradient::TwoStop ramp;
    // The split 26214 is 0.4 of 65535, placed off centre so that swapped or mirrored segments
    // would not pass.
    ColorGradient::setTwoStop(ramp, 0x102030, 0xF08010, 0x20C0E0, 26214);
    ours.fillConvex4Gradient(rect, ramp, corners, 0, 0, 0);

    // Cairo draws straight into the memory of the second canvas, using its stride. That canvas
    // must therefore outlive the surface, which is destroyed at the end of the test.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(theirs.bitmap().pixels(), CAIRO_FORMAT_ARGB32, 120,
                                                                   70, theirs.stride());
    cairo_t* cr = cairo_create(surface);
    // Pixel 10 has u 0 and pixel 110 has u 65535, while cairo samples at pixel centres. Starting
    // and ending on the half pixel lines the two up; whole numbers would shift the ramp by half a
    // pixel.
    cairo_pattern_t* linear = cairo_pattern_create_linear(10.5, 0, 110.5, 0);
    cairo_pattern_add_color_stop_rgb(linear, 0, 0x10 / 255.0, 0x20 / 255.0, 0x30 / 255.0);
    cairo_pattern_add_color_stop_rgb(linear, 26214 / 65535.0, 0xF0 / 255.0, 0x80 / 255.0, 0x10 / 255.0);
    cairo_pattern_add_color_stop_rgb(linear, 1, 0x20 / 255.0, 0xC0 / 255.0, 0xE0 / 255.0);
    cairo_set_source(cr, linear);
    // Both end columns and rows belong to our shape, so x 10 to 110 is 101 pixels and y 10 to 60
    // is 51.
    cairo_rectangle(cr, 10, 10, 101, 51);
    cairo_fill(cr);
    // Cairo may hold back drawing, so it has to be flushed before the pixels are read directly.
    cairo_surface_flush(surface);
    int worst = 0;
    // The outermost ring of pixels is skipped, which keeps the comparison to shading and leaves
    // edge handling out of it.
    for (int32_t y = 11; y < 60; ++y)
        for (int32_t x = 11; x < 110; ++x)
            worst = std::max(worst, channelDistance(rgbAt(ours, x, y), rgbAt(theirs, x, y)));
    EXPECT_LE(worst, 2);
    cairo_pattern_destroy(linear);

    // Corner colours a (0, 0), b (1, 0), c (0, 1), d (1, 1) with the middle stops halfway.
    const uint32_t a = 0x2040A0, b = 0xE0C020, c = 0x10F040, d = 0xC02080;
    // Averages two colours channel by channel, rounding down, so no carry spills into a
    // neighbouring channel. For a and b it gives 0x808060.
    auto mid = [](uint32_t p, uint32_t q) {
        uint32_t out = 0;
        for (int shift = 0; shift <= 16; shift += 8)
            out |= (((p >> shift & 255) + (q >> shift & 255)) / 2) << shift;
        return out;
    };
    ColorGradient::Paired mesh;
    // A middle colour halfway between the ends, at a split halfway along, makes each ramp a single
    // straight gradient. That is needed for the comparison, as a four-colour mesh has no middle
    // stops.
    ColorGradient::setPaired(mesh, a, mid(a, b), b, c, mid(c, d), d, 32767);
    os::Canvas ours2D(os::format32, 120, 70);
    ours2D.fillConvex4Gradient2D(rect, mesh, corners, 0, 0, 0);
    cairo_pattern_t* patch = cairo_pattern_create_mesh();
    auto rgb = [](uint32_t colour, int shift) { return (colour >> shift & 255) / 255.0; };
    cairo_mesh_pattern_begin_patch(patch);
    cairo_mesh_pattern_move_to(patch, 10.5, 10.5);
    cairo_mesh_pattern_line_to(patch, 110.5, 10.5);
    cairo_mesh_pattern_line_to(patch, 110.5, 60.5);
    // Three lines are enough: ending the patch closes it with a fourth side back to the starting
    // point.
    cairo_mesh_pattern_line_to(patch, 10.5, 60.5);
    // The mesh numbers its corners around the outline, so d, at (1, 1), comes before c. The ramps
    // above list them row by row instead.
    const uint32_t cornerColours[4] = {a, b, d, c};
    for (unsigned i = 0; i < 4; ++i)
        cairo_mesh_pattern_set_corner_color_rgb(patch, i, rgb(cornerColours[i], 16), rgb(cornerColours[i], 8),
                                                rgb(cornerColours[i], 0));
    cairo_mesh_pattern_end_patch(patch);
    cairo_set_source(cr, patch);
    // This paints over the earlier linear gradient on the same surface. The patch is opaque and
    // covers the compared pixels, so nothing of the old picture is left in them.
    cairo_paint(cr);
    cairo_surface_flush(surface);
    worst = 0;
    for (int32_t y = 11; y < 60; ++y)
        for (int32_t x = 11; x < 110; ++x)
            worst = std::max(worst, channelDistance(rgbAt(ours2D, x, y), rgbAt(theirs, x, y)));
    EXPECT_LE(worst, 3);
    cairo_pattern_destroy(patch);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST(ConvexGradientTest, SetUpAndKeptBehaviour)
{
    ColorGradient::TwoStop ramp;
    ColorGradient::setTwoStop(ramp, 0x204060, 0xF08010, 0x20C0E0, 30000);
    const uint32_t corners[4] = {1, 2, 3, 0};

    // A quad larger than the bitmap is the crop of the same quad on a canvas that holds it,
    // within a level. The quad is a parallelogram whose sides meet the clip box in whole
    // points: its coordinates are affine, so the clip's new sides along the box carry them
    // exactly. (The clipper rounds other crossings to whole points but interpolates their
    // coordinates at the exact crossing.)
    const Point big[] = {{-30, -20}, {90, -20}, {100, 70}, {-20, 70}};
    // The copy is moved by 100 both ways, which puts it at x 70 to 200 and y 80 to 170, wholly
    // inside the 300 by 300 canvas, so it is drawn without being cut.
    std::vector<Point> moved(big, big + 4);
    for (Point& point : moved) {
        point.x += 100;
        point.y += 100;
    }
    os::Canvas small(os::format32, 48, 40), large(os::format32, 300, 300);
    small.fillConvex4Gradient(big, ramp, corners, 0xF, 0xE0E000, 2);
    large.fillConvex4Gradient(moved.data(), ramp, corners, 0xF, 0xE0E000, 2);
    int worst = 0;
    for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 48; ++x) {
            // The same offset of 100 finds the matching pixel on the large canvas.
            const int distance = channelDistance(rgbAt(small, x, y), rgbAt(large, x + 100, y + 100));
            worst = std::max(worst, distance);
        }
    }
    EXPECT_LE(worst, 1);
    EXPECT_EQ(rgbAt(small, 20, 20) >> 24, 255u); // opaque

    // A shape on one row takes the colour at u = 0, whatever the corners.
    const Point row[] = {{2, 3}, {9, 3}, {14, 3}, {5, 3}};
    os::Canvas line(os::format32, 16, 5);
    line.fillConvex4Gradient(row, ramp, corners, 0, 0, 0);
    // The points are out of order along the row; the filled part runs from the smallest x, 2, to
    // the largest, 14, both included.
    for (int32_t x = 2; x <= 14; ++x)
        EXPECT_EQ(rgbAt(line, x, 3), 0xFF204060u) << x;

    // Gradient shapes neither read nor set the masks, and leave the pen colour alone.
    os::Canvas masked(os::format32, 32, 32), plain(os::format32, 32, 32);
    const Point left[] = {{0, 0}, {15, 0}, {15, 31}, {0, 31}};
    masked.setMaskMode(1);
    // Drawn in mask mode 1, this solid shape marks columns 0 to 15 in the first mask. The plain
    // canvas gets the same shape so that both start from the same pixels.
    masked.fillConvex4(left, 0x808080, 0, 0, 0);
    plain.fillConvex4(left, 0x808080, 0, 0, 0);
    masked.setMaskMode(2);
    masked.setPenPixel(0x1234);
    const Point quad[] = {{3, 2}, {27, 6}, {22, 25}, {4, 18}};
    // The quad spans x 3 to 27 and so crosses the mask's edge at 16. Obeying the mask would make
    // the canvases differ on one side, and writing it would set bits from column 16 on.
    masked.fillConvex4Gradient(quad, ramp, corners, 0xF, 0xE0E000, 3);
    plain.fillConvex4Gradient(quad, ramp, corners, 0xF, 0xE0E000, 3);
    EXPECT_EQ(masked.penColour(), 0x1234u);
    for (int32_t y = 0; y < 32; ++y) {
        for (int32_t x = 0; x < 32; ++x) {
            EXPECT_EQ(rgbAt(masked, x, y), rgbAt(plain, x, y)) << x << "," << y;
            EXPECT_EQ(masked.coverageMask1().isSet(x, y), x < 16) << x << "," << y;
        }
    }

    // Counter-clockwise points are drawn too, over the same pixels.
    const Point back[] = {quad[3], quad[2], quad[1], quad[0]};
    os::Canvas forward(os::format32, 32, 32), backward(os::format32, 32, 32);
    forward.fillConvex4Gradient(quad, ramp, corners, 0, 0, 0);
    backward.fillConvex4Gradient(back, ramp, corners, 0, 0, 0);
    int32_t painted = 0;
    for (int32_t y = 0; y < 32; ++y) {
        for (int32_t x = 0; x < 32; ++x) {
            painted += rgbAt(forward, x, y) != 0;
            EXPECT_EQ(rgbAt(forward, x, y) != 0, rgbAt(backward, x, y) != 0) << x << "," << y;
        }
    }
    // Guards against both canvases staying empty, which would also make them equal. The quad's
    // area is about 378 pixels, so 200 is a loose floor.
    EXPECT_GT(painted, 200);
}

TEST(ConvexGradientTest, BadInputStaysInsideTheClip)
{
    // Every shape has seven points, so the calls for four and five points can use the same arrays
    // and read just the front of them. The list has a single point, a straight line, crossing
    // sides, coordinates far outside the canvas, the limits of int, and one ordinary shape.
    const std::vector<std::vector<Point>> shapes = {
        {{5, 5}, {5, 5}, {5, 5}, {5, 5}, {5, 5}, {5, 5}, {5, 5}},
        {{0, 0}, {10, 10}, {20, 20}, {30, 30}, {40, 40}, {50, 50}, {60, 60}},
        {{0, 0}, {30, 30}, {30, 0}, {0, 30}, {15, 15}, {40, 3}, {-5, 20}},
        {{-1000000, -1000000}, {1000000, -999000}, {999000, 1000000}, {-1000000, 999000}, {-1000000, 0}, {0, 5}, {3, 3}},
        {{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}, {0, INT_MAX}, {0, 0}, {1, 1}},
        {{30, 10}, {10, 10}, {12, 28}, {28, 30}, {35, 20}, {34, 15}, {32, 12}},
    };
    // The entries 7 and 255 lie outside even the largest shape, and the other sets cover repeated
    // and reversed corners.
    const uint32_t cornerSets[][4] = {{0, 1, 2, 3}, {7, 0, 1, 2}, {255, 255, 255, 255}, {2, 2, 2, 2}, {3, 2, 1, 0}};
    // At a split of 0 or 65535 one of the two segments has no length or next to none, so dividing
    // by it is the case to watch.
    const uint32_t splits[] = {0, 1, 65534, 65535};
    // The last two widths are -1 and -2 when read as signed numbers.
    const uint32_t widths[] = {0, 1, 3, 0xFFFFFFFF, 0xFFFFFFFE};
    for (os::PixelFormat format : {os::format32, os::format565, os::format555}) {
        for (bool smooth : {false, true}) {
            os::Canvas canvas(format, 40, 40);
            canvas.fill(0x5A5A5A);
            canvas.setSmoothing(0, smooth, -1);
            canvas.setClipRect(os::Rect{4, 6, 33, 31});
            // Taken after the fill and before any shape, so it holds the untouched background. It
            // copies whole rows by stride, which lets the check below use the same byte offsets.
            const std::vector<uint8_t> before(canvas.bitmap().pixels(),
                                              canvas.bitmap().pixels() + size_t(canvas.stride()) * 40);
            for (uint32_t split : splits) {
                ColorGradient::TwoStop ramp;
                ColorGradient::setTwoStop(ramp, 0xFF102030, 0x80F08010, 0x20C0E0, split);
                ColorGradient::Paired paired;
                ColorGradient::setPaired(paired, 0xFF102030, 0x80F08010, 0x20C0E0, 0, 0xFFFFFFFF, 0x123456, split);
                for (const std::vector<Point>& shape : shapes) {
                    for (const auto& corners : cornerSets) {
                        for (uint32_t width : widths) {
                            // For four points 0xFF also sets outline bits that belong to no side.
                            canvas.fillConvex4Gradient(shape.data(), ramp, corners, 0xFF, 0xE0E000, width);
                            canvas.fillConvex5Gradient(shape.data(), ramp, corners, 0x15, 0xE0E000, width);
                            canvas.fillConvex4Gradient2D(shape.data(), paired, corners, 0xF, 0xE0E000, width);
                            canvas.fillConvex5Gradient2D(shape.data(), paired, corners, 0x1F, 0xE0E000, width);
                            canvas.fillConvex7Gradient2D(shape.data(), paired, corners, 0x7F, 0xE0E000, width);
                        }
                    }
                }
            }
            const int32_t bytes = format == os::format32 ? 4 : 2;
            for (int32_t y = 0; y < 40; ++y) {
                for (int32_t x = 0; x < 40; ++x) {
                    // The clip's right and bottom limits are exclusive: x 4 to 32 and y 6 to 30
                    // may change. All 3000 calls on this canvas add up before this one check, so a
                    // stray write by any of them is caught unless a later one restores the pixel.
                    if (x < 4 || x >= 33 || y < 6 || y >= 31) {
                        const size_t at = size_t(y) * size_t(canvas.stride()) + size_t(x * bytes);
                        ASSERT_EQ(std::memcmp(canvas.bitmap().pixels() + at, before.data() + at, size_t(bytes)), 0)
                            << x << "," << y;
                    }
                }
            }
        }
    }
}

}  // namespace convex_gradient_test
