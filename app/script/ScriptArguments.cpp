/*
 * Converts the text arguments of script commands into switches, numbers, coordinates and file
 * names. The readers share a few digit helpers that return false on bad input, and the public
 * functions turn that into a ScriptFormatException carrying the command word and the whole
 * argument. Coordinates take two steps: readCoordinates parses the pair without a range check, and
 * mapPoint checks the range and converts to map units.
 */
#include "app/script/ScriptArguments.h"

#include "app/script/ScriptFormatException.h"
#include "app/script/ScriptStep.h"
#include "render/view/MapUnits.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace script::arguments {

namespace {

bool isDigit(os::Char c)
{
    return c >= u'0' && c <= u'9';
}

uint32_t skipBlanks(const os::String& text, uint32_t at)
{
    while (at < text.length() && (text.c_str()[at] == u' ' || text.c_str()[at] == u'\t'))
        ++at;
    return at;
}

// The digits from at as a value of at most 32 bits; false for no digit or too many.
bool readDigits(const os::String& text, uint32_t at, uint64_t limit, uint64_t& value)
{
    // Reading stops at the first character that is no digit, and what follows is ignored: 12abc
    // gives 12.
    if (at >= text.length() || !isDigit(text.c_str()[at]))
        return false;
    value = 0;
    for (; at < text.length() && isDigit(text.c_str()[at]); ++at) {
        value = value * 10 + uint64_t(text.c_str()[at] - u'0');
        // Checked after each digit, so value is at most limit before the next step; with limits of
        // 32 bits, value * 10 + 9 cannot overflow 64 bits.
        if (value > limit)
            return false;
    }
    return true;
}

// The digits from at as mantissa * 10^exponent, so that any number of them stays finite;
// false for no digit.
bool readLongDigits(const os::String& text, uint32_t at, double& mantissa, int64_t& exponent)
{
    if (at >= text.length() || !isDigit(text.c_str()[at]))
        return false;
    mantissa = 0;
    exponent = 0;
    uint32_t significant = 0;
    for (; at < text.length() && isDigit(text.c_str()[at]); ++at) {
        // The first 18 significant digits go into the mantissa, and each further one only raises
        // the exponent: 20 digits without leading zeros end with exponent 2. Leading zeros do not
        // count, because the mantissa is still 0.
        if (significant < 18) {
            mantissa = mantissa * 10 + double(text.c_str()[at] - u'0');
            if (mantissa != 0)
                ++significant;
        } else {
            ++exponent;
        }
    }
    return true;
}

// The number form; false when the text is not of it.
bool tryReadNumber(const os::String& text, double& value)
{
    const uint32_t period = text.find(u'.');
    // The period is mandatory: 5.0 is a number in this form, 5 is not.
    if (period == os::npos)
        return false;
    const os::String integerText = text.substr(0, period).trim();
    const os::String fractionText = text.substr(period + 1).trim();

    uint32_t at = skipBlanks(integerText, 0);
    bool negative = false;
    if (at < integerText.length() && (integerText.c_str()[at] == u'-' || integerText.c_str()[at] == u'+')) {
        negative = integerText.c_str()[at] == u'-';
        ++at;
    }
    uint64_t integer = 0;
    // A negative number may reach one further, so -2147483648.0 is accepted and 2147483648.0 is
    // refused.
    if (!readDigits(integerText, at, uint64_t(INT32_MAX) + (negative ? 1 : 0), integer))
        return false;

    double mantissa = 0;
    int64_t exponent = 0;
    if (!readLongDigits(fractionText, skipBlanks(fractionText, 0), mantissa, exponent))
        return false;
    // The divisor counts every character of the fraction text, as the form says.
    const double fraction = mantissa * std::pow(10.0, double(exponent - int64_t(fractionText.length())));
    // The sign is kept apart from the integer, since the 0 of -0.5 could not carry it. For -3.25
    // the fraction is 25 / 100, and -3 - 0.25 gives the value.
    const double whole = negative ? -double(integer) : double(integer);
    value = negative ? whole - fraction : whole + fraction;
    return true;
}

double readDegrees(const os::String& word, const os::String& text, const os::String& part, const double fork[2],
                   os::Random& random)
{
    // Scales one random draw linearly onto the fork: with a fork of 50 to 60, a draw of half
    // maxValue gives 55.
    if (part == u"rand")
        return fork[0] + (fork[1] - fork[0]) * double(random.next()) / double(os::Random::maxValue);
    double value = 0;
    if (!tryReadNumber(part, value))
        throw ScriptFormatException::badFormat(word, text);
    return value;
}

}

