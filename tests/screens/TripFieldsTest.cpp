// The trip computer: times, distances, extremes, averages and the area over fixes, their
// resets, the stored texts they load (also broken ones) and keep over a restart, and the
// area of a square drive against GeographicLib's Planimeter.

#include "gps/GpsFix.h"
#include "gps/UnitOptions.h"
#include "os/TempDeviceRoot.h"
#include "screens/DataFields.h"
#include "screens/gauges/TripFields.h"
#include "support/CommandOutput.h"
#include "support/SettingsFileTest.h"
#include "support/Text.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tripfieldstest {

namespace {

// Base moment for the times of the fixes. Inside the fixture and its tests the member function
// start() hides this name, so it is read by fixAt(), which stands outside the class.
const os::DateTime start(2026, 5, 1, 8, 0, 0, 0, true);

// Makes a fix with time and position valid. Altitude, vertical speed and accuracy are left for a
// test to add together with their flags. Two calls with the default position stand on the same
// point, so they add time but no distance. With speed false the number is still written, but its
// valid flag is missing.
TimedGpsFix fixAt(int64_t seconds, float kmh, float longitude = 10.0f, float latitude = 50.0f, bool speed = true)
{
    TimedGpsFix timed;
    timed.fix.flags = GpsFix::TimeValid | GpsFix::PositionValid | (speed ? uint32_t(GpsFix::SpeedValid) : 0u);
    timed.fix.time = start.addSeconds(seconds);
    timed.fix.speed = kmh;
    timed.fix.longitude = longitude;
    timed.fix.latitude = latitude;
    return timed;
}

class TripFieldsTest : public ::testing::Test {
protected:
    // With no lines in the settings file the counters begin at their defaults, so no test sees the
    // sums of another.
    void SetUp() override { start(""); }
    void TearDown() override
    {
        // The fields go first because they store their values through the registry and the
        // settings, which must still exist then.
        stop();
        SettingsRegistry::destroy();
        Settings::destroy();
    }

    // Settings over a file of these lines, then the fields.
    void start(const std::string& lines)
    {
        // The file has to hold its lines before the fields are created, as the fields take their
        // stored values from these settings.
        restartSettingsFile(root, lines);
        createDataFields(Settings::instance());
    }
    // As the application exits: the fields go inside one batch that writes the file.
    void stop()
    {
        // The check lets stop() run twice: some tests call it themselves and TearDown() calls it
        // again.
        if (dataFieldsCreated()) {
            SettingsRegistry::instance()->beginBatch();
            destroyDataFields();
            saveSettings();
        }
    }
    // Unlike start(), this puts no lines into the file, so the new fields can get their values
    // only from what stop() saved.
    void restart()
    {
        stop();
        SettingsRegistry::destroy();
        Settings::destroy();
        Settings::initialize();
        createDataFields(Settings::instance());
    }
    // The reference ends with the fields: after stop() or restart() it has to be asked for again.
    DataFieldProvider& provider(const char16_t* id)
    {
        DataField* field = findDataField(id);
        EXPECT_NE(field, nullptr) << utf8(os::String(id));
        return *field->provider();
    }
    // Joins value and unit with a bar so that one comparison checks both. A field without a
    // reading gives "|", and a time, which has no unit, ends in the bar.
    std::string texts(const char16_t* id)
    {
        os::String value;
        os::String unit;
        provider(id).valueText(value, unit, units);
        return utf8(value) + "|" + utf8(unit);
    }
    void feed(const TimedGpsFix& fix) { updateDataFields(fix); }

    TempDeviceRoot root;
    UnitOptions units{false};
};

}  // namespace

