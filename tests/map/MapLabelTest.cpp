/*
 * Checks how raw map record names become label text and how CharPattern matches and searches text.
 * The label tests feed control characters, elevations and small buffers to decodeMapLabel and
 * compare text, length and span; stripLabelControls is checked on its own through its overloads.
 * The pattern tests cover matching, searching at word starts and the number text that toText
 * writes and parse reads back.
 */
#include "map/common/CharPattern.h"
#include "map/common/MapLabel.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the table: the arguments of decodeMapLabel, then the text and the span expected from
// them.
struct LabelCase {
    const char* what;
    // In the rows below 0 is a point, 1 a line and 2 an area.
    uint32_t family;
    uint16_t type;
    // Here 0 means metres and 1 feet, while in userUnit 0 means feet and 1 metres. Equal numbers
    // therefore ask for a conversion and different ones do not.
    uint32_t mapUnit;
    uint8_t userUnit;
    uint32_t option;
    std::u16string name;
    std::u16string shown;
    LabelSpan span;
};

TEST(MapLabelTest, DecodesControlsAndElevations)
{
    // Appended as separate characters because a \x escape would also swallow hex digits that
    // follow it, such as the B or the 12 in the rows below.
    const char16_t s2 = 2;
    const char16_t s31 = 31;
    const char16_t s30 = 30;
    // Worked values: 1000 m times 3.28084 is 3280.84, shown as 3281; 1000 ft are 304.8 m, shown as
    // 305; -0.6 m is -1.97 ft, shown as -2, and -0.1 m gives 0 without a sign. In the span row,
    // character 2 opens the span and 31 closes it, so the code is 2, the start 0 and the length
    // that of "12". Only areas drop 27 and 31 and keep the text on both sides.
    const LabelCase cases[] = {
        {"metric point, user in feet", 0, 0x6301, 0, 0, 0, u"1000", u"3281", {}},
        {"metric point, user in metres", 0, 0x6301, 0, 1, 0, u"1000", u"1000", {}},
        {"feet line, user in metres", 1, 35, 1, 1, 0, u"10", u"3.0", {}},
        {"whole line of feet", 1, 33, 1, 1, 0, u"1000", u"305", {}},
        {"not a number", 0, 0x6301, 0, 0, 0, u"Summit", u"Summit", {}},
        {"separator 30, option 0", 1, 1, 0, 1, 0, std::u16string(u"A") + s30 + u"B", u"B", {}},
        {"separator 30, option 1", 1, 1, 0, 1, 1, std::u16string(u"A") + s30 + u"B", u"A B", {}},
        {"span of a point", 0, 0x0100, 0, 1, 0, std::u16string(1, s2) + u"12" + s31, u"12", {2, 0, 2}},
        {"only controls", 0, 0x0100, 0, 1, 0, std::u16string(u"\u0001\u0005\u001b"), u"", {5, 0, 0}},
        {"27 restarts a line", 1, 1, 0, 1, 0, std::u16string(u"Old\u001bNew"), u"New", {}},
        {"28 stops a line", 1, 1, 0, 1, 0, std::u16string(u"Main\u001cExtra"), u"Main", {}},
        {"31 stops a line with option 0", 1, 1, 0, 1, 0, std::u16string(u"Main\u001fExtra"), u"Main", {}},
        {"areas drop separators", 2, 1, 0, 1, 0, std::u16string(u"Pa\u001brk\u001f"), u"Park", {}},
        {"tabs and breaks stay", 2, 1, 0, 1, 0, std::u16string(u"a\tb\nc"), u"a\tb\nc", {}},
        {"peak with height, converted", 0, 0x6500, 0, 0, 0, std::u16string(u"Peak\u001f100"), u"Peak 328", {}},
        {"peak with height, same unit", 0, 0x6500, 0, 1, 0, std::u16string(u"Peak\u001f100"), u"Peak 100", {}},
        {"height beyond the int range", 0, 0x6301, 0, 0, 0, u"1000000000", u"3280840000", {}},
        // Below sea level the nearest whole number, not the one towards zero.
        {"depth rounds to nearest", 0, 0x6301, 0, 0, 0, u"-0.6", u"-2", {}},
        {"small depth rounds to zero", 0, 0x6301, 0, 0, 0, u"-0.1", u"0", {}},
        // Records without a name are drawn with an empty label, never read or decoded.
        {"no name, height point converted", 0, 0x6301, 0, 0, 0, u"", u"", {}},
        {"no name, height line converted", 1, 35, 1, 1, 0, u"", u"", {}},
        {"no name, peak converted", 0, 0x6500, 0, 0, 0, u"", u"", {}},
        {"no name, line", 1, 1, 0, 1, 1, u"", u"", {}},
        {"no name, area", 2, 1, 0, 1, 0, u"", u"", {}},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.what);
        char16_t out[64];
        // Starts from values that no row expects, so the decoder has to write all three fields
        // even when the name contains no span.
        LabelSpan span{9, 9, 9};
        UnitSettings units;
        units.elevationUnit = c.userUnit;
        // The input capacity counts the terminator, hence the + 1; the returned length does not.
        const uint32_t n = decodeMapLabel(c.family, c.type, c.mapUnit, c.option, c.name.c_str(),
            uint32_t(c.name.size() + 1), out, 64, span, units);
        EXPECT_EQ(std::u16string(out), c.shown);
        EXPECT_EQ(n, c.shown.size());
        EXPECT_EQ(span.code, c.span.code);
        EXPECT_EQ(span.start, c.span.start);
        EXPECT_EQ(span.length, c.span.length);
    }
}

