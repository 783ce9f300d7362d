#pragma once

#include "os/core/String.h"

#include <cstdint>

namespace render {

// The fields of a forecast period that the weather classes read.
struct ForecastPeriod {
    // Degrees, 0 to 359.
    uint16_t windDirection = 0;
    // Percent.
    uint8_t cloudCover = 0;
    // 0 none, 1 rain, 2 snow.
    int32_t precipitationKind = 0;
    float precipitationAmount = 0;
};

inline constexpr int32_t precipitationRain = 1;
inline constexpr int32_t precipitationSnow = 2;

// 0 north to 7 north-west, clockwise.
uint32_t windSector(const ForecastPeriod& period);
// 0 clear to 3 overcast.
uint32_t cloudClass(const ForecastPeriod& period);
// 0 none; 1 to 3 rain, 4 to 6 snow, by amount. An amount that is not a number is none.
uint32_t precipitationClass(const ForecastPeriod& period);
void cloudName(const ForecastPeriod& period, os::String& out);
void precipitationName(const ForecastPeriod& period, os::String& out);

extern const os::Char* const cloudClassNames[4];
extern const os::Char* const precipitationClassNames[7];

}  // namespace render
