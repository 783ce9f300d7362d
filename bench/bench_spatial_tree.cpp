// The quadtree of spatial-tree maps against a brute-force scan and Boost.Geometry's rtree
// (bulk-loaded with its packing constructor) over the same 1,000,000 points: the ten
// nearest objects of 100 anchors (the reader's best-first walk against nth_element over
// every point and the rtree's nearest query), and the objects inside 100 windows (the
// reader's window walk down to the finest level, collecting the ids of the cells and
// testing their points, against testing every point and the rtree's intersects query).
// The reader measures with the latitude cosine, the rtree in plain map units; the counts
// found are checked equal before timing. The points are numbered in the quadtree's Z order,
// as a map writer numbers the objects it lays out, so both sides read their points in place.
// The whole tree map runs the same two tasks over the same points (kept to its finest-level
// grid): the ten first objects of its nearest-first query, and Map::findObjectsNear over
// square windows, against the scan and the rtree over those points.
// Each task also times, as required_alone, the reading of the stored fields its queries
// read and the rtree keeps in memory: the cell records, first indexes and id array entries
// logged from one run of each query, read again by the reader's own field readers; for the
// quadtree tasks also the fetch of the point of each id handed out (the scene's point of the
// id, loaded as the query loads it, with no test of it), which the stored tree, holding ids
// only, leaves to its caller; and for the tree map the object records of the ids handed out
// (offset entry, name reference, coded type, packed point) read by the map's record reader;
// for the tree map's nearest task also its answers as the map's query interface gives them,
// where the rtree's are values in a vector: a reference from the shared pool for each of the
// ten objects a query hands out, described from its record and tagged with its distance in
// metres, and given back to the pool under one lock as the query ends.
// Nothing of the walk itself, nor of the cursor's candidate set.
#include "SpatialTreeSection.h"
#include "TreeMapFile.h"
#include "TreeMapSectionsFixture.h"

#include "map/MapFormatRegistry.h"
#include "map/MapMetrics.h"
#include "map/ObjectHitList.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/NearestObjectCursor.h"
#include "map/layered/ObjectTypeSet.h"
#include "map/layered/QueryRecord.h"
#include "map/tree/SpatialTreeReader.h"
#include "map/tree/TreeMap.h"

#include <benchmark/benchmark.h>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

constexpr uint32_t kPoints = 1000000;
constexpr uint32_t kNearest = 10;
using BoostPoint = bg::model::point<int64_t, 2, bg::cs::cartesian>;
using BoostBox = bg::model::box<BoostPoint>;
using BoostValue = std::pair<BoostPoint, uint32_t>;

struct Scene {
    std::vector<mapwriter::TreePoint> points;
    std::unique_ptr<maptest::SectionSource> section;
    std::unique_ptr<bgi::rtree<BoostValue, bgi::quadratic<16>>> rtree;
    std::vector<gfx::Point> anchors;
    std::vector<gfx::Rect> windows;
};

// Bits of y and x interleaved, x in the low bit of each pair: the order of the quadtree's
// cells, children in bit order.
uint64_t zOrder(const mapwriter::TreePoint& p)
{
    const uint32_t x = uint32_t(p.x) ^ 0x80000000u;
    const uint32_t y = uint32_t(p.y) ^ 0x80000000u;
    uint64_t key = 0;
    for (uint32_t bit = 0; bit < 32; ++bit)
        key |= uint64_t(x >> bit & 1) << (2 * bit) | uint64_t(y >> bit & 1) << (2 * bit + 1);
    return key;
}

