#pragma once

#include <cstddef>
#include <cstdint>

#include "os/core/Types.h"

namespace os {

class String;

// Allocation-free scanners over a range of characters [begin, end), in an 8-bit and a
// 16-bit variant. A position at or past end means the range is exhausted.
//
// The parsers take (begin, end, out next, out value) and return true when they read at
// least one digit. They store the value in every case (0, or what was accumulated, when
// they fail) and store next only on success: the position just after the last character
// consumed. Number parsers skip only the space character (32) before the number; the
// blank skipper and the trimmers also treat tab, line feed and carriage return as blanks.
// Unsigned results wrap silently on overflow. Nothing here allocates or throws.
namespace TextRange {

// True when the range holds at least prefixLength characters equal to the prefix, with
// the ASCII letters A to Z compared without case.
bool startsWithNoCase(const char* begin, const char* end, const char* prefix, size_t prefixLength);
bool startsWithNoCase(const os::Char* begin, const os::Char* end, const os::Char* prefix,
                      size_t prefixLength);

// The position just after the next line feed, or end when there is none.
const char* skipLine(const char* position, const char* end);

// The length of the range without its trailing carriage returns, line feeds, spaces and tabs.
size_t trimmedLength(const os::Char* begin, const os::Char* end);
size_t trimmedLength(const char* begin, const char* end);

// Advances position over spaces, tabs, line feeds and carriage returns, never past end.
void skipBlanks(const os::Char*& position, const os::Char* end);
void skipBlanks(const char*& position, const char* end);

// Removes leading and trailing blanks of a NUL-terminated text in place: the kept
// characters move to the start of the buffer, followed by a terminator. Null is allowed.
void trimInPlace(os::Char* text);

// Hexadecimal digits 0-9, a-f, A-F after optional spaces.
bool parseHex(const char* begin, const char* end, const char*& next, uint32_t& value);
bool parseHex(const os::Char* begin, const os::Char* end, const os::Char*& next, uint32_t& value);

// Reads the range as windows of two characters (the last one clipped at end), each parsed
// by parseHex into one byte; bytes receives (end - begin + 1) / 2 bytes at most. True when
// every window gave a digit (also for an empty range); false at the first window without.
bool parseHexBytes(const char* begin, const char* end, uint8_t* bytes);
bool parseHexBytes(const os::Char* begin, const os::Char* end, uint8_t* bytes);

// Decimal digits after optional spaces.
bool parseUnsigned(const char* begin, const char* end, const char*& next, uint32_t& value);
bool parseUnsigned16(const os::Char* begin, const os::Char* end, const os::Char*& next,
                     uint32_t& value);
// The same over a NUL-terminated text; false without storing anything for a null text.
bool parseUnsignedZ(const os::Char* text, const os::Char*& next, uint32_t& value);

// A number without exponent: optional spaces, an optional sign directly before the digits,
// integer digits, then optionally a period and fraction digits. At least one digit is
// needed in either part. The float forms accumulate in single precision, the double forms
// in double precision.
bool parseFloat(const char* begin, const char* end, const char*& next, float& value);
bool parseFloat16(const os::Char* begin, const os::Char* end, const os::Char*& next, float& value);
bool parseDouble(const char* begin, const char* end, const char*& next, double& value);
bool parseDouble16(const os::Char* begin, const os::Char* end, const os::Char*& next,
                   double& value);

// An angle in degrees: an optional prefix ("+", "E", "N" positive; "-", "S", "W"
// negative), the degrees, then optionally the degree sign or "*" and minutes, an
// apostrophe and seconds, and a closing double quote. True when the degrees were read;
// on failure neither next nor value is stored. next may be null.
bool parseAngle(const os::Char* begin, const os::Char* end, const os::Char** next, float& value);

// A coordinate pair from a whole NUL-terminated text: two plain numbers (latitude first,
// an optional comma between), or two angles of which an "E"/"W" one followed by an
// "N"/"S" one gives longitude first. False, with the outputs untouched, when anything
// fails or text is left over.
bool parseCoordinates(const os::Char* text, float& longitude, float& latitude);

// The parsed value, or 0 when nothing could be read.
uint32_t toUnsigned(const char* begin, const char* end);
float toFloat16(const os::Char* begin, const os::Char* end);
float toAngle(const os::Char* begin, const os::Char* end);

// False for an empty string; otherwise the parser over the whole string.
bool stringToUnsigned(const os::String& string, uint32_t& value);
bool stringToFloat(const os::String& string, float& value);

}

}  // namespace os
