/*
 * Checks that the random generator is determined by its seed alone and stays within its range.
 */
#include "os/core/Random.h"

#include <gtest/gtest.h>

#include <set>

// The sequence is the classic linear congruential one: seed 1 gives 41, 18467, 6334, ...
TEST(RandomTest, SeedOneGivesTheClassicSequence)
{
    os::Random random(1);
    const uint32_t expected[] = {41, 18467, 6334, 26500, 19169};
    for (uint32_t value : expected)
        EXPECT_EQ(random.next(), value);
}

TEST(RandomTest, ASeedRepeatsItsSequenceAndValuesStayInRange)
{
    os::Random first(123456), second(99);
    // Seeding again has to discard the state left by seed 99 completely.
    second.seed(123456);
    std::set<uint32_t> seen;
    for (int i = 0; i < 10000; ++i) {
        const uint32_t value = first.next();
        EXPECT_EQ(value, second.next());
        EXPECT_LE(value, os::Random::maxValue);
        seen.insert(value);
    }
    // Repeats among 10000 draws are expected; a stuck or short cycle would fail.
    EXPECT_GT(seen.size(), 7000u) << "draws of one seed are not all alike";
}
