/*
 * Tests fast numeric helpers: floors, sine and cosine, arctangent, bit length, square roots,
 * hypotenuses and a multiply-then-divide. Tables pin down edge cases, and for many of the
 * functions a sweep or random run then compares results with the standard library or with exact
 * integer roots worked out here. The random generators have fixed seeds, so a failure can be
 * repeated. Equality checks mark results that must be exact, while the tolerances state how far an
 * approximation may stray.
 */
#include "os/core/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

// As a float this is about 3.1415927, slightly above the true value, so angles built from it are
// not exact either.
constexpr float pi = 3.14159265f;

TEST(FastMathTest, FloorToIntCases)
{
    // Negative fractions tell a floor from a plain cast, which would turn -0.25 into 0 instead of
    // -1. 8388607.5 is the largest float with a fraction, as from 2^23 on floats are whole
    // numbers, and 2147483520 is the largest float below 2^31.
    const struct {
        float value;
        int32_t floor;
    } cases[] = {
        {2.5f, 2},        {-2.5f, -3},          {-0.25f, -1},      {-2.0f, -2},
        {0.75f, 0},       {0.0f, 0},            {-0.0f, 0},        {1.0f, 1},
        {-1.0f, -1},      {1e-30f, 0},          {-1e-30f, -1},     {-1e-45f, -1},
        {8388607.5f, 8388607}, {-8388607.5f, -8388608}, {16777216.0f, 16777216},
        {2147483520.0f, 2147483520}, {-2147483648.0f, INT32_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os::floorToInt(c.value), c.floor) << c.value;
        EXPECT_EQ(os::floorToIntDouble(double(c.value)), c.floor) << c.value;
    }
}

TEST(FastMathTest, FloorToIntDoubleKeepsPrecisionFloatLoses)
{
    // As a float this value would round to 2^31 and leave the int32_t range.
    EXPECT_EQ(os::floorToIntDouble(2147483646.75), 2147483646);
    EXPECT_EQ(os::floorToIntDouble(-2147483647.5), -2147483648);
    EXPECT_EQ(os::floorToIntDouble(-1e-300), -1);
    EXPECT_EQ(os::floorToIntDouble(123456789.000001), 123456789);
    EXPECT_EQ(os::floorToIntDouble(-123456789.000001), -123456790);
}

TEST(FastMathTest, FloorToIntOutOfRangeSaturatesWithoutOverflow)
{
    // C++ leaves the cast of an out-of-range float to int32_t undefined, so these results need
    // explicit handling: the nearest limit for large values and infinities, 0 for NaN.
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(os::floorToInt(2147483648.0f), INT32_MAX);
    EXPECT_EQ(os::floorToInt(1e30f), INT32_MAX);
    EXPECT_EQ(os::floorToInt(-1e30f), INT32_MIN);
    EXPECT_EQ(os::floorToInt(inf), INT32_MAX);
    EXPECT_EQ(os::floorToInt(-inf), INT32_MIN);
    EXPECT_EQ(os::floorToInt(std::nanf("")), 0);
    EXPECT_EQ(os::floorToIntDouble(2147483648.0), INT32_MAX);
    EXPECT_EQ(os::floorToIntDouble(-2147483649.0), INT32_MIN);
    EXPECT_EQ(os::floorToIntDouble(std::nan("")), 0);
}

TEST(FastMathTest, FloorToIntMatchesFloorOverTheRange)
{
    std::mt19937 random(7);
    // The limits stay inside 2^31, about 2.147e9, so the casts of std::floor below are defined.
    std::uniform_real_distribution<double> spread(-2.1e9, 2.1e9);
    // The wide spread hardly ever lands near zero, so small values get their own range.
    std::uniform_real_distribution<double> near(-40.0, 40.0);
    for (int i = 0; i < 20000; ++i) {
        const double wide = spread(random);
        const double small = near(random);
        for (double value : {wide, small}) {
            const float f = float(value);
            if (std::fabs(f) < 2147483648.0f) {
                ASSERT_EQ(os::floorToInt(f), int32_t(std::floor(f))) << f;
            }
            ASSERT_EQ(os::floorToIntDouble(value), int32_t(std::floor(value))) << value;
        }
    }
}

