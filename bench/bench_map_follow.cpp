// A tap on the dense town of tools/make_town_osm.py (our own map of it, made by the map
// writer): "Tap/ours" is the map marker's picking of one tap (the object query within 100 m,
// the one within 500 m when the first found fewer than ten named objects, and the naming
// of the entries), over 256 taps spread across the middle of the town. "Tap/geos" is GEOS's
// STRtree (GEOSSTRtree_nearest_generic with a point distance) over the label points of the
// same objects, one nearest query per tap. "Tap/geos_radius" asks the same tree as the
// marker asks the map: the objects within 100 m (a box query, kept by distance), within
// 500 m when fewer than ten were found, sorted by distance (no names). The ratios are time
// ours / time GEOS. GEOS holds the points in memory and names nothing, so the work the
// stored map requires per tap is measured alone beside them ("Tap/required_alone": the
// map's queries and every hit read with its names, as the marker reads them). The fair
// figure is Tap/ours against Tap/geos_radius plus Tap/required_alone: the peer's own
// ratio compares a box query over points in memory with a query and a record read per hit.
//
// The follow tick with auto-zoom: "FollowTick/ours" is the map screen's position update
// for a fix that moved (re-centring, the speed level of the automatic zoom with speeds
// from 20 to 120 km/h), "FollowTick/still" the same tick for a fix on the same pixel at
// the same speed; the counter items_per_second is ticks per second.
//
// Position to frame: "PositionFrame/ours" is a new fix 40 m further along the town at
// 50 km/h through the map screen's position update, then the 480 x 800 frame painted with
// the map, its buttons and the overlays of a route; "PositionFrame/nofix" paints the same
// full frame (the map invalidated) without a new fix. Both on the calling thread, without
// the host's event loop and present.
#include "support/PageContextFixture.h"
#include "support/NullMapScreenHost.h"
#include "gfx/Canvas.h"
#include "map/FoundObject.h"
#include "map/Map.h"
#include "map/MapFormatRegistry.h"
#include "map/ObjectHitList.h"
#include "map/atlas/AtlasFormats.h"
#include "map/layered/ObjectTypeSet.h"
#include "os/core/Exception.h"
#include "os/core/OwnedPtr.h"
#include "os/io/CachedFile.h"
#include "os/io/DeviceRoot.h"
#include "os/io/FileSystem.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/MapUnits.h"
#include "render/view/MapView.h"
#include "screens/map/MapMarker.h"
#include "screens/map/MapOverlaySource.h"
#include "support/NullMapOverlaySource.h"
#include "screens/map/MapScreen.h"
#include "screens/map/MapScreenHost.h"
#include "skin/ScreenKey.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "tools/DevicePaths.h"
#include "ui/settings/Settings.h"

#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t frameWidth = 480, frameHeight = 800;
constexpr int tapCount = 256;

class Sources : public render::OverlaySources {
public:
    Map* globalMap() const override { return map; }
    Map* map = nullptr;
};

bool runCommand(const std::string& command)
{
    std::fprintf(stderr, "bench_map_follow: %s\n", command.c_str());
    return std::system(command.c_str()) == 0;
}

