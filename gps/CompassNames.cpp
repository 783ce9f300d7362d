/*
 * Holds the English names of the eight compass points and turns an azimuth into the index that
 * selects from either table.
 */
#include "gps/CompassNames.h"

#include <cmath>

const StaticText cardinalDirectionShortNames[compassPointCount] = {
    {u"N", nullptr}, {u"NE", nullptr}, {u"E", nullptr}, {u"SE", nullptr},
    {u"S", nullptr}, {u"SW", nullptr}, {u"W", nullptr}, {u"NW", nullptr},
};

const StaticText cardinalDirectionNames[compassPointCount] = {
    {u"North", nullptr}, {u"Northeast", nullptr}, {u"East", nullptr}, {u"Southeast", nullptr},
    {u"South", nullptr}, {u"Southwest", nullptr}, {u"West", nullptr}, {u"Northwest", nullptr},
};

uint32_t compassPointIndex(double azimuth)
{
    // NaN and infinity have no defined conversion to an integer, so they give index 0.
    if (!std::isfinite(azimuth))
        return 0;
    const double index = std::fmod(std::floor((azimuth + 22.5) / 45.0), 8.0);
    // fmod keeps the sign: -30 degrees floors to -1 and becomes 7, while 350 floors to 8 and
    // becomes 0.
    return uint32_t(index < 0 ? index + 8.0 : index);
}