TEST(FastMathTest, SinAndCosKnownValues)
{
    // Exact equality although pi / 6 is itself rounded: the small error in the angle must not show
    // in the result.
    EXPECT_EQ(os::fastSin(pi / 6), 0.5f);
    EXPECT_EQ(os::fastSin(-pi / 2), -1.0f);
    EXPECT_EQ(os::fastSin(0.0f), 0.0f);
    EXPECT_EQ(os::fastCos(0.0f), 1.0f);
    EXPECT_EQ(os::fastCos(pi), -1.0f);
    EXPECT_EQ(os::fastCos(-pi), -1.0f);
    EXPECT_EQ(os::fastSin(3 * pi / 2), -1.0f);
    // 7 lies beyond a full turn of about 6.283. Here the result must agree with the library to 4
    // units in the last place, far closer than the sweep below asks within the turn.
    EXPECT_FLOAT_EQ(os::fastSin(7.0f), float(std::sin(7.0)));
    EXPECT_FLOAT_EQ(os::fastCos(-7.0f), float(std::cos(-7.0)));
    EXPECT_FLOAT_EQ(os::fastSin(1000.0f), float(std::sin(1000.0)));
    EXPECT_TRUE(std::isnan(os::fastSin(std::nanf(""))));
    EXPECT_TRUE(std::isnan(os::fastCos(std::numeric_limits<float>::infinity())));
}

TEST(FastMathTest, SinAndCosExactAtWholeDegreesAndCloseBetween)
{
    for (int degrees = -360; degrees <= 360; ++degrees) {
        const double radians = degrees * 3.14159265358979 / 180.0;
        EXPECT_NEAR(os::fastSin(float(radians)), std::sin(radians), 1e-6) << degrees;
        EXPECT_NEAR(os::fastCos(float(radians)), std::cos(radians), 1e-6) << degrees;
    }
    // About 25 samples per degree. The tolerance is just over half a degree in radians, 0.00873,
    // which is the most a sine can change when its angle moves to the nearest whole degree.
    for (double x = -6.283; x <= 6.283; x += 0.0007) {
        ASSERT_NEAR(os::fastSin(float(x)), std::sin(x), 0.0088) << x;
        ASSERT_NEAR(os::fastCos(float(x)), std::cos(x), 0.0088) << x;
    }
}

