// Building a search section from 10^5 and 10^6 names against an SQLite FTS5 trigram index
// built over the same names in this process (records/s, the process's peak RSS after the
// run), and the section builder's merge (build over 16 sorted batches) against std::sort
// of the same records in name order.
#include "os/core/Vector.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/DeviceRoot.h"
#include "os/io/Path.h"
#include "search/IndexNameTables.h"
#include "search/SearchIndexBuilder.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// Generates reproducible name records, one set per size, and hands the same set to our builder,
// SQLite and std::sort, so rates can be compared. The sets live in function statics and are built
// before timing starts. Our side goes through addBatch and then build, which writes to a memory
// stream and gets a scratch folder under the device root. Every case runs one iteration. Peak
// memory is a mark of the whole process, so a case run later in the same process also shows what
// earlier cases reached.
std::vector<NameTableRecord> makeNames(uint32_t count)
{
    // The draw below takes rng() % 20, this array's length, so both change together. The syllables
    // are ASCII, which lets Build_sqlite turn UTF-16 into UTF-8 one unit at a time.
    static const char* syllables[] = {"ka", "ri", "mon", "ste", "ber", "lin", "wa", "to", "hau", "sen", "dorf",
        "gra", "ve", "no", "pol", "ist", "an", "ue", "ch", "mar"};
    // Seeding with the count gives each size its own sequence, the same in every run.
    std::mt19937 rng(count);
    std::vector<NameTableRecord> records(count);
    for (uint32_t i = 0; i < count; ++i) {
        NameTableRecord& r = records[i];
        const uint32_t words = 1 + rng() % 3;
        for (uint32_t w = 0; w < words; ++w) {
            if (w)
                r.name.push_back(u' ');
            // n is drawn once in the initialiser, giving 2 to 4 syllables a word.
            for (uint32_t s = 0, n = 2 + rng() % 3; s < n; ++s)
                for (const char* c = syllables[rng() % 20]; *c; ++c)
                    r.name.push_back(char16_t(*c));
        }
        r.objectId = i;
        r.x = rng() % (1 << 24);
        r.y = rng() % (1 << 24);
        r.type = rng() % 64;
        r.typeClass = rng() % 4;
        r.language = uint16_t(rng() % 3);
    }
    return records;
}

const std::vector<NameTableRecord>& names(uint32_t count)
{
    // Built on the first call whichever size is asked for, so a run of only the large size holds
    // this set too.
    static std::vector<NameTableRecord> small = makeNames(100000);
    static std::vector<NameTableRecord> large;
    if (count == 100000)
        return small;
    // Built only on demand, so a run of the small size alone does not carry a million records in
    // its peak memory.
    if (large.empty())
        large = makeNames(1000000);
    return large;
}

os::Path scratchFolder()
{
    static std::string folder;
    if (folder.empty()) {
        // mkdtemp writes the final name over the X characters, so this must be a writable array.
        char pattern[] = "/tmp/kestrun-bench-index-XXXXXX";
        folder = ::mkdtemp(pattern);
        os::setDeviceRoot(folder);
    }
    return os::Path(os::String(u"\\"));
}

double peakRssMiB()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB, and it never falls during the process.
    return double(usage.ru_maxrss) / 1024.0;
}

uint64_t buildSection(const std::vector<NameTableRecord>& records, uint32_t batches)
{
    SearchIndexBuilder builder(0);
    // Rounded up so that no more than the asked number of batches results: 100000 records in 3
    // batches give 33334, 33334 and 33332.
    const size_t step = (records.size() + batches - 1) / batches;
    for (size_t at = 0; at < records.size(); at += step)
        builder.addBatch(std::vector<NameTableRecord>(records.begin() + ptrdiff_t(at),
                             records.begin() + ptrdiff_t(std::min(records.size(), at + step))),
            nullptr);
    os::ByteBufferOutputStream out(1 << 20);
    return builder.build(SearchIndexBuilder::withPoint, out, nullptr, scratchFolder());
}

void Build_ours(benchmark::State& state)
{
    const std::vector<NameTableRecord>& records = names(uint32_t(state.range(0)));
    // Makes the folder now, so its creation is not timed with the first build.
    scratchFolder();
    for (auto _ : state)
        benchmark::DoNotOptimize(buildSection(records, 1));
    // The rate divides by the whole timed span, so counting the records once is right only with a
    // single iteration.
    state.counters["records_per_s"] = benchmark::Counter(double(records.size()), benchmark::Counter::kIsRate);
    state.counters["peak_rss_mib"] = peakRssMiB();
}
BENCHMARK(Build_ours)->Name("Build/ours")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void Build_sqlite(benchmark::State& state)
{
    const std::vector<NameTableRecord>& records = names(uint32_t(state.range(0)));
    std::vector<std::string> utf8;
    utf8.reserve(records.size());
    for (const NameTableRecord& r : records)
        utf8.emplace_back(r.name.begin(), r.name.end());
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db, "CREATE VIRTUAL TABLE names USING fts5(name, tokenize='trigram')", nullptr, nullptr, nullptr);
        // One transaction around all inserts; otherwise each would commit on its own.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO names(rowid, name) VALUES (?, ?)", -1, &insert, nullptr);
        for (size_t i = 0; i < utf8.size(); ++i) {
            sqlite3_bind_int64(insert, 1, int64_t(i));
            // SQLITE_STATIC makes SQLite use the bytes in place, so utf8 must stay unchanged while
            // the statement runs.
            sqlite3_bind_text(insert, 2, utf8[i].data(), int(utf8[i].size()), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        // sqlite3_close refuses while a statement is still open, so this comes first.
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    state.counters["records_per_s"] = benchmark::Counter(double(records.size()), benchmark::Counter::kIsRate);
    state.counters["peak_rss_mib"] = peakRssMiB();
}
BENCHMARK(Build_sqlite)->Name("Build/sqlite_fts5")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void Merge_ours(benchmark::State& state)
{
    const std::vector<NameTableRecord>& records = names(uint32_t(state.range(0)));
    scratchFolder();
    for (auto _ : state) {
        // Copying and adding the batches stays outside the timing, which covers build.
        state.PauseTiming();
        SearchIndexBuilder builder(0);
        // Both sizes divide evenly (100000 / 16 = 6250). Other counts would add a 17th batch, and
        // fewer than 16 records would give a step of zero.
        const size_t step = records.size() / 16;
        for (size_t at = 0; at < records.size(); at += step)
            builder.addBatch(std::vector<NameTableRecord>(records.begin() + ptrdiff_t(at),
                                 records.begin() + ptrdiff_t(std::min(records.size(), at + step))),
                nullptr);
        os::ByteBufferOutputStream out(1 << 20);
        state.ResumeTiming();
        benchmark::DoNotOptimize(builder.build(SearchIndexBuilder::withPoint, out, nullptr, scratchFolder()));
    }
}
BENCHMARK(Merge_ours)->Name("Merge/ours")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void Merge_sort(benchmark::State& state)
{
    const std::vector<NameTableRecord>& records = names(uint32_t(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh copy each time, since sorting the shared records would hand later cases sorted
        // input.
        std::vector<NameTableRecord> copy = records;
        state.ResumeTiming();
        std::sort(copy.begin(), copy.end(), nameOrderBefore);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(Merge_sort)->Name("Merge/std_sort")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}
