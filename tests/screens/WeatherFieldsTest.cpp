// Which forecast period stands for now and for the days ahead: month and year ends, leap
// years, the daytime period of a date, periods all in the past.

#include "gfx/Canvas.h"
#include "gps/UnitOptions.h"
#include "os/text/DateTime.h"
#include "screens/gauges/WeatherFields.h"
#include "support/NullForecastSource.h"
#include "services/clients/Forecast.h"
#include "screens/map/MapGauge.h"
#include "skin/images/CachedImage.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageKey.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/text/Font.h"
#include "support/Text.h"
#include "ui/ScreenFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace weatherfieldstest {

namespace {

clients::ForecastRecord period(int32_t year, int32_t month, int32_t day, int32_t hour, uint32_t partOfDay)
{
    clients::ForecastRecord r;
    r.time = os::DateTime(year, month, day, hour, 0, 0, 0, true);
    r.valueA = partOfDay;
    return r;
}

// Four periods a day (night 0, morning 1, day 2, evening 3) from the date on for six days.
std::vector<clients::ForecastRecord> sixDaysFrom(int32_t year, int32_t month, int32_t day)
{
    std::vector<clients::ForecastRecord> periods;
    const os::DateTime first(year, month, day, 3, 0, 0, 0, true);
    for (int32_t d = 0; d < 6; ++d) {
        for (uint32_t part = 0; part < 4; ++part) {
            const os::DateTime t = first.addSeconds(int64_t(d) * 86400 + int64_t(part) * 6 * 3600);
            periods.push_back(period(t.year, t.month, t.day, t.hour, part));
        }
    }
    return periods;
}

}  // namespace

TEST(WeatherFieldsTest, DaysAheadCrossMonthAndYearEnds)
{
    const struct {
        const char* name;
        os::DateTime now;
        uint32_t offset;
        int32_t expectedDay;
    } cases[] = {
        {"31 December", os::DateTime(2026, 12, 31, 10, 0, 0, 0, true), 1, 1},
        {"28 February, common year", os::DateTime(2027, 2, 28, 10, 0, 0, 0, true), 1, 1},
        {"28 February, leap year", os::DateTime(2028, 2, 28, 10, 0, 0, 0, true), 1, 29},
        {"29 February + 4", os::DateTime(2028, 2, 29, 10, 0, 0, 0, true), 4, 4},
        {"mid-month + 2", os::DateTime(2026, 6, 14, 10, 0, 0, 0, true), 2, 16},
    };
    for (const auto& c : cases) {
        const std::vector<clients::ForecastRecord> periods = sixDaysFrom(c.now.year, c.now.month, c.now.day);
        const int32_t index = gauges::forecastRecordIndex(periods, c.now, c.offset);
        ASSERT_GE(index, 0) << c.name;
        EXPECT_EQ(periods[size_t(index)].time.day, c.expectedDay) << c.name;
        EXPECT_EQ(periods[size_t(index)].valueA, gauges::daytimePeriod) << c.name << ": the daytime period";
    }
}

