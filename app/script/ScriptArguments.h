#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/Random.h"
#include "os/core/String.h"

#include <cstdint>

namespace script {

struct ScriptParameters;

// The argument forms several commands share. Each throws ScriptFormatException "Bad format
// WORD ARGUMENTS" for text that is not of its form.
namespace arguments {

// Exactly "on" or "off".
bool readSwitch(const os::String& word, const os::String& text);
// INTEGER.FRACTION: the fraction is divided by ten to the length of its text, and a
// leading "-" makes the whole value negative. A value without its period, or without a
// digit on either side, is an error.
double readNumber(const os::String& word, const os::String& text);
// Unsigned decimal digits after optional blanks (the rest is ignored); more than 32 bits
// is an error.
uint32_t readUnsigned(const os::String& word, const os::String& text);
// The same with an optional sign, within 32 bits.
int32_t readSigned(const os::String& word, const os::String& text);
// A double in decimal text; a value that is not finite is an error.
double readDouble(const os::String& word, const os::String& text);

// Latitude and longitude in degrees, each a number or "rand".
struct Coordinates {
    double latitude = 0;
    double longitude = 0;
};
// LATITUDE, LONGITUDE; "rand" draws from the forks of the parameters.
Coordinates readCoordinates(const os::String& word, const os::String& text, const ScriptParameters& parameters,
                            os::Random& random);
// The point in map units; coordinates off the globe are an error.
gfx::Point mapPoint(const os::String& word, const os::String& text, const Coordinates& coordinates);

// A single name for a file or folder inside the results: no "\", "/" or "..", not empty.
void checkFileName(const os::String& word, const os::String& text, const os::String& name);

}

}
