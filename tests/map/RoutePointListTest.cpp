#include "map/layered/PythonPeer.h"
#include "map/RecordingPainter.h"

#include "map/MapMetrics.h"
#include "map/OnlineDataLayer.h"
#include "map/route/RoadPosition.h"
#include "map/route/RoutePointList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace routepointlisttest {

namespace {

route::RoadPosition at(int32_t x, int32_t y)
{
    return route::RoadPosition::at({x, y});
}

// Degrees of a map unit (2^31 units are 360 degrees).
double degreesOf(int32_t units)
{
    return double(units) * 360.0 / 2147483648.0;
}

std::vector<route::RoutePoint> itemsOf(route::RouteLeg& leg, uint32_t first = 0)
{
    std::vector<route::RoutePoint> out;
    for (auto p = leg.points(first); route::isValid(p); p->next())
        out.push_back(*p->current());
    return out;
}

}  // namespace

// Equal map points keep one point with the newer data; the box does not change.
TEST(RoutePointListTest, AnEqualMapPointReplacesTheLastPoint)
{
    route::RoutePointList list;
    route::RoutePoint a;
    a.position = {10, 20, 3};
    a.attribute = 1;
    route::RoutePoint b = a;
    b.attribute = 2;
    route::RoutePoint c = a;
    c.position.z = 4;
    EXPECT_TRUE(list.append(a));
    const gfx::Rect box = list.bounds();
    EXPECT_FALSE(list.append(b));
    EXPECT_EQ(list.pointCount(), 1u);
    EXPECT_EQ(itemsOf(list)[0].attribute, 2u);
    EXPECT_EQ(list.bounds(), box);
    EXPECT_TRUE(list.append(c)) << "another height is another point";
}

// P0, P1, P2 appended backwards and finished: the route part's lengths and headings, the
// distances within 0.5 % of the WGS-84 geodesic that geographiclib measures.
TEST(RoutePointListTest, BuiltBackwardsFromPositions)
{
    // Near 48 degrees north, a few kilometres apart, with a turn at P1.
    const route::RoadPosition p0 = at(68000000, 286900000), p1 = at(68100000, 286950000), p2 = at(68120000, 287050000);
    route::RoutePointList list;
    EXPECT_FLOAT_EQ(list.addSegment(p2), 0.0f) << "an empty list measures nothing";
    EXPECT_TRUE(list.appendPosition(p2));
    EXPECT_TRUE(list.appendPosition(p1));
    EXPECT_TRUE(list.appendPosition(p0));
    list.finish();
    const float d01 = MapMetrics::distanceMetres({p0.point.x, p0.point.y}, {p1.point.x, p1.point.y});
    const float d12 = MapMetrics::distanceMetres({p1.point.x, p1.point.y}, {p2.point.x, p2.point.y});
    const std::vector<route::RoutePoint> items = itemsOf(list);
    ASSERT_EQ(items.size(), 3u);
    struct Row {
        gfx::MapPoint position;
        float segment, toEnd;
        uint32_t value;
    };
    const Row rows[] = {
        {p0.point, d01, d01 + d12, uint32_t(d01)},
        {p1.point, d12, d12, uint32_t(d12)},
        {p2.point, 0.0f, 0.0f, 0},
    };
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i].position.x, rows[i].position.x) << i;
        EXPECT_EQ(items[i].position.y, rows[i].position.y) << i;
        EXPECT_NEAR(items[i].sectionLength, rows[i].segment, 0.01f) << i;
        EXPECT_NEAR(items[i].routeDistance, rows[i].toEnd, 0.01f) << i;
        EXPECT_EQ(items[i].attribute, rows[i].value) << i;
        EXPECT_EQ(items[i].objectId, 0xFFFFFFFFu) << i;
    }
    EXPECT_NEAR(list.length(), d01 + d12, 0.01f);
    EXPECT_EQ(items[0].turnAngle(), 0);
    EXPECT_EQ(items[2].turnAngle(), 0);
    EXPECT_EQ(items[1].turnAngle(), int32_t(std::trunc(list.turnAngleAt(1))));
    EXPECT_LT(items[1].turnAngle(), -20) << "the route bends left at P1";

    if (!layertest::hasPythonModule("geographiclib"))
        GTEST_SKIP() << "python3-geographiclib is not installed";
    std::ostringstream input;
    input.precision(12);
    const route::RoadPosition* ends[3] = {&p0, &p1, &p2};
    for (const route::RoadPosition* p : ends)
        input << degreesOf(p->point.y) << ' ' << degreesOf(p->point.x) << '\n';
    const std::vector<double> geodesic = layertest::runPython(R"(
import sys
from geographiclib.geodesic import Geodesic
pts = [tuple(map(float, line.split())) for line in open(sys.argv[1]) if line.strip()]
for a, b in zip(pts, pts[1:]):
    print(Geodesic.WGS84.Inverse(a[0], a[1], b[0], b[1])['s12'])
)",
        input.str());
    ASSERT_EQ(geodesic.size(), 2u);
    EXPECT_NEAR(d01, geodesic[0], geodesic[0] * 0.005);
    EXPECT_NEAR(d12, geodesic[1], geodesic[1] * 0.005);
}

