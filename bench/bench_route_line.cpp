// Own-map route line: OwnRoadRoute::routeLine of a 10,000-point route per 480 x 800 frame
// against Boost.Geometry's intersection of the same line with the grown view box.
#include "map/MapMetrics.h"
#include "map/MapPainter.h"
#include "map/StyledPolyline.h"
#include "map/layered/OwnRoadRoute.h"

#include <benchmark/benchmark.h>
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/point_xy.hpp>

#include <memory>
#include <random>
#include <vector>

namespace {

namespace bg = boost::geometry;
using BoostPoint = bg::model::d2::point_xy<double>;
using BoostLine = bg::model::linestring<BoostPoint>;
using BoostBox = bg::model::box<BoostPoint>;

constexpr uint32_t routePoints = 10000;
// 480 x 800 pixels at 8 map units a pixel.
constexpr int32_t frameWidth = 480 * 8;
constexpr int32_t frameHeight = 800 * 8;

// A fixed top-down view with a single level. Its scale of 8 map units a pixel has to agree with
// frameWidth and frameHeight, and edge shifting and mitring are left without effect.
class FrameView : public MapPainterView {
public:
    int32_t tilt() const override { return topDownTilt; }
    uint32_t levelIndex() const override { return 0; }
    uint32_t scaleValue() const override { return 0; }
    uint32_t levelForScale(uint32_t) const override { return 0; }
    bool isCoarseLevel(uint32_t) const override { return false; }
    gfx::Rect visibleMapRect(uint32_t) const override { return visible; }
    int32_t pixelsToMapUnits(int32_t pixels) const override { return pixels * 8; }
    bool shiftEdge(const gfx::Point&, const gfx::Point&, int32_t, gfx::Point[2]) const override { return false; }
    bool shiftEdge3D(const Point3D&, const Point3D&, int32_t, Point3D[2]) const override { return false; }
    void mitreVertex(const gfx::Point[3], int32_t, gfx::Point&) const override {}
    void mitreVertex3D(const Point3D[3], int32_t, Point3D&) const override {}
    // Projects nothing: what is drawn here never asks for screen points.
    uint32_t projectPoints(const gfx::Point*, uint32_t, gfx::Point*, uint32_t) const override { return 0; }

    gfx::Rect visible;
};

// A route that winds through the frame and out of it 20 times: 10,000 points about 8 m
// apart.
struct RouteFixture {
    RouteFixture()
    {
        std::mt19937 random(7);
        std::vector<gfx::Point> points;
        // Starts one frame width left of the frame. With steps of 400 to 459 units, a crossing of
        // its 3,840 units takes about nine points.
        int32_t x = -frameWidth;
        int32_t y = 0;
        for (uint32_t i = 0; i < routePoints; ++i) {
            points.push_back({x, y});
            x += 400 + int32_t(random() % 60);
            y += int32_t(random() % 801) - 400;
            // Each 500 points the route comes back through the frame.
            if (i % 500 == 499) {
                // 500 steps average 500 x 429.5 = 214,750 units, so going back 215,000 lands close
                // to where the run began. The jump is itself one long segment of the line.
                x -= 500 * 430;
                // Gives -3200 to 3199, so each new run starts at a height within the visible
                // rectangle.
                y = int32_t(random() % frameHeight) - frameHeight / 2;
            }
        }
        // The route is filled from its last point to its first. Testing before the decrement lets
        // the unsigned counter reach 0 and stop there.
        for (uint32_t i = points.size(); i-- > 0;) {
            RouteItemRoad r;
            r.x = points[i].x;
            r.y = points[i].y;
            r.link = i;
            route.addPoint(r, 0);
        }
        // Called once, after the last point is added and before any line is asked for.
        route.finalise();
        for (const gfx::Point& p : points)
            line.push_back({double(p.x), double(p.y)});
        view.visible = {0, -frameHeight / 2, frameWidth, frameHeight / 2};
        gfx::Rect grown = view.visible;
        // A quarter of the size is 960 by 1,600 units, which grows the box to x from -960 to 4,800
        // and y from -4,800 to 4,800.
        grown.inflate(grown.width() / 4, grown.height() / 4);
        box = BoostBox({double(grown.minX), double(grown.minY)}, {double(grown.maxX), double(grown.maxY)});
    }

    OwnRoadRoute route;
    FrameView view;
    BoostLine line;
    BoostBox box;
};

RouteFixture& fixture()
{
    static RouteFixture f;
    return f;
}

void routeLineOurs(benchmark::State& state)
{
    RouteFixture& f = fixture();
    // The lines are built on these pools, so the pools are declared first and destroyed last.
    PointPools pools;
    route::RouteLines lines(pools);
    uint32_t pieces = 0;
    for (auto _ : state) {
        // Lines are emptied before the pools they draw on. Both objects are reused between passes,
        // so each pass starts empty without constructing them anew.
        lines.clear();
        pools.clear();
        gfx::MapPoint first;
        gfx::MapPoint last;
        pieces = f.route.routeLine(f.view, first, last, lines);
        benchmark::DoNotOptimize(pieces);
    }
    // The count from the last pass; the input never changes, so it stands for the others and can
    // be set beside Boost's count.
    state.counters["pieces"] = pieces;
    lines.clear();
    pools.clear();
}

void routeLineBoost(benchmark::State& state)
{
    RouteFixture& f = fixture();
    uint32_t pieces = 0;
    for (auto _ : state) {
        // A new result each pass, so allocating and freeing its pieces is part of the time
        // measured.
        bg::model::multi_linestring<BoostLine> out;
        bg::intersection(f.line, f.box, out);
        pieces = uint32_t(out.size());
        benchmark::DoNotOptimize(out);
    }
    state.counters["pieces"] = pieces;
}

}  // namespace

BENCHMARK(routeLineOurs)->Name("RouteLine/ours");
BENCHMARK(routeLineBoost)->Name("RouteLine/boost");
