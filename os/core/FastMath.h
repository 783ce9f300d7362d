#pragma once

#include <cstdint>

namespace os {

// Integer and table-driven stand-ins for the few floating-point operations the drawing,
// map and routing code needs. Each trades a small, known error for speed.

// Floor of the value from its bit pattern. Exact for magnitudes below 2^31; larger
// magnitudes saturate to INT32_MIN or INT32_MAX and NaN gives 0.
int32_t floorToInt(float value);
int32_t floorToIntDouble(double value);

// Sine and cosine from a one-degree table for arguments in [-2pi, 2pi] (error at most
// sin(0.5 degrees)); outside that range the C library's functions in double precision.
float fastSin(float radians);
float fastCos(float radians);

// The angle of (x, y) in [-pi, pi] from a table of hundredths; error about 0.005.
float fastAtan2(int32_t y, int32_t x);

// The bit length: 0 for 0, 1 for 1, 2 for 2-3, ..., 32 when bit 31 is set.
uint32_t highestBit(uint32_t value);

// Floor of the square root.
uint32_t isqrt(uint32_t value);
// The square root rounded to the nearest integer (65536 for values from 0xFFFF8001).
uint32_t isqrtRound(uint32_t value);
// The square root rounded to the nearest integer; up to 2^32 for the largest values.
uint64_t isqrt64(uint64_t value);

// sqrt(x^2 + y^2) rounded. Exact while both coordinates are at most 46,340; beyond that
// both are shifted right by the s bits that bring them below 2^15, and the error is then
// within about 2^s.
uint32_t hypot(int32_t x, int32_t y);
// sqrt(x^2 * w / 256 + y^2) rounded, for a weight w in units of 1/256. A negative weight
// counts as 0; a result beyond 32 bits saturates.
uint32_t weightedHypot(int32_t x, int32_t y, int32_t w);

// a * b / c with a 64-bit product and quotient (rounded toward zero), cut to the low 32
// bits; -1 when c is 0.
int32_t mulDiv(int32_t a, int32_t b, int32_t c);

}
