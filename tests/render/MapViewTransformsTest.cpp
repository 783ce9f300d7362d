/*
 * Checks how MapView turns map coordinates into screen pixels and back, for flat, rotated, tilted
 * and globe views. Several tests build a view with makeView, project a point, invert the result
 * and compare in pixels, because rounding to whole pixels loses the exact map position. Map y
 * grows northwards and screen y downwards; 1 << 29 map units are 90 degrees, so longitudes span
 * plus and minus 1 << 30. A screenToMap result with y equal to 1 << 30 means that the pixel misses
 * the globe. The later tests use extreme scales and centres and hold the batch projections against
 * single mapToScreen calls.
 */
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapView.h"
#include "render/view/ScaleLadder.h"
#include "Screens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

using gfx::Point;

namespace {


// Builds a view in a fixed order: screen size, zoom, centre, rotation, and the tilt last. 90 means
// looking straight down, and for that value setTilt is not called at all, so untilted views keep
// the state that setZoom and setRotation left.
MapView makeView(const ScreenSize& screen, float zoom, Point centre, int32_t rotation = 0, int32_t tilt = 90,
                 bool centred = true)
{
    MapView view;
    view.setScreenSize(screen, centred);
    view.setZoom(screen, metricUnits, MapViewListener::none(), zoom, 0);
    view.setCenter(MapViewListener::none(), centre);
    view.setRotation(rotation);
    if (tilt != 90)
        view.setTilt(screen, tilt);
    return view;
}

// The larger of the two axis differences, so a diagonal neighbour counts as 1: {3, 4} and {5, 9}
// are 5 apart. The subtraction runs in 64 bits because saturated pixels at both ends of the int32
// range would overflow it in 32.
int64_t pixelDistance(const Point& a, const Point& b)
{
    return std::max(std::llabs(int64_t(a.x) - b.x), std::llabs(int64_t(a.y) - b.y));
}

struct RoundTripCase {
    const char* name;
    float zoom;
    int32_t rotation;
    int32_t tilt;
    double latitude;
};

}  // namespace

// Uses an exact scale so that the expected pixels can be worked out by hand. The portrait screen
// is 480 by 800, so its centre pixel is {240, 400}.
TEST(MapViewTransformsTest, FlatViewScalesAndCentres)
{
    MapView view;
    view.setScreenSize(portrait, true);
    // Writing the scale fields directly replaces the zoom ladder: 100000 units become 50 pixels. A
    // point 100000 units east and north of the centre therefore lands 50 pixels right of {240,
    // 400} and 50 above it.
    view.pixels = 50;
    view.units = view.flatUnits = 100000;
    Point out;
    view.mapToScreen(100000, 100000, out);
    EXPECT_EQ(out, (Point{240 + 50, 400 - 50}));
    view.setRotation(90);
    // East of the centre is drawn straight above it when east is at the top.
    view.mapToScreen(100000, 0, out);
    EXPECT_EQ(out, (Point{240, 400 - 50}));
    // The relative form ignores rotation, tilt and the centre pixel.
    view.mapToScreenEx(100000, 0, true, out);
    EXPECT_EQ(out, (Point{50, 0}));
    // The inverse of the relative form: 50 pixels right and 50 up, which is negative in screen y,
    // give 100000 units east and 100000 north.
    view.screenToMapEx(50, -50, true, out);
    EXPECT_EQ(out, (Point{100000, 100000}));
}

// The view is rotated by 30 and tilted to 40, and either one would move an absolute projection off
// the horizontal. The relative result must still have y equal to 0.
TEST(MapViewTransformsTest, RelativeFormIgnoresTheTilt)
{
    MapView view = makeView(portrait, 5.0f, {1000, 2000}, 30, 40);
    ASSERT_TRUE(view.isTilted());
    Point rel;
    view.mapToScreenEx(1000 + 4000, 2000, true, rel);
    // The point is 4000 units east of the centre's x of 1000. The product is taken in 64 bits
    // before the division, and the division truncates, which is the rounding the relative form has
    // to match exactly.
    int32_t expected = int32_t(int64_t(4000) * view.pixels / view.units);
    EXPECT_EQ(rel, (Point{expected, 0}));
}

