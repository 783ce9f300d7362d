/*
 * Pins down the pixel arithmetic of the scaled copy, alpha mask, translucent fill, darkening,
 * greying, contrast boost and keyed copy. The tests write raw values in the layout of a pixel
 * format, run the operation and read the stored values back, so that rounding and the spare bit 15
 * of RGB555 show up. Tables hold exact results; the scaled copy and the translucent fill are also
 * compared with pixman, within 2 levels per channel. Many expectations rely on a new bitmap or
 * canvas reading 0 everywhere.
 */
#include "gfx/Canvas.h"
#include "gfx/bitmap/PixelTraits.h"

#include "GfxTestSupport.h"

#include <gtest/gtest.h>
#include <pixman.h>

#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

using gfxtest::stored;

// Repeatable pseudo-random numbers: the caller's seed is advanced in place, wrapping modulo 2^32.
// The low 8 bits are dropped because they repeat with short periods in such a generator, which
// leaves a value below 2^24.
uint32_t nextValue(uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

// The value is in the bitmap's own layout, so red is 0xF800 in RGB565 and 0x7C00 in RGB555.
void setStored(os::Bitmap& bitmap, int32_t x, int32_t y, uint32_t value)
{
    bitmap.setPixelRaw(x, y, value);
}

// The result is signed so that two channels can be subtracted and passed to std::abs.
int channelOf(uint32_t pixel, int shift)
{
    return int(pixel >> shift & 0xFF);
}

// The 2 x 2 source of the worked example, per format: four distinct pixels.
struct ScaleCase {
    os::PixelFormat format;
    // The first digit is the row and the second the column: p01 lies at x = 1, y = 0.
    uint32_t p00, p01, p10, p11;
    // Expected centre pixel. The alpha byte is averaged like the colours: (255 + 128 + 64 + 0) / 4
    // = 111.75, cut to 0x6F.
    uint32_t middle;
};

TEST(ScaledCopyTest, TwoByTwoToThreeByThreeMeansTheMiddleAndKeepsTheCorners)
{
    // Middle = (sum of the four) x 128 x 128 >> 16 per channel, i.e. the truncated mean.
    const ScaleCase cases[] = {
        {os::format32, 0xFF000000, 0x80FF0000, 0x4000FF00, 0x000000FF, 0x6F3F3F3F},
        {os::format32, 0xFF102030, 0xFF112131, 0xFF122232, 0xFF132333, 0xFF112131},
        // RGB565 fields: (31,0,0) (0,63,0) (0,0,31) (31,63,31) -> (15, 31, 15)
        {os::format565, 0xF800, 0x07E0, 0x001F, 0xFFFF, (15u << 11) | (31u << 5) | 15u},
        // RGB555: bit 15 of the destination is kept (set beforehand below).
        {os::format555, 0x7C00, 0x03E0, 0x001F, 0x7FFF, 0x8000u | (15u << 10) | (15u << 5) | 15u},
    };
    for (const ScaleCase& c : cases) {
        os::Bitmap source(c.format, {2, 2});
        setStored(source, 0, 0, c.p00);
        setStored(source, 1, 0, c.p01);
        setStored(source, 0, 1, c.p10);
        setStored(source, 1, 1, c.p11);
        // The 3 x 3 result placed at (1, 1) leaves a frame one pixel wide, where a stray write
        // would show.
        os::Canvas canvas(c.format, 5, 5);
        if (c.format == os::format555)
            canvas.bitmap().fillRectRaw({0, 0, 5, 5}, 0x8000);
        source.copyScaledTo(canvas, 1, 1, 3, 3, 0, 0, 2, 2);
        // The RGB555 copy writes 15 bits and leaves bit 15 of the prefill, so the corner 0x7C00 is
        // read back as 0xFC00.
        uint32_t keep = c.format == os::format555 ? 0x8000 : 0;
        EXPECT_EQ(stored(canvas.bitmap(), 2, 2), c.middle) << c.format;
        EXPECT_EQ(stored(canvas.bitmap(), 1, 1), c.p00 | keep) << c.format;
        EXPECT_EQ(stored(canvas.bitmap(), 3, 1), c.p01 | keep) << c.format;
        EXPECT_EQ(stored(canvas.bitmap(), 1, 3), c.p10 | keep) << c.format;
        EXPECT_EQ(stored(canvas.bitmap(), 3, 3), c.p11 | keep) << c.format;
        // Nothing outside the destination rectangle.
        EXPECT_EQ(stored(canvas.bitmap(), 0, 0), keep) << c.format;
        EXPECT_EQ(stored(canvas.bitmap(), 4, 4), keep) << c.format;
    }
}

TEST(ScaledCopyTest, DegenerateSizesAndCrops)
{
    os::Bitmap source(os::format32, {10, 3});
    // Green holds 16 times the row and blue the column, so a copied pixel tells where it came
    // from: column 3 of row 2 is 0xFF002003.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 10; ++x)
            setStored(source, x, y, 0xFF000000u | uint32_t(y * 16) << 8 | uint32_t(x));

    // Width 1: every row samples column sourceX (rows are still stretched).
    {
        os::Canvas canvas(os::format32, 4, 6);
        // After the canvas come the destination x, y, width and height, then the same four for the
        // source. Here the source starts at column 3 and is 4 wide, and only column 3 may appear.
        source.copyScaledTo(canvas, 0, 0, 1, 5, 3, 0, 4, 3);
        for (int32_t y = 0; y < 5; ++y)
            EXPECT_EQ(stored(canvas.bitmap(), 0, y) & 0xFF, 3u) << y;
        // The last destination row falls on the last source row: row 2 gives green 2 * 16 = 0x20.
        EXPECT_EQ(stored(canvas.bitmap(), 0, 4), 0xFF002003u);
    }
    // 10 columns into 4: columns 0..3 copied unscaled (the source is cropped, not shrunk).
    {
        os::Canvas canvas(os::format32, 4, 6);
        // The height is still stretched from 3 rows to 6, so destination row 5 shows source row 2.
        source.copyScaledTo(canvas, 0, 0, 4, 6, 0, 0, 10, 3);
        for (int32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(stored(canvas.bitmap(), x, 0), 0xFF000000u | uint32_t(x)) << x;
            EXPECT_EQ(stored(canvas.bitmap(), x, 5), 0xFF002000u | uint32_t(x)) << x;
        }
    }
    // Nothing: sizes 0 or negative, formats that differ, a source rectangle wholly outside.
    struct Refused {
        // The source size stands before the source position here, the reverse of the call below.
        // With INT_MAX as the source y, adding the height 2 goes past int32_t, so the case also
        // covers extreme edges.
        int32_t w, h, sw, sh, sx, sy;
        os::PixelFormat format;
    } refused[] = {
        {0, 3, 2, 2, 0, 0, os::format32},   {3, -1, 2, 2, 0, 0, os::format32},
        {3, 3, 0, 2, 0, 0, os::format32},   {3, 3, 2, INT_MIN, 0, 0, os::format32},
        {3, 3, 2, 2, 0, 0, os::format565},  {3, 3, 2, 2, 10, 0, os::format32},
        {3, 3, 2, 2, -5, 0, os::format32},  {3, 3, 2, 2, 0, INT_MAX, os::format32},
    };
    for (const Refused& r : refused) {
        // The canvas takes the format of the case, which makes the RGB565 row the one with
        // differing formats. Source pixels have alpha 0xFF, so a single pixel written to a 32-bit
        // canvas breaks the all-zero check.
        os::Canvas canvas(r.format, 6, 6);
        source.copyScaledTo(canvas, 0, 0, r.w, r.h, r.sx, r.sy, r.sw, r.sh);
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 6; ++x)
                ASSERT_EQ(stored(canvas.bitmap(), x, y), 0u) << r.w << " " << r.sx;
    }
}

