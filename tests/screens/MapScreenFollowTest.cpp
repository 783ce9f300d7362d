// The map screen following a scripted position: the speed levels of the automatic zoom and
// their hysteresis, re-centring only on movement, the redraw when the fix is lost, the
// follow timer, the view modes and fixes that carry nonsense.

#include "support/PageContextFixture.h"
#include "support/NullMapScreenHost.h"
#include "TestApplication.h"

#include "gfx/Canvas.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/MapView.h"
#include "render/view/ScaleLadder.h"
#include "screens/map/MapScreen.h"
#include "screens/map/MapScreenHost.h"
#include "support/NeutralMap.h"
#include "support/ScreenHarness.h"
#include "ui/SkinFixture.h"
#include "ui/settings/Settings.h"
#include "support/MapScreenTestPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace mapscreenfollowtest {

class LevelStore : public MapViewListener {
public:
    void levelChanged(int32_t level, int32_t) override
    {
        lastLevel = level;
        ++levels;
    }
    void centerChanged(int32_t, int32_t, int32_t) override { ++centres; }
    int32_t lastLevel = -1;
    int levels = 0, centres = 0;
};

// A host whose position, speed and route the test sets.
class ScriptedHost : public NullMapScreenHost {
public:
    void initMapData() override {}
    void afterFirstFrame() override {}
    void onFirstFrame() override {}
    MapViewListener& positionStore() override { return store; }
    void closeMaps() override {}
    bool gpsRunning() override { return running; }
    FilteredPosition followedPosition(uint32_t) override
    {
        ++queries;
        return answer;
    }
    float averagedSpeed() override { return speed; }
    bool routeCalculating() override { return calculating; }
    bool routePointsAhead(os::Vector<gfx::Point>& points) override
    {
        for (const gfx::Point& p : route)
            points.push_back(p);
        return !route.empty();
    }
    void at(int32_t x, int32_t y, float kmh)
    {
        answer.x = x;
        answer.y = y;
        answer.speed = kmh;
        answer.flags = FilteredPosition::validPosition | FilteredPosition::validSpeed;
        speed = kmh;
    }
    LevelStore store;
    FilteredPosition answer;
    float speed = 0;
    bool running = true;
    bool calculating = false;
    std::vector<gfx::Point> route;
    int queries = 0;
};

class StubSources : public render::OverlaySources {
public:
    Map* globalMap() const override { return nullptr; }
};

class ClockedApplication : public TestApplication {
public:
    int32_t addTimer(uint32_t interval, os::TimerListener* listener) override { return clock.add(interval, listener); }
    void removeTimer(int32_t& id) override { clock.remove(id); }
    void postMessage(int32_t id, uintptr_t) override { posted.push_back(id); }
    ManualClock clock;
    std::vector<int32_t> posted;
};

class MapScreenFollowTest : public BuiltInSkinFixture {
protected:
    void SetUp() override
    {
        BuiltInSkinFixture::SetUp();
        mapPages.modal.runInApplication();
        globalMapView() = MapView();
        render::setOverlaySources(&sources);
        Settings& settings = Settings::instance();
        settings.MapView.set(0);
        settings.MapTilt.set(0);
        settings.MapXc.set(0);
        settings.MapYc.set(0);
        settings.MapOrientation.set(0);
        settings.KeepVisible.set(true);
        settings.AutoZoom.set(true);
        settings.AutoZoomMin.set(4);
        settings.AutoZoomMax.set(12);
        settings.AutoZoomAverage.set(50);
        settings.GpsEnableExtrapolation.set(true);
        settings.MapZoom.set(8);
        screen.reset(new MapScreen(mapPages.context(), &host));
        screen->motion().setDpi(254);
        screen->onCreate();
        screen->layout(240, 320);
        screen->onShown();
        canvas.reset(new os::Canvas(os::Canvas::format32, 240, 320));
        screen->drawMap(*canvas);
    }
    void TearDown() override
    {
        screen.reset();
        render::setOverlaySources(nullptr);
        BuiltInSkinFixture::TearDown();
    }
    // One fix: the position update of the position road.
    void fix(int32_t x, int32_t y, float kmh)
    {
        host.at(x, y, kmh);
        screen->motion().onPositionUpdated(false);
    }
    int32_t level() const { return screen->view().level; }

