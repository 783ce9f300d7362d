/*
 * Checks os::blendBlit, which draws a bitmap onto a canvas with a constant alpha, per-pixel alpha
 * or both, against three references. Random images go through both blendBlit and pixman, and the
 * results are compared field by field within a tolerance. Hand-worked pixels pin exact values, and
 * a small formula inside the cache test predicts the scaled per-pixel blend. The remaining tests
 * cover the return value, clipping and inputs that must leave the canvas alone. The random helpers
 * carry their state in a seed passed by the caller, so each image is reproducible.
 */
#include "gfx/bitmap/BlendBlit.h"

#include "gfx/Canvas.h"
#include "gfx/bitmap/PixelTraits.h"

#include "GfxTestSupport.h"

#include <gtest/gtest.h>
#include <pixman.h>

#include <climits>
#include <cstdlib>

namespace {

using gfxtest::stored;

// Advances the caller's seed, wrapping modulo 2^32, and returns its upper 24 bits, since the low
// bits of such a generator repeat with short periods. The top byte of the result is therefore
// always 0, and callers that need alpha must add it.
uint32_t nextRandom(uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

// A premultiplied 32-bit pixel; alpha 0 and 255 come up often, and runs repeat so that
// the result cache is used.
uint32_t premultiplied(uint32_t& seed)
{
    uint32_t r = nextRandom(seed);
    // The low three bits choose the case: one value in eight gives alpha 0, one gives 255, and the
    // rest take alpha from bits 4 to 11, clear of the bits used for the choice.
    uint32_t a = (r & 7) == 0 ? 0 : (r & 7) == 1 ? 255 : (r >> 4) & 0xFF;
    // The remainder lies between 0 and a, which keeps each colour no larger than its alpha, as
    // premultiplied pixels require. With alpha 64, a draw of 200 becomes 200 % 65 = 5.
    auto channel = [&](uint32_t v) { return a == 0 ? 0 : (v % (a + 1)); };
    return (a << 24) | (channel(nextRandom(seed)) << 16) | (channel(nextRandom(seed)) << 8) | channel(nextRandom(seed));
}

void fillRandom(os::Bitmap& bitmap, uint32_t seed, bool premultiply)
{
    for (int32_t y = 0; y < bitmap.height(); ++y) {
        for (int32_t x = 0; x < bitmap.width(); ++x) {
            uint32_t p = premultiply ? premultiplied(seed) : nextRandom(seed) | 0xFF000000u;
            // Each fourth row repeats its first pixel all the way across. The value read back is
            // already in the bitmap's own format, so it must skip the conversion in the next
            // branch.
            if (y % 4 == 3 && x > 0)
                p = stored(bitmap, x - 1, y);  // flat runs
            else if (bitmap.format() != os::format32)
                p = bitmap.format() == os::format565 ? os::pixel32To565(p) : os::pixel32To555(p);
            bitmap.setPixelRaw(x, y, p);
        }
    }
}

pixman_format_code_t pixmanFormat(os::PixelFormat format, bool alpha)
{
    // The alpha choice matters for 32-bit pixels alone; x8r8g8b8 makes pixman ignore the top byte
    // and treat the pixel as opaque.
    return format == os::format32 ? (alpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8)
           : format == os::format565 ? PIXMAN_r5g6b5
                                     : PIXMAN_x1r5g5b5;
}

// The source as the peer sees it: 32-bit pixels as converted by our table (so that the
// comparison is of the blend, not of the peer's bit replication).
os::Bitmap as32(const os::Bitmap& source)
{
    os::Bitmap out(os::format32, {source.width(), source.height()});
    for (int32_t y = 0; y < source.height(); ++y)
        for (int32_t x = 0; x < source.width(); ++x)
            out.setPixelRaw(x, y, source.pixelRGB(x, y));
    return out;
}

// The four ways of blending, named by where alpha comes from: nowhere, the constant, the source
// pixel, or the source pixel times the constant.
enum class Path { copy, constant, sourceAlpha, scaledSourceAlpha };

void peerComposite(Path path, const os::Bitmap& source, os::Bitmap& destination, int32_t x, int32_t y, uint32_t a)
{
    // pixman works directly on the memory it is given, so this copy has to outlive the image made
    // from it below.
    os::Bitmap source32 = as32(source);
    bool sourceAlpha = path == Path::sourceAlpha || path == Path::scaledSourceAlpha;
    pixman_image_t* src = pixman_image_create_bits(pixmanFormat(os::format32, sourceAlpha), source32.width(),
                                                   source32.height(), reinterpret_cast<uint32_t*>(source32.pixels()),
                                                   source32.stride());
    pixman_image_t* dst = pixman_image_create_bits(pixmanFormat(destination.format(), true), destination.width(),
                                                   destination.height(),
                                                   reinterpret_cast<uint32_t*>(destination.pixels()), destination.stride());
    // Multiplying by 257 stretches 0..255 onto pixman's 0..65535 exactly: 255 * 257 = 65535. The
    // colour channels stay 0 because only the mask's alpha scales the source.
    pixman_color_t colour{0, 0, 0, uint16_t(a * 257)};
    pixman_image_t* mask = path == Path::constant || path == Path::scaledSourceAlpha ? pixman_image_create_solid_fill(&colour) : nullptr;
    // SRC replaces the destination, while OVER adds the source to what its alpha, already scaled
    // by the mask, lets through.
    pixman_op_t op = path == Path::copy ? PIXMAN_OP_SRC : PIXMAN_OP_OVER;
    pixman_image_composite32(op, src, mask, dst, 0, 0, 0, 0, x, y, source.width(), source.height());
    if (mask)
        pixman_image_unref(mask);
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

::testing::AssertionResult closeEnough(os::PixelFormat format, uint32_t ours, uint32_t peer, int tolerance)
{
    // Splits a pixel into alpha, red, green and blue. The 16-bit formats report alpha as 0, so bit
    // 15 of a 555 pixel does not take part in the comparison.
    auto fields = [format](uint32_t p) {
        if (format == os::format32)
            return std::array<int, 4>{int(p >> 24), int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
        if (format == os::format565)
            return std::array<int, 4>{0, int(p >> 11 & 0x1F), int(p >> 5 & 0x3F), int(p & 0x1F)};
        return std::array<int, 4>{0, int(p >> 10 & 0x1F), int(p >> 5 & 0x1F), int(p & 0x1F)};
    };
    auto a = fields(ours), b = fields(peer);
    // The peer widens 16-bit destinations with replication: one step of the field apart.
    int allowed = format == os::format32 ? tolerance : (tolerance ? 1 : 0);
    // With tolerance 2, a five-bit red of 16 matches 17 but not 18, whereas in 32 bits 16 matches
    // 18. A tolerance of 0 stays exact in all formats.
    for (int i = 0; i < 4; ++i)
        if (std::abs(a[i] - b[i]) > allowed)
            return ::testing::AssertionFailure() << std::hex << "ours " << ours << " peer " << peer;
    return ::testing::AssertionSuccess();
}

TEST(BlendBlitTest, EveryPathAndFormatPairMatchesThePeer)
{
    const os::PixelFormat formats[] = {os::format32, os::format565, os::format555};
    struct PathCase {
        Path path;
        uint32_t alpha;
        bool useSourceAlpha;
        int tolerance;
    } paths[] = {
        {Path::copy, 255, false, 0},
        {Path::constant, 100, false, 2},
        {Path::constant, 200, false, 2},
        {Path::sourceAlpha, 255, true, 2},
        {Path::scaledSourceAlpha, 77, true, 2},
    };
    for (const PathCase& p : paths) {
        for (os::PixelFormat from : formats) {
            for (os::PixelFormat to : formats) {
                bool perPixel = p.useSourceAlpha;
                os::Bitmap source(from, {17, 13});
                // Without per-pixel alpha the source is filled with alpha 255, so the plain copy
                // can be compared exactly, top byte included.
                fillRandom(source, 7 + from, perPixel);
                os::Canvas canvas(to, 24, 20);
                fillRandom(canvas.bitmap(), 99 + to, to == os::format32);
                // Copied before the blend so that both sides start from the same background. The
                // 17 x 13 block at (3, 2) ends at column 20 and row 15 of a 24 x 20 canvas, which
                // leaves a border on all sides to reveal stray writes.
                os::Bitmap expected(canvas.bitmap());
                int32_t result = os::blendBlit(source, canvas, 3, 2, 17, 13, 0, 0,
                                               os::blendOptions(uint8_t(p.alpha), p.useSourceAlpha));
                // The result is 1 even when a 16-bit source makes a per-pixel request draw
                // nothing, so it does not tell whether pixels changed.
                EXPECT_EQ(result, 1);
                // A per-pixel request needs a 32-bit source: nothing is drawn otherwise.
                if (!perPixel || from == os::format32)
                    peerComposite(p.path, source, expected, 3, 2, p.alpha);
                for (int32_t y = 0; y < 20; ++y)
                    for (int32_t x = 0; x < 24; ++x)
                        ASSERT_TRUE(closeEnough(to, stored(canvas.bitmap(), x, y), stored(expected, x, y), p.tolerance))
                            << int(p.path) << " " << from << "->" << to << " at " << x << "," << y;
            }
        }
    }
}

TEST(BlendBlitTest, WorkedExamples)
{
    os::Bitmap red(os::format32, {1, 1});
    red.setPixelRaw(0, 0, 0x00FF0000);
    os::Canvas clear(os::format32, 1, 1);
    clear.bitmap().setPixelRaw(0, 0, 0);
    // Without the per-pixel flag the source's zero top byte is not read as transparency. Red is
    // 255 * 128 / 256 = 127.5, cut to 0x7F, while alpha comes out as 128, or 0x80.
    os::blendBlit(red, clear, 0, 0, 1, 1, 0, 0, os::blendOptions(128, false));
    EXPECT_EQ(stored(clear.bitmap(), 0, 0), 0x807F0000u);

    os::Bitmap half(os::format32, {1, 1});
    half.setPixelRaw(0, 0, 0x80800000);
    os::Canvas white(os::format32, 1, 1);
    white.bitmap().setPixelRaw(0, 0, 0xFFFFFFFF);
    // The source is premultiplied, so its red is added as it stands: 128 + 127 = 255. Green and
    // blue keep 255 * (255 - 128) / 255 = 127, or 0x7F.
    os::blendBlit(half, white, 0, 0, 1, 1, 0, 0, os::blendOptions(255, true));
    EXPECT_EQ(stored(white.bitmap(), 0, 0), 0xFFFF7F7Fu);

    // Opaque destinations stay opaque under every path.
    for (uint32_t options : {os::blendOptions(128, false), os::blendOptions(255, true), os::blendOptions(90, true)}) {
        os::Canvas opaque(os::format32, 1, 1);
        opaque.bitmap().setPixelRaw(0, 0, 0xFF102030);
        os::blendBlit(half, opaque, 0, 0, 1, 1, 0, 0, options);
        EXPECT_EQ(stored(opaque.bitmap(), 0, 0) >> 24, 255u) << std::hex << options;
    }

    // Alpha 0: nothing without the flag, colours kept with it.
    os::Canvas keep(os::format565, 1, 1);
    keep.bitmap().setPixelRaw(0, 0, 0x1234);
    // Both calls draw onto the same pixel without a reset, so a change made by either one fails
    // the check.
    os::blendBlit(half, keep, 0, 0, 1, 1, 0, 0, os::blendOptions(0, false));
    os::blendBlit(half, keep, 0, 0, 1, 1, 0, 0, os::blendOptions(0, true));
    EXPECT_EQ(stored(keep.bitmap(), 0, 0), 0x1234u);
}

TEST(BlendBlitTest, RefusalsAndClipping)
{
    // Each pixel carries its row in the green byte and its column in the blue byte, so a drawn
    // pixel shows where it came from. With alpha 255 none of them is 0, and 0 on the canvas means
    // untouched.
    os::Bitmap source(os::format32, {10, 10});
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x)
            source.setPixelRaw(x, y, uint32_t(0xFF000000u | (y << 8) | x));
    os::Canvas canvas(os::format32, 20, 20);
    canvas.fill(0);
    // Two requests are refused with 0: an options word with its lowest bit set, and a canvas drawn
    // onto itself.
    EXPECT_EQ(os::blendBlit(source, canvas, 0, 0, 10, 10, 0, 0, os::blendOptions(255, false) | 1), 0);
    EXPECT_EQ(os::blendBlit(canvas.bitmap(), canvas, 0, 0, 10, 10, 0, 0, os::blendOptions(255, false)), 0);
    EXPECT_EQ(stored(canvas.bitmap(), 0, 0), 0u);

    // Each block is empty or misses the canvas or the source. Some only just miss: five pixels
    // from -5 end at 0, which is exclusive. The last two have corners whose sum with the size
    // would overflow 32 bits or stay below zero.
    struct Case {
        int32_t x, y, width, height, sourceX, sourceY;
    } cases[] = {
        {0, 0, 0, 5, 0, 0},   {0, 0, 5, -1, 0, 0},     {20, 0, 5, 5, 0, 0},      {-5, -5, 5, 5, 0, 0},
        {0, 0, 5, 5, 10, 0},  {0, 0, 5, 5, 0, 10},     {0, 0, 5, 5, -5, -5},     {INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0, 0},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MIN},
    };
    // An empty intersection still counts as success, unlike the refusals above. The canvas is not
    // cleared between cases, so a stray pixel shows up at once.
    for (const Case& c : cases) {
        EXPECT_EQ(os::blendBlit(source, canvas, c.x, c.y, c.width, c.height, c.sourceX, c.sourceY,
                                os::blendOptions(255, false)),
                  1);
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 20; ++x)
                ASSERT_EQ(stored(canvas.bitmap(), x, y), 0u) << c.x << "," << c.y;
    }

    // A source point of (-3, 0) draws the block's columns 3 onwards at x + 3 onwards.
    os::blendBlit(source, canvas, 5, 5, 6, 2, -3, 0, os::blendOptions(255, false));
    // The block spans columns 5 to 10, and column x reads source column x - 8. Column 7 would read
    // -1 and stays clear, column 8 reads 0, and (10, 6) reads source (2, 1), hence 0x0102. Column
    // 11 is past the block.
    EXPECT_EQ(stored(canvas.bitmap(), 7, 5), 0u);
    EXPECT_EQ(stored(canvas.bitmap(), 8, 5), 0xFF000000u);
    EXPECT_EQ(stored(canvas.bitmap(), 10, 6), 0xFF000102u);
    EXPECT_EQ(stored(canvas.bitmap(), 11, 6), 0u);

    // A block past the source's right and bottom edge draws what exists, clipped to the clip.
    canvas.fill(0);
    canvas.setClipRect({0, 0, 15, 20});
    // From (2, 2) the source has 8 columns and 8 rows left, which land on 8 to 15 both ways. The
    // clip ends at column 15, exclusive, so 7 columns by 8 rows remain.
    os::blendBlit(source, canvas, 8, 8, 20, 20, 2, 2, os::blendOptions(128, false));
    int drawn = 0;
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x)
            drawn += stored(canvas.bitmap(), x, y) != 0;
    EXPECT_EQ(drawn, 7 * 8);
}

