// The map view's projection and the plane geometry beside PROJ and GEOS on the same data:
// each case is registered as "<Case>/ours" and "<Case>/proj" or "<Case>/geos".

#include "gfx/shapes/PolygonClip.h"
#include "render/geometry/PlaneGeometry.h"
#include "render/view/MapView.h"

#include <benchmark/benchmark.h>
#include <geos_c.h>
#include <proj.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// visiblePoints repeats these two sizes as the literals 480 and 800, so a change here has to be
// made there as well.
const ScreenSize screen{480, 800};
constexpr int kPoints = 10000;

// Position is in degrees. A tilt of 90 stands for the untilted view, and makeView then skips
// setTilt.
struct ViewCase {
    float zoom;
    int32_t tilt;
    double lon, lat;
};

const ViewCase flatCase{14.0f, 90, 8.5, 47.0};
const ViewCase tiltedCase{5.0f, 30, 8.5, 47.0};
// viewProj asks view.isGlobe() which projection to build, so this zoom has to be one at which the
// view reports a globe.
const ViewCase globeCase{24.0f, 90, 8.5, 47.0};

MapView makeView(const ViewCase& c)
{
    MapView view;
    view.setScreenSize(screen, true);
    view.setZoom(screen, metricUnits, MapViewListener::none(), c.zoom, 0);
    view.setCenter(MapViewListener::none(), {degreesToMapUnits(c.lon), degreesToMapUnits(c.lat)});
    if (c.tilt != 90)
        view.setTilt(screen, c.tilt);
    return view;
}

// Points on the screen's ground (and on the globe's front).
std::vector<gfx::Point> visiblePoints(const MapView& view)
{
    // The fixed seed makes the points repeatable. Both sides of a pair build the same view, so
    // they convert the same points.
    std::mt19937 random(3);
    std::vector<gfx::Point> points;
    // In a tilted view the sampling starts one row below depressionRowY[0]. If that were 199, top
    // would be 200 and y would run from 200 to 799. top must stay below 800, or the remainder
    // below divides by zero.
    int32_t top = view.isTilted() ? view.depressionRowY[0] + 1 : 0;
    // Counts accepted points, not attempts: a rejected pixel is replaced by another draw, so the
    // loop ends only if enough of the screen maps to ground.
    while (points.size() < size_t(kPoints)) {
        gfx::Point pixel{int32_t(random() % 480), top + int32_t(random() % uint32_t(800 - top))};
        gfx::Point p = view.screenToMap(pixel);
        // A y of 1 << 30 marks a pixel with no map point under it, such as one beside the globe.
        // Such a pixel would give PROJ a meaningless latitude.
        if (p.y != 1 << 30)
            points.push_back(p);
    }
    return points;
}

