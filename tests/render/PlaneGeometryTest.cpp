/*
 * Checks the plane geometry helpers on small inputs whose results can be worked out by hand, with
 * extra weight on boundaries, degenerate shapes and extreme coordinates. The tests are independent
 * and share only the fixed-point cosine, which the distance helpers use to shrink longitude
 * differences to ground scale. Several helpers work in place, so some tests pass the same array on
 * from one call to the next, and there the order of the calls matters.
 */
#include "render/geometry/PlaneGeometry.h"

#include "os/core/Random.h"
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapUnits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using gfx::MapPoint;
using gfx::Point;

namespace {

// The cosine 1.0 with 15 fractional bits, so x and y differences weigh the same. 16384 is then
// 0.5.
const int32_t unitCos = 32768;

}  // namespace

TEST(PlaneGeometryTest, SquareBoxOnTheGround)
{
    gfx::Rect box;
    int32_t lat = degreesToMapUnits(60.0);
    int32_t dx = mapRectAroundPoint(box, {0, lat}, 1000.0f);
    // At 60 degrees the cosine is 0.5, so the same ground distance spans twice as many units of
    // longitude as of latitude: 2 * 53587 = 107174, with a slack of 10 for rounding.
    EXPECT_EQ(box.maxY - lat, 53587);
    EXPECT_NEAR(dx, 2 * 53587, 10);
    EXPECT_EQ(box.minX, -dx);
    // At a pole every longitude is within any radius.
    mapRectAroundPoint(box, {0, 1 << 29}, 10.0f);
    // A quarter turn is 1 << 29 units, as the latitude of the pole shows, so 1 << 30 is the half
    // turn to which the box widens.
    EXPECT_EQ(box.maxX, 1 << 30);
}

TEST(PlaneGeometryTest, SquaredDistancesAndScaledLengths)
{
    int64_t half2 = int64_t(16384) * 16384;  // cos 0.5 squared, Q30
    // The squared cosine scales only the x part: 100 * 100 * 0.25 = 2500, while the same step in y
    // keeps its full 10000.
    EXPECT_EQ(squaredMapDistance({0, 0}, {100, 0}, half2), 2500u);
    EXPECT_EQ(squaredMapDistance({0, 0}, {0, 100}, half2), 10000u);
    // The wide form loses precision but not the magnitude.
    EXPECT_NEAR(double(squaredMapDistance({0, 0}, {100000, 0}, half2)), 2.5e9, 1e5);
    // The largest possible y difference is 2^32 - 1, and its square still fits in 64 unsigned
    // bits.
    EXPECT_EQ(squaredMapDistance({0, INT32_MIN}, {0, INT32_MAX}, 0), uint64_t(UINT32_MAX) * UINT32_MAX);
    const Point line[] = {{0, 0}, {300, 0}, {300, 400}};
    EXPECT_EQ(polylineScaledLength(line, 0, 3, unitCos), 700);
    // Only the horizontal leg shrinks: 300 * 0.5 + 400 = 550.
    EXPECT_EQ(polylineScaledLength(line, 0, 3, 16384), 550);
    // Starting at the last point leaves no segment to measure.
    EXPECT_EQ(polylineScaledLength(line, 2, 3, unitCos), 0);
}

