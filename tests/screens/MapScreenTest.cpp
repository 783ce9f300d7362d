// The map screen over a stub map that draws a checkerboard, with the built-in skin: its
// layout in both orientations, which frames it renders, the pan strips against a full
// redraw, the reuse bound of a turned view, the error text of a throwing map, the pinch and
// gesture tables and bad input.

#include "support/PageContextFixture.h"
#include "support/NullMapScreenHost.h"
#include "TestApplication.h"

#include "gfx/Canvas.h"
#include "map/Map.h"
#include "map/MapFormatRegistry.h"
#include "map/RenderStatistics.h"
#include "map/atlas/AtlasFormats.h"
#include "os/core/Exception.h"
#include "os/io/CachedFile.h"
#include "os/io/IOExceptions.h"
#include "render/labels/PointPictures.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/MapView.h"
#include "render/view/ScaleLadder.h"
#include "nav/LaneModel.h"
#include "screens/map/InfoPanels.h"
#include "screens/map/MapCommand.h"
#include "screens/map/LanesPanel.h"
#include "screens/map/MainPage.h"
#include "screens/map/MapGauges.h"
#include "screens/map/MapOverlaySource.h"
#include "support/NullMapOverlaySource.h"
#include "screens/map/MapButtonHost.h"
#include "support/NullMapButtonServices.h"
#include "screens/map/MapControl.h"
#include "screens/map/MapControlKinds.h"
#include "screens/map/RotateRoller.h"
#include "screens/map/MapScreen.h"
#include "screens/map/MapScreenHost.h"
#include "screens/map/PinchGesture.h"
#include "screens/map/RoutePanel.h"
#include "screens/map/ServiceButtons.h"
#include "support/NeutralMap.h"
#include "support/ScreenHarness.h"
#include "support/Text.h"
#include "skin/SkinStyle.h"
#include "skin/images/CachedImage.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/SkinFixture.h"
#include "ui/Dispatcher.h"
#include "ui/controls/ControlEvent.h"
#include "ui/widgets/Label.h"
#include "os/formats/SettingsFile.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "support/MapScreenTestPeer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>
#include <numeric>
#include <set>
#include <string>

namespace mapscreentest {

constexpr uint16_t darkSquare = 0x3;
constexpr uint16_t lightSquare = 0x4;

// Squares of side cell map units, alternating two area types, over the whole plane; or a
// map that throws from every drawing call.
class CheckerboardMap : public NeutralMap {
public:
    CheckerboardMap()
        : NeutralMap(MapLocation(u"checkers.qm2", 0, nullptr))
    {
    }
    void drawPass(MapPainter& painter, OnlineDataLayer*, uint32_t) override
    {
        ++passes;
        if (throws)
            throw os::FormatException();
        if (painter.pass() != 2 || cell <= 0)
            return;
        const gfx::Rect& visible = painter.visibleRect();
        const int64_t x0 = floorDiv(visible.minX) - 1, x1 = floorDiv(visible.maxX) + 1;
        const int64_t y0 = floorDiv(visible.minY) - 1, y1 = floorDiv(visible.maxY) + 1;
        for (int64_t j = y0; j <= y1 && j - y0 < 400; ++j) {
            for (int64_t i = x0; i <= x1 && i - x0 < 400; ++i) {
                const gfx::Rect r{int32_t(i * cell), int32_t(j * cell), int32_t((i + 1) * cell), int32_t((j + 1) * cell)};
                if (!painter.isRectVisible(r))
                    continue;
                const gfx::Point square[4] = {{r.minX, r.minY}, {r.maxX, r.minY}, {r.maxX, r.maxY}, {r.minX, r.maxY}};
                painter.addArea(((i + j) & 1) ? dark : light, square, 4, r, nullptr, nullptr, 0, nullptr, false);
            }
        }
    }
    int64_t floorDiv(int32_t v) const { return v >= 0 ? v / cell : -((-int64_t(v) + cell - 1) / cell); }

    void placeAt(const gfx::Rect& rect) { setRect(rect); }

    int32_t cell = 0;
    bool throws = false;
    int passes = 0;
    uint16_t dark = darkSquare;
    uint16_t light = lightSquare;
};

// Area types of the built-in skin filled with a pattern: hatched wetland, dotted sand.
constexpr uint16_t hatchedArea = 0x4C;
constexpr uint16_t dottedArea = 0x51;

class StubSources : public render::OverlaySources {
public:
    Map* globalMap() const override { return map; }
    Map* map = nullptr;
};

class LevelListener : public MapViewListener {
public:
    void levelChanged(int32_t level, int32_t) override { lastLevel = level; }
    int32_t lastLevel = -1;
};

class RecordingHost : public NullMapScreenHost {
public:
    LevelListener store;
    void initMapData() override { ++inits; }
    void afterFirstFrame() override { ++afterFirst; }
    void onFirstFrame() override { ++firstFrames; }
    MapViewListener& positionStore() override { return store; }
    void closeMaps() override { ++closes; }
    void quitWithoutAsking() override { ++quits; }
    const render::PointPictureSource* pointPictures() override { return pictures; }
    bool routeShown() override { return route; }
    bool hasFix() override { return route; }
    bool gpsRunning() override { return route || gps; }
    MapOverlaySource* overlaySource() override { return overlay; }
    const render::PointPictureSource* pictures = nullptr;
    MapOverlaySource* overlay = nullptr;
    bool route = false;
    // The receiver runs without a route (the bottom bar then names the street or course).
    bool gps = false;
    int inits = 0, afterFirst = 0, firstFrames = 0, closes = 0, quits = 0;
};

// A leaf that takes the focus, as a balloon's buttons will.
class FocusableControl : public ui::Control {
public:
    explicit FocusableControl(ui::Control* parent)
        : ui::Control(parent, 0)
    {
    }
    bool acceptsFocus(const ui::Control* control) const override { return control == this && !isHidden(); }
};

class SkinnedApplication : public TestApplication {
public:
    ImageCache* imageCache() const override { return cache; }
    // Timers fire when the test moves the clock on.
    int32_t addTimer(uint32_t interval, os::TimerListener* listener) override { return clock.add(interval, listener); }
    void removeTimer(int32_t& id) override { clock.remove(id); }
    ImageCache* cache = nullptr;
    ManualClock clock;
};

gfx::Rect rectOf(const ui::Control* control)
{
    return control ? control->getRect() : gfx::Rect{-1, -1, -1, -1};
}

std::string text(const gfx::Rect& r)
{
    return std::to_string(r.minX) + "," + std::to_string(r.minY) + "," + std::to_string(r.maxX) + "," +
           std::to_string(r.maxY);
}

// The smallest pan in pixels that moves the view by whole map units at the view's scale:
// only such pans shift the picture exactly, so that the moved picture equals a new one.
int32_t wholeUnitStep(const MapView& view)
{
    int32_t pixels = 0, units = 0;
    view.getScale(pixels, units);
    if (pixels <= 0 || units <= 0)
        return 0;
    return pixels / std::gcd(pixels, units);
}

class MapScreenTest : public BuiltInSkinFixture {
protected:
    void SetUp() override
    {
        BuiltInSkinFixture::SetUp();
        mapPages.modal.runInApplication();
        globalMapView() = MapView();
        app.cache = &cache;
        sources.map = &map;
        render::setOverlaySources(&sources);
        Settings::instance().MapView.set(0);
        Settings::instance().MapTilt.set(0);
        Settings::instance().MapXc.set(0);
        Settings::instance().MapYc.set(0);
    }
    void TearDown() override
    {
        screen.reset();
        render::setOverlaySources(nullptr);
        BuiltInSkinFixture::TearDown();
    }

    // A shown map screen of the size at the level, centred at 0, 0.
    MapScreen& show(int32_t width, int32_t height, int32_t level)
    {
        Settings::instance().MapZoom.set(level);
        screen.reset(new MapScreen(mapPages.context(), &host));
        screen->motion().setDpi(254);
        screen->onCreate();
        screen->layout(width, height);
        screen->onShown();
        canvas.reset(new os::Canvas(os::Canvas::format32, width, height));
        return *screen;
    }
    void paint() { screen->drawMap(*canvas); }
    // Paints until the frame view has caught up with the live view.
    void settle()
    {
        for (int i = 0; i < 200; ++i) {
            paint();
            if (MapScreenTestPeer::isUpToDate(*screen) && !screen->motion().frameView().differsFrom(screen->view()))
                return;
        }
    }
    void drag(int32_t x, int32_t y, int32_t dx, int32_t dy)
    {
        ASSERT_TRUE(screen->onPointerDownLast(x, y));
        ASSERT_TRUE(screen->onPointerMoveLast(x + dx, y + dy, 1));
    }
    uint64_t differingPixels(const os::Canvas& a, const os::Canvas& b)
    {
        uint64_t count = 0;
        for (int32_t y = 0; y < a.height(); ++y)
            for (int32_t x = 0; x < a.width(); ++x)
                count += (a.pixels()[size_t(y) * size_t(a.stride() / 4) + size_t(x)] & 0xFFFFFF) !=
                         (b.pixels()[size_t(y) * size_t(b.stride() / 4) + size_t(x)] & 0xFFFFFF);
        return count;
    }
    // A full frame of the given view on a screen of its own.
    std::unique_ptr<os::Canvas> fullFrame(const MapView& view, int32_t width, int32_t height)
    {
        const MapView keep = view;
        MapScreen other(mapPages.context(), &host);
        other.motion().setDpi(254);
        other.onCreate();
        other.layout(width, height);
        other.onShown();
        globalMapView() = keep;
        other.viewChanged();
        auto out = std::make_unique<os::Canvas>(os::Canvas::format32, width, height);
        for (int i = 0; i < 50 && (i == 0 || !MapScreenTestPeer::isUpToDate(other)); ++i)
            other.drawMap(*out);
        return out;
    }

