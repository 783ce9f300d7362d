/*
 * Checks the conversions between UTF-16 strings and UTF-8, Latin-1, raw UTF-16 bytes and the code
 * page of the interface language. The two low-level UTF converters are tested through the pointers
 * they advance: these must stop in front of the first character that is illegal, incomplete or
 * does not fit. The os::String functions are then tested for what they make of such failures, for
 * terminators and for byte counts. Last, two code page tables are compared with the system's iconv
 * in both directions.
 */
#include "os/text/TextConversion.h"

#include "os/core/ByteBuffer.h"
#include "os/text/CodePage.h"
#include "os/text/Locale.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using os::UtfFlags;
using os::UtfResult;

using Bytes = std::vector<uint8_t>;
using Units = std::u16string;

// One conversion: bytes holds what must have been written before the converter stopped, and
// consumed the number of source units it moved past, also when the result is an error.
struct Utf16Case {
    Units source;
    UtfFlags flags;
    UtfResult result;
    Bytes bytes;
    size_t consumed;
};

TEST(TextConversionTest, Utf16ToUtf8)
{
    // Strict mode refuses a lone surrogate, while lenient mode encodes it like any other
    // three-byte value: 0xDC00 becomes ED B0 80. A proper pair is joined first: D83D DE00 is
    // U+1F600 and gives F0 9F 98 80.
    const Utf16Case cases[] = {
        {u"A", UtfFlags::strict, UtfResult::ok, {0x41}, 1},
        {u"\u00E9\u20AC", UtfFlags::strict, UtfResult::ok, {0xC3, 0xA9, 0xE2, 0x82, 0xAC}, 2},
        {u"\xD83D\xDE00", UtfFlags::strict, UtfResult::ok, {0xF0, 0x9F, 0x98, 0x80}, 2},
        {u"\xDBFF\xDFFF", UtfFlags::strict, UtfResult::ok, {0xF4, 0x8F, 0xBF, 0xBF}, 2},
        {u"\xDC00", UtfFlags::strict, UtfResult::sourceIllegal, {}, 0},
        {u"A\xDC00", UtfFlags::lenient, UtfResult::ok, {0x41, 0xED, 0xB0, 0x80}, 2},
        {u"\xD800" u"A", UtfFlags::strict, UtfResult::sourceIllegal, {}, 0},
        {u"\xD800" u"A", UtfFlags::lenient, UtfResult::ok, {0xED, 0xA0, 0x80, 0x41}, 2},
        // A high surrogate at the end may be the first half of a pair: in either mode.
        {u"A\xD800", UtfFlags::strict, UtfResult::sourceExhausted, {0x41}, 1},
        {u"A\xD800", UtfFlags::lenient, UtfResult::sourceExhausted, {0x41}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case of " << c.source.size() << " units, first " << int(c.source[0]));
        const char16_t* source = c.source.data();
        // Eight bytes are more than the longest case needs, so running out of room cannot hide the
        // expected result.
        auto target = std::make_unique<uint8_t[]>(8);
        uint8_t* out = target.get();
        EXPECT_EQ(os::utf16ToUtf8(&source, c.source.data() + c.source.size(), &out, target.get() + 8, c.flags), c.result);
        EXPECT_EQ(Bytes(target.get(), out), c.bytes);
        EXPECT_EQ(size_t(source - c.source.data()), c.consumed);
    }
}

TEST(TextConversionTest, Utf16ToUtf8StopsBeforeACharacterThatDoesNotFit)
{
    // A and B take two of the four bytes; the euro sign needs three and only two are left. Both
    // pointers must stay in front of it, with no partial sequence counted as written.
    const Units source = u"AB\u20AC";
    const char16_t* in = source.data();
    auto target = std::make_unique<uint8_t[]>(4);
    uint8_t* out = target.get();
    EXPECT_EQ(os::utf16ToUtf8(&in, in + source.size(), &out, target.get() + 4, UtfFlags::strict), UtfResult::targetExhausted);
    EXPECT_EQ(in, source.data() + 2);
    EXPECT_EQ(out, target.get() + 2);

    // A pair needs all four bytes.
    const Units pair = u"\xD83D\xDE00";
    in = pair.data();
    out = target.get();
    EXPECT_EQ(os::utf16ToUtf8(&in, in + 2, &out, target.get() + 3, UtfFlags::strict), UtfResult::targetExhausted);
    EXPECT_EQ(in, pair.data());
    EXPECT_EQ(out, target.get());

    // The source pointer has not moved since the failed call, so the pair is still waiting; an
    // empty target given as null pointers is reported as full.
    uint8_t* none = nullptr;
    EXPECT_EQ(os::utf16ToUtf8(&in, in + 2, &none, nullptr, UtfFlags::strict), UtfResult::targetExhausted);
}

// The counterpart for UTF-8 input: units is what was produced before the stop, consumed counts
// source bytes.
struct Utf8Case {
    Bytes source;
    UtfFlags flags;
    UtfResult result;
    Units units;
    size_t consumed;
};

TEST(TextConversionTest, Utf8ToUtf16)
{
    // Illegal and exhausted are separate results: a caller can supply more bytes after the second.
    // A lone 0xFF is reported as exhausted, whereas the 0xF8 sequence, with five bytes present, is
    // illegal. In {0x41, 0x80} the A is still delivered and consumed before the stray byte stops
    // the conversion.
    const Utf8Case cases[] = {
        {{0x41, 0xC3, 0xA9}, UtfFlags::strict, UtfResult::ok, u"A\u00E9", 3},
        {{0xF0, 0x9F, 0x98, 0x80}, UtfFlags::strict, UtfResult::ok, u"\xD83D\xDE00", 4},
        {{0xEF, 0xBF, 0xBF}, UtfFlags::strict, UtfResult::ok, u"\xFFFF", 3},
        {{0xF4, 0x8F, 0xBF, 0xBF}, UtfFlags::strict, UtfResult::ok, u"\xDBFF\xDFFF", 4},
        // Encoded surrogates and values beyond U+10FFFF fail the legality test in any mode.
        {{0xED, 0xA0, 0x80}, UtfFlags::strict, UtfResult::sourceIllegal, u"", 0},
        {{0xED, 0xA0, 0x80}, UtfFlags::lenient, UtfResult::sourceIllegal, u"", 0},
        {{0xF4, 0x90, 0x80, 0x80}, UtfFlags::lenient, UtfResult::sourceIllegal, u"", 0},
        // Overlong forms.
        {{0xC0, 0xAF}, UtfFlags::lenient, UtfResult::sourceIllegal, u"", 0},
        {{0xC1, 0xBF}, UtfFlags::lenient, UtfResult::sourceIllegal, u"", 0},
        {{0xE0, 0x80, 0xAF}, UtfFlags::lenient, UtfResult::sourceIllegal, u"", 0},
        {{0xF0, 0x80, 0x80, 0xAF}, UtfFlags::lenient, UtfResult::sourceIllegal, u"", 0},
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, UtfFlags::lenient, UtfResult::sourceIllegal, u"", 0},
        // Stray and missing continuation bytes.
        {{0x41, 0x80}, UtfFlags::lenient, UtfResult::sourceIllegal, u"A", 1},
        {{0xC3, 0x41}, UtfFlags::lenient, UtfResult::sourceIllegal, u"", 0},
        {{0xE2, 0x82, 0x41}, UtfFlags::lenient, UtfResult::sourceIllegal, u"", 0},
        // Sequences cut by the end of the source.
        {{0x41, 0xC3}, UtfFlags::strict, UtfResult::sourceExhausted, u"A", 1},
        {{0xE2, 0x82}, UtfFlags::strict, UtfResult::sourceExhausted, u"", 0},
        {{0xF0, 0x9F, 0x98}, UtfFlags::strict, UtfResult::sourceExhausted, u"", 0},
        {{0xFF}, UtfFlags::strict, UtfResult::sourceExhausted, u"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case of " << c.source.size() << " bytes, first " << int(c.source[0]));
        // Exactly sized copies so that any read or write past the ends shows.
        auto source = std::make_unique<uint8_t[]>(c.source.size());
        std::copy(c.source.begin(), c.source.end(), source.get());
        const uint8_t* in = source.get();
        // Four units leave room to spare, as no case yields more than two.
        auto target = std::make_unique<char16_t[]>(4);
        char16_t* out = target.get();
        EXPECT_EQ(os::utf8ToUtf16(&in, source.get() + c.source.size(), &out, target.get() + 4, c.flags), c.result);
        EXPECT_EQ(Units(target.get(), out), c.units);
        EXPECT_EQ(size_t(in - source.get()), c.consumed);
    }
}

