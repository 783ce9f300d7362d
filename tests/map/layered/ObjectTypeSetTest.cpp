/*
 * Checks a set of 16-bit types kept apart under four kinds, 0 to 3, with an exact count for each
 * kind. The tests follow single adds and removes, the bulk fill, two preset groups and the ordered
 * walk from firstType through nextType. One rule runs through them: adding a type to kind 2, or
 * removing a member from it, carries over to kind 3, while total leaves kind 3 out. Each test
 * works on sets of its own, so no state passes from one to another.
 */
#include "map/layered/ObjectTypeSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Walks a kind from its first member upward. The loop ends on the returned bool and not on a type
// value, because 65535 is a legal member and a 16-bit counter would wrap to 0 behind it.
std::vector<uint32_t> enumerateKind(const ObjectTypeSet& set, uint32_t kind)
{
    std::vector<uint32_t> types;
    uint16_t type = 0;
    for (bool more = set.firstType(kind, type); more; more = set.nextType(kind, type))
        types.push_back(type);
    return types;
}

}

TEST(ObjectTypeSetTest, NewSetIsEmptyInEveryKind)
{
    auto set = std::make_unique<ObjectTypeSet>();
    for (uint32_t kind = 0; kind < 4; ++kind) {
        EXPECT_FALSE(set->hasAny(kind));
        EXPECT_EQ(set->count(kind), 0u);
        // A start value only: the result is judged by the returned bool, not by what is left in
        // type.
        uint16_t type = 77;
        EXPECT_FALSE(set->firstType(kind, type));
        EXPECT_FALSE(set->contains(kind, 0));
        EXPECT_FALSE(set->contains(kind, 65535));
    }
    EXPECT_EQ(set->total(), 0u);
}

TEST(ObjectTypeSetTest, AreaKindIsMirroredIntoKindThreeAndCountedOnce)
{
    struct Step {
        char op; // '+' add, '-' remove
        uint32_t kind;
        uint16_t type;
        // Expected count of kinds 0 to 3 once the step is done.
        uint32_t counts[4];
        bool members[4]; // membership of the step's type in each kind afterwards
    };
    // One sequence per row group: each starts from a new set.
    const std::vector<std::vector<Step>> sequences = {
        {
            {'+', 2, 40, {0, 0, 1, 1}, {false, false, true, true}},
            {'+', 2, 40, {0, 0, 1, 1}, {false, false, true, true}},
            {'-', 2, 40, {0, 0, 0, 0}, {false, false, false, false}},
            {'-', 2, 40, {0, 0, 0, 0}, {false, false, false, false}},
        },
        {
            // Kind 3 set on its own: removing kind 2 returns at once and keeps it.
            {'+', 3, 40, {0, 0, 0, 1}, {false, false, false, true}},
            {'-', 2, 40, {0, 0, 0, 1}, {false, false, false, true}},
            // Then kind 2 added: kind 3's bit is set already and not counted again.
            {'+', 2, 40, {0, 0, 1, 1}, {false, false, true, true}},
        },
        {
            {'+', 0, 40, {1, 0, 0, 0}, {true, false, false, false}},
            {'+', 1, 40, {1, 1, 0, 0}, {true, true, false, false}},
            {'-', 0, 40, {0, 1, 0, 0}, {false, true, false, false}},
            {'-', 3, 40, {0, 1, 0, 0}, {false, true, false, false}},
        },
    };
    for (size_t s = 0; s < sequences.size(); ++s) {
        auto set = std::make_unique<ObjectTypeSet>();
        for (size_t i = 0; i < sequences[s].size(); ++i) {
            const Step& step = sequences[s][i];
            if (step.op == '+')
                set->add(step.kind, step.type);
            else
                set->remove(step.kind, step.type);
            // All four kinds are compared after each step, so a change that spills into another
            // kind shows at the step that caused it.
            for (uint32_t kind = 0; kind < 4; ++kind) {
                EXPECT_EQ(set->count(kind), step.counts[kind]) << "sequence " << s << " step " << i << " kind " << kind;
                EXPECT_EQ(set->contains(kind, step.type), step.members[kind])
                    << "sequence " << s << " step " << i << " kind " << kind;
            }
        }
    }
}