const Scene& scene()
{
    static const Scene built = [] {
        Scene s;
        std::mt19937 random(1000000);
        // A region of about 700 km by 350 km around 48 degrees north, points in towns.
        std::uniform_int_distribution<int32_t> x(0, 1 << 25);
        std::uniform_int_distribution<int32_t> y(286 << 20, (286 << 20) + (1 << 24));
        std::normal_distribution<double> spread(0, 40000);
        std::vector<mapwriter::TreePoint> towns(400);
        for (auto& t : towns)
            t = {x(random), y(random)};
        for (uint32_t i = 0; i < kPoints; ++i) {
            const auto& t = towns[random() % towns.size()];
            s.points.push_back({t.x + int32_t(spread(random)), t.y + int32_t(spread(random))});
        }
        // A map writer numbers its objects as it lays them out, near ones together; the
        // rtree's packing does the same with the values it keeps in its leaves.
        // Each key computed once; equal keys are equal points, so their order does not matter.
        std::vector<std::pair<uint64_t, mapwriter::TreePoint>> keyed;
        keyed.reserve(s.points.size());
        for (const auto& p : s.points)
            keyed.emplace_back(zOrder(p), p);
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < keyed.size(); ++i)
            s.points[i] = keyed[i].second;
        s.section = std::make_unique<maptest::SectionSource>(mapwriter::buildSpatialTree(s.points, 24));
        std::vector<BoostValue> values;
        values.reserve(kPoints);
        for (uint32_t i = 0; i < kPoints; ++i)
            values.emplace_back(BoostPoint(s.points[i].x, s.points[i].y), i);
        s.rtree = std::make_unique<bgi::rtree<BoostValue, bgi::quadratic<16>>>(values.begin(), values.end());
        for (int i = 0; i < 100; ++i) {
            const auto& t = towns[random() % towns.size()];
            s.anchors.push_back({t.x + int32_t(spread(random)), t.y + int32_t(spread(random))});
            const int32_t w = 20000 + int32_t(random() % 60000);
            s.windows.push_back({t.x - w, t.y - w / 2, t.x + w, t.y + w / 2});
        }
        return s;
    }();
    return built;
}

int64_t squared(const gfx::Point& a, const mapwriter::TreePoint& b, int64_t c2)
{
    const __int128 dx = int64_t(b.x) - a.x;
    const __int128 dy = int64_t(b.y) - a.y;
    return int64_t(dy * dy + ((dx * dx * c2) >> 30));
}

// The queries of our side are kept out of line, so that a profile (callgrind's
// --toggle-collect) counts one query's work apart from the scene's making.

// The k nearest through the best-first walk: cells come in rising key, so the walk stops
// once the next key passes the k-th distance found. The k best are a max-heap in a vector
// kept across queries, as the rtree's answers go into one vector kept across its queries.
[[gnu::noinline]] size_t nearestOurs(
    SpatialTreeReader& reader, const Scene& s, const gfx::Point& anchor, std::vector<int64_t>& best)
{
    const int64_t c = MapMetrics::cosLatitude(anchor.y);
    const int64_t c2 = c * c;
    best.clear();
    reader.startNearest(anchor, nullptr);
    while (reader.nextCell()) {
        if (best.size() == kNearest && reader.currentKey() > best.front())
            break;
        uint32_t id = 0;
        while (reader.nextObject(id, true)) {
            const int64_t d = squared(anchor, s.points[id], c2);
            if (best.size() < kNearest) {
                best.push_back(d);
                std::push_heap(best.begin(), best.end());
            } else if (d < best.front()) {
                std::pop_heap(best.begin(), best.end());
                best.back() = d;
                std::push_heap(best.begin(), best.end());
            }
        }
    }
    return best.size();
}

size_t nearestBrute(const Scene& s, const gfx::Point& anchor, std::vector<int64_t>& scratch)
{
    const int64_t c = MapMetrics::cosLatitude(anchor.y);
    const int64_t c2 = c * c;
    scratch.resize(s.points.size());
    for (size_t i = 0; i < s.points.size(); ++i)
        scratch[i] = squared(anchor, s.points[i], c2);
    std::nth_element(scratch.begin(), scratch.begin() + kNearest, scratch.end());
    return kNearest;
}

size_t nearestRtree(const Scene& s, const gfx::Point& anchor, std::vector<BoostValue>& out)
{
    out.clear();
    s.rtree->query(bgi::nearest(BoostPoint(anchor.x, anchor.y), kNearest), std::back_inserter(out));
    return out.size();
}

[[gnu::noinline]] size_t windowOurs(SpatialTreeReader& reader, const Scene& s, const gfx::Rect& w)
{
    size_t found = 0;
    reader.setWindow(w, 40, nullptr);
    uint32_t ids[256];
    while (const uint32_t n = reader.nextObjects(ids, 256)) {
        for (uint32_t i = 0; i < n; ++i) {
            const auto& p = s.points[ids[i]];
            found += MapMetrics::containsInclusive(w, gfx::Point{p.x, p.y});
        }
    }
    return found;
}

size_t windowBrute(const Scene& s, const gfx::Rect& w)
{
    size_t found = 0;
    for (const auto& p : s.points)
        found += MapMetrics::containsInclusive(w, gfx::Point{p.x, p.y});
    return found;
}

