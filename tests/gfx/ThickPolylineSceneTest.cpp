#include "gfx/Canvas.h"
#include "host/Frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace thickline_scene_test {

using gfx::Point;

constexpr int32_t sceneWidth = 240;
constexpr int32_t sceneHeight = 180;

// Colours carry an opaque alpha byte: on 32-bit canvases a pixel of alpha 0 blends as black.
constexpr uint32_t opaque(uint32_t colour) { return 0xFF000000 | colour; }

// A map-like scene: roads of widths 1 to 12 with and without outlines, round caps on and
// off, open and closed lines, a densely sampled curve (merged short segments), U-turns,
// sharp and gentle corners (trimmed and fan joins), dashed strips, a one-sided line and an
// area with its outline over an older one.
void drawRoadScene(os::Canvas& canvas)
{
    canvas.fill(opaque(0x203020));
    canvas.setMaskMode(1);
    const Point older[4] = {{150, 100}, {235, 100}, {235, 175}, {150, 175}};
    canvas.fillPolygon(older, 4, opaque(0x506050));
    const Point park[5] = {{120, 120}, {200, 110}, {215, 160}, {160, 172}, {118, 150}};
    canvas.fillPolygon(park, 5, opaque(0x40A040));
    canvas.setMaskMode(3);
    canvas.drawPolyline(park, 5, opaque(0xF0F0F0), 4, true);
    canvas.setMaskMode(0);

    const int32_t widths[] = {1, 2, 3, 4, 5, 6, 8, 10, 12};
    for (int32_t i = 0; i < 9; ++i) {
        const Point road[3] = {{8 + 12 * i, 10}, {14 + 12 * i, 50}, {4 + 12 * i, 80}};
        canvas.setRoundCaps(i % 2);
        if (i % 3 == 2)
            canvas.drawPolylineOutlined(road, 3, opaque(0xFFD040), opaque(0x805000), uint32_t(widths[i]) + 4, 2, false);
        else
            canvas.drawPolyline(road, 3, opaque(0xE0E0E0), uint32_t(widths[i]), false);
    }
    canvas.setRoundCaps(1);
    // A densely sampled arc: its short segments merge.
    std::vector<Point> arc;
    for (int32_t k = 0; k <= 60; ++k) {
        const double a = M_PI * k / 60.0;
        arc.push_back({int32_t(std::lround(170 + 50 * std::cos(a))), int32_t(std::lround(60 - 45 * std::sin(a)))});
    }
    canvas.drawPolylineOutlined(arc.data(), int32_t(arc.size()), opaque(0xF08080), opaque(0x602020), 10, 2, false);
    // U-turns, wide and narrow.
    const Point uturn[3] = {{20, 100}, {90, 100}, {30, 104}};
    canvas.drawPolyline(uturn, 3, opaque(0x80C0FF), 8, false);
    const Point narrowTurn[3] = {{20, 120}, {90, 120}, {30, 122}};
    canvas.drawPolyline(narrowTurn, 3, opaque(0x80C0FF), 3, false);
    // Sharp and gentle corners, closed.
    const Point star[6] = {{40, 140}, {100, 150}, {50, 160}, {110, 172}, {20, 170}, {25, 150}};
    canvas.drawPolylineOutlined(star, 6, opaque(0xC0C0FF), opaque(0x303080), 9, 2, true);
    canvas.setRoundCaps(0);
    // Dashed centre strips and a one-sided pattern.
    canvas.setLinePattern(2, opaque(0xFFFFFF), 0xFF800, 32, 0);
    const Point motorway[4] = {{110, 90}, {150, 85}, {200, 92}, {236, 80}};
    canvas.drawPolylineOutlined(motorway, 4, opaque(0x4060C0), opaque(0x102040), 12, 2, false);
    canvas.setLinePattern(3, opaque(0xFF2020), 0xFFFFFFFF, 32, 1);
    const Point border[3] = {{110, 170}, {116, 130}, {112, 104}};
    canvas.drawPolyline(border, 3, opaque(0x808080), 8, false);
    canvas.setLinePattern(0, 0, 0, 0, 0);
    // Far outside and crossing the canvas.
    canvas.drawLine(-100000, 178, 100000, 176, opaque(0xFFFFFF), 5);
}

