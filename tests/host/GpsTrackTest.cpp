/*
 * Checks the path from a position log to what the phone is told: NMEA or GPX text becomes a list
 * of GpsFix, completeMotion fills in missing speed and course, reportOf turns a fix into a
 * GpsReport, and replayDelay gives the pause between two fixes. In a fix, NaN marks an unknown
 * detail and hasTime tells whether utcMillis counts. The helpers sentence and utc build input and
 * expected times. Reports carry local time, so the LocalTimeZone fixture pins the zone for their
 * test.
 */
#include "host/GpsTrack.h"
#include "host/LocationService.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

using host::GpsFix;

// "$" + body + "*" + checksum.
std::string sentence(const std::string& body)
{
    // The checksum is the XOR of the characters between $ and *, written as two hex digits: for
    // the body AB it is 41 ^ 42 = 03, giving $AB*03.
    unsigned sum = 0;
    for (char c : body)
        sum ^= uint8_t(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X", sum);
    return "$" + body + tail + "\r\n";
}

int64_t utc(int year, int month, int day, int hour, int minute, int second)
{
    return (host::daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second) * 1000;
}

TEST(NmeaTest, GgaAndRmcOfOneTimeMakeOneFix)
{
    // The first two sentences share the time 12:35:19.50 and merge: GGA brings altitude, hdop and
    // geoid separation, RMC the speed, course and date. The third has a time of its own and starts
    // a new fix.
    std::string text = sentence("GPGGA,123519.50,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,") +
                       sentence("GPRMC,123519.50,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W") +
                       sentence("GNGGA,123520,3351.500,S,15112.000,W,2,08,1.5,10.0,M,,M,,");
    std::vector<GpsFix> fixes = host::parseNmea(text, 0);
    ASSERT_EQ(fixes.size(), 2u);
    // 4807.038 is 48 degrees and 7.038 minutes, not a decimal number of degrees.
    EXPECT_NEAR(fixes[0].latitude, 48 + 7.038 / 60, 1e-9);
    EXPECT_NEAR(fixes[0].longitude, 11 + 31.0 / 60, 1e-9);
    EXPECT_DOUBLE_EQ(fixes[0].altitude, 545.4);
    EXPECT_DOUBLE_EQ(fixes[0].geoidSeparation, 46.9);
    EXPECT_TRUE(std::isnan(fixes[1].geoidSeparation));
    EXPECT_DOUBLE_EQ(fixes[0].hdop, 0.9);
    // RMC gives knots and a fix holds metres per second: 22.4 * 1852 / 3600 is about 11.52.
    EXPECT_NEAR(fixes[0].speed, 22.4 * 1852 / 3600, 1e-9);
    EXPECT_DOUBLE_EQ(fixes[0].course, 84.4);
    ASSERT_TRUE(fixes[0].hasTime);
    EXPECT_EQ(fixes[0].utcMillis, utc(1994, 3, 23, 12, 35, 19) + 500);
    // The next fix has no date of its own: it takes the RMC's.
    EXPECT_NEAR(fixes[1].latitude, -(33 + 51.5 / 60), 1e-9);
    EXPECT_NEAR(fixes[1].longitude, -(151 + 12.0 / 60), 1e-9);
    EXPECT_EQ(fixes[1].utcMillis, utc(1994, 3, 23, 12, 35, 20));
    EXPECT_TRUE(std::isnan(fixes[1].speed));
}

TEST(NmeaTest, BrokenOrInvalidSentencesAreSkipped)
{
    std::string good = sentence("GPGGA,000001,1000.000,N,02000.000,E,1,05,1.0,1.0,M,,M,,");
    std::string badSum = good;
    // The text ends in two checksum digits, CR and LF, so size - 3 is the last digit. Putting 1
    // for 0 and 0 for anything else makes sure that it changes.
    badSum[badSum.size() - 3] = badSum[badSum.size() - 3] == '0' ? '1' : '0';
    std::string text = badSum +
                       sentence("GPGGA,000002,1000.000,N,02000.000,E,0,00,,,M,,M,,") +     // no fix
                       sentence("GPRMC,000003,V,1000.000,N,02000.000,E,,,010120,,") +       // void
                       sentence("GPGGA,000004,1000.000,X,02000.000,E,1,05,1.0,1.0,M,,M,,") + // bad hemisphere
                       sentence("GPGGA,000005,10,N,02000.000,E,1,05,1.0,1.0,M,,M,,") +      // short latitude
                       sentence("GPGSV,3,1,11,03,03,111,00") + "garbage line\n$\n" +
                       "$GPGGA,000006,1000.000,N,02000.000,E,1,05,1.0,1.0,M,,M,,\n";  // no checksum: taken
    std::vector<GpsFix> fixes = host::parseNmea(text, 5);
    ASSERT_EQ(fixes.size(), 1u);
    // Each position has a different second, so 6000 ms shows that the one without a checksum
    // survived. Day 5 is the one passed to parseNmea, so the date of the void RMC was not picked
    // up.
    EXPECT_EQ(fixes[0].utcMillis, 5 * 86400000LL + 6000);
}

// Coordinates beyond the poles or the date line, times with anything but digits after the
// point and fix qualities too long to be one are not positions of the log.
TEST(NmeaTest, PositionsOffTheGlobeAndMalformedFieldsAreRefused)
{
    struct Case {
        const char* name;
        std::string body;
        bool taken;
        double latitude;
        double longitude;
        int64_t millisOfDay;
    };
    // A bad position costs the whole fix, a bad time only its time. 9000.060 is 90 degrees and
    // 0.06 minutes, or 90.001, just past the pole, while 90 and 180 themselves are accepted.
    // 101010.25 is 36610 s and 250 ms into the day, and digits after the third are cut off, so
    // .123456 gives 123 ms.
    const Case cases[] = {
        {"latitude 90", "GPGGA,000001,9000.000,S,00100.000,E,1,05,1.0,1.0,M,,M,,", true, -90, 1, 1000},
        {"latitude above 90", "GPGGA,000001,9000.060,N,00100.000,E,1,05,1.0,1.0,M,,M,,", false, 0, 0, 0},
        {"latitude 99", "GPRMC,000001,A,9959.000,N,00100.000,E,1.0,90.0,010124,,", false, 0, 0, 0},
        {"longitude 180", "GPGGA,000001,0100.000,N,18000.000,W,1,05,1.0,1.0,M,,M,,", true, 1, -180, 1000},
        {"longitude above 180", "GPRMC,000001,A,0100.000,N,30022.010,E,1.0,90.0,010124,,", false, 0, 0, 0},
        {"longitude 180 and a bit", "GPGGA,000001,0100.000,N,18000.600,E,1,05,1.0,1.0,M,,M,,", false, 0, 0, 0},
        {"fraction of a second", "GPGGA,101010.25,0100.000,N,00100.000,E,1,05,1.0,1.0,M,,M,,", true, 1, 1, 36610250},
        {"long fraction", "GPGGA,101010.123456,0100.000,N,00100.000,E,1,05,1.0,1.0,M,,M,,", true, 1, 1, 36610123},
        {"fraction with exponent", "GPGGA,101010.5e3,0100.000,N,00100.000,E,1,05,1.0,1.0,M,,M,,", true, 1, 1, -1},
        {"signed fraction", "GPGGA,101010.-5,0100.000,N,00100.000,E,1,05,1.0,1.0,M,,M,,", true, 1, 1, -1},
        {"bare point", "GPGGA,101010.,0100.000,N,00100.000,E,1,05,1.0,1.0,M,,M,,", true, 1, 1, -1},
        {"fix quality of many digits", "GPGGA,101010,0100.000,N,00100.000,E,80000046375,05,1.0,1.0,M,,M,,", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<GpsFix> fixes = host::parseNmea(sentence(c.body), 10);
        ASSERT_EQ(fixes.size(), c.taken ? 1u : 0u);
        if (!c.taken)
            continue;
        EXPECT_NEAR(fixes[0].latitude, c.latitude, 1e-9);
        EXPECT_NEAR(fixes[0].longitude, c.longitude, 1e-9);
        // -1: the time is malformed and the fix has none.
        EXPECT_EQ(fixes[0].hasTime, c.millisOfDay >= 0);
        if (c.millisOfDay >= 0) {
            // The rows that are taken are GGA sentences, which carry no date, so the day 10 given
            // to parseNmea applies.
            EXPECT_EQ(fixes[0].utcMillis, 10 * 86400000LL + c.millisOfDay);
        }
    }
}

TEST(NmeaTest, MidnightMovesToTheNextDayAndEarlierFixesTakeTheLaterDate)
{
    // Only the middle sentence has a date. The one before it borrows 31 December 1999, and the one
    // after it, whose clock reads less than 23:59:59, goes on to 1 January 2000. The day 0 passed
    // in is not used.
    std::string text = sentence("GPGGA,235958,0100.000,N,00100.000,E,1,05,1.0,1.0,M,,M,,") +
                       sentence("GPRMC,235959,A,0100.000,N,00100.000,E,1.0,90.0,311299,,") +
                       sentence("GPGGA,000001,0100.000,N,00100.000,E,1,05,1.0,1.0,M,,M,,");
    std::vector<GpsFix> fixes = host::parseNmea(text, 0);
    ASSERT_EQ(fixes.size(), 3u);
    EXPECT_EQ(fixes[0].utcMillis, utc(1999, 12, 31, 23, 59, 58));
    EXPECT_EQ(fixes[1].utcMillis, utc(1999, 12, 31, 23, 59, 59));
    EXPECT_EQ(fixes[2].utcMillis, utc(2000, 1, 1, 0, 0, 1));
}

TEST(GpxTest, TrackPointsWithTheirDetails)
{
    // The waypoint is ignored because there is a track, and the point at latitude 95 is dropped,
    // which leaves 3 fixes. Attributes may come in either order and quote style.
    std::string text = R"(<?xml version="1.0"?>
<gpx version="1.0"><wpt lat="1" lon="1"/>
 <trk><trkseg>
  <trkpt lat="52.5" lon='13.25'><ele>34.5</ele><time>2024-05-01T10:00:00Z</time><hdop>2</hdop></trkpt>
  <trkpt lon="13.26" lat="52.51"><time>2024-05-01T12:00:01.25+02:00</time><speed>3.5</speed><course>45</course></trkpt>
  <trkpt lat="95" lon="13"/>
  <trkpt lat="52.52" lon="13.27"/>
 </trkseg></trk></gpx>)";
    std::vector<GpsFix> fixes = host::parseGpx(text);
    ASSERT_EQ(fixes.size(), 3u);
    EXPECT_DOUBLE_EQ(fixes[0].latitude, 52.5);
    EXPECT_DOUBLE_EQ(fixes[0].longitude, 13.25);
    EXPECT_DOUBLE_EQ(fixes[0].altitude, 34.5);
    EXPECT_DOUBLE_EQ(fixes[0].hdop, 2);
    EXPECT_EQ(fixes[0].utcMillis, utc(2024, 5, 1, 10, 0, 0));
    EXPECT_DOUBLE_EQ(fixes[1].longitude, 13.26);
    EXPECT_EQ(fixes[1].utcMillis, utc(2024, 5, 1, 10, 0, 1) + 250);
    EXPECT_DOUBLE_EQ(fixes[1].speed, 3.5);
    EXPECT_DOUBLE_EQ(fixes[1].course, 45);
    EXPECT_FALSE(fixes[2].hasTime);
    EXPECT_TRUE(std::isnan(fixes[2].altitude));
}

TEST(GpxTest, RoutePointsThenWaypointsWhenThereIsNoTrack)
{
    EXPECT_EQ(host::parseGpx(R"(<gpx><wpt lat="1" lon="2"/><rte><rtept lat="3" lon="4"></rtept></rte></gpx>)")
                  .at(0)
                  .latitude,
              3);
    EXPECT_EQ(host::parseGpx(R"(<gpx><wpt lat="1" lon="2"/><wptx lat="5" lon="6"/></gpx>)").size(), 1u);
    // The point is never closed, so it gives no fix.
    EXPECT_TRUE(host::parseGpx("<gpx><trkpt lat=\"1\" lon=\"2\"><ele>1</ele>").empty());
}

TEST(GpsTrackTest, IsoTimes)
{
    struct Case {
        const char* text;
        bool ok;
        int64_t millis;
    };
    // The offset is taken away to reach UTC, so 10:00 at -01:30 is 11:30, and a time without a
    // zone is read as UTC. Seconds, digits after a point and the colon in an offset are required.
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", true, 0},
        {"2000-02-29T23:59:59.999Z", true, utc(2000, 2, 29, 23, 59, 59) + 999},
        {"2024-05-01T10:00:00-01:30", true, utc(2024, 5, 1, 11, 30, 0)},
        {"2024-05-01 10:00:00", true, utc(2024, 5, 1, 10, 0, 0)},
        {"2024-13-01T10:00:00Z", false, 0},
        {"2024-05-01T10:00Z", false, 0},
        {"2024-05-01T10:00:00.Z", false, 0},
        {"2024-05-01T10:00:00+0100", false, 0},
        {"2024-05-01T10:00:00Zjunk", false, 0},
    };
    for (const Case& c : cases) {
        int64_t millis = -1;
        EXPECT_EQ(host::parseIsoTime(c.text, millis), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(millis, c.millis) << c.text;
        }
    }
}

