// Own-map drawing and the search near a point on a generated map of 100,000 objects, as
// cells (version 16) and as level trees (version 19): the object walk and decoding of one
// 480 x 800 frame through Map::drawPass with a counting painter, against a scan that
// decodes every object of the map and tests its rectangle; Map::findObjectsNear against a
// test of every object.

#include "ObjectMapFixture.h"

#include "map/MapMetrics.h"
#include "map/ObjectHitList.h"
#include "map/layered/ObjectTypeSet.h"
#include "map/own/ObjectRecords.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

using namespace maptest;

// Stands in for a real painter: it draws nothing, but counts the objects handed over and adds up
// one x coordinate from each point, line and area, so the decoded points are really used.
class CountingPainter : public RecordingPainter {
public:
    void addPoint(uint16_t, const gfx::Point& p, const char16_t*, const LabelResult*, uint32_t, Map*, uint32_t) override
    {
        sum += uint32_t(p.x);
        ++objects;
    }
    void addLine(uint16_t, uint8_t, const gfx::Point* p, uint32_t n, const gfx::Rect&, uint32_t, const LabelCodes&,
        const char16_t*, const LabelResult*, uint32_t, Map*) override
    {
        // Reads the last point, so n must be at least 1.
        sum += uint32_t(p[n - 1].x);
        ++objects;
    }
    void addArea(uint16_t, const gfx::Point* p, uint32_t n, const gfx::Rect&, const char16_t*, const LabelResult*,
        uint32_t, Map*, bool) override
    {
        sum += uint32_t(p[n - 1].x);
        ++objects;
    }
    void addLineObject(os::RefPtr<StyledPolyline>, const gfx::Rect&, const LabelCodes&, const char16_t*,
        const LabelResult*, uint32_t, Map*) override
    {
        ++objects;
    }
    PointPools& pointPools() override { return pools; }
    // Lives as long as the painter, so the same pools serve all frames of a run.
    PointPools pools;
    uint64_t sum = 0;
    uint64_t objects = 0;
};

// Both forms are built from the same two object lists. In layout[form], positions[level] and
// frames[level] are indexed like the objects of that level, fine for level 1 and coarse for level
// 0, and the scans rely on this.
struct BenchMap {
    std::vector<mapwriter::SceneObject> fine;
    std::vector<mapwriter::SceneObject> coarse;
    mapwriter::ObjectLayout layout[2];
    std::unique_ptr<Map> maps[2];
};

constexpr int32_t extent = 20000;

std::vector<mapwriter::SceneObject> randomObjects(uint32_t count, int32_t range, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> coordinate(-range, range);
    std::uniform_int_distribution<int32_t> step(-60, 60);
    std::vector<mapwriter::SceneObject> objects;
    for (uint32_t i = 0; i < count; ++i) {
        // Of every ten objects four are family 0, three family 1, two family 2 and one family 3;
        // for 100,000 objects that is 40,000, 30,000, 20,000 and 10,000.
        const uint32_t family = i % 10 < 4 ? 0 : i % 10 < 7 ? 1 : i % 10 < 9 ? 2 : 3;
        std::vector<std::pair<int32_t, int32_t>> points{{coordinate(random), coordinate(random)}};
        // One point for family 0, three for family 3 and two to nine for the others, each at most
        // 60 units per axis from the one before.
        const int n = family == 0 ? 1 : family == 3 ? 3 : 2 + int(random() % 8);
        for (int k = 1; k < n; ++k)
            points.emplace_back(points.back().first + step(random), points.back().second + step(random));
        // Family 1 alternates between two types: object 6 gets type 1 with a last argument of 3,
        // object 4 gets 0x30 with 0. These pairs match the style keys set in prepare. The other
        // families use 0x40 to 0x46.
        const uint16_t type = family == 1 ? uint16_t(i % 3 == 0 ? 1 : 0x30) : uint16_t(0x40 + i % 7);
        objects.push_back(sceneObject(family, type, points, int32_t(i % 4), family == 1 && type == 1 ? 3 : 0));
    }
    return objects;
}

BenchMap& benchMap()
{
    static BenchMap* map = [] {
        auto* m = new BenchMap;
        m->fine = randomObjects(100000, extent, 1);
        // A tenth of the objects within a sixteenth of the range, so coordinates start between
        // -1250 and 1250.
        m->coarse = randomObjects(10000, extent / 16, 2);
        for (int form = 0; form < 2; ++form) {
            mapwriter::OwnMapScene scene = objectScene(form == 0 ? 16 : 19, m->fine, m->coarse);
            scene.objectLeafSize = 24;
            scene.objectLevels[1].cellSize = 1024;
            m->maps[form] = openBytes(mapwriter::buildOwnMap(scene, &m->layout[form]), drawingSections);
        }
        return m;
    }();
    return *map;
}

// Street, town and region: map units per pixel and the view's scale value.
struct Frame {
    int32_t unitsPerPixel;
    uint32_t scale;
};
constexpr Frame frames[3] = {{4, 25}, {64, 25}, {1024, 12}};

