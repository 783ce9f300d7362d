/*
 * Reads numbers, angles, coordinate pairs and prefixes straight out of character ranges. The
 * shared scanners are templates over the character type, and the 8-bit and 16-bit wrappers around
 * them only pick the instantiation. The work is layered: the number templates build on a space
 * skipper and digit tests, parseAngle chains parseFloat16 calls, and parseCoordinates chains two
 * angles or two plain numbers. The number parsers move the caller's position only after a
 * successful read, so the same variable may be passed as begin and as next. No state outlives a
 * call.
 */
#include "os/text/TextRange.h"

#include <cstring>
#include <type_traits>

#include "os/core/String.h"

namespace os {

namespace TextRange {

namespace {

// Character codes compared below, as 16-bit values so that a signed char never matters.
template <typename C>
inline uint32_t code(C c)
{
    // The detour through the unsigned type of the same width keeps a byte such as 0xE9 at 233;
    // widening a negative signed char directly would give 0xFFFFFFE9.
    return static_cast<uint32_t>(static_cast<std::make_unsigned_t<C>>(c));
}

inline bool isBlank(uint32_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Only A to Z are folded, 'A' (65) to 'a' (97) for instance, so accented letters have to match
// exactly.
inline uint32_t foldAscii(uint32_t c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Gives 0 to 15, or -1 for any other character, which parseHexOf takes as the end of the number.
inline int hexDigit(uint32_t c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}

template <typename C>
const C* skipSpaces(const C* p, const C* end)
{
    while (p < end && code(*p) == ' ')
        ++p;
    return p;
}

template <typename C>
bool startsWithNoCaseOf(const C* begin, const C* end, const C* prefix, size_t prefixLength)
{
    // The order test has to come first: with end before begin the difference is negative, and its
    // cast to size_t would be a huge length that passes the second test.
    if (end < begin || static_cast<size_t>(end - begin) < prefixLength)
        return false;
    for (size_t i = 0; i < prefixLength; ++i) {
        if (foldAscii(code(begin[i])) != foldAscii(code(prefix[i])))
            return false;
    }
    return true;
}

template <typename C>
size_t trimmedLengthOf(const C* begin, const C* end)
{
    if (end <= begin)
        return 0;
    while (end > begin && isBlank(code(end[-1])))
        --end;
    return static_cast<size_t>(end - begin);
}

template <typename C>
void skipBlanksOf(const C*& position, const C* end)
{
    while (position < end && isBlank(code(*position)))
        ++position;
}

// Accumulates digits up to the first character that is not one. The start of the digits is
// remembered after the spaces, so a range of spaces alone counts as a failure and leaves next as
// it was.
template <typename C>
bool parseHexOf(const C* begin, const C* end, const C*& next, uint32_t& value)
{
    const C* p = skipSpaces(begin, end);
    uint32_t result = 0;
    const C* digits = p;
    for (; p < end; ++p) {
        int digit = hexDigit(code(*p));
        if (digit < 0)
            break;
        // Each digit shifts the value by four bits, so only the last eight digits survive:
        // "123456789" gives 0x23456789.
        result = result * 16u + static_cast<uint32_t>(digit);
    }
    value = result;
    if (p == digits)
        return false;
    next = p;
    return true;
}

// Turns "ABC" into 0xAB and 0x0C, the clipped last window holding a single digit. Bytes stored
// before a failing window stay in the output, so the caller must not read them as a complete
// result.
template <typename C>
bool parseHexBytesOf(const C* begin, const C* end, uint8_t* bytes)
{
    for (const C* window = begin; window < end;) {
        // Comparing the remaining distance avoids forming a pointer beyond end when only one
        // character is left.
        const C* windowEnd = end - window > 2 ? window + 2 : end;
        const C* next = window;
        uint32_t value = 0;
        if (!parseHexOf(window, windowEnd, next, value))
            return false;
        *bytes++ = static_cast<uint8_t>(value);
        // The step is always the whole window, whatever parseHexOf consumed; next is only there to
        // satisfy its signature.
        window = windowEnd;
    }
    return true;
}

// "42px" gives 42 with next at the 'p'. Overflow is not an error: "4294967296" succeeds with the
// value 0.
template <typename C>
bool parseUnsignedOf(const C* begin, const C* end, const C*& next, uint32_t& value)
{
    const C* p = skipSpaces(begin, end);
    uint32_t result = 0;
    const C* digits = p;
    for (; p < end && code(*p) >= '0' && code(*p) <= '9'; ++p)
        result = result * 10u + (code(*p) - '0');
    value = result;
    if (p == digits)
        return false;
    next = p;
    return true;
}

// Weight of the k-th fraction digit (k from 1) in single precision: each a tenth of the
// one before.
struct FloatWeights {
    float m_weight = 0.1f;
    float next()
    {
        float weight = m_weight;
        // The weight for the following digit is prepared here, after the current one was saved:
        // the first call returns 0.1, the second about 0.01.
        m_weight /= 10.0f;
        return weight;
    }
};

// Weight of the k-th fraction digit in double precision: 10^-k rounded to double. The
// quotient 1 / 10^k is correctly rounded while 10^k itself is exact (k <= 22); beyond
// that the digits no longer change the result noticeably and a tenth of the previous
// weight is used.
struct DoubleWeights {
    double m_power = 1.0;
    double m_weight = 1.0;
    int m_digits = 0;
    double next()
    {
        ++m_digits;
        if (m_digits <= 22) {
            m_power *= 10.0;
            m_weight = 1.0 / m_power;
        } else {
            m_weight /= 10.0;
        }
        return m_weight;
    }
};

// Sums the integer and fraction parts separately and applies the sign last. "-1.25" builds 1 and 2
// * 0.1 + 5 * 0.01, then gives -1.25. ".5" and "5." are both accepted, and for the latter next
// lies after the period; "." alone fails with the value 0.
template <typename Real, typename Weights, typename C>
bool parseRealOf(const C* begin, const C* end, const C*& next, Real& value)
{
    const C* p = skipSpaces(begin, end);
    bool negative = false;
    // Spaces were skipped before the sign only, so "- 5" finds no digit and fails.
    if (p < end && (code(*p) == '-' || code(*p) == '+')) {
        negative = code(*p) == '-';
        ++p;
    }
    Real integer = 0;
    bool anyDigit = false;
    for (; p < end && code(*p) >= '0' && code(*p) <= '9'; ++p) {
        integer = integer * Real(10) + static_cast<Real>(code(*p) - '0');
        anyDigit = true;
    }
    Real result = integer;
    if (p < end && code(*p) == '.') {
        ++p;
        // The weights advance with every call to next(), so each number needs a fresh object, and
        // next() must be called exactly once per digit.
        Weights weights;
        Real fraction = 0;
        bool fractionDigit = false;
        for (; p < end && code(*p) >= '0' && code(*p) <= '9'; ++p) {
            fraction += static_cast<Real>(code(*p) - '0') * weights.next();
            fractionDigit = true;
        }
        anyDigit = anyDigit || fractionDigit;
        result = integer + fraction;
    }
    if (!anyDigit) {
        value = 0;
        return false;
    }
    value = negative ? -result : result;
    next = p;
    return true;
}

}

bool startsWithNoCase(const char* begin, const char* end, const char* prefix, size_t prefixLength)
{
    return startsWithNoCaseOf(begin, end, prefix, prefixLength);
}

bool startsWithNoCase(const os::Char* begin, const os::Char* end, const os::Char* prefix,
                      size_t prefixLength)
{
    return startsWithNoCaseOf(begin, end, prefix, prefixLength);
}

const char* skipLine(const char* position, const char* end)
{
    // Also keeps a negative distance from reaching memchr as a huge size.
    if (position >= end)
        return end;
    const void* lineFeed = std::memchr(position, '\n', static_cast<size_t>(end - position));
    return lineFeed ? static_cast<const char*>(lineFeed) + 1 : end;
}

size_t trimmedLength(const os::Char* begin, const os::Char* end)
{
    return trimmedLengthOf(begin, end);
}

size_t trimmedLength(const char* begin, const char* end)
{
    return trimmedLengthOf(begin, end);
}

void skipBlanks(const os::Char*& position, const os::Char* end)
{
    skipBlanksOf(position, end);
}

void skipBlanks(const char*& position, const char* end)
{
    skipBlanksOf(position, end);
}

// Finds the kept part first and changes the buffer only afterwards. For a text of blanks alone,
// first stops at the terminator, last equals it, and the result is the empty string.
void trimInPlace(os::Char* text)
{
    if (!text)
        return;
    os::Char* first = text;
    while (*first && isBlank(*first))
        ++first;
    os::Char* last = first;
    while (*last)
        ++last;
    while (last > first && isBlank(last[-1]))
        --last;
    size_t length = static_cast<size_t>(last - first);
    // Source and target can overlap, hence memmove. The terminator must be written after the move:
    // in "  ab " it goes to index 2, where the 'a' still stands before it.
    if (first != text)
        std::memmove(text, first, length * sizeof(os::Char));
    text[length] = 0;
}

bool parseHex(const char* begin, const char* end, const char*& next, uint32_t& value)
{
    return parseHexOf(begin, end, next, value);
}

bool parseHex(const os::Char* begin, const os::Char* end, const os::Char*& next, uint32_t& value)
{
    return parseHexOf(begin, end, next, value);
}

bool parseHexBytes(const char* begin, const char* end, uint8_t* bytes)
{
    return parseHexBytesOf(begin, end, bytes);
}

bool parseHexBytes(const os::Char* begin, const os::Char* end, uint8_t* bytes)
{
    return parseHexBytesOf(begin, end, bytes);
}

bool parseUnsigned(const char* begin, const char* end, const char*& next, uint32_t& value)
{
    return parseUnsignedOf(begin, end, next, value);
}

bool parseUnsigned16(const os::Char* begin, const os::Char* end, const os::Char*& next,
                     uint32_t& value)
{
    return parseUnsignedOf(begin, end, next, value);
}

// Needs no end pointer because the terminator is neither a space nor a digit and so stops both
// loops.
bool parseUnsignedZ(const os::Char* text, const os::Char*& next, uint32_t& value)
{
    if (!text)
        return false;
    const os::Char* p = text;
    while (*p == ' ')
        ++p;
    uint32_t result = 0;
    const os::Char* digits = p;
    for (; *p >= '0' && *p <= '9'; ++p)
        result = result * 10u + static_cast<uint32_t>(*p - '0');
    value = result;
    if (p == digits)
        return false;
    next = p;
    return true;
}

bool parseFloat(const char* begin, const char* end, const char*& next, float& value)
{
    return parseRealOf<float, FloatWeights>(begin, end, next, value);
}

bool parseFloat16(const os::Char* begin, const os::Char* end, const os::Char*& next, float& value)
{
    return parseRealOf<float, FloatWeights>(begin, end, next, value);
}

bool parseDouble(const char* begin, const char* end, const char*& next, double& value)
{
    return parseRealOf<double, DoubleWeights>(begin, end, next, value);
}

bool parseDouble16(const os::Char* begin, const os::Char* end, const os::Char*& next,
                   double& value)
{
    return parseRealOf<double, DoubleWeights>(begin, end, next, value);
}

// Reads degrees, then goes as deep into minutes and seconds as the text allows. A part that is
// absent stays 0 and does not fail the angle; p then rests after the last piece that was accepted.
bool parseAngle(const os::Char* begin, const os::Char* end, const os::Char** next, float& value)
{
    const os::Char* p = begin;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    bool negative = false;
    if (p < end) {
        // Only capital letters are recognised. The prefix is consumed here, and parseFloat16 then
        // skips spaces that separate it from the digits.
        switch (*p) {
        case '+':
        case 'E':
        case 'N':
            ++p;
            break;
        case '-':
        case 'S':
        case 'W':
            negative = true;
            ++p;
            break;
        default:
            break;
        }
    }

    float degrees = 0;
    if (!parseFloat16(p, end, p, degrees))
        return false;

    float minutes = 0;
    float seconds = 0;
    if (p < end) {
        // Blanks after the degrees are consumed even when no degree sign follows, so the position
        // handed back may lie beyond them.
        skipBlanks(p, end);
        if (p < end && (*p == u'\u00B0' || *p == '*')) {
            ++p;
            if (parseFloat16(p, end, p, minutes) && p < end) {
                skipBlanks(p, end);
                if (p < end && *p == '\'') {
                    ++p;
                    if (parseFloat16(p, end, p, seconds)) {
                        skipBlanks(p, end);
                        if (p < end && *p == '"')
                            ++p;
                    }
                }
            }
        }
    }

    // The factors are 1/3600 and 1/60: 12 degrees, 30 minutes and 36 seconds give 12 + 0.5 + 0.01
    // = 12.51. The sign is applied to the whole sum, so minutes and seconds extend a southern or
    // western angle away from zero.
    float result = seconds * 0.00027777778f + minutes * 0.016666668f + degrees;
    value = negative ? -result : result;
    if (next)
        *next = p;
    return true;
}

namespace {

bool isHemisphere(os::Char c)
{
    return c == 'E' || c == 'W' || c == 'N' || c == 'S';
}

// The comma is optional and at most one is taken; a second one makes the next number fail.
void skipSeparator(const os::Char*& p, const os::Char* end)
{
    skipBlanks(p, end);
    if (p < end && *p == ',')
        ++p;
    skipBlanks(p, end);
}

}

// The first character after the blanks chooses the form. "52.5, 13.4" gives latitude 52.5 and
// longitude 13.4; "E13.4 N52.5" gives the same pair through the angle form. Both values are kept
// in locals until the whole text has been consumed, so a failure changes neither output.
bool parseCoordinates(const os::Char* text, float& longitude, float& latitude)
{
    if (!text)
        return false;
    const os::Char* end = text;
    while (*end)
        ++end;
    const os::Char* p = text;
    skipBlanks(p, end);

    float first = 0;
    float second = 0;
    if (p == end || !isHemisphere(*p)) {
        if (!parseFloat16(p, end, p, first))
            return false;
        skipSeparator(p, end);
        if (!parseFloat16(p, end, p, second))
            return false;
        skipBlanks(p, end);
        if (p != end)
            return false;
        latitude = first;
        longitude = second;
        return true;
    }

    // The letter is saved now because parseAngle moves p past it and reports only a signed number,
    // from which the axis can no longer be told.
    os::Char firstPrefix = *p;
    if (!parseAngle(p, end, &p, first))
        return false;
    skipSeparator(p, end);
    os::Char secondPrefix = p < end ? *p : 0;
    if (!parseAngle(p, end, &p, second))
        return false;
    skipBlanks(p, end);
    if (p != end)
        return false;
    bool firstIsLongitude = (firstPrefix == 'E' || firstPrefix == 'W') &&
                            (secondPrefix == 'N' || secondPrefix == 'S');
    longitude = firstIsLongitude ? first : second;
    latitude = firstIsLongitude ? second : first;
    return true;
}

// Text after the digits is ignored, so "12abc" gives 12. A result of 0 does not tell a real zero
// from a failed read.
uint32_t toUnsigned(const char* begin, const char* end)
{
    const char* next = begin;
    uint32_t value = 0;
    return parseUnsigned(begin, end, next, value) ? value : 0;
}

float toFloat16(const os::Char* begin, const os::Char* end)
{
    const os::Char* next = begin;
    float value = 0;
    return parseFloat16(begin, end, next, value) ? value : 0.0f;
}

float toAngle(const os::Char* begin, const os::Char* end)
{
    float value = 0;
    return parseAngle(begin, end, nullptr, value) ? value : 0.0f;
}

// An empty string leaves value untouched, while a non-empty one without digits sets it to 0; both
// return false. Trailing characters are not an error.
bool stringToUnsigned(const os::String& string, uint32_t& value)
{
    if (string.isEmpty())
        return false;
    const os::Char* begin = string.c_str();
    const os::Char* next = begin;
    return parseUnsigned16(begin, begin + string.length(), next, value);
}

bool stringToFloat(const os::String& string, float& value)
{
    if (string.isEmpty())
        return false;
    const os::Char* begin = string.c_str();
    const os::Char* next = begin;
    return parseFloat16(begin, begin + string.length(), next, value);
}

}

}  // namespace os