TEST(WeatherFieldsTest, NowTheDaytimeOrTheLastPeriodOfADateAndNothingInThePast)
{
    const os::DateTime now(2026, 6, 14, 10, 0, 0, 0, true);
    std::vector<clients::ForecastRecord> periods = {
        period(2026, 6, 14, 3, 0), period(2026, 6, 14, 9, 1), period(2026, 6, 14, 15, 2),
        period(2026, 6, 15, 3, 0), period(2026, 6, 15, 9, 1),  // no daytime period on the 15th
        period(2026, 6, 16, 15, 2), period(2026, 6, 16, 21, 3),
    };
    EXPECT_EQ(gauges::forecastRecordIndex(periods, now, 0), 2) << "the first period not before now";
    EXPECT_EQ(gauges::forecastRecordIndex(periods, os::DateTime(2026, 6, 14, 15, 0, 0, 0, true), 0), 2)
        << "a period starting now stands for now";
    EXPECT_EQ(gauges::forecastRecordIndex(periods, now, 1), 4) << "without a daytime period the date's last";
    EXPECT_EQ(gauges::forecastRecordIndex(periods, now, 2), 5) << "the daytime period wins over a later one";
    EXPECT_EQ(gauges::forecastRecordIndex(periods, now, 3), -1) << "a date the forecast does not reach";
    EXPECT_EQ(gauges::forecastRecordIndex(periods, os::DateTime(2026, 6, 17, 0, 0, 0, 0, true), 0), -1)
        << "every period in the past";
    // A forecast a month old: its dates of the same day numbers are no days ahead.
    std::vector<clients::ForecastRecord> stale = sixDaysFrom(2026, 5, 14);
    for (uint32_t offset = 0; offset <= 4; ++offset)
        EXPECT_EQ(gauges::forecastRecordIndex(stale, now, offset), -1) << "offset " << offset;
    EXPECT_EQ(gauges::forecastRecordIndex({}, now, 0), -1);
    EXPECT_EQ(gauges::forecastRecordIndex({}, now, 1), -1);
}

}  // namespace weatherfieldstest

