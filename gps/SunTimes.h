#pragma once

#include <cstdint>

namespace os {
class DateTime;
}

// The answer of sunEventTime when the sun does not rise or does not set that day.
inline constexpr float noSunEvent = -100.0f;

// Sunrise or sunset at a place, in hours of universal time in [0, 24), by the almanac
// method with the official zenith of 90 degrees 50 minutes. Only the date's day of the
// year is used. noSunEvent when the sun stays below or above the horizon all day.
float sunEventTime(const os::DateTime& date, float longitude, float latitude, bool sunrise);