TEST(ScaledCopyTest, ClipsTheDestinationAndASourcePastItsBitmap)
{
    os::Bitmap source(os::format32, {2, 2});
    setStored(source, 0, 0, 0xFF0000FF);
    setStored(source, 1, 0, 0xFF00FF00);
    setStored(source, 0, 1, 0xFFFF0000);
    setStored(source, 1, 1, 0xFFFFFFFF);
    os::Canvas whole(os::format32, 8, 8);
    source.copyScaledTo(whole, 0, 0, 5, 5, 0, 0, 2, 2);
    // The same copy under a clip writes the same pixels inside it and none outside.
    os::Canvas clipped(os::format32, 8, 8);
    // Rectangles are left, top, right, bottom, with right and bottom exclusive: columns 1 to 3
    // from row 2 on. Clipping must not restart the sampling at the clip's corner, or the pixels
    // inside would differ from the whole copy.
    clipped.setClipRect({1, 2, 4, 8});
    source.copyScaledTo(clipped, 0, 0, 5, 5, 0, 0, 2, 2);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            bool inside = x >= 1 && x < 4 && y >= 2;
            EXPECT_EQ(stored(clipped.bitmap(), x, y), inside ? stored(whole.bitmap(), x, y) : 0u) << x << "," << y;
        }
    // A source rectangle reaching past the source is cut to it first: (0, 0, 2, 2) of a
    // 2 x 2 bitmap asked as 4 x 4 scales the same as asking for 2 x 2.
    os::Canvas past(os::format32, 8, 8);
    source.copyScaledTo(past, 0, 0, 5, 5, 0, 0, 4, 4);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            EXPECT_EQ(stored(past.bitmap(), x, y), stored(whole.bitmap(), x, y)) << x << "," << y;
    // Equal sizes are the plain copy, clip included.
    os::Canvas plain(os::format32, 4, 4);
    plain.setClipRect({1, 0, 4, 4});
    // The clip starts at column 1, so (0, 0) keeps its 0 while (1, 1) receives the white source
    // pixel.
    source.copyScaledTo(plain, 0, 0, 2, 2, 0, 0, 2, 2);
    EXPECT_EQ(stored(plain.bitmap(), 0, 0), 0u);
    EXPECT_EQ(stored(plain.bitmap(), 1, 1), 0xFFFFFFFFu);
}