namespace weatherfieldstest {

namespace {

// A forecast and a clock as the test sets them.
class SetForecast : public NullForecastSource {
public:
    const clients::Forecast* currentForecast() override { return forecast.periods.empty() && !present ? nullptr : &forecast; }
    os::DateTime nowUtc() override { return now; }
    os::DateTime nowLocal() override { return now; }
    clients::Forecast forecast;
    bool present = false;
    os::DateTime now = os::DateTime(2026, 3, 7, 10, 0, 0, 0, true);
};

std::string texts(gauges::WeatherFieldProvider& provider)
{
    os::String value, unit, title;
    provider.valueText(value, unit, UnitOptions(true));
    provider.titleText(title);
    return utf8(value) + "|" + utf8(unit) + "|" + utf8(title);
}

}  // namespace

TEST(WeatherFieldsTest, TextsOfThePresentAndTheDaysAhead)
{
    using Kind = gauges::WeatherFieldProvider::Kind;
    SetForecast source;
    gauges::WeatherFieldProvider temperature(&source, Kind::temperature), pressure(&source, Kind::pressure),
        wind(&source, Kind::wind), sky(&source, Kind::cloudiness), tomorrow(&source, Kind::forecastDay, 1);
    // No forecast: nothing, so the gauges show "-"; the forecast day still shows its date.
    EXPECT_EQ(texts(temperature), "||");
    EXPECT_EQ(texts(sky), "||");
    EXPECT_EQ(texts(tomorrow), "||08.03");

    clients::ForecastRecord now = period(2026, 3, 7, 15, 2);
    now.temperature = -12;
    now.pressure = 1013;
    now.windSpeed = 7;
    now.cloudiness = 100;
    now.precipitationKind = 2;
    now.precipitationAmount = 50;
    clients::ForecastRecord next = period(2026, 3, 8, 15, 2);
    next.temperature = 3;
    next.pressure = 0;
    source.forecast.periods = {period(2026, 3, 7, 3, 0), now, next};
    EXPECT_EQ(texts(temperature), "-12|\u00B0C|");
    EXPECT_EQ(texts(pressure), "759.8|mmHg|");
    EXPECT_EQ(texts(wind), "7|m/s|");
    EXPECT_EQ(texts(tomorrow), "3|\u00B0C|08.03");
    os::String title;
    sky.titleText(title);
    EXPECT_NE(utf8(title).find(". "), std::string::npos) << utf8(title);
    // Every period in the past: the present shows nothing.
    source.now = os::DateTime(2026, 3, 9, 0, 0, 0, 0, true);
    EXPECT_EQ(texts(temperature), "||");
    EXPECT_EQ(texts(sky), "||");
    // Pressure 0 still shows.
    source.now = os::DateTime(2026, 3, 8, 12, 0, 0, 0, true);
    EXPECT_EQ(texts(pressure), "0.0|mmHg|");
    gauges::WeatherFieldProvider none(nullptr, Kind::temperature);
    EXPECT_EQ(texts(none), "||");
}


// The condition picture of a period in each size and on the map button: precipitation by
// its class first (heavy rain a storm only with a thunder chance of 50 % or more, snow in
// three strengths), else the cloud cover; amounts that are not numbers count as none.
TEST(WeatherFieldsTest, ConditionPicturesFollowPrecipitationThenClouds)
{
    struct Case {
        uint8_t cloudiness;
        uint32_t kind;
        float amount;
        uint8_t thunder;
        const char* stem;
    };
    const Case cases[] = {
        {0, 0, 0, 0, "clear"},          {24, 0, 0, 90, "clear"},      {25, 0, 0, 0, "fair"},
        {50, 0, 0, 0, "claudy"},        {75, 0, 0, 0, "dull"},        {255, 0, 0, 0, "dull"},
        {10, 1, 0.1f, 0, "clear"},      {10, 1, 0.2f, 0, "rain"},     {10, 1, 9.9f, 99, "rain"},
        {90, 1, 10.0f, 49, "cloudburst"}, {90, 1, 10.0f, 50, "storm"}, {90, 1, 80.0f, 100, "storm"},
        {90, 1, 80.0f, 0, "cloudburst"}, {0, 2, 0.2f, 0, "snow1"},    {0, 2, 10.0f, 90, "snow2"},
        {0, 2, 50.0f, 90, "snow3"},     {60, 2, NAN, 0, "claudy"},    {0, 7, 30.0f, 90, "clear"},
    };
    for (const Case& c : cases) {
        clients::ForecastRecord record;
        record.cloudiness = c.cloudiness;
        record.precipitationKind = c.kind;
        record.precipitationAmount = c.amount;
        record.thunderstorm = c.thunder;
        const std::string stem = c.stem;
        SCOPED_TRACE(stem + " " + std::to_string(c.cloudiness) + " " + std::to_string(c.amount));
        const struct {
            int32_t size;
            std::string name;
        } sizes[] = {{-1, "weather_" + stem + ".png"}, {0, "weather_" + stem + "_map.png"},
                     {1, "weather_" + stem + "_sm.png"}};
        for (const auto& size : sizes) {
            const ImageKey* key = gauges::weatherIconKey(record, size.size);
            ASSERT_NE(key, nullptr);
            EXPECT_EQ(utf8(os::String(key->body.named.name)), size.name);
        }
        EXPECT_EQ(gauges::weatherIconKey(record, 2), nullptr);
        EXPECT_EQ(gauges::weatherIconKey(record, -2), nullptr);
        EXPECT_EQ(utf8(os::String(gauges::weatherButtonIconKey(record, false).body.named.name)),
                  "mb_weather_" + stem + ".png");
        EXPECT_EQ(utf8(os::String(gauges::weatherButtonIconKey(record, true).body.named.name)),
                  "mb_weather_" + stem + "_p.png");
    }
}

}  // namespace weatherfieldstest