TEST(TextConversionTest, Utf8ToUtf16StopsBeforeAPairThatDoesNotFit)
{
    // After A one unit is free, but the four-byte character needs a surrogate pair. Neither half
    // may be written, so the source stays at offset 1 and the target at 1.
    const Bytes source = {0x41, 0xF0, 0x9F, 0x98, 0x80};
    const uint8_t* in = source.data();
    auto target = std::make_unique<char16_t[]>(2);
    char16_t* out = target.get();
    EXPECT_EQ(os::utf8ToUtf16(&in, in + source.size(), &out, target.get() + 2, UtfFlags::strict), UtfResult::targetExhausted);
    EXPECT_EQ(in, source.data() + 1);
    EXPECT_EQ(out, target.get() + 1);

    in = source.data();
    char16_t* none = nullptr;
    // Just the A is offered here; even one unit has no room in a null target, so nothing is
    // consumed.
    EXPECT_EQ(os::utf8ToUtf16(&in, in + 1, &none, nullptr, UtfFlags::strict), UtfResult::targetExhausted);
    EXPECT_EQ(in, source.data());
}

TEST(TextConversionTest, IsLegalUtf8)
{
    // Most rows sit on either side of a boundary. E0 A0 80 is U+0800, the first value that needs
    // three bytes, so E0 9F BF is overlong; ED 9F BF is U+D7FF, directly below the surrogates; F0
    // 90 80 80 is U+10000 and F4 8F BF BF is U+10FFFF, the two ends of the four-byte range.
    const struct {
        Bytes bytes;
        bool legal;
    } cases[] = {
        {{0x41}, true},
        {{0x7F}, true},
        {{0xC2, 0x80}, true},
        {{0xDF, 0xBF}, true},
        {{0xE0, 0xA0, 0x80}, true},
        {{0xE0, 0x9F, 0xBF}, false},
        {{0xED, 0x9F, 0xBF}, true},
        {{0xED, 0xA0, 0x80}, false},
        {{0xF0, 0x90, 0x80, 0x80}, true},
        {{0xF0, 0x8F, 0xBF, 0xBF}, false},
        {{0xF4, 0x8F, 0xBF, 0xBF}, true},
        {{0xF4, 0x90, 0x80, 0x80}, false},
        {{0xF5, 0x80, 0x80, 0x80}, false},
        {{0x80}, false},
        {{0xBF}, false},
        {{0xC1, 0xBF}, false},
        {{0xC3, 0xC3}, false},
        {{0xE2, 0x82, 0xC0}, false},
        // The length must be the one the lead byte announces.
        {{0x41, 0x80}, false},
        {{0xC3}, false},
        {{0xC3, 0xA9, 0xA9}, false},
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(os::isLegalUtf8(c.bytes.data(), uint32_t(c.bytes.size())), c.legal) << int(c.bytes[0]) << " x" << c.bytes.size();
    const uint8_t a = 0x41;
    // A length of zero is not legal even with a valid pointer, and a null pointer is refused
    // whatever the length.
    EXPECT_FALSE(os::isLegalUtf8(&a, 0));
    EXPECT_FALSE(os::isLegalUtf8(nullptr, 1));
}

TEST(TextConversionTest, FromUtf8)
{
    // The count is in bytes, or os::npos to read up to the terminator. A zero byte ends the text
    // even inside the count, so 41 00 42 gives "A". On bad or cut input the whole result is empty:
    // 41 C3 does not keep its A.
    const struct {
        std::vector<char> bytes;
        uint32_t count;
        const char16_t* result;
    } cases[] = {
        {{0x41, char(0xC3), char(0xA9)}, 3, u"A\u00E9"},
        {{0x41, char(0xC3)}, 2, u""},
        {{0x41, 0x00, 0x42}, 3, u"A"},
        {{0x41, 0x42, 0x43}, 2, u"AB"},
        {{char(0xF0), char(0x9F), char(0x98), char(0x80)}, 4, u"\xD83D\xDE00"},
        {{char(0xED), char(0xA0), char(0x80)}, 3, u""},
        {{0x41, char(0x80), 0x42}, 3, u""},
        {{0x41, 0x42, 0x00}, os::npos, u"AB"},
        {{0x00}, os::npos, u""},
    };
    for (const auto& c : cases) {
        // The copy has exactly the row's size, without an added terminator, so a row with a count
        // must be converted by that count alone.
        auto bytes = std::make_unique<char[]>(c.bytes.size());
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.get());
        // Starting from "old" shows that a failed conversion clears the string instead of leaving
        // the former value.
        os::String out(u"old");
        os::fromUtf8(out, bytes.get(), c.count);
        EXPECT_EQ(text(out), c.result) << c.bytes.size() << " bytes, count " << c.count;
    }
    os::String out(u"old");
    os::fromUtf8(out, nullptr, 5);
    EXPECT_TRUE(out.isEmpty());
}

