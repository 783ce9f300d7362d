#include "os/core/HeapOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Keys repeat; the serial makes the order total, as the callers' orders are.
struct Keyed {
    int key = 0;
    int serial = 0;
    bool operator==(const Keyed&) const = default;
};

bool later(const Keyed& a, const Keyed& b)
{
    return a.key != b.key ? a.key > b.key : a.serial > b.serial;
}

// Replacing the top by a new value and walking it down keeps the heap of std::push_heap and
// std::pop_heap, with the top that popping it and pushing the value give; so does a value
// walked down from an inner place.
TEST(HeapOrderTest, ReplacingTheTopGivesTheOrderOfPopAndPush)
{
    std::mt19937 random(11);
    int serial = 0;
    for (const size_t size : {1u, 2u, 3u, 7u, 8u, 64u, 257u}) {
        std::vector<Keyed> ours, theirs;
        for (size_t i = 0; i < size; ++i) {
            const Keyed value{int(random() % 9), serial++};
            ours.push_back(value);
            std::push_heap(ours.begin(), ours.end(), later);
        }
        theirs = ours;
        for (int round = 0; round < 200; ++round) {
            const Keyed value{int(random() % 9), serial++};
            os::siftDownInHeap(ours.data(), ours.size(), 0, value, later);
            std::pop_heap(theirs.begin(), theirs.end(), later);
            theirs.back() = value;
            std::push_heap(theirs.begin(), theirs.end(), later);
            ASSERT_TRUE(std::is_heap(ours.begin(), ours.end(), later)) << size << " " << round;
            ASSERT_EQ(ours.front(), theirs.front()) << size << " " << round;
        }
        // A value walked down from an inner place keeps the heap too.
        const size_t hole = size / 2;
        os::siftDownInHeap(ours.data(), ours.size(), hole, Keyed{9, serial++}, later);
        EXPECT_TRUE(std::is_heap(ours.begin(), ours.end(), later)) << size;
        for (size_t n = ours.size(); n > 1; --n) {
            std::pop_heap(ours.begin(), ours.begin() + ptrdiff_t(n), later);
            ASSERT_FALSE(later(ours[n - 1], ours[0])) << size << ": a value came off before an earlier one";
        }
    }
}

}  // namespace
