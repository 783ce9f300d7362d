// A typed name filter on the point-of-interest results page, from the typed text to the
// refreshed list (the map query with the pattern, the first screenful of rows loaded, the
// panel's hints): 100,000 named amenities of two categories in an OSM file, written as a map
// by the map writer ("mapwriter osm") and indexed by "kestrun-atlas build", the atlas opened
// as the program opens it ("PoiTyped/ours", goal below 50 ms), against a Boost.Geometry
// rtree k-NN query over the same category's points, filtered by the same name test, for as
// many rows as ours loaded ("PoiTyped/boost_rtree"). The history page's list of 100
// remembered places, read from a history file the store wrote, scrolled a page per frame at
// 480 x 800 ("HistoryScroll/ours", goal p95 below 16 ms) beside a plain loop that draws the
// same rows from texts composed before the timing ("HistoryScroll/prefetched").

#include "map/Map.h"
#include "map/MapFormatRegistry.h"
#include "map/atlas/AtlasFormats.h"
#include "os/io/CachedFile.h"
#include "map/layered/ObjectTypeSet.h"
#include "render/view/MapUnits.h"
#include "screens/search/PoiResultsModel.h"
#include "screens/search/PoiSearchPages.h"
#include "gfx/Canvas.h"
#include "os/io/FileSystem.h"
#include "screens/search/HistoryPage.h"
#include "search/HistoryItem.h"
#include "search/HistoryStore.h"
#include "search/PoiTypeCatalogue.h"
#include "search/SearchIndexReader.h"
#include "skin/text/TextLayout.h"
#include "ui/DataFolders.h"
#include "support/NullDataFolders.h"
#include "support/NullPoiSearchServices.h"
#include "support/PageContextFixture.h"
#include "ui/lists/ListView.h"
#include "ui/lists/RowDrawing.h"
#include "ui/settings/Settings.h"

#include "BenchSkin.h"

#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BoostPoint = bg::model::point<int64_t, 2, bg::cs::cartesian>;
using BoostEntry = std::pair<BoostPoint, uint32_t>;
using BoostTree = bgi::rtree<BoostEntry, bgi::quadratic<16, 4>>;

constexpr uint32_t kPois = 100000;
const char16_t* const kWords[] = {u"Birch", u"Cedar", u"Maple", u"Bishop", u"Alder", u"Rowan", u"Beech", u"Aspen",
                                   u"Cherry", u"Mallow"};
// The typed texts, one letter and two, round and round.
const char16_t* const kTyped[] = {u"B", u"Bi", u"C", u"Ce", u"M", u"Ma", u"A", u"Al"};

int32_t degreesUnits(double degrees)
{
    return int32_t(std::llround(degrees * 1073741824.0 / 180.0));
}

// Whether a word of the name starts with the prefix, ignoring ASCII case: the filter the
// map's name search applies to a typed pattern.
bool wordStartsWith(const std::u16string& name, const std::u16string& prefix)
{
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (size_t start = 0; start < name.size();) {
        size_t i = 0;
        while (i < prefix.size() && start + i < name.size() && lower(name[start + i]) == lower(prefix[i]))
            ++i;
        if (i == prefix.size())
            return true;
        const size_t blank = name.find(u' ', start);
        if (blank == std::u16string::npos)
            return false;
        start = blank + 1;
    }
    return false;
}

class BenchServices : public test_support::NullPoiSearchServices {
public:
    Map* map() override { return theMap; }
    const PoiTypeCatalogue* catalogue() override { return theCatalogue; }
    search::PoiSearchCentre& centre() override { return searchCentre; }

    Map* theMap = nullptr;
    const PoiTypeCatalogue* theCatalogue = nullptr;
    search::PoiSearchCentre searchCentre;
};

// Runs a tool of the build; aborts the run when it fails.
void runTool(const std::string& command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::abort();
    }
}

