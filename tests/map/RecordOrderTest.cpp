/*
 * Checks a three-way comparison of 16-bit triples against a table of cases, requiring exactly -1,
 * 0 or 1 rather than just the right sign.
 */
#include "map/search/RecordOrder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RecordOrderTest, TriplesCompareFieldByFieldAsUnsignedValues)
{
    struct Case {
        const char* name;
        uint16_t a[3];
        uint16_t b[3];
        int expected;
    };
    const std::vector<Case> cases = {
        {"equal", {1, 2, 3}, {1, 2, 3}, 0},
        {"first field decides over later ones", {1, 9, 9}, {2, 0, 0}, -1},
        {"second field", {1, 3, 0}, {1, 2, 9}, 1},
        {"last field", {1, 2, 3}, {1, 2, 4}, -1},
        {"values above 32767 are large", {0x8000, 0, 0}, {0x7FFF, 0, 0}, 1},
        {"all ones", {0xFFFF, 0xFFFF, 0xFFFF}, {0xFFFF, 0xFFFF, 0xFFFE}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareTriples16(c.a, c.b), c.expected) << c.name;
        // Swapping the operands must negate the answer; the equal row passes as well, since -0 is
        // 0.
        EXPECT_EQ(compareTriples16(c.b, c.a), -c.expected) << c.name;
    }
}

}
