// Thick polylines beside cairo_stroke, in the same run and on the same 480 x 800 pixel
// buffer: 2,000 road polylines of 2-50 points, widths 1, 3, 6 and 12, with outlines and
// round joins, in 32-bit and RGB565, plain and smoothed. cairo strokes the same points at
// pixel centres with round joins and butt caps, the outline as a wider stroke under the
// core, without anti-aliasing for the plain lines and with grey anti-aliasing for the
// smoothed ones. The profile case alternates the profile parameter between two drawings
// and counts the profiles built (the "builds" counter, 0 once both are cached).

#include "gfx/Canvas.h"
#include "gfx/shapes/LineProfile.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using gfx::Point;

constexpr int32_t width = 480, height = 800;

struct Road {
    std::vector<Point> points;
    uint32_t width;
    uint32_t outline;
    uint32_t colour;
};

// Wandering roads across the screen, some reaching past it.
const std::vector<Road>& roads()
{
    static const std::vector<Road> built = [] {
        std::vector<Road> out;
        std::mt19937 random(32);
        std::uniform_int_distribution<int32_t> count(2, 50), x(-40, width + 40), y(-40, height + 40), step(4, 30);
        std::uniform_real_distribution<double> turn(-0.6, 0.6);
        const uint32_t widths[] = {1, 3, 6, 12};
        for (int i = 0; i < 2000; ++i) {
            Road r;
            r.width = widths[i % 4];
            r.outline = r.width >= 6 ? r.width / 6 : 0;
            r.colour = random() & 0xFFFFFF;
            double px = x(random), py = y(random), heading = 2 * M_PI * (random() % 360) / 360.0;
            const int32_t n = count(random);
            for (int32_t k = 0; k < n; ++k) {
                r.points.push_back({int32_t(std::lround(px)), int32_t(std::lround(py))});
                heading += turn(random);
                const int32_t s = step(random);
                px += s * std::cos(heading);
                py += s * std::sin(heading);
            }
            out.push_back(std::move(r));
        }
        return out;
    }();
    return built;
}

struct Target {
    std::unique_ptr<os::Canvas> canvas;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;

    Target(os::PixelFormat format, bool smooth)
        : canvas(std::make_unique<os::Canvas>(format, width, height))
    {
        canvas->fill(0xFFFFFF);
        canvas->setSmoothing(smooth, smooth, 5);
        canvas->setRoundJoins(1);
        surface = cairo_image_surface_create_for_data(canvas->bitmap().pixels(),
                                                      format == os::format32 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB16_565,
                                                      width, height, canvas->stride());
        cr = cairo_create(surface);
        cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    }
    ~Target()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

void cairoPath(cairo_t* cr, const Road& r)
{
    for (const Point& p : r.points)
        cairo_line_to(cr, p.x + 0.5, p.y + 0.5);
}

void setColour(cairo_t* cr, uint32_t c)
{
    cairo_set_source_rgb(cr, (c >> 16) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
}

void registerCase(os::PixelFormat format, bool smooth)
{
    const std::string name =
        std::string("Roads") + (format == os::format32 ? "32" : "565") + (smooth ? "Smoothed" : "Plain");
    auto target = std::make_shared<Target>(format, smooth);
    benchmark::RegisterBenchmark((name + "/ours").c_str(), [target](benchmark::State& state) {
        for (auto _ : state) {
            for (const Road& r : roads())
                target->canvas->drawPolylineOutlined(r.points.data(), int32_t(r.points.size()), r.colour, 0x202020,
                                                     r.width, r.outline, false);
            benchmark::DoNotOptimize(target->canvas->bitmap().pixels());
        }
    });
    benchmark::RegisterBenchmark((name + "/cairo").c_str(), [target](benchmark::State& state) {
        cairo_t* cr = target->cr;
        for (auto _ : state) {
            for (const Road& r : roads()) {
                if (r.outline != 0) {
                    setColour(cr, 0x202020);
                    cairo_set_line_width(cr, r.width);
                    cairoPath(cr, r);
                    cairo_stroke(cr);
                }
                setColour(cr, r.colour);
                cairo_set_line_width(cr, double(r.width) - 2.0 * r.outline);
                cairoPath(cr, r);
                cairo_stroke(cr);
            }
            cairo_surface_flush(target->surface);
            benchmark::DoNotOptimize(target->canvas->bitmap().pixels());
        }
    });
}

const bool registered = [] {
    for (os::PixelFormat format : {os::format32, os::format565})
        for (bool smooth : {false, true})
            registerCase(format, smooth);
    // Two drawings with different softness in turn: the profiles of both stay cached.
    benchmark::RegisterBenchmark("ProfileAlternation", [](benchmark::State& state) {
        os::Canvas canvas(os::format32, width, height);
        const std::vector<Road>& all = roads();
        for (int warm = 0; warm < 2; ++warm)
            for (int32_t param : {3, 8}) {
                canvas.setSmoothing(1, 1, param);
                for (size_t i = 0; i < 8; ++i)
                    canvas.drawPolyline(all[i].points.data(), int32_t(all[i].points.size()), 0, all[i].width, false);
            }
        const uint64_t before = gfx::LineProfileCache::instance().builds();
        for (auto _ : state) {
            for (int32_t param : {3, 8}) {
                canvas.setSmoothing(1, 1, param);
                for (size_t i = 0; i < 8; ++i)
                    canvas.drawPolyline(all[i].points.data(), int32_t(all[i].points.size()), 0, all[i].width, false);
            }
        }
        state.counters["builds"] = double(gfx::LineProfileCache::instance().builds() - before);
    });
    return true;
}();

}  // namespace
