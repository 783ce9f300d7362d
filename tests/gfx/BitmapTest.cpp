/*
 * Checks the pixel buffer class os::Bitmap and the functions that convert pixels between the
 * 32-bit, 565 and 555 formats. Each test builds its own small bitmaps, so no state passes between
 * tests and their order is free. Pixels go in through raw writes or fills and come back through
 * the helper stored, to be compared with constants or with values from the conversion functions.
 * The blit test takes its expected values from those same functions, so when both it and the
 * conversion test fail, start with the conversion test.
 */
#include "gfx/bitmap/Bitmap.h"
#include "gfx/bitmap/PixelTraits.h"

#include "GfxTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using gfxtest::stored;

// Rows are padded to a multiple of four bytes: three 16-bit pixels take 6 bytes and get 8, one
// takes 2 and gets 4, and three 32-bit pixels fill 12 exactly.
TEST(BitmapTest, DefaultStrideByFormat)
{
    struct Case {
        os::PixelFormat format;
        int32_t width;
        int32_t stride;
    } cases[] = {
        {os::format565, 3, 8}, {os::format555, 4, 8}, {os::format32, 3, 12}, {os::format565, 1, 4},
    };
    for (const Case& c : cases) {
        os::Bitmap bitmap(c.format, {c.width, 2});
        ASSERT_TRUE(bitmap.isValid());
        EXPECT_EQ(bitmap.stride(), c.stride) << c.format << " " << c.width;
    }
    uint32_t palette[256] = {};
    os::Bitmap indexed(os::format32, {5, 2});
    // With a palette attached a pixel takes one byte, so five pixels need 5 bytes, padded to 8,
    // where plain format32 would need 20.
    indexed.setPalette(palette);
    EXPECT_EQ(indexed.stride(), 8);
    EXPECT_EQ(indexed.defaultStride(5), 8);
}

TEST(BitmapTest, SizesThatCannotBeHadGiveAnInvalidBitmap)
{
    // A stride of -1 asks for the default. 8193 x 8193 is 67,125,249 pixels, just over the limit
    // of 67,108,864, although each side alone is allowed. In the last row a line of ten pixels
    // needs 40 bytes: 39 is too short and 42 is not a multiple of four.
    struct Case {
        int32_t width, height, stride;
    } cases[] = {
        {0, 10, -1},          {10, 0, -1},           {-1, 10, -1},
        {10, -1, -1},         {INT_MIN, 2, -1},      {INT_MAX, 2, -1},
        {16385, 1, -1},       {1, 16385, -1},        {8193, 8193, -1},  // past 2^26 pixels
        {10, 10, 39},         {10, 10, 42},          {10, 10, INT_MAX},
    };
    for (const Case& c : cases) {
        os::Bitmap bitmap(os::format32, {c.width, c.height}, c.stride);
        EXPECT_FALSE(bitmap.isValid()) << c.width << "x" << c.height << " " << c.stride;
        EXPECT_EQ(bitmap.pixels(), nullptr);
    }
    // 16384 x 4096 is exactly 2^26 pixels, so the area limit and the side limit of 16384 are both
    // inclusive.
    os::Bitmap largest(os::format565, {16384, 4096});
    EXPECT_TRUE(largest.isValid());
}

TEST(BitmapTest, ConversionsTruncateAndWidenWithoutReplication)
{
    // Widening shifts each field up and leaves its low bits zero: 31 << 3 is 0xF8 and the six-bit
    // green 63 << 2 is 0xFC. Alpha becomes 0xFF.
    EXPECT_EQ(os::pixel565To32(0xFFFF), 0xFFF8FCF8u);
    EXPECT_EQ(os::pixel555To32(0x7FFF), 0xFFF8F8F8u);
    EXPECT_EQ(os::pixel555To32(0xFFFF), 0xFFF8F8F8u);
    EXPECT_EQ(os::pixel32To565(0xFFFFFFFF), 0xFFFF);
    EXPECT_EQ(os::pixel32To555(0xFFFFFFFF), 0x7FFF);
    // Only green changes width between the 16-bit formats: 63 loses its low bit and becomes 31,
    // while 31 on the way back becomes 62, not 63.
    EXPECT_EQ(os::pixel565To555(0x07E0), 0x03E0);
    EXPECT_EQ(os::pixel555To565(0x03E0), 0x07C0);
    EXPECT_EQ(os::pixel555To565(0x8000), 0x0000);  // bit 15 falls away
    // For format32 the value passes through whole, top byte included.
    EXPECT_EQ(os::colourToPixel(os::format32, 0xAB123456), 0xAB123456u);
    EXPECT_EQ(os::colourToPixel(os::format565, 0xFFFFFF), 0xFFFFu);
    EXPECT_EQ(os::colourToPixel(os::format555, 0xFFFFFF), 0x7FFFu);
    // 0x80 is 16 in five bits and 32 in six, so 565 gives 0x8000 | 0x0400 | 0x10 and 555 gives
    // 0x4000 | 0x0200 | 0x10.
    EXPECT_EQ(os::colourToPixel(os::format565, 0x808080), 0x8410u);
    EXPECT_EQ(os::colourToPixel(os::format555, 0x808080), 0x4210u);
    // A format outside the three known ones yields 0 instead of failing.
    EXPECT_EQ(os::colourToPixel(0, 0xFFFFFF), 0u);
    EXPECT_EQ(os::colourToPixel(4, 0xFFFFFF), 0u);
}

