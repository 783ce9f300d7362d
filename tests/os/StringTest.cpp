/*
 * Tests a string class whose handle is one pointer to a reference-counted block of 16-bit units,
 * together with the case maps, the locale object and a window for writing into a string directly.
 * Copies share a block until one of them is changed, and a string without a block reads as empty
 * with a reference count of 0. Many tests therefore check block addresses, reference counts and
 * capacities besides the text, since these show whether a call shared, reused or replaced a block.
 * Growth is exact: spare room exists only where it was reserved or left by a cut.
 */
#include "os/text/Locale.h"
#include "os/core/CharCase.h"
#include "os/core/Relocatable.h"
#include "os/core/String.h"
#include "os/core/StringBuffer.h"
#include "os/core/Types.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <locale.h>
#include <cstdint>
#include <random>
#include <string>
#include <vector>
#include <wctype.h>

using os::Char;
using os::npos;
using os::String;

namespace {

// The count must be above 0 because two strings without a block may also return the same address
// for their empty text.
bool sharesBlock(const String& a, const String& b)
{
    return a.referenceCount() > 0 && a.c_str() == b.c_str();
}

}

static_assert(os::isRelocatable<String>);
// The handle holds nothing but a pointer, so length, capacity and reference count have to live
// outside it.
static_assert(sizeof(String) == sizeof(void*));

TEST(StringTest, NullAndEmptyFormsBehaveAlike)
{
    // A null text counts as empty even when a length of 5 comes with it.
    const String forms[] = {String(), String(u""), String(u"abc", 0), String(nullptr), String(nullptr, 5)};
    for (const String& s : forms) {
        EXPECT_EQ(s.length(), 0u);
        EXPECT_TRUE(s.isEmpty());
        ASSERT_NE(s.c_str(), nullptr);
        EXPECT_EQ(s.c_str()[0], 0);
        EXPECT_EQ(s.hash(), 0u);
        // Compares every pair, so a string with an empty block must equal one with no block at
        // all.
        for (const String& other : forms)
            EXPECT_TRUE(s == other);
    }
    // Only the empty C text up to its terminator makes a block of length 0.
    EXPECT_EQ(String().referenceCount(), 0u);
    EXPECT_EQ(String(u"abc", 0).referenceCount(), 0u);
    EXPECT_EQ(String(u"").referenceCount(), 1u);
}

TEST(StringTest, ConstructionTakesExactlyTheGivenText)
{
    String cut(u"abcdef", 3);
    EXPECT_EQ(text(cut), u"abc");
    // The capacity counts text units only; the terminator has its own place behind them.
    EXPECT_EQ(cut.capacity(), 3u);
    EXPECT_EQ(cut.c_str()[3], 0);

    String whole(u"hello");
    EXPECT_EQ(text(whole), u"hello");
    EXPECT_EQ(whole.capacity(), 5u);

    // The length is stored and not found by searching for a terminator, so a single 0 unit makes a
    // string of length 1.
    String zero(Char(0));
    EXPECT_EQ(zero.length(), 1u);
    EXPECT_FALSE(zero.isEmpty());
    EXPECT_EQ(zero.capacity(), 1u);

    String one(u'\x416');
    EXPECT_EQ(text(one), u"\x416");
}

TEST(StringTest, CopySharesBlockAndCountsReferences)
{
    String a(u"abc");
    {
        String b(a);
        EXPECT_TRUE(sharesBlock(a, b));
        EXPECT_EQ(a.referenceCount(), 2u);
        String c;
        c = b;
        EXPECT_EQ(a.referenceCount(), 3u);
        // Assigning a string to itself through another name must not release the block before
        // taking it again.
        String& alias = c;
        c = alias;
        // The target already shares this block, so one reference is dropped and one added, and the
        // count stays at 3 for a, b and c.
        c = a;
        EXPECT_EQ(a.referenceCount(), 3u);
    }
    EXPECT_EQ(a.referenceCount(), 1u);

    // A move hands the block over: the source is left empty and the count stays at 1.
    String moved(static_cast<String&&>(a));
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(moved.referenceCount(), 1u);
    EXPECT_EQ(text(moved), u"abc");
}

TEST(StringTest, AssignmentReleasesTheOldBlock)
{
    String a(u"first");
    String keep(a);
    String b(u"second");
    // The target gives up "first", whose count falls from 2 to 1, and becomes the second owner of
    // "second".
    a = b;
    EXPECT_EQ(keep.referenceCount(), 1u);
    EXPECT_EQ(text(keep), u"first");
    EXPECT_EQ(b.referenceCount(), 2u);
    a = String();
    EXPECT_EQ(b.referenceCount(), 1u);
    EXPECT_TRUE(a.isEmpty());
}

TEST(StringTest, DetachCopyOwnsItsBlock)
{
    String source;
    // The spare room in the source shows that the copy is sized by the text, 3 units, and not by
    // the source's capacity of 20.
    source.reserve(20).append(String(u"abc"));
    String copy = String::detachCopy(source);
    EXPECT_EQ(text(copy), u"abc");
    EXPECT_NE(copy.c_str(), source.c_str());
    EXPECT_EQ(copy.referenceCount(), 1u);
    EXPECT_EQ(source.referenceCount(), 1u);
    EXPECT_EQ(copy.capacity(), 3u);

    // An empty text that does have a block is copied to a string without one.
    EXPECT_EQ(String::detachCopy(String(u"")).referenceCount(), 0u);
}

