// Road pieces as parallelograms (fill and halo) against cairo fills of the same quads and
// our fillConvex4, and polygons through markPolygon (hit mask and darkening) against our
// fillPolygon in fill mode 0, all on 480 x 800 canvases of 32-bit pixels.

#include "gfx/Canvas.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int32_t canvasWidth = 480;
constexpr int32_t canvasHeight = 800;

using Quad = std::array<gfx::Point, 4>;

// 10,000 road pieces, 3 to 20 px wide and 10 to 60 px long in any direction; the fourth
// corner derived from the other three as the map renderer does.
const std::vector<Quad>& roadPieces()
{
    // Built on the first call and then shared, so the three road benchmarks draw identical quads.
    // Each of them fetches the list before its timed loop.
    static const std::vector<Quad> quads = [] {
        std::mt19937 random(3609117);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<Quad> out;
        while (out.size() < 10000) {
            // The order of these draws fixes the whole set; adding or swapping one changes every
            // later quad.
            const double width = 3 + 17 * unit(random), length = 10 + 50 * unit(random);
            const double angle = 2 * M_PI * unit(random);
            // The 40 px margin covers the farthest corner: half of 60 along and half of 20 across
            // reach about 32 px from the centre.
            const double cx = 40 + (canvasWidth - 80) * unit(random), cy = 40 + (canvasHeight - 80) * unit(random);
            // u is half the length along the road and n half the width across it. At angle 0 with
            // length 40 and width 10 they are (20, 0) and (0, 5), and p0 is (cx - 20, cy - 5).
            const double ux = std::cos(angle) * length / 2, uy = std::sin(angle) * length / 2;
            const double nx = -std::sin(angle) * width / 2, ny = std::cos(angle) * width / 2;
            auto point = [](double x, double y) { return gfx::Point{int32_t(std::lround(x)), int32_t(std::lround(y))}; };
            const gfx::Point p0 = point(cx - ux - nx, cy - uy - ny), p1 = point(cx + ux - nx, cy + uy - ny),
                             p2 = point(cx + ux + nx, cy + uy + ny);
            // Rounding the fourth corner on its own could put it a pixel off and leave opposite
            // sides unparallel. From (10, 10), (50, 21) and (47, 31) this gives exactly (7, 20).
            out.push_back({p0, p1, p2, gfx::Point{p2.x - p1.x + p0.x, p2.y - p1.y + p0.y}});
        }
        return out;
    }();
    return quads;
}

void RoadPiecesOurs(benchmark::State& state)
{
    os::Canvas canvas(os::format32, canvasWidth, canvasHeight);
    const std::vector<Quad>& quads = roadPieces();
    for (auto _ : state) {
        for (const Quad& quad : quads) {
            // One item here is a fill plus a halo, while the cairo and fillConvex4 runs only fill.
            canvas.fillParallelogram(quad.data(), 0xE0A040);
            canvas.drawParallelogramHalo(quad.data(), 0x603010);
        }
        // The pixels are never read back, so this makes the compiler treat the writes as needed.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(quads.size()));
}

void RoadPiecesCairo(benchmark::State& state)
{
    os::Canvas canvas(os::format32, canvasWidth, canvasHeight);
    // Cairo draws straight into the canvas's pixels without owning them, so the canvas has to
    // outlive the surface.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(canvas.bitmap().pixels(), CAIRO_FORMAT_ARGB32,
                                                                   canvasWidth, canvasHeight, canvas.stride());
    cairo_t* cr = cairo_create(surface);
    // Without antialiasing each pixel is either filled or left alone, with no blended edges.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(cr, 0xE0 / 255.0, 0xA0 / 255.0, 0x40 / 255.0);
    const std::vector<Quad>& quads = roadPieces();
    for (auto _ : state) {
        for (const Quad& quad : quads) {
            // Cairo's whole coordinates lie on pixel corners, so the half moves point (10, 20) to
            // the centre of that pixel, (10.5, 20.5).
            cairo_move_to(cr, quad[0].x + 0.5, quad[0].y + 0.5);
            for (size_t i = 1; i < 4; ++i)
                cairo_line_to(cr, quad[i].x + 0.5, quad[i].y + 0.5);
            cairo_close_path(cr);
            // cairo_fill also clears the path, so the next quad starts from an empty one.
            cairo_fill(cr);
        }
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(quads.size()));
}

