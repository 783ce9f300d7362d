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

// Folds a stream of 32-bit words into one value. Each word is mixed in before the multiplication,
// so the result depends on the order of the words as well as on their values, and callers must
// feed them in a fixed order. The multiplication wraps at 64 bits, which is well defined for
// unsigned values.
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
    // Both ends are included: pick(-2, 2) takes the draw modulo 5 and shifts 0..4 down to -2..2.
    // Each call uses up exactly one draw, so adding, removing or reordering calls changes all the
    // shapes that follow and with them the digests.
    auto pick = [&](int32_t low, int32_t high) { return low + int32_t(random() % uint32_t(high - low + 1)); };
    std::vector<std::vector<Point>> polygons;
    for (int i = 0; i < 240; ++i) {
        std::vector<Point> polygon;
        switch (i % 6) {
        case 0:
        case 1: {
            // The declarators are evaluated from left to right, so n, cx, cy and r take their
            // draws in this order. Reordering them would give another scene.
            const int32_t n = pick(4, 60), cx = pick(-10, width + 10), cy = pick(-10, height + 10), r = pick(2, 40);
            for (int32_t k = 0; k < n; ++k) {
                const double angle = 6.283185307179586 * k / n;
                // The distance runs from 0.4 r to just under r, as the largest draw gives 0.4 +
                // 0.6 * 0.999 = 0.9994. Neighbouring points jump in and out, which makes the star
                // jagged.
                const double d = r * (0.4 + 0.6 * double(random() % 1000) / 1000.0);
                polygon.push_back({cx + int32_t(d * std::cos(angle)), cy + int32_t(d * std::sin(angle))});
            }
            break;
        }
        case 2: {
            const int32_t n = pick(3, 14);
            // A braced list evaluates its elements from left to right, so x is drawn before y.
            // Passing the two draws as ordinary function arguments would leave their order to the
            // compiler.
            for (int32_t k = 0; k < n; ++k)
                polygon.push_back({pick(-5, width + 5), pick(-5, height + 5)});
            break;
        }
        case 3:
            polygon = {{pick(0, width), pick(0, height)}, {pick(0, width), pick(0, height)}};
            // The third point lies within two pixels of the second and the fourth within two of
            // the first, so the outline runs out along a line and back beside it. The sides may
            // cross or coincide.
            polygon.push_back({polygon[1].x + pick(-2, 2), polygon[1].y + pick(-2, 2)});
            polygon.push_back({polygon[0].x + pick(-2, 2), polygon[0].y + pick(-2, 2)});
            break;
        case 4: {
            // Width and height may be 0, so some boxes shrink to a line or a single point.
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
    // A shape wholly above or below the bitmap leaves y0 greater than y1 after the clamping, and
    // no rows are added.
    y0 = std::max(y0, 0);
    y1 = std::min(y1, canvas.height() - 1);
    for (int32_t y = y0; y <= y1; ++y) {
        const uint8_t* row = canvas.bitmap().rowBytes(y);
        // Pixels are read as stored, 32 bits wide for format32 and 16 bits for the other formats,
        // without conversion to a common colour. The digests therefore differ from format to
        // format.
        for (int32_t x = 0; x < canvas.width(); ++x)
            digest.add(canvas.format() == os::format32 ? reinterpret_cast<const uint32_t*>(row)[x]
                                                      : reinterpret_cast<const uint16_t*>(row)[x]);
        for (gfx::CoverageMask* mask : {&canvas.coverageMask1(), &canvas.coverageMask2()}) {
            // A mask without words adds nothing, not even zeros, so the digest also depends on
            // whether the mask has storage.
            const uint32_t* words = mask->wordData();
            if (!words)
                continue;
            // Each word holds 32 pixels and the rows follow one another without gaps: in a mask 96
            // wide, a row takes 3 words and row 2 starts at word 6.
            const uint32_t perRow = mask->width() / 32;
            for (uint32_t w = 0; w < perRow; ++w)
                digest.add(words[uint32_t(y) * perRow + w]);
        }
    }
}

// Not fill modes of the canvas: the line joins' reopening writer and polygon darkening.
constexpr uint32_t reopening = 3, darkening = 5;

// Draws the whole scene on one canvas and returns the digest of each call's result and the rows
// around each shape. The modes 0, 1, 2 and 4 go to the canvas as they are; the two named constants
// choose other drawing calls in the loop.
uint64_t sceneDigest(os::PixelFormat format, uint32_t mode, bool smooth, bool clipped)
{
    // 83 is not a multiple of 32, so the bitmap's right edge falls inside a mask word.
    const int32_t width = 83, height = 61;
    os::Canvas canvas(format, width, height);
    canvas.fill(0x00405060);
    // The reopening writer runs over a canvas in mask mode 1, so that the ordinary fills between
    // its shapes leave marks. Darkening uses mode 0.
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
        // Wraps at 32 bits and gives the same colours on every run. Its low bits also choose the
        // drawing path below, so changing the seed or either constant changes which shapes mark as
        // well as their colours.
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
        // The seed is even and both constants are odd, so the low bit alternates, starting with 1.
        // Shapes 0, 2, 4 and so on use the reopening writer, and those between go through
        // fillPolygon in mask mode 1.
        if (mode == reopening && (colour & 1)) {
            // The line joins' writer over what the marking fills before it claimed.
            if (format == os::format32) {
                gfx::ReopeningSpanWriter<gfx::Format32> writer{canvas, colour & 0xFFFFFF};
                drawn = gfx::PolygonScanFill(canvas, points, count, writer);
            } else {
                // Both 16-bit formats take this branch, so format555 uses the Format565 writer
                // too. The colour is cut to its low 16 bits, not converted.
                gfx::ReopeningSpanWriter<gfx::Format565> writer{canvas, colour & 0xFFFF};
                drawn = gfx::PolygonScanFill(canvas, points, count, writer);
            }
        } else if (mode == darkening) {
            drawn = canvas.markPolygon(points, count);
        } else if (mode == 2 && (colour & 3) == 0) {
            // Stencils need marked pixels: every fourth shape marks.
            canvas.setMaskMode(1);
            // The low two bits of colour run 3, 2, 1, 0 and repeat, so shapes 3, 7, 11 and so on
            // mark. The masks are cleared before shape 6, so in the first group only shapes 4 and
            // 5 are drawn after a marking shape.
            drawn = canvas.fillPolygon(points, count, colour & 0xFFFFFF);
            // Without this, the shapes that follow would mark as well instead of being drawn in
            // mode 2.
            canvas.setMaskMode(2);
        } else {
            drawn = canvas.fillPolygon(points, count, colour & 0xFFFFFF);
        }
        // The returned flag is part of the digest, so a changed answer shows even when no pixel
        // changes, as with a shape outside the bitmap.
        digest.add(drawn);
        int32_t minY = INT32_MAX, maxY = INT32_MIN;
        for (const Point& p : polygon) {
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
        // Two extra rows on each side catch paint that strays just past the shape: one spanning
        // rows 10 to 20 has rows 8 to 22 added. addRows cuts the range to the bitmap.
        addRows(digest, canvas, minY - 2, maxY + 2);
    }
    return digest.value;
}

TEST(PolygonFillStabilityTest, SceneDigestsOfEveryModeAndFormat)
{
    // Covers six modes in three formats, each plain and smooth, with and without a clip. In mode 5
    // the smooth and plain digests are equal, which pins that smoothing has no effect on
    // markPolygon.
    struct Case {
        os::PixelFormat format;
        uint32_t mode;
        bool smooth;
        bool clipped;
        uint64_t digest;
    } cases[] = {
        {os::format32, 0, false, false, 0x7ca0518e0d1d0ad0ull},
        {os::format32, 0, false, true, 0x3903a05e3819af39ull},
        {os::format32, 0, true, false, 0xa0b83a1a46f4bdbaull},
        {os::format32, 0, true, true, 0xaed6672d79629ecbull},
        {os::format32, 1, false, false, 0xa99856616b4b822full},
        {os::format32, 1, false, true, 0x23d3f8e8660dce3full},
        {os::format32, 1, true, false, 0x1aa1a1b9614185abull},
        {os::format32, 1, true, true, 0x9f498824837625dfull},
        {os::format32, 2, false, false, 0xc4ffecdf21050f8bull},
        {os::format32, 2, false, true, 0xa85ad7b9e07ba7c5ull},
        {os::format32, 2, true, false, 0xa8f9b78f4fc0f344ull},
        {os::format32, 2, true, true, 0x55ce96f098aaa401ull},
        {os::format32, 3, false, false, 0x37b0ed07cd878bb1ull},
        {os::format32, 3, false, true, 0x59a9244ceaa4810full},
        {os::format32, 3, true, false, 0xf2209f5411526caeull},
        {os::format32, 3, true, true, 0x862558f8431f3551ull},
        {os::format32, 4, false, false, 0xfa4cc817bd1d8b88ull},
        {os::format32, 4, false, true, 0x2ebc5fa7812c99f1ull},
        {os::format32, 4, true, false, 0x5a228d3db56f0172ull},
        {os::format32, 4, true, true, 0x49dadc0866c91d2bull},
        {os::format32, 5, false, false, 0x6cb4cf370d02f6c8ull},
        {os::format32, 5, false, true, 0x38adfcd086814ce7ull},
        {os::format32, 5, true, false, 0x6cb4cf370d02f6c8ull},
        {os::format32, 5, true, true, 0x38adfcd086814ce7ull},
        {os::format565, 0, false, false, 0xd3d27604eaf97344ull},
        {os::format565, 0, false, true, 0x400614705eb6e442ull},
        {os::format565, 0, true, false, 0x649a8cc3382f6c05ull},
        {os::format565, 0, true, true, 0xedbc1e100138ba64ull},
        {os::format565, 1, false, false, 0xab48c14dbfb3ac5full},
        {os::format565, 1, false, true, 0x54e1576261520f50ull},
        {os::format565, 1, true, false, 0xab4d140417b9e6d2ull},
        {os::format565, 1, true, true, 0x118abbc1ba6782d5ull},
        {os::format565, 2, false, false, 0x55f095b9879837f6ull},
        {os::format565, 2, false, true, 0x90a37553cdb8f14bull},
        {os::format565, 2, true, false, 0xba8ca2090d4a57b6ull},
        {os::format565, 2, true, true, 0xa3187489dd278edfull},
        {os::format565, 3, false, false, 0xaf13e46ccac931ebull},
        {os::format565, 3, false, true, 0x6aa4a847dc983afeull},
        {os::format565, 3, true, false, 0x2d1af605854bc81dull},
        {os::format565, 3, true, true, 0x9632d751d0bf6377ull},
        {os::format565, 4, false, false, 0xb7d0769a0fc4a904ull},
        {os::format565, 4, false, true, 0xe5e3c958adf76c5aull},
        {os::format565, 4, true, false, 0xbd6d906b89685855ull},
        {os::format565, 4, true, true, 0x352e6202bf0b3904ull},
        {os::format565, 5, false, false, 0x1180f52a9deaf2eaull},
        {os::format565, 5, false, true, 0xeb72fd1ffc2d49b2ull},
        {os::format565, 5, true, false, 0x1180f52a9deaf2eaull},
        {os::format565, 5, true, true, 0xeb72fd1ffc2d49b2ull},
        {os::format555, 0, false, false, 0x5c973ad11666a664ull},
        {os::format555, 0, false, true, 0xd9a525f3ffe49842ull},
        {os::format555, 0, true, false, 0xd506da93541ee1e5ull},
        {os::format555, 0, true, true, 0x679246a8dade6864ull},
        {os::format555, 1, false, false, 0x1acc871d9e93f67full},
        {os::format555, 1, false, true, 0x661ef532aa760d50ull},
        {os::format555, 1, true, false, 0xe4349ddfe90ee9b2ull},
        {os::format555, 1, true, true, 0x5cd1093e443bc715ull},
        {os::format555, 2, false, false, 0xea129541ac9a89f6ull},
        {os::format555, 2, false, true, 0xa9a82ad50f95decbull},
        {os::format555, 2, true, false, 0x53fe85f475cdc5b6ull},
        {os::format555, 2, true, true, 0xdb4adc485826de1full},
        {os::format555, 3, false, false, 0xfa0c22533ed6ddcbull},
        {os::format555, 3, false, true, 0x149ccec08367eb7eull},
        {os::format555, 3, true, false, 0x42c1c2077550de7dull},
        {os::format555, 3, true, true, 0xed5cce8a99d38f77ull},
        {os::format555, 4, false, false, 0xcc4c7f7b0c526ba4ull},
        {os::format555, 4, false, true, 0xed0a74fc83f6e89aull},
        {os::format555, 4, true, false, 0x70d6633566b898b5ull},
        {os::format555, 4, true, true, 0xb6e85d72af3c0884ull},
        {os::format555, 5, false, false, 0xdbfdce82c402a5aaull},
        {os::format555, 5, false, true, 0x56027101ebfb41b2ull},
        {os::format555, 5, true, false, 0xdbfdce82c402a5aaull},
        {os::format555, 5, true, true, 0x56027101ebfb41b2ull},
    };
    // Each digest covers the whole scene, so a mismatch names the combination but not the shape.
    // Comparing digest.value after each shape with a good build shows where the two first part.
    // EXPECT_EQ lets the remaining combinations run.
    for (const Case& c : cases)
        EXPECT_EQ(sceneDigest(c.format, c.mode, c.smooth, c.clipped), c.digest)
            << "format " << int(c.format) << " mode " << c.mode << (c.smooth ? " smooth" : " plain")
            << (c.clipped ? " clipped" : "");
}

}  // namespace

namespace {

// Shapes with many runs a row, most of them crossing a row in long ascending or descending
// stretches, and many touching or overlapping on a row: spiky stars of hundreds of points,
// combs whose teeth stand a pixel apart, and self-crossing scribbles.
std::vector<std::vector<Point>> crowdedPolygons(int32_t width, int32_t height)
{
    std::mt19937 random(2057);
    auto pick = [&](int32_t low, int32_t high) { return low + int32_t(random() % uint32_t(high - low + 1)); };
    std::vector<std::vector<Point>> polygons;
    for (int i = 0; i < 360; ++i) {
        std::vector<Point> polygon;
        switch (i % 4) {
        case 0:
        case 1: {
            const int32_t n = pick(40, 400), cx = pick(-20, width + 20), cy = pick(-20, height + 20),
                          r = pick(6, 120), spread = pick(10, 70);
            for (int32_t k = 0; k < n; ++k) {
                const double angle = 6.283185307179586 * k / n;
                // spread is the depth of the spikes in percent: with r = 100 and spread = 50 the
                // distance runs from 50.05 to 100.
                const double d = r * (1.0 - double(spread) / 100.0 * double(random() % 1000) / 1000.0);
                polygon.push_back({cx + int32_t(std::lround(d * std::cos(angle))),
                                   cy + int32_t(std::lround(d * std::sin(angle)))});
            }
            break;
        }
        case 2: {
            // Teeth of a comb, pitch 1-3 pixels, hanging from a bar; sometimes stood on end.
            const int32_t x0 = pick(-10, width - 20), y0 = pick(-10, height - 20), teeth = pick(4, 40),
                          pitch = pick(1, 3), length = pick(3, 60), slant = pick(-3, 3);
            const bool upright = random() & 1;
            // u runs along the bar and v along the teeth. When upright is false the two axes are
            // exchanged, which lays the teeth along the rows.
            auto put = [&](int32_t u, int32_t v) {
                polygon.push_back(upright ? Point{x0 + u, y0 + v} : Point{x0 + v, y0 + u});
            };
            put(0, 0);
            // Each tooth adds two tip corners and then a root at v = 2, from which the outline
            // goes straight to the next tip. With pitch 1, length 10 and slant 0 it runs (0,10),
            // (1,10), (1,2), (2,10). A negative slant can carry later tips past the bar: length 3
            // and slant -3 put the tip of tooth 2 at -3.
            for (int32_t t = 0; t < teeth; ++t) {
                put(t * pitch * 2, length + t * slant);
                put(t * pitch * 2 + pitch, length + t * slant);
                put(t * pitch * 2 + pitch, 2);
            }
            put(teeth * pitch * 2, 0);
            break;
        }
        default: {
            // Up to 80 points fall in a square around the centre in no angular order, so the edges
            // cross one another freely.
            const int32_t n = pick(8, 80), cx = pick(0, width), cy = pick(0, height), r = pick(3, 90);
            for (int32_t k = 0; k < n; ++k)
                polygon.push_back({cx + pick(-r, r), cy + pick(-r, r)});
            break;
        }
        }
        polygons.push_back(std::move(polygon));
    }
    return polygons;
}

// Unlike sceneDigest, this hands mode straight to the canvas, so it takes just the canvas's own
// mask modes.
uint64_t crowdedDigest(os::PixelFormat format, uint32_t mode, bool smooth, bool clipped)
{
    const int32_t width = 240, height = 200;
    os::Canvas canvas(format, width, height);
    canvas.setMaskMode(mode);
    canvas.setSmoothing(smooth, smooth, 5);
    if (clipped)
        canvas.setClipRect(os::Rect{7, 5, 201, 163});
    Digest digest;
    uint32_t colour = 0x405060;
    for (const std::vector<Point>& polygon : crowdedPolygons(width, height)) {
        colour = colour * 1664525u + 1013904223u;
        // Picture and masks are cleared for each shape, so the digest shows how runs within one
        // polygon overlap, not how shapes cover each other.
        canvas.fill(0x00102030);
        canvas.clearMask();
        digest.add(canvas.fillPolygon(polygon.data(), int32_t(polygon.size()), colour & 0xFFFFFF));
        // All rows are added, so paint far from the shape shows too.
        addRows(digest, canvas, 0, height - 1);
    }
    return digest.value;
}

}  // namespace

TEST(PolygonFillStabilityTest, CrowdedRowsDigests)
{
    // A chosen subset: mask modes 0 and 1 in format32 and format565, with smoothing and the clip
    // each on in some of the rows.
    struct Case {
        os::PixelFormat format;
        uint32_t mode;
        bool smooth;
        bool clipped;
        uint64_t digest;
    } cases[] = {
        {os::format32, 0, false, false, 0x8a3d26b45c02a4fcull},
        {os::format32, 0, false, true, 0xee08567a78d7e2ceull},
        {os::format32, 0, true, false, 0xc02e43a0fc8ca8adull},
        {os::format32, 1, false, true, 0x9301977ade5c4bdeull},
        {os::format565, 0, false, false, 0xa6d58d7da814c004ull},
        {os::format565, 0, true, true, 0x95a8f78032e3e639ull},
        {os::format565, 1, false, false, 0x81723c21d55f81bcull},
    };
    for (const Case& c : cases)
        EXPECT_EQ(crowdedDigest(c.format, c.mode, c.smooth, c.clipped), c.digest)
            << "format " << int(c.format) << " mode " << c.mode << (c.smooth ? " smooth" : " plain")
            << (c.clipped ? " clipped" : "");
}