// pixman's bilinear filter with the transform that puts the corner pixels on the corners.
void pixmanScale(const os::Bitmap& source, os::Bitmap& destination)
{
    // pixman works directly on the bitmaps' memory, so both must outlive the images. The
    // const_cast is there because the function takes a non-const pointer; the source is only read.
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, source.width(), source.height(),
                                                   const_cast<uint32_t*>(source.rowOf<uint32_t>(0)), source.stride());
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, destination.width(), destination.height(),
                                                   destination.rowOf<uint32_t>(0), destination.stride());
    // Source pixels per destination pixel, counted between the outer pixel centres. The
    // destination must be at least 2 pixels in each direction, or the divisor is 0.
    double sx = double(source.width() - 1) / (destination.width() - 1);
    double sy = double(source.height() - 1) / (destination.height() - 1);
    pixman_transform_t transform;
    pixman_transform_init_identity(&transform);
    transform.matrix[0][0] = pixman_double_to_fixed(sx);
    // pixman samples at pixel centres, and this offset makes the outer centres meet. For 2 pixels
    // into 3 the step is 0.5 and the offset 0.25, so the centres 0.5, 1.5 and 2.5 map to 0.5, 1.0
    // and 1.5: the first source centre, the midpoint and the second centre.
    transform.matrix[0][2] = pixman_double_to_fixed(0.5 * (1 - sx));
    transform.matrix[1][1] = pixman_double_to_fixed(sy);
    transform.matrix[1][2] = pixman_double_to_fixed(0.5 * (1 - sy));
    pixman_image_set_transform(src, &transform);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    // Padding repeats the edge pixels. Without it, a position rounded slightly past the last
    // centre would mix in transparent black.
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    // The SRC operator replaces the destination without blending, so the alpha byte arrives as
    // filtered and can be compared like the colours.
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, destination.width(),
                             destination.height());
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