TEST(TextConversionTest, ToUtf8)
{
    const os::String abc(u"abc");
    // "abc" needs four bytes with its terminator. With three the function does not truncate: it
    // stores an empty string and returns 1, the terminator alone. Sizes 4 and 5 both return 4, the
    // bytes used and not the buffer size.
    for (uint32_t size : {3u, 4u, 5u}) {
        auto buffer = std::make_unique<char[]>(size);
        std::fill(buffer.get(), buffer.get() + size, 'x');
        const uint32_t written = os::toUtf8(abc, buffer.get(), size);
        if (size < 4) {
            EXPECT_EQ(written, 1u);
            EXPECT_EQ(buffer[0], 0);
        } else {
            EXPECT_EQ(written, 4u);
            EXPECT_EQ(std::string(buffer.get()), "abc");
        }
    }

    // With size 0 there is no room even for the terminator, so nothing is written and the result
    // is 0.
    char untouched = 'x';
    EXPECT_EQ(os::toUtf8(abc, &untouched, 0), 0u);
    EXPECT_EQ(untouched, 'x');

    char buffer[16];
    // An empty string also returns 1, the same value as a failed conversion, so the return value
    // alone does not tell them apart.
    EXPECT_EQ(os::toUtf8(os::String(), buffer, sizeof buffer), 1u);
    EXPECT_EQ(buffer[0], 0);
    // Two bytes for the accented letter, four for the surrogate pair and one terminator make 7.
    EXPECT_EQ(os::toUtf8(os::String(u"\u00E9\xD83D\xDE00"), buffer, sizeof buffer), 7u);
    EXPECT_EQ(std::string(buffer), "\xC3\xA9\xF0\x9F\x98\x80");
    // A lone low surrogate passes leniently; a high surrogate at the end fails.
    EXPECT_EQ(os::toUtf8(os::String(u"\xDC00"), buffer, sizeof buffer), 4u);
    EXPECT_EQ(std::string(buffer), "\xED\xB0\x80");
    EXPECT_EQ(os::toUtf8(os::String(u"ab\xD800"), buffer, sizeof buffer), 1u);
    EXPECT_EQ(buffer[0], 0);
}

