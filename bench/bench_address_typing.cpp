// A typed letter in the address search to the refreshed level list: the atlas's level
// search below the country, the next-letter hints normalised and the first screenful of
// rows read from the result iterator (what the level panel does per key), over 100,000 names
// of an atlas indexed by createAtlas from one map written by the map writer; against an
// SQLite FTS5 prefix query over the same names taking the same screenful (the peer finds
// word starts as well, but gives no hints). Goal: 50 ms a letter.
//
// Remembering a place: HistoryStore::add on a full history and favourites file (100 recent
// entries, 1,000 frequent ones, written through the atomic replace) against one SQLite
// insert into a WAL-journalled table of the same entries (synchronous FULL). Both sides run
// twice, timed by the clock: argument 0 in a folder on the disk, where the atomic replace's
// two syncs (the new file, then its folder after the rename) and the insert's one sync of
// its log are waited for; argument 1 in a folder in memory (/dev/shm), where no sync waits,
// so that ours is measured without the replace's syncs and the insert without its own.
// The store must read, check and write the whole file on every remember, which the insert
// does not: that work is measured alone (required_alone).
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
#include "os/io/CachedFile.h"
#include "os/io/CrcFileWriter.h"
#include "os/io/CrcReadStream.h"
#include "os/io/OutputStream.h"
#include "os/io/DeviceRoot.h"
#include "os/io/FileSystem.h"
#include "os/io/Path.h"
#include "os/sys/Progress.h"
#include "screens/search/AddressLists.h"
#include "search/AddressIndexBuilders.h"
#include "search/HistoryItem.h"
#include "search/HistoryStore.h"
#include "search/SearchIndexReader.h"
#include "ui/DataFolders.h"
#include "support/NullDataFolders.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

constexpr uint32_t nameCount = 100000;
// Rows of the first screenful at 480 x 800.
constexpr uint32_t screenRows = 11;
const char16_t* const typedTexts[] = {u"k", u"ka", u"kar"};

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