namespace weatherfieldstest {

namespace {

// The skin's picture of a key, drawn alone at a point on a white canvas of the size.
std::unique_ptr<os::Canvas> expectedPicture(ImageCache& cache, const ImageKey& key, int32_t width, int32_t height,
                                            gfx::Point at)
{
    auto canvas = std::make_unique<os::Canvas>(os::format32, width, height);
    canvas->fillRect(gfx::Rect{0, 0, width, height}, 0xFFFFFFFFu);
    ImageRef picture = cache.get(key);
    EXPECT_TRUE(picture && picture->canvas.isValid());
    if (picture && picture->canvas.isValid())
        picture->canvas.bitmap().drawTo(*canvas, at, 255, true);
    return canvas;
}

ImageSize pictureSize(ImageCache& cache, NamedImage name)
{
    ImageRef picture = cache.get(namedImage(name));
    return picture && picture->canvas.isValid() ? ImageSize{picture->canvas.width(), picture->canvas.height()}
                                                : ImageSize{0, 0};
}

// How many pixels of the rectangle differ between the two canvases.
int32_t differing(const std::unique_ptr<os::Canvas>& first, const std::unique_ptr<os::Canvas>& second,
                  const gfx::Rect& r)
{
    const os::Canvas& a = *first;
    const os::Canvas& b = *second;
    int32_t count = 0;
    for (int32_t y = r.minY; y < r.maxY; ++y)
        for (int32_t x = r.minX; x < r.maxX; ++x)
            count += (a.row(y)[x] & 0xFFFFFF) != (b.row(y)[x] & 0xFFFFFF);
    return count;
}

class WeatherBodyTest : public ScreenFixture {
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        clients::ForecastRecord record = period(2026, 3, 7, 15, 2);
        record.windDirection = 225;
        record.cloudiness = 60;
        source.forecast.periods = {record};
    }
    // The body drawn by the provider on a white canvas of the size.
    std::unique_ptr<os::Canvas> drawn(gauges::WeatherFieldProvider& provider, int32_t size, int32_t width,
                                      int32_t height, gfx::Rect body)
    {
        auto canvas = std::make_unique<os::Canvas>(os::format32, width, height);
        canvas->fillRect(gfx::Rect{0, 0, width, height}, 0xFFFFFFFFu);
        provider.draw(*canvas, size, body.minX, body.minY, body.maxX - body.minX, body.maxY - body.minY,
                      UnitOptions(true), 0);
        return canvas;
    }
    SetForecast source;
};

}  // namespace

// The sky cell draws the present's picture centred and nothing else: the large one at size
// -1, the map one at size 0, the small one at size 0 when the large one does not fit the
// body; without a forecast no picture but the "-".
TEST_F(WeatherBodyTest, TheSkyPictureFollowsTheSizeAndTheRoomItHas)
{
    using Kind = gauges::WeatherFieldProvider::Kind;
    gauges::WeatherFieldProvider sky(&source, Kind::cloudiness);
    const ImageSize large = pictureSize(cache, NamedImage::weather_clear);
    ASSERT_GT(large.width, 0);
    const struct {
        const char* name;
        int32_t size;
        int32_t side;
        NamedImage picture;
    } cases[] = {
        {"large", -1, 160, NamedImage::weather_claudy},
        {"map", 0, 160, NamedImage::weather_claudy_map},
        {"too small for the large one", 0, large.width - 1, NamedImage::weather_claudy_sm},
        {"small", 1, 160, NamedImage::weather_claudy_sm},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const gfx::Rect body{10, 20, 10 + c.side, 20 + c.side};
        const ImageSize p = pictureSize(cache, c.picture);
        const gfx::Point at{10 + (c.side - p.width) / 2, 20 + std::max(0, (c.side - p.height) / 2)};
        const auto expected = expectedPicture(cache, namedImage(c.picture), 200, 200, at);
        EXPECT_EQ(differing(drawn(sky, c.size, 200, 200, body), expected, gfx::Rect{0, 0, 200, 200}), 0);
    }
    source.forecast.periods.clear();
    const auto none = drawn(sky, -1, 200, 200, gfx::Rect{10, 20, 170, 180});
    const auto white = expectedPicture(cache, namedImage(NamedImage::weather_claudy), 200, 200, {-500, -500});
    EXPECT_GT(differing(none, white, gfx::Rect{10, 20, 170, 180}), 0) << "the dash";
    EXPECT_EQ(differing(none, white, gfx::Rect{0, 0, 200, 20}), 0);
}