TEST(GpsTrackTest, MotionIsCompletedFromNeighbours)
{
    std::vector<GpsFix> fixes(3);
    // 0.01 degrees of latitude northwards every 10 s: about 111.2 m per step.
    for (int i = 0; i < 3; ++i) {
        fixes[i].latitude = 10 + 0.01 * i;
        fixes[i].longitude = 20;
        fixes[i].hasTime = true;
        fixes[i].utcMillis = 10000 * i;
    }
    fixes[1].speed = 99;
    host::completeMotion(fixes);
    // One step is about 1112 m, covered in 10 s.
    EXPECT_NEAR(fixes[0].speed, 111.19, 0.05);
    EXPECT_NEAR(fixes[0].course, 0, 1e-6);
    // A speed that the track gives is kept, while the missing course beside it is still filled in.
    EXPECT_DOUBLE_EQ(fixes[1].speed, 99);
    EXPECT_NEAR(fixes[1].course, 0, 1e-6);
    // The last fix keeps the motion that led to it.
    EXPECT_NEAR(fixes[2].speed, 111.19, 0.05);

    std::vector<GpsFix> untimed(2);
    host::completeMotion(untimed);
    EXPECT_TRUE(std::isnan(untimed[0].speed));
}

TEST(GpsTrackTest, FilesAreToldApartByTheirFirstCharacter)
{
    TempDir dir;
    dir.write("t.gpx", "\xEF\xBB\xBF  <gpx><trkpt lat=\"1\" lon=\"2\"/></gpx>");
    dir.write("t.nmea", sentence("GPGGA,000001,0100.000,N,00200.000,E,1,05,1.0,1.0,M,,M,,"));
    dir.write("empty.nmea", "nothing here\n");
    std::vector<GpsFix> fixes;
    std::string error;
    ASSERT_TRUE(host::loadGpsTrack(dir / "t.gpx", fixes, error)) << error;
    EXPECT_DOUBLE_EQ(fixes.at(0).longitude, 2);
    ASSERT_TRUE(host::loadGpsTrack(dir / "t.nmea", fixes, error)) << error;
    EXPECT_DOUBLE_EQ(fixes.at(0).longitude, 2);
    EXPECT_FALSE(host::loadGpsTrack(dir / "empty.nmea", fixes, error));
    EXPECT_NE(error.find("no positions"), std::string::npos);
    EXPECT_FALSE(host::loadGpsTrack(dir / "missing", fixes, error));
}