// Passing points: advance (5) on three points takes the three and gives the last one; the
// totals of points without object ids are 0; a clone is independent.
TEST(RoutePointListTest, AdvanceTotalsAndClone)
{
    route::RoutePointList list({{0, 0, 0}, {40000, 0, 0}, {40000, 30000, 0}});
    ASSERT_EQ(list.pointCount(), 3u);
    EXPECT_EQ(list.attributeTotal(), 0);
    EXPECT_EQ(list.contextTotal(nullptr, 50.0f), 0);
    EXPECT_EQ(list.bounds(), (gfx::Rect{0, 0, 40000, 30000}));

    std::unique_ptr<route::RouteLeg> copy(list.clone());
    uint32_t taken = 0;
    route::RoutePoint last;
    EXPECT_TRUE(list.cut(1, taken, &last));
    EXPECT_EQ(taken, 1u);
    EXPECT_EQ(last.position.x, 0) << "the point passed";
    EXPECT_EQ(list.bounds(), (gfx::Rect{40000, 0, 40000, 30000})) << "the box forgets passed points";
    EXPECT_EQ(itemsOf(list).size(), 2u);

    EXPECT_FALSE(copy->cut(5, taken, &last));
    EXPECT_EQ(taken, 3u);
    EXPECT_EQ(last.position.y, 30000);
    EXPECT_FLOAT_EQ(copy->length(), 0.0f);
    EXPECT_TRUE(itemsOf(*copy).empty());
    EXPECT_EQ(itemsOf(list).size(), 2u) << "the clone is independent";

    // A cursor outlives its list.
    route::IteratorPtr<route::RoutePoint> cursor = list.points(0);
    std::unique_ptr<route::RouteLeg> gone(list.clone());
    route::IteratorPtr<route::RoutePoint> kept = gone->points(1);
    gone.reset();
    ASSERT_TRUE(route::isValid(kept));
    EXPECT_EQ(kept->current()->position.y, 30000);
}

// The counted objects: each run of an object id counts its value once; a jam layer scales
// the time by its ratio and a newer layer stamp drops the cached time.
TEST(RoutePointListTest, ObjectTotalsAndTheJamLayer)
{
    route::RoutePointList list;
    const uint32_t ids[] = {7, 7, 8, 7, 0xFFFFFFFF};
    for (int32_t i = 0; i < 5; ++i) {
        route::RoutePoint p;
        p.position = {i * 100, 0, 0};
        p.objectId = ids[i];
        p.attribute = 160;
        list.append(p);
    }
    EXPECT_EQ(list.attributeTotal(), 480);
    EXPECT_EQ(list.contextTotal(nullptr, 0), 30);

    class Layer : public OnlineDataLayer {
    public:
        uint32_t elementState(uint32_t, uint32_t&, uint32_t&, uint32_t&) override { return stateNone; }
        uint32_t level() const override { return stamp; }
        void objectRatio(uint32_t id, uint32_t&, uint32_t& n, uint32_t& d) override
        {
            if (id == 8) {
                n = factor;
                d = 1;
            }
        }
        uint32_t stamp = 1;
        uint32_t factor = 3;
    } layer;
    EXPECT_EQ(list.contextTotal(&layer, 0), 50);
    layer.factor = 5;
    EXPECT_EQ(list.contextTotal(&layer, 0), 50) << "cached while the stamp stays";
    layer.stamp = 2;
    EXPECT_EQ(list.contextTotal(&layer, 0), 70);
}

