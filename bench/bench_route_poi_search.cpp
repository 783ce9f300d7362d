// The search along the route: the first and the 50th object handed out on a 300 km route
// with 100,000 objects around it, against a plain scan that measures every object's
// distance to the route line and picks the nearest along the route.

#include "map/layered/NearestObjectCursor.h"
#include "render/geometry/GroundGeometry.h"
#include "render/geometry/PlaneGeometry.h"
#include "support/RouteTown.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

namespace {

using routetown::Town;

constexpr uint32_t elementCount = 600;
constexpr double elementMetres = 500.0;
constexpr uint32_t objectCount = 100000;

struct RouteWorld {
    Town town;
    gfx::Point a;
    gfx::Point b;
    gfx::Rect rect;
    std::vector<gfx::Point> line;
    // The route distance at each node of the line.
    std::vector<double> startMetres;

    RouteWorld()
    {
        // A route east that bends north and south every 5 km.
        for (uint32_t i = 0; i <= elementCount; ++i) {
            const double phase = double(i % 20) - 10.0;
            town.addNode(town.at(i * elementMetres * 0.98, (10.0 - std::abs(phase)) * 100.0));
        }
        for (uint32_t i = 0; i < elementCount; ++i)
            town.route.push_back(town.link(i, i + 1));
        std::mt19937 random(5);
        std::uniform_real_distribution<double> x(0, elementCount * elementMetres * 0.98);
        std::uniform_real_distribution<double> y(-1500, 2500);
        for (uint32_t k = 0; k < objectCount; ++k)
            town.objects.push_back({town.at(x(random), y(random)), "Fuel"});
        town.buildIndex(2000);
        a = town.nodes.front();
        b = town.nodes.back();
        rect = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        double along = 0;
        for (uint32_t i = 0; i < town.nodes.size(); ++i) {
            const gfx::Point& p = town.nodes[i];
            rect.minX = std::min(rect.minX, p.x);
            rect.minY = std::min(rect.minY, p.y);
            rect.maxX = std::max(rect.maxX, p.x);
            rect.maxY = std::max(rect.maxY, p.y);
            line.push_back(p);
            startMetres.push_back(along);
            if (i + 1 < town.nodes.size())
                along += town.streets[town.route[i]].length;
        }
    }
};

RouteWorld& world()
{
    static RouteWorld w;
    return w;
}

void routeSearch(benchmark::State& state)
{
    RouteWorld& w = world();
    const uint32_t wanted = uint32_t(state.range(0));
    QueryRecord record;
    double distance = 0;
    for (auto _ : state) {
        RoutePoiSearch search(w.town, w.a, w.b, w.town.route, record, nullptr, w.rect);
        MapObjectRef* ref = search.current();
        for (uint32_t i = 1; ref && i < wanted; ++i)
            ref = search.next();
        if (ref)
            distance = tagDistance(*ref);
        benchmark::DoNotOptimize(ref);
    }
    state.counters["distance_m"] = distance;
}
BENCHMARK(routeSearch)->Name("RoutePoi/ours")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(routeSearch)->Name("RoutePoi/ours")->Arg(50)->Unit(benchmark::kMillisecond);

// Every object measured against every route element: the nearest point of the route line,
// ordered by the route distance there. The route is the town's only road, so the objects
// reached are those within 100 m of it.
void plainScan(benchmark::State& state)
{
    RouteWorld& w = world();
    const uint32_t wanted = uint32_t(state.range(0));
    const int32_t cos = cosMapLatitude((w.a.y + w.b.y) / 2);
    double distance = 0;
    std::vector<double> found;
    found.reserve(objectCount);
    for (auto _ : state) {
        found.clear();
        for (const routetown::TownObject& o : w.town.objects) {
            gfx::Point on;
            int32_t piece = 0;
            if (nearestPointOnPolyline(w.line.data(), int32_t(w.line.size()), o.position, cos, false, on, piece) < 0)
                continue;
            const float d = groundDistanceMetres(o.position, on, cos);
            if (d > 100.0f)
                continue;
            found.push_back(w.startMetres[uint32_t(piece)] + groundDistanceMetres(w.line[uint32_t(piece)], on, cos) + d);
        }
        if (found.size() >= wanted) {
            std::nth_element(found.begin(), found.begin() + (wanted - 1), found.end());
            distance = found[wanted - 1];
        }
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["distance_m"] = distance;
}
BENCHMARK(plainScan)->Name("RoutePoi/peer_scan")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(plainScan)->Name("RoutePoi/peer_scan")->Arg(50)->Unit(benchmark::kMillisecond);

}
