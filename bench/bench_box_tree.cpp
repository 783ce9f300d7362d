// The box tree against Boost.Geometry's quadratic rtree of the same node size, both filled by
// insertion: building a tree of 100,000 border-node boxes, and one neighbourhood search per
// box (the border node matching of the atlas build).
#include "map/atlas/indexer/BoxTree.h"

#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <random>
#include <vector>

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BoostPoint = bg::model::point<int32_t, 2, bg::cs::cartesian>;
using BoostBox = bg::model::box<BoostPoint>;
using BoostValue = std::pair<BoostBox, uint32_t>;
using BoostTree = bgi::rtree<BoostValue, bgi::quadratic<8, 4>>;

// Fills a BoxTree and a Boost rtree with the same squares, then times the filling and the
// searching of each. scene() makes the points once from a fixed seed, and both fill functions
// insert a square around each point with the point's index as its value. The search pair also
// reports hits per search, so the answers of the two trees can be compared as well as their times.
constexpr uint32_t kNodes = 100000;
// Half the side of a stored square. Searches use twice this, so a square is met when its point
// lies within 3 * 1024 = 3072 of the searched point on both axes.
constexpr int32_t kReach = 1024;  // precision 20

struct Scene {
    std::vector<gfx::Point> points;
};

const Scene& scene()
{
    static const Scene built = [] {
        Scene s;
        std::mt19937 random(137);
        // Border nodes lie along map edges: lines of a grid, half of them paired with a twin.
        std::uniform_int_distribution<int32_t> along(0, 200000000), line(0, 99);
        // An even i adds a point and its twin, an odd i a single point: three points every two
        // rounds. After 66,666 rounds there are 99,999 points; the next round adds one and the
        // size check below holds back its twin, which leaves exactly kNodes.
        for (uint32_t i = 0; s.points.size() < kNodes; ++i) {
            const int32_t edge = line(random) * 2000000;
            const gfx::Point p = i % 2 ? gfx::Point{edge, along(random)} : gfx::Point{along(random), edge};
            s.points.push_back(p);
            if (i % 2 == 0 && s.points.size() < kNodes)
                s.points.push_back(gfx::Point{p.x + 3, p.y});
        }
        return s;
    }();
    return built;
}

BoostBox boostBox(const gfx::Point& p, int32_t d)
{
    return BoostBox(BoostPoint(p.x - d, p.y - d), BoostPoint(p.x + d, p.y + d));
}

void fillOurs(BoxTree& tree, const Scene& s)
{
    for (uint32_t i = 0; i < s.points.size(); ++i) {
        const gfx::Point& p = s.points[i];
        tree.insert({p.x - kReach, p.y - kReach}, {p.x + kReach, p.y + kReach}, i);
    }
}

void fillBoost(BoostTree& tree, const Scene& s)
{
    // Inserted one at a time, because constructing the rtree from a range would use Boost's
    // packing algorithm and not the quadratic split.
    for (uint32_t i = 0; i < s.points.size(); ++i)
        tree.insert(BoostValue(boostBox(s.points[i], kReach), i));
}

void Build_ours(benchmark::State& state)
{
    const Scene& s = scene();
    for (auto _ : state) {
        // Declared inside the loop, so destroying the tree is timed along with filling it.
        BoxTree tree;
        fillOurs(tree, s);
        benchmark::DoNotOptimize(tree.root());
    }
}

void Build_boost(benchmark::State& state)
{
    const Scene& s = scene();
    for (auto _ : state) {
        BoostTree tree;
        fillBoost(tree, s);
        benchmark::DoNotOptimize(tree.size());
    }
}

void Search_ours(benchmark::State& state)
{
    const Scene& s = scene();
    BoxTree tree;
    fillOurs(tree, s);
    uint64_t hits = 0;
    for (auto _ : state) {
        for (const gfx::Point& p : s.points)
            hits += tree.searchWith({p.x - 2 * kReach, p.y - 2 * kReach}, {p.x + 2 * kReach, p.y + 2 * kReach},
                [](uint32_t) { return true; });
    }
    benchmark::DoNotOptimize(hits);
    state.counters["hits_per_search"] = double(hits) / double(state.iterations()) / kNodes;
}

void Search_boost(benchmark::State& state)
{
    const Scene& s = scene();
    BoostTree tree;
    fillBoost(tree, s);
    uint64_t hits = 0;
    std::vector<BoostValue> found;
    for (auto _ : state) {
        for (const gfx::Point& p : s.points) {
            // clear() keeps the capacity, so later searches seldom pay for growing the vector.
            found.clear();
            tree.query(bgi::intersects(boostBox(p, 2 * kReach)), std::back_inserter(found));
            hits += found.size();
        }
    }
    benchmark::DoNotOptimize(hits);
    state.counters["hits_per_search"] = double(hits) / double(state.iterations()) / kNodes;
}

}  // namespace

BENCHMARK(Build_ours)->Name("Build/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Build_boost)->Name("Build/boost")->Unit(benchmark::kMillisecond);
BENCHMARK(Search_ours)->Name("Search/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Search_boost)->Name("Search/boost")->Unit(benchmark::kMillisecond);
