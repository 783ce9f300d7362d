// The road-warnings database against libspatialindex's R-tree:
// - FindNear: findNear along a simulated drive (one look-ahead every 100 m, one minute at
//   100 km/h) over 10^5 warnings, against an in-memory libspatialindex R-tree holding the
//   same alert squares, queried with the same square and followed by the same distance
//   test on each candidate;
// - Rebuild: "warns.qwi" compiled from a source of 10^5 lines (goal: under a second).
#include "nav/RoadWarningDatabase.h"
#include "os/io/DeviceRoot.h"
#include "os/io/FileSystem.h"
#include "os/io/Path.h"
#include "render/geometry/PlaneGeometry.h"
#include "render/view/MapUnits.h"

#include <benchmark/benchmark.h>
#include <spatialindex/capi/sidx_api.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Also the count the fixture insists on after the rebuild: a line that is dropped or merged stops
// the run instead of shrinking the data.
constexpr uint32_t kWarnings = 100000;
// Metres covered in one minute at 100 km/h: 100 / 3.6 is 27.8 m/s, times 60 gives about 1,667 m.
constexpr float kLookAhead = 100.0f * 60.0f / 3.6f;

// Builds one data set for both sides: the peer is filled from the records read back out of the
// database, so both search the same warnings.
struct WarningsFixture {
    WarningsFixture()
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char folder[] = "/tmp/kestrun-bench-warnings-XXXXXX";
        if (!::mkdtemp(folder))
            std::abort();
        root = folder;
        // Has to come before the rebuild: the backslash paths below name folders under this root,
        // the same ones created here through their host paths.
        if (!os::setDeviceRoot(root))
            std::abort();
        const std::string data = root + "/Applications/Data";
        std::filesystem::create_directories(data + "/cams");
        std::filesystem::create_directories(data + "/db");
        dataFolder = os::Path(u"\\Applications\\Data\\db");
        sourceFolder = os::Path(u"\\Applications\\Data\\cams");
        sourceFile = data + "/cams/cams.txt";
        // Warnings over a square of about 110 km around 10 E, 50 N, as a country's list.
        std::mt19937 random(78);
        // At 50 N, 1.5 degrees of longitude are about 107 km and one degree of latitude about 111
        // km, which makes the area nearly square.
        std::uniform_real_distribution<double> lon(9.25, 10.75), lat(49.5, 50.5);
        std::ofstream out(sourceFile);
        const int codes[] = {1, 2, 4, 5, 101, 102, 100};
        for (uint32_t i = 0; i < kWarnings; ++i) {
            char line[128];
            // The last three fields run from 30 to 120 in tens, from 0 to 2, and from 0 to 345 in
            // steps of 15.
            std::snprintf(line, sizeof line, "%.6f,%.6f,%d,%d,%d,%d\n", lon(random), lat(random), codes[random() % 7],
                          30 + 10 * int(random() % 10), int(random() % 3), 15 * int(random() % 24));
            out << line;
        }
        // Closing flushes the buffered lines; the rebuild on the next line reads the file from
        // disk and would otherwise miss its tail.
        out.close();
        if (!db.rebuild(dataFolder, {sourceFolder}) || db.recordCount() != kWarnings)
            std::abort();
        // The drive: a winding road across the square, a look-ahead every 100 m.
        double x = 9.3, y = 49.55, heading = 0.8;
        for (int i = 0; i < 2000; ++i) {
            // The heading is in radians clockwise from north, which is why the sine moves x and
            // the cosine moves y.
            heading += std::uniform_real_distribution<double>(-0.2, 0.2)(random);
            // A degree of longitude shrinks with the cosine of the latitude: at 49.55 N it is
            // about 72.2 km, so 100 m due east adds about 0.00138 degrees.
            x += 100.0 * std::sin(heading) / (111320.0 * std::cos(y * M_PI / 180));
            y += 100.0 * std::cos(heading) / 111320.0;
            // Past the inner border the road takes a quarter turn at each step until it is inside
            // again; the border lies 0.05 degrees within the area of the warnings.
            if (x < 9.3 || x > 10.7 || y < 49.55 || y > 50.45)
                heading += M_PI / 2;
            drive.push_back({degreesToMapUnits(x), degreesToMapUnits(y)});
        }
        // Last, since it reads its records from the rebuilt database.
        buildPeer();
    }
    ~WarningsFixture()
    {
        if (peer)
            Index_Destroy(peer);
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    void buildPeer()
    {
        IndexPropertyH properties = IndexProperty_Create();
        IndexProperty_SetIndexType(properties, RT_RTree);
        IndexProperty_SetIndexStorage(properties, RT_Memory);
        IndexProperty_SetDimension(properties, 2);
        peer = Index_Create(properties);
        IndexProperty_Destroy(properties);
        for (uint32_t i = 0; i < db.recordCount(); ++i) {
            RoadWarning r;
            db.record(i, r);
            records.push_back(r);
            gfx::Rect square;
            RoadWarning::alertRect(r, square);
            double low[2] = {double(square.minX), double(square.minY)};
            double high[2] = {double(square.maxX), double(square.maxY)};
            // The record's index is its id in the tree and its position in records, so a hit leads
            // straight back to its warning. No payload is stored.
            Index_InsertData(peer, int64_t(i), low, high, 2, nullptr, 0);
        }
    }

    std::string root;
    std::string sourceFile;
    os::Path dataFolder;
    os::Path sourceFolder;
    RoadWarningDatabase db;
    std::vector<gfx::Point> drive;
    std::vector<RoadWarning> records;
    IndexH peer = nullptr;
};

