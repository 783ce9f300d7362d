// The painter's and the router's reading of traffic jams through the online layers, against
// the jam store read directly, over the same 10^6 random element keys of one map with
// 2 x 10^5 stored codes:
// - CompositeView: OnlineDataLayer::elementState of the composite's view of the map (the
//   user-jam view, then the traffic-jam view over the service's current store);
// - MapView: the same through the traffic-jam service's view alone;
// the peer of both is DataCacheStore::elementLevel on a reference to the current store.
#include "os/io/DeviceRoot.h"
#include "os/io/FileSystem.h"
#include "services/cache/StoreCounter.h"
#include "services/jams/JamsService.h"
#include "services/jams/OnlineDataComposite.h"
#include "services/jams/RoadEventsLayer.h"

#include "support/JamsDoubles.h"
#include "support/SessionDoubles.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

constexpr uint32_t kStored = 200000;
constexpr uint32_t kLookups = 1000000;

struct LayersFixture {
    LayersFixture()
    {
        char folder[] = "/tmp/kestrun-bench-layers-XXXXXX";
        if (!::mkdtemp(folder))
            std::abort();
        root = folder;
        if (!os::setDeviceRoot(root))
            std::abort();
        std::filesystem::create_directories(root + "/cache");
        session = new sessiontest::TestSession(nullptr, 0, port);
        service = new jams::JamsService(os::Path(u"\\cache"), counter, *session, host, clock);
        userJams = new jams::RoadEventsLayer(host, clock);
        composite = new jams::OnlineDataComposite(false);
        composite->add(userJams);
        composite->add(service);

        std::mt19937 random(5);
        std::unordered_set<uint32_t> seen;
        cache::DataCacheStore* pending = service->jamData().beginUpdate();
        cache::MapJamData* map = pending->addItem(0);
        map->setThresholds(8, 16, 24);
        std::vector<uint32_t> ids;
        while (ids.size() < kStored) {
            const uint32_t id = random() & 0x3FFFFFF;
            if (seen.insert(id).second) {
                ids.push_back(id);
                map->setCode(id, uint8_t(1 + random() % 32));
            }
        }
        pending->modified = true;
        service->jamData().commit();
        // Half the lookups find a code.
        for (uint32_t i = 0; i < kLookups; ++i)
            lookups.push_back(i % 2 ? ids[random() % kStored] : random() & 0x3FFFFFF);
        service->start();
        compositeView = composite->forMap(0);
        mapView = service->forMap(0);
    }
    ~LayersFixture()
    {
        delete compositeView;
        delete mapView;
        service->stop();
        delete composite;
        delete userJams;
        delete service;
        session->stop();
        delete session;
        os::setDeviceRoot("");
        std::filesystem::remove_all(root);
    }

    std::string root;
    sessiontest::PumpedPort port;
    sessiontest::TestSession* session = nullptr;
    jamstest::MovableClock clock;
    cache::StoreCounter counter;
    jamstest::FakeHost host;
    jams::JamsService* service = nullptr;
    jams::RoadEventsLayer* userJams = nullptr;
    jams::OnlineDataComposite* composite = nullptr;
    OnlineDataLayer* compositeView = nullptr;
    OnlineDataLayer* mapView = nullptr;
    std::vector<uint32_t> lookups;
};

LayersFixture& fixture()
{
    static LayersFixture f;
    return f;
}

void runLayer(benchmark::State& state, OnlineDataLayer* layer)
{
    LayersFixture& f = fixture();
    for (auto _ : state) {
        uint32_t hits = 0;
        for (uint32_t key : f.lookups) {
            uint32_t level = 3;
            uint32_t first = 0;
            uint32_t second = 0;
            hits += layer->elementState(key, level, first, second) != OnlineDataLayer::stateNone;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void runStore(benchmark::State& state)
{
    LayersFixture& f = fixture();
    for (auto _ : state) {
        uint32_t hits = 0;
        for (uint32_t key : f.lookups) {
            // Each read takes its reference to the current store, as the views do.
            os::SharedRef<cache::DataCacheStore> store = f.service->jamData().acquire();
            uint8_t level = 3;
            uint32_t numerator = 0;
            uint32_t denominator = 0;
            hits += store->elementLevel(0, key, level, numerator, denominator) != 1;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void BM_CompositeView_ours(benchmark::State& state) { runLayer(state, fixture().compositeView); }
void BM_CompositeView_store(benchmark::State& state) { runStore(state); }
void BM_MapView_ours(benchmark::State& state) { runLayer(state, fixture().mapView); }
void BM_MapView_store(benchmark::State& state) { runStore(state); }

}

BENCHMARK(BM_CompositeView_ours)->Name("CompositeView/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompositeView_store)->Name("CompositeView/store")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapView_ours)->Name("MapView/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapView_store)->Name("MapView/store")->Unit(benchmark::kMillisecond);