// With no fix yet, sums and the top speed show zero, but averages and elevations show an empty
// text, so "nothing measured" differs from a measured 0.
TEST_F(TripFieldsTest, AFreshTripShowsZerosAndNoAverage)
{
    for (const char16_t* id : {u"triptime_measured", u"triptime_moving", u"triptime_stopped", u"triptime_moving2"})
        EXPECT_EQ(texts(id), "0:00:00|") << utf8(os::String(id));
    EXPECT_EQ(texts(u"avespeed_moving"), "|");
    EXPECT_EQ(texts(u"avespeed_overall2"), "|");
    EXPECT_EQ(texts(u"tripodometer"), "0|m");
    EXPECT_EQ(texts(u"area"), "0|sq m");
    EXPECT_EQ(texts(u"maxspeed"), "0.0|km/h");
    EXPECT_EQ(texts(u"maxelev"), "|");
    EXPECT_EQ(texts(u"minelev"), "|");
    EXPECT_EQ(texts(u"avespeed_5min"), "|");
}

// The interval between two fixes goes to the moving time if both move and to the stopped time if
// neither does. If the movement changes in between, it goes to neither, and the measured time
// leaves it out too.
TEST_F(TripFieldsTest, TwoFixesCountTheirIntervalByMovement)
{
    struct Case {
        const char* name;
        // Seconds after the first fix. The rows put the limit for a gap exactly: 86400 s still
        // counts as 24:00:00, 86401 s counts as nothing, and so does a negative step.
        int64_t secondTime;
        float first;
        float second;
        // False leaves out the valid flag of the speed; such a pair is expected to count as
        // stopped, like a pair whose speeds are not numbers.
        bool speeds;
        const char* moving;
        const char* stopped;
        const char* measured;
    } cases[] = {
        {"both moving", 10, 10, 10, true, "0:00:10|", "0:00:00|", "0:00:10|"},
        {"moving then stopped", 10, 10, 1, true, "0:00:00|", "0:00:00|", "0:00:00|"},
        {"both stopped", 10, 1, 0, true, "0:00:00|", "0:00:10|", "0:00:10|"},
        {"no speeds", 10, 0, 0, false, "0:00:00|", "0:00:10|", "0:00:10|"},
        {"time going back", -10, 10, 10, true, "0:00:00|", "0:00:00|", "0:00:00|"},
        {"a jump of more than a day", 86401, 10, 10, true, "0:00:00|", "0:00:00|", "0:00:00|"},
        {"a jump of a day", 86400, 10, 10, true, "24:00:00|", "0:00:00|", "24:00:00|"},
        {"a speed that is not a number", 10, std::numeric_limits<float>::quiet_NaN(),
         std::numeric_limits<float>::quiet_NaN(), true, "0:00:00|", "0:00:10|", "0:00:10|"},
    };
    for (const Case& c : cases) {
        // Without the reset the rows would add up: "moving then stopped" expects 0:00:00 but would
        // still show the 10 s of the row before it.
        resetAllDataFieldsNow();
        feed(fixAt(0, c.first, 10.0f, 50.0f, c.speeds));
        // The second point lies 0.001 degrees, about 111 m, further north. The "both stopped" row
        // still counts as stopped, so the speed decides and not the change of position.
        feed(fixAt(c.secondTime, c.second, 10.0f, 50.001f, c.speeds));
        EXPECT_EQ(texts(u"triptime_moving"), c.moving) << c.name;
        EXPECT_EQ(texts(u"triptime_stopped"), c.stopped) << c.name;
        EXPECT_EQ(texts(u"triptime_measured"), c.measured) << c.name;
        EXPECT_EQ(texts(u"triptime_measured2"), c.measured) << c.name;
    }
}