TEST(BitmapTest, PixelReadBackByFormat)
{
    os::Bitmap b565(os::format565, {1, 1}), b555(os::format555, {1, 1}), b32(os::format32, {1, 1});
    b565.setPixelRaw(0, 0, 0xFFFF);
    // This also sets bit 15, which holds no colour in 555 and must not show in the value read
    // back.
    b555.setPixelRaw(0, 0, 0xFFFF);
    b32.setPixel(0, 0, 0x80112233);
    EXPECT_EQ(b565.pixelRGB(0, 0), 0xFFF8FCF8u);
    EXPECT_EQ(b555.pixelRGB(0, 0), 0xFFF8F8F8u);
    EXPECT_EQ(b32.pixelRGB(0, 0), 0x80112233u);
}

TEST(BitmapTest, FillRectWritesExactlyTheRectangle)
{
    for (os::PixelFormat format : {os::format32, os::format565, os::format555}) {
        os::Bitmap bitmap(format, {6, 5});
        bitmap.fillRect({0, 0, 6, 5}, 0);
        // Right and bottom are exclusive, so this covers only pixel (2, 1), and the next fill
        // covers columns 1 to 4 of rows 3 and 4.
        bitmap.fillRect({2, 1, 3, 2}, 0xFFFFFF);  // 1 x 1
        bitmap.fillRect({1, 3, 5, 5}, 0x808080);
        for (int32_t y = 0; y < 5; ++y) {
            for (int32_t x = 0; x < 6; ++x) {
                uint32_t expected = (x == 2 && y == 1) ? os::colourToPixel(format, 0xFFFFFF)
                                    : (x >= 1 && x < 5 && y >= 3) ? os::colourToPixel(format, 0x808080)
                                                                  : 0;
                EXPECT_EQ(stored(bitmap, x, y), expected) << format << " " << x << "," << y;
            }
        }
    }
}

TEST(BitmapTest, FrameOfOneRowAndOfABox)
{
    os::Bitmap bitmap(os::format32, {5, 4});
    bitmap.fillRect({0, 0, 5, 4}, 0);
    bitmap.frameRect({1, 2, 4, 3}, 0xFF00FF00);  // one row high: the row itself
    for (int32_t x = 0; x < 5; ++x)
        EXPECT_EQ(stored(bitmap, x, 2), (x >= 1 && x < 4) ? 0xFF00FF00u : 0u);
    os::Bitmap box(os::format565, {4, 4});
    box.fillRect({0, 0, 4, 4}, 0);
    box.frameRect({0, 0, 4, 4}, 0xFFFFFF);
    // The border of a 4 x 4 box is 16 pixels less the 2 x 2 interior, hence 12.
    int set = 0;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            set += stored(box, x, y) == 0xFFFF;
    EXPECT_EQ(set, 12);
    EXPECT_EQ(stored(box, 1, 1), 0u);
}

TEST(BitmapTest, CopyKeepsPixelsAndOwnPalette)
{
    uint32_t palette[256];
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = 0xFF000000u | i;
    os::Bitmap original(os::format32, {5, 2});
    original.setPalette(palette);
    for (int32_t i = 0; i < 16; ++i)
        original.pixels()[i] = uint8_t(i);
    os::Bitmap copy(original);
    ASSERT_TRUE(copy.hasPalette());
    // The copy must hold its own table; sharing the pointer would tie its colours to the lifetime
    // of the original.
    EXPECT_NE(copy.palette(), original.palette());
    EXPECT_EQ(copy.palette()[200], 0xFF0000C8u);
    EXPECT_EQ(copy.stride(), 8);
    // With a stride of 8, byte 13 is offset 5 of the second row, just past the five visible
    // pixels, so row padding is copied too.
    EXPECT_EQ(copy.pixels()[13], 13);
}

