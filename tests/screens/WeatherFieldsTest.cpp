// Which forecast period stands for now and for the days ahead: month and year ends, leap
// years, the daytime period of a date, periods all in the past.

#include "os/text/DateTime.h"
#include "screens/gauges/WeatherFields.h"
#include "services/clients/Forecast.h"

#include <gtest/gtest.h>

#include <vector>

namespace weatherfieldstest {

namespace {

clients::ForecastRecord period(int32_t year, int32_t month, int32_t day, int32_t hour, uint32_t partOfDay)
{
    clients::ForecastRecord r;
    r.time = os::DateTime(year, month, day, hour, 0, 0, 0, true);
    r.valueA = partOfDay;
    return r;
}

// Four periods a day (night 0, morning 1, day 2, evening 3) from the date on for six days.
std::vector<clients::ForecastRecord> sixDaysFrom(int32_t year, int32_t month, int32_t day)
{
    std::vector<clients::ForecastRecord> periods;
    const os::DateTime first(year, month, day, 3, 0, 0, 0, true);
    for (int32_t d = 0; d < 6; ++d) {
        for (uint32_t part = 0; part < 4; ++part) {
            const os::DateTime t = first.addSeconds(int64_t(d) * 86400 + int64_t(part) * 6 * 3600);
            periods.push_back(period(t.year, t.month, t.day, t.hour, part));
        }
    }
    return periods;
}

}  // namespace

TEST(WeatherFieldsTest, DaysAheadCrossMonthAndYearEnds)
{
    const struct {
        const char* name;
        os::DateTime now;
        uint32_t offset;
        int32_t expectedDay;
    } cases[] = {
        {"31 December", os::DateTime(2026, 12, 31, 10, 0, 0, 0, true), 1, 1},
        {"28 February, common year", os::DateTime(2027, 2, 28, 10, 0, 0, 0, true), 1, 1},
        {"28 February, leap year", os::DateTime(2028, 2, 28, 10, 0, 0, 0, true), 1, 29},
        {"29 February + 4", os::DateTime(2028, 2, 29, 10, 0, 0, 0, true), 4, 4},
        {"mid-month + 2", os::DateTime(2026, 6, 14, 10, 0, 0, 0, true), 2, 16},
    };
    for (const auto& c : cases) {
        const std::vector<clients::ForecastRecord> periods = sixDaysFrom(c.now.year, c.now.month, c.now.day);
        const int32_t index = gauges::forecastRecordIndex(periods, c.now, c.offset);
        ASSERT_GE(index, 0) << c.name;
        EXPECT_EQ(periods[size_t(index)].time.day, c.expectedDay) << c.name;
        EXPECT_EQ(periods[size_t(index)].valueA, gauges::daytimePeriod) << c.name << ": the daytime period";
    }
}

TEST(WeatherFieldsTest, NowTheDaytimeOrTheLastPeriodOfADateAndNothingInThePast)
{
    const os::DateTime now(2026, 6, 14, 10, 0, 0, 0, true);
    std::vector<clients::ForecastRecord> periods = {
        period(2026, 6, 14, 3, 0), period(2026, 6, 14, 9, 1), period(2026, 6, 14, 15, 2),
        period(2026, 6, 15, 3, 0), period(2026, 6, 15, 9, 1),  // no daytime period on the 15th
        period(2026, 6, 16, 15, 2), period(2026, 6, 16, 21, 3),
    };
    EXPECT_EQ(gauges::forecastRecordIndex(periods, now, 0), 2) << "the first period not before now";
    EXPECT_EQ(gauges::forecastRecordIndex(periods, os::DateTime(2026, 6, 14, 15, 0, 0, 0, true), 0), 2)
        << "a period starting now stands for now";
    EXPECT_EQ(gauges::forecastRecordIndex(periods, now, 1), 4) << "without a daytime period the date's last";
    EXPECT_EQ(gauges::forecastRecordIndex(periods, now, 2), 5) << "the daytime period wins over a later one";
    EXPECT_EQ(gauges::forecastRecordIndex(periods, now, 3), -1) << "a date the forecast does not reach";
    EXPECT_EQ(gauges::forecastRecordIndex(periods, os::DateTime(2026, 6, 17, 0, 0, 0, 0, true), 0), -1)
        << "every period in the past";
    EXPECT_EQ(gauges::forecastRecordIndex({}, now, 0), -1);
    EXPECT_EQ(gauges::forecastRecordIndex({}, now, 1), -1);
}

}  // namespace weatherfieldstest