bool readSwitch(const os::String& word, const os::String& text)
{
    if (text == u"on")
        return true;
    if (text == u"off")
        return false;
    throw ScriptFormatException::badFormat(word, text);
}

double readNumber(const os::String& word, const os::String& text)
{
    double value = 0;
    if (!tryReadNumber(text, value))
        throw ScriptFormatException::badFormat(word, text);
    return value;
}

uint32_t readUnsigned(const os::String& word, const os::String& text)
{
    uint64_t value = 0;
    // No sign is accepted, so -1 fails at its first character. 4294967295 is the largest value
    // that passes.
    if (!readDigits(text, skipBlanks(text, 0), UINT32_MAX, value))
        throw ScriptFormatException::badFormat(word, text);
    return uint32_t(value);
}

int32_t readSigned(const os::String& word, const os::String& text)
{
    uint32_t at = skipBlanks(text, 0);
    bool negative = false;
    if (at < text.length() && (text.c_str()[at] == u'-' || text.c_str()[at] == u'+')) {
        negative = text.c_str()[at] == u'-';
        ++at;
    }
    uint64_t value = 0;
    if (!readDigits(text, at, uint64_t(INT32_MAX) + (negative ? 1 : 0), value))
        throw ScriptFormatException::badFormat(word, text);
    // Negated in 64 bits, because 2147483648, the magnitude of the lowest value, does not fit into
    // int32_t.
    return negative ? int32_t(-int64_t(value)) : int32_t(value);
}

double readDouble(const os::String& word, const os::String& text)
{
    // Unlike readNumber, this form needs no period and allows an exponent. The filter also keeps
    // strtod from seeing hexadecimal or named values: 0x10 is cut to 0, and nan leaves nothing to
    // convert.
    std::string narrow;
    for (uint32_t i = 0; i < text.length(); ++i) {
        const os::Char c = text.c_str()[i];
        // Only the characters of decimal text; anything else ends the number.
        if (!(isDigit(c) || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E' || c == u' ' || c == u'\t'))
            break;
        narrow.push_back(char(c));
    }
    char* end = nullptr;
    const double value = std::strtod(narrow.c_str(), &end);
    // Refuses text without a number at its start, and values too large for a double, such as
    // 1e999.
    if (end == narrow.c_str() || !std::isfinite(value))
        throw ScriptFormatException::badFormat(word, text);
    return value;
}

Coordinates readCoordinates(const os::String& word, const os::String& text, const ScriptParameters& parameters,
                            os::Random& random)
{
    const uint32_t comma = text.find(u',');
    const os::String first = (comma == os::npos ? text : text.substr(0, comma)).trim();
    // Without a comma the second part is empty, which readDegrees refuses, so a single value is an
    // error. Each part may be rand on its own, with latitude drawn first.
    const os::String second = comma == os::npos ? os::String() : text.substr(comma + 1).trim();
    Coordinates result;
    result.latitude = readDegrees(word, text, first, parameters.latitudeFork, random);
    result.longitude = readDegrees(word, text, second, parameters.longitudeFork, random);
    return result;
}

gfx::Point mapPoint(const os::String& word, const os::String& text, const Coordinates& coordinates)
{
    // Written as negated comparisons so that NaN, which fails every comparison, is refused too.
    if (!(std::fabs(coordinates.latitude) <= 90.0) || !(std::fabs(coordinates.longitude) <= 180.0))
        throw ScriptFormatException::badFormat(word, text);
    // The order turns round here: longitude becomes x and latitude becomes y.
    return gfx::Point{degreesToMapUnits(coordinates.longitude), degreesToMapUnits(coordinates.latitude)};
}

void checkFileName(const os::String& word, const os::String& text, const os::String& name)
{
    // The name must be a single path component. Two adjacent periods are refused anywhere in it,
    // so a..b fails as well.
    if (name.isEmpty() || name == u"." || name.find(u'\\') != os::npos || name.find(u'/') != os::npos
        || name.find(os::String(u"..")) != os::npos)
        throw ScriptFormatException::badFormat(word, text);
}

}
