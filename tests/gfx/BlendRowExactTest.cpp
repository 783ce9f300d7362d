/*
 * Recomputes, one pixel at a time, what the blits and scaled copies must produce and requires the
 * library's pixels to match bit for bit. Small reference functions hold the arithmetic of the
 * constant-alpha, source-alpha and scaled source-alpha blends, once for 32-bit pixels and once
 * over a view of 16-bit fields; the two scaling tests carry their sums inline. Each test fills its
 * source from a fixed seed, makes the library call for a case, then walks the canvas. Except in
 * the 32-bit scaling test, the destination is kept in a second bitmap first, because the call
 * overwrites what the reference needs.
 */
#include "gfx/Canvas.h"
#include "gfx/bitmap/BlendBlit.h"

#include "GfxTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using gfxtest::stored;

// Pixels with every alpha class: clear, opaque and between, premultiplied or not.
void fillMixed(os::Bitmap& bitmap, uint32_t seed)
{
    // A fixed seed makes a failure repeatable. The kind comes from bits 8 and 9 of the value
    // itself, and clear pixels keep their colour bits, so a blend that adds the colour of a clear
    // pixel is caught.
    std::mt19937 random(seed);
    for (int32_t y = 0; y < bitmap.height(); ++y)
        for (int32_t x = 0; x < bitmap.width(); ++x) {
            uint32_t v = random();
            uint32_t kind = (v >> 8) % 4;
            if (kind == 0)
                v &= 0x00FFFFFF;
            else if (kind == 1)
                v |= 0xFF000000;
            bitmap.setPixelRaw(x, y, v);
        }
}

// The blends one pixel at a time, as they are defined.
uint32_t constantReference(uint32_t s, uint32_t d, uint32_t a)
{
    // The weights a and 256 - a add up to 256, so >> 8 brings a sum back to 0..255. The source's
    // own alpha byte takes no part here.
    uint32_t n = 256 - a, da = d >> 24;
    // Over a clear destination its leftover colour is ignored: the source is only scaled by a, and
    // a becomes the alpha.
    if (da == 0)
        return (a << 24) | ((((s & 0xFF00FF) * a) >> 8) & 0xFF00FF) | ((((s & 0xFF00) * a) >> 8) & 0xFF00);
    // Red and blue share one multiplication: a field's sum is at most 255 * 256 = 65280, below
    // 65536, so blue cannot carry into red. With a = 100, source 200 and destination 40 give
    // (20000 + 6240) >> 8 = 102.
    uint32_t rb = (((s & 0xFF00FF) * a + (d & 0xFF00FF) * n) >> 8) & 0xFF00FF;
    uint32_t g = (((s & 0xFF00) * a + (d & 0xFF00) * n) >> 8) & 0xFF00;
    // With a = 100 and da = 128 this is 100 + 128 - 50 = 178. The cap matters near the top, where
    // rounding down the product can leave 256.
    uint32_t alpha = da == 255 ? 255 : std::min<uint32_t>(a + da - ((a * da) >> 8), 255);
    return (alpha << 24) | rb | g;
}

// Source-over for colours already multiplied by alpha. The source channel is added whole, so one
// larger than its alpha can pass 255 and is capped: alpha 128 with 200 over 180 gives 200 + 90 =
// 290, stored as 255.
uint32_t overReference(uint32_t s, uint32_t d)
{
    uint32_t sa = s >> 24;
    if (sa == 255)
        return s;
    // This case is needed: with sa = 0 the weight n is 256, and any colour bits left in a clear
    // source would be added to the destination.
    if (sa == 0)
        return d;
    uint32_t n = 256 - sa;
    auto c = [&](int shift) { return std::min<uint32_t>((s >> shift & 0xFF) + (((d >> shift & 0xFF) * n) >> 8), 255); };
    uint32_t da = d >> 24;
    uint32_t alpha = da == 255 ? 255 : da == 0 ? sa : std::min<uint32_t>(sa + ((n * da) >> 8), 255);
    return alpha << 24 | c(16) << 16 | c(8) << 8 | c(0);
}

