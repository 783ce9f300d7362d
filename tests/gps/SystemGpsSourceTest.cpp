/*
 * Tests how host position reports become GpsFix values, and how they travel from the host through
 * SystemGpsSource and GpsHub to a listener. The conversion tests call fixOf directly, change a few
 * fields of a good report and read the flag bits that tell which fields of the fix may be used.
 * The hub tests replace the host with a fake HostLocationControl: the source gives it a listener,
 * the hub starts and stops it, and reports are made through that listener. The service is set
 * before the hub starts the source and cleared after the stop, while all the objects still exist.
 */
#include "gps/SystemGpsSource.h"

#include "gps/GpsHub.h"
#include "gps/HostLocationControl.h"
#include "support/GpsRecording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <limits>
#include <thread>

using namespace gpstest;

namespace systemgpssourcetest {

// Builds a report with a valid place and date, so that a cleared flag can be traced to the field a
// test has changed. Speed, course, altitude and geoid separation keep the defaults of
// HostPositionReport.
HostPositionReport reportWith(float accuracy)
{
    HostPositionReport r;
    r.latitude = 52.5f;
    r.longitude = 13.25f;
    r.horizontalAccuracy = accuracy;
    r.year = 2024;
    r.month = 5;
    r.day = 1;
    r.hour = 10;
    r.minute = 20;
    r.second = 30;
    r.millisecond = 5;
    return r;
}

TEST(SystemGpsSourceTest, QualityAndHdopFollowTheAccuracy)
{
    struct Row {
        float accuracy;
        uint32_t quality;
        bool hdopValid;
        float hdop;
        bool position;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // An accuracy of 100 still gives quality 2, with HDOP 20, while 50 gives quality 3 and HDOP
    // 10. Zero keeps the position but yields no HDOP; negative, NaN and infinite values lose the
    // position as well. Quality then falls to 1 and is still flagged as valid.
    const Row rows[] = {
        {120, 2, true, 50.0f, true}, {100, 2, true, 20.0f, true}, {50, 3, true, 10.0f, true},
        {0, 1, false, 0, true},      {-1, 1, false, 0, false},    {nan, 1, false, 0, false},
        {inf, 1, false, 0, false},
    };
    for (const Row& row : rows) {
        const GpsFix fix = SystemGpsSource::fixOf(reportWith(row.accuracy));
        EXPECT_TRUE(fix.flags & GpsFix::QualityValid) << row.accuracy;
        EXPECT_EQ(fix.quality, row.quality) << row.accuracy;
        EXPECT_EQ(bool(fix.flags & GpsFix::HdopValid), row.hdopValid) << row.accuracy;
        if (row.hdopValid) {
            EXPECT_FLOAT_EQ(fix.hdop, row.hdop) << row.accuracy;
        }
        // The position and its accuracy are flagged together: neither may be set without the
        // other.
        EXPECT_EQ(bool(fix.flags & GpsFix::PositionValid), row.position) << row.accuracy;
        EXPECT_EQ(bool(fix.flags & GpsFix::HorizontalAccuracyValid), row.position) << row.accuracy;
        // The time must survive a report whose accuracy is unusable.
        EXPECT_TRUE(fix.flags & GpsFix::TimeValid);
    }
}

TEST(SystemGpsSourceTest, SpeedCourseAndAltitude)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    HostPositionReport r = reportWith(10);
    r.speed = 10;
    r.course = 90;
    r.altitude = 35;
    r.verticalAccuracy = 15;
    GpsFix fix = SystemGpsSource::fixOf(r);
    // The host reports metres per second and the fix holds km/h: 10 * 3.6 = 36.
    EXPECT_FLOAT_EQ(fix.speed, 36.0f);
    EXPECT_TRUE(fix.has(GpsFix::SpeedValid | GpsFix::CourseValid | GpsFix::AltitudeValid |
        GpsFix::VerticalAccuracyValid));
    EXPECT_EQ(fix.altitude, 35.0f);
    EXPECT_EQ(fix.course, 90.0f);

    // Altitude is still 35 here, but a negative vertical accuracy must take its flag away too.
    r.speed = -1;
    r.course = nan;
    r.verticalAccuracy = -1;
    fix = SystemGpsSource::fixOf(r);
    EXPECT_FALSE(fix.flags & (GpsFix::SpeedValid | GpsFix::CourseValid | GpsFix::AltitudeValid |
        GpsFix::VerticalAccuracyValid));

    // With the vertical accuracy good again, only the NaN altitude can clear the altitude flag.
    r.speed = std::numeric_limits<float>::infinity();
    r.verticalAccuracy = 5;
    r.altitude = nan;
    fix = SystemGpsSource::fixOf(r);
    EXPECT_FALSE(fix.flags & (GpsFix::SpeedValid | GpsFix::AltitudeValid));
    // Unusable speed and altitude do not turn the report into a fix without position.
    EXPECT_FALSE(fix.flags & GpsFix::NoPosition);

    // Finite metres per second whose km/h overflow.
    r.speed = 3e38f;
    // 3e38 * 3.6 is about 1.08e39, above the float limit of about 3.4e38, so the converted value
    // has to be judged as well as the input.
    EXPECT_FALSE(SystemGpsSource::fixOf(r).flags & GpsFix::SpeedValid);
}

// The host's altitude is above the ellipsoid. With the receiver's geoid separation the fix
// carries it as its geoid height and the altitude above sea level; without one (or with
// one that is not a number) the altitude stays as the host gave it, for the position
// processor to lower by the grid's geoid.
TEST(SystemGpsSourceTest, TheReceiversGeoidSeparationGivesTheHeightAboveSeaLevel)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The sea level height is altitude minus separation: 147.5 - 47.5 = 100, and 0 - (-30.25) =
    // 30.25. A separation of zero counts as given, and a separation is passed on even when the
    // altitude is not valid. seaLevel is compared only in rows with a valid altitude.
    struct Row {
        const char* name;
        float altitude;
        float verticalAccuracy;
        float separation;
        bool altitudeValid;
        float seaLevel;
        bool geoidValid;
    } rows[] = {
        {"separation given", 147.5f, 15, 47.5f, true, 100.0f, true},
        {"geoid below the ellipsoid", 0.0f, 15, -30.25f, true, 30.25f, true},
        {"separation of zero", 500.0f, 15, 0.0f, true, 500.0f, true},
        {"no separation", 147.5f, 15, nan, true, 147.5f, false},
        {"infinite separation", 147.5f, 15, std::numeric_limits<float>::infinity(), true, 147.5f, false},
        {"separation without altitude", 147.5f, -1, 47.5f, false, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HostPositionReport r = reportWith(10);
        r.altitude = row.altitude;
        r.verticalAccuracy = row.verticalAccuracy;
        r.geoidSeparation = row.separation;
        const GpsFix fix = SystemGpsSource::fixOf(r);
        EXPECT_EQ(fix.has(GpsFix::AltitudeValid), row.altitudeValid);
        EXPECT_EQ(fix.has(GpsFix::GeoidHeightValid), row.geoidValid);
        if (row.altitudeValid) {
            EXPECT_FLOAT_EQ(fix.altitude, row.seaLevel);
        }
        if (row.geoidValid) {
            EXPECT_FLOAT_EQ(fix.geoidHeight, row.separation);
        }
    }
}

TEST(SystemGpsSourceTest, PositionsOutsideTheGlobeAndImpossibleDates)
{
    struct Row {
        float latitude, longitude;
        int32_t year, month, day, hour;
        bool position, time;
    };
    // Exactly 90 and 180 degrees are still on the globe. The dates cover the leap rule (29
    // February exists in 2024, not in 2023), the length of April, and hour 24, which is refused. A
    // bad place leaves the time valid and a bad date leaves the position valid.
    const Row rows[] = {
        {90.0f, 180.0f, 2024, 2, 29, 23, true, true}, {90.5f, 10, 2024, 5, 1, 10, false, true},
        {10, -180.5f, 2024, 5, 1, 10, false, true},   {10, 10, 0, 5, 1, 10, true, false},
        {10, 10, 2024, 13, 1, 10, true, false},       {10, 10, 2023, 2, 29, 10, true, false},
        {10, 10, 2024, 4, 31, 10, true, false},       {10, 10, 2024, 4, 30, 24, true, false},
    };
    for (const Row& row : rows) {
        HostPositionReport r = reportWith(10);
        r.latitude = row.latitude;
        r.longitude = row.longitude;
        r.year = row.year;
        r.month = row.month;
        r.day = row.day;
        r.hour = row.hour;
        const GpsFix fix = SystemGpsSource::fixOf(r);
        EXPECT_EQ(bool(fix.flags & GpsFix::PositionValid), row.position) << row.latitude << " " << row.month;
        EXPECT_EQ(bool(fix.flags & GpsFix::TimeValid), row.time) << row.year << "-" << row.month << "-" << row.day;
    }
}

TEST(SystemGpsSourceTest, LocalTimeBecomesUtcWithTheMilliseconds)
{
    const GpsFix fix = SystemGpsSource::fixOf(reportWith(10));
    // The expected value goes through the machine's own zone rules, so the test holds in whatever
    // time zone it runs.
    const os::DateTime expected = os::DateTime(2024, 5, 1, 10, 20, 30, 5, false).toUtc();
    EXPECT_TRUE(fix.time.isUtc);
    EXPECT_EQ(fix.time.hour, expected.hour);
    // The day is compared because the conversion can cross midnight: 10:20 at eleven hours ahead
    // of UTC is 23:20 of the day before.
    EXPECT_EQ(fix.time.day, expected.day);
    EXPECT_EQ(fix.time.milliseconds, 5);
}

TEST(SystemGpsSourceTest, HostStatusesAndUpdatesThroughTheHub)
{
    // Logs the calls into one string, so that their order is checked along with their number.
    struct RecordingLocation : HostLocationControl {
        void start() override { calls += "start,"; }
        void stop() override { calls += "stop,"; }
        void setListener(HostLocationListener* l) override
        {
            calls += l ? "listen," : "forget,";
            listener = l;
        }
        std::string calls;
        HostLocationListener* listener = nullptr;
    } location;
    CountingPort port;
    GpsHub hub(&port);
    SystemGpsSource source;
    source.setLocationService(&location);
    // The listener is registered as soon as the service is set, before any start.
    ASSERT_EQ(location.listener, &source.hostListener());
    RecordingListener listener;
    hub.attach();
    hub.addListener(&listener, os::String(), 0xFFFFFFFF, false);
    hub.start(&source);
    // Reports while started reach the listener; a status of 99 reads as connected.
    location.listener->status(2);
    location.listener->status(99);
    location.listener->position(-1, -1, 5, -1, 52.5f, 13.25f, 10, 2024, 5, 1, 10, 0, 0, 0,
        std::numeric_limits<float>::quiet_NaN());
    port.deliver();
    // Two statuses were reported but one arrives, carrying the text of the later 99: a newer
    // status replaces one not yet delivered.
    ASSERT_EQ(listener.kinds(), "sp");
    EXPECT_EQ(listener.calls[0].status, "Connected (over GPS API).");
    EXPECT_FLOAT_EQ(listener.calls[1].fix.speed, 36.0f);
    EXPECT_EQ(SystemGpsSource::statusText(0), os::String(u"No connection to GPS receiver."));
    EXPECT_EQ(SystemGpsSource::statusText(2), os::String(u"Initializing GPS receiver."));
    hub.stop();
    EXPECT_EQ(location.calls, "listen,start,stop,");
    // After the stop the host's reports are dropped.
    listener.calls.clear();
    // The host still holds the listener after a stop, so a late report is possible and has to be
    // discarded on this side.
    location.listener->position(-1, -1, 5, -1, 52.5f, 13.25f, 10, 2024, 5, 1, 10, 0, 0, 0,
        std::numeric_limits<float>::quiet_NaN());
    port.deliver();
    EXPECT_TRUE(listener.calls.empty());
    source.setLocationService(nullptr);
    EXPECT_EQ(location.calls, "listen,start,stop,forget,");
    // The listener was declared after the hub and is destroyed first, so it is taken out while
    // both exist.
    hub.removeListener(&listener);
}

TEST(GpsFixTest, QualityNamesAndTimedFixes)
{
    EXPECT_EQ(utf8(gpsFixQualityName(0)), "Invalid");
    EXPECT_EQ(utf8(gpsFixQualityName(1)), "Unknown");
    EXPECT_EQ(utf8(gpsFixQualityName(5)), "3D diff");
    EXPECT_EQ(utf8(gpsFixQualityName(9)), "Estimated");
    // Numbers past the last name, 9, read the same as 1.
    EXPECT_EQ(utf8(gpsFixQualityName(10)), "Unknown");
    const GpsFix empty(GpsFix::NoPosition);
    EXPECT_EQ(empty.flags, 0x40000000u);
    EXPECT_EQ(empty.latitude, 0.0f);
    TimedGpsFix timed;
    // A stale derived value is planted to show that assign clears what was computed for the
    // previous fix.
    timed.derived[3] = 7;
    timed.assign(positionFix(1, 2));
    EXPECT_EQ(timed.derived[3], 0u);
    // positionFix takes the longitude first, so 2 is the latitude.
    EXPECT_EQ(timed.fix.latitude, 2.0f);
}

}  // namespace systemgpssourcetest

