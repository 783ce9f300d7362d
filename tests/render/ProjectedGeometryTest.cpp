/*
 * Checks the steps that turn map points into screen points: clipping to the depth a tilted view
 * can show, projecting flat and globe views, offsetting segments, shaping arrowheads and bars,
 * following the globe's rim and splitting point ranges. The expected values are mostly small
 * numbers worked out by hand, while the flat projections are also compared with mapToScreen
 * applied point by point. Helpers set up the views, giving the screen size first, then the zoom,
 * the centre and, where needed, the tilt. Tests on ranges own their pools and declare them before
 * the ranges that point into them.
 */
#include "render/view/ProjectedGeometry.h"

#include "render/geometry/GroundGeometry.h"
#include "render/view/MapView.h"
#include "Screens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using gfx::MapPoint;
using gfx::Point;

namespace {


// The view is centred on (0, 0) and not turned, so in the clip tests a point's y is its depth. The
// tilt gives the view the eye distance and far limit that those tests measure against.
MapView tiltedView()
{
    MapView view;
    view.setScreenSize(portrait, true);
    view.setZoom(portrait, metricUnits, MapViewListener::none(), 5.0f, 0);
    view.setCenter(MapViewListener::none(), {0, 0});
    view.setTilt(portrait, 30);
    return view;
}

// Longitude and latitude are in degrees and are converted here. The callers pass zooms of 24 and
// 26, at which the view is drawn as a globe.
MapView globeView(float zoom, double lon, double lat)
{
    MapView view;
    view.setScreenSize(portrait, true);
    view.setZoom(portrait, metricUnits, MapViewListener::none(), zoom, 0);
    view.setCenter(MapViewListener::none(), {degreesToMapUnits(lon), degreesToMapUnits(lat)});
    return view;
}

// The pools of the test's frame.
struct ProjectionPoolsReset {
    PointPools pools;
};

// The start index is stored and the pointer dropped, because later appends to the same pool may
// move the points.
os::RefPtr<StyledPolyline::PointRange> planeRangeRef(PointPools& pools, const std::vector<Point>& points)
{
    os::RefPtr<StyledPolyline::PointRange> range(new StyledPolyline::PointRange(pools));
    int32_t index = 0;
    Point* out = appendPlanePoints(pools, uint32_t(points.size()), index);
    std::copy(points.begin(), points.end(), out);
    range->planeIndex = index;
    range->count = uint32_t(points.size());
    return range;
}

// data() is read after grow, as growing may move the storage that the copy writes to.
os::RefPtr<StyledPolyline::PointRange> mapRangeRef(PointPools& pools, const std::vector<MapPoint>& points)
{
    os::RefPtr<StyledPolyline::PointRange> range(new StyledPolyline::PointRange(pools));
    uint32_t index = pools.map.grow(uint32_t(points.size()));
    std::copy(points.begin(), points.end(), pools.map.data() + index);
    range->mapIndex = int32_t(index);
    range->count = uint32_t(points.size());
    return range;
}

}  // namespace

