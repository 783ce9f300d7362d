// The scan fill's pixels and mask bits over a fixed scene of random polygons, for every
// pixel size, fill mode and the anti-aliased edges, as digests: a faster crossing table or
// span writer must leave them as they are. Any change to which pixel is painted, blended
// or marked, or how often overlapping spans are written, shows here; a change of the
// fill's rule updates them on purpose.

#include "gfx/Canvas.h"
#include "gfx/marking/HitMarking.h"
#include "gfx/shapes/PolygonScanFill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using gfx::Point;

struct Digest {
    uint64_t value = 0xcbf29ce484222325ull;
    void add(uint32_t word) { value = (value ^ word) * 0x100000001b3ull; }
};

// Polygons of every kind the fill meets: jagged stars (many runs a row), random points
// (self-crossing), long thin slivers, axis-aligned boxes, and shapes reaching past the
// bitmap on every side (through the clipper). Only the raw generator: its sequence is fixed.
std::vector<std::vector<Point>> scenePolygons(int32_t width, int32_t height)
{
    std::mt19937 random(57);
    auto pick = [&](int32_t low, int32_t high) { return low + int32_t(random() % uint32_t(high - low + 1)); };
    std::vector<std::vector<Point>> polygons;
    for (int i = 0; i < 240; ++i) {
        std::vector<Point> polygon;
        switch (i % 6) {
        case 0:
        case 1: {
            const int32_t n = pick(4, 60), cx = pick(-10, width + 10), cy = pick(-10, height + 10), r = pick(2, 40);
            for (int32_t k = 0; k < n; ++k) {
                const double angle = 6.283185307179586 * k / n;
                const double d = r * (0.4 + 0.6 * double(random() % 1000) / 1000.0);
                polygon.push_back({cx + int32_t(d * std::cos(angle)), cy + int32_t(d * std::sin(angle))});
            }
            break;
        }
        case 2: {
            const int32_t n = pick(3, 14);
            for (int32_t k = 0; k < n; ++k)
                polygon.push_back({pick(-5, width + 5), pick(-5, height + 5)});
            break;
        }
        case 3:
            polygon = {{pick(0, width), pick(0, height)}, {pick(0, width), pick(0, height)}};
            polygon.push_back({polygon[1].x + pick(-2, 2), polygon[1].y + pick(-2, 2)});
            polygon.push_back({polygon[0].x + pick(-2, 2), polygon[0].y + pick(-2, 2)});
            break;
        case 4: {
            const int32_t x = pick(-4, width), y = pick(-4, height), w = pick(0, 20), h = pick(0, 20);
            polygon = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
            break;
        }
        default: {
            const int32_t n = pick(3, 9);
            for (int32_t k = 0; k < n; ++k)
                polygon.push_back({pick(-4000, width + 4000), pick(-4000, height + 4000)});
            break;
        }
        }
        polygons.push_back(std::move(polygon));
    }
    return polygons;
}

// Rows y0..y1 of the pixels and of both masks.
void addRows(Digest& digest, os::Canvas& canvas, int32_t y0, int32_t y1)
{
    y0 = std::max(y0, 0);
    y1 = std::min(y1, canvas.height() - 1);
    for (int32_t y = y0; y <= y1; ++y) {
        const uint8_t* row = canvas.bitmap().rowBytes(y);
        for (int32_t x = 0; x < canvas.width(); ++x)
            digest.add(canvas.format() == os::format32 ? reinterpret_cast<const uint32_t*>(row)[x]
                                                      : reinterpret_cast<const uint16_t*>(row)[x]);
        for (gfx::CoverageMask* mask : {&canvas.coverageMask1(), &canvas.coverageMask2()}) {
            const uint32_t* words = mask->wordData();
            if (!words)
                continue;
            const uint32_t perRow = mask->width() / 32;
            for (uint32_t w = 0; w < perRow; ++w)
                digest.add(words[uint32_t(y) * perRow + w]);
        }
    }
}

// Not fill modes of the canvas: the line joins' reopening writer and polygon darkening.
constexpr uint32_t reopening = 3, darkening = 5;

