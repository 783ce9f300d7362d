// The 20 POIs nearest to a random point through the type index of an own map (its tree
// over all 50,000 records of the map's search section, nearest first from the cursor),
// against Boost.Geometry's quadratic rtree `nearest` query over the same points. The type
// index reads its records from the search section the search subsystem's builder wrote, as
// a map's does. Our distances are ground metres, x scaled by the cosine of the pair's mean
// latitude; no planar metric is that, so the rtree holds the points with x scaled by the
// cosine of the scene's middle latitude, the same ranking but for near ties, and the
// counters give the share of anchors whose 20 places agree, as a set and in order.
// The stored tree's leaves hold record numbers, so every place a query reaches is decoded
// from its bit-packed record in the search section, where the rtree holds its points in the
// leaf; and its entries are bit-packed grid offsets within their parent, read from the
// stream, where the rtree holds its boxes as numbers in its nodes. required_alone times only
// those decodes, the work the stored form asks of a query that the rtree does not do: the
// entry lists the query reads, the child links of the nodes it opens and the counts and
// record numbers of the leaves it opens (the walk's own readers, TypeIndexSource::
// readEntryList, childList and readLeafRecords), and TypeIndex::readPlaces of the records
// those leaves hold, a run at a time as the walk reads them, all recorded once per anchor.
// Measuring and ordering them is left out: the rtree does that too.
#include "map/MapMetrics.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/NearestObjectCursor.h"
#include "map/own/TypeIndex.h"
#include "map/search/SearchIndex.h"
#include "os/core/OwnedPtr.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/DeviceRoot.h"
#include "search/IndexBuilder.h"
#include "search/IndexNameTables.h"
#include "search/SearchIndexBuilder.h"
#include "search/SearchIndexReader.h"

#include "TreeMapSectionsFixture.h"
#include "TypeIndexWriter.h"

#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BoostPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using BoostTree = bgi::rtree<std::pair<BoostPoint, uint32_t>, bgi::quadratic<16, 4>>;

constexpr uint32_t kRecords = 50000;
constexpr uint32_t kNearest = 20;
constexpr uint8_t kLevel = 20;
// The scene straddles the equator, where the cosine of the latitude stays within 0.12 % of
// 1 over the whole scene.
constexpr int32_t kOrigin = -(8192 << 11);

// Map x scaled by the cosine of the latitude of the scene's middle.
BoostPoint groundPoint(const gfx::Point& p)
{
    static const double cosine = MapMetrics::cosLatitude(kOrigin + (8192 << 11)) / 32768.0;
    return BoostPoint(double(p.x) * cosine, double(p.y));
}

struct PoiScene {
    std::vector<uint8_t> file;
    BoostTree boost;
    std::vector<gfx::Point> anchors;
    TypeIndexDescriptor descriptor;
    uint32_t allTree = 0;
    std::vector<SearchEntry> written;

    PoiScene()
    {
        std::mt19937 random(2024);
        std::uniform_int_distribution<uint32_t> at(0, 16383);
        std::vector<NameTableRecord> named(kRecords);
        for (uint32_t i = 0; i < kRecords; ++i) {
            NameTableRecord& r = named[i];
            r.objectId = i;
            r.x = at(random);
            r.y = at(random);
            r.typeClass = 0;
            r.type = 0x100 + random() % 40;
            const std::string name = "poi " + std::to_string(random() % 100000);
            r.name.assign(name.begin(), name.end());
        }
        // The builder's swap file goes to the scratch folder, a device path under "/".
        if (!os::setDeviceRoot("/"))
            throw std::runtime_error("no device root for the scratch folder");
        SearchIndexBuilder builder(0);
        builder.addBatch(std::move(named), nullptr);
        os::ByteBufferOutputStream out(4096);
        const uint64_t header = builder.build(SearchIndexBuilder::withPoint, out, nullptr,
            nameindex::defaultScratchFolder(), &written);
        os::Vector<uint8_t> section;
        out.takeBytes(section);
        file.assign(section.begin(), section.end());

        std::vector<mapwriter::TypeIndexRecord> records;
        std::vector<std::pair<BoostPoint, uint32_t>> points;
        for (const SearchEntry& e : written) {
            records.push_back({e.x, e.y, uint8_t(e.typeClass), e.type});
            points.emplace_back(groundPoint(pointOf(e.x, e.y)), e.objectId);
        }
        boost = BoostTree(points.begin(), points.end());
        mapwriter::TypeIndexOptions options;
        options.leafLimit = 16;
        options.extraBits = 17;
        options.listCountBits = 17;
        const mapwriter::TypeIndexImage image = mapwriter::buildTypeIndex(records, options);
        file.resize((file.size() + 15) / 16 * 16, 0);
        descriptor.typeTableOffset = uint32_t(file.size());
        file.insert(file.end(), image.typeTable.begin(), image.typeTable.end());
        descriptor.treeBase = uint32_t(file.size());
        allTree = descriptor.treeBase + image.treeInfo.back().offset;
        file.insert(file.end(), image.trees.begin(), image.trees.end());
        file.resize(file.size() + 8, 0);
        descriptor.searchIndexOffset = uint32_t(header);
        descriptor.minX = descriptor.minY = kOrigin;
        descriptor.maxX = descriptor.maxY = kOrigin + (16384 << 11);
        descriptor.level = kLevel;
        for (uint32_t i = 0; i < 1024; ++i)
            anchors.push_back({kOrigin + int32_t(at(random) << 11), kOrigin + int32_t(at(random) << 11)});
    }

