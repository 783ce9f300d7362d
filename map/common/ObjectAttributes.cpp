/*
 * Formats altitudes in the user's elevation unit, with formatAltitude doing the conversion that
 * the two other formatters rely on, and tests road attributes for a small set of class codes.
 */
#include "map/common/ObjectAttributes.h"

#include "os/core/FastMath.h"
#include "os/text/Translator.h"

#include <cstdio>

void formatAltitude(os::String& number, os::String& unit, float value, int32_t valueUnit, int32_t elevationUnit,
                    bool integer)
{
    if (elevationUnit == altitudeFeet || elevationUnit == altitudeMetres) {
        unit = os::Translator::instance().translate(elevationUnit == altitudeFeet ? u"ft" : u"m");
        // A value whose unit is neither of the two is not converted, though the unit text has been
        // set. 100 metres give 328 whole or 328.1 with one decimal in feet.
        if (valueUnit == altitudeMetres && elevationUnit == altitudeFeet)
            value *= 3.28084f;
        else if (valueUnit == altitudeFeet && elevationUnit == altitudeMetres)
            value *= 0.3048f;
    }
    char text[64];
    if (integer)
        std::snprintf(text, sizeof text, "%d", os::floorToInt(value + 0.5f));
    else
        std::snprintf(text, sizeof text, "%.1f", double(value));
    number = os::String();
    for (const char* c = text; *c; ++c)
        number.append(os::Char(uint8_t(*c)));
}

os::String& formatAltitudeText(os::String& out, float value, int32_t valueUnit, int32_t elevationUnit, bool integer)
{
    os::String number;
    os::String unit;
    formatAltitude(number, unit, value, valueUnit, elevationUnit, integer);
    out = number;
    // For an unknown elevation unit the unit text stays empty and the result ends with this blank.
    out.append(os::Char(u' '));
    out.append(unit);
    return out;
}

void formatAltitudeFromMetres(os::String& number, os::String& unit, float metres, int32_t elevationUnit)
{
    formatAltitude(number, unit, metres, altitudeMetres, elevationUnit, false);
}

bool roadClassMatches(const uint16_t attributeWords[2])
{
    // The top four bits are masked off: 0x2008 counts as 8.
    const uint32_t code = attributeWords[1] & 0x0FFF;
    return code == 1 || code == 8 || code == 9 || code == 11;
}