// Takes random pixels to the ground, moves them slightly, projects them and inverts the result.
// Two bounds are checked: in pixels everywhere, and in map units wherever a pixel's footprint on
// the ground is small enough to be meaningful.
TEST(MapViewTransformsTest, RoundTripsLandWithinOnePixel)
{
    const RoundTripCase cases[] = {
        {"flat", 14.0f, 0, 90, 48.2},       {"flat fractional", 13.4f, 0, 90, -33.9},
        {"rotated 37", 12.0f, 37, 90, 60.1}, {"tilted 25", 4.0f, 0, 25, 51.5},
        {"tilted 40", 7.0f, 0, 40, 40.4},    {"tilted 65 rotated", 9.0f, 37, 65, -12.0},
        {"globe 23", 23.0f, 0, 90, 45.0},    {"globe 27 rotated", 27.0f, 37, 90, -20.0},
    };
    for (const ScreenSize& screen : {portrait, landscape}) {
        for (const RoundTripCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(screen.width));
            MapView view = makeView(screen, c.zoom, {degreesToMapUnits(8.5), degreesToMapUnits(c.latitude)},
                                    c.rotation, c.tilt);
            ASSERT_EQ(view.tilt, c.tilt);
            // The seed depends just on the case and the screen width, for example 14.0 * 100 + 480
            // = 1880, so a failing index i comes back on the next run.
            std::mt19937 random(uint32_t(c.zoom * 100 + screen.width));
            // In a tilted view the rows down to depressionRowY[0] are left out of the draw, so
            // pixels are taken from the row below it. Flat and globe views use the full height.
            int32_t top = view.isTilted() ? view.depressionRowY[0] + 1 : 0;
            int tested = 0;
            // Pixels that miss the globe or slip behind its rim do not count as tested. The limit
            // of 200000 draws keeps the loop finite when a view rejects nearly everything, and the
            // check on tested after the loop then fails.
            for (int i = 0; i < 200000 && tested < 10000; ++i) {
                Point pixel{std::uniform_int_distribution<int32_t>(0, screen.width - 1)(random),
                            std::uniform_int_distribution<int32_t>(top, screen.height - 1)(random)};
                Point seed = view.screenToMap(pixel);
                // No real latitude can be mistaken for this marker, since the poles lie at 1 <<
                // 29, half of it.
                if (seed.y == 1 << 30)
                    continue;  // off the globe
                // A map point somewhere inside that pixel.
                int32_t jitter = std::max(1, view.flatUnits / view.pixels / 3);
                // The shift is at most a third of a pixel's step on flat ground, and at least one
                // map unit, so that p is not always the exact point screenToMap returned. At 4000
                // units per pixel it would be up to 1333 units either way.
                Point p{seed.x + std::uniform_int_distribution<int32_t>(-jitter, jitter)(random),
                        seed.y + std::uniform_int_distribution<int32_t>(-jitter, jitter)(random)};
                // The shift can carry a point near the rim over to the hidden half, where there is
                // no pixel to compare with.
                if (view.isGlobe() && !view.isOnVisibleHemisphere(p))
                    continue;
                // p goes to pixel s, s goes back to ground point q, and q must be drawn within one
                // pixel of s. Comparing q with p directly would be too strict, since many map
                // points share one pixel.
                Point s = view.mapToScreen(p);
                Point q = view.screenToMap(s);
                ASSERT_NE(q.y, 1 << 30);
                ASSERT_LE(pixelDistance(view.mapToScreen(q), s), 1) << i;
                // q lies within about a pixel of p on the ground at that spot (a pixel's
                // footprint spans up to twice its step near the globe's rim).
                ++tested;
                if (view.isGlobe()) {
                    // Near the rim one pixel spans degrees of ground; the pixel check above holds there.
                    double radius = double(int64_t(view.pixels) << 30) / view.units;
                    // The point already counts as tested here, because its pixel check has passed.
                    // Just the comparison in map units is skipped for the outer tenth of the
                    // globe's radius.
                    if (std::hypot(s.x - view.centerPixelX, s.y - view.centerPixelY) > 0.9 * radius)
                        continue;
                }
                double pixelGround = 0;
                // Measures the ground covered by one pixel at s from its right and lower
                // neighbours, keeping the larger of the two. If a neighbour falls off the globe,
                // the opposite one stands in, so the marker value never enters the difference.
                for (Point step : {Point{1, 0}, Point{0, 1}}) {
                    Point next = view.screenToMap(Point{s.x + step.x, s.y + step.y});
                    if (next.y == 1 << 30)
                        next = view.screenToMap(Point{s.x - step.x, s.y - step.y});
                    pixelGround = std::max(pixelGround, std::fabs(double(next.x) - q.x) + std::fabs(double(next.y) - q.y));
                }
                // Allows two pixels of ground on each axis. The extra 2 units keep the bound above
                // zero when neighbouring pixels map to the same ground point.
                ASSERT_LE(std::fabs(double(q.x) - p.x), 2 * pixelGround + 2) << i;
                ASSERT_LE(std::fabs(double(q.y) - p.y), 2 * pixelGround + 2) << i;
            }
            // Fails if the draw limit ran out first, so a view that rejects its pixels cannot pass
            // with hardly any of them checked.
            EXPECT_EQ(tested, 10000);
        }
    }
}

