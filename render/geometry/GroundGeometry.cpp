/*
 * Works out bearings, turns and ground distances, mostly in integer map units where 2^30 is 180
 * degrees and sines are scaled by 32768. Bearings run clockwise from north: approxBearingAngle
 * makes a first value from a ratio, bearingAngle corrects it once, and mapBearingDegrees feeds it
 * flat or spherical components. Distances either shrink the east-west part by the cosine of a
 * latitude or turn a straight chord through the ellipsoid into an arc. turnClass sorts an angle
 * into classes, which turnClassDirectionBit folds into single bits.
 */
#include "render/geometry/GroundGeometry.h"

#include "os/core/FastMath.h"
#include "render/view/MapUnits.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

int64_t absolute64(int64_t v)
{
    return v < 0 ? -v : v;
}

}  // namespace

QuarterWave::QuarterWave()
{
    // The last entry lies just short of 90 degrees and rounds to 32767; sinMapAngle answers the
    // full 32768 at a quarter turn itself.
    for (int k = 0; k < 256; ++k)
        entries[k] = int32_t(std::lround(32768.0 * std::sin(k * (M_PI / 2.0) / 256.0)));
}

int32_t sinMapAngle(int32_t a)
{
    if (a == 0 || a == halfTurn || a == -halfTurn)
        return 0;
    if (a == quarterTurn)
        return 32768;
    if (a == -quarterTurn)
        return -32768;
    return sineOfAngle(a);
}

int32_t cosMapLatitude(int32_t a)
{
    if (a == 0)
        return 32768;
    if (a == halfTurn || a == -halfTurn)
        return -32768;
    if (a == quarterTurn || a == -quarterTurn)
        return 0;
    int64_t m = absolute64(a);
    // Cosine as the sine of the complement; the absolute value serves both hemispheres.
    return sineOfAngle(int32_t(int64_t(quarterTurn) - m));
}

int32_t cosMapLatitudeSquared(int32_t a)
{
    int64_t c = cosMapLatitude(a);
    // The largest square, 32768 * 32768 = 2^30, still fits below the limit.
    return int32_t(c * c > INT32_MAX ? INT32_MAX : c * c);
}

int32_t approxBearingAngle(int32_t x, int32_t y)
{
    if (x == 0)
        return y < 0 ? halfTurn : 0;
    if (y == 0)
        return x < 0 ? -quarterTurn : quarterTurn;
    // The octant formula needs |x| + |y| within 32 bits; halving keeps the direction.
    while (absolute64(x) + absolute64(y) > INT32_MAX) {
        x /= 2;
        y /= 2;
    }
    // Halving can turn a 1 into 0, which the axis cases above then answer.
    if (x == 0 || y == 0)
        return approxBearingAngle(x, y);
    // The angle is taken as linear in a ratio within each quadrant. For (1, 3) it is 2^28 - 2^28 *
    // 2 / 4 = 2^27, or 22.5 degrees, where the true bearing is 18.43.
    int64_t ax = absolute64(x);
    int64_t e;
    if (y > 0)
        e = (int64_t(1) << 28) - int64_t(os::mulDiv(1 << 28, int32_t(int64_t(y) - ax), int32_t(ax + y)));
    else
        e = 3 * (int64_t(1) << 28) - int64_t(os::mulDiv(1 << 28, int32_t(ax + y), int32_t(ax - y)));
    return int32_t(x < 0 ? -e : e);
}

