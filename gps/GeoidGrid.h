#pragma once

#include <cstdint>

// The geoid's height above the WGS 84 ellipsoid from a coarse built-in grid, for receivers
// that report none with their fixes. Pure functions; any thread may call them.

constexpr uint32_t geoidGridRows = 19;
constexpr uint32_t geoidGridColumns = 37;

// Row r is latitude r * 10 - 90, column c longitude c * 10 - 180 (both poles and the 180th
// meridian twice included); whole metres, row after row.
extern const float geoidGrid[geoidGridRows * geoidGridColumns];

// Metres at the point, interpolated between the four grid nodes around it. Latitudes from
// 90 to below 100 take the north pole's row; every point beyond the grid (latitude below
// -90 or from 100 on, longitude outside -180 .. 180, NaN) gives 0.
float geoidHeight(float latitude, float longitude);

// The value at (x, y) of the bilinear surface through q11 at (x1, y1), q21 at (x2, y1),
// q12 at (x1, y2) and q22 at (x2, y2); a side that has no length interpolates along the
// other one only.
float interpolateBilinear(float x1, float y1, float x2, float y2, float x, float y, float q11, float q21, float q12,
                          float q22);