// The globe's one-pass projection answers what the hemisphere test and mapToScreen answer,
// over the whole globe (the far side, the poles, the antimeridian), rotated and not.
TEST(MapViewTransformsTest, GlobePointToScreenIsTheHemisphereTestAndTheProjection)
{
    struct GlobeCase {
        const char* name;
        float zoom;
        double latitude;
        double longitude;
        int32_t rotation;
    };
    // The centres are chosen for their edges: both hemispheres, half a degree from the pole, and
    // longitude 180 itself. The rotations include a negative one and one beyond 180.
    const GlobeCase cases[] = {
        {"21 Munich", 21.0f, 48.3, 11.7, 0},     {"24 rotated", 24.0f, -33.9, 151.2, 37},
        {"28 whole globe", 28.0f, 0.0, 0.0, 0},  {"26 near the pole", 26.0f, 89.5, -179.9, 200},
        {"22 antimeridian", 22.4f, -12.0, 180.0, -90},
    };
    for (const GlobeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MapView view = makeView(portrait, c.zoom, {degreesToMapUnits(c.longitude), degreesToMapUnits(c.latitude)},
                                      c.rotation);
        ASSERT_TRUE(view.isGlobe());
        std::mt19937 random(uint32_t(c.zoom * 10));
        std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
        int visible = 0, hidden = 0;
        // Odd rounds draw from the whole int32 range in x, which is two turns of the globe, and
        // from plus and minus 1 << 30 in y, which goes past the poles. Even rounds stay within 1
        // << 19 units of the centre in x and 1 << 18 in y, about 0.09 and 0.04 degrees.
        for (int i = 0; i < 20000; ++i) {
            // Points anywhere, and points near the view's centre.
            const Point p = i % 2 ? Point{any(random), any(random) / 2}
                                  : Point{view.centerX + any(random) / 4096, view.centerY + any(random) / 8192};
            // Starts from a recognisable value, so that a call which reports a visible point
            // without writing its pixel shows up in the comparison with mapToScreen.
            Point out{-7, -7};
            const bool front = view.globePointToScreen(p, out);
            ASSERT_EQ(front, view.isOnVisibleHemisphere(p)) << i;
            if (front) {
                ASSERT_EQ(out, view.mapToScreen(p)) << i;
                ++visible;
            } else {
                ++hidden;
            }
        }
        // Both outcomes must be well represented; otherwise the loop could agree on every point
        // while exercising a single branch.
        EXPECT_GT(visible, 1000);
        EXPECT_GT(hidden, 1000);
    }
}

