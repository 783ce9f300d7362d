// The weather badges: the placement table, the request back-off on a fake clock, and the
// map screen's stage over label records with a recording weather source.

#include "support/PageContextFixture.h"
#include "support/NullMapScreenHost.h"
#include "TestApplication.h"

#include "gfx/Canvas.h"
#include "render/labels/LabelPlacer.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/MapView.h"
#include "screens/map/MapScreen.h"
#include "screens/map/MapScreenHost.h"
#include "screens/map/WeatherBadges.h"
#include "support/Text.h"
#include "ui/SkinFixture.h"
#include "ui/settings/Settings.h"
#include "support/MapScreenTestPeer.h"

#include <gtest/gtest.h>

#include <memory>

namespace weatherbadgestest {

WeatherCandidate town(uint8_t townClass, int32_t bx, int32_t by, bool leftOfA = false)
{
    return WeatherCandidate{townClass, {bx * 10, by * 10}, {leftOfA ? bx + 5 : bx - 5, by}, {bx, by}};
}

bool overlap(const gfx::Rect& a, const gfx::Rect& b)
{
    return a.minX < b.maxX && b.minX < a.maxX && a.minY < b.maxY && b.minY < a.maxY;
}

TEST(WeatherBadges, TownTypes)
{
    EXPECT_TRUE(isWeatherPlaceType(0x0100));
    EXPECT_TRUE(isWeatherPlaceType(0x1100));
    EXPECT_FALSE(isWeatherPlaceType(0x1200));
    EXPECT_FALSE(isWeatherPlaceType(0x0000));
    EXPECT_FALSE(isWeatherPlaceType(0x0101));
}

TEST(WeatherBadges, AtMostFiveNoneOverlappingNoneOffTheScreenLargerTownsFirst)
{
    // Badges 40 x 20 on a 300 x 200 screen.
    std::vector<WeatherCandidate> towns = {
        town(5, 10, 20),   // 0: placed
        town(1, 10, 22),   // 1: the larger town, placed first; 0 then overlaps it
        town(2, 261, 50),  // 2: 261 .. 301, one pixel past the right edge
        town(2, 260, 50),  // 3: fits: 260 .. 300
        town(3, 100, 10),  // 4: top 0: fits
        town(3, 100, 9),   // 5: one pixel above the screen
        town(4, 50, 100, true),  // 6: left of B: 10 .. 50
        town(4, 150, 150),
        town(4, 200, 150),  // the sixth that fits: no badge
    };
    auto places = placeWeatherBadges(towns, 40, 20, 300, 200);
    ASSERT_EQ(places.size(), 5u);
    for (size_t i = 0; i < places.size(); ++i) {
        const gfx::Rect& r = places[i].first;
        EXPECT_GE(r.minX, 0);
        EXPECT_GE(r.minY, 0);
        EXPECT_LE(r.maxX, 300);
        EXPECT_LE(r.maxY, 200);
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(overlap(r, places[j].first)) << i << " " << j;
    }
    // Sorted: the class-1 town first; the class-5 town overlapped it and lost.
    EXPECT_EQ(towns[places[0].second].townClass, 1);
    for (const auto& [rect, index] : places) {
        EXPECT_NE(towns[index].townClass, 5);
        // One pixel off the screen is not placed.
        EXPECT_FALSE(towns[index].b.x == 261 || towns[index].b.y == 9);
    }
    // The badge left of B when B lies left of A.
    bool sawLeft = false;
    for (const auto& [rect, index] : places)
        if (towns[index].b == gfx::Point{50, 100}) {
            sawLeft = true;
            EXPECT_EQ(rect.minX, 10);
            EXPECT_EQ(rect.maxX, 50);
        }
    EXPECT_TRUE(sawLeft);
    EXPECT_EQ(utf8(weatherBadgeText(21)), "21\xC2\xB0" "C");
    EXPECT_EQ(utf8(weatherBadgeText(-128)), "-128\xC2\xB0" "C");
}

TEST(WeatherBadges, AServiceThatNeverAnswersIsAskedAgainOnlyAfterTheBackOff)
{
    WeatherRequestBackoff backoff;
    const gfx::Point place{5, 5};
    uint32_t now = 1000;
    EXPECT_TRUE(backoff.mayRequest(place, now));
    uint32_t asked = 1, delay = WeatherRequestBackoff::firstDelay;
    uint32_t last = now;
    // Frames every second for an hour.
    for (int frame = 0; frame < 3600; ++frame) {
        now += 1000;
        if (backoff.mayRequest(place, now)) {
            ++asked;
            EXPECT_GE(now - last, delay) << frame;
            last = now;
            delay = std::min(delay * 2, WeatherRequestBackoff::longestDelay);
        }
    }
    // 30 s, 60, 120, 240, 480, then every 600 s: far fewer than one a frame.
    EXPECT_GE(asked, 8u);
    EXPECT_LE(asked, 12u);
    // Another place is asked at once; an answer forgets the first.
    EXPECT_TRUE(backoff.mayRequest({6, 6}, now));
    backoff.answered(place);
    EXPECT_TRUE(backoff.mayRequest(place, now));
    // A tick count that wraps still waits.
    WeatherRequestBackoff wrap;
    EXPECT_TRUE(wrap.mayRequest(place, 0xFFFFF000u));
    EXPECT_FALSE(wrap.mayRequest(place, 0x00000100u));
}

class RecordingWeather : public MapWeatherSource {
public:
    bool cachedForecast(const gfx::Point& place, int8_t& celsius, os::String&) override
    {
        if (place.x != answeredX)
            return false;
        celsius = 21;
        return true;
    }
    void requestForecasts(const std::vector<gfx::Point>& places) override { requests.push_back(places); }
    int32_t answeredX = -1;
    std::vector<std::vector<gfx::Point>> requests;
};

class WeatherHost : public NullMapScreenHost {
public:
    void initMapData() override {}
    void afterFirstFrame() override {}
    void onFirstFrame() override {}
    MapViewListener& positionStore() override { return MapViewListener::none(); }
    void closeMaps() override {}
    MapWeatherSource* weatherSource() override { return &weather; }
    RecordingWeather weather;
};

class NoSources : public render::OverlaySources {
public:
    Map* globalMap() const override { return nullptr; }
};

class WeatherStageTest : public BuiltInSkinFixture {
protected:
    void SetUp() override
    {
        BuiltInSkinFixture::SetUp();
        mapPages.modal.runInApplication();
        globalMapView() = MapView();
        render::setOverlaySources(&sources);
        Settings::instance().MapView.set(0);
        screen.reset(new MapScreen(mapPages.context(), &host));
        screen->onCreate();
        screen->layout(240, 320);
        screen->onShown();
        canvas.reset(new os::Canvas(os::Canvas::format32, 240, 320));
        screen->drawMap(*canvas);
        ASSERT_TRUE(screen->painter().labelPlacer);
    }
    void TearDown() override
    {
        screen.reset();
        render::setOverlaySources(nullptr);
        BuiltInSkinFixture::TearDown();
    }
    void addTown(uint16_t type, int16_t x, int16_t y, int32_t mapX, bool placed = true)
    {
        render::LabelRecord label;
        label.type = type;
        label.flags = placed ? render::LabelRecord::placedFlag : 0;
        label.screenX = x;
        label.screenY = y;
        label.textX = int16_t(x + 6);
        label.textY = y;
        label.mapX = mapX;
        screen->painter().labelPlacer->labels.push_back(label);
    }
    FakeHost fakeHost;
    HostScope scope{fakeHost};
    TestApplication app;
    NoSources sources;
    WeatherHost host;
    // The map screen opens its pages in the test application's modal loop.
    test_support::PageContextFixture mapPages{cache};
    std::unique_ptr<MapScreen> screen;
    std::unique_ptr<os::Canvas> canvas;
};

TEST_F(WeatherStageTest, TownsWithoutForecastAreAskedForOnceAndAnsweredOnesAreDrawn)
{
    screen->painter().labelPlacer->labels.resize(0);
    for (int i = 0; i < 7; ++i)
        addTown(0x0300, int16_t(10 + i * 30), int16_t(40 + i * 40), 1000 + i);
    addTown(0x0300, 100, 100, 5000, false);  // not placed: no badge
    addTown(0x2A00, 100, 200, 6000);          // not a town
    host.weather.answeredX = 1000;
    MapScreenTestPeer::drawWeatherBadges(*screen, *canvas);
    EXPECT_EQ(MapScreenTestPeer::weatherBadges(*screen).size(), 5u);
    ASSERT_EQ(host.weather.requests.size(), 1u);
    EXPECT_EQ(host.weather.requests[0].size(), 4u);  // five places, one answered
    // The next frame asks for nothing: the back-off holds.
    MapScreenTestPeer::drawWeatherBadges(*screen, *canvas);
    EXPECT_EQ(host.weather.requests.size(), 1u);
    // Off: nothing drawn, nothing asked.
    Settings::instance().ShowWeatherOnMap.set(false);
    MapScreenTestPeer::weatherBackoff(*screen) = WeatherRequestBackoff();
    MapScreenTestPeer::drawWeatherBadges(*screen, *canvas);
    EXPECT_TRUE(MapScreenTestPeer::weatherBadges(*screen).empty());
    EXPECT_EQ(host.weather.requests.size(), 1u);
    Settings::instance().ShowWeatherOnMap.set(true);
}

}  // namespace weatherbadgestest