TEST(ScaledCopyTest, EnlargementAgreesWithPixmanBilinear)
{
    struct Size {
        // Every case enlarges both directions, some by uneven ratios such as 7 to 31, and keeps
        // the destination sizes above 1 as pixmanScale needs.
        int32_t sw, sh, dw, dh;
    } sizes[] = {{2, 2, 3, 3}, {16, 9, 32, 18}, {7, 5, 31, 11}, {20, 20, 30, 30}, {3, 40, 50, 41}};
    // Picture-like content: neighbours differ by up to about 50 levels. (The two filters
    // quantise the sampling position differently, 8-bit against 7-bit fractions, so noise
    // of full contrast can differ by 3.)
    for (const Size& s : sizes) {
        os::Bitmap source(os::format32, {s.sw, s.sh});
        for (int32_t y = 0; y < s.sh; ++y)
            for (int32_t x = 0; x < s.sw; ++x) {
                // Values run from 0 to 254. Each channel gets its own frequencies, so channels
                // that were mixed up would not match by chance.
                auto wave = [&](double fx, double fy) { return uint32_t(127.5 + 127 * std::sin(fx * x + fy * y)); };
                setStored(source, x, y, wave(0.2, 0.05) << 24 | wave(0.4, 0.1) << 16 | wave(0.1, 0.3) << 8 | wave(0.25, 0.25));
            }
        os::Canvas ours(os::format32, s.dw, s.dh);
        source.copyScaledTo(ours, 0, 0, s.dw, s.dh, 0, 0, s.sw, s.sh);
        os::Bitmap peer(os::format32, {s.dw, s.dh});
        pixmanScale(source, peer);
        // Largest difference over all pixels and all four channels, so a failure reports one
        // number per size.
        int worst = 0;
        for (int32_t y = 0; y < s.dh; ++y)
            for (int32_t x = 0; x < s.dw; ++x)
                for (int shift = 0; shift < 32; shift += 8)
                    worst = std::max(worst, std::abs(channelOf(stored(ours.bitmap(), x, y), shift) -
                                                     channelOf(stored(peer, x, y), shift)));
        EXPECT_LE(worst, 2) << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh;
    }
}

TEST(AlphaMaskTest, MaskMeanBecomesPremultipliedAlpha)
{
    // The mean m of the mask's three colour channels becomes the alpha, and each canvas channel c
    // becomes c * m >> 8. A white mask has m = 255, so 128 turns into 128 * 255 >> 8 = 127, while
    // the alpha stays 255.
    struct Case {
        os::PixelFormat maskFormat;
        // Packed fields widen by a left shift without filling the low bits: white RGB565 gives
        // 248, 252 and 248, with mean 249, and white RGB555 gives 248 three times.
        uint32_t maskPixel;
        uint32_t canvasPixel;
        uint32_t expected;
    } cases[] = {
        {os::format32, 0xFFFFFFFF, 0xFF804020, 0xFF7F3F1F},  // white: c -> c - 1
        {os::format32, 0x00000000, 0xFF804020, 0x00000000},  // black: transparent black
        {os::format32, 0x00FF0000, 0xFFFFFFFF, 0x55545454},  // red: mean 85, channels 255 * 85 >> 8
        {os::format565, 0xFFFF, 0xFF000000 | 0xFF, 0xF90000F8},  // white 565 reads 249
        {os::format555, 0x7FFF, 0xFF000000 | 0xFF, 0xF80000F7},  // white 555 reads 248
    };
    for (const Case& c : cases) {
        os::Canvas canvas(os::format32, 3, 3);
        canvas.bitmap().fillRectRaw({0, 0, 3, 3}, c.canvasPixel);
        os::Bitmap mask(c.maskFormat, {3, 3});
        mask.fillRectRaw({0, 0, 3, 3}, c.maskPixel);
        EXPECT_TRUE(canvas.applyAlphaMask(mask));
        EXPECT_EQ(stored(canvas.bitmap(), 1, 1), c.expected) << c.maskFormat << " " << std::hex << c.maskPixel;
    }
}