    FakeHost fakeHost;
    HostScope scope{fakeHost};
    ClockedApplication app;
    StubSources sources;
    ScriptedHost host;
    // The map screen opens its pages in the test application's modal loop.
    test_support::PageContextFixture mapPages{cache};
    std::unique_ptr<MapScreen> screen;
    std::unique_ptr<os::Canvas> canvas;
};

TEST(MapScreenSpeedLevel, TheSpeedTableWithItsBandsAndEnds)
{
    // lo 4, hi 12, average 50: mid 8; each band has four levels of 12.5 km/h. From the
    // finest level nothing is held back.
    struct Case {
        float speed;
        int32_t lo, hi, average, current, expected;
    } cases[] = {
        {0, 4, 12, 50, 0, 4},     {20, 4, 12, 50, 0, 4},    {32.4f, 4, 12, 50, 0, 4}, {32.6f, 4, 12, 50, 0, 5},
        {69.9f, 4, 12, 50, 0, 7}, {70, 4, 12, 50, 0, 8},    {95, 4, 12, 50, 0, 10},   {120, 4, 12, 50, 0, 12},
        {10000, 4, 12, 50, 0, 12},
        // Average 0: the lower band spans no levels, every speed in it gives lo.
        {45, 4, 12, 0, 0, 4},     {70, 4, 12, 0, 0, 4},     {120, 4, 12, 0, 0, 12},
        // Average 100: the upper band spans none.
        {100, 4, 12, 100, 0, 12}, {20, 4, 12, 100, 0, 4},
        // One level for everything.
        {50, 7, 7, 50, 0, 7},
        // Crossed settings stay inside the band's two ends.
        {50, 12, 4, 50, 0, 11},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapMotion::speedLevelFor(c.speed, c.lo, c.hi, c.average, c.current), c.expected)
            << c.speed << " km/h, " << c.lo << ".." << c.hi << " at " << c.average << "%";
}

TEST(MapScreenSpeedLevel, SlowingDownKeepsTheCoarserLevelUntilTheLowerHalf)
{
    // Level 5 covers 32.5 .. 45 km/h: from level 6 the map stays at 6 until 38.75.
    EXPECT_EQ(MapMotion::speedLevelFor(44, 4, 12, 50, 6), 6);
    EXPECT_EQ(MapMotion::speedLevelFor(39, 4, 12, 50, 6), 6);
    EXPECT_EQ(MapMotion::speedLevelFor(38.5f, 4, 12, 50, 6), 5);
    // Across the 70 km/h boundary: 69 is level 7, whose range is 57.5 .. 70.
    EXPECT_EQ(MapMotion::speedLevelFor(69, 4, 12, 50, 8), 8);
    EXPECT_EQ(MapMotion::speedLevelFor(63, 4, 12, 50, 8), 7);
    // Above 120 km/h from a coarser level than the top one the map stays where it is.
    EXPECT_EQ(MapMotion::speedLevelFor(10000, 4, 12, 50, 20), 20);
    // Speeding up zooms out at once.
    EXPECT_EQ(MapMotion::speedLevelFor(46, 4, 12, 50, 5), 6);
}

TEST_F(MapScreenFollowTest, EachFixZoomsByTheSpeedAndStoresTheLevel)
{
    struct Step {
        float kmh;
        int32_t level;
    } steps[] = {{20, 4}, {70, 8}, {120, 12}, {45, 6}, {0, 4}};
    int32_t x = 0;
    for (const Step& s : steps) {
        fix(x += 100, 0, s.kmh);
        EXPECT_EQ(level(), s.level) << s.kmh;
        EXPECT_EQ(host.store.lastLevel, s.level) << s.kmh;
    }
    // Follow-timer ticks do not zoom: only a new fix does.
    host.speed = 120;
    host.answer.speed = 120;
    screen->motion().followPosition();
    EXPECT_EQ(level(), 4);
    screen->motion().onPositionUpdated(true);
    EXPECT_EQ(level(), 4);
}