// Every in-place change of a copy must leave the string it was copied from alone.
TEST(StringTest, CopyOnWriteLeavesOtherOwnersUnchanged)
{
    // Each entry changes a string that shares its block with the original, so each must move to a
    // block of its own before the first write.
    struct Case {
        const char* name;
        void (*change)(String&);
        std::u16string expected;
    };
    const Case cases[] = {
        {"append", [](String& s) { s.append(String(u"def")); }, u"abcdef"},
        {"appendChar", [](String& s) { s.append(u'!'); }, u"abc!"},
        {"assign", [](String& s) { s.assign(u"xy"); }, u"xy"},
        {"at", [](String& s) { *s.at(1) = u'Z'; }, u"aZc"},
        {"toUpper", [](String& s) { s.toUpper(); }, u"ABC"},
        {"resize", [](String& s) { s.resize(5, u'x'); }, u"abcxx"},
        {"shrink", [](String& s) { s.resize(1); }, u"a"},
        {"setLength", [](String& s) { s.setLength(1); }, u"a"},
        {"makeUnique", [](String& s) { *const_cast<Char*>(s.makeUnique().c_str()) = u'q'; }, u"qbc"},
        {"reserve", [](String& s) { s.reserve(10); *s.at(0) = u'R'; }, u"Rbc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        String original(u"abc");
        String copy(original);
        c.change(copy);
        EXPECT_EQ(text(copy), c.expected);
        EXPECT_EQ(text(original), u"abc");
        EXPECT_EQ(original.referenceCount(), 1u);
        // The cutting entries write a new terminator; the original's own must still be in place.
        EXPECT_EQ(original.c_str()[3], 0);
    }
}

TEST(StringTest, AssignCopiesTextIntoUniqueBlock)
{
    String s(u"hello");
    s.reserve(20);
    const Char* block = s.c_str();
    // The block has one owner and room for 20, so the four units are written into it and the
    // address stays the same.
    s.assign(u"abcdefgh", 4);
    EXPECT_EQ(text(s), u"abcd");
    EXPECT_EQ(s.c_str(), block);
    EXPECT_EQ(s.c_str()[4], 0);

    s.assign(u"");
    EXPECT_TRUE(s.isEmpty());
    s.assign(u"xyz");
    // A null text drops the block altogether, and so does a count of 0 with a text that is not
    // empty.
    s.assign(nullptr);
    EXPECT_EQ(s.referenceCount(), 0u);
    s.assign(u"xyz", 0);
    EXPECT_EQ(s.referenceCount(), 0u);
}

TEST(StringTest, AssignFromOwnText)
{
    String unique(u"abcdef");
    // The source lies inside the block being written, so the units have to be moved in a way that
    // allows for overlap.
    unique.assign(unique.c_str() + 2);
    EXPECT_EQ(text(unique), u"cdef");

    String shared(u"abcdef");
    String other(shared);
    // The source is again the string's own text, but another owner holds the block, so the three
    // units must go into a new one.
    shared.assign(shared.c_str() + 1, 3);
    EXPECT_EQ(text(shared), u"bcd");
    EXPECT_EQ(text(other), u"abcdef");
}

TEST(StringTest, CharacterAccessOutOfRangeGivesZero)
{
    String s(u"ab");
    EXPECT_EQ(*s.charAt(0), u'a');
    EXPECT_EQ(*s.charAt(1), u'b');
    // An index past the end, npos included, gives a pointer to a 0 unit and never a null pointer,
    // so callers can read through it unchecked.
    EXPECT_EQ(*s.charAt(2), 0);
    EXPECT_EQ(*s.charAt(npos), 0);
    EXPECT_EQ(*String().charAt(0), 0);

    // Past the end the writable access still returns a usable pointer, which leads to a unit
    // outside the text. A value written there must be gone at the next such access.
    Char* stray = s.at(7);
    EXPECT_EQ(*stray, 0);
    *stray = u'x';
    // A write through the out-of-range pointer never shows up anywhere else.
    EXPECT_EQ(*s.at(9), 0);
    EXPECT_EQ(*String().charAt(0), 0);
    EXPECT_EQ(text(s), u"ab");

    String empty;
    // Asking for a character of a string without a block must not create one.
    EXPECT_EQ(*empty.at(0), 0);
    EXPECT_EQ(empty.referenceCount(), 0u);
}

TEST(StringTest, CopyToCutsAndTerminates)
{
    struct Case {
        const char16_t* source;
        uint32_t size;
        std::u16string written;
    };
    // The size includes the terminator: with 3 units "hello" is cut to "he", and with 1 only the
    // terminator is written.
    const Case cases[] = {
        {u"hello", 10, u"hello"}, {u"hello", 6, u"hello"}, {u"hello", 3, u"he"},
        {u"hello", 1, u""},       {u"", 4, u""},
    };
    for (const Case& c : cases) {
        std::vector<Char> buffer(12, u'#');
        uint32_t copied = String(c.source).copyTo(buffer.data(), c.size);
        EXPECT_EQ(copied, c.written.size());
        EXPECT_EQ(std::u16string(buffer.data()), c.written);
        EXPECT_EQ(buffer[c.written.size() + 1], u'#') << "wrote past the terminator";
    }

    // A size of 0 leaves no place even for a terminator, so nothing may be written.
    Char untouched = u'#';
    EXPECT_EQ(String(u"abc").copyTo(&untouched, 0), 0u);
    EXPECT_EQ(untouched, u'#');
}

TEST(StringTest, HashIsPolynomialOverCodeUnits)
{
    // 'a' is 97 and 'b' is 98, so the hash is 97 * 31 + 98 = 3105.
    EXPECT_EQ(String(u"ab").hash(), 3105u);
    EXPECT_EQ(String(u"a").hash(), 97u);
    EXPECT_EQ(String().hash(), 0u);
    // Wraps in 32 bits: high code units over a long text.
    std::u16string longText(40, u'\xFFFF');
    uint32_t expected = 0;
    for (Char c : longText)
        expected = expected * 31u + c;
    EXPECT_EQ(String(longText.c_str()).hash(), expected);
}

TEST(StringTest, CompareOrdersByCodeUnitsWithEmptyFirst)
{
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int sign;
    };
    // Order goes by code value without folding, so "B" comes before "a", and 0x8000 ranks above
    // 0x7FFF because units are unsigned.
    const Case cases[] = {
        {u"", u"", 0},       {u"", u"a", -1},       {u"a", u"", 1},
        {u"abc", u"abc", 0}, {u"abc", u"abd", -1},  {u"abd", u"abc", 1},
        {u"ab", u"abc", -1}, {u"abc", u"ab", 1},    {u"B", u"a", -1},
        {u"\xFFFF", u"a", 1}, {u"\x8000", u"\x7FFF", 1},
        // Past the first four units, and inside a later group of four: the first unit that
        // differs decides, whatever the units behind it hold.
        {u"abcdefgh", u"abcdefgh", 0}, {u"abcdefgh", u"abcdefgi", -1}, {u"abcdXfgh", u"abcdafgh", -1},
        {u"abcdefghi", u"abcdefgh", 1}, {u"ab\x0001\xFFFF", u"ab\x0002\x0001", -1},
        {u"abcd\x0100\x0001", u"abcd\x00FF\xFFFF", 1},
    };
    // Only the sign of compare is checked, since its size is not part of what callers may rely on.
    auto signOf = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        String a(c.a);
        String b(c.b);
        EXPECT_EQ(signOf(a.compare(b)), c.sign);
        EXPECT_EQ(signOf(a.compare(c.b)), c.sign);
        EXPECT_EQ(a == b, c.sign == 0);
        EXPECT_EQ(a != b, c.sign != 0);
        EXPECT_EQ(a < b, c.sign < 0);
        EXPECT_EQ(a > b, c.sign > 0);
        // Comparisons with a raw text are checked with the string on either side.
        EXPECT_EQ(a == c.b, c.sign == 0);
        EXPECT_EQ(c.b == a, c.sign == 0);
        EXPECT_EQ(c.b != a, c.sign != 0);
    }
    // A null pointer compares like an empty text.
    EXPECT_EQ(String().compare(static_cast<const Char*>(nullptr)), 0);
    EXPECT_GT(String(u"a").compare(static_cast<const Char*>(nullptr)), 0);
}