std::string repeated(const std::string& part, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

TEST(TextConversionTest, ToUtf8BufferGrowsUntilEverythingFits)
{
    // The sources range from one to three bytes per unit, so a buffer sized from the unit count
    // alone would not do: seven euro signs need 7 * 3 + 1 = 22 bytes.
    const struct {
        const char16_t* source;
        std::string utf8;
    } cases[] = {
        {u"", ""},
        {u"plain", "plain"},
        // One unit that needs three bytes: more than two per unit.
        {u"\u20AC", "\xE2\x82\xAC"},
        {u"\u20AC\u20AC\u20AC\u20AC\u20AC\u20AC\u20AC", repeated("\xE2\x82\xAC", 7)},
        {u"A\u00E9\u20AC\xD83D\xDE00", "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        os::ByteBuffer buffer;
        const int32_t written = os::toUtf8Buffer(os::String(c.source), buffer);
        const std::string& expected = c.utf8;
        ASSERT_EQ(written, int32_t(expected.size() + 1));
        // The buffer may be larger than the text, so callers must go by the returned count, which
        // includes the terminator.
        ASSERT_GE(buffer.size(), uint32_t(written));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data())), expected);
    }

    // Each of the 5000 units takes two bytes, which with the terminator makes 10001.
    std::u16string longText(5000, u'\u0416');
    os::ByteBuffer buffer;
    EXPECT_EQ(os::toUtf8Buffer(os::String(longText.c_str()), buffer), 10001);
}

TEST(TextConversionTest, ToUtf8BufferReusesALargerBufferAndReportsErrors)
{
    os::ByteBuffer buffer;
    // A buffer that is already big enough keeps its size of 64; the return value 3 says how much
    // of it is used.
    buffer.assign(64);
    EXPECT_EQ(os::toUtf8Buffer(os::String(u"hi"), buffer), 3);
    EXPECT_EQ(buffer.size(), 64u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data())), "hi");
    // An unfinished surrogate pair gives -1 here, unlike toUtf8, which returns 1 with an empty
    // string.
    EXPECT_EQ(os::toUtf8Buffer(os::String(u"hi\xD800"), buffer), -1);
}

