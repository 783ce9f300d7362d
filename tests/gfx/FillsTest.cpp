/*
 * Checks the gradient, dither, frame and blur drawing of os::Canvas against values worked out by
 * hand and against other renderers. A test draws on a small canvas and reads raw pixels back
 * through stored(), while fillChannelOf() takes out one colour channel so that a small rounding
 * difference can be allowed. cairo supplies reference gradients in process. ImageMagick supplies
 * the reference blur through files in a temporary folder, and that test is skipped where convert
 * is missing. Several cases count on a fresh canvas holding zeros.
 */
#include "gfx/Canvas.h"
#include "gfx/bitmap/Random.h"
#include "gfx/codecs/BmpCodec.h"
#include "gfx/fills/GradientSpan.h"
#include "os/core/FastMath.h"

#include "GfxTestSupport.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace {

using gfxtest::stored;
using os::Rect;

// Shifts 16, 8 and 0 give red, green and blue, 24 the top byte. The result is signed, so two
// channels can be subtracted and passed to std::abs without wrapping round.
int fillChannelOf(uint32_t pixel, int shift)
{
    return int(pixel >> shift & 0xFF);
}

TEST(GradientRampTest, WorkedExamples)
{
    uint32_t ramp[8];
    // Entry i mixes at t = i * 1024 / 4, rounded down: 255 * 256 / 1024 = 63 and 255 * 512 / 1024
    // = 127. The last entry is the end colour itself, not the mix at t = 768, which would be 191.
    gfx::buildGradientRamp(ramp, 4, 0x00000000, 0x000000FF, 0, 4);
    EXPECT_EQ(ramp[0], 0u);
    EXPECT_EQ(ramp[1], 63u);
    EXPECT_EQ(ramp[2], 127u);
    EXPECT_EQ(ramp[3], 255u);
    // start 2, length 4 over 8 entries: 0..2 are A, 3 and 4 mix at t = 256 and 512, 5..7 B.
    gfx::buildGradientRamp(ramp, 8, 0xFF000000, 0x00FFFFFF, 2, 4);
    for (int i = 0; i <= 2; ++i)
        EXPECT_EQ(ramp[i], 0xFF000000u) << i;
    // Falling channels round down as well: a quarter of the way from 255 to 0 leaves 255 * 768 /
    // 1024 = 191 = 0xBF, while the rising ones reach 63 = 0x3F.
    EXPECT_EQ(ramp[3], 0xBF3F3F3Fu);
    EXPECT_EQ(ramp[4], 0x7F7F7F7Fu);
    for (int i = 5; i < 8; ++i)
        EXPECT_EQ(ramp[i], 0x00FFFFFFu) << i;
    // A negative length counts as the whole ramp; a part of it may be built alone.
    uint32_t whole[6], part[3];
    gfx::buildGradientRamp(whole, 6, 0x102030, 0xF0E0D0, 0, -1);
    // The last two arguments pick entries 2, 3 and 4 of the six, written from part[0] on. A ramp
    // worked out from the part's own length would fail the comparison with whole.
    gfx::buildGradientRamp(part, 6, 0x102030, 0xF0E0D0, 0, 6, 2, 3);
    EXPECT_EQ(part[0], whole[2]);
    EXPECT_EQ(part[2], whole[4]);
    EXPECT_EQ(whole[5], 0xF0E0D0u);
}