WarningsFixture& fixture()
{
    // Built on the first call and then shared. The benchmarks call this ahead of their loops, so
    // the setup is not timed.
    static WarningsFixture f;
    return f;
}

void FindNear_ours(benchmark::State& state)
{
    WarningsFixture& f = fixture();
    RoadWarningList list;
    size_t found = 0;
    for (auto _ : state) {
        for (const gfx::Point& p : f.drive) {
            f.db.findNear(p, kLookAhead, list);
            found += list.warnings.size();
        }
    }
    benchmark::DoNotOptimize(found);
    // Both lookups report this figure; equal values show that they found equally many warnings.
    state.counters["found_per_drive"] = double(found) / double(state.iterations());
}

void FindNear_libspatialindex(benchmark::State& state)
{
    WarningsFixture& f = fixture();
    std::vector<RoadWarning> list;
    size_t found = 0;
    for (auto _ : state) {
        for (const gfx::Point& p : f.drive) {
            list.clear();
            gfx::Rect query;
            query.setEmpty();
            mapRectAroundPoint(query, p, kLookAhead);
            double low[2] = {double(query.minX), double(query.minY)};
            double high[2] = {double(query.maxX), double(query.maxY)};
            int64_t* ids = nullptr;
            uint64_t count = 0;
            // The library allocates the id array for each query, and it has to go back through
            // Index_Free.
            Index_Intersects_id(f.peer, low, high, 2, &ids, &count);
            for (uint64_t k = 0; k < count; ++k) {
                const RoadWarning& r = f.records[size_t(ids[k])];
                // Overlapping rectangles only make a candidate: near a corner, the zone can still
                // be farther away than the look-ahead.
                if (RoadWarning::distanceToAlertZone(r, p) <= kLookAhead)
                    list.push_back(r);
            }
            Index_Free(ids);
            found += list.size();
        }
    }
    benchmark::DoNotOptimize(found);
    state.counters["found_per_drive"] = double(found) / double(state.iterations());
}

void Rebuild_ours(benchmark::State& state)
{
    WarningsFixture& f = fixture();
    const std::string database = f.root + "/Applications/Data/db/warns.qwi";
    for (auto _ : state) {
        // Removing the last result and constructing an empty database stay off the clock, so each
        // pass compiles the source from scratch.
        state.PauseTiming();
        std::remove(database.c_str());
        RoadWarningDatabase db;
        state.ResumeTiming();
        if (!db.rebuild(f.dataFolder, {f.sourceFolder}) || db.recordCount() != kWarnings)
            state.SkipWithError("rebuild failed");
    }
    state.counters["lines"] = kWarnings;
}

}  // namespace

BENCHMARK(FindNear_ours)->Name("FindNear/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(FindNear_libspatialindex)->Name("FindNear/libspatialindex")->Unit(benchmark::kMillisecond);
BENCHMARK(Rebuild_ours)->Name("Rebuild/ours")->Unit(benchmark::kMillisecond)->Iterations(5);
