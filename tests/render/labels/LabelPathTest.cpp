#include "render/labels/LabelPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using gfx::Point;
using render::PathPoint;
using render::PathPoints;

namespace {

PathPoints labelPathOf(const std::vector<Point>& points)
{
    PathPoints path;
    for (const Point& p : points) {
        PathPoint q;
        q.x = p.x;
        q.y = p.y;
        path.push_back(q);
    }
    return path;
}

std::vector<Point> pointsOfLabelPath(const PathPoints& path)
{
    std::vector<Point> out;
    for (const PathPoint& p : path)
        out.push_back(p.point());
    return out;
}

int32_t indexOfPathPoint(const PathPoints& path, Point p)
{
    for (uint32_t i = 0; i < path.size(); ++i)
        if (path[i].point() == p)
            return int32_t(i);
    return -1;
}

double distanceBetween(Point a, Point b)
{
    return std::hypot(double(a.x) - b.x, double(a.y) - b.y);
}

// The distance from p to the polyline.
double distanceToPolyline(Point p, const std::vector<Point>& line)
{
    double best = 1e18;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const double ax = line[i].x, ay = line[i].y, dx = line[i + 1].x - ax, dy = line[i + 1].y - ay;
        const double l2 = dx * dx + dy * dy;
        double t = l2 == 0 ? 0 : ((p.x - ax) * dx + (p.y - ay) * dy) / l2;
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(p.x - (ax + t * dx), p.y - (ay + t * dy)));
    }
    return best;
}

}  // namespace

TEST(LabelPathTest, ConstantsFromTheAngleStep)
{
    EXPECT_NEAR(render::labelAngleStep, 0.30113661f, 1e-7f);
    EXPECT_EQ(render::labelAngleStepsPerTurn, 20);
    const std::array<int32_t, 10> expected{977, 843, 633, 366, 66, -239, -523, -761, -930, -1015};
    EXPECT_EQ(render::labelArcCosineTable, expected);
    EXPECT_EQ(render::labelArcChordSquared, 563);
}

TEST(LabelPathTest, ClockwiseRightAngleIsRoundedThroughTheCorner)
{
    PathPoints path = labelPathOf({{0, 0}, {100, 0}, {100, 100}});
    render::markClockwiseCorners(path);
    // The two hooks stand 80 pixels above the ends.
    ASSERT_EQ(path.size(), 5u);
    EXPECT_EQ(path[0].point(), (Point{0, -80}));
    EXPECT_EQ(path[4].point(), (Point{180, 100}));
    EXPECT_EQ(path[2].origin, render::clockwiseCornerFlag | render::arcCentreFlag);
    EXPECT_EQ((Point{path[2].centreX, path[2].centreY}), (Point{72, 28}));
    EXPECT_EQ(path[1].origin, 0u);

    uint32_t index = 0;
    Point crossing;
    ASSERT_TRUE(render::circleCrossingBefore(path, 2, index, crossing));
    EXPECT_EQ(crossing, (Point{43, 0}));
    EXPECT_EQ(index, 1u);
    ASSERT_TRUE(render::circleCrossingAfter(path, 2, index, crossing));
    EXPECT_EQ(crossing, (Point{100, 57}));
    EXPECT_EQ(index, 3u);

    render::roundClockwiseCorners(path);
    const int32_t t = indexOfPathPoint(path, {43, 0});
    const int32_t b = indexOfPathPoint(path, {100, 0});
    const int32_t u = indexOfPathPoint(path, {100, 57});
    ASSERT_GE(t, 0);
    ASSERT_GT(b, t + 1);
    ASSERT_GT(u, b + 1);
    EXPECT_EQ(path[uint32_t(t)].origin, render::labelArcEndMark);
    EXPECT_EQ(path[uint32_t(u)].origin, render::labelArcEndMark);
    // Everything from T to U lies on the circle of radius 40 around M.
    for (int32_t i = t; i <= u; ++i)
        EXPECT_NEAR(distanceBetween(path[uint32_t(i)].point(), {72, 28}), 40.0, 1.5) << "point " << i;
}