uint32_t scaledReference(uint32_t s, uint32_t d, uint32_t a)
{
    uint32_t sa = s >> 24;
    if (sa == 0)
        return d;
    // Both alphas are applied in one step at 16 bits of precision, with a single rounding at the
    // end. For a = 100 and sa = 128, f is 65536 - 12800 = 52736; source 100 over destination 200
    // gives (2560000 + 10547200) >> 16 = 200. Scaling the source first and blending afterwards
    // would round twice and could differ by one.
    uint32_t f = 65536 - a * sa;
    auto c = [&](uint32_t sc, uint32_t dc) { return std::min<uint32_t>((sc * a * 256 + dc * f) >> 16, 255); };
    uint32_t da = d >> 24;
    return (da == 255 ? 255 : c(sa, da)) << 24 | c(s >> 16 & 0xFF, d >> 16 & 0xFF) << 16 |
           c(s >> 8 & 0xFF, d >> 8 & 0xFF) << 8 | c(s & 0xFF, d & 0xFF);
}

// The row loops (eight or four pixels a step where the processor allows, the rest one by
// one) give the bits of the one-pixel definitions, at every width and offset.
TEST(BlendRowExactTest, ThirtyTwoBitBlendsGiveTheDefinedBits)
{
    for (int32_t width : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 15, 17, 33, 64}) {
        os::Bitmap source(os::format32, {width, 9});
        fillMixed(source, uint32_t(width));
        for (int path = 0; path < 6; ++path) {
            // Paths 0 and 1 use the constant alpha alone, path 2 is the source-alpha blend at 255,
            // and paths 3 to 5 scale it by 77, 1 and 254.
            const uint32_t alphas[] = {100, 1, 255, 77, 1, 254};
            uint32_t a = alphas[path];
            bool sourceAlpha = path >= 2;
            // The canvas leaves three columns on either side, two rows above and one below the
            // blitted area, so a row loop that writes too far changes a pixel the test expects
            // untouched.
            os::Canvas canvas(os::format32, width + 6, 12);
            fillMixed(canvas.bitmap(), 77 + uint32_t(width));
            os::Bitmap before(canvas.bitmap());
            os::blendBlit(source, canvas, 3, 2, width, 9, 0, 0, os::blendOptions(uint8_t(a), sourceAlpha));
            for (int32_t y = 0; y < 12; ++y)
                for (int32_t x = 0; x < width + 6; ++x) {
                    uint32_t d = stored(before, x, y), expected = d;
                    if (x >= 3 && x < 3 + width && y >= 2 && y < 11) {
                        uint32_t s = stored(source, x - 3, y - 2);
                        expected = !sourceAlpha ? constantReference(s, d, a)
                                   : a == 255   ? overReference(s, d)
                                                : scaledReference(s, d, a);
                    }
                    ASSERT_EQ(stored(canvas.bitmap(), x, y), expected)
                        << "width " << width << " path " << path << " at " << x << "," << y;
                }
        }
    }
}