TEST(MapViewTransformsTest, TheGlobeHidesItsFarSide)
{
    MapView view = makeView(portrait, 25.0f, {degreesToMapUnits(20.0), degreesToMapUnits(10.0)});
    ASSERT_TRUE(view.isGlobe());
    EXPECT_TRUE(view.isOnVisibleHemisphere({view.centerX, view.centerY}));
    // The exact opposite of the centre: 20 degrees east and 10 north become 160 west and 10 south.
    EXPECT_FALSE(view.isOnVisibleHemisphere({degreesToMapUnits(-160.0), degreesToMapUnits(-10.0)}));
    // 90 degrees away lies on the limb, which counts as visible.
    EXPECT_TRUE(view.isOnVisibleHemisphere({degreesToMapUnits(110.0), 0}) ||
                view.isOnVisibleHemisphere({degreesToMapUnits(109.0), 0}));
    Point off;
    view.screenToMap(0, 0, off);
    // At zoom 28 the whole globe fits on the screen, so the corner pixel {0, 0} lies outside it
    // and screenToMap answers with x 0 and the marker in y.
    MapView coarse = makeView(portrait, 28.0f, {0, 0});
    coarse.screenToMap(0, 0, off);
    EXPECT_EQ(off, (Point{0, 1 << 30}));
    gfx::Rect area;
    Point quad[4];
    gfx::Rect screenRect{0, 0, 479, 799};
    // The rectangle covers the whole world, so the point passes that part. It is rejected because
    // longitude 179 is on the far side of a globe centred at 0.
    EXPECT_FALSE(coarse.isPointVisible(gfx::Rect{-(1 << 30), -(1 << 29), 1 << 30, 1 << 29},
                                       {degreesToMapUnits(179.0), 0}));
    // With the screen's corners off the globe there is no usable quadrilateral on the ground, and
    // the area becomes the whole world: 180 degrees to either side and 90 up and down.
    coarse.visibleArea(portrait, area, quad, &screenRect);
    EXPECT_EQ(area, (gfx::Rect{-(1 << 30), -(1 << 29), 1 << 30, 1 << 29}));
}

// From latitude 70 the pole is 20 degrees away and in sight. All meridians meet there, so the
// rectangle has to span the full range of longitudes and reach 90 degrees north. Its southern edge
// lies 90 degrees below the centre, at 20 degrees south.
TEST(MapViewTransformsTest, VisibleAreaOfAGlobeShowingTheNorthPole)
{
    MapView view = makeView(portrait, 26.0f, {degreesToMapUnits(10.0), degreesToMapUnits(70.0)});
    gfx::Rect area;
    view.visibleMapRect(portrait, area);
    EXPECT_EQ(area.minX, -(1 << 30));
    EXPECT_EQ(area.maxX, 1 << 30);
    EXPECT_EQ(area.maxY, 1 << 29);
    EXPECT_EQ(area.minY, view.centerY - (1 << 29));
}

TEST(MapViewTransformsTest, VisibleAreaOfFlatAndTiltedViews)
{
    MapView flat = makeView(portrait, 14.0f, {degreesToMapUnits(8.0), degreesToMapUnits(47.0)});
    gfx::Rect area;
    Point quad[4];
    flat.visibleArea(portrait, area, quad);
    EXPECT_TRUE(gfx::Rect::contains(area, {flat.centerX, flat.centerY}));
    // The corners run clockwise from the top left, so quad[2] is the bottom right pixel, {479,
    // 799} on this screen.
    EXPECT_EQ(quad[0], flat.screenToMap(Point{0, 0}));
    EXPECT_EQ(quad[2], flat.screenToMap(Point{479, 799}));
    gfx::Rect margin;
    flat.visibleMapRectWithMargin(portrait, margin);
    // The margin is a quarter of the visible height, added beyond the edge.
    EXPECT_EQ(margin.minY, area.minY - area.height() / 4);
    gfx::Rect doubled;
    flat.visibleMapRectDoubled(portrait, doubled);
    // Doubling applies to the coordinates and not to the extent around the centre: a right edge at
    // about 8 degrees east moves to about 16.
    EXPECT_EQ(doubled.maxX, area.maxX * 2);

    MapView tilted = makeView(portrait, 6.0f, {degreesToMapUnits(8.0), degreesToMapUnits(47.0)}, 0, 33);
    tilted.visibleArea(portrait, area, quad);
    // A trapezoid: the far edge is wider than the near one.
    EXPECT_GT(quad[1].x - quad[0].x, quad[2].x - quad[3].x);
    // The upper corners of a tilted view are taken at depressionRowY[1] and not at row 0.
    EXPECT_EQ(quad[0], tilted.screenToMap(Point{0, tilted.depressionRowY[1]}));
}