TEST(ProjectedGeometryTest, DepthClipKeepsWhatLiesInFront)
{
    MapView view = tiltedView();
    int32_t t = view.eyeDistanceUnits;
    ASSERT_GT(t, 0);
    ASSERT_GT(view.farDistance, t);
    // Depths 0, T/4 and T/2 all lie past the near cut at -T/2, so the points come through
    // unchanged and in order.
    const Point inFront[] = {{0, 0}, {1000, t / 4}, {-500, t / 2}};
    Point out[6];
    ASSERT_EQ(clipToDepthRange(view, inFront, 3, out, 6, false), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(out[i], inFront[i]);

    // From depth -T to +T the cut lies at -T/2, with the across position interpolated.
    const Point crossing[] = {{0, -t}, {4000, t}};
    // The cut at -T/2 is a quarter of the way from -T to +T, so x there is 4000 / 4 = 1000. The
    // tolerances leave room for integer rounding.
    int32_t n = clipToDepthRange(view, crossing, 2, out, 6, false);
    ASSERT_EQ(n, 2);
    EXPECT_NEAR(out[0].y, -t / 2, 1);
    EXPECT_NEAR(out[0].x, 1000, 2);
    EXPECT_EQ(out[1], crossing[1]);

    // Beyond the far limit too: a closed ring gets both cuts.
    const Point ring[] = {{-1000, -t}, {1000, -t}, {1000, view.farDistance + 1000}, {-1000, view.farDistance + 1000}};
    // The near and far edges lie wholly outside and give nothing. The two long sides are cut at
    // both limits, which makes 2 * 2 = 4 corners.
    n = clipToDepthRange(view, ring, 4, out, 6, true);
    ASSERT_EQ(n, 4);
    for (int i = 0; i < n; ++i) {
        EXPECT_GE(out[i].y, -t / 2 - 1);
        EXPECT_LE(out[i].y, view.farDistance + 1);
    }
    // The capacity is never passed.
    EXPECT_EQ(clipToDepthRange(view, ring, 4, out, 2, true), 2);
    EXPECT_EQ(clipToDepthRange(view, ring, 0, out, 6, true), 0);
    // Both ends lie behind the near cut, so the segment disappears and does not collapse to a
    // point.
    const Point behind[] = {{0, -2 * t}, {100, -3 * t}};
    EXPECT_EQ(clipToDepthRange(view, behind, 2, out, 6, false), 0);
}

TEST(ProjectedGeometryTest, RaisedDepthClipInterpolatesHeights)
{
    MapView view = tiltedView();
    int32_t t = view.eyeDistanceUnits;
    // The line starts behind the cut and climbs to 3000. Its new first point must have a height
    // strictly between the ends; copying the height of either end would give 0 or 3000 and fail.
    const MapPoint line[] = {{0, -2 * t, 0}, {0, t, 3000}};
    MapPoint out[4];
    int32_t n = clipToDepthRange3D(view, line, 2, out, 4, false);
    ASSERT_EQ(n, 2);
    EXPECT_GT(out[0].z, 0);
    EXPECT_LT(out[0].z, 3000);
    EXPECT_EQ(out[1], line[1]);
}

TEST(ProjectedGeometryTest, FlatProjectionDropsRepeatsAndTheClosingPoint)
{
    MapView view;
    view.setScreenSize(portrait, true);
    os::Vector<Point> out;
    const Point ring[] = {{0, 0}, {1, 1}, {100000, 0}, {100000, 100000}, {0, 0}};
    gfx::Rect bounds;
    int32_t n = projectPolyline(view, ring, 5, out, true, &bounds);
    // (1, 1) lands on the centre pixel again, and the ring's last point equals its first.
    EXPECT_EQ(n, 3);
    EXPECT_EQ(out.size(), 3u);
    // The centre pixel of the 480 by 800 screen is (240, 400). The other points lie east and north
    // of it, and screen y grows downwards, so the centre supplies the least x and the greatest y.
    EXPECT_EQ(bounds.minX, 240);
    EXPECT_EQ(bounds.maxY, 400);
    // Without the closed flag the final (0, 0) stays, since it differs from the point kept just
    // before it: one more than for the ring.
    n = projectPolyline(view, ring, 5, out, false, nullptr);
    EXPECT_EQ(n, 4);
    // The last two arguments divide the pixel coordinates as integers: 240 / 32 = 7 and 400 / 32 =
    // 12.
    EXPECT_EQ(projectArea(view, ring, 5, out, true, 32, 32), 3);
    EXPECT_EQ(out[0], (Point{240 / 32, 400 / 32}));
    EXPECT_EQ(projectPolyline(view, ring, 0, out, false, nullptr), 0);
    EXPECT_EQ(projectPolyline(view, ring, 1, out, false, nullptr), 1);
    // A long input with x climbing in steps of 37 to about 3.7 million while y jumps between 0 and
    // 6000, so well over a thousand points survive the dropping of repeats.
    std::vector<Point> many(100000);
    for (int32_t i = 0; i < 100000; ++i)
        many[size_t(i)] = {i * 37, (i % 7) * 1000};
    EXPECT_GT(projectPolyline(view, many.data(), 100000, out, false, nullptr), 1000);
}

// Point by point through mapToScreen, each kept unless it repeats the last kept: what the
// flat projections must give, whichever way they get there.
std::vector<Point> screenPointsOnce(const MapView& view, const std::vector<Point>& points)
{
    std::vector<Point> out;
    // The comparison is with the last kept point alone; a line that returns to an earlier pixel
    // gets that pixel again.
    for (const Point& p : points) {
        Point q;
        view.mapToScreen(p.x, p.y, q);
        if (out.empty() || !(out.back() == q))
            out.push_back(q);
    }
    return out;
}

TEST(ProjectedGeometryTest, FlatProjectionsMatchPointByPointProjection)
{
    struct Case {
        const char* name;
        int32_t rotation;
        float zoom;
        std::vector<Point> points;
    };
    // Repeats that are equal on the map and others that meet only on screen, turned views, and
    // coordinates at both ends of int32_t, whose differences do not fit in 32 bits. The single
    // point checks that nothing depends on there being a segment.
    const Case cases[] = {
        {"line with repeats", 0, 5.0f, {{0, 0}, {1, 1}, {1, 1}, {-70000, 25000}, {-70001, 25000}, {90000, -4000}}},
        {"turned view", 30, 5.0f, {{0, 0}, {12345, -6789}, {12345, -6789}, {-400000, 300000}}},
        {"far off the screen", 0, 2.0f, {{INT32_MAX, INT32_MIN}, {INT32_MIN, INT32_MAX}, {5, 5}}},
        {"one point", 75, 8.0f, {{100, 200}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapView view;
        view.setScreenSize(portrait, true);
        view.setZoom(portrait, metricUnits, MapViewListener::none(), c.zoom, 0);
        view.setRotation(c.rotation);
        const std::vector<Point> expected = screenPointsOnce(view, c.points);
        const int32_t n = int32_t(c.points.size());

        ProjectionPoolsReset reset;
        // Fresh pools for each case, so the range starts at index 0 and has no earlier projection
        // to reuse.
        os::RefPtr<StyledPolyline::PointRange> range = planeRangeRef(reset.pools, c.points);
        ASSERT_EQ(projectClipped(*range, view), expected.size());
        const std::vector<Point> clipped(range->screenPoints(), range->screenPoints() + range->screenCount);
        EXPECT_EQ(clipped, expected);

        os::Vector<Point> out;
        gfx::Rect bounds;
        ASSERT_EQ(projectPolyline(view, c.points.data(), n, out, false, &bounds), int32_t(expected.size()));
        EXPECT_EQ(std::vector<Point>(out.begin(), out.end()), expected);
        // Seeded with the first point and not with zeros, which would pull the origin into the
        // box.
        gfx::Rect expectedBounds{expected[0].x, expected[0].y, expected[0].x, expected[0].y};
        for (const Point& p : expected)
            gfx::Rect::extendFromPoint(expectedBounds, p);
        EXPECT_EQ(bounds, expectedBounds);

        // The output's own storage as the input: a vector that must grow may not lose the
        // points it is reading.
        os::Vector<Point> shared;
        ASSERT_TRUE(shared.append(c.points.data(), uint32_t(n)));
        ASSERT_EQ(projectPolyline(view, shared.data(), n, shared, false, nullptr), int32_t(expected.size()));
        EXPECT_EQ(std::vector<Point>(shared.begin(), shared.end()), expected);
    }
}

TEST(ProjectedGeometryTest, GlobeRingAroundAHiddenPoleFollowsTheRim)
{
    // Centred south of the equator, the north pole is behind the globe.
    MapView view = globeView(24.0f, 0.0, -30.0);
    // One point every 10 degrees from 180 W to 170 E along 40 N. At longitude 0 the ring is 70
    // degrees from the centre and visible; at 180 it is 170 degrees away and hidden, so the ring
    // must cross the edge of the globe twice.
    std::vector<Point> ring;
    for (int k = 0; k < 36; ++k)
        ring.push_back({degreesToMapUnits(-180.0 + k * 10.0), degreesToMapUnits(40.0)});
    os::Vector<Point> out;
    int32_t n = projectArea(view, ring.data(), int32_t(ring.size()), out, true, 1, 1);
    ASSERT_GT(n, 3);
    // The shift is done in 64 bits because pixels << 30 leaves the int32_t range from 2 pixels on.
    double radius = double(int64_t(view.pixels) << 30) / view.units;
    // Points on the rim show that the hidden stretch was replaced by an arc; a straight chord
    // between the two crossings would leave hardly a point there. Two pixels of slack cover
    // rounding.
    int onRim = 0;
    for (uint32_t i = 0; i < out.size(); ++i) {
        double r = std::hypot(out[i].x - view.centerPixelX, out[i].y - view.centerPixelY);
        EXPECT_LE(r, radius + 2);
        if (std::fabs(r - radius) < 2)
            ++onRim;
    }
    EXPECT_GT(onRim, 5);
}

TEST(ProjectedGeometryTest, GlobeLineBehindTheGlobeSplitsIntoTwoRanges)
{
    ProjectionPoolsReset reset;
    MapView view = globeView(24.0f, 0.0, 0.0);
    // East out of sight behind the limb at 90 E, and back west further north.
    std::vector<Point> line = {{degreesToMapUnits(60.0), 0}, {degreesToMapUnits(120.0), 0},
                               {degreesToMapUnits(150.0), degreesToMapUnits(10.0)},
                               {degreesToMapUnits(120.0), degreesToMapUnits(20.0)},
                               {degreesToMapUnits(60.0), degreesToMapUnits(20.0)}};
    os::RefPtr<StyledPolyline::PointRange> range = planeRangeRef(reset.pools, line);
    // Projects the first visible stretch into range, shortens range to it, and returns what is
    // left as a new range to be projected in turn.
    os::RefPtr<StyledPolyline::PointRange> rest = projectPointRange(view, *range);
    ASSERT_TRUE(rest);
    EXPECT_GT(range->screenCount, 1u);
    // The first part ends in the segment where the line went out of sight; the rest starts
    // at the first visible sub-point of the last segment.
    EXPECT_EQ(range->count, 1u);
    EXPECT_EQ(rest->count, 2u);
    EXPECT_TRUE(view.isOnVisibleHemisphere(rest->pointAt(0)));
    // Seen from (0, 0) the edge of the globe is the meridian 90 E at every latitude. The line is
    // followed in sub-points, so the first visible one may fall a little inside the edge; up to
    // two degrees are allowed.
    EXPECT_LE(rest->pointAt(0).x, degreesToMapUnits(90.0));
    EXPECT_GE(rest->pointAt(0).x, degreesToMapUnits(88.0));
    EXPECT_EQ(rest->pointAt(rest->count - 1), line.back());
    // The rest is visible throughout, so nothing remains after it and the result is null.
    os::RefPtr<StyledPolyline::PointRange> none = projectPointRange(view, *rest);
    EXPECT_FALSE(none);
    EXPECT_GT(rest->screenCount, 1u);
}

TEST(ProjectedGeometryTest, PointProjectionsHonourTheCapacity)
{
    MapView view = tiltedView();
    const Point line[] = {{0, 0}, {100, 100}, {200, 0}, {0, 0}};
    Point out[8];
    // The last point equals the first and the line is given as closed, so 3 of the 4 remain.
    EXPECT_EQ(projectPoints(view, line, 4, out, 8, true), 3);
    // With room for one point the projection stops there and reports 1, not the number it would
    // have needed.
    EXPECT_EQ(projectPoints(view, line, 4, out, 1, false), 1);
    // The second and third points are equal in height as well as position and become one.
    const MapPoint raised[] = {{0, 0, 0}, {0, 50000, 1000}, {0, 50000, 1000}};
    EXPECT_EQ(projectPoints3D(view, raised, 3, out, 8, false), 2);
    MapView globe = globeView(24.0f, 0.0, 0.0);
    // Seen from longitude 0, a point at 179 E lies on the far side of the globe; these three
    // points give two.
    const Point mixed[] = {{0, 0}, {degreesToMapUnits(179.0), 0}, {5, 5}};
    EXPECT_EQ(projectPoints(globe, mixed, 3, out, 8, false), 2);
}

TEST(ProjectedGeometryTest, OffsetsAlongAndAcrossSegments)
{
    MapView view;
    // Started at 7 so that the zeros checked below must have been written by the call: a segment
    // without length has no direction, and its offset is set to (0, 0).
    int32_t ox = 7, oy = 7;
    EXPECT_EQ(perpendicularOffset(view, 10, 0, 0, ox, oy), 0);
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 0);
    EXPECT_EQ(perpendicularOffset(view, 10, 100, 0, ox, oy), 100);
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 10);  // left of an eastward segment is north
    // The direction (0, 100) points north and has length 100, so 10 units along it are (0, 10).
    EXPECT_EQ(alongOffset(view, 10, 0, 100, ox, oy), 100);
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 10);
    // At 60 degrees an along offset of 10 units (measured along x) is 5 units north.
    view.setCenter(MapViewListener::none(), {0, degreesToMapUnits(60.0)});
    alongOffset(view, 10, 0, 100, ox, oy);
    EXPECT_EQ(oy, 5);
    // Extreme widths and lengths neither overflow nor trap.
    perpendicularOffset(view, INT32_MAX, INT32_MAX, INT32_MIN, ox, oy);
    alongOffset(view, INT32_MIN, INT32_MIN, INT32_MAX, ox, oy);
    MapView pole;
    pole.setZoom(portrait, metricUnits, MapViewListener::none(), 22.0f, 0);
    // With the centre at y = 1 << 29 the length comes back as 0 although the segment is (5, 100),
    // and ox is set to 0.
    pole.setCenter(MapViewListener::none(), {0, 1 << 29});
    EXPECT_EQ(alongOffset(pole, 10, 5, 100, ox, oy), 0);
    EXPECT_EQ(ox, 0);

    MapView flat;
    const Point segment[] = {{0, 0}, {100, 0}};
    Point moved[2];
    // A positive distance moves the segment to its right: eastward from (0, 0), that is down to y
    // = -10, the opposite side from perpendicularOffset.
    ASSERT_TRUE(offsetSegment(flat, segment, 10, moved));
    EXPECT_EQ(moved[0], (Point{0, -10}));
    EXPECT_EQ(moved[1], (Point{100, -10}));
    // Equal ends give no direction to offset across, so the call reports false.
    const Point still[] = {{5, 5}, {5, 5}};
    EXPECT_FALSE(offsetSegment(flat, still, 10, moved));
    const MapPoint segment3[] = {{0, 0, 4}, {100, 0, 8}};
    MapPoint moved3[2];
    // The offset moves x and y, and each end keeps its own height.
    ASSERT_TRUE(offsetSegment3D(flat, segment3, 10, moved3));
    EXPECT_EQ(moved3[1], (MapPoint{100, -10, 8}));

    // A right-angle join offset to the right meets at the mitre corner.
    const Point corner[] = {{0, 0}, {100, 0}, {100, -100}};
    Point joined[3] = {};
    // The eastward part moves down to y = -10 and the southward part moves west to x = 90; the two
    // moved lines cross at (90, -10).
    offsetJoin(flat, corner, 10, joined);
    EXPECT_EQ(joined[1], (Point{90, -10}));
    // The two parts run in line, so their moved lines coincide and have no single crossing. The
    // middle point is then moved straight across to (100, -10).
    const Point straight[] = {{0, 0}, {100, 0}, {200, 0}};
    offsetJoin(flat, straight, 10, joined);
    EXPECT_EQ(joined[1], (Point{100, -10}));
}