TEST(BlendBlitTest, PaletteAndUnknownFormatsDrawNothing)
{
    uint32_t palette[256] = {};
    os::Bitmap indexed(os::format32, {4, 4});
    indexed.setPalette(palette);
    os::Canvas canvas(os::format32, 4, 4);
    canvas.fill(0x123456);
    // The options word holds the constant alpha in bits 16 to 23 and the per-pixel flag above
    // them, so the shifts recover the two arguments that drawAllTo takes.
    for (uint32_t options : {os::blendOptions(255, false), os::blendOptions(100, false), os::blendOptions(255, true)})
        EXPECT_EQ(indexed.drawAllTo(canvas, uint8_t(options >> 16), options >> 24), 1);
    os::Bitmap unknown(4, {4, 4});
    unknown.drawAllTo(canvas, 100, false);
    EXPECT_EQ(stored(canvas.bitmap(), 3, 3), 0x123456u);
    // A bitmap without pixels reports 0, whereas the palette bitmap above, which has pixels that
    // cannot be blended, reports 1.
    os::Bitmap empty(os::format32);
    EXPECT_EQ(empty.drawAllTo(canvas, 255, false), 0);
}


// The per-pixel paths reuse the last result for a repeated pair of pixels: a repeat of the
// source over a changed destination, or of the destination under a changed source, is
// computed afresh.
TEST(BlendBlitTest, TheResultCacheOnlyServesRepeatedPairs)
{
    auto scaled = [](uint32_t s, uint32_t d, uint32_t a) {
        // The weights are 16.16 fixed point: a * sa is at most 65025, so f cannot drop below zero.
        // For p over 0xC0808080 at alpha 200, f = 65536 - 200 * 128 = 39936, and blue is (16 *
        // 51200 + 128 * 39936) >> 16 = 90.
        uint32_t sa = s >> 24, f = 65536 - a * sa, out = 0;
        for (int shift : {0, 8, 16}) {
            // The clamp catches sums above 255, which a colour larger than its own alpha can
            // produce and which would spill into the next channel.
            uint32_t c = std::min<uint32_t>(((s >> shift & 0xFF) * a * 256 + (d >> shift & 0xFF) * f) >> 16, 255);
            out |= c << shift;
        }
        uint32_t da = d >> 24;
        // An opaque destination keeps alpha 255. Otherwise alpha blends like a colour: (128 *
        // 51200 + 192 * 39936) >> 16 = 217 for the first pixel.
        return out | (da == 255 ? 255u : std::min<uint32_t>((sa * a * 256 + da * f) >> 16, 255)) << 24;
    };
    const uint32_t p = 0x80402010, q = 0x40201008;
    // Read in columns with the next array: pixel 1 repeats pixel 0, pixel 2 changes only the
    // destination, pixel 3 only the source, pixel 4 repeats again, and pixel 5 returns to the
    // first pair. A cache keyed on the source alone would get pixel 2 wrong, and one keyed on the
    // destination alone pixel 3.
    const uint32_t sources[6] = {p, p, p, q, q, p};
    const uint32_t destinations[6] = {0xC0808080, 0xC0808080, 0x60303030, 0x60303030, 0x60303030, 0xC0808080};
    os::Bitmap source(os::format32, {6, 1});
    os::Canvas canvas(os::format32, 6, 1);
    for (int32_t x = 0; x < 6; ++x) {
        source.setPixelRaw(x, 0, sources[x]);
        canvas.bitmap().setPixelRaw(x, 0, destinations[x]);
    }
    // Alpha 200 together with the flag selects the scaled per-pixel blend, the one the formula
    // above describes.
    os::blendBlit(source, canvas, 0, 0, 6, 1, 0, 0, os::blendOptions(200, true));
    for (int32_t x = 0; x < 6; ++x)
        EXPECT_EQ(stored(canvas.bitmap(), x, 0), scaled(sources[x], destinations[x], 200)) << x;
}

}