TEST(MapViewTransformsTest, LengthsAndTouchTolerance)
{
    MapView view = makeView(portrait, 14.0f, {0, degreesToMapUnits(60.0)});
    MapView fine = makeView(portrait, 10.0f, {0, degreesToMapUnits(60.0)});
    // Lengths of zero or below one pixel come back as 1, so callers may divide by the result. Half
    // a metre is far less than a pixel here, where one pixel shows 75 m.
    EXPECT_EQ(view.pixelsToMapUnits(0), 1);
    EXPECT_EQ(view.pixelsToMetres(0), 1.0f);
    EXPECT_EQ(view.metresToPixels(0.5f), 1);
    // 50 pixels are the ladder's 3750 m; as a longitude difference at 60 degrees twice that.
    EXPECT_NEAR(view.pixelsToMetres(50), 3750.0f, 1.0f);
    // A degree of longitude shrinks with the cosine of the latitude. At 60 degrees that is 0.5, so
    // 3750 m on the ground take 3750 / 0.5 = 7500 m worth of longitude units.
    EXPECT_NEAR(view.pixelsToMapUnits(50) * metresPerMapUnit, 7500.0f, 5.0f);
    EXPECT_NEAR(view.metresToPixels(3750.0f), 50, 1);
    // Level 10 shows 12.5 m per pixel: 11 pixels of it.
    float tolerance = fine.touchToleranceMetres(240, 400);
    EXPECT_NEAR(tolerance, 11 * 12.5f, 11 * 0.2f);
    EXPECT_FLOAT_EQ(fine.touchToleranceAt({fine.centerX, fine.centerY}), tolerance);
    // Eleven pixels at 75 m would be 825 m, but the tolerance is capped at 500 m.
    EXPECT_EQ(view.touchToleranceMetres(240, 400), 500.0f);
    // The cap must hold on coarse flat views and on globes alike, also for the corner pixel, which
    // misses the globe at zoom 28.
    for (float zoom : {16.0f, 22.0f, 28.0f}) {
        MapView coarse = makeView(portrait, zoom, {0, 0});
        EXPECT_LE(coarse.touchToleranceMetres(240, 400), 500.0f);
        EXPECT_LE(coarse.touchToleranceMetres(0, 0), 500.0f);
    }
    // A tap near the tilted horizon reaches farther than one at the bottom.
    MapView tilted = makeView(portrait, 3.0f, {0, 0}, 0, 33);
    EXPECT_GT(tilted.touchToleranceMetres(240, tilted.depressionRowY[0] + 2),
              tilted.touchToleranceMetres(240, 790));
}

TEST(MapViewTransformsTest, RectanglesLargeEnoughOnScreen)
{
    MapView view = makeView(portrait, 14.0f, {0, 0});
    // Rounded up, so that three times this value covers at least three pixels. The surplus is at
    // most one map unit per pixel, too little to reach a fourth.
    int32_t unitsPerPixel = view.flatUnits / view.pixels + 1;
    gfx::Rect small{0, 0, unitsPerPixel * 3, unitsPerPixel * 3};
    EXPECT_TRUE(view.isRectLargeOnScreen(small, 3, 3));
    EXPECT_FALSE(view.isRectLargeOnScreen(small, 4, 4));
    gfx::Rect tall{0, 0, 0, unitsPerPixel * 5};
    // Reaching one of the two limits is enough: this rectangle has no width at all, yet its height
    // of 5 pixels satisfies the second limit.
    EXPECT_TRUE(view.isRectLargeOnScreen(tall, 100, 5));
}