TEST_F(MapScreenFollowTest, AutoZoomLimitsAndSwitches)
{
    Settings& settings = Settings::instance();
    // Min above Max: always Max.
    settings.AutoZoomMin.set(14);
    settings.AutoZoomMax.set(6);
    for (float kmh : {0.0f, 70.0f, 130.0f}) {
        fix(100, 0, kmh);
        EXPECT_EQ(level(), 6) << kmh;
    }
    // Settings off the ladder stay on it.
    settings.AutoZoomMin.set(-5);
    settings.AutoZoomMax.set(99);
    fix(200, 0, 10000);
    EXPECT_EQ(level(), int32_t(maxScaleLevel()));
    fix(300, 0, 0);
    EXPECT_GE(level(), 0);
    settings.AutoZoomMin.set(4);
    settings.AutoZoomMax.set(12);
    fix(400, 0, 70);
    ASSERT_EQ(level(), 8);
    // No route and no speed: nothing changes.
    host.answer.flags = FilteredPosition::validPosition;
    host.answer.x = 500;
    screen->motion().onPositionUpdated(false);
    EXPECT_EQ(level(), 8);
    // Off, browsing or not following: nothing changes.
    settings.AutoZoom.set(false);
    fix(600, 0, 120);
    EXPECT_EQ(level(), 8);
    settings.AutoZoom.set(true);
    screen->motion().setBrowseFlag(true);
    fix(700, 0, 120);
    EXPECT_EQ(level(), 8);
    screen->motion().setBrowseFlag(false);
    fix(800, 0, 120);
    EXPECT_EQ(level(), 12);
}

