/*
 * Checks sunEventTime against two Python ephemeris packages over a grid of places and dates, and
 * then against plain facts about equinox, solstice and pole. The embedded script runs as a child
 * process, its text output is parsed into rows, and the test computes the same day and place for
 * comparison. Rows keep the script's loop order, latitude outermost, then longitude, month and
 * day, and the polar test relies on it to find neighbouring dates by index. The two comparisons
 * with the packages skip themselves when an import fails; the last test needs no Python.
 */
#include "gps/SunTimes.h"

#include "os/text/DateTime.h"
#include "support/CommandOutput.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

namespace {

// Sunrise and sunset of two references for every place and date: PyEphem and astral.
const char* const sunPeerScript = R"PY(# Sunrise and sunset in UTC hours from two references, PyEphem (horizon -0:50, no
# refraction from pressure) and astral, for the places and dates given on the command line:
# latitudes, longitudes as comma lists, then the year. Prints one line a place and date:
# lat lon month day ephemRise ephemSet astralRise astralSet, -100 where there is no event.
import datetime
import sys

import astral
import ephem

lats = [float(v) for v in sys.argv[1].split(",")]
lons = [float(v) for v in sys.argv[2].split(",")]
year = int(sys.argv[3])


def hours(when):
    return when.hour + when.minute / 60.0 + (when.second + when.microsecond / 1e6) / 3600.0


def ephem_event(lat, lon, day, rising):
    observer = ephem.Observer()
    observer.lat = str(lat)
    observer.lon = str(lon)
    observer.pressure = 0
    observer.horizon = "-0:50"
    midnight = datetime.datetime(year, day.month, day.day) - datetime.timedelta(hours=lon / 15.0)
    observer.date = ephem.Date(midnight)
    try:
        found = observer.next_rising(ephem.Sun()) if rising else observer.next_setting(ephem.Sun())
    except (ephem.AlwaysUpError, ephem.NeverUpError):
        return -100.0
    return hours(found.datetime())


SKY = astral.Astral()


def astral_event(lat, lon, day, rising):
    try:
        found = SKY.sunrise_utc(day, lat, lon) if rising else SKY.sunset_utc(day, lat, lon)
    except astral.AstralError:
        return -100.0
    return hours(found)


for lat in lats:
    for lon in lons:
        for month in range(1, 13):
            for dom in (1, 15):
                day = datetime.date(year, month, dom)
                print(lat, lon, month, dom,
                      ephem_event(lat, lon, day, True), ephem_event(lat, lon, day, False),
                      astral_event(lat, lon, day, True), astral_event(lat, lon, day, False))
)PY";

// One import line tries both packages because the script needs both at its top. It uses the same
// interpreter path as sunPeers, so a yes here holds for that run too.
bool sunPeersPresent()
{
    return run("/usr/bin/python3 -c 'import astral, ephem' 2>/dev/null") == 0;
}

std::string sunPeers(const std::string& lats, const std::string& lons, int year)
{
    // The script is quoted for the shell but the lists are not, so they must stay comma-joined
    // without spaces. A list such as -60,-40 is not taken for an option: Python passes everything
    // after the -c text to sys.argv.
    return commandOutput("/usr/bin/python3 -c " + quote(sunPeerScript) + " " + lats + " " + lons +
                         " " + std::to_string(year));
}

// The distance of two times of day in minutes, across midnight.
double minutesApart(double a, double b)
{
    // For 23.9 and 0.1 the plain difference is 23.8 hours, the way round midnight 0.2, so the
    // result is 12 minutes. Both times must lie within 0 to 24.
    const double d = std::fabs(a - b);
    return std::min(d, 24.0 - d) * 60.0;
}

struct PeerRow {
    float lat = 0;
    float lon = 0;
    int month = 0;
    int day = 0;
    double ephemRise = 0;
    double ephemSet = 0;
    double astralRise = 0;
    double astralSet = 0;
};

std::vector<PeerRow> peerRows(const std::string& text)
{
    std::vector<PeerRow> rows;
    std::istringstream in(text);
    PeerRow r;
    // Reading ends at the first missing or non-numeric field, so a failed script gives few rows or
    // none instead of an error. Callers therefore assert the row count.
    while (in >> r.lat >> r.lon >> r.month >> r.day >> r.ephemRise >> r.ephemSet >> r.astralRise >>
           r.astralSet)
        rows.push_back(r);
    return rows;
}

// Goes both to the script and into each DateTime, so that the two sides compute the same days.
constexpr int sunYear = 2023;

}