size_t windowRtree(const Scene& s, const gfx::Rect& w, std::vector<BoostValue>& out)
{
    out.clear();
    const BoostBox box(BoostPoint(w.minX, w.minY), BoostPoint(w.maxX, w.maxY));
    s.rtree->query(bgi::intersects(box), std::back_inserter(out));
    return out.size();
}

void checkSameCounts()
{
    const Scene& s = scene();
    SpatialTreeReader reader;
    reader.open(*s.section, 0);
    std::vector<BoostValue> out;
    for (const gfx::Rect& w : s.windows) {
        const size_t a = windowOurs(reader, s, w);
        if (a != windowBrute(s, w) || a != windowRtree(s, w, out)) {
            std::fprintf(stderr, "window counts differ\n");
            std::abort();
        }
    }
}

void Nearest_ours(benchmark::State& state)
{
    const Scene& s = scene();
    SpatialTreeReader reader;
    reader.open(*s.section, 0);
    std::vector<int64_t> best;
    for (auto _ : state) {
        size_t total = 0;
        for (const gfx::Point& anchor : s.anchors)
            total += nearestOurs(reader, s, anchor, best);
        benchmark::DoNotOptimize(total);
    }
}

void Nearest_brute(benchmark::State& state)
{
    const Scene& s = scene();
    std::vector<int64_t> scratch;
    for (auto _ : state) {
        size_t total = 0;
        for (const gfx::Point& anchor : s.anchors)
            total += nearestBrute(s, anchor, scratch);
        benchmark::DoNotOptimize(total);
    }
}

void Nearest_rtree(benchmark::State& state)
{
    const Scene& s = scene();
    std::vector<BoostValue> out;
    for (auto _ : state) {
        size_t total = 0;
        for (const gfx::Point& anchor : s.anchors)
            total += nearestRtree(s, anchor, out);
        benchmark::DoNotOptimize(total);
    }
}

void Window_ours(benchmark::State& state)
{
    checkSameCounts();
    const Scene& s = scene();
    SpatialTreeReader reader;
    reader.open(*s.section, 0);
    for (auto _ : state) {
        size_t total = 0;
        for (const gfx::Rect& w : s.windows)
            total += windowOurs(reader, s, w);
        benchmark::DoNotOptimize(total);
    }
}

void Window_brute(benchmark::State& state)
{
    const Scene& s = scene();
    for (auto _ : state) {
        size_t total = 0;
        for (const gfx::Rect& w : s.windows)
            total += windowBrute(s, w);
        benchmark::DoNotOptimize(total);
    }
}

void Window_rtree(benchmark::State& state)
{
    const Scene& s = scene();
    std::vector<BoostValue> out;
    for (auto _ : state) {
        size_t total = 0;
        for (const gfx::Rect& w : s.windows)
            total += windowRtree(s, w, out);
        benchmark::DoNotOptimize(total);
    }
}

// The whole tree map over the points with the low 7 bits cleared (finest level 24).
struct TreeMapBench {
    std::vector<mapwriter::TreePoint> points;
    std::unique_ptr<Map> map;
    TreeMap* tree = nullptr;
    std::unique_ptr<bgi::rtree<BoostValue, bgi::quadratic<16>>> rtree;
    std::vector<gfx::Rect> squares;
    ObjectTypeSet types;
};

constexpr float kSquareMetres = 3000.0f;

TreeMapBench& treeMapBench()
{
    static TreeMapBench* built = [] {
        auto* b = new TreeMapBench;
        const Scene& s = scene();
        mapwriter::TreeMapScene map;
        map.base.header.minX2 = -(1 << 30);
        map.base.header.minY2 = -(1 << 30);
        map.base.header.maxX2 = 1 << 30;
        map.base.header.maxY2 = 1 << 30;
        map.finestLevel = 24;
        int32_t minX = INT32_MAX;
        int32_t minY = INT32_MAX;
        for (const auto& p : s.points) {
            minX = std::min(minX, p.x >> 7);
            minY = std::min(minY, p.y >> 7);
        }
        map.originX = minX;
        map.originY = minY;
        for (const auto& p : s.points) {
            map.objects.push_back({p.x >> 7, p.y >> 7, 0x100, -1});
            b->points.push_back(mapwriter::treeMapPointOf(map, map.objects.back()));
        }
        b->map.reset(MapFormatRegistry::openMap(new maptest::SectionSource(mapwriter::buildTreeMap(map)),
            MapLocation(u"\\Maps\\bench.qm2", 0, nullptr), 8 | 16 | 32 | 64, 0xFFFF));
        b->tree = dynamic_cast<TreeMap*>(b->map.get());
        if (!b->tree) {
            std::fprintf(stderr, "the tree map did not open\n");
            std::abort();
        }
        std::vector<BoostValue> values;
        for (uint32_t i = 0; i < b->points.size(); ++i)
            values.emplace_back(BoostPoint(b->points[i].x, b->points[i].y), i);
        b->rtree = std::make_unique<bgi::rtree<BoostValue, bgi::quadratic<16>>>(values.begin(), values.end());
        for (const gfx::Point& anchor : s.anchors)
            b->squares.push_back(MapMetrics::rectAroundPoint(anchor, kSquareMetres));
        b->types.add(0, 0x100);
        return b;
    }();
    return *built;
}