TEST(FastMathTest, Atan2KnownValues)
{
    // The y coordinate comes first, as in std::atan2. The negative x axis gives plus pi, and the
    // origin gives 0.
    const struct {
        int32_t y, x;
        float angle;
    } cases[] = {
        {1, 1, 0.785398185f},  {0, -5, 3.1415927f},   {-3, 0, -1.5707964f}, {1, -1, 2.3561945f},
        {0, 0, 0.0f},          {0, 7, 0.0f},          {4, 0, 1.5707964f},   {-1, -1, -2.3561945f},
        {-1, 1, -0.785398185f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(os::fastAtan2(c.y, c.x), c.angle, 1e-6) << c.y << "," << c.x;
}

TEST(FastMathTest, Atan2StaysWithinItsErrorBound)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> small(-300, 300);
    for (int i = 0; i < 20000; ++i) {
        // Odd rounds use the full int32_t range. Even rounds stay small, where zeros and equal
        // coordinates turn up more often.
        const int32_t y = i % 2 ? any(random) : small(random);
        const int32_t x = i % 2 ? any(random) : small(random);
        const float a = os::fastAtan2(y, x);
        ASSERT_LE(std::fabs(a), 3.1415927f);
        ASSERT_NEAR(a, std::atan2(double(y), double(x)), 0.0051) << y << "," << x;
    }
    // INT32_MIN has no positive counterpart in int32_t, so a plain negation inside the function
    // would overflow.
    EXPECT_NEAR(os::fastAtan2(INT32_MIN, INT32_MIN), -2.3561945f, 1e-6);
}

TEST(FastMathTest, HighestBitIsTheBitLength)
{
    EXPECT_EQ(os::highestBit(0), 0u);
    EXPECT_EQ(os::highestBit(1), 1u);
    EXPECT_EQ(os::highestBit(0x80000000u), 32u);
    EXPECT_EQ(os::highestBit(0xFFFFFFFFu), 32u);
    for (uint32_t bit = 0; bit < 32; ++bit) {
        const uint32_t power = 1u << bit;
        EXPECT_EQ(os::highestBit(power), bit + 1) << power;
        // Fills in every bit below the power: for bit 3, 8 | 7 is 15, still 4 bits long, while 7
        // alone has 3.
        EXPECT_EQ(os::highestBit(power | (power - 1)), bit + 1) << power;
        if (bit > 0) {
            EXPECT_EQ(os::highestBit(power - 1), bit) << power;
        }
    }
}

uint64_t exactFloorRoot(uint64_t value)
{
    // Only an estimate, because a double holds 53 significant bits of a 64-bit value. The integer
    // loops then step it down or up.
    uint64_t root = uint64_t(std::sqrt(double(value)));
    while (root * root > value)
        --root;
    // The bound rejects a root of 2^32, whose square wraps to 0 in 64 bits and would pass the
    // first test.
    while ((root + 1) * (root + 1) <= value && root + 1 < (uint64_t(1) << 32))
        ++root;
    return root;
}

// Nearest integer to the root: r + 1 exactly when value > r^2 + r.
uint64_t exactRoundedRoot(uint64_t value)
{
    const uint64_t root = exactFloorRoot(value);
    // The midpoint squared is r^2 + r + 0.25, so a remainder above r is nearer to r + 1. For 12
    // the remainder is 12 - 9 = 3, which keeps 3; for 13 it is 4, which gives 4.
    return value - root * root > root ? root + 1 : root;
}

TEST(FastMathTest, SquareRootCases)
{
    EXPECT_EQ(os::isqrt(15), 3u);
    EXPECT_EQ(os::isqrt(16), 4u);
    EXPECT_EQ(os::isqrt(17), 4u);
    EXPECT_EQ(os::isqrt(0xFFFFFFFFu), 65535u);
    EXPECT_EQ(os::isqrtRound(12), 3u);
    EXPECT_EQ(os::isqrtRound(13), 4u);
    EXPECT_EQ(os::isqrtRound(0xFFFFFFFFu), 65536u);
    // isqrt64 rounds to the nearest integer, unlike isqrt, which rounds down. Here that gives
    // 2^32, one more than a uint32_t can hold.
    EXPECT_EQ(os::isqrt64(0xFFFFFFFFFFFFFFFFull), 1ull << 32);
    EXPECT_EQ(os::isqrt64(1ull << 62), 1ull << 31);
    EXPECT_EQ(os::isqrt64(13), 4u);
}

TEST(FastMathTest, SquareRootsMatchExactRootsAroundEverySquare)
{
    for (uint32_t value = 0; value < 70000; ++value) {
        ASSERT_EQ(os::isqrt(value), exactFloorRoot(value)) << value;
        ASSERT_EQ(os::isqrtRound(value), exactRoundedRoot(value)) << value;
    }
    for (uint64_t root = 1; root <= 65535; root += 7) {
        // One below the square, the square, the last value that rounds down and the first that
        // rounds up. Even for root 65535 the largest, 4294901761, fits in 32 bits, so the casts
        // lose nothing.
        for (uint64_t value : {root * root - 1, root * root, root * root + root, root * root + root + 1}) {
            ASSERT_EQ(os::isqrt(uint32_t(value)), exactFloorRoot(value)) << value;
            ASSERT_EQ(os::isqrtRound(uint32_t(value)), exactRoundedRoot(value)) << value;
        }
    }
    std::mt19937_64 random(3);
    for (int i = 0; i < 20000; ++i) {
        // Shifts of 0 to 39 spread the values over many magnitudes, from 64 bits down to 25 or
        // fewer.
        const uint64_t value = random() >> (i % 40);
        ASSERT_EQ(os::isqrt64(value), exactRoundedRoot(value)) << value;
    }
    for (uint64_t root : {uint64_t(65536), uint64_t(123456789), uint64_t(0xFFFFFFFF)}) {
        for (uint64_t value : {root * root - 1, root * root, root * root + root, root * root + root + 1})
            ASSERT_EQ(os::isqrt64(value), exactRoundedRoot(value)) << value;
    }
}

// Up to 46340 the sum of both squares fits in 32 bits: 2 * 46340^2 is 4294791200, while 46341
// would give 4294976562, past 2^32.
TEST(FastMathTest, HypotCases)
{
    EXPECT_EQ(os::hypot(3, 4), 5u);
    EXPECT_EQ(os::hypot(-3, -4), 5u);
    EXPECT_EQ(os::hypot(0, 0), 0u);
    // The largest coordinates of the direct path: still exact.
    EXPECT_EQ(os::hypot(46340, 46340), 65535u);
    EXPECT_EQ(os::hypot(100000, 0), 100000u);
    EXPECT_EQ(os::hypot(0, -100000), 100000u);
    // The result is 2^31, which fits only because the return value is unsigned.
    EXPECT_EQ(os::hypot(INT32_MIN, 0), 2147483648u);
}

TEST(FastMathTest, HypotOfLargeCoordinatesStaysWithinTheShiftError)
{
    std::mt19937 random(5);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    for (int i = 0; i < 20000; ++i) {
        // The two shift cycles have different lengths, 31 and 17, so large and small coordinates
        // meet in many combinations.
        const int32_t x = any(random) >> (i % 31);
        const int32_t y = any(random) >> (i % 17);
        const double exact = std::sqrt(double(x) * x + double(y) * y);
        // Widened to 64 bits first, since the magnitude of INT32_MIN does not fit in int32_t. For
        // x = 100000 and y = 0 the bound below is 8: 100000 >> 15 is 3, its bit length is 2, and 2
        // * 2^2 = 8.
        const uint32_t ax = uint32_t(std::llabs(x)), ay = uint32_t(std::llabs(y));
        // Both coordinates lose less than 2^s each, and the root is rounded to 2^s.
        const double bound = ax <= 46340 && ay <= 46340 ? 0.5 : 2.0 * double(1u << os::highestBit((ax | ay) >> 15));
        ASSERT_NEAR(double(os::hypot(x, y)), exact, bound) << x << "," << y;
    }
    EXPECT_NEAR(double(os::hypot(INT32_MIN, INT32_MIN)), 3037000499.97, 131072.0);
}

TEST(FastMathTest, WeightedHypot)
{
    // Weight 256 is 1: the plain hypotenuse.
    EXPECT_EQ(os::weightedHypot(3, 4, 256), 5u);
    EXPECT_EQ(os::weightedHypot(3000, 4000, 256), 5000u);
    // Weight 64 is a quarter: sqrt(400^2 / 4) = 200.
    EXPECT_EQ(os::weightedHypot(400, 0, 64), 200u);
    EXPECT_EQ(os::weightedHypot(-400, 0, 64), 200u);
    // The weight scales the square of x alone, so weight 0 leaves just y.
    EXPECT_EQ(os::weightedHypot(0, 300, 0), 300u);
    // Each range of the coordinates uses its own shift.
    const struct {
        int32_t x, y, w;
        double tolerance;
    } cases[] = {
        {30000, 20000, 128, 1.0},   {500000, 0, 256, 32.0},   {-900000, 400000, 200, 32.0},
        {30000000, 1000, 256, 1024.0}, {2000000000, -2000000000, 256, 65536.0}, {INT32_MIN, INT32_MIN, 128, 65536.0},
    };
    for (const auto& c : cases) {
        // The reference is sqrt(x^2 * w / 256 + y^2) in doubles. The permitted error grows with
        // the coordinates.
        const double exact = std::sqrt(double(c.x) * c.x * c.w / 256.0 + double(c.y) * c.y);
        EXPECT_NEAR(double(os::weightedHypot(c.x, c.y, c.w)), exact, c.tolerance) << c.x << "," << c.y;
    }
}

TEST(FastMathTest, WeightedHypotOfBadWeightsIsBounded)
{
    // A negative weight counts as 0; a huge one saturates instead of wrapping.
    EXPECT_EQ(os::weightedHypot(1000, 7, -256), 7u);
    EXPECT_EQ(os::weightedHypot(INT32_MAX, 0, INT32_MAX), UINT32_MAX);
    // Weights above 256 are valid: 1024 / 256 is 4, whose root doubles x.
    EXPECT_NEAR(double(os::weightedHypot(40000, 0, 1024)), 80000.0, 64.0);
}

TEST(FastMathTest, MulDivCases)
{
    // The product needs 64 bits: 100000 * 100000 is 10^10 before the division by 1000 brings it
    // back to 10^7. The quotient is cut toward zero, so -7 / 2 gives -3, and a zero divisor gives
    // -1 whatever the product is.
    const struct {
        int32_t a, b, c, result;
    } cases[] = {
        {100000, 100000, 1000, 10000000},
        {1, 2, 0, -1},
        {-7, 1, 2, -3},
        {7, -1, 2, -3},
        {-7, -1, 2, 3},
        {INT32_MIN, -1, 1, INT32_MIN},          // 2^31 cut to the low 32 bits
        {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
        {INT32_MIN, 1, -1, INT32_MIN},
        {0, 5, 0, -1},
        {123456, 654321, 1, int32_t(uint32_t(uint64_t(123456) * 654321))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(os::mulDiv(c.a, c.b, c.c), c.result) << c.a << "*" << c.b << "/" << c.c;
}

}