int32_t bearingAngle(int32_t x, int32_t y)
{
    if (x == 0 || y == 0)
        return approxBearingAngle(x, y);
    int32_t e = approxBearingAngle(x, y);
    int64_t wx = x, wy = y;
    int64_t m = std::max(absolute64(wx), absolute64(wy));
    // Long vectors are shrunk to bound the products, and short ones enlarged so that whole-number
    // lengths do not spoil the correction. (1, 3) becomes (30894, 92683).
    if (m > 92683) {
        int64_t d = m / 92683 + 1;
        wx /= d;
        wy /= d;
    } else if (m < 1400) {
        wx = wx * 92683 / m;
        wy = wy * 92683 / m;
    }
    int64_t h = os::hypot(int32_t(wx), int32_t(wy));
    if (h == 0)
        return e;
    int64_t s = sineOfAngle(e);
    int64_t c = sineOfAngle(int32_t(int64_t(quarterTurn) - absolute64(e)));
    // The quotient is the sine, scaled by 32768, of the first value's error; for so small an angle
    // 10441 turns it into map units. For (1, 3) it is about 2323, which brings 22.5 degrees down
    // to 18.43.
    int64_t correction = ((s * wy - c * wx) / h) * 10441;
    return int32_t(e - correction);
}

float mapBearingDegrees(const gfx::Point& from, const gfx::Point& to)
{
    int32_t c = cosMapLatitude(to.y);
    // Unsigned subtraction wraps where a signed one could overflow.
    int32_t ddx = int32_t(uint32_t(to.x) - uint32_t(from.x));
    int32_t dx = os::mulDiv(ddx, c, 32768);
    int64_t X, Y;
    // From about 0.3 degrees of scaled longitude on, the great-circle bearing formula is used;
    // nearer points are treated as lying on a plane.
    if (std::abs(int64_t(dx)) >= 1789569) {
        int32_t s1, c1, sd, cd;
        sinCosMapAngle(from.y, s1, c1);
        sinCosMapAngle(ddx, sd, cd);
        int64_t s2 = sinMapAngle(to.y);
        X = int64_t(sd) * c;
        Y = s2 * c1 - int64_t(os::mulDiv(int32_t(int64_t(s1) * c), cd, 32768));
        // X and Y are Q30; bring them into 32 bits for the bearing.
        while (absolute64(X) > INT32_MAX / 2 || absolute64(Y) > INT32_MAX / 2) {
            X /= 2;
            Y /= 2;
        }
    } else {
        X = dx;
        Y = int64_t(to.y) - from.y;
        while (absolute64(X) > INT32_MAX || absolute64(Y) > INT32_MAX) {
            X /= 2;
            Y /= 2;
        }
    }
    int32_t t = bearingAngle(int32_t(X), int32_t(Y));
    // Adding 2^31, a full turn, makes western bearings positive: -2^29 becomes 270 degrees.
    uint32_t u = t < 0 ? uint32_t(t) + 0x80000000u : uint32_t(t);
    return float(double(u) * 1.6763806343078613e-7);
}

float turnAngleDegrees(const gfx::Point& a, const gfx::Point& b, const gfx::Point& c)
{
    // Positive is a turn to the right. Bearings of 350 then 10 differ by -340, which folds to 20.
    float d = mapBearingDegrees(b, c) - mapBearingDegrees(a, b);
    if (d < -180.0f)
        d += 360.0f;
    else if (d > 180.0f)
        d -= 360.0f;
    return d;
}

bool isSharpTurnAngle(float degrees)
{
    return std::fabs(degrees) > 140.0f;
}

float groundDistanceMetres(const gfx::Point& a, const gfx::Point& b, int32_t cos)
{
    int64_t dx = int64_t(b.x) - a.x;
    int64_t dy = int64_t(b.y) - a.y;
    // Differences beyond 32 bits only come from points on opposite ends of the range;
    // halving both keeps the ratio and the result is doubled back.
    float factor = 1.0f;
    while (absolute64(dx) > INT32_MAX || absolute64(dy) > INT32_MAX) {
        dx /= 2;
        dy /= 2;
        factor *= 2.0f;
    }
    uint32_t d;
    if (absolute64(dx) < 257) {
        // For a small dx the squared cosine goes in as a weight, 256 at the equator and 64 at 60
        // degrees, so that dx is not first rounded to whole units.
        int32_t w = int32_t((int64_t(cos) * cos) / (int64_t(1) << 22));
        d = os::weightedHypot(int32_t(dx), int32_t(dy), w);
    } else {
        d = os::hypot(os::mulDiv(int32_t(dx), cos, 32768), int32_t(dy));
    }
    return float(d) * metresPerMapUnit * factor;
}

