// Plane geometry against GEOS (through shapely) on seeded random cases.
#include "render/geometry/PlaneGeometry.h"

#include "PeerProcess.h"
#include "gfx/shapes/PolygonClip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <sstream>
#include <vector>

using gfx::MapPoint;
using gfx::Point;

namespace {

// Each test sends this many cases to the peer and expects an answer for each; the minimum numbers
// of compared cases are derived from it too.
const int caseCount = 1000;

// A simple polygon: one vertex in each of n equal sectors around the centre, at a random
// radius, so that deep notches make it strongly concave. With five sectors or more no gap
// reaches half a turn, so the centre stays inside and the outline never crosses itself.
std::vector<Point> starPolygon(std::mt19937& random, int32_t cx, int32_t cy, int32_t radius)
{
    int n = std::uniform_int_distribution<int>(5, 40)(random);
    std::vector<Point> points;
    for (int k = 0; k < n; ++k) {
        // The jitter stays between 0.1 and 0.9 of a sector, so neighbouring vertices are at most
        // 1.8 sectors apart: with five sectors of 72 degrees that is 129.6 degrees, below the half
        // turn.
        double a = 2 * M_PI * (k + std::uniform_real_distribution<double>(0.1, 0.9)(random)) / n;
        double r = std::uniform_real_distribution<double>(0.05, 1.0)(random) * radius;
        Point p{cx + int32_t(std::lround(r * std::cos(a))), cy + int32_t(std::lround(r * std::sin(a)))};
        // Rounding to whole units can put neighbours on the same point when the radius is small.
        // Only consecutive repeats are dropped; the last point is not compared with the first.
        if (points.empty() || !(points.back() == p))
            points.push_back(p);
    }
    return points;
}

void writePoints(std::ostringstream& out, const std::vector<Point>& points)
{
    // The count goes first because the script's points() reads it to know how many coordinate
    // pairs follow.
    out << points.size();
    for (const Point& p : points)
        out << ' ' << p.x << ' ' << p.y;
}

// The modulo joins the last point back to the first, and the absolute value makes the winding
// irrelevant. Products are taken in double because coordinates near 100000 multiply to about 1e10,
// beyond 32 bits.
double shoelaceArea(const std::vector<Point>& points)
{
    double sum = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const Point& a = points[i];
        const Point& b = points[(i + 1) % points.size()];
        sum += double(a.x) * b.y - double(b.x) * a.y;
    }
    return std::fabs(sum) / 2;
}

// Shared start of the peer scripts. points() returns the index of the first field it did not read,
// so a script can go on to the values that follow the polygon.
const char* const shapelyHeader = R"(
import sys
from shapely.geometry import Polygon, Point, LineString
from shapely.ops import clip_by_rect
def points(fields, i):
    n = int(fields[i]); i += 1
    pts = [(float(fields[i + 2 * k]), float(fields[i + 2 * k + 1])) for k in range(n)]
    return pts, i + 2 * n
)";

}  // namespace

TEST(PlaneGeometryPeerTest, PointInPolygonAgreesWithGeosAwayFromEdges)
{
    // The fixed seed gives the same cases on each run, so a reported case number can be
    // reproduced.
    std::mt19937 random(1234);
    std::ostringstream input;
    std::vector<std::vector<Point>> polygons;
    std::vector<Point> probes;
    for (int i = 0; i < caseCount; ++i) {
        polygons.push_back(starPolygon(random, 0, 0, 100000));
        // Probes reach 10 percent beyond the largest radius, so some can fall outside the whole
        // star and not only in its notches.
        probes.push_back({std::uniform_int_distribution<int32_t>(-110000, 110000)(random),
                          std::uniform_int_distribution<int32_t>(-110000, 110000)(random)});
        writePoints(input, polygons.back());
        input << ' ' << probes.back().x << ' ' << probes.back().y << '\n';
    }
    std::string script = std::string(shapelyHeader) + R"(
for line in sys.stdin:
    f = line.split()
    pts, i = points(f, 0)
    p = Point(float(f[i]), float(f[i + 1]))
    poly = Polygon(pts)
    print(1 if poly.contains(p) else 0, poly.exterior.distance(p))
)";
    std::istringstream answers(runPythonPeer(script, input.str()));
    int compared = 0;
    for (int i = 0; i < caseCount; ++i) {
        int inside = -1;
        double distance = 0;
        // runPythonPeer returns an empty string when the script fails, so a missing interpreter or
        // module stops the test here at case 0.
        ASSERT_TRUE(answers >> inside >> distance) << "the GEOS peer did not answer case " << i;
        // Near the outline the two sides follow different rules: GEOS's contains is false for a
        // point on the boundary, while pointInPolygon counts it as inside. Cases closer than two
        // units are left out.
        if (distance < 2.0)
            continue;
        ++compared;
        EXPECT_EQ(pointInPolygon(polygons[size_t(i)].data(), int32_t(polygons[size_t(i)].size()), probes[size_t(i)]),
                  inside == 1)
            << "case " << i;
    }
    // More than 900 of the 1000 cases must survive the distance filter, or the agreement would say
    // little.
    EXPECT_GT(compared, caseCount * 9 / 10);
}

