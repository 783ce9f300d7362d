// The map screen's surroundings and the manoeuvre picture beside their peers: the sky with
// its haze in a tilted view plus space and rim around a globe, on 480 x 800, against
// pixman filling the same area; a 100 x 100 manoeuvre picture against cairo filling the
// same polygons and discs (recorded from it). Pairs are "<Case>/ours" and "<Case>/<peer>".

#include "gfx/Canvas.h"
#include "map/Map.h"
#include "render/overlays/Sky.h"
#include "render/pictures/ManoeuvrePictures.h"
#include "render/view/MapView.h"
#include "render/PictureRecorder.h"
#include "support/NeutralMap.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>

#include <cmath>

namespace {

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
    render::buildSkyBitmaps(sky, haze, top, os::format32, screenWidth);
    MapView tilted;
    tilted.depressionRowY[0] = 120;
    tilted.depressionRowY[2] = 220;
    const MapView globe = globeView();
    NeutralMap map{MapLocation()};
    currentMap = &map;
    render::RingMask rim;
    for (auto _ : state) {
        render::drawSky(canvas, sky.get(), haze.get(), top, tilted);
        render::drawGlobeRim(rim, canvas, globe);
        benchmark::DoNotOptimize(canvas.bitmap().pixels());
    }
    currentMap = nullptr;
}

void SkyAndRimPixman(benchmark::State& state)
{
    os::Canvas canvas(os::format32, screenWidth, screenHeight);
    auto* bits = reinterpret_cast<uint32_t*>(canvas.bitmap().pixels());
    for (auto _ : state) {
        pixman_fill(bits, canvas.stride() / 4, 32, 0, 0, screenWidth, screenHeight, 0xFF000000u);
        benchmark::DoNotOptimize(canvas.bitmap().pixels());
    }
}

const uint32_t pictureBranches = 0xFF5A2D87u;

void ManoeuvrePictureOurs(benchmark::State& state)
{
    os::Canvas canvas(os::format32, 100, 100);
    for (auto _ : state) {
        canvas.fill(0);
        render::drawManoeuvrePicture(canvas, {0, 0, 100, 100}, 60, false, 4, &pictureBranches, 0xFF808080u,
                                     0xFFF0F0F0u, 0xFF2060E0u, 0xFF000000u);
        benchmark::DoNotOptimize(canvas.bitmap().pixels());
    }
}

void ManoeuvrePictureCairo(benchmark::State& state)
{
    PictureRecorder recorder;
    render::drawManoeuvrePicture(recorder, {0, 0, 100, 100}, 60, false, 4, &pictureBranches, 0xFF808080u,
                                 0xFFF0F0F0u, 0xFF2060E0u, 0xFF000000u);
    os::Canvas canvas(os::format32, 100, 100);
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(canvas.bitmap().pixels(), CAIRO_FORMAT_ARGB32, 100, 100, canvas.stride());
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 1);
    for (auto _ : state) {
        canvas.fill(0);
        for (const PictureRecorder::Shape& s : recorder.shapes) {
            cairo_set_source_rgb(cr, ((s.colour >> 16) & 0xFF) / 255.0, ((s.colour >> 8) & 0xFF) / 255.0,
                                 (s.colour & 0xFF) / 255.0);
            if (s.kind == "ellipse" || s.kind == "ring") {
                const gfx::Point a = s.points[0], b = s.points[1];
                cairo_save(cr);
                cairo_translate(cr, (a.x + b.x) / 2.0, (a.y + b.y) / 2.0);
                cairo_scale(cr, std::max(1, b.x - a.x) / 2.0, std::max(1, b.y - a.y) / 2.0);
                cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
                cairo_restore(cr);
            } else {
                cairo_move_to(cr, s.points[0].x + 0.5, s.points[0].y + 0.5);
                for (size_t i = 1; i < s.points.size(); ++i)
                    cairo_line_to(cr, s.points[i].x + 0.5, s.points[i].y + 0.5);
            }
            if (s.kind == "poly" || s.kind == "ellipse")
                cairo_fill(cr);
            else
                cairo_stroke(cr);
        }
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
