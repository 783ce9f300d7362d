// The weather badges stage of a complete map frame.
#include "screens/map/MapScreen.h"

#include "gfx/Canvas.h"
#include "os/sys/TickCount.h"
#include "render/labels/LabelPlacer.h"
#include "screens/map/MapScreenHost.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"
#include "ui/settings/Settings.h"

namespace {

// A badge: the temperature on a light plate, the size of the skin's map weather pictures.
constexpr int32_t weatherBadgeWidth = 44;
constexpr int32_t weatherBadgeHeight = 20;
constexpr uint32_t weatherBadgeFont = 21;
constexpr uint32_t weatherBadgeFill = 0xF0FFFFFF;
constexpr uint32_t weatherBadgeFrame = 0xFF808080;
constexpr uint32_t weatherBadgeInk = 0xFF000000;

}  // namespace

// Works in two passes: it collects the placed labels of weather places, lets placeWeatherBadges
// choose the rectangles, then draws those with a cached forecast and asks for the others.
void MapScreen::drawWeatherBadges(os::Canvas& canvas)
{
    // Cleared before any early return, so rectangles of an earlier frame never remain when badges
    // are off.
    m_weatherBadges.clear();
    MapWeatherSource* source = m_host ? m_host->weatherSource() : nullptr;
    if (!source || !m_context.settings.ShowWeatherOnMap.get() || !m_painter.labelPlacer)
        return;
    std::vector<WeatherCandidate> candidates;
    for (const render::LabelRecord& label : m_painter.labelPlacer->labels) {
        if (!label.placed() || !isWeatherPlaceType(label.type))
            continue;
        // Only the upper byte of a 16-bit type is passed on: 0x0412 gives 4.
        candidates.push_back(WeatherCandidate{uint8_t(label.type >> 8), {label.mapX, label.mapY},
                                              {label.screenX, label.screenY}, {label.textX, label.textY}});
    }
    if (candidates.empty())
        return;
    const auto places = placeWeatherBadges(candidates, weatherBadgeWidth, weatherBadgeHeight, m_screen.width,
                                           m_screen.height);
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    Font* font = style ? style->font(weatherBadgeFont) : nullptr;
    std::vector<gfx::Point> requests;
    // Read once, so every place of this frame is judged against the same moment.
    const uint32_t now = os::tickCount();
    // Each result carries the index of its candidate, which leads back to the map position.
    for (const auto& [rect, index] : places) {
        const gfx::Point& place = candidates[index].position;
        m_weatherBadges.push_back(rect);
        int8_t celsius = 0;
        os::String picture;
        if (source->cachedForecast(place, celsius, picture)) {
            m_weatherBackoff.answered(place);
            canvas.fillRect(rect, weatherBadgeFill);
            canvas.drawFrame(rect, weatherBadgeFrame, 1);
            if (font && font->hasSize()) {
                const os::String text = weatherBadgeText(celsius);
                font->drawTextInRectPlain(canvas, text.c_str(), text.length(), rect, 0x48, weatherBadgeInk);
            }
        } else if (m_weatherBackoff.mayRequest(place, now)) {
            // A place without a cached forecast gets no badge in this frame. The backoff decides
            // whether it may be asked for again, and the permitted places go out together in one
            // request after the loop.
            requests.push_back(place);
        }
    }
    if (!requests.empty())
        source->requestForecasts(requests);
}