TEST(AlphaMaskTest, ClipsToTheCanvasClipAndTheMaskAndRefusesWhatItCannotDo)
{
    os::Canvas canvas(os::format32, 6, 6);
    canvas.bitmap().fillRectRaw({0, 0, 6, 6}, 0xFFFFFFFF);
    canvas.setClipRect({0, 0, 6, 4});
    os::Bitmap mask(os::format32, {3, 3});  // black
    // The last two arguments name the mask pixel that lies on the rectangle's top left corner.
    // Mask column 1 lands on x = 2, so the mask ends after x = 3; its three rows would reach y =
    // 4, but the clip stops them after y = 3.
    EXPECT_TRUE(canvas.applyAlphaMask(mask, {2, 2, 6, 6}, 1, 0));
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            bool touched = x >= 2 && x < 4 && y >= 2 && y < 4;  // mask columns 1..2, rows 0..1
            EXPECT_EQ(stored(canvas.bitmap(), x, y), touched ? 0u : 0xFFFFFFFFu) << x << "," << y;
        }
    // A canvas that is not 32-bit is refused, as is a mask without a size or without a pixel
    // format.
    os::Canvas wide565(os::format565, 4, 4);
    EXPECT_FALSE(wide565.applyAlphaMask(mask));
    os::Bitmap invalid(os::format32);
    EXPECT_FALSE(canvas.applyAlphaMask(invalid));
    os::Bitmap noFormat(os::formatNone, {3, 3});
    EXPECT_FALSE(canvas.applyAlphaMask(noFormat));
    // An empty intersection also returns false: this rectangle misses the 6 x 6 canvas, and in the
    // next call mask column 3 lies past a mask 3 wide.
    EXPECT_FALSE(canvas.applyAlphaMask(mask, {10, 10, 20, 20}, 0, 0));
    EXPECT_FALSE(canvas.applyAlphaMask(mask, {0, 0, 3, 3}, 3, 0));
}