struct Town {
    Town()
    {
        char pattern[] = "/tmp/kestrun-bench-map-follow-XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        root = pattern;
        const std::string dense = KESTRUN_BENCH_DATA "/map-frame/town.qm2";
        if (!std::filesystem::exists(dense)) {
            std::filesystem::create_directories(KESTRUN_BENCH_DATA "/map-frame");
            const std::string osm = KESTRUN_BENCH_DATA "/map-frame/town.osm";
            if (std::filesystem::exists(osm) ||
                runCommand("/usr/bin/python3 " KESTRUN_SOURCE_DIR "/tools/make_town_osm.py " + osm))
                runCommand(std::string(KESTRUN_MAPWRITER) + " osm " + dense + " " + osm);
        }
        std::error_code ignored;
        std::filesystem::copy_file(dense, root + "/dense.qm2", ignored);
        std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root + "/Kestrun.qs2", ignored);
        os::setDeviceRoot(root);
        std::filesystem::create_directories(root + "/Applications/Data/" +
                                            tools::utf8Of(os::FileSystem::builtInApplicationId(0)) +
                                            "/Data/IsolatedStore");
        MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
        SkinStyle::setVariant(true);
        package = std::make_unique<SkinPackage>(nullptr);
        if (package->load(os::Path(u"\\Kestrun.qs2"), ScreenKey{480, 800, 254}, false) != SkinPackage::loadFailed)
            style = SkinStyle::current();
        try {
            const os::String path(u"\\dense.qm2");
            map.reset(MapFormatRegistry::openMap(new os::CachedFile(path), MapLocation(path, 0, nullptr), 0xFFFF, 1033));
        } catch (const os::Exception&) {
            map.reset();
        }
        if (!map)
            return;
        sources.map = map.get();
        render::setOverlaySources(&sources);
        const gfx::Rect r = map->rect();
        view.centerX = r.centerX();
        view.centerY = r.centerY();
        view.level = level;
        // Taps over the middle half of the town, the same for both sides.
        std::mt19937 random(62);
        std::uniform_int_distribution<int32_t> xs(r.minX + (r.maxX - r.minX) / 4, r.maxX - (r.maxX - r.minX) / 4);
        std::uniform_int_distribution<int32_t> ys(r.minY + (r.maxY - r.minY) / 4, r.maxY - (r.maxY - r.minY) / 4);
        for (int i = 0; i < tapCount; ++i)
            taps.push_back(gfx::Point{xs(random), ys(random)});
        // Every object of the town once, by its label point, for the peer.
        ObjectTypeSet types;
        types.addAll();
        try {
            os::OwnedPtr<ObjectHitList> all(map->findObjectsNear(uint8_t(view.scaleValue()), false, r.centerX(),
                                                                 r.centerY(), 50000.0f, types, nullptr, nullptr));
            if (all) {
                all->setReferencePoint(gfx::Point{r.centerX(), r.centerY()});
                for (uint32_t i = 0; i < all->count(); ++i) {
                    FoundObject object;
                    if (all->item(i, object, MapMarker::objectParts))
                        objects.push_back(object.labelPoint);
                }
            }
        } catch (...) {
            objects.clear();
        }
    }
    ~Town()
    {
        render::setOverlaySources(nullptr);
        map.reset();
        style = nullptr;
        package.reset();
        SkinStyle::releaseCurrent();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    static constexpr int32_t level = 8;
    std::string root;
    std::unique_ptr<SkinPackage> package;
    os::RefPtr<SkinStyle> style;
    std::unique_ptr<Map> map;
    Sources sources;
    MapView view;
    std::vector<gfx::Point> taps;
    std::vector<gfx::Point> objects;
};

Town& town()
{
    static Town instance;
    return instance;
}

void BM_TapOurs(benchmark::State& state)
{
    Town& t = town();
    if (!t.map) {
        state.SkipWithError("the dense town is missing");
        return;
    }
    MapMarker marker;
    MapMarker::Context context{Settings::instance()};
    context.map = t.map.get();
    context.view = &t.view;
    size_t i = 0, entries = 0, queries = 0, taps = 0;
    for (auto _ : state) {
        marker.setPoint(t.taps[i], nullptr);
        const uint32_t before = marker.queriesMade();
        marker.pickObjects(context);
        queries += marker.queriesMade() - before;
        entries += marker.itemCount();
        ++taps;
        i = (i + 1) % t.taps.size();
    }
    state.counters["entries_per_tap"] = double(entries) / double(taps ? taps : 1);
    state.counters["queries_per_tap"] = double(queries) / double(taps ? taps : 1);
    state.counters["objects"] = double(t.objects.size());
}

