#pragma once

#include "gfx/geometry/Point.h"
#include "render/view/MapUnits.h"

#include <cstdint>

// Fixed-point trigonometry of map-unit angles (2^31 per turn, Q15 results), distances in
// metres, bearings in degrees and the classes of turns.

// The sine of the first quarter turn at 256 steps, Q15.
struct QuarterWave {
    QuarterWave();
    int32_t entries[256];
};

// Inline, as the sines below: a globe frame asks them for every point it projects.
inline const QuarterWave& quarterWave()
{
    static const QuarterWave table;
    return table;
}

// Table sine with linear interpolation for |a| <= 2^30; the exact quarter turns are the
// callers' (sinMapAngle and the others below handle them).
inline int32_t sineOfAngle(int32_t a)
{
    int32_t sign = a < 0 ? -1 : 1;
    uint32_t v = a < 0 ? uint32_t(0) - uint32_t(a) : uint32_t(a);
    if (v > uint32_t(quarterTurn))
        v = uint32_t(halfTurn) - v;
    if (v > uint32_t(halfTurn))  // outside the documented range: fold once more
        v = 0;
    uint32_t i = v >> 21;
    if (i >= 255)
        return sign * 32768;
    const int32_t* t = quarterWave().entries;
    int32_t fraction = int32_t(v & 0x1FFFFF);
    return sign * (t[i] + ((fraction * (t[i + 1] - t[i])) >> 21));
}

int32_t sinMapAngle(int32_t a);
int32_t cosMapLatitude(int32_t a);
// The square of cosMapLatitude, Q30.
int32_t cosMapLatitudeSquared(int32_t a);

[[gnu::always_inline]] inline void sinCosMapAngle(int32_t a, int32_t& sin, int32_t& cos)
{
    if (a == quarterTurn) {
        sin = 32768, cos = 0;
    } else if (a == -quarterTurn) {
        sin = -32768, cos = 0;
    } else if (a == 0) {
        sin = 0, cos = 32768;
    } else if (a == halfTurn || a == -halfTurn) {
        sin = 0, cos = -32768;
    } else {
        sin = sineOfAngle(a);
        cos = sineOfAngle(int32_t(int64_t(quarterTurn) - (a < 0 ? -int64_t(a) : int64_t(a))));
    }
}

// The angle of (x east, y north) clockwise from north, in [-2^30, 2^30].
int32_t bearingAngle(int32_t x, int32_t y);
// The octant estimate alone: exact on the axes and diagonals, within about 4.1 degrees.
int32_t approxBearingAngle(int32_t x, int32_t y);
// The direction from one map point to another in [0, 360), clockwise from north.
float mapBearingDegrees(const gfx::Point& from, const gfx::Point& to);
// The change of direction at b on a -> b -> c in (-180, 180]; positive turns right.
float turnAngleDegrees(const gfx::Point& a, const gfx::Point& b, const gfx::Point& c);
bool isSharpTurnAngle(float degrees);

// Metres between two map points for the given Q15 distance cosine.
float groundDistanceMetres(const gfx::Point& a, const gfx::Point& b, int32_t cos);
// groundDistanceMetres with the cosine of the mean latitude.
float mapDistanceMetres(const gfx::Point& a, const gfx::Point& b);
// Metres between positions in degrees on the flat approximation.
float degreesDistanceMetres(float lon1, float lat1, float lon2, float lat2);
// Metres between positions in degrees on the WGS-84 ellipsoid, as an arc of the first
// point's radius over the chord.
float ellipsoidDistanceMetres(float lon1, float lat1, float lon2, float lat2);
float greatCircleDistance(const gfx::Point& a, const gfx::Point& b);

// The class 0..10 of a turn of t degrees (positive to the right): 0 straight on, 2/4/6
// slight, normal, sharp right, 1/3/5 the same left, 9 and 10 turning back.
int32_t turnClass(int32_t flag1, int32_t flag2, int32_t t);
// The direction bit of a turn class in the lane and junction pictures.
int32_t turnClassDirectionBit(int32_t turnClass);
// (a - b) / a * 100, 0 when a is 0.
float percentShortfall(float a, float b);
