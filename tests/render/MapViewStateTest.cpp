/*
 * Checks the state a map view keeps: level and zoom, ground units per pixel field, centre,
 * rotation, tilt and the scale bar texts. Setting the zoom picks a level and blends the scale
 * between two rows of the ladder, and that level in turn limits the tilt and the latitude of the
 * centre. Most tests therefore fix screen size and zoom first, then change one property and read
 * the public fields. The pixel scale and the global view are shared by the whole process, unlike
 * the views made inside the tests.
 */
#include "render/view/MapView.h"
#include "render/view/ScaleLadder.h"
#include "Screens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {


// Copies up to the terminating zero, so that comparisons look at the characters and not at the
// pointers.
std::u16string text(const os::Char* s)
{
    return std::u16string(s);
}

struct CountingListener : MapViewListener {
    int levels = 0, centres = 0;
    // -1 stands for no call so far.
    int32_t lastLevel = -1, lastFlag = -1;
    void levelChanged(int32_t level, int32_t flag) override
    {
        ++levels;
        lastLevel = level;
        lastFlag = flag;
    }
    void centerChanged(int32_t, int32_t, int32_t) override { ++centres; }
};

// The centre is left as constructed, on the equator. With centred false, the map centre sits at
// three quarters of the screen height instead of the middle.
MapView stateViewAt(float zoom, bool centred = true)
{
    MapView view;
    view.setScreenSize(portrait, centred);
    view.setZoom(portrait, metricUnits, MapViewListener::none(), zoom, 0);
    return view;
}

}  // namespace

TEST(MapViewStateTest, ConstructionIsLevel14LookingStraightDown)
{
    MapView view;
    EXPECT_EQ(view.level, 14);
    EXPECT_EQ(view.zoom, 14.0f);
    EXPECT_EQ(view.tilt, 90);
    EXPECT_EQ(view.requestedTilt, 90);
    EXPECT_EQ(view.savedTilt, 90);
    EXPECT_EQ(view.rotation, 0);
    // Rotation factors are scaled so that 1024 is 1.0; the latitude factors below use 32768 for
    // 1.0.
    EXPECT_EQ(view.rotationCos, 1024);
    EXPECT_EQ(view.pixels, 50);
    // 30000 m of the level-14 row in map units, divided by 8.
    EXPECT_EQ(view.units, 200949);
    EXPECT_EQ(view.flatUnits, view.units);
    EXPECT_EQ(view.cosCenterLat, 32768);
    // The centre pixel stays 0 until a screen size is set.
    EXPECT_EQ(view.centerPixelX, 0);
    EXPECT_TRUE(view.isPlainTopDown());
    EXPECT_FALSE(view.isGlobe());
}

