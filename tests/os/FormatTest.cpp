/*
 * Checks the formatting engine by comparing its output with texts written out by hand and, for
 * random conversions, with the C library's snprintf. Tables of format, arguments and expected text
 * go through checkCases, which renders each row with the 8-bit engine and then the wide one, so a
 * rule is stated once for both. The later tests call the engines directly with small buffers to
 * pin down the return value, the needed size, termination and the units past the end. Two buffer
 * contracts run through them: with a needed pointer the wide engine keeps a cut prefix and reports
 * the full size, without one an output that does not fit is refused and leaves an empty text.
 */
#include "os/text/Format.h"
#include "os/core/FormatArg.h"
#include "os/core/String.h"
#include "os/core/Types.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

using os::Char;
using os::FormatArg;
using os::FormatArgs;

namespace {

// Reading each byte as unsigned makes 0xE9 become U+00E9; a signed char would be sign-extended to
// 0xFFE9. Each byte yields one unit, so lengths stay equal and expected texts can be compared unit
// by unit.
std::u16string widen(const std::string& s)
{
    std::u16string out;
    for (unsigned char c : s)
        out.push_back(Char(c));
    return out;
}

// Runs both engines on an ASCII format with a roomy buffer.
std::string formatNarrowText(const std::string& format, const std::vector<FormatArg>& args)
{
    // The filler is nonzero on purpose: if the engine returned a length larger than what it wrote,
    // the extra Z characters would show up in the compared text.
    std::vector<char> buffer(4096, 'Z');
    int n = os::vformatNarrow(buffer.data(), uint32_t(buffer.size()), format.c_str(),
                              FormatArgs(args.data(), uint32_t(args.size())));
    EXPECT_GE(n, 0);
    // A failure returns a visible marker, because a negative n turned into size_t would ask for an
    // enormous string.
    return n < 0 ? std::string("<failed>") : std::string(buffer.data(), size_t(n));
}

std::u16string formatWideText(const std::u16string& format, const std::vector<FormatArg>& args)
{
    // A zero-filled buffer would hide a missing terminator; with Z units the check of buffer[n]
    // below proves that the engine wrote the zero itself.
    std::vector<Char> buffer(4096, u'Z');
    int needed = 0;
    int n = os::vformatWide(buffer.data(), uint32_t(buffer.size()), &needed, format.c_str(),
                            FormatArgs(args.data(), uint32_t(args.size())));
    EXPECT_GE(n, 0);
    // The needed size includes the terminator, the result does not: "ab" gives n = 2 and needed =
    // 3.
    EXPECT_EQ(needed, n + 1);
    // Must come before the terminator check, which would otherwise index the buffer with a
    // negative length.
    if (n < 0)
        return u"<failed>";
    EXPECT_EQ(buffer[size_t(n)], 0) << "output not terminated";
    return std::u16string(buffer.data(), size_t(n));
}

// One table row. Format and expected text are held as 8-bit strings and widened for the second
// engine, so rows stay within ASCII; texts of the other width have their own test.
struct Case {
    const char* name;
    std::string format;
    std::vector<FormatArg> args;
    std::string expected;
};

// Every case runs through the wide and the 8-bit engine, which must agree.
void checkCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatNarrowText(c.format, c.args), c.expected);
        EXPECT_EQ(formatWideText(widen(c.format), c.args), widen(c.expected));
    }
}

// Typed null pointers, so that a row can pass a null text of either width; a bare nullptr is a
// separate row with the same (nil) result.
const char* const nullNarrow = nullptr;
const Char* const nullWide = nullptr;

}