TEST(ProjectedGeometryTest, ArrowheadsAndBars)
{
    MapView view;
    const Point segment[] = {{0, 0}, {100, 0}};
    Point arrow[3] = {{1, 1}, {1, 1}, {1, 1}};
    int32_t length = 0;
    // A head of length 101 does not fit on a segment of 100. The call refuses and leaves the
    // output as it was, which the (1, 1) filling makes visible.
    EXPECT_FALSE(segmentArrowhead(view, segment, 20, 101, arrow, length, 0));
    EXPECT_EQ(arrow[0], (Point{1, 1}));
    // The head is centred on the segment: 50 - 20 = 30 for its base and 50 + 20 = 70 for its tip,
    // with half the width of 20 to either side. The base corners come first, left then right, and
    // the tip last.
    ASSERT_TRUE(segmentArrowhead(view, segment, 20, 40, arrow, length, 0));
    EXPECT_EQ(length, 100);
    EXPECT_EQ(arrow[0], (Point{30, 10}));
    EXPECT_EQ(arrow[1], (Point{30, -10}));
    EXPECT_EQ(arrow[2], (Point{70, 0}));
    // The last argument shifts the head along the segment, so the tip goes from 70 to 80.
    ASSERT_TRUE(segmentArrowhead(view, segment, 20, 40, arrow, length, 10));
    EXPECT_EQ(arrow[2], (Point{80, 0}));
    Point bar[4];
    // The bar covers the same stretch from 30 to 70; its last two corners are the far end, right
    // side first.
    ASSERT_TRUE(segmentBar(view, segment, 20, 40, bar, 0));
    EXPECT_EQ(bar[2], (Point{70, -10}));
    EXPECT_EQ(bar[3], (Point{70, 10}));
    // The height rises by one for each unit of x, so the heights at 30 and 70 are again 30 and 70.
    const MapPoint ramp[] = {{0, 0, 0}, {100, 0, 100}};
    MapPoint arrow3[3];
    ASSERT_TRUE(segmentArrowhead3D(view, ramp, 20, 40, arrow3, length, 0));
    EXPECT_EQ(arrow3[0].z, 30);
    EXPECT_EQ(arrow3[2].z, 70);
    MapPoint bar3[4];
    EXPECT_TRUE(segmentBar3D(view, ramp, 20, 40, bar3, 0));
}