// Runs its test at a fixed offset and puts the old TZ back afterwards, so that other tests in the
// process keep their zone. POSIX reverses the sign: UTC-2 is two hours ahead of UTC. tzset makes
// the C library read the variable again after each change.
class LocalTimeZone : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("TZ");
        m_hadZone = old != nullptr;
        // Copied, because the setenv below may invalidate the pointer that getenv returned.
        m_oldZone = old ? old : "";
        ::setenv("TZ", "UTC-2", 1);
        ::tzset();
    }
    void TearDown() override
    {
        if (m_hadZone)
            ::setenv("TZ", m_oldZone.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool m_hadZone = false;
    std::string m_oldZone;
};

TEST_F(LocalTimeZone, ReportsCarryLocalTimeAndMarkUnknownValuesNegative)
{
    GpsFix fix;
    fix.latitude = 1.5;
    fix.longitude = -2.5;
    fix.hasTime = true;
    // Two hours ahead, 23:30:15 on 31 December becomes 01:30:15 on 1 January, so the day, month
    // and year all have to roll over.
    fix.utcMillis = utc(2023, 12, 31, 23, 30, 15) + 125;
    host::GpsReport report = host::reportOf(fix);
    EXPECT_EQ(report.year, 2024);
    EXPECT_EQ(report.month, 1);
    EXPECT_EQ(report.day, 1);
    EXPECT_EQ(report.hour, 1);
    EXPECT_EQ(report.minute, 30);
    EXPECT_EQ(report.second, 15);
    EXPECT_EQ(report.millisecond, 125);
    EXPECT_FLOAT_EQ(report.latitude, 1.5f);
    EXPECT_FLOAT_EQ(report.longitude, -2.5f);
    EXPECT_FLOAT_EQ(report.horizontalAccuracy, 10);
    // A negative accuracy marks the altitude as unknown; the altitude itself cannot, as -20 below
    // is a real height.
    EXPECT_LT(report.verticalAccuracy, 0);
    // A speed is always reported, 0 when the track cannot give one.
    EXPECT_FLOAT_EQ(report.speed, 0);
    EXPECT_LT(report.course, 0);

    fix.hdop = 1.2;
    fix.altitude = -20;
    fix.speed = 0;
    host::GpsReport withDetails = host::reportOf(fix);
    EXPECT_FLOAT_EQ(withDetails.horizontalAccuracy, 6);
    EXPECT_FLOAT_EQ(withDetails.altitude, -20);
    EXPECT_GT(withDetails.verticalAccuracy, 0);
    EXPECT_FLOAT_EQ(withDetails.speed, 0);

    EXPECT_TRUE(std::isnan(withDetails.geoidSeparation));

    // GGA's altitude is above mean sea level; the phone reports the ellipsoidal height, and
    // the receiver's separation with it.
    fix.geoidSeparation = 47.5;
    // -20 + 47.5 = 27.5. While the separation was unknown, the altitude went out unchanged as -20.
    EXPECT_FLOAT_EQ(host::reportOf(fix).altitude, 27.5f);
    EXPECT_FLOAT_EQ(host::reportOf(fix).geoidSeparation, 47.5f);
}

TEST(GpsTrackTest, ReplayFollowsTheTrackTimesScaledBySpeed)
{
    GpsFix a, b;
    a.hasTime = b.hasTime = true;
    a.utcMillis = 1000;
    b.utcMillis = 3000;
    EXPECT_EQ(host::replayDelay(a, b, 1), 2000);
    EXPECT_EQ(host::replayDelay(a, b, 4), 500);
    EXPECT_EQ(host::replayDelay(b, a, 1), 1000);  // backwards: one second
    b.utcMillis = 1000 + 3600000;
    // An hour's gap in the log is cut to one minute.
    EXPECT_EQ(host::replayDelay(a, b, 1), 60000);
    b.hasTime = false;
    // Without both times the pause is one second of track time, so 500 ms at double speed.
    EXPECT_EQ(host::replayDelay(a, b, 2), 500);
}

}
