/*
 * Converts between calendar fields and seconds since 1970, and reads ISO 8601 dates and times into
 * the same fields. gmtime splits the seconds into whole days and a second of the day and turns the
 * days into a date; timegm goes the other way with a leap-day count of its own. parseIso8601
 * delivers the time as written and reports the zone separately. Months count from 1 in the integer
 * functions but from 0 in std::tm, whose years count from 1900.
 */
#include "os/text/Calendar.h"

namespace os {

namespace {

constexpr int32_t monthStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int32_t leapMonthStart[12] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
constexpr int32_t weekdayKey[12] = {0, 3, 3, 6, 1, 4, 6, 2, 5, 0, 3, 5};
// January and February are one lower modulo 7 than in weekdayKey (6 for 0, 2 for 3), because y / 4
// in dayOfWeek already counts a leap day that comes after them.
constexpr int32_t leapWeekdayKey[12] = {6, 2, 3, 6, 1, 4, 6, 2, 5, 0, 3, 5};

bool isLeapNoCentury(int64_t year) { return year % 4 == 0; }

int64_t floorDiv(int64_t a, int64_t b)
{
    // C++ division truncates toward zero, which would put the second before 1970 into day 0;
    // rounded down, -1 / 86400 gives day -1.
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

int64_t floorMod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }

// Days since 1970-01-01 of a proleptic Gregorian date; month 1-12.
constexpr int64_t daysFromCivil(int64_t year, int64_t month, int64_t day)
{
    // Years are taken to begin in March, so a leap day is the last day of its year and shifts no
    // month start.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // (153 * m + 2) / 5 is the number of days before month m counted from March: 31 for April (m =
    // 1), 61 for May (m = 2).
    const int64_t dayOfYearFromMarch = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYearFromMarch;
    // An era of 400 years has 146097 days. For 1970-01-01 the era is 4 and dayOfEra 135080, and
    // 584388 + 135080 - 719468 is 0.
    return era * 146097 + dayOfEra - 719468;
}

struct CivilDate {
    int64_t year;
    int32_t month; // 1-12
    int32_t day;
};

// The inverse of daysFromCivil, with the same years that begin in March.
CivilDate civilFromDays(int64_t days)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    // Takes the leap days out before dividing by 365. The last term matters on the final day of an
    // era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYearFromMarch = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Inverts the month formula: day 30 gives 152 / 153 = 0, March, and day 31 gives 157 / 153 =
    // 1, April.
    const int64_t monthFromMarch = (5 * dayOfYearFromMarch + 2) / 153;
    const auto day = static_cast<int32_t>(dayOfYearFromMarch - (153 * monthFromMarch + 2) / 5 + 1);
    const auto month = static_cast<int32_t>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The span of the platform's file time: 1601-01-01 up to the end of 30827.
constexpr int64_t firstGmtimeSecond = daysFromCivil(1601, 1, 1) * 86400;
constexpr int64_t lastGmtimeSecond = daysFromCivil(30828, 1, 1) * 86400 - 1;

// Reads count code units at pos as a number in [low, high].
bool readField(const String& text, uint32_t pos, uint32_t count, int32_t low, int32_t high, int32_t& value)
{
    if (pos >= text.length())
        return false;
    bool failed = false;
    value = text.substr(pos, count).toInt(&failed);
    return !failed && value >= low && value <= high;
}

Char charAt(const String& text, uint32_t pos) { return *text.charAt(pos); }

// Moves through the text with p at the month, q at the day, r at the minutes and s at the zone.
// The separators are optional, so "20240501" and "2024-05-01" read alike, and the text may end
// after the year, the month or the day.
bool parseFields(const String& text, std::tm& tm, int32_t& zoneOffsetMinutes, bool& isUtc)
{
    const uint32_t length = text.length();
    int32_t year = 0;
    if (!readField(text, 0, 4, 1, 9999, year))
        return false;
    tm.tm_year = year - 1900;
    // Set before the early returns: a day of 0 would make timegm land on the last day of the month
    // before.
    tm.tm_mday = 1;
    if (length < 5)
        return true;

    const uint32_t p = charAt(text, 4) == u'-' ? 5 : 4;
    int32_t month = 0;
    if (!readField(text, p, 2, 1, 12, month))
        return false;
    tm.tm_mon = month - 1;
    if (p + 2 >= length)
        return true;

    uint32_t q = p + 2;
    if (charAt(text, q) == u'-')
        ++q;
    if (!readField(text, q, 2, 1, daysInMonth(year, month), tm.tm_mday))
        return false;

    // s: where a zone designator may follow.
    uint32_t s = q + 2;
    if (s < length && charAt(text, s) == u'T') {
        if (!readField(text, q + 3, 2, 0, 23, tm.tm_hour))
            return false;
        uint32_t r = q + 5;
        if (charAt(text, r) == u':')
            ++r;
        // Once a 'T' is present the minutes are required, since readField fails at the end of the
        // text.
        if (!readField(text, r, 2, 0, 59, tm.tm_min))
            return false;
        s = r + 2;
        // Seconds after a ':', or directly in the basic form "hhmmss".
        const Char next = charAt(text, r + 2);
        // r is still q + 5 only when no ':' followed the hours, so "T101530" has seconds but
        // "T10:1530" is refused.
        const bool basic = r == q + 5 && next >= u'0' && next <= u'9';
        if (next == u':' || basic) {
            // 60 admits a leap second; timegm carries it into the next minute.
            if (!readField(text, basic ? r + 2 : r + 3, 2, 0, 60, tm.tm_sec))
                return false;
            s = basic ? r + 4 : r + 5;
            if (charAt(text, s) == u'.') {
                // Fractions of a second are dropped, however many digits they have.
                uint32_t end = s + 1;
                while (end < length && charAt(text, end) >= u'0' && charAt(text, end) <= u'9')
                    ++end;
                if (end == s + 1)
                    return false;
                s = end;
            }
        }
    }

    // Without a designator the offset stays 0 and isUtc false. "+00:00" gives the same result, so
    // only "Z" sets isUtc.
    if (s >= length)
        return true;
    const Char designator = charAt(text, s);
    if (designator == u'Z') {
        isUtc = true;
        return true;
    }
    if (designator != u'+' && designator != u'-')
        return false;
    int32_t hours = 0;
    int32_t minutes = 0;
    if (!readField(text, s + 1, 2, 0, 23, hours))
        return false;
    // "+hh", "+hhmm" and "+hh:mm".
    uint32_t m = s + 3;
    if (charAt(text, m) == u':')
        ++m;
    if (m < length && !readField(text, m, 2, 0, 59, minutes))
        return false;
    // "-05:30" gives -(5 * 60 + 30) = -330; tm is not shifted by it.
    zoneOffsetMinutes = (designator == u'-' ? -1 : 1) * (hours * 60 + minutes);
    return true;
}

}

int32_t dayOfYear(int32_t day, int32_t month, int32_t year)
{
    // The day is checked against 31, not against the length of the month.
    if (day < 1 || month < 1 || year < 1 || month > 12 || day > 31)
        return -1;
    const int32_t* starts = isLeapNoCentury(year) ? leapMonthStart : monthStart;
    return starts[month - 1] + day;
}

int32_t dayOfWeek(int32_t day, int32_t month, int32_t year)
{
    if (day < 1 || month < 1 || year < 1 || month > 12 || day > 31)
        return -1;
    const int32_t* keys = isLeapNoCentury(year) ? leapWeekdayKey : weekdayKey;
    const int64_t century = year / 100;
    const int64_t y = year % 100;
    // Sunday is 0. The century term repeats every 400 years. For 2024-03-01 the sum is 3 + 24 + 6
    // + 6 + 1 = 40, and 40 % 7 is 5, a Friday.
    return static_cast<int32_t>((keys[month - 1] + y + y / 4 + 2 * (3 - century % 4) + day) % 7);
}

int32_t daysInMonth(int32_t year, int32_t month)
{
    switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12:
        return 31;
    case 2:
        return isLeapNoCentury(year) ? 29 : 28;
    // Also reached by a month outside 1 to 12; parseFields checks the month before it calls.
    default:
        return 30;
    }
}

