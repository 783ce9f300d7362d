/*
 * Checks the integer trigonometry and the bearing, distance and turn functions used on map
 * coordinates. Angles are 32-bit integers with 1 << 30 for 180 degrees, and sines and cosines are
 * scaled by 32768. Bearings are 0 along positive y and grow towards positive x. The functions need
 * no setup, and the expected values come from exact angles, the library's sine and cosine, or
 * known lengths on the Earth.
 */
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapUnits.h"

#include <gtest/gtest.h>

#include <cmath>

using gfx::Point;

TEST(GroundGeometryTest, SineAndCosineHitTheExactQuarterTurns)
{
    EXPECT_EQ(cosMapLatitude(0), 32768);
    EXPECT_EQ(cosMapLatitude(1 << 29), 0);
    EXPECT_EQ(cosMapLatitude(-(1 << 29)), 0);
    EXPECT_EQ(cosMapLatitude(1 << 30), -32768);
    // This is 45 degrees: 32768 * 0.70711 is about 23170.5, which comes out as 23170.
    EXPECT_EQ(cosMapLatitude(1 << 28), 23170);
    // One unit past 255 steps of 1 << 21 is about 89.65 degrees, yet the result is already the
    // full 32768 of a quarter turn.
    EXPECT_EQ(sineOfAngle(255 * (1 << 21) + 1), 32768);
    EXPECT_EQ(sineOfAngle(-(1 << 21)), -201);
    EXPECT_EQ(sinMapAngle(1 << 29), 32768);
    EXPECT_EQ(sinMapAngle(-(1 << 30)), 0);
    int32_t s = 0, c = 0;
    sinCosMapAngle(1 << 29, s, c);
    EXPECT_EQ(s, 32768);
    EXPECT_EQ(c, 0);
    sinCosMapAngle(-(1 << 30), s, c);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(c, -32768);
    // The square is not scaled back: 23170 * 23170 is 536848900, about half of 1 << 30.
    EXPECT_EQ(cosMapLatitudeSquared(1 << 28), 23170 * 23170);
}

TEST(GroundGeometryTest, TableSineStaysNearTheLibrarySine)
{
    // A step of 1 << 19 is about 0.09 degrees. The last addition ends just above 1 << 30, so the
    // counter cannot overflow.
    for (int32_t a = -(1 << 30); a <= (1 << 30); a += 1 << 19) {
        double expected = 32768.0 * std::sin(a * M_PI / 1073741824.0);
        EXPECT_NEAR(sinMapAngle(a), expected, 2.0) << a;
    }
}

TEST(GroundGeometryTest, BearingsOnTheAxesAndBetween)
{
    EXPECT_EQ(bearingAngle(0, -5), 1 << 30);
    EXPECT_EQ(bearingAngle(-5, 0), -(1 << 29));
    EXPECT_EQ(bearingAngle(5, 0), 1 << 29);
    EXPECT_EQ(bearingAngle(0, 7), 0);
    EXPECT_NEAR(bearingAngle(1, 1), 1 << 28, 20000);
    EXPECT_EQ(approxBearingAngle(1, 1), 1 << 28);
    // Everywhere within about 0.01 degrees after the correction step.
    for (double deg = -179.5; deg < 180.0; deg += 7.3) {
        int32_t x = int32_t(std::lround(100000 * std::sin(deg * M_PI / 180)));
        int32_t y = int32_t(std::lround(100000 * std::cos(deg * M_PI / 180)));
        double got = bearingAngle(x, y) * 180.0 / 1073741824.0;
        EXPECT_NEAR(got, deg, 0.02) << deg;
        double rough = approxBearingAngle(x, y) * 180.0 / 1073741824.0;
        EXPECT_NEAR(rough, deg, 4.2) << deg;
    }
    // Extreme vectors keep their direction.
    EXPECT_NEAR(bearingAngle(INT32_MAX, INT32_MIN) * 180.0 / 1073741824.0, 135.0, 0.02);
}

