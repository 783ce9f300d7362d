// The value and unit texts of the GPS value and navigation fields for fixed fixes, in the
// three unit systems and the four coordinate formats, with missing and broken values, and
// the navigation fields over a scripted route (and a geodesic peer for the distances).

#include "gps/GpsFix.h"
#include "gps/UnitOptions.h"
#include "gps/ValueFormat.h"
#include "os/TempDeviceRoot.h"
#include "os/text/Locale.h"
#include "os/text/TimeZone.h"
#include "render/view/MapUnits.h"
#include "screens/DataFields.h"
#include "screens/gauges/GpsValueFields.h"
#include "screens/gauges/NavigationFields.h"
#include "support/CommandOutput.h"
#include "support/Text.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>

namespace gaugefieldstest {

namespace {

// A route whose answers the test sets.
class ScriptedRoute : public gauges::RouteProgress {
public:
    bool hasActiveRoute() override { return active; }
    uint32_t state() override { return followState; }
    // The next point and the next route item both read the same mark, so a test that sets `next`
    // answers both questions at once.
    bool nextRoutePoint(gauges::RouteMark& mark) override { return give(next, hasNext, mark); }
    bool finalRoutePoint(gauges::RouteMark& mark) override { return give(final, hasFinal, mark); }
    bool nextRouteItem(gauges::RouteMark& mark) override { return give(next, hasNext, mark); }
    bool nextGuidanceItem(gauges::RouteMark& mark) override { return give(guidance, hasGuidance, mark); }
    uint32_t timeToDestination() override { return toDestination; }
    uint32_t timeToNextTarget() override { return toNext; }
    uint32_t remainingDistance() override { return remaining; }
    float distanceToNextTarget() override { return nextDistance; }
    uint32_t distanceToNextManeuver() override { return maneuverDistance; }
    // The caller's list is left as it was, so these tests never supply any route point names.
    void routePointNames(os::Vector<os::String>&) override {}

    // The defaults describe no route at all. A test turns on `active` and then the marks it needs,
    // and a new instance comes with each test's fixture, so nothing carries over.
    bool active = false;
    uint32_t followState = 1;
    bool hasNext = false;
    bool hasFinal = false;
    bool hasGuidance = false;
    gauges::RouteMark next;
    gauges::RouteMark final;
    gauges::RouteMark guidance;
    uint32_t toDestination = 0;
    uint32_t toNext = 0;
    uint32_t remaining = 0;
    float nextDistance = 0;
    uint32_t maneuverDistance = 0;

private:
    // Answers with a mark only when it is present and the route is active. Otherwise the caller's
    // mark stays untouched and the result is false, so setting `hasNext` without `active` gives
    // nothing.
    bool give(const gauges::RouteMark& from, bool present, gauges::RouteMark& mark)
    {
        if (present && active)
            mark = from;
        return present && active;
    }
};

// Longitude comes first here and becomes x, while latitude becomes y. Swapping the two would still
// compile, since both are doubles.
gfx::Point mapPoint(double longitude, double latitude)
{
    return {degreesToMapUnits(longitude), degreesToMapUnits(latitude)};
}

// Every member present, at 13.5 W 52.25 N.
TimedGpsFix fullFix()
{
    TimedGpsFix timed;
    GpsFix& f = timed.fix;
    // Sets the low eighteen validity bits. Tests that want one value missing start from this fix
    // and clear that value's bit, leaving the number itself in place.
    f.flags = 0x3FFFF;
    f.time = os::DateTime(2026, 6, 15, 12, 34, 56, 0, true);
    f.longitude = -13.5f;
    f.latitude = 52.25f;
    f.horizontalAccuracy = 4.0f;
    f.altitude = 120.5f;
    f.verticalAccuracy = 7.0f;
    f.geoidHeight = 44.5f;
    f.course = 90.0f;
    f.magneticVariation = 3.5f;
    // Speed is in km/h, and 18.52 is 10 knots at 1.852 km/h each, which gives the round nautical
    // text "10.0|kt".
    f.speed = 18.52f;
    // Vertical speed is in m/s, unlike the speed above it. Code that combines the two must first
    // divide the speed by 3.6.
    f.verticalSpeed = 2.0f;
    f.satellitesUsed = 7;
    f.quality = 5;
    f.hdop = 1.5f;
    f.vdop = 2.5f;
    f.dgpsAge = 3.5f;
    f.dgpsStationId = 42;
    f.depth = 12.5f;
    f.waterTemperature = 17.5f;
    return timed;
}

// Builds the real data fields over temporary settings and the scripted route. A test feeds a fix
// and then reads fields back by id as text. The folder and the route are members, so they exist
// before SetUp and outlast TearDown, and the fields can ask the route for as long as they live.
class GaugeFieldsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.makeFolder(root.data("Software/Brask/Kestrun Navigator"));
        // The settings must exist before the formats are set and the fields created, because both
        // steps go through `Settings::instance()`.
        Settings::initialize();
        setPositionFormat(0);
        Settings::instance().OptionAzimuthFormat.set(0);
        // setPositionFormat has already refreshed once, but that was before the azimuth format was
        // set, so a second refresh is needed.
        refreshFormatOptions();
        DataFieldSources sources;
        sources.route = &route;
        createDataFields(Settings::instance(), sources);
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: the fields were created from the settings, so
        // they go before the settings do.
        destroyDataFields();
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    // Setting the option alone is not enough. The refresh has to follow, so that the formatting
    // code works with the new choice.
    static void setPositionFormat(int32_t format)
    {
        Settings::instance().OptionPositionFormat.set(format);
        refreshFormatOptions();
    }
    // "value|unit" of the field.
    std::string texts(const char16_t* id, const UnitOptions& units)
    {
        DataField* field = findDataField(id);
        // An ASSERT macro cannot be used in a function that returns a value, so the failure is
        // recorded here and the null is handled below. The returned "?" has no bar and therefore
        // matches none of the expected texts.
        EXPECT_NE(field, nullptr) << utf8(os::String(id));
        if (!field)
            return "?";
        os::String value;
        os::String unit;
        field->provider()->valueText(value, unit, units);
        return utf8(value) + "|" + utf8(unit);
    }
    std::string texts(const char16_t* id) { return texts(id, metric); }
    void feed(const TimedGpsFix& fix) { updateDataFields(fix); }