TEST(BitmapTest, SwapMovesOwnership)
{
    os::Bitmap empty(os::format565);
    os::Bitmap filled(os::format32, {3, 3});
    // Taken before the swap to prove that the buffer itself changes hands and is not reallocated.
    const uint8_t* pixels = filled.pixels();
    empty.swap(filled);
    EXPECT_TRUE(empty.isValid());
    EXPECT_EQ(empty.pixels(), pixels);
    EXPECT_EQ(empty.format(), os::format32);
    EXPECT_FALSE(filled.isValid());
    EXPECT_EQ(filled.format(), os::format565);
}

TEST(BitmapTest, ResizeKeepsTheOverlap)
{
    os::Bitmap bitmap(os::format32, {3, 3});
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x)
            bitmap.setPixelRaw(x, y, uint32_t(y * 10 + x));
    // The last argument asks for the old pixels to be kept. The stride grows from 12 to 20 bytes,
    // so rows have to be moved one by one: pixel (2, 1) must still read 1 * 10 + 2 = 12.
    bitmap.resize({5, 2}, -1, true);
    ASSERT_TRUE(bitmap.isValid());
    EXPECT_EQ(bitmap.stride(), 20);
    EXPECT_EQ(stored(bitmap, 2, 1), 12u);
    EXPECT_EQ(stored(bitmap, 0, 0), 0u);
}

// Every pair of formats: the converting copy is the conversion table, per pixel, through
// a window of both bitmaps.
TEST(BitmapTest, ConvertBlitAppliesTheTableForEveryPair)
{
    const os::PixelFormat formats[] = {os::format32, os::format565, os::format555};
    for (os::PixelFormat from : formats) {
        for (os::PixelFormat to : formats) {
            os::Bitmap source(from, {7, 5});
            // Restarting from a fixed seed for each pair makes a failure repeatable.
            uint32_t seed = 12345;
            for (int32_t y = 0; y < 5; ++y) {
                for (int32_t x = 0; x < 7; ++x) {
                    seed = seed * 1103515245u + 12345u;
                    // A 555 pixel has 15 colour bits, so the mask keeps bit 15 clear.
                    source.setPixelRaw(x, y, from == os::format555 ? (seed >> 8) & 0x7FFF : seed >> 4);
                }
            }
            os::Bitmap destination(to, {6, 6});
            destination.fillRect({0, 0, 6, 6}, 0);
            // The rectangle lies in the destination and the point in the source: destination (1,
            // 2) takes source (2, 1), which is where x + 1 and y - 1 below come from. The pixels
            // around the 4 x 3 window must stay 0.
            os::convertBlit(source, destination, {1, 2, 5, 5}, {2, 1});
            for (int32_t y = 0; y < 6; ++y) {
                for (int32_t x = 0; x < 6; ++x) {
                    bool inside = x >= 1 && x < 5 && y >= 2 && y < 5;
                    uint32_t expected = 0;
                    if (inside) {
                        uint32_t s = stored(source, x + 1, y - 1);
                        if (from == to)
                            expected = s;
                        else if (from == os::format565 && to == os::format555)
                            expected = os::pixel565To555(s);
                        else if (from == os::format555 && to == os::format565)
                            expected = os::pixel555To565(s);
                        else {
                            // Pairs that involve format32 go through a 32-bit value; the two
                            // 16-bit formats convert directly above.
                            uint32_t p = from == os::format32 ? s : from == os::format565 ? os::pixel565To32(s) : os::pixel555To32(s);
                            expected = to == os::format32 ? p : to == os::format565 ? os::pixel32To565(p) : os::pixel32To555(p);
                        }
                    }
                    ASSERT_EQ(stored(destination, x, y), expected) << from << "->" << to << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(BitmapTest, PaletteBitmapsAndUnknownFormatsAreNeverConvertedOrFilled)
{
    uint32_t palette[256] = {};
    os::Bitmap indexed(os::format32, {8, 2});
    indexed.setPalette(palette);
    // Eight one-byte pixels in each of two rows make 16 bytes, so byte 15, checked below, is the
    // last pixel.
    std::fill(indexed.pixels(), indexed.pixels() + 16, uint8_t(7));
    os::Bitmap destination(os::format32, {8, 2});
    destination.fillRect({0, 0, 8, 2}, 0x123456);
    os::convertBlit(indexed, destination, {0, 0, 8, 2}, {0, 0});
    os::convertBlit(destination, indexed, {0, 0, 8, 2}, {0, 0});
    indexed.fillRect({0, 0, 8, 2}, 0xFFFFFF);
    EXPECT_EQ(stored(destination, 7, 1), 0x123456u);
    EXPECT_EQ(indexed.pixels()[15], 7);
    os::Bitmap none(4, {4, 4});
    EXPECT_FALSE(none.isDrawable());
    // There is nothing to compare here; the call just has to return without touching memory it
    // should not.
    none.fillRect({0, 0, 4, 4}, 0xFFFFFF);
}

}
