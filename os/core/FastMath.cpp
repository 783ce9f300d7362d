/*
 * Computes floors, angles, square roots and distances from bit patterns, lookup tables and integer
 * arithmetic. The trigonometric functions fold their argument into the range a table covers, then
 * use the bit-pattern floor to turn the scaled value into an index. The larger roots share one
 * digit-by-digit routine whose remainder decides the rounding. The distance functions shift large
 * coordinates down until their squares fit, take a root and shift the result back up. There is no
 * mutable shared state, so calls may come in any order.
 */
#include "os/core/FastMath.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace os {

namespace {

constexpr float halfPi = 1.5707964f;
constexpr float pi = 3.1415927f;
constexpr float twoPi = 6.2831855f;
// 2 / pi: radians to quarter turns.
constexpr float quarterTurnsPerRadian = 0.63661975f;

// sin(i degrees) for i = 0 to 90.
constexpr float sinTable[91] = {
    0.0f, 0.0174524058f, 0.0348994955f, 0.0523359552f, 0.0697564706f, 0.0871557444f,
    0.104528464f, 0.121869341f, 0.139173105f, 0.156434461f, 0.173648179f, 0.190808997f,
    0.207911685f, 0.224951059f, 0.241921902f, 0.258819044f, 0.275637358f, 0.29237169f,
    0.309017003f, 0.325568169f, 0.342020154f, 0.35836795f, 0.37460658f, 0.390731126f,
    0.406736642f, 0.42261827f, 0.438371152f, 0.453990489f, 0.469471574f, 0.484809607f,
    0.5f, 0.515038073f, 0.529919267f, 0.544639051f, 0.559192896f, 0.57357645f,
    0.587785244f, 0.601815045f, 0.615661502f, 0.629320383f, 0.642787635f, 0.656059027f,
    0.669130623f, 0.681998372f, 0.694658399f, 0.707106769f, 0.719339788f, 0.7313537f,
    0.74314481f, 0.754709601f, 0.766044438f, 0.777145982f, 0.788010776f, 0.798635483f,
    0.809017003f, 0.819152057f, 0.829037547f, 0.838670552f, 0.848048091f, 0.857167304f,
    0.866025388f, 0.874619722f, 0.882947564f, 0.891006529f, 0.898794055f, 0.906307817f,
    0.91354543f, 0.920504868f, 0.927183867f, 0.933580399f, 0.939692616f, 0.945518553f,
    0.95105654f, 0.956304729f, 0.96126169f, 0.965925813f, 0.970295727f, 0.974370062f,
    0.978147626f, 0.981627166f, 0.98480773f, 0.987688363f, 0.990268052f, 0.992546141f,
    0.994521916f, 0.99619472f, 0.997564077f, 0.99862951f, 0.999390841f, 0.99984771f,
    1.0f,
};

// atan(i / 100) in radians for i = 0 to 100.
constexpr float atanTable[101] = {
    0.0f, 0.00999966636f, 0.0199973341f, 0.0299910046f, 0.0399786867f, 0.0499583967f,
    0.0599281564f, 0.069885999f, 0.0798299834f, 0.0897581726f, 0.0996686518f, 0.109559529f,
    0.119428925f, 0.129275009f, 0.139095947f, 0.148889944f, 0.158655256f, 0.168390155f,
    0.178092942f, 0.187761948f, 0.197395563f, 0.206992194f, 0.216550305f, 0.226068392f,
    0.23554498f, 0.244978666f, 0.254368067f, 0.26371184f, 0.273008704f, 0.282257408f,
    0.291456789f, 0.300605685f, 0.309702933f, 0.31874755f, 0.327738494f, 0.336674809f,
    0.345555574f, 0.354379922f, 0.36314702f, 0.371856064f, 0.380506366f, 0.389097244f,
    0.39762798f, 0.406098068f, 0.414506882f, 0.422853917f, 0.431138754f, 0.439360887f,
    0.447519988f, 0.45561564f, 0.463647604f, 0.471615583f, 0.479519278f, 0.48735857f,
    0.495133251f, 0.502843201f, 0.510488331f, 0.518068552f, 0.525583804f, 0.533034086f,
    0.540419519f, 0.547740042f, 0.554995716f, 0.562186718f, 0.569313169f, 0.576375246f,
    0.58337301f, 0.590306759f, 0.597176671f, 0.603982985f, 0.610725939f, 0.617405891f,
    0.62402308f, 0.630577743f, 0.637070358f, 0.643501103f, 0.649870455f, 0.656178713f,
    0.662426293f, 0.668613553f, 0.67474097f, 0.680808842f, 0.686817646f, 0.692767859f,
    0.698659837f, 0.704494059f, 0.710271001f, 0.715991139f, 0.721654832f, 0.727262676f,
    0.732815087f, 0.738312602f, 0.743755579f, 0.749144614f, 0.754480183f, 0.759762764f,
    0.764992833f, 0.770170927f, 0.775297523f, 0.780373096f, 0.785398185f,
};

// Indexed by the value itself, 0 to 16. Entry 7 is 3 here, since its root is about 2.65, but 2 in
// floorRoots.
constexpr uint8_t roundedRoots[17] = {0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4};
constexpr uint8_t floorRoots[17] = {0, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 4};

// Floor of an IEEE binary value given as its bits, its mantissa and exponent widths.
int32_t floorFromBits(uint64_t bits, int mantissaBits, int exponentBits)
{
    const uint64_t exponentMask = (uint64_t(1) << exponentBits) - 1;
    // 127 for the float layout, 1023 for the double layout.
    const int bias = int(exponentMask >> 1);
    const bool negative = (bits >> (mantissaBits + exponentBits)) & 1;
    const int exponent = int((bits >> mantissaBits) & exponentMask);
    const uint64_t mantissa = bits & ((uint64_t(1) << mantissaBits) - 1);

    if (exponent == int(exponentMask) && mantissa != 0)
        return 0; // NaN
    // A negative value here floors to -1, however small; only -0.0, with exponent and mantissa
    // both zero, gives 0.
    if (exponent < bias) // |value| < 1, zeros included
        return negative && (exponent != 0 || mantissa != 0) ? -1 : 0;
    const int power = exponent - bias;
    // Infinities have a zero mantissa, so they pass the NaN test and saturate here.
    if (power >= 31) // -2^31 itself floors to INT32_MIN as well
        return negative ? INT32_MIN : INT32_MAX;

    // Restores the leading 1 that normal values do not store. For -2.5f the power is 1 and the
    // significand 0xA00000: shifting out 22 bits leaves 2 with a fraction, so the result is -3.
    const uint64_t significand = mantissa | (uint64_t(1) << mantissaBits);
    uint64_t whole;
    bool hasFraction = false;
    // Only floats get here: power is at most 30, below the 52 mantissa bits of a double.
    if (power >= mantissaBits) {
        whole = significand << (power - mantissaBits);
    } else {
        const int shift = mantissaBits - power;
        whole = significand >> shift;
        hasFraction = (significand & ((uint64_t(1) << shift) - 1)) != 0;
    }
    // whole < 2^31 here, so neither branch overflows.
    if (!negative)
        return int32_t(whole);
    return -int32_t(whole) - (hasFraction ? 1 : 0);
}

// Floors the position and clamps it to 0..last, so rounding in the caller's scaling cannot index
// past the table. Callers add 0.5 beforehand to get the nearest entry.
int32_t tableIndex(float position, int32_t last)
{
    const int32_t i = floorToInt(position);
    if (i < 0)
        return 0;
    return i > last ? last : i;
}

// Negating in unsigned arithmetic gives 2^31 for INT32_MIN, where a signed negation would
// overflow.
uint32_t magnitude(int32_t value)
{
    return value < 0 ? 0u - uint32_t(value) : uint32_t(value);
}

// Digit-by-digit root of a value below 2^(2 * bits): one result bit per step. Returns the
// floor and leaves value - floor^2 in remainder.
template <typename T, int bits>
T rootDigits(T value, T& remainder)
{
    T root = 0;
    remainder = value;
    for (int k = bits - 1; k >= 0; --k) {
        const T bit = T(1) << k;
        // (root + bit)^2 - root^2, which stays below 2^(2 * bits - 1).
        const T step = ((root << 1) + bit) << k;
        // For 30, bit 4 costs 16 and leaves 14, bit 2 would cost 20 and is skipped, and bit 1
        // costs 9: root 5, remainder 5.
        if (remainder >= step) {
            remainder -= step;
            root += bit;
        }
    }
    return root;
}

// (x^2 * w >> 8) + y^2 for coordinates below 2^15 + 1; 64 bits hold any weight.
uint64_t weightedSquares(uint64_t ax, uint64_t ay, uint64_t weight)
{
    // The second form drops the fraction before the last multiplication, so it can fall short by
    // almost ax: 2049 with weight 1 gives 8 * 2049 = 16392 instead of 16400.
    const uint64_t xx = ax < 2048 ? (ax * ax * weight) >> 8 : ((ax * weight) >> 8) * ax;
    return xx + ay * ay;
}

}