int64_t timegm(const std::tm& tm)
{
    // Months outside 0 to 11 move the year: 12 becomes January of the next year, -1 December of
    // the year before. Days, hours, minutes and seconds need no such step, because they are simply
    // added up.
    const int64_t carry = tm.tm_mon / 12;
    int64_t year = int64_t(tm.tm_year) + carry + 1900;
    int64_t month = tm.tm_mon - 12 * carry;
    if (month < 0) {
        month += 12;
        --year;
    }
    // The year whose leap day has already passed at this month.
    const int64_t y2 = month < 2 ? year - 1 : year;
    // The three quotients count the leap days since 1970. For March 2100, y2 is 2100 and 33 - 2 +
    // 1 = 32, the leap years 1972 to 2096.
    const int64_t days = monthStart[month] + (year - 1970) * 365 + floorDiv(y2 - 1968, 4)
        - floorDiv(y2 - 1900, 100) + floorDiv(y2 - 1600, 400) + tm.tm_mday - 1;
    return ((days * 24 + tm.tm_hour) * 60 + tm.tm_min) * 60 + tm.tm_sec;
}

bool isGmtimeRange(int64_t secondsSince1970)
{
    return secondsSince1970 >= firstGmtimeSecond && secondsSince1970 <= lastGmtimeSecond;
}

std::tm gmtime(int64_t secondsSince1970)
{
    std::tm tm {};
    // Out of range, the result is all zero, recognisable by tm_mday 0, which no real date has.
    if (!isGmtimeRange(secondsSince1970))
        return tm;
    const int64_t days = floorDiv(secondsSince1970, 86400);
    const int64_t secondOfDay = secondsSince1970 - days * 86400;
    const CivilDate date = civilFromDays(days);
    const auto year = static_cast<int32_t>(date.year);
    tm.tm_year = year - 1900;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day;
    tm.tm_hour = static_cast<int>(secondOfDay / 3600);
    tm.tm_min = static_cast<int>(secondOfDay / 60 % 60);
    tm.tm_sec = static_cast<int>(secondOfDay % 60);
    // 1970-01-01 was a Thursday.
    tm.tm_wday = static_cast<int>(floorMod(days + 4, 7));
    tm.tm_yday = dayOfYear(date.day, date.month, year) - 1;
    return tm;
}

bool parseIso8601(const String& text, std::tm& tm, int32_t& zoneOffsetMinutes, bool& isUtc)
{
    tm = std::tm {};
    zoneOffsetMinutes = 0;
    isUtc = false;
    if (parseFields(text, tm, zoneOffsetMinutes, isUtc))
        return true;
    // parseFields may have filled some fields before it failed, so they are cleared again.
    tm = std::tm {};
    zoneOffsetMinutes = 0;
    isUtc = false;
    return false;
}

}