// A length modifier cuts the value first and the conversion letter then decides the sign: 0x1FF
// under hh leaves 0xFF, which is 255 for u and -1 for d. Likewise 0x18000 under h leaves 0x8000,
// printed as 32768 or -32768. Precision counts digits without the sign, so -5 with %8.3d becomes
// -005 and is then padded with blanks to eight places.
TEST(FormatTest, IntegerConversions)
{
    checkCases({
        {"width right-aligns", "%5d", {42}, "   42"},
        {"minus left-aligns", "%-5d|", {42}, "42   |"},
        {"zero flag pads after the sign", "%05d", {-42}, "-0042"},
        {"precision 0 of 0 prints no digits", "[%.0d]", {0}, "[]"},
        {"precision pads with zeros", "%.3d", {7}, "007"},
        {"precision and width", "%8.3d|%-8.3d|", {-5, 5}, "    -005|005     |"},
        {"precision beats the zero flag", "%08.3d", {5}, "     005"},
        {"plus and blank signs", "%+d|% d|%+d", {5, 5, -5}, "+5| 5|-5"},
        {"alternate hex", "%#x", {255}, "0xff"},
        {"upper hex", "%X", {255}, "FF"},
        {"upper alternate hex", "%#X", {255}, "0XFF"},
        {"binary", "%b", {5}, "101"},
        {"upper alternate binary", "%#B", {5}, "0B101"},
        {"zero-padded binary", "%08b", {5}, "00000101"},
        {"zero padding goes after the prefix", "%#06x", {255}, "0x00ff"},
        {"octal", "%o|%#o", {8, 8}, "10|010"},
        {"i is d", "%i", {-17}, "-17"},
        {"grouping flag accepted and ignored", "%'d", {1234567}, "1234567"},
        {"hh keeps the low 8 bits", "%hhu|%hhd", {0x1FF, 0x1FF}, "255|-1"},
        {"h keeps the low 16 bits", "%hd|%hu|%hx", {0x18000, 0x18000, 0x12345}, "-32768|32768|2345"},
        {"most negative 32-bit value", "%d", {INT32_MIN}, "-2147483648"},
        {"u of a negative int is its 32-bit pattern", "%u", {-1}, "4294967295"},
        {"d of a large unsigned is its signed pattern", "%d", {0xFFFFFFFFu}, "-1"},
        {"x of a negative int", "%x", {-1}, "ffffffff"},
        {"sign flags apply to unsigned conversions (differs from C)", "%+u|% x", {5u, 255u}, "+5| ff"},
        {"alternate prefix also for 0 (differs from C)", "%#x|%#o", {0, 0}, "0x0|00"},
        {"star width", "%*d|", {5, 42}, "   42|"},
        {"negative star width left-aligns", "%*d|", {-5, 42}, "42   |"},
        {"star precision", "%.*d", {3, 7}, "007"},
        {"negative star precision means none", "%.*d", {-1, 0}, "0"},
        {"flags repeat", "%-+-+5d|", {3}, "+3   |"},
    });
}

// The argument's own width decides how many bits are printed, not the length modifier: 1 << 40
// prints in full even with a plain %d. A modifier can still change the width. With ll a 32-bit -1
// is extended to sixteen f digits, with l it stays at eight, and h cuts 0x123456789 down to 6789.
TEST(FormatTest, SixtyFourBitValuesAreNeverCut)
{
    // The smallest value has no positive counterpart in 64 signed bits, so it catches an engine
    // that simply negates before it extracts digits.
    const long long minimum = std::numeric_limits<long long>::min();
    const unsigned long long maximum = std::numeric_limits<unsigned long long>::max();
    checkCases({
        {"llu of the largest value", "%llu", {maximum}, "18446744073709551615"},
        {"lld of the smallest value", "%lld", {minimum}, "-9223372036854775808"},
        {"d of a 64-bit value at full width", "%d", {int64_t(1) << 40}, "1099511627776"},
        {"x of a 64-bit value", "%x", {int64_t(-1)}, "ffffffffffffffff"},
        {"binary of 64 ones", "%b", {maximum}, std::string(64, '1')},
        {"ll widens a 32-bit value by its sign", "%llx|%llu", {-1, 7u}, "ffffffffffffffff|7"},
        {"l keeps a 32-bit value 32 bits wide", "%lx|%lu", {-1, 3000000000u}, "ffffffff|3000000000"},
        {"L and q act as ll", "%Ld|%qu", {-3, 4u}, "-3|4"},
        {"h narrows a 64-bit value", "%hx", {int64_t(0x123456789)}, "6789"},
        {"size_t", "%u", {size_t(5000000000)}, "5000000000"},
    });
}

// Covers the conversions that do not print plain numbers. A precision shortens a text, except that
// 0 counts as no limit, and it cuts the (nil) substitute as well, giving "(n" for %.2s. The m
// conversion consumes no argument, which is why the 7 in its row is still there for the %d that
// follows.
TEST(FormatTest, PointersCharactersAndTexts)
{
    // Made-up addresses: they are only printed, never read through.
    const void* address = reinterpret_cast<const void*>(uintptr_t(0x12ab));
    const void* high = reinterpret_cast<const void*>(uintptr_t(0xfedcba9876543210ull));
    const int* none = nullptr;
    checkCases({
        {"pointer as alternate hex", "%p", {address}, "0x12ab"},
        {"pointer at full 64-bit width", "%p", {high}, "0xfedcba9876543210"},
        {"pointer ignores sign flags", "%+p|% p", {address, address}, "0x12ab|0x12ab"},
        {"null pointer prints 0x0 (differs from C)", "%p|%p", {none, nullptr}, "0x0|0x0"},
        {"character", "%c%c", {'o', u'k'}, "ok"},
        {"character from an int", "%c", {0x41}, "A"},
        {"character width", "%3c|%-3c|", {'x', 'y'}, "  x|y  |"},
        {"character ignores the zero flag", "%03c", {'x'}, "  x"},
        {"narrow text", "%s", {"abc"}, "abc"},
        {"wide text", "%s|%ls", {u"wide", u"too"}, "wide|too"},
        {"null text prints (nil)", "%s|%s", {nullNarrow, nullWide}, "(nil)|(nil)"},
        {"null pointer as text prints (nil)", "%s", {nullptr}, "(nil)"},
        {"precision cuts text", "%.2s", {"abc"}, "ab"},
        {"precision longer than the text", "%.5s", {"abc"}, "abc"},
        {"precision 0 keeps the whole text (differs from C)", "%.0s", {"abc"}, "abc"},
        {"precision cuts (nil)", "%.2s", {nullNarrow}, "(n"},
        {"text width", "%5s|%-5s|", {"ab", "cd"}, "   ab|cd   |"},
        {"empty text with width", "%3s|", {""}, "   |"},
        {"m prints nil without an argument", "%m|%5m|%d", {7}, "nil|  nil|7"},
        {"percent", "100%%", {}, "100%"},
    });
}