float mapDistanceMetres(const gfx::Point& a, const gfx::Point& b)
{
    // The mean latitude makes the result the same in both directions.
    int32_t mean = int32_t(uint32_t(a.y) + uint32_t(b.y)) / 2;
    return groundDistanceMetres(a, b, cosMapLatitude(mean));
}

float degreesDistanceMetres(float lon1, float lat1, float lon2, float lat2)
{
    double dy = (double(lat1) - lat2) * 111319.49389102063;
    // Only the first point's latitude scales the longitudes, so swapping the points can change the
    // result slightly.
    double dx = (double(lon1) - lon2) * std::cos(double(lat1 * 0.017453292f)) * 111319.49389102063;
    return float(std::hypot(dx, dy));
}

float ellipsoidDistanceMetres(float lon1, float lat1, float lon2, float lat2)
{
    const double e2 = 0.0066943799901413165;
    double phi1 = lat1 * 0.017453292f, lam1 = lon1 * 0.017453292f;
    double phi2 = lat2 * 0.017453292f, lam2 = lon2 * 0.017453292f;
    double n1 = 6378137.0 / std::sqrt(1.0 - e2 * std::sin(phi1) * std::sin(phi1));
    double n2 = 6378137.0 / std::sqrt(1.0 - e2 * std::sin(phi2) * std::sin(phi2));
    double x1 = n1 * std::cos(phi1) * std::cos(lam1), y1 = n1 * std::cos(phi1) * std::sin(lam1);
    double z1 = (1.0 - e2) * n1 * std::sin(phi1);
    double x2 = n2 * std::cos(phi2) * std::cos(lam2), y2 = n2 * std::cos(phi2) * std::sin(lam2);
    double z2 = (1.0 - e2) * n2 * std::sin(phi2);
    double chord = std::sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2) + (z1 - z2) * (z1 - z2));
    // The arc is that of a sphere with the first point's radius n1. The cap keeps asin defined
    // when the chord comes out longer than the diameter.
    double ratio = chord / (2.0 * n1);
    if (ratio > 1.0)
        ratio = 1.0;
    return float(2.0 * n1 * std::asin(ratio));
}

float greatCircleDistance(const gfx::Point& a, const gfx::Point& b)
{
    return ellipsoidDistanceMetres(float(mapUnitsToDegrees(a.x)), float(mapUnitsToDegrees(a.y)),
                                   float(mapUnitsToDegrees(b.x)), float(mapUnitsToDegrees(b.y)));
}

int32_t turnClass(int32_t flag1, int32_t flag2, int32_t t)
{
    // With both flags set, a bend under 60 counts as straight: 50 gives 0 instead of 4. The tests
    // below run from the widest angle down, so the first match decides.
    if (flag1 && flag2 && t > -60 && t < 60)
        return 0;
    if (t > 150)
        return 9;
    if (t < -150)
        return 10;
    if (t > 110)
        return 6;
    if (t < -110)
        return 5;
    if (t > 45)
        return 4;
    if (t < -45)
        return 3;
    if (t > 5)
        return 2;
    if (t < -5)
        return 1;
    return 0;
}

int32_t turnClassDirectionBit(int32_t turnClass)
{
    // The bits run from 1 for the sharpest positive turn through 8 for straight on to 64 for the
    // sharpest negative one; classes 4 and 6 share a bit, as do 3 and 5.
    switch (turnClass) {
    case 0:
    case 7:
    case 8:
        return 8;
    case 1:
        return 16;
    case 2:
        return 4;
    case 3:
    case 5:
        return 32;
    case 4:
    case 6:
        return 2;
    case 9:
        return 1;
    case 10:
        return 64;
    default:
        return 0;
    }
}

float percentShortfall(float a, float b)
{
    // From 80 to 60 is 25 percent; a b above a positive a gives a negative result.
    return a == 0.0f ? 0.0f : (a - b) / a * 100.0f;
}
