// Map::createQuery on an own map of 20,000 points (the ring strategy near the anchor and the
// type index over the whole map), taking the 20 objects nearest a random anchor, against a
// brute-force scan that reads every object of the map (findObjectsNear over the whole map)
// and keeps the 20 nearest.
#include "StubSearchIndex.h"
#include "ObjectMapFixture.h"

#include "map/FoundObject.h"
#include "map/MapMetrics.h"
#include "map/ObjectHitList.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/ObjectTypeSet.h"
#include "map/layered/QueryRecord.h"
#include "map/own/Qm2ObjectHitList.h"
#include "map/search/SearchIndex.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>

namespace {

using namespace maptest;

constexpr uint32_t objectCount = 20000;
constexpr uint32_t wanted = 20;
// The type index records hold unsigned positions counted from this minimum. Subtracting it turns
// the scene's coordinates of -60000 to 60000 into 940000 to 1060000, so none wraps below zero.
constexpr int32_t levelMin = -1000000;

struct QueryMap {
    std::unique_ptr<Map> map;
    StubSearchIndex index;
    ObjectTypeSet types;
};

// Built on the first call and then shared by both benchmarks. The object is never deleted, so the
// address of its index handed to StubSearchIndex::install stays valid until the process ends.
QueryMap& queryMap()
{
    static QueryMap* m = [] {
        auto* q = new QueryMap;
        std::mt19937 random(5);
        std::uniform_int_distribution<int32_t> coordinate(-60000, 60000);
        std::vector<mapwriter::SceneObject> objects;
        // Types cycle through 0x40 to 0x43, 5,000 objects each. Braced initialisers are evaluated
        // left to right, so the fixed seed gives the same x and y on each run.
        for (uint32_t i = 0; i < objectCount; ++i)
            objects.push_back(sceneObject(0, uint16_t(0x40 + i % 4), {{coordinate(random), coordinate(random)}}, -1));
        mapwriter::OwnMapScene scene = objectScene(15, objects);
        scene.withTypeIndex = true;
        scene.typeIndexOptions.leafLimit = 32;
        // The tree's record count is stored in extraBits bits: 20,000 records need 15.
        scene.typeIndexOptions.extraBits = 15;
        for (const mapwriter::SceneObject& o : objects)
            scene.typeIndexRecords.push_back({uint32_t(o.points[0].first - levelMin),
                uint32_t(o.points[0].second - levelMin), 0, o.type});
        // buildOwnMap fills this in; the stub index below can only be set up afterwards, from the
        // keys, root bits and object positions it holds.
        mapwriter::ObjectLayout layout;
        q->map = openBytes(mapwriter::buildOwnMap(scene, &layout), drawingSections);
        q->index.keys = layout.typeIndex.keys;
        q->index.rootX = uint8_t(layout.typeIndex.rootXBits);
        q->index.rootY = uint8_t(layout.typeIndex.rootYBits);
        // Entry i, tree record i and object i must be the same object, so all three are filled in
        // the order of the objects vector.
        for (uint32_t i = 0; i < objectCount; ++i) {
            SearchIndexEntry entry;
            entry.objectId = layout.positions[1][i];
            entry.x = scene.typeIndexRecords[i].x;
            entry.y = scene.typeIndexRecords[i].y;
            entry.type = scene.typeIndexRecords[i].type;
            q->index.entries.push_back(entry);
        }
        // All four types of the scene, so the type set excludes none of its objects.
        for (uint16_t t = 0x40; t < 0x44; ++t)
            q->types.add(0, t);
        StubSearchIndex::install(&q->index);
        return q;
    }();
    return *m;
}

// The fixed seed gives both benchmarks the same 64 anchors in the same order.
std::vector<gfx::Point> anchors()
{
    std::mt19937 random(9);
    std::uniform_int_distribution<int32_t> coordinate(-60000 * 8, 60000 * 8);
    std::vector<gfx::Point> out;
    for (int i = 0; i < 64; ++i)
        out.push_back({coordinate(random), coordinate(random)});
    return out;
}

// state.range(0): 50 per cent of the index (rings) or 5 (the type index).
void nearestQuery(benchmark::State& state)
{
    QueryMap& m = queryMap();
    // Set on the shared index before the first query, since it selects the strategy being timed.
    m.index.types = float(state.range(0));
    const std::vector<gfx::Point> points = anchors();
    size_t next = 0;
    uint64_t found = 0;
    for (auto _ : state) {
        QueryRecord record;
        record.scaleLevel = 25;
        record.finestFlag = 1;
        record.types = &m.types;
        record.anchor = points[next++ % points.size()];
        std::unique_ptr<MapQuery> query(m.map->createQuery(record));
        uint32_t n = 0;
        // A null query counts as zero objects. The step runs before the count is tested, so a full
        // run also includes the move past the 20th object.
        for (MapObjectRef* ref = query ? query->current() : nullptr; ref && n < wanted;
             ref = query->next() ? query->current() : nullptr)
            ++n;
        found += n;
        benchmark::DoNotOptimize(n);
    }
    // Averaged over the iterations: 20 means that each query found its full number.
    state.counters["found"] = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
}

void nearestScan(benchmark::State& state)
{
    QueryMap& m = queryMap();
    const std::vector<gfx::Point> points = anchors();
    size_t next = 0;
    for (auto _ : state) {
        const gfx::Point anchor = points[next++ % points.size()];
        std::unique_ptr<ObjectHitList> hits(
            m.map->findObjectsNear(25, true, anchor.x, anchor.y, 1.0e6f, m.types, nullptr, nullptr));
        std::vector<std::pair<float, uint32_t>> nearest;
        if (hits) {
            // The cast holds only while the map under test is an own map, whose hit list is this
            // type.
            auto& list = static_cast<Qm2ObjectHitList&>(*hits);
            FoundObject found;
            for (uint32_t i = 0; i < list.hits().size(); ++i)
                if (list.item(i, found, 0x80))
                    nearest.push_back({MapMetrics::distanceMetres(found.labelPoint, anchor), i});
        }
        // Keeps the sort's middle within the vector when fewer than 20 objects, or none, were
        // found.
        const size_t keep = std::min<size_t>(wanted, nearest.size());
        // Pairs compare by distance first, then by hit index, so equal distances still order the
        // same way each time.
        std::partial_sort(nearest.begin(), nearest.begin() + long(keep), nearest.end());
        benchmark::DoNotOptimize(nearest.data());
    }
}

}

BENCHMARK(nearestQuery)->Name("NearestObjects/ours")->Arg(50)->Arg(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(nearestScan)->Name("NearestObjects/scan")->Arg(50)->Arg(5)->Unit(benchmark::kMicrosecond);
