// The atlas's address search below a country whose level index holds 100,000 or 1,000,000
// settlement names, typed one to three letters (every result of the keystroke), against a
// binary search (lower_bound) of a sorted std::vector of the same lower-cased names walking
// the prefix range (the floor: it finds the names matching at the start only). The atlas is
// built by createAtlas with the address indexer over one test map (the counter `build_s`
// gives that build's time, `first_ms` the keystroke before the timed ones, which at the
// first search of the index includes sorting its word starts); the goal is 5 ms a
// keystroke at 1,000,000 names. The vector does less than the keystroke must: it finds the
// names that start with the typed text, where the keystroke finds every word start, puts the
// records in their order with each one's first matching word start, tells each result's
// matched fragment and next letter (the keyboard's hints) and makes the rows a list shows
// first. "Prefix/vector_same_work" is the peer doing all of that with std containers over
// the same names (its sorted word starts made once, like the index's table).
//
// The address items live in one process-wide cache that keys them by map index, item number
// and level, not by atlas: the atlases of the two sizes would share their country item (and
// the second would search below the first one's data position). Each run starts from an
// empty cache and finds its country again.
#include "IndexFixtureWriter.h"
#include "map/atlas/FakeMap.h"

#include "map/MapFolderScan.h"
#include "map/MapFormatRegistry.h"
#include "map/atlas/Atlas.h"
#include "map/atlas/AtlasFormats.h"
#include "map/atlas/indexer/CreateAtlas.h"
#include "map/search/AddressItem.h"
#include "map/search/NameSearchContext.h"
#include "map/search/SearchResultList.h"
#include "os/io/DeviceRoot.h"
#include "os/io/CachedFile.h"
#include "os/io/Path.h"
#include "os/sys/Progress.h"
#include "search/AddressIndexBuilders.h"
#include "search/SearchIndexReader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <stdlib.h>

