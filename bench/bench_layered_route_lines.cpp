// The route line of one 480x800 frame: LayeredRoute::buildLines over a layered route of
// 10,000 points (100 elements of 100 points weaving across the view) against
// Boost.Geometry's intersection of the same polyline with the same grown view box.
#include "LayerNetworkWriter.h"
#include "map/MapFixtures.h"
#include "map/RecordingPainter.h"
#include "map/layered/LayeredMapFixture.h"

#include "map/StyledPolyline.h"
#include "map/layered/CachedMapLayer.h"
#include "map/layered/LayerFileHeader.h"
#include "map/layered/LayeredRoute.h"
#include "map/layered/LayeredRouteIterators.h"
#include "os/io/MemoryInputStream.h"

#include <benchmark/benchmark.h>
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/multi_linestring.hpp>
#include <boost/geometry/geometries/point_xy.hpp>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Times the clipping of one route to one view in two ways over shared input. frame() writes a
// generated scene into a layer block in memory, opens it through the header, streams and road
// layer, and builds the route on top. It then walks that route once for the point list the Boost
// side clips and for the bounds that place the view. Both benchmarks take the same static frame,
// so the first to run builds it, before its timed loop starts.
constexpr uint32_t elementCount = 100;
constexpr uint32_t pointsPerElement = 100;
constexpr int32_t frameWidth = 480;
constexpr int32_t frameHeight = 800;
constexpr int32_t unitsPerPixel = 800;

namespace bg = boost::geometry;
using BoostPoint = bg::model::d2::point_xy<double>;
using BoostLine = bg::model::linestring<BoostPoint>;

struct RouteFrame {
    mapwriter::LayerFile file;
    std::unique_ptr<maptest::MemorySource> source;
    LayerFileHeader* header = nullptr;
    LayerStreams* streams = nullptr;
    LayeredRoadLayer* layer = nullptr;
    std::unique_ptr<LayeredRoute> route;
    maptest::FlatView view;
    gfx::Rect grown;
    BoostLine line;
};

// A chain of elements running east, each a sine wave of 98 inner points higher than the
// view: the route crosses the view's upper and lower edges many times.
mapwriter::LayerScene weavingScene()
{
    const uint32_t step = 1;
    // A hundred points make 99 steps, so neighbouring nodes lie 99 units apart in x and the chain
    // ends at 9900.
    const uint32_t span = step * (pointsPerElement - 1);
    std::vector<mapwriter::LayerNodeScene> nodes;
    // Element i joins nodes i and i + 1, so 100 elements need 101 nodes.
    for (uint32_t i = 0; i <= elementCount; ++i)
        nodes.push_back({i * span, 6000, 0, false});
    std::vector<mapwriter::LayerElementScene> elements;
    for (uint32_t i = 0; i < elementCount; ++i) {
        mapwriter::LayerElementScene e = layeredmaptest::layeredPlain(i, i + 1, 2000);
        e.hasDetails = true;
        e.precision = 24;
        int32_t y = 0;
        // The two end points are the nodes themselves: k runs from 1 to 98, and the last inner
        // point stops one step short of the end node.
        for (uint32_t k = 1; k + 1 < pointsPerElement; ++k) {
            // Adding i shifts the phase from one element to the next. A delta is relative to the
            // point before it, so y keeps the previous height: in element 0 the targets 944 and
            // 1855 give the deltas 944 and 911.
            const int32_t target = int32_t(std::lround(5000.0 * std::sin(k * 0.19 + i)));
            e.deltas.push_back({int32_t(step), target - y});
            y = target;
        }
        elements.push_back(e);
    }
    return layeredmaptest::layeredRoadScene(nodes, elements);
}