struct PoiTown {
    PoiTown()
        : skin("poisearch")
    {
        const std::string maps = skin.folder + "/Maps";
        std::filesystem::create_directories(maps);
        std::vector<BoostEntry> fuelPoints;
        uint32_t seed = 4242;
        auto next = [&seed]() {
            seed = seed * 1103515245u + 12345u;
            return double((seed >> 8) & 0xFFFF) / 65535.0;
        };
        {
            std::ofstream osm(maps + "/pois.osm");
            osm << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm version=\"0.6\">\n";
            char line[256];
            for (uint32_t i = 0; i < kPois; ++i) {
                std::u16string name = kWords[i % 10];
                name += u' ';
                for (char c : std::to_string(i))
                    name += char16_t(c);
                names.push_back(name);
                const double lon = 13.20 + 0.40 * next();
                const double lat = 52.35 + 0.30 * next();
                const bool fuel = i % 4 == 0;
                std::snprintf(line, sizeof line,
                              "<node id=\"%u\" lat=\"%.7f\" lon=\"%.7f\"><tag k=\"amenity\" v=\"%s\"/>"
                              "<tag k=\"name\" v=\"%s\"/></node>\n",
                              i + 1, lat, lon, fuel ? "fuel" : "restaurant", std::string(name.begin(), name.end()).c_str());
                osm << line;
                if (fuel)
                    fuelPoints.emplace_back(BoostPoint(degreesUnits(lon), degreesUnits(lat)), i);
            }
            osm << "</osm>\n";
        }
        boost = BoostTree(fuelPoints.begin(), fuelPoints.end());
        // The map and the folder's atlas as the tools make them; the OSM file goes before
        // the index is built.
        runTool(std::string(KESTRUN_MAPWRITER_TOOL) + " osm '" + maps + "/Pois.qm2' '" + maps + "/pois.osm' version=19");
        std::filesystem::remove(maps + "/pois.osm");
        runTool(std::string(KESTRUN_ATLAS_TOOL) + " build '" + maps + "' >/dev/null");
        std::string index;
        for (const auto& e : std::filesystem::directory_iterator(maps))
            if (e.path().extension() == ".qti")
                index = e.path().filename().string();
        // As the program starts: the atlas formats and the reader of the maps' search indexes.
        MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
        SearchIndexReader::install();
        const std::u16string device = u"\\Maps\\" + std::u16string(index.begin(), index.end());
        const os::String path(device.c_str());
        map.reset(MapFormatRegistry::openMap(new os::CachedFile(path), MapLocation(path, 0, nullptr), 0xFFFF, 1033));
        if (!map || !map->hasTypeIndex())
            std::abort();
        catalogue = std::make_unique<PoiTypeCatalogue>(Settings::instance(), 28);
        catalogue->build();
        for (int32_t i = 0; i < PoiTypeCatalogue::rowCount; ++i)
            if (os::String(PoiTypeCatalogue::row(i)->name) == os::String(u"Gas stations")) {
                gasRow = i;
                break;
            }
        if (gasRow < 0)
            std::abort();
        services.theMap = map.get();
        services.theCatalogue = catalogue.get();
        centre = gfx::Point{degreesUnits(13.40), degreesUnits(52.50)};
        services.searchCentre.point = centre;
    }

    BenchSkin skin;
    std::vector<std::u16string> names;
    BoostTree boost;
    std::unique_ptr<Map> map;
    std::unique_ptr<PoiTypeCatalogue> catalogue;
    BenchServices services;
    gfx::Point centre;
    int32_t gasRow = -1;
};

PoiTown& town()
{
    static PoiTown instance;
    return instance;
}

// The rows each typed text loads on the page, for the peer to find as many.
std::vector<uint32_t>& loadedRows()
{
    static std::vector<uint32_t> rows(std::size(kTyped), 9);
    return rows;
}

void PoiTyped_ours(benchmark::State& state)
{
    PoiTown& t = town();
    test_support::PageContextFixture pages {t.skin.cache};
    search::PoiResultsPage page(pages.context(), t.services, t.gasRow, true, false);
    page.runSearch();
    size_t i = 0;
    uint64_t rows = 0;
    for (auto _ : state) {
        const size_t k = i++ % std::size(kTyped);
        page.panel().setTypedText(os::String(kTyped[k]));
        page.runSearch();
        loadedRows()[k] = std::max<uint32_t>(page.model().loadedCount(), 1);
        rows += page.model().loadedCount();
    }
    state.counters["rows"] = benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
}
BENCHMARK(PoiTyped_ours)->Name("PoiTyped/ours")->Unit(benchmark::kMillisecond);