TEST(StringTest, CompareNoCaseFoldsToUnitResults)
{
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int result;
    };
    // Unlike compare, this one is held to exactly -1, 0 or 1. The last row shows that folding
    // reaches accented Latin and Cyrillic letters as well.
    const Case cases[] = {
        {u"ABC", u"abd", -1},  {u"abd", u"ABC", 1},  {u"Hello", u"hELLO", 0},
        {u"", u"a", -1},       {u"a", u"", 1},       {u"", u"", 0},
        {u"abc", u"ABCD", -1}, {u"Zebra", u"apple", 1},
        {u"\xC4RGER", u"\xE4rger", 0}, {u"\x416\x436", u"\x436\x416", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(String(c.a).compareNoCase(String(c.b)), c.result) << "case " << (&c - cases);
}

TEST(StringTest, CompareNCountsUnsignedCodeUnits)
{
    // The texts differ at index 2, so a count of 2 does not see the difference and a count of 3
    // does.
    EXPECT_EQ(String::compareN(u"abc", u"abd", 2), 0);
    EXPECT_EQ(String::compareN(u"abc", u"abd", 3), -1);
    EXPECT_EQ(String::compareN(u"abd", u"abc", 3), 1);
    EXPECT_EQ(String::compareN(u"x", u"y", 0), 0);
    EXPECT_EQ(String::compareN(u"\x8000", u"\x0001", 1), 1);
    // Equal texts shorter than n: nothing after the terminator is read.
    const Char a[] = {u'a', 0};
    const Char b[] = {u'a', 0};
    // Equal units alone must not carry the loop on to the count of 100; the shared terminator has
    // to stop it inside the two-unit arrays.
    EXPECT_EQ(String::compareN(a, b, 100), 0);
}

TEST(StringTest, StartsWithAndEndsWith)
{
    struct Case {
        const char16_t* s;
        const char16_t* other;
        bool starts;
        bool ends;
    };
    // An empty text is the start and the end of every text, the empty one included, and a longer
    // text never matches a shorter one.
    const Case cases[] = {
        {u"abcdef", u"abc", true, false}, {u"abcdef", u"def", false, true},
        {u"abc", u"abc", true, true},     {u"abc", u"", true, true},
        {u"", u"", true, true},           {u"", u"a", false, false},
        {u"ab", u"abc", false, false},    {u"aXa", u"a", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(String(c.s).startsWith(String(c.other)), c.starts);
        EXPECT_EQ(String(c.s).endsWith(String(c.other)), c.ends);
    }
}

TEST(StringTest, FindCharacterAndText)
{
    String abc(u"abc");
    EXPECT_EQ(abc.find(u'b'), 1u);
    // The start index itself is part of the search, so 'b' at 1 is still found from 1.
    EXPECT_EQ(abc.find(u'b', 1), 1u);
    EXPECT_EQ(abc.find(u'b', 2), npos);
    EXPECT_EQ(abc.find(u'a', 5), npos);
    EXPECT_EQ(abc.find(u'z'), npos);
    EXPECT_EQ(String().find(u'a'), npos);

    String abab(u"abab");
    EXPECT_EQ(abab.find(String(u"ab")), 0u);
    EXPECT_EQ(abab.find(String(u"ab"), 1), 2u);
    EXPECT_EQ(abab.find(String(u"ab"), 3), npos);
    EXPECT_EQ(abab.find(String(u"abab")), 0u);
    EXPECT_EQ(abab.find(String(u"ababa")), npos);
    // An empty pattern is never found, which differs from the standard string, where it matches at
    // the start position.
    EXPECT_EQ(abab.find(String()), npos);
    EXPECT_EQ(String().find(String(u"a")), npos);
    EXPECT_EQ(abab.find(String(u"ab"), npos), npos);
}

// Texts of a three-letter alphabet (partial matches everywhere, matches that straddle the
// blocks the search tests together, patterns longer than what is left), against the
// standard string's find from every start.
TEST(StringTest, FindTextAgreesWithTheStandardString)
{
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(2024);
    for (int round = 0; round < 60; ++round) {
        std::u16string text, pattern;
        // The pattern has at least one unit, because the two classes disagree about empty
        // patterns.
        const uint32_t length = 1 + random() % 70, patternLength = 1 + random() % 12;
        for (uint32_t i = 0; i < length; ++i)
            text.push_back(char16_t(u'a' + random() % 3));
        for (uint32_t i = 0; i < patternLength; ++i)
            pattern.push_back(char16_t(u'a' + random() % 3));
        // Units that differ only in their upper byte must not match.
        if (round % 5 == 0)
            text[random() % length] = char16_t(0x100 + u'a');
        const String ours(text.data(), length), needle(pattern.data(), patternLength);
        // Goes one past the end, so starts at and beyond the length are covered too.
        for (uint32_t from = 0; from <= length + 1; ++from) {
            const size_t expected = text.find(pattern, from);
            // The two npos values differ in width and have to be translated before comparing.
            EXPECT_EQ(ours.find(needle, from), expected == std::u16string::npos ? npos : uint32_t(expected))
                << round << " from " << from;
        }
    }
}

TEST(StringTest, ReverseFindHonoursTheLimit)
{
    String aba(u"aba");
    EXPECT_EQ(aba.rfind(u'a'), 2u);
    EXPECT_EQ(aba.rfind(u'a', npos), 2u);
    EXPECT_EQ(aba.rfind(u'a', 2), 2u);
    // For a single unit the limit is the last index looked at, so the 'a' at 2 is out of reach and
    // the one at 0 is found.
    EXPECT_EQ(aba.rfind(u'a', 1), 0u);
    EXPECT_EQ(aba.rfind(u'b', 0), npos);
    EXPECT_EQ(aba.rfind(u'a', 99), 2u);
    EXPECT_EQ(aba.rfind(u'z'), npos);
    EXPECT_EQ(String().rfind(u'a'), npos);

    String abab(u"abab");
    EXPECT_EQ(abab.rfind(String(u"ab")), 2u);
    // The occurrence at 2 ends after index 1.
    EXPECT_EQ(abab.rfind(String(u"ab"), 1), 0u);
    // The occurrence at 2 covers indexes 2 and 3, so a limit of 2 still excludes it and a limit of
    // 3 admits it.
    EXPECT_EQ(abab.rfind(String(u"ab"), 2), 0u);
    EXPECT_EQ(abab.rfind(String(u"ab"), 3), 2u);
    EXPECT_EQ(abab.rfind(String(u"ab"), 0), npos);
    EXPECT_EQ(abab.rfind(String(u"ba"), 1), npos);
    EXPECT_EQ(abab.rfind(String(u"ababab")), npos);
    EXPECT_EQ(abab.rfind(String()), npos);
}

TEST(StringTest, FindInCharacterSets)
{
    // The indexes used below are 3 for the comma, 5 for the semicolon and 6 for the last blank.
    String s(u"  a,b; ");
    String blanks(u" ");
    String punct(u",;");
    EXPECT_EQ(s.findFirstOf(punct), 3u);
    EXPECT_EQ(s.findFirstOf(punct, 4), 5u);
    EXPECT_EQ(s.findFirstOf(punct, 6), npos);
    EXPECT_EQ(s.findFirstNotOf(blanks), 2u);
    EXPECT_EQ(s.findFirstNotOf(blanks, 6), npos);
    EXPECT_EQ(s.findLastOf(punct), 5u);
    // The backward search starts at index 4 and so misses the semicolon at 5.
    EXPECT_EQ(s.findLastOf(punct, 4), 3u);
    EXPECT_EQ(s.findLastOf(punct, 2), npos);
    // A start beyond the text is pulled back to its last unit.
    EXPECT_EQ(s.findLastOf(blanks, 1000), 6u);

    // An empty set matches nothing, not even "every character is not in it".
    EXPECT_EQ(s.findFirstOf(String()), npos);
    EXPECT_EQ(s.findFirstNotOf(String()), npos);
    EXPECT_EQ(s.findLastOf(String()), npos);
    EXPECT_EQ(String().findFirstNotOf(blanks), npos);
    EXPECT_EQ(String().findLastOf(blanks), npos);
}

TEST(StringTest, SubstrOfWholeTextSharesBlock)
{
    String abc(u"abc");
    // A part that covers everything needs no copy and only adds a reference.
    String whole = abc.substr(0, 3);
    EXPECT_TRUE(sharesBlock(whole, abc));
    EXPECT_EQ(abc.referenceCount(), 2u);
    EXPECT_TRUE(sharesBlock(abc.substr(0), abc));
}

TEST(StringTest, SubstrCutsToTheText)
{
    struct Case {
        uint32_t from;
        uint32_t count;
        std::u16string expected;
    };
    // A count that runs past the end is cut to what is left, and a start at or past the end gives
    // an empty string.
    const Case cases[] = {
        {1, npos, u"bc"}, {1, 1, u"b"}, {0, 2, u"ab"}, {2, 50, u"c"},
        {3, npos, u""},   {9, 1, u""},  {1, 0, u""},
    };
    String abc(u"abc");
    for (const Case& c : cases) {
        String part = abc.substr(c.from, c.count);
        EXPECT_EQ(text(part), c.expected) << c.from << "," << c.count;
        // The exact capacity is checked only for parts that have text, because an empty one need
        // not have a block.
        if (!c.expected.empty()) {
            EXPECT_EQ(part.capacity(), c.expected.size());
        }
    }
    EXPECT_EQ(abc.referenceCount(), 1u);
    EXPECT_TRUE(String().substr(0).isEmpty());
}

TEST(StringTest, TrimRemovesBlanksAndControlCharacters)
{
    struct Case {
        const char16_t* s;
        std::u16string trimmed;
        std::u16string trimmedRight;
    };
    // The last row starts with 0x21, the first code above the blank, which must already be kept.
    const Case cases[] = {
        {u"  a b \t", u"a b", u"  a b"},
        {u"\r\nx\x01", u"x", u"\r\nx"},
        {u"abc", u"abc", u"abc"},
        {u"\x21!", u"!!", u"!!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(String(c.s).trim()), c.trimmed);
        EXPECT_EQ(text(String(c.s).trimRight()), c.trimmedRight);
    }

    // When nothing remains the result has no block at all, even for the empty text that came with
    // one.
    for (const char16_t* blank : {u" \t \t", u"", u"\x20"}) {
        EXPECT_EQ(String(blank).trim().referenceCount(), 0u);
        EXPECT_EQ(String(blank).trimRight().referenceCount(), 0u);
    }

    String clean(u"ab");
    // With nothing to remove, trimming returns the same block instead of a copy.
    EXPECT_TRUE(sharesBlock(clean.trim(), clean));
    EXPECT_TRUE(sharesBlock(clean.trimRight(), clean));
    // Leading blanks are no concern of trimRight, so this text counts as clean and its block is
    // shared.
    String leading(u" ab");
    EXPECT_TRUE(sharesBlock(leading.trimRight(), leading));
}

TEST(StringTest, ConcatSharesEmptySidesAndSizesExactly)
{
    String a(u"abc");
    String b(u"de");
    String joined = String::concat(a, b);
    EXPECT_EQ(text(joined), u"abcde");
    EXPECT_EQ(joined.capacity(), 5u);
    // When one side is empty the other side's block is the result, whether the empty side has a
    // block of its own or not.
    EXPECT_TRUE(sharesBlock(String::concat(a, String()), a));
    EXPECT_TRUE(sharesBlock(String::concat(String(u""), b), b));
    EXPECT_TRUE(String::concat(String(), String()).isEmpty());
    // The same string on both sides must be read twice in full.
    EXPECT_EQ(text(String::concat(a, a)), u"abcabc");

    String withChar = String::concat(a, u'!');
    EXPECT_EQ(text(withChar), u"abc!");
    EXPECT_EQ(withChar.capacity(), 4u);
    EXPECT_EQ(text(String::concat(String(), u'x')), u"x");
    EXPECT_EQ(text(a), u"abc");
}

TEST(StringTest, ReplaceEditsACopy)
{
    struct Case {
        const char16_t* s;
        uint32_t from;
        uint32_t count;
        const char16_t* with;
        std::u16string expected;
    };
    // A start equal to the length appends, as with "de", while a start beyond it changes nothing.
    // A count of 0 also changes nothing, so this cannot be used to insert, and an empty text stays
    // empty.
    const Case cases[] = {
        {u"abc", 1, 1, u"XY", u"aXYc"},
        {u"abc", 3, npos, u"de", u"abcde"},
        {u"abc", 4, 1, u"XY", u"abc"},
        {u"abc", 1, 0, u"XY", u"abc"},
        {u"abc", 1, npos, u"Z", u"aZ"},
        {u"abc", 1, 99, u"Z", u"aZ"},
        {u"abc", 0, 1, u"", u"bc"},
        {u"abc", 0, npos, u"", u""},
        {u"abc", 0, 3, u"xyz", u"xyz"},
        {u"", 0, 1, u"XY", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        String s(c.s);
        String result = s.replace(c.from, c.count, String(c.with));
        EXPECT_EQ(text(result), c.expected);
        EXPECT_EQ(text(s), std::u16string(c.s));
        EXPECT_EQ(result.c_str()[result.length()], 0);
    }

    String abc(u"abc");
    // A call without effect returns the shared block.
    EXPECT_TRUE(sharesBlock(abc.replace(4, 1, String(u"x")), abc));
    // Three units less one plus two give exactly 4.
    EXPECT_EQ(abc.replace(1, 1, String(u"XY")).capacity(), 4u);
}

TEST(StringTest, AppendSizesExactlyAndKeepsSpareRoom)
{
    String s(u"ab");
    s.append(String(u"cd"));
    EXPECT_EQ(text(s), u"abcd");
    EXPECT_EQ(s.capacity(), 4u);
    s.append(u'e');
    EXPECT_EQ(s.capacity(), 5u);
    EXPECT_EQ(s.c_str()[5], 0);

    String reserved;
    // The pieces add up to 7 units, within the 10 reserved, so the block must stay the same
    // through all three appends.
    reserved.reserve(10);
    const Char* block = reserved.c_str();
    for (const char16_t* piece : {u"one", u"two", u"!"})
        reserved.append(String(piece));
    EXPECT_EQ(text(reserved), u"onetwo!");
    EXPECT_EQ(reserved.c_str(), block);

    String unchanged(u"x");
    // Appending nothing must not reallocate or add room.
    unchanged.append(String());
    EXPECT_EQ(unchanged.capacity(), 1u);
}

TEST(StringTest, AppendToItself)
{
    String tight(u"abc");
    // The argument is the string itself, whose block has to grow, so its text must survive until
    // both halves are written.
    tight.append(tight);
    EXPECT_EQ(text(tight), u"abcabc");

    String roomy(u"abc");
    roomy.reserve(16);
    // The second call sees the result of the first: 3 units become 6, then 12, all inside the 16
    // reserved.
    roomy.append(roomy).append(roomy);
    EXPECT_EQ(text(roomy), u"abcabcabcabc");

    String shared(u"xy");
    String copy(shared);
    // The argument shares the receiver's block; the receiver moves to a new one and the copy keeps
    // its text.
    shared.append(copy);
    EXPECT_EQ(text(shared), u"xyxy");
    EXPECT_EQ(text(copy), u"xy");
}

TEST(StringTest, GrowingAUniqueBlockKeepsTheCapacityExact)
{
    // Unit by unit and text by text, each step leaves exactly the joined length as the
    // capacity, with the text intact and terminated.
    String units;
    std::u16string expected;
    for (uint32_t i = 0; i < 300; ++i) {
        const Char c = Char(u'a' + i % 26);
        units.append(c);
        expected.push_back(c);
        ASSERT_EQ(units.capacity(), i + 1);
        ASSERT_EQ(units.c_str()[i + 1], 0);
    }
    EXPECT_EQ(text(units), expected);
    EXPECT_EQ(units.referenceCount(), 1u);

    String words(u"w");
    for (uint32_t i = 0; i < 50; ++i) {
        words.append(String(u"xyz"));
        // One unit at the start and three for each round, which ends at 1 + 150 = 151.
        ASSERT_EQ(words.capacity(), 1 + 3 * (i + 1));
    }
    EXPECT_EQ(words.length(), 151u);
    EXPECT_EQ(text(words).substr(145), u"xyzxyz");

    // Units cut off by a shorter length do not come back when the block grows: the room
    // behind the text reads as zero, like a fresh block's.
    String cut(u"abcdef");
    // Leaves "cdef" as stale units behind the new end; growing the block must not carry them over.
    cut.setLength(2);
    cut.reserve(12);
    EXPECT_EQ(cut.capacity(), 12u);
    for (uint32_t i = 2; i <= 12; ++i)
        EXPECT_EQ(cut.c_str()[i], 0) << i;
    // npos makes setLength count up to the first 0. Stale units behind the text would make the
    // string longer than 2 here.
    cut.setLength(npos);
    EXPECT_EQ(text(cut), u"ab");
}

TEST(StringTest, AppendingToASharedBlockLeavesTheOtherOwners)
{
    for (bool roomy : {false, true}) {
        String s(u"abc");
        if (roomy)
            s.reserve(8);
        String copy(s);
        ASSERT_EQ(s.referenceCount(), 2u);
        s.append(u'd');
        EXPECT_EQ(text(s), u"abcd");
        EXPECT_EQ(text(copy), u"abc");
        EXPECT_EQ(copy.referenceCount(), 1u);
        EXPECT_EQ(s.referenceCount(), 1u);
        // Leaving a shared block gives a new one of exactly the joined length; the 8 units
        // reserved in the old block are not carried along.
        EXPECT_EQ(s.capacity(), 4u) << roomy;
        EXPECT_FALSE(sharesBlock(s, copy));

        String other(copy);
        // The same check for appending a text, now with the former copy as the one that has to
        // move away.
        copy.append(String(u"ef"));
        EXPECT_EQ(text(copy), u"abcef");
        EXPECT_EQ(text(other), u"abc");
        EXPECT_EQ(other.referenceCount(), 1u);
    }
}

TEST(StringTest, AppendingUnitsIntoReservedRoomStaysInTheBlock)
{
    String s(u"ab");
    // Two units are used and four are free, just enough for the loop below.
    s.reserve(6);
    const Char* block = s.c_str();
    for (Char c : std::u16string(u"cdef"))
        s.append(c);
    EXPECT_EQ(text(s), u"abcdef");
    EXPECT_EQ(s.c_str(), block);
    EXPECT_EQ(s.capacity(), 6u);
    EXPECT_EQ(s.c_str()[6], 0);
    // The room is used up: the next unit grows the block to exactly the new length.
    s.append(u'g');
    EXPECT_EQ(text(s), u"abcdefg");
    EXPECT_EQ(s.capacity(), 7u);

    // A 0 code unit is appended like any other.
    String zero(u"a");
    zero.reserve(3);
    // The length must grow to 2 although the new unit looks like a terminator.
    zero.append(Char(0));
    EXPECT_EQ(zero.length(), 2u);
    EXPECT_EQ(zero.c_str()[1], 0);
}

TEST(StringTest, AppendingTextsIntoReservedRoomStaysInTheBlock)
{
    String s(u"ab");
    // The 7 units are filled exactly by 2 + 3 + 2, so a comparison that is off by one would
    // reallocate too early.
    s.reserve(7);
    const Char* block = s.c_str();
    s.append(String(u"cde")).append(String(u"fg"));
    EXPECT_EQ(text(s), u"abcdefg");
    EXPECT_EQ(s.c_str(), block);
    EXPECT_EQ(s.capacity(), 7u);
    EXPECT_EQ(s.c_str()[7], 0);
    // Full: the next text grows the block to exactly the joined length.
    s.append(String(u"hi"));
    EXPECT_EQ(text(s), u"abcdefghi");
    EXPECT_EQ(s.capacity(), 9u);
    EXPECT_EQ(s.c_str()[9], 0);

    // Room for the whole text but not one unit more; then room one unit short.
    for (uint32_t room : {3u, 2u}) {
        String t(u"x");
        // With room for 3 the text just fits into 1 + 3 units; with room for 2 the block grows
        // from 3 to 4. Both end at a capacity of 4.
        t.reserve(1 + room);
        t.append(String(u"abc"));
        EXPECT_EQ(text(t), u"xabc") << room;
        EXPECT_EQ(t.capacity(), 4u) << room;
        EXPECT_EQ(t.c_str()[4], 0) << room;
    }
}

TEST(StringTest, RepeatedSelfAppendDoublesTheText)
{
    for (uint32_t spare : {0u, 5u, 64u}) {
        String s(u"q1");
        if (spare > 0)
            s.reserve(2 + spare);
        std::u16string expected = u"q1";
        for (int round = 0; round < 8; ++round) {
            // With spare room the early rounds copy within the block and the later ones have to
            // replace it, so both ways of appending a string to itself are used.
            s.append(s);
            expected += expected;
            ASSERT_EQ(text(s), expected) << spare << " " << round;
        }
        // Eight doublings turn 2 units into 512, more than the largest reserve of 66, so the last
        // growth sets the capacity.
        EXPECT_EQ(s.capacity(), std::max<uint32_t>(512, 2 + spare));
    }
}

// Searching for texts agrees with a scan that compares every position, over texts with
// many near matches.
TEST(StringTest, TextSearchesAgreeWithAFullScan)
{
    const std::u16string haystack = u"aabaabaaabababbaaababaabbaabaaaab";
    // Includes the whole haystack, which matches only at 0, and a unit that does not occur in it.
    const std::u16string needles[] = {u"a", u"b", u"aab", u"aaab", u"abab", u"baa", u"bbb",
                                      u"aabaabaaabababbaaababaabbaabaaaab", u"c"};
    const String text(haystack.data(), uint32_t(haystack.size()));
    const uint32_t len = uint32_t(haystack.size());
    for (const std::u16string& needle : needles) {
        const String other(needle.data(), uint32_t(needle.size()));
        const uint32_t n = uint32_t(needle.size());
        for (uint32_t from = 0; from <= len + 1; ++from) {
            uint32_t first = npos;
            // The test n <= len comes first because len - n is unsigned and would wrap for a
            // longer needle.
            for (uint32_t i = from; n <= len && i <= len - n; ++i) {
                if (haystack.compare(i, n, needle) == 0) {
                    first = i;
                    break;
                }
            }
            EXPECT_EQ(text.find(other, from), first) << std::string(needle.begin(), needle.end()) << " " << from;
            // The last occurrence that ends at or before index from.
            uint32_t last = npos;
            const uint32_t limit = from < len ? from : len - 1;
            // A match at i has its last unit at i + n - 1, so the condition keeps that unit at or
            // before the limit.
            for (uint32_t i = 0; i + n <= limit + 1; ++i) {
                if (haystack.compare(i, n, needle) == 0)
                    last = i;
            }
            EXPECT_EQ(text.rfind(other, from), last) << std::string(needle.begin(), needle.end()) << " " << from;
        }
        // A limit of npos has to mean the same as the index of the last unit.
        EXPECT_EQ(text.rfind(other, npos), text.rfind(other, len - 1));
    }
}

TEST(StringTest, ReserveKeepsTextAndZeroClears)
{
    String s(u"abc");
    s.reserve(10);
    EXPECT_EQ(text(s), u"abc");
    EXPECT_EQ(s.capacity(), 10u);
    const Char* block = s.c_str();
    // A smaller reserve never shrinks the block or moves the text.
    s.reserve(5);
    EXPECT_EQ(s.c_str(), block);

    // A shared block that is already large enough stays shared.
    String copy(s);
    copy.reserve(8);
    EXPECT_TRUE(sharesBlock(copy, s));

    // Reserving 0 releases this string's hold on the block; the other owner still has the text.
    s.reserve(0);
    EXPECT_EQ(s.referenceCount(), 0u);
    EXPECT_EQ(text(copy), u"abc");

    String fresh;
    // A string without a block gets one here, with room but no text.
    fresh.reserve(4);
    EXPECT_EQ(fresh.capacity(), 4u);
    EXPECT_TRUE(fresh.isEmpty());
}

TEST(StringTest, ResizeFillsOrCuts)
{
    String ab(u"ab");
    ab.resize(5, u'x');
    EXPECT_EQ(text(ab), u"abxxx");

    // Spare room beyond the old length must be filled as well.
    String roomy(u"ab");
    roomy.reserve(10);
    roomy.resize(5, u'x');
    EXPECT_EQ(text(roomy), u"abxxx");
    EXPECT_EQ(roomy.c_str()[5], 0);

    String abc(u"abc");
    abc.resize(1);
    EXPECT_EQ(text(abc), u"a");
    EXPECT_EQ(abc.c_str()[1], 0);

    String grown;
    // Growing works from a string without a block too, and then every unit is fill.
    grown.resize(3, u'-');
    EXPECT_EQ(text(grown), u"---");
    String none;
    none.resize(0);
    EXPECT_TRUE(none.isEmpty());
}

TEST(StringTest, SetLengthStaysInsideTheBlock)
{
    String s;
    s.reserve(4);
    // The string is the block's only owner, so writing through this pointer touches no other
    // string. The stored length does not follow such writes until setLength is called.
    Char* chars = const_cast<Char*>(s.c_str());
    chars[0] = u'a';
    chars[1] = u'b';
    // Without an argument the length is found by counting up to the first 0, which a fresh block
    // has behind the two units.
    s.setLength();
    EXPECT_EQ(text(s), u"ab");

    s.setLength(1);
    EXPECT_EQ(text(s), u"a");
    EXPECT_EQ(s.c_str()[1], 0);

    // Beyond the capacity is clamped; the block is always terminated.
    s.setLength(100);
    EXPECT_EQ(s.length(), 4u);
    EXPECT_EQ(s.c_str()[4], 0);

    // Counting stops at the capacity when no terminator was written.
    for (uint32_t i = 0; i < 4; ++i)
        chars[i] = u'z';
    s.setLength(npos);
    EXPECT_EQ(text(s), u"zzzz");

    String none;
    // There is no block to set a length in, and none is created.
    none.setLength(3);
    EXPECT_EQ(none.referenceCount(), 0u);
}

TEST(StringTest, MakeUniqueWithSmallerCapacityCutsText)
{
    String s(u"abcdef");
    String copy(s);
    // Moving to a block of 2 units keeps only the first two, and the other owner keeps all six.
    copy.makeUnique(2);
    EXPECT_EQ(text(copy), u"ab");
    EXPECT_EQ(copy.capacity(), 2u);
    EXPECT_EQ(text(s), u"abcdef");

    // A unique block that is large enough is kept, text and all.
    const Char* block = s.c_str();
    s.makeUnique(3);
    EXPECT_EQ(s.c_str(), block);
    EXPECT_EQ(text(s), u"abcdef");

    String none;
    none.makeUnique(0);
    EXPECT_EQ(none.referenceCount(), 0u);
}

TEST(StringTest, CaseMappingIgnoresTheCLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The name is copied because the text setlocale returns may be overwritten by the next call.
    std::string saved = previous ? previous : "C";
    std::setlocale(LC_ALL, "C");

    // The literal is split after \xDF because the following 'e' would be read as another hex
    // digit. The sharp s has no single-unit upper case and stays as it is in both directions.
    String s(u"Stra\xDF" u"e \xE4\x436\x3B1 123");
    String upper(s);
    upper.toUpper();
    EXPECT_EQ(text(upper), u"STRA\xDF" u"E \xC4\x416\x391 123");
    String lower(upper);
    lower.toLower();
    EXPECT_EQ(text(lower), u"stra\xDF" u"e \xE4\x436\x3B1 123");
    EXPECT_EQ(text(String(u"MiXeD").lowered()), u"mixed");

    std::setlocale(LC_ALL, saved.c_str());
}

// Every unit maps as the C.UTF-8 tables map it, the ASCII range included (the case maps
// answer it without the tables).
TEST(StringTest, CaseMapsAgreeWithTheUtf8Tables)
{
    // Opens the tables as a separate object, so the program's own locale is not touched. The
    // locale may not be installed, in which case the test is skipped.
    const locale_t tables = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (!tables)
        GTEST_SKIP() << "no C.UTF-8 locale";
    // The counter is wider than a unit, because a 16-bit one would wrap after 0xFFFF and never end
    // the loop.
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        const wint_t lower = ::towlower_l(wint_t(c), tables), upper = ::towupper_l(wint_t(c), tables);
        // A mapping that leaves the 16-bit range cannot be stored in one unit, so the unit is
        // expected back unchanged.
        ASSERT_EQ(uint32_t(os::lowerCaseOf(Char(c))), lower <= 0xFFFF ? uint32_t(lower) : c) << c;
        ASSERT_EQ(uint32_t(os::upperCaseOf(Char(c))), upper <= 0xFFFF ? uint32_t(upper) : c) << c;
    }
    ::freelocale(tables);
}

TEST(StringTest, LoweredLeavesTheReceiver)
{
    String s(u"ABC");
    String lower = s.lowered();
    EXPECT_EQ(text(lower), u"abc");
    EXPECT_EQ(text(s), u"ABC");
    EXPECT_EQ(s.referenceCount(), 1u);
    EXPECT_TRUE(String().lowered().isEmpty());

    String none;
    // With no text to map, the string must not get a block.
    none.toUpper();
    EXPECT_EQ(none.referenceCount(), 0u);
}

TEST(StringTest, LocaleHoldsLanguage)
{
    os::Locale* locale = os::Locale::instance();
    EXPECT_EQ(locale, os::Locale::instance());
    // The instance is shared by the whole program, so the language is noted here and put back
    // before the test goes on.
    uint16_t saved = locale->languageId();
    locale->setLanguage(1049);
    EXPECT_EQ(locale->languageId(), 1049);
    locale->setLanguage(saved);
    EXPECT_EQ(locale->toUpper(u'a'), u'A');
    EXPECT_EQ(locale->toLower(u'\x416'), u'\x436');
    // Surrogates and characters without a case come back unchanged.
    EXPECT_EQ(locale->toUpper(u'\xD801'), u'\xD801');
    EXPECT_EQ(locale->toLower(u'7'), u'7');
}

TEST(StringBufferTest, FillsAndSetsTheLength)
{
    String s(u"old");
    String keep(s);
    {
        // Asks for room for 8 units and a final length of 5. The string shares its block with keep
        // at this point, so the window must open on a separate one.
        os::StringBuffer window(s, 8, 5);
        Char* buffer = window.buffer();
        for (int i = 0; i < 5; ++i)
            buffer[i] = Char(u'0' + i);
        window.release();
    }
    EXPECT_EQ(text(s), u"01234");
    EXPECT_EQ(s.capacity(), 8u);
    EXPECT_EQ(text(keep), u"old");
}

TEST(StringBufferTest, CountsUpToTerminatorOnRelease)
{
    String s;
    {
        // No length is given, so the release finds it by counting up to the terminator.
        os::StringBuffer window(s, 10);
        const char16_t source[] = u"hi there";
        // The nine units are the eight characters and the terminator, which the count depends on.
        std::copy(source, source + 9, window.buffer());
        // The destructor releases the window when the caller did not.
    }
    EXPECT_EQ(text(s), u"hi there");

    // A buffer filled to the capacity without a terminator stays inside the block.
    String full;
    {
        os::StringBuffer window(full, 3);
        Char* buffer = window.buffer();
        buffer[0] = buffer[1] = buffer[2] = u'x';
        // Index 3 is the terminator's place behind the 3 units of capacity, so it may be written.
        buffer[3] = 0;
    }
    EXPECT_EQ(text(full), u"xxx");
}

TEST(StringBufferTest, ZeroCapacityOnNullStringIsHarmless)
{
    String s;
    {
        os::StringBuffer window(s, 0);
        // Even with no capacity and no block the window offers one writable unit. After this write
        // the string is still empty, and so is the text that other strings without a block show.
        window.buffer()[0] = 0;
    }
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(*String().c_str(), 0);
}
