/*
 * Checks two helpers for map object attributes against tables of fixed inputs: the altitude
 * formatter, which converts, rounds and picks a unit text, and the matcher for road class words. A
 * failing altitude row prints its input value, a failing road row its second word in hex.
 */
#include "map/common/ObjectAttributes.h"

#include <gtest/gtest.h>

#include <string>

namespace objectattributestest {

std::u16string text(const os::String& s)
{
    return std::u16string(s.c_str(), s.length());
}

TEST(ObjectAttributesTest, AltitudeTexts)
{
    struct Case {
        float value;
        int32_t valueUnit;
        int32_t elevationUnit;
        bool integer;
        const char16_t* number;
        const char16_t* unit;
    };
    const Case cases[] = {
        {1000.0f, altitudeMetres, altitudeFeet, true, u"3281", u"ft"},
        {1000.0f, altitudeMetres, altitudeMetres, false, u"1000.0", u"m"},
        {-0.4f, altitudeMetres, altitudeMetres, true, u"0", u"m"},
        {-0.6f, altitudeMetres, altitudeMetres, true, u"-1", u"m"},
        {0.5f, altitudeMetres, altitudeMetres, true, u"1", u"m"},
        {3281.0f, altitudeFeet, altitudeMetres, false, u"1000.0", u"m"},
        {100.0f, altitudeFeet, altitudeFeet, false, u"100.0", u"ft"},
        // Another unit: no conversion, the unit text stays as it was.
        {12.25f, altitudeMetres, 7, false, u"12.2", u"old"},
    };
    for (const Case& c : cases) {
        // Both strings start as "old", so the last row can show that an unknown elevation unit
        // leaves the unit text alone while the number is still written.
        os::String number(u"old");
        os::String unit(u"old");
        formatAltitude(number, unit, c.value, c.valueUnit, c.elevationUnit, c.integer);
        EXPECT_EQ(text(number), std::u16string(c.number)) << c.value;
        EXPECT_EQ(text(unit), std::u16string(c.unit)) << c.value;
    }
    os::String joined;
    EXPECT_EQ(text(formatAltitudeText(joined, 1000.0f, altitudeMetres, altitudeFeet, true)), u"3281 ft");
    os::String number, unit;
    formatAltitudeFromMetres(number, unit, 8848.0f, altitudeMetres);
    EXPECT_EQ(text(number), u"8848.0");
    EXPECT_EQ(text(unit), u"m");
}

TEST(ObjectAttributesTest, RoadClassWords)
{
    struct Case {
        uint16_t second;
        bool matches;
    };
    // Only the low twelve bits count: 0xF001 reduces to 1 and matches, 0x1000 reduces to 0 and
    // does not. The value must equal 1, 8, 9 or 11 as a whole, so 0x0101 fails.
    const Case cases[] = {{1, true},       {8, true},       {9, true},       {11, true},     {0, false},
                          {2, false},      {10, false},     {12, false},     {0xF001, true}, {0x1008, true},
                          {0x0FFF, false}, {0x1000, false}, {0x0101, false}};
    for (const Case& c : cases) {
        // The first word's low bits, 0xFFF, match nothing, so a matcher that read it would fail
        // the true rows.
        const uint16_t words[2] = {0xFFFF, c.second};
        EXPECT_EQ(roadClassMatches(words), c.matches) << std::hex << c.second;
    }
}

}  // namespace objectattributestest