// The visible runs as polylines in the frame's map pool: a list outside the view gives none
// but its ends; 300 visible points give one polyline whose range grew 128, 128, 44; a line
// that leaves and re-enters the grown view box equals shapely's intersection with it.
TEST(RoutePointListTest, VisiblePolylines)
{
    maptest::FlatView view;
    view.visible = {0, 0, 40000, 40000};
    view.tiltValue = MapPainterView::topDownTilt;
    PointPools pools;
    route::RouteLines lines(pools);
    gfx::MapPoint first, last;

    route::RoutePointList far({{900000, 900000, 0}, {910000, 900000, 0}});
    EXPECT_EQ(far.buildLines(view, first, last, lines, nullptr), 0u);
    EXPECT_EQ(first.x, 900000);
    EXPECT_EQ(last.x, 910000);

    std::vector<gfx::MapPoint> many;
    for (int32_t i = 0; i < 300; ++i)
        many.push_back({100 + i * 100, 20000 + (i % 2) * 50, 0});
    route::RoutePointList visible(many);
    ASSERT_EQ(visible.buildLines(view, first, last, lines, nullptr), 1u);
    ASSERT_EQ(lines[0].pointCount(), 300u);
    EXPECT_EQ(pools.map.size(), 300u) << "nothing unfilled is left in the pool";
    std::vector<gfx::MapPoint> drawn;
    lines[0].range->copyPoints(drawn);
    EXPECT_EQ(drawn, many);

    // A zigzag through the grown box (-10000..50000): each crossing ends a polyline with
    // the first point outside, the next starts with the last point outside.
    std::vector<gfx::MapPoint> zigzag;
    for (int32_t i = 0; i < 40; ++i)
        zigzag.push_back({-30000 + i * 3000, (i / 5) % 2 ? 90000 : 20000, 0});
    pools.clear();
    route::RoutePointList crossing(zigzag);
    const uint32_t count = crossing.buildLines(view, first, last, lines, nullptr);
    ASSERT_GT(count, 1u);
    std::ostringstream input;
    const gfx::Rect area = route::visibleRectWithMargin(view);
    input << area.minX << ' ' << area.minY << ' ' << area.maxX << ' ' << area.maxY << '\n';
    for (const gfx::MapPoint& p : zigzag)
        input << p.x << ' ' << p.y << '\n';
    // Each polyline clipped to the box is one piece of the clipped whole line, and together
    // they cover it: compare the clipped lengths and the number of pieces.
    for (uint32_t i = 0; i < count; ++i) {
        std::vector<gfx::MapPoint> piece;
        lines[i].range->copyPoints(piece);
        input << "piece";
        for (const gfx::MapPoint& p : piece)
            input << ' ' << p.x << ' ' << p.y;
        input << '\n';
    }
    if (!layertest::hasPythonModule("shapely"))
        GTEST_SKIP() << "python3-shapely is not installed";
    const std::vector<double> peer = layertest::runPython(R"(
import sys
from shapely.geometry import LineString, box
rows = open(sys.argv[1]).read().split('\n')
x0, y0, x1, y1 = map(float, rows[0].split())
area = box(x0, y0, x1, y1)
points, pieces = [], []
for row in rows[1:]:
    if row.startswith('piece'):
        v = list(map(float, row.split()[1:]))
        pieces.append(LineString(list(zip(v[::2], v[1::2]))))
    elif row.strip():
        points.append(tuple(map(float, row.split())))
whole = LineString(points).intersection(area)
clipped = sum(p.intersection(area).length for p in pieces)
parts = len(getattr(whole, 'geoms', [whole]))
print(whole.length, clipped, parts, len(pieces))
)",
        input.str());
    ASSERT_EQ(peer.size(), 4u);
    EXPECT_NEAR(peer[0], peer[1], 1e-6) << "the pieces clipped cover the line clipped";
    EXPECT_EQ(peer[2], peer[3]) << "one polyline for each visible run";
}

}  // namespace routepointlisttest