TEST(ProjectedGeometryTest, RimAnglesAndArcs)
{
    MapView view = globeView(26.0f, 0.0, 0.0);
    int32_t a1 = 0, a2 = 0;
    // Angles are taken about the globe's centre: 0 points right, and straight up, where y is
    // smaller, is 1 << 29. A quarter turn is thus 1 << 29 and a half turn 1 << 30.
    rimAngles(view, {view.centerPixelX + 10, view.centerPixelY}, {view.centerPixelX, view.centerPixelY - 10}, a1, a2);
    EXPECT_EQ(a1, 0);
    EXPECT_EQ(a2, 1 << 29);
    EXPECT_EQ(rimSpan(1 << 29, 0), 1 << 29);
    // The two angles lie 10 short of the half turn on either side of the wrap, so the span is 10 +
    // 10 = 20 and not almost a full turn.
    EXPECT_EQ(rimSpan(-(1 << 30) + 10, (1 << 30) - 10), 20);
    Point arc[4];
    // A quarter turn in four points at radius 100; the last lands exactly on the end angle, 100
    // pixels above the centre.
    int32_t n = rimArc(view, 0, 1 << 29, 100, 4, arc);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(arc[3], (Point{view.centerPixelX, view.centerPixelY - 100}));
    // An arc without span still gives one point.
    EXPECT_EQ(rimArc(view, 0, 0, 100, 4, arc), 1);
    // With room for one step, the single point is the end of the arc, here with both coordinates
    // halved.
    EXPECT_EQ(rimArcScaled(view, 0, 1 << 29, 100, 1, arc, 2, 2), 1);
    EXPECT_EQ(arc[0], (Point{view.centerPixelX / 2, (view.centerPixelY - 100) / 2}));
}