TEST_F(TripFieldsTest, DistancesAverageSpeedsAndLosses)
{
    feed(fixAt(0, 36));
    // 0.0009 degrees of latitude are about 100 m, and 36 km/h for 10 s are 100 m as well, so
    // distance and average speed must agree. A float near 50 moves in steps of about 0.4 m on the
    // ground, hence the tolerance of 1 m.
    feed(fixAt(10, 36, 10.0f, 50.0009f));
    // Gives the distance in metres before it is rounded for display. The cast holds only for ids
    // whose provider is an OdometerProvider.
    auto& trip = static_cast<gauges::OdometerProvider&>(provider(u"tripodometer"));
    EXPECT_NEAR(trip.distance(), 100.0, 1.0);
    EXPECT_EQ(texts(u"tripodometer"), texts(u"odometer"));
    EXPECT_NEAR(std::atof(texts(u"avespeed_moving").c_str()), 36.0, 0.4);
    // A fix too slow to move adds nothing, and keeps its position for the next one.
    feed(fixAt(20, 1, 10.0f, 50.0018f));
    EXPECT_NEAR(trip.distance(), 100.0, 1.0);
    // The gap of a lost position is not counted.
    notifyDataFieldsGpsLost();
    // This point is about 900 m from the last one, so joining the two across the loss would show
    // clearly in the distance.
    feed(fixAt(30, 36, 10.0f, 50.01f));
    EXPECT_NEAR(trip.distance(), 100.0, 1.0);
    EXPECT_EQ(texts(u"triptime_measured"), "0:00:10|") << "a change of movement and a loss count for nothing";
    TimedGpsFix broken = fixAt(40, 36, std::numeric_limits<float>::infinity(), 50.01f);
    feed(broken);
    // Lies 100 m north of the fix at 30 s, yet adds nothing: the broken fix also cuts the link to
    // the good point before it.
    feed(fixAt(50, 36, 10.0f, 50.0109f));
    EXPECT_NEAR(trip.distance(), 100.0, 1.0) << "an infinite position neither adds nor becomes the last point";
}

TEST_F(TripFieldsTest, AResetClearsItsWholeTripAndAllOfThemButTheOdometer)
{
    feed(fixAt(0, 36));
    feed(fixAt(10, 36, 10.0f, 50.0009f));
    // Resetting one counter clears the other times and the odometer of the same trip; trip 2 took
    // the same fixes and keeps its sums.
    provider(u"triptime_moving").reset();
    for (const char16_t* id : {u"triptime_moving", u"triptime_stopped", u"triptime_measured"})
        EXPECT_EQ(texts(id), "0:00:00|");
    EXPECT_EQ(texts(u"tripodometer"), "0|m");
    EXPECT_EQ(texts(u"triptime_moving2"), "0:00:10|") << "trip 2 is untouched";
    // The setting texts are read with the fields still alive, so the reset itself must have
    // written them, not the saving at exit.
    Settings& settings = Settings::instance();
    EXPECT_EQ(utf8(settings.TripTimeMoving.get()), "0");
    EXPECT_EQ(utf8(settings.TripTimeMeasured.get()), "0");
    EXPECT_EQ(utf8(settings.TripOdometer.get()), "0");
    EXPECT_NE(utf8(settings.TripOdometer2.get()), "0");

    resetAllDataFieldsNow();
    EXPECT_EQ(texts(u"triptime_moving2"), "0:00:00|");
    EXPECT_NE(texts(u"odometer"), "0|m") << "the odometer cannot be reset";
}