TEST(DitherTest, StaysWithinTheAmplitudeAndRepeatsForOneSeed)
{
    auto dithered = [](uint32_t seed, os::PixelFormat format) {
        auto canvas = std::make_unique<os::Canvas>(format, 30, 20);
        canvas->seedNoise(seed);
        canvas->fillRectDithered({0, 0, 30, 20}, 0x808080, 0x040404);
        return canvas;
    };
    auto a = dithered(99, os::format32);
    auto b = dithered(99, os::format32);
    auto c = dithered(100, os::format32);
    // One pixel is enough to set either flag, since two seeds may agree in places and the noise
    // may repeat the value of pixel (0, 0).
    bool differs = false, varies = false;
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x) {
            uint32_t p = stored(a->bitmap(), x, y);
            EXPECT_EQ(p, stored(b->bitmap(), x, y));
            differs = differs || p != stored(c->bitmap(), x, y);
            varies = varies || p != stored(a->bitmap(), 0, 0);
            EXPECT_EQ(p >> 24, 0u);
            for (int shift = 0; shift < 24; shift += 8) {
                // 0x80 with amplitude 4 runs from 0x7C to 0x84, both ends included.
                EXPECT_GE(fillChannelOf(p, shift), 0x7C);
                EXPECT_LE(fillChannelOf(p, shift), 0x84);
            }
        }
    EXPECT_TRUE(differs);
    EXPECT_TRUE(varies);
    // The noise index carries over: a second identical call gives other noise.
    os::Canvas twice(os::format32, 30, 1);
    twice.fillRectDithered({0, 0, 30, 1}, 0x808080, 0x101010);
    // The first row is copied out because the second fill overwrites it. No seed is set in
    // between, as the test is about the noise position the first fill leaves behind.
    std::vector<uint32_t> first;
    for (int32_t x = 0; x < 30; ++x)
        first.push_back(stored(twice.bitmap(), x, 0));
    twice.fillRectDithered({0, 0, 30, 1}, 0x808080, 0x101010);
    bool changed = false;
    for (int32_t x = 0; x < 30; ++x)
        changed = changed || first[size_t(x)] != stored(twice.bitmap(), x, 0);
    EXPECT_TRUE(changed);
    // 16-bit canvases store the noisy colour truncated; amplitude 0 is a plain fill.
    auto d565 = dithered(7, os::format565);
    EXPECT_NE(stored(d565->bitmap(), 0, 0), 0u);
    os::Canvas plain(os::format32, 4, 4);
    plain.fillRectDithered({0, 0, 4, 4}, 0x123456, 0);
    EXPECT_EQ(stored(plain.bitmap(), 3, 3), 0x123456u);
}

TEST(DitherTest, AmplitudesAbove127WrapAsSignedBytes)
{
    // The first table entry's blue offset from the generator's third draw (red, green,
    // blue, alpha per entry), stored as a signed byte.
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        os::NoiseRandom random(seed);
        random.next();
        random.next();
        int32_t r = random.next();
        int32_t offset = ((16383 - r) * 255) / 16383;
        // Offsets above 127 turn negative in the signed byte: 200 is 0xC8, read back as -56, so
        // the blue becomes 128 - 56 = 72, where adding 200 would have been clamped to 255.
        int32_t expected = std::clamp(0x80 + int32_t(int8_t(uint8_t(offset))), 0, 255);
        os::Canvas canvas(os::format32, 1, 1);
        canvas.seedNoise(seed);
        EXPECT_EQ(int32_t(canvas.noisyColour(0x808080, 0xFF) & 0xFF), expected) << seed << " offset " << offset;
    }
    // The largest amplitude word is accepted and stays in range.
    os::Canvas canvas(os::format32, 16, 16);
    // The rectangle overhangs the 16 x 16 canvas on all four sides, so cutting it to the canvas is
    // exercised together with the extreme amplitude.
    canvas.fillRectDithered({-5, -5, 100, 100}, 0x808080, 0xFFFFFFFF);
    EXPECT_TRUE(canvas.isValid());
}

