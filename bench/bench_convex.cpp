// Road quads through the convex shape bodies against cairo fills of the same points and
// against our polygon fill, on 480 x 800 canvases of 32-bit and RGB565 pixels; and road
// quads with their casing (outline on sides 0 and 2) through fillConvex4 against a cairo
// fill plus a stroke of the same two sides; and road quads shaded across their width
// against cairo fills with a linear (or mesh) pattern.

#include "gfx/Canvas.h"
#include "gfx/convex/ConvexGeometry.h"
#include "gfx/convex/ShapeBodies.h"
#include "gfx/shapes/PolygonScanFill.h"
#include "os/core/ColorGradient.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace {

// Times the same 10,000 quads through several fill paths and reports quads per second. Every
// benchmark takes its quads from roadQuads() and draws into a canvas of its own, in the pixel
// format picked by the first benchmark argument. The cairo versions draw into that canvas's pixel
// memory through a wrapping surface, so both sides write to the same kind of buffer. Setup sits
// before the timed loop, and one iteration is a pass over the whole list. The registrations at the
// end pair the functions by name and choose smoothing, format and outline width.
constexpr int32_t canvasWidth = 480;
constexpr int32_t canvasHeight = 800;

using Quad = std::array<gfx::Point, 4>;

// 10,000 road segments: 3 to 20 px wide, 10 to 60 px long, any direction, inside the canvas.
const std::vector<Quad>& roadQuads()
{
    // Built on the first call and kept for the life of the process. The benchmarks call
    // roadQuads() before their loops, so making the list is not timed and all of them see
    // identical shapes.
    static const std::vector<Quad> quads = [] {
        // The fixed seed repeats the same sequence on each run. The numbers are drawn in the order
        // width, length, angle, cx, cy, so reordering those lines changes every quad and makes
        // results incomparable with earlier ones.
        std::mt19937 random(480800);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<Quad> out;
        while (out.size() < 10000) {
            double width = 3 + 17 * unit(random), length = 10 + 50 * unit(random);
            double angle = 2 * M_PI * unit(random);
            // The 40 px margin keeps corners on the canvas: the longest half diagonal is sqrt(30²
            // + 10²), about 31.6 px. Raising the maximum length or width means checking this
            // margin again.
            double cx = 40 + (canvasWidth - 80) * unit(random), cy = 40 + (canvasHeight - 80) * unit(random);
            // (ux, uy) is half the length along the road and (nx, ny) half the width at right
            // angles to it. With angle 0, length 40, width 10 and centre (100, 100) they are (20,
            // 0) and (0, 5), giving the corners (80, 95), (120, 95), (120, 105), (80, 105).
            double ux = std::cos(angle) * length / 2, uy = std::sin(angle) * length / 2;
            double nx = -std::sin(angle) * width / 2, ny = std::cos(angle) * width / 2;
            // Corners are rounded to whole pixels one by one, so opposite sides may end up
            // slightly out of parallel.
            auto point = [](double x, double y) { return gfx::Point{int32_t(std::lround(x)), int32_t(std::lround(y))}; };
            // The corner order is relied on below: sides 0 (points 0 to 1) and 2 (points 2 to 3)
            // are the long edges that get the casing, and side 1 (points 1 to 2) runs across the
            // width, which is the gradient's direction.
            out.push_back({point(cx - ux - nx, cy - uy - ny), point(cx + ux - nx, cy + uy - ny),
                           point(cx + ux + nx, cy + uy + ny), point(cx - ux + nx, cy - uy + ny)});
        }
        return out;
    }();
    return quads;
}

os::PixelFormat formatOf(int64_t arg)
{
    // Any argument other than 32 selects RGB565; the cairo functions make the same choice for
    // their surface format, and the two must agree because they share the pixels.
    return arg == 32 ? os::format32 : os::format565;
}