TEST_F(TripFieldsTest, ExtremesKeepTheirRecords)
{
    // The order matters. Infinity comes after 80 and would stay the record for good if it were
    // taken; 60 then shows that a lower speed does not replace the record.
    for (float kmh : {50.0f, 80.0f, std::numeric_limits<float>::infinity(), 60.0f,
                      std::numeric_limits<float>::quiet_NaN()})
        feed(fixAt(0, kmh));
    EXPECT_EQ(texts(u"maxspeed"), "80.0|km/h");
    EXPECT_EQ(utf8(Settings::instance().MaxSpeed.get()), "80.0");

    TimedGpsFix climb = fixAt(0, 0);
    climb.fix.flags |= GpsFix::VerticalSpeedValid | GpsFix::AltitudeValid;
    // A negative vertical speed is a descent and is recorded by its size, so -3.5 shows as 3.5.
    // The 2.0 fed later goes to the other record and leaves this one alone.
    climb.fix.verticalSpeed = -3.5f;
    climb.fix.altitude = 120.0f;
    feed(climb);
    climb.fix.verticalSpeed = 2.0f;
    feed(climb);
    EXPECT_EQ(texts(u"maxvdecent"), "3.5|m/s");
    EXPECT_EQ(texts(u"maxvaccent"), "2.0|m/s");
    EXPECT_EQ(texts(u"maxelev"), "120.0|m");
    EXPECT_EQ(texts(u"minelev"), "120.0|m");
    provider(u"maxelev").reset();
    EXPECT_EQ(texts(u"maxelev"), "|");
    // The stored text -1000 stands for no record, which the field shows as empty rather than as a
    // height.
    EXPECT_EQ(utf8(Settings::instance().MaxElevation.get()), "-1000");
}

TEST_F(TripFieldsTest, SimulatedFixesChangeNoCounter)
{
    // Each step is 0.001 degrees, about 111 m, in 10 s at 50 km/h. Real fixes like these would
    // raise the counters checked below, so the zeros come from the Simulated flag.
    for (int64_t t = 0; t < 100; t += 10) {
        TimedGpsFix fix = fixAt(t, 50, 10.0f, 50.0f + float(t) * 0.0001f);
        fix.fix.flags |= GpsFix::Simulated;
        feed(fix);
    }
    EXPECT_EQ(texts(u"triptime_measured"), "0:00:00|");
    EXPECT_EQ(texts(u"odometer"), "0|m");
    EXPECT_EQ(texts(u"maxspeed"), "0.0|km/h");
    EXPECT_EQ(texts(u"avespeed_moving"), "|");
}

TEST_F(TripFieldsTest, StoredTextsLoadAndBrokenOnesCountAsZero)
{
    // Trip times are stored in days, so 0.5 loads as 12 hours and 1.5 as 36. A text that is no
    // number, overflows or is negative loads as zero. An area text with one number missing or
    // unreadable is dropped as a whole.
    struct Case {
        const char* lines;
        const char16_t* id;
        // The longest time is 1193046:28:15, which is 4294967295 s, the largest 32-bit unsigned
        // number; 99999999 days are cut to it.
        const char* expected;
    } cases[] = {
        {"TripTimeMoving = 0.500000\r\n", u"triptime_moving", "12:00:00|"},
        {"TripTimeMoving = 1.5\r\n", u"triptime_moving", "36:00:00|"},
        {"TripTimeMoving = abc\r\n", u"triptime_moving", "0:00:00|"},
        {"TripTimeMoving = 1e999\r\n", u"triptime_moving", "0:00:00|"},
        {"TripTimeMoving = -2\r\n", u"triptime_moving", "0:00:00|"},
        {"TripTimeMoving = 99999999\r\n", u"triptime_moving", "1193046:28:15|"},
        {"MaxSpeed = abc\r\n", u"maxspeed", "0.0|km/h"},
        {"MaxElevation = x1\r\n", u"maxelev", "0.0|m"},
        {"Odometer = 12345\r\n", u"odometer", "12345|m"},
        {"Odometer = 12345.6\r\n", u"odometer", "12346|m"},
        {"Odometer = 1e999\r\n", u"odometer", "0|m"},
        {"Odometer = -5\r\n", u"odometer", "0|m"},
        // Finite in double, infinite once shown through a float: no reading of a real trip.
        {"TripOdometer = 3e85\r\n", u"tripodometer", "0|m"},
        {"MaxSpeed = -1e300\r\n", u"maxspeed", "0.0|km/h"},
        {"Area = 1 1e300 10.0 50.0 10.001 50.0\r\n", u"area", "0|sq m"},
        {"Area = 1 250.0 10.0000000 50.0000000 10.0010000 50.0000000\r\n", u"area", "250|sq m"},
        {"Area = 1 250.0 10.0 50.0 10.001\r\n", u"area", "0|sq m"},
        {"Area = 1 abc 10.0 50.0 10.001 50.0\r\n", u"area", "0|sq m"},
    };
    for (const Case& c : cases) {
        // The old fields must go before the new lines are written, because stop() saves their
        // counters into the same file.
        stop();
        start(c.lines);
        EXPECT_EQ(texts(c.id), c.expected) << c.lines;
    }
}