TEST_F(MapScreenFollowTest, NonsenseFixesLeaveTheLastValues)
{
    fix(1000, 2000, 70);
    ASSERT_EQ(level(), 8);
    const gfx::Point centre{screen->view().centerX, screen->view().centerY};
    EXPECT_EQ(centre, (gfx::Point{1000, 2000}));
    // A negative, NaN or infinite speed is no speed: the level stays.
    for (float bad : {-1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        fix(1100, 2000, bad);
        EXPECT_EQ(level(), 8) << bad;
    }
    // A position beyond the poles is ignored whole: the centre stays where it was.
    fix(1200, 900000000, 120);
    EXPECT_EQ(screen->view().centerY, 2000);
    EXPECT_EQ(level(), 8);
    // A jump across the globe is followed.
    fix(-1000000000, -300000000, 70);
    EXPECT_EQ(screen->view().centerX, -1000000000);
    EXPECT_EQ(screen->view().centerY, -300000000);
}

TEST_F(MapScreenFollowTest, FollowingCentresOnMovementAndRedrawsOnlyWhenNeeded)
{
    fix(5000, 5000, 70);
    screen->drawMap(*canvas);
    ASSERT_TRUE(MapScreenTestPeer::isUpToDate(*screen));
    EXPECT_EQ(screen->view().mapToScreen(gfx::Point{5000, 5000}), screen->view().centerPixel());
    const int centres = host.store.centres;
    // The same pixel again: no re-centring, no new frame.
    fix(5000, 5000, 70);
    EXPECT_EQ(host.store.centres, centres);
    EXPECT_TRUE(MapScreenTestPeer::isUpToDate(*screen));
    // A move of many pixels re-centres and asks for a frame.
    int32_t pixels = 0, units = 0;
    screen->view().getScale(pixels, units);
    const int32_t step = units / std::max(pixels, 1) * 20 + 1;
    fix(5000 + step, 5000, 70);
    EXPECT_GT(host.store.centres, centres);
    EXPECT_FALSE(MapScreenTestPeer::isUpToDate(*screen));
    EXPECT_EQ(screen->view().mapToScreen(gfx::Point{5000 + step, 5000}), screen->view().centerPixel());
    screen->drawMap(*canvas);
    ASSERT_TRUE(MapScreenTestPeer::isUpToDate(*screen));
    // Losing the fix while it was on screen redraws once.
    host.answer.flags = 0;
    screen->motion().followPosition();
    EXPECT_FALSE(MapScreenTestPeer::isUpToDate(*screen));
    screen->drawMap(*canvas);
    ASSERT_TRUE(MapScreenTestPeer::isUpToDate(*screen));
    screen->motion().followPosition();
    EXPECT_TRUE(MapScreenTestPeer::isUpToDate(*screen));
}

TEST_F(MapScreenFollowTest, WhileBrowsingTheMapStaysAndTheBrowseTimerBringsFollowingBack)
{
    Settings& settings = Settings::instance();
    settings.FollowObjectTime.set(5);
    fix(100, 100, 20);
    screen->motion().panByPixels({100, 100}, {150, 150});
    ASSERT_FALSE(settings.KeepVisible.get());
    const gfx::Point browsed{screen->view().centerX, screen->view().centerY};
    fix(200, 100, 20);
    EXPECT_EQ((gfx::Point{screen->view().centerX, screen->view().centerY}), browsed);
    // After FollowObjectTime the map follows again, at once.
    app.clock.advance(5000);
    EXPECT_TRUE(settings.KeepVisible.get());
    EXPECT_EQ((gfx::Point{screen->view().centerX, screen->view().centerY}), (gfx::Point{200, 100}));
}

TEST_F(MapScreenFollowTest, TheFollowTimerRunsOnlyWhileActiveWithExtrapolationAndGps)
{
    fix(100, 100, 20);
    const int32_t timer = screen->motion().followTimer();
    ASSERT_GE(timer, 0);
    EXPECT_EQ(app.clock.intervalOf(timer), 40u);
    // Each tick follows again and re-adds the timer.
    const int before = host.queries;
    app.clock.advance(200);
    EXPECT_GE(host.queries - before, 4);
    EXPECT_GE(screen->motion().followTimer(), 0);
    // Deactivated: the timer ends with the next call.
    screen->onDeactivate();
    app.clock.advance(100);
    EXPECT_LT(screen->motion().followTimer(), 0);
    const int stopped = host.queries;
    app.clock.advance(1000);
    EXPECT_EQ(host.queries, stopped);
    screen->onActivate();
    // Without GPS, or with extrapolation off, the timer is not added again: it ends with
    // its next tick.
    host.running = false;
    fix(200, 100, 20);
    app.clock.advance(100);
    EXPECT_LT(screen->motion().followTimer(), 0);
    host.running = true;
    Settings::instance().GpsEnableExtrapolation.set(false);
    fix(300, 100, 20);
    app.clock.advance(100);
    EXPECT_LT(screen->motion().followTimer(), 0);
}

TEST_F(MapScreenFollowTest, TheRouteAheadZoomsWhenItAsksForAFinerLevelThanTheSpeed)
{
    // A route point just ahead: the route asks for a fine level, finer than 120 km/h's.
    host.route = {{300, 0}};
    fix(0, 0, 120);
    const int32_t routeLevel = screen->motion().lastRouteLevel();
    ASSERT_GE(routeLevel, 0);
    EXPECT_EQ(level(), std::max(std::min(routeLevel, 12), 4));
    // While the route is calculated the last route level holds.
    host.calculating = true;
    host.route.clear();
    fix(10, 0, 120);
    EXPECT_EQ(screen->motion().lastRouteLevel(), routeLevel);
    EXPECT_EQ(level(), std::max(std::min(routeLevel, 12), 4));
}

TEST_F(MapScreenFollowTest, ViewModesAndOrientation)
{
    Settings& settings = Settings::instance();
    // The first 3D view has a tilt of 25 degrees; 2D and back to 3D restores the user's tilt.
    screen->toggleMapView();
    EXPECT_EQ(settings.MapView.get(), 1);
    EXPECT_EQ(screen->view().requestedTilt, 25);
    screen->motion().setViewTilt(40);
    EXPECT_EQ(screen->view().requestedTilt, 40);
    screen->motion().setMapView(0);
    EXPECT_EQ(settings.MapView.get(), 0);
    EXPECT_FALSE(screen->view().isTilted());
    screen->motion().setMapView(1);
    EXPECT_EQ(screen->view().requestedTilt, 40);
    screen->motion().setMapView(0);
    // Course up turns the map by the course while following with GPS.
    screen->motion().toggleOrientation();
    EXPECT_EQ(settings.MapOrientation.get(), 1);
    EXPECT_FALSE(screen->motion().isNorthUp());
    host.at(100, 100, 50);
    host.answer.flags |= FilteredPosition::validDirection;
    host.answer.direction = 89.6f;
    screen->motion().onPositionUpdated(false);
    EXPECT_EQ(screen->view().rotation, 90);
    // North up again: the map turns north.
    screen->motion().toggleOrientation();
    EXPECT_TRUE(screen->motion().isNorthUp());
    EXPECT_EQ(screen->view().rotation, 0);
    host.answer.direction = 180;
    screen->motion().onPositionUpdated(false);
    EXPECT_EQ(screen->view().rotation, 0);
}

TEST_F(MapScreenFollowTest, ActivationWithoutAMapPostsTheAtlasChoiceOnceAndFollowsAgain)
{
    // The fixture's screen has drawn its first frame without a map.
    app.posted.clear();
    screen->onDeactivate();
    screen->onActivate();
    EXPECT_EQ(std::count(app.posted.begin(), app.posted.end(), MapScreen::noMapMessage), 1);
    screen->onActivate();
    EXPECT_EQ(std::count(app.posted.begin(), app.posted.end(), MapScreen::noMapMessage), 2);
    // Activation follows the position at once while GPS runs.
    host.at(7000, 7000, 20);
    const int before = host.queries;
    screen->onActivate();
    EXPECT_GT(host.queries, before);
    EXPECT_EQ(screen->view().centerX, 7000);
}

TEST_F(MapScreenFollowTest, DeactivationEndsAPinchAndAPan)
{
    ASSERT_TRUE(screen->onMultiTouchBegin(100, 100, 140, 140));
    ASSERT_TRUE(screen->onMultiTouchMove(90, 90, 150, 150));
    ASSERT_TRUE(screen->motion().gestureState().active);
    screen->onDeactivate();
    EXPECT_FALSE(screen->motion().gestureState().active);
    screen->onActivate();
    // A drag under way is made and ended, not taken for a tap.
    const int32_t x = screen->view().centerX;
    ASSERT_TRUE(screen->onPointerDownLast(100, 100));
    ASSERT_TRUE(screen->onPointerMoveLast(160, 100, 1));
    screen->onDeactivate();
    EXPECT_EQ(screen->motion().gestureMode(), MapMotion::noGesture);
    EXPECT_LT(screen->view().centerX, x);
    EXPECT_TRUE(screen->marker().isHidden());
}

TEST_F(MapScreenFollowTest, ATapOnEmptyGroundPlacesTheCursorAndASecondTapRemovesIt)
{
    ASSERT_TRUE(screen->onPointerDownLast(120, 160));
    ASSERT_TRUE(screen->onPointerUpLast(120, 160));
    ASSERT_FALSE(screen->marker().isHidden());
    // No map: one entry, the point itself.
    ASSERT_EQ(screen->marker().itemCount(), 1u);
    EXPECT_EQ(screen->marker().item(0).kind, MapMarker::pointKind);
    EXPECT_EQ(screen->balloonManager().balloon(), nullptr);
    ASSERT_TRUE(screen->onPointerDownLast(60, 60));
    ASSERT_TRUE(screen->onPointerUpLast(60, 60));
    EXPECT_TRUE(screen->marker().isHidden());
    ASSERT_TRUE(screen->onPointerDownLast(60, 60));
    ASSERT_TRUE(screen->onPointerUpLast(60, 60));
    EXPECT_FALSE(screen->marker().isHidden());
    // Taps outside the view do nothing.
    screen->marker().setHidden(true);
    EXPECT_TRUE(screen->onMapTap(-50, 5000));
    EXPECT_TRUE(screen->marker().isHidden());
}

}  // namespace mapscreenfollowtest
