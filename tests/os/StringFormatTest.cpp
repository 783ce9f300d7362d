/*
 * Checks printf-style formatting into new strings, into an existing string and from an explicit
 * argument list, plus the plain number conversions. The formatter first writes into a block of
 * limited size and runs again with the exact size when the output does not fit, so the tests probe
 * lengths on both sides of that boundary. Formatting in place is tested with arguments that live
 * in the string being replaced.
 */
#include "os/core/FormatArg.h"
#include "os/core/String.h"
#include "os/core/Types.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

using os::Char;
using os::FormatArg;
using os::FormatArgs;
using os::String;

namespace {

}

TEST(StringFormatTest, FormatBuildsANewString)
{
    const String name(u"speed");
    EXPECT_EQ(text(String::format(u"%s=%d km/h", name, 87)), u"speed=87 km/h");
    // The precision cuts "narrow" to "na" and the width pads it to five, while a width of 4 never
    // shortens "speed". Wide and narrow texts both go through %s.
    EXPECT_EQ(text(String::format(u"%s|%5.2s|%-4s|", u"wide", "narrow", name)), u"wide|   na|speed|");
    EXPECT_EQ(text(String::format(u"settings.%03u.ini", 1u)), u"settings.001.ini");
    EXPECT_EQ(text(String::format(u"%llu", uint64_t(12345678901234567890ull))), u"12345678901234567890");
    EXPECT_EQ(text(String::format(u"no conversions")), u"no conversions");
    EXPECT_TRUE(String::format(u"").isEmpty());
    EXPECT_TRUE(String::format(nullptr).isEmpty());
}

TEST(StringFormatTest, ArgumentListForm)
{
    const FormatArg args[] = {FormatArg(u"x"), FormatArg(2.5)};
    EXPECT_EQ(text(String::format(u"%s%g", FormatArgs(args, 2))), u"x2.5");
    String s(u"old");
    // A count of 1 exposes only the first argument, and the old text is replaced, not extended.
    s.vformat(u"[%s]", FormatArgs(args, 1));
    EXPECT_EQ(text(s), u"[x]");
}

TEST(StringFormatTest, FirstBlockSizeAndSecondRun)
{
    // Up to 63 characters fit the first block of 64; 64 need a second run with the
    // needed size, and nothing is lost at the boundary.
    const struct {
        uint32_t produced;
        uint32_t capacity;
    } cases[] = {{0, 64}, {1, 64}, {63, 64}, {64, 65}, {65, 66}, {1000, 1001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.produced);
        // The width comes from the argument and the text is empty, so this yields exactly the
        // wanted number of blanks.
        const String s = String::format(u"%*s", int(c.produced), u"");
        EXPECT_EQ(s.length(), c.produced);
        EXPECT_EQ(s.capacity(), c.capacity);
        EXPECT_EQ(s.c_str()[c.produced], 0);
    }
    // 63 digits and the bar make 64 characters, one too many for the first block; the bar would be
    // the one to go missing.
    const String exact = String::format(u"%063d|", 7);
    EXPECT_EQ(text(exact), std::u16string(62, u'0') + u"7|");
}

TEST(StringFormatTest, LongFormatSetsTheFirstSize)
{
    const std::u16string longFormat(100, u'a');
    const String s = String::format(longFormat.c_str());
    EXPECT_EQ(text(s), longFormat);
    EXPECT_EQ(s.capacity(), 101u);
}

TEST(StringFormatTest, OutputOf65535OrMoreIsEmpty)
{
    const String fits = String::format(u"%65534d", 1);
    // The longest output that is kept: 65533 blanks and the digit. One character more gives an
    // empty string, not a shortened one.
    EXPECT_EQ(fits.length(), 65534u);
    EXPECT_EQ(fits.c_str()[65533], u'1');
    EXPECT_TRUE(String::format(u"%65535d", 1).isEmpty());
    // This width does not fit in 32 bits and must not wrap to a small one.
    EXPECT_TRUE(String::format(u"%99999999999d", 1).isEmpty());
}

TEST(StringFormatTest, FormatInPlaceReplacesTheText)
{
    String s(u"previous text that is longer");
    const String copy = s;
    s.formatInPlace(u"%d-%d", 1, 2);
    EXPECT_EQ(text(s), u"1-2");
    EXPECT_EQ(text(copy), u"previous text that is longer") << "a shared copy must not change";
    s.formatInPlace(u"");
    EXPECT_TRUE(s.isEmpty());
}

TEST(StringFormatTest, FormatInPlaceMayUseItsOwnText)
{
    // The receiver as argument, by value and through its characters, with and without
    // spare room in its block and when its block is shared.
    for (bool spareRoom : {false, true}) {
        SCOPED_TRACE(spareRoom);
        String s(u"abc");
        if (spareRoom)
            s.reserve(200);
        s.formatInPlace(u"%s-%s", s, s);
        EXPECT_EQ(text(s), u"abc-abc");
        // These pointers lead into the block that is being replaced, so the old text has to stay
        // readable until the result is complete.
        s.formatInPlace(u"%s+%s", s.c_str(), s.c_str());
        EXPECT_EQ(text(s), u"abc-abc+abc-abc");
        const String shared = s;
        // Here the argument is another owner of the same block, which must keep its text.
        s.formatInPlace(u"<%s>", shared);
        EXPECT_EQ(text(s), u"<abc-abc+abc-abc>");
        EXPECT_EQ(text(shared), u"abc-abc+abc-abc");
    }
    // A result too long for the first block, built from the receiver.
    String grow(std::u16string(60, u'x').c_str());
    // 60 and 60 units give 120, past the 63 of the first block, so the receiver is read again in
    // the second run.
    grow.formatInPlace(u"%s%s", grow, grow);
    EXPECT_EQ(text(grow), std::u16string(120, u'x'));
}

TEST(StringFormatTest, NumberConversions)
{
    EXPECT_EQ(text(String::fromInt(0)), u"0");
    // The smallest value has no positive counterpart in 32 bits, so simply negating it would
    // overflow.
    EXPECT_EQ(text(String::fromInt(INT32_MIN)), u"-2147483648");
    EXPECT_EQ(text(String::fromUInt(UINT32_MAX)), u"4294967295");
    // Whole numbers carry no decimal point, and very large or small values switch to an exponent
    // of at least two digits.
    const struct {
        double value;
        const char16_t* expected;
    } doubles[] = {
        {0.0, u"0"},
        {-2.5, u"-2.5"},
        {0.1, u"0.1"},
        {123456789012.0, u"123456789012"},
        {1e20, u"1e+20"},
        {1.5e-7, u"1.5e-07"},
        // The leading 0 counts as one of the 16 digits (the C library shows 16 threes).
        {1.0 / 3.0, u"0.333333333333333"},
    };
    for (const auto& c : doubles) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(text(String::fromDouble(c.value)), c.expected);
    }
}
