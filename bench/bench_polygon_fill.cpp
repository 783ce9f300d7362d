// Polygon fill beside cairo, in the same run and on the same 480 x 800 pixel buffer: 500
// map-like polygons of 4-200 points and one 10,000-point coastline crossing the clip, in
// 32-bit and RGB565, fill modes 0 and 1, plain and anti-aliased. cairo fills the same
// points even-odd at pixel centres, without anti-aliasing for the plain fills and with
// grey anti-aliasing for the others (it has no coverage masks: mode 1 is our cost alone).
// The plain mode 1 cases also time that mask work on its own (mask_alone): the same spans,
// recorded from the fill once, marked into both masks as the fill marks them, the masks
// zeroed as the fill zeroes them, no pixels written.

#include "gfx/Canvas.h"
#include "gfx/bitmap/PixelTraits.h"
#include "gfx/shapes/PolygonScanFill.h"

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

struct Scene {
    std::vector<std::vector<Point>> polygons;
    std::vector<uint32_t> colours;
};

// Star-shaped blobs of 4-200 points across the screen, some reaching past it, and a
// coastline running far beyond both sides, closed below the screen.
const Scene& scene()
{
    static const Scene built = [] {
        Scene s;
        std::mt19937 random(30);
        std::uniform_int_distribution<int32_t> count(4, 200), cx(-40, width + 40), cy(-40, height + 40), radius(4, 90);
        std::uniform_real_distribution<double> wobble(0.45, 1.0);
        for (int i = 0; i < 500; ++i) {
            std::vector<Point> polygon(size_t(count(random)));
            const int32_t x = cx(random), y = cy(random), r = radius(random);
            for (size_t k = 0; k < polygon.size(); ++k) {
                const double angle = 2 * M_PI * double(k) / double(polygon.size());
                const double d = r * wobble(random);
                polygon[k] = Point{x + int32_t(std::lround(d * std::cos(angle))), y + int32_t(std::lround(d * std::sin(angle)))};
            }
            s.polygons.push_back(std::move(polygon));
            s.colours.push_back(random() & 0xFFFFFF);
        }
        std::vector<Point> coast;
        std::normal_distribution<double> step(0.0, 6.0);
        double y = height / 2.0;
        for (int k = 0; k < 10000 - 2; ++k) {
            y += step(random);
            y += (height / 2.0 - y) * 0.01;
            coast.push_back(Point{-3000 + k * (width + 6000) / 9998, int32_t(std::lround(y))});
        }
        coast.push_back(Point{width + 3000, height + 3000});
        coast.push_back(Point{-3000, height + 3000});
        s.polygons.push_back(std::move(coast));
        s.colours.push_back(0x3060C0);
        return s;
    }();
    return built;
}

struct Target {
    std::unique_ptr<os::Canvas> canvas;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;

    Target(os::PixelFormat format, uint32_t mode, bool smooth)
        : canvas(std::make_unique<os::Canvas>(format, width, height))
    {
        canvas->fill(0xFFFFFF);
        canvas->setMaskMode(mode);
        canvas->setSmoothing(0, smooth, 5);
        surface = cairo_image_surface_create_for_data(canvas->bitmap().pixels(),
                                                      format == os::format32 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB16_565,
                                                      width, height, canvas->stride());
        cr = cairo_create(surface);
        cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    }
    ~Target()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

// The spans the plain fill writes for each polygon of the scene, in writing order.
const std::vector<std::vector<gfx::WrittenSpan>>& sceneSpans()
{
    static const std::vector<std::vector<gfx::WrittenSpan>> spans = [] {
        const Scene& s = scene();
        os::Canvas canvas(os::format32, width, height);
        std::vector<std::vector<gfx::WrittenSpan>> all(s.polygons.size());
        for (size_t i = 0; i < s.polygons.size(); ++i) {
            gfx::RecordingSpanWriter writer{all[i]};
            gfx::PolygonScanFill(canvas, s.polygons[i].data(), int32_t(s.polygons[i].size()), writer);
        }
        return all;
    }();
    return spans;
}

// The mode 1 writer's mask work over the recorded spans, as fillPolygon does it: the first
// mask cleared once a pass as the fill case clears it, the second zeroed before every polygon.
template <typename Format>
void markSceneSpans(benchmark::State& state, os::Canvas& canvas)
{
    const std::vector<std::vector<gfx::WrittenSpan>>& spans = sceneSpans();
    for (auto _ : state) {
        canvas.clearMask();
        for (const std::vector<gfx::WrittenSpan>& polygon : spans) {
            os::Canvas::zeroMask(canvas.coverageMask2());
            gfx::MarkingSpanWriter<Format> writer{canvas, 0};
            for (const gfx::WrittenSpan& span : polygon) {
                if (span.x2 - span.x1 == 1)
                    writer.markPixel(span.x1, span.y);
                else
                    writer.markSpan(span.x1, span.x2, span.y);
            }
        }
        benchmark::DoNotOptimize(canvas.coverageMask1().words().data());
        benchmark::DoNotOptimize(canvas.coverageMask2().words().data());
    }
    size_t count = 0, single = 0;
    for (const std::vector<gfx::WrittenSpan>& polygon : spans) {
        count += polygon.size();
        for (const gfx::WrittenSpan& span : polygon)
            single += span.x2 - span.x1 == 1;
    }
    state.counters["spans"] = double(count);
    state.counters["single_pixels"] = double(single);
}

void registerCase(os::PixelFormat format, uint32_t mode, bool smooth)
{
    const std::string name = std::string("Fill") + (format == os::format32 ? "32" : "565") + "Mode" +
                             std::to_string(mode) + (smooth ? "Antialiased" : "Plain");
    auto target = std::make_shared<Target>(format, mode, smooth);
    benchmark::RegisterBenchmark((name + "/ours").c_str(), [target](benchmark::State& state) {
        const Scene& s = scene();
        for (auto _ : state) {
            if (target->canvas->fillMode() == 1)
                target->canvas->clearMask();
            for (size_t i = 0; i < s.polygons.size(); ++i)
                target->canvas->fillPolygon(s.polygons[i].data(), int32_t(s.polygons[i].size()), s.colours[i]);
            benchmark::DoNotOptimize(target->canvas->bitmap().pixels());
        }
    });
    benchmark::RegisterBenchmark((name + "/cairo").c_str(), [target](benchmark::State& state) {
        const Scene& s = scene();
        cairo_t* cr = target->cr;
        for (auto _ : state) {
            for (size_t i = 0; i < s.polygons.size(); ++i) {
                const uint32_t c = s.colours[i];
                cairo_set_source_rgb(cr, (c >> 16) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
                for (const Point& p : s.polygons[i])
                    cairo_line_to(cr, p.x + 0.5, p.y + 0.5);
                cairo_close_path(cr);
                cairo_fill(cr);
            }
            cairo_surface_flush(target->surface);
            benchmark::DoNotOptimize(target->canvas->bitmap().pixels());
        }
    });
    if (mode == 1 && !smooth) {
        benchmark::RegisterBenchmark((name + "/mask_alone").c_str(), [target, format](benchmark::State& state) {
            if (format == os::format32)
                markSceneSpans<gfx::Format32>(state, *target->canvas);
            else
                markSceneSpans<gfx::Format565>(state, *target->canvas);
        });
    }
}

const bool registered = [] {
    for (os::PixelFormat format : {os::format32, os::format565})
        for (uint32_t mode : {0u, 1u})
            for (bool smooth : {false, true})
                registerCase(format, mode, smooth);
    return true;
}();

}  // namespace