uint64_t sceneDigest(os::PixelFormat format, uint32_t mode, bool smooth, bool clipped)
{
    const int32_t width = 83, height = 61;
    os::Canvas canvas(format, width, height);
    canvas.fill(0x00405060);
    canvas.setMaskMode(mode == reopening ? 1 : mode == darkening ? 0 : mode);
    canvas.setSmoothing(smooth, smooth, 5);
    if (clipped)
        canvas.setClipRect(os::Rect{5, 3, 71, 52});
    Digest digest;
    uint32_t colour = 0x102030;
    int index = 0;
    if (mode == darkening)
        canvas.setHitMaskMode(0);
    for (const std::vector<Point>& polygon : scenePolygons(width, height)) {
        colour = colour * 1664525u + 1013904223u;
        // Each group of six starts on a clear picture and clear masks, so that the large
        // shapes do not cover what the others painted.
        if (index++ % 6 == 0) {
            canvas.fill(0x00405060);
            canvas.clearMask();
        }
        const Point* points = polygon.data();
        const int32_t count = int32_t(polygon.size());
        bool drawn = false;
        if (mode == reopening && (colour & 1)) {
            // The line joins' writer over what the marking fills before it claimed.
            if (format == os::format32) {
                gfx::ReopeningSpanWriter<gfx::Format32> writer{canvas, colour & 0xFFFFFF};
                drawn = gfx::PolygonScanFill(canvas, points, count, writer);
            } else {
                gfx::ReopeningSpanWriter<gfx::Format565> writer{canvas, colour & 0xFFFF};
                drawn = gfx::PolygonScanFill(canvas, points, count, writer);
            }
        } else if (mode == darkening) {
            drawn = canvas.markPolygon(points, count);
        } else if (mode == 2 && (colour & 3) == 0) {
            // Stencils need marked pixels: every fourth shape marks.
            canvas.setMaskMode(1);
            drawn = canvas.fillPolygon(points, count, colour & 0xFFFFFF);
            canvas.setMaskMode(2);
        } else {
            drawn = canvas.fillPolygon(points, count, colour & 0xFFFFFF);
        }
        digest.add(drawn);
        int32_t minY = INT32_MAX, maxY = INT32_MIN;
        for (const Point& p : polygon) {
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
        addRows(digest, canvas, minY - 2, maxY + 2);
    }
    return digest.value;
}

TEST(PolygonFillStabilityTest, SceneDigestsOfEveryModeAndFormat)
{
    struct Case {
        os::PixelFormat format;
        uint32_t mode;
        bool smooth;
        bool clipped;
        uint64_t digest;
    } cases[] = {
        {os::format32, 0, false, false, 0x594893cb03c3a3bbull},
        {os::format32, 0, false, true, 0xef2351f61424be31ull},
        {os::format32, 0, true, false, 0xa0b83a1a46f4bdbaull},
        {os::format32, 0, true, true, 0x1367ba673d63bdf9ull},
        {os::format32, 1, false, false, 0x3d2ae93c7678306full},
        {os::format32, 1, false, true, 0x0110d3548116d733ull},
        {os::format32, 1, true, false, 0x1aa1a1b9614185abull},
        {os::format32, 1, true, true, 0x68ac2b667593bed3ull},
        {os::format32, 2, false, false, 0x808955071b86973bull},
        {os::format32, 2, false, true, 0xbbd8a2311318eeb7ull},
        {os::format32, 2, true, false, 0xa8f9b78f4fc0f344ull},
        {os::format32, 2, true, true, 0x96f3d872e76de1c7ull},
        {os::format32, 3, false, false, 0x174b87164dc69e75ull},
        {os::format32, 3, false, true, 0x18c0f0d0515992edull},
        {os::format32, 3, true, false, 0xaf660074aca29c19ull},
        {os::format32, 3, true, true, 0xe3df0c109aa0c988ull},
        {os::format32, 4, false, false, 0xf0e534d4a8bc3d63ull},
        {os::format32, 4, false, true, 0x6322e96ff2ef0601ull},
        {os::format32, 4, true, false, 0x5a228d3db56f0172ull},
        {os::format32, 4, true, true, 0xebcd11e09747d5d1ull},
        {os::format32, 5, false, false, 0xc0c87c0b2d819d3eull},
        {os::format32, 5, false, true, 0x0005018035834d40ull},
        {os::format32, 5, true, false, 0xc0c87c0b2d819d3eull},
        {os::format32, 5, true, true, 0x0005018035834d40ull},
        {os::format565, 0, false, false, 0x7e1407f31d9a4f10ull},
        {os::format565, 0, false, true, 0x791bd33149e7099cull},
        {os::format565, 0, true, false, 0x649a8cc3382f6c05ull},
        {os::format565, 0, true, true, 0xb9a0ee3400f04d93ull},
        {os::format565, 1, false, false, 0xb130dae297c66d20ull},
        {os::format565, 1, false, true, 0x24305b47f46797feull},
        {os::format565, 1, true, false, 0xab4d140417b9e6d2ull},
        {os::format565, 1, true, true, 0x7a0d81a0eda5a877ull},
        {os::format565, 2, false, false, 0x1511655ed0fd4f96ull},
        {os::format565, 2, false, true, 0x749b4bfbdacc8c49ull},
        {os::format565, 2, true, false, 0xba8ca2090d4a57b6ull},
        {os::format565, 2, true, true, 0xc2553d807be8a347ull},
        {os::format565, 3, false, false, 0x8a49ac3ebe7f9974ull},
        {os::format565, 3, false, true, 0x8412ddee0139949full},
        {os::format565, 3, true, false, 0x945400e7278e16c9ull},
        {os::format565, 3, true, true, 0xd6cf34c0b953389eull},
        {os::format565, 4, false, false, 0x9b66c68373587dd8ull},
        {os::format565, 4, false, true, 0x329a9488572e86f4ull},
        {os::format565, 4, true, false, 0xbd6d906b89685855ull},
        {os::format565, 4, true, true, 0x7bf5acdc99e31cfbull},
        {os::format565, 5, false, false, 0x216866ce62355271ull},
        {os::format565, 5, false, true, 0x790ec99b8a43f643ull},
        {os::format565, 5, true, false, 0x216866ce62355271ull},
        {os::format565, 5, true, true, 0x790ec99b8a43f643ull},
        {os::format555, 0, false, false, 0xe1163ddfeca774f0ull},
        {os::format555, 0, false, true, 0x4d25e59d0053863cull},
        {os::format555, 0, true, false, 0xd506da93541ee1e5ull},
        {os::format555, 0, true, true, 0x1420610d0488cc33ull},
        {os::format555, 1, false, false, 0x8eb40712cd09c8c0ull},
        {os::format555, 1, false, true, 0x47a7cc347d3f135eull},
        {os::format555, 1, true, false, 0xe4349ddfe90ee9b2ull},
        {os::format555, 1, true, true, 0x6a29f50cb306a577ull},
        {os::format555, 2, false, false, 0xfd26e5aa5ff0e436ull},
        {os::format555, 2, false, true, 0xc76549f5770385a9ull},
        {os::format555, 2, true, false, 0x53fe85f475cdc5b6ull},
        {os::format555, 2, true, true, 0x21eb5c41719fcbc7ull},
        {os::format555, 3, false, false, 0x067c1a782a9a48d4ull},
        {os::format555, 3, false, true, 0xd98c4dcc682deeffull},
        {os::format555, 3, true, false, 0xce78a112394028e9ull},
        {os::format555, 3, true, true, 0x2305a87c0d76b1deull},
        {os::format555, 4, false, false, 0x3be943d50952e178ull},
        {os::format555, 4, false, true, 0x5125d8c8b4aa3414ull},
        {os::format555, 4, true, false, 0x70d6633566b898b5ull},
        {os::format555, 4, true, true, 0xdaffd6147ee3065bull},
        {os::format555, 5, false, false, 0x863f32565e439191ull},
        {os::format555, 5, false, true, 0x9cce5acb71f42e63ull},
        {os::format555, 5, true, false, 0x863f32565e439191ull},
        {os::format555, 5, true, true, 0x9cce5acb71f42e63ull},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sceneDigest(c.format, c.mode, c.smooth, c.clipped), c.digest)
            << "format " << int(c.format) << " mode " << c.mode << (c.smooth ? " smooth" : " plain")
            << (c.clipped ? " clipped" : "");
}

}  // namespace
