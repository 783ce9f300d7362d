// The geoid height of a million scattered points: "GeoidHeight/ours" (the built-in
// 10-degree grid) against "GeoidHeight/proj" (PROJ's proj_trans through the vgridshift
// pipeline on proj-data's EGM96 grid, one point a call, as the position processor asks).

#include "gps/GeoidGrid.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <random>
#include <vector>

namespace {

constexpr size_t pointCount = 1000000;

struct Point {
    float latitude;
    float longitude;
};

// Built on the first call and shared afterwards. With the fixed seed, both benchmarks sum over the
// same points; both call this before their loop, so making the points is not timed.
const std::vector<Point>& points()
{
    static const std::vector<Point> all = [] {
        std::mt19937 random(86);
        // The ranges stop just short of the poles and of the 180-degree meridian.
        std::uniform_real_distribution<float> latitude(-89.9f, 89.9f), longitude(-179.9f, 179.9f);
        std::vector<Point> made(pointCount);
        for (Point& p : made)
            p = {latitude(random), longitude(random)};
        return made;
    }();
    return all;
}

void geoidOurs(benchmark::State& state)
{
    const std::vector<Point>& all = points();
    for (auto _ : state) {
        float sum = 0;
        for (const Point& p : all)
            sum += geoidHeight(p.latitude, p.longitude);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(all.size()));
}

void geoidProj(benchmark::State& state)
{
    PJ_CONTEXT* context = proj_context_create();
    PJ* pipeline = proj_create(context,
                               "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad "
                               "+step +proj=vgridshift +grids=egm96_15.gtx +multiplier=1");
    // The pipeline is null when the grid cannot be opened. The run is then reported as skipped,
    // and the context is freed here because the return passes by the clean-up at the end.
    if (!pipeline) {
        state.SkipWithError("PROJ cannot open egm96_15.gtx (proj-data)");
        proj_context_destroy(context);
        return;
    }
    const std::vector<Point>& all = points();
    for (auto _ : state) {
        double sum = 0;
        for (const Point& p : all) {
            // PROJ takes x before y, so longitude comes first. The height passed in is 0, so the z
            // that comes out is the grid's shift alone.
            const PJ_COORD out = proj_trans(pipeline, PJ_FWD, proj_coord(p.longitude, p.latitude, 0, 0));
            sum += out.xyz.z;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(all.size()));
    // The pipeline belongs to the context, so it has to go first.
    proj_destroy(pipeline);
    proj_context_destroy(context);
}

}  // namespace

BENCHMARK(geoidOurs)->Name("GeoidHeight/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(geoidProj)->Name("GeoidHeight/proj")->Unit(benchmark::kMillisecond);