TEST(TranslucentFillTest, WorkedExamples)
{
    // Alpha 0 changes nothing; alpha 255 is the opaque fill.
    os::Canvas canvas(os::format32, 4, 4);
    canvas.bitmap().fillRectRaw({0, 0, 4, 4}, 0xFF204060);
    // The opacity is the top byte of the colour. With 0 there, the white in the lower bytes must
    // not show.
    canvas.fillRectAlpha({0, 0, 4, 4}, 0x00FFFFFF);
    EXPECT_EQ(stored(canvas.bitmap(), 1, 1), 0xFF204060u);
    canvas.fillRectAlpha({0, 0, 2, 4}, 0xFF123456);
    EXPECT_EQ(stored(canvas.bitmap(), 1, 1), 0xFF123456u);
    // 128 over an opaque pixel: the average, alpha 128.
    canvas.fillRectAlpha({2, 0, 4, 4}, 0x80FF0000);
    // Red: 32 + (255 - 32) * 128 / 256 = 143.5, cut to 0x8F. Green and blue are halved, 0x40 to
    // 0x20 and 0x60 to 0x30. The alpha stored is that of the fill, not the 0xFF that was there.
    EXPECT_EQ(stored(canvas.bitmap(), 2, 0), 0x808F2030u);
    // A transparent destination counts as black.
    os::Canvas clear(os::format32, 2, 2);
    clear.fillRectAlpha({0, 0, 2, 2}, 0x80FF8040);
    // Each channel is scaled by 128 / 256: 255 gives 127, 128 gives 64 and 64 gives 32.
    EXPECT_EQ(stored(clear.bitmap(), 0, 0), 0x807F4020u);
    // RGB565: a pixel equal to the colour is left as it is; others blend per field.
    os::Canvas c565(os::format565, 2, 1);
    c565.bitmap().setPixelRaw(0, 0, 0xF800);
    c565.bitmap().setPixelRaw(1, 0, 0x001F);
    c565.fillRectAlpha({0, 0, 2, 1}, 0x80FF0000);
    EXPECT_EQ(stored(c565.bitmap(), 0, 0), 0xF800u);
    // Red rises from 0 to 15 and blue falls from 31 to 15: 15 << 11 | 15 = 0x780F.
    EXPECT_EQ(stored(c565.bitmap(), 1, 0), 0x780Fu);
    // RGB555 drops bit 15 of the pixels it blends.
    os::Canvas c555(os::format555, 1, 1);
    c555.bitmap().setPixelRaw(0, 0, 0x801F);
    c555.fillRectAlpha({0, 0, 1, 1}, 0x80FF0000);
    // The same blend in 5-bit fields, 15 << 10 | 15 = 0x3C0F; keeping bit 15 would give 0xBC0F.
    EXPECT_EQ(stored(c555.bitmap(), 0, 0), 0x3C0Fu);
    // Clipped.
    os::Canvas clipped(os::format32, 4, 1);
    clipped.setClipRect({1, 0, 3, 1});
    // The rectangle overhangs the canvas on all sides, so the clip alone limits the fill to
    // columns 1 and 2. There 255 * 64 >> 8 = 63, or 0x3F.
    clipped.fillRectAlpha({-100, -100, 100, 100}, 0x40FFFFFF);
    EXPECT_EQ(stored(clipped.bitmap(), 0, 0), 0u);
    EXPECT_EQ(stored(clipped.bitmap(), 1, 0), 0x403F3F3Fu);
    EXPECT_EQ(stored(clipped.bitmap(), 3, 0), 0u);
}

TEST(TranslucentFillTest, AgreesWithPixmanOverOfASolidColour)
{
    uint32_t seed = 11;
    for (int round = 0; round < 200; ++round) {
        // Alpha runs from 1 to 254, leaving out 0 and 255, whose exact results the worked examples
        // check.
        uint32_t a = 1 + nextValue(seed) % 254;
        uint32_t colour = (a << 24) | (nextValue(seed) & 0xFFFFFF);
        bool transparent = round % 4 == 0;
        // The background is either fully transparent black or opaque. For both, the premultiplied
        // and the plain form are the same number, so one value can start both sides. The OR fills
        // the top byte that nextValue leaves at 0.
        uint32_t background = transparent ? 0 : (nextValue(seed) | 0xFF000000u);
        os::Canvas ours(os::format32, 2, 1);
        ours.bitmap().fillRectRaw({0, 0, 2, 1}, background);
        ours.fillRectAlpha({0, 0, 2, 1}, colour);
        uint32_t peerPixels[2] = {background, background};
        // The stride is in bytes: two pixels of 4 bytes. The image draws straight into peerPixels.
        pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, 2, 1, peerPixels, 8);
        // pixman's solid colours are premultiplied, like its pixels.
        pixman_color_t solid{uint16_t(((colour >> 16) & 0xFF) * a / 255 * 257),
                             uint16_t(((colour >> 8) & 0xFF) * a / 255 * 257), uint16_t((colour & 0xFF) * a / 255 * 257),
                             uint16_t(a * 257)};
        // The factor 257 widens 8 bits to pixman's 16, taking 255 to 65535. A channel of 200 at
        // alpha 128 becomes 200 * 128 / 255 = 100 and then 25700.
        pixman_image_t* src = pixman_image_create_solid_fill(&solid);
        // OVER adds the source to the background times (1 - source alpha), which suits the
        // premultiplied colour above.
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, 2, 1);
        pixman_image_unref(src);
        pixman_image_unref(dst);
        uint32_t got = stored(ours.bitmap(), 1, 0);
        // The colour channels always; the alpha byte only over a transparent pixel (over
        // an opaque one the fill stores its own opacity).
        for (int shift = 0; shift < (transparent ? 32 : 24); shift += 8)
            EXPECT_LE(std::abs(channelOf(got, shift) - channelOf(peerPixels[1], shift)), 2)
                << std::hex << colour << " over " << background << " shift " << std::dec << shift;
    }
}