void ours(benchmark::State& state, bool smooth)
{
    os::Canvas canvas(formatOf(state.range(0)), canvasWidth, canvasHeight);
    canvas.setSmoothing(0, smooth, -1);
    // The fill call in the loop takes no colour, so it is set here, to the value the cairo version
    // uses as its source.
    canvas.setPenColour(0xE0A040);
    const std::vector<Quad>& quads = roadQuads();
    for (auto _ : state) {
        for (const Quad& quad : quads) {
            // Table setup is repeated for each quad and is part of the measured time: the row
            // range of the four points is found first, then handed to the table before the shape
            // is filled.
            gfx::ScanTable table = canvas.scanTable();
            int32_t minY, maxY;
            gfx::convexRowRange(quad.data(), quad.size(), minY, maxY);
            table.cover(minY, maxY);
            gfx::OutlineShape shape{quad.data(), 4, 0x0F};
            // The last argument carries the winding of the points, worked out per quad rather than
            // assumed from how roadQuads() orders them.
            gfx::fillSolidShapeWithoutOutline(table, canvas, shape, !gfx::isClockwiseN(quad.data(), 4));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(quads.size()));
}

void cairo(benchmark::State& state, bool smooth)
{
    os::Canvas canvas(formatOf(state.range(0)), canvasWidth, canvasHeight);
    // The surface borrows the canvas's pixels without copying, so the canvas must outlive it and
    // the stride must be the canvas's own. It is destroyed at the end of the function, before the
    // canvas goes out of scope.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        canvas.bitmap().pixels(), state.range(0) == 32 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB16_565, canvasWidth,
        canvasHeight, canvas.stride());
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(cr, 0xE0 / 255.0, 0xA0 / 255.0, 0x40 / 255.0);
    const std::vector<Quad>& quads = roadQuads();
    for (auto _ : state) {
        for (const Quad& quad : quads) {
            // Cairo's whole-number coordinates lie on pixel corners; adding 0.5 moves each point
            // to the centre of its pixel.
            cairo_move_to(cr, quad[0].x + 0.5, quad[0].y + 0.5);
            for (size_t i = 1; i < 4; ++i)
                cairo_line_to(cr, quad[i].x + 0.5, quad[i].y + 0.5);
            cairo_close_path(cr);
            // cairo_fill also clears the path, so the next quad starts from an empty one.
            cairo_fill(cr);
        }
        // The flush finishes any drawing cairo has put off, inside the timed region, so that the
        // work is counted.
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(quads.size()));
}

void polygonFill(benchmark::State& state)
{
    // Smoothing is not set here, and the function is registered under the plain names alone. The
    // colour travels with each call instead of through the pen.
    os::Canvas canvas(formatOf(state.range(0)), canvasWidth, canvasHeight);
    const std::vector<Quad>& quads = roadQuads();
    for (auto _ : state) {
        for (const Quad& quad : quads)
            canvas.fillPolygon(quad.data(), 4, 0xE0A040);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(quads.size()));
}

// fillConvex4 with outline width state.range(1) on sides 0 and 2.
void outlinedOurs(benchmark::State& state, bool smooth)
{
    os::Canvas canvas(formatOf(state.range(0)), canvasWidth, canvasHeight);
    canvas.setSmoothing(0, smooth, -1);
    // Width 0 is one of the registered cases; the call keeps its side mask 0x05 (bits 0 and 2)
    // then too.
    const uint32_t width = uint32_t(state.range(1));
    const std::vector<Quad>& quads = roadQuads();
    for (auto _ : state) {
        for (const Quad& quad : quads)
            canvas.fillConvex4(quad.data(), 0xE0A040, 0x05, 0x603010, width);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(quads.size()));
}

