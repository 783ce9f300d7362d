#pragma once

#include "os/text/DateTime.h"
#include "services/clients/Forecast.h"

#include <cstdint>
#include <vector>

namespace gauges {

// The part-of-day value of a forecast period that marks a date's daytime period.
inline constexpr uint32_t daytimePeriod = 2;

// The forecast period that stands for now (dayOffset 0: the first period not before now)
// or for the day dayOffset days ahead (its daytime period, else its last one); -1 when no
// period fits. Days ahead are matched by their day of the month in UTC.
int32_t forecastRecordIndex(const std::vector<clients::ForecastRecord>& periods, const os::DateTime& nowUtc,
                            uint32_t dayOffset);

}  // namespace gauges