TEST(LabelPathTest, CounterclockwiseRightAngleGetsATangentFillet)
{
    PathPoints path = labelPathOf({{0, 0}, {100, 0}, {100, -100}});
    EXPECT_NEAR(std::sqrt(render::halfAngleCotangentSquared({0, 0}, {100, 0}, {100, -100})), 1.0f, 1e-6f);
    uint32_t next = 0;
    ASSERT_TRUE(render::filletCorner(path, 1, next));
    const int32_t t1 = indexOfPathPoint(path, {60, 0});
    const int32_t t2 = indexOfPathPoint(path, {100, -40});
    ASSERT_EQ(t1, 1);
    ASSERT_GT(t2, t1 + 1);
    EXPECT_EQ(next, uint32_t(t2));
    EXPECT_EQ(indexOfPathPoint(path, {100, 0}), -1);
    EXPECT_EQ(path.back().point(), (Point{100, -100}));
    for (int32_t i = t1; i <= t2; ++i)
        EXPECT_NEAR(distanceBetween(path[uint32_t(i)].point(), {60, -40}), 40.0, 1.5) << "point " << i;
}

TEST(LabelPathTest, ShortArmsGetTheCircleThroughBothNeighbours)
{
    // Arms of 30 pixels cannot hold a tangent fillet of radius 40: the arc of radius 40
    // through A and C replaces B, its centre (-9, -39) inside the turn.
    PathPoints path = labelPathOf({{0, 0}, {30, 0}, {30, -30}});
    uint32_t next = 0;
    ASSERT_TRUE(render::filletCorner(path, 1, next));
    EXPECT_EQ(path[0].point(), (Point{0, 0}));
    EXPECT_EQ(path.back().point(), (Point{30, -30}));
    EXPECT_EQ(indexOfPathPoint(path, {30, 0}), -1);
    EXPECT_EQ(next, path.size() - 1);
    EXPECT_GT(path.size(), 2u);
    for (const PathPoint& p : path) {
        EXPECT_NEAR(distanceBetween(p.point(), {-9, -39}), 40.0, 1.5);
        EXPECT_GE(p.x + p.y, 0) << "on the corner's side of the chord";
    }
}

// A counterclockwise corner whose neighbour C lies farther than 80 pixels (one diameter) from
// the line of the other arm admits no circle of radius 40 that touches that arm and runs
// through C: the fillet must touch both arms. Near a reversal of long arms the angle must
// come from the whole arms; the normalised ones leave it uncertain by a hundredth of a radian,
// which at these lengths moved the arc up to 150 pixels off the road.
TEST(LabelPathTest, NearReversalsOfLongArmsGetTheTangentFillet)
{
    struct Case {
        int32_t length;  // of the arm BA, straight up from A
        int32_t gap;     // C's distance from the line BA
        int32_t skew;    // A's x, and a third of C's y
    } cases[] = {
        {1000, 300, 0},
        {8000, 300, 0},
        {15000, 300, 0},
        {15000, 300, 31},
        {15000, 120, 7},
        {30000, 300, 7},
        {45000, 300, 31},
        {45000, 120, 31},
    };
    for (const Case& c : cases) {
        const std::vector<Point> road{{c.skew, 0}, {0, -c.length}, {-c.gap, -3 * c.skew}};
        PathPoints path = labelPathOf(road);
        uint32_t next = 0;
        ASSERT_TRUE(render::filletCorner(path, 1, next)) << "length " << c.length;
        ASSERT_GE(path.size(), 5u) << "length " << c.length;
        EXPECT_EQ(path[0].point(), road[0]);
        EXPECT_EQ(path.back().point(), road[2]);
        EXPECT_EQ(indexOfPathPoint(path, road[1]), -1);
        // The circle of radius 40 touching both arms: on the bisector, 40 / sin(half angle)
        // from B.
        const double ux = road[0].x - road[1].x, uy = road[0].y - road[1].y;
        const double vx = road[2].x - road[1].x, vy = road[2].y - road[1].y;
        const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
        const double wx = ux / lu + vx / lv, wy = uy / lu + vy / lv, lw = std::hypot(wx, wy);
        const double halfAngle = std::atan2(std::fabs(ux * vy - uy * vx), ux * vx + uy * vy) / 2.0;
        const double reach = 40.0 / std::sin(halfAngle);
        const double cx = road[1].x + wx / lw * reach, cy = road[1].y + wy / lw * reach;
        for (uint32_t i = 1; i + 1 < path.size(); ++i)
            EXPECT_NEAR(std::hypot(path[i].x - cx, path[i].y - cy), 40.0, 1.5)
                << "length " << c.length << " gap " << c.gap << " skew " << c.skew << " point " << path[i].x << ","
                << path[i].y;
    }
}

