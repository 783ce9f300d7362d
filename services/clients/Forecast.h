#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/String.h"
#include "os/text/DateTime.h"

#include <cstdint>
#include <vector>

namespace clients {

// One forecast period: its start (UTC) and the values the weather server gives for it.
struct ForecastRecord {
    os::DateTime time;
    uint32_t valueA = 0;
    int8_t temperature = 0;          // degrees Celsius
    uint16_t pressure = 0;           // hectopascals
    uint8_t windSpeed = 0;           // metres per second
    uint16_t windDirection = 0;      // degrees
    uint8_t valueF = 0;
    int8_t valueG = 0;
    uint8_t thunderstorm = 0;        // per cent
    uint8_t cloudiness = 0;          // per cent
    uint32_t precipitationKind = 0;  // 0 none, 1 rain, 2 snow
    float precipitationAmount = 0;
};

// The weather of one place, as one of the two weather requests filled it.
struct Forecast {
    enum State : uint32_t { none = 0, currentConditions = 1, forecast = 2 };

    uint32_t state = none;
    os::String name1049;
    os::String name;
    gfx::Point place;
    // Metres from the place to the point that was asked for.
    float distance = 0;
    uint32_t placeId = 0;
    std::vector<ForecastRecord> periods;

    // The name for the interface language: name1049 for LCID 1049, else name.
    const os::String& displayName(uint32_t lcid) const { return lcid == 1049 ? name1049 : name; }
};

// The skin picture of a period for the map's weather pictures: thunderstorm, heavy or
// light precipitation when they apply, else the cloudiness class.
const char16_t* weatherPictureName(const ForecastRecord& period);

}