// An unknown conversion is copied from its percent sign on and leaves the arguments alone, so in
// %k%d the 7 still reaches %d. In %1$s the copying ends at the $, the s is then plain text, and
// the first argument goes to the later %s. Absent arguments read as 0 or a null text: %*.*d gets
// width 0, precision 0 and value 0, which prints no digits at all.
TEST(FormatTest, UnusualFormatsAreCopiedOrDefaulted)
{
    checkCases({
        {"unknown conversion is copied and takes no argument", "%k%d", {7}, "%k7"},
        {"unknown conversion keeps its flags and width", "%-5.2k", {}, "%-5.2k"},
        {"trailing percent", "abc%", {}, "abc%"},
        {"format ending inside a conversion", "abc%-08.", {}, "abc%-08."},
        {"positional conversions are not supported", "%1$s|%s", {"a"}, "%1$s|a"},
        {"missing arguments format as zeros", "%d|%x|%s|%f|%.1e", {}, "0|0|(nil)|0.000000|0.0e+00"},
        {"missing star width and precision are 0", "%*.*d|", {}, "|"},
        {"integer argument to a float conversion converts", "%f|%g", {3, int64_t(1) << 40},
         "3.000000|1.09951e+12"},
        {"float argument to an integer conversion is 0", "%d", {2.5}, "0"},
        {"text argument to an integer conversion is 0", "%d", {"12"}, "0"},
        {"integer argument to a text conversion is (nil)", "%s", {12}, "(nil)"},
        {"extra arguments are ignored", "%d", {1, 2, 3}, "1"},
    });
}

// Several rows pin rules that C does not share, so expected texts must not be taken from printf.
// Shortest form counts the 0 before the point as one of its six digits, hence 0.123456789 gives
// 0.12346 with five decimals. A mantissa that rounds up is left as 10.000000e+00 instead of
// becoming 1.000000e+01. Zero padding goes between sign and digits, -3.5 in eight places being
// -0003.50, while NaN is padded with blanks like a text.
TEST(FormatTest, FloatingPointConversions)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    checkCases({
        {"fixed", "%f", {1.5}, "1.500000"},
        {"rounds half up (differs from C)", "%.0f|%.0f|%.1f", {2.5, 0.5, 0.25}, "3|1|0.3"},
        {"rounds at the precision", "%.2f|%.3f", {3.14159, 2.0005}, "3.14|2.001"},
        {"negative zero keeps its sign", "%f", {-0.0}, "-0.000000"},
        {"carry adds an integer digit", "%f", {9.9999999}, "10.000000"},
        {"exponent", "%e|%E", {12344.0, 12344.0}, "1.234400e+04|1.234400E+04"},
        {"exponent of 0", "%.3e", {0.0}, "0.000e+00"},
        {"small exponent", "%e", {1.5e-7}, "1.500000e-07"},
        {"three-digit exponent", "%e|%e", {1e-300, DBL_MAX}, "1.000000e-300|1.797693e+308"},
        {"smallest denormal", "%e", {5e-324}, "4.940656e-324"},
        {"carry in the mantissa is not renormalised (differs from C)", "%e", {9.9999999},
         "10.000000e+00"},
        {"exponent with precision 0", "%.0e|%#.0e", {12344.0, 12344.0}, "1e+04|1.e+04"},
        {"shortest keeps small fixed values", "%g", {0.0001}, "0.0001"},
        {"shortest switches to exponent below 0.0001", "%g|%G", {0.00001, 1e-10}, "1e-05|1E-10"},
        {"shortest switches to exponent at 10^precision", "%g|%g|%.3g", {100000.0, 1e6, 1234.0},
         "100000|1e+06|1.23e+03"},
        {"shortest of 0 is fixed", "%g|%.3g", {0.0, 0.0}, "0|0"},
        {"shortest drops trailing zeros", "%g|%g", {123.456, 2.5}, "123.456|2.5"},
        {"shortest counts the leading 0 as a digit (differs from C)", "%g", {0.123456789}, "0.12346"},
        {"alternate form keeps the point", "%#.0f|%#g", {3.0, 2.0}, "3.|2."},
        {"signs", "%+.2f|% .2f|%+.1e", {3.14159, 3.14159, 1.0}, "+3.14| 3.14|+1.0e+00"},
        {"width", "%8.2f|%-8.2f|", {-3.5, -3.5}, "   -3.50|-3.50   |"},
        {"zero padding goes after the sign", "%08.2f|%+010.2e", {-3.5, 3.5}, "-0003.50|+03.50e+00"},
        {"infinity always signed (differs from C)", "%f|%E|%g", {inf, -inf, inf}, "+inf|-INF|+inf"},
        {"NaN", "%f|%G", {nan, nan}, "nan|NAN"},
        {"NaN takes the width like a text", "%5f|%-6f|%05f", {nan, nan, nan}, "  nan|nan   |  nan"},
        {"NaN ignores the precision", "%.1f", {nan}, "nan"},
        {"float argument", "%.2f", {1.25f}, "1.25"},
        {"16 significant digits", "%.16g|%.16g", {0.1, 1.0 / 3.0}, "0.1|0.333333333333333"},
    });
}