    FakeHost fakeHost;
    HostScope scope{fakeHost};
    SkinnedApplication app;
    CheckerboardMap map;
    StubSources sources;
    RecordingHost host;
    // The map screen opens its pages in the test application's modal loop.
    test_support::PageContextFixture mapPages{cache};
    std::unique_ptr<MapScreen> screen;
    std::unique_ptr<os::Canvas> canvas;
};

// The named controls of the layout, each with its rectangle ("hidden" when not shown).
std::string layoutOf(MapScreen& s)
{
    const std::pair<const char*, const ui::Control*> named[] = {
        {"zoomIn", MapScreenTestPeer::zoomInButton(s)},       {"view", MapScreenTestPeer::viewButton(s)},
        {"zoomOut", MapScreenTestPeer::zoomOutButton(s)},     {"menu", MapScreenTestPeer::menuButtonControl(s)},
        {"progress", reinterpret_cast<const ui::Control*>(MapScreenTestPeer::progressBar(s))},
        {"rotation", reinterpret_cast<const ui::Control*>(MapScreenTestPeer::rotateRoller(s))},
        {"cursor", MapScreenTestPeer::cursorButton(s)},       {"waypoint", MapScreenTestPeer::waypointButton(s)},
        {"spacerA", MapScreenTestPeer::spacerA(s)},           {"spacerB", MapScreenTestPeer::spacerB(s)},
        {"spacerC", MapScreenTestPeer::spacerC(s)},
    };
    std::string out;
    for (const auto& [name, control] : named) {
        out += name;
        out += "=";
        out += !control ? std::string("none") : control->isHidden() ? std::string("hidden") : text(rectOf(control));
        out += " ";
    }
    return out;
}

TEST_F(MapScreenTest, LayoutPlacesTheButtonsInBothOrientationsAndATurnKeepsEveryControl)
{
    MapScreen& s = show(480, 800, 12);
    // Portrait: the zoom column at the right edge below the top block (the status bar, then
    // a row as high as the manoeuvre plate, 96, that the plate's holder keeps even while the
    // plate is hidden) and half the speed gauge's height, the menu button at the bottom
    // left; the status bar with its clock runs across the top, and without a route the
    // gauges, bars and panels take no room. The road-event button above the
    // zoom column measures its picture's body, without the marker border.
    EXPECT_EQ(text(rectOf(MapScreenTestPeer::statusBar(s))), "0,0,480,58");
    EXPECT_FALSE(MapScreenTestPeer::statusClock(s)->isHidden());
    EXPECT_EQ(MapScreenTestPeer::statusClock(s)->getRect().maxX, 480);
    for (const ui::Control* overlay : {static_cast<const ui::Control*>(MapScreenTestPeer::timeLeftGauge(s)),
                                       static_cast<const ui::Control*>(MapScreenTestPeer::topInfoBar(s)),
                                       static_cast<const ui::Control*>(MapScreenTestPeer::bottomInfoBar(s)),
                                       static_cast<const ui::Control*>(MapScreenTestPeer::speedGauge(s)),
                                       static_cast<const ui::Control*>(MapScreenTestPeer::lanesPanel(s)),
                                       static_cast<const ui::Control*>(MapScreenTestPeer::manoeuvrePanel(s)),
                                       static_cast<const ui::Control*>(MapScreenTestPeer::warningSign(s))})
        EXPECT_TRUE(overlay->isHidden());
    EXPECT_EQ(layoutOf(s), "zoomIn=424,236,480,292 view=424,292,480,348 zoomOut=424,348,480,404 menu=0,744,56,800 progress=hidden rotation=hidden cursor=hidden waypoint=hidden spacerA=none spacerB=none spacerC=none ");
    // The map's progress bar and the rotation strip, once shown, take their places; the
    // progress bar pushes the zoom column down by its height.
    s.showProgress(u"Loading", u"ignored", nullptr);
    MapScreenTestPeer::setRotateRollerShown(s, true);
    EXPECT_EQ(layoutOf(s), "zoomIn=424,260,480,316 view=424,316,480,372 zoomOut=424,372,480,428 menu=0,744,56,800 progress=0,58,480,82 rotation=168,752,368,800 cursor=hidden waypoint=hidden spacerA=none spacerB=none spacerC=none ");
    s.hideProgress();
    MapScreenTestPeer::setRotateRollerShown(s, false);
    const os::Vector<ui::Control*> controls = MapScreenTestPeer::longLivedControls(s);
    ui::Control* firstPanel = MapScreenTestPeer::rootPanel(s);

    s.layout(800, 480);
    // Landscape: the right-hand column shares its height among the zoom buttons; the
    // spacer under the auto-position button grows by the progress bar's height.
    EXPECT_EQ(layoutOf(s), "zoomIn=744,216,800,286 view=744,286,800,355 zoomOut=744,355,800,424 menu=0,424,56,480 progress=hidden rotation=hidden cursor=hidden waypoint=hidden spacerA=768,0,768,58 spacerB=0,0,0,58 spacerC=0,424,0,480 ");
    s.showProgress(u"Loading", u"ignored", nullptr);
    MapScreenTestPeer::setRotateRollerShown(s, true);
    EXPECT_EQ(layoutOf(s), "zoomIn=744,216,800,286 view=744,286,800,355 zoomOut=744,355,800,424 menu=0,424,56,480 progress=0,58,800,82 rotation=328,432,528,480 cursor=hidden waypoint=hidden spacerA=768,0,768,58 spacerB=0,0,0,82 spacerC=0,424,0,480 ");
    s.hideProgress();
    MapScreenTestPeer::setRotateRollerShown(s, false);
    EXPECT_NE(MapScreenTestPeer::rootPanel(s), firstPanel);
    // Every long-lived control is the same object, now inside the new tree.
    ASSERT_EQ(MapScreenTestPeer::longLivedControls(s).size(), controls.size());
    for (uint32_t i = 0; i < controls.size(); ++i) {
        EXPECT_EQ(MapScreenTestPeer::longLivedControls(s)[i], controls[i]);
        EXPECT_TRUE(controls[i]->isDescendantOf(MapScreenTestPeer::rootPanel(s))) << i;
    }
    s.layout(480, 800);
    EXPECT_EQ(text(rectOf(MapScreenTestPeer::zoomInButton(s))), "424,236,480,292");
    paint();
    EXPECT_EQ(MapScreenTestPeer::mapCanvas(s)->width(), 480);
}

// A route being driven: its figures, the next turn, its street and three lanes ahead.
class DrivenRoute : public NullMapOverlaySource {
public:
    DrivenRoute()
    {
        lanes.reset();
        lanes.addConnection(0, 910, -90);
        lanes.addConnection(1, 1000, 0);
        lanes.addConnection(2, 1000, 0);
        lanes.addConnection(2, 1090, 90);
        lanes.markOnRoute(1000);
        lanes.computeLanes(false);
    }
    bool hasActiveRoute() override { return true; }
    uint32_t timeToDestination() override { return 3600; }
    uint32_t distanceToDestination() override { return 12345; }
    uint32_t distanceToManeuver() override { return 230; }
    bool maneuverItem(uint32_t index, ManeuverItem& item) override
    {
        if (index > 0)
            return false;
        item = ManeuverItem();
        item.routePoint = true;
        item.remainingDistance = 0;
        return true;
    }
    os::String nextManeuverStreet() override { return u"Elm Street"; }
    os::String nextPointName() override { return u"Finish"; }
    const LaneModel* laneGuidance() override { return &lanes; }
    LaneModel lanes;
};

// The scale sits above the menu button's room, and never under the bottom info bar: in
// portrait that bar runs across the screen above the menu button's row, with a route over
// the route gauges and without one (the street the car is on) right over the menu button.
TEST_F(MapScreenTest, TheScaleStandsClearOfTheMenuButtonAndTheBottomInfoBar)
{
    DrivenRoute route;
    host.overlay = &route;
    Settings::instance().LockOnRoad.set(1);
    const struct {
        int32_t width;
        int32_t height;
        bool route;
        bool gps;
    } cases[] = {{480, 800, true, true},  {480, 800, false, true}, {480, 800, false, false},
                 {800, 480, true, true},  {800, 480, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.route ? " route" : "") +
                     (c.gps ? " gps" : ""));
        host.route = c.route;
        host.gps = c.gps;
        MapScreen& s = show(c.width, c.height, 12);
        s.refresh();
        ASSERT_TRUE(MapScreenTestPeer::scaleRuler(s));
        ASSERT_FALSE(MapScreenTestPeer::scaleRuler(s)->isHidden());
        const gfx::Rect scale = MapScreenTestPeer::scaleRuler(s)->getRect();
        ASSERT_LT(scale.minY, scale.maxY);
        EXPECT_LE(scale.maxY, MapScreenTestPeer::menuButtonControl(s)->getRect().minY);
        ASSERT_EQ(MapScreenTestPeer::bottomInfoBar(s)->isHidden(), !c.gps);
        if (c.gps) {
            const gfx::Rect bar = MapScreenTestPeer::bottomInfoBar(s)->getRect();
            const bool apart = scale.maxX <= bar.minX || bar.maxX <= scale.minX || scale.maxY <= bar.minY ||
                               bar.maxY <= scale.minY;
            EXPECT_TRUE(apart) << text(scale) << " " << text(bar);
        }
        screen.reset();
    }
    Settings::instance().LockOnRoad.set(Settings::instance().LockOnRoad.defaultValue());
}