void outlinedCairo(benchmark::State& state, bool smooth)
{
    os::Canvas canvas(formatOf(state.range(0)), canvasWidth, canvasHeight);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        canvas.bitmap().pixels(), state.range(0) == 32 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB16_565, canvasWidth,
        canvasHeight, canvas.stride());
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    const double width = double(state.range(1));
    cairo_set_line_width(cr, width);
    const std::vector<Quad>& quads = roadQuads();
    auto at = [](const gfx::Point& point) { return std::pair<double, double>{point.x + 0.5, point.y + 0.5}; };
    for (auto _ : state) {
        for (const Quad& quad : quads) {
            cairo_set_source_rgb(cr, 0xE0 / 255.0, 0xA0 / 255.0, 0x40 / 255.0);
            cairo_move_to(cr, at(quad[0]).first, at(quad[0]).second);
            for (size_t i = 1; i < 4; ++i)
                cairo_line_to(cr, at(quad[i]).first, at(quad[i]).second);
            cairo_close_path(cr);
            cairo_fill(cr);
            // Width 0 measures the fill alone, without even an empty stroke call.
            if (width == 0)
                continue;
            cairo_set_source_rgb(cr, 0x60 / 255.0, 0x30 / 255.0, 0x10 / 255.0);
            // Both sides go into one path as separate lines and are stroked by a single call. The
            // end point is side + 1, at most 3, so no wrap to point 0 is needed.
            for (size_t side : {size_t(0), size_t(2)}) {
                cairo_move_to(cr, at(quad[side]).first, at(quad[side]).second);
                cairo_line_to(cr, at(quad[side + 1]).first, at(quad[side + 1]).second);
            }
            cairo_stroke(cr);
        }
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(quads.size()));
}

// Road quads shaded across their width (corners {1, 2, 3, 0}: u from point 1 to point 2)
// with a three-stop gradient, or the paired form over u and v.
void gradientOurs(benchmark::State& state, bool smooth, bool paired)
{
    os::Canvas canvas(formatOf(state.range(0)), canvasWidth, canvasHeight);
    canvas.setSmoothing(0, smooth, -1);
    // Both ramps are made once, outside the timed loop, because they hold colours and no
    // positions; the corners array ties them to each quad.
    os::ColorGradient::TwoStop ramp;
    os::ColorGradient::setTwoStop(ramp, 0x603010, 0xE0A040, 0x603010, 32768);
    os::ColorGradient::Paired ramp2D;
    os::ColorGradient::setPaired(ramp2D, 0x603010, 0xE0A040, 0x603010, 0x204080, 0x80C0F0, 0x204080, 32768);
    const uint32_t corners[4] = {1, 2, 3, 0};
    const std::vector<Quad>& quads = roadQuads();
    for (auto _ : state) {
        for (const Quad& quad : quads) {
            if (paired)
                canvas.fillConvex4Gradient2D(quad.data(), ramp2D, corners, 0, 0, 0);
            else
                canvas.fillConvex4Gradient(quad.data(), ramp, corners, 0, 0, 0);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(quads.size()));
}

void gradientCairo(benchmark::State& state, bool smooth, bool paired)
{
    os::Canvas canvas(formatOf(state.range(0)), canvasWidth, canvasHeight);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        canvas.bitmap().pixels(), state.range(0) == 32 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB16_565, canvasWidth,
        canvasHeight, canvas.stride());
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    const std::vector<Quad>& quads = roadQuads();
    auto x = [](const gfx::Point& point) { return point.x + 0.5; };
    auto y = [](const gfx::Point& point) { return point.y + 0.5; };
    for (auto _ : state) {
        for (const Quad& quad : quads) {
            // A cairo pattern is placed in the quad's own coordinates, so one has to be created
            // and destroyed per quad, and that cost is in the measured time.
            cairo_pattern_t* pattern = nullptr;
            if (paired) {
                pattern = cairo_pattern_create_mesh();
                cairo_mesh_pattern_begin_patch(pattern);
                // Patch corner 0 is quad point 1, so the patch corners 0 to 3 follow the same 1,
                // 2, 3, 0 order as the corners array in gradientOurs. Three lines are given;
                // ending the patch closes the fourth side.
                cairo_mesh_pattern_move_to(pattern, x(quad[1]), y(quad[1]));
                cairo_mesh_pattern_line_to(pattern, x(quad[2]), y(quad[2]));
                cairo_mesh_pattern_line_to(pattern, x(quad[3]), y(quad[3]));
                cairo_mesh_pattern_line_to(pattern, x(quad[0]), y(quad[0]));
                cairo_mesh_pattern_set_corner_color_rgb(pattern, 0, 0x60 / 255.0, 0x30 / 255.0, 0x10 / 255.0);
                cairo_mesh_pattern_set_corner_color_rgb(pattern, 1, 0x60 / 255.0, 0x30 / 255.0, 0x10 / 255.0);
                cairo_mesh_pattern_set_corner_color_rgb(pattern, 2, 0x20 / 255.0, 0x40 / 255.0, 0x80 / 255.0);
                cairo_mesh_pattern_set_corner_color_rgb(pattern, 3, 0x20 / 255.0, 0x40 / 255.0, 0x80 / 255.0);
                cairo_mesh_pattern_end_patch(pattern);
            } else {
                // The axis runs from point 1 to point 2, across the road, so the colour stays the
                // same along its length and is lightest in the middle.
                pattern = cairo_pattern_create_linear(x(quad[1]), y(quad[1]), x(quad[2]), y(quad[2]));
                cairo_pattern_add_color_stop_rgb(pattern, 0, 0x60 / 255.0, 0x30 / 255.0, 0x10 / 255.0);
                cairo_pattern_add_color_stop_rgb(pattern, 0.5, 0xE0 / 255.0, 0xA0 / 255.0, 0x40 / 255.0);
                cairo_pattern_add_color_stop_rgb(pattern, 1, 0x60 / 255.0, 0x30 / 255.0, 0x10 / 255.0);
            }
            cairo_set_source(cr, pattern);
            cairo_move_to(cr, x(quad[0]), y(quad[0]));
            for (size_t i = 1; i < 4; ++i)
                cairo_line_to(cr, x(quad[i]), y(quad[i]));
            cairo_close_path(cr);
            cairo_fill(cr);
            // The context holds its own reference to the source pattern, so dropping this one here
            // does not pull it from under cairo; setting the next source releases it.
            cairo_pattern_destroy(pattern);
        }
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(quads.size()));
}

}  // namespace

