// The atlas draw pass choosing among 62 component maps (31 detail maps at two levels, 31
// overview maps with coverage polygons) at 480 x 800 and 1920 x 1080 with 32-pixel cells,
// against cairo filling the same rectangles and coverage polygons on an image surface of
// the raster size. The whole pass is timed; the component maps draw nothing of their own
// and the painter has no screen canvas.
#include "IndexFixtureWriter.h"
#include "RecordingPainter.h"
#include "atlas/FakeMap.h"

#include "gfx/Canvas.h"
#include "map/MapFormatRegistry.h"
#include "map/atlas/Atlas.h"
#include "map/atlas/AtlasFormats.h"
#include "os/io/CachedFile.h"
#include "os/io/DeviceRoot.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Both benchmarks take their shapes from one lazily built folder, so the atlas and cairo work on
// the same geometry. benchMaps lays out the rectangles and stars, and Folder writes them out as
// map files and an index and opens that index as an atlas. DrawSelection_ours runs the atlas pass
// through a painter sized by the benchmark arguments, while DrawSelection_cairo projects the same
// shapes onto a small image with one pixel per cell. The device root and the map formats must be
// set up before the index is opened.
constexpr uint32_t kMaps = 62;
constexpr int32_t kUnitsPerPixel = 10;

struct BenchMap {
    gfx::Rect rect;
    std::vector<std::pair<int32_t, int32_t>> polygon;
    bool overview = false;
};

// The file on disk and its index entry both take their name from here, so the two agree; 3 gives
// "map03.qm2".
std::string mapName(uint32_t k)
{
    char name[32];
    std::snprintf(name, sizeof name, "map%02u.qm2", k);
    return name;
}

// Maps around (0, 0) over the largest view: detail maps in a grid of tiles at two scale
// ranges, overview maps as star-shaped polygons.
std::vector<BenchMap> benchMaps()
{
    // The fixed seed, with a fixed order of draws, gives the same layout on every run.
    std::mt19937 random(62);
    std::vector<BenchMap> maps;
    for (uint32_t k = 0; k < kMaps; ++k) {
        BenchMap m;
        if (k < 31) {
            // Six tiles to a row: map 8 is in column 2 of row 1 and starts at (-3500, -3750).
            // Widths run from 3400 to 5399 on a pitch of 3500, so many tiles overlap the next one.
            const int32_t x = int32_t(k % 6) * 3500 - 10500;
            const int32_t y = int32_t(k / 6) * 2500 - 6250;
            m.rect = {x, y, x + 3400 + int32_t(random() % 2000), y + 2400 + int32_t(random() % 1500)};
        } else {
            m.overview = true;
            const double cx = double(random() % 16000) - 8000;
            const double cy = double(random() % 9000) - 4500;
            // The bounds are grown from the emptied rectangle one vertex at a time, so they follow
            // the rounded points that are stored in the polygon.
            m.rect.setEmpty();
            for (int i = 0; i < 12; ++i) {
                const double a = i * 2 * M_PI / 12;
                // Vertices are 30 degrees apart and alternate between an outer radius of 6000 to
                // 6999 and an inner one of 2500 to 3499, which makes a concave star with six tips.
                const double r = (i % 2 ? 2500.0 : 6000.0) + double(random() % 1000);
                const std::pair<int32_t, int32_t> p{int32_t(cx + r * std::cos(a)), int32_t(cy + r * std::sin(a))};
                m.polygon.push_back(p);
                gfx::Rect::extend(m.rect, {p.first, p.second});
            }
        }
        maps.push_back(m);
    }
    return maps;
}

