// The jam store against LMDB over the same keys, and its jam-code decoding against zlib:
// - JamLookup: DataCacheStore::elementLevel, random lookups over 2 x 10^5 stored codes of
//   one map (its hashed files on disk), against mdb_get in one read transaction and a
//   std::unordered_map as the ceiling;
// - JamSave: a map's 2 x 10^5 codes saved into a new generation of hashed files, against
//   one LMDB write transaction putting them (the database emptied first);
// - JamDecode: a jam codes chunk decoded into a map's pending codes, against zlib's inflate
//   of a Huffman-only block of the same size (MB/s of stream in "stream_MBps").
#include "map/own/HuffmanTable.h"
#include "os/io/BitReader.h"
#include "os/io/BitWriter.h"
#include "os/io/DeviceRoot.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/FileSystem.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/Path.h"
#include "services/cache/DataCacheStore.h"
#include "services/cache/HashFile.h"
#include "services/jams/JamCodeStream.h"

#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// kStored is the divisor behind each random pick from ids, so ids must hold exactly that many
// entries before the lookups are drawn.
constexpr uint32_t kStored = 200000;
constexpr uint32_t kLookups = 1000000;

// Builds both stores from one set of ids and codes, so that the benchmarks compare the same data.
// The static in fixture() holds it until the program exits.
struct JamFixture {
    JamFixture()
    {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // array and not a string literal.
        char folder[] = "/tmp/kestrun-bench-jams-XXXXXX";
        if (!::mkdtemp(folder))
            std::abort();
        root = folder;
        // The device root is set before the store is given its device path.
        if (!os::setDeviceRoot(root))
            std::abort();
        std::mt19937 random(11);
        std::unordered_map<uint32_t, uint8_t> seen;
        while (ids.size() < kStored) {
            // The mask keeps 26 bits, the same width in which jamChunk writes a group's first id.
            // Codes are drawn as 1 to 32, so zero is not stored.
            const uint32_t id = random() & 0x3FFFFFF;
            // A repeated id makes emplace return false: its first code stays and ids does not
            // grow. The loop therefore ends with 200,000 distinct ids, each with one entry in
            // codes.
            if (seen.emplace(id, uint8_t(1 + random() % 32)).second)
                ids.push_back(id);
        }
        codes = seen;
        // Lookups are drawn from the stored ids, so each one is a hit and misses are not measured.
        // Drawing them here keeps the random generator out of the timed loops.
        for (uint32_t i = 0; i < kLookups; ++i)
            lookups.push_back(ids[random() % kStored]);

        store = new cache::DataCacheStore(os::Path(u"\\jams"), false, true);
        cache::MapJamData* map = store->addItem(0);
        map->setThresholds(8, 16, 24);
        for (uint32_t id : ids)
            map->setCode(id, codes[id]);
        // One commit covers the whole batch, after the last setCode and before the first lookup.
        map->commit();

        std::filesystem::create_directories(root + "/lmdb");
        // The map size is LMDB's upper limit for the database, here 1 GiB, and is set before the
        // environment is opened. MDB_NOSYNC leaves out the flush to disk at commit, so the save
        // benchmark does not time one.
        if (mdb_env_create(&env) || mdb_env_set_mapsize(env, size_t(1) << 30) ||
            mdb_env_open(env, (root + "/lmdb").c_str(), MDB_NOSYNC, 0644))
            std::abort();
        MDB_txn* txn = nullptr;
        mdb_txn_begin(env, nullptr, 0, &txn);
        // MDB_INTEGERKEY makes LMDB compare keys as native integers, which requires the same key
        // size everywhere: both putAll and the lookup pass 4 bytes. The handle stays usable in
        // later transactions once this one commits.
        mdb_dbi_open(txn, nullptr, MDB_INTEGERKEY, &dbi);
        putAll(txn);
        mdb_txn_commit(txn);
    }
    // Both stores are closed before the root is reset and their folder is deleted.
    ~JamFixture()
    {
        delete store;
        mdb_env_close(env);
        os::setDeviceRoot("");
        std::filesystem::remove_all(root);
    }
    // Puts all codes in the caller's transaction, which the caller must begin and commit. Ids go
    // in their random drawing order, so LMDB gets no help from sorted input.
    void putAll(MDB_txn* txn)
    {
        for (uint32_t id : ids) {
            // MDB_val takes non-const pointers, hence the local copies. LMDB copies key and value
            // during mdb_put, so they may go out of scope right after it.
            uint32_t key = id;
            uint8_t value = codes[id];
            MDB_val k {sizeof key, &key};
            MDB_val v {1, &value};
            mdb_put(txn, dbi, &k, &v, 0);
        }
    }

    std::string root;
    std::vector<uint32_t> ids;
    std::unordered_map<uint32_t, uint8_t> codes;
    std::vector<uint32_t> lookups;
    cache::DataCacheStore* store = nullptr;
    MDB_env* env = nullptr;
    MDB_dbi dbi = 0;
};

