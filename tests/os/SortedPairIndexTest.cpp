/*
 * Checks an index that files each value under the bucket key % width and finds all values of a
 * bucket. The tests add pairs, call sort and then query with findAll, which refills the output
 * vector and returns 1 for a hit or -1 for a miss. The last test covers growCapacity, the rule
 * that sizes a power-of-two table.
 */
#include "os/core/SortedPairIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace {

// Puts a bucket's values in a fixed order, so the tests do not depend on the order findAll gives.
std::vector<uint32_t> sorted(const os::Vector<uint32_t>& values)
{
    std::vector<uint32_t> result(values.begin(), values.end());
    std::sort(result.begin(), result.end());
    return result;
}

}

TEST(SortedPairIndexTest, FindsEveryValueOfABucket)
{
    os::SortedPairIndex index(16, 3);
    EXPECT_GE(index.entries().capacity(), 3u);
    ASSERT_TRUE(index.add(3, 0));
    // 19 % 16 is 3, so this key shares the bucket of key 3.
    ASSERT_TRUE(index.add(19, 1));
    ASSERT_TRUE(index.add(5, 2));
    index.sort();
    std::vector<uint32_t> buckets;
    for (const auto& entry : index.entries())
        buckets.push_back(entry.bucket);
    EXPECT_EQ(buckets, (std::vector<uint32_t>{3, 3, 5}));

    os::Vector<uint32_t> out;
    EXPECT_EQ(index.findAll(3, out), 1);
    EXPECT_EQ(sorted(out), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(index.findAll(5, out), 1);
    EXPECT_EQ(sorted(out), (std::vector<uint32_t>{2}));

    // A leftover element shows that a miss also empties the output.
    out.push_back(77);
    EXPECT_EQ(index.findAll(4, out), -1);
    EXPECT_EQ(out.size(), 0u);
    EXPECT_EQ(index.findAll(0, out), -1);
    EXPECT_EQ(index.findAll(15, out), -1);
}

TEST(SortedPairIndexTest, EmptyAndWidthlessIndexesFindNothing)
{
    os::Vector<uint32_t> out;
    os::SortedPairIndex empty(16, 0);
    EXPECT_EQ(empty.findAll(0, out), -1);

    // With a width of 0 there is no remainder to take, so add has to refuse the pair.
    os::SortedPairIndex widthless(0, 4);
    EXPECT_FALSE(widthless.add(7, 1));
    widthless.sort();
    EXPECT_EQ(widthless.findAll(0, out), -1);
}

TEST(SortedPairIndexTest, AgreesWithAReferenceOverManyBuckets)
{
    std::mt19937 random(99);
    const uint32_t width = 64;
    os::SortedPairIndex index(width, 0);
    std::map<uint32_t, std::vector<uint32_t>> reference;
    for (uint32_t value = 0; value < 2000; ++value) {
        uint32_t key = random();
        ASSERT_TRUE(index.add(key, value));
        // Values are added in ascending order, so each reference list is already sorted.
        reference[key % width].push_back(value);
    }
    index.sort();
    os::Vector<uint32_t> out;
    // Runs two buckets past the width, where nothing can be stored.
    for (uint32_t bucket = 0; bucket < width + 2; ++bucket) {
        int32_t result = index.findAll(bucket, out);
        auto it = reference.find(bucket);
        if (it == reference.end()) {
            EXPECT_EQ(result, -1) << bucket;
            EXPECT_EQ(out.size(), 0u);
            continue;
        }
        EXPECT_EQ(result, 1) << bucket;
        EXPECT_EQ(sorted(out), it->second) << bucket;
    }
}

TEST(SortedPairIndexTest, GrowCapacityKeepsTheLoadAtFifteenSixteenths)
{
    struct Case {
        uint32_t n;
        uint32_t capacity;
        uint32_t expected;
    };
    // For 100 entries, 64 slots allow 60 and 128 allow 120, so the result is 128. The last two
    // cases guard the arithmetic: growth stops at 0x80000000, and 268435457 times 16 would wrap to
    // 16 in 32 bits.
    for (Case c : {Case{15, 16, 16}, Case{16, 16, 32}, Case{100, 16, 128}, Case{0, 16, 16}, Case{30, 32, 32},
                   Case{31, 32, 64}, Case{5, 64, 64}, Case{20, 0, 32}, Case{UINT32_MAX, 16, 0x80000000u},
                   Case{268435457, 16, 0x20000000u}}) {
        EXPECT_EQ(os::growCapacity(c.n, c.capacity), c.expected) << c.n << " " << c.capacity;
    }
}
