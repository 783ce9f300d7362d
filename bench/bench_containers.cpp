// The program's own string, vector and hash map beside their standard counterparts, on
// the same data: each operation is registered as "<Operation>/ours" and "<Operation>/std".

#include "os/core/HashMap.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Runs the same work on the program's containers and on the standard ones, in pairs of functions
// that differ only in the type under test and its calls. The input comes from functions that build
// their data once from fixed seeds and keep it in statics, so both sides of a pair see equal
// values in equal order. A container declared inside the timed loop is measured from empty to
// destroyed, while one filled before the loop is measured only for reading. Sums and data pointers
// go to DoNotOptimize so that the compiler can't discard the work.
constexpr uint32_t kElements = 16384;
// A smaller count for work whose cost per item grows with the size, such as inserting in the
// middle or scanning for a value. The benchmarks that join words into one text use it as well.
constexpr uint32_t kLinear = 1024;
constexpr uint32_t kTextLength = 8192;

const std::vector<uint32_t>& keys()
{
    static const std::vector<uint32_t> data = [] {
        std::mt19937 random(7);
        std::vector<uint32_t> values(kElements);
        for (uint32_t& value : values)
            value = random();
        return values;
    }();
    return data;
}

// Words of 6 to 14 letters, as the keys of settings and caches look.
const std::vector<std::u16string>& words()
{
    static const std::vector<std::u16string> data = [] {
        std::mt19937 random(11);
        std::vector<std::u16string> values(kElements);
        for (std::u16string& word : values) {
            // random() % 9 gives 0 to 8, hence 6 to 14 letters and 10 on average. Common standard
            // libraries keep the shortest of these inside the string object and allocate for the
            // longest, so the std side meets both cases.
            uint32_t length = 6 + random() % 9;
            for (uint32_t i = 0; i < length; ++i)
                word.push_back(char16_t(u'a' + random() % 26));
        }
        return values;
    }();
    return data;
}

// The same words in the same order as words(), so index i names equal text on both sides. The
// conversion happens on the first call; where that call falls inside a timed loop, only the first
// iteration carries its cost.
const std::vector<os::String>& ourWords()
{
    static const std::vector<os::String> data = [] {
        std::vector<os::String> values;
        for (const std::u16string& word : words())
            values.emplace_back(word.data(), uint32_t(word.size()));
        return values;
    }();
    return data;
}

// --- os::Vector<T> and std::vector -----------------------------------------------------------

void VectorAppend_ours(benchmark::State& state)
{
    for (auto _ : state) {
        // Starts empty with no reserve, so the repeated growth of the buffer is part of the
        // measurement, as is freeing it at the end of each iteration.
        os::Vector<uint32_t> v;
        for (uint32_t key : keys())
            v.push_back(key);
        // Passing the pointer on makes the buffer count as used; otherwise the whole loop could be
        // removed as dead work.
        benchmark::DoNotOptimize(v.data());
    }
    // Lets the library report items per second. One iteration counts as 16,384 items here, so the
    // rate is per element and not per vector.
    state.SetItemsProcessed(state.iterations() * kElements);
}