    static gfx::Point pointOf(uint32_t x, uint32_t y)
    {
        return {kOrigin + int32_t(x << 11), kOrigin + int32_t(y << 11)};
    }

    std::vector<uint32_t> boostNearest(const gfx::Point& anchor) const
    {
        std::vector<std::pair<BoostPoint, uint32_t>> found;
        boost.query(bgi::nearest(groundPoint(anchor), kNearest), std::back_inserter(found));
        const BoostPoint from = groundPoint(anchor);
        std::stable_sort(found.begin(), found.end(), [&](const auto& a, const auto& b) {
            return bg::comparable_distance(a.first, from) < bg::comparable_distance(b.first, from);
        });
        std::vector<uint32_t> ids;
        for (const auto& f : found)
            ids.push_back(f.second);
        return ids;
    }
};

PoiScene& poiScene()
{
    static PoiScene made;
    return made;
}

// The type index over the scene's section, open as a map opens it.
struct OpenIndex {
    maptest::SectionSource bytes;
    TypeIndex index;
    bool present = false;

    explicit OpenIndex(PoiScene& scene)
        : bytes(scene.file)
    {
        scene.descriptor.source = &bytes;
        const SearchIndex::Opener previous = SearchIndex::setOpener(nullptr);
        SearchIndexReader::install();
        index.open(scene.descriptor, present);
        SearchIndex::setOpener(previous);
    }
};

// A type-index source that keeps the leaf queries it hands out, to learn which records a
// query decodes.
class RecordingSource : public ObjectSource {
public:
    explicit RecordingSource(TypeIndexSource* source)
        : m_source(source)
    {
    }
    void start(int32_t x, int32_t y) override { m_source->start(x, y); }
    void setRecord(const QueryRecord& record) override { m_source->setRecord(record); }
    float expand(float step, os::Vector<MapQuery*>& out) override
    {
        covered = m_source->expand(step, out);
        for (MapQuery* query : out)
            leaves->push_back(static_cast<TypeIndexQuery*>(query));
        return covered;
    }
    bool isExhausted() const override { return m_source->isExhausted(); }
    uint64_t entriesRead() const { return m_source->entriesRead(); }

    std::vector<TypeIndexQuery*>* leaves = nullptr;
    // The radius the source answered last: it has opened every entry nearer than that.
    float covered = 0;

private:
    os::OwnedPtr<TypeIndexSource> m_source;
};

// The locators of the first kNearest places from the cursor, nearest first.
template <typename Each>
void oursNearest(TypeIndex& index, maptest::SectionSource& bytes, uint32_t tree, const gfx::Point& anchor, Each each)
{
    // A fresh source per search: the cursor owns and deletes it with its node queries.
    auto* source = new TypeIndexSource(index, bytes.openStream(0, 0), tree);
    NearestObjectCursor cursor(0, 0, anchor.x, anchor.y, nullptr, nullptr, nullptr, nullptr, source, nullptr, false);
    // No step past the last: the rtree is asked for kNearest places, not one more.
    uint32_t n = 0;
    for (MapObjectRef* ref = cursor.current(); ref; ref = cursor.next()) {
        each(ref->locator);
        if (++n == kNearest)
            break;
    }
}