TEST(PlaneGeometryPeerTest, RectangleClipAreaAgreesWithGeos)
{
    std::mt19937 random(99);
    std::ostringstream input;
    std::vector<double> areas;
    std::vector<double> perimeters;
    for (int i = 0; i < caseCount; ++i) {
        std::vector<Point> polygon = starPolygon(random, 0, 0, 100000);
        // The corner and size ranges let a rectangle cut the star, lie within it, or miss it
        // completely, in which case both areas are 0.
        int32_t x0 = std::uniform_int_distribution<int32_t>(-120000, 80000)(random);
        int32_t y0 = std::uniform_int_distribution<int32_t>(-120000, 80000)(random);
        gfx::Rect rect{x0, y0, x0 + std::uniform_int_distribution<int32_t>(1, 150000)(random),
                       y0 + std::uniform_int_distribution<int32_t>(1, 150000)(random)};
        std::vector<Point> out;
        int32_t count = gfx::clipPolygonToRect(polygon.data(), int32_t(polygon.size()), rect, out);
        ASSERT_EQ(size_t(count), out.size());
        // Fewer than three points enclose nothing, which corresponds to the area 0 of an empty
        // result from the peer.
        areas.push_back(count < 3 ? 0.0 : shoelaceArea(out));
        // Moving a boundary of length L by one unit changes the area by about L, so the allowance
        // is a length: the rectangle's perimeter plus four circumferences of the star's outer
        // circle, about 2.51 million. A 100000 by 50000 rectangle adds 300000 to that.
        perimeters.push_back(2.0 * (double(rect.maxX) - rect.minX + double(rect.maxY) - rect.minY) +
                             2.0 * M_PI * 100000 * 4);
        writePoints(input, polygon);
        input << ' ' << rect.minX << ' ' << rect.minY << ' ' << rect.maxX << ' ' << rect.maxY << '\n';
    }
    std::string script = std::string(shapelyHeader) + R"(
for line in sys.stdin:
    f = line.split()
    pts, i = points(f, 0)
    r = [float(v) for v in f[i:i + 4]]
    print(clip_by_rect(Polygon(pts), r[0], r[1], r[2], r[3]).area)
)";
    std::istringstream answers(runPythonPeer(script, input.str()));
    for (int i = 0; i < caseCount; ++i) {
        double expected = -1;
        ASSERT_TRUE(answers >> expected) << "the GEOS peer did not answer case " << i;
        // Each crossing point is truncated to whole units: at most one unit along the boundary.
        EXPECT_NEAR(areas[size_t(i)], expected, perimeters[size_t(i)]) << "case " << i;
    }
}