namespace systemgpssourcetest {

// A location service whose stop waits for its reporting thread, as the host's replay does:
// GPS off must not hold the hub's lock while the thread waits for it to post.
TEST(SystemGpsSourceTest, StopWaitsForAHostThreadThatIsPosting)
{
    struct ThreadedLocation : HostLocationControl {
        void start() override
        {
            // Reset before the thread is created, otherwise a second start would end its loop at
            // once.
            quit = false;
            reporter = std::thread([this] {
                while (!quit.load()) {
                    listener->position(-1, -1, 5, -1, 52.5f, 13.25f, 10, 2024, 5, 1, 10, 0, 0, 0,
                        std::numeric_limits<float>::quiet_NaN());
                    ++reports;
                }
            });
        }
        // Returns only when the reporter has finished its current position call. A caller holding
        // a lock that this call needs would wait forever, so a regression shows as a hang and not
        // as a failed check.
        void stop() override
        {
            quit = true;
            // Joining a thread that was never started would throw.
            if (reporter.joinable())
                reporter.join();
        }
        void setListener(HostLocationListener* l) override { listener = l; }
        std::thread reporter;
        std::atomic<bool> quit{false};
        std::atomic<int> reports{0};
        // Needs no atomic: it is set before the thread starts and cleared after the join.
        HostLocationListener* listener = nullptr;
    } location;
    CountingPort port;
    GpsHub hub(&port);
    SystemGpsSource source;
    source.setLocationService(&location);
    RecordingListener listener;
    hub.attach();
    hub.addListener(&listener, os::String(), 0xFFFFFFFF, false);
    hub.start(&source);
    // Waits until the reporter is well under way, so that the stop meets a thread busy posting.
    while (location.reports.load() < 100)
        std::this_thread::yield();
    hub.stop();
    EXPECT_FALSE(location.reporter.joinable());
    const std::vector<GpsFix> fixes = listener.positions();
    ASSERT_FALSE(fixes.empty());
    // The fix without position must be the last one; no report from the thread may come after it.
    EXPECT_EQ(fixes.back().flags, uint32_t(GpsFix::NoPosition));
    source.setLocationService(nullptr);
    hub.removeListener(&listener);
}

}  // namespace systemgpssourcetest
