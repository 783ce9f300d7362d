#include "os/core/String.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using os::String;

TEST(ScanTest, SequentialConversionsStoreInOrder)
{
    int32_t a = -1, b = -1, c = -1, d = -1;
    EXPECT_EQ(String(u"3.14").scanf(u"%d.%d", &a, &b), 2u);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 14);

    // The text ends before the second conversion.
    a = b = -1;
    // The count is of stored values: 3 is kept although the literal dot finds no text.
    EXPECT_EQ(String(u"3").scanf(u"%d.%d", &a, &b), 1u);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, -1);

    EXPECT_EQ(String(u"1.2.3.4").scanf(u"%d.%d.%d.%d", &a, &b, &c, &d), 4u);
    EXPECT_EQ(d, 4);
    EXPECT_EQ(String(u"480x800x16").scanf(u"%dx%dx%d", &a, &b, &c), 3u);
    EXPECT_EQ(b, 800);
    EXPECT_EQ(c, 16);

    uint32_t version = 0;
    // Literal text around a conversion must match, and %u reads 007 as decimal 7, leading zeros
    // included.
    EXPECT_EQ(String(u"settings.007.ini").scanf(u"settings.%u.ini", &version), 1u);
    EXPECT_EQ(version, 7u);
}

TEST(ScanTest, EmptyStringOrNullFormatGiveZero)
{
    int32_t a = 5;
    // An empty text gives 0, where C's sscanf would return EOF, so callers can compare the
    // unsigned result directly with the count they expect.
    EXPECT_EQ(String().scanf(u"%d", &a), 0u);
    EXPECT_EQ(String(u"").scanf(u"%d", &a), 0u);
    EXPECT_EQ(String(u"1").scanf(nullptr, &a), 0u);
    EXPECT_EQ(a, 5);
    // With no target passed the conversion cannot store and gives 0. The suppressed one below
    // needs no target, but is not counted either.
    EXPECT_EQ(String(u"1").scanf(u"%d"), 0u);
    EXPECT_EQ(String(u"1").scanf(u"%*d"), 0u);
}

