/*
 * Feeds hand-made fixes to GpsPositionProcessor and checks what it derives: averaged speed,
 * smoothed course, vertical speed, altitude above the geoid, position state and corrected time.
 * positionChanged() is the way in, and its results depend on the fixes before, so the order of
 * calls within a test matters. The first tests run a bare processor; most later ones use a Rig,
 * which supplies options, tick count and system time and records the hook calls.
 */
#include "gps/GpsPositionProcessor.h"

#include "gps/GeoidGrid.h"
#include "gps/GpsPositionHooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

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
    // 1.9 lies below the lowest speed that counts, so it enters no average, and an average over no
    // speeds is 0.
    processor.positionChanged(movingFix(0, 1.9f, 0));
    EXPECT_EQ(processor.speedCount, 0u);
    EXPECT_EQ(processor.speedAverage5, 0.0f);
    processor.positionChanged(movingFix(1, 10.0f, 0));
    processor.positionChanged(movingFix(2, 20.0f, 0));
    // With fewer than three speeds stored, the mean covers those there are: (10 + 20) / 2 = 15.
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
    // The store holds 100 speeds, so 150 more push out the six old ones and the overall average
    // becomes 100.
    for (int i = 0; i < 150; ++i)
        processor.positionChanged(movingFix(8 + i, 100.0f, 0));
    EXPECT_EQ(processor.speedCount, 100u);
    EXPECT_FLOAT_EQ(processor.speedAverageAll, 100.0f);
}

TEST(GpsPositionProcessorTest, CourseSmoothingWrapsAtNorthAndReusesTheFirstSlot)
{
    GpsPositionProcessor processor;
    // A plain mean of 350 and 10 would be 180, the opposite direction. Seen from the newest
    // course, 10, the other is 20 to the left; half of that is 10, which gives 0.
    processor.positionChanged(movingFix(0, 50.0f, 350.0f));
    processor.positionChanged(movingFix(1, 50.0f, 10.0f));
    EXPECT_NEAR(processor.smoothedCourse, 0.0f, 1e-4f);
    GpsPositionProcessor ring;
    // The expected course is 270 + 4 * 180 / 5 = 414, which wraps to 54.
    const float sequence[] = {90, 90, 90, 90, 90, 270};
    for (int i = 0; i < 6; ++i)
        ring.positionChanged(movingFix(i, 50.0f, sequence[i]));
    // Five courses are kept, so the sixth replaces an old one. The write index names the slot just
    // filled, not the next: it is 1, and slot 1 holds 270.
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
    // 1 m in 100 ms is 10 m/s; times compared in whole seconds would show no difference here.
    GpsFix second = fixAt(0, 100, withAltitude);
    second.altitude = 101.0f;
    processor.positionChanged(second);
    ASSERT_TRUE(processor.lastFix.fix.has(GpsFix::VerticalSpeedValid));
    EXPECT_NEAR(processor.lastFix.fix.verticalSpeed, 10.0f, 1e-3f);

    // With the same time as the fix before, its altitude of 500 is not taken over. Its speed still
    // counts: the two earlier fixes had no SpeedValid, so the one stored speed is this 80.
    GpsFix same = fixAt(0, 100, withAltitude | GpsFix::SpeedValid);
    same.altitude = 500.0f;
    same.speed = 80.0f;
    processor.positionChanged(same);
    // The stored altitudes are above the built-in geoid.
    const float geoid = geoidHeight(52.5f, 13.4f);
    EXPECT_EQ(processor.lastFix.fix.altitude, 101.0f - geoid);
    EXPECT_EQ(processor.speedCount, 1u);

    // A fix running backwards is taken in without a vertical speed.
    GpsFix backwards = fixAt(0, 50, withAltitude);
    backwards.altitude = 90.0f;
    processor.positionChanged(backwards);
    EXPECT_EQ(processor.lastFix.fix.altitude, 90.0f - geoid);
    EXPECT_FALSE(processor.lastFix.fix.has(GpsFix::VerticalSpeedValid));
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
    // Losing the position empties the speeds and courses, so values from before the gap do not mix
    // with those after it.
    EXPECT_EQ(processor.speedCount, 0u);
    EXPECT_EQ(processor.speedAverage5, 0.0f);
    EXPECT_EQ(processor.courseCount, 0u);
    EXPECT_FALSE(processor.lastFix.fix.has(GpsFix::PositionValid));
    EXPECT_TRUE(processor.lastFix.fix.has(GpsFix::QualityValid));
    EXPECT_EQ(processor.lastFix.fix.quality, 0u);
}

