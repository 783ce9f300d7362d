/*
 * Converts between metres, degrees and integer map units, wraps longitudes, and supplies the
 * listener that ignores view changes. Conversions to units round to the nearest and hold at the
 * int32_t limits instead of overflowing.
 */
#include "render/view/MapUnits.h"

#include <cmath>

const Colour namedMapColours[18] = {
    Colour::black,  Colour::white,     Colour::lightGray, Colour::gray,       Colour::darkGray, Colour::red,
    Colour::darkRed, Colour::green,    Colour::darkGreen, Colour::blue,       Colour::azure,    Colour::darkBlue,
    Colour::yellow, Colour::darkYellow, Colour::cyan,     Colour::darkCyan,   Colour::magenta,  Colour::darkMagenta,
};

int32_t metresToMapUnits(float metres)
{
    float units = std::floor(metres / metresPerMapUnit + 0.5f);
    // Written as a negated comparison so that NaN enters this branch too; it then gives 0, while
    // values too low give INT32_MIN.
    if (!(units > -2147483648.0f))
        return units != units ? 0 : INT32_MIN;
    if (units >= 2147483648.0f)
        return INT32_MAX;
    return int32_t(units);
}

int32_t degreesToMapUnits(double degrees)
{
    double units = std::floor(degrees * 5965232.355555556 + 0.5);
    if (!(units > -2147483648.0))
        return units != units ? 0 : INT32_MIN;
    if (units >= 2147483648.0)
        return INT32_MAX;
    return int32_t(units);
}

double mapUnitsToDegrees(int32_t units)
{
    return units * 1.6763806343078613e-7;
}

int32_t wrapLongitude(int64_t x)
{
    // Reduce to 32 bits first, so any 64-bit difference wraps as the 32-bit one would.
    int32_t v = int32_t(uint32_t(uint64_t(x)));
    // Adding 2^31 in 32 bits moves either way by one full turn: 2^30 + 1 becomes -2^30 + 1.
    // Exactly plus or minus half a turn stays as it is.
    if (v > halfTurn || v < -halfTurn)
        v = int32_t(uint32_t(v) + 0x80000000u);
    return v;
}

void MapViewListener::levelChanged(int32_t, int32_t) {}

void MapViewListener::centerChanged(int32_t, int32_t, int32_t) {}

MapViewListener& MapViewListener::none()
{
    static MapViewListener listener;
    return listener;
}