void VectorAppend_std(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<uint32_t> v;
        for (uint32_t key : keys())
            v.push_back(key);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

void VectorAppendStrings_ours(benchmark::State& state)
{
    for (auto _ : state) {
        os::Vector<os::String> v;
        // Each push_back copies a word out of the shared list, so the time covers copying strings
        // as well as growing the vector.
        for (const os::String& word : ourWords())
            v.push_back(word);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

void VectorAppendStrings_std(benchmark::State& state)
{
    for (auto _ : state) {
        // When this vector grows it moves its strings to the new buffer, since moving a u16string
        // can't throw; the letters are copied once, on push_back.
        std::vector<std::u16string> v;
        for (const std::u16string& word : words())
            v.push_back(word);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

// Inserts at the middle of what is there so far. Keys a, b, c, d end up as b, d, c, a: the first
// two go to index 0, the next two to index 1.
void VectorInsert_ours(benchmark::State& state)
{
    for (auto _ : state) {
        os::Vector<uint32_t> v;
        for (uint32_t i = 0; i < kLinear; ++i)
            v.insertAt(v.size() / 2, keys()[i]);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kLinear);
}

void VectorInsert_std(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<uint32_t> v;
        // Everything behind the middle moves up by one place. Over sizes 0 to 1023 that makes
        // 262,144 element moves for 1,024 inserts, so shifting outweighs the occasional growth.
        for (uint32_t i = 0; i < kLinear; ++i)
            v.insert(v.begin() + v.size() / 2, keys()[i]);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kLinear);
}

// Looks up every eighth key of the first 1,024, which makes 128 searches per iteration. Each key
// is in the vector, so a miss is not measured.
void VectorLookup_ours(benchmark::State& state)
{
    os::Vector<uint32_t> v;
    v.append(keys().data(), kLinear);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < kLinear; i += 8) {
            // indexOf reports success by its return value and the position through this variable.
            uint32_t index = 0;
            if (v.indexOf(keys()[i], index))
                sum += index;
        }
        benchmark::DoNotOptimize(sum);
    }
    // 1024 / 8 = 128 searches, matching the step of 8 in the loop above. The two must change
    // together.
    state.SetItemsProcessed(state.iterations() * kLinear / 8);
}

void VectorLookup_std(benchmark::State& state)
{
    std::vector<uint32_t> v(keys().begin(), keys().begin() + kLinear);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < kLinear; i += 8) {
            // With distinct keys the search for keys()[i] compares i + 1 elements, from 1 for the
            // first key to 1,017 for the last, or 509 on average.
            auto it = std::find(v.begin(), v.end(), keys()[i]);
            if (it != v.end())
                sum += uint64_t(it - v.begin());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLinear / 8);
}

void VectorIterate_ours(benchmark::State& state)
{
    os::Vector<uint32_t> v;
    v.append(keys().data(), kElements);
    for (auto _ : state) {
        // 64 bits wide because the keys cover the full 32-bit range: 16,384 of them stay below
        // 2^46, while a 32-bit sum would wrap.
        uint64_t sum = 0;
        for (uint32_t value : v)
            sum += value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

void VectorIterate_std(benchmark::State& state)
{
    // A copy, so the loop runs over a vector made here and not over the shared static one.
    std::vector<uint32_t> v(keys());
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t value : v)
            sum += value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

// --- os::HashMap<K,V> and std::unordered_map --------------------------------------------------

void MapInsert_ours(benchmark::State& state)
{
    for (auto _ : state) {
        // No capacity is requested, so enlarging the table while it fills is timed along with the
        // inserts.
        os::HashMap<uint32_t, uint32_t> map;
        for (uint32_t i = 0; i < kElements; ++i)
            map.insert(keys()[i], i);
        benchmark::DoNotOptimize(map.count());
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

void MapInsert_std(benchmark::State& state)
{
    for (auto _ : state) {
        std::unordered_map<uint32_t, uint32_t> map;
        for (uint32_t i = 0; i < kElements; ++i)
            map.insert_or_assign(keys()[i], i);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

// Filled before the loop, so only finding is timed. Keys are looked up in the order they were
// inserted.
void MapLookup_ours(benchmark::State& state)
{
    os::HashMap<uint32_t, uint32_t> map;
    for (uint32_t i = 0; i < kElements; ++i)
        map.insert(keys()[i], i);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t key : keys())
            sum += *map.find(key);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

void MapLookup_std(benchmark::State& state)
{
    std::unordered_map<uint32_t, uint32_t> map;
    for (uint32_t i = 0; i < kElements; ++i)
        map.insert_or_assign(keys()[i], i);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t key : keys())
            sum += map.find(key)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

void MapIterate_ours(benchmark::State& state)
{
    os::HashMap<uint32_t, uint32_t> map;
    for (uint32_t i = 0; i < kElements; ++i)
        map.insert(keys()[i], i);
    for (auto _ : state) {
        uint64_t sum = 0;
        // A fresh iterator for each pass, since next() moves forward and returns null once the
        // entries are used up.
        os::HashMap<uint32_t, uint32_t>::Iterator it(map);
        while (uint32_t* value = it.next())
            sum += *value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

void MapIterate_std(benchmark::State& state)
{
    std::unordered_map<uint32_t, uint32_t> map;
    for (uint32_t i = 0; i < kElements; ++i)
        map.insert_or_assign(keys()[i], i);
    for (auto _ : state) {
        uint64_t sum = 0;
        // The two maps may visit entries in different orders, which doesn't affect the sum.
        // Without repeated keys it is 0 + 1 + ... + 16,383 = 134,209,536.
        for (const auto& entry : map)
            sum += entry.second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

void MapInsertStrings_ours(benchmark::State& state)
{
    for (auto _ : state) {
        // The same as the integer insert but with text keys, so hashing the letters and storing a
        // copy of the word come on top.
        os::HashMap<os::String, uint32_t> map;
        for (uint32_t i = 0; i < kElements; ++i)
            map.insert(ourWords()[i], i);
        benchmark::DoNotOptimize(map.count());
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

void MapInsertStrings_std(benchmark::State& state)
{
    for (auto _ : state) {
        std::unordered_map<std::u16string, uint32_t> map;
        for (uint32_t i = 0; i < kElements; ++i)
            map.insert_or_assign(words()[i], i);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

// Searches with the very strings the map was filled from, so each one is found and the result can
// be used unchecked.
void MapLookupStrings_ours(benchmark::State& state)
{
    os::HashMap<os::String, uint32_t> map;
    for (uint32_t i = 0; i < kElements; ++i)
        map.insert(ourWords()[i], i);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const os::String& word : ourWords())
            sum += *map.find(word);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

void MapLookupStrings_std(benchmark::State& state)
{
    std::unordered_map<std::u16string, uint32_t> map;
    for (uint32_t i = 0; i < kElements; ++i)
        map.insert_or_assign(words()[i], i);
    for (auto _ : state) {
        uint64_t sum = 0;
        // Hashes every letter of the word, then compares it with the stored key to confirm the
        // match.
        for (const std::u16string& word : words())
            sum += map.find(word)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

// Keys with structured low bits: multiples of 16, and the addresses of 48-byte blocks. The
// standard library hashes integers to themselves and takes the bucket as hash % a prime;
// ours mixes the key and masks the hash by a power of two.
const std::vector<uint32_t>& strideKeys()
{
    static const std::vector<uint32_t> data = [] {
        std::vector<uint32_t> values(kElements);
        std::mt19937 random(13);
        for (uint32_t i = 0; i < kElements; ++i)
            values[i] = i * 16;
        // Without the shuffle the keys would come in ascending order, and a map that hashes
        // integers to themselves would walk its buckets in sequence.
        std::shuffle(values.begin(), values.end(), random);
        return values;
    }();
    return data;
}

const std::vector<const void*>& pointerKeys()
{
    static const std::vector<const void*> data = [] {
        // Keeps the blocks allocated until exit. If each were freed at once, the allocator could
        // hand out the same address again and the keys would repeat. Their contents are never
        // read.
        static std::vector<std::unique_ptr<uint8_t[]>> blocks;
        std::vector<const void*> values;
        for (uint32_t i = 0; i < kElements; ++i) {
            blocks.emplace_back(new uint8_t[48]);
            values.push_back(blocks.back().get());
        }
        std::mt19937 random(17);
        // Allocators often return neighbouring blocks one after another; shuffling breaks up that
        // order.
        std::shuffle(values.begin(), values.end(), random);
        return values;
    }();
    return data;
}

// Shared by the stride and pointer lookups. The parameter hides the function keys() in here. The
// list needs at least kElements entries, and any beyond that would not be in the map, so the
// unchecked find relies on exactly that many.
template <typename K>
void lookUpOurs(benchmark::State& state, const std::vector<K>& keys)
{
    os::HashMap<K, uint32_t> map;
    for (uint32_t i = 0; i < kElements; ++i)
        map.insert(keys[i], i);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const K& key : keys)
            sum += *map.find(key);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

// The counterpart with std::hash for the key type, under the same condition on the length of the
// list.
template <typename K>
void lookUpStd(benchmark::State& state, const std::vector<K>& keys)
{
    std::unordered_map<K, uint32_t> map;
    for (uint32_t i = 0; i < kElements; ++i)
        map.insert_or_assign(keys[i], i);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const K& key : keys)
            sum += map.find(key)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

// The key list is built while the argument is evaluated, before the helper starts its timed loop.
void MapLookupStride_ours(benchmark::State& state) { lookUpOurs(state, strideKeys()); }
void MapLookupStride_std(benchmark::State& state) { lookUpStd(state, strideKeys()); }
void MapLookupPointers_ours(benchmark::State& state) { lookUpOurs(state, pointerKeys()); }
void MapLookupPointers_std(benchmark::State& state) { lookUpStd(state, pointerKeys()); }

// --- os::String and std::u16string --------------------------------------------------------

void StringAppendChar_ours(benchmark::State& state)
{
    for (auto _ : state) {
        // Grows from empty one letter at a time. The letters run through a to z over and over, and
        // 8,192 appends show what the length check and the regrowth cost per letter.
        os::String s;
        for (uint32_t i = 0; i < kTextLength; ++i)
            s.append(os::Char(u'a' + i % 26));
        benchmark::DoNotOptimize(s.c_str());
    }
    state.SetItemsProcessed(state.iterations() * kTextLength);
}

void StringAppendChar_std(benchmark::State& state)
{
    for (auto _ : state) {
        std::u16string s;
        for (uint32_t i = 0; i < kTextLength; ++i)
            s.push_back(char16_t(u'a' + i % 26));
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * kTextLength);
}

void StringAppendText_ours(benchmark::State& state)
{
    for (auto _ : state) {
        // Appends 1,024 words, about 10,000 letters in all. Items are counted in words here, so
        // the rate can't be set against the letter by letter figures.
        os::String s;
        for (uint32_t i = 0; i < kLinear; ++i)
            s.append(ourWords()[i]);
        benchmark::DoNotOptimize(s.c_str());
    }
    state.SetItemsProcessed(state.iterations() * kLinear);
}

void StringAppendText_std(benchmark::State& state)
{
    for (auto _ : state) {
        std::u16string s;
        for (uint32_t i = 0; i < kLinear; ++i)
            s.append(words()[i]);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * kLinear);
}

// The form recommended for building long texts piece by piece: reserve first.
void StringAppendCharReserved_ours(benchmark::State& state)
{
    for (auto _ : state) {
        os::String s;
        // Inside the loop, so the one allocation is still timed; what drops out against the
        // variant without reserve is the regrowth.
        s.reserve(kTextLength);
        for (uint32_t i = 0; i < kTextLength; ++i)
            s.append(os::Char(u'a' + i % 26));
        benchmark::DoNotOptimize(s.c_str());
    }
    state.SetItemsProcessed(state.iterations() * kTextLength);
}

void StringAppendCharReserved_std(benchmark::State& state)
{
    for (auto _ : state) {
        std::u16string s;
        s.reserve(kTextLength);
        for (uint32_t i = 0; i < kTextLength; ++i)
            s.push_back(char16_t(u'a' + i % 26));
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * kTextLength);
}

void StringAppendTextReserved_ours(benchmark::State& state)
{
    // The exact final length, added up before timing starts so that only reserving and appending
    // are measured.
    uint32_t total = 0;
    for (uint32_t i = 0; i < kLinear; ++i)
        total += ourWords()[i].length();
    for (auto _ : state) {
        os::String s;
        s.reserve(total);
        for (uint32_t i = 0; i < kLinear; ++i)
            s.append(ourWords()[i]);
        benchmark::DoNotOptimize(s.c_str());
    }
    state.SetItemsProcessed(state.iterations() * kLinear);
}

void StringAppendTextReserved_std(benchmark::State& state)
{
    size_t total = 0;
    for (uint32_t i = 0; i < kLinear; ++i)
        total += words()[i].size();
    for (auto _ : state) {
        std::u16string s;
        // With the full length reserved, none of the appends below has to reallocate.
        s.reserve(total);
        for (uint32_t i = 0; i < kLinear; ++i)
            s.append(words()[i]);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * kLinear);
}

// Joins the first 1,024 words without separators, at most 14 * 1,024 = 14,336 letters. Any of
// these words is therefore certain to be found in the text.
std::u16string longText()
{
    std::u16string text;
    for (uint32_t i = 0; i < kLinear; ++i)
        text += words()[i];
    return text;
}

void StringLookup_ours(benchmark::State& state)
{
    std::u16string source = longText();
    os::String text(source.data(), uint32_t(source.size()));
    for (auto _ : state) {
        uint64_t sum = 0;
        // Takes words 0, 64, ... 960, which makes 16 searches. Word i begins after roughly 10 * i
        // letters, so the later searches scan much further than the early ones.
        for (uint32_t i = 0; i < kLinear; i += 64)
            sum += text.find(ourWords()[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLinear / 64);
}

void StringLookup_std(benchmark::State& state)
{
    std::u16string text = longText();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < kLinear; i += 64)
            sum += uint32_t(text.find(words()[i]));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLinear / 64);
}

void StringIterate_ours(benchmark::State& state)
{
    std::u16string source = longText();
    os::String text(source.data(), uint32_t(source.size()));
    for (auto _ : state) {
        uint64_t sum = 0;
        // Reads through the raw pointer with the length fetched once, so this times plain memory
        // access and no call per letter.
        const os::Char* chars = text.c_str();
        for (uint32_t i = 0, n = text.length(); i < n; ++i)
            sum += chars[i];
        benchmark::DoNotOptimize(sum);
    }
    // Items are letters here, and their number depends on the generated words, so it is taken from
    // the text and not from a constant.
    state.SetItemsProcessed(state.iterations() * int64_t(source.size()));
}

void StringIterate_std(benchmark::State& state)
{
    std::u16string text = longText();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (char16_t c : text)
            sum += c;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(text.size()));
}

void StringCopy_ours(benchmark::State& state)
{
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const os::String& word : ourWords()) {
            // The copy lives for one pass of the inner loop, so making and destroying it are both
            // timed. Adding up the lengths keeps it in use.
            os::String copy(word);
            sum += copy.length();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

void StringCopy_std(benchmark::State& state)
{
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const std::u16string& word : words()) {
            // Copies the letters every time, and allocates whenever the word is too long for the
            // string's internal buffer.
            std::u16string copy(word);
            sum += copy.size();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

}

// Benchmarks run in the order of registration, so each pair is measured back to back. The slash in
// the names helps filtering: "VectorAppend/" picks this pair and leaves out VectorAppendStrings.
BENCHMARK(VectorAppend_ours)->Name("VectorAppend/ours");
BENCHMARK(VectorAppend_std)->Name("VectorAppend/std");
BENCHMARK(VectorAppendStrings_ours)->Name("VectorAppendStrings/ours");
BENCHMARK(VectorAppendStrings_std)->Name("VectorAppendStrings/std");
BENCHMARK(VectorInsert_ours)->Name("VectorInsert/ours");
BENCHMARK(VectorInsert_std)->Name("VectorInsert/std");
BENCHMARK(VectorLookup_ours)->Name("VectorLookup/ours");
BENCHMARK(VectorLookup_std)->Name("VectorLookup/std");
BENCHMARK(VectorIterate_ours)->Name("VectorIterate/ours");
BENCHMARK(VectorIterate_std)->Name("VectorIterate/std");
BENCHMARK(MapInsert_ours)->Name("MapInsert/ours");
BENCHMARK(MapInsert_std)->Name("MapInsert/std");
BENCHMARK(MapLookup_ours)->Name("MapLookup/ours");
BENCHMARK(MapLookup_std)->Name("MapLookup/std");
BENCHMARK(MapIterate_ours)->Name("MapIterate/ours");
BENCHMARK(MapIterate_std)->Name("MapIterate/std");
BENCHMARK(MapInsertStrings_ours)->Name("MapInsertStrings/ours");
BENCHMARK(MapInsertStrings_std)->Name("MapInsertStrings/std");
BENCHMARK(MapLookupStrings_ours)->Name("MapLookupStrings/ours");
BENCHMARK(MapLookupStrings_std)->Name("MapLookupStrings/std");
BENCHMARK(MapLookupStride_ours)->Name("MapLookupStride/ours");
BENCHMARK(MapLookupStride_std)->Name("MapLookupStride/std");
BENCHMARK(MapLookupPointers_ours)->Name("MapLookupPointers/ours");
BENCHMARK(MapLookupPointers_std)->Name("MapLookupPointers/std");
BENCHMARK(StringAppendChar_ours)->Name("StringAppendChar/ours");
BENCHMARK(StringAppendChar_std)->Name("StringAppendChar/std");
BENCHMARK(StringAppendText_ours)->Name("StringAppendText/ours");
BENCHMARK(StringAppendText_std)->Name("StringAppendText/std");
BENCHMARK(StringAppendCharReserved_ours)->Name("StringAppendCharReserved/ours");
BENCHMARK(StringAppendCharReserved_std)->Name("StringAppendCharReserved/std");
BENCHMARK(StringAppendTextReserved_ours)->Name("StringAppendTextReserved/ours");
BENCHMARK(StringAppendTextReserved_std)->Name("StringAppendTextReserved/std");
BENCHMARK(StringLookup_ours)->Name("StringLookup/ours");
BENCHMARK(StringLookup_std)->Name("StringLookup/std");
BENCHMARK(StringIterate_ours)->Name("StringIterate/ours");
BENCHMARK(StringIterate_std)->Name("StringIterate/std");
BENCHMARK(StringCopy_ours)->Name("StringCopy/ours");
BENCHMARK(StringCopy_std)->Name("StringCopy/std");