// The work a tap requires of the stored map that GEOS, whose tree holds the points in
// memory, does not do, alone: the map's query within 100 m, within 500 m when fewer than
// ten of the hits are named, and every hit of the last query read with the parts the
// marker names its entries from (the records decoded, their names read). No entry is made,
// sorted or described.
void BM_TapRequiredAlone(benchmark::State& state)
{
    Town& t = town();
    if (!t.map) {
        state.SkipWithError("the dense town is missing");
        return;
    }
    ObjectTypeSet types;
    types.addAll();
    const uint8_t level = uint8_t(std::clamp<int32_t>(t.view.scaleValue(), 0, 255));
    auto query = [&](const gfx::Point& tap, float radius) {
        os::OwnedPtr<ObjectHitList> hits(
            t.map->findObjectsNear(level, false, tap.x, tap.y, radius, types, nullptr, nullptr));
        if (hits)
            hits->setReferencePoint(tap);
        return hits;
    };
    size_t i = 0, entries = 0, taps = 0;
    for (auto _ : state) {
        const gfx::Point& tap = t.taps[i];
        os::OwnedPtr<ObjectHitList> hits = query(tap, MapMarker::nearRadius);
        uint32_t named = 0;
        for (uint32_t k = 0; hits && k < hits->count() && named < MapMarker::enoughNamedObjects; ++k) {
            FoundObject object;
            if (hits->item(k, object, 3) && !object.name.isEmpty())
                ++named;
        }
        if (named < MapMarker::enoughNamedObjects)
            hits = query(tap, MapMarker::farRadius);
        for (uint32_t k = 0; hits && k < hits->count(); ++k) {
            FoundObject object;
            if (hits->item(k, object, MapMarker::objectParts))
                ++entries;
            benchmark::DoNotOptimize(object.name);
        }
        ++taps;
        i = (i + 1) % t.taps.size();
    }
    state.counters["hits_per_tap"] = double(entries) / double(taps ? taps : 1);
}

// GEOS's STRtree over the objects' points, each item the object's point.
struct PointTree {
    explicit PointTree(const std::vector<gfx::Point>& objects)
        : geos(GEOS_init_r())
        , tree(GEOSSTRtree_create_r(geos, 10))
    {
        for (const gfx::Point& p : objects) {
            points.push_back(GEOSGeom_createPointFromXY_r(geos, p.x, p.y));
            GEOSSTRtree_insert_r(geos, tree, points.back(), const_cast<gfx::Point*>(&p));
        }
    }
    ~PointTree()
    {
        GEOSSTRtree_destroy_r(geos, tree);
        for (GEOSGeometry* g : points)
            GEOSGeom_destroy_r(geos, g);
        GEOS_finish_r(geos);
    }
    PointTree(const PointTree&) = delete;
    PointTree& operator=(const PointTree&) = delete;

    GEOSContextHandle_t geos;
    GEOSSTRtree* tree;
    std::vector<GEOSGeometry*> points;
};

int pointDistance(const void* item1, const void* item2, double* distance, void*)
{
    const auto* a = static_cast<const gfx::Point*>(item1);
    const auto* b = static_cast<const gfx::Point*>(item2);
    const double dx = double(a->x) - b->x, dy = double(a->y) - b->y;
    *distance = std::sqrt(dx * dx + dy * dy);
    return 1;
}

void BM_TapGeos(benchmark::State& state)
{
    Town& t = town();
    if (t.objects.empty()) {
        state.SkipWithError("the dense town is missing");
        return;
    }
    PointTree points(t.objects);
    GEOSContextHandle_t geos = points.geos;
    GEOSSTRtree* tree = points.tree;
    std::vector<GEOSGeometry*> tapPoints;
    for (const gfx::Point& p : t.taps)
        tapPoints.push_back(GEOSGeom_createPointFromXY_r(geos, p.x, p.y));
    // The first query builds the tree; it is left out of the timing.
    GEOSSTRtree_nearest_generic_r(geos, tree, &t.taps[0], tapPoints[0], pointDistance, nullptr);
    size_t i = 0;
    for (auto _ : state) {
        const void* found =
            GEOSSTRtree_nearest_generic_r(geos, tree, &t.taps[i], tapPoints[i], pointDistance, nullptr);
        benchmark::DoNotOptimize(found);
        i = (i + 1) % t.taps.size();
    }
    for (GEOSGeometry* g : tapPoints)
        GEOSGeom_destroy_r(geos, g);
    state.counters["objects"] = double(t.objects.size());
}

struct RadiusQuery {
    gfx::Point tap;
    double xMetres, yMetres;
    double radius;
    std::vector<std::pair<double, const gfx::Point*>> found;
};