namespace positionprocessorhooks {

// Records what the processor tells the layers above it.
struct RecordingHooks : GpsPositionHooks {
    // Each hook adds one letter, so a single string shows which hooks ran and in what order.
    void refreshMapScreen() override { events += 'r'; }
    void positionLost() override { events += 'l'; }
    void positionMovedForTimeZone(float, float) override { events += 'z'; }
    float geoidHeight(float, float) override { return 47.5f; }
    // Keeps the requested time even when it refuses; the result tells the processor whether the
    // clock was set.
    bool setSystemClock(const os::DateTime& utc) override
    {
        events += 'c';
        clockSetTo = utc;
        return clockAccepts;
    }
    void fixProcessed(const TimedGpsFix&) override { events += 'f'; }

    std::string events;
    bool clockAccepts = false;
    os::DateTime clockSetTo;
};

struct Rig {
    // The lambdas read the members at each call, so a test can change tick after construction.
    // They need this->options because plain options would name the constructor's parameter.
    explicit Rig(GpsPositionProcessor::Options options = {})
        : options(options)
        , processor([this] { return this->options; }, [this] { return tick; }, [this] { return now; })
    {
        processor.setHooks(&hooks);
    }
    GpsPositionProcessor::Options options;
    uint32_t tick = 5000;
    os::DateTime now = os::DateTime(2026, 12, 10, 12, 0, 0, 0, true);
    RecordingHooks hooks;
    // Declared last, so it is built after the members its callbacks read and destroyed before
    // them.
    GpsPositionProcessor processor;
};

GpsFix receiverFix(float latitude, float longitude, const os::DateTime& time, uint32_t satellites = 6)
{
    GpsFix fix(GpsFix::PositionValid | GpsFix::TimeValid | GpsFix::SatellitesValid | GpsFix::AltitudeValid);
    fix.latitude = latitude;
    fix.longitude = longitude;
    fix.time = time;
    fix.altitude = 100.0f;
    fix.satellitesUsed = satellites;
    return fix;
}

}  // namespace positionprocessorhooks

using namespace positionprocessorhooks;