// cairo's linear gradient from a at the top edge's pixel centre to b one rectangle below.
uint32_t cairoLinear(bool vertical, int32_t n, int32_t k, uint32_t a, uint32_t b)
{
    uint32_t pixels[1] = {0};
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, 1, 1, 4);
    cairo_t* cr = cairo_create(surface);
    // The surface is a single pixel with its centre at 0.5, so the gradient is moved instead of
    // the pixel: starting at 0.5 - k puts the centre k / n of the way along. For n = 76 and k = 19
    // that is a quarter of the way from a to b.
    double from = 0.5 - k, to = from + n;
    cairo_pattern_t* p = vertical ? cairo_pattern_create_linear(0, from, 0, to) : cairo_pattern_create_linear(from, 0, to, 0);
    auto rgb = [](uint32_t c, int shift) { return ((c >> shift) & 0xFF) / 255.0; };
    // The stops carry no alpha, so the top bytes of a and b are ignored here, and the comparison
    // with the canvas leaves the top byte out too.
    cairo_pattern_add_color_stop_rgb(p, 0, rgb(a, 16), rgb(a, 8), rgb(a, 0));
    cairo_pattern_add_color_stop_rgb(p, 1, rgb(b, 16), rgb(b, 8), rgb(b, 0));
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    // The surface draws straight into pixels, so it is destroyed, which completes its drawing,
    // before the value is read.
    return pixels[0];
}

TEST(GradientFillTest, LinearGradientsAgreeWithCairo)
{
    const uint32_t a = 0xFF20A0F0, b = 0xFFF01040;
    for (bool vertical : {true, false}) {
        os::Canvas canvas(os::format32, 90, 90);
        Rect rect{5, 7, 85, 83};
        if (vertical)
            canvas.fillGradientVertical(rect, a, b, 0, 0, -1);
        else
            canvas.fillGradientHorizontal(rect, a, b, 0, 0, -1);
        // The right and bottom edges are excluded: 83 - 7 = 76 rows and 85 - 5 = 80 columns.
        int32_t n = vertical ? 76 : 80;
        for (int32_t k = 0; k < n; ++k) {
            uint32_t ours = vertical ? stored(canvas.bitmap(), 40, 7 + k) : stored(canvas.bitmap(), 5 + k, 40);
            // The last entry is b itself.
            uint32_t peer = k == n - 1 ? b : cairoLinear(vertical, n, k, a, b);
            for (int shift = 0; shift < 24; shift += 8)
                EXPECT_LE(std::abs(fillChannelOf(ours, shift) - fillChannelOf(peer, shift)), 2) << vertical << " " << k;
        }
        EXPECT_EQ(stored(canvas.bitmap(), 4, 40), 0u);
    }
}

TEST(GradientFillTest, ClippedRectanglesRampOverTheVisiblePart)
{
    os::Canvas canvas(os::format32, 10, 20);
    canvas.setClipRect({0, 10, 10, 20});
    // The ramp starts at the clip edge: row 10 holds the pure first colour, not the half-way mix
    // it would get if the ramp ran over all 20 rows.
    canvas.fillGradientVertical({0, 0, 10, 20}, 0xFF000000, 0xFF0000FF, 0, 0, -1);
    EXPECT_EQ(stored(canvas.bitmap(), 3, 9), 0u);
    EXPECT_EQ(stored(canvas.bitmap(), 3, 10), 0xFF000000u);
    EXPECT_EQ(stored(canvas.bitmap(), 3, 19), 0xFF0000FFu);
    // Alpha bytes: interpolated on 32-bit canvases, dropped on 16-bit ones.
    os::Canvas alpha(os::format32, 1, 4);
    alpha.fillGradientVertical({0, 0, 1, 4}, 0x00000000, 0xFF000000, 0, 0, -1);
    EXPECT_EQ(stored(alpha.bitmap(), 0, 1), 0x3F000000u);
    os::Canvas c565(os::format565, 1, 4);
    c565.fillGradientVertical({0, 0, 1, 4}, 0x00000000, 0xFF0000FF, 0, 0, -1);
    // 63 is the blue of the mix at t = 256; RGB565 keeps its top five bits, 63 >> 3 = 7.
    EXPECT_EQ(stored(c565.bitmap(), 0, 1), 63u >> 3);
    // Equal colours: the plain fill, converted as 0x00RRGGBB.
    os::Canvas equal(os::format565, 2, 2);
    equal.fillGradientHorizontal({0, 0, 2, 2}, 0xFFFFFF, 0xFFFFFF, 0, 0, -1);
    EXPECT_EQ(stored(equal.bitmap(), 1, 1), 0xFFFFu);
}

