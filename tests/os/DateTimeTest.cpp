/*
 * Checks calendar arithmetic, ISO 8601 parsing and the DateTime value class against fixed dates,
 * the C library and round trips. The calendar functions and the parser work on std::tm and 64-bit
 * seconds since 1970; DateTime is then tested on construction, conversion, comparison and text
 * output. Tests that involve local time first install a TZ rule through ScopedTz, because the C
 * library keeps the zone as process-wide state and local values look up their daylight flag in it.
 * Long loops use ASSERT macros, so a broken rule stops at the first bad sample instead of flooding
 * the log.
 */
#include "os/text/Calendar.h"
#include "os/text/DateTime.h"
#include "os/core/String.h"
#include "os/text/TimeZone.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <time.h>

namespace {

// Sets TZ for one test and puts the old value back.
class ScopedTz {
public:
    // Keep the object in a named variable that outlives the local-time calls; a temporary would
    // restore the old zone at the end of its own statement. The changes touch the whole process,
    // so two overlapping objects on different threads would disturb one another.
    explicit ScopedTz(const char* tz)
    {
        // getenv returns a pointer into the environment, which the setenv call below may
        // invalidate, so the text has to be copied into m_old first.
        const char* old = std::getenv("TZ");
        m_hadOld = old != nullptr;
        if (old)
            m_old = old;
        setenv("TZ", tz, 1);
        // tzset makes the C library reread TZ. localtime_r is not required to do so itself, and
        // could otherwise keep using the previous zone.
        tzset();
    }
    ~ScopedTz()
    {
        // An unset TZ and an empty one mean different things to the C library, so a variable that
        // was absent is removed again and not set to an empty string.
        if (m_hadOld)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Tells a TZ that was absent from one that was present but empty; m_old is empty in both
    // cases.
    bool m_hadOld = false;
    std::string m_old;
};

// A POSIX rule written out in full, so no zone database is needed: five hours behind UTC, with
// daylight time from the second Sunday in March to the first Sunday in November, changing at 02:00
// by default. In 2010 those days are 14 March and 7 November, which the tests below rely on.
constexpr const char* usEastern = "EST5EDT,M3.2.0,M11.1.0";

// Takes the year and month as people write them and shifts them to the offsets std::tm uses.
// Nothing is range checked, so month 13 becomes index 12 and month 0 becomes -1, which the timegm
// cases use on purpose. The weekday, day of year and daylight flag stay 0.
std::tm makeTm(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    std::tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return tm;
}

// Covers the date and time fields but not weekday, dayOfYear or the two flags, so callers check
// those separately where they matter. A failure is reported at a line in here, not at the caller.
void expectFields(const os::DateTime& value, int year, int month, int day, int hour, int minute, int second,
                  int milliseconds)
{
    EXPECT_EQ(value.year, year);
    EXPECT_EQ(value.month, month);
    EXPECT_EQ(value.day, day);
    EXPECT_EQ(value.hour, hour);
    EXPECT_EQ(value.minute, minute);
    EXPECT_EQ(value.second, second);
    EXPECT_EQ(value.milliseconds, milliseconds);
}

// Compares stored fields, not instants: the same moment held once as UTC and once as local time
// counts as different. DateTime::compare is the one that compares instants.
bool sameValue(const os::DateTime& a, const os::DateTime& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute
        && a.second == b.second && a.milliseconds == b.milliseconds && a.weekday == b.weekday
        && a.dayOfYear == b.dayOfYear && a.isUtc == b.isUtc && a.isDst == b.isDst;
}

}

// Weekdays run from 0 for Sunday, as 28 March 2010 shows, to 6 for Saturday, the same numbering as
// tm_wday. A zero day, month or year and a month of 13 give -1.
TEST(CalendarTest, DayOfWeek)
{
    struct Case {
        int day, month, year, weekday;
    };
    const Case cases[] = {
        {1, 1, 2000, 6},   // a Saturday
        {29, 2, 2000, 2},
        {1, 3, 2000, 3},
        {1, 1, 1970, 4},
        {28, 3, 2010, 0},
        {31, 12, 1999, 5},
        {4, 7, 2024, 4},
        {1, 1, 2001, 1},
        {0, 1, 2000, -1},
        {1, 0, 2000, -1},
        {1, 1, 0, -1},
        {1, 13, 2000, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(os::dayOfWeek(c.day, c.month, c.year), c.weekday) << c.day << "." << c.month << "." << c.year;
}

TEST(CalendarTest, DayOfWeekAgreesWithTheCalendarThroughTheCentury)
{
    // Runs from 1 January 2001 up to 1 January 2100. A step of three days moves through the seven
    // weekdays, and the extra hour shifts the time of day, which must not influence the result.
    for (int64_t seconds = 978307200; seconds < 4102444800; seconds += 86400 * 3 + 3600) {
        const std::tm tm = os::gmtime(seconds);
        ASSERT_EQ(os::dayOfWeek(tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900), tm.tm_wday) << seconds;
    }
}

// Both functions use the plain four-year rule, so 2100 has a 29 February here: 1 March 2100 is day
// 31 + 29 + 1 = 61, while in 2001 it is 31 + 28 + 1 = 60. timegm follows the Gregorian rule and
// differs in that year.
TEST(CalendarTest, DayOfYearAndDaysInMonthCountEveryFourthYearAsLeap)
{
    EXPECT_EQ(os::dayOfYear(1, 1, 2010), 1);
    EXPECT_EQ(os::dayOfYear(1, 3, 2001), 60);
    EXPECT_EQ(os::dayOfYear(31, 12, 2004), 366);
    EXPECT_EQ(os::dayOfYear(31, 12, 2005), 365);
    EXPECT_EQ(os::dayOfYear(1, 3, 2100), 61);
    EXPECT_EQ(os::dayOfYear(0, 3, 2010), -1);
    EXPECT_EQ(os::dayOfYear(1, 13, 2010), -1);
    EXPECT_EQ(os::dayOfYear(32, 1, 2010), -1);

    struct Case {
        int year, month, days;
    };
    // Months 0 and 13 give 30 days and not an error value, unlike dayOfYear, which answers -1. A
    // caller cannot detect a bad month from this result.
    const Case cases[] = {
        {2010, 1, 31}, {2010, 4, 30}, {2010, 2, 28}, {2000, 2, 29},
        {2100, 2, 29}, {2010, 12, 31}, {2010, 0, 30}, {2010, 13, 30},
    };
    for (const Case& c : cases)
        EXPECT_EQ(os::daysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
}

TEST(CalendarTest, TimegmFollowsTheGregorianRule)
{
    struct Case {
        std::tm tm;
        int64_t seconds;
    };
    // The second before 1970 gives -1, so that value is a normal result and cannot serve as an
    // error mark. The 2038 case is 2^31, one more than a signed 32-bit count holds. The 1600 case
    // has 370 * 365 days plus 90 leap days, 135140 in all, since 1700, 1800 and 1900 are not leap
    // years.
    const Case cases[] = {
        {makeTm(1970, 1, 1), 0},
        {makeTm(2000, 3, 1), 951868800},
        {makeTm(2000, 2, 29, 23, 59, 59), 951868799},
        {makeTm(1999, 13, 1), 946684800}, // month index 12 of 1999 is January 2000
        {makeTm(2000, 0, 1), 944006400},  // month index -1 of 2000 is December 1999
        {makeTm(2038, 1, 19, 3, 14, 8), 2147483648},
        {makeTm(1969, 12, 31, 23, 59, 59), -1},
        {makeTm(1968, 1, 1), -63158400},
        {makeTm(1600, 1, 1), -135140LL * 86400},
        {makeTm(1601, 1, 1), -11644473600},
    };
    for (const Case& c : cases)
        EXPECT_EQ(os::timegm(c.tm), c.seconds) << c.tm.tm_year + 1900 << "-" << c.tm.tm_mon + 1 << "-" << c.tm.tm_mday;

    // No 29 February 2100.
    EXPECT_EQ(os::timegm(makeTm(2100, 3, 1)) - os::timegm(makeTm(2100, 2, 28)), 86400);
}

TEST(CalendarTest, GmtimeMatchesTheCLibraryAndInvertsTimegm)
{
    // Irregular steps over four centuries, leap days and both sides of 1970 included.
    for (int64_t seconds = -11644473600; seconds < 16725225600; seconds += 86400 * 37 + 3599) {
        const std::tm ours = os::gmtime(seconds);
        std::tm theirs {};
        const time_t t = static_cast<time_t>(seconds);
        ASSERT_NE(gmtime_r(&t, &theirs), nullptr);
        ASSERT_EQ(ours.tm_year, theirs.tm_year) << seconds;
        ASSERT_EQ(ours.tm_mon, theirs.tm_mon) << seconds;
        ASSERT_EQ(ours.tm_mday, theirs.tm_mday) << seconds;
        ASSERT_EQ(ours.tm_hour, theirs.tm_hour) << seconds;
        ASSERT_EQ(ours.tm_min, theirs.tm_min) << seconds;
        ASSERT_EQ(ours.tm_sec, theirs.tm_sec) << seconds;
        ASSERT_EQ(ours.tm_wday, theirs.tm_wday) << seconds;
        // The day of year is compared for 1901 to 2099, the span around 1970 in which counting
        // every fourth year as leap agrees with the Gregorian calendar. 1900 and 2100 are the
        // nearest years where the two rules part.
        if (theirs.tm_year > 0 && theirs.tm_year < 200) {
            ASSERT_EQ(ours.tm_yday, theirs.tm_yday) << seconds;
        }
        // Closes the circle: the broken-down time must lead back to exactly the second it came
        // from, before 1970 too.
        ASSERT_EQ(os::timegm(ours), seconds);
    }
}

TEST(CalendarTest, GmtimeOutsideItsYearsGivesAnEmptyRecord)
{
    // The first value is one second before 1 January 1601, the earliest moment the tests above
    // accept. 2^40 seconds lies tens of thousands of years ahead, and the two limits of int64_t
    // would expose arithmetic that overflows before the range is checked.
    for (const int64_t seconds : {int64_t(-11644473601), int64_t(1) << 40, std::numeric_limits<int64_t>::min(),
                                  std::numeric_limits<int64_t>::max()}) {
        const std::tm tm = os::gmtime(seconds);
        EXPECT_EQ(tm.tm_year, 0);
        // A day of 0 marks the empty record, since no real date has it. A tm_year of 0 alone would
        // also be the year 1900.
        EXPECT_EQ(tm.tm_mday, 0);
        EXPECT_FALSE(os::DateTime(seconds).isValid());
    }
}

// A missing month or day becomes 1 and a missing time 0. The fields keep the clock time as
// written; the zone is reported beside them in minutes, so +01:30 gives 90 and -05:00 gives -300,
// and the caller has to apply it. Only a Z sets the utc flag. Fractions of a second are accepted
// and dropped, as std::tm has no field for them, and second 60 is allowed for leap seconds.
TEST(Iso8601Test, ParsesTheBasicExtendedAndShortForms)
{
    struct Case {
        const char* text;
        int year, month, day, hour, minute, second;
        int offset;
        bool utc;
    };
    const Case cases[] = {
        {"20100615", 2010, 6, 15, 0, 0, 0, 0, false},
        {"2010-06-15", 2010, 6, 15, 0, 0, 0, 0, false},
        {"2010", 2010, 1, 1, 0, 0, 0, 0, false},
        {"2010-06", 2010, 6, 1, 0, 0, 0, 0, false},
        {"201006", 2010, 6, 1, 0, 0, 0, 0, false},
        {"2010-06-15T08:30", 2010, 6, 15, 8, 30, 0, 0, false},
        {"2010-06-15T0830", 2010, 6, 15, 8, 30, 0, 0, false},
        {"2010-06-15T08:30:00Z", 2010, 6, 15, 8, 30, 0, 0, true},
        {"20100615T083045Z", 2010, 6, 15, 8, 30, 45, 0, true},
        {"20100615T083045.5+0100", 2010, 6, 15, 8, 30, 45, 60, false},
        {"2010-06-15T08:30:45", 2010, 6, 15, 8, 30, 45, 0, false},
        {"2010-06-15T08:30:00.50+01:30", 2010, 6, 15, 8, 30, 0, 90, false},
        {"2010-06-15T08:30:00-05:00", 2010, 6, 15, 8, 30, 0, -300, false},
        {"2010-06-15T08:30:00.123Z", 2010, 6, 15, 8, 30, 0, 0, true},
        {"2010-06-15T08:30:00.5Z", 2010, 6, 15, 8, 30, 0, 0, true},
        {"2010-06-15T08:30:00+0530", 2010, 6, 15, 8, 30, 0, 330, false},
        {"2010-06-15T08:30:00+01", 2010, 6, 15, 8, 30, 0, 60, false},
        {"2010-06-15Z", 2010, 6, 15, 0, 0, 0, 0, true},
        {"2012-02-29T23:59:60Z", 2012, 2, 29, 23, 59, 60, 0, true},
    };
    for (const Case& c : cases) {
        std::tm tm {};
        // Both outputs start with values that differ from the expected ones, so a parser that
        // succeeds without writing them fails the checks.
        int32_t offset = -1;
        bool utc = !c.utc;
        ASSERT_TRUE(os::parseIso8601(wide(c.text), tm, offset, utc)) << c.text;
        EXPECT_EQ(tm.tm_year + 1900, c.year) << c.text;
        EXPECT_EQ(tm.tm_mon + 1, c.month) << c.text;
        EXPECT_EQ(tm.tm_mday, c.day) << c.text;
        EXPECT_EQ(tm.tm_hour, c.hour) << c.text;
        EXPECT_EQ(tm.tm_min, c.minute) << c.text;
        EXPECT_EQ(tm.tm_sec, c.second) << c.text;
        EXPECT_EQ(offset, c.offset) << c.text;
        EXPECT_EQ(utc, c.utc) << c.text;
    }
}

TEST(Iso8601Test, RejectsBadTextAndClearsTheOutputs)
{
    // Besides broken syntax the list holds well-formed text with impossible values, such as 30
    // February, hour 25, second 61 and an offset of 75 minutes past the hour. A separator, a T, a
    // decimal point or a sign must be followed by digits, and year 0 is refused.
    const char* texts[] = {
        "2010-06-15T08:30:00X", // unknown zone designator
        "2010-06-15X",
        "",
        "abcd",
        "2010-",
        "2010-ab-01",
        "2010-06-",
        "2010-13-01",
        "2010-00-10",
        "2010-02-30",
        "2010-06-31",
        "2010-06-15T",
        "2010-06-15T25:00",
        "2010-06-15T08:60",
        "2010-06-15T08:30:61",
        "2010-06-15T08:30:00.",
        "2010-06-15T08:30:00.Z",
        "2010-06-15T08:30:00+",
        "2010-06-15T08:30:00+01:75",
        "0000-01-01",
        "-100-01-01",
    };
    for (const char* text : texts) {
        // The outputs start out filled, so the zeros expected afterwards prove that a failed parse
        // clears them and leaves no half-parsed date behind.
        std::tm tm = makeTm(1999, 9, 9, 9, 9, 9);
        int32_t offset = 77;
        bool utc = true;
        EXPECT_FALSE(os::parseIso8601(wide(text), tm, offset, utc)) << text;
        EXPECT_EQ(tm.tm_year, 0) << text;
        EXPECT_EQ(tm.tm_mday, 0) << text;
        EXPECT_EQ(tm.tm_hour, 0) << text;
        EXPECT_EQ(offset, 0) << text;
        EXPECT_FALSE(utc) << text;

        // fromIso8601 has no separate error result; a failure shows as an empty value, which
        // isValid rejects.
        const os::DateTime value = os::DateTime::fromIso8601(wide(text));
        EXPECT_FALSE(value.isValid()) << text;
        EXPECT_EQ(value.year, 0) << text;
    }
}

// The constructor derives weekday and dayOfYear from the date: 28 March is day 31 + 28 + 28 = 87
// of 2010. A default-constructed value has zero fields and is not valid.
TEST(DateTimeTest, ConstructionComputesWeekdayAndDayOfYear)
{
    const os::DateTime value(2010, 3, 28, 1, 2, 3, 4, true);
    expectFields(value, 2010, 3, 28, 1, 2, 3, 4);
    EXPECT_EQ(value.weekday, 0);
    EXPECT_EQ(value.dayOfYear, 87);
    EXPECT_TRUE(value.isUtc);
    EXPECT_FALSE(value.isDst);
    EXPECT_TRUE(value.isValid());

    const os::DateTime empty;
    expectFields(empty, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_FALSE(empty.isUtc);
    EXPECT_FALSE(empty.isDst);
    EXPECT_FALSE(empty.isValid());
}

// Constructing an impossible date does not fail by itself, so code that builds a value from
// outside input has to ask isValid afterwards.
TEST(DateTimeTest, IsValidRejectsImpossibleAndInconsistentDates)
{
    EXPECT_FALSE(os::DateTime(2010, 2, 30, 0, 0, 0, 0, true).isValid());
    EXPECT_FALSE(os::DateTime(2010, 4, 31, 0, 0, 0, 0, true).isValid());
    EXPECT_FALSE(os::DateTime(2010, 13, 1, 0, 0, 0, 0, true).isValid());
    EXPECT_FALSE(os::DateTime(2010, 0, 1, 0, 0, 0, 0, true).isValid());
    EXPECT_TRUE(os::DateTime(2012, 2, 29, 0, 0, 0, 0, true).isValid());

    os::DateTime edited(2010, 6, 15, 0, 0, 0, 0, true);
    // For 15 June 2010 the constructor stored weekday 2 and day 166. Writing to day does not
    // update them, and isValid compares them with the date, so a date is changed by building a new
    // value.
    edited.day = 16; // weekday and day of year now disagree
    EXPECT_FALSE(edited.isValid());
}

TEST(DateTimeTest, SecondsSince1970)
{
    const os::DateTime value(int64_t(951868800));
    expectFields(value, 2000, 3, 1, 0, 0, 0, 0);
    EXPECT_TRUE(value.isUtc);
    EXPECT_EQ(value.weekday, 3);
    EXPECT_TRUE(value.isValid());
    EXPECT_EQ(value.toTimeT(), 951868800u);
    EXPECT_EQ(os::DateTime::fromIso8601(u"2000-03-01T00:00:00Z").toTimeT(), 951868800u);
    // One second past the largest signed 32-bit count: toTimeT has to carry on beyond 2^31 - 1
    // without turning negative.
    EXPECT_EQ(os::DateTime(2038, 1, 19, 3, 14, 8, 0, true).toTimeT(), 2147483648u);
    // fieldsToTimeT is signed and reaches back before 1970. 1 June 1965 is 1675 days earlier, and
    // 1675 * 86400 = 144720000.
    EXPECT_EQ(os::DateTime(1965, 6, 1, 0, 0, 0, 0, true).fieldsToTimeT(), -144720000);
}

TEST(DateTimeTest, TmRoundTrip)
{
    const os::DateTime value(2010, 6, 15, 8, 30, 45, 0, true);
    const std::tm tm = value.toTm();
    EXPECT_EQ(tm.tm_year, 110);
    EXPECT_EQ(tm.tm_mon, 5);
    // tm_yday counts from 0 and dayOfYear from 1.
    EXPECT_EQ(tm.tm_yday, value.dayOfYear - 1);
    // std::tm holds neither milliseconds nor a UTC mark, so the value above has 0 milliseconds and
    // the second argument supplies the mark.
    EXPECT_TRUE(sameValue(os::DateTime::fromTm(tm, true), value));
}

// An OLE date counts days from 30 December 1899, with the time of day as the fraction. 1 January
// 1970 is day 25569, and 15 June 2010 is 14775 days later, hence 40344.5 at noon.
TEST(DateTimeTest, OleDates)
{
    EXPECT_DOUBLE_EQ(os::DateTime(int64_t(0)).toOleDate(), 25569.0);
    EXPECT_DOUBLE_EQ(os::DateTime(2010, 6, 15, 12, 0, 0, 0, true).toOleDate(), 40344.5);
    expectFields(os::DateTime::fromOleDate(40344.75), 2010, 6, 15, 18, 0, 0, 0);
    // Before 1970 as well.
    expectFields(os::DateTime::fromOleDate(0.0), 1899, 12, 30, 0, 0, 0, 0);
    // Negative numbers are read as a plain signed distance: a quarter of a day before midnight on
    // 30 December is 18:00 on the 29th. The fraction is not taken as a time of day by its absolute
    // value.
    expectFields(os::DateTime::fromOleDate(-0.25), 1899, 12, 29, 18, 0, 0, 0);
    EXPECT_DOUBLE_EQ(os::DateTime(1899, 12, 30, 6, 0, 0, 0, true).toOleDate(), 0.25);

    // NaN, infinity and numbers beyond the integer range have to be caught before the conversion
    // to seconds, because casting such a double to an integer is undefined in C++.
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -1e300, 1e300})
        EXPECT_FALSE(os::DateTime::fromOleDate(bad).isValid());
}

TEST(DateTimeTest, OleDatesRoundTripToTheMillisecond)
{
    // Starts on 30 December 1899, day 0 of the OLE count, and ends before 2100. The odd step of 11
    // days and 4093 seconds varies the time of day as well as the date.
    for (int64_t seconds = -2209161600; seconds < 4102444800; seconds += 86400 * 11 + 4093) {
        // At these day numbers a double resolves about a microsecond, so a millisecond survives
        // only if the way back rounds to the nearest one. Cutting off could turn 500 into 499, and
        // 999 must not spill into the next second.
        for (const int milliseconds : {0, 1, 499, 500, 999}) {
            os::DateTime value(seconds);
            value.milliseconds = milliseconds;
            const os::DateTime back = os::DateTime::fromOleDate(value.toOleDate());
            ASSERT_TRUE(sameValue(back, value)) << seconds << "." << milliseconds << " came back as "
                                                << utf8(back.toIso8601()) << "." << back.milliseconds;
        }
    }
}

TEST(DateTimeTest, Iso8601TextOfUtcValues)
{
    const os::DateTime value(2010, 3, 5, 7, 8, 9, 0, true);
    EXPECT_EQ(utf8(value.toIso8601()), "2010-03-05T07:08:09Z");

    // Starts on 1 January 1900. The values have 0 milliseconds, which matters because the text
    // ends at whole seconds and a fraction could not survive the round trip.
    for (int64_t seconds = -2208988800; seconds < 4102444800; seconds += 86400 * 29 + 3727) {
        const os::DateTime utc(seconds);
        const os::String text = utc.toIso8601();
        ASSERT_EQ(utf8(text).back(), 'Z');
        ASSERT_TRUE(sameValue(os::DateTime::fromIso8601(text), utc)) << utf8(text);
    }
}

// fromIso8601 subtracts the offset and returns UTC: 12:00+02:00 is 10:00Z, and 22:30-05:30 becomes
// 04:00 on the next day, here in the next year. Text without a zone is taken as UTC, not as local
// time.
TEST(DateTimeTest, Iso8601ZoneOffsetsAreApplied)
{
    struct Case {
        const char* text;
        const char* utc;
    };
    const Case cases[] = {
        {"2010-06-01T12:00:00+02:00", "2010-06-01T10:00:00Z"},
        {"2010-01-01T01:00:00+02:00", "2009-12-31T23:00:00Z"},
        {"2010-12-31T22:30:00-05:30", "2011-01-01T04:00:00Z"},
        {"2010-06-01T12:00:00", "2010-06-01T12:00:00Z"},
        {"2010-06-01", "2010-06-01T00:00:00Z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8(os::DateTime::fromIso8601(wide(c.text)).toIso8601()), c.utc) << c.text;
}

TEST(DateTimeTest, CompareFieldByFieldOrAsInstants)
{
    const os::DateTime base(2010, 6, 15, 8, 30, 0, 500, true);
    struct Case {
        os::DateTime other;
        int expected; // compare(base, other)
    };
    // The largest unit that differs decides. 14 June 23:00 is earlier than the base although its
    // hour is larger, and 08:29:59.999 is earlier although its seconds and milliseconds are.
    const Case cases[] = {
        {os::DateTime(2010, 6, 15, 8, 30, 0, 500, true), 0},
        {os::DateTime(2011, 1, 1, 0, 0, 0, 0, true), -1},
        {os::DateTime(2010, 7, 1, 0, 0, 0, 0, true), -1},
        {os::DateTime(2010, 6, 14, 23, 0, 0, 0, true), 1},
        {os::DateTime(2010, 6, 15, 8, 29, 59, 999, true), 1},
        {os::DateTime(2010, 6, 15, 8, 30, 0, 501, true), -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(os::DateTime::compare(base, c.other), c.expected) << utf8(c.other.toIso8601());
        // Swapping the arguments must flip the sign, which sorting depends on.
        EXPECT_EQ(os::DateTime::compare(c.other, base), -c.expected) << utf8(c.other.toIso8601());
    }
}

TEST(DateTimeTest, CompareOfUtcAndLocalValuesComparesInstants)
{
    // Has to come before the local values: their constructor looks up the daylight flag in the
    // zone set at that moment.
    const ScopedTz tz(usEastern);
    // 08:00 EST is 13:00 UTC: later, although its hour field is smaller.
    const os::DateTime utc(2010, 1, 15, 12, 0, 0, 0, true);
    const os::DateTime local(2010, 1, 15, 8, 0, 0, 0, false);
    EXPECT_EQ(os::DateTime::compare(utc, local), -1);
    EXPECT_EQ(os::DateTime::compare(local, utc), 1);
    // The two hold different hours, 8 and 13, yet compare as equal because they name the same
    // instant.
    EXPECT_EQ(os::DateTime::compare(local, local.toUtc()), 0);

    // Summer local against winter local: different daylight flags.
    const os::DateTime summer(2010, 7, 1, 0, 0, 0, 0, false);
    EXPECT_TRUE(summer.isDst);
    EXPECT_EQ(os::DateTime::compare(summer, local), 1);
}

TEST(DateTimeTest, SecondsAndMillisecondsBetween)
{
    const os::DateTime a(2010, 6, 15, 8, 30, 1, 250, true);
    const os::DateTime b(2010, 6, 15, 8, 29, 59, 750, true);
    // The values are 1.5 seconds apart, but the result is 2, the distance between 08:30:01 and
    // 08:29:59 without their milliseconds. Cutting 1.5 down would give 1.
    EXPECT_EQ(os::DateTime::secondsBetween(a, b), 2);
    EXPECT_EQ(os::DateTime::secondsBetween(b, a), -2);

    uint32_t milliseconds = 12345;
    EXPECT_TRUE(os::DateTime::millisecondsBetween(a, a, milliseconds));
    EXPECT_EQ(milliseconds, 0u);
    EXPECT_TRUE(os::DateTime::millisecondsBetween(a, b, milliseconds));
    EXPECT_EQ(milliseconds, 1500u);

    milliseconds = 12345;
    // An unsigned result cannot express a negative span, so the first argument must not be the
    // earlier one. On this refusal the output keeps its old value, as the next check shows.
    EXPECT_FALSE(os::DateTime::millisecondsBetween(b, a, milliseconds));
    EXPECT_EQ(milliseconds, 12345u);

    // The limit: 4,294,966 seconds no longer fit.
    EXPECT_TRUE(os::DateTime::millisecondsBetween(b.addSeconds(4294965), b, milliseconds));
    EXPECT_EQ(milliseconds, 4294965000u);
    EXPECT_FALSE(os::DateTime::millisecondsBetween(b.addSeconds(4294966), b, milliseconds));

    // A time that was never set.
    EXPECT_FALSE(os::DateTime::millisecondsBetween(a, os::DateTime(), milliseconds));
    EXPECT_FALSE(os::DateTime::millisecondsBetween(os::DateTime(), a, milliseconds));
}

TEST(DateTimeTest, AddSecondsKeepsMillisecondsAndCarries)
{
    const os::DateTime value(2010, 12, 31, 23, 59, 30, 123, true);
    const os::DateTime later = value.addSeconds(45);
    expectFields(later, 2011, 1, 1, 0, 0, 15, 123);
    EXPECT_TRUE(later.isUtc);
    EXPECT_TRUE(later.isValid());
    expectFields(later.addSeconds(-45), 2010, 12, 31, 23, 59, 30, 123);
    expectFields(os::DateTime(2012, 2, 28, 12, 0, 0, 0, true).addSeconds(86400), 2012, 2, 29, 12, 0, 0, 0);
    // The sum would overflow or leave the supported years, and the caller gets an invalid value,
    // not a wrapped date.
    EXPECT_FALSE(value.addSeconds(std::numeric_limits<int64_t>::max()).isValid());
}

TEST(DateTimeTest, LocalConversionsFollowTheZoneRules)
{
    const ScopedTz tz(usEastern);
    struct Case {
        const char* utc;
        int year, month, day, hour, minute;
        bool dst;
    };
    // The change on 14 March falls at 07:00 UTC, so 06:30Z is 01:30 standard time and 07:30Z is
    // already 03:30 daylight time; local times from 02:00 to 03:00 do not exist that day. On 7
    // November two instants an hour apart both read 01:30, and isDst alone tells them apart. The
    // last case crosses into the previous year, so weekday and day of year must be worked out
    // anew.
    const Case cases[] = {
        {"2010-01-15T12:00:00Z", 2010, 1, 15, 7, 0, false},
        {"2010-07-01T12:00:00Z", 2010, 7, 1, 8, 0, true},
        {"2010-03-14T06:30:00Z", 2010, 3, 14, 1, 30, false}, // half an hour before the change
        {"2010-03-14T07:30:00Z", 2010, 3, 14, 3, 30, true},
        {"2010-11-07T05:30:00Z", 2010, 11, 7, 1, 30, true}, // first pass of the repeated hour
        {"2010-11-07T06:30:00Z", 2010, 11, 7, 1, 30, false},
        {"2010-01-01T03:00:00Z", 2009, 12, 31, 22, 0, false},
    };
    for (const Case& c : cases) {
        const os::DateTime local = os::DateTime::fromIso8601(wide(c.utc)).toLocal();
        expectFields(local, c.year, c.month, c.day, c.hour, c.minute, 0, 0);
        EXPECT_EQ(local.isDst, c.dst) << c.utc;
        EXPECT_FALSE(local.isUtc) << c.utc;
        EXPECT_TRUE(local.isValid()) << c.utc;
    }
}

TEST(DateTimeTest, LocalAndUtcRoundTripThroughAYear)
{
    const ScopedTz tz(usEastern);
    // 05:00 UTC on 7 November is 01:00 daylight time, where the repeated hour begins; its second
    // pass starts at 06:00 UTC.
    const int64_t repeatedHour = os::timegm(makeTm(2010, 11, 7, 5));
    for (int64_t seconds = os::timegm(makeTm(2010, 1, 1)); seconds < os::timegm(makeTm(2011, 1, 1)); seconds += 1800) {
        // The first pass of the hour repeated when daylight time ends reads back as the second.
        if (seconds >= repeatedHour && seconds < repeatedHour + 3600)
            continue;
        const os::DateTime utc(seconds);
        const os::DateTime local = utc.toLocal();
        ASSERT_TRUE(sameValue(local.toUtc(), utc)) << utf8(utc.toIso8601());
        ASSERT_EQ(local.toTimeT(), utc.toTimeT());
        // The local constructor finds the same daylight flag.
        const os::DateTime built(local.year, local.month, local.day, local.hour, local.minute, local.second, 0, false);
        // The constructor is given just the clock fields and no flag, so it has to find daylight
        // time from the zone rules by itself.
        ASSERT_EQ(built.isDst, local.isDst) << utf8(utc.toIso8601());
    }
}

TEST(DateTimeTest, ConversionsAreIdentitiesOnTheirOwnKind)
{
    const ScopedTz tz(usEastern);
    // A July date in a zone four hours off UTC at that time: a conversion that applied the offset
    // a second time would show at once.
    const os::DateTime utc(2010, 7, 1, 12, 0, 0, 0, true);
    EXPECT_TRUE(sameValue(utc.toUtc(), utc));
    const os::DateTime local = utc.toLocal();
    EXPECT_TRUE(sameValue(local.toLocal(), local));
}

TEST(DateTimeTest, AddSecondsToALocalValueCrossesTheDaylightChange)
{
    const ScopedTz tz(usEastern);
    const os::DateTime before(2010, 3, 14, 1, 30, 0, 0, false);
    EXPECT_FALSE(before.isDst);
    // Adds elapsed time, not clock time: 01:30 standard is 06:30 UTC, an hour later is 07:30 UTC,
    // and that reads 03:30 in daylight time.
    const os::DateTime after = before.addSeconds(3600);
    expectFields(after, 2010, 3, 14, 3, 30, 0, 0);
    EXPECT_TRUE(after.isDst);
    EXPECT_FALSE(after.isUtc);
}

TEST(DateTimeTest, Iso8601TextOfLocalValuesCarriesTheZoneOffset)
{
    struct Case {
        const char* tz;
        int month;
        const char* expected;
    };
    // TZ strings count hours west of Greenwich as positive, the reverse of ISO 8601, so IST-5:30
    // prints as +05:30. With XXX0:30 the hours are 0 and the minus sign must still appear. A local
    // value in a zone equal to UTC ends in +00:00 and not Z. The last zone shows that daylight
    // time cannot be assumed to add a full hour.
    const Case cases[] = {
        {usEastern, 1, "2010-01-15T12:00:00-05:00"},
        {usEastern, 7, "2010-07-15T12:00:00-04:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 7, "2010-07-15T12:00:00+02:00"},
        {"IST-5:30", 7, "2010-07-15T12:00:00+05:30"},
        {"UTC0", 7, "2010-07-15T12:00:00+00:00"},
        {"XXX0:30", 7, "2010-07-15T12:00:00-00:30"},
        // Daylight time half an hour ahead of standard.
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", 1, "2010-01-15T12:00:00+11:00"},
    };
    for (const Case& c : cases) {
        // Built anew on each pass, so one zone is taken back before the next is set.
        const ScopedTz tz(c.tz);
        const os::DateTime local(2010, c.month, 15, 12, 0, 0, 0, false);
        const os::String text = local.toIso8601();
        EXPECT_EQ(utf8(text), c.expected) << c.tz;
        EXPECT_TRUE(sameValue(os::DateTime::fromIso8601(text), local.toUtc())) << c.tz;
    }
}

TEST(DateTimeTest, NowInBothForms)
{
    const ScopedTz tz(usEastern);
    // The clock now() reads: time() may come from a coarser clock that lags it by a tick.
    const auto realSeconds = [] {
        timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        return now.tv_sec;
    };
    // The two readings bracket the calls to now(), so the checks hold even when a second ticks
    // over in between.
    const time_t before = realSeconds();
    const os::DateTime utc = os::DateTime::now(true);
    const os::DateTime local = os::DateTime::now(false);
    const time_t after = realSeconds();

    EXPECT_TRUE(utc.isUtc);
    EXPECT_TRUE(utc.isValid());
    EXPECT_GE(int64_t(utc.toTimeT()), int64_t(before));
    EXPECT_LE(int64_t(utc.toTimeT()), int64_t(after));
    EXPECT_LT(utc.milliseconds, 1000);

    EXPECT_FALSE(local.isUtc);
    EXPECT_TRUE(local.isValid());
    EXPECT_GE(int64_t(local.toTimeT()), int64_t(before));
    EXPECT_LE(int64_t(local.toTimeT()), int64_t(after));
    std::tm expected {};
    // The reference is computed from the value's own seconds and not from a fresh clock reading,
    // so time passing since now() cannot cause a mismatch.
    const time_t t = static_cast<time_t>(local.toTimeT());
    localtime_r(&t, &expected);
    EXPECT_EQ(local.isDst, expected.tm_isdst > 0);
    EXPECT_EQ(local.hour, expected.tm_hour);
}
