#include "os/text/TextRange.h"

#include "os/core/String.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

const os::Char* endOf(const os::Char* text)
{
    return text + std::char_traits<os::Char>::length(text);
}

const char* endOf(const char* text)
{
    return text + std::strlen(text);
}

// The parsers of unsigned numbers share their rules; each case runs through the 8-bit,
// the 16-bit and the NUL-terminated form.
struct UnsignedCase {
    const char* name;
    const char* text;
    bool ok;
    uint32_t value;
    size_t next; // offset of next on success
};

class UnsignedParsers : public testing::TestWithParam<UnsignedCase> {};

TEST_P(UnsignedParsers, AgreeAcrossVariants)
{
    const UnsignedCase& c = GetParam();
    std::u16string wide(c.text, c.text + std::strlen(c.text));

    const char* next8 = nullptr;
    uint32_t value8 = 77;
    EXPECT_EQ(os::TextRange::parseUnsigned(c.text, endOf(c.text), next8, value8), c.ok);
    EXPECT_EQ(value8, c.value);
    EXPECT_EQ(next8, c.ok ? c.text + c.next : nullptr);

    const os::Char* next16 = nullptr;
    uint32_t value16 = 77;
    EXPECT_EQ(os::TextRange::parseUnsigned16(wide.data(), wide.data() + wide.size(), next16, value16),
              c.ok);
    EXPECT_EQ(value16, c.value);
    EXPECT_EQ(next16, c.ok ? wide.data() + c.next : nullptr);

    const os::Char* nextZ = nullptr;
    uint32_t valueZ = 77;
    EXPECT_EQ(os::TextRange::parseUnsignedZ(wide.c_str(), nextZ, valueZ), c.ok);
    EXPECT_EQ(valueZ, c.value);
    EXPECT_EQ(nextZ, c.ok ? wide.c_str() + c.next : nullptr);

    EXPECT_EQ(os::TextRange::toUnsigned(c.text, endOf(c.text)), c.ok ? c.value : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    TextRangeTest, UnsignedParsers,
    testing::Values(UnsignedCase{"SpaceDigitsLetter", " 42x", true, 42, 3},
                    UnsignedCase{"LetterAloneFailsWithZero", "x", false, 0, 0},
                    UnsignedCase{"EmptyFails", "", false, 0, 0},
                    UnsignedCase{"SpacesOnlyFail", "   ", false, 0, 0},
                    UnsignedCase{"TabIsNotSkipped", "\t5", false, 0, 0},
                    UnsignedCase{"SignIsNotAccepted", "+5", false, 0, 0},
                    UnsignedCase{"WrapsSilently", "4294967297", true, 1, 10},
                    UnsignedCase{"LeadingZeros", "0007 8", true, 7, 4}),
    [](const testing::TestParamInfo<UnsignedCase>& info) { return info.param.name; });

TEST(TextRangeTest, ParsersStopAtTheEndOfTheRange)
{
    const char* text = "12345";
    const char* next = nullptr;
    uint32_t value = 0;
    ASSERT_TRUE(os::TextRange::parseUnsigned(text, text + 2, next, value));
    EXPECT_EQ(value, 12u);
    EXPECT_EQ(next, text + 2);

    const os::Char* wide = u"ff77";
    const os::Char* wideNext = nullptr;
    ASSERT_TRUE(os::TextRange::parseHex(wide, wide + 2, wideNext, value));
    EXPECT_EQ(value, 0xFFu);
    EXPECT_EQ(wideNext, wide + 2);

    float real = 0;
    const os::Char* number = u"1.2345";
    ASSERT_TRUE(os::TextRange::parseFloat16(number, number + 3, wideNext, real));
    EXPECT_FLOAT_EQ(real, 1.2f);
    EXPECT_EQ(wideNext, number + 3);

    // An empty or reversed range reads nothing.
    EXPECT_FALSE(os::TextRange::parseUnsigned(text + 3, text + 3, next, value));
    EXPECT_FALSE(os::TextRange::parseUnsigned(text + 3, text + 1, next, value));
}

TEST(TextRangeTest, ParseUnsignedZOfNullStoresNothing)
{
    const os::Char* original = u"x";
    const os::Char* next = original;
    uint32_t value = 5;
    EXPECT_FALSE(os::TextRange::parseUnsignedZ(nullptr, next, value));
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(next, original);
}

TEST(TextRangeTest, ParseHexReadsBothCasesAfterSpaces)
{
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
        size_t next;
    } cases[] = {
        {"fF", true, 255, 2},
        {"  1a:", true, 26, 4},
        {"DEADbeef", true, 0xDEADBEEF, 8},
        {"123456789", true, 0x23456789, 9}, // wraps
        {"g1", false, 0, 0},
        {"0x1", true, 0, 1},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::u16string wide(c.text, c.text + std::strlen(c.text));
        const char* next8 = nullptr;
        uint32_t value8 = 9;
        EXPECT_EQ(os::TextRange::parseHex(c.text, endOf(c.text), next8, value8), c.ok);
        EXPECT_EQ(value8, c.value);
        const os::Char* next16 = nullptr;
        uint32_t value16 = 9;
        EXPECT_EQ(os::TextRange::parseHex(wide.data(), wide.data() + wide.size(), next16, value16),
                  c.ok);
        EXPECT_EQ(value16, c.value);
        if (c.ok) {
            EXPECT_EQ(next8, c.text + c.next);
            EXPECT_EQ(next16, wide.data() + c.next);
        }
    }
}

