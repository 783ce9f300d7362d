/*
 * Computes a sunrise or sunset hour from the day of the year and the place, going from an
 * approximate event time through the sun's position to its hour angle, then back from local to
 * universal time.
 */
#include "gps/SunTimes.h"

#include "os/text/DateTime.h"

#include <cmath>

namespace {

constexpr double sunRadiansPerDegree = 3.1415927 / 180.0;

// Shifts by one period at most, so the value must already lie within one period of the range.
double wrapInto(double value, double period)
{
    if (value < 0.0)
        value += period;
    if (value >= period)
        value -= period;
    return value;
}

}

float sunEventTime(const os::DateTime& date, float longitude, float latitude, bool sunrise)
{
    if (!std::isfinite(longitude) || !std::isfinite(latitude))
        return noSunEvent;
    const double n = date.dayOfYear;
    const double lngHour = double(longitude) / 15.0;
    const double t = n + ((sunrise ? 6.0 : 18.0) - lngHour) / 24.0;
    const double m = 0.9856 * t - 3.289;
    const double l = wrapInto(m + 1.916 * std::sin(m * sunRadiansPerDegree) +
                                  0.020 * std::sin(2.0 * m * sunRadiansPerDegree) + 282.634,
                              360.0);
    double ra = wrapInto(std::atan(0.91764 * std::tan(l * sunRadiansPerDegree)) /
                             sunRadiansPerDegree,
                         360.0);
    // The arctangent loses the quadrant, so it is moved into that of l: for l = 200, about 18.5
    // becomes 198.5 degrees, then 13.2 hours.
    ra = (ra + std::floor(l / 90.0) * 90.0 - std::floor(ra / 90.0) * 90.0) / 15.0;
    const double sinDec = 0.39782 * std::sin(l * sunRadiansPerDegree);
    const double cosDec = std::cos(std::asin(sinDec));
    const double latRad = double(latitude) * sunRadiansPerDegree;
    const double cosH = (std::cos(90.833336 * sunRadiansPerDegree) - sinDec * std::sin(latRad)) /
                        (cosDec * std::cos(latRad));
    // Outside this range the arccosine has no value; the negated test also catches a result that
    // is not a number.
    if (!(cosH >= -1.0 && cosH <= 1.0))
        return noSunEvent;
    double h = std::acos(cosH) / sunRadiansPerDegree;
    if (sunrise)
        h = 360.0 - h;
    h /= 15.0;
    const double localMean = h + ra - 0.06571 * t - 6.622;
    const float hours = float(wrapInto(localMean - lngHour, 24.0));
    // A value just below 24 can round up to 24 in single precision.
    return hours < 24.0f ? hours : 0.0f;
}
