/*
 * Converts calendar fields to and from seconds since 1970, OLE dates and ISO 8601 text, and moves
 * them between UTC and the device's zone. Arithmetic goes through seconds: fieldsToTimeT counts
 * the fields without any zone, utcSeconds first applies the zone to a local value, and fromSeconds
 * turns the result back into fields. Zone data is fetched anew for each conversion, so results for
 * local values depend on the device's current settings. Most failures are reported as the all-zero
 * value, which isValid rejects.
 */
#include "os/text/DateTime.h"

#include "os/text/Calendar.h"
#include "os/text/Format.h"
#include "os/text/FormatTime.h"
#include "os/text/TimeZone.h"

#include <cmath>
#include <time.h>

namespace os {

namespace {

constexpr double oleDaysTo1970 = 25569.0;
constexpr double millisecondsPerDay = 86400000.0;

// Callers add their offsets in 64 bits first, so that an extreme field cannot overflow a signed
// int.
int32_t narrow(int64_t value) { return static_cast<int32_t>(value); }

// The value of seconds since 1970 as fields with the given milliseconds and UTC flag
// (isDst left false); the all-zero value when gmtime cannot convert the seconds.
DateTime fromSeconds(int64_t seconds, int32_t milliseconds, bool isUtc)
{
    // Without this test the all-zero record of gmtime would pass through fromTm as month 1 of 1900
    // instead of all zeros.
    if (!isGmtimeRange(seconds))
        return DateTime();
    DateTime value = DateTime::fromTm(gmtime(seconds), isUtc);
    value.isDst = false;
    value.milliseconds = milliseconds;
    return value;
}

ZoneInformation zoneNow()
{
    ZoneInformation zone;
    if (!currentZoneInformation(zone))
        zone = ZoneInformation {};
    return zone;
}

// Seconds since 1970 of the instant the value stands for.
int64_t utcSeconds(const DateTime& value)
{
    return value.isUtc ? value.fieldsToTimeT() : value.toUtc().fieldsToTimeT();
}

}

DateTime::DateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                   int32_t second, int32_t milliseconds, bool isUtc)
    : second(second)
    , minute(minute)
    , hour(hour)
    , day(day)
    , month(month)
    , year(year)
    , weekday(os::dayOfWeek(day, month, year))
    , dayOfYear(os::dayOfYear(day, month, year))
    , milliseconds(milliseconds)
    , isDst(false)
    , isUtc(isUtc)
{
    // Runs in the body because fieldsToTimeT reads the members, which must all be set by then.
    if (!isUtc)
        isDst = isDaylightTimeAt(fieldsToTimeT());
}

DateTime::DateTime(int64_t secondsSince1970)
{
    *this = fromSeconds(secondsSince1970, 0, true);
}

DateTime DateTime::now(bool utc)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const auto milliseconds = static_cast<int32_t>(now.tv_nsec / 1000000);
    if (utc)
        return fromSeconds(now.tv_sec, milliseconds, true);

    // POSIX does not require localtime_r to read the zone settings itself, so they are loaded
    // first.
    tzset();
    std::tm local {};
    if (!localtime_r(&now.tv_sec, &local))
        return fromSeconds(now.tv_sec, milliseconds, true).toLocal();
    DateTime value = fromTm(local, false);
    value.milliseconds = milliseconds;
    // Replaces the C library's daylight flag, so that the flag is decided in the same way as in
    // the constructor.
    value.isDst = isDaylightTimeAt(value.fieldsToTimeT());
    return value;
}

// Also fails when a field was changed by hand without updating weekday and dayOfYear. The time of
// day is not looked at.
bool DateTime::isValid() const
{
    if (day == 0 || month == 0 || year == 0)
        return false;
    // Out-of-range days are rejected too: the recomputed fields alone would accept them.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return false;
    const int32_t expectedDayOfYear = os::dayOfYear(day, month, year);
    // The test for a positive day matters for years below 1: the constructor stores -1 in both
    // derived fields, which would otherwise match the -1 computed here.
    return expectedDayOfYear > 0 && weekday == dayOfWeek(day, month, year) && dayOfYear == expectedDayOfYear;
}