// The almanac method is good to two minutes up to latitude 40; at latitude 60 the sun
// crosses the horizon at a shallow angle and its error grows to about four minutes.
TEST(SunTimesTest, RiseAndSetAgreeWithBothReferences)
{
    if (!sunPeersPresent())
        GTEST_SKIP() << "python3-ephem and python3-astral are not installed";
    const std::vector<PeerRow> rows =
        peerRows(sunPeers("-60,-40,-20,0,20,40,60", "-180,-120,-60,0,60,120,180", sunYear));
    // Seven latitudes, seven longitudes and 24 dates (the 1st and 15th of each month). Without
    // this check empty output would pass the loop with nothing compared.
    ASSERT_EQ(rows.size(), 7u * 7u * 24u);
    double worst = 0;
    for (const PeerRow& r : rows) {
        const os::DateTime date(sunYear, r.month, r.day, 13, 0, 0, 0, true);
        const float rise = sunEventTime(date, r.lon, r.lat, true);
        const float set = sunEventTime(date, r.lon, r.lat, false);
        const std::string where = std::to_string(r.lat) + " " + std::to_string(r.lon) + " " +
                                  std::to_string(r.month) + "/" + std::to_string(r.day);
        // minutesApart needs times below 24 hours, so the range is asserted before any comparison.
        ASSERT_GE(rise, 0.0f) << where;
        ASSERT_LT(rise, 24.0f) << where;
        ASSERT_GE(set, 0.0f) << where;
        ASSERT_LT(set, 24.0f) << where;
        // Each event is held against both references. The first pair is spelled out to fix the
        // element type that the braces after it convert to.
        for (const auto& [ours, peer] : {std::pair{rise, r.ephemRise}, {rise, r.astralRise},
                                          {set, r.ephemSet}, {set, r.astralSet}}) {
            worst = std::max(worst, minutesApart(ours, peer));
            EXPECT_LT(minutesApart(ours, peer), std::fabs(r.lat) <= 40.0f ? 2.0 : 4.5)
                << where << " ours " << ours << " peer " << peer;
        }
    }
    // Keeps the largest deviation in the test report, so a loss of accuracy shows even while the
    // limits still hold.
    RecordProperty("worstMinutes", std::to_string(worst));
}

// Near the first and last day of a polar day or night the sun grazes the horizon and the
// method's fraction of a degree decides; only dates whose neighbouring samples (two weeks
// before and after) are polar too must answer no event.
TEST(SunTimesTest, PolarDayAndNightAnswerNoEventWhereBothReferencesFindNone)
{
    if (!sunPeersPresent())
        GTEST_SKIP() << "python3-ephem and python3-astral are not installed";
    const std::vector<PeerRow> rows = peerRows(sunPeers("70,75,80,-70,-80", "-180,-45,0,90", sunYear));
    ASSERT_EQ(rows.size(), 5u * 4u * 24u);
    // Both references must report no event. Exact comparison works because the script prints its
    // marker -100.0, which a double holds exactly.
    const auto noEvent = [&](size_t i, bool sunrise) {
        const PeerRow& r = rows[i];
        return sunrise ? r.ephemRise == -100.0 && r.astralRise == -100.0
                       : r.ephemSet == -100.0 && r.astralSet == -100.0;
    };
    int polar = 0;
    // Each place owns 24 consecutive rows, so stepping by 24 moves to the next place.
    for (size_t place = 0; place < rows.size(); place += 24) {
        for (size_t k = 0; k < 24; ++k) {
            const size_t i = place + k;
            // Neighbours wrap within the same place: for k = 0 this is (0 + 23) % 24 = 23, so 15
            // December stands before 1 January.
            const size_t before = place + (k + 23) % 24;
            const size_t after = place + (k + 1) % 24;
            const PeerRow& r = rows[i];
            const os::DateTime date(sunYear, r.month, r.day, 0, 0, 0, 0, true);
            for (const bool sunrise : {true, false}) {
                if (!noEvent(i, sunrise) || !noEvent(before, sunrise) || !noEvent(after, sunrise))
                    continue;
                ++polar;
                EXPECT_EQ(sunEventTime(date, r.lon, r.lat, sunrise), noSunEvent)
                    << r.lat << " " << r.lon << " " << r.month << "/" << r.day;
            }
        }
    }
    // Guards against a pass in which the filter above let no date through.
    EXPECT_GT(polar, 100);
}

TEST(SunTimesTest, OnlyTheDayCountsAndLongitudeWraps)
{
    const os::DateTime morning(2023, 3, 20, 0, 0, 1, 0, true);
    const os::DateTime evening(2023, 3, 20, 23, 59, 59, 999, true);
    const float rise = sunEventTime(morning, 0.0f, 0.0f, true);
    const float set = sunEventTime(morning, 0.0f, 0.0f, false);
    // Exact equality is right here: the two inputs differ only in the time of day, which must not
    // enter the result.
    EXPECT_EQ(rise, sunEventTime(evening, 0.0f, 0.0f, true));
    EXPECT_EQ(set, sunEventTime(evening, 0.0f, 0.0f, false));
    EXPECT_NEAR(rise, 6.0, 0.25);
    EXPECT_NEAR(set, 18.0, 0.25);
    for (const float lon : {180.0f, -180.0f}) {
        const float shifted = sunEventTime(morning, lon, 0.0f, true);
        EXPECT_GE(shifted, 0.0f);
        EXPECT_LT(shifted, 24.0f);
        // Half a turn of longitude moves sunrise by 12 hours, so about 6 becomes about 18 for
        // either sign. The three minutes leave room for the sun's own motion in half a day.
        EXPECT_LT(minutesApart(shifted, std::fmod(rise + 12.0, 24.0)), 3.0) << lon;
    }
    EXPECT_LT(minutesApart(sunEventTime(morning, 180.0f, 0.0f, false),
                           sunEventTime(morning, -180.0f, 0.0f, false)),
              3.0);
    const os::DateTime winter(2023, 12, 21, 12, 0, 0, 0, true);
    const os::DateTime summer(2023, 6, 21, 12, 0, 0, 0, true);
    // Latitude 80 has polar night on the first date and polar day on the second; both must give
    // the same answer for sunrise and sunset.
    for (const os::DateTime& date : {winter, summer})
        for (const bool sunrise : {true, false})
            EXPECT_EQ(sunEventTime(date, 10.0f, 80.0f, sunrise), noSunEvent);
    // At the pole the sun's height does not vary with the hour, so there is no crossing to find.
    EXPECT_EQ(sunEventTime(summer, 10.0f, 90.0f, true), noSunEvent);
    EXPECT_EQ(sunEventTime(summer, NAN, 10.0f, true), noSunEvent);
}
