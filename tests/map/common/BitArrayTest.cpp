/*
 * Tests the bit array's storage growth, its zeroing of bits outside the count, its bounds messages
 * and its set operations. Many checks depend on the split into 64-bit words, so sizes are chosen
 * just at, below or above a multiple of 64, and some tests read record() to see words and capacity
 * directly. setBits turns an array into a list of indices through nextSetBit, which lets whole
 * contents be compared at once. Two seeded random tests at the end compare regions, single bits,
 * resizes and counts with a plain model or tally.
 */
#include "map/common/BitArray.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Collects the indices by restarting the search one past each hit: with bits 3 and 64 set it
// searches from 0, 4 and 65. If the last bit is set, the final search starts at the count itself
// and must return false.
std::vector<uint32_t> setBits(const BitArray& bits)
{
    std::vector<uint32_t> found;
    uint32_t index = 0;
    for (bool more = bits.nextSetBit(0, index); more; more = bits.nextSetBit(index + 1, index))
        found.push_back(index);
    return found;
}

}

TEST(BitArrayTest, CreationAndGrowthFollowPowersOfTwo)
{
    struct Case {
        uint32_t bits;
        uint64_t words;
        uint64_t capacity;
    };
    // Words are the bits divided by 64, rounded up: 129 bits need 3. Capacity is the smallest
    // power of two that holds them, but at least 2, so 16 words keep a capacity of 16.
    const Case created[] = {{0, 0, 2}, {1, 1, 2}, {128, 2, 2}, {129, 3, 4}, {257, 5, 8}, {1000, 16, 16}};
    for (const Case& c : created) {
        BitArray bits(c.bits);
        ASSERT_NE(bits.record(), nullptr);
        EXPECT_EQ(bits.count(), c.bits);
        EXPECT_EQ(bits.record()->numOfWords, c.words) << c.bits;
        EXPECT_EQ(bits.record()->capacityInWords, c.capacity) << c.bits;
        EXPECT_EQ(bits.countSet(), 0u);
    }
    // Resizing beyond the capacity takes the power of two above the word count.
    const Case resized[] = {{130, 3, 4}, {256, 4, 4}, {257, 5, 8}, {600, 10, 16}, {10, 1, 16}};
    BitArray bits(100);
    // The rows build on each other, so their order matters. 256 bits fit the 4 words that the row
    // for 130 took, and the shrink to 10 keeps the 16 words of the row before.
    for (const Case& c : resized) {
        ASSERT_TRUE(bits.resize(c.bits));
        EXPECT_EQ(bits.count(), c.bits);
        EXPECT_EQ(bits.record()->numOfWords, c.words) << c.bits;
        EXPECT_EQ(bits.record()->capacityInWords, c.capacity) << c.bits;
    }
    // Four words beyond a capacity of two take eight.
    BitArray small(64);
    // Growing differs from creating: 4 words do not fit the capacity of 2, and the new capacity is
    // the power of two strictly above 4.
    ASSERT_TRUE(small.resize(256));
    EXPECT_EQ(small.record()->capacityInWords, 8u);
}

TEST(BitArrayTest, BitsBeyondTheCountReadZeroAfterGrowingAndAfterAShrinkAndRegrow)
{
    BitArray bits(100);
    bits.setRegion(0, 100, true);
    // Bits 100 to 127 lie in word 1, which was already in use, while 128 and 129 lie in a new
    // word; both kinds must read zero.
    ASSERT_TRUE(bits.resize(130));
    EXPECT_EQ(bits.countSet(), 100u);
    for (uint32_t i = 100; i < 130; ++i)
        EXPECT_FALSE(bits.getBit(i)) << i;

    bits.setRegion(0, 130, true);
    ASSERT_TRUE(bits.resize(10));
    EXPECT_EQ(bits.countSet(), 10u);
    // The shrink kept the capacity, so this reuses words that were filled with ones. The zeros
    // cannot come from fresh storage.
    ASSERT_TRUE(bits.resize(130));
    EXPECT_EQ(bits.countSet(), 10u);
    for (uint32_t i = 10; i < 130; ++i)
        EXPECT_FALSE(bits.getBit(i)) << i;

    // A count that is a whole number of words keeps the last word whole; 0 clears word 0.
    bits.setRegion(0, 130, true);
    // 64 % 64 is 0, so a mask built from the remainder alone would wipe the word that must stay
    // full.
    ASSERT_TRUE(bits.resize(64));
    EXPECT_EQ(bits.countSet(), 64u);
    ASSERT_TRUE(bits.resize(0));
    // Word 0 can be read even at a count of 0, because the capacity is never below 2 words.
    EXPECT_EQ(bits.record()->words[0], 0u);
    ASSERT_TRUE(bits.resize(130));
    EXPECT_EQ(bits.countSet(), 0u);
}