TEST(ProjectedGeometryTest, RangesSplitSharingOrCopyingTheirPoints)
{
    ProjectionPoolsReset reset;
    os::RefPtr<StyledPolyline::PointRange> range = planeRangeRef(reset.pools, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}});
    // The first range keeps its points up to index 1 and the rest begins at 1 + 2 = 3. Point 2
    // goes to neither, the two ranges have no point in common, and both can stay on the same
    // stored run.
    os::RefPtr<StyledPolyline::PointRange> shared = splitPointRange(*range, 1, 2);
    EXPECT_EQ(range->count, 2u);
    EXPECT_EQ(shared->count, 2u);
    EXPECT_EQ(shared->planeIndex, range->planeIndex + 3);
    os::RefPtr<StyledPolyline::PointRange> again = planeRangeRef(reset.pools, {{0, 0}, {1, 1}, {2, 2}});
    // A step of 0 starts the rest at index 1, the point where the first range ends. Since both
    // would own that point, the rest gets copies at another place in the pool, and changing one
    // range does not alter the other.
    os::RefPtr<StyledPolyline::PointRange> copied = splitPointRange(*again, 1, 0);
    EXPECT_EQ(copied->count, 2u);
    EXPECT_EQ(copied->pointAt(0), (Point{1, 1}));
    EXPECT_NE(copied->planeIndex, again->planeIndex + 1);
    os::RefPtr<StyledPolyline::PointRange> mapped = mapRangeRef(reset.pools, {{0, 0, 1}, {1, 1, 2}, {2, 2, 3}});
    // Map points split the same way: the rest starts at 0 + 1 = 1 in the shared run and brings its
    // heights along, so its first is 2.
    os::RefPtr<StyledPolyline::PointRange> mappedRest = splitPointRange(*mapped, 0, 1);
    EXPECT_EQ(mappedRest->mapIndex, mapped->mapIndex + 1);
    EXPECT_EQ(mappedRest->zAt(0), 2);
}