[[gnu::noinline]] size_t treeNearestOurs(TreeMapBench& b, const gfx::Point& anchor)
{
    QueryRecord record;
    record.types = &b.types;
    record.anchor = anchor;
    std::unique_ptr<MapQuery> query(b.tree->createQuery(record));
    size_t found = 0;
    for (MapObjectRef* ref = query->current(); ref && found < kNearest; ref = query->next() ? query->current() : nullptr)
        ++found;
    return found;
}

[[gnu::noinline]] size_t treeWindowOurs(TreeMapBench& b, const gfx::Point& anchor)
{
    std::unique_ptr<ObjectHitList> hits(
        b.tree->findObjectsNear(0, true, anchor.x, anchor.y, kSquareMetres, b.types, nullptr, nullptr));
    return hits ? hits->count() : 0;
}

size_t treeWindowBrute(const TreeMapBench& b, const gfx::Rect& w)
{
    size_t found = 0;
    for (const auto& p : b.points)
        found += MapMetrics::containsInclusive(w, gfx::Point{p.x, p.y});
    return found;
}

void TreeNearest_ours(benchmark::State& state)
{
    TreeMapBench& b = treeMapBench();
    for (auto _ : state) {
        size_t total = 0;
        for (const gfx::Point& anchor : scene().anchors)
            total += treeNearestOurs(b, anchor);
        benchmark::DoNotOptimize(total);
    }
}

void TreeNearest_brute(benchmark::State& state)
{
    TreeMapBench& b = treeMapBench();
    std::vector<int64_t> scratch;
    for (auto _ : state) {
        size_t total = 0;
        for (const gfx::Point& anchor : scene().anchors) {
            const int64_t c = MapMetrics::cosLatitude(anchor.y);
            scratch.resize(b.points.size());
            for (size_t i = 0; i < b.points.size(); ++i)
                scratch[i] = squared(anchor, b.points[i], c * c);
            std::nth_element(scratch.begin(), scratch.begin() + kNearest, scratch.end());
            total += kNearest;
        }
        benchmark::DoNotOptimize(total);
    }
}

void TreeNearest_rtree(benchmark::State& state)
{
    TreeMapBench& b = treeMapBench();
    std::vector<BoostValue> out;
    for (auto _ : state) {
        size_t total = 0;
        for (const gfx::Point& anchor : scene().anchors) {
            out.clear();
            b.rtree->query(bgi::nearest(BoostPoint(anchor.x, anchor.y), kNearest), std::back_inserter(out));
            total += out.size();
        }
        benchmark::DoNotOptimize(total);
    }
}

void TreeWindow_ours(benchmark::State& state)
{
    TreeMapBench& b = treeMapBench();
    const Scene& s = scene();
    for (size_t i = 0; i < s.anchors.size(); ++i)
        if (treeWindowOurs(b, s.anchors[i]) != treeWindowBrute(b, b.squares[i])) {
            std::fprintf(stderr, "tree map window counts differ\n");
            std::abort();
        }
    for (auto _ : state) {
        size_t total = 0;
        for (size_t i = 0; i < s.anchors.size(); ++i)
            total += treeWindowOurs(b, s.anchors[i]);
        benchmark::DoNotOptimize(total);
    }
}

void TreeWindow_brute(benchmark::State& state)
{
    TreeMapBench& b = treeMapBench();
    for (auto _ : state) {
        size_t total = 0;
        for (const gfx::Rect& w : b.squares)
            total += treeWindowBrute(b, w);
        benchmark::DoNotOptimize(total);
    }
}