// The lengths follow from the magnitude: 1e300 has 301 integer digits, which are 17 real ones and
// 284 zeros, and DBL_MAX has 309, which are 17 and 292. For 0.1 with twenty decimals the first 17
// are 10000000000000001 and the last three are zeros.
TEST(FormatTest, DigitsBeyondDoublePrecisionPrintAsZeros)
{
    // 17 significant digits, correctly rounded, then zeros (the C library prints the
    // exact binary expansion instead).
    checkCases({
        {"large fixed value", "%f", {1e20}, "100000000000000000000.000000"},
        {"huge fixed value (differs from C)", "%.0f", {1e300}, "10000000000000001" + std::string(284, '0')},
        {"largest value", "%.1f", {DBL_MAX}, "17976931348623157" + std::string(292, '0') + ".0"},
        {"long precision (differs from C)", "%.20f", {0.1}, "0.10000000000000001000"},
        {"precision 100", "%.100f", {1.5}, "1.5" + std::string(99, '0')},
        {"long exponent precision", "%.20e", {12345.0}, "1.23450000000000000000e+04"},
        {"long shortest precision", "%.30g", {0.5}, "0.5"},
        {"large integer part", "%.3f", {123456789012345678.0}, "123456789012345680.000"},
    });
}

// Whether the digits after the last printed one lie so close to ...5000 that rounding
// the scaled double half up (this engine) and rounding the exact binary value (the C
// library) may differ.
bool nearRoundingTie(char conversion, int precision, double value)
{
    // The result is sized for the callers' range, where fixed values stay below 1e6 and precisions
    // below 9.
    char probe[512];
    // Prints six digits more than the precision under test, so that the part to be rounded away
    // becomes visible.
    int n = std::snprintf(probe, sizeof(probe), conversion == 'e' ? "%.*e" : "%.*f", precision + 6, value);
    // The mantissa digits end at the exponent letter in one form and at the end of the text in the
    // other.
    const char* end = conversion == 'e' ? std::strchr(probe, 'e') : probe + n;
    // Reads the six extra digits as a fraction of one unit in the last kept place. For 1.005 at
    // precision 2 the probe is 1.00500000, the digits are 500000 and the tail is 0.5, an apparent
    // tie. There are at least six decimals, so the point is never among them.
    double tail = std::atoi(std::string(end - 6, end).c_str()) / 1e6;
    // Magnitude of the value once the kept digits are integers; a mantissa is below 10, so for the
    // exponent form a power of ten serves as the upper bound.
    double scaled = conversion == 'e' ? std::pow(10.0, precision + 1) : std::fabs(value) * std::pow(10.0, precision);
    // The fixed part of the tolerance covers the probe's own rounding, the other part grows with
    // the scaled value because the absolute error of a double grows with it.
    return std::fabs(tail - 0.5) < 1e-5 + scaled * 1e-15;
}

