/*
 * Sorts raw forecast values into small class numbers and turns the cloud and precipitation classes
 * into translated names. The class numbers index the name arrays directly, so thresholds, array
 * order and array sizes must change together.
 */
#include "render/tables/WeatherClasses.h"

#include "os/text/Translator.h"

#include <cmath>

namespace render {

// Marks the names for the catalogue extractor (xgettext --keyword=KESTRUN_WEATHER_MSGID).
#define KESTRUN_WEATHER_MSGID(text) text

const os::Char* const cloudClassNames[4] = {
    KESTRUN_WEATHER_MSGID(u"Clear"),
    KESTRUN_WEATHER_MSGID(u"Fair with some cloud"),
    KESTRUN_WEATHER_MSGID(u"Cloudy"),
    KESTRUN_WEATHER_MSGID(u"Overcast"),
};

const os::Char* const precipitationClassNames[7] = {
    KESTRUN_WEATHER_MSGID(u"No precipitation"),
    KESTRUN_WEATHER_MSGID(u"Rain"),
    KESTRUN_WEATHER_MSGID(u"Heavy rain"),
    KESTRUN_WEATHER_MSGID(u"Cloudburst"),
    KESTRUN_WEATHER_MSGID(u"Snow"),
    KESTRUN_WEATHER_MSGID(u"Heavy snow"),
    KESTRUN_WEATHER_MSGID(u"Very heavy snow"),
};

uint32_t windSector(const ForecastPeriod& period)
{
    const uint32_t d = period.windDirection;
    if (d < 23 || (d >= 338 && d < 360))
        return 0;
    // Kept apart because the formula below would give 8 for 360, one past the last sector.
    if (d >= 360)
        return 7;
    // Sectors are 45 degrees wide and start at 23: 67 gives 44 / 45 + 1 = 1, 68 gives 2 and 337
    // gives 7.
    return (d - 23) / 45 + 1;
}

uint32_t cloudClass(const ForecastPeriod& period)
{
    const uint32_t c = period.cloudCover;
    return c < 25 ? 0 : c < 50 ? 1 : c < 75 ? 2 : 3;
}

uint32_t precipitationClass(const ForecastPeriod& period)
{
    const double amount = period.precipitationAmount;
    uint32_t first = 0;
    if (period.precipitationKind == precipitationRain)
        first = 1;
    else if (period.precipitationKind == precipitationSnow)
        first = 4;
    // The kind picks the first class of its group and the amount adds up to two steps. Snow of 12
    // starts at 4 and becomes 5, "Heavy snow"; below 0.2 any kind counts as none.
    if (first == 0 || std::isnan(amount) || amount < 0.2)
        return 0;
    return amount < 10 ? first : amount < 50 ? first + 1 : first + 2;
}

void cloudName(const ForecastPeriod& period, os::String& out)
{
    out = os::Translator::instance().translate(cloudClassNames[cloudClass(period)]);
}

void precipitationName(const ForecastPeriod& period, os::String& out)
{
    out = os::Translator::instance().translate(precipitationClassNames[precipitationClass(period)]);
}

}  // namespace render
