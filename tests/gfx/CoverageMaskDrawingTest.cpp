/*
 * Checks Canvas::drawCoverageMask, which paints a colour through a 1-bit or 8-bit mask, optionally
 * turned or mirrored, and clips it to the canvas. Small hand-computed masks pin down the
 * arithmetic and the flags. Glyphs rendered by FreeType are then drawn both by the canvas and by
 * pixman, and the two results are compared channel by channel within a small tolerance. The last
 * two tests ask for exact equality with the single-pixel blend functions over many widths, offsets
 * and random contents, so that the paths taking several pixels a step agree with the plain ones.
 */
#include "gfx/Canvas.h"
#include "gfx/bitmap/PixelTraits.h"

#include "GfxTestSupport.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <pixman.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

namespace {

using gfxtest::stored;

// Separate bits, so they combine with |; without oneBit the mask holds one byte a pixel.
constexpr uint32_t oneBit = 1, halfTurn = 2, mirrored = 4;

TEST(CoverageMaskDrawingTest, WorkedExamples)
{
    // 4 x 2 mask, 8-bit: the bytes count up so that each position is visible.
    const uint8_t mask[8] = {255, 255, 255, 255, 128, 128, 128, 255};
    os::Canvas canvas(os::format32, 6, 4);

    canvas.fill(0xFF000000);
    // The rectangle leaves out its right and bottom edges: {1, 1, 5, 3} is 4 x 2 and fits the 8
    // mask bytes.
    canvas.drawCoverageMask({1, 1, 5, 3}, mask, 0, 0x00FFFFFF);  // opacity 0
    EXPECT_EQ(stored(canvas.bitmap(), 1, 1), 0xFF000000u);

    canvas.fill(0xFF000000);
    canvas.drawCoverageMask({1, 1, 5, 3}, mask, 0, 0xFFFFFFFF);
    EXPECT_EQ(stored(canvas.bitmap(), 1, 1), 0xFFFFFFFFu);  // opaque colour stored as it is
    EXPECT_EQ(stored(canvas.bitmap(), 1, 2), 0xFF7F7F7Fu);  // coverage 128: (255 x 128) >> 8
    canvas.fill(0xFF000000);
    // Opacity scales the coverage before the blend: (128 x 128) >> 8 = 64, and white over black
    // then gives (255 x 64) >> 8 = 63 = 0x3F.
    canvas.drawCoverageMask({1, 1, 5, 3}, mask, 0, 0x80FFFFFF);
    EXPECT_EQ(stored(canvas.bitmap(), 1, 1), 0xFF7F7F7Fu);  // 255 at opacity 128: alpha 128
    EXPECT_EQ(stored(canvas.bitmap(), 1, 2), 0xFF3F3F3Fu);  // 128 at opacity 128: alpha 64

    // Half a turn: the mask's last byte lands at the top-left pixel.
    const uint8_t ramp[8] = {10, 20, 30, 40, 50, 60, 70, 200};
    for (uint32_t flags : {0u, halfTurn, mirrored, halfTurn | mirrored}) {
        canvas.fill(0xFF000000);
        canvas.drawCoverageMask({1, 1, 5, 3}, ramp, flags, 0xFFFFFFFF);
        // White over black at coverage m gives (255 x m) >> 8 = m - 1.
        uint32_t topLeft = (stored(canvas.bitmap(), 1, 1) & 0xFF) + 1;
        // Upright starts at the first byte, 10. The half turn starts at the last, 200, and the
        // mirror at the end of the first row, 40. Together the two cancel sideways and only the
        // rows are reversed, so the second row's first byte, 50, comes up.
        uint32_t expected = flags == 0 ? 10 : flags == halfTurn ? 200 : flags == mirrored ? 40 : 50;
        EXPECT_EQ(topLeft, expected) << flags;
    }

    // Half outside on the left: the first drawn column is mask column 3, or w - 4 turned.
    const uint8_t wide[6] = {1, 2, 3, 4, 5, 6};
    for (uint32_t flags : {0u, mirrored}) {
        canvas.fill(0xFF000000);
        canvas.drawCoverageMask({-3, 0, 3, 1}, wide, flags, 0xFFFFFFFF);
        // Column 0 of the canvas is column 3 of the rectangle. Upright that reads mask[3] = 4,
        // giving (255 x 4) >> 8 = 3; mirrored it reads mask[6 - 1 - 3] = 3, giving 2.
        EXPECT_EQ(stored(canvas.bitmap(), 0, 0) & 0xFF, flags ? 2u : 3u) << flags;  // mask values 3 and 4
    }

    // A 1-bit mask 10 wide has 2 bytes a row; pixel 8 is the top bit of the second byte.
    const uint8_t bits[2] = {0x00, 0x80};
    os::Canvas line(os::format565, 10, 1);
    line.fill(0);
    line.drawCoverageMask({0, 0, 10, 1}, bits, oneBit, 0xFFFFFFFF);
    for (int32_t x = 0; x < 10; ++x)
        EXPECT_EQ(stored(line.bitmap(), x, 0), x == 8 ? 0xFFFFu : 0u) << x;
    line.fill(0);
    line.drawCoverageMask({0, 0, 10, 1}, bits, oneBit | mirrored, 0xFFFFFFFF);  // mirror ignored
    EXPECT_EQ(stored(line.bitmap(), 8, 0), 0xFFFFu);
    line.fill(0);
    // The turn runs over the 10 pixels of the width, not the 16 stored bits, so pixel 8 lands at
    // 10 - 1 - 8 = 1.
    line.drawCoverageMask({0, 0, 10, 1}, bits, oneBit | halfTurn, 0xFFFFFFFF);
    EXPECT_EQ(stored(line.bitmap(), 1, 0), 0xFFFFu);
}

TEST(CoverageMaskDrawingTest, NothingOutsideTheCanvas)
{
    const uint8_t mask[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    os::Canvas canvas(os::format32, 4, 4);
    canvas.fill(0);
    // The first three touch the canvas only along an edge or corner, the fourth ends at the
    // largest coordinate, where adding to it would overflow, and the last has no width.
    const os::Rect rects[] = {{4, 0, 8, 4}, {0, 4, 4, 8}, {-4, -4, 0, 0}, {INT_MAX - 4, 0, INT_MAX, 4}, {2, 2, 2, 6}};
    for (const os::Rect& rect : rects)
        canvas.drawCoverageMask(rect, mask, 0, 0xFFFFFFFF);
    // The mask covers columns and rows -1 to 2 and the clip keeps 1 and 2, which leaves 2 x 2
    // pixels.
    canvas.setClipRect({1, 1, 3, 3});
    canvas.drawCoverageMask({-1, -1, 3, 3}, mask, 0, 0xFFFFFFFF);
    // The canvas was not cleared after the five rectangles, so a pixel they left outside the clip
    // would also raise this count.
    int drawn = 0;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            drawn += stored(canvas.bitmap(), x, y) != 0;
    EXPECT_EQ(drawn, 4);
}

// One glyph in two forms that must stay in step: packed goes to the canvas, while coverage gives
// the peer one byte a pixel even for a 1-bit glyph.
struct Glyph {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> packed;    // rows as the canvas reads them
    std::vector<uint8_t> coverage;  // 8-bit coverage, top-down, for the peer
};

// FreeType renders the glyph; rows are repacked from its pitch to the mask layout.
std::vector<Glyph> renderGlyphs(const char* fontPath, bool mono)
{
    std::vector<Glyph> glyphs;
    FT_Library library;
    // Failures to open the library or the font give an empty list, which the caller's check on the
    // number of glyphs turns into a test failure.
    if (FT_Init_FreeType(&library))
        return glyphs;
    FT_Face face;
    if (FT_New_Face(library, fontPath, 0, &face) == 0) {
        // A width of 0 means the same as the height, so glyphs are 16 pixels to the em both ways.
        FT_Set_Pixel_Sizes(face, 0, 16);
        for (char c : std::string("Ag@%W&jy")) {
            if (FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL)))
                continue;
            // The slot's bitmap is replaced by the next FT_Load_Char, so its rows are copied out
            // before the loop goes on.
            const FT_Bitmap& b = face->glyph->bitmap;
            Glyph g;
            g.width = int32_t(b.width);
            g.height = int32_t(b.rows);
            int32_t rowBytes = mono ? (g.width + 7) / 8 : g.width;
            for (int32_t y = 0; y < g.height; ++y) {
                // The pitch is the distance between rows in bytes and may exceed the bytes used,
                // so rows are stepped by it and only rowBytes of each are kept.
                const uint8_t* row = b.buffer + y * b.pitch;
                g.packed.insert(g.packed.end(), row, row + rowBytes);
                // In a 1-bit row the leftmost pixel is the top bit: x = 8 reads bit 7 of byte 1.
                // Multiplying by 255 turns the bit into no or full coverage.
                for (int32_t x = 0; x < g.width; ++x)
                    g.coverage.push_back(mono ? ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255 : row[x]);
            }
            glyphs.push_back(std::move(g));
        }
        // The face goes before the library that it belongs to, and only if it was opened.
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return glyphs;
}

// The coverage the canvas reads at (u, v) of the drawn rectangle, by flags.
uint8_t coverageAt(const Glyph& g, int32_t u, int32_t v, uint32_t flags)
{
    bool turn = flags & halfTurn;
    // A half turn reverses columns as well as rows, so with the mirror flag the columns are
    // reversed twice and stay as stored. A 1-bit mask ignores the mirror flag and follows the turn
    // alone.
    bool mirror = (flags & oneBit) ? turn : (turn != bool(flags & mirrored));
    // For a width of 10 with the columns reversed, u = 1 reads column 8.
    int32_t mu = mirror ? g.width - 1 - u : u;
    int32_t mv = turn ? g.height - 1 - v : v;
    return g.coverage[size_t(mv) * g.width + mu];
}

pixman_format_code_t pixmanFormat(os::PixelFormat format)
{
    // These match the canvas's channel positions, so both results can be compared word for word;
    // x1r5g5b5 leaves the top bit unused.
    return format == os::format32 ? PIXMAN_a8r8g8b8 : format == os::format565 ? PIXMAN_r5g6b5 : PIXMAN_x1r5g5b5;
}

TEST(CoverageMaskDrawingTest, FreeTypeGlyphsMatchThePeerForEveryFlagAndOpacity)
{
    const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(font))
        GTEST_SKIP() << "the DejaVu font is needed";
    for (bool mono : {false, true}) {
        std::vector<Glyph> glyphs = renderGlyphs(font, mono);
        // A character that fails to load is skipped, so up to two of the eight may be absent
        // before the comparison counts as too thin.
        ASSERT_GE(glyphs.size(), 6u);
        for (os::PixelFormat format : {os::format32, os::format565, os::format555}) {
            for (uint32_t flags : {0u, halfTurn, mirrored, halfTurn | mirrored}) {
                for (uint32_t opacity : {255u, 128u}) {
                    const uint32_t colour = (opacity << 24) | 0x3080E0;
                    os::Canvas canvas(format, 72, 24);
                    canvas.fill(0xFFC06020);
                    // Taken after the fill, so that pixman starts from the same ground as the
                    // canvas.
                    os::Bitmap expected(canvas.bitmap());
                    // pixman draws straight into the bitmap's own memory, so the result is there
                    // to read without copying back. The bitmap keeps ownership and must outlive
                    // dst.
                    pixman_image_t* dst = pixman_image_create_bits(pixmanFormat(format), 72, 24,
                                                                   reinterpret_cast<uint32_t*>(expected.pixels()), expected.stride());
                    // pixman takes 16 bits a channel, so each byte is doubled: 0x30 becomes
                    // 0x3030. The alpha is full because the opacity goes into the mask below.
                    pixman_color_t solid{0x3030, 0x8080, 0xE0E0, 0xFFFF};
                    pixman_image_t* src = pixman_image_create_solid_fill(&solid);
                    int32_t x0 = -4;
                    // The glyph's top row is 3 minus the low two bits of its height, so it varies
                    // from 0 to 3: height 12 starts at row 3, height 15 at row 0.
                    for (const Glyph& g : glyphs) {
                        // The first glyph reaches past the left edge, the last past the right one.
                        os::Rect rect{x0, 3 - (g.height & 3), x0 + g.width, 3 - (g.height & 3) + g.height};
                        canvas.drawCoverageMask(rect, g.packed.data(), flags | (mono ? oneBit : 0), colour);
                        std::vector<uint8_t> alpha(size_t(g.width) * g.height);
                        for (int32_t v = 0; v < g.height; ++v)
                            for (int32_t u = 0; u < g.width; ++u) {
                                uint32_t m = coverageAt(g, u, v, flags | (mono ? oneBit : 0));
                                // The same scaling as the canvas uses. Full coverage takes the
                                // opacity itself, since at opacity 128 the product would give (255
                                // x 128) >> 8 = 127 instead of 128.
                                alpha[size_t(v) * g.width + u] = uint8_t(opacity == 255 ? m : m == 255 ? opacity : (m * opacity) >> 8);
                            }
                        // pixman needs a stride that is a multiple of 4 bytes, so a width of 9
                        // gets rows of 12.
                        int32_t maskStride = (g.width + 3) & ~3;
                        std::vector<uint8_t> strided(size_t(maskStride) * g.height);
                        for (int32_t v = 0; v < g.height; ++v)
                            std::copy_n(alpha.data() + size_t(v) * g.width, g.width, strided.data() + size_t(v) * maskStride);
                        pixman_image_t* m = pixman_image_create_bits(PIXMAN_a8, g.width, g.height,
                                                                     reinterpret_cast<uint32_t*>(strided.data()), maskStride);
                        pixman_image_composite32(PIXMAN_OP_OVER, src, m, dst, 0, 0, 0, 0, rect.minX, rect.minY, g.width, g.height);
                        // Released before strided goes out of scope, as the image only refers to
                        // that memory.
                        pixman_image_unref(m);
                        x0 += g.width + 1;
                    }
                    pixman_image_unref(src);
                    pixman_image_unref(dst);
                    for (int32_t y = 0; y < 24; ++y) {
                        for (int32_t x = 0; x < 72; ++x) {
                            uint32_t ours = stored(canvas.bitmap(), x, y), peer = stored(expected, x, y);
                            std::array<int, 3> a, b;
                            if (format == os::format32) {
                                a = {int(ours >> 16 & 0xFF), int(ours >> 8 & 0xFF), int(ours & 0xFF)};
                                b = {int(peer >> 16 & 0xFF), int(peer >> 8 & 0xFF), int(peer & 0xFF)};
                            } else {
                                // Red starts at bit 11 in 565 and at bit 10 in 555. Ours is not
                                // masked to five bits, so a top bit set by the canvas in 555 would
                                // make its red 32 too large and fail.
                                int greenBits = format == os::format565 ? 6 : 5;
                                a = {int(ours >> (5 + greenBits)), int(ours >> 5 & ((1 << greenBits) - 1)), int(ours & 31)};
                                b = {int(peer >> (5 + greenBits) & 31), int(peer >> 5 & ((1 << greenBits) - 1)), int(peer & 31)};
                            }
                            // The two blends round differently, so a channel may be off by 2 of
                            // 255 in 32 bits, or by one step in the coarser 16-bit channels. Alpha
                            // is not compared.
                            int allowed = format == os::format32 ? 2 : 1;
                            for (int i = 0; i < 3; ++i)
                                ASSERT_LE(std::abs(a[i] - b[i]), allowed)
                                    << (mono ? "mono" : "normal") << " format " << format << " flags " << flags << " opacity "
                                    << opacity << " at " << x << "," << y << std::hex << " ours " << ours << " peer " << peer;
                        }
                    }
                }
            }
        }
    }
}