TEST_F(MapScreenTest, WithARouteEachOverlayShowsAndPaintsOnTheMapAsItDoesAlone)
{
    DrivenRoute route;
    host.overlay = &route;
    host.route = true;
    MapScreen& s = show(480, 800, 12);
    s.refresh();
    const std::vector<std::pair<std::string, ui::Control*>> overlays = {
        {"time left", MapScreenTestPeer::timeLeftGauge(s)},
        {"distance", MapScreenTestPeer::distanceGauge(s)},
        {"arrival", MapScreenTestPeer::arrivalGauge(s)},
        {"top bar", MapScreenTestPeer::topInfoBar(s)},
        {"bottom bar", MapScreenTestPeer::bottomInfoBar(s)},
        {"speed", MapScreenTestPeer::speedGauge(s)},
        {"manoeuvre", MapScreenTestPeer::manoeuvrePanel(s)},
        {"lanes", MapScreenTestPeer::lanesPanel(s)},
        {"status bar", MapScreenTestPeer::statusBar(s)},
        {"route strip", MapScreenTestPeer::routePanel(s)},
    };
        for (const auto& [name, control] : overlays) {
        ASSERT_TRUE(control) << name;
        EXPECT_FALSE(control->isHidden()) << name;
        const gfx::Rect r = control->getRect();
        EXPECT_LT(r.minX, r.maxX) << name;
        EXPECT_LT(r.minY, r.maxY) << name;
        EXPECT_TRUE(r.minX >= 0 && r.minY >= 0 && r.maxX <= 480 && r.maxY <= 800) << name << " " << text(r);
    }
    EXPECT_EQ(MapScreenTestPeer::lanesPanel(s)->laneImages().size(), 3u);
    EXPECT_FALSE(MapScreenTestPeer::lanesPanel(s)->needsLayout());
    // The whole screen, then each overlay hidden from the tree and drawn alone on top: its
    // rectangle is the same either way.
    auto frame = [&](os::Canvas& out) {
        s.drawMap(out);
        s.paint(out);
    };
    os::Canvas whole(os::Canvas::format32, 480, 800);
    frame(whole);
    for (const auto& [name, control] : overlays) {
        os::Canvas alone(os::Canvas::format32, 480, 800);
        control->ui::Control::setHidden(true);
        frame(alone);
        control->ui::Control::setHidden(false);
        ui::Control::paintChild(control, alone);
        const gfx::Rect r = control->getRect();
        uint64_t differing = 0;
        for (int32_t y = std::max(r.minY, 0); y < std::min(r.maxY, 800); ++y)
            for (int32_t x = std::max(r.minX, 0); x < std::min(r.maxX, 480); ++x)
                differing += whole.bitmap().pixelRGB(x, y) != alone.bitmap().pixelRGB(x, y);
        EXPECT_EQ(differing, 0u) << name << " " << text(r);
    }
    // Turned to 800 x 480 the three gauges fit under the speed gauge; on a lower screen
    // they do not fit above the menu button's room at their least height: the arrival gauge
    // gives way, and nothing reaches under the button.
    s.layout(800, 480);
    s.refresh();
    EXPECT_FALSE(MapScreenTestPeer::arrivalGauge(s)->isHidden());
    EXPECT_LE(MapScreenTestPeer::arrivalGauge(s)->getRect().maxY,
              MapScreenTestPeer::menuButtonControl(s)->getRect().minY);
    s.layout(800, 440);
    s.refresh();
    EXPECT_FALSE(MapScreenTestPeer::timeLeftGauge(s)->isHidden());
    EXPECT_FALSE(MapScreenTestPeer::distanceGauge(s)->isHidden());
    EXPECT_TRUE(MapScreenTestPeer::arrivalGauge(s)->isHidden());
    const gfx::Rect menu = MapScreenTestPeer::menuButtonControl(s)->getRect();
    // The status bar is made anew by each layout; the other overlays outlive it.
    const std::vector<std::pair<std::string, ui::Control*>> turned = {
        {"time left", MapScreenTestPeer::timeLeftGauge(s)},
        {"distance", MapScreenTestPeer::distanceGauge(s)},
        {"top bar", MapScreenTestPeer::topInfoBar(s)},
        {"speed", MapScreenTestPeer::speedGauge(s)},
        {"manoeuvre", MapScreenTestPeer::manoeuvrePanel(s)},
        {"status bar", MapScreenTestPeer::statusBar(s)},
    };
    for (const auto& [name, control] : turned) {
        if (control->isHidden())
            continue;
        const gfx::Rect r = control->getRect();
        EXPECT_TRUE(r.maxX <= menu.minX || r.minX >= menu.maxX || r.maxY <= menu.minY || r.minY >= menu.maxY)
            << name << " " << text(r) << " under the menu button " << text(menu);
    }
    // Back in portrait all three return.
    s.layout(480, 800);
    s.refresh();
    EXPECT_FALSE(MapScreenTestPeer::arrivalGauge(s)->isHidden());
}

TEST_F(MapScreenTest, TheOneSecondTickRunsWhileItHasUsersAndNoTimerOutlivesTheClose)
{
    MapScreen& s = show(240, 320, 12);
    // The shown clock keeps the tick; switched off on the map buttons page it lets go.
    EXPECT_EQ(MapScreenTestPeer::tickUsers(s), 1);
    EXPECT_GE(MapScreenTestPeer::tickTimer(s), 0);
    Settings::instance().MapButtonOpt_Clock.set(false);
    s.refresh();
    EXPECT_TRUE(MapScreenTestPeer::statusClock(s)->isHidden());
    EXPECT_EQ(MapScreenTestPeer::tickUsers(s), 0);
    EXPECT_LT(MapScreenTestPeer::tickTimer(s), 0);
    // Removing a user that is not there changes nothing.
    MapScreenTestPeer::removeTickUser(s);
    EXPECT_EQ(MapScreenTestPeer::tickUsers(s), 0);
    EXPECT_LT(MapScreenTestPeer::tickTimer(s), 0);
    MapScreenTestPeer::addTickUser(s);
    const int32_t timer = MapScreenTestPeer::tickTimer(s);
    ASSERT_TRUE(app.clock.contains(timer));
    EXPECT_EQ(app.clock.intervalOf(timer), 1000u);
    // A second user shares the running timer.
    MapScreenTestPeer::addTickUser(s);
    EXPECT_EQ(MapScreenTestPeer::tickTimer(s), timer);
    EXPECT_EQ(MapScreenTestPeer::tickUsers(s), 2);
    const size_t before = app.clock.firings.size();
    app.clock.advance(3000);
    size_t ticks = 0;
    for (size_t i = before; i < app.clock.firings.size(); ++i)
        ticks += app.clock.firings[i].id == timer;
    EXPECT_EQ(ticks, 3u);
    MapScreenTestPeer::removeTickUser(s);
    EXPECT_TRUE(app.clock.contains(timer));
    MapScreenTestPeer::removeTickUser(s);
    EXPECT_FALSE(app.clock.contains(timer));
    EXPECT_LT(MapScreenTestPeer::tickTimer(s), 0);
    EXPECT_EQ(MapScreenTestPeer::tickUsers(s), 0);
    // A close removes a running tick.
    MapScreenTestPeer::addTickUser(s);
    const int32_t again = MapScreenTestPeer::tickTimer(s);
    ASSERT_TRUE(app.clock.contains(again));
    s.onClose();
    EXPECT_FALSE(app.clock.contains(again));
    EXPECT_LT(MapScreenTestPeer::tickTimer(s), 0);
}

TEST_F(MapScreenTest, TheButtonsHideAfterTheirTimeAndATouchBringsThemBack)
{
    Settings& settings = Settings::instance();
    settings.HideButtonsTime.set(5);
    settings.HideMenuTime.set(10);
    MapScreen& s = show(480, 800, 12);
    // A release on the map starts both auto-hide timers with the settings' seconds.
    s.onPointerDownFirst(200, 300);
    s.onPointerUpFirst(200, 300);
    ASSERT_TRUE(app.clock.contains(MapScreenTestPeer::hideButtonsTimer(s)));
    EXPECT_EQ(app.clock.intervalOf(MapScreenTestPeer::hideButtonsTimer(s)), 5000u);
    ASSERT_TRUE(app.clock.contains(MapScreenTestPeer::contextActionsTimer(s)));
    EXPECT_EQ(app.clock.intervalOf(MapScreenTestPeer::contextActionsTimer(s)), 10000u);
    app.clock.advance(5000);
    EXPECT_TRUE(MapScreenTestPeer::buttonsHidden(s));
    for (const ui::Control* button : {static_cast<const ui::Control*>(MapScreenTestPeer::zoomInButton(s)),
                                      static_cast<const ui::Control*>(MapScreenTestPeer::zoomOutButton(s)),
                                      static_cast<const ui::Control*>(MapScreenTestPeer::viewButton(s)),
                                      static_cast<const ui::Control*>(MapScreenTestPeer::menuButtonControl(s))})
        EXPECT_TRUE(button->isHidden());
    EXPECT_FALSE(app.clock.contains(MapScreenTestPeer::hideButtonsTimer(s)));
    EXPECT_FALSE(app.clock.contains(MapScreenTestPeer::contextActionsTimer(s)));
    // The next touch shows them at once; the buttons stay while the finger is down.
    s.onPointerDownFirst(200, 300);
    EXPECT_FALSE(MapScreenTestPeer::buttonsHidden(s));
    EXPECT_FALSE(MapScreenTestPeer::zoomInButton(s)->isHidden());
    EXPECT_FALSE(app.clock.contains(MapScreenTestPeer::hideButtonsTimer(s)));
    // With HideButtonsTime 0 they never hide; the close leaves no timer behind.
    settings.HideButtonsTime.set(0);
    s.onPointerUpFirst(200, 300);
    EXPECT_LT(MapScreenTestPeer::hideButtonsTimer(s), 0);
    EXPECT_TRUE(app.clock.contains(MapScreenTestPeer::contextActionsTimer(s)));
    s.onClose();
    EXPECT_LT(MapScreenTestPeer::contextActionsTimer(s), 0);
    EXPECT_LT(MapScreenTestPeer::hideButtonsTimer(s), 0);
    settings.HideMenuTime.set(10);
}

// The application's demo drive starts only with a route.
class RouteHost : public RecordingHost {
public:
    bool routeShown() override { return route; }
    bool startRouteDemo() override { return route; }
    bool endRouteDemo() override
    {
        ++ends;
        return true;
    }
    bool route = false;
    int ends = 0;
};

TEST_F(MapScreenTest, ProgressGoesToTheMapsBarAndTheRouteDemoFollowsItsMessages)
{
    MapScreen& s = show(480, 800, 12);
    MapProgressBar* bar = MapScreenTestPeer::progressBar(s);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isHidden());
    s.showProgress(u"Indexing", u"not shown", nullptr);
    EXPECT_FALSE(MapScreenTestPeer::isNotOnTop(s));
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->text(), os::String(u"Indexing"));
    const struct {
        int32_t value;
        int32_t shown;
    } values[] = {{40, 40}, {150, 100}, {-3, 0}};
    for (const auto& v : values) {
        s.setProgressValue(v.value, nullptr);
        EXPECT_EQ(bar->value(), v.shown) << v.value;
    }
    s.setProgressText(u"Half way");
    EXPECT_EQ(bar->text(), os::String(u"Half way"));
    paint();
    s.hideProgress();
    EXPECT_TRUE(bar->isHidden());

    // Message 20 starts the demo only with a route; a fault (21) and the end of the route
    // (22) both end a running one.
    EXPECT_TRUE(s.onMapMessage(20, 0));
    EXPECT_FALSE(s.isRouteDemoRunning());
    RouteHost routeHost;
    MapScreen withRoute(mapPages.context(), &routeHost);
    withRoute.onCreate();
    withRoute.layout(480, 800);
    withRoute.onMapMessage(22, 0);
    EXPECT_FALSE(withRoute.isRouteDemoRunning());
    routeHost.route = true;
    for (int32_t end : {21, 22}) {
        withRoute.onMapMessage(20, 0);
        EXPECT_TRUE(withRoute.isRouteDemoRunning());
        EXPECT_TRUE(withRoute.onMapMessage(end, 0));
        EXPECT_FALSE(withRoute.isRouteDemoRunning()) << end;
    }
    // Each end went to the application's drive; a second stop finds nothing running.
    EXPECT_EQ(routeHost.ends, 2);
    EXPECT_FALSE(withRoute.stopRouteDemo());
    EXPECT_EQ(routeHost.ends, 2);
    EXPECT_FALSE(withRoute.onMapMessage(7, 0));
    // The top window's messages: 23 and 49 are the map's; 43 refreshes and goes on to the
    // screen's own handler; others are the screen's.
    MapScreenTestPeer::hideButtons(s);
    EXPECT_TRUE(MapScreenTestPeer::zoomInButton(s)->isHidden());
    EXPECT_TRUE(s.onMessage(23, 0));
    EXPECT_TRUE(s.onMessage(49, 0));
    EXPECT_FALSE(s.onMessage(43, 0));
    EXPECT_TRUE(s.onMessage(55, 0));
    EXPECT_FALSE(s.onMessage(12345, 0));
    MapScreenTestPeer::showButtons(s);
    EXPECT_FALSE(MapScreenTestPeer::zoomInButton(s)->isHidden());
}

