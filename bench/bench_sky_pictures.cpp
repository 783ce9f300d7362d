// The map screen's surroundings and the manoeuvre picture beside their peers: the sky with
// its haze in a tilted view plus space and rim around a globe, on 480 x 800, against
// pixman compositing the same pictures and masks; a 100 x 100 manoeuvre picture against cairo filling the
// same polygons and discs (recorded from it). Pairs are "<Case>/ours" and "<Case>/<peer>".

#include "gfx/Canvas.h"
#include "map/Map.h"
#include "render/overlays/Sky.h"
#include "render/painter/FrameContext.h"
#include "render/pictures/ManoeuvrePictures.h"
#include "render/view/MapView.h"
#include "render/PictureRecorder.h"
#include "support/NeutralMap.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Draws the same scenes through our renderer and through a peer library, each into a canvas of the
// same size. For the sky, the pixman side derives circle and ring from the same globe view,
// prepares its masks, and then paints in a fixed order: sky, haze, space, rim. For the manoeuvre
// picture, our drawing code runs once against a recorder, and cairo replays the recorded shapes in
// every iteration. Building pictures, masks and the recording stays outside the timing.
constexpr int32_t screenWidth = 480, screenHeight = 800;

MapView globeView()
{
    MapView view;
    const ScreenSize screen{screenWidth, screenHeight};
    view.setScreenSize(screen, true);
    view.setZoom(screen, 0, MapViewListener::none(), 27, 0);
    return view;
}

void SkyAndRimOurs(benchmark::State& state)
{
    os::Canvas canvas(os::format32, screenWidth, screenHeight);
    os::OwnedPtr<os::Canvas> sky, haze;
    uint32_t top = 0;
    // Fills in both pictures and the colour used above the sky; the pixman side allows for either
    // picture staying null.
    render::buildSkyBitmaps(sky, haze, top, os::format32, screenWidth);
    MapView tilted;
    // These two rows must equal h0 and h2 in SkyAndRimPixman, or the two sides paint different
    // areas.
    tilted.depressionRowY[0] = 120;
    tilted.depressionRowY[2] = 220;
    const MapView globe = globeView();
    NeutralMap map{MapLocation()};
    PointPools pools;
    const render::FrameContext frame(pools, &map);
    // Lives outside the loop, so the rim drawing gets the same mask object in every iteration.
    render::RingMask rim;
    for (auto _ : state) {
        render::drawSky(canvas, sky.get(), haze.get(), top, tilted);
        render::drawGlobeRim(frame, rim, canvas, globe);
        benchmark::DoNotOptimize(canvas.bitmap().pixels());
    }
}