TEST(ObjectTypeSetTest, AddAllCountsExactlyAndLeavesOutAreaType75)
{
    auto set = std::make_unique<ObjectTypeSet>();
    // A type that is already present must not be counted again by addAll: kind 0 has to end at
    // 65536, not 65537.
    set->add(0, 5);
    set->addAll();
    EXPECT_EQ(set->count(0), 65536u);
    EXPECT_EQ(set->count(1), 65536u);
    EXPECT_EQ(set->count(2), 65535u);
    EXPECT_EQ(set->count(3), 65535u);
    // 65536 + 65536 + 65535 for kinds 0 to 2; the mirrored types of kind 3 are not added.
    EXPECT_EQ(set->total(), 196607u);
    EXPECT_FALSE(set->contains(2, 75));
    EXPECT_FALSE(set->contains(3, 75));
    EXPECT_TRUE(set->contains(0, 75));
    EXPECT_TRUE(set->contains(1, 75));
    EXPECT_TRUE(set->contains(2, 74));
    EXPECT_TRUE(set->contains(3, 65535));
    // The counters stay exact through later changes.
    set->add(2, 75);
    EXPECT_EQ(set->count(2), 65536u);
    EXPECT_EQ(set->count(3), 65536u);
    // 9 is a member already, so this add changes nothing and the remove after it takes off exactly
    // one.
    set->add(1, 9);
    EXPECT_EQ(set->count(1), 65536u);
    set->remove(1, 9);
    EXPECT_EQ(set->count(1), 65535u);
    // Every type of a full kind is enumerated, in order.
    const std::vector<uint32_t> areas = enumerateKind(*set, 2);
    // front and back need a filled vector, so a wrong size has to stop the test here.
    ASSERT_EQ(areas.size(), 65536u);
    EXPECT_EQ(areas.front(), 0u);
    EXPECT_EQ(areas.back(), 65535u);
}

TEST(ObjectTypeSetTest, PresetGroupsFillOnlyTheirKind)
{
    auto roads = std::make_unique<ObjectTypeSet>();
    roads->addMainRoads();
    EXPECT_EQ(enumerateKind(*roads, 1), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(roads->count(1), 8u);
    EXPECT_EQ(roads->total(), 8u);
    EXPECT_FALSE(roads->hasAny(0));
    EXPECT_FALSE(roads->hasAny(2));
    EXPECT_FALSE(roads->hasAny(3));

    auto cities = std::make_unique<ObjectTypeSet>();
    cities->addCities();
    // The multiples of 256 from 1 * 256 to 5 * 256.
    EXPECT_EQ(enumerateKind(*cities, 0), (std::vector<uint32_t>{256, 512, 768, 1024, 1280}));
    EXPECT_EQ(cities->count(0), 5u);
    EXPECT_FALSE(cities->hasAny(1));
}

TEST(ObjectTypeSetTest, EnumerationCrossesWordsAndStopsAtTheKindsEnd)
{
    auto set = std::make_unique<ObjectTypeSet>();
    // Word edges, the last type of kind 1 and the first of kind 2.
    for (uint16_t type : {31, 32, 63, 64, 4000, 65535})
        set->add(1, type);
    set->add(2, 0);
    set->add(2, 1);
    EXPECT_EQ(enumerateKind(*set, 1), (std::vector<uint32_t>{31, 32, 63, 64, 4000, 65535}));
    // The search begins behind the given type: from the member 31 it yields 32, not 31 again.
    uint16_t type = 31;
    ASSERT_TRUE(set->nextType(1, type));
    EXPECT_EQ(type, 32);
    // Nothing follows 65535 inside kind 1. Kind 2 holds 0 and 1, and the walk must not run on into
    // them.
    type = 65535;
    EXPECT_FALSE(set->nextType(1, type));
    type = 4001;
    ASSERT_TRUE(set->nextType(1, type));
    EXPECT_EQ(type, 65535);
    // From a type that is not itself a member.
    type = 0;
    ASSERT_TRUE(set->nextType(1, type));
    EXPECT_EQ(type, 31);
    // Kind 0 is empty although kind 1 follows it.
    EXPECT_TRUE(enumerateKind(*set, 0).empty());
    type = 65535;
    EXPECT_FALSE(set->nextType(0, type));
    EXPECT_EQ(enumerateKind(*set, 2), (std::vector<uint32_t>{0, 1}));
    // Nothing was added to kind 3 directly; both members come from the adds to kind 2.
    EXPECT_EQ(enumerateKind(*set, 3), (std::vector<uint32_t>{0, 1}));
}
