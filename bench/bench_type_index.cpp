// MapTypeIndexReader::count over a type index of 2,000 types in 62 maps, against
// std::lower_bound over the same table unpacked into sorted vectors (types, then the maps
// of each type). The queries are random (map, kind, type) triples, a quarter of them absent.
#include "map/atlas/MapTypeIndexReader.h"
#include "map/atlas/indexer/MapTypeIndexBuilder.h"
#include "os/core/Vector.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/StreamSource.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

// Map numbers run from 0 to 61 in the builder and in the queries, and the reader is constructed
// with the same count.
constexpr uint32_t kMaps = 62;
constexpr uint32_t kTypes = 2000;

// Presents a byte vector as a stream source. It keeps a reference and not a copy, so the vector
// must outlive the source and its clones; here the static fixture holds it.
class BytesSource : public os::StreamSource {
public:
    explicit BytesSource(const std::vector<uint8_t>& bytes)
        : m_bytes(bytes)
    {
    }
    // Both arguments are ignored: the new stream covers the whole array from its first byte.
    os::InputStream* openStream(uint64_t, uint32_t) override
    {
        return new os::MemoryInputStream(m_bytes.data(), uint32_t(m_bytes.size()));
    }
    // The clone refers to the same vector, so no bytes are copied.
    os::StreamSource* clone() const override { return new BytesSource(m_bytes); }
    uint64_t size() override { return m_bytes.size(); }

private:
    const std::vector<uint8_t>& m_bytes;
};

struct Query {
    uint16_t map;
    uint32_t kind;
    uint16_t type;
};

// The unpacked table: per type its key and the sorted (map, count) items.
struct Unpacked {
    struct Item {
        uint16_t map;
        uint32_t count;
        // Orders by map alone, so the search can probe with {map, 0} and still find an item with
        // another count.
        bool operator<(const Item& other) const { return map < other.map; }
    };
    // Ascending and without duplicates; items[k] belongs to keys[k], so the two vectors must be
    // filled in the same order.
    std::vector<uint32_t> keys;
    std::vector<std::vector<Item>> items;

    // Two binary searches, first for the type's key and then for the map in that type's list. A
    // missing key and a missing map both give 0.
    uint32_t count(uint16_t map, uint32_t kind, uint16_t type) const
    {
        // Kind goes above the 16 bits of the type: kind 2 and type 5 give 131077. The fixture
        // splits its keys the same way.
        const uint32_t key = kind * 65536 + type;
        const auto k = std::lower_bound(keys.begin(), keys.end(), key);
        if (k == keys.end() || *k != key)
            return 0;
        const std::vector<Item>& list = items[size_t(k - keys.begin())];
        const auto i = std::lower_bound(list.begin(), list.end(), Item{map, 0});
        // The search stops at the first map not below the wanted one, so the map must be compared
        // again. With items for maps 3 and 9, a query for map 5 lands on 9 and has to return 0.
        return i != list.end() && i->map == map ? i->count : 0;
    }
};

// Feeds the same random draws to the index builder and to the unpacked table, so that both sides
// hold the same types, maps and counts.
struct Fixture {
    Fixture()
    {
        std::mt19937 random(6143);
        // The set drops duplicate draws and sorts the rest, so the loop runs until there are 2,000
        // distinct keys in the order the binary search needs. The range 0x40000 is 4 * 65536,
        // which limits the kinds to 0 to 3.
        std::set<uint32_t> keySet;
        while (keySet.size() < kTypes)
            keySet.insert(random() % 0x40000);
        std::vector<uint32_t> typeKeys(keySet.begin(), keySet.end());
        os::ByteBufferOutputStream out(1 << 20);
        MapTypeIndexBuilder builder(nullptr, nullptr);
        std::vector<std::vector<Unpacked::Item>> items(kTypes);
        for (uint32_t m = 0; m < kMaps; ++m) {
            builder.beginMap(uint16_t(m));
            for (uint32_t t = 0; t < kTypes; ++t) {
                // A type is present in a map with a chance of one in four, so its list holds about
                // 15 of the 62 maps.
                if (random() % 4 != 0)
                    continue;
                const uint32_t n = 1 + random() % 5;
                TypeIndexObject o;
                o.kind = typeKeys[t] >> 16;
                o.type = uint16_t(typeKeys[t]);
                for (uint32_t i = 0; i < n; ++i) {
                    o.id = random() % 100000;
                    builder.addObject(o, {0, 0}, 31, 0);
                }
                // The maps are visited in ascending order by the outer loop, so each list comes
                // out sorted by map without a separate sort.
                items[t].push_back({uint16_t(m), n});
            }
            // The calls follow a fixed order: beginMap, the map's objects, endMap and flushNames
            // for one map after another, then a single finish.
            builder.endMap(out, uint16_t(m));
            builder.flushNames();
        }
        // The value finish returns is what the reader is later constructed with to find the table
        // in these bytes.
        typeTable = builder.finish(out, kMaps);
        os::Vector<uint8_t> taken;
        out.takeBytes(taken);
        bytes.assign(taken.begin(), taken.end());
        unpacked.keys = typeKeys;
        unpacked.items = items;
        for (uint32_t i = 0; i < 4096; ++i) {
            // One query in four draws from all 262,144 possible keys, of which 2,000 exist, so it
            // nearly always misses. The others take an existing key, though the chosen map may
            // still lack that type.
            const uint32_t key = random() % 4 == 0 ? random() % 0x40000 : typeKeys[random() % kTypes];
            queries.push_back({uint16_t(random() % kMaps), key >> 16, uint16_t(key)});
        }
    }
    std::vector<uint8_t> bytes;
    uint32_t typeTable = 0;
    Unpacked unpacked;
    std::vector<Query> queries;
};

// Created at the first call and shared, so both benchmarks answer the same 4,096 queries.
Fixture& fixture()
{
    static Fixture made;
    return made;
}

// The reader is constructed once before the loop, so an iteration is a single count call.
void TypeCount_ours(benchmark::State& state)
{
    Fixture& f = fixture();
    BytesSource source(f.bytes);
    MapTypeIndexReader reader(&source, f.typeTable, kMaps);
    size_t i = 0;
    uint64_t sum = 0;
    for (auto _ : state) {
        // The mask wraps the index, 4096 going back to 0. It works because the query count is a
        // power of two; another count needs another mask.
        const Query& q = f.queries[i++ & 4095];
        // Summing the answers makes each call's result count towards a value that is used after
        // the loop.
        sum += reader.count(q.map, q.kind, q.type);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(TypeCount_ours)->Name("TypeCount/ours");

// Uses the same masking and summing as TypeCount_ours, so the two loops differ in the lookup
// alone.
void TypeCount_lowerBound(benchmark::State& state)
{
    Fixture& f = fixture();
    size_t i = 0;
    uint64_t sum = 0;
    for (auto _ : state) {
        const Query& q = f.queries[i++ & 4095];
        sum += f.unpacked.count(q.map, q.kind, q.type);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(TypeCount_lowerBound)->Name("TypeCount/lower_bound");

}