TEST(MapViewStateTest, LadderScaleClampsAndFollowsTheUnitSystem)
{
    // Levels outside 0 to 28 become 28, even negative ones, and the corrected level is written
    // back through the reference. Statute units count in feet up to level 8 and in miles from
    // level 9.
    struct Case {
        int32_t level, system, expectedLevel, pixels;
        float metres;  // the ground length of the pixel field
    } cases[] = {
        {0, metricUnits, 0, 5000, 5000},
        {12, metricUnits, 12, 50, 12000},
        {28, metricUnits, 28, 5, 2000000},
        {29, metricUnits, 28, 5, 2000000},
        {-1, metricUnits, 28, 5, 2000000},
        {8, statuteUnits, 8, 500, 80000 * 0.3048f},
        {9, statuteUnits, 9, 500, 20 * 1609.344f},
        {9, nauticalUnits, 9, 500, 20 * 1852.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        int32_t level = c.level, pixels = 0, units = 0;
        ladderScale(level, pixels, units, c.system);
        EXPECT_EQ(level, c.expectedLevel);
        EXPECT_EQ(pixels, c.pixels);
        // The units are an eighth of the row's length, hence the factor 8.
        EXPECT_NEAR(units * 8 * metresPerMapUnit, c.metres, c.metres * 1e-4);
    }
    // The pixel scale is global: doubling it turns 50 pixels into 100 and 40 into 80.
    setLogPixel(2);
    int32_t level = 14, pixels = 0, units = 0;
    ladderScale(level, pixels, units, metricUnits);
    EXPECT_EQ(pixels, 100);
    EXPECT_EQ(scaledPixels40(), 80);
    // Later tests expect the unscaled pixel counts, so the scale has to go back to 1.
    setLogPixel(1);
}

TEST(MapViewStateTest, SetZoomInterpolatesBetweenLevels)
{
    MapView whole = stateViewAt(14.0f);
    EXPECT_EQ(whole.level, 14);
    EXPECT_EQ(whole.units, 200949);

    MapView view = stateViewAt(13.25f);
    // The level is the zoom rounded up, so 13.25 belongs to level 14 with a fraction of -0.75.
    EXPECT_EQ(view.level, 14);
    int32_t l13 = 13, p13 = 0, u13 = 0;
    ladderScale(l13, p13, u13, metricUnits);
    // The blend starts at level 14 and moves three quarters of the way to level 13. The product is
    // negative, so floor rounds it away from zero, where a plain cast would give one unit more.
    int32_t expected = 200949 + int32_t(std::floor(float(200949 - u13) * -0.75f));
    EXPECT_EQ(view.units, expected);

    MapView half = stateViewAt(0.5f);
    EXPECT_EQ(half.level, 1);
    int32_t l0 = 0, p0 = 0, u0 = 0, l1 = 1, p1 = 0, u1 = 0;
    ladderScale(l0, p0, u0, metricUnits);
    ladderScale(l1, p1, u1, metricUnits);
    // Halfway between two levels, the units must lie strictly between those of both rows.
    EXPECT_GT(half.units, u0);
    EXPECT_LT(half.units, u1);

    EXPECT_EQ(stateViewAt(0.0f).level, 0);
}

TEST(MapViewStateTest, SetZoomRejectsNonFiniteAndClampsTheRange)
{
    // Values that are not finite leave the view at its initial 14 and do not reach the listener.
    // Finite values outside the range are clamped to 0 or 28 and are still reported, once.
    struct Case {
        float zoom;
        int32_t level;
        float stored;
    } cases[] = {
        {std::nanf(""), 14, 14.0f}, {INFINITY, 14, 14.0f}, {-INFINITY, 14, 14.0f},
        {-1.0f, 0, 0.0f},           {29.0f, 28, 28.0f},    {1e9f, 28, 28.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        CountingListener listener;
        MapView view;
        view.setScreenSize(portrait, true);
        view.setZoom(portrait, metricUnits, listener, c.zoom, 3);
        EXPECT_EQ(view.level, c.level);
        EXPECT_EQ(view.zoom, c.stored);
        EXPECT_EQ(listener.levels, std::isfinite(c.zoom) ? 1 : 0);
        EXPECT_GT(view.pixels, 0);
    }
    CountingListener listener;
    MapView view;
    view.setZoom(portrait, metricUnits, listener, 22.5f, 7);
    // The listener receives the level rounded up, 23 for 22.5, and the caller's flag unchanged.
    EXPECT_EQ(listener.lastLevel, 23);
    EXPECT_EQ(listener.lastFlag, 7);
}

TEST(MapViewStateTest, TheGlobeGlidesToTheMiddleOfTheScreen)
{
    MapView view;
    view.setScreenSize(portrait, false);
    EXPECT_EQ(view.centerPixelY, 600);
    view.setZoom(portrait, metricUnits, MapViewListener::none(), 20.0f, 0);
    EXPECT_EQ(view.centerPixelY, 600);
    view.setZoom(portrait, metricUnits, MapViewListener::none(), 24.0f, 0);
    // Above zoom 20 the centre rises by 25 pixels per level: 600 - 4 * 25 = 500 at zoom 24, and
    // 400, the middle of the screen, at 28.
    EXPECT_EQ(view.centerPixelY, 500);
    view.setZoom(portrait, metricUnits, MapViewListener::none(), 28.0f, 0);
    EXPECT_EQ(view.centerPixelY, 400);
    // Globe levels multiply the units by pi.
    EXPECT_NEAR(double(view.units) / view.flatUnits, 3.1415927, 1e-6);
}

TEST(MapViewStateTest, SetCenterWrapsAndClampsTheLatitude)
{
    CountingListener listener;
    MapView flat = stateViewAt(12.0f);
    flat.setCenter(listener, {0, degreesToMapUnits(89.0)});
    // Flat levels stop at about 85.05 degrees, while the globe below accepts 89.
    EXPECT_EQ(flat.centerY, maxMapLatitude);
    EXPECT_EQ(listener.centres, 1);
    flat.setCenter(listener, {(1 << 30) + 5, 0});
    // One step past half a turn comes out on the other side, and the listener is told the centre
    // even when it was adjusted.
    EXPECT_EQ(flat.centerX, -(1 << 30) + 5);

    MapView globe = stateViewAt(22.0f);
    globe.setCenter(listener, {0, degreesToMapUnits(89.0)});
    EXPECT_EQ(globe.centerY, degreesToMapUnits(89.0));
    // Beyond the pole, and at the ends of the range.
    globe.setCenter(listener, {INT32_MAX, INT32_MAX});
    EXPECT_LE(globe.centerY, 1 << 29);
    EXPECT_GE(globe.centerX, -(1 << 30));
    EXPECT_LE(globe.centerX, 1 << 30);
    globe.setCenter(listener, {INT32_MIN, INT32_MIN});
    EXPECT_GE(globe.centerY, -(1 << 29));
    globe.setCenter(listener, {0, 1 << 29});
    // 2^29 units are 90 degrees, so at the pole the cosine is exactly 0 and the sine is 1.0.
    EXPECT_EQ(globe.cosCenterLat, 0);
    EXPECT_EQ(globe.sinCenterLat, 32768);
}

TEST(MapViewStateTest, RotationKeepsTheSignOfTheRemainder)
{
    MapView view;
    // The angle is reduced with the sign kept: 450 becomes 90, but -370 becomes -10 and not 350.
    // The tolerance of 2 allows for rounding in the scaled sine and cosine.
    struct Case {
        int32_t in, stored, cos, sin;
    } cases[] = {{0, 0, 1024, 0}, {90, 90, 0, 1024}, {450, 90, 0, 1024}, {-90, -90, 0, -1024}, {-370, -10, 1008, -178}};
    for (const Case& c : cases) {
        view.setRotation(c.in);
        EXPECT_EQ(view.rotation, c.stored) << c.in;
        EXPECT_NEAR(view.rotationCos, c.cos, 2) << c.in;
        EXPECT_NEAR(view.rotationSin, c.sin, 2) << c.in;
    }
}

TEST(MapViewStateTest, TiltRowsFollowTheTableAndTheLevelLimits)
{
    // Row 0 looks straight down and higher rows lie flatter. The level caps the row: a tilt of 25
    // gets row 6 at level 4 but only row 5 at level 5, and from level 10 row 0 is all that
    // remains. Between rows 0 and 1 the switch lies halfway from 65 to 90 degrees, so 77 gives row
    // 1 and 78 gives row 0.
    struct Case {
        int32_t tilt, level, row;
    } cases[] = {
        {30, 5, 5}, {44, 7, 3}, {45, 8, 2}, {44, 9, 1}, {90, 28, 0}, {95, 0, 0}, {25, 4, 6},
        {20, 0, 6}, {25, 5, 5}, {65, 9, 1}, {65, 10, 0}, {78, 0, 0}, {77, 0, 1}, {50, 8, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tiltRowFor(c.tilt, c.level), c.row) << c.tilt << " at " << c.level;
}

TEST(MapViewStateTest, SetTiltAppliesTheLevelLimit)
{
    // The request is stored as asked, while the effective tilt is never flatter than the level
    // allows: 30 becomes 65 at level 9 and 90 at level 12. At level 4, 70 is kept, but 89 falls
    // into the straight-down row and becomes 90.
    struct Case {
        float zoom;
        int32_t asked, requested, effective;
    } cases[] = {
        {9.0f, 30, 30, 65},
        {5.0f, 30, 30, 30},
        {12.0f, 30, 30, 90},
        {4.0f, 25, 25, 25},
        {4.0f, 89, 89, 90},
        {4.0f, 70, 70, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        MapView view = stateViewAt(c.zoom);
        view.setTilt(portrait, c.asked);
        EXPECT_EQ(view.requestedTilt, c.requested);
        EXPECT_EQ(view.tilt, c.effective);
        // The perspective values matter only when the view is really tilted. Row positions grow
        // down the screen, so row 0 lies above row 3.
        if (c.effective != 90) {
            EXPECT_GT(view.eyeDistanceUnits, 0);
            EXPECT_GT(view.horizonPixels, 0);
            EXPECT_LT(view.depressionRowY[0], view.depressionRowY[3]);
            EXPECT_GT(view.farDistance, 0);
        }
    }
}

TEST(MapViewStateTest, OutOfRangeTiltsAreIgnored)
{
    for (int32_t tilt : {0, 9, 91, -5, 1000}) {
        MapView view = stateViewAt(5.0f);
        // A valid 40 is set first, so that an ignored value can be told from one that was clamped
        // or reset to a default.
        view.setTilt(portrait, 40);
        view.setTilt(portrait, tilt);
        EXPECT_EQ(view.requestedTilt, 40) << tilt;
        EXPECT_EQ(view.tilt, 40) << tilt;
    }
}

TEST(MapViewStateTest, SwitchingTheTiltedViewKeepsTheSavedTilt)
{
    MapView fresh;
    fresh.setTilted(portrait, true);
    // The saved tilt of a new view is 90, which would not tilt anything, so switching on falls
    // back to 25.
    EXPECT_EQ(fresh.requestedTilt, 25);

    MapView view = stateViewAt(4.0f);
    view.setTilt(portrait, 33);
    view.setTilted(portrait, false);
    EXPECT_EQ(view.tilt, 90);
    // Switching off returns to 90 but keeps 33 for the next switch on.
    EXPECT_EQ(view.savedTilt, 33);
    view.setTilted(portrait, true);
    EXPECT_EQ(view.requestedTilt, 33);
    EXPECT_EQ(view.tilt, 33);
    EXPECT_EQ(view.groundTopRowY(), view.depressionRowY[1]);
}

TEST(MapViewStateTest, TiltButtons)
{
    MapView top = stateViewAt(4.0f);
    EXPECT_TRUE(top.canTiltFlatter());
    // 90 degrees is already the steepest tilt, and 25 below is the flattest at this level.
    EXPECT_FALSE(top.canTiltSteeper());
    top.setTilt(portrait, 25);
    EXPECT_FALSE(top.canTiltFlatter());
    EXPECT_TRUE(top.canTiltSteeper());
    MapView coarse = stateViewAt(12.0f);
    // Level 12 allows nothing but looking straight down.
    EXPECT_FALSE(coarse.canTiltFlatter());
}

TEST(MapViewStateTest, TheThreeDimensionalViewIsAllowedWhereTheTiltTableTiltsIt)
{
    // (level, tilt set or 0 for none, 3D switched on, allowed, drawn tilted)
    struct Case {
        float zoom;
        int32_t tilt;
        bool on;
        bool allowed;
        bool tilted;
    } cases[] = {
        {9.0f, 0, false, true, false}, {10.0f, 0, false, false, false}, {9.0f, 0, true, true, true},
        {10.0f, 0, true, false, false}, {14.0f, 40, true, false, false}, {4.0f, 65, true, true, true},
    };
    for (const Case& c : cases) {
        MapView view = stateViewAt(c.zoom);
        if (c.tilt)
            view.setTilt(portrait, c.tilt);
        view.setTilted(portrait, c.on);
        // Whether tilting is allowed depends on the level, not on the mode: at level 9 it is
        // allowed even while the mode is off.
        EXPECT_EQ(view.tiltAllowed(), c.allowed) << c.zoom << " " << c.tilt << " " << c.on;
        EXPECT_EQ(view.isTilted(), c.tilted) << c.zoom << " " << c.tilt << " " << c.on;
        // Zooming never switches the mode: only the drawing follows the level.
        const bool on = view.isThreeDimensional();
        EXPECT_EQ(on, c.on);
        // Level 3 permits tilting, so there the drawing follows the mode; zoom 12.5 lies in level
        // 13, where the view is drawn flat whatever the mode is.
        view.setZoom(portrait, metricUnits, MapViewListener::none(), 3.0f, 0);
        EXPECT_EQ(view.isThreeDimensional(), on);
        EXPECT_EQ(view.isTilted(), on);
        view.setZoom(portrait, metricUnits, MapViewListener::none(), 12.5f, 0);
        EXPECT_EQ(view.isThreeDimensional(), on);
        EXPECT_FALSE(view.isTilted());
    }
}

TEST(MapViewStateTest, AFractionalZoomBlendsTheTiltsOfBothLevels)
{
    MapView view = stateViewAt(5.0f);
    view.setTilt(portrait, 25);
    EXPECT_EQ(view.tilt, 28);
    view.setZoom(portrait, metricUnits, MapViewListener::none(), 4.5f, 0);
    // Level 5 allows 28, level 4 allows 25: halfway rounds to 27.
    EXPECT_EQ(view.tilt, 27);
    // The unrounded blend: 28 - 0.5 * (28 - 25) = 26.5.
    EXPECT_FLOAT_EQ(tiltAtZoom(25, 5, -0.5f), 26.5f);
}

TEST(MapViewStateTest, ScaleNumbersAndScaleBarTexts)
{
    os::Char buffer[24];
    formatScaleNumber(buffer, 1.2f);
    EXPECT_EQ(text(buffer), u"1.2");
    formatScaleNumber(buffer, 800.0f);
    EXPECT_EQ(text(buffer), u"800");
    formatScaleNumber(buffer, 0.5f);
    EXPECT_EQ(text(buffer), u"0.5");

    // A negative level here gives the text of level 0, whereas ladderScale turns it into 28.
    // Nautical units use feet below level 9, and the unknown system 7 is treated as metric.
    struct Case {
        int32_t level, system;
        bool noSpace;
        const char16_t* expected;
    } cases[] = {
        {12, metricUnits, false, u"1.2 km"}, {11, metricUnits, false, u"800 m"}, {9, statuteUnits, false, u"0.2 mi"},
        {8, nauticalUnits, false, u"800 ft"}, {9, nauticalUnits, true, u"0.2nm"}, {28, metricUnits, false, u"2000 km"},
        {0, statuteUnits, false, u"20 ft"},   {-3, metricUnits, false, u"5 m"},  {5, 7, false, u"50 m"},
    };
    for (const Case& c : cases) {
        scaleBarText(c.level, c.system, buffer, c.noSpace);
        EXPECT_EQ(text(buffer), c.expected) << c.level;
    }
    MapView view = stateViewAt(14.0f);
    // The bar is 40 pixels long: level 14 covers 3750 m in 50 pixels, or 75 m per pixel, which
    // makes 3 km.
    EXPECT_EQ(view.scaleBar(metricUnits, buffer), 40);
    EXPECT_EQ(text(buffer), u"3 km");
}

TEST(MapViewStateTest, ScaleCodesAndLevelPredicates)
{
    // Scale codes run against the levels, with high codes for fine levels. At each end two codes
    // share a level: 29 and 30 give 0, 10 and 11 give 28.
    EXPECT_EQ(scaleLevelForScale(27), 3);
    EXPECT_EQ(scaleLevelForScale(29), 0);
    EXPECT_EQ(scaleLevelForScale(10), 28);
    EXPECT_EQ(scaleLevelForScale(30), 0);
    EXPECT_EQ(scaleLevelForScale(11), 28);
    // Levels outside the range get the code of the nearest end.
    EXPECT_EQ(scaleValueOfLevel(-4), 29);
    EXPECT_EQ(scaleValueOfLevel(99), 11);
    EXPECT_EQ(stateViewAt(14.0f).scaleValue(), 19);
    EXPECT_EQ(maxScaleLevel(), 28u);
    // Each predicate is strict: false at its threshold and true one level above.
    struct Case {
        bool (*predicate)(int32_t);
        int32_t threshold;
    } cases[] = {{scaleLevelAbove4, 4},  {isCoarseScaleLevel, 6},     {scaleLevelAbove7, 7},   {scaleLevelAbove9, 9},
                 {isVeryCoarseScaleLevel, 11}, {scaleLevelAbove16, 16}, {scaleLevelAbove18, 18}};
    for (const Case& c : cases) {
        EXPECT_FALSE(c.predicate(c.threshold));
        EXPECT_TRUE(c.predicate(c.threshold + 1));
    }
}

TEST(MapViewStateTest, TheGlobalViewReportsItsCentre)
{
    // The global view outlives this test, so its new centre and screen size stay set for whatever
    // runs later in the same process.
    globalMapView().setCenter(MapViewListener::none(), {1234, 5678});
    struct Listener : MapViewListener {
        int32_t x = 0, y = 0, flag = 0;
        void centerChanged(int32_t cx, int32_t cy, int32_t f) override { x = cx, y = cy, flag = f; }
    } listener;
    // This reports the current centre without moving the view, passing the flag through.
    MapView::notifyGlobalCenter(listener, 9);
    EXPECT_EQ(listener.x, 1234);
    EXPECT_EQ(listener.y, 5678);
    EXPECT_EQ(listener.flag, 9);
    setGlobalScreenSize({800, 480}, true);
    EXPECT_EQ(globalMapView().centerPixel(), (gfx::Point{400, 240}));
}