    TempDeviceRoot root;
    ScriptedRoute route;
    UnitOptions metric{false};
};

// Starts from the metric options and overrides two units. Distance 1 yields knots and 2 yields
// miles per hour, while elevation 0 yields feet, as the expected texts in the first test show.
UnitOptions unitsOf(int32_t distance, int32_t elevation)
{
    UnitOptions units(false);
    units.distanceUnit = distance;
    units.elevationUnit = elevation;
    return units;
}

}  // namespace

TEST_F(GaugeFieldsTest, EveryValueOfAFullFixInEachUnitSystem)
{
    feed(fullFix());
    const UnitOptions nautical = unitsOf(1, 0);
    const UnitOptions statute = unitsOf(2, 0);
    // Each row names a field, the units and the exact text. Conversions are rounded to the field's
    // own number of decimals: 120.5 m is 395.34 ft and shows as 395.3, while an accuracy of 4 m is
    // 13.1 ft and shows as 13. The station id is padded with zeros to four digits, so 42 reads
    // 0042.
    struct Case {
        const char16_t* id;
        const UnitOptions* units;
        const char* expected;
    } cases[] = {
        {u"speed", &metric, "18.5|km/h"},
        {u"speed", &nautical, "10.0|kt"},
        {u"vspeed", &metric, "2.0|m/s"},
        {u"vspeed", &statute, "6.6|ft/s"},
        {u"vspeed", &nautical, "6.6|ft/s"},
        {u"elev", &metric, "120.5|m"},
        {u"elev", &statute, "395.3|ft"},
        {u"geoid", &metric, "44.5|m"},
        {u"geoid", &nautical, "146.0|ft"},
        {u"depth", &metric, "12.5|m"},
        {u"xyprec", &metric, "4|m"},
        {u"xyprec", &statute, "13|ft"},
        {u"elevprec", &metric, "7|m"},
        {u"hdop", &metric, "1.5|"},
        {u"vdop", &metric, "2.5|"},
        {u"magvar", &metric, "3.5\u00B0|"},
        {u"satellites", &metric, "7|"},
        {u"gpsfix", &metric, "3D diff|"},
        {u"dgpsupdateage", &metric, "3.5|s"},
        {u"dgpsstationid", &metric, "0042|"},
        {u"temperature", &metric, "17.5|\u00B0C"},
        {u"azimuth", &metric, "90.0\u00B0|"},
        {u"y", &metric, "52.25000|"},
        {u"x", &metric, "-13.50000|"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts(c.id, *c.units), c.expected) << utf8(os::String(c.id));

    TimedGpsFix statuteSpeed = fullFix();
    // 16.093 km/h divided by 1.609344 is just under 10 and rounds to 10.0 mph. The full fix's
    // 18.52 km/h would give the less obvious 11.5.
    statuteSpeed.fix.speed = 16.093f;
    feed(statuteSpeed);
    EXPECT_EQ(texts(u"speed", statute), "10.0|mph");
}

TEST_F(GaugeFieldsTest, CoordinatesAndHeadingInEachFormat)
{
    feed(fullFix());
    // Format 0 keeps the sign, and the others replace it with a hemisphere letter. The quarter
    // degree of 52.25 becomes 15 minutes, and the half degree of 13.5 becomes 30. Format 7 matches
    // no known format and leaves both fields empty.
    struct Case {
        int32_t format;
        const char* latitude;
        const char* longitude;
    } cases[] = {
        {0, "52.25000|", "-13.50000|"},
        {1, "N52.25000\u00B0|", "W13.50000\u00B0|"},
        {2, "N52\u00B015.000'|", "W13\u00B030.000'|"},
        {3, "N52\u00B015'00.0\"|", "W13\u00B030'00.0\"|"},
        {7, "|", "|"},
    };
    for (const Case& c : cases) {
        // The fix was fed once before the loop, so a changed format has to show up when the text
        // is next read, without a new fix.
        setPositionFormat(c.format);
        EXPECT_EQ(texts(u"y"), c.latitude) << c.format;
        EXPECT_EQ(texts(u"x"), c.longitude) << c.format;
    }
    // Format 1 turns the course of 90 degrees into a compass letter. The unknown format 5 further
    // down gives an empty text, as an unknown position format does.
    Settings::instance().OptionAzimuthFormat.set(1);
    refreshFormatOptions();
    EXPECT_EQ(texts(u"azimuth"), "E|");
    Settings::instance().OptionAzimuthFormat.set(5);
    refreshFormatOptions();
    EXPECT_EQ(texts(u"azimuth"), "|");
}

TEST_F(GaugeFieldsTest, GlideRatioAndClimbAngle)
{
    // The speed is first turned into m/s: 36 km/h is 10 m/s. The glide ratio is the negated speed
    // over the vertical speed, so sinking at 2 m/s gives -10 / -2 = 5.0, and the climb angle is
    // atan(-2 / 10) = -11.3 degrees. With no vertical speed the ratio would divide by zero and
    // stays empty, while the angle is a plain 0.0 unless the speed is zero too.
    struct Case {
        uint32_t flags;
        float speed;
        float verticalSpeed;
        const char* glide;
        const char* incline;
    } cases[] = {
        {GpsFix::SpeedValid | GpsFix::VerticalSpeedValid, 36, -2, "5.0:1|", "-11.3\u00B0|"},
        {GpsFix::SpeedValid | GpsFix::VerticalSpeedValid, 36, 10, "-1.0:1|", "45.0\u00B0|"},
        {GpsFix::SpeedValid | GpsFix::VerticalSpeedValid, 0, 1, "-0.0:1|", "90.0\u00B0|"},
        {GpsFix::SpeedValid | GpsFix::VerticalSpeedValid, 0, 0, "|", "|"},
        {GpsFix::SpeedValid | GpsFix::VerticalSpeedValid, 36, 0, "|", "0.0\u00B0|"},
        // One of the two is enough; the other is taken as the fix carries it.
        {GpsFix::VerticalSpeedValid, 36, -2, "5.0:1|", "-11.3\u00B0|"},
        {0, 36, -2, "|", "|"},
        {GpsFix::SpeedValid | GpsFix::VerticalSpeedValid, std::numeric_limits<float>::quiet_NaN(), 1, "|", "|"},
        {GpsFix::SpeedValid | GpsFix::VerticalSpeedValid, 10, std::numeric_limits<float>::infinity(), "|", "|"},
    };
    for (const Case& c : cases) {
        // The same fields serve all the rows, so a row that expects an empty text also proves that
        // the result of the row before it is not kept.
        TimedGpsFix fix;
        fix.fix.flags = c.flags;
        fix.fix.speed = c.speed;
        fix.fix.verticalSpeed = c.verticalSpeed;
        feed(fix);
        EXPECT_EQ(texts(u"glideratio"), c.glide) << c.speed << " " << c.verticalSpeed;
        EXPECT_EQ(texts(u"incline"), c.incline) << c.speed << " " << c.verticalSpeed;
    }
}

TEST_F(GaugeFieldsTest, MissingAndBrokenValuesShowNothing)
{
    // Before any fix only the zone has a name.
    for (const char16_t* id : {u"speed", u"elev", u"x", u"y", u"azimuth", u"satellites", u"gpsfix", u"dgpsstationid",
                               u"time", u"date", u"time_utc", u"date_utc", u"sunrise", u"sunset", u"glideratio"})
        EXPECT_EQ(texts(id), "|") << utf8(os::String(id));
    EXPECT_NE(texts(u"timezone"), "|");

    // All validity bits remain set here, so the fields must also check the numbers themselves. NaN
    // and infinity give an empty text even though their bits say that they are present.
    TimedGpsFix broken = fullFix();
    broken.fix.speed = std::numeric_limits<float>::quiet_NaN();
    broken.fix.altitude = std::numeric_limits<float>::infinity();
    broken.fix.latitude = std::numeric_limits<float>::quiet_NaN();
    // A count with all bits set means no count and shows nothing. Zero, tried further down, is a
    // real count and shows as "0".
    broken.fix.satellitesUsed = 0xFFFFFFFFu;
    // A quality that is present but has no name of its own reads "Unknown", both for 1 here and
    // for 12 below. The field is empty only as long as no fix has brought a quality.
    broken.fix.quality = 1;
    feed(broken);
    EXPECT_EQ(texts(u"speed"), "|");
    EXPECT_EQ(texts(u"elev"), "|");
    EXPECT_EQ(texts(u"y"), "|");
    EXPECT_EQ(texts(u"satellites"), "|");
    EXPECT_EQ(texts(u"gpsfix"), "Unknown|");

    TimedGpsFix zero = fullFix();
    zero.fix.satellitesUsed = 0;
    zero.fix.quality = 12;
    feed(zero);
    EXPECT_EQ(texts(u"satellites"), "0|");
    EXPECT_EQ(texts(u"gpsfix"), "Unknown|");

    // A fix without the speed bit hides the speed; the next one with it shows it again.
    TimedGpsFix noSpeed = fullFix();
    noSpeed.fix.flags &= ~uint32_t(GpsFix::SpeedValid);
    feed(noSpeed);
    EXPECT_EQ(texts(u"speed"), "|");
    feed(fullFix());
    EXPECT_EQ(texts(u"speed"), "18.5|km/h");
}

TEST_F(GaugeFieldsTest, ClockFieldsShowTheReceiversTimeInUtcAndLocally)
{
    feed(fullFix());
    // Must stay the same moment as the time in fullFix(), since the expected texts are made from
    // this copy.
    const os::DateTime utc(2026, 6, 15, 12, 34, 56, 0, true);
    os::String time;
    os::String date;
    os::String localTime;
    os::String localDate;
    // The expected texts come from the same locale and zone code that the fields are meant to use,
    // so the test passes in whatever zone the machine runs.
    os::Locale::instance()->formatTime(utc, time, 0);
    os::Locale::instance()->formatDate(utc, date, 0);
    os::Locale::instance()->formatTime(utc.toLocal(), localTime, 0);
    os::Locale::instance()->formatDate(utc.toLocal(), localDate, 0);
    EXPECT_EQ(texts(u"time_utc"), utf8(time) + "|");
    EXPECT_EQ(texts(u"date_utc"), utf8(date) + "|");
    EXPECT_EQ(texts(u"time"), utf8(localTime) + "|");
    EXPECT_EQ(texts(u"date"), utf8(localDate) + "|");
    // Guards the comparisons above: if the locale produced an empty time, both sides would be "|"
    // and would still agree.
    EXPECT_NE(texts(u"time_utc"), "|");
}

TEST_F(GaugeFieldsTest, TheAltitudeArrowNeedsTwoTimedSamplesOfDifferentTimes)
{
    auto* altitude = dynamic_cast<gauges::AltitudeProvider*>(findDataField(u"elev")->provider());
    ASSERT_NE(altitude, nullptr);
    float rate = 0;
    TimedGpsFix first = fullFix();
    feed(first);
    EXPECT_FALSE(altitude->climbRate(rate)) << "no arrow for the first sample";
    // The second feed has the same time, so no time has passed and there is nothing to divide the
    // climb by.
    feed(first);
    EXPECT_FALSE(altitude->climbRate(rate)) << "no arrow for the same time twice";
    TimedGpsFix later = fullFix();
    later.fix.time = first.fix.time.addSeconds(10);
    // The 108 m are chosen for a round result: 108 / 3.6 / 10 s / 3 = 1.0.
    later.fix.altitude = first.fix.altitude + 108.0f;
    feed(later);
    ASSERT_TRUE(altitude->climbRate(rate));
    EXPECT_FLOAT_EQ(rate, 108.0f / 3.6f / 10.0f / 3.0f);
    // Height and time are the same as in the fix before, and just the time bit is cleared. The
    // rate found earlier must be dropped rather than shown again.
    TimedGpsFix untimed = later;
    untimed.fix.flags &= ~uint32_t(GpsFix::TimeValid);
    feed(untimed);
    EXPECT_FALSE(altitude->climbRate(rate));
}

TEST_F(GaugeFieldsTest, NavigationFieldsFollowTheScriptedRoute)
{
    for (const char16_t* id : {u"bearing", u"wpt_next", u"wpt_final", u"distance_cur", u"distance_final", u"ete",
                               u"ete_final", u"eta", u"eta_final", u"maneuver", u"pointer", u"vmg"})
        EXPECT_EQ(texts(id), "|") << "without a route: " << utf8(os::String(id));

    route.active = true;
    route.hasNext = true;
    // The point lies 0.01 degrees due north of the fix below, so the bearing is 0. That is roughly
    // 1.1 km, yet distance_cur must show the route's own 1234.9, cut to 1234 and not rounded up.
    route.next.position = mapPoint(10.0, 50.01);
    route.next.name = u"Via";
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds, shown as 1:02:05. The 600 seconds to the
    // next target show as 0:10:00, with the hour kept.
    route.toDestination = 3725;
    route.toNext = 600;
    route.remaining = 2500;
    route.nextDistance = 1234.9f;
    TimedGpsFix fix;
    fix.fix.flags = GpsFix::TimeValid | GpsFix::PositionValid | GpsFix::SpeedValid | GpsFix::CourseValid;
    fix.fix.time = os::DateTime(2026, 6, 15, 12, 0, 0, 0, true);
    fix.fix.longitude = 10.0f;
    fix.fix.latitude = 50.0f;
    // Straight away from the point, which lies north.
    fix.fix.course = 180.0f;
    fix.fix.speed = 50.0f;
    feed(fix);
    // The velocity made good is the speed times the cosine of the angle between course and
    // bearing: 50 * cos(180) = -50.
    EXPECT_EQ(texts(u"vmg"), "-50.0|km/h");
    EXPECT_EQ(texts(u"ete_final"), "1:02:05|");
    EXPECT_EQ(texts(u"ete"), "0:10:00|");
    EXPECT_EQ(texts(u"bearing"), "0.0\u00B0|");
    EXPECT_EQ(texts(u"wpt_next"), "Via|");
    EXPECT_EQ(texts(u"wpt_final"), "|") << "no final point while the route has no legs";
    EXPECT_EQ(texts(u"distance_cur"), "1234|m");
    EXPECT_EQ(texts(u"distance_final"), "2500|m");
    os::String arrival;
    // Arrival is counted from the time in the fix, not from the machine's clock, then turned into
    // local time and shown without seconds.
    os::Locale::instance()->formatTime(fix.fix.time.addSeconds(3725).toLocal(), arrival, os::Locale::timeNoSeconds);
    EXPECT_EQ(texts(u"eta_final"), utf8(arrival) + "|");

    route.hasFinal = true;
    route.final.name = u"Home";
    // 90000 seconds are 25 hours, just past the 86400 of a full day, so the arrival field switches
    // from a time to a short date.
    route.toDestination = 90000;
    feed(fix);
    EXPECT_EQ(texts(u"wpt_final"), "Home|");
    os::String day;
    os::Locale::instance()->formatDate(fix.fix.time.addSeconds(90000).toLocal(), day, os::Locale::dateShort);
    EXPECT_EQ(texts(u"eta_final"), utf8(day) + "|") << "a day or more ahead shows the date";

    // Zero seconds means that no time is known. Both fields go empty, instead of showing 0:00:00
    // or the present time as the arrival.
    route.toDestination = 0;
    feed(fix);
    EXPECT_EQ(texts(u"ete_final"), "|");
    EXPECT_EQ(texts(u"eta_final"), "|");

    // Too slow for a course: the velocity made good has no fix.
    TimedGpsFix slow = fix;
    slow.fix.speed = 1.9f;
    feed(slow);
    EXPECT_EQ(texts(u"vmg"), "|");
    TimedGpsFix untimed = fix;
    untimed.fix.flags &= ~uint32_t(GpsFix::TimeValid);
    // Set back from 0 to a real duration, so that the missing fix time is the one reason left for
    // an empty arrival.
    route.toDestination = 100;
    feed(untimed);
    EXPECT_EQ(texts(u"eta_final"), "|") << "no arrival time without a fix time";

    // The manoeuvre distance needs a guidance item.
    EXPECT_EQ(texts(u"maneuver"), "|");
    // No fix is fed between these changes and the next read, so the field has to ask the route at
    // the moment its text is read.
    route.hasGuidance = true;
    route.maneuverDistance = 300;
    EXPECT_EQ(texts(u"maneuver"), "300|m");
}

TEST_F(GaugeFieldsTest, ThePointerTurnsTowardTheRouteAndCorrectsItsAngleOnce)
{
    // One full turn is added or taken away when the angle lies beyond 360 either way: 370 becomes
    // 10 and -400 becomes -40. Exactly -360 stays, and 730 loses a single turn and ends at 370, so
    // the result is not always within one turn.
    struct Case {
        float in;
        float out;
    } angles[] = {{370, 10}, {-400, -40}, {200, 200}, {-360, -360}, {730, 370}};
    for (const Case& c : angles)
        EXPECT_FLOAT_EQ(gauges::correctedArrowAngle(c.in), c.out) << c.in;

    auto* pointer = dynamic_cast<gauges::PointerProvider*>(findDataField(u"pointer")->provider());
    ASSERT_NE(pointer, nullptr);
    route.active = true;
    route.hasNext = true;
    // The point lies due east at the same latitude. With a course of 0 the arrow is the bearing
    // less the course, about 90 degrees.
    route.next.position = mapPoint(10.01, 50.0);
    TimedGpsFix fix;
    fix.fix.flags = GpsFix::PositionValid | GpsFix::SpeedValid | GpsFix::CourseValid;
    fix.fix.longitude = 10.0f;
    fix.fix.latitude = 50.0f;
    fix.fix.course = 0.0f;
    fix.fix.speed = 30.0f;
    feed(fix);
    // Starts at a value that the provider is not expected to give, so the 0 checked below must
    // have been written by arrowAngle().
    int32_t scheme = -1;
    EXPECT_NEAR(pointer->arrowAngle(scheme), 90.0f, 0.5f);
    EXPECT_EQ(scheme, 0);
    // A fix too slow for a course keeps the last course and draws off the road's colours.
    fix.fix.speed = 1.9f;
    // If this course were taken, the arrow would be 90 - 270 = -180. The unchanged 90 shows that
    // the earlier course of 0 is still in use.
    fix.fix.course = 270.0f;
    feed(fix);
    EXPECT_NEAR(pointer->arrowAngle(scheme), 90.0f, 0.5f);
    EXPECT_EQ(scheme, 2);
}

TEST_F(GaugeFieldsTest, PointerDistancesAgreeWithGeodSolve)
{
    struct Place {
        float lon1, lat1, lon2, lat2;
    } places[] = {
        {10.0f, 50.0f, 10.01f, 50.01f}, {-122.4f, 37.8f, -122.3f, 37.7f}, {151.2f, -33.9f, 151.25f, -33.85f},
        {0.0f, 0.0f, 0.02f, 0.0f},      {25.0f, 69.0f, 25.2f, 69.05f},
    };
    auto* pointer = findDataField(u"pointer")->provider();
    route.active = true;
    route.hasNext = true;
    for (const Place& p : places) {
        route.next.position = mapPoint(p.lon2, p.lat2);
        TimedGpsFix fix;
        // Just the position is marked valid: the pointer's distance needs neither course nor
        // speed.
        fix.fix.flags = GpsFix::PositionValid;
        fix.fix.longitude = p.lon1;
        fix.fix.latitude = p.lat1;
        feed(fix);
        os::String value;
        os::String unit;
        pointer->valueText(value, unit, metric);
        // The number is compared in metres below, so any other unit has to stop the test here.
        ASSERT_EQ(utf8(unit), "m");
        // The point the field measures to is the map point's position in degrees.
        const double lon2 = mapUnitsToDegrees(route.next.position.x);
        const double lat2 = mapUnitsToDegrees(route.next.position.y);
        // GeodSolve expects latitude before longitude, the opposite of mapPoint(). With -i it
        // solves for the two azimuths and the distance between the points. std::to_string keeps
        // six decimals, about 0.1 m on the ground, well inside the tolerance.
        const std::string out = commandOutput("echo " + std::to_string(p.lat1) + " " + std::to_string(p.lon1) + " " +
                                              std::to_string(lat2) + " " + std::to_string(lon2) +
                                              " | GeodSolve -i -p 3");
        double azimuth1 = 0, azimuth2 = 0, metres = 0;
        // If the tool is not installed, its output is empty, nothing is parsed, and the test fails
        // here instead of skipping.
        ASSERT_EQ(std::sscanf(out.c_str(), "%lf %lf %lf", &azimuth1, &azimuth2, &metres), 3) << out;
        // Allows a thousandth of the distance plus half a metre, so about 1.8 m for the first
        // pair, which is some 1.3 km apart.
        EXPECT_NEAR(std::atof(utf8(value).c_str()), metres, metres * 0.001 + 0.5) << out;
    }
}

// The sun fields show the local time of the day's rise and set at the last position, as
// the zone in TZ gives it, and say so when the sun stays up or down all day. The times
// come from python3-ephem (sunrise and sunset of the sun's upper limb, with refraction);
// the places lie below latitude 55, where the almanac method keeps within two minutes.
os::DateTime sunClockNow;
// The providers are given this function as their clock. It reads a global, so the test can move
// the day after they have been built.
os::DateTime sunClock() { return sunClockNow; }

TEST_F(GaugeFieldsTest, SunTimesInTheLocalZoneAgreeWithEphemAndPolarDaysSaySo)
{
    // Checked before TZ is touched, so a skipped test leaves the process's zone as it was.
    if (std::system("/usr/bin/python3 -c 'import ephem' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-ephem is not installed";
    const char* oldZone = std::getenv("TZ");
    // Copied because the setenv calls below may invalidate the text behind the pointer. After
    // that, `oldZone` serves merely to tell whether TZ was set at all.
    const std::string savedZone = oldZone ? oldZone : "";
    struct Case {
        const char* name;
        const char* zone;
        int32_t offsetMinutes;  // local time - UTC on the day
        float lat, lon;
        int32_t month, day;
    };
    // The offset in a POSIX zone string counts westward, so its sign is the reverse of the column
    // beside it: "JST-9" is 540 minutes ahead of UTC and "UTC+5" is 300 behind.
    const Case cases[] = {
        {"Warsaw in summer time", "CET-1CEST,M3.5.0,M10.5.0/3", 120, 52.23f, 21.01f, 6, 21},
        {"Warsaw in winter", "CET-1CEST,M3.5.0,M10.5.0/3", 60, 52.23f, 21.01f, 12, 21},
        {"Tokyo, rising before UTC midnight", "JST-9", 540, 35.68f, 139.69f, 6, 21},
        {"Quito", "UTC+5", -300, -0.18f, -78.47f, 3, 20},
        {"Honolulu", "HST10", -600, 21.31f, -157.86f, 9, 1},
        {"Sydney in winter", "AEST-10", 600, -33.87f, 151.21f, 6, 21},
        {"Cape Town in summer", "SAST-2", 120, -33.92f, 18.42f, 12, 21},
        {"New York in summer time", "EST5EDT,M3.2.0,M11.1.0", -240, 40.71f, -74.01f, 7, 4},
        {"Buenos Aires", "ART3", -180, -34.60f, -58.38f, 9, 15},
    };
    gauges::SunTimeProvider rise(true, sunClock);
    gauges::SunTimeProvider set(false, sunClock);
    os::String value, unit;
    rise.valueText(value, unit, metric);
    EXPECT_EQ(utf8(value), "") << "no position yet";
    for (const Case& c : cases) {
        // Three steps in this order: change the variable, let the C library read it again, then
        // refresh the program's own zone object.
        setenv("TZ", c.zone, 1);
        tzset();
        os::TimeZone::instance().refresh();
        // Noon UTC falls on the same calendar day in all the zones above, whose offsets stay
        // within ten hours.
        sunClockNow = os::DateTime(2026, c.month, c.day, 12, 0, 0, 0, true);
        TimedGpsFix fix;
        fix.fix.flags = GpsFix::PositionValid;
        fix.fix.latitude = c.lat;
        fix.fix.longitude = c.lon;
        rise.onGpsUpdate(fix);
        set.onGpsUpdate(fix);
        char script[400];
        // The coordinates are written in quotes because ephem reads text as degrees but plain
        // numbers as radians. The script itself must avoid double quotes, since the shell command
        // wraps it in them.
        std::snprintf(script, sizeof script,
                      "import ephem\n"
                      "o = ephem.Observer(); o.lat = '%f'; o.lon = '%f'; o.date = '2026/%d/%d 00:00'\n"
                      "for t in (o.next_rising(ephem.Sun()), o.next_setting(ephem.Sun())):\n"
                      "    d = t.datetime(); print(d.hour * 60 + d.minute + d.second / 60.0)\n",
                      c.lat, c.lon, c.month, c.day);
        std::istringstream peer(commandOutput("/usr/bin/python3 -c \"" + std::string(script) + "\""));
        double peerMinutes[2] = {-1, -1};
        peer >> peerMinutes[0] >> peerMinutes[1];
        // Checking the second number is enough: if either one cannot be read, the second keeps its
        // -1.
        ASSERT_GE(peerMinutes[1], 0) << c.name;
        gauges::SunTimeProvider* providers[2] = {&rise, &set};
        for (int i = 0; i < 2; ++i) {
            providers[i]->valueText(value, unit, metric);
            // The locale's long time: "9:01:01 PM".
            int hour = -1, minute = -1, second = -1;
            char half[3] = {};
            // Needs all four parts, so an answer such as "no rise" for these places fails here
            // with the text shown.
            ASSERT_EQ(std::sscanf(utf8(value).c_str(), "%d:%d:%d %2s", &hour, &minute, &second, half), 4)
                << c.name << ": " << utf8(value);
            EXPECT_EQ(utf8(unit), "");
            // Turns the 12-hour clock into 24 hours: 12 AM becomes 0, 12 PM stays 12 and 9 PM
            // becomes 21.
            hour = hour % 12 + (std::string(half) == "PM" ? 12 : 0);
            // fmod keeps the sign of its argument, so two days are added first. A setting at
            // minute 285 UTC in Honolulu gives 285 - 600 + 2880 = 2565, which leaves 1125, or
            // 18:45 local time.
            const double expected = std::fmod(peerMinutes[i] + c.offsetMinutes + 2 * 1440, 1440);
            double apart = std::fabs(hour * 60 + minute + second / 60.0 - expected);
            // Measures the shorter way around the clock, so 23:59 and 0:01 are 2 minutes apart and
            // not 1438.
            apart = std::min(apart, 1440 - apart);
            EXPECT_LE(apart, 2.0) << c.name << (i ? " set " : " rise ") << utf8(value) << " against minute "
                                  << expected;
        }
    }
    // Svalbard: the sun stays up through midsummer and below the horizon at midwinter.
    TimedGpsFix north;
    north.fix.flags = GpsFix::PositionValid;
    north.fix.latitude = 78.22f;
    north.fix.longitude = 15.65f;
    rise.onGpsUpdate(north);
    set.onGpsUpdate(north);
    // The position stays and the clock moves from June to December. Both months must give the same
    // words, so the text does not tell a day-long sun from a day-long night.
    for (int32_t month : {6, 12}) {
        sunClockNow = os::DateTime(2026, month, 21, 12, 0, 0, 0, true);
        rise.valueText(value, unit, metric);
        EXPECT_EQ(utf8(value), "no rise") << month;
        set.valueText(value, unit, metric);
        EXPECT_EQ(utf8(value), "no set") << month;
    }
    // An unset TZ and an empty one mean different zones to the C library, so a variable that was
    // not there before is removed again, not set to "".
    if (oldZone)
        setenv("TZ", savedZone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    os::TimeZone::instance().refresh();
}

}  // namespace gaugefieldstest