void prepare(CountingPainter& painter, const Frame& f)
{
    painter.flat.unitsPerPixel = f.unitsPerPixel;
    painter.flat.scale = f.scale;
    painter.options.noLabels = 1;
    // A key is the type shifted left by 8, joined with the last value given to sceneObject: type 1
    // with 3 is 259, type 0x30 with 0 is 12288. Changing the types in randomObjects means changing
    // these too.
    painter.styles[1u << 8 | 3] = 4;
    painter.styles[0x30u << 8] = 2;
    // Half of 480 x 800 pixels in map units, centred on the origin. At 4 units per pixel the view
    // spans 960 units to each side and 1600 up and down; at 1024 it is far larger than the whole
    // map.
    const int32_t w = 240 * f.unitsPerPixel;
    const int32_t h = 400 * f.unitsPerPixel;
    painter.visible = {-w, -h, w, h};
}

void DrawFrameOurs(benchmark::State& state)
{
    BenchMap& m = benchMap();
    Map& map = *m.maps[state.range(0)];
    CountingPainter painter;
    prepare(painter, frames[state.range(1)]);
    for (auto _ : state) {
        // Set before each draw, so every frame starts with the same option even if drawing changes
        // it.
        painter.options.keepRecordCache = 0;
        map.draw(painter, nullptr);
        // The recorded calls would otherwise pile up over the iterations. The sum and the object
        // count do run on, which is why the counter below divides by the iterations.
        painter.calls.clear();
    }
    benchmark::DoNotOptimize(painter.sum);
    state.counters["objects"] = double(painter.objects) / double(state.iterations());
}

void DrawFrameScan(benchmark::State& state)
{
    BenchMap& m = benchMap();
    Map& map = *m.maps[state.range(0)];
    Qm2Map& q = *own(m.maps[state.range(0)]);
    CountingPainter painter;
    prepare(painter, frames[state.range(1)]);
    // Scale 25 selects the fine level and 12 the coarse one. This line must stay above the local
    // variable named frames, which hides the array of views from there on.
    const uint32_t level = frames[state.range(1)].scale >= 20 ? 1 : 0;
    const auto& objects = level == 1 ? m.fine : m.coarse;
    const auto& positions = m.layout[state.range(0)].positions[level];
    const auto& frames = m.layout[state.range(0)].frames[level];
    const uint32_t precision = q.levelShift(level);
    uint64_t visible = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < positions.size(); ++i) {
            const auto& o = objects[i];
            const auto& f = frames[i];
            DecodedRecord record;
            const RecordFrame frame{f[0], f[1], uint32_t(f[2]), uint32_t(f[3]), precision, level == 1};
            decodeRecord(q, positions[i], o.family == 4 ? 2 : o.family, frame, q.pointBuffer(), record);
            // Adds one for each rectangle in view. The record is decoded in full before the test,
            // a cost the scan pays even for objects far outside the frame.
            visible += painter.isRectVisible(record.rect);
        }
    }
    benchmark::DoNotOptimize(visible);
    (void)map;
}

void NearOurs(benchmark::State& state)
{
    BenchMap& m = benchMap();
    Map& map = *m.maps[state.range(0)];
    ObjectTypeSet types;
    types.addAll();
    uint32_t hits = 0;
    for (auto _ : state) {
        // The returned list is owned and freed in each pass, and a null list counts as no hits.
        // The point and the 200.0f are the same as in NearScan and must be changed together.
        std::unique_ptr<ObjectHitList> list(map.findObjectsNear(25, false, 8000, -8000, 200.0f, types, nullptr, nullptr));
        hits += list ? list->count() : 0;
    }
    benchmark::DoNotOptimize(hits);
}

void NearScan(benchmark::State& state)
{
    BenchMap& m = benchMap();
    Qm2Map& q = *own(m.maps[state.range(0)]);
    // Level 1 goes with m.fine below; positions of the other level would pair records with the
    // wrong objects.
    const auto& positions = m.layout[state.range(0)].positions[1];
    const auto& frames = m.layout[state.range(0)].frames[1];
    ObjectSearch search;
    // The order matters: the cosine and area come from the centre, the radius from the area, and
    // the square from the radius.
    search.centre = {8000, -8000};
    search.cosine = MapMetrics::cosLatitude(search.centre.y);
    search.area = MapMetrics::rectAroundPoint(search.centre, 200.0f);
    // Half the height of the rectangle in map units; a box from -8100 to -7900 gives 100. Widening
    // to 64 bits first keeps the difference from overflowing.
    search.radius = float((int64_t(search.area.maxY) - search.area.minY) / 2);
    search.radiusSquared = search.radius * search.radius;
    uint32_t hits = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < positions.size(); ++i) {
            const auto& o = m.fine[i];
            const auto& f = frames[i];
            DecodedRecord record;
            const RecordFrame frame{f[0], f[1], uint32_t(f[2]), uint32_t(f[3]), 28, true};
            decodeRecord(q, positions[i], o.family, frame, q.pointBuffer(), record);
            hits += recordNearPoint(search, o.family, record.points, record.count, record.rect);
        }
    }
    benchmark::DoNotOptimize(hits);
}

}

// Arguments: form (0 cells, 1 trees), frame (0 street, 1 town, 2 region).
BENCHMARK(DrawFrameOurs)->Name("DrawFrame/ours")->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
// Two forms by three frames make six runs, with the same arguments as the runs of DrawFrameOurs,
// so each pair can be compared directly.
BENCHMARK(DrawFrameScan)->Name("DrawFrame/scan")->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(NearOurs)->Name("FindObjectsNear/ours")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(NearScan)->Name("FindObjectsNear/scan")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