TEST(MapViewTransformsTest, RaisedPointsAndHeightShifts)
{
    MapView view = makeView(portrait, 5.0f, {0, 0}, 0, 40);
    Point ground, raised;
    view.mapToScreen(0, 20000, ground);
    view.mapToScreen3D(0, 20000, 0, raised);
    EXPECT_EQ(ground, raised);
    view.mapToScreen3D(0, 20000, 5000, raised);
    // Height moves a point up the screen, towards smaller y. Its x stays the same because the
    // point lies on the vertical line through the view's centre.
    EXPECT_LT(raised.y, ground.y);
    EXPECT_EQ(raised.x, ground.x);
    // The height shift lands on a ground point drawn where the raised point is, up to rounding.
    gfx::MapPoint shifted;
    view.shiftForHeight(shifted, {3000, 20000, 5000});
    EXPECT_EQ(shifted.z, 5000);
    EXPECT_LT(shifted.y, 20000);
    // screenToMapAtHeight inverts mapToScreen3D.
    Point pixel;
    view.mapToScreen3D(7000, 30000, 4000, pixel);
    Point back = view.screenToMapAtHeight(pixel, 4000);
    Point again;
    view.mapToScreen3D(back.x, back.y, 4000, again);
    // The inversion is compared by projecting its result again, since screenToMapAtHeight cannot
    // restore what rounding to a pixel dropped.
    EXPECT_LE(pixelDistance(again, pixel), 1);
    Point outA, outB;
    EXPECT_EQ(view.projectSegment({0, 0, 0}, {0, 20000, 100}, outA, outB), 2);
    // The second end is the one that was drawable a line above. The first lies 100,000,000 units
    // south, towards and past the viewer, and the answer for the whole segment becomes 0.
    EXPECT_EQ(view.projectSegment({0, -100000000, 0}, {0, 20000, 100}, outA, outB), 0);
    const gfx::MapPoint line[] = {{1, 2, 3}, {1, 2, 3}, {1, 2, 4}};
    Point screen[3];
    view.mapToScreen3DPoints(line, 3, screen);
    EXPECT_EQ(screen[0], screen[1]);
    // Laying a figure on the tilted ground flattens it vertically.
    Point figure[] = {{240, 380}, {240, 420}};
    // The figure stands 20 pixels above and 20 below the anchor {240, 400}. Tilted ground is
    // foreshortened, so its height must fall below 40, while a flat view leaves the points
    // unchanged.
    view.layFigureOnGround({240, 400}, figure, 2);
    EXPECT_LT(figure[1].y - figure[0].y, 40);
    MapView flat = makeView(portrait, 5.0f, {0, 0});
    Point untouched[] = {{240, 380}};
    flat.layFigureOnGround({240, 400}, untouched, 1);
    EXPECT_EQ(untouched[0], (Point{240, 380}));
}

TEST(MapViewTransformsTest, DraggingMovesTheMapUnderTheFinger)
{
    MapView view = makeView(portrait, 12.0f, {degreesToMapUnits(8.0), degreesToMapUnits(47.0)}, 20);
    Point from{100, 600}, to{300, 500};
    Point under = view.screenToMap(from);
    view.panByScreenDrag(MapViewListener::none(), from, to);
    // The map point that was under the finger at the start must be under it at the end. Two pixels
    // are allowed because screenToMap, the moved centre and mapToScreen all round.
    EXPECT_LE(pixelDistance(view.mapToScreen(under), to), 2);

    MapView globe = makeView(portrait, 22.0f, {0, degreesToMapUnits(70.0)});
    // Dragging down moves the centre north. Repeated drags must stop at 72 degrees, short of the
    // pole, where the cosine of the latitude would approach zero.
    for (int i = 0; i < 50; ++i)
        globe.panByScreenDrag(MapViewListener::none(), {240, 100}, {240, 700});
    EXPECT_EQ(globe.centerY, degreesToMapUnits(72.0));
    // Dragging left moves the centre east, and 500 drags push it against the antimeridian again
    // and again. centerX must stay within 180 degrees on either side.
    for (int i = 0; i < 500; ++i)
        globe.panByScreenDrag(MapViewListener::none(), {400, 400}, {0, 400});
    EXPECT_GE(globe.centerX, -(1 << 30));
    EXPECT_LE(globe.centerX, 1 << 30);
}