TEST(GradientFillTest, RadialWorkedExamples)
{
    // Rim 10 pixels right of the centre: 10 entries, A at the centre, B from d2 = 81 on.
    os::Canvas canvas(os::format32, 40, 40);
    // The whole part of the distance picks the entry. (26, 26) has d2 = 36 + 36 = 72 and takes
    // ramp[8]: t = 8 * 1024 / 10 = 819 and 255 * 819 / 1024 = 203 = 0xCB.
    canvas.fillGradient({0, 0, 40, 40}, {20, 20}, {30, 20}, 0xFF000000, 0xFFFFFFFF, 0);
    EXPECT_EQ(stored(canvas.bitmap(), 20, 20), 0xFF000000u);
    EXPECT_EQ(stored(canvas.bitmap(), 29, 20), 0xFFFFFFFFu);   // d2 = 81
    EXPECT_EQ(stored(canvas.bitmap(), 26, 26), 0xFFCBCBCBu);   // d2 = 72: ramp[8], t = 819
    EXPECT_NE(stored(canvas.bitmap(), 26, 25), 0xFFFFFFFFu);   // d2 = 61: ramp[7]
    EXPECT_EQ(stored(canvas.bitmap(), 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(stored(canvas.bitmap(), 25, 20), 0xFF7F7F7Fu);   // ramp[5]: t = 512
    // Both points equal: radius 0 fills with B, nothing read outside the ramp.
    os::Canvas zero(os::format32, 8, 8);
    zero.fillGradient({0, 0, 8, 8}, {3, 3}, {3, 3}, 0xFF000000, 0xFF00FF00, 0);
    EXPECT_EQ(stored(zero.bitmap(), 3, 3), 0xFF00FF00u);
    EXPECT_EQ(stored(zero.bitmap(), 7, 7), 0xFF00FF00u);
    // A million pixels apart, at the edges of the coordinate range: no huge ramp.
    os::Canvas far(os::format32, 8, 8);
    far.fillGradient({0, 0, 8, 8}, {0, 0}, {1000000, 0}, 0xFF000000, 0xFFFFFFFF, 0);
    EXPECT_EQ(stored(far.bitmap(), 0, 0), 0xFF000000u);
    // INT_MAX - INT_MIN does not fit in a signed 32-bit value, and the sum of two such squares
    // passes 64 bits. Both colours are opaque, so the top byte must be 0xFF whichever entry is
    // picked.
    far.fillGradient({0, 0, 8, 8}, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, 0xFF000000, 0xFFFFFFFF, 0x10101010);
    far.fillGradient({0, 0, 8, 8}, {INT_MAX, INT_MIN}, {INT_MIN, INT_MAX}, 0xFF000000, 0xFFFFFFFF, 0);
    EXPECT_EQ(stored(far.bitmap(), 7, 7) >> 24, 0xFFu);
    // No gradient in progress: the span writer draws nothing.
    os::Canvas none(os::format32, 4, 1);
    none.fillGradientSpan(0, 3, 0);
    EXPECT_EQ(stored(none.bitmap(), 2, 0), 0u);
}

TEST(GradientFillTest, RadialAgreesWithCairoWithinOneRampEntry)
{
    const uint32_t a = 0xFF0040FF, b = 0xFFFF8000;
    const int32_t cx = 31, cy = 27;
    os::Canvas ours(os::format32, 64, 64);
    // The ramp length, the cairo radius and the d2 limit below all rest on this 22: 14 * 14 + 18 *
    // 18 = 520 lies between 22 * 22 = 484 and 23 * 23 = 529. A new rim point means changing them
    // together.
    ours.fillGradient({0, 0, 64, 64}, {cx, cy}, {cx + 14, cy + 18}, a, b, 0);  // isqrt(520) = 22
    ASSERT_EQ(os::isqrt(14 * 14 + 18 * 18), 22u);
    std::vector<uint32_t> ramp(22);
    gfx::buildGradientRamp(ramp.data(), 22, a, b, 0, 22);
    os::Canvas peer(os::format32, 64, 64);
    // cairo draws into the memory of peer with its stride, so stored() can read both pictures
    // alike. peer has to outlive the surface.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(peer.bitmap().pixels(), CAIRO_FORMAT_ARGB32, 64, 64,
                                                                   peer.stride());
    cairo_t* cr = cairo_create(surface);
    // Pixel centres lie at half coordinates in cairo, hence the 0.5. Past the radius a cairo
    // gradient repeats its last stop by default, which matches b outside the rim.
    cairo_pattern_t* p = cairo_pattern_create_radial(cx + 0.5, cy + 0.5, 0, cx + 0.5, cy + 0.5, 22);
    cairo_pattern_add_color_stop_rgb(p, 0, 0, 0x40 / 255.0, 1);
    cairo_pattern_add_color_stop_rgb(p, 1, 1, 0x80 / 255.0, 0);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            int64_t d2 = int64_t(x - cx) * (x - cx) + int64_t(y - cy) * (y - cy);
            int32_t k = std::min<int32_t>(int32_t(os::isqrt(uint32_t(d2))), 21);
            // cairo mixes at the exact distance, ours at its whole part, so the peer pixel may lie
            // between the neighbours of entry k. For d2 = 100, k = 10 and the bounds come from
            // ramp[9] and ramp[11]. Red rises while blue falls, so the bounds are sorted per
            // channel before being widened by 1.
            uint32_t lo = ramp[size_t(std::max(k - 1, 0))], hi = ramp[size_t(std::min(k + 1, 21))];
            uint32_t got = stored(peer.bitmap(), x, y);
            for (int shift = 0; shift < 24; shift += 8) {
                int l = std::min(fillChannelOf(lo, shift), fillChannelOf(hi, shift)) - 1;
                int h = std::max(fillChannelOf(lo, shift), fillChannelOf(hi, shift)) + 1;
                EXPECT_TRUE(fillChannelOf(got, shift) >= l && fillChannelOf(got, shift) <= h)
                    << x << "," << y << " shift " << shift;
            }
            EXPECT_EQ(stored(ours.bitmap(), x, y), d2 < 22 * 22 ? ramp[size_t(k)] : b) << x << "," << y;
        }
}

