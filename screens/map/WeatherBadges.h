#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "os/core/String.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

// The weather badges beside the names of towns on a complete map frame: at most five, none
// overlapping another, each wholly on the screen, the larger towns first.

// Town types carry their class in the high byte: 0x0100 .. 0x1100.
bool isWeatherPlaceType(uint16_t type);

// A placed town name: its class, its map position and the two screen points of its label
// (the badge goes beside B, on the side away from A).
struct WeatherCandidate {
    uint8_t townClass = 0;
    gfx::Point position;
    gfx::Point a;
    gfx::Point b;
};

// The badge places of W x H pixels for the candidates (sorted here by class, smallest
// first; stable within a class), each with the index of its candidate.
std::vector<std::pair<gfx::Rect, uint32_t>> placeWeatherBadges(std::vector<WeatherCandidate>& candidates, int32_t width,
                                                               int32_t height, int32_t screenWidth,
                                                               int32_t screenHeight);

// What the badges read of the weather service: the cached temperature at a place, and a
// request for the places without one (the service calls back when it has finished).
class MapWeatherSource {
public:
    virtual ~MapWeatherSource() = default;
    // The current temperature in degrees Celsius and the picture's name; false when the
    // cache has no forecast for the place.
    virtual bool cachedForecast(const gfx::Point& place, int8_t& celsius, os::String& picture) = 0;
    virtual void requestForecasts(const std::vector<gfx::Point>& places) = 0;
};

// The places asked for and not answered are not asked again before their back-off ends:
// 30 s after the first request, doubling with each further one up to 10 minutes. An answer
// (a cached forecast) forgets the place.
class WeatherRequestBackoff {
public:
    static constexpr uint32_t firstDelay = 30000;
    static constexpr uint32_t longestDelay = 600000;

    // Whether the place may be asked for now; when it may, the request is recorded.
    bool mayRequest(const gfx::Point& place, uint32_t now);
    void answered(const gfx::Point& place);
    uint32_t pending() const { return uint32_t(m_places.size()); }

private:
    struct Wait {
        uint32_t askedAt = 0;
        uint32_t delay = 0;
    };
    std::map<std::pair<int32_t, int32_t>, Wait> m_places;
};

// "21°C": the temperature with the degree sign, formatted with checked types.
os::String weatherBadgeText(int8_t celsius);