TEST(GpsPositionProcessorTest, EpochFixupMovesOnlyTimesBeforeTheReleaseForward)
{
    const int64_t period = GpsPositionProcessor::gpsWeekRollover;
    const int64_t origin = GpsPositionProcessor::gpsTimeOrigin;
    GpsPositionProcessor::Options on;
    on.fixupClock = true;
    // The epoch is the least number of periods added to a time before the release; more follow
    // until the release is reached. With 1 asked, a time two periods back moves by two; with 4
    // asked, the 1980 time moves by four although three would do.
    struct Case {
        const char* name;
        int64_t seconds;
        bool fixup;
        int32_t epoch;
        int64_t expected;
    } cases[] = {
        // The receiver reports 1999-08-22 minus 1024 weeks plus n seconds.
        // 1980 plus n seconds: three periods reach the release (2038).
        {"1999-08-22 less 1024 weeks", origin + 1000, true, 1, origin + 1000 + 3 * period},
        {"one period back", 1796083200 + 3600 - period, true, 1, 1796083200 + 3600},
        {"two periods back", 1796083200 + 60 - 2 * period, true, 1, 1796083200 + 60},
        {"today stays", 1796083200 + 86400 * 9, true, 1, 1796083200 + 86400 * 9},
        {"future stays", 1796083200 + 5 * period, true, 1, 1796083200 + 5 * period},
        {"fix-up off", origin + 1000, false, 1, origin + 1000},
        {"epoch 4 asked", origin + 1000, true, 4, origin + 1000 + 4 * period},
        {"epoch 1 asked, today stays", 1796083200 + 10, true, 1, 1796083200 + 10},
        {"epoch 0 never moves back", 1796083200 + 10, true, 0, 1796083200 + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GpsPositionProcessor::Options options = clampedProcessorOptions(c.fixup, 1500, false, c.epoch);
        const os::DateTime moved = GpsPositionProcessor::fixEpoch(os::DateTime(c.seconds), options);
        EXPECT_EQ(moved.fieldsToTimeT(), c.expected);
    }
    // Settings out of range are clamped.
    EXPECT_EQ(clampedProcessorOptions(true, -1, false, 1000).gpsEpoch, 8);
    EXPECT_EQ(clampedProcessorOptions(true, -1, false, -7).gpsEpoch, 0);
    EXPECT_EQ(clampedProcessorOptions(true, -1, false, 1).fixupClockThreshold, 0);
    (void)on;
}

TEST(GpsPositionProcessorTest, EpochFixedTimeReachesLastFixAndTheClock)
{
    GpsPositionProcessor::Options options;
    options.fixupClock = true;
    Rig rig(options);
    const os::DateTime rolled(int64_t(GpsPositionProcessor::releaseDate) + 600 - GpsPositionProcessor::gpsWeekRollover);
    rig.processor.positionChanged(receiverFix(52, 13, rolled));
    // The first fix only serves as the predecessor that the clock check needs, hence 601 and not
    // 600 in the checks.
    rig.processor.positionChanged(receiverFix(52, 13.001f, rolled.addSeconds(1)));
    EXPECT_EQ(rig.processor.lastFix.fix.time.fieldsToTimeT(), GpsPositionProcessor::releaseDate + 601);
    // The system clock is refused: the drift is measured (system minus GPS).
    EXPECT_EQ(rig.hooks.clockSetTo.fieldsToTimeT(), GpsPositionProcessor::releaseDate + 601);
    // The drift is an int32_t in milliseconds, which spans about 24 days, so the rig's time has to
    // stay that close to releaseDate.
    EXPECT_EQ(rig.processor.clockDrift(), int32_t(rig.now.fieldsToTimeT() - (GpsPositionProcessor::releaseDate + 601)) * 1000);
    EXPECT_EQ(rig.processor.clockFixups(), 0u);
}

TEST(GpsPositionProcessorTest, ClockFixupNeedsFourSatellitesTheThresholdAndTenSeconds)
{
    GpsPositionProcessor::Options options;
    options.fixupClock = true;
    options.fixupClockThreshold = 1500;
    Rig rig(options);
    rig.hooks.clockAccepts = true;
    // Starts 3 s behind the system clock. The second fix is then 2 s behind, over the threshold of
    // 1500 ms, so the satellite count is what holds it back.
    const os::DateTime late = rig.now.addSeconds(-3);
    rig.processor.positionChanged(receiverFix(52, 13, late, 3));
    // The previous fix had no position: nothing measured.
    rig.processor.positionChanged(receiverFix(52, 13, late.addSeconds(1), 3));
    EXPECT_EQ(rig.hooks.events.find('c'), std::string::npos) << "three satellites";
    rig.processor.positionChanged(receiverFix(52, 13, late.addSeconds(2), 4));
    rig.processor.positionChanged(receiverFix(52, 13, late.addSeconds(3), 4));
    EXPECT_EQ(rig.hooks.events.find('c'), std::string::npos) << "the previous fix had three";
    // 1 s of drift is below the threshold: measured only.
    rig.processor.positionChanged(receiverFix(52, 13, rig.now.addSeconds(-1), 4));
    EXPECT_EQ(rig.processor.clockDrift(), 1000);
    rig.processor.positionChanged(receiverFix(52, 13, rig.now.addSeconds(-2), 4));
    EXPECT_EQ(rig.processor.clockFixups(), 1u);
    EXPECT_EQ(rig.processor.clockDrift(), 0);
    // Within ten seconds of the attempt, and across the wrap of the tick count, it waits.
    rig.tick += 5000;
    rig.processor.positionChanged(receiverFix(52, 13, rig.now.addSeconds(-4), 4));
    EXPECT_EQ(rig.processor.clockFixups(), 1u);
    EXPECT_EQ(rig.processor.clockDrift(), 4000);
    // That makes 5000 + 5001 = 10001 ticks since the attempt, just over the ten seconds.
    rig.tick += 5001;
    rig.processor.positionChanged(receiverFix(52, 13, rig.now.addSeconds(-5), 4));
    EXPECT_EQ(rig.processor.clockFixups(), 2u);
    // Simulated fixes never touch the clock.
    GpsFix simulated = receiverFix(52, 13, rig.now.addSeconds(-50), 9);
    // Nine satellites, 50 s of drift and 20000 more ticks meet the other conditions, so the flag
    // alone has to stop this fix.
    simulated.flags |= GpsFix::Simulated;
    rig.tick += 20000;
    rig.processor.positionChanged(simulated);
    EXPECT_EQ(rig.processor.clockFixups(), 2u);
}

TEST(GpsPositionProcessorTest, HooksGeoidToleranceAndTimeZone)
{
    GpsPositionProcessor::Options options;
    options.fixupTimezone = true;
    Rig rig(options);
    GpsFix fix = receiverFix(60, 13, rig.now);
    fix.flags |= GpsFix::HorizontalAccuracyValid;
    fix.horizontalAccuracy = 100;
    rig.processor.positionChanged(fix);
    // The map refresh comes with the appearance of the position; the moves below give no r.
    EXPECT_EQ(rig.hooks.events, "rzf");
    EXPECT_FLOAT_EQ(rig.processor.lastFix.fix.geoidHeight, 47.5f);
    EXPECT_FLOAT_EQ(rig.processor.lastFix.fix.altitude, 100.0f - 47.5f);
    EXPECT_TRUE(rig.processor.lastFix.fix.has(GpsFix::GeoidHeightValid));
    EXPECT_EQ(rig.processor.lastFix.derived[2], rig.tick);
    // 100 m are 0.0009 degrees of latitude and 0.0018 of longitude at 60 degrees.
    struct Move {
        float dLatitude, dLongitude;
        bool moved;
    } moves[] = {{0.0008f, 0, false}, {0.0010f, 0, true}, {0, 0.0017f, false}, {0, 0.0019f, true}};
    // The cosine of 60 degrees is 0.5, so 0.0019 of longitude counts as 0.00095 and is over the
    // 0.0009, while 0.0017 counts as 0.00085 and is not.
    for (const Move& m : moves) {
        rig.hooks.events.clear();
        GpsFix next = fix;
        next.latitude += m.dLatitude;
        next.longitude += m.dLongitude;
        next.time = fix.time.addSeconds(1);
        rig.processor.positionChanged(next);
        // Returning to the first fix gives each case the same predecessor. This call adds letters
        // of its own, so the check looks at the first two only.
        rig.processor.positionChanged(fix);
        EXPECT_EQ(rig.hooks.events.substr(0, 2), m.moved ? "zf" : "ff") << m.dLatitude << " " << m.dLongitude;
    }
    // Losing the position tells the map and the dashboard.
    rig.hooks.events.clear();
    GpsFix lost(GpsFix::QualityValid);
    rig.processor.positionChanged(lost);
    EXPECT_EQ(rig.hooks.events, "rlf");
    EXPECT_FALSE(rig.processor.lastFix.fix.has(GpsFix::GeoidHeightValid));
}

TEST(GpsPositionProcessorTest, CurrentTimeIsTheFixTimeForTenSecondsAcrossTheTickWrap)
{
    Rig rig;
    // This is 4096 ticks before the 32-bit count wraps. 9999 ticks later it reads 5903, yet the
    // unsigned difference is still 9999.
    rig.tick = 0xFFFFF000u;
    const os::DateTime gps = rig.now.addSeconds(-3600);
    rig.processor.positionChanged(receiverFix(52, 13, gps));
    EXPECT_EQ(rig.processor.currentTime().fieldsToTimeT(), gps.fieldsToTimeT());
    rig.tick += 9999;
    EXPECT_EQ(rig.processor.currentTime().fieldsToTimeT(), gps.fieldsToTimeT());
    // At 10000 ticks the fix is too old, and the time comes from the system clock, here an hour
    // ahead.
    rig.tick += 1;
    EXPECT_EQ(rig.processor.currentTime().fieldsToTimeT(), rig.now.fieldsToTimeT());
}

TEST(GpsPositionProcessorTest, NoPositionStampsAnEmptyQualityZeroFix)
{
    Rig rig;
    rig.processor.positionChanged(receiverFix(52, 13, rig.now));
    rig.processor.positionChanged(GpsFix(GpsFix::NoPosition));
    EXPECT_EQ(rig.processor.positionState, GpsPositionProcessor::noPosition);
    // Comparing the whole flag word shows that no position, time or altitude of the earlier fix is
    // still marked valid.
    EXPECT_EQ(rig.processor.lastFix.fix.flags, uint32_t(GpsFix::QualityValid));
    EXPECT_EQ(rig.processor.lastFix.fix.quality, 0u);
    EXPECT_EQ(rig.processor.lastFix.derived[4], rig.tick);
    EXPECT_EQ(rig.processor.speedAverage5, 0.0f);
}
