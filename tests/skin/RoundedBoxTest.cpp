#include "os/sys/Screen.h"
#include "skin/box/RoundedBox.h"
#include "skin/images/ImageCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

ImageKey roundedKey(int32_t width, int32_t height, uint32_t fill, uint32_t outside, int32_t radius, uint8_t corners,
                    const uint32_t* frame = nullptr, uint32_t edgeColour = 0, uint8_t edges = 0)
{
    ImageKey key;
    uint32_t frameColour = frame ? *frame : 0;
    ImageKey::initRoundedBox(key, ImageSize{width, height}, fill, outside, frameColour, frame ? 1 : 0, radius,
                             corners, edgeColour, edges);
    return key;
}

// The key of a box drawn without a frame whose frame colour is still given.
ImageKey unframedKey(int32_t side, uint32_t fill, uint32_t outside, uint32_t frame, int32_t radius)
{
    ImageKey key;
    uint32_t none = 0;
    ImageKey::initRoundedBox(key, ImageSize{side, side}, fill, outside, frame, 0, radius, 15, none, 0);
    return key;
}

class RoundedBoxTest : public ::testing::Test {
protected:
    void SetUp() override { os::Screen::setSize(480, 800); }
    ImageCache cache;
};

TEST_F(RoundedBoxTest, DefaultCornerRadius)
{
    const int32_t cases[][3] = {{100, 30, 9}, {100, 100, 18}, {2, 50, 0}, {60, 60, 18}, {54, 80, 17}, {-9, 40, 0}, {INT32_MAX, INT32_MAX, 18}};
    for (const auto& c : cases)
        EXPECT_EQ(defaultCornerRadius(ImageSize{c[0], c[1]}), c[2]) << c[0] << " x " << c[1];
}

TEST_F(RoundedBoxTest, ClippingBoxesLargerThanTheScreen)
{
    os::Canvas screen(os::format32, 480, 800);
    struct Case {
        gfx::Rect in;
        uint8_t corners;
        int32_t radius;
        bool visible;
        gfx::Rect out;
        uint8_t cornersOut;
    };
    const Case cases[] = {
        {{10, 100, 410, 1000}, 15, 8, true, {10, 100, 410, 800}, 3},
        {{10, -300, 410, 1000}, 15, 8, true, {10, 0, 410, 800}, 0},
        // A box that fits the screen keeps everything, even mostly outside the clip.
        {{-300, 700, 100, 900}, 15, 8, true, {-300, 700, 100, 900}, 15},
        {{500, 0, 600, 100}, 15, 8, false, {500, 0, 600, 100}, 15},
        // A thin visible part reaches 3 radii into the box.
        {{10, -2000, 410, 805}, 15, 10, true, {10, 0, 410, 805}, 12},
        {{10, 790, 410, 1700}, 15, 10, true, {10, 790, 410, 830}, 3},
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 15, INT32_MAX, true,
         {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 4},
    };
    for (const Case& c : cases) {
        gfx::Rect rect = c.in;
        uint8_t corners = c.corners;
        EXPECT_EQ(clipRoundedBox(screen, rect, corners, c.radius), c.visible) << c.in.minY;
        if (!c.visible)
            continue;
        EXPECT_EQ(rect, c.out) << c.in.minY << ": " << rect.minX << "," << rect.minY << "," << rect.maxX << ","
                               << rect.maxY;
        EXPECT_EQ(corners, c.cornersOut) << c.in.minY;
    }
}