TEST(CoverageMaskDrawingTest, GlyphRowsMatchThePixelBlendAtEveryWidthAndOffset)
{
    // The upright 8-bit rows in an opaque colour go four pixels a step: against blendPixel32
    // pixel by pixel, coverage 0 keeping and 255 storing, over destinations of every alpha;
    // read top down, or bottom up (half a turn and mirrored), from the first row or with
    // the top row above the canvas.
    std::mt19937 random(57);
    const int32_t canvasWidth = 48, canvasHeight = 3, maskRows = 3;
    for (uint32_t flags : {0u, halfTurn | mirrored}) {
        for (int32_t top : {0, -1}) {
            for (int32_t width = 1; width <= 40; ++width) {
                // Offsets below 0 cut the row on the left, and 11 + 40 = 51 reaches past the 48
                // columns on the right, so the steps of four start and end at varied places.
                for (int32_t left = -3; left <= 11; ++left) {
                    std::vector<uint8_t> mask(size_t(width) * maskRows);
                    for (uint8_t& m : mask) {
                        // A quarter of the bytes are forced to 0 and a quarter to 255, so one step
                        // often mixes pixels to keep, store and blend.
                        const uint32_t pick = random() % 4;
                        m = pick == 0 ? 0 : pick == 1 ? 255 : uint8_t(random());
                    }
                    // The alpha stays at 255, since the expected values below use the mask byte as
                    // the whole coverage.
                    const uint32_t colour = 0xFF000000u | (random() & 0xFFFFFF);
                    os::Canvas canvas(os::format32, canvasWidth, canvasHeight);
                    std::vector<uint32_t> expected(size_t(canvasWidth) * canvasHeight);
                    for (int32_t y = 0; y < canvasHeight; ++y)
                        for (int32_t x = 0; x < canvasWidth; ++x) {
                            // Alphas 0 and 255 are forced for a third of the pixels each, as
                            // random bytes alone would seldom hit them.
                            const uint32_t pick = random() % 3;
                            const uint32_t alpha = pick == 0 ? 0 : pick == 1 ? 255 : random() & 0xFF;
                            const uint32_t pixel = alpha << 24 | (random() & 0xFFFFFF);
                            canvas.bitmap().rowOf<uint32_t>(y)[x] = pixel;
                            expected[size_t(y * canvasWidth + x)] = pixel;
                        }
                    for (int32_t v = 0; v < maskRows; ++v)
                        for (int32_t u = 0; u < width; ++u) {
                            const int32_t x = left + u, y = top + v;
                            // With both flags only the rows are reversed. With top at -1 the row
                            // lost above the canvas is then mask row 2 instead of row 0.
                            const int32_t maskRow = flags == 0 ? v : maskRows - 1 - v;
                            const uint8_t m = mask[size_t(maskRow * width + u)];
                            if (x < 0 || x >= canvasWidth || y < 0 || y >= canvasHeight || m == 0)
                                continue;
                            uint32_t& pixel = expected[size_t(y * canvasWidth + x)];
                            // Full coverage has to store the colour: by the shift by 8, blending
                            // white over black at 255 would stop at 254.
                            if (m == 255)
                                pixel = colour;
                            else
                                gfx::blendPixel32(&pixel, colour, m);
                        }
                    canvas.drawCoverageMask({left, top, left + width, top + maskRows}, mask.data(), flags, colour);
                    // The whole canvas is compared, so a write outside the rectangle fails too.
                    for (int32_t y = 0; y < canvasHeight; ++y)
                        for (int32_t x = 0; x < canvasWidth; ++x)
                            ASSERT_EQ(stored(canvas.bitmap(), x, y), expected[size_t(y * canvasWidth + x)])
                                << "flags " << flags << " top " << top << " width " << width << " left " << left
                                << " at " << x << "," << y;
                }
            }
        }
    }
}

