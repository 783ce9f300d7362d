// The R-tree's stored form searched in place against a brute-force scan and Boost.Geometry's
// quadratic rtree over the same rectangles: 1,000 window queries, every id a leaf reports
// checked against its own rectangle. The stored form's 24-bit child offsets hold trees of
// a few hundred thousand items; 250,000 is near the largest it can write.
#include "map/layered/RTree.h"
#include "os/io/BitWriter.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/MemoryInputStream.h"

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
using BoostTree = bgi::rtree<std::pair<BoostBox, uint32_t>, bgi::quadratic<8, 4>>;

constexpr uint32_t kItems = 250000;
constexpr int32_t kExtent = 50000000;  // about 8 degrees across

struct Scene {
    std::vector<gfx::Rect> rects;
    std::vector<gfx::Rect> queries;
    std::vector<uint8_t> stored;
    bool written = false;
    BoostTree peer;
};

BoostBox boostBox(const gfx::Rect& r)
{
    return BoostBox(BoostPoint(r.minX, r.minY), BoostPoint(r.maxX, r.maxY));
}

const Scene& scene()
{
    static const Scene built = [] {
        Scene s;
        std::mt19937 random(1000000);
        std::uniform_int_distribution<int32_t> at(-kExtent, kExtent), side(0, 20000), window(100000, 1000000);
        RTree tree;
        std::vector<std::pair<BoostBox, uint32_t>> values;
        for (uint32_t i = 0; i < kItems; ++i) {
            const int32_t x = at(random), y = at(random);
            s.rects.push_back(gfx::Rect{x, y, x + side(random), y + side(random)});
            tree.insert(s.rects.back(), i);
            values.emplace_back(boostBox(s.rects.back()), i);
        }
        // Built by insertion, as ours is (its packing constructor would build a better tree).
        for (const auto& value : values)
            s.peer.insert(value);
        for (int i = 0; i < 1000; ++i) {
            const int32_t x = at(random), y = at(random), w = window(random);
            s.queries.push_back(gfx::Rect{x, y, x + w, y + w});
        }
        os::ByteBufferOutputStream out(1 << 20);
        os::BitWriter writer(out);
        s.written = tree.write(writer);
        os::Vector<uint8_t> bytes;
        out.takeBytes(bytes);
        s.stored.assign(bytes.begin(), bytes.end());
        return s;
    }();
    return built;
}

class CheckedHits : public RTreeSearchCallback {
public:
    CheckedHits(const std::vector<gfx::Rect>& rects, const gfx::Rect& query) : m_rects(rects), m_query(query) {}
    bool found(uint32_t id) override
    {
        hits += gfx::Rect::intersectsInclusive(m_rects[id], m_query) ? 1 : 0;
        return true;
    }
    uint64_t hits = 0;

private:
    const std::vector<gfx::Rect>& m_rects;
    const gfx::Rect& m_query;
};

void Window_ours(benchmark::State& state)
{
    const Scene& s = scene();
    if (!s.written) {
        state.SkipWithError("the tree does not fit its stored form");
        return;
    }
    os::MemoryInputStream stream(s.stored.data(), uint32_t(s.stored.size()));
    uint64_t hits = 0;
    for (auto _ : state) {
        for (const gfx::Rect& query : s.queries) {
            CheckedHits checked(s.rects, query);
            RTree::search(stream, 0, query, checked);
            hits += checked.hits;
        }
    }
    benchmark::DoNotOptimize(hits);
    state.counters["stored_bytes"] = double(s.stored.size());
}

// The ids every query reports, in order, for the check measured alone below.
class CollectedIds : public RTreeSearchCallback {
public:
    bool found(uint32_t id) override
    {
        ids.push_back(id);
        return true;
    }
    std::vector<uint32_t> ids;
};

// The work the stored form leaves to its caller, alone: its leaves hold ids, not rectangles,
// so every reported id is checked against its own rectangle (through the same callback) in
// a table of 250,000. The rest of ours is the walk of the stored tree.
void Window_checkAlone(benchmark::State& state)
{
    const Scene& s = scene();
    if (!s.written) {
        state.SkipWithError("the tree does not fit its stored form");
        return;
    }
    os::MemoryInputStream stream(s.stored.data(), uint32_t(s.stored.size()));
    std::vector<std::vector<uint32_t>> reported;
    for (const gfx::Rect& query : s.queries) {
        CollectedIds collected;
        RTree::search(stream, 0, query, collected);
        reported.push_back(std::move(collected.ids));
    }
    uint64_t hits = 0;
    for (auto _ : state) {
        for (size_t q = 0; q < s.queries.size(); ++q) {
            CheckedHits checked(s.rects, s.queries[q]);
            RTreeSearchCallback& callback = checked;
            for (const uint32_t id : reported[q])
                callback.found(id);
            hits += checked.hits;
        }
    }
    benchmark::DoNotOptimize(hits);
}

void Window_boost(benchmark::State& state)
{
    const Scene& s = scene();
    uint64_t hits = 0;
    std::vector<std::pair<BoostBox, uint32_t>> found;
    for (auto _ : state) {
        for (const gfx::Rect& query : s.queries) {
            found.clear();
            s.peer.query(bgi::intersects(boostBox(query)), std::back_inserter(found));
            hits += found.size();
        }
    }
    benchmark::DoNotOptimize(hits);
}

void Window_brute(benchmark::State& state)
{
    const Scene& s = scene();
    uint64_t hits = 0;
    for (auto _ : state) {
        for (const gfx::Rect& query : s.queries)
            for (const gfx::Rect& rect : s.rects)
                hits += gfx::Rect::intersectsInclusive(rect, query) ? 1 : 0;
    }
    benchmark::DoNotOptimize(hits);
}

}  // namespace

BENCHMARK(Window_ours)->Name("Window/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Window_boost)->Name("Window/boost")->Unit(benchmark::kMillisecond);
BENCHMARK(Window_checkAlone)->Name("Window/check_alone")->Unit(benchmark::kMillisecond);
BENCHMARK(Window_brute)->Name("Window/brute")->Unit(benchmark::kMillisecond)->Iterations(1);