// A road folded back on itself several times with arms of up to 15,000 pixels: the smoothed
// path keeps within an arc's radius of the road.
TEST(LabelPathTest, FoldedRoadOfLongArmsStaysNearIt)
{
    const std::vector<Point> road{{-63, -2048}, {3436, 71},    {-220, -8092}, {-100, 80},
                                  {0, 6746},    {90, -7665},   {-120, -1984}, {192, -150}};
    PathPoints path = labelPathOf(road);
    render::smoothLabelPath(path);
    ASSERT_GE(path.size(), 2u);
    EXPECT_EQ(path[0].point(), road.front());
    EXPECT_EQ(path.back().point(), road.back());
    for (const PathPoint& p : path)
        EXPECT_LE(distanceToPolyline(p.point(), road), 42.0) << "point " << p.x << "," << p.y;
}

TEST(LabelPathTest, CornersThatStayOrGo)
{
    // A counterclockwise corner whose neighbours are closer than the arc chord: removed.
    PathPoints close = labelPathOf({{0, 0}, {10, 5}, {20, 0}});
    uint32_t next = 0;
    EXPECT_TRUE(render::filletCorner(close, 1, next));
    EXPECT_EQ(pointsOfLabelPath(close), (std::vector<Point>{{0, 0}, {20, 0}}));

    // A bend of 10 degrees is straight for the fillets and the arc centres.
    PathPoints gentle = labelPathOf({{0, 0}, {100, 0}, {198, -17}});
    EXPECT_FALSE(render::filletCorner(gentle, 1, next));
    EXPECT_EQ(gentle.size(), 3u);
    PathPoints gentleClockwise = labelPathOf({{0, 0}, {100, 0}, {198, 17}});
    render::markClockwiseCorners(gentleClockwise);
    EXPECT_EQ(gentleClockwise[2].origin, render::clockwiseCornerFlag);
}

TEST(LabelPathTest, SimplificationToleranceDependsOnTheSide)
{
    struct Case {
        int32_t y;
        bool kept;
    } cases[] = {
        {-6, true},    // 6 pixels on the text side
        {-5, false},   // exactly 5: squared 25 is not above the limit
        {6, false},    // 6 pixels below
        {10, false},   // exactly 10 below
        {11, true},
    };
    for (const Case& c : cases) {
        PathPoints path = labelPathOf({{0, 0}, {50, c.y}, {100, 0}});
        const uint32_t removed = render::simplifyLabelPath(path, 3, 0, 2);
        EXPECT_EQ(removed, c.kept ? 0u : 1u) << "y " << c.y;
        EXPECT_EQ(path.size(), c.kept ? 3u : 2u) << "y " << c.y;
    }
    // The recursion splits at the farthest left point first; (20, -1) lies 11 pixels right
    // of its chord to (40, -30) and stays, (100, 1) one pixel right of its chord goes.
    PathPoints zigzag = labelPathOf({{0, 0}, {20, -1}, {40, -30}, {60, -29}, {80, 0}, {100, 1}, {120, 0}});
    EXPECT_EQ(render::simplifyLabelPath(zigzag, zigzag.size(), 0, zigzag.size() - 1), 1u);
    EXPECT_EQ(pointsOfLabelPath(zigzag),
              (std::vector<Point>{{0, 0}, {20, -1}, {40, -30}, {60, -29}, {80, 0}, {120, 0}}));
}

