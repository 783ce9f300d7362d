/*
 * Drives a map view step by step towards a target view and checks the rotation, the zoom and the
 * levels chosen to fit points or rectangles. Time comes from the tick count, which the tests push
 * forward through an offset instead of sleeping, so an animation advances only as far as a test
 * lets it. Zoom levels grow coarser as the number rises: 0 shows the least ground and 28 the most.
 */
#include "os/sys/TickCount.h"
#include "render/view/MapView.h"
#include "render/view/ScaleLadder.h"
#include "Screens.h"

#include <gtest/gtest.h>

#include <cmath>

using gfx::Point;

namespace {


MapView viewAt(float zoom, Point centre = {0, 0})
{
    MapView view;
    view.setScreenSize(portrait, true);
    view.setZoom(portrait, metricUnits, MapViewListener::none(), zoom, 0);
    // The centre is set after the zoom because the latitude limit depends on it: flat levels clamp
    // to the map's edge, globe levels do not.
    view.setCenter(MapViewListener::none(), centre);
    return view;
}

// Moves the tick count on by ms for the rest of the test.
struct TickAdvance {
    uint32_t offset = 0;
    void by(uint32_t ms)
    {
        // The offset passed on is a total, not a step, so it has to be summed here.
        offset += ms;
        os::setTickCountOffset(offset);
    }
    // The offset is global; without the reset, later tests would run with shifted ticks.
    ~TickAdvance() { os::setTickCountOffset(0); }
};

}  // namespace

