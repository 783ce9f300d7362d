#include "screens/gauges/WeatherFields.h"

#include "render/tables/WeatherClasses.h"
#include "skin/images/ImageNameRegistry.h"

#include <algorithm>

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

namespace {

constexpr uint32_t weatherFieldsGroup = 12;

render::ForecastPeriod classesOf(const clients::ForecastRecord& record)
{
    render::ForecastPeriod period;
    period.windDirection = record.windDirection;
    period.cloudCover = record.cloudiness;
    period.precipitationKind = int32_t(record.precipitationKind);
    period.precipitationAmount = record.precipitationAmount;
    return period;
}

// The pictures of one sky condition: large, map, small, map button and its pressed form.
struct ConditionPictures {
    NamedImage large;
    NamedImage map;
    NamedImage small;
    NamedImage button;
    NamedImage buttonPressed;
};

#define KESTRUN_CONDITION(stem)                                                                          \
    ConditionPictures                                                                                  \
    {                                                                                                  \
        NamedImage::weather_##stem, NamedImage::weather_##stem##_map, NamedImage::weather_##stem##_sm, \
            NamedImage::mb_weather_##stem, NamedImage::mb_weather_##stem##_p                           \
    }

enum ConditionIndex : uint8_t { clearSky, fairSky, claudySky, dullSky, rainSky, cloudburstSky, stormSky, snow1Sky, snow2Sky, snow3Sky };

const ConditionPictures conditionPictures[] = {
    KESTRUN_CONDITION(clear), KESTRUN_CONDITION(fair),       KESTRUN_CONDITION(claudy), KESTRUN_CONDITION(dull),
    KESTRUN_CONDITION(rain),  KESTRUN_CONDITION(cloudburst), KESTRUN_CONDITION(storm),  KESTRUN_CONDITION(snow1),
    KESTRUN_CONDITION(snow2), KESTRUN_CONDITION(snow3),
};

#undef KESTRUN_CONDITION

// Precipitation decides, by its class; without any, the cloud cover. Heavy rain is a
// storm when thunder is likely.
const ConditionPictures& conditionOf(const clients::ForecastRecord& record)
{
    const render::ForecastPeriod classes = classesOf(record);
    const uint32_t precipitation = render::precipitationClass(classes);
    switch (precipitation) {
    case 0:
        return conditionPictures[clearSky + std::min<uint32_t>(render::cloudClass(classes), 3)];
    case 1:
        return conditionPictures[rainSky];
    case 2:
    case 3:
        return conditionPictures[record.thunderstorm < 50 ? cloudburstSky : stormSky];
    case 4:
        return conditionPictures[snow1Sky];
    case 5:
        return conditionPictures[snow2Sky];
    default:
        return conditionPictures[snow3Sky];
    }
}

}  // namespace

const ImageKey* weatherIconKey(const clients::ForecastRecord& record, int32_t size)
{
    const ConditionPictures& pictures = conditionOf(record);
    switch (size) {
    case -1:
        return &namedImage(pictures.large);
    case 0:
        return &namedImage(pictures.map);
    case 1:
        return &namedImage(pictures.small);
    default:
        return nullptr;
    }
}

const ImageKey& weatherButtonIconKey(const clients::ForecastRecord& record, bool pressed)
{
    const ConditionPictures& pictures = conditionOf(record);
    return namedImage(pressed ? pictures.buttonPressed : pictures.button);
}

WeatherFieldProvider::WeatherFieldProvider(ForecastSource* source, Kind kind, uint32_t dayOffset)
    : m_source(source)
    , m_kind(kind)
    , m_dayOffset(kind == Kind::forecastDay ? dayOffset : 0)
{
}

const clients::ForecastRecord* WeatherFieldProvider::period()
{
    const clients::Forecast* forecast = m_source ? m_source->currentForecast() : nullptr;
    if (!forecast)
        return nullptr;
    const int32_t index = forecastRecordIndex(forecast->periods, m_source->nowUtc(), m_dayOffset);
    return index >= 0 ? &forecast->periods[size_t(index)] : nullptr;
}

void WeatherFieldProvider::valueText(os::String& value, os::String& unit, const UnitOptions&)
{
    if (m_kind == Kind::cloudiness)
        return;
    const clients::ForecastRecord* record = period();
    if (!record)
        return;
    switch (m_kind) {
    case Kind::temperature:
    case Kind::forecastDay:
        value = os::String::format(u"%d", int32_t(record->temperature));
        unit = os::String(u"\u00B0C");
        return;
    case Kind::pressure:
        value = os::String::format(u"%.1f", double(record->pressure) * 0.75);
        unit = os::String(u"mmHg");
        return;
    case Kind::wind:
        value = os::String::format(u"%d", int32_t(record->windSpeed));
        unit = os::String(u"m/s");
        return;
    case Kind::cloudiness:
        return;
    }
}

void WeatherFieldProvider::titleText(os::String& caption)
{
    caption.clear();
    if (m_kind == Kind::forecastDay) {
        const os::DateTime day = (m_source ? m_source->nowLocal() : os::DateTime::now(false))
                                     .addSeconds(int64_t(m_dayOffset) * 86400);
        caption = os::String::format(u"%02d.%02d", day.day, day.month);
        return;
    }
    if (m_kind != Kind::cloudiness)
        return;
    const clients::ForecastRecord* record = period();
    if (!record)
        return;
    const render::ForecastPeriod classes = classesOf(*record);
    os::String sky;
    os::String precipitation;
    render::cloudName(classes, sky);
    render::precipitationName(classes, precipitation);
    caption = os::String::format(u"%ls. %ls", sky, precipitation);
}

}  // namespace gauges

void registerWeatherFields(gauges::ForecastSource* source)
{
    using Kind = gauges::WeatherFieldProvider::Kind;
    const struct {
        const os::Char* id;
        const os::Char* title;
        const os::Char* description;
        Kind kind;
        uint32_t day;
    } fields[] = {
        {u"WeatherTemperature", u"Temperature", u"Temperature", Kind::temperature, 0},
        {u"WeatherPressure", u"Pressure", u"Pressure", Kind::pressure, 0},
        {u"WeatherWind", u"Wind", u"Strength of wind", Kind::wind, 0},
        {u"WeatherCloudiness", u"Cloudiness", u"Cloudiness", Kind::cloudiness, 0},
        {u"WeatherForecastDay1", u"Weather forecast +1 day", u"Weather forecast for tomorrow", Kind::forecastDay, 1},
        {u"WeatherForecastDay2", u"Weather forecast +2 day", u"Weather forecast for +2 day", Kind::forecastDay, 2},
        {u"WeatherForecastDay3", u"Weather forecast +3 day", u"Weather forecast for +3 day", Kind::forecastDay, 3},
        {u"WeatherForecastDay4", u"Weather forecast +4 day", u"Weather forecast for +4 day", Kind::forecastDay, 4},
    };
    for (const auto& f : fields)
        registerDataField(new gauges::WeatherFieldProvider(source, f.kind, f.day), gauges::weatherFieldsGroup, f.id,
                          StaticText{f.title, nullptr}, StaticText{f.description, nullptr}, false, false);
}