RouteFrame& frame()
{
    static RouteFrame f = [] {
        RouteFrame out;
        out.file = mapwriter::buildLayerFile(weavingScene());
        out.source = std::make_unique<maptest::MemorySource>(out.file.bytes);
        os::MemoryInputStream headerStream(out.file.bytes.data() + out.file.headerPosition,
            uint32_t(out.file.bytes.size() - out.file.headerPosition));
        out.header = new LayerFileHeader(headerStream, *out.source, out.file.headerPosition, 1033);
        out.streams = new LayerStreams(*out.source);
        out.layer = new LayeredRoadLayer(out.header, out.streams);
        os::Vector<LayerElementRef> refs;
        for (uint32_t i = 0; i < elementCount; ++i)
            refs.push_back({1, i});
        // The whole elements, from the first's start to the last's end.
        RoadRouteEnds ends;
        LayerElement first;
        LayerElement last;
        out.layer->readElement(0, first);
        out.layer->readElement(elementCount - 1, last);
        os::Vector<gfx::MapPoint> points;
        out.layer->elementPoints3D(first, points);
        ends.start.element = first;
        ends.start.projected = points[0];
        // The node records stored with the ends are the inner ones: the first element's end node
        // here, the last element's start node below.
        out.layer->readNode(first.endNode, ends.startNode);
        out.layer->elementPoints3D(last, points);
        ends.destination.element = last;
        ends.destination.projected = points[points.size() - 1];
        // The destination sits on the last point, at the element's full length; the start keeps
        // the default segment and distance.
        ends.destination.segment = points.size() - 1;
        ends.destination.along = last.length;
        out.layer->readNode(out.layer->startNode(last), ends.destinationNode);
        out.route = std::make_unique<LayeredRoute>(out.header, out.streams, out.layer, ends, refs, 0);
        // These give up the uses that came with new, and only after the route has been built over
        // the three objects. The frame's raw pointers are not read again.
        out.layer->releaseUse();
        out.streams->releaseUse();
        out.header->releaseUse();

        route::IteratorPtr<route::RoutePoint> walk(
            new RoutePointIterator(out.route->data(), out.route->begin(), out.route->length(), 0));
        gfx::Rect all;
        all.setEmpty();
        for (; route::isValid(walk); walk->next()) {
            const gfx::Point p = walk->current()->position.point();
            out.line.push_back(BoostPoint(p.x, p.y));
            gfx::Rect::extend(all, p);
        }
        out.view.unitsPerPixel = unitsPerPixel;
        const int32_t cx = all.centerX();
        const int32_t cy = all.centerY();
        // The view is centred on the route's bounds and reaches 480 * 800 / 2 = 192000 units to
        // either side and 800 * 800 / 2 = 320000 up and down. It must be set before the grown box
        // is derived from it.
        out.view.visible = {cx - frameWidth * unitsPerPixel / 2, cy - frameHeight * unitsPerPixel / 2,
            cx + frameWidth * unitsPerPixel / 2, cy + frameHeight * unitsPerPixel / 2};
        out.grown = layeredroute::viewRectWithMargin(out.view);
        return out;
    }();
    return f;
}

void BuildLinesOurs(benchmark::State& state)
{
    RouteFrame& f = frame();
    PointPools pools;
    route::RouteLines lines(pools);
    gfx::MapPoint first;
    gfx::MapPoint last;
    uint64_t points = 0;
    for (auto _ : state) {
        // The lines are built on the pools, so they are emptied first, here and after the loop.
        lines.clear();
        pools.clear();
        f.route->buildLines(f.view, first, last, lines, nullptr);
        for (uint32_t i = 0; i < lines.size(); ++i)
            points += lines[i].pointCount();
        benchmark::DoNotOptimize(points);
    }
    // Counts the lines of the last pass, so it has to come before the final clear.
    state.counters["lines"] = double(lines.size());
    lines.clear();
    pools.clear();
}

void BuildLinesBoost(benchmark::State& state)
{
    RouteFrame& f = frame();
    const bg::model::box<BoostPoint> box(BoostPoint(f.grown.minX, f.grown.minY), BoostPoint(f.grown.maxX, f.grown.maxY));
    bg::model::multi_linestring<BoostLine> pieces;
    for (auto _ : state) {
        // Boost.Geometry appends to the output, so without this the pieces would pile up from pass
        // to pass.
        pieces.clear();
        bg::intersection(f.line, box, pieces);
        benchmark::DoNotOptimize(pieces.data());
    }
    state.counters["lines"] = double(pieces.size());
}

}  // namespace

BENCHMARK(BuildLinesOurs)->Name("BuildLines/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BuildLinesBoost)->Name("BuildLines/boost")->Unit(benchmark::kMicrosecond);
