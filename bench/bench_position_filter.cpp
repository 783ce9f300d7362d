// The position filter's answer and the time-zone search beside plain peers on the same data:
// "<Case>/ours" against "<Case>/plain" (the position plus speed times the elapsed time,
// written here) and "FindZone/ours" against "FindZone/geos" (GEOS prepared polygons of the
// same four outlines, searched in the same order: the current zone first).

#include "gps/GpsFix.h"
#include "gps/GpsPositionProcessor.h"
#include "gps/PositionFilter.h"
#include "gps/TimeZoneDb.h"
#include "render/view/MapUnits.h"

#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Both the filter and the plain peer start from this one fix, so they are asked to carry the same
// motion forward. The peer divides the speed by 3.6, so 50 becomes about 13.89 metres a second.
GpsFix drivingFix()
{
    GpsFix fix(GpsFix::PositionValid | GpsFix::SpeedValid | GpsFix::CourseValid | GpsFix::TimeValid);
    fix.latitude = 52.5f;
    fix.longitude = 13.4f;
    fix.speed = 50.0f;
    fix.course = 30.0f;
    fix.time = os::DateTime(2026, 12, 10, 12, 0, 0, 0, true);
    return fix;
}

// A straight road 2 km north through the fix, matched 3 m from it.
class StraightRoad : public RoadAhead {
public:
    // Both points share the x of 13.4 degrees and lie 1000 m either side of latitude 52.5, so the
    // segment runs from south to north with the fix near its middle.
    StraightRoad()
    {
        const int32_t x = degreesToMapUnits(13.4), y = degreesToMapUnits(52.5);
        m_points.push_back({x, y - metresToMapUnits(1000), 0});
        m_points.push_back({x, y + metresToMapUnits(1000), 0});
    }
    // Gives the same match whenever it is asked, so the road's answer does not vary between timed
    // calls. The points are assigned into the caller's match each time, and that cost counts
    // wherever the filter asks within a timed call.
    bool currentRoadMatch(RoadLockMatch& match) override
    {
        match.elementId = 1;
        match.segmentStart = m_points[0].point();
        match.segmentEnd = m_points[1].point();
        match.projected = {m_points[0].x, degreesToMapUnits(52.5)};
        match.distance = 3;
        match.points.assign(m_points);
        return true;
    }
    bool directionOfTravel(float&) override { return false; }

private:
    os::Vector<gfx::MapPoint> m_points;
};

// Member order matters: the filter is built from the processor, the road and a clock that reads
// tick through this, so it is declared last. It is then constructed after them and destroyed
// before them.
struct FilterRig {
    explicit FilterRig(bool locked)
        : filter(processor, &road, [locked] { return PositionFilter::Options{true, locked ? 30 : 0, 1}; },
              [this] { return tick.load(std::memory_order_relaxed); })
    {
        // Both receive the fix while tick still stands at 1000, the value from which the plain
        // peer counts its elapsed time.
        processor.positionChanged(drivingFix());
        filter.positionChanged(drivingFix());
    }
    std::atomic<uint32_t> tick{1000};
    GpsPositionProcessor processor;
    StraightRoad road;
    PositionFilter filter;
};

void currentPositionOurs(benchmark::State& state, bool locked)
{
    FilterRig rig(locked);
    for (auto _ : state) {
        // Each query sees a clock 7 ms later than the last, so no two neighbouring queries ask for
        // the same moment.
        rig.tick.fetch_add(7, std::memory_order_relaxed);
        // From 1000 the tick climbs to 19998; the next step gives 20005 and wraps to 1000. Elapsed
        // time thus stays within 0 to 18.998 s, and the clock jumps backwards at each wrap.
        if (rig.tick.load() > 20000)
            rig.tick = 1000;
        benchmark::DoNotOptimize(rig.filter.currentPosition(FilteredPosition::everything));
    }
}

// The same answer without the filter: the fix plus its speed times the elapsed time.
void currentPositionPlain(benchmark::State& state)
{
    const GpsFix fix = drivingFix();
    // The fix is converted to map units once, outside the loop, so the peer's time covers only the
    // extrapolation.
    const double x0 = degreesToMapUnits(fix.longitude), y0 = degreesToMapUnits(fix.latitude);
    uint32_t tick = 1000;
    for (auto _ : state) {
        tick += 7;
        if (tick > 20000)
            tick = 1000;
        const double t = (tick - 1000) / 1000.0;
        const double metres = fix.speed / 3.6 * t;
        const double course = fix.course * M_PI / 180.0;
        // A degree of longitude shrinks with the cosine of the latitude. At 52.5 degrees that is
        // about 0.609, so a metre east takes about 1.64 times as many map units as a metre north.
        // After one second on course 30, the 13.89 m split into 6.94 m east and 12.03 m north.
        const double cosine = std::cos(fix.latitude * M_PI / 180.0);
        FilteredPosition answer;
        answer.x = int32_t(std::lround(x0 + metres * std::sin(course) / metresPerMapUnit / cosine));
        answer.y = int32_t(std::lround(y0 + metres * std::cos(course) / metresPerMapUnit));
        answer.speed = fix.speed;
        answer.course = fix.course;
        answer.flags = FilteredPosition::validPosition | FilteredPosition::validSpeed | FilteredPosition::validCourse;
        benchmark::DoNotOptimize(answer);
    }
}

void CurrentPositionFree_ours(benchmark::State& state) { currentPositionOurs(state, false); }
void CurrentPositionLocked_ours(benchmark::State& state) { currentPositionOurs(state, true); }
void CurrentPositionFree_plain(benchmark::State& state) { currentPositionPlain(state); }
void CurrentPositionLocked_plain(benchmark::State& state) { currentPositionPlain(state); }