void PoiTyped_boostRtree(benchmark::State& state)
{
    PoiTown& t = town();
    size_t i = 0;
    uint64_t sum = 0;
    std::vector<BoostEntry> found;
    for (auto _ : state) {
        const size_t k = i++ % std::size(kTyped);
        const std::u16string prefix = kTyped[k];
        found.clear();
        t.boost.query(bgi::nearest(BoostPoint(t.centre.x, t.centre.y), loadedRows()[k]) &&
                          bgi::satisfies([&](const BoostEntry& e) { return wordStartsWith(t.names[e.second], prefix); }),
                      std::back_inserter(found));
        for (const BoostEntry& e : found)
            sum += e.second;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(PoiTyped_boostRtree)->Name("PoiTyped/boost_rtree")->Unit(benchmark::kMillisecond);

// The history.

class GpsFolder : public NullDataFolders {
public:
    os::Path gpsDataFolder() override
    {
        // The benchmark's own root has no application folders: a folder at its top.
        const os::Path folder(os::String(u"\\GPS"));
        os::FileSystem::createDirectory(folder, true);
        return folder;
    }
};

struct RememberedTown {
    RememberedTown()
        : store(folders)
    {
        town();
        HistoryItemList list;
        for (uint32_t i = 0; i < HistoryStore::recentLimit; ++i) {
            std::u16string name = kWords[i % 10];
            name += u" Lane ";
            for (char c : std::to_string(i + 1))
                name += char16_t(c);
            list.append(os::OwnedPtr<HistoryItem>(new HistoryItem(os::String(name.c_str()), os::String(u"Kestrel"),
                gfx::Point{degreesUnits(13.4 + 0.001 * i), degreesUnits(52.5)}, HistoryItem::noScale, 5,
                uint16_t(0x2A00 + i % 16))));
        }
        if (!store.saveList(list, false))
            std::abort();
    }
    GpsFolder folders;
    HistoryStore store;
};

RememberedTown& remembered()
{
    static RememberedTown instance;
    return instance;
}

void reportFrames(benchmark::State& state, std::vector<double>& frames)
{
    if (frames.empty())
        return;
    std::sort(frames.begin(), frames.end());
    state.counters["median_ms"] = frames[frames.size() / 2];
    state.counters["p95_ms"] = frames[std::min(frames.size() - 1, frames.size() * 95 / 100)];
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The canvas lines that hold more than one colour: how much of the frame was drawn.
double drawnLines(os::Canvas& canvas)
{
    int32_t lines = 0;
    for (int32_t y = 0; y < 800; ++y) {
        const uint32_t* row = canvas.row(y);
        lines += std::any_of(row, row + 480, [row](uint32_t p) { return p != row[0]; }) ? 1 : 0;
    }
    return double(lines);
}

void HistoryScroll_ours(benchmark::State& state)
{
    RememberedTown& r = remembered();
    ImageCache& cache = town().skin.cache;
    ui::Control root(nullptr, 5);
    root.setBounds({0, 0}, {480, 800});
    auto* model = new search::HistoryListModel(cache, &r.store, false);
    auto* list = new ui::ListView(&root, ui::ScrollViewContext{cache, nullptr, nullptr, true}, model, true, true);
    list->setBounds({0, 0}, {480, 800});
    list->layout();
    if (model->itemCount() != int32_t(HistoryStore::recentLimit))
        std::abort();
    os::Canvas canvas(os::format32, 480, 800);
    list->paint(canvas);
    std::vector<double> frames;
    int32_t pages = 0;
    const int32_t lastPage = model->itemCount() * model->rowHeight(0) / 800;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        list->scrollBy(800);
        list->paint(canvas);
        frames.push_back(millisecondsSince(start));
        if (++pages >= lastPage) {
            list->scrollTo(0);
            pages = 0;
        }
        benchmark::DoNotOptimize(canvas.row(400));
    }
    reportFrames(state, frames);
    state.counters["drawn_lines"] = drawnLines(canvas);
}
BENCHMARK(HistoryScroll_ours)->Name("HistoryScroll/ours")->Unit(benchmark::kMillisecond);

void HistoryScroll_prefetched(benchmark::State& state)
{
    RememberedTown& r = remembered();
    search::HistoryListModel model(town().skin.cache, &r.store, false);
    struct Row {
        os::String name, description, distance;
        uint16_t type;
    };
    std::vector<Row> rows;
    for (int32_t i = 0; i < model.itemCount(); ++i) {
        const HistoryItem* item = model.itemAt(i);
        rows.push_back({item->name, item->description, model.distanceText(i), item->type});
    }
    const int32_t height = model.rowHeight(0);
    TextLayout layout;
    os::Canvas canvas(os::format32, 480, 800);
    std::vector<double> frames;
    int64_t offset = 0;
    const int64_t end = int64_t(rows.size()) * height - 800;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        offset = offset + 800 > end ? 0 : offset + 800;
        canvas.fill(0xFFFFFFFF);
        for (int64_t row = offset / height; row < int64_t(rows.size()) && row * height - offset < 800; ++row) {
            const int32_t top = int32_t(row * height - offset);
            gfx::Rect rect{0, top, 480, top + height};
            model.beginRows(int32_t(row));
            model.paintRowBackground(canvas, rect);
            model.endRows();
            const Row& shown = rows[size_t(row)];
            ui::drawTypeIconRow(canvas, rect, shown.type, shown.name, shown.description, shown.distance, layout,
                                model.rowBox(), 3);
        }
        frames.push_back(millisecondsSince(start));
        benchmark::DoNotOptimize(canvas.row(400));
    }
    reportFrames(state, frames);
    state.counters["drawn_lines"] = drawnLines(canvas);
}
BENCHMARK(HistoryScroll_prefetched)->Name("HistoryScroll/prefetched")->Unit(benchmark::kMillisecond);

}  // namespace
