#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/String.h"

#include <cstdint>

class UnitOptions;
namespace os {
class DateTime;
}

// Display texts of measured values in the units the user chose. Unit names and worded
// durations are translated at the moment of formatting; numbers use the program's printf
// engine. The parts forms write a number text and a unit text; the joined forms return
// "<number> <unit>". Call these on the application thread.

// Re-reads the area unit, azimuth format and position format from the settings; the
// application calls it at start-up and whenever the options are applied.
void refreshFormatOptions();

// One coordinate: format 0 "%.5f" signed, 1 letter and decimal degrees, 2 letter, degrees
// and decimal minutes, 3 letter, degrees, minutes and seconds; other formats give "".
os::String formatCoordinate(float degrees, os::Char positive, os::Char negative,
                            int32_t positionFormat);
os::String formatLatitude(float degrees);
os::String formatLongitude(float degrees);
os::String formatLatLon(float longitude, float latitude, int32_t positionFormat);
// formatLatLon of a map point.
os::String formatCoordinates(const gfx::Point& point, int32_t positionFormat);
// One coordinate of a map point in the cached position format.
os::String formatPointLatitude(const gfx::Point& point);
os::String formatPointLongitude(const gfx::Point& point);

// Digits in groups of three; from a million the last group prints as "000".
os::String formatGroupedInteger(int32_t value, const UnitOptions& options);
// Adaptive decimals, grouped as the application's options group them.
os::String formatDecimal(float value);
os::String formatDecimalCoarse(float value, const UnitOptions& options);

void formatDistanceParts(float metres, const UnitOptions& options, os::String& number,
                         os::String& unit);
os::String formatDistance(float metres, const UnitOptions& options);
void formatDistanceCoarseParts(float metres, const UnitOptions& options, os::String& number,
                               os::String& unit);
void formatAreaParts(float squareMetres, os::String& number, os::String& unit);

void formatSpeedParts(float kmh, const UnitOptions& options, os::String& number,
                      os::String& unit);
void formatSpeedRoundedParts(float kmh, const UnitOptions& options, bool noUnit,
                             os::String& number, os::String& unit);
void formatVerticalSpeedParts(float metresPerSecond, const UnitOptions& options,
                              os::String& number, os::String& unit);

os::String formatHms(uint32_t seconds);
os::String formatHoursMinutes(uint32_t seconds);
os::String formatDuration(uint32_t seconds, bool capitalised);

os::String formatAzimuth(float degrees);
// The angle in [0, 360), exactly.
int32_t normalizeDegrees(int32_t degrees);
// The compass point (0 north .. 7 northwest) of the azimuth truncated to whole degrees.
uint32_t cardinalDirectionIndex(float azimuth);
os::String cardinalDirectionName(uint32_t index);

void formatSymbolUnitValue(float value, os::String& number, os::String& unit);

void formatByteSizeParts(uint64_t bytes, bool compact, const UnitOptions& options,
                         os::String& number, os::String& unit);
os::String formatByteSize(uint64_t bytes, bool compact);
os::String formatDataRate(uint64_t bytesPerSecond);
os::String formatPrice(float amount, const os::String& currency);
// Long form "%d %B %Y - %H:%M:%S", short form "%d %b - %H:%M".
os::String formatDateTime(const os::DateTime& time, bool shortForm);
