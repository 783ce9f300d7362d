/*
 * Checks how time-zone rules turn into daylight-time transitions, biases and local times. Some
 * tests build a ZoneInformation by hand; others set the TZ variable through ScopedTz, let the
 * library read the zone, and compare it with expected values or with localtime_r. A bias is the
 * number of minutes to add to local time to reach UTC, so zones west of Greenwich are positive. TZ
 * belongs to the whole process, so these tests must not overlap with other code that depends on
 * local time.
 */
#include "os/text/Calendar.h"
#include "os/text/DateTime.h"
#include "os/core/String.h"
#include "os/text/TimeZone.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <time.h>

namespace {

// Sets TZ for one test and puts the old value back.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz)
    {
        const char* old = std::getenv("TZ");
        // Remembered apart from the text, because an unset TZ and an empty one mean different
        // things. The text is copied since setenv may invalidate the pointer from getenv.
        m_hadOld = old != nullptr;
        if (old)
            m_old = old;
        setenv("TZ", tz, 1);
        // Changing the variable is not enough: tzset makes the C library read it again, and
        // localtime_r is not required to do so itself.
        tzset();
    }
    ~ScopedTz()
    {
        if (m_hadOld)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_hadOld = false;
    std::string m_old;
};

// Builds a yearly rule: day holds the occurrence of the weekday within the month, with 5 meaning
// the last, and weekday 0 is Sunday. The year is left at its default, which sets it apart from an
// absolute rule.
os::TransitionRule weekdayRule(int month, int dayOfWeek, int occurrence, int hour)
{
    os::TransitionRule rule;
    rule.month = static_cast<uint16_t>(month);
    rule.dayOfWeek = static_cast<uint16_t>(dayOfWeek);
    rule.day = static_cast<uint16_t>(occurrence);
    rule.hour = static_cast<uint16_t>(hour);
    return rule;
}

int currentYear()
{
    const time_t now = time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

bool haveZoneFile(const char* name)
{
    struct stat info {};
    return stat((std::string("/usr/share/zoneinfo/") + name).c_str(), &info) == 0;
}

// Every half hour of the current year: the zone's rules give the C library's daylight
// flag, and toLocal gives its wall-clock time.
void expectRulesMatchTheCLibrary(const char* tz)
{
    os::ZoneInformation zone;
    ASSERT_TRUE(os::currentZoneInformation(zone)) << tz;
    std::tm start {};
    start.tm_year = currentYear() - 1900;
    // Days of the month count from 1, unlike tm_mon, whose 0 already means January.
    start.tm_mday = 1;
    const int64_t first = os::timegm(start);
    // 366 days cover a leap year; in other years the walk runs one day into the next.
    for (int64_t t = first; t < first + 366 * 86400; t += 1800) {
        const time_t instant = static_cast<time_t>(t);
        std::tm local {};
        ASSERT_NE(localtime_r(&instant, &local), nullptr);
        // The test expects local standard time, so only the bias is applied, never the daylight
        // bias. For a bias of 300 this is 18000 seconds behind UTC.
        const bool dst = os::isDaylightTime(zone, t - int64_t(zone.bias) * 60);
        ASSERT_EQ(dst, local.tm_isdst > 0) << tz << " at " << t;

        const os::DateTime converted = os::DateTime(t).toLocal();
        ASSERT_EQ(converted.hour, local.tm_hour) << tz << " at " << t;
        ASSERT_EQ(converted.minute, local.tm_min) << tz << " at " << t;
        ASSERT_EQ(converted.day, local.tm_mday) << tz << " at " << t;
        ASSERT_EQ(converted.isDst, local.tm_isdst > 0) << tz << " at " << t;
    }
}

}

TEST(TimeZoneTest, TransitionsOfWeekdayRules)
{
    struct Case {
        int year, month, occurrence;
        int expectedMonth, expectedDay;
    };
    const Case cases[] = {
        {2010, 3, 5, 3, 28}, // last Sunday of March
        {2009, 11, 1, 11, 1}, // the month begins on a Sunday
        {2009, 3, 2, 3, 8},
        {2012, 2, 5, 2, 26},  // last Sunday of a leap February
        {2015, 2, 4, 2, 22},
        {2010, 12, 5, 12, 26}, // last Sunday of the year
        {1969, 4, 5, 4, 27},  // before 1970
        {2038, 3, 5, 3, 28},
    };
    for (const Case& c : cases) {
        os::ZoneInformation zone;
        zone.daylightDate = weekdayRule(c.month, 0, c.occurrence, 2);
        // The transition is a count of seconds in local time, so gmtime splits it into fields
        // without applying a zone again. March 2010 has Sundays on 7, 14, 21 and 28 and no fifth,
        // so occurrence 5 gives the 28th.
        const std::tm tm = os::gmtime(os::zoneTransition(zone, c.year, true));
        EXPECT_EQ(tm.tm_year + 1900, c.year);
        EXPECT_EQ(tm.tm_mon + 1, c.expectedMonth) << c.year << "/" << c.month << "/" << c.occurrence;
        EXPECT_EQ(tm.tm_mday, c.expectedDay) << c.year << "/" << c.month << "/" << c.occurrence;
        EXPECT_EQ(tm.tm_wday, 0);
        EXPECT_EQ(tm.tm_hour, 2);
    }
}

TEST(TimeZoneTest, TransitionOfAbsoluteRulesAndOfStandardTime)
{
    os::ZoneInformation zone;
    zone.daylightBias = -60;
    zone.daylightDate = weekdayRule(3, 0, 5, 2);
    zone.standardDate = weekdayRule(10, 0, 5, 3);
    // The standard start is stated in daylight time and returned in standard time.
    const std::tm end = os::gmtime(os::zoneTransition(zone, 2010, false));
    EXPECT_EQ(end.tm_mon + 1, 10);
    EXPECT_EQ(end.tm_mday, 31);
    // The rule says 3:00 in daylight time; adding the daylight bias of -60 minutes gives 2:00 in
    // standard time.
    EXPECT_EQ(end.tm_hour, 2);

    os::TransitionRule absolute;
    absolute.year = 2001;
    absolute.month = 4;
    absolute.day = 17;
    absolute.hour = 5;
    zone.daylightDate = absolute;
    const std::tm start = os::gmtime(os::zoneTransition(zone, 2010, true));
    // The rule names 2001, but the date is applied to the year asked for. With a year present, day
    // is a plain day of the month, here the 17th.
    EXPECT_EQ(start.tm_year + 1900, 2010);
    EXPECT_EQ(start.tm_mon + 1, 4);
    EXPECT_EQ(start.tm_mday, 17);
    EXPECT_EQ(start.tm_hour, 5);

    // 0 stands for no transition, given for years outside 1969 to 2038 and for an impossible
    // month.
    EXPECT_EQ(os::zoneTransition(zone, 1968, true), 0);
    EXPECT_EQ(os::zoneTransition(zone, 2039, true), 0);
    zone.daylightDate.month = 13;
    EXPECT_EQ(os::zoneTransition(zone, 2010, true), 0);
}

TEST(TimeZoneTest, DaylightTestInBothHemispheres)
{
    os::ZoneInformation north;
    north.daylightBias = -60;
    north.daylightDate = weekdayRule(3, 0, 5, 2);
    north.standardDate = weekdayRule(10, 0, 5, 3);
    os::ZoneInformation south;
    south.daylightBias = -60;
    // Daylight time starts in October and ends in April, so it runs across the new year and the
    // start lies after the end within one calendar year.
    south.daylightDate = weekdayRule(10, 0, 1, 2);
    south.standardDate = weekdayRule(4, 0, 1, 3);

    const int64_t january = os::DateTime(2010, 1, 15, 12, 0, 0, 0, true).fieldsToTimeT();
    const int64_t july = os::DateTime(2010, 7, 15, 12, 0, 0, 0, true).fieldsToTimeT();
    EXPECT_FALSE(os::isDaylightTime(north, january));
    EXPECT_TRUE(os::isDaylightTime(north, july));
    EXPECT_TRUE(os::isDaylightTime(south, january));
    EXPECT_FALSE(os::isDaylightTime(south, july));

    // The edges: the start is in daylight time, the end is not.
    const int64_t start = os::zoneTransition(north, 2010, true);
    const int64_t end = os::zoneTransition(north, 2010, false);
    EXPECT_FALSE(os::isDaylightTime(north, start - 1));
    EXPECT_TRUE(os::isDaylightTime(north, start));
    EXPECT_TRUE(os::isDaylightTime(north, end - 1));
    EXPECT_FALSE(os::isDaylightTime(north, end));

    // No daylight time without both rules, nor outside 1969-2038.
    os::ZoneInformation half = north;
    // Month 0 marks a missing rule.
    half.standardDate.month = 0;
    EXPECT_FALSE(os::isDaylightTime(half, july));
    EXPECT_FALSE(os::isDaylightTime(north, os::DateTime(2040, 7, 15, 12, 0, 0, 0, true).fieldsToTimeT()));
}

TEST(TimeZoneTest, ZoneInformationOfPosixZones)
{
    struct Case {
        const char* tz;
        int bias, daylightBias;
        const char *standardName, *daylightName;
        int startMonth, startOccurrence, startHour;
        int endMonth, endOccurrence, endHour;
    };
    // POSIX offsets have the same sign as the bias: EST5 gives 5 * 60 = 300 and CET-1 gives -60.
    // The daylight bias is the difference from standard time, so 11:00 against 10:30 gives -660 +
    // 630 = -30. A rule without a time, such as M3.2.0, starts at 2:00. Zones without daylight
    // time repeat the standard name.
    const Case cases[] = {
        {"EST5EDT,M3.2.0,M11.1.0", 300, -60, "EST", "EDT", 3, 2, 2, 11, 1, 2},
        {"CET-1CEST,M3.5.0,M10.5.0/3", -60, -60, "CET", "CEST", 3, 5, 2, 10, 5, 3},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", -600, -60, "AEST", "AEDT", 10, 1, 2, 4, 1, 3},
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", -630, -30, "+1030", "+11", 10, 1, 2, 4, 1, 2},
        {"JST-9", -540, 0, "JST", "JST", 0, 0, 0, 0, 0, 0},
        {"UTC0", 0, 0, "UTC", "UTC", 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Created anew in each round, so the old TZ is back before the next zone is set.
        const ScopedTz tz(c.tz);
        os::ZoneInformation zone;
        ASSERT_TRUE(os::currentZoneInformation(zone)) << c.tz;
        EXPECT_EQ(zone.bias, c.bias) << c.tz;
        EXPECT_EQ(zone.daylightBias, c.daylightBias) << c.tz;
        EXPECT_EQ(utf8(zone.standardName), c.standardName) << c.tz;
        EXPECT_EQ(utf8(zone.daylightName), c.daylightName) << c.tz;
        EXPECT_EQ(zone.daylightDate.month, c.startMonth) << c.tz;
        EXPECT_EQ(zone.daylightDate.day, c.startOccurrence) << c.tz;
        EXPECT_EQ(zone.daylightDate.hour, c.startHour) << c.tz;
        EXPECT_EQ(zone.standardDate.month, c.endMonth) << c.tz;
        EXPECT_EQ(zone.standardDate.day, c.endOccurrence) << c.tz;
        EXPECT_EQ(zone.standardDate.hour, c.endHour) << c.tz;
        if (c.startMonth != 0) {
            EXPECT_EQ(zone.daylightDate.dayOfWeek, 0) << c.tz;
            EXPECT_EQ(zone.daylightDate.year, 0) << c.tz;
        }
    }
}

TEST(TimeZoneTest, RulesAgreeWithTheCLibraryAllYear)
{
    const char* zones[] = {
        "EST5EDT,M3.2.0,M11.1.0",
        "CET-1CEST,M3.5.0,M10.5.0/3",
        "AEST-10AEDT,M10.1.0,M4.1.0/3",
        "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
        "JST-9",
    };
    for (const char* name : zones) {
        const ScopedTz tz(name);
        expectRulesMatchTheCLibrary(name);
    }
}

TEST(TimeZoneTest, RulesAgreeWithTheZoneDatabase)
{
    const char* zones[] = {"Europe/Berlin", "America/New_York", "Australia/Sydney", "America/Sao_Paulo",
                           "Asia/Kolkata"};
    int tested = 0;
    for (const char* name : zones) {
        // The C library does not report an unknown zone name but typically falls back to UTC, so
        // the comparison would pass without testing the zone.
        if (!haveZoneFile(name))
            continue;
        const ScopedTz tz(name);
        expectRulesMatchTheCLibrary(name);
        ++tested;
    }
    // The test is skipped only if no zone file was found at all; a partial database still counts.
    if (tested == 0)
        GTEST_SKIP() << "no time-zone database in /usr/share/zoneinfo";
}

TEST(TimeZoneTest, TheProcessZoneReloadsOnEveryQuery)
{
    os::TimeZone& zone = os::TimeZone::instance();
    EXPECT_EQ(&zone, &os::TimeZone::instance());
    {
        const ScopedTz tz("EST5EDT,M3.2.0,M11.1.0");
        EXPECT_EQ(zone.bias(), 300);
        EXPECT_EQ(zone.daylightBias(), -60);
        EXPECT_EQ(utf8(zone.standardName()), "EST");
        EXPECT_EQ(utf8(zone.daylightName()), "EDT");
        // Whether daylight time applies depends on the day of the run, so only the agreement of
        // the two queries can be checked.
        EXPECT_EQ(zone.isDaylightTimeNow(), zone.inDaylightTime());
    }
    {
        // The same reference must now report the new zone, which shows that values from the first
        // block were not kept.
        const ScopedTz tz("JST-9");
        EXPECT_EQ(zone.bias(), -540);
        EXPECT_EQ(zone.daylightBias(), 0);
        EXPECT_EQ(utf8(zone.standardName()), "JST");
        EXPECT_FALSE(zone.isDaylightTimeNow());
        EXPECT_FALSE(zone.inDaylightTime());
    }
}
