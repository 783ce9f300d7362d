/*
 * Exercises a hashed key and value store kept as a bucket table and an entry list, and a variant
 * with a third file of records. The tests of saving share one cycle: changes are queued with add
 * or remove, save merges them with what is open and writes a set of files under a base name, and
 * that set is opened again before its contents are read. Expected bytes are spelled out as
 * little-endian words, so the form on disk is pinned as well as the behaviour. Damaged input goes
 * in through openBytes, without files on disk.
 */
#include "services/cache/HashFile.h"
#include "services/cache/HashRecordFile.h"

#include "os/core/Exception.h"
#include "os/io/FileSystem.h"

#include "os/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

// Shifting out the lowest byte first keeps the expected bytes independent of the host's byte
// order: 16 becomes 10 00 00 00 in hexadecimal.
std::vector<uint8_t> wordsLE(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> out;
    for (uint32_t word : words)
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(uint8_t(word >> shift));
    return out;
}

// Copies the text element by element, so NUL bytes come along and the result has the type of the
// expected vectors.
std::vector<uint8_t> fileBytes(const std::string& native)
{
    std::string text = TempDeviceRoot::readFile(native);
    return std::vector<uint8_t>(text.begin(), text.end());
}

class HashFileFixture : public ::testing::Test {
protected:
    void SetUp() override { root.makeFolder(root.data("cache")); }
    // The name is a prefix, dot included, and not a whole file name: saving to base("a.") produces
    // what native finds as a.t and a.d.
    os::String base(const char* name) const
    {
        return os::Path(os::FileSystem::dataFolder(), os::String::concat(u"cache\\", wide(name))).text();
    }
    std::string native(const std::string& name) const { return root.data("cache/" + name); }

    // Lists the entries in file order, which is bucket order and then the order within a bucket.
    // It keeps key.first alone, so it suits the u32 keys used with it.
    std::vector<std::pair<uint32_t, uint32_t>> stored(const cache::HashFile& file) const
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        file.forEachStored([&](const cache::HashKey& key, uint32_t value) { out.emplace_back(key.first, value); });
        return out;
    }

    TempDeviceRoot root;
};

// Checked by hand: keys 1 and 5 share bucket 1 of 4, key 2 is alone in bucket 2.
const std::vector<uint8_t> threeEntryTable = wordsLE({4, 3, 0xFFFFFFFF, 0xFFFF, 0, 2, 16, 1, 0xFFFFFFFF, 0xFFFF});
// Each entry is a key and a value, 8 bytes together. The table above starts with the bucket count
// and the entry count, then gives a byte offset and an entry count per bucket: bucket 1 starts at
// 0 with two entries, so bucket 2 starts at 16. An empty bucket holds 0xFFFFFFFF and 0xFFFF.
const std::vector<uint8_t> threeEntryData = wordsLE({1, 10, 5, 50, 2, 20});

TEST_F(HashFileFixture, ThreeAdditionsToANewFileGiveFourBucketsByteForByte)
{
    cache::HashFile file(cache::HashFile::KeyKind::u32);
    file.add(cache::HashKey::of(1), 10);
    file.add(cache::HashKey::of(5), 50);
    file.add(cache::HashKey::of(2), 20);
    // The result is the size of both files together: ten table words and six entry words.
    EXPECT_EQ(file.save(base("a.")), 40u + 24u);
    EXPECT_EQ(fileBytes(native("a.t")), threeEntryTable);
    EXPECT_EQ(fileBytes(native("a.d")), threeEntryData);

    ASSERT_TRUE(file.open(base("a.")));
    EXPECT_EQ(file.bucketCount(), 4u);
    uint32_t value = 0;
    EXPECT_TRUE(file.find(cache::HashKey::of(5), value));
    EXPECT_EQ(value, 50u);
    // Key 9 also falls in bucket 1 (9 mod 4), so the search has to compare keys there and still
    // fail. Key 3 meets the empty bucket 3.
    EXPECT_FALSE(file.find(cache::HashKey::of(9), value));
    EXPECT_FALSE(file.find(cache::HashKey::of(3), value));
}

