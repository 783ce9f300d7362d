#include "FuzzCheck.h"

#include "host/GpsTrack.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

constexpr int64_t millisPerDay = 86400000;

void checkFixes(const std::vector<host::GpsFix>& fixes)
{
    for (const host::GpsFix& fix : fixes) {
        if (!(std::fabs(fix.latitude) <= 90) || !(std::fabs(fix.longitude) <= 180))
            fuzz::fail("a position off the globe");
        if (!std::isnan(fix.speed) && !std::isfinite(fix.speed))
            fuzz::fail("an infinite speed");
    }
}

}

// The input as an NMEA log and as a GPX file, both completed with speed and course as the
// track player does. The first byte picks the day of an undated log.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    int64_t fallbackDay = 19000 + data[0];
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    std::vector<host::GpsFix> nmea = host::parseNmea(text, fallbackDay);
    checkFixes(nmea);
    // Dates of a log are of the years 1980 to 2079, and a fix lies at most one day per
    // fix before or after a dated one.
    int64_t slack = int64_t(nmea.size()) + 1;
    int64_t earliest = (host::daysFromCivil(1980, 1, 1) - slack) * millisPerDay;
    int64_t latest = (host::daysFromCivil(2080, 1, 1) + slack) * millisPerDay;
    for (const host::GpsFix& fix : nmea) {
        if (fix.hasTime && (fix.utcMillis < earliest || fix.utcMillis >= latest))
            fuzz::fail("an NMEA time outside the years a log can name");
    }
    host::completeMotion(nmea);
    checkFixes(nmea);

    std::vector<host::GpsFix> gpx = host::parseGpx(text);
    checkFixes(gpx);
    host::completeMotion(gpx);
    checkFixes(gpx);
    return 0;
}
