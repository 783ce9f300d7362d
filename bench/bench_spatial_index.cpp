// Spatial index queries against a brute-force scan and Boost.Geometry's quadratic rtree
// over the same 1,000,000 rectangles: 1,000 window queries (leaves with object rectangles,
// so every id is exact) and 1,000 nearest searches of the 10 nearest objects.
#include "map/common/SpatialIndexReader.h"
#include "os/io/MemoryInputStream.h"

#include "SpatialIndexWriter.h"

#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <cmath>
#include <random>
#include <vector>

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BoostPoint = bg::model::point<int64_t, 2, bg::cs::cartesian>;
using BoostBox = bg::model::box<BoostPoint>;
using BoostTree = bgi::rtree<std::pair<BoostBox, uint32_t>, bgi::quadratic<8, 4>>;

// Answers the same window and nearest queries with our serialized index, a plain scan and a Boost
// tree, all built from one set of random rectangles. The scene is made once, on first use, and is
// read-only afterwards. Our reader works on a memory stream over the index bytes held there. Each
// benchmark adds up its results, so the compiler cannot drop the queries.
constexpr uint32_t kItems = 1000000;
constexpr int32_t kExtent = 50000000;

struct Scene {
    std::vector<mapwriter::IndexedObject> objects;
    std::vector<uint8_t> index;
    BoostTree boost;
    std::vector<gfx::Rect> windows;
    std::vector<gfx::Point> points;

    Scene()
    {
        // The fixed seed gives the same scene in every run with the same standard library.
        std::mt19937 random(42);
        std::uniform_int_distribution<int32_t> at(0, kExtent);
        std::uniform_int_distribution<int32_t> size(10, 2000);
        std::vector<std::pair<BoostBox, uint32_t>> values;
        for (uint32_t i = 0; i < kItems; ++i) {
            const int32_t x = at(random), y = at(random);
            // The largest possible edge is 50002000, well inside int32_t.
            const mapwriter::IndexRect r{x, y, x + size(random), y + size(random)};
            objects.push_back({i, r});
            values.push_back({BoostBox({r.minX, r.minY}, {r.maxX, r.maxY}), i});
        }
        mapwriter::SpatialIndexOptions options;
        options.format = 1;
        // 20 bits hold ids up to 1048575, enough for 1,000,000 objects; raising kItems beyond that
        // needs more bits.
        options.idBits = 20;
        // The nearest benchmarks rely on this number: ten leaves of 16 objects are the 160
        // neighbours asked of the two peers.
        options.leafSize = 16;
        options.fanout = 16;
        index = mapwriter::writeSpatialIndex(objects, options);
        // Building from the whole range lets Boost pack the tree instead of inserting values one
        // by one.
        boost = BoostTree(values.begin(), values.end());
        for (int q = 0; q < 1000; ++q) {
            const int32_t x = at(random), y = at(random);
            // A window covers 1/250 of the extent each way, so it meets about 1,000,000 / 62,500 =
            // 16 rectangles on average.
            windows.push_back({x, y, x + 200000, y + 200000});
            points.push_back({x, y});
        }
    }
};

const Scene& scene()
{
    // Built by whichever benchmark runs first, before its timed loop begins.
    static const Scene s;
    return s;
}

void Window_Ours(benchmark::State& state)
{
    const Scene& s = scene();
    os::MemoryInputStream stream(s.index.data(), uint32_t(s.index.size()));
    // One reader serves all windows, so opening the index is not part of the timing.
    SpatialIndexReader reader(stream);
    os::Vector<SpatialIndexReader::Hit> hits;
    for (auto _ : state) {
        size_t total = 0;
        for (const gfx::Rect& w : s.windows) {
            // Empties the list, so that hits do not pile up over the thousand windows.
            hits.resize(0);
            total += reader.queryWorld(stream, SpatialIndexQuery(w), hits, nullptr);
        }
        benchmark::DoNotOptimize(total);
    }
}

void Window_BruteForce(benchmark::State& state)
{
    const Scene& s = scene();
    for (auto _ : state) {
        size_t total = 0;
        for (const gfx::Rect& w : s.windows)
            for (const auto& o : s.objects)
                total += o.rect.minX <= w.maxX && w.minX <= o.rect.maxX && o.rect.minY <= w.maxY &&
                         w.minY <= o.rect.maxY;
        benchmark::DoNotOptimize(total);
    }
}