TEST(MapLabelTest, OutputIsCutToItsCapacity)
{
    // Room for three letters and the terminator.
    char16_t out[4];
    LabelSpan span;
    const std::u16string name = u"Boulevard";
    EXPECT_EQ(decodeMapLabel(1, 1, 0, 0, name.c_str(), 100, out, 4, span, UnitSettings{}), 3u);
    EXPECT_EQ(std::u16string(out), u"Bou");
    // The name's capacity bounds the read even without a terminator.
    EXPECT_EQ(decodeMapLabel(1, 1, 0, 0, name.c_str(), 2, out, 4, span, UnitSettings{}), 2u);
    // A converted height needs 11 characters of room; the blank is still written.
    char16_t small[8];
    // The height would need converting from metres to feet. After "P" and the blank only 6 of the
    // 8 places are left, so the number is dropped whole rather than cut.
    const std::u16string peak = u"P\u001f100";
    decodeMapLabel(0, 0x6500, 0, 0, peak.c_str(), 10, small, 8, span, UnitSettings{0});
    EXPECT_EQ(std::u16string(small), u"P ");
}

TEST(MapLabelTest, StripKeepsTextAndBlanksSeparators)
{
    // 31 and 30 separate words and turn into a blank; other controls such as 5 and 1 vanish
    // without a trace.
    os::String text(u"A\u001fB\u0005C");
    stripLabelControls(text);
    EXPECT_EQ(text, os::String(u"A BC"));
    char16_t wide[] = u"x\u001ey\u0001";
    stripLabelControls(wide);
    EXPECT_EQ(std::u16string(wide), u"x y");
    os::String out;
    stripLabelControls(out, os::String(u"plain"));
    EXPECT_EQ(out, os::String(u"plain"));
}