TEST(FrameTest, WorkedExamples)
{
    // Returns the canvas as text, '#' for a non-zero pixel, so shapes can be compared row by row.
    // The clip is set before drawing, since it has to limit the frame.
    auto frame = [](const Rect& rect, int32_t thickness, const Rect& clip = {0, 0, 30, 30}) {
        auto canvas = std::make_unique<os::Canvas>(os::format32, 30, 30);
        canvas->setClipRect(clip);
        canvas->drawFrame(rect, 0xFF0000, thickness);
        std::vector<std::string> rows;
        for (int32_t y = 0; y < 30; ++y) {
            std::string row;
            for (int32_t x = 0; x < 30; ++x)
                row += stored(canvas->bitmap(), x, y) ? '#' : '.';
            rows.push_back(row);
        }
        return rows;
    };
    auto thin = frame({10, 10, 20, 15}, 0);
    // substr(8, 14) shows columns 8 to 21, two beyond either side of the rectangle. Thickness 0
    // still gives a one-pixel frame, and row 15 is the excluded bottom edge.
    EXPECT_EQ(thin[10].substr(8, 14), "..##########..");
    EXPECT_EQ(thin[12].substr(8, 14), "..#........#..");
    EXPECT_EQ(thin[15].substr(8, 14), "..............");
    auto two = frame({10, 10, 20, 15}, 2);
    for (int y : {10, 11, 13, 14})
        EXPECT_EQ(two[size_t(y)].substr(10, 10), "##########") << y;
    EXPECT_EQ(two[12].substr(8, 14), "..##......##..");
    // The rectangle is 5 rows high, so at thickness 4 the top band, rows 10 to 13, already
    // overlaps the bottom one, rows 11 to 14, and the frame becomes solid. Larger values must end
    // in the same block.
    auto five = frame({10, 10, 20, 15}, 5);
    auto huge = frame({10, 10, 20, 15}, 1000000);
    auto four = frame({10, 10, 20, 15}, 4);
    for (int y = 10; y < 15; ++y) {
        EXPECT_EQ(five[size_t(y)].substr(10, 10), "##########") << y;
        EXPECT_EQ(huge[size_t(y)], five[size_t(y)]) << y;
        EXPECT_EQ(four[size_t(y)].substr(10, 10), "##########") << y;
    }
    // A rectangle past the clip is framed along the clip.
    auto clipped = frame({-5, -5, 50, 50}, 1, {0, 0, 20, 20});
    // Column 20 is the first one outside the clip and stays empty; the right side of the frame
    // moves in to column 19.
    EXPECT_EQ(clipped[0].substr(0, 21), "####################.");
    EXPECT_EQ(clipped[7].substr(0, 21), "#..................#.");
    EXPECT_EQ(clipped[19].substr(0, 21), "####################.");
    // Empty rectangles and negative thicknesses draw nothing.
    for (auto rows : {frame({5, 5, 5, 20}, 0), frame({5, 5, 5, 20}, 3), frame({5, 5, 9, 9}, -1)})
        for (const auto& row : rows)
            EXPECT_EQ(row, std::string(30, '.'));
}

