#pragma once

#include "os/text/DateTime.h"
#include "screens/DataFields.h"
#include "services/clients/Forecast.h"
#include "skin/box/SkinBox.h"

#include <cstdint>
#include <vector>

struct ImageKey;
class Font;
class ImageCache;

namespace gauges {

// The part-of-day value of a forecast period that marks a date's daytime period.
inline constexpr uint32_t daytimePeriod = 2;

// The forecast period that stands for now (dayOffset 0: the first period not before now)
// or for the day dayOffset days ahead (its daytime period, else its last one); -1 when no
// period fits. Days ahead are matched by their day of the month in UTC, among the periods
// not before now.
int32_t forecastRecordIndex(const std::vector<clients::ForecastRecord>& periods, const os::DateTime& nowUtc,
                            uint32_t dayOffset);

// The sky condition picture of a period: size -1 large, 0 for the map, 1 small; null for
// any other size. The condition comes from the precipitation class, and without
// precipitation from the cloud cover; heavy rain with a thunder chance of 50 % or more is a
// storm.
const ImageKey* weatherIconKey(const clients::ForecastRecord& record, int32_t size);
// The map screen's weather button for the period's condition, normal or pressed.
const ImageKey& weatherButtonIconKey(const clients::ForecastRecord& record, bool pressed);

// The forecast the weather fields show and the clock they read it by; the application's
// weather service stands behind it. Application thread.
class ForecastSource {
public:
    virtual ~ForecastSource() = default;
    // Null without a service or a forecast.
    virtual const clients::Forecast* currentForecast() = 0;
    virtual os::DateTime nowUtc() = 0;
    virtual os::DateTime nowLocal() = 0;
    // False when the application runs no weather service at all.
    virtual bool hasService() = 0;
    // A forced update: the current forecast is the cached one for the reference point,
    // else null until the answer arrives (then message 49).
    virtual void requestUpdate() = 0;
    // UTC of the last update that asked for data; the all-zero value before the first.
    virtual os::DateTime lastUpdate() = 0;
};

// The width a forecast cell keeps for its temperature: "20" and "°C" in the font and
// a gap of four logical pixels at size 0, two otherwise.
int32_t forecastValueWidth(int32_t size, Font* font);
// The layout of a forecast cell's body picture at width x height on a landscape screen:
// stretched so that its split lies halfway into the room left of the temperature (the
// provider's value font at size 0, its compact one otherwise).
SkinBox landscapeForecastBox(ImageCache& cache, const ImageKey& body, int32_t size, const DataFieldProvider& provider,
                             int32_t width, int32_t height);

// The present's temperature, pressure or wind, a forecast day's temperature, or the
// cloudiness title: texts from the period that stands for the time; nothing without one,
// so the gauge shows "-". Temperatures in degrees Celsius, pressure in millimetres of
// mercury, wind in metres per second, whatever the unit options.
class WeatherFieldProvider final : public DataFieldProvider {
public:
    enum class Kind : uint8_t { temperature, pressure, wind, cloudiness, forecastDay };

    // source null: no forecast. dayOffset 1 to 4 for the forecast days.
    WeatherFieldProvider(ForecastSource* source, Kind kind, uint32_t dayOffset = 0);
    // The wind: its direction's picture left of the value. The cloudiness: the present's
    // sky picture centred, without text. A forecast day: the body picture with the day's
    // sky and its temperature (beside each other on a landscape screen).
    void draw(os::Canvas& canvas, int32_t size, int32_t x, int32_t y, int32_t width, int32_t height,
              const UnitOptions& units, int32_t extension) override;
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;
    // The cloudiness field: the sky and the precipitation ("Overcast. Heavy snow"); a
    // forecast day: its local date as "dd.mm".
    void titleText(os::String& caption) override;

private:
    const clients::ForecastRecord* period();
    void drawWind(os::Canvas& canvas, int32_t size, int32_t x, int32_t y, int32_t width, int32_t height,
                  const UnitOptions& units);
    void drawSky(os::Canvas& canvas, int32_t size, int32_t x, int32_t y, int32_t width, int32_t height,
                 const UnitOptions& units);
    void drawForecastDay(os::Canvas& canvas, int32_t size, int32_t x, int32_t y, int32_t width, int32_t height,
                         const UnitOptions& units);

    ForecastSource* m_source;
    Kind m_kind;
    uint32_t m_dayOffset;
};

}  // namespace gauges

// The eight weather fields of the "weather" group.
void registerWeatherFields(gauges::ForecastSource* source);