TEST(GroundGeometryTest, MapBearingsAndTurns)
{
    Point a{0, 0};
    // West comes back as 270 and not as -90; two equal points have no direction and give 0.
    EXPECT_NEAR(mapBearingDegrees(a, {-1000, 0}), 270.0f, 0.01f);
    EXPECT_NEAR(mapBearingDegrees(a, {0, 1000}), 0.0f, 0.01f);
    EXPECT_NEAR(mapBearingDegrees(a, {0, -1000}), 180.0f, 0.01f);
    EXPECT_EQ(mapBearingDegrees(a, a), 0.0f);
    // Heading 350 then heading 10: +20.
    Point b{0, 100000};
    // With from at (17365, 1519) and to at (17365, 198481), the path comes in at 350 and leaves at
    // 10, so the plain difference of -340 has to wrap to 20.
    Point from{int32_t(std::lround(100000 * std::sin(10 * M_PI / 180))),
               100000 - int32_t(std::lround(100000 * std::cos(10 * M_PI / 180)))};
    Point to{int32_t(std::lround(100000 * std::sin(10 * M_PI / 180))),
             100000 + int32_t(std::lround(100000 * std::cos(10 * M_PI / 180)))};
    EXPECT_NEAR(turnAngleDegrees(from, b, to), 20.0f, 0.05f);
    EXPECT_TRUE(isSharpTurnAngle(-141.0f));
    EXPECT_FALSE(isSharpTurnAngle(140.0f));
    // The spherical branch for long east-west legs: due east along the equator is 90.
    EXPECT_NEAR(mapBearingDegrees({0, 0}, {degreesToMapUnits(10.0), 0}), 90.0f, 0.05f);
}

TEST(GroundGeometryTest, DistancesInMetres)
{
    EXPECT_FLOAT_EQ(mapDistanceMetres({0, 0}, {0, 1}), metresPerMapUnit);
    EXPECT_NEAR(mapDistanceMetres({0, 0}, {0, 53587}), 1000.0f, 0.5f);
    // At 60 degrees a longitude step is half as long; both branches of the weighted form.
    int32_t lat = degreesToMapUnits(60.0);
    int32_t c = cosMapLatitude(lat);
    for (int32_t dx : {256, 257, 100000}) {
        float d = groundDistanceMetres({0, lat}, {dx, lat}, c);
        EXPECT_NEAR(d, dx * metresPerMapUnit * 0.5f, dx * metresPerMapUnit * 0.01f) << dx;
    }
    // One degree on a sphere of radius 6378137 m is 111319.49 m. On the Earth's ellipsoid a degree
    // of meridian near the equator is some 750 m shorter, so the 5 m tolerance also shows that the
    // ellipsoid call steps along the equator.
    EXPECT_NEAR(degreesDistanceMetres(0, 0, 0, 1), 111319.49f, 0.1f);
    EXPECT_NEAR(ellipsoidDistanceMetres(0, 0, 1, 0), 111319.49f, 5.0f);
    EXPECT_EQ(greatCircleDistance({5, 5}, {5, 5}), 0.0f);
    // Points at the ends of the range neither trap nor go negative.
    EXPECT_GT(groundDistanceMetres({INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, 32768), 0.0f);
    EXPECT_EQ(percentShortfall(0.0f, 5.0f), 0.0f);
    // (200 - 150) / 200 is 25 percent; a first value of 0 gives 0 instead of a division by it.
    EXPECT_FLOAT_EQ(percentShortfall(200.0f, 150.0f), 25.0f);
}

TEST(GroundGeometryTest, TurnClassesAndTheirDirectionBits)
{
    // With both flags 0, up to 5 degrees counts as straight on, and 6 already gives class 2, or 1
    // to the left. With both flags 1, 59 is still straight and 60 jumps to class 4. Positive
    // angles give the even classes up to 150 degrees, but beyond that the parity swaps: 151 gives
    // 9 and -151 gives 10.
    struct Case {
        int32_t flag1, flag2, degrees, expected;
    } cases[] = {
        {0, 0, 150, 6}, {0, 0, 151, 9},   {1, 1, 59, 0},  {1, 1, -59, 0}, {1, 1, 60, 4},   {0, 0, -5, 0},
        {0, 0, -6, 1},  {0, 0, 6, 2},     {0, 0, 46, 4},  {0, 0, -46, 3}, {0, 0, -111, 5}, {0, 0, -151, 10},
        {1, 0, 30, 2},  {0, 0, 180, 9},   {0, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(turnClass(c.flag1, c.flag2, c.degrees), c.expected) << c.degrees;
    // The class is the index. Several classes share a bit (3 and 5 give 32, 4 and 6 give 2), so a
    // class cannot be recovered from its bit.
    const int32_t bits[] = {8, 16, 4, 32, 2, 32, 2, 8, 8, 1, 64};
    for (int32_t k = 0; k <= 10; ++k)
        EXPECT_EQ(turnClassDirectionBit(k), bits[k]) << k;
    EXPECT_EQ(turnClassDirectionBit(11), 0);
    EXPECT_EQ(turnClassDirectionBit(-1), 0);
}
