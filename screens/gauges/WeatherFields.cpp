#include "screens/gauges/WeatherFields.h"

namespace gauges {

namespace {

// Days of the year at the end of each month.
constexpr int32_t commonYearMonthEnds[12] = {31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr int32_t leapYearMonthEnds[12] = {31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};

// The day of the month dayOffset days after the date (at most into the next month).
int32_t targetDayOfMonth(const os::DateTime& now, uint32_t dayOffset)
{
    const int32_t* ends = now.year % 4 == 0 ? leapYearMonthEnds : commonYearMonthEnds;
    const int32_t month = now.month >= 1 && now.month <= 12 ? now.month : 1;
    const int32_t monthEnd = ends[month - 1];
    const int32_t ahead = now.dayOfYear + int32_t(dayOffset);
    return ahead > monthEnd ? ahead - monthEnd : now.day + int32_t(dayOffset);
}

}  // namespace

int32_t forecastRecordIndex(const std::vector<clients::ForecastRecord>& periods, const os::DateTime& nowUtc,
                            uint32_t dayOffset)
{
    if (dayOffset == 0) {
        for (size_t i = 0; i < periods.size(); ++i) {
            if (os::DateTime::compare(periods[i].time, nowUtc) >= 0)
                return int32_t(i);
        }
        return -1;
    }
    const int32_t target = targetDayOfMonth(nowUtc, dayOffset);
    int32_t found = -1;
    for (size_t i = 0; i < periods.size(); ++i) {
        if (periods[i].time.day != target)
            continue;
        found = int32_t(i);
        if (periods[i].valueA == daytimePeriod)
            break;
    }
    return found;
}

}  // namespace gauges