std::string goldenPath(const std::string& name)
{
    return std::string(KESTRUN_SOURCE_DIR) + "/tests/fixtures/gfx/" + name;
}

// The canvas as 0x00RRGGBB frame pixels, 16-bit channels widened by shifting.
host::Frame frameOf(const os::Canvas& canvas)
{
    host::Frame frame;
    frame.width = canvas.width();
    frame.height = canvas.height();
    for (int32_t y = 0; y < canvas.height(); ++y) {
        for (int32_t x = 0; x < canvas.width(); ++x) {
            uint32_t v;
            if (canvas.format() == os::format32) {
                v = canvas.row(y)[x] & 0xFFFFFF;
            } else {
                const uint32_t p = canvas.bitmap().rowOf<uint16_t>(y)[x];
                if (canvas.format() == os::format565)
                    v = ((p >> 11) << 19) | (((p >> 5) & 63) << 10) | ((p & 31) << 3);
                else
                    v = (((p >> 10) & 31) << 19) | (((p >> 5) & 31) << 11) | ((p & 31) << 3);
            }
            frame.pixels.push_back(v);
        }
    }
    return frame;
}

// Compares with the committed picture; KESTRUN_UPDATE_GOLDEN=1 writes it instead.
void expectGolden(const os::Canvas& canvas, const std::string& name)
{
    const host::Frame frame = frameOf(canvas);
    std::string error;
    if (std::getenv("KESTRUN_UPDATE_GOLDEN")) {
        ASSERT_TRUE(host::writePng(goldenPath(name), frame, error)) << error;
        return;
    }
    host::Frame golden;
    ASSERT_TRUE(host::readPng(goldenPath(name), golden, error)) << name << ": " << error;
    ASSERT_EQ(golden.width, frame.width);
    ASSERT_EQ(golden.height, frame.height);
    int32_t differing = 0;
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
        if (frame.pixels[i] != golden.pixels[i] && ++differing <= 5)
            ADD_FAILURE() << name << " differs at " << i % size_t(frame.width) << "," << i / size_t(frame.width);
    }
    EXPECT_EQ(differing, 0) << name;
}

TEST(ThickPolylineSceneTest, PlainRoadsMatchTheGoldenInEveryFormat)
{
    os::Canvas wide(os::format32, sceneWidth, sceneHeight);
    drawRoadScene(wide);
    expectGolden(wide, "roads_plain.png");
    // Every pixel is opaque: the 16-bit pictures are the 32-bit one converted pixel by pixel.
    for (os::PixelFormat format : {os::format565, os::format555}) {
        os::Canvas narrow(format, sceneWidth, sceneHeight);
        drawRoadScene(narrow);
        for (int32_t y = 0; y < sceneHeight; ++y)
            for (int32_t x = 0; x < sceneWidth; ++x)
                ASSERT_EQ(narrow.bitmap().rowOf<uint16_t>(y)[x], os::colourToPixel(format, wide.row(y)[x] & 0xFFFFFF))
                    << int(format) << " at " << x << "," << y;
    }
}

TEST(ThickPolylineSceneTest, SmoothRoadsMatchTheGoldens)
{
    const std::pair<os::PixelFormat, const char*> formats[] = {
        {os::format32, "roads_smooth_32.png"}, {os::format565, "roads_smooth_565.png"},
        {os::format555, "roads_smooth_555.png"}};
    for (const auto& [format, name] : formats) {
        os::Canvas canvas(format, sceneWidth, sceneHeight);
        canvas.setSmoothing(1, 1, 5);
        drawRoadScene(canvas);
        expectGolden(canvas, name);
    }
}

}  // namespace thickline_scene_test