TEST_F(RoundedBoxTest, CornerPicturesAndWholePictures)
{
    os::Canvas canvas(os::format32, 200, 100);
    const uint32_t fill = 0xFF204060u, outside = 0, opaqueFrame = 0xFFFFFFFFu, halfFrame = 0x80FFFFFFu;

    // 40 pixels tall: the radius is cut to 20 and one 40 x 40 corner picture serves.
    drawRoundedBox(cache, canvas, gfx::Rect{10, 10, 110, 50}, fill, outside, 1, opaqueFrame, 1, 30, 15);
    EXPECT_TRUE(cache.find(roundedKey(40, 40, fill, outside, 20, 15, &opaqueFrame)));
    EXPECT_EQ(cache.entryCount(), 1u);
    // The straight parts are painted directly.
    EXPECT_EQ(canvas.bitmap().pixelRGB(60, 30), fill);
    EXPECT_EQ(canvas.bitmap().pixelRGB(60, 10), opaqueFrame);
    EXPECT_EQ(canvas.bitmap().pixelRGB(10, 30), opaqueFrame);

    // A translucent frame: one picture of the whole box.
    drawRoundedBox(cache, canvas, gfx::Rect{0, 60, 120, 90}, fill, outside, 1, halfFrame, 1, 8, 15);
    EXPECT_TRUE(cache.find(roundedKey(120, 30, fill, outside, 8, 15, &halfFrame)));
    EXPECT_FALSE(cache.find(roundedKey(16, 16, fill, outside, 8, 15, &halfFrame)));
    EXPECT_EQ(cache.entryCount(), 2u);

    // No corners left to round: a plain fill and frame, nothing cached.
    drawRoundedBox(cache, canvas, gfx::Rect{130, 10, 190, 90}, fill, outside, 1, opaqueFrame, 1, 8, 0);
    EXPECT_EQ(canvas.bitmap().pixelRGB(130, 50), opaqueFrame);
    EXPECT_EQ(canvas.bitmap().pixelRGB(150, 50), fill);
    EXPECT_EQ(cache.entryCount(), 2u);

    // A negative radius takes the default of the rectangle (a third of 30 is 9).
    drawRoundedBox(cache, canvas, gfx::Rect{0, 0, 100, 30}, fill, outside, 1, opaqueFrame, 0, -1, 15);
    EXPECT_TRUE(cache.find(unframedKey(18, fill, outside, opaqueFrame, 9)));
    // A huge radius is cut to half the height; nothing outside the clip is drawn.
    drawRoundedBox(cache, canvas, gfx::Rect{0, 0, 60, 20}, fill, outside, 1, opaqueFrame, 0, INT32_MAX, 15);
    EXPECT_TRUE(cache.find(unframedKey(20, fill, outside, opaqueFrame, 10)));
    drawRoundedBox(cache, canvas, gfx::Rect{300, 300, 400, 400}, fill, outside, 1, opaqueFrame, 0, 5, 15);
    drawRoundedBox(cache, canvas, gfx::Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, fill, outside, 1,
                   opaqueFrame, 1, INT32_MAX, 15);
}

TEST_F(RoundedBoxTest, SquareCornersEdgesAndOddRadii)
{
    const uint32_t fill = 0xFF00FF00u, outside = 0xFFFF0000u, frame = 0xFF0000FFu, edge = 0xFF00FFFFu;
    // corners 0: a rectangle with a rectangular frame.
    ImageRef square = cache.get(roundedKey(20, 10, fill, outside, 5, 0, &frame));
    ASSERT_TRUE(square);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            bool border = x == 0 || y == 0 || x == 19 || y == 9;
            ASSERT_EQ(square->canvas.bitmap().pixelRGB(x, y), border ? frame : fill) << x << "," << y;
        }

    // edges 5 (top and left): the body starts at (1, 1); the edge lines run over the
    // straight parts, the left one 2 pixels further at both ends.
    ImageRef edged = cache.get(roundedKey(30, 20, fill, 0, 5, 15, nullptr, edge, 5));
    ASSERT_TRUE(edged);
    const os::Bitmap& pixels = edged->canvas.bitmap();
    for (int32_t x = 6; x <= 24; ++x)
        EXPECT_EQ(pixels.pixelRGB(x, 0), edge) << x;
    for (int32_t y = 7; y <= 14; ++y)
        EXPECT_EQ(pixels.pixelRGB(0, y), edge) << y;
    EXPECT_NE(pixels.pixelRGB(29, 10), edge);
    EXPECT_EQ(pixels.pixelRGB(15, 10), fill);

    // Radius -1 on 60 x 60 renders as radius 18; radii far beyond the box stay bounded.
    ImageRef byDefault = cache.get(roundedKey(60, 60, fill, outside, -1, 15));
    ImageRef explicit18 = cache.get(roundedKey(60, 60, fill, outside, 18, 15));
    ASSERT_TRUE(byDefault && explicit18);
    EXPECT_EQ(std::memcmp(byDefault->canvas.pixels(), explicit18->canvas.pixels(), 60 * 60 * 4), 0);
    for (int32_t radius : {100000, INT32_MAX})
        EXPECT_TRUE(cache.get(roundedKey(40, 30, fill, outside, radius, 15, &frame)));
}