TEST(FormatTest, MatchesTheCLibraryWhereTheRulesAgree)
{
    // Random integer and float conversions, limited to the flags and values for which
    // this engine and the C library define the same output.
    std::mt19937_64 random(20240611);
    // Gives a number from 0 to n - 1. The remainder is taken unsigned, so it cannot be negative,
    // and the constant seed repeats the same draws on each run, which lets a failing round be
    // reproduced.
    auto pick = [&](int n) { return int(random() % uint64_t(n)); };
    char expected[512];
    for (int round = 0; round < 4000; ++round) {
        std::string format = "%";
        // The letter list and the argument of pick must stay in step: eight conversions, indexes 0
        // to 7.
        const char conversion = "diuxXofe"[pick(8)];
        const bool isFloat = conversion == 'f' || conversion == 'e';
        const bool isSigned = conversion == 'd' || conversion == 'i' || isFloat;
        if (pick(3) == 0)
            format += '-';
        if (pick(3) == 0)
            format += '0';
        // Sign flags are left off the unsigned conversions, since this engine applies them there
        // and C does not.
        if (isSigned && pick(3) == 0)
            format += "+ "[pick(2)];
        // Octal gets no alternate flag because the prefix rules differ for 0, and hex gets it only
        // with values made nonzero below.
        const bool alternate = (conversion == 'x' || conversion == 'X') && pick(4) == 0;
        if (alternate)
            format += '#';
        // A drawn width of 0 is harmless, as both sides read that digit as the zero flag.
        if (pick(2) == 0)
            format += std::to_string(pick(25));
        // Stays -1 when the format names no precision; the tie check then uses 6, the default for
        // float conversions.
        int precision = -1;
        if (pick(2) == 0) {
            // The small limit for floats keeps the output within 17 significant digits: six
            // integer digits and eight decimals make 14. Beyond 17 the engine prints zeros where C
            // prints the exact expansion.
            precision = pick(isFloat ? 9 : 12);
            format += "." + std::to_string(precision);
        }
        const bool wide = !isFloat && pick(2) == 0;
        if (wide)
            format += "ll";
        format += conversion;
        SCOPED_TRACE(format);

        std::vector<FormatArg> args;
        if (isFloat) {
            // A random 53-bit integer is scaled by 2^-83 to 2^-24, so magnitudes run from tiny
            // fractions up to just below 2^29, and half of the values are made negative.
            double value = std::ldexp(double(random() >> 11), pick(60) - 83) * (pick(2) ? 1 : -1);
            // Larger fixed values would bring more integer digits than the tie check and the
            // 17-digit limit are laid out for. Skipped rounds are not drawn again, so fewer than
            // 4000 are compared.
            if (conversion == 'f' && std::fabs(value) >= 1e6)
                continue;
            // Near a tie the two libraries may round in opposite directions with both being right
            // by their own rules, so such values are skipped.
            if (nearRoundingTie(conversion, precision < 0 ? 6 : precision, value))
                continue;
            std::snprintf(expected, sizeof(expected), format.c_str(), value);
            // A mantissa that rounds up to 10 prints as 10.0e+N here.
            if (conversion == 'e' && value != 0 &&
                std::atoi(std::strchr(expected, 'e') + 1) != int(std::floor(std::log10(std::fabs(value)))))
                continue;
            args.push_back(value);
        } else if (wide) {
            // The C library drops the alternate prefix of 0.
            auto value = static_cast<long long>(random() | (alternate ? 1 : 0));
            // The variable's type has to match the modifier in the format: ll goes with long long
            // here, no modifier with int in the branch below. A mismatch would be undefined
            // behaviour in snprintf.
            std::snprintf(expected, sizeof(expected), format.c_str(), value);
            args.push_back(value);
        } else {
            auto value = static_cast<int>(uint32_t(random() >> pick(32)) | (alternate ? 1 : 0));
            std::snprintf(expected, sizeof(expected), format.c_str(), value);
            args.push_back(value);
        }
        EXPECT_EQ(formatNarrowText(format, args), expected);
        EXPECT_EQ(formatWideText(widen(format), args), widen(expected));
    }
}

// With a needed pointer the caller learns the full size even from a failed call. For "ab%s" and
// "cdef" the output has six units, so needed is 7, four units are stored and the result is -1.
TEST(FormatTest, WideBufferWithNeededSize)
{
    // The field terminated is false also for a successful row: exactly four units in a buffer of
    // four return 4 but leave no room for the zero. A caller must compare needed with the size
    // before using the buffer as a terminated text.
    struct BufferCase {
        const char* name;
        const Char* argument;
        int result;
        int needed;
        std::u16string stored;
        bool terminated;
    };
    const BufferCase cases[] = {
        {"output too long keeps the first size units", u"cdef", -1, 7, u"abcd", false},
        {"output filling the buffer has no terminator", u"cd", 4, 5, u"abcd", false},
        {"output with room is terminated", u"c", 3, 4, u"abc", true},
        {"short output", u"", 2, 3, u"ab", true},
    };
    for (const BufferCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The engine is told of four units only; the other four keep their # marks and reveal a
        // write past the end.
        Char buffer[8];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        const FormatArg args[] = {FormatArg(c.argument)};
        int needed = 0;
        EXPECT_EQ(os::vformatWide(buffer, 4, &needed, u"ab%s", FormatArgs(args, 1)), c.result);
        EXPECT_EQ(needed, c.needed);
        // Compares by explicit length, because two of the rows leave the buffer without a
        // terminator.
        EXPECT_EQ(std::u16string(buffer, c.stored.size()), c.stored);
        if (c.terminated) {
            EXPECT_EQ(buffer[c.stored.size()], 0);
        }
        for (size_t i = 4; i < 8; ++i)
            EXPECT_EQ(buffer[i], u'#') << "write beyond the buffer at " << i;
    }
}