TEST(BlurTest, WorkedExamples)
{
    // A single white pixel on black, radius 1 and centre weight 5: 191 after the vertical
    // pass, 143 after both, 23 at the direct and 3 at the diagonal neighbours.
    auto dot = [] {
        auto canvas = std::make_unique<os::Canvas>(os::format32, 9, 9);
        canvas->bitmap().fillRectRaw({0, 0, 9, 9}, 0xFF000000);
        canvas->bitmap().setPixelRaw(4, 4, 0xFFFFFFFF);
        return canvas;
    };
    auto vertical = dot();
    vertical->blurRect({0, 0, 9, 9}, 1, 0, 5);
    // The window of 3 plus the extra weight 5 gives the divisor 8: 255 * 6 / 8 = 191 = 0xBF in the
    // centre and 255 / 8 = 31 = 0x1F one row up.
    EXPECT_EQ(stored(vertical->bitmap(), 4, 4), 0xFFBFBFBFu);
    EXPECT_EQ(stored(vertical->bitmap(), 4, 3), 0xFF1F1F1Fu);
    auto both = dot();
    both->blurRect({0, 0, 9, 9}, 1, 1, 5);
    EXPECT_EQ(stored(both->bitmap(), 4, 4), 0xFF8F8F8Fu);
    // The two 23s arise differently: to the left the second pass takes 191 / 8, below it weighs
    // the 31 of the first pass, 31 * 6 / 8. The diagonal gets 31 / 8 = 3. Rounding down happens
    // after either pass, so merging the passes could change these values.
    EXPECT_EQ(stored(both->bitmap(), 3, 4), 0xFF171717u);
    EXPECT_EQ(stored(both->bitmap(), 4, 5), 0xFF171717u);
    EXPECT_EQ(stored(both->bitmap(), 3, 3), 0xFF030303u);
    EXPECT_EQ(stored(both->bitmap(), 2, 4), 0xFF000000u);
    // Radius 0 and weight 0 change nothing; a uniform area stays uniform; alpha is kept.
    auto same = dot();
    same->blurRect({0, 0, 9, 9}, 0, 0, 0);
    EXPECT_EQ(stored(same->bitmap(), 4, 4), 0xFFFFFFFFu);
    os::Canvas uniform(os::format32, 12, 12);
    uniform.bitmap().fillRectRaw({0, 0, 12, 12}, 0x40A0B0C0);
    uniform.blurRect({0, 0, 12, 12}, 2, 3, 3);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 12; ++x)
            ASSERT_EQ(stored(uniform.bitmap(), x, y), 0x40A0B0C0u);
    // RGB555 keeps bit 15; RGB565 filters its 6-bit green.
    os::Canvas c555(os::format555, 3, 1);
    c555.bitmap().setPixelRaw(0, 0, 0x8000);
    c555.bitmap().setPixelRaw(1, 0, 0xFFFF);
    c555.bitmap().setPixelRaw(2, 0, 0x0000);
    c555.blurRect({0, 0, 3, 1}, 0, 1, 5);
    EXPECT_EQ(stored(c555.bitmap(), 1, 0), 0x8000u | (23u << 10) | (23u << 5) | 23u);  // 31 * 6 / 8
    // Pixel 0 is repeated as its own left neighbour, so its colour comes from pixel 1 alone, 31 /
    // 8 = 3 per channel, while its bit 15 stays set.
    EXPECT_EQ(stored(c555.bitmap(), 0, 0), 0x8000u | (3u << 10) | (3u << 5) | 3u);
}

