#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// One recorded position. Unknown values are NaN; the time is UTC.
struct GpsFix {
    double latitude = 0;   // degrees, north positive
    double longitude = 0;  // degrees, east positive
    double altitude;       // metres above mean sea level
    double geoidSeparation;  // metres of the geoid above the ellipsoid (NMEA GGA)
    double course;         // degrees from north
    double speed;          // metres per second
    double hdop;
    bool hasTime = false;
    int64_t utcMillis = 0;  // since 1970-01-01

    GpsFix();
};

// Positions from NMEA sentences: GGA and RMC (any talker), with a valid checksum when one
// is given; sentences of the same time make one fix. Fixes before the first RMC date, or
// in a file without RMC, take fallbackDay (days since 1970-01-01).
std::vector<GpsFix> parseNmea(std::string_view text, int64_t fallbackDay);
// Positions of a GPX file: its track points, else its route points, else its waypoints.
std::vector<GpsFix> parseGpx(std::string_view text);
// Fills a missing speed and course from the neighbouring fixes where both have times.
void completeMotion(std::vector<GpsFix>& fixes);

// Reads an NMEA or GPX file (told apart by its first character) into fixes with speed
// and course completed. False with a message when the file cannot be read or has none.
bool loadGpsTrack(const std::string& path, std::vector<GpsFix>& fixes, std::string& error);

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int year, int month, int day);
// "2024-05-01T10:20:30.5Z" (a zone offset or none, meaning UTC) to milliseconds since 1970.
bool parseIsoTime(std::string_view text, int64_t& utcMillis);

}