// The outlines of the writer's four-zone seed file, in file coordinates.
struct Outline {
    // Rings are stored open, without repeating the first point; ring() closes them.
    std::vector<std::vector<gfx::Point>> outer, holes;
};
const std::vector<Outline>& outlines()
{
    static const std::vector<gfx::Point> a{{0, 0}, {3600, 0}, {3600, 7200}, {0, 7200}};
    static const std::vector<gfx::Point> hole{{900, 800}, {1800, 800}, {1800, 1600}, {900, 1600}};
    static const std::vector<gfx::Point> b{{3600, 0}, {7200, 0}, {7200, 7200}, {3600, 7200}};
    // The point at 8100, 3600 cuts a notch into this outline that belongs to no zone. The drive
    // enters it: i = 216 gives x = 8092, y = 4548.
    static const std::vector<gfx::Point> d{{7200, 0}, {9000, 0}, {9000, 7200}, {8100, 3600}, {7200, 7200}};
    static const std::vector<Outline> all{{{a}, {hole}}, {{b}, {}}, {{hole}, {}}, {{d}, {}}};
    return all;
}

// Positions along a drive that crosses the zones back and forth.
std::vector<std::pair<float, float>> drive()
{
    std::vector<std::pair<float, float>> out;
    for (int i = 0; i < 1000; ++i) {
        // x stays within 100 to 8899 and y within 100 to 7099, inside the outlines' extent. Steps
        // of 37 and 53 are small beside the zones, so the current zone often still holds.
        const double x = 100 + (i * 37) % 8800, y = 100 + (i * 53) % 7000;
        out.push_back({float(y / 364.0777777777778), float(x / 182.0388888888889)});
    }
    return out;
}

void FindZone_ours(benchmark::State& state)
{
    std::ifstream in(std::string(KESTRUN_SOURCE_DIR) + "/tests/fuzz/corpus/fuzz_timezone_db/four_zones.tz",
        std::ios::binary);
    TimeZoneDb db;
    if (db.load(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})) != TimeZoneDb::loaded) {
        state.SkipWithError("the four-zone file is missing");
        return;
    }
    const auto positions = drive();
    size_t k = 0;
    for (auto _ : state) {
        const auto& p = positions[k++ % positions.size()];
        benchmark::DoNotOptimize(db.findZone(p.first, p.second));
    }
}

// The index wraps to repeat the first point at the end: four points give five coordinates, the
// last from 4 % 4 = 0.
GEOSGeometry* ring(GEOSContextHandle_t geos, const std::vector<gfx::Point>& points)
{
    GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(geos, uint32_t(points.size() + 1), 2);
    for (size_t i = 0; i <= points.size(); ++i)
        GEOSCoordSeq_setXY_r(geos, sequence, uint32_t(i), points[i % points.size()].x, points[i % points.size()].y);
    // The ring takes over the sequence, so it is not destroyed here.
    return GEOSGeom_createLinearRing_r(geos, sequence);
}

void FindZone_geos(benchmark::State& state)
{
    GEOSContextHandle_t geos = GEOS_init_r();
    std::vector<GEOSGeometry*> zones;
    std::vector<const GEOSPreparedGeometry*> prepared;
    for (const Outline& outline : outlines()) {
        std::vector<GEOSGeometry*> holes;
        for (const auto& h : outline.holes)
            holes.push_back(ring(geos, h));
        // The polygon takes over the shell and hole geometries but not the array holding them, so
        // the local vector may go.
        zones.push_back(GEOSGeom_createPolygon_r(geos, ring(geos, outline.outer[0]), holes.data(),
            uint32_t(holes.size())));
        prepared.push_back(GEOSPrepare_r(geos, zones.back()));
    }
    const auto positions = drive();
    int current = -1;
    size_t k = 0;
    for (auto _ : state) {
        const auto& p = positions[k++ % positions.size()];
        // Undoes the scaling of drive() and drops the fraction, giving whole file coordinates
        // again.
        const double x = std::trunc(float(double(p.second) * 182.0388888888889));
        const double y = std::trunc(float(double(p.first) * 364.0777777777778));
        GEOSGeometry* point = GEOSGeom_createPointFromXY_r(geos, x, y);
        bool moved = false;
        if (current < 0 || !GEOSPreparedIntersects_r(geos, prepared[size_t(current)], point)) {
            for (int z = 0; z < int(prepared.size()); ++z) {
                // The current zone has just failed its test, so it is skipped. If no zone matches,
                // current keeps its old value and moved stays false.
                if (z != current && GEOSPreparedIntersects_r(geos, prepared[size_t(z)], point)) {
                    current = z;
                    moved = true;
                    break;
                }
            }
        }
        GEOSGeom_destroy_r(geos, point);
        benchmark::DoNotOptimize(moved);
    }
    for (size_t i = 0; i < zones.size(); ++i) {
        // A prepared geometry refers to the polygon it was made from, so it goes first.
        GEOSPreparedGeom_destroy_r(geos, prepared[i]);
        GEOSGeom_destroy_r(geos, zones[i]);
    }
    GEOS_finish_r(geos);
}

}

BENCHMARK(CurrentPositionFree_ours)->Name("CurrentPositionFree/ours");
BENCHMARK(CurrentPositionFree_plain)->Name("CurrentPositionFree/plain");
BENCHMARK(CurrentPositionLocked_ours)->Name("CurrentPositionLocked/ours");
BENCHMARK(CurrentPositionLocked_plain)->Name("CurrentPositionLocked/plain");
BENCHMARK(FindZone_ours)->Name("FindZone/ours");
BENCHMARK(FindZone_geos)->Name("FindZone/geos");
