/*
 * Derives the rules of the system's time zone by asking the C library for the offset and daylight
 * flag at instants across the current year, then writing the two changes as month, weekday and
 * occurrence. currentZoneInformation serves the result from a per-thread cache; zoneTransition and
 * isDaylightTime go the other way and test an instant against such rules. The TimeZone singleton
 * copies the results into fields shared by all threads, under a mutex, whenever a getter runs.
 * zoneKey must run before the first probe, because its tzset call loads the zone that localtime_r
 * reports.
 */
#include "os/text/TimeZone.h"

#include "os/text/Calendar.h"
#include "os/text/DateTime.h"

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <time.h>

namespace os {

namespace {

constexpr int32_t monthStart[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr int32_t leapMonthStart[13] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};

// The built-in % takes the sign of the dividend, so -5 % 7 is -5, while a weekday distance needs
// 2. b must be positive.
int64_t floorMod(int64_t a, int64_t b)
{
    const int64_t r = a % b;
    return r < 0 ? r + b : r;
}

// What the C library says of one instant.
struct Probe {
    long offset = 0; // seconds east of UTC
    bool isDst = false;
    std::string name;
};

// A negative tm_isdst means that the library does not know, and counts as standard time. On
// failure result is left as it was.
bool probe(time_t t, Probe& result)
{
    std::tm local {};
    if (!localtime_r(&t, &local))
        return false;
    result.offset = local.tm_gmtoff;
    result.isDst = local.tm_isdst > 0;
    result.name = local.tm_zone ? local.tm_zone : "";
    return true;
}

String widen(const std::string& text)
{
    String result;
    for (unsigned char c : text)
        result.append(static_cast<Char>(c));
    return result;
}

// The first instant after `from` (where the daylight flag is `before`) at which it
// differs, searched up to `to`.
time_t findChange(time_t from, time_t to, bool before)
{
    // Bisection: the flag equals before at from and differs at to, and each step keeps it so. A
    // one-day span shrinks to one second in about 17 steps, and to is then the first second with
    // the new flag.
    while (to - from > 1) {
        const time_t middle = from + (to - from) / 2;
        Probe p;
        if (probe(middle, p) && p.isDst == before)
            from = middle;
        else
            to = middle;
    }
    return to;
}

// The transition at UTC instant t written as a weekday rule of the local clock whose
// offset is `offset` seconds.
TransitionRule ruleAt(time_t t, long offset)
{
    // Shifting the instant by the offset and splitting it as UTC gives the local clock fields:
    // 07:00 UTC with offset -18000 reads 02:00.
    const std::tm local = gmtime(int64_t(t) + offset);
    TransitionRule rule;
    rule.month = static_cast<uint16_t>(local.tm_mon + 1);
    rule.dayOfWeek = static_cast<uint16_t>(local.tm_wday);
    const int32_t lastDay = daysInMonth(local.tm_year + 1900, local.tm_mon + 1);
    // 5 stands for the last such weekday of the month. The 10th gives (10 - 1) / 7 + 1 = 2; the
    // 27th of a 31-day month gives 5, as 34 is past its end.
    rule.day = static_cast<uint16_t>(local.tm_mday + 7 > lastDay ? 5 : (local.tm_mday - 1) / 7 + 1);
    rule.hour = static_cast<uint16_t>(local.tm_hour);
    rule.minute = static_cast<uint16_t>(local.tm_min);
    rule.second = static_cast<uint16_t>(local.tm_sec);
    return rule;
}

bool readZone(int32_t year, const Probe& now, ZoneInformation& zone)
{
    std::tm yearStart {};
    yearStart.tm_year = year - 1900;
    yearStart.tm_mday = 1;
    const auto first = static_cast<time_t>(timegm(yearStart));
    yearStart.tm_year += 1;
    const auto last = static_cast<time_t>(timegm(yearStart));

    // Daily steps find every change of the daylight flag that lasts a day or more.
    bool haveStart = false;
    bool haveEnd = false;
    time_t start = 0;
    time_t end = 0;
    Probe standard = now;
    Probe daylight;
    Probe previous;
    if (!probe(first, previous))
        return false;
    for (time_t t = first + 86400; t <= last && !(haveStart && haveEnd); t += 86400) {
        Probe current;
        if (!probe(t, current))
            return false;
        if (current.isDst != previous.isDst) {
            const time_t change = findChange(t - 86400, t, previous.isDst);
            // Where the year begins in daylight time, the end is found before the start. Both
            // branches therefore fill both probes, and either order works.
            if (current.isDst && !haveStart) {
                haveStart = true;
                start = change;
                standard = previous;
                daylight = current;
            } else if (!current.isDst && !haveEnd) {
                haveEnd = true;
                end = change;
                standard = current;
                daylight = previous;
            }
        }
        previous = current;
    }

    zone = ZoneInformation {};
    // A single change in the year is not enough for a pair of rules and is treated like none.
    if (!haveStart || !haveEnd) {
        // No daylight-saving time this year: the zone's offset now is its standard.
        zone.bias = static_cast<int32_t>(-now.offset / 60);
        zone.standardName = widen(now.name);
        zone.daylightName = zone.standardName;
        return true;
    }
    // The bias is in minutes and has the opposite sign of the offset: 3600 seconds east gives -60,
    // and a daylight offset of 7200 adds a daylightBias of -60.
    zone.bias = static_cast<int32_t>(-standard.offset / 60);
    zone.daylightBias = static_cast<int32_t>(-(daylight.offset - standard.offset) / 60);
    zone.standardName = widen(standard.name);
    zone.daylightName = widen(daylight.name);
    // Each rule is expressed in the clock that is running just before the change, so the start
    // uses the standard offset and the end the daylight one.
    zone.daylightDate = ruleAt(start, standard.offset);
    zone.standardDate = ruleAt(end, daylight.offset);
    return true;
}

// Probing a year costs a few hundred look-ups, so each thread keeps its last result
// for as long as TZ, the zone's names and the year stay the same.
struct ZoneCache {
    bool valid = false;
    bool found = false;
    std::string key;
    int32_t year = 0;
    ZoneInformation zone;
};

std::mutex& tzsetLock()
{
    static std::mutex lock;
    return lock;
}

std::string zoneKey()
{
    // tzset rewrites the process-wide tzname, so the call and the reads of the names stay under
    // one lock.
    std::lock_guard<std::mutex> guard(tzsetLock());
    tzset();
    const char* tz = std::getenv("TZ");
    // The "=" and "-" prefixes keep an empty TZ apart from one that is not set.
    std::string key = tz ? std::string("=") + tz : std::string("-");
    key += '\n';
    key += tzname[0] ? tzname[0] : "";
    key += '\n';
    key += tzname[1] ? tzname[1] : "";
    return key;
}

}

bool currentZoneInformation(ZoneInformation& zone)
{
    thread_local ZoneCache cache;
    const std::string key = zoneKey();
    const time_t now = time(nullptr);
    Probe current;
    if (!probe(now, current))
        return false;
    // The year is that of the local clock: 23:30 UTC on 31 December with offset 3600 already
    // belongs to the next year.
    const int32_t year = gmtime(int64_t(now) + current.offset).tm_year + 1900;
    if (!cache.valid || cache.key != key || cache.year != year) {
        cache.valid = true;
        cache.key = key;
        cache.year = year;
        // A failure is remembered too, and is not retried until the key or the year changes.
        cache.found = readZone(year, current, cache.zone);
    }
    if (!cache.found)
        return false;
    zone = cache.zone;
    return true;
}

// Returns the change in seconds since 1970 on the zone's standard clock, without applying
// zone.bias, or 0 when the year is out of range or the rule has no valid month.
int64_t zoneTransition(const ZoneInformation& zone, int32_t year, bool daylight)
{
    if (year < 1969 || year > 2038)
        return 0;
    const TransitionRule& rule = daylight ? zone.daylightDate : zone.standardDate;
    if (rule.month < 1 || rule.month > 12)
        return 0;
    // Within the accepted years every fourth one is a leap year, 2000 included, so no century rule
    // is needed. For 2024 this gives 54 * 365 + 13 = 19723 days.
    const int64_t daysBefore = int64_t(year - 1970) * 365 + (year - 1969) / 4;
    const int32_t* starts = year % 4 == 0 ? leapMonthStart : monthStart;
    const int64_t monthBegin = starts[rule.month - 1];
    int64_t d = 0;
    if (rule.year != 0) {
        d = monthBegin + rule.day - 1;
    } else {
        // Day 0, 1 January 1970, was a Thursday, hence the 4. For the second Sunday of March 2024,
        // (60 + 19723 + 4) mod 7 is 5, a Friday; the first Sunday is 2 days on, and d = 60 + 2 + 7
        // = 69, 10 March.
        const int64_t first = floorMod(monthBegin + daysBefore + 4, 7);
        const int64_t occurrence = rule.day < 1 ? 1 : (rule.day > 5 ? 5 : rule.day);
        d = monthBegin + floorMod(int64_t(rule.dayOfWeek) - first, 7) + 7 * (occurrence - 1);
        // Occurrence 5 may run into the next month: the last Sunday of October 2024 first gives
        // 307, past 305, and goes back to 300, 27 October.
        if (d >= starts[rule.month])
            d -= 7;
    }
    const int64_t t = (((d + daysBefore) * 24 + rule.hour) * 60 + rule.minute) * 60 + rule.second;
    // The end rule is written in daylight time; adding the daylight bias, usually -60 minutes,
    // brings it to the same clock as the start.
    return daylight ? t : t + int64_t(zone.daylightBias) * 60;
}

bool isDaylightTime(const ZoneInformation& zone, int64_t seconds)
{
    if (zone.daylightDate.month == 0 || zone.standardDate.month == 0)
        return false;
    if (!isGmtimeRange(seconds))
        return false;
    const int32_t year = gmtime(seconds).tm_year + 1900;
    const int64_t start = zoneTransition(zone, year, true);
    const int64_t end = zoneTransition(zone, year, false);
    if (start < end)
        return start <= seconds && seconds < end;
    // Daylight time spans the turn of the year here, so it covers the days before the end and
    // those from the start on.
    if (start > end)
        return seconds < end || seconds >= start;
    return false;
}

bool isDaylightTimeAt(int64_t seconds)
{
    ZoneInformation zone;
    return currentZoneInformation(zone) && isDaylightTime(zone, seconds);
}

namespace {

std::mutex& instanceLock()
{
    static std::mutex lock;
    return lock;
}

}

TimeZone& TimeZone::instance()
{
    static TimeZone zone;
    return zone;
}

void TimeZone::refresh()
{
    ZoneInformation zone;
    const bool found = currentZoneInformation(zone);
    const time_t now = time(nullptr);
    Probe current;
    const bool inDaylight = probe(now, current) && current.isDst;

    // The look-ups above run without this lock, which covers only the field updates.
    std::lock_guard<std::mutex> guard(instanceLock());
    m_bias = found ? zone.bias : 0;
    m_daylightBias = found ? zone.daylightBias : 0;
    m_inDaylightTime = inDaylight;
    // Detached: the record is shared by every thread and counts are not atomic.
    m_standardName = String::detachCopy(zone.standardName);
    m_daylightName = String::detachCopy(zone.daylightName);
}

int32_t TimeZone::bias()
{
    // refresh takes and releases instanceLock itself; as std::mutex is not recursive, it must be
    // called before the guard below.
    refresh();
    std::lock_guard<std::mutex> guard(instanceLock());
    return m_bias;
}

int32_t TimeZone::daylightBias()
{
    refresh();
    std::lock_guard<std::mutex> guard(instanceLock());
    return m_daylightBias;
}

String TimeZone::standardName()
{
    refresh();
    std::lock_guard<std::mutex> guard(instanceLock());
    // The copy is made while the lock is held, since another thread's refresh may replace the
    // field right after.
    return String::detachCopy(m_standardName);
}

String TimeZone::daylightName()
{
    refresh();
    std::lock_guard<std::mutex> guard(instanceLock());
    return String::detachCopy(m_daylightName);
}

bool TimeZone::inDaylightTime()
{
    refresh();
    std::lock_guard<std::mutex> guard(instanceLock());
    return m_inDaylightTime;
}

bool TimeZone::isDaylightTimeNow()
{
    refresh();
    return isDaylightTimeAt(DateTime::now(false).fieldsToTimeT());
}

}