// The 16-bit destinations, one pixel at a time: a channel is the destination's field
// widened with zero low bits, results are packed by truncation.
struct Fields16 {
    bool six;
    // Red and green sit at different places in the two layouts, and only 565 has six bits of
    // green. The low bits stay zero, so a full red field of 31 reads as 248, not 255.
    uint32_t red(uint32_t d) const { return six ? (d >> 8) & 0xF8 : (d >> 7) & 0xF8; }
    uint32_t green(uint32_t d) const { return six ? (d >> 3) & 0xFC : (d >> 2) & 0xF8; }
    uint32_t blue(uint32_t d) const { return (d << 3) & 0xFF; }
    uint32_t pack(uint32_t r, uint32_t g, uint32_t b) const
    {
        // For 555 the highest field ends at bit 14, so bit 15 of a packed result is zero. Only a
        // clear source pixel, which returns the destination untouched, leaves that bit as it was.
        return six ? ((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3) : ((r & 0xF8) << 7) | ((g & 0xF8) << 2) | (b >> 3);
    }
    uint32_t from32(uint32_t s) const { return pack(s >> 16 & 0xFF, s >> 8 & 0xFF, s & 0xFF); }
};

uint32_t over16Reference(const Fields16& f, uint32_t s, uint32_t d)
{
    uint32_t sa = s >> 24;
    if (sa == 255)
        return f.from32(s);
    if (sa == 0)
        return d;
    // Destination fields are widened, blended at 8 bits and truncated again. Red 31 widens to 248;
    // under source alpha 128 with red 100 it becomes 100 + 124 = 224, which packs to 28.
    uint32_t n = 256 - sa;
    auto c = [&](uint32_t sc, uint32_t dc) { return std::min<uint32_t>(sc + ((dc * n) >> 8), 255); };
    return f.pack(c(s >> 16 & 0xFF, f.red(d)), c(s >> 8 & 0xFF, f.green(d)), c(s & 0xFF, f.blue(d)));
}

uint32_t scaled16Reference(const Fields16& f, uint32_t s, uint32_t d, uint32_t a)
{
    uint32_t sa = s >> 24;
    if (sa == 0)
        return d;
    uint32_t k = 65536 - a * sa;
    auto c = [&](uint32_t sc, uint32_t dc) { return std::min<uint32_t>((sc * a * 256 + dc * k) >> 16, 255); };
    return f.pack(c(s >> 16 & 0xFF, f.red(d)), c(s >> 8 & 0xFF, f.green(d)), c(s & 0xFF, f.blue(d)));
}

// The copy, source-alpha and scaled source-alpha blits of 32-bit pictures onto RGB565 and
// RGB555 (eight pixels a step where the processor allows) at every width 1-40 and source
// and destination offset, over destinations of every bit pattern.
TEST(BlendRowExactTest, SixteenBitDestinationsGiveTheDefinedBits)
{
    os::Bitmap source(os::format32, {48, 3});
    fillMixed(source, 5);
    std::mt19937 random(16);
    for (os::PixelFormat format : {os::format565, os::format555}) {
        const Fields16 fields{format == os::format565};
        for (int path = 0; path < 5; ++path) {
            // Path 0 copies and ignores the source alpha, path 1 blends at 255, and paths 2 to 4
            // scale the blend by 128, 1 and 254.
            const uint32_t alphas[] = {255, 255, 128, 1, 254};
            const uint32_t a = alphas[path];
            const bool sourceAlpha = path >= 1;
            for (int32_t width = 1; width <= 40; ++width)
                for (int32_t offset = 0; offset < 4; ++offset) {
                    os::Canvas canvas(format, 52, 3);
                    for (int32_t y = 0; y < 3; ++y)
                        for (int32_t x = 0; x < 52; ++x)
                            reinterpret_cast<uint16_t*>(canvas.bitmap().rowBytes(y))[x] = uint16_t(random());
                    os::Bitmap before(canvas.bitmap());
                    // The start column moves through 0 to 8 so that rows begin at different
                    // alignments. The largest reach is 8 + 40 = 48 of 52 destination columns and 3
                    // + 40 = 43 of 48 source columns.
                    const int32_t at = (width + offset) % 9;
                    os::blendBlit(source, canvas, at, 0, width, 3, offset, 0, os::blendOptions(uint8_t(a), sourceAlpha));
                    for (int32_t y = 0; y < 3; ++y)
                        for (int32_t x = 0; x < 52; ++x) {
                            uint32_t d = reinterpret_cast<const uint16_t*>(before.rowBytes(y))[x], expected = d;
                            if (x >= at && x < at + width) {
                                uint32_t s = stored(source, x - at + offset, y);
                                expected = !sourceAlpha ? fields.from32(s)
                                           : a == 255   ? over16Reference(fields, s, d)
                                                        : scaled16Reference(fields, s, d, a);
                            }
                            ASSERT_EQ(reinterpret_cast<const uint16_t*>(canvas.bitmap().rowBytes(y))[x], expected)
                                << (fields.six ? "565" : "555") << " path " << path << " width " << width << " offset "
                                << offset << " at " << x << "," << y;
                        }
                }
        }
    }
}

// The scaled copy's sums, one destination pixel at a time: (sum of weight x channel) >> 16
// with 8-bit weights from the column and row positions.
TEST(BlendRowExactTest, ScaledCopyGivesTheExactSums)
{
    struct Case {
        int32_t sw, sh, dw, dh, x, y, sx, sy;
    } cases[] = {{320, 240, 640, 480, 0, 0, 0, 0}, {7, 5, 31, 11, 0, 0, 0, 0}, {3, 40, 50, 41, 2, 1, 0, 0},
                 {40, 30, 61, 45, -5, -3, 4, 2}, {9, 9, 5, 14, 1, 1, 1, 1}};
    for (const Case& c : cases) {
        os::Bitmap source(os::format32, {c.sw, c.sh});
        fillMixed(source, uint32_t(c.sw * 31 + c.sh));
        os::Canvas canvas(os::format32, c.dw + 4, c.dh + 4);
        canvas.fill(0);
        int32_t cw = c.sw - c.sx, ch = c.sh - c.sy;
        source.copyScaledTo(canvas, c.x, c.y, c.dw, c.dh, c.sx, c.sy, cw, ch);
        // A destination smaller than the source part crops instead of shrinking. In the last case
        // 8 source columns meet 5 destination columns, so columns 1 to 5 are taken one to one
        // while the 8 rows stretch to 14.
        int32_t usedW = std::min(cw, c.dw), usedH = std::min(ch, c.dh);
        for (int32_t r = std::max(c.y, 0); r < std::min(c.y + c.dh, canvas.height()); ++r) {
            // Positions are in 1/256 of a source pixel and map the first and last destination rows
            // onto the first and last used source rows. They count from c.y even when it is
            // negative, so clipping does not shift the picture. The divisor 1 avoids dividing by
            // zero for a single row.
            int64_t v = ((r - c.y) * int64_t(usedH - 1) * 256) / (c.dh == 1 ? 1 : c.dh - 1) + int64_t(c.sy) * 256;
            int32_t row0 = int32_t(v >> 8), row1 = std::min(row0 + 1, c.sy + usedH - 1);
            uint32_t fy = uint32_t(v & 255);
            for (int32_t col = std::max(c.x, 0); col < std::min(c.x + c.dw, canvas.width()); ++col) {
                // For 320 to 640, column 1 gives 319 * 256 / 639 = 127, so source columns 0 and 1
                // weigh 129 and 127. The last column lands exactly on 319, where the cap on col1
                // prevents a read past the used part.
                int64_t m = (int64_t(usedW - 1) * (col - c.x) * 256) / (c.dw == 1 ? 1 : c.dw - 1) + int64_t(c.sx) * 256;
                int32_t col0 = int32_t(m >> 8), col1 = std::min(col0 + 1, c.sx + usedW - 1);
                uint32_t fx = uint32_t(m & 255);
                uint32_t p00 = stored(source, col0, row0), p01 = stored(source, col1, row0);
                uint32_t p10 = stored(source, col0, row1), p11 = stored(source, col1, row1);
                uint32_t expected = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    // The four weights add up to 65536, so a channel's sum fits 32 bits and >> 16
                    // returns it to 0..255. Alpha is averaged like the colours.
                    uint32_t sum = (p00 >> shift & 0xFF) * (256 - fx) * (256 - fy) + (p01 >> shift & 0xFF) * fx * (256 - fy) +
                                   (p10 >> shift & 0xFF) * (256 - fx) * fy + (p11 >> shift & 0xFF) * fx * fy;
                    expected |= (sum >> 16) << shift;
                }
                ASSERT_EQ(stored(canvas.bitmap(), col, r), expected)
                    << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " at " << col << "," << r;
            }
        }
    }
}