// The same frame through pixman: the top fill and the sky picture copied, each haze row
// composited over its screen row, space filled above and below the globe and composited
// through a mask of the outside of the circle on the rows beside it, and the rim colour
// composited through the ring's coverage (the same rising and falling profile) over the
// ring's box. Like ours, the pictures and masks are made once, outside the timing.
void SkyAndRimPixman(benchmark::State& state)
{
    os::Canvas canvas(os::format32, screenWidth, screenHeight);
    os::OwnedPtr<os::Canvas> sky, haze;
    uint32_t top = 0;
    render::buildSkyBitmaps(sky, haze, top, os::format32, screenWidth);
    const int32_t h0 = 120, h2 = 220;
    const MapView globe = globeView();
    int32_t pixels = 0, units = 0;
    globe.getScale(pixels, units);
    // Radius in pixels, multiplied before dividing to keep precision. 64 bits are needed because
    // 2^30 times 2 already exceeds int32_t. With 1 pixel to 4194304 units, r is 256.
    const int64_t r = int64_t(1 << 30) * pixels / units;
    const gfx::Point c = globe.centerPixel();
    // The ring reaches from 1% inside the circle to 5% outside: r = 200 gives 198 and 210.
    const int64_t inner = r * 99 / 100, outer = r * 105 / 100;
    auto* bits = reinterpret_cast<uint32_t*>(canvas.bitmap().pixels());
    // pixman draws straight into the canvas memory, so the canvas must outlive dst. The stride
    // here is in bytes.
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, screenWidth, screenHeight, bits, canvas.stride());
    // Wraps the picture's pixels without copying them, so the picture must outlive the image.
    auto imageOf = [](os::Canvas* picture) {
        return pixman_image_create_bits(PIXMAN_a8r8g8b8, picture->width(), picture->height(),
                                        reinterpret_cast<uint32_t*>(picture->bitmap().pixels()), picture->stride());
    };
    pixman_image_t* skyImage = sky ? imageOf(sky.get()) : nullptr;
    pixman_image_t* hazeImage = haze ? imageOf(haze.get()) : nullptr;
    // Rows beside the circle and the ring's box, inside the screen.
    const int32_t sideTop = int32_t(std::clamp<int64_t>(c.y - r - 1, 0, screenHeight));
    const int32_t sideBottom = int32_t(std::clamp<int64_t>(c.y + r + 2, 0, screenHeight));
    const int32_t ringX0 = int32_t(std::clamp<int64_t>(c.x - outer, 0, screenWidth));
    const int32_t ringX1 = int32_t(std::clamp<int64_t>(c.x + outer + 1, 0, screenWidth));
    const int32_t ringY0 = int32_t(std::clamp<int64_t>(c.y - outer, 0, screenHeight));
    const int32_t ringY1 = int32_t(std::clamp<int64_t>(c.y + outer + 1, 0, screenHeight));
    // At least one row, and likewise one pixel for the ring, so the masks stay valid images when
    // the circle lies off the screen.
    const int32_t sideRows = std::max(sideBottom - sideTop, 1);
    const int32_t ringW = std::max(ringX1 - ringX0, 1), ringH = std::max(ringY1 - ringY0, 1);
    // pixman wants strides that are multiples of four bytes, so a ring 421 pixels wide gets rows
    // of 424.
    const int32_t sideStride = (screenWidth + 3) & ~3, ringStride = (ringW + 3) & ~3;
    std::vector<uint8_t> outside(size_t(sideStride) * sideRows), ring(size_t(ringStride) * ringH);
    // Comparing squared distances avoids a square root per pixel.
    const uint64_t a2 = uint64_t(inner * inner), b2 = uint64_t(r * r), c2 = uint64_t(outer * outer);
    // 32-bit fixed-point reciprocals turn the division per pixel into a multiplication and a
    // shift. The lower bound of 1 avoids dividing by zero when two radii coincide.
    const uint64_t kIn = 0xFFFFFFFFull / std::max<uint64_t>(b2 - a2, 1), kOut = 0xFFFFFFFFull / std::max<uint64_t>(c2 - b2, 1);
    for (int32_t y = 0; y < sideRows; ++y)
        for (int32_t x = 0; x < screenWidth; ++x) {
            int64_t dx = x - c.x, dy = sideTop + y - c.y;
            // Pixels exactly on the circle count as globe and are left uncovered.
            outside[size_t(y) * sideStride + x] = uint64_t(dx * dx + dy * dy) > b2 ? 255 : 0;
        }
    for (int32_t y = 0; y < ringH; ++y)
        for (int32_t x = 0; x < ringW; ++x) {
            int64_t dx = ringX0 + x - c.x, dy = ringY0 + y - c.y;
            uint64_t d = uint64_t(dx * dx + dy * dy);
            // Coverage climbs from 0 at the inner edge to 255 on the circle and falls back to 0 at
            // the outer edge. With r = 200, the squares are 39204, 40000 and 44100: d = 39602
            // gives 127 and d = 40000 gives 255.
            uint8_t v = 0;
            if (d > a2 && d <= b2)
                v = uint8_t(((d - a2) * kIn) >> 24);
            else if (d > b2 && d < c2)
                v = uint8_t(((c2 - d) * kOut) >> 24);
            ring[size_t(y) * ringStride + x] = v;
        }
    pixman_image_t* outsideMask = pixman_image_create_bits(PIXMAN_a8, screenWidth, sideRows,
                                                           reinterpret_cast<uint32_t*>(outside.data()), sideStride);
    pixman_image_t* ringMask = pixman_image_create_bits(PIXMAN_a8, ringW, ringH,
                                                        reinterpret_cast<uint32_t*>(ring.data()), ringStride);
    pixman_color_t black{0, 0, 0, 0xFFFF};
    // pixman colours have 16 bits per channel; repeating the byte, 0x83 to 0x8383, scales it
    // exactly.
    pixman_color_t rim{0x8383, 0xA8A8, 0xC9C9, 0xFFFF};
    pixman_image_t* space = pixman_image_create_solid_fill(&black);
    pixman_image_t* rimColour = pixman_image_create_solid_fill(&rim);
    // pixman_fill counts its stride in 32-bit words, unlike the byte stride used for the images.
    const int32_t stride = canvas.stride() / 4;
    for (auto _ : state) {
        const int32_t skyHeight = sky ? sky->height() : 0;
        // First row of the sky picture, whose bottom edge sits at h0. A height of 90 gives s = 30:
        // rows 0 to 29 are filled and the picture follows. A height of 150 gives s = -30, so its
        // first 30 rows are skipped.
        const int32_t s = h0 - skyHeight;
        if (s > 0)
            pixman_fill(bits, stride, 32, 0, 0, screenWidth, s, top);
        if (skyImage)
            pixman_image_composite32(PIXMAN_OP_SRC, skyImage, nullptr, dst, 0, std::max(-s, 0), 0, 0, 0, std::max(s, 0),
                                     screenWidth, h0 - std::max(s, 0));
        for (int32_t y = h0; hazeImage && y < h2; ++y) {
            // Stretches or shrinks the haze over h2 - h0 = 100 rows: with a picture 50 rows high,
            // y = 170 takes row 25. Since y stays below h2, the row stays inside the picture.
            const int32_t row = (y - h0) * haze->height() / (h2 - h0);
            pixman_image_composite32(PIXMAN_OP_OVER, hazeImage, nullptr, dst, 0, row, 0, 0, 0, y, screenWidth, 1);
        }
        // Rows that the circle cannot reach need no mask and are filled directly.
        if (sideTop > 0)
            pixman_fill(bits, stride, 32, 0, 0, screenWidth, sideTop, 0xFF000000u);
        if (sideBottom < screenHeight)
            pixman_fill(bits, stride, 32, 0, sideBottom, screenWidth, screenHeight - sideBottom, 0xFF000000u);
        pixman_image_composite32(PIXMAN_OP_OVER, space, outsideMask, dst, 0, 0, 0, 0, 0, sideTop, screenWidth,
                                 sideBottom - sideTop);
        // Drawn after space, because the ring straddles the circle and must blend over both sides.
        // The size is the real box, not the padded mask size, so an empty box draws nothing.
        pixman_image_composite32(PIXMAN_OP_OVER, rimColour, ringMask, dst, 0, 0, 0, 0, ringX0, ringY0, ringX1 - ringX0,
                                 ringY1 - ringY0);
        benchmark::DoNotOptimize(canvas.bitmap().pixels());
    }
    // The two sky images may be null. Releasing the images leaves the pixels alone, which belong
    // to the canvases and vectors.
    for (pixman_image_t* image : {dst, skyImage, hazeImage, outsideMask, ringMask, space, rimColour})
        if (image)
            pixman_image_unref(image);
}