TEST(MapViewAnimationTest, AngleDifferences)
{
    // The result is the signed short way from a to b. For an exact half turn the sign follows the
    // angles taken into 0 to 359: -90 counts as 270, and 90 - 270 gives -180.
    struct Case {
        int32_t a, b, d;
    } cases[] = {{350, 10, 20}, {10, 350, -20}, {0, 180, 180}, {180, 0, -180}, {-90, 90, -180}, {720, -1, -1}, {5, 5, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(angleDifference(c.a, c.b), c.d) << c.a << " " << c.b;
    MapView view;
    view.setRotation(10);
    EXPECT_FALSE(view.rotationDiffers(370));
    EXPECT_TRUE(view.rotationDiffers(11));
    MapView other = view;
    EXPECT_FALSE(view.differsFrom(other));
    // At level 14 the map is still drawn straight down, so only the requested tilt changes, and
    // that does not count as a difference.
    other.setTilt(portrait, 40);
    EXPECT_FALSE(view.differsFrom(other));
    // -350 and 10 are the same direction although the stored numbers differ.
    other.setRotation(-350);
    EXPECT_FALSE(view.differsFrom(other));
    other.setCenter(MapViewListener::none(), {1, 0});
    EXPECT_TRUE(view.differsFrom(other));
}

TEST(MapViewAnimationTest, PinchFactorsBecomeZooms)
{
    MapView view = viewAt(14.0f);
    EXPECT_EQ(view.zoomForScaleFactor(1.0f, metricUnits), 14.0f);
    // Level 14 shows 75 m per pixel, so a factor of 2 asks for 37.5. Level 12 shows 30, and 12.375
    // is three eighths of the way from there to the 50 of level 13.
    EXPECT_NEAR(view.zoomForScaleFactor(2.0f, metricUnits), 12.375f, 0.001f);
    EXPECT_EQ(view.zoomForScaleFactor(1e-9f, metricUnits), 28.0f);
    EXPECT_EQ(view.zoomForScaleFactor(1e9f, metricUnits), 0.0f);
    // A factor that is not a number or is negative leaves the zoom as it was.
    EXPECT_EQ(view.zoomForScaleFactor(std::nanf(""), metricUnits), 14.0f);
    EXPECT_EQ(view.zoomForScaleFactor(-2.0f, metricUnits), 14.0f);
}

TEST(MapViewAnimationTest, RotationSpeedComesFromTheRemainingAngle)
{
    TickAdvance ticks;
    struct Case {
        int32_t target, speed;
    } cases[] = {{90, 45}, {2, 3}, {-20, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        MapView view = viewAt(14.0f);
        MapView target = view;
        target.setRotation(c.target);
        // The result is false although the turn has only begun, so the loop below watches the
        // rotation and not the return value. This first call fixes the speed, which is unsigned:
        // -20 gives 20.
        EXPECT_FALSE(view.animateTowards(target, portrait, metricUnits, true));
        EXPECT_EQ(view.rotationSpeed, c.speed);
        EXPECT_NE(view.rotationAnimationTick, 0u);
        int steps = 0;
        // The step limit ends the loop even if the rotation never arrives.
        while (view.rotationDiffers(target.rotation) && steps++ < 100) {
            ticks.by(250);
            view.animateTowards(target, portrait, metricUnits, true);
        }
        EXPECT_EQ(view.rotation, c.target);
        // A tick of 0 means that no turn is running.
        EXPECT_EQ(view.rotationAnimationTick, 0u);
        // One second turns by at most the speed, so a 90-degree turn takes more than one step.
        if (c.target == 90) {
            EXPECT_GE(steps, 2);
        }
    }
}

TEST(MapViewAnimationTest, ZoomApproachesTheTarget)
{
    TickAdvance ticks;
    MapView view = viewAt(14.0f);
    MapView target = viewAt(10.0f, {5000, 6000});
    target.ownerFlag = 3;

    // With animation off, the target is taken over in one call, including its centre and owner
    // flag.
    MapView jump = view;
    EXPECT_FALSE(jump.animateTowards(target, portrait, metricUnits, false));
    EXPECT_EQ(jump.zoom, 10.0f);
    EXPECT_EQ(jump.centerX, 5000);
    EXPECT_EQ(jump.ownerFlag, 3);

    // A remaining difference of 0.005 is too small to animate; the zoom snaps to the target and
    // the call reports that it is done.
    MapView close = viewAt(10.005f);
    EXPECT_FALSE(close.animateTowards(target, portrait, metricUnits, true));
    EXPECT_EQ(close.zoom, 10.0f);

    int steps = 0;
    float previous = view.zoom;
    // The call returns true while zooming remains. Each frame may only move towards 10 and must
    // not overshoot it.
    while (view.animateTowards(target, portrait, metricUnits, true) && steps++ < 1000) {
        EXPECT_LE(view.zoom, previous);
        EXPECT_GE(view.zoom, 10.0f);
        previous = view.zoom;
        ticks.by(50);
    }
    EXPECT_EQ(view.zoom, 10.0f);
    // About two levels a second: four levels take more than a second of 50 ms frames.
    EXPECT_GT(steps, 20);
    EXPECT_LT(steps, 1000);
}

TEST(MapViewAnimationTest, LevelsToFitPoints)
{
    MapView view = viewAt(14.0f, {0, 0});
    const Point one[] = {{0, 0}};
    // One point or none has no extent to fit, so the current level is returned.
    EXPECT_EQ(view.levelToFit(portrait, metricUnits, one, 1, nullptr, nullptr), 14);
    EXPECT_EQ(view.levelToFit(portrait, metricUnits, nullptr, 0, nullptr, nullptr), 14);
    const Point near[] = {{0, 0}, {1, 1}};
    EXPECT_EQ(view.levelToFit(portrait, metricUnits, near, 2, nullptr, nullptr), 0);
    const Point world[] = {{-(1 << 30), 0}, {(1 << 30) - 1, 0}};
    EXPECT_EQ(view.levelToFit(portrait, metricUnits, world, 2, nullptr, nullptr), 28);

    // Points 10 km apart fit at the finest level whose half screen covers 5 km either side.
    const Point pair[] = {{-metresToMapUnits(5000), 0}, {metresToMapUnits(5000), 0}};
    int32_t level = view.levelToFit(portrait, metricUnits, pair, 2, nullptr, nullptr);
    // ladderScale may rewrite the level it is given, so it gets a copy.
    int32_t l = level, p = 0, u = 0;
    ladderScale(l, p, u, metricUnits);
    // The screen is 480 pixels wide. Level 12 covers 480 * 30 m = 14400 m, enough for 10 km, while
    // level 11 covers only 480 * 20 m = 9600 m.
    EXPECT_GE(int64_t(480) * u / p, metresToMapUnits(10000));
    l = level - 1;
    ladderScale(l, p, u, metricUnits);
    EXPECT_LT(int64_t(480) * u / p, metresToMapUnits(10000));

    // An anchor off to one side needs a coarser level than the pair's own centre.
    const Point anchor{metresToMapUnits(5000), 0};
    // Centred on the right-hand point, half the screen has to cover the full 10 km.
    EXPECT_GT(view.levelToFit(portrait, metricUnits, pair, 2, nullptr, &anchor), level);
    // A margin half the screen's width needs a coarser level too.
    const gfx::Rect margin{120, 0, 360, 800};
    // The margin is the area left free for the points, here 240 pixels wide; level 12 covers only
    // 7200 m in it.
    EXPECT_GT(view.levelToFit(portrait, metricUnits, pair, 2, &margin, nullptr), level);
}

TEST(MapViewAnimationTest, ZoomToRectShowsTheRectangle)
{
    MapView view = viewAt(14.0f, {0, 0});
    // A rectangle without area must leave the view untouched.
    gfx::Rect empty{5, 5, 5, 5};
    MapView before = view;
    view.zoomToRect(portrait, metricUnits, MapViewListener::none(), empty, nullptr);
    EXPECT_FALSE(view.differsFrom(before));
    EXPECT_EQ(view.levelToFitRect(portrait, metricUnits, empty, nullptr), 14);

    gfx::Rect rect{degreesToMapUnits(8.0), degreesToMapUnits(47.0), degreesToMapUnits(8.6), degreesToMapUnits(47.4)};
    // This area is centred on (240, 400), the middle of the screen, so the rectangle's middle must
    // land there too.
    const gfx::Rect margin{40, 100, 440, 700};
    view.zoomToRect(portrait, metricUnits, MapViewListener::none(), rect, &margin);
    for (Point corner : {Point{rect.minX, rect.minY}, Point{rect.maxX, rect.maxY}}) {
        Point s = view.mapToScreen(corner);
        EXPECT_TRUE(gfx::Rect::contains({margin.minX - 2, margin.minY - 2, margin.maxX + 2, margin.maxY + 2}, s))
            << s.x << "," << s.y;
    }
    Point middle = view.mapToScreen(Point{rect.centerX(), rect.centerY()});
    EXPECT_NEAR(middle.x, 240, 2);
    EXPECT_NEAR(middle.y, 400, 2);

    MapView tilted = viewAt(6.0f, {degreesToMapUnits(8.0), degreesToMapUnits(47.0)});
    tilted.setTilt(portrait, 40);
    gfx::Rect small{degreesToMapUnits(8.0), degreesToMapUnits(47.0), degreesToMapUnits(8.01), degreesToMapUnits(47.01)};
    tilted.zoomToRect(portrait, metricUnits, MapViewListener::none(), small, nullptr);
    Point centre = tilted.mapToScreen(Point{small.centerX(), small.centerY()});
    EXPECT_NEAR(centre.x, 240, 3);
    EXPECT_NEAR(centre.y, 400, 3);

    MapView around = viewAt(14.0f, {1000, 2000});
    // The level is worked out for another centre without moving the view. It matches the level
    // found above, although that one was fitted inside a margin and this one is not.
    int32_t level = around.levelToFitRectAt(portrait, metricUnits, {rect.centerX(), rect.centerY()}, rect);
    EXPECT_EQ(around.centerX, 1000);
    EXPECT_EQ(around.centerY, 2000);
    EXPECT_EQ(level, view.level);
}