void PoiNearest_ours(benchmark::State& state)
{
    PoiScene& scene = poiScene();
    OpenIndex open(scene);
    TypeIndex& index = open.index;
    maptest::SectionSource& bytes = open.bytes;
    if (!open.present) {
        state.SkipWithError("type index not present");
        return;
    }
    // The results list that shows the POIs holds the reference pool as its user, so the
    // pool keeps its blocks from one search to the next.
    MapObjectRefPool::User user;
    uint32_t inOrder = 0;
    uint32_t asSet = 0;
    for (const gfx::Point& anchor : scene.anchors) {
        std::vector<uint32_t> ours;
        oursNearest(index, bytes, scene.allTree, anchor, [&](uint32_t locator) { ours.push_back(locator); });
        std::vector<uint32_t> peer = scene.boostNearest(anchor);
        inOrder += ours == peer ? 1 : 0;
        std::sort(ours.begin(), ours.end());
        std::sort(peer.begin(), peer.end());
        asSet += ours == peer ? 1 : 0;
    }
    size_t i = 0;
    uint64_t sum = 0;
    for (auto _ : state)
        oursNearest(index, bytes, scene.allTree, scene.anchors[i++ & 1023], [&](uint32_t locator) { sum += locator; });
    benchmark::DoNotOptimize(sum);
    state.counters["same_set"] = double(asSet) / double(scene.anchors.size());
    state.counters["same_order"] = double(inOrder) / double(scene.anchors.size());
}
BENCHMARK(PoiNearest_ours)->Name("PoiNearest20/ours");