// Measuring call for sizing a buffer beforehand: n=12345 has seven units and the terminator makes
// 8. The result is -1 although needed is valid, so success has to be read from needed here. A null
// buffer counts as no room even when a size of 100 is passed.
TEST(FormatTest, WideMeasuringWithoutBuffer)
{
    int needed = 0;
    const FormatArg args[] = {FormatArg(12345)};
    EXPECT_EQ(os::vformatWide(nullptr, 0, &needed, u"n=%d", FormatArgs(args, 1)), -1);
    EXPECT_EQ(needed, 8);
    EXPECT_EQ(os::vformatWide(nullptr, 100, &needed, u"n=%d", FormatArgs(args, 1)), -1);
    EXPECT_EQ(needed, 8);
}

TEST(FormatTest, WideWithoutNeededMustFitWithTerminator)
{
    // One unit more than the size passed below, kept as a marker for writes past the end.
    Char buffer[6];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // Four units and the terminator fit.
    EXPECT_EQ(os::formatWide(buffer, 5, u"%s", u"abcd"), 4);
    EXPECT_EQ(std::u16string(buffer), u"abcd");
    // Filling the buffer exactly would leave no terminator: refused, empty text.
    EXPECT_EQ(os::formatWide(buffer, 5, u"%s", u"abcde"), -1);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(os::formatWide(buffer, 5, u"ab%dcd", 1234), -1);
    // The refused output had already produced "ab" and digits that would fit, yet the caller must
    // see an empty text and not a part of it.
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[5], u'#');
    // Stops as soon as the room is used up, even with a long format left.
    EXPECT_EQ(os::formatWide(buffer, 3, u"abcdef%s%s%s", u"x", u"y", u"z"), -1);
    // No room or no buffer is a failure, whereas a null format counts as an empty one: it succeeds
    // with 0 and still terminates the buffer.
    EXPECT_EQ(os::formatWide(buffer, 0, u"a"), -1);
    EXPECT_EQ(os::formatWide(static_cast<Char*>(nullptr), 5, u"a"), -1);
    EXPECT_EQ(os::formatWide(buffer, 5, static_cast<const Char*>(nullptr)), 0);
    EXPECT_EQ(buffer[0], 0);
}