// The first caller pays for building the fixture. Benchmarks call this before their timed loop, so
// that cost stays out of the results.
JamFixture& fixture()
{
    static JamFixture f;
    return f;
}

void BM_JamLookup_ours(benchmark::State& state)
{
    JamFixture& f = fixture();
    uint32_t i = 0;
    uint8_t level = 0;
    uint32_t numerator = 0, denominator = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.store->elementLevel(0, f.lookups[i], level, numerator, denominator));
        // Wraps by comparison, which spares the loop a division: after index 999,999 comes 0.
        i = i + 1 == kLookups ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_JamLookup_lmdb(benchmark::State& state)
{
    JamFixture& f = fixture();
    MDB_txn* txn = nullptr;
    // One read transaction serves the whole run, so its start and end are not part of the cost per
    // lookup.
    mdb_txn_begin(f.env, nullptr, MDB_RDONLY, &txn);
    uint32_t i = 0;
    for (auto _ : state) {
        uint32_t key = f.lookups[i];
        MDB_val k {sizeof key, &key};
        MDB_val v;
        benchmark::DoNotOptimize(mdb_get(txn, f.dbi, &k, &v));
        // mdb_get returns a pointer into the memory map, valid while the transaction lives. Only
        // the pointer is consumed here; the code byte itself is not read.
        benchmark::DoNotOptimize(v.mv_data);
        i = i + 1 == kLookups ? 0 : i + 1;
    }
    // Aborting is a normal end for a read-only transaction, as there is nothing to write. It also
    // frees the thread for the write transaction of the save benchmark.
    mdb_txn_abort(txn);
    state.SetItemsProcessed(state.iterations());
}

