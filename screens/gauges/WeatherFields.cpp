/*
 * Turns weather forecast records into data fields: temperature, pressure, wind, sky condition and
 * one-day outlooks one to four days ahead. Text and drawing start from period(), which asks the
 * source for its forecast and picks a record by the current UTC time and the field's day offset.
 * That record's numbers become the value text, while its classes, worked out by the render
 * functions, choose the picture and the sky caption. With no record or picture, drawing falls back
 * to the plain field value. registerWeatherFields creates the providers around one shared source.
 */
#include "screens/gauges/WeatherFields.h"

#include "gfx/Canvas.h"
#include "os/sys/Screen.h"
#include "render/tables/WeatherClasses.h"
#include "screens/gauges/GaugeDrawing.h"
#include "screens/map/MapGauge.h"
#include "skin/images/CachedImage.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "ui/Application.h"

#include <algorithm>

namespace gauges {

namespace {

// Days of the year at the end of each month.
constexpr int32_t commonYearMonthEnds[12] = {31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
// The second table differs from February on, where each running total is one day higher.
constexpr int32_t leapYearMonthEnds[12] = {31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};

// The day of the month dayOffset days after the date (at most into the next month).
int32_t targetDayOfMonth(const os::DateTime& now, uint32_t dayOffset)
{
    // Dividing by four alone gives the right leap years from 1901 to 2099, as 2000 was one too.
    const int32_t* ends = now.year % 4 == 0 ? leapYearMonthEnds : commonYearMonthEnds;
    // A month outside 1 to 12 is read as January, which keeps the table index in range.
    const int32_t month = now.month >= 1 && now.month <= 12 ? now.month : 1;
    const int32_t monthEnd = ends[month - 1];
    // The day of the year is compared with the month's last one to see whether the target falls in
    // the next month. On 30 January with offset 3, 33 passes 31 and gives day 2; on 10 January 13
    // does not, so the result is 10 + 3. On 30 December of a common year 367 passes 365 and gives
    // 2, so the turn of the year needs no case of its own.
    const int32_t ahead = now.dayOfYear + int32_t(dayOffset);
    return ahead > monthEnd ? ahead - monthEnd : now.day + int32_t(dayOffset);
}

}  // namespace

// Returns an index into periods, or -1 when nothing fits. Offset 0 means the next period from now,
// whatever its day; a larger offset means a period on that calendar day, by preference the daytime
// one.
int32_t forecastRecordIndex(const std::vector<clients::ForecastRecord>& periods, const os::DateTime& nowUtc,
                            uint32_t dayOffset)
{
    if (dayOffset == 0) {
        for (size_t i = 0; i < periods.size(); ++i) {
            // A period that starts exactly now still counts. The first hit in list order wins, so
            // it is the nearest one only if the list runs forward in time.
            if (os::DateTime::compare(periods[i].time, nowUtc) >= 0)
                return int32_t(i);
        }
        return -1;
    }
    const int32_t target = targetDayOfMonth(nowUtc, dayOffset);
    int32_t found = -1;
    for (size_t i = 0; i < periods.size(); ++i) {
        // Days are matched by their day of the month alone, so a period of an earlier
        // month would stand in for a day ahead: a day ahead is never in the past.
        if (periods[i].time.day != target || os::DateTime::compare(periods[i].time, nowUtc) < 0)
            continue;
        // Each match replaces the one before until a daytime period ends the search. With matches
        // at 3, 4 and 5 the result is 4 if that is the daytime one, and 5 if none is.
        found = int32_t(i);
        if (periods[i].valueA == daytimePeriod)
            break;
    }
    return found;
}

namespace {

constexpr uint32_t weatherFieldsGroup = 12;

// Copies the fields that the render class functions work from, so that the picture, the wind
// sector and the caption are all classified from the same input.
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

// The five names stand in the order of the ConditionPictures members, because the braces fill them
// by position. A new member needs its name at the same place here.
#define KESTRUN_CONDITION(stem)                                                                          \
    ConditionPictures                                                                                  \
    {                                                                                                  \
        NamedImage::weather_##stem, NamedImage::weather_##stem##_map, NamedImage::weather_##stem##_sm, \
            NamedImage::mb_weather_##stem, NamedImage::mb_weather_##stem##_p                           \
    }

// The values are indices into conditionPictures, so both lists must keep the same order. The first
// four must also stay together, from clear to dull, because conditionOf adds the cloud class to
// clearSky.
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
        // Cloud classes above 3 take the dull picture. Without the limit class 4 would run on into
        // the rain picture.
        return conditionPictures[clearSky + std::min<uint32_t>(render::cloudClass(classes), 3)];
    case 1:
        return conditionPictures[rainSky];
    case 2:
    case 3:
        // Classes 2 and 3 share their pictures: a thunderstorm value of 49 still gives the
        // cloudburst, 50 the storm.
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

// Size -1 selects the large picture, 0 the map one and 1 the small one. Any other size gives null,
// which the drawing methods treat as having no icon.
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

// The day offset is kept for forecast days alone; the other kinds get 0 and so show the next
// period from now.
WeatherFieldProvider::WeatherFieldProvider(ForecastSource* source, Kind kind, uint32_t dayOffset)
    : m_source(source)
    , m_kind(kind)
    , m_dayOffset(kind == Kind::forecastDay ? dayOffset : 0)
{
}

// Looks the record up afresh on each call, so the choice moves on with the clock. The pointer
// leads into the forecast's own list: use it at once and do not keep it. It is null without a
// source, a forecast or a fitting period.
const clients::ForecastRecord* WeatherFieldProvider::period()
{
    const clients::Forecast* forecast = m_source ? m_source->currentForecast() : nullptr;
    if (!forecast)
        return nullptr;
    const int32_t index = forecastRecordIndex(forecast->periods, m_source->nowUtc(), m_dayOffset);
    return index >= 0 ? &forecast->periods[size_t(index)] : nullptr;
}

// Leaves value and unit as the caller passed them when there is no record. Cloudiness has no value
// either, since its words are given by titleText.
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
        // The factor is close to the ratio of hectopascals to millimetres of mercury: a pressure
        // of 1000 is shown as 750.0.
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

// Forecast days are titled with their date and cloudiness with its sky and precipitation names.
// For the other kinds, or cloudiness without a record, the caption is left empty.
void WeatherFieldProvider::titleText(os::String& caption)
{
    caption.clear();
    if (m_kind == Kind::forecastDay) {
        // Adding whole days in seconds lets the date roll over the month's end: 30 January with
        // offset 3 gives "02.02". Without a source the system clock supplies the date, so the
        // caption does not depend on a forecast.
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


namespace {

// Indexed by the wind sector, clockwise from north in steps of 45 degrees, so the order must not
// change.
const NamedImage windPictures[8] = {
    NamedImage::weather_wind_n, NamedImage::weather_wind_ne, NamedImage::weather_wind_e, NamedImage::weather_wind_se,
    NamedImage::weather_wind_s, NamedImage::weather_wind_sw, NamedImage::weather_wind_w, NamedImage::weather_wind_nw,
};

// Null while there is no application; the drawing methods then show text alone.
ImageCache* weatherImageCache()
{
    os::Application* application = os::Application::instance();
    return application ? application->imageCache() : nullptr;
}

// A picture whose canvas is not valid is released, so callers need to test only the reference
// before they read its size.
ImageRef weatherPicture(ImageCache& cache, const ImageKey& key)
{
    ImageRef picture = cache.get(key);
    if (picture && !picture->canvas.isValid())
        picture.release();
    return picture;
}

int32_t weatherTextWidth(Font* font, const os::String& text)
{
    if (!font || text.isEmpty())
        return 0;
    return std::max(font->measureGlyphs(text.c_str(), text.length()).width, 0);
}

// Negative sizes count as 0, and the far edges are summed in 64 bits and then limited, so a large
// position plus a large size cannot overflow.
gfx::Rect weatherRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    const auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
    return {x, y, clamp(int64_t(x) + std::max(width, 0)), clamp(int64_t(y) + std::max(height, 0))};
}

// A square screen counts as landscape.
bool portraitScreen()
{
    int32_t width = 0;
    int32_t height = 0;
    os::Screen::metrics(&width, &height, nullptr);
    return width < height;
}

// The icon's place in a body box: its second content place when the picture has one;
// a picture with a single content place keeps the icon in the part of it that reserved
// leaves free (the top part in portrait, the left part in landscape), so that the icon
// and the value never cover each other.
void drawBodyIcon(ImageCache& cache, os::Canvas& canvas, const gfx::Rect& rect, const SkinBox& box,
                  const ImageKey& icon, gfx::Rect& valueRect, bool portrait, int32_t reservedWidth)
{
    // With a second content place the icon goes there and valueRect stays as it is.
    if (box.stateCount > 1 && box.stateMode != SkinBox::StateModeNone) {
        drawBoxStateImage(cache, canvas, rect, box, icon, 1, 255);
        return;
    }
    ImageRef picture = weatherPicture(cache, icon);
    if (!picture)
        return;
    gfx::Rect place = rect;
    box.applyPadding(place, 0);
    const int32_t pw = picture->canvas.width();
    const int32_t ph = picture->canvas.height();
    if (portrait) {
        // The icon takes a strip of its own height at the top, and the value starts below it. With
        // a place from 10 to 110 and an icon 40 high, the strip ends at 50 and the value begins at
        // 50 or lower. The limit to valueRect.maxY keeps the value's height from turning negative.
        place.maxY = std::min(place.maxY, place.minY + ph);
        valueRect.minY = std::min(valueRect.maxY, std::max(valueRect.minY, place.maxY));
    } else {
        // The right part is held back for the value: a place from 0 to 200 with 50 reserved
        // centres the icon between 0 and 150.
        place.maxX = std::max(place.minX, place.maxX - reservedWidth);
    }
    gfx::Point at;
    alignInRect(at, place, {pw, ph}, SkinBox::AlignCentreX | SkinBox::AlignCentreY);
    picture->canvas.bitmap().drawTo(canvas, at, 255, true);
}

}  // namespace

// Measures a sample text, not the current reading, so the layout does not shift when the
// temperature changes.
int32_t forecastValueWidth(int32_t size, Font* font)
{
    const int64_t gap = int64_t(overlayLogPixel()) * (size == 0 ? 4 : 2);
    const int64_t width = int64_t(weatherTextWidth(font, os::String(u"20"))) +
                          weatherTextWidth(font, os::String(u"\u00B0C")) + gap;
    return int32_t(std::min<int64_t>(width, INT32_MAX / 2));
}

// Stretches the body picture to the field's size, with a factor that leaves room for the value,
// and returns the box of the result.
SkinBox landscapeForecastBox(ImageCache& cache, const ImageKey& body, int32_t size, const DataFieldProvider& provider,
                             int32_t width, int32_t height)
{
    Font* valueFont = overlayFont(size == 0 ? provider.valueFont : provider.compactValueFont);
    const int64_t vw = forecastValueWidth(size, valueFont);
    const SkinBox plain = overlayBox(cache, namedImage(NamedImage::np_weather_gauge_middle_body));
    // What the value and the right padding leave over is split in two, and the factor is one
    // half's share of both halves plus the value. A width of 300, a value of 60 and a padding of
    // 20 leave 220, so the factor is 110 / 280, about 0.39.
    const int64_t room = int64_t(width) - vw - plain.right(0);
    const int64_t half = room / 2;
    const int64_t whole = 2 * half + vw;
    float factor = whole != 0 ? float(double(half) / double(whole)) : 0.0f;
    // A field too narrow for the value gives a negative half: a width of 50 in the same example
    // leaves -30, and the factor of -0.5 becomes 0.
    if (!(factor >= 0.0f))
        factor = 0.0f;
    ImageKey stretched;
    ImageKey::initStretched(stretched, ImageSize{std::max(width, 1), std::max(height, 1)}, body, factor, -1.0f);
    SkinBox box;
    imageKeyBox(cache, box, stretched, ImageSize{1, 1});
    return box;
}

void WeatherFieldProvider::draw(os::Canvas& canvas, int32_t size, int32_t x, int32_t y, int32_t width, int32_t height,
                                const UnitOptions& units, int32_t extension)
{
    switch (m_kind) {
    case Kind::wind:
        drawWind(canvas, size, x, y, width, height, units);
        return;
    case Kind::cloudiness:
        drawSky(canvas, size, x, y, width, height, units);
        return;
    case Kind::forecastDay:
        drawForecastDay(canvas, size, x, y, width, height, units);
        return;
    case Kind::temperature:
    case Kind::pressure:
        DataFieldProvider::draw(canvas, size, x, y, width, height, units, extension);
        return;
    }
}

// Puts the wind picture at the left edge, centred in height, and the value in the remaining width.
// At x 10 with a width of 100 and a picture 30 wide, the value starts at 40 and is 70 wide.
// Without a picture the value gets the whole field.
void WeatherFieldProvider::drawWind(os::Canvas& canvas, int32_t size, int32_t x, int32_t y, int32_t width,
                                    int32_t height, const UnitOptions& units)
{
    ImageCache* cache = weatherImageCache();
    const clients::ForecastRecord* record = period();
    ImageRef picture;
    if (cache && record)
        picture = weatherPicture(*cache, namedImage(windPictures[render::windSector(classesOf(*record)) & 7]));
    if (!picture) {
        drawFieldValue(*this, canvas, size, x, y, width, height, units);
        return;
    }
    const int32_t pw = picture->canvas.width();
    const int32_t ph = picture->canvas.height();
    picture->canvas.bitmap().drawTo(canvas, gfx::Point{x, int32_t(int64_t(y) + (int64_t(height) - ph) / 2)}, 255,
                                    true);
    drawFieldValue(*this, canvas, size, int32_t(std::min<int64_t>(int64_t(x) + pw, INT32_MAX / 2)), y,
                   std::max(width - pw, 0), height, units);
}

void WeatherFieldProvider::drawSky(os::Canvas& canvas, int32_t size, int32_t x, int32_t y, int32_t width,
                                   int32_t height, const UnitOptions& units)
{
    ImageCache* cache = weatherImageCache();
    const clients::ForecastRecord* record = period();
    // The clear sky picture serves as the measure for all conditions, so the choice of size does
    // not depend on the current weather.
    if (cache && size == 0) {
        // A gauge too small for the normal picture takes the small ones.
        if (ImageRef normal = weatherPicture(*cache, namedImage(NamedImage::weather_clear)))
            if (normal->canvas.width() > width || normal->canvas.height() > height)
                size = 1;
    }
    ImageRef picture;
    if (cache && record)
        if (const ImageKey* key = weatherIconKey(*record, size))
            picture = weatherPicture(*cache, *key);
    if (!picture) {
        drawFieldValue(*this, canvas, size, x, y, width, height, units);
        return;
    }
    const int64_t pw = picture->canvas.width();
    const int64_t ph = picture->canvas.height();
    // A picture wider than the field sticks out equally on both sides, but one that is too high
    // starts at the top edge: 60 by 60 in a field of 40 by 40 is drawn at x - 10 and y.
    const int64_t left = int64_t(x) + (int64_t(width) - pw) / 2;
    const int64_t top = int64_t(y) + std::max<int64_t>(0, (int64_t(height) - ph) / 2);
    const gfx::Point at{int32_t(std::clamp<int64_t>(left, INT32_MIN / 2, INT32_MAX / 2)),
                        int32_t(std::min<int64_t>(top, INT32_MAX / 2))};
    picture->canvas.bitmap().drawTo(canvas, at, 255, true);
}

// Places the icon and the value by the content places of the body picture: one above the other in
// portrait, side by side in landscape. Without a cache these places are unknown, and the value
// takes the whole field.
void WeatherFieldProvider::drawForecastDay(os::Canvas& canvas, int32_t size, int32_t x, int32_t y, int32_t width,
                                           int32_t height, const UnitOptions& units)
{
    ImageCache* cache = weatherImageCache();
    const clients::ForecastRecord* record = period();
    const ImageKey* icon = record ? weatherIconKey(*record, size) : nullptr;
    const gfx::Rect rect = weatherRect(x, y, width, height);
    const ImageKey& body = namedImage(NamedImage::np_weather_gauge_middle_body);
    if (!cache) {
        drawFieldValue(*this, canvas, size, x, y, width, height, units);
        return;
    }
    gfx::Rect valueRect = rect;
    if (portraitScreen()) {
        SkinBox box;
        imageKeyBox(*cache, box, body, ImageSize{std::max(width, 1), std::max(height, 1)});
        box.applyPadding(valueRect, 0);
        if (icon)
            drawBodyIcon(*cache, canvas, rect, box, *icon, valueRect, true, 0);
    } else {
        os::String caption;
        titleText(caption);
        // The caption's width sets the value's column, and the same width is kept free of the
        // icon. With content from 10 to 210 and a caption 50 wide, a single content place gives
        // the icon 10 to 160 and the value 160 to 210.
        const int32_t cw = weatherTextWidth(overlayFont(compactValueFont), caption);
        SkinBox box;
        if (icon) {
            box = landscapeForecastBox(*cache, body, size, *this, width, height);
            drawBodyIcon(*cache, canvas, rect, box, *icon, valueRect, false, cw);
        } else {
            imageKeyBox(*cache, box, body, ImageSize{std::max(width, 1), std::max(height, 1)});
        }
        // The rectangle starts again from the whole field, because the landscape box may be the
        // stretched one with its own padding.
        valueRect = rect;
        box.applyPadding(valueRect, 0);
        valueRect.minX = std::max(valueRect.maxX - cw, INT32_MIN / 2);
    }
    drawFieldValue(*this, canvas, size, valueRect.minX, valueRect.minY, std::max(valueRect.maxX - valueRect.minX, 0),
                   std::max(valueRect.maxY - valueRect.minY, 0), units);
}

}  // namespace gauges

// The source may be null: the fields are still registered, but they find no record to show.
void registerWeatherFields(gauges::ForecastSource* source)
{
    using Kind = gauges::WeatherFieldProvider::Kind;
    // The day column matters for the forecast days alone, as the constructor drops it for the
    // other kinds.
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
