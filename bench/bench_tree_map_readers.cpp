// The name index and the type directory of a spatial-tree map against plain scans of the
// same 100,000 objects: a prefix search typed letter by letter (the reader narrowing its
// matches) against testing every name with CharPattern::matchesPrefix, and collecting the
// objects of three types into a bit array against testing every object's type.
#include "TreeMapSections.h"
#include "TreeMapSectionsFixture.h"

#include "map/common/BitArray.h"
#include "map/common/CharPattern.h"
#include "map/layered/ObjectTypeSet.h"
#include "map/own/NameIndexReader.h"
#include "map/own/TypeDirectoryReader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kObjects = 100000;

// One data set in the two forms the benchmarks need: plain vectors for the scans and built
// sections for the readers. The index into names, osNames and types is the object's id, and the
// bit numbers in the result arrays are the same ids.
struct Scene {
    std::vector<std::u16string> names;
    // Holds the same text as names, converted beforehand so that the scan does not pay for
    // building strings while it is timed.
    std::vector<os::String> osNames;
    // Non-decreasing: object i gets type i * 64 / 100000, so the 64 types form runs of 1,562 or
    // 1,563 ids. Type 3, for example, covers ids 4688 to 6249.
    std::vector<uint16_t> types;
    std::unique_ptr<maptest::SectionSource> nameSection;
    std::unique_ptr<maptest::SectionSource> typeSection;
};

// Built on the first call and then shared by the four benchmarks. They call it before their timing
// loops, so the construction of the sections is not measured.
const Scene& scene()
{
    static const Scene built = [] {
        Scene s;
        // The fixed seed gives the same names on each run, which keeps timings from different runs
        // comparable.
        std::mt19937 random(100000);
        const char16_t* words[] = {u"Main", u"Mill", u"Church", u"Station", u"High", u"Park", u"Bridge", u"Lake",
            u"Market", u"School", u"Garden", u"Castle", u"Hill", u"Meadow", u"Oak", u"Elm"};
        for (uint32_t i = 0; i < kObjects; ++i) {
            std::u16string name = words[random() % 16];
            name += u' ';
            name += words[random() % 16];
            name += u' ';
            name += char16_t(u'A' + random() % 26);
            name += char16_t(u'a' + random() % 26);
            s.names.push_back(name);
            s.osNames.emplace_back(name.c_str(), uint32_t(name.size()));
        }
        // Objects are stored in type order.
        for (uint32_t i = 0; i < kObjects; ++i)
            s.types.push_back(uint16_t(i * 64 / kObjects));
        s.nameSection = std::make_unique<maptest::SectionSource>(mapwriter::buildNameIndex(s.names));
        s.typeSection = std::make_unique<maptest::SectionSource>(
            mapwriter::buildTypeDirectory(mapwriter::typeRuns(s.types)));
        return s;
    }();
    return built;
}

// Seven characters long. Both name benchmarks run n from 1 to 7 over it, so a text of another
// length needs both loop limits changed with it.
const char16_t kTyped[] = u"mill ch";

// An iteration is a whole typing session: open the index, then set seven growing patterns on one
// reader. Keeping that reader through the seven steps is what lets it reuse the matches of the
// shorter pattern.
void NameSearch_ours(benchmark::State& state)
{
    const Scene& s = scene();
    for (auto _ : state) {
        // Created inside the timed loop so that a session starts without a pattern. A reader kept
        // between iterations would go from "mill ch" back to "m" and measure a different path.
        NameIndexReader reader;
        reader.open(*s.nameSection, 0, CharPattern());
        BitArray bits(kObjects);
        for (uint32_t n = 1; n <= 7; ++n) {
            bits.clearAll();
            // Takes the first n characters: n = 3 gives "mil", and n = 5 gives "mill " with its
            // trailing space.
            reader.setPattern(CharPattern(os::String(kTyped, n)));
            reader.collectAll(bits);
        }
        benchmark::DoNotOptimize(bits.countSet());
    }
}

// Tests all names afresh for each of the seven lengths, which makes 700,000 tests in an iteration.
void NameSearch_scan(benchmark::State& state)
{
    const Scene& s = scene();
    for (auto _ : state) {
        BitArray bits(kObjects);
        for (uint32_t n = 1; n <= 7; ++n) {
            // The scan only ever sets bits, so without this the matches of the shorter pattern
            // would still be counted for the longer one.
            bits.clearAll();
            const CharPattern pattern(os::String(kTyped, n));
            for (uint32_t id = 0; id < kObjects; ++id)
                if (pattern.matchesPrefix(s.osNames[id], int32_t(n)))
                    bits.setBit(id, true);
        }
        benchmark::DoNotOptimize(bits.countSet());
    }
}

// The set of wanted types is prepared outside the loop. Opening the directory, choosing the types
// and collecting are timed together, in the order the reader is given them.
void TypeCollect_ours(benchmark::State& state)
{
    const Scene& s = scene();
    auto wanted = std::make_unique<ObjectTypeSet>();
    // With the runs above these three types hold 1,562, 1,563 and 1,562 objects, 4,687 of the
    // 100,000. The list and the leading 0 must stay the same in TypeCollect_scan, or the two would
    // answer different questions.
    for (uint16_t type : {3, 30, 61})
        wanted->add(0, type);
    for (auto _ : state) {
        TypeDirectoryReader reader;
        reader.open(*s.typeSection, 0);
        reader.startTypes(*wanted, 0);
        BitArray bits(kObjects);
        reader.collect(bits);
        benchmark::DoNotOptimize(bits.countSet());
    }
}

// Asks the set once per object, so its cost follows the number of objects and not the number of
// matches.
void TypeCollect_scan(benchmark::State& state)
{
    const Scene& s = scene();
    auto wanted = std::make_unique<ObjectTypeSet>();
    for (uint16_t type : {3, 30, 61})
        wanted->add(0, type);
    for (auto _ : state) {
        BitArray bits(kObjects);
        for (uint32_t id = 0; id < kObjects; ++id)
            if (wanted->contains(0, s.types[id]))
                bits.setBit(id, true);
        benchmark::DoNotOptimize(bits.countSet());
    }
}

}

BENCHMARK(NameSearch_ours)->Name("NameSearch/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(NameSearch_scan)->Name("NameSearch/scan")->Unit(benchmark::kMicrosecond);
BENCHMARK(TypeCollect_ours)->Name("TypeCollect/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(TypeCollect_scan)->Name("TypeCollect/scan")->Unit(benchmark::kMicrosecond);