const uint32_t pictureBranches = 0xFF5A2D87u;

void ManoeuvrePictureOurs(benchmark::State& state)
{
    os::Canvas canvas(os::format32, 100, 100);
    for (auto _ : state) {
        // Both sides clear the canvas inside the loop, so the cost is in both figures.
        canvas.fill(0);
        render::drawManoeuvrePicture(canvas, {0, 0, 100, 100}, 60, false, 4, &pictureBranches, 0xFF808080u,
                                     0xFFF0F0F0u, 0xFF2060E0u, 0xFF000000u);
        benchmark::DoNotOptimize(canvas.bitmap().pixels());
    }
}

void ManoeuvrePictureCairo(benchmark::State& state)
{
    PictureRecorder recorder;
    // The arguments must stay the same as in ManoeuvrePictureOurs, or cairo replays another
    // picture.
    render::drawManoeuvrePicture(recorder, {0, 0, 100, 100}, 60, false, 4, &pictureBranches, 0xFF808080u,
                                 0xFFF0F0F0u, 0xFF2060E0u, 0xFF000000u);
    os::Canvas canvas(os::format32, 100, 100);
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(canvas.bitmap().pixels(), CAIRO_FORMAT_ARGB32, 100, 100, canvas.stride());
    cairo_t* cr = cairo_create(surface);
    // Without antialiasing, a pixel is either painted or left alone.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 1);
    for (auto _ : state) {
        canvas.fill(0);
        for (const PictureRecorder::Shape& s : recorder.shapes) {
            // Alpha is dropped, and each channel is scaled to cairo's 0 to 1 range.
            cairo_set_source_rgb(cr, ((s.colour >> 16) & 0xFF) / 255.0, ((s.colour >> 8) & 0xFF) / 255.0,
                                 (s.colour & 0xFF) / 255.0);
            if (s.kind == "ellipse" || s.kind == "ring") {
                const gfx::Point a = s.points[0], b = s.points[1];
                cairo_save(cr);
                cairo_translate(cr, (a.x + b.x) / 2.0, (a.y + b.y) / 2.0);
                // Scales a unit circle to half the box size. The minimum of 1 matters because a
                // zero scale is an invalid matrix that puts the cairo context into an error state.
                cairo_scale(cr, std::max(1, b.x - a.x) / 2.0, std::max(1, b.y - a.y) / 2.0);
                cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
                // Restoring keeps the path but drops the scale, so a ring is stroked with an even
                // one-pixel line.
                cairo_restore(cr);
            } else {
                // Whole coordinates are pixel corners in cairo; adding 0.5 moves them to pixel
                // centres.
                cairo_move_to(cr, s.points[0].x + 0.5, s.points[0].y + 0.5);
                for (size_t i = 1; i < s.points.size(); ++i)
                    cairo_line_to(cr, s.points[i].x + 0.5, s.points[i].y + 0.5);
            }
            // Fill closes an open polygon by itself. Both calls also clear the path, so the next
            // shape starts afresh.
            if (s.kind == "poly" || s.kind == "ellipse")
                cairo_fill(cr);
            else
                cairo_stroke(cr);
        }
        // Completes pending drawing before the pixels are read directly from memory.
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(canvas.bitmap().pixels());
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

}  // namespace

BENCHMARK(SkyAndRimOurs)->Name("SkyAndRim/ours");
BENCHMARK(SkyAndRimPixman)->Name("SkyAndRim/pixman");
BENCHMARK(ManoeuvrePictureOurs)->Name("ManoeuvrePicture/ours");
BENCHMARK(ManoeuvrePictureCairo)->Name("ManoeuvrePicture/cairo");
