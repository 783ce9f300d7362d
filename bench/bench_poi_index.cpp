// The 20 POIs nearest to a random point through the type index of an own map (its tree
// over all 50,000 records, nearest first from the cursor), against Boost.Geometry's
// quadratic rtree `nearest` query over the same points.
#include "map/layered/MapObjectRef.h"
#include "map/layered/NearestObjectCursor.h"
#include "map/own/TypeIndex.h"

#include "StubSearchIndex.h"
#include "TreeMapSectionsFixture.h"
#include "TypeIndexWriter.h"

#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <random>
#include <vector>

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BoostPoint = bg::model::point<int64_t, 2, bg::cs::cartesian>;
using BoostTree = bgi::rtree<std::pair<BoostPoint, uint32_t>, bgi::quadratic<16, 4>>;

constexpr uint32_t kRecords = 50000;
constexpr uint32_t kNearest = 20;
constexpr uint8_t kLevel = 20;
constexpr int32_t kOrigin = 1 << 28;

struct PoiScene {
    std::vector<uint8_t> file;
    maptest::StubSearchIndex search;
    BoostTree boost;
    std::vector<gfx::Point> anchors;
    TypeIndexDescriptor descriptor;
    uint32_t allTree = 0;

    PoiScene()
    {
        std::mt19937 random(2024);
        std::uniform_int_distribution<uint32_t> at(0, 16383);
        std::vector<mapwriter::TypeIndexRecord> records(kRecords);
        std::vector<std::pair<BoostPoint, uint32_t>> points;
        for (uint32_t i = 0; i < kRecords; ++i) {
            records[i] = {at(random), at(random), 0, 0x100 + random() % 40};
            SearchIndexEntry entry;
            entry.objectId = i;
            entry.x = records[i].x;
            entry.y = records[i].y;
            entry.type = records[i].type;
            search.entries.push_back(entry);
            points.emplace_back(BoostPoint(kOrigin + (int64_t(entry.x) << 11), kOrigin + (int64_t(entry.y) << 11)), i);
        }
        boost = BoostTree(points.begin(), points.end());
        mapwriter::TypeIndexOptions options;
        options.leafLimit = 16;
        options.extraBits = 17;
        options.listCountBits = 17;
        const mapwriter::TypeIndexImage image = mapwriter::buildTypeIndex(records, options);
        search.keys = image.keys;
        search.rootX = uint8_t(image.rootXBits);
        search.rootY = uint8_t(image.rootYBits);
        file.assign(16, 0);
        file.insert(file.end(), image.typeTable.begin(), image.typeTable.end());
        descriptor.treeBase = uint32_t(file.size());
        allTree = descriptor.treeBase + image.treeInfo.back().offset;
        file.insert(file.end(), image.trees.begin(), image.trees.end());
        file.resize(file.size() + 8, 0);
        descriptor.searchIndexOffset = 4;
        descriptor.typeTableOffset = 16;
        descriptor.minX = descriptor.minY = kOrigin;
        descriptor.maxX = descriptor.maxY = kOrigin + (16384 << 11);
        descriptor.level = kLevel;
        for (uint32_t i = 0; i < 1024; ++i)
            anchors.push_back({kOrigin + int32_t(at(random) << 11), kOrigin + int32_t(at(random) << 11)});
    }
};

PoiScene& poiScene()
{
    static PoiScene made;
    return made;
}

void PoiNearest_ours(benchmark::State& state)
{
    PoiScene& scene = poiScene();
    maptest::SectionSource bytes(scene.file);
    scene.descriptor.source = &bytes;
    maptest::StubSearchIndex::install(&scene.search);
    TypeIndex index;
    bool present = false;
    index.open(scene.descriptor, present);
    maptest::StubSearchIndex::install(nullptr);
    if (!present) {
        state.SkipWithError("type index not present");
        return;
    }
    // The results list that shows the POIs holds the reference pool as its user, so the
    // pool keeps its blocks from one search to the next.
    MapObjectRefPool::User user;
    size_t i = 0;
    uint64_t sum = 0;
    for (auto _ : state) {
        const gfx::Point anchor = scene.anchors[i++ & 1023];
        // A fresh source per search: the cursor owns and deletes it with its node queries.
        auto* source = new TypeIndexSource(index, bytes.openStream(0, 0), scene.allTree);
        NearestObjectCursor cursor(0, 0, anchor.x, anchor.y, nullptr, nullptr, nullptr, nullptr, source, nullptr,
            false);
        uint32_t n = 0;
        for (MapObjectRef* ref = cursor.current(); ref && n < kNearest; ref = cursor.next(), ++n)
            sum += ref->locator;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(PoiNearest_ours)->Name("PoiNearest20/ours");

void PoiNearest_boostRtree(benchmark::State& state)
{
    PoiScene& scene = poiScene();
    size_t i = 0;
    uint64_t sum = 0;
    std::vector<std::pair<BoostPoint, uint32_t>> found;
    for (auto _ : state) {
        const gfx::Point anchor = scene.anchors[i++ & 1023];
        found.clear();
        scene.boost.query(bgi::nearest(BoostPoint(anchor.x, anchor.y), kNearest), std::back_inserter(found));
        for (const auto& f : found)
            sum += f.second;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(PoiNearest_boostRtree)->Name("PoiNearest20/boost_rtree");

}