namespace {

const char16_t* const typedTexts[] = {u"k", u"ka", u"kar"};
// The rows an address list makes at once after a keystroke (a screenful and the next).
constexpr uint32_t shownRows = 20;

std::u16string randomName(std::mt19937& random)
{
    static const char16_t letters[] = u"abcdefghijklmnoprstuvwyz";
    std::u16string name;
    const uint32_t words = 1 + random() % 2;
    for (uint32_t w = 0; w < words; ++w) {
        if (w)
            name.push_back(u' ');
        const uint32_t n = 4 + random() % 6;
        for (uint32_t i = 0; i < n; ++i) {
            const char16_t c = letters[random() % 24];
            name.push_back(i == 0 ? char16_t(c - 32) : c);
        }
    }
    return name;
}

FakeMapContent::AddressEntry place(uint32_t id, uint32_t parent, const std::u16string& name, uint8_t kind)
{
    FakeMapContent::AddressEntry e;
    e.parent = parent;
    e.record.objectId = id;
    e.record.name = os::String(name.c_str(), uint32_t(name.size()));
    e.record.names.push_back({1033, e.record.name});
    e.record.flags = AddressObjectRecord::flagIndexable;
    e.record.area = {10, 10, 20, 20};
    e.record.point = {15, 15};
    e.record.kind = kind;
    e.position = 0x100 + id;
    return e;
}

// A fresh device root for the run's files.
struct BenchRoot {
    BenchRoot()
    {
        char pattern[] = "/tmp/bench_address_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        folder = made ? made : "/tmp";
        os::setDeviceRoot(folder);
    }
    ~BenchRoot() { std::filesystem::remove_all(folder); }
    std::string native(const std::string& name) const { return folder + "/" + name; }
    std::string folder;
};

BenchRoot& benchRoot()
{
    static BenchRoot root;
    return root;
}

struct PeerStart {
    uint32_t record = 0;
    uint32_t offset = 0;
};

struct AddressAtlas {
    std::unique_ptr<Map> map;
    Atlas* atlas = nullptr;
    std::vector<std::u16string> sorted;
    // The lower-cased names in their order (the records of the peer doing the keystroke's
    // whole work) and their word starts sorted by the text from each start on.
    std::vector<std::u16string> records;
    std::vector<PeerStart> starts;
    double buildSeconds = 0;
};

void registerOnce()
{
    static const bool done = [] {
        MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
        MapFormatRegistry::addRegistrationCallback(&registerFakeMapFormat);
        SearchIndexReader::install();
        AddressItemCache::instance().addUser();
        return true;
    }();
    (void)done;
}

AddressAtlas* makeAddressAtlas(uint32_t nameCount)
{
    {
        registerOnce();
        auto* a = new AddressAtlas;
        BenchRoot& root = benchRoot();
        const std::string folder = "bench" + std::to_string(nameCount);
        const std::u16string deviceFolder = u"\\" + std::u16string(folder.begin(), folder.end());
        std::mt19937 random(29);
        FakeMapContent content;
        content.addressItems[0].push_back(place(1, 0, u"Land", 0));
        content.addressItems[1].push_back(place(2, 1, u"Region", 20));
        content.addressItems[2].push_back(place(3, 2, u"District", 19));
        for (uint32_t i = 0; i < nameCount; ++i) {
            const std::u16string name = randomName(random);
            content.addressItems[3].push_back(place(4 + i, 3, name, 3));
            std::u16string lower = name;
            for (char16_t& c : lower)
                if (c >= u'A' && c <= u'Z')
                    c = char16_t(c + 32);
            a->sorted.push_back(lower);
        }
        std::sort(a->sorted.begin(), a->sorted.end());
        a->sorted.erase(std::unique(a->sorted.begin(), a->sorted.end()), a->sorted.end());
        a->records = a->sorted;
        for (uint32_t r = 0; r < a->records.size(); ++r) {
            const std::u16string& name = a->records[r];
            for (uint32_t at = 0; at < name.size(); ++at)
                if (at == 0 || name[at - 1] == u' ' || name[at - 1] == u'-')
                    a->starts.push_back({r, at});
        }
        const auto textOf = [a](const PeerStart& p) { return std::u16string_view(a->records[p.record]).substr(p.offset); };
        std::sort(a->starts.begin(), a->starts.end(), [&](const PeerStart& x, const PeerStart& y) {
            const int order = textOf(x).compare(textOf(y));
            return order != 0 ? order < 0 : x.record != y.record ? x.record < y.record : x.offset < y.offset;
        });
        a->sorted.erase(std::unique(a->sorted.begin(), a->sorted.end()), a->sorted.end());
        std::filesystem::create_directories(root.native(folder));
        mapwriter::FakeMapScene f;
        f.dataStamp = 0xB29 + nameCount;
        f.maxX2 = 1000;
        f.maxY2 = 1000;
        f.languages = {1033};
        FakeMap::setContent(f.dataStamp, content);
        const std::vector<uint8_t> bytes = mapwriter::buildFakeMap(f);
        std::ofstream(root.native(folder + "/m.qm2"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        MapFolderScan scan(os::Path(os::String(deviceFolder.c_str())));
        os::Progress progress(os::String(), os::String(), 0, 100, nullptr);
        // The merges' scratch files go beside the maps, inside the run's device root.
        SearchAddressIndexFactory builders{os::Path(os::String(deviceFolder.c_str()))};
        const auto started = std::chrono::steady_clock::now();
        createAtlas(scan, progress, nullptr, true, &builders);
        a->buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        for (const auto& e : std::filesystem::directory_iterator(root.native(folder))) {
            if (e.path().extension() != ".qti")
                continue;
            const std::string file = e.path().filename().string();
            const std::u16string device = deviceFolder + u"\\" + std::u16string(file.begin(), file.end());
            const os::String path(device.c_str());
            a->map.reset(MapFormatRegistry::openMap(new os::CachedFile(path), MapLocation(path, 0, nullptr), 0xFFFF, 0xFFFF));
        }
        a->atlas = dynamic_cast<Atlas*>(a->map.get());
        return a;
    }
}

// One atlas per name count, made on first use, each in its own folder of the run's root.
AddressAtlas& addressAtlas(uint32_t nameCount)
{
    static std::map<uint32_t, AddressAtlas*> made;
    AddressAtlas*& a = made[nameCount];
    if (!a)
        a = makeAddressAtlas(nameCount);
    return *a;
}

// The atlas's one country, from an emptied item cache.
AddressItem* countryOf(Atlas& atlas)
{
    AddressItemCache::instance().clear();
    SearchResultInfo info;
    std::unique_ptr<NameSearchContext> top(atlas.searchAddress(0, CharPattern(), info, nullptr, 0, 0));
    return top && top->levelCount() == 1 && !top->resultsAt(0).items().empty() ? top->resultsAt(0).items()[0] : nullptr;
}

// A keystroke: the search, its count and the rows made for the list (all of them when
// everyRow, as a list scrolled to its end would).
void runKeystrokes(benchmark::State& state, bool everyRow)
{
    AddressAtlas& a = addressAtlas(uint32_t(state.range(1)));
    AddressItem* country = a.atlas ? countryOf(*a.atlas) : nullptr;
    if (!country) {
        state.SkipWithError("no atlas");
        return;
    }
    const CharPattern pattern{os::String(typedTexts[state.range(0)])};
    // The first search of a level index sorts its word starts once; it is timed apart.
    {
        const auto started = std::chrono::steady_clock::now();
        SearchResultInfo info;
        std::unique_ptr<NameSearchContext> context(a.atlas->searchAddress(0, pattern, info, country, 3, 3));
        state.counters["first_ms"] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    }
    size_t found = 0;
    for (auto _ : state) {
        SearchResultInfo info;
        std::unique_ptr<NameSearchContext> context(a.atlas->searchAddress(0, pattern, info, country, 3, 3));
        // A keystroke counts the results and makes the rows a list shows first.
        found = context && context->levelCount() ? context->resultsAt(0).itemCount() : 0;
        const size_t rows = everyRow ? found : std::min<size_t>(found, shownRows);
        for (uint32_t row = 0; row < rows; ++row)
            benchmark::DoNotOptimize(context->resultsAt(0).itemAt(row));
        benchmark::DoNotOptimize(found);
    }
    state.counters["results"] = double(found);
    state.counters["build_s"] = a.buildSeconds;
}

void Prefix_ours(benchmark::State& state) { runKeystrokes(state, false); }

// What making every row of the keystroke costs on top (no peer: the vector makes no rows).
void PrefixEveryRow_ours(benchmark::State& state) { runKeystrokes(state, true); }

void Prefix_vector(benchmark::State& state)
{
    AddressAtlas& a = addressAtlas(uint32_t(state.range(1)));
    const std::u16string typed = typedTexts[state.range(0)];
    size_t found = 0;
    for (auto _ : state) {
        std::vector<const std::u16string*> results;
        for (auto it = std::lower_bound(a.sorted.begin(), a.sorted.end(), typed);
             it != a.sorted.end() && it->compare(0, typed.size(), typed) == 0; ++it)
            results.push_back(&*it);
        found = results.size();
        benchmark::DoNotOptimize(results.data());
    }
    state.counters["results"] = double(found);
}


// The keystroke's whole work in std containers: the typed prefix's range of the sorted word
// starts, the matches in record order with each record's first matching start, the start
// matches and the word matches apart, a fragment (a view of the matched text) and the next
// letter per result, and the rows a list shows first made (the name copied with its
// record).
struct PeerRow {
    std::u16string name;
    uint32_t record = 0;
    uint32_t offset = 0;
};

void Prefix_vectorSameWork(benchmark::State& state)
{
    AddressAtlas& a = addressAtlas(uint32_t(state.range(1)));
    const std::u16string typed = typedTexts[state.range(0)];
    const auto textOf = [&](const PeerStart& p) { return std::u16string_view(a.records[p.record]).substr(p.offset); };
    size_t found = 0;
    for (auto _ : state) {
        const auto from = std::lower_bound(a.starts.begin(), a.starts.end(), typed,
            [&](const PeerStart& p, const std::u16string& t) { return textOf(p).compare(0, t.size(), t) < 0; });
        const auto to = std::upper_bound(from, a.starts.end(), typed,
            [&](const std::u16string& t, const PeerStart& p) { return textOf(p).compare(0, t.size(), t) > 0; });
        std::vector<PeerStart> matches(from, to);
        std::sort(matches.begin(), matches.end(), [](const PeerStart& x, const PeerStart& y) {
            return x.record != y.record ? x.record < y.record : x.offset < y.offset;
        });
        matches.erase(std::unique(matches.begin(), matches.end(),
                          [](const PeerStart& x, const PeerStart& y) { return x.record == y.record; }),
            matches.end());
        std::vector<std::u16string_view> fragments;
        std::vector<char16_t> next;
        std::vector<uint32_t> sides[2];
        fragments.reserve(matches.size());
        next.reserve(matches.size());
        for (uint32_t i = 0; i < matches.size(); ++i) {
            const std::u16string_view name = a.records[matches[i].record];
            const size_t end = std::min(matches[i].offset + typed.size(), name.size());
            fragments.push_back(name.substr(matches[i].offset, end - matches[i].offset));
            if (end < name.size())
                next.push_back(name[end]);
            sides[matches[i].offset == 0 ? 0 : 1].push_back(i);
        }
        std::vector<PeerRow> rows;
        for (uint32_t i = 0; i < sides[0].size() && rows.size() < shownRows; ++i) {
            const PeerStart& m = matches[sides[0][i]];
            rows.push_back({a.records[m.record], m.record, m.offset});
        }
        found = sides[0].size();
        benchmark::DoNotOptimize(rows.data());
        benchmark::DoNotOptimize(fragments.data());
        benchmark::DoNotOptimize(next.data());
    }
    state.counters["results"] = double(found);
}

}

// Arguments: letters typed less one, names in the level index.
BENCHMARK(Prefix_ours)->Name("Prefix/ours")->ArgsProduct({{0, 1, 2}, {100000, 1000000}})->Unit(benchmark::kMillisecond);
BENCHMARK(PrefixEveryRow_ours)
    ->Name("PrefixEveryRow/ours")
    ->ArgsProduct({{0, 1, 2}, {100000, 1000000}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Prefix_vector)->Name("Prefix/vector")->ArgsProduct({{0, 1, 2}, {100000, 1000000}})->Unit(benchmark::kMillisecond);
BENCHMARK(Prefix_vectorSameWork)
    ->Name("Prefix/vector_same_work")
    ->ArgsProduct({{0, 1, 2}, {100000, 1000000}})
    ->Unit(benchmark::kMillisecond);