// The wind cell draws the direction's picture at the left, vertically centred, and the
// value right of it; without a forecast the value alone.
TEST_F(WeatherBodyTest, TheWindPictureStandsLeftOfTheValue)
{
    using Kind = gauges::WeatherFieldProvider::Kind;
    gauges::WeatherFieldProvider wind(&source, Kind::wind);
    const ImageSize p = pictureSize(cache, NamedImage::weather_wind_sw);
    ASSERT_GT(p.width, 0);
    const gfx::Rect body{5, 10, 205, 10 + p.height + 20};
    const auto canvas = drawn(wind, 1, 220, 120, body);
    const auto expected =
        expectedPicture(cache, namedImage(NamedImage::weather_wind_sw), 220, 120, {5, 10 + 10});
    EXPECT_EQ(differing(canvas, expected, gfx::Rect{0, 0, 5 + p.width, 120}), 0) << "south-west at the left";
    EXPECT_GT(differing(canvas, expected, gfx::Rect{5 + p.width, body.minY, body.maxX, body.maxY}), 0)
        << "the value beside it";
    source.forecast.periods.clear();
    const auto none = drawn(wind, 1, 220, 120, body);
    const auto white = expectedPicture(cache, namedImage(NamedImage::weather_wind_sw), 220, 120, {-500, -500});
    EXPECT_EQ(differing(none, white, gfx::Rect{5, body.minY, 5 + p.width / 3, body.maxY}), 0)
        << "no picture without a forecast";
}

// Bodies far off the canvas, of no or negative size or of the largest sizes draw without
// overflow (the sanitizer build checks the arithmetic) and leave the canvas as it was when
// they lie outside it.
TEST_F(WeatherBodyTest, ExtremeRectanglesNeverOverflow)
{
    using Kind = gauges::WeatherFieldProvider::Kind;
    gauges::WeatherFieldProvider wind(&source, Kind::wind), sky(&source, Kind::cloudiness),
        day(&source, Kind::forecastDay, 1);
    source.forecast.periods.push_back(period(2026, 3, 8, 15, 2));
    const struct {
        int32_t x, y, width, height;
        bool outside;
    } cases[] = {
        {0, 0, 0, 0, false},
        {10, 10, -50, -50, false},
        {INT32_MAX / 2, INT32_MAX / 2, INT32_MAX, INT32_MAX, true},
        {INT32_MIN / 2, INT32_MIN / 2, 100, 100, true},
        {-1000000000, 10, INT32_MAX, 40, false},
        {5, 5, INT32_MAX, INT32_MAX, false},
    };
    const auto white = expectedPicture(cache, namedImage(NamedImage::weather_clear), 120, 120, {-500, -500});
    for (gauges::WeatherFieldProvider* provider : {&wind, &sky, &day}) {
        for (const auto& c : cases) {
            for (int32_t size : {-1, 0, 1}) {
                SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.width) + " size " + std::to_string(size));
                auto canvas = std::make_unique<os::Canvas>(os::format32, 120, 120);
                canvas->fillRect(gfx::Rect{0, 0, 120, 120}, 0xFFFFFFFFu);
                provider->draw(*canvas, size, c.x, c.y, c.width, c.height, UnitOptions(true), 0);
                if (c.outside) {
                    EXPECT_EQ(differing(canvas, white, gfx::Rect{0, 0, 120, 120}), 0);
                }
            }
        }
    }
}

// The width a forecast temperature keeps: "20" and the degree unit, and a gap of four
// logical pixels at size 0, two otherwise.
TEST_F(WeatherBodyTest, ForecastValueWidthAddsTheGapOfTheSize)
{
    Font* font = overlayFont(74);
    ASSERT_NE(font, nullptr);
    const int32_t texts = font->measureGlyphs(u"20", 2).width + font->measureGlyphs(u"\u00B0C", 2).width;
    EXPECT_EQ(gauges::forecastValueWidth(0, font), texts + 4 * overlayLogPixel());
    EXPECT_EQ(gauges::forecastValueWidth(1, font), texts + 2 * overlayLogPixel());
    EXPECT_EQ(gauges::forecastValueWidth(-1, font), texts + 2 * overlayLogPixel());
    EXPECT_EQ(gauges::forecastValueWidth(0, nullptr), 4 * overlayLogPixel());
}

}  // namespace weatherfieldstest
