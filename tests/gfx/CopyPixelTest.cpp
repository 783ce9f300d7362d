/*
 * Checks os::copyPixel, which moves one pixel between bitmaps that may differ in format or carry a
 * palette. Small readers fetch the stored words at a position, and the expected values come from
 * the source value and the library's own format conversions. The tests cover palette sources,
 * direct formats, and calls that must leave the destination as it was.
 */
#include "gfx/bitmap/CopyPixel.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

uint32_t word32At(const os::Bitmap& bitmap, int32_t x, int32_t y)
{
    uint32_t value;
    std::memcpy(&value, bitmap.rowBytes(y) + 4 * x, 4);
    return value;
}

uint16_t word16At(const os::Bitmap& bitmap, int32_t x, int32_t y)
{
    uint16_t value;
    std::memcpy(&value, bitmap.rowBytes(y) + 2 * x, 2);
    return value;
}

// Entries other than index are 0, so a lookup with a wrong index cannot give the expected colour.
// ASSERT_TRUE returns only from this helper, so the calling test goes on after a failure here.
void paletteWithEntry(os::Bitmap& bitmap, uint8_t index, uint32_t entry)
{
    uint32_t palette[256] = {};
    palette[index] = entry;
    ASSERT_TRUE(bitmap.setPalette(palette));
}

TEST(CopyPixelTest, PaletteSourcesGiveTheIndexOrTheEntryInTheDestinationFormat)
{
    os::Bitmap source(os::format32, {3, 2});
    paletteWithEntry(source, 7, 0x80FF8040);
    // With a palette set a pixel takes one byte, so this is pixel (2, 1).
    source.rowBytes(1)[2] = 7;

    os::Bitmap indexed(os::format32, {4, 4});
    paletteWithEntry(indexed, 0, 0);
    std::memset(indexed.rowBytes(0), 0, size_t(indexed.stride()) * 4);
    os::copyPixel(indexed, 3, 3, source, {2, 1});
    // Entry 7 of the destination's palette is 0, so the index is carried over without matching
    // colours.
    EXPECT_EQ(indexed.rowBytes(3)[3], 7);

    os::Bitmap full(os::format32, {4, 4});
    os::copyPixel(full, 1, 2, source, {2, 1});
    EXPECT_EQ(word32At(full, 1, 2), 0x80FF8040u);

    os::Bitmap narrow(os::format565, {4, 4});
    os::copyPixel(narrow, 0, 0, source, {2, 1});
    EXPECT_EQ(word16At(narrow, 0, 0), os::pixel32To565(0x80FF8040));
}

TEST(CopyPixelTest, DirectPixelsCopyRawOrConvertBetweenSizes)
{
    os::Bitmap wide(os::format32, {2, 2});
    std::memset(wide.pixels(), 0, size_t(wide.stride()) * 2);
    const uint32_t value = 0xFF1234F0;
    std::memcpy(wide.rowBytes(1) + 4, &value, 4);

    os::Bitmap same(os::format32, {2, 2});
    os::copyPixel(same, 0, 0, wide, {1, 1});
    EXPECT_EQ(word32At(same, 0, 0), value);

    os::Bitmap narrow(os::format565, {2, 2});
    os::copyPixel(narrow, 1, 0, wide, {1, 1});
    EXPECT_EQ(word16At(narrow, 1, 0), os::pixel32To565(value));

    os::Bitmap back(os::format32, {2, 2});
    os::copyPixel(back, 0, 1, narrow, {1, 0});
    EXPECT_EQ(word32At(back, 0, 1), os::pixel565To32(os::pixel32To565(value)));

    os::Bitmap other16(os::format555, {2, 2});
    os::copyPixel(other16, 0, 0, narrow, {1, 0});
    // The two 16-bit formats meet by way of 32 bits: the 565 pixel is widened, then narrowed to
    // 555.
    EXPECT_EQ(word16At(other16, 0, 0), os::pixel32To555(os::pixel565To32(os::pixel32To565(value))));
}

TEST(CopyPixelTest, PositionsOutsideEitherBitmapOrAPaletteDestinationCopyNothing)
{
    os::Bitmap source(os::format32, {2, 2});
    std::memset(source.pixels(), 0xAB, size_t(source.stride()) * 2);
    os::Bitmap destination(os::format32, {2, 2});
    struct Case {
        int32_t x, y, sx, sy;
    } cases[] = {{-1, 0, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0}, {0, -1, 0, 0},
        {0, 0, -1, 0}, {0, 0, 2, 0}, {0, 0, 0, 2}, {0, 0, 0, -1}};
    // Each case puts one coordinate at -1 or 2, just outside a 2 x 2 bitmap; the source's 0xAB
    // bytes would show up if copied.
    for (const Case& c : cases) {
        std::memset(destination.pixels(), 0, size_t(destination.stride()) * 2);
        os::copyPixel(destination, c.x, c.y, source, {c.sx, c.sy});
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 2; ++x)
                EXPECT_EQ(word32At(destination, x, y), 0u) << c.x << "," << c.y << " from " << c.sx << "," << c.sy;
    }
    os::Bitmap indexed(os::format32, {2, 2});
    paletteWithEntry(indexed, 0, 0);
    std::memset(indexed.pixels(), 0, size_t(indexed.stride()) * 2);
    os::copyPixel(indexed, 0, 0, source, {0, 0});
    EXPECT_EQ(indexed.rowBytes(0)[0], 0);
    // A bitmap without a size has no valid position, so both calls need only return.
    os::Bitmap empty(os::format32);
    os::copyPixel(destination, 0, 0, empty, {0, 0});
    os::copyPixel(empty, 0, 0, source, {0, 0});
}

}