TEST(TextConversionTest, FromUtf16Bytes)
{
    // Unaligned, with an odd byte count and a zero unit.
    const uint8_t bytes[] = {0xEE, 0x41, 0x00, 0x16, 0x04, 0x42, 0x00, 0x00, 0x00, 0x43, 0x00};
    os::String out;
    // The length is in bytes and units are stored low byte first: 41 00 16 04 gives U+0041 and
    // U+0416.
    os::fromUtf16Bytes(out, bytes + 1, 4);
    EXPECT_EQ(text(out), u"A\u0416");
    // The fifth byte is half a unit and is dropped.
    os::fromUtf16Bytes(out, bytes + 1, 5);
    EXPECT_EQ(text(out), u"A\u0416");
    // Ten bytes hold five units, but the fourth is zero and ends the text before the last one.
    os::fromUtf16Bytes(out, bytes + 1, 10);
    EXPECT_EQ(text(out), u"A\u0416B");
    // A single byte holds no whole unit, so the result is empty.
    os::fromUtf16Bytes(out, bytes + 1, 1);
    EXPECT_TRUE(out.isEmpty());
    out = os::String(u"old");
    os::fromUtf16Bytes(out, nullptr, 8);
    EXPECT_TRUE(out.isEmpty());

    // The bytes may come from the string being assigned.
    out = os::String(u"keep me");
    // The source is the tail of out itself, two units or four bytes from index 5. The units must
    // be taken before the old contents are given up or overwritten.
    os::fromUtf16Bytes(out, out.c_str() + 5, 4);
    EXPECT_EQ(text(out), u"me");
}

TEST(TextConversionTest, FromLatin1)
{
    os::String out;
    // Without a length the input is read up to its terminator; with one, a zero byte inside the
    // count still ends the text.
    os::fromLatin1(out, "\xE9");
    EXPECT_EQ(text(out), u"\u00E9");
    os::fromLatin1(out, "abc", 2);
    EXPECT_EQ(text(out), u"ab");
    os::fromLatin1(out, "a\0bc", 4);
    EXPECT_EQ(text(out), u"a");
    os::fromLatin1(out, "abc", 0);
    EXPECT_TRUE(out.isEmpty());
    out = os::String(u"old");
    os::fromLatin1(out, nullptr);
    EXPECT_TRUE(out.isEmpty());

    // Starts at 1 because a zero would end the input, which is why index i must hold i + 1. Bytes
    // from 0x80 up are negative where char is signed, so the loop also catches sign extension:
    // 0xE9 must become U+00E9, not U+FFE9.
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += char(b);
    os::fromLatin1(out, all.c_str());
    ASSERT_EQ(out.length(), 255u);
    for (uint32_t i = 0; i < 255; ++i)
        EXPECT_EQ(out.c_str()[i], char16_t(i + 1));
}

TEST(TextConversionTest, AnsiFollowsTheInterfaceLanguage)
{
    // The locale is a shared instance, so the language set here would carry over into later tests;
    // the last line sets 1033 for them. The checks in between are EXPECT, which do not leave the
    // function early.
    os::Locale* locale = os::Locale::instance();
    os::String out;
    locale->setLanguage(1049);
    os::fromAnsi(out, "\xCF\xF0\xE8\xE2\xE5\xF2");
    EXPECT_EQ(text(out), u"Привет");
    char buffer[16];
    // Six letters of one byte each plus the terminator.
    EXPECT_EQ(os::toAnsi(out, buffer, sizeof buffer), 7u);
    EXPECT_EQ(std::string(buffer), "\xCF\xF0\xE8\xE2\xE5\xF2");

    // The same byte now means another letter: 0xF0 was Cyrillic under 1049 and is U+011F under
    // 1055.
    locale->setLanguage(1055);
    os::fromAnsi(out, "\xF0\xFD");
    EXPECT_EQ(text(out), u"\u011F\u0131");
    // U+0416 has no byte in this code page and is replaced by a question mark, so the count is
    // still two characters and a terminator.
    EXPECT_EQ(os::toAnsi(os::String(u"\u011F\u0416"), buffer, sizeof buffer), 3u);
    EXPECT_EQ(std::string(buffer), "\xF0?");
    locale->setLanguage(1033);
}