TEST(LabelPathTest, CornerCosinesAgree)
{
    struct Case {
        Point a, b, c;
        int32_t fixed;
    } cases[] = {
        {{0, 0}, {100, 0}, {100, 100}, 0},
        {{-100, 0}, {0, 0}, {100, 0}, -1024},
        {{100, 0}, {0, 0}, {50, 0}, 1024},
        {{0, 0}, {3, 0}, {3, 4}, 0},                     // short arms keep five more bits
        {{0, 0}, {1000, 0}, {0, 1000}, 724},             // long arms: 1024 * cos 45 degrees
        {{0, 0}, {1000, 0}, {1000, 2}, 0},
    };
    for (const Case& c : cases) {
        const double exact = render::cornerCosineFloat(c.a, c.b, c.c);
        EXPECT_EQ(render::cornerCosineFixed(c.a, c.b, c.c), c.fixed);
        EXPECT_NEAR(render::cornerCosine(c.a, c.b, c.c), exact, 0.02);
        EXPECT_NEAR(render::cornerCosineFixed(c.a, c.b, c.c) / 1024.0, exact, 0.01);
    }
    EXPECT_EQ(render::cornerCosine({1, 1}, {5, 5}, {1, 1}), 1.0f);
    EXPECT_EQ(render::cornerCosineFixed({5, 5}, {5, 5}, {1, 1}), 1024);
    EXPECT_EQ(render::cornerSine({5, 5}, {5, 5}, {1, 1}), 0.0f);
}

TEST(LabelPathTest, ArcPointsTurnAndOrder)
{
    Point forward[20], backward[20];
    // Counterclockwise on the screen from the right of the centre goes up.
    ASSERT_EQ(render::arcPoints(3, {0, 0}, {40, 0}, true, forward), 3u);
    ASSERT_EQ(render::arcPoints(3, {0, 0}, {40, 0}, false, backward), 3u);
    EXPECT_LT(forward[2].y, 0);
    EXPECT_LT(forward[0].y, forward[2].y);  // stored far end first
    EXPECT_GT(backward[0].y, 0);
    EXPECT_LT(backward[0].y, backward[2].y);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(distanceBetween(forward[i], {0, 0}), 40.0, 1.0);
    // A radius too short to move is left out.
    EXPECT_EQ(render::arcPoints(1, {0, 0}, {0, 0}, true, forward), 0u);
}

TEST(LabelPathTest, ClosePointsAreDropped)
{
    PathPoints path = labelPathOf({{0, 0}, {2, 0}, {50, 0}, {100, 0}});
    render::dropClosePathPoints(path);
    EXPECT_EQ(pointsOfLabelPath(path), (std::vector<Point>{{2, 0}, {50, 0}, {100, 0}}));
    // Between 3 and 6 pixels the point off the line goes.
    PathPoints bent = labelPathOf({{0, 0}, {50, 0}, {54, -3}, {100, -3}});
    render::dropClosePathPoints(bent);
    EXPECT_EQ(bent.size(), 3u);
    EXPECT_EQ(bent[0].point(), (Point{0, 0}));
    EXPECT_EQ(bent.back().point(), (Point{100, -3}));
}