TEST(BitArrayTest, OutOfBoundsAccessWritesTheMessageAndChangesNothing)
{
    BitArray bits(130);
    // The last valid bit is set so that a rejected call that still did part of its work would
    // show: clearing from 129 with length 2 would lose it.
    bits.setBit(129, true);
    struct Case {
        const char* name;
        void (*call)(BitArray&);
        const char* message;
    };
    // A region starting at 131 is refused even with length 0. In the wrapping case 5 + 0xFFFFFFFF
    // is 4 in 32 bits, which would pass a bounds check made on the wrapped sum.
    const Case cases[] = {
        {"bit at the count", [](BitArray& b) { EXPECT_FALSE(b.getBit(130)); },
            "BitArray:42:bit_array_get_bit() - out of bounds error (index: 130, num_of_bits: 130)\n"},
        {"far bit", [](BitArray& b) { EXPECT_FALSE(b.getBit(0xFFFFFFFF)); },
            "BitArray:42:bit_array_get_bit() - out of bounds error (index: 4294967295, num_of_bits: 130)\n"},
        {"set region one past", [](BitArray& b) { b.setRegion(100, 31, true); },
            "BitArray:32:bit_array_set_region() - out of bounds error (start: 100; length: 31; num_of_bits: 130)\n"},
        {"clear region one past", [](BitArray& b) { b.setRegion(129, 2, false); },
            "BitArray:34:bit_array_clear_region() - out of bounds error (start: 129; length: 2; num_of_bits: 130)\n"},
        {"region start beyond", [](BitArray& b) { b.setRegion(131, 0, true); },
            "BitArray:32:bit_array_set_region() - out of bounds error (start: 131; length: 0; num_of_bits: 130)\n"},
        {"region wrapping", [](BitArray& b) { b.setRegion(5, 0xFFFFFFFF, true); },
            "BitArray:32:bit_array_set_region() - out of bounds error (start: 5; length: 4294967295; num_of_bits: "
            "130)\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        c.call(bits);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.name;
        EXPECT_EQ(setBits(bits), (std::vector<uint32_t>{129})) << c.name;
        // The words past the used ones are untouched.
        EXPECT_EQ(bits.record()->words[3], 0u) << c.name;
    }
    // A region that ends exactly at the count is accepted silently.
    testing::internal::CaptureStderr();
    bits.setRegion(100, 30, true);
    // Start 130 equals the count and the length is 0, so this is still in bounds, unlike start 131
    // above.
    bits.setRegion(130, 0, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(bits.countSet(), 30u);
    EXPECT_TRUE(bits.getBit(100));
}

TEST(BitArrayTest, AndWithAShorterSetKeepsTheHigherWords)
{
    BitArray wide(256);
    wide.setRegion(0, 256, true);
    BitArray narrow(70);
    narrow.setBit(3, true);
    narrow.setBit(65, true);
    // The narrow set has 2 words, so the cut is at bit 128, not at its count of 70: bits 70 to 127
    // are cleared because they read zero there, and 128 to 255 stay.
    wide.andWith(narrow);
    std::vector<uint32_t> expected = {3, 65};
    for (uint32_t i = 128; i < 256; ++i)
        expected.push_back(i);
    EXPECT_EQ(setBits(wide), expected);

    // The other way round only the shorter set's words exist to change.
    BitArray small(70);
    small.setRegion(0, 70, true);
    BitArray large(300);
    large.setBit(64, true);
    small.andWith(large);
    EXPECT_EQ(setBits(small), (std::vector<uint32_t>{64}));
}

TEST(BitArrayTest, NextSetBitWalksTheSetInOrder)
{
    BitArray bits(200);
    bits.setBit(3, true);
    bits.setBit(64, true);
    uint32_t index = 0;
    ASSERT_TRUE(bits.nextSetBit(0, index));
    EXPECT_EQ(index, 3u);
    ASSERT_TRUE(bits.nextSetBit(4, index));
    EXPECT_EQ(index, 64u);
    EXPECT_FALSE(bits.nextSetBit(65, index));
    EXPECT_FALSE(bits.nextSetBit(5000, index));
    bits.setBit(199, true);
    // The search must ignore bit 64 in its first word, pass over the empty word 2 and find the
    // last bit of the array.
    ASSERT_TRUE(bits.nextSetBit(65, index));
    EXPECT_EQ(index, 199u);
    bits.clearAll();
    EXPECT_EQ(bits.countSet(), 0u);
    EXPECT_FALSE(bits.nextSetBit(0, index));
}

TEST(BitArrayTest, RegionsAndBitsAgreeWithAPlainModel)
{
    std::mt19937 random(19);
    for (int round = 0; round < 40; ++round) {
        uint32_t size = random() % 700;
        BitArray bits(size);
        std::vector<bool> model(size);
        for (int op = 0; op < 60; ++op) {
            // 0 sets a region, 1 clears one, 2 sets a bit, 3 clears one and 4 resizes.
            const uint32_t choice = random() % 5;
            if (choice == 4) {
                const uint32_t next = random() % 700;
                ASSERT_TRUE(bits.resize(next));
                // The vector fills new elements with false, matching the rule that regrown bits
                // read zero.
                model.resize(next);
                size = next;
                continue;
            }
            // An empty array has no valid start, and the modulo below would divide by zero; only a
            // later resize leaves this state.
            if (size == 0)
                continue;
            const uint32_t start = random() % size;
            // The + 1 lets a region be empty or end exactly at the count: size 100 and start 90
            // give lengths 0 to 10.
            const uint32_t length = random() % (size - start + 1);
            if (choice < 2) {
                bits.setRegion(start, length, choice == 0);
                for (uint32_t i = start; i < start + length; ++i)
                    model[i] = choice == 0;
            } else {
                bits.setBit(start, choice == 2);
                model[start] = choice == 2;
            }
        }
        std::vector<uint32_t> expected;
        for (uint32_t i = 0; i < size; ++i)
            if (model[i])
                expected.push_back(i);
        ASSERT_EQ(setBits(bits), expected) << "round " << round;
        EXPECT_EQ(bits.countSet(), expected.size());
        for (uint32_t i = 0; i < size; ++i)
            ASSERT_EQ(bits.getBit(i), bool(model[i])) << i;
    }
}

TEST(BitArrayTest, CountSetCountsEveryBitOfDenseAndSparseWords)
{
    // Words of every density, including the top bit alone and all 64.
    std::mt19937 random(58);
    const uint32_t size = 64 * 200 + 17;
    BitArray bits(size);
    uint64_t expected = 0;
    for (uint32_t i = 0; i < size; ++i) {
        const uint32_t word = i / 64;
        // Word 0 stays empty, word 1 has its top bit alone and word 2 is full. From there a bit is
        // set with a chance of word / 200, so word 200, the last with only 17 bits, is full again.
        const bool on = word == 1 ? i % 64 == 63 : word == 2 ? true : random() % 200 < word;
        bits.setBit(i, on);
        expected += on;
    }
    EXPECT_EQ(bits.countSet(), expected);
}