TEST(TextRangeTest, ParseHexBytesReadsWindowsOfTwo)
{
    struct Case {
        const char* text;
        bool ok;
        std::vector<uint8_t> bytes; // what is written before the result
    } cases[] = {
        {"", true, {}},
        {"0aFF", true, {0x0A, 0xFF}},
        {"0aFF1", true, {0x0A, 0xFF, 0x01}}, // the last single digit is one byte
        {" 7", true, {0x07}},               // a space inside a window is skipped
        {"0g12", true, {0x00, 0x12}},       // "0g" gave a digit
        {"12g0", false, {0x12}},
        {"  ", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        size_t length = std::strlen(c.text);
        // Exactly the bytes the range may produce, so that a write past them is caught.
        std::vector<uint8_t> out8((length + 1) / 2, 0xEE);
        std::vector<uint8_t> out16((length + 1) / 2, 0xEE);
        std::u16string wide(c.text, c.text + length);
        EXPECT_EQ(os::TextRange::parseHexBytes(c.text, c.text + length, out8.data()), c.ok);
        EXPECT_EQ(os::TextRange::parseHexBytes(wide.data(), wide.data() + length, out16.data()), c.ok);
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            EXPECT_EQ(out8[i], c.bytes[i]) << i;
            EXPECT_EQ(out16[i], c.bytes[i]) << i;
        }
    }
}

struct RealCase {
    const char* name;
    const char* text;
    bool ok;
    double value;
    size_t next;
};

class RealParsers : public testing::TestWithParam<RealCase> {};

