// Road-name paths of one frame: 500 named roads of 4 to 40 points in screen pixels (bent,
// zig-zag and nearly straight, from a fixed seed) made into label paths by smoothLabelPath.
// Peer in the same run: a plain strip walk of the same paths written here, every pixel of
// every segment and of its offset half a text height above visited with a Bresenham walk,
// the least work a road label's search over the grid does per frame.
#include "render/labels/LabelPath.h"
#include "render/labels/LabelPlacer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int roadCount = 500;
constexpr int textHalfHeight = 7;

std::vector<std::vector<gfx::Point>> makeRoads()
{
    std::mt19937 random(47);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::vector<gfx::Point>> roads;
    for (int r = 0; r < roadCount; ++r) {
        const int n = 4 + int(unit(random) * 37);
        double x = unit(random) * 300, y = 100 + unit(random) * 600, heading = (unit(random) - 0.5) * 1.2;
        const int kind = r % 3;
        std::vector<gfx::Point> road;
        for (int i = 0; i < n; ++i) {
            road.push_back({int32_t(std::lround(x)), int32_t(std::lround(y))});
            const double turn = kind == 0 ? 0.25 : kind == 1 ? (i % 2 ? 0.9 : -0.9) : 0.03;
            heading += (unit(random) - 0.5) * turn;
            const double length = 12 + unit(random) * 30;
            x += std::cos(heading) * length;
            y += std::sin(heading) * length;
        }
        roads.push_back(road);
    }
    return roads;
}

const std::vector<std::vector<gfx::Point>>& roads()
{
    static const std::vector<std::vector<gfx::Point>> made = makeRoads();
    return made;
}

void LabelPaths_ours(benchmark::State& state)
{
    render::PathPoints path;
    for (auto _ : state) {
        uint64_t points = 0;
        for (const std::vector<gfx::Point>& road : roads()) {
            path.resize(0);
            for (const gfx::Point& p : road) {
                render::PathPoint q;
                q.x = p.x;
                q.y = p.y;
                path.push_back(q);
            }
            render::smoothLabelPath(path);
            points += path.size();
        }
        benchmark::DoNotOptimize(points);
    }
}

// Bresenham over (x0, y0) -> (x1, y1), summing the visited pixels' coordinates.
uint64_t walkSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    const int32_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int32_t error = dx + dy;
    uint64_t sum = 0;
    for (;;) {
        sum += uint64_t(uint32_t(x0)) * 31 + uint32_t(y0);
        if (x0 == x1 && y0 == y1)
            return sum;
        const int32_t e2 = 2 * error;
        if (e2 >= dy) {
            error += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            error += dx;
            y0 += sy;
        }
    }
}

void LabelPaths_stripWalk(benchmark::State& state)
{
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const std::vector<gfx::Point>& road : roads()) {
            for (size_t i = 0; i + 1 < road.size(); ++i) {
                const gfx::Point a = road[i], b = road[i + 1];
                const double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
                const int32_t ox = length > 0 ? int32_t(std::lround(dy * textHalfHeight / length)) : 0;
                const int32_t oy = length > 0 ? int32_t(std::lround(-dx * textHalfHeight / length)) : 0;
                sum += walkSegment(a.x, a.y, b.x, b.y);
                sum += walkSegment(a.x + ox, a.y + oy, b.x + ox, b.y + oy);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}

// The whole road-label placement of the same roads on a phone screen: joining, the strip
// beside the road, its walk over the occupancy grid, fitting, and the cells of each fitted
// path taken, so that later roads meet earlier names.
void RoadLabels_ours(benchmark::State& state)
{
    render::LabelPlacer placer;
    uint64_t fitted = 0;
    for (auto _ : state) {
        placer.beginFrame(ScreenSize{480, 800}, 2 * textHalfHeight);
        for (uint32_t r = 0; r < roads().size(); ++r) {
            render::LineLabelRecord record;
            record.objectId = r;
            record.textWidth = 80;
            record.textHeight = 2 * textHalfHeight;
            record.glyphCount = 8;
            placer.lineLabels.push_back(record);
            placer.addRoadPiece(roads()[r].data(), uint32_t(roads()[r].size()), nullptr, r, u"Road");
        }
        placer.sortLineLabels();
        for (uint32_t i = 0; i < placer.lineLabels.size(); ++i) {
            if (!placer.prepareRoadLabel(i) || !placer.fitRoadLabel(i))
                continue;
            ++fitted;
            for (uint32_t k = 0; k + 1 < placer.labelPath.size(); ++k)
                placer.occupySegment(placer.labelPath[k].x, placer.labelPath[k].y, placer.labelPath[k + 1].x,
                                     placer.labelPath[k + 1].y, i, true);
        }
    }
    state.counters["fitted"] = benchmark::Counter(double(fitted), benchmark::Counter::kAvgIterations);
}

BENCHMARK(LabelPaths_ours)->Name("LabelPaths/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(LabelPaths_stripWalk)->Name("LabelPaths/stripWalk")->Unit(benchmark::kMicrosecond);
BENCHMARK(RoadLabels_ours)->Name("RoadLabels/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(LabelPaths_stripWalk)->Name("RoadLabels/stripWalk")->Unit(benchmark::kMicrosecond);

}  // namespace