DateTime DateTime::fromTm(const std::tm& tm, bool isUtc)
{
    DateTime value;
    value.second = tm.tm_sec;
    value.minute = tm.tm_min;
    value.hour = tm.tm_hour;
    value.day = tm.tm_mday;
    value.month = narrow(int64_t(tm.tm_mon) + 1);
    value.year = narrow(int64_t(tm.tm_year) + 1900);
    value.weekday = tm.tm_wday;
    value.dayOfYear = narrow(int64_t(tm.tm_yday) + 1);
    value.isUtc = isUtc;
    // A negative tm_isdst means unknown in the C library and counts as standard time.
    value.isDst = !isUtc && tm.tm_isdst > 0;
    return value;
}

std::tm DateTime::toTm() const
{
    std::tm tm {};
    tm.tm_sec = second;
    tm.tm_min = minute;
    tm.tm_hour = hour;
    tm.tm_mday = day;
    tm.tm_mon = narrow(int64_t(month) - 1);
    tm.tm_year = narrow(int64_t(year) - 1900);
    tm.tm_wday = weekday;
    tm.tm_yday = narrow(int64_t(dayOfYear) - 1);
    tm.tm_isdst = isDst ? 1 : 0;
    return tm;
}

DateTime DateTime::toLocal() const
{
    if (!isUtc)
        return *this;
    const ZoneInformation zone = zoneNow();
    const int64_t utc = fieldsToTimeT();
    // The zone's rules are stated in local standard time.
    const bool daylight = isDaylightTime(zone, utc - int64_t(zone.bias) * 60);
    // The bias is what is added to local time to reach UTC, so it is subtracted here. With -60 and
    // a daylight bias of -60, 12:00 UTC becomes 14:00 in summer.
    const int64_t offset = int64_t(zone.bias) + (daylight ? zone.daylightBias : 0);
    const int64_t seconds = utc - offset * 60;
    DateTime local = fromSeconds(seconds, milliseconds, false);
    // Keeps the flag false when fromSeconds has returned the all-zero value.
    local.isDst = daylight && isGmtimeRange(seconds);
    return local;
}

// Works out daylight time again from the zone's rules; the stored isDst is not consulted.
DateTime DateTime::toUtc() const
{
    if (isUtc)
        return *this;
    const ZoneInformation zone = zoneNow();
    const int64_t local = fieldsToTimeT();
    const bool daylight = isDaylightTime(zone, local);
    const int64_t offset = int64_t(zone.bias) + (daylight ? zone.daylightBias : 0);
    return fromSeconds(local + offset * 60, milliseconds, true);
}

uint32_t DateTime::toTimeT() const
{
    // Keeps the low 32 bits, so one second before 1970 gives 4294967295.
    return static_cast<uint32_t>(utcSeconds(*this));
}

// For a local value this is the wall-clock time counted as if it were UTC, the form the zone
// conversions start from.
int64_t DateTime::fieldsToTimeT() const
{
    return timegm(toTm());
}

// Adds in UTC, so a local value that crosses a daylight change moves by the elapsed time and its
// clock shows the extra shift.
DateTime DateTime::addSeconds(int64_t n) const
{
    int64_t moved = 0;
    if (__builtin_add_overflow(utcSeconds(*this), n, &moved))
        return DateTime();
    const DateTime utc = fromSeconds(moved, milliseconds, true);
    // An out-of-range result has isUtc false, so toLocal hands it back unchanged.
    return isUtc ? utc : utc.toLocal();
}

double DateTime::toOleDate() const
{
    // Noon UTC on 1970-01-01 gives 0.5 + 25569 = 25569.5.
    return double(utcSeconds(*this)) / 86400.0 + milliseconds / millisecondsPerDay + oleDaysTo1970;
}

DateTime DateTime::fromOleDate(double oleDate)
{
    // Rounded to whole milliseconds, so that a value converted to an OLE date and back
    // keeps its second even where the double falls just below it.
    const double total = std::round((oleDate - oleDaysTo1970) * millisecondsPerDay);
    // Far beyond the years gmtime converts; also false for NaN.
    if (!(std::fabs(total) < 1e18))
        return DateTime();
    // The bound above must come first, since converting a double that does not fit is undefined.
    const auto totalMilliseconds = static_cast<int64_t>(total);
    int64_t seconds = totalMilliseconds / 1000;
    int64_t milliseconds = totalMilliseconds % 1000;
    // The remainder takes the sign of the dividend: -1 ms becomes 999 ms of second -1, which keeps
    // milliseconds within 0-999.
    if (milliseconds < 0) {
        milliseconds += 1000;
        --seconds;
    }
    return fromSeconds(seconds, static_cast<int32_t>(milliseconds), true);
}