// Each row: what is stored (by one earlier save), then the pending changes of a second
// save, and the entries that save leaves in file order.
TEST_F(HashFileFixture, MergeRulesOfASave)
{
    using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;
    struct Case {
        const char* name;
        Pairs first;
        Pairs additions;
        std::vector<uint32_t> removals;
        Pairs expected;
    };
    // Three entries get four buckets, so in the first row keys 1, 6 and 3 land in buckets 1, 2 and
    // 3 and come out in that order, whatever the order of adding.
    const Case cases[] = {
        {"no change rewrites in bucket order", {{6, 1}, {3, 2}, {1, 3}}, {}, {}, {{1, 3}, {6, 1}, {3, 2}}},
        {"removal takes the first of two", {{1, 7}, {1, 8}}, {}, {1}, {{1, 8}}},
        {"addition replaces the stored value", {{2, 1}, {3, 4}}, {{3, 9}}, {}, {{2, 1}, {3, 9}}},
        {"removal and addition of one key", {{3, 4}}, {{3, 9}}, {3}, {{3, 9}}},
        {"removal of a key not stored", {{3, 4}}, {}, {5}, {{3, 4}}},
        {"duplicate additions both land", {}, {{1, 1}, {1, 2}}, {}, {{1, 1}, {1, 2}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        cache::HashFile file(cache::HashFile::KeyKind::u32);
        for (auto [key, value] : test.first)
            file.add(cache::HashKey::of(key), value);
        file.save(base("m0."));
        // Opening makes the first save the stored side; what is queued from here on is merged
        // against it.
        ASSERT_TRUE(file.open(base("m0.")));
        for (auto [key, value] : test.additions)
            file.add(cache::HashKey::of(key), value);
        for (uint32_t key : test.removals)
            file.remove(cache::HashKey::of(key));
        file.save(base("m1."));
        ASSERT_TRUE(file.open(base("m1.")));
        EXPECT_EQ(stored(file), test.expected);
    }
}

TEST_F(HashFileFixture, GrowingRehashesAndAFullBucketDoublesAgain)
{
    cache::HashFile file(cache::HashFile::KeyKind::u32);
    // Keys 0, 4 and 8 all fall in bucket 0 of four. Among 32 buckets key 8 belongs in bucket 8, so
    // finding it there with value 2 shows that old entries were placed anew.
    for (uint32_t key = 0; key < 3; ++key)
        file.add(cache::HashKey::of(key * 4), key);
    file.save(base("g0."));
    ASSERT_TRUE(file.open(base("g0.")));
    // 30 more keys: 32 x 16 / 15 asks for 32 buckets; the old ones are spread again.
    for (uint32_t key = 100; key < 130; ++key)
        file.add(cache::HashKey::of(key), key);
    file.save(base("g1."));
    ASSERT_TRUE(file.open(base("g1.")));
    EXPECT_EQ(file.bucketCount(), 32u);
    uint32_t value = 0;
    EXPECT_TRUE(file.find(cache::HashKey::of(8), value));
    EXPECT_EQ(value, 2u);
    EXPECT_TRUE(file.find(cache::HashKey::of(129), value));

    // 70,000 points whose sums are 0 or 2^17 share bucket 0 of the 2^17 buckets their
    // number asks for, beyond a bucket's 65,534: the count doubles again and parts them.
    cache::HashFile crowded(cache::HashFile::KeyKind::point);
    // Odd i gives the sum 2^17 and even i gives 0. Modulo 2^17 both are 0; modulo 2^18 they part
    // into two buckets of 35,000 each, which fit.
    for (int32_t i = 0; i < 70000; ++i)
        crowded.add(cache::HashKey::point(i, (i % 2 ? 1 << 17 : 0) - i), uint32_t(i));
    crowded.save(base("c."));
    ASSERT_TRUE(crowded.open(base("c.")));
    EXPECT_EQ(crowded.bucketCount(), 1u << 18);
    EXPECT_EQ(crowded.storedCount(), 70000u);
    EXPECT_TRUE(crowded.find(cache::HashKey::point(69999, (1 << 17) - 69999), value));
    EXPECT_EQ(value, 69999u);

    // Keys that all hash alike cannot be parted: the save fails and writes nothing.
    cache::HashFile alike(cache::HashFile::KeyKind::point);
    // Each sum is 0, so doubling never splits them, and 65,535 entries are one more than a bucket
    // can count, because 0xFFFF marks an empty one.
    for (int32_t i = 0; i < 0xFFFF; ++i)
        alike.add(cache::HashKey::point(i, -i), 0);
    EXPECT_THROW(alike.save(base("x.")), os::IOException);
    EXPECT_FALSE(std::filesystem::exists(native("x.t")));
}

TEST_F(HashFileFixture, RecordsAreCopiedAndCompactedByEverySave)
{
    cache::HashRecordFile file(cache::HashFile::KeyKind::point, 1);
    const uint8_t first[] = {1, 2, 3};
    const uint8_t second[] = {9};
    file.addRecord(cache::HashKey::point(-5, 5), first, sizeof first);
    file.addRecord(cache::HashKey::point(7, 1), second, sizeof second);
    file.save(base("r0."));
    ASSERT_TRUE(file.open(base("r0.")));
    // Point (-5, 5) falls in bucket 0, (7, 1) in bucket 0 too: file order is add order.
    EXPECT_EQ(fileBytes(native("r0.r")), (std::vector<uint8_t> {3, 0, 1, 2, 3, 1, 0, 9}));
    // A record is a two-byte little-endian length followed by its body, so the first takes bytes 0
    // to 4 and the second starts at 5, the offset that find gives for its key.
    uint32_t offset = 0;
    ASSERT_TRUE(file.find(cache::HashKey::point(7, 1), offset));
    std::vector<uint8_t> body;
    ASSERT_TRUE(file.readRecord(offset, body));
    EXPECT_EQ(body, std::vector<uint8_t>(second, second + 1));

    file.remove(cache::HashKey::point(-5, 5));
    file.save(base("r1."));
    ASSERT_TRUE(file.open(base("r1.")));
    // The removed key took its five record bytes with it and the other record moved from offset 5
    // to 0, so an offset from before a save does not fit the new files. Offset 3 is now the end of
    // the file.
    EXPECT_EQ(fileBytes(native("r1.r")), (std::vector<uint8_t> {1, 0, 9}));
    EXPECT_FALSE(file.readRecord(3, body));
}

TEST_F(HashFileFixture, MissingFilesLeaveItClosed)
{
    cache::HashRecordFile file(cache::HashFile::KeyKind::u32, 2);
    EXPECT_FALSE(file.open(base("none.")));
    // A missing file is told apart from a damaged one: open returns false for both, but damaged
    // stays false here.
    EXPECT_FALSE(file.damaged());
    uint32_t value = 0;
    EXPECT_FALSE(file.find(cache::HashKey::of(0), value));
    cache::HashFile plain(cache::HashFile::KeyKind::u32);
    plain.add(cache::HashKey::of(1), 1);
    plain.save(base("half."));
    // The table is still there, yet open needs the entry file too.
    std::filesystem::remove(native("half.d"));
    EXPECT_FALSE(plain.open(base("half.")));
}

// Damaged tables and entry files are refused whole, never read out of bounds.
TEST_F(HashFileFixture, DamagedFilesAreRefused)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> table;
        std::vector<uint8_t> data;
    };
    // Each row breaks one relation. An offset of 8 is already the end of the 8 entry bytes; a
    // count of 2 would need 16; a header count of 2 disagrees with buckets that add up to 1; 12
    // bytes are one and a half entries.
    std::vector<Case> cases = {
        {"bucket count 0", wordsLE({0, 0}), {}},
        {"bucket count past the table", wordsLE({1000, 0, 0xFFFFFFFF, 0xFFFF}), {}},
        {"offset past the entries", wordsLE({1, 1, 8, 1}), wordsLE({1, 2})},
        {"count past the entries", wordsLE({1, 1, 0, 2}), wordsLE({1, 2})},
        {"count 0xFFFF on a used bucket", wordsLE({1, 1, 0, 0xFFFF}), wordsLE({1, 2})},
        {"entry count disagrees", wordsLE({1, 2, 0, 1}), wordsLE({1, 2})},
        {"entry file of a partial entry", wordsLE({1, 1, 0, 1}), wordsLE({1, 2, 3})},
    };
    // Every proper prefix, the empty one included, is paired with its intact counterpart: 40 cuts
    // of the table, then 24 of the entries.
    for (size_t cut = 0; cut < threeEntryTable.size(); ++cut)
        cases.push_back({"table cut short", std::vector<uint8_t>(threeEntryTable.begin(), threeEntryTable.begin() + cut), threeEntryData});
    for (size_t cut = 0; cut < threeEntryData.size(); ++cut)
        cases.push_back({"entries cut short", threeEntryTable, std::vector<uint8_t>(threeEntryData.begin(), threeEntryData.begin() + cut)});
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        cache::HashFile file(cache::HashFile::KeyKind::u32);
        EXPECT_FALSE(file.openBytes(test.table, test.data));
        EXPECT_TRUE(file.damaged());
        // Nothing of the refused header may stay, such as the 1000 buckets of the second row.
        EXPECT_EQ(file.bucketCount(), 1u);
    }
    cache::HashRecordFile records(cache::HashFile::KeyKind::u32, 2);
    // With 2 as the second constructor argument the length counts two-byte units: a length of 2
    // asks for four body bytes where two follow, and 1 covers exactly those two.
    EXPECT_FALSE(records.openBytes(wordsLE({1, 1, 0, 1}), wordsLE({1, 0}), {2, 0, 'a', 0}));
    EXPECT_TRUE(records.openBytes(wordsLE({1, 1, 0, 1}), wordsLE({1, 0}), {1, 0, 'a', 0}));
}

}