TEST(ImageEffectsTest, WorkedExamples)
{
    struct Case {
        os::PixelFormat format;
        // Packed inputs are widened by shifting and narrowed again after the effect. Pure green in
        // RGB565 is 252, its grey 252 / 3 = 84, stored as 84 >> 3 = 10, 84 >> 2 = 21 and 10, which
        // is 0x52AA.
        uint32_t in;
        // Halving and greying keep the alpha of 32-bit pixels; the boost doubles it up to 255. The
        // boosted channel is 2 * c - m, limited to 0..255, where m is the grey less 32 but at
        // least 0. For (200, 100, 0) the grey is 100 and m = 68, giving 332, 132 and -68, stored
        // as 255, 132 and 0.
        uint32_t halved, grey, boosted;
    } cases[] = {
        {os::format32, 0xC8FFFFFF, 0xC87F7F7F, 0xC8FFFFFF, 0xFFFFFFFF},
        {os::format32, 0x64FF0000, 0x647F0000, 0x64555555, 0xC8FF0000},  // grey 85, boost m = 53
        {os::format32, 0xFFC86400, 0xFF643200, 0xFF646464, 0xFFFF8400},  // boost (255, 132, 0)
        {os::format32, 0x64141E28, 0x640A0F14, 0x641E1E1E, 0xC8283C50},  // boost (40, 60, 80), m = 0
        {os::format32, 0xFF808080, 0xFF404040, 0xFF808080, 0xFFA0A0A0},  // mid grey boosts to 160
        {os::format32, 0x00000000, 0x00000000, 0x00000000, 0x00000000},
        {os::format565, 0xFFFF, 0x7BEF, 0xFFDF, 0xFFFF},  // white reads 249 grey
        {os::format565, 0x07E0, 0x03E0, 0x52AA, 0x07E0},  // grey of pure green 84
        {os::format555, 0xFFFF, 0x3DEF, 0xFFFF, 0x7FFF},  // grey keeps bit 15, boost clears it
        {os::format555, 0x83E0, 0x01E0, 0xA94A, 0x03E0},
    };
    for (const Case& c : cases) {
        // Each effect gets its own canvas, since it changes the pixel in place and would otherwise
        // feed the next one.
        os::Canvas halve(c.format, 1, 1), grey(c.format, 1, 1), boost(c.format, 1, 1);
        for (os::Canvas* canvas : {&halve, &grey, &boost})
            canvas->bitmap().setPixelRaw(0, 0, c.in);
        // In RGB555 darkening also clears bit 15: 0xFFFF becomes 0x3DEF, 15 in each field.
        halve.darkenRect({0, 0, 1, 1});
        grey.makeGrey();
        boost.boostContrast();
        EXPECT_EQ(stored(halve.bitmap(), 0, 0), c.halved) << c.format << " " << std::hex << c.in;
        EXPECT_EQ(stored(grey.bitmap(), 0, 0), c.grey) << c.format << " " << std::hex << c.in;
        EXPECT_EQ(stored(boost.bitmap(), 0, 0), c.boosted) << c.format << " " << std::hex << c.in;
    }
}

