// Typing a name one character at a time over a search section of 10^5 names: the name query
// (with its posting cache, as the search screens use it) and the prefix search, each keystroke
// of 1 to 6 characters, against the plain peer: every word start's suffix, lower-cased, in a
// sorted std::vector<std::u16string>, searched with std::lower_bound and read to the end of
// the prefix's run. The texts typed are the beginnings of 64 seeded words of the names.
#include "map/common/CharPattern.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/DeviceRoot.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/Path.h"
#include "os/io/StreamSource.h"
#include "search/EntryIteratorChain.h"
#include "search/IndexNameTables.h"
#include "search/PrefixSearch.h"
#include "search/SearchIndexBuilder.h"
#include "search/SearchIndexReader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t nameCount = 100000;
constexpr uint32_t typedTexts = 64;
constexpr uint32_t maxTyped = 6;

// Keeps a reference to the caller's bytes, and each clone refers to the same vector, so the vector
// has to outlive every source and stream made from it. Here it belongs to the static Data and is
// not changed once built.
class SectionBytes : public os::StreamSource {
public:
    explicit SectionBytes(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    // Both arguments are ignored: each call gives a new stream over the whole section. The length
    // is cast to 32 bits, so the section must stay below 4 GiB.
    os::InputStream* openStream(uint64_t, uint32_t) override
    {
        return new os::MemoryInputStream(m_bytes.data(), uint32_t(m_bytes.size()));
    }
    os::StreamSource* clone() const override { return new SectionBytes(m_bytes); }
    uint64_t size() override { return m_bytes.size(); }

private:
    const std::vector<uint8_t>& m_bytes;
};

struct Data {
    std::vector<NameTableRecord> records;
    std::vector<uint8_t> section;
    // Returned by the builder and needed with the section bytes to open the reader or start a
    // prefix search.
    uint64_t header = 0;
    // Word-start suffixes, sorted.
    std::vector<std::u16string> suffixes;
    std::vector<std::u16string> texts;
};

// Builds everything on the first call and returns the same object afterwards; a non-empty record
// list is the mark that the work is done. The benchmarks call it before their timed loops, so the
// build is not measured.
const Data& data()
{
    static Data d;
    if (!d.records.empty())
        return d;
    static const char* syllables[] = {"ka", "ri", "mon", "ste", "ber", "lin", "wa", "to", "hau", "sen", "dorf",
        "gra", "ve", "no", "pol", "ist", "an", "ue", "ch", "mar"};
    // The fixed seed gives the same names in each run. The typed texts come from the same
    // generator later, so one more draw anywhere above them changes them too.
    std::mt19937 rng(75);
    d.records.resize(nameCount);
    for (uint32_t i = 0; i < nameCount; ++i) {
        NameTableRecord& r = d.records[i];
        const uint32_t words = 1 + rng() % 3;
        for (uint32_t w = 0; w < words; ++w) {
            if (w)
                r.name.push_back(u' ');
            // Two to four syllables of at least two letters each, so the shortest possible word
            // has four letters, such as "kari".
            for (uint32_t s = 0, n = 2 + rng() % 3; s < n; ++s)
                for (const char* c = syllables[rng() % 20]; *c; ++c)
                    r.name.push_back(char16_t(*c));
        }
        r.objectId = i;
        r.x = rng() % (1 << 24);
        r.y = rng() % (1 << 24);
        r.type = rng() % 64;
        r.typeClass = rng() % 4;
        r.language = 1033;
        // Adding 3 to k, instead of subtracting it from the size, cannot wrap below zero. Testing
        // k == 0 first keeps name[k - 1] inside the string.
        for (size_t k = 0; k + 3 <= r.name.size(); ++k) {
            if (k == 0 || r.name[k - 1] == u' ')
                d.suffixes.push_back(r.name.substr(k));
        }
    }
    std::sort(d.suffixes.begin(), d.suffixes.end());
    // A suffix runs to the end of the whole name, so a text may cross a space: "kari monste" gives
    // "kari m". A name of only "kari" gives four characters, which is why the typing loops stop at
    // the text's own size.
    for (uint32_t t = 0; t < typedTexts; ++t)
        d.texts.push_back(d.suffixes[rng() % d.suffixes.size()].substr(0, maxTyped));
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/kestrun-bench-query-XXXXXX";
    os::setDeviceRoot(::mkdtemp(folder));
    SearchIndexBuilder builder(0);
    builder.addBatch(d.records, nullptr);
    os::ByteBufferOutputStream out(1 << 20);
    d.header = builder.build(SearchIndexBuilder::withPoint, out, nullptr, os::Path(os::String(u"\\")));
    os::Vector<uint8_t> bytes;
    out.takeBytes(bytes);
    d.section.assign(bytes.begin(), bytes.end());
    return d;
}

// Takes the first n characters; n must not exceed the text's size, which the loops keep by running
// from 1 to size().
CharPattern patternOf(const std::u16string& text, size_t n)
{
    return CharPattern(os::String(text.data(), uint32_t(n)));
}

void Keystroke_query(benchmark::State& state)
{
    const Data& d = data();
    SectionBytes source(d.section);
    // One reader serves all iterations, so anything it caches for one keystroke can help the next.
    // The source is declared before it and therefore destroyed after it.
    SearchIndexReader index;
    index.open(source, d.header, 0);
    AllEntries all;
    size_t found = 0;
    for (auto _ : state) {
        for (const std::u16string& text : d.texts) {
            for (size_t n = 1; n <= text.size(); ++n) {
                // Fresh containers for each keystroke, so their allocation is timed and one
                // keystroke's results never add to the next one's count.
                std::vector<NumberedSearchEntry> results;
                NextCharacters next;
                index.query(patternOf(text, n), all, results, next, nullptr, false, 0);
                found += results.size();
            }
        }
    }
    benchmark::DoNotOptimize(found);
    state.counters["per_key_ms"] =
        benchmark::Counter(double(state.iterations()) * typedTexts * maxTyped, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(Keystroke_query)->Name("KeystrokeQuery/ours")->Unit(benchmark::kMillisecond);

void Keystroke_prefix(benchmark::State& state)
{
    const Data& d = data();
    SectionBytes source(d.section);
    size_t found = 0;
    for (auto _ : state) {
        for (const std::u16string& text : d.texts) {
            for (size_t n = 1; n <= text.size(); ++n) {
                NextCharacters next;
                // Each keystroke starts a new search with no filter, handed over to the chain.
                // Since next is declared before the chain, it is still alive when the chain is
                // destroyed.
                os::OwnedPtr<EntryIteratorChain> chain = createPrefixChain(os::OwnedPtr<PrefixSearch>(new PrefixSearch(
                    source, d.header, patternOf(text, n), os::OwnedPtr<EntryFilter>(), next, 0, true)));
                SearchEntry e;
                for (bool more = chain->current(e); more; more = chain->next(e))
                    ++found;
            }
        }
    }
    benchmark::DoNotOptimize(found);
    state.counters["per_key_ms"] =
        benchmark::Counter(double(state.iterations()) * typedTexts * maxTyped, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(Keystroke_prefix)->Name("KeystrokePrefix/ours")->Unit(benchmark::kMillisecond);

void Keystroke_sorted(benchmark::State& state)
{
    const Data& d = data();
    size_t found = 0;
    for (auto _ : state) {
        for (const std::u16string& text : d.texts) {
            for (size_t n = 1; n <= text.size(); ++n) {
                const std::u16string prefix = text.substr(0, n);
                // Suffixes sharing a prefix lie side by side in sorted order. With "kari",
                // "karimon" and "kawa", the prefix "kar" starts at "kari", counts two and stops at
                // "kawa". For a suffix shorter than n, compare uses what there is and reports a
                // difference.
                for (auto it = std::lower_bound(d.suffixes.begin(), d.suffixes.end(), prefix);
                     it != d.suffixes.end() && it->compare(0, n, prefix) == 0; ++it)
                    ++found;
            }
        }
    }
    benchmark::DoNotOptimize(found);
    state.counters["per_key_ms"] =
        benchmark::Counter(double(state.iterations()) * typedTexts * maxTyped, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The same peer beside each of ours, so that the report pairs them.
BENCHMARK(Keystroke_sorted)->Name("KeystrokeQuery/peer_sorted_vector")->Unit(benchmark::kMillisecond);
BENCHMARK(Keystroke_sorted)->Name("KeystrokePrefix/peer_sorted_vector")->Unit(benchmark::kMillisecond);

}