TEST_F(MapScreenTest, MessageMinusFourEndsTheApplicationWithoutClosingTheMapScreen)
{
    MapScreen& s = show(480, 800, 12);
    EXPECT_TRUE(s.onMessage(MapScreen::quitMessage, 7));
    EXPECT_EQ(host.quits, 1);
    EXPECT_FALSE(s.isClosed()) << "the application ends it, not the screen's own close";
    MapScreen hostless(mapPages.context(), nullptr);
    hostless.onCreate();
    EXPECT_TRUE(hostless.onMessage(MapScreen::quitMessage, 0));
    EXPECT_FALSE(hostless.isClosed());
}

TEST_F(MapScreenTest, PageMessagesRunTheirPageAboveTheMapAndBuildNothingWhileItIsCovered)
{
    // Covered (not the top window): each page is built and destroyed unshown.
    MapScreen& s = show(480, 800, 12);
    for (int32_t message = MainPage::routePageMessage; message <= MainPage::weatherMessage; ++message) {
        EXPECT_TRUE(s.onMessage(message, Command::ShowMap)) << message;
        EXPECT_EQ(app.dispatcher().windowCount(), 0u) << message;
    }
    EXPECT_FALSE(s.onMessage(20, 0)) << "the route demo's messages are not pages";

    // The top window: messages reach it as the application passes them on; each page runs
    // modally above the map and a Back closes it again.
    struct Seen {
        int32_t page;
        uint32_t windows;
    };
    std::vector<Seen> seen;
    auto backKey = [&] { static_cast<os::HostEventListener&>(app.dispatcher()).backKeyPress(); };
    int32_t next = MainPage::dashboardMessage;
    app.onMessageHook = [&](int32_t id, uintptr_t payload) -> int32_t {
        if (id == 1000) {
            auto* page = dynamic_cast<MainPage*>(app.topWindow());
            seen.push_back({page ? page->pageIndex() : -1, app.dispatcher().windowCount()});
            backKey();
            app.postMessage(1001, 0);
            return 1;
        }
        if (id == 1001) {
            if (next <= MainPage::weatherMessage) {
                app.postMessage(next++, 0);
                app.postMessage(1000, 0);
            } else {
                screen->close(0);
            }
            return 1;
        }
        Window* top = app.topWindow();
        return top && top->onMessage(id, payload) ? 1 : 0;
    };
    screen.reset(new MapScreen(mapPages.context(), &host));
    app.postMessage(1001, 0);
    app.runModal(screen.get());
    ASSERT_EQ(seen.size(), 3u);
    const int32_t pages[] = {MainPageState::dashboardPage, MainPageState::satellitesPage, MainPageState::weatherPage};
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].page, pages[i]) << i;
        EXPECT_EQ(seen[i].windows, 2u) << i;
    }
}

// What the update button reads: products with updates found, an update waiting.
class UpdateStates : public NullMapButtonServices {
public:
    int64_t products = 0;
    bool waiting = false;
    bool updateWaitingToInstall() override { return waiting; }
    int64_t productsWithUpdates() override { return products; }
};

// The text of the first label at or below the control; "-" for none.
std::string labelText(const ui::Control* control)
{
    if (!control)
        return "-";
    if (auto* label = dynamic_cast<const ui::Label*>(control))
        return utf8(label->text());
    for (uint32_t i = 0; i < control->childCount(); ++i) {
        const std::string found = labelText(control->child(i));
        if (found != "-")
            return found;
    }
    return "-";
}

TEST_F(MapScreenTest, UpdateMessagesShowTheirHintAtAShownUpdateButtonOnly)
{
    UpdateStates states;
    struct Case {
        int64_t products;
        bool waiting;
        bool foundStateShown;
        int32_t message;
        const char* hint;
    } cases[] = {
        // Nothing to do: the button is hidden by default and says nothing.
        {0, false, true, 43, "-"},
        {2, false, true, 43, "Updates available"},
        {0, true, true, 44, "Ready to install"},
        // The user hid the "Update available" state.
        {2, false, false, 43, "-"},
    };
    std::vector<std::string> hints;
    UpdateButton* update = nullptr;
    app.onMessageHook = [&](int32_t id, uintptr_t payload) -> int32_t {
        if (id == 1000) {
            for (const MapControl* control : MapScreenTestPeer::mapControls(*screen))
                if (auto* found = dynamic_cast<UpdateButton*>(const_cast<MapControl*>(control)))
                    update = found;
            for (const Case& c : cases) {
                states.products = c.products;
                states.waiting = c.waiting;
                MapControlKind::setStateEnabled(Settings::instance(), *MapControlKind::find(UpdateButton::kind), c.foundStateShown, 5);
                screen->hideBalloon();
                screen->onMessage(c.message, 0);
                hints.push_back(labelText(screen->balloon()));
            }
            screen->close(0);
            return 1;
        }
        Window* top = app.topWindow();
        return top && top->onMessage(id, payload) ? 1 : 0;
    };
    screen.reset(new MapScreen(mapPages.context(), &host));
    screen->setButtonServices(&states);
    app.postMessage(1000, 0);
    app.runModal(screen.get());
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(hints, (std::vector<std::string>{"-", "Updates available", "Ready to install", "-"}));
}

// The traffic-jams layer as the jams button reads it.
class JamsLayerStates : public NullMapButtonServices {
public:
    bool layer = true;
    bool dataLayerStatus(uint32_t kind, int32_t& status, int32_t& level) override
    {
        status = 5;
        level = 0;
        return layer && kind == 1;
    }
    bool dataLayerTexts(uint32_t kind, os::String& status, os::String& detail) override
    {
        status = u"Up to date";
        detail = detailText;
        return layer && kind == 1;
    }
    os::String detailText;
};

// All label texts at or below the control, in tree order.
void labelTexts(const ui::Control* control, std::vector<std::string>& out)
{
    if (!control)
        return;
    if (auto* label = dynamic_cast<const ui::Label*>(control))
        out.push_back(utf8(label->text()));
    for (uint32_t i = 0; i < control->childCount(); ++i)
        labelTexts(control->child(i), out);
}

TEST_F(MapScreenTest, JamsMessagesShowTheLayersTextsOrTheTooOftenHintAtAShownJamsButton)
{
    JamsLayerStates states;
    struct Case {
        bool layer;
        bool upToDateShown;
        const char16_t* detail;
        int32_t message;
        uintptr_t value;
        std::vector<std::string> shown;
    } cases[] = {
        // Without a detail the title alone is a hint; with one both go to a balloon.
        {true, true, u"", 32, 0, {"Up to date"}},
        {true, true, u"Updated 5 minutes ago", 32, 0, {"Up to date", "Updated 5 minutes ago"}},
        {true, true, u"Updated 5 minutes ago", 23, 1, {"Up to date", "Updated 5 minutes ago"}},
        // Message 23 shows the texts only with value 1.
        {true, true, u"", 23, 0, {}},
        {true, true, u"", 33, 0, {"You can't send info to server too often."}},
        // No layer, or the button hidden in its state: nothing.
        {false, true, u"", 32, 0, {}},
        {true, false, u"", 32, 0, {}},
        {true, false, u"", 33, 0, {}},
    };
    std::vector<std::vector<std::string>> shown;
    app.onMessageHook = [&](int32_t id, uintptr_t payload) -> int32_t {
        if (id == 1000) {
            for (const Case& c : cases) {
                states.layer = c.layer;
                states.detailText = c.detail;
                MapControlKind::setStateEnabled(Settings::instance(), *MapControlKind::find(JamsButton::kind), c.upToDateShown, 3);
                screen->refresh();
                screen->hideBalloon();
                EXPECT_TRUE(screen->onMessage(c.message, c.value));
                std::vector<std::string> texts;
                labelTexts(screen->balloon(), texts);
                shown.push_back(texts);
            }
            screen->close(0);
            return 1;
        }
        Window* top = app.topWindow();
        return top && top->onMessage(id, payload) ? 1 : 0;
    };
    screen.reset(new MapScreen(mapPages.context(), &host));
    screen->setButtonServices(&states);
    app.postMessage(1000, 0);
    app.runModal(screen.get());
    ASSERT_EQ(shown.size(), std::size(cases));
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], cases[i].shown) << i;
}

TEST_F(MapScreenTest, TheFocusSurvivesATurnOnAControlThatOutlivesTheTreeAndEnsureFocusKeepsIt)
{
    MapScreen& s = show(480, 800, 12);
    // Map controls never take the focus: with nothing focusable the default finds none.
    EXPECT_EQ(MapScreenTestPeer::ensureFocus(s), nullptr);
    EXPECT_EQ(s.focusedControl(), nullptr);

    auto* kept = new FocusableControl(nullptr);
    ui::Control::addChild(MapScreenTestPeer::balloonLayer(s), kept);
    ASSERT_TRUE(s.setFocus(kept));
    EXPECT_EQ(MapScreenTestPeer::ensureFocus(s), kept);
    s.refresh();
    EXPECT_EQ(s.focusedControl(), kept);
    s.layout(800, 480);
    EXPECT_EQ(s.focusedControl(), kept) << "given back after the new tree replaced the old";
    EXPECT_TRUE(kept->isFocused());
    s.layout(480, 800);
    EXPECT_EQ(s.focusedControl(), kept);

    // A focused control of the old tree goes with it: nothing may point at it afterwards.
    auto* passing = new FocusableControl(nullptr);
    ui::Control::addChild(MapScreenTestPeer::rootPanel(s), passing);
    ASSERT_TRUE(s.setFocus(passing));
    s.layout(800, 480);
    EXPECT_EQ(s.focusedControl(), nullptr);
    EXPECT_EQ(MapScreenTestPeer::ensureFocus(s), nullptr);
}