void RoadPiecesConvex(benchmark::State& state)
{
    os::Canvas canvas(os::format32, canvasWidth, canvasHeight);
    const std::vector<Quad>& quads = roadPieces();
    for (auto _ : state) {
        // Same quads and fill colour as RoadPiecesOurs, through the general four-point routine.
        for (const Quad& quad : quads)
            canvas.fillConvex4(quad.data(), 0xE0A040, 0, 0, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(quads.size()));
}

// 500 star-shaped polygons of 4 to 40 points, 10 to 120 px across, inside the canvas.
const std::vector<std::vector<gfx::Point>>& areas()
{
    static const std::vector<std::vector<gfx::Point>> polygons = [] {
        std::mt19937 random(3608203);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<std::vector<gfx::Point>> out;
        while (out.size() < 500) {
            // The cast truncates: a draw of 0.999 adds 35, giving 39 points.
            const size_t count = 4 + size_t(36 * unit(random));
            const double radius = 5 + 55 * unit(random);
            // The 60 px margin matches the largest radius, which keeps the shapes within the
            // canvas.
            const double cx = 60 + (canvasWidth - 120) * unit(random), cy = 60 + (canvasHeight - 120) * unit(random);
            std::vector<gfx::Point> polygon;
            for (size_t i = 0; i < count; ++i) {
                // Each point falls in the first half of its own sector, so angles only increase
                // and edges do not cross. With 4 points, point 1 lies between 90 and 135 degrees.
                const double angle = 2 * M_PI * (double(i) + 0.5 * unit(random)) / double(count);
                const double r = radius * (0.4 + 0.6 * unit(random));
                // In a small polygon with many points, neighbours can round to the same pixel, so
                // the canvas routines also meet repeated points.
                polygon.push_back({int32_t(std::lround(cx + r * std::cos(angle))),
                                   int32_t(std::lround(cy + r * std::sin(angle)))});
            }
            out.push_back(std::move(polygon));
        }
        return out;
    }();
    return polygons;
}

// recording selects what markPolygon does: true collects the hit mask, false darkens pixels.
void markAreas(benchmark::State& state, bool recording)
{
    os::Canvas canvas(os::format32, canvasWidth, canvasHeight);
    // Preparation happens once. Later passes mark the same polygons over whatever earlier passes
    // left.
    canvas.fill(0xFFFFFF);
    canvas.resetHitMask();
    canvas.setHitMaskMode(recording);
    for (auto _ : state) {
        for (const auto& polygon : areas())
            canvas.markPolygon(polygon.data(), int32_t(polygon.size()));
        benchmark::ClobberMemory();
    }
    // The 500 repeats the number of polygons areas() builds, here and in fillAreas; keep them
    // equal or the item rate is off.
    state.SetItemsProcessed(int64_t(state.iterations()) * 500);
}

void fillAreas(benchmark::State& state)
{
    os::Canvas canvas(os::format32, canvasWidth, canvasHeight);
    for (auto _ : state) {
        for (const auto& polygon : areas())
            canvas.fillPolygon(polygon.data(), int32_t(polygon.size()), 0x808080);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 500);
}

void MarkPolygonsOurs(benchmark::State& state) { markAreas(state, true); }
void DarkenPolygonsOurs(benchmark::State& state) { markAreas(state, false); }

}  // namespace

BENCHMARK(RoadPiecesOurs)->Name("RoadPieces/ours");
BENCHMARK(RoadPiecesCairo)->Name("RoadPieces/cairo");
BENCHMARK(RoadPiecesConvex)->Name("RoadPieces/fillConvex4");
BENCHMARK(MarkPolygonsOurs)->Name("MarkPolygons/ours");
BENCHMARK(fillAreas)->Name("MarkPolygons/fillPolygon");
BENCHMARK(DarkenPolygonsOurs)->Name("DarkenPolygons/ours");
// fillAreas is registered a second time so that the darkening pair has its own reference under a
// matching name.
BENCHMARK(fillAreas)->Name("DarkenPolygons/fillPolygon");