TEST(BlurTest, ClipBordersAreReadNotWrittenAndBitmapBordersRepeat)
{
    os::Canvas canvas(os::format32, 8, 8);
    canvas.bitmap().fillRectRaw({0, 0, 8, 8}, 0xFF000000);
    canvas.bitmap().fillRectRaw({0, 0, 8, 1}, 0xFFFFFFFF);  // the top row white
    canvas.bitmap().fillRectRaw({6, 0, 8, 8}, 0xFFFFFFFF);  // and the right columns
    canvas.setClipRect({0, 0, 6, 8});
    canvas.blurRect({-10, -10, 100, 100}, 1, 1, 5);
    // Columns 6 and 7 are outside the clip: read (they brighten column 5), never written.
    EXPECT_EQ(stored(canvas.bitmap(), 6, 4), 0xFFFFFFFFu);
    EXPECT_EQ(stored(canvas.bitmap(), 7, 7), 0xFFFFFFFFu);
    // White column 6 counts once in the window of column 5, giving 255 / 8 = 31 this far below the
    // white top row.
    EXPECT_GT(stored(canvas.bitmap(), 5, 4) & 0xFF, 0u);
    // The top row is repeated above itself: (255 + 255 + 0 + 5 x 255) / 8 down, then a
    // uniform row across.
    EXPECT_EQ(stored(canvas.bitmap(), 2, 0) & 0xFF, uint32_t((255 * 7) / 8));
    // Bad arguments do nothing.
    os::Canvas untouched(os::format32, 8, 8);
    untouched.bitmap().setPixelRaw(3, 3, 0xFFFFFFFF);
    untouched.blurRect({20, 20, 30, 30}, 1, 1, 5);
    untouched.blurRect({0, 0, 8, 8}, -1, 1, 5);
    untouched.blurRect({0, 0, 8, 8}, 1, 1, INT_MAX);
    untouched.blurRect({0, 0, 8, 8}, 40000, 1, 0);  // its table would pass 16 MiB
    EXPECT_EQ(stored(untouched.bitmap(), 3, 3), 0xFFFFFFFFu);
    // A large but accepted radius: the window of 20001 pixels spreads the lone white pixel so thin
    // that it has to lose brightness, unlike after the refused calls above.
    untouched.blurRect({0, 0, 8, 8}, 10000, 10000, 0);
    EXPECT_LT(stored(untouched.bitmap(), 3, 3) & 0xFF, 0xFFu);
}