void collectWithin(void* item, void* userdata)
{
    auto* query = static_cast<RadiusQuery*>(userdata);
    const auto* p = static_cast<const gfx::Point*>(item);
    const double dx = (double(p->x) - query->tap.x) * query->xMetres;
    const double dy = (double(p->y) - query->tap.y) * query->yMetres;
    const double d = dx * dx + dy * dy;
    if (d <= query->radius * query->radius)
        query->found.emplace_back(d, p);
}

void BM_TapGeosRadius(benchmark::State& state)
{
    Town& t = town();
    if (t.objects.empty()) {
        state.SkipWithError("the dense town is missing");
        return;
    }
    PointTree points(t.objects);
    GEOSContextHandle_t geos = points.geos;
    GEOSSTRtree* tree = points.tree;
    // Metres per map unit across and along the meridian at the town's latitude.
    const double latitude = double(t.map->rect().centerY()) * radiansPerMapUnit;
    RadiusQuery query;
    query.yMetres = metresPerMapUnit;
    query.xMetres = metresPerMapUnit * std::cos(latitude);
    auto within = [&](const gfx::Point& tap, double radius) {
        query.tap = tap;
        query.radius = radius;
        query.found.clear();
        const double hx = radius / query.xMetres, hy = radius / query.yMetres;
        GEOSGeometry* box = GEOSGeom_createRectangle_r(geos, tap.x - hx, tap.y - hy, tap.x + hx, tap.y + hy);
        GEOSSTRtree_query_r(geos, tree, box, collectWithin, &query);
        GEOSGeom_destroy_r(geos, box);
    };
    within(t.taps[0], 100);
    size_t i = 0, entries = 0, taps = 0;
    for (auto _ : state) {
        within(t.taps[i], MapMarker::nearRadius);
        if (query.found.size() < MapMarker::enoughNamedObjects)
            within(t.taps[i], MapMarker::farRadius);
        std::sort(query.found.begin(), query.found.end());
        entries += query.found.size();
        ++taps;
        i = (i + 1) % t.taps.size();
    }
    state.counters["entries_per_tap"] = double(entries) / double(taps ? taps : 1);
    state.counters["objects"] = double(t.objects.size());
}

// A route in progress for the overlays.
class RouteSource : public NullMapOverlaySource {
public:
    bool hasActiveRoute() override { return true; }
    uint32_t timeToDestination() override { return 1500; }
    uint32_t distanceToDestination() override { return 18400; }
    uint32_t distanceToManeuver() override { return 240; }
    bool maneuverItem(uint32_t index, ManeuverItem& item) override
    {
        if (index > 0)
            return false;
        item = ManeuverItem();
        item.routePoint = true;
        return true;
    }
    os::String nextManeuverStreet() override { return u"Linden Avenue"; }
    os::String nextPointName() override { return u"Market Square"; }
    os::String matchedRoadName() override { return u"Elm Street"; }
};

// A host whose followed position the benchmark moves.
class DrivingHost : public NullMapScreenHost {
public:
    MapOverlaySource* overlaySource() override { return &route; }
    bool routeShown() override { return true; }
    bool hasFix() override { return true; }
    bool positionValid() override { return true; }
    RouteSource route;
    void initMapData() override {}
    void afterFirstFrame() override {}
    void onFirstFrame() override {}
    MapViewListener& positionStore() override { return store; }
    void closeMaps() override {}
    bool gpsRunning() override { return true; }
    FilteredPosition followedPosition(uint32_t) override { return answer; }
    float averagedSpeed() override { return answer.speed; }
    void at(int32_t x, int32_t y, float kmh)
    {
        answer.x = x;
        answer.y = y;
        answer.speed = kmh;
        answer.flags = FilteredPosition::validPosition | FilteredPosition::validSpeed;
    }
    class Store : public MapViewListener {
    public:
        void levelChanged(int32_t, int32_t) override {}
        void centerChanged(int32_t, int32_t, int32_t) override {}
    } store;
    FilteredPosition answer;
};