TEST(LabelPathTest, SmoothedPathsFollowTheirRoads)
{
    const std::vector<std::vector<Point>> roads = {
        {{0, 0}, {100, 0}, {100, 100}},                    // a clockwise corner
        {{0, 0}, {100, 0}, {100, -100}},                   // a counterclockwise corner
        {{0, 100}, {80, 90}, {140, 40}, {160, -30}, {240, -60}, {320, -40}, {380, 20}},
        {{0, 0}, {60, -60}, {120, 0}, {180, -60}, {240, 0}, {300, -60}},  // zig-zag
    };
    for (size_t r = 0; r < roads.size(); ++r) {
        PathPoints path = labelPathOf(roads[r]);
        render::smoothLabelPath(path);
        ASSERT_GE(path.size(), 2u) << "road " << r;
        EXPECT_LE(distanceBetween(path[0].point(), roads[r].front()), 2.0) << "road " << r;
        EXPECT_LE(distanceBetween(path.back().point(), roads[r].back()), 2.0) << "road " << r;
        for (const PathPoint& p : path)
            EXPECT_LE(distanceToPolyline(p.point(), roads[r]), 41.0) << "road " << r << " point " << p.x << "," << p.y;
    }
    // The clockwise corner keeps the corner pixel; the counterclockwise one cuts it.
    PathPoints clockwise = labelPathOf(roads[0]);
    render::smoothLabelPath(clockwise);
    EXPECT_GE(indexOfPathPoint(clockwise, {100, 0}), 0);
    PathPoints counter = labelPathOf(roads[1]);
    render::smoothLabelPath(counter);
    EXPECT_EQ(indexOfPathPoint(counter, {100, 0}), -1);
    EXPECT_GE(indexOfPathPoint(counter, {60, 0}), 0);
}

TEST(LabelPathTest, DegeneratePathsStayBounded)
{
    // A closed path first loses its repeated end point.
    PathPoints closed = labelPathOf({{0, 0}, {100, 0}, {200, 0}, {0, 0}});
    render::smoothLabelPath(closed);
    EXPECT_EQ(pointsOfLabelPath(closed), (std::vector<Point>{{0, 0}, {200, 0}}));

    PathPoints same = labelPathOf({{7, 7}, {7, 7}, {7, 7}, {7, 7}});
    render::smoothLabelPath(same);
    EXPECT_LE(same.size(), 1u);

    // A long tight zig-zag ends, and nothing leaves the road's box by more than an arc.
    std::vector<Point> zigzag;
    for (int32_t i = 0; i < 3000; ++i)
        zigzag.push_back({i * 3, (i % 2) * 9});
    PathPoints path = labelPathOf(zigzag);
    render::smoothLabelPath(path);
    for (const PathPoint& p : path) {
        EXPECT_GE(p.y, -90);
        EXPECT_LE(p.y, 90);
    }
}

TEST(LabelPathTest, RunsMostlyRight)
{
    struct Case {
        std::vector<Point> points;
        bool right;
    } cases[] = {
        {{}, true},
        {{{5, 5}}, true},
        {{{0, 0}, {0, 1}}, true},                       // equal x: the y order decides
        {{{0, 1}, {0, 0}}, false},
        {{{0, 0}, {10, 0}, {20, 5}}, true},
        {{{20, 0}, {10, 0}, {0, 5}}, false},
        {{{0, 0}, {100, 0}, {90, 0}}, true},            // mixed: longer forward
        {{{0, 0}, {10, 0}, {-90, 0}}, false},
        {{{3, 3}, {3, 3}}, false},                      // equal points run backward
        {{{0, 0}, {10, 0}, {9, 0}}, true},              // forward 10 against backward 1
        {{{0, 0}, {0, 5}, {0, 3}}, true},               // forward 5 against backward 2
        {{{0, 0}, {1, 0}, {-10, 0}}, false},            // forward 1 against backward 11
        {{{7, 0}, {7, 4}, {7, 9}, {7, 30}}, true},      // straight up in y
        {{{0, 0}, {4, 0}, {4, 0}, {8, 0}}, true},       // a repeated point runs backward by 0
        // Near +-2^31 the differences need 33 bits: a wrapped difference would make the
        // backward leap of 2^32 - 1 look short.
        {{{INT32_MIN, 0}, {INT32_MIN + 10, 0}, {INT32_MAX, 0}, {INT32_MIN, 0}}, false},
        {{{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MAX - 1, INT32_MAX}}, true},
        {{{INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}, {INT32_MIN + 1, INT32_MIN}}, false},
        {{{0, INT32_MIN}, {0, INT32_MAX}, {0, INT32_MAX - 5}, {0, INT32_MIN}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(render::runsMostlyRight(c.points.data(), uint32_t(c.points.size())), c.right);
    EXPECT_TRUE(render::pointLess({-1, 5}, {0, -5}));
    EXPECT_FALSE(render::pointLess({0, 0}, {0, 0}));
}