void Window_Boost(benchmark::State& state)
{
    const Scene& s = scene();
    std::vector<std::pair<BoostBox, uint32_t>> found;
    for (auto _ : state) {
        size_t total = 0;
        for (const gfx::Rect& w : s.windows) {
            found.clear();
            s.boost.query(bgi::intersects(BoostBox({w.minX, w.minY}, {w.maxX, w.maxY})), std::back_inserter(found));
            total += found.size();
        }
        benchmark::DoNotOptimize(total);
    }
}

// The ten nearest leaves (16 objects each) from each point.
void Nearest_Ours(benchmark::State& state)
{
    const Scene& s = scene();
    os::MemoryInputStream stream(s.index.data(), uint32_t(s.index.size()));
    os::Vector<SpatialIndexReader::Hit> hits;
    for (auto _ : state) {
        size_t total = 0;
        for (const gfx::Point& p : s.points) {
            // Rewinds the stream, which the previous search may have moved, before a new reader is
            // made on it. Unlike in the window case, this setup is timed for each point.
            stream.seek(0, os::seekStart);
            SpatialIndexReader reader(stream);
            hits.resize(0);
            reader.startNearest(stream, p, 32768, hits);
            // Each call goes on from the one before to the next nearest leaf, so the ten calls
            // belong to one search.
            for (int i = 0; i < 10; ++i)
                total += reader.nextNearest(stream, -1.0f, hits);
        }
        benchmark::DoNotOptimize(total);
    }
}

void Nearest_BruteForce(benchmark::State& state)
{
    const Scene& s = scene();
    // Allocated once and overwritten for each point, which keeps allocation out of the timing.
    std::vector<double> distances(s.objects.size());
    for (auto _ : state) {
        double total = 0;
        for (const gfx::Point& p : s.points) {
            for (size_t i = 0; i < s.objects.size(); ++i) {
                const auto& r = s.objects[i].rect;
                // Gap between point and rectangle along x, zero when the point lies within its
                // span: for 8 to 12, x = 5 gives 3, x = 10 gives 0 and x = 15 gives 3.
                const double dx = p.x < r.minX ? r.minX - p.x : p.x > r.maxX ? p.x - r.maxX : 0;
                const double dy = p.y < r.minY ? r.minY - p.y : p.y > r.maxY ? p.y - r.maxY : 0;
                // The squared distance sorts in the same order as the distance and needs no root.
                distances[i] = dx * dx + dy * dy;
            }
            // Puts the 160 nearest before index 160 in no particular order, in linear time on
            // average, which is cheaper than a full sort. It needs more than 160 objects.
            std::nth_element(distances.begin(), distances.begin() + 160, distances.end());
            total += distances[160];
        }
        benchmark::DoNotOptimize(total);
    }
}

void Nearest_Boost(benchmark::State& state)
{
    const Scene& s = scene();
    std::vector<std::pair<BoostBox, uint32_t>> found;
    for (auto _ : state) {
        size_t total = 0;
        for (const gfx::Point& p : s.points) {
            found.clear();
            // Asks for 160 single objects, whereas our search returns whole leaves.
            s.boost.query(bgi::nearest(BoostPoint(p.x, p.y), 160), std::back_inserter(found));
            total += found.size();
        }
        benchmark::DoNotOptimize(total);
    }
}

}  // namespace

// Named <Case>/ours, /brute, /boost: the shared main prints the ratios to both peers.
BENCHMARK(Window_Ours)->Name("Window/ours")->Unit(benchmark::kMillisecond);
// One pass is already 1,000 windows times 1,000,000 rectangles, or 10^9 comparisons, so a single
// iteration is enough.
BENCHMARK(Window_BruteForce)->Name("Window/brute")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Window_Boost)->Name("Window/boost")->Unit(benchmark::kMillisecond);
BENCHMARK(Nearest_Ours)->Name("Nearest/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Nearest_BruteForce)->Name("Nearest/brute")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Nearest_Boost)->Name("Nearest/boost")->Unit(benchmark::kMillisecond);