// Following with the speed levels 4 to 12 about a middle at 50 %, from level 8.
void followSettings()
{
    Settings& settings = Settings::instance();
    settings.MapView.set(0);
    settings.MapOrientation.set(0);
    settings.KeepVisible.set(true);
    settings.AutoZoom.set(true);
    settings.AutoZoomMin.set(4);
    settings.AutoZoomMax.set(12);
    settings.AutoZoomAverage.set(50);
    settings.SmoothZoom.set(false);
    settings.MapZoom.set(8);
    globalMapView() = MapView();
}

void showScreen(MapScreen& screen, Town& t)
{
    screen.cache().setPackage(t.package.get());
    screen.motion().setDpi(254);
    screen.onCreate();
    screen.layout(frameWidth, frameHeight);
    screen.onShown();
    screen.motion().onPositionUpdated(false);
}

void followTicks(benchmark::State& state, bool moving)
{
    Town& t = town();
    if (!t.map || !t.style) {
        state.SkipWithError("the skin or the dense town is missing");
        return;
    }
    followSettings();
    DrivingHost host;
    const gfx::Rect r = t.map->rect();
    host.at(r.centerX(), r.centerY(), 50);
    test_support::PageContextFixture pages;
    MapScreen screen(pages.context(), &host);
    showScreen(screen, t);
    int64_t tick = 0;
    int32_t levels = 0, last = screen.view().level;
    for (auto _ : state) {
        if (moving) {
            // Along the town, a few map units a tick; the speed sweeps 20 to 120 km/h and back.
            const int64_t phase = tick % 400;
            const float kmh = 20.0f + float(phase < 200 ? phase : 400 - phase) * 0.5f;
            host.at(r.minX + int32_t((tick * 7) % std::max(1, r.maxX - r.minX)), r.centerY() + int32_t(tick % 50), kmh);
        }
        screen.motion().onPositionUpdated(!moving);
        if (screen.view().level != last) {
            last = screen.view().level;
            ++levels;
        }
        ++tick;
    }
    state.SetItemsProcessed(tick);
    state.counters["level_changes"] = double(levels);
}

void positionFrames(benchmark::State& state, bool newFix)
{
    Town& t = town();
    if (!t.map || !t.style) {
        state.SkipWithError("the skin or the dense town is missing");
        return;
    }
    followSettings();
    DrivingHost host;
    const gfx::Rect r = t.map->rect();
    // 40 m a fix along the town's middle row.
    const int32_t step = std::max(1, int32_t(40.0 / metresPerMapUnit / std::cos(double(r.centerY()) * radiansPerMapUnit)));
    int32_t x = r.minX + (r.maxX - r.minX) / 4;
    host.at(x, r.centerY(), 50);
    test_support::PageContextFixture pages;
    MapScreen screen(pages.context(), &host);
    showScreen(screen, t);
    os::Canvas canvas(os::Canvas::format32, frameWidth, frameHeight);
    screen.paint(canvas);
    for (auto _ : state) {
        if (newFix) {
            x += step;
            if (x > r.maxX - (r.maxX - r.minX) / 4)
                x = r.minX + (r.maxX - r.minX) / 4;
            host.at(x, r.centerY(), 50);
            screen.motion().onPositionUpdated(false);
        } else {
            screen.invalidateMap();
        }
        screen.paint(canvas);
        benchmark::ClobberMemory();
    }
    state.counters["frames"] = double(screen.framesRendered());
}

void BM_PositionFrame(benchmark::State& state)
{
    positionFrames(state, true);
}

void BM_PositionNoFix(benchmark::State& state)
{
    positionFrames(state, false);
}

void BM_FollowMoving(benchmark::State& state)
{
    followTicks(state, true);
}

void BM_FollowStill(benchmark::State& state)
{
    followTicks(state, false);
}

}  // namespace

BENCHMARK(BM_TapOurs)->Name("Tap/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TapGeos)->Name("Tap/geos")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TapGeosRadius)->Name("Tap/geos_radius")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TapRequiredAlone)->Name("Tap/required_alone")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FollowMoving)->Name("FollowTick/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FollowStill)->Name("FollowTick/still")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PositionFrame)->Name("PositionFrame/ours")->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_PositionNoFix)->Name("PositionFrame/nofix")->Unit(benchmark::kMillisecond)->Iterations(200);