void viewOurs(benchmark::State& state, const ViewCase& c)
{
    MapView view = makeView(c);
    // Points and output buffer are made before the loop, so only the conversion is timed.
    std::vector<gfx::Point> points = visiblePoints(view), out(points.size());
    for (auto _ : state) {
        view.mapToScreenPoints(points.data(), int32_t(points.size()), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(points.size()));
}

// PROJ's projection of the same points to the same kind of plane, scaled to pixels as the
// view scales them.
void viewProj(benchmark::State& state, const ViewCase& c)
{
    MapView view = makeView(c);
    std::vector<gfx::Point> points = visiblePoints(view);
    char definition[200];
    // The globe is compared with an orthographic projection centred on the view. The plane is
    // compared with an equidistant cylindrical one that is true to scale at the centre's latitude,
    // where at 47 degrees a degree of longitude is about 0.68 as long as one of latitude.
    if (view.isGlobe())
        std::snprintf(definition, sizeof definition, "+proj=ortho +R=1 +lat_0=%.9f +lon_0=%.9f", c.lat, c.lon);
    else
        std::snprintf(definition, sizeof definition, "+proj=eqc +R=6378137 +lat_ts=%.9f +lon_0=%.9f", c.lat, c.lon);
    PJ_CONTEXT* context = proj_context_create();
    PJ* projection = proj_create(context, definition);
    std::vector<double> x(points.size()), y(points.size());
    // lon and lat keep the inputs in radians, which PROJ's forward projections expect. They are
    // filled before the loop, so converting from map units is not in PROJ's time.
    std::vector<double> lon(points.size()), lat(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        lon[i] = proj_torad(mapUnitsToDegrees(points[i].x));
        lat[i] = proj_torad(mapUnitsToDegrees(points[i].y));
    }
    // The cast makes this a floating-point division: 240 over 960 gives 0.25, not 0.
    double scale = double(view.pixels) / view.units;
    for (auto _ : state) {
        // proj_trans_generic writes its results over its inputs. Without a fresh copy, the second
        // pass would project the first pass's pixels as if they were radians. The copying is part
        // of the measured time.
        std::copy(lon.begin(), lon.end(), x.begin());
        std::copy(lat.begin(), lat.end(), y.begin());
        proj_trans_generic(projection, PJ_FWD, x.data(), sizeof(double), x.size(), y.data(), sizeof(double), y.size(),
                           nullptr, 0, 0, nullptr, 0, 0);
        // Screen y grows downwards and projected y grows north, hence the minus. With scale 0.1
        // and centre (240, 400), a point 100 east and 50 north lands at (250, 395).
        for (size_t i = 0; i < x.size(); ++i) {
            x[i] = view.centerPixelX + x[i] * scale;
            y[i] = view.centerPixelY - y[i] * scale;
        }
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(points.size()));
    // The projection was created in this context, so it goes first.
    proj_destroy(projection);
    proj_context_destroy(context);
}

// BENCHMARK registers a function that takes only the state, so each wrapper binds one view case.
void BM_MapToScreenFlat_ours(benchmark::State& state) { viewOurs(state, flatCase); }
void BM_MapToScreenFlat_proj(benchmark::State& state) { viewProj(state, flatCase); }
void BM_MapToScreenTilted_ours(benchmark::State& state) { viewOurs(state, tiltedCase); }
// The tilt reaches this side only through the choice of points; viewProj applies the flat scaling
// and no perspective.
void BM_MapToScreenTilted_proj(benchmark::State& state) { viewProj(state, tiltedCase); }
void BM_MapToScreenGlobe_ours(benchmark::State& state) { viewOurs(state, globeCase); }
void BM_MapToScreenGlobe_proj(benchmark::State& state) { viewProj(state, globeCase); }

// A wobbly line and a concave star, the shapes map objects have.
std::vector<gfx::MapPoint> wobblyLine()
{
    std::mt19937 random(5);
    std::vector<gfx::MapPoint> line;
    int32_t x = 0;
    for (int i = 0; i < kPoints; ++i) {
        // Each step is 500 to 1999, so x always increases and the line never turns back. After
        // 10,000 points x is at most 19,990,000, well within 32 bits.
        x += 500 + int32_t(random() % 1500);
        // The cast comes before the subtraction, which would otherwise wrap as unsigned. y lies
        // between -400 and 399, so with a tolerance of 300 some wobbles can go and others must
        // stay.
        line.push_back({x, int32_t(random() % 800) - 400, 0});
    }
    return line;
}

std::vector<gfx::Point> star()
{
    std::mt19937 random(9);
    std::vector<gfx::Point> points;
    const int n = 2000;
    for (int k = 0; k < n; ++k) {
        // Angles rise steadily round the origin, so the edges do not cross however much the radius
        // jumps.
        double a = 2 * M_PI * (k + 0.5) / n;
        // Radii run from 20000 to 99920. Even at the smallest, neighbours are about 63 units
        // apart, so rounding does not merge them.
        double r = (0.2 + 0.8 * (random() % 1000) / 1000.0) * 100000;
        points.push_back({int32_t(std::lround(r * std::cos(a))), int32_t(std::lround(r * std::sin(a)))});
    }
    return points;
}

GEOSGeometry* geosLine(GEOSContextHandle_t geos, const std::vector<gfx::MapPoint>& line)
{
    GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(geos, uint32_t(line.size()), 2);
    for (size_t i = 0; i < line.size(); ++i)
        GEOSCoordSeq_setXY_r(geos, sequence, uint32_t(i), line[i].x, line[i].y);
    // The line string takes over the sequence, so the caller destroys only the returned geometry.
    return GEOSGeom_createLineString_r(geos, sequence);
}

GEOSGeometry* geosPolygon(GEOSContextHandle_t geos, const std::vector<gfx::Point>& ring)
{
    // GEOS wants a closed ring, so the first point is repeated at the end: for 2000 points, index
    // 2000 wraps to 0. The ring must not be empty, as the wrap divides by its size.
    GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(geos, uint32_t(ring.size() + 1), 2);
    for (size_t i = 0; i <= ring.size(); ++i)
        GEOSCoordSeq_setXY_r(geos, sequence, uint32_t(i), ring[i % ring.size()].x, ring[i % ring.size()].y);
    return GEOSGeom_createPolygon_r(geos, GEOSGeom_createLinearRing_r(geos, sequence), nullptr, 0);
}

void BM_Simplify_ours(benchmark::State& state)
{
    const std::vector<gfx::MapPoint> line = wobblyLine();
    std::vector<gfx::MapPoint> work;
    for (auto _ : state) {
        // simplifyMapPolyline works inside this array, so each pass needs the full line again. The
        // copy is timed, but reuses the storage after the first pass.
        work = line;
        benchmark::DoNotOptimize(simplifyMapPolyline(work.data(), int32_t(work.size()), 300));
    }
}

void BM_Simplify_geos(benchmark::State& state)
{
    GEOSContextHandle_t geos = GEOS_init_r();
    const std::vector<gfx::MapPoint> points = wobblyLine();
    for (auto _ : state) {
        // Building the geometry stands for copying ours into its working array.
        GEOSGeometry* line = geosLine(geos, points);
        GEOSGeometry* simple = GEOSSimplify_r(geos, line, 300.0);
        benchmark::DoNotOptimize(simple);
        // GEOSSimplify_r returns a new geometry, so both are freed in each pass and the freeing
        // counts in the time.
        GEOSGeom_destroy_r(geos, simple);
        GEOSGeom_destroy_r(geos, line);
    }
    GEOS_finish_r(geos);
}

void BM_RectClip_ours(benchmark::State& state)
{
    const std::vector<gfx::Point> polygon = star();
    // BM_RectClip_geos spells out the same four bounds; change both together.
    const gfx::Rect rect{-60000, -40000, 70000, 50000};
    std::vector<gfx::Point> out;
    for (auto _ : state)
        benchmark::DoNotOptimize(gfx::clipPolygonToRect(polygon.data(), int32_t(polygon.size()), rect, out));
}

void BM_RectClip_geos(benchmark::State& state)
{
    GEOSContextHandle_t geos = GEOS_init_r();
    GEOSGeometry* polygon = geosPolygon(geos, star());
    for (auto _ : state) {
        GEOSGeometry* clipped = GEOSClipByRect_r(geos, polygon, -60000, -40000, 70000, 50000);
        benchmark::DoNotOptimize(clipped);
        GEOSGeom_destroy_r(geos, clipped);
    }
    GEOSGeom_destroy_r(geos, polygon);
    GEOS_finish_r(geos);
}

std::vector<gfx::Point> probes()
{
    std::mt19937 random(13);
    std::vector<gfx::Point> points;
    // Probes span -110000 to 109999, a little beyond the star's largest radius, so some fall clear
    // of it.
    for (int i = 0; i < 1000; ++i)
        points.push_back({int32_t(random() % 220000) - 110000, int32_t(random() % 220000) - 110000});
    return points;
}

void BM_PointInPolygon_ours(benchmark::State& state)
{
    const std::vector<gfx::Point> polygon = star(), tests = probes();
    for (auto _ : state) {
        int inside = 0;
        for (const gfx::Point& p : tests)
            inside += pointInPolygon(polygon.data(), int32_t(polygon.size()), p);
        benchmark::DoNotOptimize(inside);
    }
}

void BM_PointInPolygon_geos(benchmark::State& state)
{
    GEOSContextHandle_t geos = GEOS_init_r();
    GEOSGeometry* polygon = geosPolygon(geos, star());
    // Preparing happens once, outside the timing, so the loop measures only queries against the
    // prepared polygon.
    const GEOSPreparedGeometry* prepared = GEOSPrepare_r(geos, polygon);
    std::vector<GEOSGeometry*> tests;
    for (const gfx::Point& p : probes())
        tests.push_back(GEOSGeom_createPointFromXY_r(geos, p.x, p.y));
    for (auto _ : state) {
        int inside = 0;
        // The call returns 2 on an error, so comparing with 1 keeps errors out of the count.
        for (const GEOSGeometry* p : tests)
            inside += GEOSPreparedContains_r(geos, prepared, p) == 1;
        benchmark::DoNotOptimize(inside);
    }
    for (GEOSGeometry* p : tests)
        GEOSGeom_destroy_r(geos, p);
    // The prepared geometry refers to the polygon and has to be destroyed before it.
    GEOSPreparedGeom_destroy_r(geos, prepared);
    GEOSGeom_destroy_r(geos, polygon);
    GEOS_finish_r(geos);
}

}  // namespace

BENCHMARK(BM_MapToScreenFlat_ours)->Name("MapToScreenFlat/ours");
BENCHMARK(BM_MapToScreenFlat_proj)->Name("MapToScreenFlat/proj");
BENCHMARK(BM_MapToScreenTilted_ours)->Name("MapToScreenTilted/ours");
BENCHMARK(BM_MapToScreenTilted_proj)->Name("MapToScreenTilted/proj");
BENCHMARK(BM_MapToScreenGlobe_ours)->Name("MapToScreenGlobe/ours");
BENCHMARK(BM_MapToScreenGlobe_proj)->Name("MapToScreenGlobe/proj");
BENCHMARK(BM_Simplify_ours)->Name("Simplify/ours");
BENCHMARK(BM_Simplify_geos)->Name("Simplify/geos");
BENCHMARK(BM_RectClip_ours)->Name("RectClip/ours");
BENCHMARK(BM_RectClip_geos)->Name("RectClip/geos");
BENCHMARK(BM_PointInPolygon_ours)->Name("PointInPolygon/ours");
BENCHMARK(BM_PointInPolygon_geos)->Name("PointInPolygon/geos");
