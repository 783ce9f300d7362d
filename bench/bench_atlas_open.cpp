// Opening a 62-map atlas (its index only) against opening its 62 maps one by one through
// the registry; and Atlas::mapAt of an active (pinned) map against indexing a plain vector.
// The maps are the atlas tests' maps, written to a temporary device root.
#include "IndexFixtureWriter.h"
#include "atlas/FakeMap.h"

#include "map/MapFormatRegistry.h"
#include "map/atlas/Atlas.h"
#include "map/atlas/AtlasFormats.h"
#include "map/atlas/ComponentMapCache.h"
#include "os/io/CachedFile.h"
#include "os/io/DeviceRoot.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMaps = 62;

std::string mapName(uint32_t k)
{
    char name[32];
    std::snprintf(name, sizeof name, "map%02u.qm2", k);
    return name;
}

os::String devicePath(const std::string& name)
{
    const std::string path = "\\" + name;
    return os::String(std::u16string(path.begin(), path.end()).c_str());
}

// The device root with the index and its maps, made once.
struct Folder {
    Folder()
    {
        char pattern[] = "/tmp/kestrun-bench-atlas-XXXXXX";
        root = ::mkdtemp(pattern);
        os::setDeviceRoot(root);
        MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
        MapFormatRegistry::addRegistrationCallback(&registerFakeMapFormat);
        mapwriter::IndexScene scene;
        for (uint32_t k = 0; k < kMaps; ++k) {
            mapwriter::FakeMapScene f;
            f.dataStamp = 0x1000 + k;
            f.maxX2 = 1000;
            f.maxY2 = 1000;
            write(mapName(k), mapwriter::buildFakeMap(f));
            mapwriter::IndexMapScene m;
            const std::string name = mapName(k);
            m.name = std::u16string(name.begin(), name.end());
            m.dataStamp = f.dataStamp;
            scene.maps.push_back(m);
            scene.mapLanguages.push_back({1033});
            scene.defaultLanguages.push_back(1033);
        }
        scene.textLanguages = {1033};
        scene.textRows = {{u"Bench atlas"}};
        write("Index.qti", mapwriter::buildIndex(scene));
    }
    ~Folder()
    {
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
};

Folder& folder()
{
    static Folder made;
    return made;
}

Map* openPath(const os::String& path)
{
    return MapFormatRegistry::openMap(new os::CachedFile(path), MapLocation(path, 0, nullptr), 0xFFFF, 1033);
}

void AtlasOpen_ours(benchmark::State& state)
{
    folder();
    const os::String index = devicePath("Index.qti");
    for (auto _ : state) {
        std::unique_ptr<Map> atlas(openPath(index));
        benchmark::DoNotOptimize(atlas.get());
    }
}
BENCHMARK(AtlasOpen_ours)->Name("AtlasOpen/ours")->Unit(benchmark::kMicrosecond);

void AtlasOpen_maps(benchmark::State& state)
{
    folder();
    std::vector<os::String> paths;
    for (uint32_t k = 0; k < kMaps; ++k)
        paths.push_back(devicePath(mapName(k)));
    for (auto _ : state) {
        for (const os::String& path : paths) {
            std::unique_ptr<Map> map(openPath(path));
            benchmark::DoNotOptimize(map.get());
        }
    }
}
BENCHMARK(AtlasOpen_maps)->Name("AtlasOpen/maps")->Unit(benchmark::kMicrosecond);

// The timed loop apart from the atlas's owner, so that the loop holds what the peer's does
// (the map index, the object it asks) and not also the owner for its deletion: with both,
// the compiler kept the index in memory across the calls into the map.
[[gnu::noinline]] void runMapAt(benchmark::State& state, Atlas& atlas)
{
    uint32_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(atlas.mapAt(k, 0, true, false, nullptr, 0xFFFF));
        k = k + 1 == kMaps ? 0 : k + 1;
    }
}

