// The waypoints screen's list rebuilt per typed key over 10,000 waypoints: the word-start
// filter with its hints, the rounded distance of each listed waypoint from the map's centre
// and the sort by it (WaypointListModel::setPattern), against a plain std::sort of the same
// waypoints by the same great-circle distance with no filter. Each iteration types one key
// of "s", "st", "sta", "stat" in turn, so the time per iteration is the time per key.
#include "exchange/WaypointStore.h"
#include "map/common/CharPattern.h"
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapUnits.h"
#include "render/view/MapView.h"
#include "screens/places/WaypointListModel.h"
#include "skin/images/ImageCache.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWaypoints = 10000;
const char16_t* const kTyped[] = {u"s", u"st", u"sta", u"stat"};

// 10,000 waypoints within about 50 km of the centre, named from a few common words so that
// every key leaves a share of them listed.
void fillStore(WaypointStore& store)
{
    static const char* const words[] = {"Station", "Old", "Mill", "Stadium", "Home", "Bridge",
                                        "Stable",  "Farm", "Lake", "Street",  "Camp", "Tower"};
    std::mt19937 random(42);
    std::uniform_int_distribution<int> word(0, int(std::size(words)) - 1);
    std::uniform_real_distribution<double> offset(-0.5, 0.5);
    for (int i = 0; i < kWaypoints; ++i) {
        const std::string name = std::string(words[word(random)]) + " " + words[word(random)] + " " +
                                 std::to_string(i);
        const std::u16string wide(name.begin(), name.end());
        const gfx::Point at{degreesToMapUnits(13.4 + offset(random)), degreesToMapUnits(52.5 + offset(random))};
        store.create(at, os::DateTime(), 0.0f, false, wide.c_str(), u"", true);
    }
}

class StoreScope {
public:
    StoreScope()
    {
        WaypointStore::instance().clear();
        fillStore(WaypointStore::instance());
        globalMapView().centerX = degreesToMapUnits(13.4);
        globalMapView().centerY = degreesToMapUnits(52.5);
    }
    ~StoreScope() { WaypointStore::instance().clear(); }
};

void WaypointListPerKey_ours(benchmark::State& state)
{
    StoreScope scope;
    ImageCache cache;
    places::WaypointListModel model(cache, WaypointStore::instance());
    size_t key = 0;
    for (auto _ : state) {
        model.setPattern(CharPattern(os::String(kTyped[key++ % std::size(kTyped)])));
        benchmark::DoNotOptimize(model.itemCount());
    }
    state.counters["rows"] = double(model.itemCount());
}

void WaypointListPerKey_stdsort(benchmark::State& state)
{
    StoreScope scope;
    const gfx::Point centre{globalMapView().centerX, globalMapView().centerY};
    std::vector<std::pair<int32_t, Waypoint*>> rows;
    for (auto _ : state) {
        rows.clear();
        for (Waypoint* w = WaypointStore::instance().first(); w; w = w->next)
            rows.emplace_back(int32_t(greatCircleDistance(centre, w->position) + 0.5f), w);
        std::sort(rows.begin(), rows.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        benchmark::DoNotOptimize(rows.data());
    }
}

}  // namespace

BENCHMARK(WaypointListPerKey_ours)->Name("WaypointListPerKey/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(WaypointListPerKey_stdsort)->Name("WaypointListPerKey/stdsort")->Unit(benchmark::kMicrosecond);