// ImageMagick's convolution of a BMP with a one-dimensional kernel, read back as RGB.
std::vector<uint8_t> magickConvolve(const gfxtest::TempDir& dir, const os::Bitmap& bitmap, const std::string& kernel)
{
    gfxtest::StringOutputStream out;
    os::writeBmp(out, bitmap);
    gfxtest::writeFile(dir / "in.bmp", out.bytes());
    // The output is raw RGB, three bytes per pixel in row order without a header, so the caller
    // has to know the picture size. The next call with the same folder overwrites both files.
    gfxtest::run("convert " + gfxtest::quote(dir / "in.bmp") + " -alpha off -morphology Convolve " + gfxtest::quote(kernel) +
                 " -depth 8 rgb:" + gfxtest::quote(dir / "out.rgb"));
    std::string bytes = gfxtest::readFile(dir / "out.rgb");
    return {bytes.begin(), bytes.end()};
}

TEST(BlurTest, AgreesWithImageMagickConvolutionPassByPass)
{
    if (!gfxtest::onPath("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    gfxtest::TempDir dir;
    // The kernels restate radius and weight as fractions and must be changed with them. The
    // divisor is 2 * radius + 1 + weight, 8 in both cases; for radius 2 and weight 3 the centre is
    // (1 + 3) / 8 = 0.5 and a neighbour 1 / 8.
    struct Case {
        int32_t radius, weight;
        const char* vertical;
        const char* horizontal;
    } cases[] = {
        {1, 5, "1x3: 0.125,0.75,0.125", "3x1: 0.125,0.75,0.125"},  // the centre weighs 1 + 5
        {2, 3, "1x5: 0.125,0.125,0.5,0.125,0.125", "5x1: 0.125,0.125,0.5,0.125,0.125"},
    };
    uint32_t seed = 3;
    os::Bitmap source(os::format32, {37, 23});
    for (int32_t y = 0; y < 23; ++y)
        for (int32_t x = 0; x < 37; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The upper 24 bits of the seed become the colour, as the low bits of such a generator
            // repeat after short periods. The fixed starting seed gives the same picture on each
            // run.
            source.setPixelRaw(x, y, 0xFF000000u | (seed >> 8));
        }
    for (const Case& c : cases) {
        os::Canvas once(source);
        once.blurRect(once.bitmap().bounds(), c.radius, 0, c.weight);
        std::vector<uint8_t> peerOnce = magickConvolve(dir, source, c.vertical);
        os::Canvas twice(source);
        twice.blurRect(twice.bitmap().bounds(), c.radius, c.radius, c.weight);
        std::vector<uint8_t> peerTwice = magickConvolve(dir, once.bitmap(), c.horizontal);
        // The loops below index both vectors directly, so a missing or short output has to stop
        // the test here.
        ASSERT_EQ(peerOnce.size(), size_t(37 * 23 * 3));
        ASSERT_EQ(peerTwice.size(), size_t(37 * 23 * 3));
        int worstOnce = 0, worstTwice = 0;
        for (int32_t y = 0; y < 23; ++y)
            for (int32_t x = 0; x < 37; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    // Channels 0, 1 and 2 are red, green and blue in the raw output, at shifts 16,
                    // 8 and 0 in our pixels.
                    int shift = 16 - 8 * ch;
                    size_t i = size_t((y * 37 + x) * 3 + ch);
                    worstOnce = std::max(worstOnce, std::abs(fillChannelOf(stored(once.bitmap(), x, y), shift) - peerOnce[i]));
                    worstTwice = std::max(worstTwice, std::abs(fillChannelOf(stored(twice.bitmap(), x, y), shift) - peerTwice[i]));
                }
        // The second pass of ImageMagick starts from our first pass, so each is within 1.
        EXPECT_LE(worstOnce, 1) << c.radius;
        EXPECT_LE(worstTwice, 1) << c.radius;
    }
}

}
