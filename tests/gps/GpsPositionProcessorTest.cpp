#include "gps/GpsPositionProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

GpsFix fixAt(int32_t second, int32_t millisecond, uint32_t flags)
{
    GpsFix fix(flags | GpsFix::TimeValid);
    fix.time = os::DateTime(2024, 5, 1, 12, 0, second, millisecond, true);
    fix.latitude = 52.5f;
    fix.longitude = 13.4f;
    return fix;
}

GpsFix movingFix(int32_t second, float kmh, float course)
{
    GpsFix fix = fixAt(second, 0, GpsFix::PositionValid | GpsFix::SpeedValid | GpsFix::CourseValid);
    fix.speed = kmh;
    fix.course = course;
    return fix;
}

}

TEST(GpsPositionProcessorTest, SpeedAveragesSkipSlowFixesAndWalkTheLastFive)
{
    GpsPositionProcessor processor;
    processor.positionChanged(movingFix(0, 1.9f, 0));
    EXPECT_EQ(processor.speedCount, 0u);
    EXPECT_EQ(processor.speedAverage5, 0.0f);
    processor.positionChanged(movingFix(1, 10.0f, 0));
    processor.positionChanged(movingFix(2, 20.0f, 0));
    EXPECT_FLOAT_EQ(processor.speedAverage3, 15.0f);
    EXPECT_FLOAT_EQ(processor.speedAverage5, 15.0f);
    for (int i = 3; i < 7; ++i)
        processor.positionChanged(movingFix(i, 30.0f + 10.0f * float(i - 3), 0));
    // Speeds 10 20 30 40 50 60: the last three 40 50 60, the last five 20..60.
    EXPECT_FLOAT_EQ(processor.speedAverage3, 50.0f);
    EXPECT_FLOAT_EQ(processor.speedAverage5, 40.0f);
    EXPECT_FLOAT_EQ(processor.speedAverageAll, 35.0f);
    processor.positionChanged(movingFix(7, 1.9f, 0));
    EXPECT_FLOAT_EQ(processor.speedAverage5, 40.0f);
    for (int i = 0; i < 150; ++i)
        processor.positionChanged(movingFix(8 + i, 100.0f, 0));
    EXPECT_EQ(processor.speedCount, 100u);
    EXPECT_FLOAT_EQ(processor.speedAverageAll, 100.0f);
}

TEST(GpsPositionProcessorTest, CourseSmoothingWrapsAtNorthAndReusesTheFirstSlot)
{
    GpsPositionProcessor processor;
    processor.positionChanged(movingFix(0, 50.0f, 350.0f));
    processor.positionChanged(movingFix(1, 50.0f, 10.0f));
    EXPECT_NEAR(processor.smoothedCourse, 0.0f, 1e-4f);
    GpsPositionProcessor ring;
    const float sequence[] = {90, 90, 90, 90, 90, 270};
    for (int i = 0; i < 6; ++i)
        ring.positionChanged(movingFix(i, 50.0f, sequence[i]));
    EXPECT_EQ(ring.courseCount, 5u);
    EXPECT_EQ(ring.courseWriteIndex, 1u);
    EXPECT_EQ(ring.courses[1], 270.0f);
    // Four courses of 90 against 270: each differs by 180, which counts as +180.
    EXPECT_NEAR(ring.smoothedCourse, std::fmod(270.0f + 4 * 180.0f / 5, 360.0f), 1e-3f);
    ring.positionChanged(movingFix(6, 50.0f, NAN));
    EXPECT_TRUE(std::isfinite(ring.smoothedCourse));
}

TEST(GpsPositionProcessorTest, VerticalSpeedFromMillisecondsAndEqualTimesIgnored)
{
    GpsPositionProcessor processor;
    const uint32_t withAltitude = GpsFix::PositionValid | GpsFix::AltitudeValid;
    GpsFix first = fixAt(0, 0, withAltitude);
    first.altitude = 100.0f;
    processor.positionChanged(first);
    GpsFix second = fixAt(0, 100, withAltitude);
    second.altitude = 101.0f;
    processor.positionChanged(second);
    ASSERT_TRUE(processor.lastFix.fix.has(GpsFix::VerticalSpeedValid));
    EXPECT_NEAR(processor.lastFix.fix.verticalSpeed, 10.0f, 1e-3f);

    GpsFix same = fixAt(0, 100, withAltitude | GpsFix::SpeedValid);
    same.altitude = 500.0f;
    same.speed = 80.0f;
    processor.positionChanged(same);
    EXPECT_EQ(processor.lastFix.fix.altitude, 101.0f);
    EXPECT_EQ(processor.speedCount, 1u);

    GpsFix backwards = fixAt(0, 50, withAltitude);
    backwards.altitude = 90.0f;
    processor.positionChanged(backwards);
    EXPECT_EQ(processor.lastFix.fix.altitude, 101.0f);
}

TEST(GpsPositionProcessorTest, PositionStateFollowsAppearanceAndLossOfThePosition)
{
    GpsPositionProcessor processor;
    EXPECT_EQ(processor.positionState, GpsPositionProcessor::noPosition);
    processor.positionChanged(movingFix(0, 50.0f, 10.0f));
    EXPECT_EQ(processor.positionState, GpsPositionProcessor::positionAppeared);
    processor.positionChanged(movingFix(1, 60.0f, 20.0f));
    EXPECT_EQ(processor.positionState, GpsPositionProcessor::positionContinues);
    processor.positionChanged(GpsFix(GpsFix::NoPosition));
    EXPECT_EQ(processor.positionState, GpsPositionProcessor::noPosition);
    EXPECT_EQ(processor.speedCount, 0u);
    EXPECT_EQ(processor.speedAverage5, 0.0f);
    EXPECT_EQ(processor.courseCount, 0u);
    EXPECT_FALSE(processor.lastFix.fix.has(GpsFix::PositionValid));
    EXPECT_TRUE(processor.lastFix.fix.has(GpsFix::QualityValid));
    EXPECT_EQ(processor.lastFix.fix.quality, 0u);
}
