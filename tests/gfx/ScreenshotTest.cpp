/*
 * Draws a fill, a rectangle and a blended icon on a canvas, copies its pixels into a host frame
 * and writes that as a PNG. The file is then decoded twice, by the program's own reader and by a
 * Python script using Pillow, and each result is compared with the canvas pixel by pixel.
 */
#include "gfx/Canvas.h"
#include "gfx/codecs/PngReader.h"
#include "host/Frame.h"

#include "GfxTestSupport.h"

#include <gtest/gtest.h>

namespace {

using gfxtest::quote;
using gfxtest::stored;

// The host's screenshot of a drawn canvas reads back with the same colours through our
// reader and through Pillow.
TEST(ScreenshotTest, HostPngOfACanvasReadsBackEqual)
{
    os::Canvas canvas(os::format32, 61, 37);
    canvas.fill(0x00204060);
    canvas.fillRect(os::Rect{5, 5, 40, 20}, 0x00FF8000);
    os::Bitmap icon(os::format32, {16, 16});
    // Alpha and green are both x * 16 and blue is x * y, so no component exceeds alpha: at 15,15
    // they are 240, 240 and 225.
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
            icon.setPixelRaw(x, y, uint32_t(x * 16) << 24 | uint32_t(x * 16) << 8 | uint32_t(y * 16) * uint32_t(x) / 16);
    icon.drawTo(canvas, {30, 12}, 255, true);
    icon.drawTo(canvas, {50, 30}, 100, false);

    host::Frame frame;
    ASSERT_TRUE(host::copyPresentedFrame(canvas.pixels(), uint32_t(canvas.stride() * canvas.height()), canvas.width(),
                                         canvas.height(), frame));
    gfxtest::TempDir dir;
    std::string path = dir / "shot.png";
    std::string error;
    ASSERT_TRUE(host::writePng(path, frame, error)) << error;

    std::string png = gfxtest::readFile(path);
    gfxtest::BytesStream input(png);
    std::unique_ptr<os::Bitmap> back(os::readPng(input.stream(), nullptr, 0, os::format32));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->width(), 61);
    ASSERT_EQ(back->height(), 37);
    // Only the canvas side is masked, so the reader must also return pixels whose top byte is
    // zero.
    for (int32_t y = 0; y < 37; ++y)
        for (int32_t x = 0; x < 61; ++x)
            ASSERT_EQ(stored(*back, x, y), stored(canvas.bitmap(), x, y) & 0xFFFFFF) << x << "," << y;

    // The skip comes after the first comparison, which therefore still counts where Pillow is
    // absent.
    if (gfxtest::pillowPython().empty())
        GTEST_SKIP() << "Pillow is needed for the second reading";
    std::string script = dir / "read.py";
    gfxtest::writeFile(script, "import sys\nfrom PIL import Image\n"
                               "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGB').tobytes())\n");
    std::string rgb = gfxtest::capture(quote(gfxtest::pillowPython()) + " " + quote(script) + " " + quote(path));
    ASSERT_EQ(rgb.size(), size_t(61 * 37 * 3));
    for (int32_t y = 0; y < 37; ++y)
        for (int32_t x = 0; x < 61; ++x) {
            // Rows are packed without padding, three bytes per pixel in red, green, blue order:
            // pixel 2,1 starts at (61 + 2) * 3 = 189.
            const auto* p = reinterpret_cast<const uint8_t*>(rgb.data()) + (size_t(y) * 61 + x) * 3;
            ASSERT_EQ(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2], stored(canvas.bitmap(), x, y) & 0xFFFFFF);
        }
}

}
