#include "render/painter/ChordOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

using render::ChordOrder;
using render::LineChordKey;

namespace {

// The order the stable sort by chordBefore gives.
std::vector<uint32_t> stableOrder(const std::vector<LineChordKey>& keys)
{
    std::vector<std::pair<LineChordKey, uint32_t>> order;
    for (uint32_t i = 0; i < keys.size(); ++i)
        order.emplace_back(keys[i], i);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return render::chordBefore(a.first, b.first); });
    std::vector<uint32_t> indices;
    for (const auto& entry : order)
        indices.push_back(entry.second);
    return indices;
}

std::vector<uint32_t> chordOrder(ChordOrder& order, const std::vector<LineChordKey>& keys)
{
    order.clear();
    for (const LineChordKey& key : keys)
        order.add(key);
    order.sort();
    std::vector<uint32_t> indices;
    for (uint32_t k = 0; k < order.size(); ++k)
        indices.push_back(order.at(k));
    // The same keys handed over at once, in place of those just sorted, sort the same.
    order.assign(keys.data(), uint32_t(keys.size()));
    order.sort();
    EXPECT_EQ(order.size(), keys.size());
    for (uint32_t k = 0; k < order.size() && k < indices.size(); ++k)
        EXPECT_EQ(order.at(k), indices[k]) << k;
    return indices;
}

}  // namespace

TEST(ChordOrderTest, GivesTheStableSortsOrderOfShortChordsWithManyEqualDirections)
{
    // Chords of a few pixels: every direction class, horizontal and vertical ones, empty
    // ones, and many keys of one quotient (1/2, 2/4, 3/6) that must keep their order; and
    // chords of a whole screen, whose quotients differ in every byte. A town frame's
    // bucket holds thousands of lines; one order is used for buckets large and small.
    std::mt19937 random(7);
    ChordOrder order;
    for (int64_t reach : {6, 2000}) {
        std::uniform_int_distribution<int64_t> step(-reach, reach);
        for (uint32_t n : {0u, 1u, 3u, 50u, 255u, 256u, 2000u, 20000u, 300u}) {
            std::vector<LineChordKey> keys;
            for (uint32_t i = 0; i < n; ++i)
                keys.push_back(render::chordKey(step(random), step(random)));
            EXPECT_EQ(chordOrder(order, keys), stableOrder(keys)) << n << " keys within " << reach;
        }
    }
}

TEST(ChordOrderTest, SettlesKeysWhoseQuotientsRoundAlike)
{
    // Long chords whose quotients differ by about 2^-62 give one double: their order comes
    // from the exact test alone. Mixed with their equals and with the other classes; the
    // parts stay below 3 * 10^9, where the exact test's products fit in 64 bits.
    const int64_t big = 3000000000;
    std::vector<LineChordKey> keys;
    for (int64_t d = 0; d < 6; ++d) {
        keys.push_back(render::chordKey(big - d - 1, -(big - d)));
        keys.push_back(render::chordKey(-(big - d - 1), -(big - d)));
        keys.push_back(render::chordKey(big - d, big - d));
        keys.push_back(render::chordKey(big - 2 * d - 2, big - 2 * d - 1));
    }
    keys.push_back(render::chordKey(0, big));
    keys.push_back(render::chordKey(big, 0));
    keys.push_back(render::chordKey(1, -1));
    keys.push_back(render::chordKey(-1, -1));
    std::mt19937 random(11);
    ChordOrder order;
    for (int round = 0; round < 20; ++round) {
        // Half the rounds in a bucket as large as a frame's.
        if (round == 10) {
            std::uniform_int_distribution<int64_t> step(-40, 40);
            for (int i = 0; i < 1000; ++i)
                keys.push_back(render::chordKey(step(random), step(random)));
        }
        std::shuffle(keys.begin(), keys.end(), random);
        ASSERT_EQ(chordOrder(order, keys), stableOrder(keys)) << "round " << round;
    }
}

TEST(ChordOrderTest, SettlesDistinctSlopesThatShareTheLeadingBits)
{
    // Slopes (100000 + d) / (100001 + d) for neighbouring d differ by about 10^-10 of their size:
    // different doubles, but mostly the same sign, exponent and first 20 bits of mantissa.
    // In a bucket large enough for the radix sort, shuffled with their equals (2a / 2b)
    // and with short chords of every class.
    std::vector<LineChordKey> keys;
    for (int64_t d = 0; d < 300; ++d) {
        keys.push_back(render::chordKey(100001 + d, -(100000 + d)));
        keys.push_back(render::chordKey(2 * (100001 + d), -2 * (100000 + d)));
        keys.push_back(render::chordKey(-(100001 + d), -(100000 + d)));
    }
    std::mt19937 random(5);
    std::uniform_int_distribution<int64_t> step(-6, 6);
    for (int i = 0; i < 300; ++i)
        keys.push_back(render::chordKey(step(random), step(random)));
    ChordOrder order;
    for (int round = 0; round < 5; ++round) {
        std::shuffle(keys.begin(), keys.end(), random);
        ASSERT_EQ(chordOrder(order, keys), stableOrder(keys)) << "round " << round;
    }
}