TEST(PlaneGeometryTest, NearestPoints)
{
    Point out;
    // The result is the squared distance, 30 * 30 = 900, and the foot of the perpendicular goes to
    // out.
    EXPECT_FLOAT_EQ(nearestPointOnSegment({0, 0}, {100, 0}, {50, 30}, unitCos, out), 900.0f);
    EXPECT_EQ(out, (Point{50, 0}));
    // The foot would fall before the start, so it is clamped to the end point: 30 * 30 + 40 * 40 =
    // 2500.
    EXPECT_FLOAT_EQ(nearestPointOnSegment({0, 0}, {100, 0}, {-30, 40}, unitCos, out), 2500.0f);
    EXPECT_EQ(out, (Point{0, 0}));
    EXPECT_FLOAT_EQ(nearestPointOnSegment({0, 0}, {100, 0}, {130, 40}, unitCos, out), 2500.0f);
    EXPECT_EQ(out, (Point{100, 0}));
    // A zero-length segment is its point.
    EXPECT_FLOAT_EQ(nearestPointOnSegment({7, 7}, {7, 7}, {10, 11}, unitCos, out), 25.0f);

    // Recognisable starting values, to show that a call without a result leaves both outputs
    // alone.
    int32_t segment = -5;
    out = {99, 99};
    const Point single[] = {{1, 1}};
    // One point makes no segment. The result is then -1, which no squared distance can be.
    EXPECT_EQ(nearestPointOnPolyline(single, 1, {0, 0}, unitCos, false, out, segment), -1.0f);
    EXPECT_EQ(segment, -5);
    EXPECT_EQ(out, (Point{99, 99}));
    EXPECT_EQ(nearestPointOnPolyline(single, 0, {0, 0}, unitCos, true, out, segment), -1.0f);
    const Point ring[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    // Closing the ring adds segment 3 from (0, 100) back to (0, 0), which passes 10 units from the
    // point. Left open, the nearest places are that side's corners, at 10 * 10 + 50 * 50 = 2600.
    EXPECT_FLOAT_EQ(nearestPointOnPolyline(ring, 4, {-10, 50}, unitCos, true, out, segment), 100.0f);
    EXPECT_EQ(segment, 3);
    EXPECT_EQ(out, (Point{0, 50}));
    EXPECT_FLOAT_EQ(nearestPointOnPolyline(ring, 4, {-10, 50}, unitCos, false, out, segment), 100.0f + 2500.0f);
    // Equal distances: the first segment wins.
    EXPECT_FLOAT_EQ(nearestPointOnPolyline(ring, 4, {150, -50}, unitCos, true, out, segment), 5000.0f);
    // Segments 0 and 1 share the nearest corner (100, 0), at 50 * 50 + 50 * 50 = 5000.
    EXPECT_EQ(segment, 0);
}

TEST(PlaneGeometryTest, PointNearLinesAndAreas)
{
    const Point line[] = {{0, 0}, {1000, 0}};
    // The radius is inclusive: a distance of exactly 10 is near, 11 is not.
    EXPECT_TRUE(isPointNearPolyline(line, 2, {500, 10}, 10.0f, unitCos, false));
    EXPECT_FALSE(isPointNearPolyline(line, 2, {500, 11}, 10.0f, unitCos, false));
    EXPECT_FALSE(isPointNearPolyline(line, 1, {0, 0}, 10.0f, unitCos, false));
    // At half the cosine a longitude difference of 20 is 10 on the ground.
    EXPECT_TRUE(isPointNearPolyline(line, 2, {1020, 0}, 10.0f, 16384, false));
    EXPECT_FALSE(isPointNearPolyline(line, 2, {1021, 0}, 10.0f, 16384, false));
    // A radius that is not a number gives false even for a point on the line.
    EXPECT_FALSE(isPointNearPolyline(line, 2, {0, 0}, std::nanf(""), unitCos, false));
    // A cosine of 0 does not divide by zero.
    EXPECT_TRUE(isPointNearPolyline(line, 2, {500, 0}, 1.0f, 0, false));

    const Point square[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    EXPECT_TRUE(isPointNearPolygon(square, 4, {50, 50}, 0.0f, unitCos));
    EXPECT_TRUE(isPointNearPolygon(square, 4, {105, 50}, 5.0f, unitCos));
    EXPECT_FALSE(isPointNearPolygon(square, 4, {106, 50}, 5.0f, unitCos));
    // Three corners define the shape; the fourth is (0, 0) + (150, 100) - (100, 0) = (50, 100). At
    // y = 90 it spans x from 45 to 145, so 60 is inside; at y = 10 it spans 5 to 105, so 140 is
    // well outside.
    const Point corners[] = {{0, 0}, {100, 0}, {150, 100}};
    EXPECT_TRUE(isPointNearParallelogram(corners, {60, 90}, 0.0f, unitCos));
    EXPECT_FALSE(isPointNearParallelogram(corners, {140, 10}, 1.0f, unitCos));
}

TEST(PlaneGeometryTest, PointInPolygonOnTheBoundaryAndAtVertices)
{
    const Point square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // A diamond whose left and right vertices lie on the test row.
    const Point diamond[] = {{0, 5}, {5, 0}, {10, 5}, {5, 10}};
    // A boundary that touches the row y = 5 from below at (4, 5) and passes through it at (0, 5).
    const Point notch[] = {{0, 0}, {10, 0}, {10, 10}, {6, 10}, {4, 5}, {2, 10}, {0, 10}};
    // A horizontal run on the test row left of the point.
    const Point step[] = {{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 5}, {2, 5}, {2, 10}, {0, 10}};
    // Points on the boundary count as inside: (3, 2) lies on the diamond's edge x + y = 5, while
    // (2, 2) falls short of it. The point (4, 7) is in the gap of both notch and step, so it is
    // outside although the shape surrounds it on three sides.
    struct Case {
        const Point* polygon;
        int32_t n;
        Point p;
        bool inside;
    } cases[] = {
        {square, 4, {5, 5}, true},    {square, 4, {0, 0}, true},   {square, 4, {5, 0}, true},
        {square, 4, {10, 7}, true},   {square, 4, {11, 5}, false}, {square, 4, {-1, 5}, false},
        {diamond, 4, {5, 5}, true},   {diamond, 4, {11, 5}, false}, {diamond, 4, {-1, 5}, false},
        {diamond, 4, {2, 2}, false},  {diamond, 4, {3, 2}, true},  {diamond, 4, {10, 5}, true},
        {notch, 7, {8, 5}, true},     {notch, 7, {4, 7}, false},   {notch, 7, {3, 5}, true},
        {notch, 7, {4, 5}, true},     {step, 8, {8, 5}, true},     {step, 8, {3, 5}, true},
        {step, 8, {1, 5}, true},      {step, 8, {4, 7}, false},    {step, 8, {12, 5}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pointInPolygon(c.polygon, c.n, c.p), c.inside) << c.n << ": " << c.p.x << "," << c.p.y;
    // A polygon collapsed to one point contains nothing, not even that point, despite the boundary
    // rule above.
    const Point same[] = {{3, 3}, {3, 3}, {3, 3}, {3, 3}};
    EXPECT_FALSE(pointInPolygon(same, 4, {3, 3}));
    EXPECT_FALSE(pointInPolygon(same, 4, {4, 4}));
    // Two points are no polygon, even for a probe on the line between them.
    EXPECT_FALSE(pointInPolygon(square, 2, {5, 0}));
    // Starting on a vertex that lies on the row: the walk goes round once more.
    const Point fromRow[] = {{0, 5}, {5, 0}, {10, 5}, {5, 10}};
    EXPECT_TRUE(pointInPolygon(fromRow, 4, {7, 5}));
    const Point onRowLeft[] = {{-5, 5}, {0, 0}, {20, 0}, {20, 10}, {0, 10}};
    EXPECT_TRUE(pointInPolygon(onRowLeft, 5, {10, 5}));
    EXPECT_FALSE(pointInPolygon(onRowLeft, 5, {30, 5}));
}

TEST(PlaneGeometryTest, OrientationAndConvexTests)
{
    const Point upClockwise[] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    EXPECT_TRUE(isPolygonClockwise(upClockwise, 4));
    // A copy, because reversePointArray changes its input.
    Point reversed[4] = {upClockwise[0], upClockwise[1], upClockwise[2], upClockwise[3]};
    reversePointArray(reversed, 4);
    EXPECT_FALSE(isPolygonClockwise(reversed, 4));
    EXPECT_EQ(reversed[0], (Point{10, 0}));
    EXPECT_FALSE(isPolygonClockwise(nullptr, 0));

    // Inside lies to the right of each edge with y up.
    const Point rightHanded[] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    EXPECT_TRUE(isPointInConvexPolygon(rightHanded, 4, {5, 5}));
    // A point on an edge counts as inside, unlike the rectangle below that merely touches one.
    EXPECT_TRUE(isPointInConvexPolygon(rightHanded, 4, {10, 5}));
    EXPECT_FALSE(isPointInConvexPolygon(rightHanded, 4, {11, 5}));
    // With no edges there is none to fail, so any point passes, and so does a rectangle.
    EXPECT_TRUE(isPointInConvexPolygon(rightHanded, 0, {11, 5}));
    EXPECT_TRUE(convexPolygonTouchesRect(rightHanded, 4, {5, 5, 20, 20}));
    EXPECT_FALSE(convexPolygonTouchesRect(rightHanded, 4, {11, 0, 20, 10}));
    // A rectangle that only touches an edge does not pass that edge.
    EXPECT_FALSE(convexPolygonTouchesRect(rightHanded, 4, {10, 0, 20, 10}));
    EXPECT_TRUE(convexPolygonTouchesRect(rightHanded, 0, {10, 0, 20, 10}));
}

TEST(PlaneGeometryTest, SegmentIntersections)
{
    Point out{7, 7};
    bool onFirst = false, onSecond = false;
    EXPECT_TRUE(intersectSegments({0, 0}, {10, 10}, {0, 10}, {10, 0}, out, onFirst, onSecond));
    EXPECT_EQ(out, (Point{5, 5}));
    EXPECT_TRUE(onFirst && onSecond);
    // The lines meet at (20, 0), ten units past the end of the first segment. The call still
    // succeeds, and only the flag for that segment is false.
    EXPECT_TRUE(intersectSegments({0, 0}, {10, 0}, {20, -5}, {20, 5}, out, onFirst, onSecond));
    EXPECT_EQ(out, (Point{20, 0}));
    EXPECT_FALSE(onFirst);
    EXPECT_TRUE(onSecond);
    out = {7, 7};
    // Parallel lines have no crossing, so out keeps its earlier value.
    EXPECT_FALSE(intersectSegments({0, 0}, {10, 0}, {0, 5}, {10, 5}, out, onFirst, onSecond));
    EXPECT_EQ(out, (Point{7, 7}));
    // Extreme coordinates neither overflow nor trap.
    EXPECT_TRUE(intersectSegments({INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MAX},
                                  {INT32_MAX, INT32_MIN}, out, onFirst, onSecond));
    EXPECT_TRUE(onFirst && onSecond);

    int32_t dx0 = 9, dy0 = 9, dx2 = 9, dy2 = 9;
    // Overlapping segments on one line count as crossing, with all offsets set to zero. The
    // starting nines show that they are written.
    EXPECT_TRUE(crossSegmentOffsets(0, 0, 10, 0, 2, 0, 8, 0, dx0, dy0, dx2, dy2, false));
    EXPECT_EQ(dx0 | dy0 | dx2 | dy2, 0);
    EXPECT_TRUE(crossSegmentOffsets(0, 0, 10, 10, 0, 10, 10, 0, dx0, dy0, dx2, dy2, false));
    // Each pair is measured from the start of its own segment: the crossing (5, 5) is (5, 5) from
    // (0, 0) and (5, -5) from (0, 10).
    EXPECT_EQ(dx0, 5);
    EXPECT_EQ(dy0, 5);
    EXPECT_EQ(dx2, 5);
    EXPECT_EQ(dy2, -5);
    EXPECT_FALSE(crossSegmentOffsets(0, 0, 10, 0, 20, -5, 20, 5, dx0, dy0, dx2, dy2, false));
    // Unlike intersectSegments, a crossing beyond the ends is a failure. These lines meet only at
    // (-18, -18).
    EXPECT_FALSE(crossSegmentOffsets(0, 0, 10, 10, 6, 0, 10, 3, dx0, dy0, dx2, dy2, false));
}

TEST(PlaneGeometryTest, RoundedJoins)
{
    EXPECT_EQ(classifyCornerArc(20, 0, 10), 0);
    EXPECT_EQ(classifyCornerArc(10, 0, 10), 1);
    // With radius 10, a length of 19 is just under twice the radius and gives 3, while 20 already
    // gives 0. Zero also comes back at the other extreme, for length 1.
    EXPECT_EQ(classifyCornerArc(19, 0, 10), 3);
    EXPECT_EQ(classifyCornerArc(1, 0, 10), 0);
    // Extreme vectors and radii compare in full width instead of overflowing.
    EXPECT_EQ(classifyCornerArc(INT32_MIN, INT32_MIN, 1), 3);
    EXPECT_EQ(classifyCornerArc(1, 1, INT32_MIN), 0);
    // The midpoint (50, 50) gives only the direction; 100 units along it is 70.7 on each axis, cut
    // to 70.
    EXPECT_EQ(pointTowardMidpoint({0, 0}, {100, 0}, {0, 100}, 100), (Point{70, 70}));
    // Coinciding corners and vertex: no direction, the vertex itself.
    EXPECT_EQ(pointTowardMidpoint({5, 5}, {5, 5}, {5, 5}, 100), (Point{5, 5}));
    Point arc[3];
    cornerArcPoints({0, 0}, {100, 0}, {0, 100}, arc, 100);
    for (const Point& p : arc)
        EXPECT_NEAR(std::hypot(p.x, p.y), 100.0, 2.0);
    // The arc runs from the first corner toward the second, so x falls while y rises.
    EXPECT_GT(arc[0].x, arc[1].x);
    EXPECT_LT(arc[0].y, arc[1].y);
    EXPECT_GT(arc[2].y, arc[1].y);
}

TEST(PlaneGeometryTest, SimplifyKeepsTheEndsAndTheStrictTolerance)
{
    MapPoint collinear[] = {{0, 0, 0}, {50, 0, 0}, {100, 0, 0}};
    EXPECT_EQ(simplifyMapPolyline(collinear, 3, 1), 1);
    // The return value is the number of points removed, and the kept ones move to the front, so
    // the old end is now at index 1.
    EXPECT_EQ(collinear[1], (MapPoint{100, 0, 0}));

    // The middle point is exactly 10 from the chord: it stays at tolerance 10.
    MapPoint bump[] = {{0, 0, 0}, {50, 10, 0}, {100, 0, 0}};
    EXPECT_EQ(simplifyMapPolyline(bump, 3, 10), 0);
    // A point goes only when its distance is below the tolerance. The call before removed nothing,
    // so the array is still whole here.
    EXPECT_EQ(simplifyMapPolyline(bump, 3, 11), 1);
    MapPoint line[] = {{0, 0, 0}, {50, 1, 0}, {100, 0, 0}};
    EXPECT_EQ(simplifyMapPolyline(line, 3, 0), 0);
    EXPECT_EQ(simplifyMapPolyline(line, 2, 100), 0);

    // A closed loop whose ends coincide: points far from the first survive.
    MapPoint loop[] = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {1, 1, 0}, {0, 0, 0}};
    // The ends coincide, so distance is measured from that point and (100, 100) is kept as far
    // away. (1, 1) then lies on the line from there to the end and is the one point removed.
    int32_t removed = simplifyMapPolyline(loop, 5, 5);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(loop[0], (MapPoint{0, 0, 0}));
    EXPECT_EQ(loop[3], (MapPoint{0, 0, 0}));

    // 100,000 points of a zig-zag at a tiny amplitude reduce to their ends without a
    // deep recursion.
    std::vector<MapPoint> zigzag(100000);
    for (int32_t i = 0; i < 100000; ++i)
        zigzag[size_t(i)] = {i * 10, (i % 2) * 2, 0};
    EXPECT_EQ(simplifyMapPolyline(zigzag.data(), 100000, 5), 99998);
    // The last index, 99999, is odd, so the surviving end has y = 2 and x = 99999 * 10.
    EXPECT_EQ(zigzag[1], (MapPoint{999990, 2, 0}));
}

TEST(PlaneGeometryTest, HeightsAlongLines)
{
    MapPoint ramp[] = {{0, 0, 0}, {0, 1000, 0}, {0, 2000, 0}, {0, 3000, 0}, {0, 4000, 40}};
    spreadZAlongPolyline(ramp, 5);
    // The rise of 40 is spread by ground length over 4000 units, 10 for each 1000; only the two
    // end heights are taken as given.
    EXPECT_EQ(ramp[1].z, 10);
    EXPECT_EQ(ramp[2].z, 20);
    EXPECT_EQ(ramp[3].z, 30);

    // A short first step keeps a rise of at least one unit at both ends.
    MapPoint steep[] = {{0, 0, 0}, {0, 1, 0}, {0, 100000, 0}, {0, 100001, 0}, {0, 100002, 4}};
    spreadZAlongPolyline(steep, 5);
    // By length alone the first step would get 4 / 100002 of a unit and round to no rise at all,
    // and the last step likewise.
    EXPECT_GT(steep[1].z, 0);
    EXPECT_LT(steep[3].z, 4);
    for (int k = 1; k < 5; ++k)
        EXPECT_GE(steep[k].z, steep[k - 1].z);

    // No ground length at all: spread by index instead of dividing by zero.
    MapPoint still[] = {{5, 5, 0}, {5, 5, 0}, {5, 5, 0}, {5, 5, 9}};
    spreadZAlongPolyline(still, 4);
    EXPECT_EQ(still[1].z, 3);
    EXPECT_EQ(still[2].z, 6);

    MapPoint a{0, 0, 0}, b{100, 10, 50}, p{40, 3, 0};
    interpolateZOnSegment(a, p, b);
    // The point is about two fifths of the way from a to b, and two fifths of 50 is 20.
    EXPECT_EQ(p.z, 20);
    MapPoint same{0, 0, 7};
    interpolateZOnSegment(a, same, MapPoint{0, 0, 99});
    // With both ends in one place there is no direction to measure along, so the height of the
    // first end is taken and the old 7 is overwritten.
    EXPECT_EQ(same.z, 0);

    MapPoint three[] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    reverseMapPointArray(three, 3);
    EXPECT_EQ(three[0], (MapPoint{3, 3, 3}));
    EXPECT_EQ(three[2], (MapPoint{1, 1, 1}));
}

TEST(PlaneGeometryTest, RandomHelpersRepeatFromTheSeed)
{
    os::Random random(42);
    float first = randomGaussian(random);
    // The bounds start crossed over, so the first draw replaces both.
    float lo = 1, hi = -1;
    double sum = 0, sumSq = 0;
    for (int i = 0; i < 20000; ++i) {
        float u = randomUniformHalf(random);
        lo = std::min(lo, u);
        hi = std::max(hi, u);
        float g = randomGaussian(random);
        sum += g;
        sumSq += double(g) * g;
    }
    EXPECT_GE(lo, -0.5f);
    EXPECT_LE(hi, 0.5f);
    // For 20000 draws the standard error of the mean is about 0.007, so 0.05 leaves ample room;
    // the second moment, with about 0.01, also fits.
    EXPECT_NEAR(sum / 20000, 0.0, 0.05);
    EXPECT_NEAR(sumSq / 20000, 1.0, 0.05);
    os::Random again(42);
    // The first draw is compared exactly, since the same seed must repeat the same sequence.
    EXPECT_EQ(randomGaussian(again), first);
}