void PoiNearest_boostRtree(benchmark::State& state)
{
    PoiScene& scene = poiScene();
    size_t i = 0;
    uint64_t sum = 0;
    std::vector<std::pair<BoostPoint, uint32_t>> found;
    for (auto _ : state) {
        const BoostPoint anchor = groundPoint(scene.anchors[i++ & 1023]);
        found.clear();
        scene.boost.query(bgi::nearest(anchor, kNearest), std::back_inserter(found));
        for (const auto& f : found)
            sum += f.second;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(PoiNearest_boostRtree)->Name("PoiNearest20/boost_rtree");

void PoiNearest_requiredAlone(benchmark::State& state)
{
    PoiScene& scene = poiScene();
    OpenIndex open(scene);
    if (!open.present) {
        state.SkipWithError("type index not present");
        return;
    }
    TypeIndex& index = open.index;
    // Record numbers by object id: the builder hands out its entries in record order.
    std::vector<uint32_t> recordOf(kRecords, UINT32_MAX);
    for (uint32_t k = 0; k < open.index.recordCount(); ++k) {
        uint32_t objectOffset = 0;
        gfx::Point point;
        uint16_t language = 0;
        index.readObject(k, objectOffset, point, language);
        if (objectOffset != scene.written[k].objectId || objectOffset >= kRecords) {
            state.SkipWithError("records not in the builder's order");
            return;
        }
        recordOf[objectOffset] = k;
    }
    // The records of every leaf each anchor's query opens, in the order it opens them. Its
    // leaves take every record they hold (all types are in the table), so the records of a
    // leaf's references are the records it decoded.
    std::vector<std::vector<uint32_t>> reads(scene.anchors.size());
    // The entry lists each query reads, with their parents' rectangles, and the bodies of
    // the nodes whose child links it reads: the walk opens every node nearer than the
    // radius it last covered, so the lists are found again from the root with the walk's
    // readers and distances, and their entries counted against the walk's own count.
    struct ListRead {
        TypeIndexSource::EntryList list;
        gfx::Rect parent;
    };
    std::vector<std::vector<ListRead>> lists(scene.anchors.size());
    std::vector<std::vector<uint64_t>> nodes(scene.anchors.size());
    // The bodies of the leaves each query opens, found again as the nodes are.
    std::vector<std::vector<uint64_t>> leafBodies(scene.anchors.size());
    std::vector<uint32_t> numbers;
    TypeIndexSource walker(index, open.bytes.openStream(0, 0), scene.allTree);
    std::vector<TypeIndexSource::ListEntry> entries;
    MapObjectRefPool::User user;
    uint64_t decoded = 0;
    uint64_t entriesRead = 0;
    for (size_t a = 0; a < scene.anchors.size(); ++a) {
        const gfx::Point anchor = scene.anchors[a];
        std::vector<TypeIndexQuery*> leaves;
        auto* source = new RecordingSource(new TypeIndexSource(index, open.bytes.openStream(0, 0), scene.allTree));
        source->leaves = &leaves;
        NearestObjectCursor cursor(0, 0, anchor.x, anchor.y, nullptr, nullptr, nullptr, nullptr, source, nullptr, false);
        uint32_t n = 0;
        for (MapObjectRef* ref = cursor.current(); ref && ++n < kNearest; ref = cursor.next()) {
        }
        walker.start(anchor.x, anchor.y);
        lists[a].push_back({walker.rootList(), index.mapRect()});
        for (size_t l = 0; l < lists[a].size(); ++l) {
            entries.clear();
            const ListRead read = lists[a][l];
            walker.readEntryList(read.list, read.parent, entries);
            for (const TypeIndexSource::ListEntry& entry : entries) {
                if (!(distanceTo(entry.rect, anchor, index.cosines()) < source->covered))
                    continue;
                if (entry.leaf) {
                    leafBodies[a].push_back(entry.position);
                    continue;
                }
                nodes[a].push_back(entry.position);
                lists[a].push_back({walker.childList(entry.position), entry.rect});
            }
        }
        if (walker.entriesRead() != source->entriesRead()) {
            state.SkipWithError("the lists found again are not the lists the walk read");
            return;
        }
        entriesRead += walker.entriesRead();
        for (TypeIndexQuery* leaf : leaves) {
            QueryRecord record;
            record.reset();
            leaf->start(anchor.x, anchor.y, record);
            for (MapObjectRef* ref = leaf->current(); ref; leaf->next(), ref = leaf->current())
                reads[a].push_back(recordOf[ref->locator]);
            decoded += leaf->size();
        }
        if (std::count(reads[a].begin(), reads[a].end(), UINT32_MAX) != 0) {
            state.SkipWithError("a reference names no record");
            return;
        }
        // The leaves found again hold the records the queries decoded, as many and the same.
        numbers.clear();
        for (uint64_t body : leafBodies[a])
            walker.readLeafRecords(body, false, numbers);
        std::vector<uint32_t> opened = reads[a];
        std::sort(opened.begin(), opened.end());
        std::sort(numbers.begin(), numbers.end());
        if (numbers != opened) {
            state.SkipWithError("the leaves found again are not the leaves the walk opened");
            return;
        }
    }
    SearchIndexPlace places[TypeIndexSource::placeRun];
    int32_t positions[TypeIndexSource::placeRun];
    size_t i = 0;
    uint64_t sum = 0;
    for (auto _ : state) {
        const size_t a = i++ & 1023;
        // Only to restart the walk's count of entries read.
        walker.start(0, 0);
        for (uint64_t body : nodes[a])
            sum += walker.childList(body).position;
        for (const ListRead& read : lists[a]) {
            entries.clear();
            walker.readEntryList(read.list, read.parent, entries);
            sum += entries.back().position + uint32_t(entries.back().rect.maxX);
        }
        // Each leaf's records, their places read a run at a time as the walk reads them
        // when no type set asks for their types.
        for (uint64_t body : leafBodies[a]) {
            numbers.clear();
            walker.readLeafRecords(body, false, numbers);
            for (size_t first = 0; first < numbers.size(); first += TypeIndexSource::placeRun) {
                const uint32_t count =
                    uint32_t(std::min<size_t>(TypeIndexSource::placeRun, numbers.size() - first));
                sum += index.readPlaces(numbers.data() + first, count, places, positions);
                for (uint32_t k = 0; k < count; ++k) {
                    const gfx::Point point = index.grid().point(places[k].x, places[k].y);
                    sum += uint32_t(positions[k]) + places[k].objectId + uint32_t(point.x) + places[k].language;
                }
            }
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["records_per_query"] = double(decoded) / double(scene.anchors.size());
    state.counters["entries_per_query"] = double(entriesRead) / double(scene.anchors.size());
}
BENCHMARK(PoiNearest_requiredAlone)->Name("PoiNearest20/required_alone");

}