int32_t floorToInt(float value)
{
    return floorFromBits(std::bit_cast<uint32_t>(value), 23, 8);
}

int32_t floorToIntDouble(double value)
{
    return floorFromBits(std::bit_cast<uint64_t>(value), 52, 11);
}

float fastSin(float radians)
{
    const float ax = std::fabs(radians);
    // Written as a negation so that NaN takes the library path too.
    if (!(ax <= twoPi))
        return float(std::sin(double(radians)));
    float q = ax * quarterTurnsPerRadian;
    float sign = 1.0f;
    // sin(2pi - a) = -sin(a) folds the second half turn onto the first, and the next step mirrors
    // around a quarter turn. For 4 radians q goes 2.546, 1.454, 0.546, which selects entry 49 and
    // gives -0.7547.
    if (q > 2.0f) {
        q = 4.0f - q;
        sign = -1.0f;
    }
    if (q > 1.0f)
        q = 2.0f - q;
    const float r = sinTable[tableIndex(q * 90.0f + 0.5f, 90)] * sign;
    // Sine is odd, so the sign dropped by fabs is put back here.
    return radians < 0.0f ? -r : r;
}

float fastCos(float radians)
{
    const float ax = std::fabs(radians);
    if (!(ax <= twoPi))
        return float(std::cos(double(radians)));
    float q = ax * quarterTurnsPerRadian;
    float sign = 1.0f;
    // Cosine is symmetric around the half turn, so this fold keeps the sign, unlike the one in
    // fastSin.
    if (q > 2.0f)
        q = 4.0f - q;
    if (q > 1.0f) {
        q = 2.0f - q;
        sign = -1.0f;
    }
    // cos(a) is read as sin(90 degrees - a). For 2 radians q folds to 0.727, the index is 25 and
    // the result -0.4226.
    return sinTable[tableIndex((1.0f - q) * 90.0f + 0.5f, 90)] * sign;
}