// Several calls here have their results ignored on purpose: reaching the next line without a
// division by zero or another trap is the check.
TEST(MapViewTransformsTest, DegenerateViewsNeverTrap)
{
    // Used before setScreenSize.
    MapView fresh;
    Point out;
    fresh.mapToScreen(123456, 654321, out);
    fresh.screenToMap(10, 10, out);
    gfx::Rect area;
    fresh.visibleMapRect({0, 0}, area);
    EXPECT_GE(fresh.touchToleranceMetres(0, 0), 0.0f);

    // A globe centred on a pole: cos = 0 everywhere a longitude is scaled.
    MapView pole = makeView(portrait, 24.0f, {0, 1 << 29});
    ASSERT_EQ(pole.cosCenterLat, 0);
    pole.mapToScreen(degreesToMapUnits(45.0), degreesToMapUnits(80.0), out);
    pole.screenToMap(240, 300, out);
    // The pixel is 100 rows above the centre, on the globe, so it must give a real ground point
    // although longitudes cannot be scaled at the pole.
    EXPECT_NE(out.y, 1 << 30);
    EXPECT_GE(pole.pixelsToMapUnits(10), 1);
    pole.visibleMapRect(portrait, area);
    EXPECT_EQ(area.maxY, 1 << 29);
    // An eastward offset would have to be divided by a cosine of 0, so the longitude stays that of
    // the centre.
    EXPECT_EQ(pole.fromGroundOffset(100, 100).x, pole.centerX);
    pole.panByScreenDrag(MapViewListener::none(), {0, 0}, {100, 100});
    EXPECT_LE(pole.centerY, degreesToMapUnits(72.0));

    // Centres at the ends of the range and points on or behind the eye plane.
    MapView tilted = makeView(portrait, 4.0f, {INT32_MAX, INT32_MIN}, 0, 25);
    for (Point p : {Point{INT32_MIN, INT32_MIN}, Point{INT32_MAX, INT32_MAX}, Point{tilted.centerX, INT32_MIN}}) {
        tilted.mapToScreen(p.x, p.y, out);
        tilted.mapToScreen3D(p.x, p.y, 1 << 30, out);
        gfx::MapPoint shifted;
        tilted.shiftForHeight(shifted, {p.x, p.y, 1 << 30});
    }
    // Kept in 64 bits so that centerY - t cannot overflow before the cast narrows it.
    int64_t t = tilted.eyeDistanceUnits;
    // The eye plane itself: depth -T.
    tilted.mapToScreen(tilted.centerX, int32_t(tilted.centerY - t), out);
    tilted.screenToMap(240, tilted.centerPixelY - tilted.horizonPixels, out);
    // This rectangle is 2^32 - 1 units wide and high, more than an int32 can hold, so its size
    // cannot be computed in 32 bits.
    tilted.isRectLargeOnScreen({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 1, 1);
    EXPECT_TRUE(tilted.isRectLargeOnScreen({0, 0, 1 << 28, 1 << 28}, 1, 1));
    // Far pixels of a rotated, tilted view and the last pixel of the range.
    tilted.setRotation(123);
    tilted.screenToMap(INT32_MIN, INT32_MAX, out);
    tilted.screenToMap(INT32_MAX, tilted.centerPixelY - tilted.horizonPixels + 1, out);
    // Even a pixel far outside the screen must give a tolerance within the 500 m cap.
    EXPECT_LE(tilted.touchToleranceMetres(INT32_MAX, INT32_MAX), 500.0f);
    tilted.screenToMapAtHeight({INT32_MIN, INT32_MIN}, INT32_MAX);
}

TEST(MapViewTransformsTest, BatchFlatProjectionMatchesPointByPoint)
{
    // Scales and centres at the ends of their ranges: the batch must give each point what
    // mapToScreen gives it, saturated the same way, with no product overflowing on the way.
    struct Case {
        const char* name;
        int32_t pixels;
        int32_t units;
        int32_t cosine;
        Point centre;
        int32_t rotation;
    };
    const Case cases[] = {
        {"town frame", 1, 1000, 21845, {69196695, 287524200}, 0},
        {"largest scale", INT32_MAX, 1, 32768, {0, 0}, 0},
        {"negative pixels", INT32_MIN, 3, 32768, {INT32_MIN, INT32_MAX}, 0},
        {"negative cosine", 977, 13, -32768, {INT32_MAX, INT32_MIN}, 0},
        {"pole", 5, 7, 0, {0, 1 << 29}, 0},
        {"turned", INT32_MAX, 1, 32768, {0, 0}, 45},
    };
    const Point points[] = {{0, 0},
                            {INT32_MAX, INT32_MAX},
                            {INT32_MIN, INT32_MIN},
                            {INT32_MIN, INT32_MAX},
                            {INT32_MAX, INT32_MIN},
                            {69196695, 287524200},
                            {-12345, 678901},
                            {1, -1}};
    constexpr int32_t n = int32_t(sizeof(points) / sizeof(points[0]));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapView view = makeView(portrait, 5.0f, c.centre, c.rotation);
        // Replaces the scale that makeView derived from zoom 5 by the case's own, including zero
        // and negative values that no zoom is asked for here.
        view.pixels = c.pixels;
        view.units = c.units;
        view.cosCenterLat = c.cosine;
        // The batch call is compared on views that project flat. Rotation does not rule that out,
        // as the case turned by 45 degrees shows.
        ASSERT_TRUE(view.projectsFlat());
        Point batch[n];
        view.mapFlatToScreen(points, n, batch);
        for (int32_t i = 0; i < n; ++i) {
            Point single;
            view.mapToScreen(points[i].x, points[i].y, single);
            EXPECT_EQ(batch[i], single) << "point " << i;
        }
    }
}