TEST_F(TripFieldsTest, CountersSurviveARestartThroughTheSettingsFile)
{
    feed(fixAt(0, 36));
    feed(fixAt(10, 36, 10.0f, 50.0009f));
    TimedGpsFix high = fixAt(20, 90, 10.0f, 50.0018f);
    high.fix.flags |= GpsFix::AltitudeValid;
    high.fix.altitude = 321.5f;
    feed(high);
    const std::string before[] = {texts(u"triptime_moving"), texts(u"tripodometer2"), texts(u"maxspeed"),
                                  texts(u"maxelev"), texts(u"area"), texts(u"odometer")};
    restart();
    const std::string after[] = {texts(u"triptime_moving"), texts(u"tripodometer2"), texts(u"maxspeed"),
                                 texts(u"maxelev"), texts(u"area"), texts(u"odometer")};
    for (size_t i = 0; i < std::size(before); ++i)
        EXPECT_EQ(after[i], before[i]) << i;
    // Fixed values as well, since two equally empty sets of texts would also pass the comparison
    // above.
    EXPECT_EQ(after[0], "0:00:20|");
    EXPECT_EQ(after[2], "90.0|km/h");
}

TEST_F(TripFieldsTest, TheOdometerKeepsMetresBeyondSingleFloats)
{
    stop();
    start("Odometer = 20000000\r\n");
    auto& odometer = static_cast<gauges::OdometerProvider&>(provider(u"odometer"));
    feed(fixAt(0, 36, 10.0f, 50.0f));
    double expected = 20000000.0;
    float latitude = 50.0f;
    for (int i = 1; i <= 20; ++i) {
        // Near 50 a float moves in steps of about 0.0000038 degrees, so this addition rounds to
        // three steps, about 1.27 m. Twenty of them make about 25 m, inside the 20 to 30 m checked
        // below.
        const float next = latitude + 0.00001f;
        const TimedGpsFix fix = fixAt(i, 36, 10.0f, next);
        feed(fix);
        latitude = next;
    }
    // Twenty steps of a little more than a metre: a single float at 2e7 m moves in steps
    // of 2 m and would lose or double each of them.
    expected += odometer.distance() - 20000000.0;
    EXPECT_GT(odometer.distance() - 20000000.0, 20.0);
    EXPECT_LT(odometer.distance() - 20000000.0, 30.0);
    // By now expected equals the odometer's own distance, so this checks that the setting holds
    // that value to a tenth of a metre.
    EXPECT_EQ(utf8(Settings::instance().Odometer.get()), utf8(os::String::format(u"%.1f", expected)));
}