// Converts one character with the system's iconv; false when iconv rejects it.
bool iconvConvert(iconv_t cd, const void* input, size_t inputSize, void* output, size_t& outputSize)
{
    // iconv takes its input through a non-const pointer but does not modify the bytes, hence the
    // cast.
    char* in = static_cast<char*>(const_cast<void*>(input));
    char* out = static_cast<char*>(output);
    size_t inLeft = inputSize;
    size_t outLeft = outputSize;
    // A call with null buffers resets the descriptor, so a character rejected earlier cannot
    // influence this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &inLeft, &out, &outLeft) == size_t(-1) || inLeft != 0)
        return false;
    // outputSize comes in as the capacity and leaves as the number of bytes written; on failure it
    // keeps the capacity.
    outputSize -= outLeft;
    return true;
}

TEST(TextConversionTest, CodePagesAgreeWithIconv)
{
    for (uint32_t number : {1251u, 1254u}) {
        SCOPED_TRACE(number);
        const os::CodePage* page = os::CodePage::find(number);
        ASSERT_NE(page, nullptr);
        const std::string name = "CP" + std::to_string(number);
        // Naming the byte order avoids a byte order mark in the output and fixes how the two bytes
        // of a unit are put together below.
        iconv_t toUnicode = iconv_open("UTF-16LE", name.c_str());
        iconv_t fromUnicode = iconv_open(name.c_str(), "UTF-16LE");
        // Support for a code page depends on the system's iconv. If either direction is missing,
        // the one that did open is closed and the page is skipped without failing the test.
        if (toUnicode == iconv_t(-1) || fromUnicode == iconv_t(-1)) {
            if (toUnicode != iconv_t(-1))
                iconv_close(toUnicode);
            if (fromUnicode != iconv_t(-1))
                iconv_close(fromUnicode);
            std::cout << "iconv does not know " << name << ": not compared\n";
            continue;
        }
        for (uint32_t b = 0; b < 256; ++b) {
            const uint8_t byte = uint8_t(b);
            uint8_t unit[4];
            // Set anew for each byte, because iconvConvert overwrites it with the length of its
            // output.
            size_t size = sizeof unit;
            const char16_t ours = page->toChar(byte);
            uint8_t back = 0;
            // Each of the 256 bytes must survive the trip to a character and back, including those
            // iconv leaves undefined.
            ASSERT_TRUE(page->toByte(ours, back));
            EXPECT_EQ(back, byte);
            if (iconvConvert(toUnicode, &byte, 1, unit, size)) {
                ASSERT_EQ(size, 2u);
                EXPECT_EQ(ours, char16_t(unit[0] | unit[1] << 8)) << "byte " << b;
            } else {
                // Bytes iconv leaves undefined stand for their C1 controls.
                EXPECT_EQ(ours, char16_t(b)) << "byte " << b;
                // Rejected bytes are accepted only from 0x80 to 0x9F. If iconv rejects 0x98, for
                // example, the page must give U+0098; a rejection anywhere else fails.
                EXPECT_GE(b, 0x80u);
                EXPECT_LT(b, 0xA0u);
            }
        }
        // The other way over the whole BMP outside the surrogates.
        for (uint32_t c = 1; c < 0x10000; ++c) {
            // A surrogate is not a character by itself, so these 2048 values are left out and
            // 63487 are compared.
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            const uint8_t unit[2] = {uint8_t(c), uint8_t(c >> 8)};
            uint8_t byte[4];
            size_t size = sizeof byte;
            uint8_t ours = 0;
            const bool mapped = page->toByte(char16_t(c), ours);
            // What iconv can convert must be mapped here too, and to the same single byte.
            if (iconvConvert(fromUnicode, unit, 2, byte, size)) {
                ASSERT_EQ(size, 1u) << "U+" << std::hex << c;
                ASSERT_TRUE(mapped) << "U+" << std::hex << c;
                EXPECT_EQ(ours, byte[0]) << "U+" << std::hex << c;
            } else if (mapped) {
                // A character iconv rejects may be mapped only to the byte of its own value. As
                // ours is one byte, this limits such extras to values below 0x100.
                EXPECT_EQ(ours, c) << "U+" << std::hex << c;
            }
        }
        iconv_close(toUnicode);
        iconv_close(fromUnicode);
    }
}

}
