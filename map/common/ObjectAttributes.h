#pragma once

#include "os/core/String.h"

#include <cstdint>

// Altitude units: the value's unit and the user's elevation unit.
constexpr int32_t altitudeFeet = 0;
constexpr int32_t altitudeMetres = 1;

// The altitude as a number and a unit text ("ft" or "m", translated) in the user's
// elevation unit: converted from the value's unit, with one decimal or, for integer, whole
// and rounded half up. For an elevation unit that is neither, the unit text is left as it
// is and the value is not converted.
void formatAltitude(os::String& number, os::String& unit, float value, int32_t valueUnit, int32_t elevationUnit,
                    bool integer);
// "number unit".
os::String& formatAltitudeText(os::String& out, float value, int32_t valueUnit, int32_t elevationUnit, bool integer);
void formatAltitudeFromMetres(os::String& number, os::String& unit, float metres, int32_t elevationUnit);

// Whether a road element's class bit is set by its attributes: the low 12 bits of its
// second 16-bit attribute word are 1, 8, 9 or 11.
bool roadClassMatches(const uint16_t attributeWords[2]);