DateTime DateTime::fromIso8601(const String& text)
{
    std::tm tm {};
    int32_t offsetMinutes = 0;
    bool utc = false;
    if (!parseIso8601(text, tm, offsetMinutes, utc))
        return DateTime();
    // The offset counts east of UTC and is subtracted: 12:00+01:30 becomes 10:30 UTC. The result
    // is marked UTC whether or not the text had a Z.
    return fromSeconds(timegm(tm) - int64_t(offsetMinutes) * 60, 0, true);
}

// Milliseconds are not written, so they are lost when the text is read back.
String DateTime::toIso8601() const
{
    String text = format(u"%Y-%m-%dT%H:%M:%S");
    if (isUtc) {
        text.append(u'Z');
        return text;
    }
    const ZoneInformation zone = zoneNow();
    // Minutes to add to local time for UTC; the offset east of UTC is its negation.
    const int32_t bias = zone.bias + (isDst ? zone.daylightBias : 0);
    // Division and remainder need a positive number, with the sign written separately: a bias of
    // -330 gives "+05:30".
    const int32_t magnitude = bias < 0 ? -bias : bias;
    Char offset[16];
    if (formatWide(offset, 16, u"%c%2.2d:%2.2d", bias > 0 ? u'-' : u'+', magnitude / 60, magnitude % 60) > 0)
        text.append(String(offset));
    return text;
}

String DateTime::format(const Char* pattern) const
{
    Char buffer[128];
    formatTime(buffer, 128, pattern, toTm());
    return String(buffer);
}

int DateTime::compare(const DateTime& a, const DateTime& b)
{
    // Values of different zones or daylight flags compare as instants.
    if (a.isDst != b.isDst || a.isUtc != b.isUtc) {
        const int64_t sa = utcSeconds(a);
        const int64_t sb = utcSeconds(b);
        // Milliseconds decide just between equal seconds, because utcSeconds leaves them out.
        if (sa != sb)
            return sa < sb ? -1 : 1;
        return a.milliseconds < b.milliseconds ? -1 : (a.milliseconds > b.milliseconds ? 1 : 0);
    }
    // Most significant field first, so the first difference settles the order. The weekday and day
    // of the year follow from the date and are left out.
    const int32_t DateTime::*const order[] = {
        &DateTime::year, &DateTime::month, &DateTime::day, &DateTime::hour,
        &DateTime::minute, &DateTime::second, &DateTime::milliseconds,
    };
    for (const auto field : order) {
        if (a.*field != b.*field)
            return a.*field < b.*field ? -1 : 1;
    }
    return 0;
}

int32_t DateTime::secondsBetween(const DateTime& a, const DateTime& b)
{
    // The unsigned difference wraps, and the cast gives it back its sign, so the result is right
    // while the two instants lie less than 2^31 seconds apart.
    return static_cast<int32_t>(a.toTimeT() - b.toTimeT());
}

bool DateTime::millisecondsBetween(const DateTime& a, const DateTime& b, uint32_t& milliseconds)
{
    // A time that was never set has no interval to anything.
    if (!a.isValid() || !b.isValid() || compare(a, b) < 0)
        return false;
    const int64_t seconds = secondsBetween(a, b);
    // The upper bound keeps the total within 32 bits: at most 4294965 * 1000 + 999. A negative
    // count here means that the 32-bit difference wrapped.
    if (seconds < 0 || seconds >= 4294966)
        return false;
    // From 8.900 s to 10.200 s the seconds differ by 2, and 2000 - 900 + 200 gives 1300.
    const int64_t total = seconds * 1000 - b.milliseconds + a.milliseconds;
    if (total < 0 || total > int64_t(UINT32_MAX))
        return false;
    milliseconds = static_cast<uint32_t>(total);
    return true;
}

}