TEST_F(TripFieldsTest, TheFiveMinuteAverageNeedsTwoSamplesAndForgetsOldOnes)
{
    // Fixes 10 m apart each second with an error of 3 m.
    const auto accurate = [](int64_t t, float latitude) {
        TimedGpsFix fix = fixAt(t, 36, 10.0f, latitude);
        fix.fix.flags |= GpsFix::HorizontalAccuracyValid;
        fix.fix.horizontalAccuracy = 3.0f;
        return fix;
    };
    feed(accurate(0, 50.0f));
    EXPECT_EQ(texts(u"avespeed_5min"), "|");
    // 0.00009 degrees each second are about 10 m/s, which is 36 km/h. The tolerance leaves room
    // for the rounding of float positions.
    for (int t = 1; t <= 30; ++t)
        feed(accurate(t, 50.0f + 0.00009f * float(t)));
    const std::string moving = texts(u"avespeed_5min");
    ASSERT_NE(moving, "|");
    EXPECT_NEAR(std::atof(moving.c_str()), 36.0, 4.0) << moving;
    // After a pause longer than the window the old samples go and the window starts again.
    feed(fixAt(30 + 400, 36, 10.0f, 50.01f));
    EXPECT_EQ(texts(u"avespeed_5min"), "|");
    auto& window = static_cast<gauges::WindowAverageSpeedProvider&>(provider(u"avespeed_5min"));
    // The fix after the pause is the one sample left, and one sample gives no average.
    EXPECT_EQ(window.sampleCount(), 1u);
    feed(fixAt(30 + 400, 36, 10.0f, 50.02f));
    EXPECT_EQ(window.sampleCount(), 1u) << "a fix no later than the newest adds nothing";
}

// A square of 100 m sides driven at walking pace, one fix every 2 m, in both directions.
TEST_F(TripFieldsTest, TheAreaOfASquareDriveAgreesWithPlanimeter)
{
    const double lat0 = 50.0;
    const double lon0 = 10.0;
    // A degree of latitude is taken as 111229 m; a degree of longitude is shorter by the cosine of
    // the latitude. So 100 m are about 0.00090 degrees north and 0.00140 degrees east.
    const double dLat = 100.0 / 111229.0;
    const double dLon = 100.0 / (111229.0 * std::cos(lat0 * 3.14159265358979 / 180.0));
    // Longitude first, counter-clockwise from the south-west corner.
    const double corners[4][2] = {{lon0, lat0}, {lon0 + dLon, lat0}, {lon0 + dLon, lat0 + dLat}, {lon0, lat0 + dLat}};
    for (bool clockwise : {false, true}) {
        resetAllDataFieldsNow();
        std::vector<std::pair<float, float>> points;
        for (int side = 0; side < 4; ++side) {
            // Clockwise visits the corners 0, 3, 2, 1 and returns to 0: side 1 runs from (4 - 1) %
            // 4 = 3 to (3 - 1 + 4) % 4 = 2.
            const int from = clockwise ? (4 - side) % 4 : side;
            const int to = clockwise ? (3 - side + 4) % 4 : (side + 1) % 4;
            for (int step = 0; step < 50; ++step) {
                // Runs from 0 to 0.98, so no corner is fed twice. The last point stays 2 m short
                // of the start, and the area has to close the gap itself.
                const double f = step / 50.0;
                points.emplace_back(float(corners[from][0] + (corners[to][0] - corners[from][0]) * f),
                                    float(corners[from][1] + (corners[to][1] - corners[from][1]) * f));
            }
        }
        std::string input;
        int64_t t = 0;
        for (const auto& [lon, lat] : points) {
            // 7.2 km/h are 2 m/s, which matches one fix per second and 2 m.
            feed(fixAt(t++, 7.2f, lon, lat));
            // Planimeter is given latitude before longitude, the reverse of the pairs in points.
            input += std::to_string(lat) + " " + std::to_string(lon) + "\n";
        }
        auto& area = static_cast<gauges::AreaProvider&>(provider(u"area"));
        const std::string file = root.data("square.txt");
        root.writeFile(file, input);
        const std::string out = commandOutput("Planimeter < " + file);
        double count = 0, perimeter = 0, peer = 0;
        ASSERT_EQ(std::sscanf(out.c_str(), "%lf %lf %lf", &count, &perimeter, &peer), 3) << out;
        // Planimeter signs its area by the direction of travel; the field gives a positive one
        // both ways, hence fabs.
        EXPECT_NEAR(area.enclosedArea(), std::fabs(peer), std::fabs(peer) * 0.01) << (clockwise ? "clockwise" : "");
        EXPECT_NEAR(area.enclosedArea(), 10000.0, 200.0);
    }
}

}  // namespace tripfieldstest