float fastAtan2(int32_t y, int32_t x)
{
    // Both axes are handled first, which also keeps zero out of the divisors below; the origin
    // gives 0.
    if (y == 0)
        return x < 0 ? pi : 0.0f;
    if (x == 0)
        return y > 0 ? halfPi : -halfPi;
    // The smaller magnitude is divided by the larger, so the ratio stays within the table's 0 to
    // 1. For y = 3, x = -4 it is 0.75: entry 75 is 0.6435, and the mirror for negative x makes it
    // 2.4981.
    const float ax = float(magnitude(x));
    const float ay = float(magnitude(y));
    float a;
    if (ay < ax)
        a = atanTable[tableIndex(ay / ax * 100.0f + 0.5f, 100)];
    else
        a = halfPi - atanTable[tableIndex(ax / ay * 100.0f + 0.5f, 100)];
    if (x < 0)
        a = pi - a;
    return y < 0 ? -a : a;
}

uint32_t highestBit(uint32_t value)
{
    // Halves the search width each time: 0x1234 adds 8 and leaves 0x12, adds 4 and leaves 1, and
    // the packed table adds 1, giving 13.
    uint32_t n = 0;
    if (value & 0xFFFF0000u) {
        n += 16;
        value >>= 16;
    }
    if (value & 0xFF00u) {
        n += 8;
        value >>= 8;
    }
    if (value & 0xF0u) {
        n += 4;
        value >>= 4;
    }
    if (value & 8u)
        return n + 4;
    // Bit lengths of 0 to 7, two bits each: {0, 1, 2, 2, 3, 3, 3, 3}.
    return n + ((0xFFA4u >> (value * 2)) & 3u);
}