TEST(FormatTest, NarrowBufferLimits)
{
    char buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    // Four characters and the terminator fill the five places exactly; one digit more, as in the
    // call after the next check, no longer fits.
    EXPECT_EQ(os::formatNarrow(buffer, 5, "(%i)", 12), 4);
    EXPECT_EQ(std::string(buffer), "(12)");
    EXPECT_EQ(os::formatNarrow(buffer, 5, "(%i)", 123), -1);
    EXPECT_EQ(buffer[0], 0) << "no cut output";
    EXPECT_EQ(buffer[5], '#');
    // The refusal before left a zero in the first place, so the check that follows would notice an
    // x stored despite size 0.
    EXPECT_EQ(os::formatNarrow(buffer, 0, "x"), -1);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(os::formatNarrow(static_cast<char*>(nullptr), 8, "x"), -1);
    EXPECT_EQ(os::formatNarrow(buffer, 8, static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(buffer[0], 0);
}

// The full output has 48 characters, so sizes 1 to 48 must fail and 49 and 50 must succeed. Going
// through each size moves the cut across signs, padding, prefixes, digits and literals in turn.
TEST(FormatTest, NoWriteOutsideTheBufferAtAnySize)
{
    // Every buffer size from 1 to past the output, both engines, with and without
    // needed: nothing is written at or beyond size, and a success is terminated.
    const char* format = "%-6s|%+08.3f|%#10x|%c|%.2e|%5m|%3d%%";
    const Char* wideFormat = u"%-6s|%+08.3f|%#10x|%c|%.2e|%5m|%3d%%";
    // Six arguments serve seven conversions, since m takes none; the last 7 belongs to %3d.
    const FormatArg args[] = {FormatArg("ab"), FormatArg(-3.25), FormatArg(48879), FormatArg('q'),
                              FormatArg(6.02e23), FormatArg(7)};
    const FormatArgs list(args, 6);
    const std::string full = formatNarrowText(format, std::vector<FormatArg>(args, args + 6));
    ASSERT_EQ(full, "ab    |-003.250|    0xbeef|q|6.02e+23|  nil|  7%");
    for (uint32_t size = 1; size <= full.size() + 2; ++size) {
        SCOPED_TRACE(size);
        // Four marked places follow the announced size in each of the three buffers and are
        // checked at the end of the round.
        std::vector<char> narrow(size + 4, '#');
        int n = os::vformatNarrow(narrow.data(), size, format, list);
        EXPECT_EQ(n, size > full.size() ? int(full.size()) : -1);
        // The text is read up to its terminator, so this also proves that a refused output leaves
        // a terminated empty text even at size 1.
        EXPECT_EQ(std::string(narrow.data()), n < 0 ? std::string() : full);

        std::vector<Char> wide(size + 4, u'#');
        // A null needed pointer selects the strict contract, under which the result matches the
        // 8-bit engine at each size.
        n = os::vformatWide(wide.data(), size, nullptr, wideFormat, list);
        EXPECT_EQ(n, size > full.size() ? int(full.size()) : -1);
        EXPECT_EQ(std::u16string(wide.data()), n < 0 ? std::u16string() : widen(full));

        std::vector<Char> measured(size + 4, u'#');
        int needed = 0;
        n = os::vformatWide(measured.data(), size, &needed, wideFormat, list);
        EXPECT_EQ(needed, int(full.size()) + 1);
        // With needed the prefix is kept. At size 48 all 48 units are stored without a terminator,
        // hence the comparison by length and not up to a zero.
        EXPECT_EQ(std::u16string(measured.data(), std::min<size_t>(size, full.size())),
                  widen(full).substr(0, size));

        for (size_t i = size; i < size + 4; ++i) {
            EXPECT_EQ(narrow[i], '#') << "narrow write at " << i;
            EXPECT_EQ(wide[i], u'#') << "wide write at " << i;
            EXPECT_EQ(measured[i], u'#') << "measured write at " << i;
        }
    }
}

TEST(FormatTest, HugeWidthsAndPrecisions)
{
    // A wide field is counted in full but written only as far as the buffer goes.
    std::vector<Char> small(16, u'#');
    int needed = 0;
    // The argument list is empty, so the value is 0: 99998 blanks and one digit, plus the
    // terminator, make 100000.
    EXPECT_EQ(os::vformatWide(small.data(), 8, &needed, u"%99999d", FormatArgs(nullptr, 0)), -1);
    EXPECT_EQ(needed, 100000);
    EXPECT_EQ(small[8], u'#');
    EXPECT_EQ(os::formatWide(small.data(), 8, u"%99999d", 42), -1);
    EXPECT_EQ(small[0], 0);

    // Exactly the 99999 units of output and the terminator, the smallest size that succeeds.
    std::vector<Char> roomy(100000, u'#');
    EXPECT_EQ(os::formatWide(roomy.data(), uint32_t(roomy.size()), u"%99999d", 42), 99999);
    EXPECT_EQ(std::u16string(roomy.data() + 99997), u"42");
    EXPECT_EQ(roomy[0], u' ');

    char narrow[16];
    // One digit, the point and a hundred decimals are 102 characters, too many for 16. In the next
    // call the precision is only an upper limit, so the three characters of the text fit.
    EXPECT_EQ(os::formatNarrow(narrow, sizeof(narrow), "%.100f", 1.0), -1);
    EXPECT_EQ(os::formatNarrow(narrow, sizeof(narrow), "%.99999s", "abc"), 3);

    // Widths and precisions beyond the int range saturate instead of overflowing; the
    // output is counted without being written.
    const Char* formats[] = {u"%99999999999999d", u"%.99999999999999d", u"%.99999999999999f",
                             u"%.99999999999999e", u"%99999999999999s", u"%*d"};
    for (const Char* format : formats) {
        SCOPED_TRACE(std::string(format, format + std::char_traits<char16_t>::length(format)));
        // In the first five formats INT32_MIN is the value to print and the 1 is left over; in the
        // last one it is the star width and 1 is the value.
        const FormatArg args[] = {FormatArg(INT32_MIN), FormatArg(1)};
        EXPECT_EQ(os::vformatWide(small.data(), 8, &needed, format, FormatArgs(args, 2)), -1);
        // The count sticks at the largest int, terminator included; wrapping around would report a
        // small or negative size and mislead a caller that allocates by it.
        EXPECT_EQ(needed, INT32_MAX);
        EXPECT_EQ(small[8], u'#');
        EXPECT_EQ(os::vformatWide(small.data(), 8, nullptr, format, FormatArgs(args, 2)), -1);
    }

    // A star width from the int range's ends: the most negative one left-justifies and
    // saturates like the largest, so the value comes first and the blanks after it.
    struct StarCase {
        int32_t width;
        const char16_t* start;
    };
    const StarCase stars[] = {
        {INT32_MIN, u"7      "},
        {INT32_MIN + 1, u"7      "},
        {INT32_MAX, u"       "},
    };
    for (const StarCase& c : stars) {
        SCOPED_TRACE(c.width);
        const FormatArg args[] = {FormatArg(c.width), FormatArg(7)};
        std::fill(small.begin(), small.end(), u'#');
        // Seven units are kept because needed is passed. For a negative width they are the 7 and
        // six blanks; for INT32_MAX the value would come at the far end, so only blanks are seen.
        // Negating INT32_MIN does not fit 32 bits, which is why that row stands beside its
        // neighbour.
        EXPECT_EQ(os::vformatWide(small.data(), 7, &needed, u"%*d", FormatArgs(args, 2)), -1);
        EXPECT_EQ(needed, INT32_MAX);
        EXPECT_EQ(std::u16string(small.data(), 7), c.start);
        EXPECT_EQ(small[7], u'#');
        char narrow[8];
        EXPECT_EQ(os::vformatNarrow(narrow, sizeof(narrow), "%*d", FormatArgs(args, 2)), -1);
    }
}

// In 8-bit output a unit outside ASCII becomes one question mark, so the result has seven
// characters: four, the bar and two. In the other direction a byte is taken as the code unit of
// the same value, 0xE9 becoming U+00E9.
TEST(FormatTest, TextOfTheOtherWidth)
{
    char narrow[16];
    EXPECT_EQ(os::formatNarrow(narrow, sizeof(narrow), "%s|%s", u"h\u00e9\u4e2d.", os::String(u"ok")), 7);
    EXPECT_EQ(std::string(narrow), "h??.|ok");
    Char wide[16];
    EXPECT_EQ(os::formatWide(wide, 16, u"%s", "h\xe9"), 2);
    EXPECT_EQ(std::u16string(wide), u"h\u00e9");
    // A precision limits how far the text is read, so it need not be terminated.
    const char unterminated[3] = {'a', 'b', 'c'};
    EXPECT_EQ(os::formatWide(wide, 16, u"%.3s", unterminated), 3);
    EXPECT_EQ(std::u16string(wide), u"abc");
}

// A String argument is formatted by its stored length, not up to a zero. That keeps an empty
// String apart from a null pointer: the one prints nothing, the other (nil).
TEST(FormatTest, StringArguments)
{
    const os::String text(u"abc");
    const os::String empty;
    checkCases({
        {"string", "[%s]", {text}, "[abc]"},
        {"string with width and precision", "[%5.2s]", {text}, "[   ab]"},
        {"empty string is not (nil)", "[%s]", {empty}, "[]"},
    });
    // Embedded zero code units are part of the string.
    const Char withZero[] = {u'a', 0, u'b'};
    Char wide[8];
    EXPECT_EQ(os::formatWide(wide, 8, u"%s", os::String(withZero, 3)), 3);
    // The b behind the embedded zero must have arrived; a comparison up to the first zero would
    // stop after the a.
    EXPECT_EQ(wide[2], u'b');
}

// This function takes no size and writes on the assumption of 4096 units, so the caller's buffer
// must have at least that many. 4095 units and the terminator are the longest output accepted. The
// four extra units are markers.
TEST(FormatTest, FormatWideBuffer4096)
{
    std::vector<Char> buffer(4096 + 4, u'#');
    EXPECT_EQ(os::formatWideBuffer4096(buffer.data(), u"Proximity0x%04X", 0xAB), 15);
    EXPECT_EQ(std::u16string(buffer.data()), u"Proximity0x00AB");
    EXPECT_EQ(os::formatWideBuffer4096(buffer.data(), u"%4095d", 1), 4095);
    EXPECT_EQ(os::formatWideBuffer4096(buffer.data(), u"%4096d", 1), -1);
    EXPECT_EQ(buffer[4096], u'#');
}

// Each byte gives two lowercase digits with its leading zero kept, so five bytes make ten units. A
// zero length or a null pointer gives an empty String.
TEST(FormatTest, HexString)
{
    const uint8_t bytes[] = {0x00, 0xab, 0x7f, 0x10, 0xff};
    const os::String hex = os::hexString(bytes, sizeof(bytes));
    EXPECT_EQ(std::u16string(hex.c_str(), hex.length()), u"00ab7f10ff");
    EXPECT_TRUE(os::hexString(bytes, 0).isEmpty());
    EXPECT_TRUE(os::hexString(nullptr, 4).isEmpty());
}