TEST(PlaneGeometryPeerTest, SimplifyKeepsWhatGeosKeeps)
{
    std::mt19937 random(7);
    std::ostringstream input;
    std::vector<std::vector<MapPoint>> lines;
    std::vector<int32_t> tolerances;
    for (int i = 0; i < caseCount; ++i) {
        int n = std::uniform_int_distribution<int>(3, 60)(random);
        int32_t amplitude = std::uniform_int_distribution<int32_t>(10, 400)(random);
        std::vector<MapPoint> line;
        int32_t x = 0;
        for (int k = 0; k < n; ++k) {
            // Monotonic in x with a small wobble, so every inner point projects inside its chord
            // and the distance to the chord line is the distance GEOS measures to the segment.
            x += std::uniform_int_distribution<int32_t>(500, 2000)(random);
            line.push_back({x, std::uniform_int_distribution<int32_t>(-amplitude, amplitude)(random), 0});
        }
        lines.push_back(line);
        tolerances.push_back(std::uniform_int_distribution<int32_t>(1, 300)(random));
        // The tolerance comes before the count, which is why the script starts points() at field 1
        // here.
        input << tolerances.back() << ' ' << n;
        for (const MapPoint& p : line)
            input << ' ' << p.x << ' ' << p.y;
        input << '\n';
    }
    // The kept points at a tolerance a little below and a little above: a case where they
    // differ has a point at the tolerance itself, a tie.
    std::string script = std::string(shapelyHeader) + R"(
for line in sys.stdin:
    f = line.split()
    tol = float(f[0])
    pts, i = points(f, 1)
    ls = LineString(pts)
    a = list(ls.simplify(tol - 0.001, preserve_topology=False).coords)
    b = list(ls.simplify(tol + 0.001, preserve_topology=False).coords)
    if a != b:
        print('tie')
    else:
        print(len(a), ' '.join('%d' % x for x, y in a))
)";
    std::istringstream answers(runPythonPeer(script, input.str()));
    std::string line;
    int compared = 0;
    for (int i = 0; i < caseCount; ++i) {
        // Answers are read as whole lines because one may be the word "tie" instead of numbers.
        ASSERT_TRUE(std::getline(answers, line)) << "the GEOS peer did not answer case " << i;
        if (line == "tie")
            continue;
        std::istringstream fields(line);
        size_t kept = 0;
        fields >> kept;
        // The x values are enough to identify the kept points, since x grows by at least 500 at
        // each step and no two points of a line share one.
        std::vector<int32_t> keptX(kept);
        for (int32_t& x : keptX)
            fields >> x;
        std::vector<MapPoint>& ours = lines[size_t(i)];
        int32_t removed = simplifyMapPolyline(ours.data(), int32_t(ours.size()), tolerances[size_t(i)]);
        // simplifyMapPolyline works in place and returns how many points it removed, leaving the
        // survivors at the front. Asserting equal counts first keeps the indices of the next loop
        // in range.
        ASSERT_EQ(ours.size() - size_t(removed), kept) << "case " << i;
        for (size_t k = 0; k < kept; ++k)
            EXPECT_EQ(ours[k].x, keptX[k]) << "case " << i << " point " << k;
        ++compared;
    }
    EXPECT_GT(compared, caseCount * 9 / 10);
}

TEST(PlaneGeometryPeerTest, SegmentIntersectionsAgreeWithGeosWithinOneUnit)
{
    std::mt19937 random(2024);
    std::ostringstream input;
    std::vector<std::array<Point, 4>> cases;
    for (int i = 0; i < caseCount; ++i) {
        // The first two points are one segment and the last two the other.
        std::array<Point, 4> c;
        for (Point& p : c)
            p = {std::uniform_int_distribution<int32_t>(-1000000, 1000000)(random),
                 std::uniform_int_distribution<int32_t>(-1000000, 1000000)(random)};
        cases.push_back(c);
        for (const Point& p : c)
            input << p.x << ' ' << p.y << ' ';
        input << '\n';
    }
    // Both branches print three numbers, so that one read fits either: a flag with the crossing
    // point, or 0 with the distance between the segments and a filler.
    std::string script = std::string(shapelyHeader) + R"(
for line in sys.stdin:
    v = [float(x) for x in line.split()]
    a = LineString([(v[0], v[1]), (v[2], v[3])])
    b = LineString([(v[4], v[5]), (v[6], v[7])])
    x = a.intersection(b)
    if x.geom_type == 'Point':
        print(1, x.x, x.y)
    else:
        print(0, a.distance(b), 0)
)";
    std::istringstream answers(runPythonPeer(script, input.str()));
    int crossing = 0;
    for (int i = 0; i < caseCount; ++i) {
        int meets = -1;
        double x = 0, y = 0;
        ASSERT_TRUE(answers >> meets >> x >> y) << "the GEOS peer did not answer case " << i;
        const std::array<Point, 4>& c = cases[size_t(i)];
        Point out;
        bool onFirst = false, onSecond = false;
        // A true result only says that the lines through the segments cross; the two flags tell
        // whether the crossing lies on each segment.
        bool found = intersectSegments(c[0], c[1], c[2], c[3], out, onFirst, onSecond);
        if (meets == 1) {
            ++crossing;
            ASSERT_TRUE(found) << "case " << i;
            EXPECT_TRUE(onFirst && onSecond) << "case " << i;
            EXPECT_NEAR(out.x, x, 1.0) << "case " << i;
            EXPECT_NEAR(out.y, y, 1.0) << "case " << i;
        } else if (x > 1.0 && found) {
            // In this branch x holds the distance between the segments, not a coordinate. Pairs
            // within one unit of each other are skipped, because rounding could decide them either
            // way.
            EXPECT_FALSE(onFirst && onSecond) << "case " << i;
        }
    }
    // Without enough real crossings the position checks above would hardly run.
    EXPECT_GT(crossing, 50);
}