// Boxes rendered here and by cairo with the same quarter ellipses (rx = r, ry = r + 3),
// without antialiasing: they may differ only next to the arcs.
TEST_F(RoundedBoxTest, CornersMatchCairo)
{
    const uint32_t fill = 0xFF00C000u, outside = 0xFFC00000u;
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("kestrun-rounded-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::string script = (folder / "box.py").string();
    std::ofstream(script) << R"PY(
import cairo, math, sys
w, h, r, out = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
ry = min(r + 3, h)
s = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
c = cairo.Context(s)
c.set_antialias(cairo.ANTIALIAS_NONE)
c.set_source_rgb(0xC0 / 255.0, 0, 0)
c.paint()
def corner(cx, cy, a0, a1):
    c.save(); c.translate(cx, cy); c.scale(r, ry); c.arc(0, 0, 1, a0, a1); c.restore()
c.new_path()
corner(w - r, ry, -math.pi / 2, 0)
corner(w - r, h - ry, 0, math.pi / 2)
corner(r, h - ry, math.pi / 2, math.pi)
corner(r, ry, math.pi, 3 * math.pi / 2)
c.close_path()
c.set_source_rgb(0, 0xC0 / 255.0, 0)
c.fill()
s.flush()
assert s.get_stride() == w * 4
open(out, 'wb').write(bytes(s.get_data()))
)PY";
    struct Case {
        int32_t width, height, radius;
    };
    for (const Case& c : {Case{60, 40, 12}, Case{80, 80, 30}, Case{50, 24, 8}, Case{33, 61, 5}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " radius " << c.radius);
        std::string raw = (folder / "box.raw").string();
        // Debian's cairo module belongs to the system interpreter.
        std::string command = "/usr/bin/python3 '" + script + "' " + std::to_string(c.width) + " " + std::to_string(c.height) +
                              " " + std::to_string(c.radius) + " '" + raw + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::ifstream in(raw, std::ios::binary);
        std::vector<uint32_t> theirs(size_t(c.width) * size_t(c.height));
        in.read(reinterpret_cast<char*>(theirs.data()), std::streamsize(theirs.size() * 4));
        ASSERT_TRUE(in);
        ImageRef ours = cache.get(roundedKey(c.width, c.height, fill, outside, c.radius, 15));
        ASSERT_TRUE(ours);
        auto at = [&](int32_t x, int32_t y) { return theirs[size_t(y) * size_t(c.width) + size_t(x)]; };
        int32_t differing = 0;
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x) {
                uint32_t mine = ours->canvas.bitmap().pixelRGB(x, y);
                ASSERT_TRUE(mine == fill || mine == outside) << x << "," << y;
                if (mine == at(x, y))
                    continue;
                ++differing;
                // Next to an arc: the pixel's centre lies within a pixel and a half of the
                // quarter ellipse of its corner (first-order distance |F| / |grad F|).
                double rx = c.radius, ry = std::min(c.radius + 3, c.height);
                double cx = x < c.width / 2 ? rx : c.width - rx, cy = y < c.height / 2 ? ry : c.height - ry;
                double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                bool inCorner = (x < rx || x >= c.width - rx) && (y < ry || y >= c.height - ry);
                double f = dx * dx / (rx * rx) + dy * dy / (ry * ry) - 1;
                double gradient = 2 * std::hypot(dx / (rx * rx), dy / (ry * ry));
                EXPECT_TRUE(inCorner && gradient > 0 && std::abs(f) / gradient <= 1.5)
                    << "far from the arc at " << x << "," << y;
            }
        // The straight parts and the body agree wholly; only arc pixels may differ.
        EXPECT_LT(differing, 4 * 2 * (c.radius + 3));
    }
    std::filesystem::remove_all(folder);
}

}