std::string utf8Of(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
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

struct Fixture {
    Fixture()
    {
        char pattern[] = "/tmp/bench_address_typing_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        folder = made ? made : "/tmp";
        os::setDeviceRoot(folder);
        MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
        MapFormatRegistry::addRegistrationCallback(&registerFakeMapFormat);
        SearchIndexReader::install();
        AddressItemCache::instance().addUser();

        std::mt19937 random(29);
        FakeMapContent content;
        content.addressItems[0].push_back(place(1, 0, u"Land", 0));
        content.addressItems[1].push_back(place(2, 1, u"Region", 20));
        content.addressItems[2].push_back(place(3, 2, u"District", 19));
        for (uint32_t i = 0; i < nameCount; ++i) {
            names.push_back(randomName(random));
            content.addressItems[3].push_back(place(4 + i, 3, names.back(), 3));
        }
        std::filesystem::create_directories(folder + "/maps");
        mapwriter::FakeMapScene f;
        f.dataStamp = 0xADD5;
        f.maxX2 = 1000;
        f.maxY2 = 1000;
        f.languages = {1033};
        FakeMap::setContent(f.dataStamp, content);
        const std::vector<uint8_t> bytes = mapwriter::buildFakeMap(f);
        std::ofstream(folder + "/maps/m.qm2", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const os::Path maps(os::String(u"\\maps"));
        MapFolderScan scan(maps);
        os::Progress progress(os::String(), os::String(), 0, 100, nullptr);
        SearchAddressIndexFactory builders{maps};
        createAtlas(scan, progress, nullptr, true, &builders);
        for (const auto& e : std::filesystem::directory_iterator(folder + "/maps")) {
            if (e.path().extension() != ".qti")
                continue;
            const std::string file = e.path().filename().string();
            const std::u16string device = u"\\maps\\" + std::u16string(file.begin(), file.end());
            const os::String path(device.c_str());
            map.reset(MapFormatRegistry::openMap(new os::CachedFile(path), MapLocation(path, 0, nullptr), 0xFFFF,
                                                 0xFFFF));
        }
        if (map) {
            SearchResultInfo info;
            std::unique_ptr<NameSearchContext> top(map->searchAddress(0, CharPattern(), info, nullptr, 0, 0));
            if (top && top->levelCount() == 1 && !top->resultsAt(0).items().empty())
                country = top->resultsAt(0).items()[0];
        }

        sqlite3_open(":memory:", &db);
        sqlite3_exec(db, "CREATE VIRTUAL TABLE names USING fts5(name)", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO names(name) VALUES (?)", -1, &insert, nullptr);
        for (const std::u16string& n : names) {
            const std::string text = utf8Of(n);
            sqlite3_bind_text(insert, 1, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    ~Fixture()
    {
        sqlite3_close(db);
        std::filesystem::remove_all(folder);
    }

    std::string folder;
    std::vector<std::u16string> names;
    std::unique_ptr<Map> map;
    AddressItem* country = nullptr;
    sqlite3* db = nullptr;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void Typing_ours(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.country) {
        state.SkipWithError("no atlas");
        return;
    }
    const CharPattern pattern{os::String(typedTexts[state.range(0)])};
    // The first search of the level index sorts its word starts once; not timed.
    {
        SearchResultInfo info;
        std::unique_ptr<NameSearchContext> warm(f.map->searchAddress(1, pattern, info, f.country, 3, 3));
    }
    uint32_t rows = 0;
    size_t hints = 0;
    for (auto _ : state) {
        SearchResultInfo info;
        search::AddressItemLoader loader;
        NameSearchContext* found = f.map->searchAddress(1, pattern, info, f.country, 3, 3);
        loader.setSource(os::OwnedPtr<SearchResultIterator>(found ? new search::LevelResultIterator(found) : nullptr),
                         screenRows);
        info.normalise();
        rows = loader.loadedCount();
        hints = info.nextCharacters.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = rows;
    state.counters["hints"] = double(hints);
}

void Typing_fts5(benchmark::State& state)
{
    Fixture& f = fixture();
    const std::string typed = utf8Of(typedTexts[state.range(0)]) + "*";
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(f.db, "SELECT name FROM names WHERE names MATCH ? LIMIT ?", -1, &query, nullptr);
    uint32_t rows = 0;
    for (auto _ : state) {
        sqlite3_bind_text(query, 1, typed.c_str(), int(typed.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(query, 2, int(screenRows + 1));
        rows = 0;
        while (sqlite3_step(query) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(query, 0));
            ++rows;
        }
        sqlite3_reset(query);
    }
    sqlite3_finalize(query);
    state.counters["rows"] = rows;
}

class BenchFolders : public NullDataFolders {
public:
    os::Path gpsDataFolder() override { return os::Path(os::String(u"\\GPS")); }
};

HistoryItem entry(uint32_t i)
{
    const std::u16string name = u"Place " + std::u16string(1, char16_t(u'A' + i % 26)) +
                                std::u16string(1, char16_t(u'a' + (i / 26) % 26)) +
                                std::u16string(1, char16_t(u'a' + (i / 676) % 26));
    HistoryItem item(os::String(name.c_str()), os::String(u"Kest, Kestland"),
                     gfx::Point{int32_t(1000 + i), int32_t(2000 + i)}, 5, 5, 0x900);
    // Used now, in UTC, as the remember operations set it.
    item.lastUse = os::DateTime::now(true);
    return item;
}

// The remembering cases need no atlas: a folder of their own, so that they run without the
// typing fixture's index build.
struct HistoryFolder {
    explicit HistoryFolder(const char* parent)
    {
        std::string pattern = std::string(parent) + "/bench_history_XXXXXX";
        const char* made = ::mkdtemp(pattern.data());
        if (!made)
            std::abort();
        folder = made;
        std::filesystem::create_directories(folder + "/GPS");
        // The application's data folder, as an installed device holds it: without it every
        // path is resolved after a fresh search for the folder.
        const os::String id = os::FileSystem::builtInApplicationId(0);
        std::filesystem::create_directories(folder + "/Applications/Data/" +
                                            utf8Of(std::u16string(id.c_str(), id.length())) +
                                            "/Data/IsolatedStore");
    }
    ~HistoryFolder() { std::filesystem::remove_all(folder); }
    std::string folder;
};

// Argument 0: the folder on the disk; 1: in memory, where a sync waits for nothing.
HistoryFolder& historyFolder(int64_t inMemory)
{
    static HistoryFolder onDisk("/tmp");
    static HistoryFolder inShm("/dev/shm");
    return inMemory ? inShm : onDisk;
}

// The device root on the benchmarks' history folder, its history file removed.
HistoryFolder& freshHistoryFolder(int64_t inMemory)
{
    HistoryFolder& f = historyFolder(inMemory);
    os::setDeviceRoot(f.folder);
    std::filesystem::remove(f.folder + "/GPS/History.05.bin");
    return f;
}

// The 1,100 places a remembering benchmark starts from.
void addFirstPlaces(HistoryStore& store)
{
    for (uint32_t i = 0; i < 1100; ++i)
        store.add(entry(i));
}

void Remember_ours(benchmark::State& state)
{
    HistoryFolder& f = freshHistoryFolder(state.range(0));
    BenchFolders folders;
    HistoryStore store(folders);
    addFirstPlaces(store);
    uint32_t i = 1100;
    for (auto _ : state)
        store.add(entry(i++));
    state.counters["file_bytes"] = double(std::filesystem::file_size(f.folder + "/GPS/History.05.bin"));
}

// The work the store must do per remembered place that one SQLite insert does not, alone:
// the whole file read and its check sum tested, then the same bytes written again through
// the atomic replace (a fresh ".tmp" committed to the disk, renamed over the file, the
// folder synced). No entry is parsed, searched or made.
void Remember_required_alone(benchmark::State& state)
{
    freshHistoryFolder(state.range(0));
    BenchFolders folders;
    {
        HistoryStore store(folders);
        addFirstPlaces(store);
    }
    const os::Path path(folders.gpsDataFolder(), os::String(u"History.05.bin"));
    std::vector<uint8_t> body;
    for (auto _ : state) {
        os::OwnedPtr<os::CrcReadStream> file(os::CrcReadStream::open(path.text()));
        if (!file || !file->readBody(body)) {
            state.SkipWithError("the history file cannot be read");
            return;
        }
        os::CrcFileWriter writer(path);
        os::writeAll(writer.stream(), body.data(), uint32_t(body.size()));
        writer.commit();
    }
    state.counters["file_bytes"] = double(body.size());
}

void Remember_sqlite(benchmark::State& state)
{
    HistoryFolder& f = historyFolder(state.range(0));
    const std::string path = f.folder + "/history.db";
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE history(name TEXT, description TEXT, x INTEGER, y INTEGER, scale INTEGER, "
                 "kind INTEGER, type INTEGER, uses INTEGER, used REAL)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO history VALUES (?, ?, ?, ?, ?, ?, ?, 1, julianday('now'))", -1, &insert,
                       nullptr);
    auto add = [&](uint32_t i) {
        const HistoryItem item = entry(i);
        const std::string name = utf8Of(std::u16string(item.name.c_str(), item.name.length()));
        const std::string description =
            utf8Of(std::u16string(item.description.c_str(), item.description.length()));
        sqlite3_bind_text(insert, 1, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, description.c_str(), int(description.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 3, item.position.x);
        sqlite3_bind_int(insert, 4, item.position.y);
        sqlite3_bind_int(insert, 5, item.scale);
        sqlite3_bind_int(insert, 6, int(item.kind));
        sqlite3_bind_int(insert, 7, item.type);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    };
    for (uint32_t i = 0; i < 1100; ++i)
        add(i);
    uint32_t i = 1100;
    for (auto _ : state)
        add(i++);
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

}  // namespace

// Argument: letters typed less one.
BENCHMARK(Typing_ours)->Name("Typing/ours")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Typing_fts5)->Name("Typing/fts5")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
// Argument: 0 on the disk, 1 in memory.
BENCHMARK(Remember_ours)->Name("Remember/ours")->DenseRange(0, 1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(Remember_sqlite)->Name("Remember/sqlite")->DenseRange(0, 1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(Remember_required_alone)
    ->Name("Remember/required_alone")
    ->DenseRange(0, 1)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