uint32_t isqrt(uint32_t value)
{
    if (value < 17)
        return floorRoots[value];
    uint32_t remainder;
    return rootDigits<uint32_t, 16>(value, remainder);
}

uint32_t isqrtRound(uint32_t value)
{
    if (value < 17)
        return roundedRoots[value];
    uint32_t remainder;
    const uint32_t root = rootDigits<uint32_t, 16>(value, remainder);
    // Rounding up starts above (root + 0.5)^2 = root^2 + root + 0.25, which for integers means
    // remainder > root. So 30 (remainder 5) gives 5 and 31 (remainder 6) gives 6.
    return remainder > root ? root + 1 : root;
}

uint64_t isqrt64(uint64_t value)
{
    // Values that fit 32 bits need 16 digit steps instead of 32.
    if ((value >> 32) == 0)
        return isqrtRound(uint32_t(value));
    uint64_t remainder;
    const uint64_t root = rootDigits<uint64_t, 32>(value, remainder);
    return remainder > root ? root + 1 : root;
}

uint32_t hypot(int32_t x, int32_t y)
{
    const uint32_t ax = magnitude(x);
    const uint32_t ay = magnitude(y);
    // 2 * 46340^2 = 4294791200 is still below 2^32.
    if (ax <= 46340 && ay <= 46340)
        return isqrtRound(ax * ax + ay * ay);
    // Shift both below 2^15 so that the sum of squares fits; the result is then
    // within 2^s of the exact one.
    const uint32_t s = highestBit((ax | ay) >> 15);
    // For 300000 and 400000 s is 4: 18750 and 25000 give 31250, shifted back to 500000.
    const uint32_t sx = ax >> s;
    const uint32_t sy = ay >> s;
    return isqrtRound(sx * sx + sy * sy) << s;
}

uint32_t weightedHypot(int32_t x, int32_t y, int32_t w)
{
    const uint32_t ax = magnitude(x);
    const uint32_t ay = magnitude(y);
    const uint64_t weight = w < 0 ? 0 : uint64_t(w);
    const uint32_t larger = ax > ay ? ax : ay;
    // Each shift brings the larger coordinate to at most 2^15; only a magnitude of 2^31 reaches
    // that bound exactly.
    int shift = 16;
    if (larger < 32768)
        shift = 0;
    else if (larger < (1u << 20))
        shift = 5;
    else if (larger < (1u << 25))
        shift = 10;
    // The shift back is done in 64 bits because a large weight can push the result past 32. For x
    // = 6000, y = 4000, w = 64 the sum is 9000000 + 16000000 and the root 5000.
    const uint64_t root = isqrt64(weightedSquares(ax >> shift, ay >> shift, weight)) << shift;
    return root > UINT32_MAX ? UINT32_MAX : uint32_t(root);
}

int32_t mulDiv(int32_t a, int32_t b, int32_t c)
{
    if (c == 0)
        return -1;
    // |a * b| <= 2^62, so neither the product nor the division can overflow.
    const int64_t quotient = int64_t(a) * int64_t(b) / int64_t(c);
    // An oversized quotient wraps instead of saturating: 65536 * 65536 / 1 gives 0.
    return int32_t(uint32_t(uint64_t(quotient)));
}

}
