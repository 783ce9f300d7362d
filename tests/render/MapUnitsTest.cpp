/*
 * Checks the conversions between degrees, metres and integer map units, where half a turn is 2^30
 * units, together with longitude wrapping and the byte layout of colours. The expected values are
 * literals, so a change to rounding, saturation or a scale constant makes a test fail. No state is
 * shared between the tests.
 */
#include "render/view/MapUnits.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(MapUnitsTest, DegreeAndMetreConversionsRoundAsSpecified)
{
    EXPECT_EQ(degreesToMapUnits(180.0), 1073741824);
    EXPECT_EQ(degreesToMapUnits(-180.0), -1073741824);
    EXPECT_EQ(degreesToMapUnits(-0.5 / 5965232.355555556), 0);
    // Halves round upward for negatives too.
    EXPECT_EQ(degreesToMapUnits(-1.5 / 5965232.355555556), -1);
    EXPECT_EQ(degreesToMapUnits(85.0511287798066), maxMapLatitude);
    EXPECT_DOUBLE_EQ(mapUnitsToDegrees(1 << 29), 90.0);
    EXPECT_EQ(metresToMapUnits(0.0f), 0);
    // 1000 / 0.018661384 is 53586.6, which rounds to 53587.
    EXPECT_EQ(metresToMapUnits(1000.0f), 53587);
    EXPECT_FLOAT_EQ(metresPerMapUnit, 0.018661384f);
    EXPECT_FLOAT_EQ(feetPerMapUnit, 0.061225012f);
    EXPECT_FLOAT_EQ(nauticalMilesPerMapUnit, 1.0076341e-5f);
    EXPECT_FLOAT_EQ(milesPerMapUnit, 1.1595963e-5f);
}

TEST(MapUnitsTest, ConversionsSaturateOutsideTheRange)
{
    EXPECT_EQ(degreesToMapUnits(1e12), INT32_MAX);
    EXPECT_EQ(degreesToMapUnits(-1e12), INT32_MIN);
    EXPECT_EQ(degreesToMapUnits(0.0 / 0.0), 0);
    EXPECT_EQ(metresToMapUnits(1e30f), INT32_MAX);
}

// Wrapping adds or subtracts a full turn of 2^31 units, so 2^30 + 5 becomes -2^30 + 5 and
// INT32_MAX becomes -1. Both ends, 2^30 and -2^30, stay as they are.
TEST(MapUnitsTest, LongitudesWrapAtHalfATurn)
{
    struct Case {
        int64_t in;
        int32_t out;
    } cases[] = {
        {(1 << 30) + 5, -(1 << 30) + 5},
        {-(1 << 30) - 5, (1 << 30) - 5},
        {1 << 30, 1 << 30},
        {-(1 << 30), -(1 << 30)},
        {INT32_MAX, -1},
        {INT32_MIN, 0},
        {int64_t(1) << 31, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wrapLongitude(c.in), c.out) << c.in;
}

TEST(MapUnitsTest, ColoursAreStoredBlueFirst)
{
    EXPECT_EQ(Colour::red.value, 0xFFFF0000u);
    uint8_t bytes[4];
    // Copying the value out shows its order in memory; blue comes first and alpha last on a
    // little-endian machine.
    std::memcpy(bytes, &Colour::red.value, 4);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[2], 255);
    EXPECT_EQ(bytes[3], 255);
    EXPECT_EQ(namedMapColours[0].value, Colour::black.value);
    EXPECT_EQ(namedMapColours[10].value, Colour::azure.value);
    EXPECT_EQ(namedMapColours[17].value, Colour::darkMagenta.value);
    EXPECT_EQ(Colour::magentaAlt.value, Colour::magenta.value);
    for (const Colour& c : namedMapColours)
        EXPECT_EQ(c.value >> 24, 0xFFu);
}