// The same sums per field for RGB565 and RGB555 (whose spare bit each destination pixel
// keeps), over pictures of every bit pattern.
TEST(BlendRowExactTest, SixteenBitScaledCopyGivesTheExactSums)
{
    struct Case {
        int32_t sw, sh, dw, dh, x, y, sx, sy;
    } cases[] = {{160, 120, 320, 240, 0, 0, 0, 0}, {7, 5, 31, 11, 0, 0, 0, 0}, {3, 40, 50, 41, 2, 1, 0, 0},
                 {40, 30, 61, 45, -5, -3, 4, 2}, {9, 9, 5, 14, 1, 1, 1, 1}, {1, 1, 6, 3, 0, 0, 0, 0}};
    std::mt19937 random(565);
    for (os::PixelFormat format : {os::format565, os::format555}) {
        const bool six = format == os::format565;
        struct Field {
            uint32_t mask, shift;
        };
        const Field fields[] = {{six ? 0xF800u : 0x7C00u, six ? 11u : 10u}, {six ? 0x07E0u : 0x03E0u, 5}, {0x1F, 0}};
        for (const Case& c : cases) {
            os::Bitmap source(format, {c.sw, c.sh});
            for (int32_t y = 0; y < c.sh; ++y)
                for (int32_t x = 0; x < c.sw; ++x)
                    source.rowOf<uint16_t>(y)[x] = uint16_t(random());
            os::Canvas canvas(format, c.dw + 4, c.dh + 4);
            for (int32_t y = 0; y < canvas.height(); ++y)
                for (int32_t x = 0; x < canvas.width(); ++x)
                    canvas.bitmap().rowOf<uint16_t>(y)[x] = uint16_t(random());
            os::Bitmap before(canvas.bitmap());
            int32_t cw = c.sw - c.sx, ch = c.sh - c.sy;
            source.copyScaledTo(canvas, c.x, c.y, c.dw, c.dh, c.sx, c.sy, cw, ch);
            int32_t usedW = std::min(cw, c.dw), usedH = std::min(ch, c.dh);
            // The whole canvas is walked here, so pixels outside the scaled area must keep their
            // old bits.
            for (int32_t r = 0; r < canvas.height(); ++r) {
                int64_t v = ((r - c.y) * int64_t(usedH - 1) * 256) / (c.dh == 1 ? 1 : c.dh - 1) + int64_t(c.sy) * 256;
                int32_t row0 = int32_t(v >> 8), row1 = std::min(row0 + 1, c.sy + usedH - 1);
                uint32_t fy = uint32_t(v & 255);
                for (int32_t col = 0; col < canvas.width(); ++col) {
                    const uint32_t old = before.rowOf<uint16_t>(r)[col];
                    uint32_t expected = old;
                    if (r >= c.y && r < c.y + c.dh && col >= c.x && col < c.x + c.dw) {
                        int64_t m = (int64_t(usedW - 1) * (col - c.x) * 256) / (c.dw == 1 ? 1 : c.dw - 1) + int64_t(c.sx) * 256;
                        int32_t col0 = int32_t(m >> 8), col1 = std::min(col0 + 1, c.sx + usedW - 1);
                        uint32_t fx = uint32_t(m & 255);
                        uint32_t p00 = source.rowOf<uint16_t>(row0)[col0], p01 = source.rowOf<uint16_t>(row0)[col1];
                        uint32_t p10 = source.rowOf<uint16_t>(row1)[col0], p11 = source.rowOf<uint16_t>(row1)[col1];
                        expected = six ? 0 : old & 0x8000;
                        for (const Field& f : fields) {
                            auto at = [&](uint32_t p) { return (p & f.mask) >> f.shift; };
                            // Fields are averaged in their own units, not widened first.
                            // Neighbours 31 and 0 with fx = 127 and fy = 0 give 31 * 129 * 256 >>
                            // 16 = 15.
                            uint32_t sum = at(p00) * (256 - fx) * (256 - fy) + at(p01) * fx * (256 - fy) +
                                           at(p10) * (256 - fx) * fy + at(p11) * fx * fy;
                            expected |= (sum >> 16) << f.shift;
                        }
                    }
                    ASSERT_EQ(canvas.bitmap().rowOf<uint16_t>(r)[col], expected)
                        << (six ? "565 " : "555 ") << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " at "
                        << col << "," << r;
                }
            }
        }
    }
}

}  // namespace