TEST(ScanTest, LiteralsAndWhiteSpace)
{
    // A blank in the format matches any run of white space, including none. With "%d %d" on "1,2"
    // it matches nothing, the second %d then meets the comma, and the result is 1. Literals after
    // the last conversion cannot change the count, so "%dxyz" on "5abc" still gives 1.
    struct Case {
        const char* name;
        const char16_t* format;
        const char16_t* input;
        uint32_t result;
        int32_t first;
        int32_t second;
    } cases[] = {
        {"LeadingBlanksSkippedByNumber", u"%d", u"  12abc", 1, 12, -1},
        {"UnicodeSpaceSkipped", u"%d", u"\u3000\u00A07", 1, 7, -1},
        {"BlankAlsoMatchesNoSpace", u"%d , %d", u"1,2", 2, 1, 2},
        {"BlankMatchesAnyRun", u"%d\t,\n%d", u"1   ,  \t 2", 2, 1, 2},
        {"BlankDoesNotSkipComma", u"%d %d", u"1,2", 1, 1, -1},
        {"LiteralMismatchEnds", u"v%d", u"x5", 0, -1, -1},
        {"LiteralMustMatchExactly", u"%d.%d", u"1,2", 1, 1, -1},
        {"PercentPairIsLiteral", u"%d%%%d", u"50%7", 2, 50, 7},
        {"PercentPairAtStart", u"%%%d", u"%7", 1, 7, -1},
        {"TrailingLiteralNeverMatched", u"%dxyz", u"5abc", 1, 5, -1},
        {"TextEndsInLiteral", u"%d-%d", u"5-", 1, 5, -1},
        {"TextEndsAfterBlank", u"%d %d", u"1  ", 1, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The -1 marks a target as unwritten, which the table expects wherever a conversion was
        // not reached or failed.
        int32_t first = -1;
        int32_t second = -1;
        EXPECT_EQ(String(c.input).scanf(c.format, &first, &second), c.result);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
    }
}

// Integer conversions with a 32-bit target, shown as its bit pattern.
TEST(ScanTest, IntegerConversions)
{
    // Out-of-range numbers are clamped and still count as converted. Unsigned conversions refuse a
    // minus sign, where C would wrap the value. %i picks its base from the prefix: 017 is 1 * 8 +
    // 7 = 15, and -0x10 is -16, shown as 0xFFFFFFF0. A width counts the sign, so %1d on "-5" has
    // no digit left and fails, as does a width of 0.
    struct Case {
        const char16_t* format;
        const char16_t* input;
        uint32_t result;
        uint32_t value;
    } cases[] = {
        {u"%d", u"2147483647", 1, 0x7FFFFFFF},
        {u"%d", u"-2147483648", 1, 0x80000000},
        {u"%d", u"2147483648", 1, 0x7FFFFFFF},  // clamped like the C library
        {u"%d", u"-2147483649", 1, 0x80000000}, // clamped
        {u"%d", u"99999999999999999999999999", 1, 0x7FFFFFFF},
        {u"%d", u"+15", 1, 15},
        {u"%d", u"-", 0, 0xEEEEEEEE},
        {u"%d", u"+", 0, 0xEEEEEEEE},
        {u"%d", u"- 5", 0, 0xEEEEEEEE},
        {u"%d", u"x", 0, 0xEEEEEEEE},
        {u"%d", u"0x10", 1, 0}, // 'd' is decimal only
        {u"%i", u"0x1A", 1, 26},
        {u"%i", u"017", 1, 15},
        {u"%i", u"-0x10", 1, 0xFFFFFFF0},
        {u"%i", u"09", 1, 0}, // octal stops at 9
        {u"%x", u"fF", 1, 255},
        {u"%X", u"0XfF", 1, 255},
        {u"%x", u"0x", 1, 0},  // the 0 is read, the x is not a digit
        {u"%x", u"0xg", 1, 0},
        {u"%o", u"777", 1, 511},
        {u"%u", u"4294967295", 1, 0xFFFFFFFF},
        {u"%u", u"4294967296", 1, 0xFFFFFFFF}, // clamped
        {u"%u", u"+7", 1, 7},
        {u"%u", u"-5", 0, 0xEEEEEEEE},
        {u"%x", u"-1", 0, 0xEEEEEEEE},
        {u"%o", u"-1", 0, 0xEEEEEEEE},
        {u"%X", u" -1", 0, 0xEEEEEEEE},
        {u"%3d", u"12345", 1, 123},
        {u"%1d", u"-5", 0, 0xEEEEEEEE}, // the width leaves only the sign
        {u"%0d", u"5", 0, 0xEEEEEEEE},
        {u"%99999999999d", u"123", 1, 123}, // an overlong width is clamped
        {u"%ld", u"-3", 1, 0xFFFFFFFD},     // long is 32 bits
        {u"%zu", u"8", 1, 8},
        {u"%td", u"8", 1, 8},
    };
    for (const Case& c : cases) {
        // Narrowing each UTF-16 unit to a char is enough here, since these formats and inputs are
        // plain ASCII and serve only as a label for a failure.
        SCOPED_TRACE(std::string(c.format, c.format + std::char_traits<char16_t>::length(c.format)) +
                     " / " +
                     std::string(c.input, c.input + std::char_traits<char16_t>::length(c.input)));
        // Failing rows expect this pattern back, which shows that a failed conversion does not
        // write to its target.
        uint32_t value = 0xEEEEEEEE;
        EXPECT_EQ(String(c.input).scanf(c.format, &value), c.result);
        EXPECT_EQ(value, c.value);
    }
}

TEST(ScanTest, SixtyFourBitConversions)
{
    uint64_t u = 0;
    EXPECT_EQ(String(u"18446744073709551615").scanf(u"%llu", &u), 1u);
    EXPECT_EQ(u, std::numeric_limits<uint64_t>::max());
    // Clamping works at 64 bits as it does at 32: too many digits give the maximum, not a wrapped
    // value.
    EXPECT_EQ(String(u"99999999999999999999999").scanf(u"%llu", &u), 1u);
    EXPECT_EQ(u, std::numeric_limits<uint64_t>::max());
    // Ten hex digits are 40 bits, so a result cut to 32 bits would be noticed.
    EXPECT_EQ(String(u"ffffffffff").scanf(u"%llx", &u), 1u);
    EXPECT_EQ(u, 0xFFFFFFFFFFull);

    int64_t s = 0;
    EXPECT_EQ(String(u"-9223372036854775808").scanf(u"%lld", &s), 1u);
    EXPECT_EQ(s, std::numeric_limits<int64_t>::min());
    // The modifiers q, L and j select a 64-bit integer just as ll does; this input is one below
    // the minimum and is clamped to it.
    EXPECT_EQ(String(u"-9223372036854775809").scanf(u"%qd", &s), 1u);
    EXPECT_EQ(s, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(String(u"9223372036854775808").scanf(u"%Ld", &s), 1u);
    EXPECT_EQ(s, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(String(u"-4294967296").scanf(u"%jd", &s), 1u);
    EXPECT_EQ(s, -4294967296ll);

    // Where int64_t is long, long long is a distinct type of the same size, and it must be
    // accepted as a target too.
    long long other = 0;
    EXPECT_EQ(String(u"123456789012").scanf(u"%lld", &other), 1u);
    EXPECT_EQ(other, 123456789012ll);
}

TEST(ScanTest, SmallModifiersWriteOnlyTheirBytes)
{
    uint8_t bytes[3] = {0xAA, 0xAA, 0xAA};
    // 300 is 0x12C, so the low byte 0x2C (44) is stored: small targets keep the low bits instead
    // of clamping to their own range. The neighbouring elements catch a write that is too wide.
    EXPECT_EQ(String(u"300").scanf(u"%hhu", &bytes[1]), 1u);
    EXPECT_EQ(bytes[0], 0xAA);
    EXPECT_EQ(bytes[1], 300 & 0xFF);
    EXPECT_EQ(bytes[2], 0xAA);

    int8_t small = 0;
    EXPECT_EQ(String(u"-2").scanf(u"%hhd", &small), 1u);
    EXPECT_EQ(small, -2);

    int16_t shorts[3] = {0x55, 0x55, 0x55};
    // 70000 - 65536 = 4464 is what remains in 16 bits.
    EXPECT_EQ(String(u"70000").scanf(u"%hd", &shorts[1]), 1u);
    EXPECT_EQ(shorts[0], 0x55);
    EXPECT_EQ(shorts[1], static_cast<int16_t>(70000 & 0xFFFF));
    EXPECT_EQ(shorts[2], 0x55);
}

TEST(ScanTest, ConversionThatDoesNotFitItsTargetFails)
{
    // Targets carry their type, so a conversion whose size or kind differs from its target is
    // refused instead of writing through a wrong pointer. The input "5" would suit each
    // conversion, which leaves the mismatch as the reason for 0.
    int64_t wide = 7;
    int32_t narrow = 7;
    uint8_t byte = 7;
    float single = 7;
    double precise = 7;
    String string(u"keep");
    os::Char chars[4] = {u'k', 0, 0, 0};

    EXPECT_EQ(String(u"5").scanf(u"%d", &wide), 0u);
    EXPECT_EQ(String(u"5").scanf(u"%lld", &narrow), 0u);
    EXPECT_EQ(String(u"5").scanf(u"%d", &byte), 0u);
    EXPECT_EQ(String(u"5").scanf(u"%f", &precise), 0u);
    EXPECT_EQ(String(u"5").scanf(u"%lf", &single), 0u);
    EXPECT_EQ(String(u"5").scanf(u"%d", &string), 0u);
    EXPECT_EQ(String(u"5").scanf(u"%d", chars), 0u);
    EXPECT_EQ(String(u"5").scanf(u"%s", &narrow), 0u);
    EXPECT_EQ(String(u"5").scanf(u"%lf", &string), 0u);
    // A null buffer is refused even though a capacity of 8 is announced with it.
    EXPECT_EQ(String(u"5").scanf(u"%s", os::ScanTarget::chars(nullptr, 8)), 0u);
    EXPECT_EQ(wide, 7);
    EXPECT_EQ(narrow, 7);
    EXPECT_EQ(byte, 7);
    EXPECT_EQ(single, 7.0f);
    EXPECT_EQ(precise, 7.0);
    EXPECT_EQ(string, u"keep");
    EXPECT_EQ(chars[0], u'k');

    // A failed conversion ends the scan: later targets stay untouched.
    int32_t later = 9;
    // The %d is refused because wide has 64 bits, so the 6 is never read for later.
    EXPECT_EQ(String(u"5 6").scanf(u"%d %d", &wide, &later), 0u);
    EXPECT_EQ(later, 9);
}

TEST(ScanTest, FloatingPointConversions)
{
    // Overflow stores infinity and counts, but a nonzero number that underflows to 0 fails, while
    // a written 0 succeeds. An incomplete exponent is dropped: "1e+" gives 1. Only a dot separates
    // decimals, so "1,5" gives 1. Hex floats work as in C: -0x1.8p1 is -1.5 * 2 = -3. The width 5
    // takes "3.141", dot included.
    struct Case {
        const char16_t* format;
        const char16_t* input;
        uint32_t result;
        double value;
    } cases[] = {
        {u"%lf", u"-1.25e2", 1, -125.0},
        {u"%le", u".5", 1, 0.5},
        {u"%lg", u"1e400", 1, HUGE_VAL}, // overflow stores infinity
        {u"%lf", u"1e-400", 0, 99.0},    // underflow to 0 fails
        {u"%lf", u"0", 1, 0.0},
        {u"%lf", u"0x1p3", 1, 8.0},
        {u"%la", u"-0x1.8p1", 1, -3.0},
        {u"%lf", u"1,5", 1, 1.0},
        {u"%lf", u"2.5\u20AC", 1, 2.5},
        {u"%lf", u"1e", 1, 1.0},
        {u"%lf", u"1e+", 1, 1.0},
        {u"%lf", u"abc", 0, 99.0},
        {u"%lf", u"-", 0, 99.0},
        {u"%lf", u".", 0, 99.0},
        {u"%5lf", u"3.14159", 1, 3.141},
        {u"%llf", u"6.5", 1, 6.5},
        {u"%lF", u"6.5", 0, 99.0}, // 'F', 'G' and 'A' are no conversions
        {u"%lG", u"6.5", 0, 99.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format, c.format + std::char_traits<char16_t>::length(c.format)) +
                     " / " +
                     std::string(c.input, c.input + std::char_traits<char16_t>::length(c.input)));
        // Rows that fail expect 99.0 to survive, which also tells a refused underflow from a
        // stored 0.
        double value = 99.0;
        EXPECT_EQ(String(c.input).scanf(c.format, &value), c.result);
        EXPECT_EQ(value, c.value);
    }

    float single = 0;
    EXPECT_EQ(String(u"0.1").scanf(u"%f", &single), 1u);
    EXPECT_EQ(single, 0.1f);
    // The same text would fit a double; the range that counts is that of the target's precision.
    EXPECT_EQ(String(u"1e-60").scanf(u"%g", &single), 0u); // underflows in single precision

    // A number longer than any short buffer.
    double big = 0;
    // The text has 202 characters, a 1 with 199 zeros and ".5". The fraction is far below the
    // precision of a double at this size, so 1e199 is expected.
    EXPECT_EQ(String((u"1" + std::u16string(199, u'0') + u".5").c_str()).scanf(u"%lf", &big), 1u);
    EXPECT_DOUBLE_EQ(big, 1e199);
}

TEST(ScanTest, TextConversions)
{
    String word;
    String other;
    // %s skips leading white space and stops at the next, so neither word carries a blank.
    EXPECT_EQ(String(u"  hello world").scanf(u"%s %s", &word, &other), 2u);
    EXPECT_EQ(word, u"hello");
    EXPECT_EQ(other, u"world");

    // Five elements hold four characters and the terminator, so "abcd" just fits and "abcde" does
    // not.
    os::Char buffer[5];
    EXPECT_EQ(String(u"abcd efgh").scanf(u"%s", buffer), 1u);
    EXPECT_EQ(std::u16string(buffer), u"abcd");
    // The width stops the word after three characters, and the terminator goes right behind them.
    EXPECT_EQ(String(u"abcdef").scanf(u"%3s", buffer), 1u);
    EXPECT_EQ(std::u16string(buffer), u"abc");

    // A text that does not fit the buffer fails and leaves the buffer as it was.
    EXPECT_EQ(String(u"abcde").scanf(u"%s", buffer), 0u);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    // An array passes its own size, but a pointer has none, so ScanTarget::chars states the
    // capacity. It includes the terminator: with 3, "xyz" fails and "xy" fits.
    os::Char heap[3] = {u'#', u'#', u'#'};
    EXPECT_EQ(String(u"xyz").scanf(u"%s", os::ScanTarget::chars(heap, 3)), 0u);
    EXPECT_EQ(heap[0], u'#');
    EXPECT_EQ(String(u"xy").scanf(u"%s", os::ScanTarget::chars(heap, 3)), 1u);
    EXPECT_EQ(std::u16string(heap), u"xy");

    // Only white space left: no word.
    int32_t n = 0;
    // The %s skips the two blanks and finds the end, so word keeps "hello" from the first scan
    // above.
    EXPECT_EQ(String(u"1  ").scanf(u"%d%s", &n, &word), 1u);
    EXPECT_EQ(word, u"hello");
}

TEST(ScanTest, CharacterConversionTakesExactlyItsWidth)
{
    // The '#' fill shows which elements %c wrote. It adds no terminator, so a buffer needs only as
    // many elements as the width.
    os::Char chars[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_EQ(String(u" xyz").scanf(u"%c", chars), 1u);
    EXPECT_EQ(chars[0], u' '); // no white space is skipped
    EXPECT_EQ(chars[1], u'#'); // no terminator

    EXPECT_EQ(String(u"xyz").scanf(u"%3c", chars), 1u);
    // The length is given explicitly because the characters are not terminated; the fourth is
    // still the '#' from the start.
    EXPECT_EQ(std::u16string(chars, 4), u"xyz#");

    // Fewer characters than the width, or more than the buffer holds: nothing stored.
    os::Char two[2] = {u'-', u'-'};
    EXPECT_EQ(String(u"xy").scanf(u"%3c", chars), 0u);
    EXPECT_EQ(String(u"xyz").scanf(u"%3c", two), 0u);
    EXPECT_EQ(std::u16string(two, 2), u"--");

    String s;
    // The suppressed part skips "he" and the next two characters are stored. A String target gets
    // exactly those, "ll".
    EXPECT_EQ(String(u"hello").scanf(u"%*2c%2c", &s), 1u);
    EXPECT_EQ(s, u"ll");
}

TEST(ScanTest, ScanSets)
{
    // A null stored means that the scan must leave the target untouched. An empty run is a success
    // that stores an empty text, where C would report a matching failure. A ']' right after '^' is
    // a member, but right after '[' it closes the set, so "%[]x]" is an empty set followed by the
    // literal "x]". A dash is a member alone or just before the closing bracket; elsewhere it
    // needs an ascending range.
    struct Case {
        const char* name;
        const char16_t* format;
        const char16_t* input;
        uint32_t result;
        const char16_t* stored;
    } cases[] = {
        {"NegatedStopsAtComma", u"%[^,]", u"abc,def", 1, u"abc"},
        {"EmptyRunIsStoredAndCounted", u"%[^,]", u",abc", 1, u""},
        {"Range", u"%[a-c]", u"abcd", 1, u"abc"},
        {"TwoRanges", u"%[0-9a-f]", u"12afg", 1, u"12af"},
        {"NegatedRange", u"%[^0-9]", u"abc123", 1, u"abc"},
        {"NoWhiteSpaceSkipped", u"%[a-z]", u" abc", 1, u""},
        {"Width", u"%2[a-z]", u"abc", 1, u"ab"},
        {"BracketAfterCaretIsMember", u"%[^]x]", u"ab]c", 1, u"ab"},
        {"BracketFirstClosesEmptySet", u"%[]x]", u"x]", 1, u""},
        {"DashBeforeCloseIsMember", u"%[a-]", u"a-a-b", 1, u"a-a-"},
        {"LoneDashIsMember", u"%[-]", u"--x", 1, u"--"},
        {"RangeIncludesItsEnds", u"%[b-d]", u"bcdea", 1, u"bcd"},
        {"CharacterAfterRange", u"%[a-cx]", u"axbyc", 1, u"axb"},
        {"DashFirstIsMalformed", u"%[-a]", u"a", 0, nullptr},
        {"DescendingRangeIsMalformed", u"%[z-a]", u"a", 0, nullptr},
        {"RangeAfterRangeIsMalformed", u"%[a-c-e]", u"a", 0, nullptr},
        {"UnterminatedIsMalformed", u"%[abc", u"abc", 0, nullptr},
        {"UnterminatedAfterCaret", u"%[^", u"abc", 0, nullptr},
        {"UnterminatedAfterDash", u"%[a-", u"abc", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        String stored(u"untouched");
        EXPECT_EQ(String(c.input).scanf(c.format, &stored), c.result);
        EXPECT_EQ(stored, c.stored ? c.stored : u"untouched");
    }

    // A malformed set ends the format, but what came before is still carried out.
    int32_t n = 0;
    String stored(u"untouched");
    // The 5 is stored before the scan reaches the unclosed set, so the count is 1. With positional
    // targets the same kind of set refuses the whole format, as a later test shows.
    EXPECT_EQ(String(u"5 abc").scanf(u"%d %[abc", &n, &stored), 1u);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(stored, u"untouched");
}

TEST(ScanTest, RecordsAndHeaders)
{
    // Fifteen elements match the width of 14 in the format plus the terminator.
    os::Char name[15];
    int32_t count = 0;
    EXPECT_EQ(String(u"abc,7").scanf(u"%14[^,],%d", name, &count), 2u);
    EXPECT_EQ(std::u16string(name), u"abc");
    EXPECT_EQ(count, 7);

    // The width keeps a long field inside its buffer; the rest fails the next literal.
    std::u16string longField(20, u'n');
    // Of the 20 letters 14 are taken; the literal comma then meets the 15th and ends the scan
    // before count is read.
    EXPECT_EQ(String((longField + u",7").c_str()).scanf(u"%14[^,],%d", name, &count), 1u);
    EXPECT_EQ(std::u16string(name), std::u16string(14, u'n'));

    os::Char nplurals[16];
    String plural;
    String header(u"Plural-Forms: nplurals=2; plural=(n != 1);\n");
    // The l modifier is accepted before a set and the targets stay 16-bit text. The first set
    // stops at ';', which the literal then consumes. The second keeps its leading blank, because
    // sets do not skip white space, and stops at the next ';'.
    EXPECT_EQ(header.scanf(u"Plural-Forms: %l[^;];%l[^;\n]", nplurals, &plural), 2u);
    EXPECT_EQ(std::u16string(nplurals), u"nplurals=2");
    EXPECT_EQ(plural, u" plural=(n != 1)");

    // Without a width the buffer's own size still bounds the field.
    String longHeader(u"Plural-Forms: nplurals=2222222222222; plural=0;");
    // The first field is longer than the 15 characters that fit beside the terminator, so the scan
    // fails at once instead of cutting the text short.
    EXPECT_EQ(longHeader.scanf(u"Plural-Forms: %l[^;];%l[^;\n]", nplurals, &plural), 0u);
}

TEST(ScanTest, PositionalTargets)
{
    int32_t first = 0, second = 0, third = 0;
    // Positions count from 1 and choose the target, not the text: the first number read, 1, goes
    // to second.
    EXPECT_EQ(String(u"1 2").scanf(u"%2$d %1$d", &first, &second), 2u);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);

    // Both conversions may name the same target.
    EXPECT_EQ(String(u"5 6").scanf(u"%2$d %2$d", &first, &second), 2u);
    EXPECT_EQ(second, 6);

    // Position and width together.
    EXPECT_EQ(String(u"12345").scanf(u"%1$2d", &first), 1u);
    EXPECT_EQ(first, 12);

    // A position beyond the targets the format takes ends the scan, even when more
    // targets were passed.
    first = second = third = 0;
    // This format has one conversion, so position 3 is out of reach despite three targets. The
    // next has two, so 7 is stored through position 1 before position 3 ends the scan.
    EXPECT_EQ(String(u"7").scanf(u"%3$d", &first, &second, &third), 0u);
    EXPECT_EQ(third, 0);
    EXPECT_EQ(String(u"7 8").scanf(u"%1$d %3$d", &first, &second, &third), 1u);
    EXPECT_EQ(first, 7);

    // "0$" is no position.
    EXPECT_EQ(String(u"4").scanf(u"%0$d", &first), 1u);
    EXPECT_EQ(first, 4);
}

TEST(ScanTest, MixedPositionalAndSequentialGiveZeroBeforeReading)
{
    // Mixing is detected before any text is read, so even a valid leading %d stores nothing. A
    // suppressed conversion counts as sequential here, though it takes no target. The last format
    // shows that an unclosed set after a positional conversion also refuses the whole scan.
    const char16_t* formats[] = {u"%1$d %d", u"%d %1$d", u"%1$d %*d", u"%*d %1$d",
                                 u"%1$d %[abc"};
    for (const char16_t* format : formats) {
        int32_t a = -1, b = -1;
        EXPECT_EQ(String(u"1 2").scanf(format, &a, &b), 0u);
        EXPECT_EQ(a, -1);
        EXPECT_EQ(b, -1);
    }
}

TEST(ScanTest, SuppressedConversionsTakeNoTarget)
{
    int32_t a = -1, b = -1;
    // The first number is read and dropped without using up a target, so 2 lands in a and b stays
    // unused.
    EXPECT_EQ(String(u"1 2").scanf(u"%*d %d", &a, &b), 1u);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, -1);

    String word;
    EXPECT_EQ(String(u"skip keep").scanf(u"%*s %s", &word), 1u);
    EXPECT_EQ(word, u"keep");
    // Suppression works for sets as well: "ab" is dropped, the literal comma is matched and the
    // word after it is stored.
    EXPECT_EQ(String(u"ab,cd").scanf(u"%*[^,],%s", &word), 1u);
    EXPECT_EQ(word, u"cd");

    // A suppressed conversion still has to succeed.
    EXPECT_EQ(String(u"x 2").scanf(u"%*d %d", &a), 0u);
}

TEST(ScanTest, CountConversionStoresPositionWithoutCounting)
{
    int32_t value = 0, consumed = -1;
    // %n stores how many characters have been consumed, 3 here, and does not add to the count.
    EXPECT_EQ(String(u"123abc").scanf(u"%d%n", &value, &consumed), 1u);
    EXPECT_EQ(consumed, 3);
    // The blank in the format consumes the three spaces first, so the position is 2 + 3 = 5.
    EXPECT_EQ(String(u"12   x").scanf(u"%d %n", &value, &consumed), 1u);
    EXPECT_EQ(consumed, 5);
    EXPECT_EQ(String(u"abc").scanf(u"%n", &consumed), 0u);
    EXPECT_EQ(consumed, 0);

    // At the end of the text nothing more is stored.
    consumed = -1;
    EXPECT_EQ(String(u"12").scanf(u"%d%n", &value, &consumed), 1u);
    EXPECT_EQ(consumed, -1);

    int64_t wide = -1;
    // %n takes size modifiers like other integer conversions, and literals count towards the
    // position: after the 'a' it is 1.
    EXPECT_EQ(String(u"ab").scanf(u"a%lln", &wide), 0u);
    EXPECT_EQ(wide, 1);
}

TEST(ScanTest, MalformedFormatsEndQuietly)
{
    // A broken format is no error of its own: the scan ends where the format stops making sense
    // and returns what it has stored so far. In "%d %y %d" the 5 is kept and the last %d is not
    // reached. "%5%" is not taken for a literal percent sign.
    struct Case {
        const char* name;
        const char16_t* format;
        uint32_t result;
    } cases[] = {
        {"TrailingPercent", u"%d%", 1},
        {"PercentOnly", u"%", 0},
        {"StarAtEnd", u"%*", 0},
        {"WidthAtEnd", u"%5", 0},
        {"PositionAtEnd", u"%1$", 0},
        {"ModifierAtEnd", u"%ll", 0},
        {"UnknownConversion", u"%y", 0},
        {"UnknownConversionSecond", u"%d %y %d", 1},
        {"PercentWithWidthIsNoLiteral", u"%d%5%", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t a = -1, b = -1;
        EXPECT_EQ(String(u"5 6 7").scanf(c.format, &a, &b), c.result);
        // The result column also decides the expected value: a count of 1 means that the leading
        // %d stored 5, and 0 that nothing was written.
        EXPECT_EQ(a, c.result ? 5 : -1);
        EXPECT_EQ(b, -1);
    }
}

TEST(ScanTest, MoreConversionsThanTargetsStopCleanly)
{
    int32_t a = -1;
    // Two more numbers are waiting in the text, but the scan stops when the targets run out and
    // reports the one it stored.
    EXPECT_EQ(String(u"1 2 3").scanf(u"%d %d %d", &a), 1u);
    EXPECT_EQ(a, 1);
}

TEST(ScanTest, StringTargetMayBeTheScannedString)
{
    String s(u"abc def");
    String t;
    // Storing "abc" replaces the string being scanned, yet "def" must still be read from the old
    // text. The scanner therefore has to keep that text alive until the scan ends.
    EXPECT_EQ(s.scanf(u"%s %s", &s, &t), 2u);
    EXPECT_EQ(s, u"abc");
    EXPECT_EQ(t, u"def");

    String shared(u"one two");
    // A copy made before the scan must keep its value when the original is overwritten as a
    // target.
    String copy = shared;
    EXPECT_EQ(shared.scanf(u"%*s %s", &shared), 1u);
    EXPECT_EQ(shared, u"two");
    EXPECT_EQ(copy, u"one two");
}

TEST(ScanTest, NumberConversionsReportFailure)
{
    // Text after the number is ignored, and a number out of range is clamped without being
    // reported as a failure. Only input that has no number fails, with 0 as the value.
    struct Case {
        const char16_t* input;
        int32_t value;
        bool failed;
    } cases[] = {
        {u"42", 42, false},
        {u"  12abc", 12, false},
        {u"-7", -7, false},
        {u"", 0, true},
        {u"x", 0, true},
        {u"99999999999", 2147483647, false},
    };
    for (const Case& c : cases) {
        // Starting from the opposite of the expected value proves that toInt writes the flag on
        // success as well as on failure.
        bool failed = !c.failed;
        EXPECT_EQ(String(c.input).toInt(&failed), c.value);
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(String(c.input).toInt(), c.value);
    }

    bool failed = false;
    // As with %u, a minus sign is refused rather than wrapped to a large number.
    EXPECT_EQ(String(u"-1").toUInt(&failed), 0u);
    EXPECT_TRUE(failed);
    EXPECT_EQ(String(u"4294967295").toUInt(&failed), 4294967295u);
    EXPECT_FALSE(failed);
    EXPECT_EQ(String().toUInt(&failed), 0u);
    EXPECT_TRUE(failed);

    EXPECT_EQ(String(u"2.5 km").toDouble(&failed), 2.5);
    EXPECT_FALSE(failed);
    // Underflow is reported as a failure, matching %lf, so the flag is what distinguishes this 0
    // from a written one.
    EXPECT_EQ(String(u"1e-400").toDouble(&failed), 0.0);
    EXPECT_TRUE(failed);
    EXPECT_EQ(String(u"km").toDouble(&failed), 0.0);
    EXPECT_TRUE(failed);
}

}
