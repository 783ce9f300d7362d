// The route pages' map panel over a map of one area type with the built-in skin: it
// renders once for any number of paints until something changes, again after a size
// change, survives a processor fault in a render step; the view animations on the test's
// clock.

#include "gfx/Canvas.h"
#include "os/core/FaultScope.h"
#include "os/sys/TickCount.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/MapUnits.h"
#include "screens/map/RouteMapPanel.h"
#include "support/NeutralMap.h"
#include "ui/ScreenFixture.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <csignal>

namespace routemappaneltest {

// One square area over the whole map around the centre.
class SquareMap : public NeutralMap {
public:
    SquareMap()
        : NeutralMap(MapLocation(u"square.qm2", 0, nullptr))
    {
        // The map's bounds reach 1,000,000 units each way from the centre, ten times as far as the
        // square that pass 2 adds.
        setRect(gfx::Rect{-1000000, -1000000, 1000000, 1000000});
    }
    void drawPass(MapPainter& painter, OnlineDataLayer*, uint32_t) override
    {
        // Counted before the pass is looked at, so this is the number of drawPass calls, not of
        // areas; an equal figure before and after a paint means that the map was not asked to
        // draw.
        ++passes;
        if (painter.pass() != 2)
            return;
        const gfx::Rect r{-100000, -100000, 100000, 100000};
        const gfx::Point square[4] = {{r.minX, r.minY}, {r.maxX, r.minY}, {r.maxX, r.maxY}, {r.minX, r.maxY}};
        painter.addArea(0x3, square, 4, r, nullptr, nullptr, 0, nullptr, false);
    }
    int passes = 0;
};

class RecordingOwner : public MapViewAnimationOwner {
public:
    void animationProgressed(bool finished) override
    {
        // The finishing call raises both counters, so steps is at least 1 once finishes is.
        ++steps;
        if (finished)
            ++finishes;
    }
    int steps = 0;
    int finishes = 0;
};

class RouteMapPanelTest : public ScreenFixture {
protected:
    void SetUp() override
    {
        // Settings left by an earlier test go first; the empty file must be in place before
        // Settings is initialized, and the base fixture is set up after that, when Settings
        // already exists.
        SettingsRegistry::destroy();
        Settings::destroy();
        const std::string folder = root.data("Software/Brask/Kestrun Navigator/");
        root.makeFolder(folder);
        root.writeFile(folder + "settings.001.ini", "");
        Settings::initialize();
        ScreenFixture::SetUp();
    }
    void TearDown() override
    {
        // The offset belongs to the process, not to the fixture, while ticks starts at 0 in each
        // test; without the reset the next test would begin with this one's offset.
        os::setTickCountOffset(0);
        ScreenFixture::TearDown();
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    // The animations read the tick count; it moves with the test's clock.
    void advance(uint32_t ms)
    {
        // The offset is a total, not a step: two advances of 20 ms set it to 20 and then 40. It
        // moves before the clock does, so a timer that the clock fires already reads the new time.
        ticks += ms;
        os::setTickCountOffset(ticks);
        app->clock.advance(ms);
    }
    static void placeView(MapView& view, const ScreenSize& size)
    {
        view.setScreenSize(size, true);
        view.setZoom(size, metricUnits, MapViewListener::none(), 10.0f, 0);
    }
    SquareMap map;
    uint32_t ticks = 0;
};

TEST_F(RouteMapPanelTest, TwoPaintsWithoutAChangeRenderOnceAndASizeChangeRendersAgain)
{
    RouteMapPanel panel(nullptr, &map);
    panel.setBounds(gfx::Point{10, 20}, ui::ControlSize{200, 150});
    placeView(panel.view(), ScreenSize{200, 150});
    os::Canvas screen(os::Canvas::format32, 480, 800);
    panel.paint(screen);
    panel.paint(screen);
    // The first paint renders into the offscreen canvas, the second copies from it.
    EXPECT_EQ(panel.renders(), 1u);
    ASSERT_NE(panel.offscreen(), nullptr);
    EXPECT_EQ(panel.offscreen()->width(), 200);
    // The copy lands at the panel's place.
    EXPECT_EQ(screen.bitmap().pixelRGB(10 + 100, 20 + 75), panel.offscreen()->bitmap().pixelRGB(100, 75));
    const int passes = map.passes;
    EXPECT_GT(passes, 0);
    // Same size again: still the cached picture.
    panel.setBounds(gfx::Point{30, 20}, ui::ControlSize{200, 150});
    panel.paint(screen);
    EXPECT_EQ(panel.renders(), 1u);
    EXPECT_EQ(map.passes, passes);
    panel.setBounds(gfx::Point{10, 20}, ui::ControlSize{240, 100});
    panel.paint(screen);
    EXPECT_EQ(panel.renders(), 2u);
    EXPECT_EQ(panel.offscreen()->width(), 240);
    EXPECT_EQ(panel.offscreen()->height(), 100);
    // A balloon marks it dirty.
    panel.showBalloon(new ui::Control(nullptr, 0));
    panel.paint(screen);
    EXPECT_EQ(panel.renders(), 3u);
    // Taking the balloon away does not mark the panel dirty, so the count stays at 3.
    panel.showBalloon(nullptr);
    panel.paint(screen);
    EXPECT_EQ(panel.renders(), 3u);
}

TEST_F(RouteMapPanelTest, AnEmptyPanelOrNoMapDrawsOnlyWhatItCan)
{
    RouteMapPanel none(nullptr, nullptr);
    os::Canvas screen(os::Canvas::format32, 100, 100);
    // Before setBounds the panel has no size, so there is nothing to render and the count stays at
    // 0.
    none.paint(screen);
    EXPECT_EQ(none.renders(), 0u);
    none.setBounds(gfx::Point{0, 0}, ui::ControlSize{50, 50});
    none.paint(screen);
    EXPECT_EQ(none.renders(), 1u);
    // With a size but no map the render still happens and leaves the skin's colour 0; its alpha
    // bits are set for the comparison with the pixel read back.
    EXPECT_EQ(screen.bitmap().pixelRGB(25, 25), uint32_t(SkinStyle::current()->colour(0)) | 0xFF000000u);
}

void faultingStep(void*)
{
    // The volatile target keeps the compiler from dropping the write, which has no other effect it
    // would have to preserve.
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

TEST_F(RouteMapPanelTest, AFaultInARenderStepIsCaughtAndWhatWasDrawnIsShown)
{
    // Without the translation the null write would end the whole test process instead of reaching
    // the panel.
    if (!os::faultTranslationAvailable())
        GTEST_SKIP() << "the sanitizers own the fault signals";
    RouteMapPanel panel(nullptr, &map);
    panel.setBounds(gfx::Point{0, 0}, ui::ControlSize{120, 120});
    placeView(panel.view(), ScreenSize{120, 120});
    panel.setRenderHook(&faultingStep, nullptr);
    os::Canvas screen(os::Canvas::format32, 120, 120);
    panel.paint(screen);
    EXPECT_EQ(panel.caughtFaults(), 1u);
    EXPECT_EQ(app->reportedFaults, 1);
    ASSERT_NE(panel.offscreen(), nullptr);
    // The next render, without the fault, runs to its end on the same painter.
    panel.setRenderHook(nullptr, nullptr);
    // Asks for the new render outright, so the test does not depend on whether a fault leaves the
    // panel dirty.
    panel.markDirty();
    panel.paint(screen);
    EXPECT_EQ(panel.caughtFaults(), 1u);
    // The interrupted render counts too: one with the fault and one without make 2.
    EXPECT_EQ(panel.renders(), 2u);
}

TEST_F(RouteMapPanelTest, AMoveToTheCurrentViewStartsNoTimerAndAnotherOneRunsToItsEnd)
{
    const ScreenSize size{200, 200};
    MapView view;
    placeView(view, size);
    RecordingOwner owner;
    {
        // The target is the view itself, so there is no difference to animate and start() leaves
        // the timer id at -1.
        MapViewMoveTo still(view, owner, Settings::instance(), render::overlaySources(), size, 1, view);
        still.start();
        EXPECT_EQ(still.timerId(), -1);
        EXPECT_EQ(app->clock.count(), 0u);
    }
    MapView target = view;
    target.setZoom(size, metricUnits, MapViewListener::none(), 12.0f, 0);
    ASSERT_TRUE(view.differsFrom(target));
    {
        MapViewMoveTo move(view, owner, Settings::instance(), render::overlaySources(), size, 1, target);
        move.start();
        EXPECT_NE(move.timerId(), -1);
        EXPECT_EQ(app->clock.intervalOf(move.timerId()), MapViewAnimation::stepInterval);
        // The limit of 2000 steps turns an animation that never ends into a failed expectation
        // instead of a test that hangs.
        for (int i = 0; i < 2000 && move.timerId() != -1; ++i)
            advance(MapViewAnimation::stepInterval);
        EXPECT_EQ(move.timerId(), -1);
        EXPECT_EQ(owner.finishes, 1);
        EXPECT_GE(owner.steps, 1);
        EXPECT_FALSE(view.differsFrom(target));
    }
    // An animation deleted while it runs takes its timer with it.
    MapView back = view;
    // The view stands at zoom 12 after the finished move, so 9 is a real difference and the timer
    // starts.
    back.setZoom(size, metricUnits, MapViewListener::none(), 9.0f, 0);
    {
        MapViewMoveTo move(view, owner, Settings::instance(), render::overlaySources(), size, 1, back);
        move.start();
        EXPECT_EQ(app->clock.count(), 1u);
    }
    EXPECT_EQ(app->clock.count(), 0u);
}

TEST_F(RouteMapPanelTest, FollowingAPointKeepsItOnItsPixelWhileTheViewZooms)
{
    const ScreenSize size{200, 200};
    MapView view;
    placeView(view, size);
    // The pixel lies away from the middle (100, 100) of the view: a zoom about the centre would
    // carry this point off it, so the checks below can tell following from plain zooming.
    const gfx::Point followed = view.screenToMap(gfx::Point{150, 60});
    MapView target = view;
    target.setZoom(size, metricUnits, MapViewListener::none(), 11.0f, 0);
    RecordingOwner owner;
    MapViewFollowPoint follow(view, owner, Settings::instance(), render::overlaySources(), size, 1, target, &followed);
    follow.start();
    ASSERT_NE(follow.timerId(), -1);
    for (int i = 0; i < 10; ++i) {
        advance(MapViewAnimation::stepInterval);
        const gfx::Point pixel = view.mapToScreen(followed);
        // One pixel of tolerance allows for rounding between map and screen coordinates.
        EXPECT_NEAR(pixel.x, 150, 1);
        EXPECT_NEAR(pixel.y, 60, 1);
    }
    // After ten steps the zoom is still between its start and its target, which shows that the
    // pixel checks were made during the animation and not after its end.
    EXPECT_GT(view.zoom, 10.0f);
    EXPECT_LT(view.zoom, 11.0f);
    // Without a point it is a plain move: the centre goes to the target's.
    MapView plainView = target;
    plainView.setZoom(size, metricUnits, MapViewListener::none(), 10.0f, 0);
    plainView.setCenter(MapViewListener::none(), {target.centerX + 5000, target.centerY});
    // This one is not started; the loop below calls step() itself and takes its result as the sign
    // that the target is reached.
    MapViewFollowPoint plain(plainView, owner, Settings::instance(), render::overlaySources(), size, 1, target, nullptr);
    bool finished = false;
    for (int i = 0; i < 2000 && !finished; ++i) {
        // The time must still move between the steps. The first animation is alive and may be
        // driven by the same clock, so only plainView is checked here, not the owner's shared
        // counters.
        advance(MapViewAnimation::stepInterval);
        finished = plain.step();
    }
    EXPECT_TRUE(finished);
    EXPECT_EQ(plainView.centerX, target.centerX);
}

} // namespace routemappaneltest