TEST(CharPatternTest, MatchesPrefixesAndFindsAtWordStarts)
{
    const CharPattern empty;
    // Starts away from 0, so the check below proves that find wrote the offset.
    uint32_t offset = 99;
    EXPECT_TRUE(empty.matchesPrefix(os::String(u"anything"), 0));
    EXPECT_TRUE(empty.find(os::String(u"anything"), offset, true));
    EXPECT_EQ(offset, 0u);

    const CharPattern insensitive(os::String(u"ab"));
    const CharPattern sensitive(os::String(u"ab"), true);
    for (const char16_t* text : {u"AB", u"Ab", u"aB", u"ab"}) {
        // With -1 the whole text has to match, so "abc" fails against "ab"; with 2 only its first
        // two characters are compared. The :: is needed because the loop variable hides the helper
        // function text.
        EXPECT_TRUE(insensitive.matchesPrefix(os::String(text), -1)) << ::text(os::String(text)).size();
        EXPECT_EQ(sensitive.matchesPrefix(os::String(text), -1), std::u16string(text) == u"ab");
    }
    EXPECT_FALSE(insensitive.matchesPrefix(os::String(u"abc"), -1));
    EXPECT_TRUE(insensitive.matchesPrefix(os::String(u"abc"), 2));
    EXPECT_FALSE(insensitive.matchesPrefix(os::String(u"a"), 2));

    // With true as the last argument a hit counts only at the start of a word: in "west" the "st"
    // at 2 is found only when that is false.
    const CharPattern st(os::String(u"st"));
    ASSERT_TRUE(st.find(os::String(u"main st"), offset, true));
    EXPECT_EQ(offset, 5u);
    EXPECT_FALSE(st.find(os::String(u"west"), offset, true));
    ASSERT_TRUE(st.find(os::String(u"west"), offset, false));
    EXPECT_EQ(offset, 2u);

    os::Vector<CharPattern::Entry> list;
    list.push_back({1, os::String(u"Elm")});
    list.push_back({2, os::String(u"West Street")});
    uint16_t key = 0;
    // "Elm" does not match, and in "West Street" the "st" inside the first word is passed over, so
    // the hit is key 2 at offset 5.
    ASSERT_TRUE(st.findInList(list, key, offset, true));
    EXPECT_EQ(key, 2);
    EXPECT_EQ(offset, 5u);

    CharPattern p(os::String(u"a"));
    // An empty alternative still takes up a position, which shows as the blank between the letters
    // in firstLetters.
    p.addAlternatives(os::String());
    p.addCharacter(u'c');
    EXPECT_EQ(text(p.firstLetters()), u"a c");
    EXPECT_TRUE(CharPattern(os::String(u"a")).isPrefixOf(p));
    EXPECT_FALSE(p.isPrefixOf(CharPattern(os::String(u"a"))));
    EXPECT_TRUE(empty.isPrefixOf(p));
}

TEST(CharPatternTest, TextFormRoundTripsAndRefusesDamage)
{
    CharPattern ab(os::String(u"ab"));
    os::String text;
    ab.toText(text);
    // Read as: 0 for not case-sensitive, 2 positions, then for each position its number of codes
    // and the codes, here 2 codes 97 65 (a, A) and 2 codes 98 66 (b, B).
    EXPECT_EQ(text, os::String(u"0 2 2 97 65 2 98 66 "));
    CharPattern back;
    ASSERT_TRUE(back.parse(text));
    EXPECT_TRUE(back.matchesPrefix(os::String(u"AB"), -1));

    struct Case {
        const char16_t* text;
        bool ok;
        uint32_t positions;
        bool sensitive;
    };
    // Semicolons and commas separate as well as blanks. A position with 0 codes is accepted but
    // not counted in the length. Text that ends before the promised positions or codes is refused,
    // as in the row that promises 3 codes and gives 2.
    const Case cases[] = {
        {u"0 0", true, 0, false},
        {u"1 2 1 120 0", true, 1, true},
        {u"1;1,1 120", true, 1, true},
        {u"0 2 1 120", false, 0, false},
        {u"0", false, 0, false},
        {u"", false, 0, false},
        {u"0 1 3 97 98", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::text(os::String(c.text)).size());
        // Starts with two positions so that a refused text can be seen to leave the old pattern in
        // place.
        CharPattern p(os::String(u"zz"));
        EXPECT_EQ(p.parse(os::String(c.text)), c.ok);
        if (c.ok) {
            EXPECT_EQ(p.length(), c.positions);
            EXPECT_EQ(p.isCaseSensitive(), c.sensitive);
        } else {
            EXPECT_EQ(p.length(), 2u) << "unchanged";
        }
    }
    // Up to 63 codes a position; 64 are refused.
    std::u16string longest = u"0 1 63";
    for (int i = 0; i < 63; ++i)
        longest += u" 97";
    CharPattern p;
    EXPECT_TRUE(p.parse(os::String(longest.c_str())));
    EXPECT_EQ(p.at(0).length(), 63u);
    std::u16string tooLong = u"0 1 64";
    for (int i = 0; i < 64; ++i)
        tooLong += u" 97";
    // The same object is used again: after the refusal it must still hold the 63 codes parsed
    // before.
    EXPECT_FALSE(p.parse(os::String(tooLong.c_str())));
    EXPECT_EQ(p.at(0).length(), 63u);
}

}