void TreeWindow_rtree(benchmark::State& state)
{
    TreeMapBench& b = treeMapBench();
    std::vector<BoostValue> out;
    for (auto _ : state) {
        size_t total = 0;
        for (const gfx::Rect& w : b.squares) {
            out.clear();
            const BoostBox box(BoostPoint(w.minX, w.minY), BoostPoint(w.maxX, w.maxY));
            b.rtree->query(bgi::intersects(box), std::back_inserter(out));
            total += out.size();
        }
        benchmark::DoNotOptimize(total);
    }
}

// One log per query: what the reader read and handed out while the query ran.
using QueryLogs = std::vector<SpatialTreeReadLog>;

template <class Query>
QueryLogs logQueries(SpatialTreeReader& reader, size_t count, Query&& query)
{
    QueryLogs logs(count);
    for (size_t i = 0; i < count; ++i) {
        reader.setReadLog(&logs[i]);
        query(i);
        reader.setReadLog(nullptr);
    }
    return logs;
}

void countLogged(benchmark::State& state, const QueryLogs& logs)
{
    double records = 0;
    double ids = 0;
    double objects = 0;
    for (const SpatialTreeReadLog& log : logs) {
        records += double(log.expanded.size() + log.firsts.size());
        for (const SpatialTreeReadLog::IdRange& range : log.idRanges)
            ids += double(range.end - range.first);
        objects += double(log.handedOut.size());
    }
    state.counters["cell_fields"] = records / double(logs.size());
    state.counters["ids"] = ids / double(logs.size());
    state.counters["objects"] = objects / double(logs.size());
}

// The logged fields read again, and the point of every id handed out: the stored tree holds
// ids only, so a query fetches each one's point by its id, which the rtree's leaves hold.
void rereadFields(benchmark::State& state, SpatialTreeReader& reader, const QueryLogs& logs,
    const std::vector<mapwriter::TreePoint>& points)
{
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const SpatialTreeReadLog& log : logs) {
            sum += reader.rereadLogged(log);
            for (const uint32_t id : log.handedOut)
                sum += uint32_t(points[id].x) + uint32_t(points[id].y);
        }
        benchmark::DoNotOptimize(sum);
    }
    countLogged(state, logs);
}

// The fields of the 100 queries of the task, each logged from its run by a reader of its own.
template <class Query>
void rereadSceneFields(benchmark::State& state, Query&& query)
{
    const Scene& s = scene();
    SpatialTreeReader reader;
    reader.open(*s.section, 0);
    QueryLogs logs = logQueries(reader, s.anchors.size(), [&](size_t i) { query(reader, s, i); });
    // The reader keeps the top-level list from the first query on: the timed queries of
    // our side never read it, so it is not read again here either.
    for (SpatialTreeReadLog& log : logs)
        log.topReads = 0;
    rereadFields(state, reader, logs, s.points);
}

void Nearest_required(benchmark::State& state)
{
    std::vector<int64_t> best;
    rereadSceneFields(state, [&best](SpatialTreeReader& r, const Scene& s, size_t i) { nearestOurs(r, s, s.anchors[i], best); });
}

void Window_required(benchmark::State& state)
{
    rereadSceneFields(state, [](SpatialTreeReader& r, const Scene& s, size_t i) { windowOurs(r, s, s.windows[i]); });
}

// The tree map's share: the reader's fields, then the record of each object handed out,
// read as the query reads it (offset entry and record with the layout of the run). Out of
// line, so that a profile counts these reads apart from the logging run.
[[gnu::noinline]] uint64_t rereadLoggedFieldsAndRecords(TreeMap& tree, const QueryLogs& logs)
{
    uint64_t sum = 0;
    for (const SpatialTreeReadLog& log : logs) {
        sum += tree.readerA().rereadLogged(log);
        const TreeMap::RecordLayout layout = tree.recordLayout();
        for (const uint32_t id : log.handedOut) {
            int32_t nameRef = 0;
            uint16_t type = 0;
            gfx::Point point;
            tree.readTreeRecord(layout, tree.treeRecordPosition(layout, id), nameRef, type, point);
            sum += uint32_t(point.x) + type;
        }
    }
    return sum;
}

void rereadFieldsAndRecords(benchmark::State& state, TreeMap& tree, const QueryLogs& logs)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(rereadLoggedFieldsAndRecords(tree, logs));
    countLogged(state, logs);
}

template <class Query>
void rereadTreeMapFields(benchmark::State& state, Query&& query)
{
    TreeMapBench& b = treeMapBench();
    const Scene& s = scene();
    const QueryLogs logs = logQueries(b.tree->readerA(), s.anchors.size(), [&](size_t i) { query(b, s.anchors[i]); });
    rereadFieldsAndRecords(state, *b.tree, logs);
}

