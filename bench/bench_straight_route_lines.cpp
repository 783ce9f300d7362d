// The route line of one 480x800 frame over a straight leg of 100,000 points (a zigzag that
// leaves and re-enters the view): RoutePointList::buildLines into the frame's pools against
// a plain clip-and-copy of the same points into std::vectors with the same box tests.
#include "map/RecordingPainter.h"

#include "map/StyledPolyline.h"
#include "map/route/RoutePointList.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int32_t pointCount = 100000;
constexpr int32_t frameWidth = 480;
constexpr int32_t frameHeight = 800;
constexpr int32_t unitsPerPixel = 8;

struct StraightFrame {
    std::vector<gfx::MapPoint> points;
    std::unique_ptr<route::RoutePointList> leg;
    maptest::FlatView view;
    gfx::Rect grown;
};

// East in steps of 10 units, swinging north and south past the view every 500 points.
StraightFrame& frame()
{
    static StraightFrame f = [] {
        StraightFrame out;
        for (int32_t i = 0; i < pointCount; ++i) {
            const int32_t phase = i % 1000;
            const int32_t swing = phase < 500 ? phase : 1000 - phase;
            out.points.push_back({i * 10, swing * 40 - 10000, 0});
        }
        out.leg = std::make_unique<route::RoutePointList>(out.points);
        out.view.unitsPerPixel = unitsPerPixel;
        // The view on the middle of the leg.
        const int32_t cx = pointCount * 5;
        out.view.visible = {cx - frameWidth * unitsPerPixel / 2, -frameHeight * unitsPerPixel / 2,
            cx + frameWidth * unitsPerPixel / 2, frameHeight * unitsPerPixel / 2};
        out.grown = route::visibleRectWithMargin(out.view);
        return out;
    }();
    return f;
}

void BuildLinesOurs(benchmark::State& state)
{
    StraightFrame& f = frame();
    PointPools pools;
    route::RouteLines lines(pools);
    gfx::MapPoint first, last;
    uint64_t points = 0;
    for (auto _ : state) {
        lines.clear();
        pools.clear();
        f.leg->buildLines(f.view, first, last, lines, nullptr);
        for (uint32_t i = 0; i < lines.size(); ++i)
            points += lines[i].pointCount();
        benchmark::DoNotOptimize(points);
    }
    state.counters["lines"] = double(lines.size());
    lines.clear();
    pools.clear();
}

bool meets(const gfx::MapPoint& a, const gfx::MapPoint& b, const gfx::Rect& area)
{
    gfx::Rect box;
    box.setEmpty();
    gfx::Rect::extend(box, {a.x, a.y});
    gfx::Rect::extend(box, {b.x, b.y});
    return gfx::Rect::intersectsInclusive(box, area);
}

void BuildLinesVectors(benchmark::State& state)
{
    StraightFrame& f = frame();
    std::vector<std::vector<gfx::MapPoint>> pieces;
    for (auto _ : state) {
        pieces.clear();
        const std::vector<gfx::MapPoint>& p = f.points;
        std::vector<gfx::MapPoint>* piece = nullptr;
        for (size_t i = 1; i < p.size(); ++i) {
            if (!meets(p[i - 1], p[i], f.grown)) {
                piece = nullptr;
                continue;
            }
            if (!piece) {
                pieces.emplace_back();
                piece = &pieces.back();
                piece->push_back(p[i - 1]);
            }
            piece->push_back(p[i]);
        }
        benchmark::DoNotOptimize(pieces.data());
    }
    state.counters["lines"] = double(pieces.size());
}

}  // namespace

BENCHMARK(BuildLinesOurs)->Name("StraightLines/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BuildLinesVectors)->Name("StraightLines/vectors")->Unit(benchmark::kMicrosecond);