TEST_P(RealParsers, AgreeAcrossVariants)
{
    const RealCase& c = GetParam();
    std::u16string wide(c.text, c.text + std::strlen(c.text));
    const os::Char* wideEnd = wide.data() + wide.size();

    const char* next = nullptr;
    const os::Char* wideNext = nullptr;
    float single = 99;
    double precise = 99;

    EXPECT_EQ(os::TextRange::parseFloat(c.text, endOf(c.text), next, single), c.ok);
    EXPECT_FLOAT_EQ(single, static_cast<float>(c.value));
    EXPECT_EQ(next, c.ok ? c.text + c.next : nullptr);

    single = 99;
    EXPECT_EQ(os::TextRange::parseFloat16(wide.data(), wideEnd, wideNext, single), c.ok);
    EXPECT_FLOAT_EQ(single, static_cast<float>(c.value));
    EXPECT_EQ(wideNext, c.ok ? wide.data() + c.next : nullptr);

    next = nullptr;
    EXPECT_EQ(os::TextRange::parseDouble(c.text, endOf(c.text), next, precise), c.ok);
    EXPECT_DOUBLE_EQ(precise, c.value);
    EXPECT_EQ(next, c.ok ? c.text + c.next : nullptr);

    wideNext = nullptr;
    precise = 99;
    EXPECT_EQ(os::TextRange::parseDouble16(wide.data(), wideEnd, wideNext, precise), c.ok);
    EXPECT_DOUBLE_EQ(precise, c.value);
    EXPECT_EQ(wideNext, c.ok ? wide.data() + c.next : nullptr);

    EXPECT_FLOAT_EQ(os::TextRange::toFloat16(wide.data(), wideEnd), c.ok ? float(c.value) : 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    TextRangeTest, RealParsers,
    testing::Values(RealCase{"NegativeFraction", "-.25", true, -0.25, 4},
                    RealCase{"SecondPeriodStops", "1.5.3", true, 1.5, 3},
                    RealCase{"BlankAfterSignFails", "- 5", false, 0, 0},
                    RealCase{"LoneSignFails", "+", false, 0, 0},
                    RealCase{"LonePeriodFails", ".", false, 0, 0},
                    RealCase{"SignedPeriodFails", "-.x", false, 0, 0},
                    RealCase{"PeriodAfterDigitsIsConsumed", "5.,", true, 5, 2},
                    RealCase{"PeriodBeforeDigit", ".5", true, 0.5, 2},
                    RealCase{"LeadingSpacesAndPlus", "  +7", true, 7, 4},
                    RealCase{"TabIsNotSkipped", "\t7", false, 0, 0},
                    RealCase{"NoExponent", "12.5e3", true, 12.5, 4},
                    RealCase{"IntegerOnly", "-300 ", true, -300, 4}),
    [](const testing::TestParamInfo<RealCase>& info) { return info.param.name; });

TEST(TextRangeTest, DoubleParsersKeepDoublePrecision)
{
    const char* pi = "3.14159265358979";
    const char* next = nullptr;
    double value = 0;
    ASSERT_TRUE(os::TextRange::parseDouble(pi, endOf(pi), next, value));
    EXPECT_NEAR(value, 3.14159265358979, 1e-14);

    const os::Char* wide = u"0.1";
    const os::Char* wideNext = nullptr;
    ASSERT_TRUE(os::TextRange::parseDouble16(wide, endOf(wide), wideNext, value));
    EXPECT_EQ(value, 0.1);

    // Many fraction digits stay finite and close.
    const char* longFraction = "0.333333333333333333333333333333333333";
    ASSERT_TRUE(os::TextRange::parseDouble(longFraction, endOf(longFraction), next, value));
    EXPECT_NEAR(value, 1.0 / 3.0, 1e-15);
}

TEST(TextRangeTest, FloatParsersAccumulateInSinglePrecision)
{
    // 2 * 0.1f + 5 * (0.1f / 10), added to the integer part in float.
    const char* text = "-0.25";
    const char* next = nullptr;
    float value = 0;
    ASSERT_TRUE(os::TextRange::parseFloat(text, endOf(text), next, value));
    EXPECT_EQ(value, -0.25f);

    float weight = 0.1f;
    float fraction = 0;
    for (int digit : {1, 2, 3, 4, 5, 6, 7}) {
        fraction += static_cast<float>(digit) * weight;
        weight /= 10.0f;
    }
    const os::Char* wide = u"8.1234567";
    const os::Char* wideNext = nullptr;
    ASSERT_TRUE(os::TextRange::parseFloat16(wide, endOf(wide), wideNext, value));
    EXPECT_EQ(value, 8.0f + fraction);
}

float angleOf(float degrees, float minutes, float seconds)
{
    return seconds * 0.00027777778f + minutes * 0.016666668f + degrees;
}

TEST(TextRangeTest, ParseAngleReadsPrefixDegreesMinutesSeconds)
{
    struct Case {
        const char* name;
        std::u16string text;
        bool ok;
        float value;
        size_t next;
    } cases[] = {
        {"SouthWithAllParts", u"S33\u00B052'10\"", true, -angleOf(33, 52, 10), 10},
        {"WestDecimal", u"W12.5", true, -12.5f, 5},
        {"StarAsDegreeSignWithBlanks", u" \tN 45 * 30 , x", true, angleOf(45, 30, 0), 12},
        {"SecondsWithoutQuote", u"12\u00B030'15 x", true, angleOf(12, 30, 15), 9},
        {"ApostropheWithoutSeconds", u"12\u00B030'", true, angleOf(12, 30, 0), 6},
        {"DegreesThenLetter", u"45\u00B0x", true, 45.0f, 3},
        {"DegreesThenOtherText", u"45 x", true, 45.0f, 3},
        {"PlainNegative", u"-7.25", true, -7.25f, 5},
        {"PrefixSignOnTopOfNumberSign", u"--10", true, 10.0f, 4},
        {"EastNegativeNumber", u"E-3", true, -3.0f, 3},
        {"LinefeedIsNotSkippedBeforePrefix", u"\nN5", false, 0, 0},
        {"PrefixWithoutNumber", u"E", false, 0, 0},
        {"Empty", u"", false, 0, 0},
        {"TwoPrefixes", u"NS5", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const os::Char* begin = c.text.data();
        const os::Char* end = begin + c.text.size();
        const os::Char* next = nullptr;
        float value = 123.0f;
        EXPECT_EQ(os::TextRange::parseAngle(begin, end, &next, value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(next, begin + c.next);
        } else {
            EXPECT_EQ(value, 123.0f);
            EXPECT_EQ(next, nullptr);
        }
        EXPECT_EQ(os::TextRange::toAngle(begin, end), c.ok ? c.value : 0.0f);
        // next may be null.
        EXPECT_EQ(os::TextRange::parseAngle(begin, end, nullptr, value), c.ok);
    }
}

TEST(TextRangeTest, ParseCoordinatesAssignsLatitudeAndLongitude)
{
    struct Case {
        const char* name;
        const os::Char* text;
        float latitude;
        float longitude;
    } cases[] = {
        {"PlainNumbersWithComma", u"52.5, 13.25", 52.5f, 13.25f},
        {"PlainNumbersWithoutComma", u"  52.5 13.25\r\n", 52.5f, 13.25f},
        {"PlainNegatives", u"-33.5,-70.25", -33.5f, -70.25f},
        {"EastThenNorth", u"E13\u00B015' N52\u00B030'", angleOf(52, 30, 0), angleOf(13, 15, 0)},
        {"NorthThenEast", u"N52\u00B030', E13\u00B015'", angleOf(52, 30, 0), angleOf(13, 15, 0)},
        {"WestThenSouth", u"W70 S33", -33.0f, -70.0f},
        {"SouthThenWest", u"S33 W70", -33.0f, -70.0f},
        {"NorthThenPlain", u"N52 13", 52.0f, 13.0f},
        {"TwoEastsKeepTheirOrder", u"E10 E20", 10.0f, 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float longitude = 0;
        float latitude = 0;
        ASSERT_TRUE(os::TextRange::parseCoordinates(c.text, longitude, latitude));
        EXPECT_EQ(latitude, c.latitude);
        EXPECT_EQ(longitude, c.longitude);
    }
}

TEST(TextRangeTest, ParseCoordinatesFailureLeavesOutputsUntouched)
{
    const os::Char* bad[] = {
        u"52.5, 13.25 x", u"52.5,", u"52.5", u"", u"   ", u"N52 E13 1", u"N52,,E13", u"x 1",
        u"N52\u00B0 E", u"52.5 ; 13",
    };
    for (const os::Char* text : bad) {
        float longitude = 1.5f;
        float latitude = 2.5f;
        EXPECT_FALSE(os::TextRange::parseCoordinates(text, longitude, latitude))
            << std::u16string_view(text).size();
        EXPECT_EQ(longitude, 1.5f);
        EXPECT_EQ(latitude, 2.5f);
    }
    float longitude = 1.5f;
    float latitude = 2.5f;
    EXPECT_FALSE(os::TextRange::parseCoordinates(nullptr, longitude, latitude));
}

TEST(TextRangeTest, TrimInPlaceKeepsExactlyTheInnerText)
{
    struct Case {
        std::u16string text;
        std::u16string trimmed;
    } cases[] = {
        {u"  \t abc def \r\n", u"abc def"},
        {u"abc", u"abc"},
        {u" \t\r\n ", u""},
        {u"", u""},
        {u"\u00A0x\u00A0", u"\u00A0x\u00A0"}, // only the four blanks are trimmed
        {u"   " + std::u16string(1000, u'z') + u"\n", std::u16string(1000, u'z')},
    };
    for (const Case& c : cases) {
        // A buffer of exactly the text and its terminator, so that any stray write shows.
        std::vector<os::Char> buffer(c.text.begin(), c.text.end());
        buffer.push_back(0);
        os::TextRange::trimInPlace(buffer.data());
        EXPECT_EQ(std::u16string(buffer.data()), c.trimmed);
    }
    os::TextRange::trimInPlace(nullptr);
}

TEST(TextRangeTest, TrimmedLengthAndSkipBlanks)
{
    const char* narrow = "abc \r\n\t";
    EXPECT_EQ(os::TextRange::trimmedLength(narrow, endOf(narrow)), 3u);
    const os::Char* wide = u" a b\t \n";
    EXPECT_EQ(os::TextRange::trimmedLength(wide, endOf(wide)), 4u);
    const os::Char* blanks = u" \t ";
    EXPECT_EQ(os::TextRange::trimmedLength(blanks, endOf(blanks)), 0u);

    const os::Char* text = u" \t\r\nx";
    const os::Char* position = text;
    os::TextRange::skipBlanks(position, endOf(text));
    EXPECT_EQ(position, text + 4);

    // Never past end, even with more blanks beyond it.
    const char* spaces = "      x";
    const char* p = spaces;
    os::TextRange::skipBlanks(p, spaces + 3);
    EXPECT_EQ(p, spaces + 3);
}

TEST(TextRangeTest, StartsWithNoCaseFoldsOnlyAsciiLetters)
{
    struct Case {
        const char* text;
        const char* prefix;
        bool result;
    } cases[] = {
        {"HeLLo world", "hello", true},
        {"hello", "HELLO", true},
        {"hel", "hello", false},    // range shorter than the prefix
        {"@home", "`home", false},  // 0x40 and 0x60 differ by the case bit, yet are no letters
        {"[x", "{x", false},
        {"hello", "help", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(os::TextRange::startsWithNoCase(c.text, endOf(c.text), c.prefix, std::strlen(c.prefix)),
                  c.result);
        std::u16string wideText(c.text, c.text + std::strlen(c.text));
        std::u16string widePrefix(c.prefix, c.prefix + std::strlen(c.prefix));
        EXPECT_EQ(os::TextRange::startsWithNoCase(wideText.data(), wideText.data() + wideText.size(),
                                              widePrefix.data(), widePrefix.size()),
                  c.result);
    }
    const os::Char* upper = u"\u00C4b";
    EXPECT_FALSE(os::TextRange::startsWithNoCase(upper, endOf(upper), u"\u00E4b", 2));
}

TEST(TextRangeTest, SkipLineMovesPastTheNextLineFeed)
{
    const char* text = "ab\r\ncd\n";
    EXPECT_EQ(os::TextRange::skipLine(text, endOf(text)), text + 4);
    EXPECT_EQ(os::TextRange::skipLine(text + 4, endOf(text)), endOf(text));
    const char* noLineFeed = "abc";
    EXPECT_EQ(os::TextRange::skipLine(noLineFeed, endOf(noLineFeed)), endOf(noLineFeed));
    // The line feed after end is not seen.
    EXPECT_EQ(os::TextRange::skipLine(text, text + 3), text + 3);
    EXPECT_EQ(os::TextRange::skipLine(text + 3, text + 3), text + 3);
}

TEST(TextRangeTest, StringWrappersRejectEmptyStrings)
{
    uint32_t number = 7;
    EXPECT_FALSE(os::TextRange::stringToUnsigned(os::String(), number));
    EXPECT_FALSE(os::TextRange::stringToUnsigned(os::String(u""), number));
    EXPECT_EQ(number, 7u);
    EXPECT_TRUE(os::TextRange::stringToUnsigned(os::String(u" 12x"), number));
    EXPECT_EQ(number, 12u);
    EXPECT_FALSE(os::TextRange::stringToUnsigned(os::String(u"x"), number));

    float real = 7;
    EXPECT_FALSE(os::TextRange::stringToFloat(os::String(), real));
    EXPECT_EQ(real, 7.0f);
    EXPECT_TRUE(os::TextRange::stringToFloat(os::String(u"-1.5"), real));
    EXPECT_EQ(real, -1.5f);
    // The wrapper reads the string's own length, not past it.
    os::String cut = os::String(u"12345").substr(0, 2);
    EXPECT_TRUE(os::TextRange::stringToUnsigned(cut, number));
    EXPECT_EQ(number, 12u);
}

}