TEST(RotateRollerTest, TheRollerScrollsWithTheAngleAndAWholeTurnIsTheSamePicture)
{
    // The roller's shift: the angle's share of its width in whole pixels.
    const struct {
        uint32_t angle;
        int32_t width;
        int32_t shift;
    } shifts[] = {{0, 48, 0}, {90, 48, 12}, {180, 48, 24}, {359, 48, 47}, {360, 48, 0}, {720, 48, 0},
                  {45, 100, 12}, {10, 0, 0}, {0xFFFFFFFFu, 48, 34}};
    for (const auto& c : shifts)
        EXPECT_EQ(RotateRoller::rollerShift(c.angle, c.width), c.shift) << c.angle << " " << c.width;
}

TEST_F(MapScreenTest, TheRotationStripPaintsTheRollerAtTheMapsAngle)
{
    MapScreen& s = show(480, 800, 12);
    RotateRoller* panel = MapScreenTestPeer::rotateRoller(s);
    ASSERT_NE(panel, nullptr);
    MapScreenTestPeer::setRotateRollerShown(s, true);
    const gfx::Rect r = panel->getRect();
    ASSERT_GT(r.maxX - r.minX, 0);
    gfx::Rect content = r;
    panel->box().applyPadding(content, 0);
    ImageRef roller = cache.get(namedImage(NamedImage::mb_rotate_roller));
    ASSERT_TRUE(roller);
    const int32_t w = roller->canvas.width();
    ASSERT_EQ(content.maxX - content.minX, w);
    auto picture = [&](uint32_t angle) {
        panel->angle = angle;
        auto out = std::make_unique<os::Canvas>(os::Canvas::format32, 480, 800);
        out->bitmap().fillRect(gfx::Rect{0, 0, 480, 800}, 0xFF000000);
        panel->paint(*out);
        return out;
    };
    // The frame is open over the roller but for its needle at the centre: at an angle each
    // other column of the strip is the column of the unturned strip the angle's share of
    // the width to its left, wrapped.
    const int32_t needle = (r.minX + r.maxX) / 2 - content.minX;
    const std::unique_ptr<os::Canvas> north = picture(0);
    for (uint32_t angle : {90u, 200u, 359u}) {
        const std::unique_ptr<os::Canvas> turned = picture(angle);
        const int32_t shift = RotateRoller::rollerShift(angle, w);
        uint64_t differing = 0, moved = 0;
        for (int32_t y = content.minY + 2; y < content.maxY - 2; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const int32_t source = (x - shift + w) % w;
                if (std::abs(x - needle) <= 3 || std::abs(source - needle) <= 3)
                    continue;
                const uint32_t expected = north->bitmap().pixelRGB(content.minX + source, y);
                differing += turned->bitmap().pixelRGB(content.minX + x, y) != expected;
                moved += turned->bitmap().pixelRGB(content.minX + x, y) != north->bitmap().pixelRGB(content.minX + x, y);
            }
        EXPECT_EQ(differing, 0u) << angle;
        EXPECT_GT(moved, 0u) << angle;
    }
    // A whole turn is the same picture.
    const std::unique_ptr<os::Canvas> whole = picture(360);
    EXPECT_EQ(differingPixels(*whole, *north), 0u);
    // Nothing is drawn outside the panel.
    panel->angle = 200;
    os::Canvas out(os::Canvas::format32, 480, 800);
    out.bitmap().fillRect(gfx::Rect{0, 0, 480, 800}, 0xFF000000);
    panel->paint(out);
    for (int32_t y = 0; y < 800; y += 7)
        for (int32_t x = 0; x < 480; x += 3)
            if (x < r.minX || x >= r.maxX || y < r.minY || y >= r.maxY) {
                ASSERT_EQ(out.bitmap().pixelRGB(x, y) & 0xFFFFFF, 0u) << x << "," << y;
            }
}

TEST_F(MapScreenTest, AManualMoveBrowsesForTheFollowTimeAndAManualZoomPausesTheAutoZoom)
{
    Settings& settings = Settings::instance();
    settings.FollowObjectTime.set(5);
    settings.KeepVisible.set(true);
    settings.AutoZoom.set(true);
    MapScreen& s = show(240, 320, 12);
    settle();
    EXPECT_LT(s.motion().browseTimer(), 0);
    // A drag stops the following and starts the browse timer.
    drag(120, 160, 40, 0);
    settle();
    EXPECT_FALSE(settings.KeepVisible.get());
    EXPECT_TRUE(s.motion().browsePending());
    const int32_t browse = s.motion().browseTimer();
    ASSERT_TRUE(app.clock.contains(browse));
    EXPECT_EQ(app.clock.intervalOf(browse), 5000u);
    app.clock.advance(4990);
    EXPECT_FALSE(settings.KeepVisible.get());
    app.clock.advance(10);
    EXPECT_TRUE(settings.KeepVisible.get());
    EXPECT_FALSE(app.clock.contains(browse));
    EXPECT_LT(s.motion().browseTimer(), 0);

    // A zoom step pauses the automatic zoom for the follow time, and browses.
    ui::ControlNotification click(MapControl::clickedNotification, MapScreenTestPeer::zoomOutButton(s));
    settings.KeepVisible.set(false);
    s.onNotify(MapScreenTestPeer::zoomOutButton(s), click);
    EXPECT_TRUE(s.motion().browseFlag());
    const int32_t flag = s.motion().browseFlagTimer();
    ASSERT_TRUE(app.clock.contains(flag));
    EXPECT_EQ(app.clock.intervalOf(flag), 5000u);
    EXPECT_TRUE(app.clock.contains(s.motion().browseTimer()));
    app.clock.advance(5000);
    EXPECT_FALSE(s.motion().browseFlag());
    EXPECT_FALSE(app.clock.contains(flag));

    // With a follow time of 0 no timer runs: the map stays browsing.
    settings.FollowObjectTime.set(0);
    EXPECT_TRUE(settings.KeepVisible.get());
    settings.KeepVisible.set(false);
    s.zoomIn();
    EXPECT_TRUE(s.motion().browseFlag());
    EXPECT_LT(s.motion().browseFlagTimer(), 0);
    EXPECT_LT(s.motion().browseTimer(), 0);
    app.clock.advance(60000);
    EXPECT_TRUE(s.motion().browseFlag());

    // A close leaves no timer of the map screen running.
    settings.FollowObjectTime.set(5);
    settings.KeepVisible.set(false);
    s.zoomOut();
    MapScreenTestPeer::addTickUser(s);
    ASSERT_GE(s.motion().browseFlagTimer(), 0);
    ASSERT_GE(s.motion().browseTimer(), 0);
    s.onClose();
    EXPECT_LT(s.motion().browseFlagTimer(), 0);
    EXPECT_LT(s.motion().browseTimer(), 0);
    EXPECT_LT(MapScreenTestPeer::tickTimer(s), 0);
    EXPECT_EQ(app.clock.count(), 0u);
    settings.KeepVisible.set(true);
}

TEST_F(MapScreenTest, AnUnchangedViewRendersNothingAndTheFirstFrameNotifiesOnce)
{
    map.cell = 4096;
    MapScreen& s = show(240, 320, 12);
    settle();
    const uint32_t frames = s.framesRendered();
    const int passes = map.passes;
    for (int i = 0; i < 5; ++i)
        paint();
    EXPECT_EQ(s.framesRendered(), frames);
    EXPECT_EQ(map.passes, passes);
    EXPECT_EQ(MapScreenTestPeer::firstFrameNotices(s), 1u);
    EXPECT_EQ(host.firstFrames, 1);
    EXPECT_EQ(host.inits, 1);
    // A new map set redraws once.
    s.invalidateMap();
    paint();
    EXPECT_EQ(s.framesRendered(), frames + 1);
}

TEST_F(MapScreenTest, AFrameWhileTheFingerMovesIsQuickAndTheNextOneCompletesIt)
{
    MapScreen& s = show(240, 320, 12);
    map.cell = 1 << 12;
    s.invalidateMap();
    settle();
    ASSERT_TRUE(MapScreenTestPeer::frameComplete(s));
    const int32_t counted = RenderStatistics::mapRenderings.load();
    const uint32_t frames = s.framesRendered();
    // The moving frame leaves out the labels and the later stages: it counts as incomplete,
    // so the next paint draws the whole frame although the finger stays.
    drag(120, 160, 30, 0);
    paint();
    EXPECT_EQ(s.framesRendered(), frames + 1);
    EXPECT_EQ(RenderStatistics::mapRenderings.load(), counted + 1);
    EXPECT_FALSE(MapScreenTestPeer::frameComplete(s));
    EXPECT_FALSE(MapScreenTestPeer::isUpToDate(s));
    paint();
    EXPECT_TRUE(MapScreenTestPeer::frameComplete(s));
    EXPECT_FALSE(MapScreenTestPeer::lastFrameReused(s));
    ASSERT_TRUE(s.onPointerUpLast(150, 160));
    settle();
    EXPECT_TRUE(MapScreenTestPeer::isUpToDate(s));
    const uint32_t settled = s.framesRendered();
    paint();
    EXPECT_EQ(s.framesRendered(), settled);
}