TEST(ImageEffectsTest, GreyAndBoostIgnoreTheClipDarkenHonoursIt)
{
    os::Canvas canvas(os::format32, 4, 1);
    canvas.bitmap().fillRectRaw({0, 0, 4, 1}, 0xFFC86400);
    canvas.setClipRect({1, 0, 2, 1});
    // The rectangle covers the whole row, yet only column 1 lies inside the clip and is halved.
    canvas.darkenRect({-10, 0, 10, 1});
    EXPECT_EQ(stored(canvas.bitmap(), 0, 0), 0xFFC86400u);
    EXPECT_EQ(stored(canvas.bitmap(), 1, 0), 0xFF643200u);
    canvas.darkenRect({3, 0, 4, 1});  // outside the clip
    EXPECT_EQ(stored(canvas.bitmap(), 3, 0), 0xFFC86400u);
    canvas.boostContrast();
    // Column 3 is outside the clip and still holds the original colour, so this is the boost of
    // the undarkened pixel.
    EXPECT_EQ(stored(canvas.bitmap(), 3, 0), 0xFFFF8400u);
    canvas.makeGrey();
    // Column 0 was boosted to (255, 132, 0) first, and 387 / 3 = 129 = 0x81. Had the boost
    // respected the clip, the grey would be 0x64.
    EXPECT_EQ(stored(canvas.bitmap(), 0, 0), 0xFF818181u);
    // An invalid canvas does nothing.
    os::Canvas invalid(os::format32, 0, 0);
    invalid.makeGrey();
    invalid.boostContrast();
    invalid.darkenRect({0, 0, 1, 1});
    EXPECT_FALSE(invalid.isValid());
}

TEST(KeyedCopyTest, MagentaKeyWithAndWithoutItsAlpha)
{
    os::Bitmap strip(os::format32, {3, 1});
    // Both magenta pixels share the key's colour, but only the first also has its alpha. The green
    // one never matches.
    strip.setPixelRaw(0, 0, 0xFFFF00FF);
    strip.setPixelRaw(1, 0, 0x00FF00FF);
    strip.setPixelRaw(2, 0, 0xFF00FF00);
    struct Case {
        uint8_t ignoreAlpha;
        os::PixelFormat format;
        // 0x11 is the prefill, so it marks a pixel that was skipped as matching the key. With the
        // alpha compared, the second pixel is copied instead: unchanged in 32 bits, as 0x7C1F in
        // RGB555.
        uint32_t expected[3];
    } cases[] = {
        {1, os::format32, {0x11, 0x11, 0xFF00FF00}},
        {0, os::format32, {0x11, 0x00FF00FF, 0xFF00FF00}},
        {1, os::format565, {0x11, 0x11, 0x07E0}},
        {0, os::format555, {0x11, 0x7C1F, 0x03E0}},
    };
    for (const Case& c : cases) {
        os::Canvas canvas(c.format, 3, 1);
        canvas.bitmap().fillRectRaw({0, 0, 3, 1}, 0x11);
        // The arguments are the destination rectangle, the source position for its corner, the key
        // colour and whether the alpha is left out of the comparison.
        strip.keyedCopyTo(canvas, {0, 0, 3, 1}, {0, 0}, 0xFFFF00FF, c.ignoreAlpha);
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(stored(canvas.bitmap(), x, 0), c.expected[x]) << int(c.ignoreAlpha) << " " << c.format << " " << x;
    }
    // Only a 32-bit source is keyed.
    os::Bitmap source565(os::format565, {3, 1});
    os::Canvas canvas(os::format565, 3, 1);
    canvas.bitmap().fillRectRaw({0, 0, 3, 1}, 0x11);
    source565.keyedCopyTo(canvas, {0, 0, 3, 1}, {0, 0}, 0, 1);
    EXPECT_EQ(stored(canvas.bitmap(), 0, 0), 0x11u);
}

}
