#pragma once

#include "os/core/String.h"
#include "os/core/Types.h"

#include <cstdint>
#include <ctime>

namespace os {

// A broken-down calendar time that knows whether it is UTC or the device's local time.
// Plain data: the fields are public and not checked on construction; isValid tells
// whether they describe a real date.
class DateTime {
public:
    int32_t second = 0;       // 0-59
    int32_t minute = 0;       // 0-59
    int32_t hour = 0;         // 0-23
    int32_t day = 0;          // day of the month, 1-31
    int32_t month = 0;        // 1-12
    int32_t year = 0;         // full year, e.g. 2010
    int32_t weekday = 0;      // 0 = Sunday to 6 = Saturday
    int32_t dayOfYear = 0;    // 1-based
    int32_t milliseconds = 0; // 0-999
    bool isDst = false;       // local time that lies in daylight-saving time
    bool isUtc = false;       // the value is UTC (isDst is then false)

    // All fields 0, both flags false.
    DateTime() = default;
    // Computes weekday and dayOfYear; a local value gets isDst from the device's zone.
    DateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
             int32_t milliseconds, bool isUtc);
    // The UTC value of seconds since 1970-01-01 00:00 UTC, milliseconds 0. Seconds outside
    // the years 1601-30827 give the all-zero value.
    explicit DateTime(int64_t secondsSince1970);

    // The current system time (UTC) or local time, with milliseconds.
    static DateTime now(bool utc);

    // Day, month and year are non-zero and weekday and dayOfYear match the date.
    bool isValid() const;

    // Copy from and to the C runtime's broken-down time (month 0-11, years since 1900,
    // 0-based day of year). fromTm keeps the value's isUtc flag as given.
    static DateTime fromTm(const std::tm& tm, bool isUtc);
    std::tm toTm() const;

    // Conversions; each returns a new value.
    DateTime toLocal() const;
    DateTime toUtc() const;
    // Seconds since 1970 of the UTC equivalent, as an unsigned 32-bit number.
    uint32_t toTimeT() const;
    // Seconds since 1970 of the fields as they stand, with no zone conversion.
    int64_t fieldsToTimeT() const;
    // Moved by n seconds, milliseconds kept; a local value stays local.
    DateTime addSeconds(int64_t n) const;
    // Days since 1899-12-30, with the milliseconds as a fraction.
    double toOleDate() const;
    // The UTC value of an OLE date, to the nearest millisecond; a date outside the
    // supported years (or not a number) gives the all-zero value.
    static DateTime fromOleDate(double oleDate);
    // A UTC value from "YYYY-MM-DDTHH:MM:SS" and its shorter and zoned forms; a numeric
    // zone offset is applied. Text that does not parse gives the all-zero value.
    static DateTime fromIso8601(const String& text);
    // "YYYY-MM-DDTHH:MM:SS" then "Z" for a UTC value or the zone's offset "+HH:MM".
    String toIso8601() const;

    // strftime-style text of the value (see formatTime); at most 127 code units.
    String format(const Char* pattern) const;

    // -1, 0 or 1. Values with different daylight flags compare as instants, others field
    // by field from the year down to the milliseconds.
    static int compare(const DateTime& a, const DateTime& b);
    // toTimeT(a) - toTimeT(b).
    static int32_t secondsBetween(const DateTime& a, const DateTime& b);
    // a - b in milliseconds; false when a lies before b or the difference does not fit.
    static bool millisecondsBetween(const DateTime& a, const DateTime& b, uint32_t& milliseconds);
};

}