// The captured flags are smooth, then paired. The paired form is registered without smoothing
// only.
BENCHMARK_CAPTURE(gradientOurs, plain, false, false)->Name("GradientQuads/plain/ours")->Arg(32)->Arg(565);
BENCHMARK_CAPTURE(gradientCairo, plain, false, false)->Name("GradientQuads/plain/cairo")->Arg(32)->Arg(565);
BENCHMARK_CAPTURE(gradientOurs, smooth, true, false)->Name("GradientQuads/smooth/ours")->Arg(32)->Arg(565);
BENCHMARK_CAPTURE(gradientCairo, smooth, true, false)->Name("GradientQuads/smooth/cairo")->Arg(32)->Arg(565);
BENCHMARK_CAPTURE(gradientOurs, plain2D, false, true)->Name("GradientQuads2D/plain/ours")->Arg(32)->Arg(565);
BENCHMARK_CAPTURE(gradientCairo, plain2D, false, true)->Name("GradientQuads2D/plain/cairo")->Arg(32)->Arg(565);
// Here the first argument is the format and the second the outline width, giving six runs per
// function.
BENCHMARK_CAPTURE(outlinedOurs, plain, false)->Name("OutlinedQuads/plain/ours")->ArgsProduct({{32, 565}, {0, 1, 3}});
BENCHMARK_CAPTURE(outlinedCairo, plain, false)->Name("OutlinedQuads/plain/cairo")->ArgsProduct({{32, 565}, {0, 1, 3}});
BENCHMARK_CAPTURE(outlinedOurs, smooth, true)->Name("OutlinedQuads/smooth/ours")->ArgsProduct({{32, 565}, {0, 1, 3}});
BENCHMARK_CAPTURE(outlinedCairo, smooth, true)->Name("OutlinedQuads/smooth/cairo")->ArgsProduct({{32, 565}, {0, 1, 3}});
BENCHMARK_CAPTURE(ours, plain, false)->Name("RoadQuads/plain/ours")->Arg(32)->Arg(565);
BENCHMARK_CAPTURE(cairo, plain, false)->Name("RoadQuads/plain/cairo")->Arg(32)->Arg(565);
BENCHMARK(polygonFill)->Name("RoadQuads/plain/fillPolygon")->Arg(32)->Arg(565);
BENCHMARK_CAPTURE(ours, smooth, true)->Name("RoadQuads/smooth/ours")->Arg(32)->Arg(565);
BENCHMARK_CAPTURE(cairo, smooth, true)->Name("RoadQuads/smooth/cairo")->Arg(32)->Arg(565);