// The same rows on RGB565 and RGB555 (eight pixels a step) against blendPixel16 of the
// converted colour, over destinations of every bit pattern.
TEST(CoverageMaskDrawingTest, SixteenBitGlyphRowsMatchThePixelBlend)
{
    std::mt19937 random(16);
    // The farthest row ends at 11 + 40 = 51, so only the left edge cuts the mask here, and the
    // columns beyond must keep their random values.
    const int32_t canvasWidth = 56;
    for (os::PixelFormat format : {os::format565, os::format555}) {
        for (int32_t width = 1; width <= 40; ++width) {
            for (int32_t left = -3; left <= 11; ++left) {
                std::vector<uint8_t> mask(size_t(width) * 2);
                for (uint8_t& m : mask) {
                    const uint32_t pick = random() % 4;
                    m = pick == 0 ? 0 : pick == 1 ? 255 : uint8_t(random());
                }
                const uint32_t colour = 0xFF000000u | (random() & 0xFFFFFF);
                os::Canvas canvas(format, canvasWidth, 2);
                // The 16-bit blends take the colour already in the canvas's format, so it is
                // converted once and also serves as the value stored at full coverage.
                const uint32_t value = canvas.convertColour(colour);
                std::vector<uint16_t> expected(size_t(canvasWidth) * 2);
                for (int32_t y = 0; y < 2; ++y)
                    for (int32_t x = 0; x < canvasWidth; ++x) {
                        // All 16 bits are random, so in 555 the unused top bit is set in about
                        // half of the pixels, and the raw comparison below covers it as well.
                        const uint16_t pixel = uint16_t(random());
                        canvas.bitmap().rowOf<uint16_t>(y)[x] = pixel;
                        expected[size_t(y * canvasWidth + x)] = pixel;
                    }
                for (int32_t y = 0; y < 2; ++y)
                    for (int32_t u = 0; u < width; ++u) {
                        const int32_t x = left + u;
                        const uint8_t m = mask[size_t(y * width + u)];
                        if (x < 0 || x >= canvasWidth || m == 0)
                            continue;
                        uint16_t& pixel = expected[size_t(y * canvasWidth + x)];
                        if (m == 255)
                            pixel = uint16_t(value);
                        else if (format == os::format565)
                            gfx::blendPixel565(&pixel, value, m);
                        else
                            gfx::blendPixel555(&pixel, value, m);
                    }
                canvas.drawCoverageMask({left, 0, left + width, 2}, mask.data(), 0, colour);
                for (int32_t y = 0; y < 2; ++y)
                    for (int32_t x = 0; x < canvasWidth; ++x)
                        ASSERT_EQ(canvas.bitmap().rowOf<uint16_t>(y)[x], expected[size_t(y * canvasWidth + x)])
                            << (format == os::format565 ? "565" : "555") << " width " << width << " left " << left
                            << " at " << x << "," << y;
            }
        }
    }
}

}