void MapAt_ours(benchmark::State& state)
{
    folder();
    std::unique_ptr<Map> map(openPath(devicePath("Index.qti")));
    auto* atlas = dynamic_cast<Atlas*>(map.get());
    for (uint32_t k = 0; k < kMaps; ++k)
        atlas->map(k, ComponentMapState::pinSecond);
    runMapAt(state, *atlas);
}
BENCHMARK(MapAt_ours)->Name("MapAt/ours");

void MapAt_vector(benchmark::State& state)
{
    std::vector<std::unique_ptr<FakeMap>> maps;
    for (uint32_t k = 0; k < kMaps; ++k)
        maps.push_back(std::make_unique<FakeMap>(MapLocation()));
    uint32_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(maps[k].get());
        k = k + 1 == kMaps ? 0 : k + 1;
    }
}
BENCHMARK(MapAt_vector)->Name("MapAt/vector");

// The work mapAt must do on every call that the plain index does not, alone: the use count
// and pin of the map's state, the map's own loadSections (a virtual call) and the end of
// the use with its deferred-close test, through the same inline ComponentMapState members
// mapAt calls, on open maps with the second pin as ours. What is left between this and
// ours is the atlas's range and open checks and the call itself.
void MapAt_requiredAlone(benchmark::State& state)
{
    std::vector<std::unique_ptr<FakeMap>> owned;
    std::vector<Map*> maps;
    std::vector<ComponentMapState> states(kMaps);
    for (uint32_t k = 0; k < kMaps; ++k) {
        owned.push_back(std::make_unique<FakeMap>(MapLocation()));
        maps.push_back(owned.back().get());
        states[k].isOpen = 1;
        states[k].flags |= ComponentMapState::flagSecondPin;
    }
    // The states escape, as the atlas's do: the compiler may not drop the use count's
    // increment and decrement around the virtual call. The maps are held as the atlas holds
    // them, of a type the compiler does not see: with the maps it made in view, it would
    // test for their class and write loadSections in place instead of calling it.
    benchmark::DoNotOptimize(states.data());
    benchmark::DoNotOptimize(maps.data());
    uint32_t k = 0;
    for (auto _ : state) {
        Map* map = maps[k];
        ComponentMapState& s = states[k];
        ++s.useCount;
        s.addPins(0);
        map->loadSections(0xFFFF);
        s.endUse();
        benchmark::DoNotOptimize(map);
        k = k + 1 == kMaps ? 0 : k + 1;
    }
}
BENCHMARK(MapAt_requiredAlone)->Name("MapAt/required_alone");

// The same work held as the atlas holds it: the arrays behind an object the virtual call
// may change (so their bases and count are read again after every call), the range and
// open checks, the use count, pin and loadSections, and the end of the use with its
// deferred-close test. What is left between this and ours is the call into the atlas.
void MapAt_heldArrays(benchmark::State& state)
{
    struct Held {
        uint32_t count = 0;
        std::unique_ptr<Map*[]> maps;
        std::unique_ptr<ComponentMapState[]> states;
    };
    std::vector<std::unique_ptr<FakeMap>> owned;
    auto held = std::make_unique<Held>();
    held->count = kMaps;
    held->maps.reset(new Map*[kMaps]);
    held->states.reset(new ComponentMapState[kMaps]);
    for (uint32_t k = 0; k < kMaps; ++k) {
        owned.push_back(std::make_unique<FakeMap>(MapLocation()));
        held->maps[k] = owned.back().get();
        held->states[k].isOpen = 1;
        held->states[k].flags |= ComponentMapState::flagSecondPin;
    }
    benchmark::DoNotOptimize(held.get());
    uint32_t k = 0;
    for (auto _ : state) {
        Map* found = nullptr;
        if (k < held->count) {
            if (Map* map = held->maps[k]) {
                ComponentMapState& s = held->states[k];
                ++s.useCount;
                s.addPins(0);
                map->loadSections(0xFFFF);
                s.endUse();
                found = map;
            }
        }
        benchmark::DoNotOptimize(found);
        k = k + 1 == kMaps ? 0 : k + 1;
    }
}
BENCHMARK(MapAt_heldArrays)->Name("MapAt/vector_held_arrays");

}