// The records of the objects one query hands out, with the maker that describes them.
struct HandedAnswers {
    std::unique_ptr<TreeObjectMaker> maker;
    std::vector<TreeObjectRecord> records;
};

// The reference of every answer made, tagged and given back, as a query hands them out and
// its end gives them back. Out of line, so that a profile counts it apart.
[[gnu::noinline]] uint64_t makeAnswers(const TreeMap& tree, const std::vector<HandedAnswers>& answers,
    const std::vector<gfx::Point>& anchors, std::vector<MapObjectRef*>& refs)
{
    uint64_t sum = 0;
    MapObjectRefPool& pool = MapObjectRefPool::instance();
    for (size_t i = 0; i < answers.size(); ++i) {
        refs.clear();
        for (const TreeObjectRecord& record : answers[i].records) {
            MapObjectRef* ref = answers[i].maker->make(record);
            setTagDistance(*ref, tree.latitudeCosines().distanceMetres(record.point, anchors[i]));
            refs.push_back(ref);
            sum += ref->locator;
        }
        pool.release(refs.data(), refs.size());
    }
    return sum;
}

void TreeNearest_required(benchmark::State& state)
{
    TreeMapBench& b = treeMapBench();
    const Scene& s = scene();
    const QueryLogs logs =
        logQueries(b.tree->readerA(), s.anchors.size(), [&](size_t i) { treeNearestOurs(b, s.anchors[i]); });
    // The answers of each query as its cursor hands them out: their records again.
    std::vector<HandedAnswers> answers(s.anchors.size());
    for (size_t i = 0; i < s.anchors.size(); ++i) {
        QueryRecord record;
        record.types = &b.types;
        record.anchor = s.anchors[i];
        answers[i].maker = std::make_unique<TreeObjectMaker>(*b.tree, record);
        std::unique_ptr<MapQuery> query(b.tree->createQuery(record));
        for (MapObjectRef* ref = query->current(); ref && answers[i].records.size() < kNearest;
             ref = query->next() ? query->current() : nullptr)
            answers[i].records.push_back({ref->locator, ref->locatorC, ref->position});
    }
    std::vector<MapObjectRef*> refs;
    refs.reserve(kNearest);
    for (auto _ : state) {
        uint64_t sum = rereadLoggedFieldsAndRecords(*b.tree, logs);
        sum += makeAnswers(*b.tree, answers, s.anchors, refs);
        benchmark::DoNotOptimize(sum);
    }
    countLogged(state, logs);
}

void TreeWindow_required(benchmark::State& state)
{
    rereadTreeMapFields(state, treeWindowOurs);
}

}

BENCHMARK(Nearest_ours)->Name("Nearest/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Nearest_brute)->Name("Nearest/brute")->Unit(benchmark::kMillisecond);
BENCHMARK(Nearest_rtree)->Name("Nearest/rtree")->Unit(benchmark::kMillisecond);
BENCHMARK(Nearest_required)->Name("Nearest/required_alone")->Unit(benchmark::kMillisecond);
BENCHMARK(Window_ours)->Name("Window/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Window_brute)->Name("Window/brute")->Unit(benchmark::kMillisecond);
BENCHMARK(Window_rtree)->Name("Window/rtree")->Unit(benchmark::kMillisecond);
BENCHMARK(Window_required)->Name("Window/required_alone")->Unit(benchmark::kMillisecond);
BENCHMARK(TreeNearest_ours)->Name("TreeMapNearest/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(TreeNearest_brute)->Name("TreeMapNearest/brute")->Unit(benchmark::kMillisecond);
BENCHMARK(TreeNearest_rtree)->Name("TreeMapNearest/rtree")->Unit(benchmark::kMillisecond);
BENCHMARK(TreeNearest_required)->Name("TreeMapNearest/required_alone")->Unit(benchmark::kMillisecond);
BENCHMARK(TreeWindow_ours)->Name("TreeMapWindow/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(TreeWindow_brute)->Name("TreeMapWindow/brute")->Unit(benchmark::kMillisecond);
BENCHMARK(TreeWindow_rtree)->Name("TreeMapWindow/rtree")->Unit(benchmark::kMillisecond);
BENCHMARK(TreeWindow_required)->Name("TreeMapWindow/required_alone")->Unit(benchmark::kMillisecond);
