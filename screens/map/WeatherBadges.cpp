/*
 * Chooses which towns get a weather badge and where, limits how often a forecast is requested, and
 * formats the temperature. Placement is greedy: candidates are taken in class order, and a badge
 * once placed is never moved for a later one. The back-off keeps an entry for a place from its
 * first request until answered() removes it.
 */
#include "screens/map/WeatherBadges.h"

#include "os/text/Format.h"

#include <algorithm>

namespace {

constexpr uint32_t maxWeatherBadges = 5;

}  // namespace

bool isWeatherPlaceType(uint16_t type)
{
    // 0x0300 is class 3 and passes; 0x0301 fails on its low byte and 0x1200 on its class, 18.
    const uint32_t townClass = type >> 8;
    return (type & 0xFF) == 0 && townClass >= 1 && townClass <= 17;
}

std::vector<std::pair<gfx::Rect, uint32_t>> placeWeatherBadges(std::vector<WeatherCandidate>& candidates, int32_t width,
                                                               int32_t height, int32_t screenWidth,
                                                               int32_t screenHeight)
{
    // This reorders the caller's vector, and the returned indexes refer to the new order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const WeatherCandidate& a, const WeatherCandidate& b) { return a.townClass < b.townClass; });
    std::vector<std::pair<gfx::Rect, uint32_t>> taken;
    for (uint32_t i = 0; i < candidates.size() && taken.size() < maxWeatherBadges; ++i) {
        const WeatherCandidate& c = candidates[i];
        // With a width of 40, A at x = 100 and B at x = 60, the badge covers 20 to 60; with A and
        // B swapped it covers 100 to 140.
        const int64_t left = c.b.x < c.a.x ? int64_t(c.b.x) - width : c.b.x;
        const int64_t top = int64_t(c.b.y) - height / 2;
        const int64_t right = left + width, bottom = top + height;
        if (left < 0 || top < 0 || right > screenWidth || bottom > screenHeight)
            continue;
        const gfx::Rect r{int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
        const bool overlaps = std::any_of(taken.begin(), taken.end(), [&](const auto& t) {
            // The strict comparisons let two badges share an edge.
            return r.minX < t.first.maxX && t.first.minX < r.maxX && r.minY < t.first.maxY && t.first.minY < r.maxY;
        });
        if (overlaps)
            continue;
        taken.emplace_back(r, i);
    }
    return taken;
}

bool WeatherRequestBackoff::mayRequest(const gfx::Point& place, uint32_t now)
{
    const auto key = std::make_pair(place.x, place.y);
    auto found = m_places.find(key);
    if (found == m_places.end()) {
        m_places[key] = Wait{now, firstDelay};
        return true;
    }
    Wait& wait = found->second;
    // Unsigned subtraction gives the right elapsed time even after the counter has wrapped. A
    // refused call changes nothing, so asking too early does not lengthen the wait.
    if (now - wait.askedAt < wait.delay)
        return false;
    wait.askedAt = now;
    // The waits run 30, 60, 120, 240, 480 and then 600 seconds, where doubling would give 960.
    wait.delay = std::min(wait.delay * 2, longestDelay);
    return true;
}

void WeatherRequestBackoff::answered(const gfx::Point& place)
{
    m_places.erase(std::make_pair(place.x, place.y));
}

os::String weatherBadgeText(int8_t celsius)
{
    os::Char buffer[32];
    if (os::formatWide(buffer, 32, u"%d%cC", int32_t(celsius), os::Char(0xB0)) < 0)
        return os::String();
    return os::String(buffer);
}
