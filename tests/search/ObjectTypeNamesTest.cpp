/*
 * Checks the lookup of display names for object types, which depends on both a kind and a code,
 * and the tables behind it. Point codes of some navaid groups are first mapped to a common group,
 * so that they share names.
 */
#include "search/ObjectTypeNames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace objecttypenamestest {

std::u16string nameOf(uint32_t kind, uint16_t code)
{
    // Starts with a text that is no type name, so an unknown code passes only if the lookup
    // empties the string.
    os::String out(u"stale");
    objectTypeName(out, kind, code);
    return std::u16string(out.c_str(), out.length());
}

TEST(ObjectTypeNamesTest, NamesByKindAndCode)
{
    struct Case {
        uint32_t kind;
        uint16_t code;
        const char16_t* name;
    };
    const Case cases[] = {
        {0, 0x1600, u"Navaid"},
        {0, 0x1700, u"Navaid"},
        {0, 0x1B16, u"Navaid, multi colored"},
        {0, 0x1C00, u"Obstruction"},
        {0, 0x1C03, u"Submerged wreck, non-dangerous"},
        {0, 0x2F0F, u"Navigation device dealer"},
        {0, 0x2F01, u"Auto fuel"},
        {0, 0xF901, u"Circus"},
        {1, 0x0001, u"Major highway"},
        {1, 0x0049, u"Traffic lane"},
        {2, 0x0001, u"Large urban area"},
        {3, 0x0001, u"Large urban area"},
        {3, 0x0098, u"Grass-plot"},
        // Unknown codes and kinds have no name.
        {0, 0x1C0C, u""},
        {1, 0x0100, u""},
        {2, 0x2F01, u""},
        {4, 0x0001, u""},
        {0, 0x0001, u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nameOf(c.kind, c.code), std::u16string(c.name)) << c.kind << " " << std::hex << c.code;
}

TEST(ObjectTypeNamesTest, TablesAndNavaidCodes)
{
    const uint32_t sizes[] = {362, 47, 83, 83, 0};
    for (uint32_t kind = 0; kind < 5; ++kind) {
        // Starts with a wrong count, so that kind 4, which has no table, must set it to 0.
        uint32_t count = 99;
        const ObjectTypeNameEntry* table = objectTypeTable(kind, count);
        EXPECT_EQ(count, sizes[kind]) << kind;
        std::set<uint16_t> codes;
        for (uint32_t i = 0; i < count; ++i) {
            // insert reports false for a code already seen, so no code may appear twice within a
            // kind.
            EXPECT_TRUE(codes.insert(table[i].code).second) << kind << " " << std::hex << table[i].code;
            if (kind > 0) {
                EXPECT_LT(table[i].code, 0x0100) << kind;
            }
        }
    }
    struct Case {
        uint16_t code, forName;
    };
    // High bytes 0x17 and 0x1B become 0x16 and the low byte is kept: 0x1B0F gives 0x160F. In
    // 0x0017 the 0x17 is the low byte, so nothing changes.
    const Case cases[] = {{0x1600, 0x1600}, {0x1700, 0x1600}, {0x1B0F, 0x160F}, {0x1C01, 0x1C01},
                          {0x16FF, 0x16FF}, {0x1BFF, 0x16FF}, {0x0017, 0x0017}};
    for (const Case& c : cases)
        EXPECT_EQ(pointTypeForName(c.code), c.forName) << std::hex << c.code;
}

}  // namespace objecttypenamestest