TEST(MapViewTransformsTest, ProjectionOnceDropsOnlyRepeatsOfTheLastKeptPoint)
{
    // At the town scale neighbouring map units share a pixel: runs of them collapse to one
    // point, a pixel met again after another is kept again, and writing over the input
    // (as the point pools do) gives the same as a separate output.
    struct Case {
        const char* name;
        int32_t rotation;
        int32_t units;
    };
    const Case cases[] = {{"upright", 0, 1000}, {"turned", 30, 1000}, {"unscaled units", 0, 1}};
    const Point centre{69196695, 287524200};
    // Points 0 to 2 lie within 2 units of the centre, 3 and 4 lie one unit apart, 5 repeats the
    // first, 6 and 7 are one saturating point given twice, and 8 lies on the other side.
    const Point points[] = {{centre.x, centre.y},
                            {centre.x + 1, centre.y},
                            {centre.x + 2, centre.y + 1},
                            {centre.x + 40000, centre.y},
                            {centre.x + 40001, centre.y - 1},
                            {centre.x, centre.y},
                            {INT32_MAX, INT32_MIN},
                            {INT32_MAX, INT32_MIN},
                            {centre.x - 40000, centre.y + 40000}};
    constexpr int32_t n = int32_t(sizeof(points) / sizeof(points[0]));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapView view = makeView(portrait, 5.0f, centre, c.rotation);
        view.pixels = 1;
        view.units = c.units;
        ASSERT_TRUE(view.projectsFlat());
        std::vector<Point> expected;
        for (const Point& p : points) {
            Point single;
            view.mapToScreen(p.x, p.y, single);
            // The reference result: a pixel is dropped if it equals the last one kept. Comparing
            // with all earlier pixels would wrongly remove the return to the centre.
            if (expected.empty() || !(expected.back() == single))
                expected.push_back(single);
        }
        Point out[n];
        const uint32_t kept = view.mapFlatToScreenOnce(points, n, out);
        EXPECT_EQ(std::vector<Point>(out, out + kept), expected);
        Point inPlace[n];
        std::copy(points, points + n, inPlace);
        // Input and output are the same array. That can work because at most one point is written
        // for each one read, so the output never overtakes the input.
        const uint32_t keptInPlace = view.mapFlatToScreenOnce(inPlace, n, inPlace);
        EXPECT_EQ(std::vector<Point>(inPlace, inPlace + keptInPlace), expected);
        EXPECT_EQ(view.mapFlatToScreenOnce(points, 0, out), 0u);
    }
    // The town scale folds the first three points into one pixel, and the fifth into the
    // fourth's; the sixth is the first pixel again.
    MapView town = makeView(portrait, 5.0f, centre);
    town.pixels = 1;
    town.units = 1000;
    Point out[n];
    // Nine points leave five: the centre, 40000 units east, the centre again, the saturated pair
    // as one, and 40000 units west.
    EXPECT_EQ(town.mapFlatToScreenOnce(points, n, out), 5u);
}
