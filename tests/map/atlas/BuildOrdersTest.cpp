/*
 * Checks the comparison, search and reset helpers of BuildOrders with small tables whose answers
 * are known. Three-way comparisons are tested together with their less-than forms, since sorting
 * needs the two to agree. The searches are tested for hits, misses and empty input, and the
 * grouping state for leftovers after it is used again.
 */
#include "map/atlas/MapObjectId.h"
#include "map/atlas/indexer/BuildOrders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// The flag counts only as zero or not zero: 4 and 9 compare equal, and 0 comes before both. The
// local part of the id plays no role, so different objects of one map can be equal in this order.
TEST(BuildOrdersTest, ObjectFlagPairsOrderByMapIndexThenFlagState)
{
    struct Case {
        ObjectFlagPair a, b;
        int expected;
    };
    const uint32_t map3 = MapObjectId::make(3, 500);
    const uint32_t map3Other = MapObjectId::make(3, 7);
    const uint32_t map5 = MapObjectId::make(5, 1);
    const Case cases[] = {
        {{map3, 0}, {map5, 0}, -1},
        {{map5, 0}, {map3, 9}, 1},
        {{map3, 0}, {map3Other, 4}, -1},  // flag 0 first within a map
        {{map3, 4}, {map3Other, 0}, 1},
        {{map3, 4}, {map3Other, 9}, 0},  // same index, both flags set: equal
        {{map3, 0}, {map3Other, 0}, 0},  // local ids do not count
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareObjectFlagPairs(c.a, c.b), c.expected) << c.a.id << " " << c.b.id;
        EXPECT_EQ(objectFlagPairLess(c.a, c.b), c.expected < 0);
    }
}

TEST(BuildOrdersTest, ClassedValuesOrderByClassThenValueAndAnyDifferenceIsOne)
{
    struct Case {
        ClassedValue a, b;
        int expected;
    };
    // The class is bits 24 to 30: 0x83FFFFFF masked with 0x7F000000 gives 0x03000000, the same
    // class as a plain 0x03000000.
    const Case cases[] = {
        {{9, 0x01000000}, {1, 0x02000000}, -1},  // class first
        {{1, 0x02000000}, {9, 0x01000000}, 1},
        {{1, 0x03000000}, {2, 0x03000000}, -1},
        {{2, 0x03000000}, {1, 0x03000000}, 1},
        {{2, 0x83FFFFFF}, {2, 0x03000000}, 0},  // bit 31 and the low bytes are not the class
        {{2, 0x05000000}, {2, 0x05000000}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareClassedValues(c.a, c.b), c.expected) << c.a.value << " " << c.b.value;
        EXPECT_EQ(classedValueLess(c.a, c.b), c.expected < 0);
    }
    // Value 0 ends up last because its class, 0x7F, is the highest; values decide only between the
    // two entries of class 2.
    std::vector<ClassedValue> values{{5, 0x02000000}, {1, 0x02000000}, {9, 0x01000000}, {0, 0x7F000000}};
    std::sort(values.begin(), values.end(), classedValueLess);
    EXPECT_EQ(values[0].value, 9u);
    EXPECT_EQ(values[1].value, 1u);
    EXPECT_EQ(values[2].value, 5u);
    EXPECT_EQ(values[3].value, 0u);
}

TEST(BuildOrdersTest, StringListSearchFindsTheFirstEqualText)
{
    os::Vector<os::String> list;
    for (const char16_t* t : {u"Alpha", u"beta", u"Beta", u"beta"})
        list.push_back(os::String(t));
    // 99 is no valid index here, so it shows below that a miss leaves the output as it was. The
    // search respects case: "BETA" matches neither "beta" nor "Beta".
    uint32_t index = 99;
    EXPECT_TRUE(findStringInList(list, os::String(u"beta"), index));
    EXPECT_EQ(index, 1u);
    EXPECT_TRUE(findStringInList(list, os::String(u"Beta"), index));
    EXPECT_EQ(index, 2u);
    index = 99;
    EXPECT_FALSE(findStringInList(list, os::String(u"BETA"), index));
    EXPECT_EQ(index, 99u);
    EXPECT_FALSE(findStringInList(os::Vector<os::String>(), os::String(u"x"), index));
}

TEST(BuildOrdersTest, SortedRecordSearchFindsEveryKeyAndNothingBetween)
{
    std::vector<FourWordRecord> records;
    for (uint32_t k = 10; k <= 200; k += 10)
        records.push_back(FourWordRecord{{k, k * 2, 0, 0}});
    // Short counts search a prefix of the same array. With count 2, key 30 exists just behind the
    // prefix and must still give -1.
    for (size_t count : {size_t(0), size_t(1), size_t(2), size_t(3), records.size()}) {
        for (uint32_t key = 0; key <= 210; ++key) {
            int64_t expected = -1;
            for (size_t i = 0; i < count; ++i) {
                if (records[i].words[0] == key)
                    expected = int64_t(i);
            }
            // The callback tells where the key lies relative to the record, negative for before
            // it. This relies on the records ascending by their first word.
            const int64_t found = findSortedRecord(records.data(), count, [&](const FourWordRecord& r) {
                return key < r.words[0] ? -1 : key > r.words[0] ? 1 : 0;
            });
            EXPECT_EQ(found, expected) << "count " << count << " key " << key;
        }
    }
}

TEST(BuildOrdersTest, GroupingResetClearsEverySlot)
{
    GroupingState state;
    ASSERT_TRUE(state.reset(3, 10));
    state.slotIds[1] = 7;
    state.counts[2] = 4;
    state.totalItems = 12;
    state.totalBytes = 99;
    // The second reset also grows the state from 3 to 5 slots, so both the slots used before and
    // the new ones must read -1 and 0.
    ASSERT_TRUE(state.reset(5, 20));
    EXPECT_EQ(state.slots, 5u);
    EXPECT_EQ(state.capacity, 20u);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(state.slotIds[i], -1);
        EXPECT_EQ(state.counts[i], 0u);
    }
    EXPECT_EQ(state.totalItems, 0u);
    EXPECT_EQ(state.totalBytes, 0u);
}

}