struct Folder {
    Folder()
        : maps(benchMaps())
    {
        char pattern[] = "/tmp/kestrun-bench-draw-XXXXXX";
        root = ::mkdtemp(pattern);
        os::setDeviceRoot(root);
        MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
        MapFormatRegistry::addRegistrationCallback(&registerFakeMapFormat);
        mapwriter::IndexScene scene;
        // The scene's bounds are in doubled coordinates, like every field ending in 2 here: 40000
        // stands for 20000 units. The farthest star tip is below 15000 units from the origin, so
        // all maps fit.
        scene.minX2 = scene.minY2 = -40000;
        scene.maxX2 = scene.maxY2 = 40000;
        for (uint32_t k = 0; k < kMaps; ++k) {
            const BenchMap& b = maps[k];
            mapwriter::FakeMapScene f;
            f.dataStamp = 0x1000 + k;
            // Rectangles are in plain units and the file holds doubled ones, so an edge at -3500
            // is written as -7000.
            f.minX2 = b.rect.minX * 2;
            f.minY2 = b.rect.minY * 2;
            f.maxX2 = b.rect.maxX * 2;
            f.maxY2 = b.rect.maxY * 2;
            write(mapName(k), mapwriter::buildFakeMap(f));
            mapwriter::IndexMapScene m;
            const std::string name = mapName(k);
            // Widening char by char is enough because the names are plain ASCII.
            m.name = std::u16string(name.begin(), name.end());
            // The index entry repeats the stamp and bounds written to the map file, so the two
            // describe the same map.
            m.dataStamp = f.dataStamp;
            m.minX2 = f.minX2;
            m.minY2 = f.minY2;
            m.maxX2 = f.maxX2;
            m.maxY2 = f.maxY2;
            if (b.overview) {
                // Only the overview maps carry a coverage polygon; the detail maps are described
                // by their bounds alone.
                m.flags = IndexMapEntry::flagOverviewOnly | IndexMapEntry::flagRoutingMap;
                m.coverageBits = 26;
                m.scaleMin = uint8_t(32 + k % 5);
                m.scaleMax = 60;
                m.coveragePolygons = {b.polygon};
            } else {
                m.scaleMin = 0;
                // The detail maps alternate between two upper limits: 24 for odd numbers, 27 for
                // even ones.
                m.scaleMax = uint8_t(k % 2 ? 24 : 27);
            }
            // The three lists run in parallel, one entry per map, so they must grow together.
            scene.maps.push_back(m);
            scene.mapLanguages.push_back({1033});
            scene.defaultLanguages.push_back(1033);
        }
        write("Index.qti", mapwriter::buildIndex(scene));
        const os::String path(u"\\Index.qti");
        std::unique_ptr<Map> map(
            MapFormatRegistry::openMap(new os::CachedFile(path), MapLocation(path, 0, nullptr), 0xFFFF, 1033));
        // Ownership moves only if the cast succeeds. Otherwise atlas stays null, the local pointer
        // deletes whatever was opened, and DrawSelection_ours reports an error instead of running.
        atlas.reset(dynamic_cast<Atlas*>(map.get()));
        if (atlas)
            map.release();
    }
    ~Folder()
    {
        // The atlas goes first, while its device root and files are still there. The removal takes
        // an error code so that a failure does not throw out of the destructor.
        atlas.reset();
        os::setDeviceRoot(std::string());
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream out(root + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::string root;
    std::vector<BenchMap> maps;
    std::unique_ptr<Atlas> atlas;
};

Folder& folder()
{
    // Built on the first call and shared by both benchmarks. They call this before their loops, so
    // the setup is not timed.
    static Folder made;
    return made;
}

// The test painter with no canvas of its own: the pass fills only its coverage rasters,
// not a screen.
class BenchPainter : public maptest::RecordingPainter {
public:
    BenchPainter(int32_t width, int32_t height)
    {
        flat.followViewport = true;
        flat.scale = 30;
        // The same scale as the cairo side uses: a 480 x 800 screen shows 4800 x 8000 units.
        flat.unitsPerPixel = kUnitsPerPixel;
        setScreenArea(width, height, 0);
    }
};

void DrawSelection_ours(benchmark::State& state)
{
    Folder& f = folder();
    if (!f.atlas) {
        state.SkipWithError("no atlas");
        return;
    }
    BenchPainter painter(int32_t(state.range(0)), int32_t(state.range(1)));
    for (auto _ : state) {
        // The painter is reused for all passes, so its lists are emptied each time and do not
        // carry over from one pass to the next.
        painter.calls.clear();
        painter.pools.clear();
        f.atlas->drawPass(painter, nullptr, 0);
        benchmark::DoNotOptimize(f.atlas->detailDrawList().data());
    }
    // The length of the list left by the last pass, reported beside the time to show how much was
    // selected.
    state.counters["drawn"] = double(f.atlas->detailDrawList().size());
}

void DrawSelection_cairo(benchmark::State& state)
{
    Folder& f = folder();
    const int32_t cell = 32;
    // One extra cell on each side: 480 x 800 becomes 544 x 864 pixels, or 17 x 27 cells. A height
    // of 1080 gives 1144 pixels, which the integer division cuts to 35 cells.
    const int32_t w = int32_t(state.range(0)) + 2 * cell;
    const int32_t h = int32_t(state.range(1)) + 2 * cell;
    const int32_t cw = w / cell;
    const int32_t ch = h / cell;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cw, ch);
    cairo_t* cr = cairo_create(surface);
    const double left = -double(w) * kUnitsPerPixel / 2;
    const double top = double(h) * kUnitsPerPixel / 2;
    // Maps units to cells with the origin in the middle. At 544 pixels left is -2720, so x = 0
    // gives 272 pixels and then cell 8.5. Scaling by cw / w stretches the view over the whole
    // raster even when the division above dropped a remainder.
    auto cellX = [&](double x) { return (x - left) / kUnitsPerPixel * cw / w; };
    // Map y grows upwards and cairo's y downwards, hence top - y; for the same reason a rectangle
    // starts at its maxY below.
    auto cellY = [&](double y) { return (top - y) / kUnitsPerPixel * ch / h; };
    for (auto _ : state) {
        // Every pass starts from a fully painted surface, so the clearing is part of the timed
        // work.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        uint32_t k = 0;
        for (const BenchMap& m : f.maps) {
            // The remainders by 7, 5 and 3 together repeat only after 105 maps, so each of the 62
            // has its own colour.
            cairo_set_source_rgb(cr, (k % 7) / 7.0, (k % 5) / 5.0, (k % 3) / 3.0);
            if (m.overview) {
                cairo_move_to(cr, cellX(m.polygon[0].first), cellY(m.polygon[0].second));
                for (size_t i = 1; i < m.polygon.size(); ++i)
                    cairo_line_to(cr, cellX(m.polygon[i].first), cellY(m.polygon[i].second));
                cairo_close_path(cr);
            } else {
                cairo_rectangle(cr, cellX(m.rect.minX), cellY(m.rect.maxY), cellX(m.rect.maxX) - cellX(m.rect.minX),
                    cellY(m.rect.minY) - cellY(m.rect.maxY));
            }
            // Filling also clears the current path, so the next map starts with an empty one.
            cairo_fill(cr);
            ++k;
        }
        // Cairo requires a flush before the pixels are accessed directly; it also completes any
        // drawing still pending.
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

BENCHMARK(DrawSelection_ours)->Name("DrawSelection/ours")->Args({480, 800})->Args({1920, 1080})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawSelection_cairo)->Name("DrawSelection/cairo")->Args({480, 800})->Args({1920, 1080})
    ->Unit(benchmark::kMicrosecond);

}