void BM_JamLookup_unordered_map(benchmark::State& state)
{
    JamFixture& f = fixture();
    uint32_t i = 0;
    for (auto _ : state) {
        // find does not insert, so the shared map stays unchanged for the other benchmarks.
        auto found = f.codes.find(f.lookups[i]);
        benchmark::DoNotOptimize(found);
        i = i + 1 == kLookups ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_JamSave_ours(benchmark::State& state)
{
    JamFixture& f = fixture();
    const os::String base = os::Path(os::Path(u"\\jams"), u"save_.").text();
    for (auto _ : state) {
        // Building the file object and adding the codes are timed together with the save. The
        // codes map is read once per id here and in putAll alike, so both sides carry that cost.
        cache::HashFile file(cache::HashFile::KeyKind::u32);
        for (uint32_t id : f.ids)
            file.add(cache::HashKey::of(id), f.codes[id]);
        benchmark::DoNotOptimize(file.save(base));
    }
    state.SetItemsProcessed(state.iterations() * kStored);
}

void BM_JamSave_lmdb(benchmark::State& state)
{
    JamFixture& f = fixture();
    for (auto _ : state) {
        MDB_txn* txn = nullptr;
        mdb_txn_begin(f.env, nullptr, 0, &txn);
        // The argument 0 empties the database but keeps the handle open. The same codes are put
        // back before the commit, so LMDB lookups work whether they run before or after this
        // benchmark.
        mdb_drop(txn, f.dbi, 0);
        f.putAll(txn);
        mdb_txn_commit(txn);
    }
    state.SetItemsProcessed(state.iterations() * kStored);
}

// A chunk of one map: its header, then groups of 64 delta-coded ids each.
std::vector<uint8_t> jamChunk(size_t targetBytes)
{
    os::ByteBufferOutputStream out(1 << 20);
    os::BitWriter writer(out);
    writer.write(1, 0);  // item 0 of one
    writer.write(1, 1);
    writer.write(6, 8);
    writer.write(6, 16);
    writer.write(6, 24);
    writer.write(6, 31);
    writer.write(5, 26);
    writer.write(1, 0);
    writer.write(5, 5);
    writer.write(6, 3);
    writer.write(16, 32);
    // Each of the 32 symbols gets a 5-bit code equal to its own value; symbol 7 is written as 5,
    // 7, 7. That is why the widths below can be written directly as 5 bits, without a table
    // lookup.
    for (uint32_t symbol = 0; symbol < 32; ++symbol) {
        writer.write(3, 5);
        writer.write(5, symbol);
        writer.write(5, symbol);
    }
    std::mt19937 random(5);
    size_t bits = 0;
    uint32_t id = 0;
    // Only the groups are counted, not the header, and the size is checked between groups. The
    // chunk therefore always ends on a whole group, slightly past the target.
    while (bits / 8 < targetBytes) {
        // Group codes run from 1 to 30 and so cannot be mistaken for the 32 written in the same
        // 6-bit field after the last group.
        writer.write(6, 1 + random() % 30);
        // The first id is absolute. Ids grow by about 7,300 per group, so over 4 MiB they pass
        // 2^26 several times, and the mask wraps them back into the 26-bit field.
        writer.write(26, id & 0x3FFFFFF);
        bits += 32;
        for (int i = 0; i < 63; ++i) {
            const uint32_t delta = 1 + random() % 200;
            const uint32_t width = jams::bitLength(delta);
            // A delta of 200 needs 8 bits, so it costs 5 + 8 = 13 bits in the stream.
            writer.write(5, width);
            writer.write(width, delta);
            bits += 5 + width;
            id += delta;
        }
        // Deltas start at 1 and need at least one bit, so width 0 is free to end the group.
        writer.write(5, 0);
        bits += 5;
        id += 1000;
    }
    writer.write(6, 32);
    // The writer is flushed before the bytes are taken, so that the final bits are among them.
    writer.flush();
    os::Vector<uint8_t> bytes;
    out.takeBytes(bytes);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void BM_JamDecode(benchmark::State& state)
{
    // Called for its side effect: the device root must be set before the store below is created.
    fixture();
    const std::vector<uint8_t> chunk = jamChunk(size_t(4) << 20);
    // A Huffman-only deflate block of about the same size.
    std::mt19937 random(9);
    std::vector<uint8_t> symbols;
    std::vector<uint8_t> deflated;
    // Entropy coding shrinks the input, so the search starts at twice the chunk size and grows by
    // an eighth until the deflated result is at least as long as the chunk.
    for (size_t size = chunk.size() * 2;; size += size / 8) {
        symbols.resize(size);
        for (uint8_t& s : symbols) {
            const uint32_t r = random();
            // About one symbol in seven can be any byte and the rest are 0 to 15, which gives
            // Huffman codes of unequal length. For example, r = 20 gives 4, while r = 1792 is
            // divisible by 7 and gives 7.
            s = uint8_t(r % 7 == 0 ? r >> 8 : r % 16);
        }
        z_stream z {};
        // Window bits of -15 select raw deflate, with no header or checksum, so no checksum is
        // timed later. inflateInit2 must be given the same value.
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_HUFFMAN_ONLY);
        // deflateBound is the worst case for this stream, which lets a single deflate call with
        // Z_FINISH complete.
        deflated.resize(deflateBound(&z, uLong(symbols.size())));
        z.next_in = symbols.data();
        z.avail_in = uInt(symbols.size());
        z.next_out = deflated.data();
        z.avail_out = uInt(deflated.size());
        deflate(&z, Z_FINISH);
        deflated.resize(z.total_out);
        deflateEnd(&z);
        if (deflated.size() >= chunk.size())
            break;
    }
    std::vector<uint8_t> output(symbols.size());
    cache::DataCacheStore store(os::Path(u"\\decode"), false, true);
    store.addItem(0);
    std::atomic<bool> cancel {false};
    double oursTime = 0, zlibTime = 0;
    for (auto _ : state) {
        // Clearing happens before the clock starts, so each pass decodes into an emptied map
        // without paying for it.
        store.itemAt(0)->clear();
        auto start = std::chrono::steady_clock::now();
        os::MemoryInputStream input(chunk.data(), uint32_t(chunk.size()));
        os::BitReader reader(input, 0, 0);
        jams::decodeJamCodes(reader, store, cancel);
        const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Only this decoder's time is reported as the iteration time; zlib's appears in the
        // counters alone.
        state.SetIterationTime(ours);
        oursTime += ours;

        start = std::chrono::steady_clock::now();
        z_stream z {};
        inflateInit2(&z, -15);
        z.next_in = deflated.data();
        z.avail_in = uInt(deflated.size());
        z.next_out = output.data();
        z.avail_out = uInt(output.size());
        const int result = inflate(&z, Z_FINISH);
        inflateEnd(&z);
        zlibTime += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The comparison runs after zlib's clock has stopped.
        if (result != Z_STREAM_END || output != symbols)
            state.SkipWithError("zlib decoding differs");
    }
    const double passes = double(state.iterations());
    state.counters["stream_bytes"] = double(chunk.size());
    state.counters["zlib_bytes"] = double(deflated.size());
    state.counters["stream_MBps"] = double(chunk.size()) * passes / oursTime / 1e6;
    state.counters["zlib_MBps"] = double(deflated.size()) * passes / zlibTime / 1e6;
    // Per byte of stream, so that the small difference in sizes does not count.
    state.counters["ratio"] = (oursTime / double(chunk.size())) / (zlibTime / double(deflated.size()));
}

}

BENCHMARK(BM_JamLookup_ours)->Name("JamLookup/ours");
BENCHMARK(BM_JamLookup_lmdb)->Name("JamLookup/lmdb");
BENCHMARK(BM_JamLookup_unordered_map)->Name("JamLookup/unordered_map");
BENCHMARK(BM_JamSave_ours)->Name("JamSave/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JamSave_lmdb)->Name("JamSave/lmdb")->Unit(benchmark::kMillisecond);
// Manual time is required because each iteration runs both decoders.
BENCHMARK(BM_JamDecode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