TEST_F(MapScreenTest, AQuickFrameStillDrawsTheSelectedObjectsIconWhereTheDragTookIt)
{
    render::SkinPointPictures pictures(*package);
    host.pictures = &pictures;
    // The object under (200, 160) is selected or not; a drag of more than half the width is
    // drawn whole and quick, and brings it to (50, 160).
    auto quickFrame = [&](bool select, gfx::Rect& icon) {
        MapScreen& s = show(240, 320, 12);
        map.cell = 1 << 12;
        settle();
        const gfx::Point object = s.view().screenToMap(gfx::Point{200, 160});
        if (select)
            s.painter().selectObject(0x2F01, object, uint8_t(s.view().level), os::String(u"Inn"));
        EXPECT_FALSE(s.painter().selectedLabelRect(icon)) << "not drawn before the frame";
        drag(200, 160, -150, 0);
        paint();
        EXPECT_FALSE(MapScreenTestPeer::frameComplete(s)) << "a quick frame";
        EXPECT_FALSE(MapScreenTestPeer::lastFrameReused(s));
        EXPECT_EQ(s.painter().selectedLabelRect(icon), select);
        auto copy = std::make_unique<os::Canvas>(os::Canvas::format32, canvas->width(), canvas->height());
        for (int32_t y = 0; y < canvas->height(); ++y)
            std::memcpy(copy->pixels() + size_t(y) * size_t(copy->stride() / 4),
                        canvas->pixels() + size_t(y) * size_t(canvas->stride() / 4), size_t(canvas->width()) * 4);
        return copy;
    };
    gfx::Rect none, icon;
    const auto plain = quickFrame(false, none);
    const auto selected = quickFrame(true, icon);
    EXPECT_LE(icon.minX, 50);
    EXPECT_GT(icon.maxX, 50);
    EXPECT_LE(icon.minY, 160);
    EXPECT_GT(icon.maxY, 160);
    // The two frames differ in the icon and in the object's name beside it, nowhere else.
    uint32_t inside = 0;
    gfx::Rect changed{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    const size_t stride = size_t(plain->stride() / 4);
    for (int32_t y = 0; y < plain->height(); ++y) {
        for (int32_t x = 0; x < plain->width(); ++x) {
            const size_t at = size_t(y) * stride + size_t(x);
            if ((plain->pixels()[at] & 0xFFFFFF) == (selected->pixels()[at] & 0xFFFFFF))
                continue;
            inside += x >= icon.minX && x < icon.maxX && y >= icon.minY && y < icon.maxY;
            changed = gfx::Rect{std::min(changed.minX, x), std::min(changed.minY, y), std::max(changed.maxX, x + 1),
                                std::max(changed.maxY, y + 1)};
        }
    }
    EXPECT_GT(inside, 10u);
    // The name "Inn" stands on the icon's right within its rows.
    EXPECT_EQ(changed.minX, icon.minX) << text(changed);
    EXPECT_GE(changed.minY, icon.minY) << text(changed);
    EXPECT_LE(changed.maxY, icon.maxY) << text(changed);
    EXPECT_GT(changed.maxX, icon.maxX + 10) << text(changed);
    EXPECT_LT(changed.maxX, icon.maxX + 60) << text(changed);
    screen.reset();
    host.pictures = nullptr;
}

TEST_F(MapScreenTest, AQuarterWidthPanDrawsOnlyTheStripsAndEqualsAFullRedraw)
{
    // Frames while the finger moves are drawn without smoothing: with it off everywhere the
    // moving frame and a full one are drawn alike. Plain squares, then patterned ones whose
    // tiles must stay fixed to the map for the strips to meet the moved picture.
    Settings::instance().DoAntialiasing.set(false);
    // North up: the squares below are aligned to whole pixels around the middle of the
    // screen, where a north-up map draws its centre.
    Settings::instance().MapOrientation.set(0);
    const std::pair<uint16_t, uint16_t> boards[] = {{darkSquare, lightSquare}, {hatchedArea, dottedArea}};
    for (const auto& [dark, light] : boards) {
        SCOPED_TRACE(dark);
        map.dark = dark;
        map.light = light;
        MapScreen* found = nullptr;
        int32_t step = 0;
        for (int32_t level = 8; level < 18 && !found; ++level) {
            MapScreen& candidate = show(240, 320, level);
            step = wholeUnitStep(candidate.view());
            if (step > 0 && step <= 40)
                found = &candidate;
        }
        ASSERT_NE(found, nullptr);
        MapScreen& s = *found;
        int32_t pixels = 0, units = 0;
        s.view().getScale(pixels, units);
        // Squares whose edges fall on whole pixels in every view the pans reach, so that no
        // rounding of the projection tells a moved picture from a new one.
        map.cell = units / std::gcd(pixels, units) * std::max(1, 37 / step);
        s.invalidateMap();
        settle();
        // Two area colours at least: the board is drawn.
        std::set<uint32_t> colours;
        for (int32_t x = 0; x < 240; x += 7)
            colours.insert(canvas->pixels()[size_t(160) * size_t(canvas->stride() / 4) + size_t(x)] & 0xFFFFFF);
        ASSERT_GE(colours.size(), 2u);

        // A quarter of the width and steps in every direction, all below half the viewport.
        const int32_t quarter = 60 / step * step;
        const int32_t down = 120 / step * step;
        for (const gfx::Point pan : {gfx::Point{quarter, 0}, gfx::Point{-quarter, 0}, gfx::Point{0, down},
                                     gfx::Point{-step, -down}, gfx::Point{step, step}}) {
            const int32_t cx = s.view().centerX, cy = s.view().centerY;
            // The release of the pan before may have marked a point; its picture is drawn
            // over the presented frame, which the frame of a screen of its own has not.
            s.marker().setHidden(true);
            drag(120, 160, pan.x, pan.y);
            paint();
            // The pan moved the view by whole units: the exact shift of the picture.
            EXPECT_EQ(int64_t(cx - s.view().centerX) * pixels, int64_t(pan.x) * units);
            EXPECT_EQ(int64_t(s.view().centerY - cy) * pixels, int64_t(pan.y) * units);
            EXPECT_TRUE(MapScreenTestPeer::lastFrameReused(s)) << pan.x << "," << pan.y;
            // Only the strips the pan uncovered were drawn.
            const int32_t stripRows = MapScreenTestPeer::stripA(s).maxY - MapScreenTestPeer::stripA(s).minY;
            const int32_t stripColumns = MapScreenTestPeer::stripB(s).maxX - MapScreenTestPeer::stripB(s).minX;
            EXPECT_EQ(stripRows, std::abs(pan.y));
            EXPECT_EQ(stripColumns, std::abs(pan.x));
            std::unique_ptr<os::Canvas> full = fullFrame(s.view(), 240, 320);
            EXPECT_EQ(differingPixels(*canvas, *full), 0u) << pan.x << "," << pan.y;
            EXPECT_EQ(differingPixels(*MapScreenTestPeer::mapCanvas(s), *full), 0u) << pan.x << "," << pan.y;
            ASSERT_TRUE(s.onPointerUpLast(120 + pan.x, 160 + pan.y));
            settle();
        }
    }
}

TEST_F(MapScreenTest, FillPatternsAreAnchoredAtTheMapsCentreOrItsCopyUnderATiltedView)
{
    // The map's centre lies far east of the view: a top-down frame anchors the patterns at
    // its screen point, off the screen; a tilted one at the copy of it nearest the view's
    // centre pixel.
    map.placeAt(gfx::Rect{4000000, -2000, 4002000, 2000});
    map.cell = 1 << 12;
    map.dark = hatchedArea;
    MapScreen& s = show(240, 320, 10);
    settle();
    ASSERT_NE(MapScreenTestPeer::mapCanvas(s), nullptr);
    const gfx::Point centre{4001000, 0};
    EXPECT_EQ(MapScreenTestPeer::mapCanvas(s)->patternOrigin(), s.view().mapToScreen(centre));
    EXPECT_GT(MapScreenTestPeer::mapCanvas(s)->patternOrigin().x, 240);

    // A pan moves the anchor with the map.
    const gfx::Point before = MapScreenTestPeer::mapCanvas(s)->patternOrigin();
    drag(120, 160, 40, 0);
    paint();
    ASSERT_TRUE(s.onPointerUpLast(160, 160));
    settle();
    EXPECT_EQ(MapScreenTestPeer::mapCanvas(s)->patternOrigin(), s.view().mapToScreen(centre));
    EXPECT_NEAR(MapScreenTestPeer::mapCanvas(s)->patternOrigin().x - before.x, 40, 1);

    // The tilted view is allowed at the finer levels only.
    s.motion().setScaleLevel(4, false);
    s.toggleMapView();
    settle();
    ASSERT_TRUE(s.view().isTilted());
    const gfx::Point origin = MapScreenTestPeer::mapCanvas(s)->patternOrigin();
    const gfx::Point pixel = s.view().centerPixel();
    const int32_t reach = 64 * std::max<int32_t>(1, SkinStyle::current()->pixelScale());
    EXPECT_LE(std::abs(origin.x - pixel.x), reach) << origin.x << "," << origin.y;
    EXPECT_LE(std::abs(origin.y - pixel.y), reach) << origin.x << "," << origin.y;

    // Without a map nothing is anchored anew.
    sources.map = nullptr;
    MapScreenTestPeer::mapCanvas(s)->setPatternOrigin(gfx::Point{7, 9});
    s.invalidateMap();
    settle();
    EXPECT_EQ(MapScreenTestPeer::mapCanvas(s)->patternOrigin(), (gfx::Point{7, 9}));
}

TEST_F(MapScreenTest, GpsExtrapolationFollowsItsSetting)
{
    const MapMotion& motion = show(480, 800, 8).motion();
    EXPECT_TRUE(motion.isGpsExtrapolationOn()) << "on by default";
    Settings::instance().GpsEnableExtrapolation.set(false);
    EXPECT_FALSE(motion.isGpsExtrapolationOn());
    Settings::instance().GpsEnableExtrapolation.set(true);
    EXPECT_TRUE(motion.isGpsExtrapolationOn());
}

TEST_F(MapScreenTest, HalfTheViewportOrMoreIsAFullFrameAndATurnedViewUsesItsRotatedExtent)
{
    map.cell = 20000;
    MapScreen& s = show(240, 320, 12);
    settle();
    drag(10, 160, 120, 0);
    paint();
    EXPECT_FALSE(MapScreenTestPeer::lastFrameReused(s));
    ASSERT_TRUE(s.onPointerUpLast(130, 160));
    settle();
    drag(10, 160, 119, 0);
    paint();
    EXPECT_TRUE(MapScreenTestPeer::lastFrameReused(s));
    ASSERT_TRUE(s.onPointerUpLast(129, 160));
    settle();

    // Turned by 90 degrees the horizontal bound is a quarter of the width: (W c + H s) / 4
    // along the turned axis with c = 0.
    s.motion().turnMap(90, true, false);
    settle();
    drag(10, 160, 59, 0);
    paint();
    EXPECT_TRUE(MapScreenTestPeer::lastFrameReused(s));
    ASSERT_TRUE(s.onPointerUpLast(69, 160));
    settle();
    drag(10, 160, 60, 0);
    paint();
    EXPECT_FALSE(MapScreenTestPeer::lastFrameReused(s));
}

TEST_F(MapScreenTest, AThrowingMapShowsTheErrorTextWhileTheLaterStagesRun)
{
    map.cell = 20000;
    map.throws = true;
    MapScreen& s = show(240, 320, 12);
    settle();
    EXPECT_NE(MapScreenTestPeer::errorText(s).find(u"Internal error while rendering map"), os::npos);
    EXPECT_NE(MapScreenTestPeer::errorText(s).find(u"checkers.qm2"), os::npos);
    // The frame still ran to its end and is not drawn again for nothing.
    EXPECT_TRUE(MapScreenTestPeer::frameComplete(s));
    const uint32_t frames = s.framesRendered();
    paint();
    EXPECT_EQ(s.framesRendered(), frames);
    // The text is on the map: pixels in the error colour below the top inset.
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    const uint32_t error = uint32_t(style->colour(4)) & 0xFFFFFF;
    uint32_t found = 0;
    for (int32_t y = 40; y < 120; ++y)
        for (int32_t x = 0; x < 240; ++x)
            found += (canvas->pixels()[size_t(y) * size_t(canvas->stride() / 4) + size_t(x)] & 0xFFFFFF) == error;
    EXPECT_GT(found, 10u);
}

TEST_F(MapScreenTest, ZoomButtonsStepOneLevelAndStopAtTheEnds)
{
    map.cell = 20000;
    MapScreen& s = show(240, 320, 1);
    settle();
    // A click on the zoom-in button's notification zooms in.
    ui::ControlNotification click(MapControl::clickedNotification, MapScreenTestPeer::zoomInButton(s));
    s.onNotify(MapScreenTestPeer::zoomInButton(s), click);
    EXPECT_EQ(s.view().level, 0);
    EXPECT_EQ(host.store.lastLevel, 0);
    settle();
    EXPECT_FALSE(s.motion().canZoomIn());
    EXPECT_TRUE(MapScreenTestPeer::zoomInButton(s)->isDisabled());
    s.zoomIn();
    EXPECT_EQ(s.view().level, 0);
    EXPECT_FALSE(s.motion().frameView().zoomDiffers(s.view().zoom));
    ui::ControlNotification out(MapControl::clickedNotification, MapScreenTestPeer::zoomOutButton(s));
    s.onNotify(MapScreenTestPeer::zoomOutButton(s), out);
    EXPECT_EQ(s.view().level, 1);
    s.motion().setScaleLevel(int32_t(maxScaleLevel()), false);
    s.zoomOut();
    EXPECT_EQ(s.view().level, int32_t(maxScaleLevel()));
    // The 2D/3D button turns the view over and back.
    s.motion().setScaleLevel(4, false);
    const bool tilted = s.view().isTilted();
    ui::ControlNotification view(MapControl::clickedNotification, MapScreenTestPeer::viewButton(s));
    s.onNotify(MapScreenTestPeer::viewButton(s), view);
    EXPECT_NE(s.view().isTilted(), tilted);
    settle();
    s.onNotify(MapScreenTestPeer::viewButton(s), view);
    EXPECT_EQ(s.view().isTilted(), tilted);
}

TEST_F(MapScreenTest, AFullStorageStillTurnsTheViewAndKeepsTheChoiceForTheNextWrite)
{
    MapScreen& s = show(240, 320, 4);
    settle();
    os::SettingsFile::setReplaceHook([](const os::Path& temporary, const os::Path&) {
        throw os::OutOfFreeSpaceIOException(temporary.text());
    });
    const bool tilted = s.view().isTilted();
    ui::ControlNotification view(MapControl::clickedNotification, MapScreenTestPeer::viewButton(s));
    s.onNotify(MapScreenTestPeer::viewButton(s), view);
    s.toggleMapView();
    s.toggleMapView();
    os::SettingsFile::setReplaceHook(nullptr);
    EXPECT_NE(s.view().isTilted(), tilted);
    EXPECT_EQ(Settings::instance().MapView.get(), tilted ? 0 : 1);
    EXPECT_TRUE(Settings::instance().MapView.isDirty());
    settle();
    EXPECT_TRUE(MapScreenTestPeer::isUpToDate(s));
    SettingsRegistry::instance()->store().writeAll();
    EXPECT_FALSE(Settings::instance().MapView.isDirty());
}

TEST_F(MapScreenTest, StoredLevelsOutsideTheLadderAreClampedBeforeTheFirstFrame)
{
    map.cell = 20000;
    for (const auto& [stored, expected] : {std::pair{99, 28}, std::pair{-5, 0}, std::pair{12, 12}}) {
        MapScreen& s = show(240, 320, stored);
        EXPECT_EQ(s.view().level, expected) << stored;
        settle();
        EXPECT_TRUE(MapScreenTestPeer::frameComplete(s));
    }
    // A centre past the poles is held at the map's edge.
    Settings::instance().MapYc.set(int32_t(0x7FFFFFF0));
    MapScreen& s = show(240, 320, 10);
    EXPECT_LT(std::abs(int64_t(s.view().centerY)), int64_t(1) << 30);
    settle();
}

TEST_F(MapScreenTest, DegenerateViewportsAndFingersNeverReadOutsideACanvas)
{
    map.cell = 20000;
    for (const auto& [w, h] : {std::pair{0, 0}, std::pair{1, 4096}, std::pair{4096, 1}}) {
        MapScreen& s = show(w, h, 10);
        if (w == 0)
            canvas.reset(new os::Canvas(os::Canvas::format32, 1, 1));
        settle();
        if (w == 0) {
            EXPECT_EQ(MapScreenTestPeer::mapCanvas(s), nullptr);
        }
        s.onPointerDownLast(0, 0);
        for (int i = 0; i < 10000; ++i)
            s.onPointerMoveLast(i % 7, (i * 3) % 11, 1);
        paint();
        s.onPointerUpLast(0, 0);
        // Two fingers on one point, and fingers far off the screen.
        s.onMultiTouchBegin(5, 5, 5, 5);
        s.onMultiTouchMove(5, 5, 5, 5);
        s.onMultiTouchMove(-100000, -100000, 100000, 100000);
        s.layout(h, w);
        s.onMultiTouchEnd(-1, -1);
        settle();
    }
    // dpi 0: the millimetre rules become zero pixels.
    MapScreen& s = show(240, 320, 10);
    s.motion().setDpi(0);
    s.onPointerDownLast(100, 319);
    s.onPointerMoveLast(101, 319, 1);
    EXPECT_EQ(s.motion().gestureMode(), MapMotion::turnGesture);
    s.onPointerUpLast(101, 319);
    settle();
}

TEST_F(MapScreenTest, FitViewToMapMovesAFreshViewOntoTheSampleTown)
{
    MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
    const std::string path = std::string(KESTRUN_DEFAULT_CONTENT) + "/Applications/Data/" KESTRUN_APPLICATION_ID
                             "/Data/IsolatedStore/KestrunContent/Maps/Sample.qm2";
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    std::filesystem::copy_file(path, root.native("Sample.qm2"));
    const os::String device = wide("\\Sample.qm2");
    std::unique_ptr<Map> town(
        MapFormatRegistry::openMap(new os::CachedFile(device), MapLocation(device, 0, nullptr), 0xFFFF, 1033));
    ASSERT_TRUE(town);
    sources.map = town.get();
    MapScreen& s = show(480, 800, 10);
    EXPECT_EQ(s.view().centerX, 0);
    MapScreenTestPeer::fitViewToMap(s);
    const gfx::Rect bounds = town->rect();
    EXPECT_TRUE(gfx::Rect::contains(bounds, gfx::Point{s.view().centerX, s.view().centerY}))
        << s.view().centerX << "," << s.view().centerY;
    settle();
    sources.map = nullptr;
    screen.reset();
}

// The main map draws the marker's picture over its frame at the marked point while the
// marker shows; hidden, the presented frame is the map alone.
TEST_F(MapScreenTest, TheMarkersPictureIsDrawnOverTheMapWhileTheMarkerShows)
{
    MapScreen& s = show(480, 800, 12);
    settle();
    std::vector<uint32_t> plain(size_t(480) * 800);
    for (int32_t y = 0; y < 800; ++y)
        for (int32_t x = 0; x < 480; ++x)
            plain[size_t(y) * 480 + size_t(x)] = canvas->bitmap().pixelRGB(x, y) & 0xFFFFFF;
    gfx::Point marked;
    s.view().screenToMap(100, 200, marked);
    s.marker().setPoint(marked, nullptr);
    s.marker().setHidden(false);
    paint();
    gfx::Rect changed{480, 800, -1, -1};
    for (int32_t y = 0; y < 800; ++y)
        for (int32_t x = 0; x < 480; ++x)
            if ((canvas->bitmap().pixelRGB(x, y) & 0xFFFFFF) != plain[size_t(y) * 480 + size_t(x)])
                changed = gfx::Rect{std::min(changed.minX, x), std::min(changed.minY, y), std::max(changed.maxX, x),
                                    std::max(changed.maxY, y)};
    // Drawn, and centred on the marked pixel.
    ASSERT_LE(changed.minX, changed.maxX);
    EXPECT_LE(std::abs((changed.minX + changed.maxX) / 2 - 100), 2) << text(changed);
    EXPECT_LE(std::abs((changed.minY + changed.maxY) / 2 - 200), 2) << text(changed);
    s.marker().setHidden(true);
    paint();
    uint64_t left = 0;
    for (int32_t y = 0; y < 800; ++y)
        for (int32_t x = 0; x < 480; ++x)
            left += (canvas->bitmap().pixelRGB(x, y) & 0xFFFFFF) != plain[size_t(y) * 480 + size_t(x)];
    EXPECT_EQ(left, 0u);
}

// The frame check of the labels: the sample town is moved under the ruler, the bottom bar
// and the buttons; the labels' ink (the frame drawn with labels less the same frame drawn
// without) never falls under a control shown over the map.
TEST_F(MapScreenTest, LabelsKeepClearOfTheControlsOverTheMap)
{
    MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
    const std::string path = std::string(KESTRUN_DEFAULT_CONTENT) + "/Applications/Data/" KESTRUN_APPLICATION_ID
                             "/Data/IsolatedStore/KestrunContent/Maps/Sample.qm2";
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    std::filesystem::copy_file(path, root.native("Sample.qm2"));
    const os::String device = wide("\\Sample.qm2");
    std::unique_ptr<Map> town(
        MapFormatRegistry::openMap(new os::CachedFile(device), MapLocation(device, 0, nullptr), 0xFFFF, 1033));
    ASSERT_TRUE(town);
    sources.map = town.get();
    host.gps = true;
    for (const auto& [width, height] : {std::pair{480, 800}, std::pair{800, 480}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        MapScreen& s = show(width, height, 10);
        s.refresh();
        MapScreenTestPeer::fitViewToMap(s);
        settle();
        const gfx::Rect bounds = town->rect();
        const gfx::Point middle{int32_t((int64_t(bounds.minX) + bounds.maxX) / 2),
                                int32_t((int64_t(bounds.minY) + bounds.maxY) / 2)};
        const std::pair<const char*, const ui::Control*> controls[] = {
            {"ruler", MapScreenTestPeer::scaleRuler(s)},
            {"bottom bar", MapScreenTestPeer::bottomInfoBar(s)},
            {"menu", MapScreenTestPeer::menuButtonControl(s)},
            {"zoom in", MapScreenTestPeer::zoomInButton(s)},
            {"zoom out", MapScreenTestPeer::zoomOutButton(s)},
            {"view", MapScreenTestPeer::viewButton(s)},
            {"status bar", reinterpret_cast<const ui::Control*>(MapScreenTestPeer::statusBar(s))}};
        ASSERT_FALSE(MapScreenTestPeer::scaleRuler(s)->isHidden());
        ASSERT_FALSE(MapScreenTestPeer::bottomInfoBar(s)->isHidden());
        // An info bar with a short text covers only the plate around it.
        auto covered = [&](const ui::Control* control) {
            bool narrow = false;
            InfoBar* bottom = MapScreenTestPeer::bottomInfoBar(s);
            return control == bottom ? bottom->shownRect(narrow) : control->getRect();
        };
        uint64_t inkSeen = 0, inkNearControls = 0;
        // The town's middle put on each control's middle in turn.
        for (const auto& [name, target] : controls) {
            if (!target || target->isHidden())
                continue;
            SCOPED_TRACE(name);
            const gfx::Rect at = covered(target);
            MapView view = s.view();
            const gfx::Point shown = view.mapToScreen(middle);
            gfx::Point centre;
            view.screenToMap(view.centerPixelX + shown.x - (at.minX + at.maxX) / 2,
                             view.centerPixelY + shown.y - (at.minY + at.maxY) / 2, centre);
            view.setCenter(MapViewListener::none(), centre);
            globalMapView() = view;
            s.viewChanged();
            s.painter().mutableSettings().noLabels = 0;
            settle();
            std::vector<uint32_t> labelled(size_t(width) * size_t(height));
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                    labelled[size_t(y) * size_t(width) + size_t(x)] = canvas->bitmap().pixelRGB(x, y) & 0xFFFFFF;
            s.painter().mutableSettings().noLabels = 1;
            s.invalidateMap();
            settle();
            s.painter().mutableSettings().noLabels = 0;
            for (int32_t y = 0; y < height; ++y) {
                for (int32_t x = 0; x < width; ++x) {
                    if (labelled[size_t(y) * size_t(width) + size_t(x)] == (canvas->bitmap().pixelRGB(x, y) & 0xFFFFFF))
                        continue;
                    ++inkSeen;
                    for (const auto& [other, control] : controls) {
                        if (!control || control->isHidden())
                            continue;
                        const gfx::Rect r = covered(control);
                        const bool inside = x >= r.minX && x < r.maxX && y >= r.minY && y < r.maxY;
                        EXPECT_FALSE(inside) << "label ink at " << x << "," << y << " under the " << other;
                        if (inside)
                            return;
                        inkNearControls += x >= r.minX - 40 && x < r.maxX + 40 && y >= r.minY - 40 && y < r.maxY + 40;
                    }
                }
            }
        }
        // The town's names were drawn, and beside the controls too.
        EXPECT_GT(inkSeen, 0u);
        EXPECT_GT(inkNearControls, 0u);
        screen.reset();
    }
    sources.map = nullptr;
}

// Pinch table: the factor of a spread and a pinch, the turn start and the zoom threshold.
TEST(PinchGestureTest, SpreadPinchTurnAndThresholdsFollowTheTable)
{
    globalMapView() = MapView();
    MapView view;
    view.setScreenSize(ScreenSize{480, 800}, true);
    view.setZoom(ScreenSize{480, 800}, 0, MapViewListener::none(), 10.0f, 0);
    const PinchGesture::Screen screen{480, 800, 254};

    struct Case {
        int32_t x2, y2, endX2, endY2;
        float factor;
    };
    for (const Case& c : {Case{300, 400, 500, 400, 1.9f}, Case{300, 400, 200, 400, 0.5f}}) {
        PinchGesture gesture;
        gesture.setReference(view, view.centerPixel(), screen);
        gesture.begin(view, 100, 400, c.x2, c.y2);
        ASSERT_TRUE(gesture.update(view, 100, 400, c.endX2, c.endY2)) << c.factor;
        EXPECT_TRUE(gesture.zooming);
        EXPECT_FLOAT_EQ(gesture.pinchZoom, view.zoomForScaleFactor(c.factor, 0)) << c.factor;
        EXPECT_EQ(gesture.growing, c.factor < 1.0f);
    }

    for (const auto& [degrees, turns] : {std::pair{10, false}, std::pair{11, true}}) {
        PinchGesture gesture;
        gesture.setReference(view, view.centerPixel(), screen);
        gesture.begin(view, 140, 400, 340, 400);
        // Both fingers first slide 100 pixels, which starts the gesture and changes nothing.
        EXPECT_FALSE(gesture.update(view, 240, 400, 440, 400));
        EXPECT_TRUE(gesture.moved);
        const double a = degrees * 3.14159265358979 / 180.0;
        // Then finger 2 turns about finger 1 at the same distance (up on the screen is +y).
        const int32_t x2 = 240 + int32_t(std::lround(200 * std::cos(a)));
        const int32_t y2 = 400 - int32_t(std::lround(200 * std::sin(a)));
        gesture.update(view, 240, 400, x2, y2);
        EXPECT_EQ(gesture.rotating, turns) << degrees;
        EXPECT_FALSE(gesture.zooming);
        if (turns) {
            EXPECT_EQ(gesture.pinchRotation, view.rotation + degrees);
        }
    }

    EXPECT_EQ(PinchGesture::zoomThresholdFor(254), 60);
    EXPECT_EQ(PinchGesture::zoomThresholdFor(1000), 150);
    EXPECT_EQ(PinchGesture::zoomThresholdFor(0), 60);
    EXPECT_EQ(PinchGesture::startDistanceFor(254), 100);

    // Fingers that moved less than 10 mm in all change nothing.
    PinchGesture small;
    small.setReference(view, view.centerPixel(), screen);
    small.begin(view, 140, 400, 340, 400);
    EXPECT_FALSE(small.update(view, 140, 400, 399, 400 + 0));
    EXPECT_FALSE(small.moved);
}

// Gesture table: the one-millimetre rule, the turn share and the level after a pinch.
TEST(MapGestureTableTest, BottomBandDecisionsAndPinchEndLevels)
{
    struct Case {
        int32_t dx, dy, dpi, mode;
    };
    for (const Case& c : {Case{9, 0, 254, MapMotion::bottomBandPress}, Case{10, 0, 254, MapMotion::turnGesture},
                          Case{-10, 0, 254, MapMotion::turnGesture}, Case{0, 10, 254, MapMotion::panGesture},
                          Case{93, 37, 254, MapMotion::panGesture}, Case{94, 34, 254, MapMotion::turnGesture},
                          Case{38, 0, 1000, MapMotion::bottomBandPress}, Case{39, 0, 1000, MapMotion::turnGesture},
                          Case{0, 0, 0, MapMotion::bottomBandPress}, Case{1, 0, 0, MapMotion::turnGesture}})
        EXPECT_EQ(MapMotion::decideBottomBandGesture(c.dx, c.dy, c.dpi), c.mode) << c.dx << "," << c.dy << "@" << c.dpi;

    struct Level {
        float zoom;
        bool growing;
        int32_t level;
    };
    for (const Level& l : {Level{7.3f, true, 8}, Level{7.3f, false, 7}, Level{7.0f, true, 7}, Level{27.9f, true, 28},
                           Level{40.0f, true, 28}, Level{-3.0f, false, 0}, Level{std::nanf(""), true, 0}})
        EXPECT_EQ(MapMotion::levelAfterPinch(l.zoom, l.growing), l.level) << l.zoom << " " << l.growing;
}

}  // namespace mapscreentest

namespace mapscreentest {

// The finger through the screen's own handlers, as the dispatcher delivers it: a press on
// the map away from the buttons pans; a press on a button does not.
TEST_F(MapScreenTest, APressOnTheMapPansThroughTheScreensHandlers)
{
    map.cell = 20000;
    MapScreen& s = show(480, 800, 12);
    settle();
    const int32_t x = s.view().centerX;
    ASSERT_FALSE(s.onPointerDown(240, 300) && s.motion().gestureMode() == MapMotion::noGesture);
    EXPECT_EQ(s.motion().gestureMode(), MapMotion::panGesture);
    s.onPointerMove(260, 320, 1);
    s.onPointerMove(300, 360, 1);
    paint();
    s.onPointerUp(300, 360);
    settle();
    EXPECT_NE(s.view().centerX, x);
    // On the zoom-in button the press belongs to the button and its click zooms.
    const int32_t level = s.view().level;
    const gfx::Rect button = MapScreenTestPeer::zoomInButton(s)->getRect();
    s.onPointerDown(button.centerX(), button.centerY());
    EXPECT_EQ(s.motion().gestureMode(), MapMotion::noGesture);
    s.onPointerUp(button.centerX(), button.centerY());
    EXPECT_EQ(s.view().level, level - 1);
}

}  // namespace mapscreentest

namespace mapscreentest {

// Moves and the release can all come before the next paint: the pan still happens, by the
// whole way the finger went.
TEST_F(MapScreenTest, ADragReleasedBeforeTheNextFrameStillPans)
{
    map.cell = 20000;
    MapScreen& s = show(480, 800, 12);
    settle();
    const gfx::Point start = s.view().screenToMap(gfx::Point{240, 300});
    s.onPointerDown(240, 300);
    s.onPointerMove(260, 320, 1);
    s.onPointerMove(300, 360, 1);
    s.onPointerUp(300, 360);
    settle();
    // The map point first under the finger is under the release point.
    const gfx::Point under = s.view().mapToScreen(start);
    EXPECT_NEAR(under.x, 300, 1);
    EXPECT_NEAR(under.y, 360, 1);
}

}  // namespace mapscreentest

