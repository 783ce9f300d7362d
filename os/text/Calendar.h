#pragma once

#include "os/core/String.h"

#include <cstdint>
#include <ctime>

namespace os {

// Calendar arithmetic of the system's own. dayOfYear, dayOfWeek and daysInMonth count
// every year divisible by 4 as a leap year (no century rule), so they agree with each
// other for every year but are only right for 1901-2099; timegm and gmtime follow the
// full Gregorian rule.

// 1-based day of the year; -1 when an argument is below 1 or the month above 12.
int32_t dayOfYear(int32_t day, int32_t month, int32_t year);
// 0 (Sunday) to 6; -1 when an argument is below 1 or the month above 12.
int32_t dayOfWeek(int32_t day, int32_t month, int32_t year);
// 28 to 31; 30 for a month outside 1-12.
int32_t daysInMonth(int32_t year, int32_t month);

// Seconds since 1970 of a broken-down UTC time. The month may lie outside 0-11 (it is
// carried into the year); the other fields are taken as they stand.
int64_t timegm(const std::tm& tm);
// The broken-down UTC time of seconds since 1970 (isdst 0). Seconds outside the years
// 1601-30827 give an all-zero record.
std::tm gmtime(int64_t secondsSince1970);
// Whether gmtime can convert the seconds.
bool isGmtimeRange(int64_t secondsSince1970);

// Reads "YYYY[-]MM[-]DD[THH[:]MM[[:]SS[.fff]]][Z|+HH[[:]MM]|-HH[[:]MM]]" and its
// prefixes "YYYY" and "YYYY[-]MM"; fractions of a second are dropped. The offset is in minutes east of UTC (+01:30 gives 90); isUtc
// is set by "Z". False, with the outputs cleared, when a field does not convert or lies
// out of range or an unknown zone designator follows.
bool parseIso8601(const String& text, std::tm& tm, int32_t& zoneOffsetMinutes, bool& isUtc);

}
