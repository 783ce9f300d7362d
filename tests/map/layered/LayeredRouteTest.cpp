/*
 * Tests a whole layered route: writing and reading it back, travel time with and without traffic,
 * passing points, cloning, low memory, guidance items and the lines drawn for a view. Routes come
 * from two places: LayerRoutes opens a hand-made scene and takes the elements as given, while
 * GridRoutes opens a full map and lets its own search find them. Layers, streams and headers are
 * shared by use counts, so routes and iterators may outlive the objects that made them. Helpers
 * turn iterators into vectors for comparison, and two tests check geometry against Python
 * libraries, skipping when those are not installed.
 */
#include "LayerNetworkFixture.h"
#include "LayeredMapFile.h"
#include "LayeredMapFixture.h"
#include "PythonPeer.h"
#include "TestOnlineDataLayer.h"
#include "map/MapMetrics.h"
#include "map/RecordingPainter.h"
#include "map/StyledPolyline.h"
#include "map/layered/CachedMapLayer.h"
#include "map/layered/LayeredRoute.h"
#include "map/layered/LayeredRouteIterators.h"
#include "os/core/MemoryManager.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/MemoryInputStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

namespace layeredroutetest {

// A road layer over writer-made bytes, shared with its routes by use counts as a map
// shares it.
struct LayerRoutes {
    // The file is written before the source is made over its bytes, which the declaration order of
    // the members ensures.
    explicit LayerRoutes(const mapwriter::LayerScene& scene)
        : file(mapwriter::buildLayerFile(scene))
        , source(file.bytes)
    {
        // The header is read from its own position to the end of the bytes, not from the start of
        // the file.
        os::MemoryInputStream headerStream(file.bytes.data() + file.headerPosition,
            uint32_t(file.bytes.size() - file.headerPosition));
        header = new LayerFileHeader(headerStream, source, file.headerPosition, layertest::english);
        streams = new LayerStreams(source);
        layer = new LayeredRoadLayer(header, streams);
    }
    // Gives back the uses held here, in the reverse order of creation, and deletes nothing: a
    // route or iterator still alive may hold its own.
    ~LayerRoutes()
    {
        layer->releaseUse();
        streams->releaseUse();
        header->releaseUse();
    }

    mapwriter::LayerFile file;
    maptest::MemorySource source;
    LayerFileHeader* header = nullptr;
    LayerStreams* streams = nullptr;
    LayeredRoadLayer* layer = nullptr;
};

// The search result of a route over refs from the start of the first element to the end of
// the last (the same element at both ends for a single ref).
RoadRouteEnds endsAlong(MapLayer& layer, const std::vector<LayerElementRef>& refs)
{
    // Places one end of the route on an element. For {1, 2}, e2 forward, the start is its first
    // point at 0 and the destination its last point at 1000. For {0, 0}, e0 backward, the start is
    // the last point at 700 and the destination the first at 0.
    const auto candidate = [&layer](const LayerElementRef& ref, bool atStart) {
        layered::RoadCandidate c;
        layer.readElement(ref.element, c.element);
        os::Vector<gfx::MapPoint> points;
        layer.elementPoints3D(c.element, points);
        // The start lies where the element is entered, the destination where it is left.
        const bool atFirstPoint = atStart == (ref.forward == 1);
        c.along = atFirstPoint ? 0 : c.element.length;
        c.projected = atFirstPoint ? points[0] : points[points.size() - 1];
        c.segment = atFirstPoint ? 0 : points.size() - 1;
        // The query point equals the projected one, so the ends lie exactly on the road.
        c.query = c.projected.point();
        return c;
    };
    RoadRouteEnds ends;
    ends.start = candidate(refs.front(), true);
    ends.destination = candidate(refs.back(), false);
    // Whole element times are added, which fits because the route covers its first and last
    // elements completely.
    ends.cost = 0;
    for (const LayerElementRef& r : refs) {
        LayerElement e;
        layer.readElement(r.element, e);
        ends.cost += e.time;
    }
    // One element has no junction between its ends, so both nodes are marked as none and the node
    // reads below are skipped.
    if (refs.size() == 1) {
        ends.startNode.index = RoadRouteEnds::none;
        ends.destinationNode.index = RoadRouteEnds::none;
        return ends;
    }
    const LayerElement& s = ends.start.element;
    const LayerElement& d = ends.destination.element;
    // The start node is where the first element is left, and the destination node is where the
    // last one is entered. For e2 (1 to 0) and then e0 (0 to 3), both are node 0.
    layer.readNode(refs.front().forward ? s.endNode : layer.startNode(s), ends.startNode);
    layer.readNode(refs.back().forward ? layer.startNode(d) : d.endNode, ends.destinationNode);
    return ends;
}

// Skips the search: the ends are computed from the refs, so a test decides exactly which elements
// are used, compounds included.
std::unique_ptr<LayeredRoute> routeOn(LayerRoutes& net, const std::vector<LayerElementRef>& refs, uint8_t option = 0)
{
    os::Vector<LayerElementRef> entries;
    for (const LayerElementRef& r : refs)
        entries.push_back(r);
    return std::make_unique<LayeredRoute>(net.header, net.streams, net.layer, endsAlong(*net.layer, refs), entries,
        option);
}

// Collects the directed keys in walking order. The pointer is passed by value, but next() moves
// the iterator behind it, so a caller that wants to walk again must pass a clone.
std::vector<uint32_t> keysOf(route::IteratorPtr<route::RoadObjects> it)
{
    std::vector<uint32_t> keys;
    for (; route::isValid(it); it->next())
        keys.push_back(it->current()->ids[0]);
    return keys;
}

// Uses up the iterator it is given, as keysOf does. The copied points can carry manoeuvres, and
// those hold the route for as long as the copies live.
std::vector<route::RoutePoint> pointsOf(route::IteratorPtr<route::RoutePoint> it)
{
    std::vector<route::RoutePoint> out;
    for (; route::isValid(it); it->next())
        out.push_back(*it->current());
    return out;
}

std::vector<uint8_t> written(const route::RouteLeg& route)
{
    os::ByteBufferOutputStream out(64);
    route.write(out);
    os::Vector<uint8_t> bytes;
    out.takeBytes(bytes);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A grid map and a route across it found by the map's own route search.
struct GridRoutes {
    // The map is opened over the written bytes, so the file is declared first and is destroyed
    // last.
    GridRoutes()
        : file(mapwriter::buildLayeredMapFile(mapwriter::layeredGridScene(18, 5, 11)))
        , map(layeredmaptest::openLayeredBytes(file.bytes))
        , layered(dynamic_cast<LayeredQm2Map*>(map.get()))
    {
    }

    gfx::Point nodePoint(uint32_t index) const
    {
        LayerNode node;
        layered->roadLayer()->readNode(index, node);
        return node.point();
    }

    // Gives null when the search finds no connection. Otherwise the search fills the ends, and
    // buildPath turns them into the element list; it must follow a search that succeeded.
    std::unique_ptr<LayeredRoute> route(uint32_t fromNode, uint32_t toNode)
    {
        RoadRouteEnds ends;
        LayerRouteContext& context = *layered->routeContext();
        if (context.routeBetweenPoints(nodePoint(fromNode), nodePoint(toNode), ends) == RoadRouteEnds::none)
            return nullptr;
        os::Vector<LayerElementRef> refs;
        context.buildPath(ends, refs);
        return std::make_unique<LayeredRoute>(layered->layerFile(), layered->layerStreams(), layered->roadLayer(),
            ends, refs, 0);
    }

    // Takes ownership of the route read, or holds null when the map refuses the bytes.
    std::unique_ptr<route::RouteLeg> read(const std::vector<uint8_t>& bytes)
    {
        os::MemoryInputStream in(bytes.data(), uint32_t(bytes.size()));
        return std::unique_ptr<route::RouteLeg>(map->readRoute(in));
    }

    mapwriter::LayeredMapFile file;
    std::unique_ptr<Map> map;
    // The same object as the map, seen as its concrete type and owned through the pointer above;
    // null if the map is of another type.
    LayeredQm2Map* layered;
};

}  // namespace layeredroutetest

using layeredroutetest::GridRoutes;
using layeredroutetest::LayerRoutes;

TEST(LayeredRouteTest, WrittenRouteReadsBackFromTheWrittenPoint)
{
    GridRoutes grid;
    ASSERT_NE(grid.layered, nullptr);
    std::unique_ptr<LayeredRoute> route = grid.route(0, 24);
    ASSERT_NE(route, nullptr);
    const std::vector<uint32_t> all = layeredroutetest::keysOf(route->roadObjectsFrom(0));
    ASSERT_GE(all.size(), 4u);
    for (uint32_t passed : {0u, 1u, 4u, 9u}) {
        SCOPED_TRACE(passed);
        // Each case cuts a fresh copy, so the passed counts do not add up from one case to the
        // next.
        std::unique_ptr<route::RouteLeg> moved(route->clone());
        uint32_t removed = 0;
        route::RoutePoint last;
        moved->cut(passed, removed, &last);
        const std::vector<uint8_t> bytes = layeredroutetest::written(*moved);
        const std::vector<uint32_t> expected = layeredroutetest::keysOf(moved->roadObjectsFrom(0));
        // A written route is the ends record, a 4-byte count and 8 bytes for each element left
        // after the cut.
        EXPECT_EQ(bytes.size(), routeends::size + 4 + 8 * expected.size());
        std::unique_ptr<route::RouteLeg> read = grid.read(bytes);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(layeredroutetest::keysOf(read->roadObjectsFrom(0)), expected);
        // Compared with the uncut route: the total describes the whole route and must survive both
        // the cut and the stream.
        EXPECT_EQ(read->attributeTotal(), route->attributeTotal());
        // Written again, the read route gives the same bytes.
        EXPECT_EQ(layeredroutetest::written(*read), bytes);
    }
}

TEST(LayeredRouteTest, DamagedStreamsGiveNoRoute)
{
    GridRoutes grid;
    std::unique_ptr<LayeredRoute> route = grid.route(0, 24);
    ASSERT_NE(route, nullptr);
    const std::vector<uint8_t> good = layeredroutetest::written(*route);
    const uint32_t elements = grid.layered->roadLayer()->elementCount();
    const uint32_t nodes = grid.layered->roadLayer()->nodeCount();
    // Overwrites one little-endian 32-bit word in a copy of the good bytes, so each damaged stream
    // differs from the good one in one place.
    const auto patched = [&good](uint32_t at, uint32_t value) {
        std::vector<uint8_t> bytes = good;
        for (uint32_t i = 0; i < 4; ++i)
            bytes[at + i] = uint8_t(value >> (8 * i));
        return bytes;
    };
    // The written layout solved for the number of entries: take off the ends record and the count,
    // then divide by 8.
    const uint32_t count = uint32_t((good.size() - routeends::size - 4) / 8);
    // The ids are patched to the element or node count, the first value out of range, which
    // catches a check that is off by one. In the entry list the first id lies 4 bytes past its
    // flag word, hence the second + 4.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"nothing", {}},
        {"cut inside the ends record", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
        {"cut after the ends record", std::vector<uint8_t>(good.begin(), good.begin() + routeends::size)},
        {"one entry more than the bytes", patched(routeends::size, count + 1)},
        {"all-ones count", patched(routeends::size, 0xFFFFFFFF)},
        {"an element id past the layer", patched(routeends::size + 4 + 4, elements)},
        {"a start element past the layer", patched(0, elements)},
        {"a destination element past the layer", patched(168, 0xFFFFFFF0)},
        {"a start node past the layer", patched(96 + 8, nodes)},
        {"no entries left", [&good] {
             // An intact ends record followed by a zero count: well formed in length, but a route
             // without entries is refused as well.
             std::vector<uint8_t> bytes(good.begin(), good.begin() + routeends::size);
             bytes.resize(routeends::size + 4, 0);
             return bytes;
         }()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(grid.read(c.bytes), nullptr) << c.what;
    // The undamaged bytes still load after the failures, so it was the damage that was refused,
    // and the map still works afterwards.
    EXPECT_NE(grid.read(good), nullptr);
}

TEST(LayeredRouteTest, OldLayersTimeTheLengthAtTheSpeed)
{
    LayerRoutes net(layertest::squareScene(12));
    // e2: 1000 m.
    std::unique_ptr<LayeredRoute> route = layeredroutetest::routeOn(net, {{1, 2}});
    ASSERT_FLOAT_EQ(route->length(), 1000.0f);
    // A speed of 0.4 gives no usable time, reported as -1.
    EXPECT_EQ(route->contextTotal(nullptr, 0.4f), -1);
    // 50 km/h is 13.89 m/s, and 1000 / 13.89 is 72 seconds.
    EXPECT_EQ(route->contextTotal(nullptr, 50.0f), 72);
}

TEST(LayeredRouteTest, TravelTimeFollowsTheElementSpeedsAndTheTrafficLevel)
{
    GridRoutes grid;
    std::unique_ptr<LayeredRoute> route = grid.route(0, 24);
    ASSERT_NE(route, nullptr);
    const int32_t free = route->contextTotal(nullptr, 50);
    EXPECT_GT(free, 0);
    // Every element at half its speed: twice the time once the layer's level is new.
    layertest::TestOnlineDataLayer traffic;
    // Entries are stored under the directed key, so traffic applies to the direction the route
    // takes. The 2 and 1 scale the time to 2 / 1.
    for (uint32_t key : layeredroutetest::keysOf(route->roadObjectsFrom(0)))
        traffic.entries[key] = {OnlineDataLayer::stateScaled, 2, 1};
    // The time is worked out again when the level differs from the one it was cached for, so the
    // level has to change along with the entries.
    traffic.currentLevel = 5;
    const int32_t slow = route->contextTotal(&traffic, 50);
    // The two units of slack allow for rounding.
    EXPECT_NEAR(slow, 2 * free, 2);
    traffic.entries.clear();
    // The entries are gone but the level is still 5, so the earlier result comes back.
    EXPECT_EQ(route->contextTotal(&traffic, 50), slow) << "cached for the level";
    traffic.currentLevel = 6;
    EXPECT_EQ(route->contextTotal(&traffic, 50), free);
}

TEST(LayeredRouteTest, PassingPointsStopsAtTheEnd)
{
    GridRoutes grid;
    std::unique_ptr<LayeredRoute> route = grid.route(0, 24);
    ASSERT_NE(route, nullptr);
    // Uses the plain point iterator, which lists the stored points without guidance items merged
    // in.
    const std::vector<route::RoutePoint> points = layeredroutetest::pointsOf(
        route::IteratorPtr<route::RoutePoint>(new RoutePointIterator(route->data(), route->begin(),
            route->length(), 0)));
    ASSERT_GE(points.size(), 5u);
    float sum = 0;
    // A point's section length reaches to the next point, so the sum over the points is the whole
    // route.
    for (const route::RoutePoint& p : points)
        sum += p.sectionLength;
    EXPECT_NEAR(sum, route->length(), 0.5f);

    uint32_t removed = 0;
    route::RoutePoint last;
    EXPECT_TRUE(route->cut(2, removed, &last));
    EXPECT_EQ(removed, 2u);
    // After passing two points, the reported point is the second one, index 1.
    EXPECT_EQ(last.position, points[1].position);
    EXPECT_TRUE(route->containsObject(last.objectId));
    EXPECT_EQ(route->passedPoints(), 2u);

    // Asking for ten points too many returns false but still passes the rest. The count covers
    // this call alone: the size less the 2 already gone.
    EXPECT_FALSE(route->cut(uint32_t(points.size()) + 10, removed, &last));
    EXPECT_EQ(removed, points.size() - 2);
    EXPECT_EQ(last.position, points.back().position);
    EXPECT_NEAR(route->length(), 0.0f, 0.5f);
    // Unlike the removed count, this one adds up over both cuts.
    EXPECT_EQ(route->passedPoints(), points.size());
    // With no points left, the iterator is invalid from the start.
    EXPECT_FALSE(route::isValid(route->points(0)));
}

TEST(LayeredRouteTest, CloneReportsTheSourcePositionAndPassedCount)
{
    GridRoutes grid;
    std::unique_ptr<LayeredRoute> route = grid.route(0, 24);
    ASSERT_NE(route, nullptr);
    uint32_t removed = 0;
    route::RoutePoint last;
    // Cutting before cloning makes the copy take over a position in the middle of the route, not
    // at its start.
    route->cut(3, removed, &last);
    ASSERT_EQ(removed, 3u);
    std::unique_ptr<LayeredRoute> copy(static_cast<LayeredRoute*>(route->clone()));
    EXPECT_EQ(copy->passedPoints(), 3u);
    EXPECT_FLOAT_EQ(copy->length(), route->length());
    const std::vector<route::RoutePoint> a = layeredroutetest::pointsOf(route->points(0));
    const std::vector<route::RoutePoint> b = layeredroutetest::pointsOf(copy->points(0));
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].position, b[i].position) << i;
        // Distances match as well, so the copy measures from the same place and does not start
        // over.
        EXPECT_FLOAT_EQ(a[i].routeDistance, b[i].routeDistance) << i;
    }
    EXPECT_EQ(copy->contextTotal(nullptr, 50), route->contextTotal(nullptr, 50));
    // The copy outlives its source and shares the layer.
    route.reset();
    EXPECT_EQ(layeredroutetest::pointsOf(copy->points(0)).size(), b.size());
}

TEST(LayeredRouteTest, LowMemoryFreesNothingAnIteratorHoldsAndKeepsThePosition)
{
    GridRoutes grid;
    std::unique_ptr<LayeredRoute> route = grid.route(0, 24);
    ASSERT_NE(route, nullptr);
    uint32_t removed = 0;
    // The last point is optional; null asks for the count alone.
    route->cut(2, removed, nullptr);
    route::IteratorPtr<route::RoutePoint> walk = route->points(0);
    // Positions only: the items' manoeuvres hold the route too.
    std::vector<gfx::MapPoint> before;
    // Walks a clone, because walking the iterator itself would use it up before the release below.
    for (const route::RoutePoint& p : layeredroutetest::pointsOf(route::IteratorPtr<route::RoutePoint>(walk->clone())))
        before.push_back(p.position);
    ASSERT_GE(before.size(), 4u);
    // Two steps past the current position, so its record is one that low memory may take.
    RouteStep* later = route->begin().step()->next->next;
    ASSERT_TRUE(later->holdsRecord());

    os::MemoryManager::instance().releaseMemory(1);
    route->notifyLegs(0);
    EXPECT_TRUE(later->holdsRecord()) << "an iterator holds the route";
    // The iterator made before the release still walks its full length.
    EXPECT_EQ(layeredroutetest::pointsOf(walk).size(), before.size());

    // Drops the iterator; the next release may then take the record.
    walk = nullptr;
    os::MemoryManager::instance().releaseMemory(1);
    EXPECT_FALSE(later->holdsRecord());
    const std::vector<route::RoutePoint> after = layeredroutetest::pointsOf(route->points(0));
    ASSERT_EQ(after.size(), before.size());
    // The positions match those read before, so the dropped records were loaded again and the cut
    // of two points was kept.
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].position, before[i]) << i;
}

TEST(LayeredRouteTest, IteratorsOutliveTheirRouteAndMap)
{
    auto grid = std::make_unique<GridRoutes>();
    std::unique_ptr<LayeredRoute> route = grid->route(0, 24);
    ASSERT_NE(route, nullptr);
    // Counted through an iterator of its own, which leaves the one made next at its start.
    const size_t count = layeredroutetest::pointsOf(route->points(0)).size();
    route::IteratorPtr<route::RoutePoint> points = route->points(0);
    route::IteratorPtr<route::RoadObjects> elements = route->roadObjects();
    // Route and map go while both iterators are still unused, so whatever the walks below need has
    // to be held by the iterators themselves.
    route.reset();
    grid.reset();
    EXPECT_EQ(layeredroutetest::pointsOf(points).size(), count);
    EXPECT_GE(layeredroutetest::keysOf(elements).size(), 4u);
}

TEST(LayeredRouteTest, SegmentDistancesAddUpToTheElementAndFollowTheGeodesic)
{
    if (!layertest::hasPythonModule("geographiclib"))
        GTEST_SKIP() << "python3-geographiclib is missing";
    mapwriter::LayerScene scene = layeredmaptest::layeredRoadScene(
        {{0, 0, 0, false}, {2700, 2100, 0, false}}, {layeredmaptest::layeredPlain(0, 1, 1)});
    mapwriter::LayerElementScene& e = scene.elements[0];
    e.hasDetails = true;
    e.precision = 24;
    // Segments of 0.7 to 2.4 km, each direction its own mix of east and north.
    e.deltas = {{390, 120}, {510, 330}, {270, 600}, {780, 90}, {300, 450}};
    const std::vector<std::pair<int32_t, int32_t>> polyline = mapwriter::layerElementPolyline(scene, 0);
    // The element's stored length is made to agree with its own geometry; otherwise the sections
    // would be scaled to a length the points do not have. It must be set before the file is
    // written.
    double metres = 0;
    for (size_t i = 0; i + 1 < polyline.size(); ++i)
        metres += MapMetrics::distanceMetres({polyline[i].first, polyline[i].second},
            {polyline[i + 1].first, polyline[i + 1].second});
    e.length = uint32_t(std::lround(metres));
    LayerRoutes net(scene);
    std::unique_ptr<LayeredRoute> route = layeredroutetest::routeOn(net, {{1, 0}});
    const std::vector<route::RoutePoint> points = layeredroutetest::pointsOf(
        route::IteratorPtr<route::RoutePoint>(new RoutePointIterator(route->data(), route->begin(), route->length(), 0)));
    ASSERT_EQ(points.size(), polyline.size());
    std::ostringstream input;
    // The default of 6 digits would round the degrees far too coarsely for distances of about a
    // kilometre.
    input.precision(12);
    uint32_t sum = 0;
    // 2^30 map units span 180 degrees, about 5.97 million units a degree.
    const double perDegree = 1073741824.0 / 180.0;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        // Each section is a whole number of metres.
        EXPECT_EQ(points[i].sectionLength, std::floor(points[i].sectionLength)) << i;
        sum += uint32_t(points[i].sectionLength);
        // One line for each pair of points, latitude (y) before longitude (x), as the geodesic
        // call expects.
        input << points[i].position.y / perDegree << ' ' << points[i].position.x / perDegree << ' '
              << points[i + 1].position.y / perDegree << ' ' << points[i + 1].position.x / perDegree << '\n';
    }
    // Rounding to whole metres must not lose or add any: the sections still sum exactly to the
    // element's length.
    EXPECT_EQ(sum, e.length);
    EXPECT_EQ(points.back().sectionLength, 0.0f);
    const std::vector<double> geodesic = layertest::runPython(
        "import sys\n"
        "from geographiclib.geodesic import Geodesic\n"
        "for line in open(sys.argv[1]):\n"
        "    a, b, c, d = map(float, line.split())\n"
        "    print(Geodesic.WGS84.Inverse(a, b, c, d)['s12'])\n",
        input.str());
    ASSERT_EQ(geodesic.size(), points.size() - 1);
    // Half a percent is allowed: 3.5 m on a section of 700 m, which also has to cover the rounding
    // to whole metres.
    for (size_t i = 0; i < geodesic.size(); ++i)
        EXPECT_NEAR(points[i].sectionLength, geodesic[i], geodesic[i] * 0.005) << i;
}

TEST(LayeredRoutePointsTest, PointsAndElementsAlongTheRoute)
{
    LayerRoutes net(layertest::squareScene(20));
    // e2 1 -> 0 with four points, then e0 0 -> 3 with two: the shared point once.
    std::unique_ptr<LayeredRoute> route = layeredroutetest::routeOn(net, {{1, 2}, {1, 0}});
    const std::vector<route::RoutePoint> points = layeredroutetest::pointsOf(
        route::IteratorPtr<route::RoutePoint>(new RoutePointIterator(route->data(), route->begin(), route->length(), 0)));
    // 4 + 2 points less the shared one.
    ASSERT_EQ(points.size(), 5u);
    EXPECT_EQ(points[3].position.point(), (gfx::Point{1000 << 7, 2000 << 7}));
    // The shared point belongs to the element that starts there: e0 forward, key 0.
    EXPECT_EQ(points[3].objectId, elementKey(0, 1));
    EXPECT_EQ(points[4].sectionLength, 0.0f);
    EXPECT_EQ(points[0].name, u"High Road");
    // The distance left to the end: 1000 for e2 and 700 for e0.
    EXPECT_FLOAT_EQ(points[0].routeDistance, 1700.0f);

    RoutePointIterator one(route->data(), route->begin(), route->length(), 0, 0);
    ASSERT_NE(one.current(), nullptr);
    one.next();
    EXPECT_EQ(one.current(), nullptr) << "a count limit of 0 gives one point";

    // From a position, objects come in travel order, and starting at 1 leaves out the first. The
    // plain roadObjects walk runs from the last to the first.
    EXPECT_EQ(layeredroutetest::keysOf(route->roadObjectsFrom(0)), (std::vector<uint32_t>{4, 0}));
    EXPECT_EQ(layeredroutetest::keysOf(route->roadObjectsFrom(1)), (std::vector<uint32_t>{0}));
    EXPECT_EQ(layeredroutetest::keysOf(route->roadObjects()), (std::vector<uint32_t>{0, 4}));

    // e0 against its direction (3 -> 0): key 1, from its end node.
    std::unique_ptr<LayeredRoute> back = layeredroutetest::routeOn(net, {{0, 0}});
    route::IteratorPtr<route::RoadObjects> reversed = back->roadObjects();
    ASSERT_TRUE(route::isValid(reversed));
    // The three ids are the directed key, the node where the element is entered and the node where
    // it is left: for e0 backward, 1, 3 and 0.
    EXPECT_EQ(reversed->current()->ids[0], 1u);
    EXPECT_EQ(reversed->current()->ids[1], 3u);
    EXPECT_EQ(reversed->current()->ids[2], 0u);
    reversed->next();
    EXPECT_FALSE(route::isValid(reversed));
    EXPECT_TRUE(back->containsObject(1));
    // The lookup respects direction: key 0 is the same road the other way and is not on the route.
    EXPECT_FALSE(back->containsObject(0));
}

TEST(LayeredRoutePointsTest, CompoundsAreWalkedInTheirHalves)
{
    LayerRoutes net(layertest::squareScene(20));
    // e1 is the compound 0 -> 2 over e2 (against) and e3.
    std::unique_ptr<LayeredRoute> route = layeredroutetest::routeOn(net, {{1, 1}, {1, 4}});
    // The compound's own key does not appear. Its halves do: e2 against its direction (2 * 2 + 1 =
    // 5) and e3 (6), followed by e4 (8).
    EXPECT_EQ(layeredroutetest::keysOf(route->roadObjectsFrom(0)), (std::vector<uint32_t>{5, 6, 8}));
    EXPECT_EQ(layeredroutetest::keysOf(route->roadObjects()), (std::vector<uint32_t>{8, 6, 5}));
    const std::vector<route::RoutePoint> points = layeredroutetest::pointsOf(route->points(0));
    ASSERT_FALSE(points.empty());
    float sum = 0;
    for (const route::RoutePoint& p : points)
        sum += p.sectionLength;
    // e2, e3 and e4; the halves replace the compound's 1500, which is not counted a second time.
    EXPECT_FLOAT_EQ(sum, 1000.0f + 500.0f + 800.0f);
}

namespace layeredroutetest {

// The guidance items of a route over the turn-pair sketch.
std::vector<route::RoutePoint> turnItems(float first, float second, float apart, bool inView = false)
{
    LayerRoutes net(mapwriter::sketchedLayerScene(mapwriter::turnPairSketch(first, second, apart)));
    // Road 1 is the short one between the two turns.
    std::unique_ptr<LayeredRoute> route = routeOn(net, {{1, 0}, {1, 1}, {1, 3}});
    if (!inView)
        return pointsOf(route->manoeuvres(0));
    maptest::FlatView view;
    // Halving the limits keeps the view's width in range: the difference is exactly INT32_MAX,
    // where the full limits would overflow.
    view.visible = {INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2};
    return pointsOf(route->manoeuvreArrows(view));
}

}  // namespace layeredroutetest

TEST(LayeredRouteGuidanceTest, CloseTurnsOfOneSideMergeIntoOneItem)
{
    // Each case after the first changes one thing that must prevent the merge: the side of the
    // second turn, or a distance of 25 m in place of 15 m.
    const struct {
        const char* what;
        float first, second, apart;
        size_t items;
    } cases[] = {
        {"right 40 and right 35, 15 m apart", 40, 35, 15, 1},
        {"right then left, 15 m apart", 40, -35, 15, 2},
        {"right 40 and right 35, 25 m apart", 40, 35, 25, 2},
    };
    for (const auto& c : cases) {
        // The list of items and the arrows of a view must agree on what is merged.
        for (bool inView : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (inView ? " (in view)" : ""));
            const std::vector<route::RoutePoint> items = layeredroutetest::turnItems(c.first, c.second, c.apart, inView);
            ASSERT_EQ(items.size(), c.items);
            for (const route::RoutePoint& item : items)
                EXPECT_TRUE(item.manoeuvre);
            if (c.items == 1) {
                // The merged item turns by the sum of both, 40 + 35 degrees.
                EXPECT_NEAR(items[0].turnAngle(), 75, 2);
            }
        }
    }
}

TEST(LayeredRouteGuidanceTest, ItemsKeepTheirDistanceAndLieAmongThePoints)
{
    // Opposite sides and 200 m apart, so the two turns stay separate items.
    LayerRoutes net(mapwriter::sketchedLayerScene(mapwriter::turnPairSketch(60, -70, 200)));
    std::unique_ptr<LayeredRoute> route = layeredroutetest::routeOn(net, {{1, 0}, {1, 1}, {1, 3}});
    const std::vector<route::RoutePoint> items = layeredroutetest::pointsOf(route->manoeuvres(0));
    ASSERT_EQ(items.size(), 2u);
    // The distance is what remains to the end, so the item reached first has the larger one.
    EXPECT_GT(items[0].routeDistance, items[1].routeDistance);
    // Counting starts at the given item, so 1 leaves out the first.
    EXPECT_EQ(layeredroutetest::pointsOf(route->manoeuvres(1)).size(), 1u);
    // The merged walk gives the items in place of the junction points.
    const std::vector<route::RoutePoint> merged = layeredroutetest::pointsOf(route->points(0));
    const std::vector<route::RoutePoint> plain = layeredroutetest::pointsOf(
        route::IteratorPtr<route::RoutePoint>(new RoutePointIterator(route->data(), route->begin(), route->length(), 0)));
    ASSERT_EQ(merged.size(), plain.size());
    uint32_t withManoeuvre = 0;
    for (size_t i = 0; i < merged.size(); ++i) {
        // An item takes over the position and section length of the point it replaces; otherwise
        // distances added along the merged walk would be wrong.
        EXPECT_EQ(merged[i].position, plain[i].position) << i;
        EXPECT_EQ(merged[i].sectionLength, plain[i].sectionLength) << i;
        withManoeuvre += merged[i].manoeuvre ? 1 : 0;
    }
    EXPECT_EQ(withManoeuvre, 2u);
    // Past the first junction only the second item is left.
    uint32_t removed = 0;
    // Passes the start and the first junction.
    route->cut(2, removed, nullptr);
    EXPECT_EQ(layeredroutetest::pointsOf(route->manoeuvres(0)).size(), 1u);
    maptest::FlatView view;
    view.visible = {INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2};
    EXPECT_EQ(layeredroutetest::pointsOf(route->manoeuvreArrows(view)).size(), 1u);
}

TEST(LayeredRouteGuidanceTest, OtherAnglesSkipStraightBackAndRepeatsAndHoldFour)
{
    // Unpacks the four slots of the packed value, with 255 for an empty one.
    const auto slots = [](uint32_t packed) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < 4; ++i)
            out.push_back(route::OtherAngles::slot(packed, i));
        return out;
    };
    // An angle is brought into 0 to 359 and halved: -90 becomes 270 and takes slot value 135,
    // while 91 and 450 repeat the 45 of 90 and are dropped. 180 and 181 both give 90, straight
    // back, and are skipped, but 182 gives 91 and stays. The fifth angle of a full set is lost.
    const struct {
        std::vector<int32_t> degrees;
        std::vector<uint32_t> slots;
    } cases[] = {
        {{}, {255, 255, 255, 255}},
        {{180, 181, 90}, {45, 255, 255, 255}},
        {{90, 91, -90, 450}, {45, 135, 255, 255}},
        {{10, 20, 30, 40, 50}, {5, 10, 15, 20}},
        {{-180, 540, 182}, {91, 255, 255, 255}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(slots(packAngles(c.degrees)), c.slots);
    const uint8_t stored[4] = {45, 135, 255, 255};
    // Unpacking doubles the value and skips 255. An angle that went in as -90 comes back as 270,
    // and odd degrees lose one.
    EXPECT_EQ(unpackAngles(stored), (std::vector<int32_t>{90, 270}));
}

TEST(LayeredRouteLinesTest, RouteOutsideTheViewHasNoLines)
{
    GridRoutes grid;
    std::unique_ptr<LayeredRoute> route = grid.route(0, 24);
    ASSERT_NE(route, nullptr);
    maptest::FlatView view;
    const gfx::Rect box = route->bounds();
    // Lies wholly beyond the route's box on both axes.
    view.visible = {box.maxX + 100000, box.maxY + 100000, box.maxX + 200000, box.maxY + 200000};
    gfx::MapPoint first;
    gfx::MapPoint last;
    PointPools linesPools;
    route::RouteLines lines(linesPools);
    EXPECT_EQ(route->buildLines(view, first, last, lines, nullptr), 0u);
    EXPECT_EQ(lines.size(), 0u);
    // Both end points are set even when no line is built, so a caller can use them whatever the
    // count.
    EXPECT_EQ(first.point(), grid.nodePoint(0));
    EXPECT_EQ(last.point(), grid.nodePoint(24));
}

TEST(LayeredRouteLinesTest, JamSectionsFollowTheTrafficClasses)
{
    GridRoutes grid;
    std::unique_ptr<LayeredRoute> route = grid.route(0, 24);
    ASSERT_NE(route, nullptr);
    std::vector<route::JamSection> sections;
    // The limit is longer than the route, so the answer covers all of it. Without traffic there is
    // one section of class -1.
    const uint32_t total = route->jamSections(1000000, sections, nullptr);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].trafficClass, -1);
    EXPECT_EQ(sections[0].length, total);
    EXPECT_NEAR(float(total), route->length(), 1.0f);

    const std::vector<uint32_t> keys = layeredroutetest::keysOf(route->roadObjectsFrom(0));
    layertest::TestOnlineDataLayer traffic;
    // Two neighbouring elements in the same state must join into one section, giving three in all:
    // before, jammed and after.
    traffic.entries[keys[1]] = {OnlineDataLayer::stateScaled, 1, 2};
    traffic.entries[keys[2]] = {OnlineDataLayer::stateScaled, 1, 2};
    // Traffic divides the route differently but does not change its length.
    EXPECT_EQ(route->jamSections(1000000, sections, &traffic), total);
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].trafficClass, -1);
    EXPECT_EQ(sections[1].trafficClass, 0) << "the state level the layer reports";
    EXPECT_EQ(sections[2].trafficClass, -1);
}

namespace layeredroutetest {

// Compares the route's lines for the view with python3-shapely: for each route piece inside
// the grown view box the line that holds it, the piece equal to the line cut by the box, and
// no line running farther than the segments by which it enters and leaves. Answers the
// number of pieces, of lines and of faults.
std::vector<double> shapelyLineCheck(LayeredRoute& route, const maptest::FlatView& view)
{
    const std::vector<route::RoutePoint> points = pointsOf(route::IteratorPtr<route::RoutePoint>(
        new RoutePointIterator(route.data(), route.begin(), route.length(), 0)));
    gfx::MapPoint first;
    gfx::MapPoint last;
    PointPools linesPools;
    route::RouteLines lines(linesPools);
    const uint32_t count = route.buildLines(view, first, last, lines, nullptr);
    EXPECT_EQ(count, lines.size());
    const gfx::Rect grown = layeredroute::viewRectWithMargin(view);
    std::ostringstream input;
    // Row 0 is the grown box, row 1 the route, row 2 the number of lines, and one row for each
    // line follows. Point rows begin with their point count, which the script drops.
    input << grown.minX << ' ' << grown.minY << ' ' << grown.maxX << ' ' << grown.maxY << '\n' << points.size();
    for (const route::RoutePoint& p : points)
        input << ' ' << p.position.x << ' ' << p.position.y;
    input << '\n' << count << '\n';
    for (uint32_t i = 0; i < count; ++i) {
        std::vector<gfx::MapPoint> line;
        lines[i].range->copyPoints(line);
        input << line.size();
        for (const gfx::MapPoint& p : line)
            input << ' ' << p.x << ' ' << p.y;
        input << '\n';
    }
    // A line counts as a fault when, cut by the box, it equals none of the route's pieces to
    // within one map unit. Each inner point of a line counts as a fault too unless both segments
    // beside it touch the box, so a line may overrun by the segment that crosses the edge and no
    // farther.
    return layertest::runPython(
        "import sys\n"
        "from shapely.geometry import LineString, box\n"
        "rows = open(sys.argv[1]).read().split('\\n')\n"
        "b = box(*map(float, rows[0].split()))\n"
        "def line(text):\n"
        "    v = list(map(float, text.split()))[1:]\n"
        "    return LineString(list(zip(v[0::2], v[1::2])))\n"
        "route = line(rows[1])\n"
        "cut = route.intersection(b)\n"
        "pieces = [p for p in getattr(cut, 'geoms', [cut]) if p.length > 0]\n"
        "lines = [line(rows[3 + i]) for i in range(int(rows[2]))]\n"
        "bad = 0\n"
        "for l in lines:\n"
        "    inner = l.intersection(b)\n"
        "    if not any(inner.equals_exact(p, 1.0) for p in pieces):\n"
        "        bad += 1\n"
        "    c = list(l.coords)\n"
        "    for i, q in enumerate(c[1:-1]):\n"
        "        if not b.intersects(LineString([c[i], q])) or not b.intersects(LineString([q, c[i + 2]])):\n"
        "            bad += 1\n"
        "print(len(pieces), len(lines), bad)\n",
        input.str());
}

}  // namespace layeredroutetest

TEST(LayeredRouteLinesTest, LinesEqualTheRouteCutByTheGrownView)
{
    if (!layertest::hasPythonModule("shapely"))
        GTEST_SKIP() << "python3-shapely is missing";
    // One stored unit in map units.
    const int32_t unit = 128;
    {
        SCOPED_TRACE("two-point elements of a grid");
        GridRoutes grid;
        std::unique_ptr<LayeredRoute> route = grid.route(0, 24);
        ASSERT_NE(route, nullptr);
        // Grid nodes lie about 40 stored units apart: a view whose grown box ends between them.
        const gfx::Point a = grid.nodePoint(6);
        maptest::FlatView view;
        view.visible = {a.x - 8 * unit, a.y - 8 * unit, a.x + 40 * unit, a.y + 40 * unit};
        const std::vector<double> answer = layeredroutetest::shapelyLineCheck(*route, view);
        ASSERT_EQ(answer.size(), 3u);
        EXPECT_GT(answer[0], 0.0);
        // One line for each piece: neither a piece left out nor one split in two.
        EXPECT_EQ(answer[0], answer[1]);
        EXPECT_EQ(answer[2], 0.0);
    }
    {
        SCOPED_TRACE("one element weaving across the box");
        mapwriter::LayerScene scene = layeredmaptest::layeredRoadScene(
            {{0, 1000, 0, false}, {400, 1000, 0, false}}, {layeredmaptest::layeredPlain(0, 1, 1000)});
        mapwriter::LayerElementScene& e = scene.elements[0];
        e.hasDetails = true;
        e.precision = 24;
        int32_t y = 0;
        // Two points above the road's axis alternate with two below, and each lies 7 units farther
        // out than the one before: 107, -114, -121, 128 and so on to -373. With the box edge at
        // 150, the first seven stay inside (7 gives 149), and from the eighth (156) on, changing
        // sides crosses the box.
        for (uint32_t k = 1; k < 40; ++k) {
            const int32_t target = (k % 4 < 2 ? 1 : -1) * int32_t(100 + 7 * k);
            e.deltas.push_back({10, target - y});
            // Deltas are relative to the point before, so the height reached has to be remembered.
            y = target;
        }
        LayerRoutes net(scene);
        std::unique_ptr<LayeredRoute> route = layeredroutetest::routeOn(net, {{1, 0}});
        // The grown box ends half a unit off the points' grid, 150 units above and below.
        const gfx::Point origin{int32_t((scene.minX + 50) << 7), int32_t((scene.minY + 1000) << 7)};
        maptest::FlatView view;
        // The 64 is half of a stored unit (128), which keeps the box edges off the points, where
        // touching and crossing would be hard to tell apart.
        view.visible = {origin.x + 64 + 40 * unit, origin.y + 64 - 100 * unit, origin.x + 64 + 240 * unit,
            origin.y + 64 + 100 * unit};
        const std::vector<double> answer = layeredroutetest::shapelyLineCheck(*route, view);
        ASSERT_EQ(answer.size(), 3u);
        EXPECT_GT(answer[0], 4.0);
        EXPECT_EQ(answer[0], answer[1]);
        EXPECT_EQ(answer[2], 0.0);
    }
}

TEST(LayeredRouteLinesTest, TiltedViewsSplitWhereTheHeightTurns)
{
    mapwriter::RoadSketch sketch;
    sketch.nodes = {{1000, 1000}, {1000, 1100}, {1000, 1200}, {1000, 1300}, {1000, 1400}};
    for (uint32_t i = 0; i + 1 < sketch.nodes.size(); ++i) {
        mapwriter::SketchRoad r;
        r.from = i, r.to = i + 1;
        sketch.roads.push_back(r);
    }
    mapwriter::LayerScene scene = mapwriter::sketchedLayerScene(sketch);
    // Up, up, down, level.
    const uint32_t heights[] = {0, 10, 20, 5, 5};
    for (uint32_t i = 0; i < 5; ++i)
        scene.nodes[i].z = heights[i];
    LayerRoutes net(scene);
    std::unique_ptr<LayeredRoute> route = layeredroutetest::routeOn(net, {{1, 0}, {1, 1}, {1, 2}, {1, 3}});
    maptest::FlatView view;
    view.visible = route->bounds();
    // Seen from above, height does not matter and the five points form one line. Tilted, the line
    // breaks where the slope changes: two segments up (3 points), one down (2) and one level (2).
    // The counts add up to 7 because the two break points belong to both neighbours.
    const struct {
        int32_t tilt;
        std::vector<uint32_t> counts;
    } cases[] = {
        {MapPainterView::topDownTilt, {5}},
        {60, {3, 2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tilt);
        view.tiltValue = c.tilt;
        gfx::MapPoint first;
        gfx::MapPoint last;
        PointPools linesPools;
        route::RouteLines lines(linesPools);
        route->buildLines(view, first, last, lines, nullptr);
        std::vector<uint32_t> counts;
        for (uint32_t i = 0; i < lines.size(); ++i)
            counts.push_back(lines[i].pointCount());
        EXPECT_EQ(counts, c.counts);
    }
}

TEST(LayeredRouteLinesTest, ShortElementsTakeTheClassOfTheirRun)
{
    // Roads north in a row: 1000 m, two short ones, 1000 m; 2.39 m a stored unit.
    const auto rowOf = [](std::vector<uint32_t> units) {
        // Each number is the length of one road in stored units: 419 is about 1000 m, 21 is 50 m,
        // 63 is 150 m and 42 is 100 m.
        mapwriter::RoadSketch sketch;
        uint32_t y = 1000;
        sketch.nodes.push_back({1000, y});
        for (uint32_t i = 0; i < units.size(); ++i) {
            y += units[i];
            sketch.nodes.push_back({1000, y});
            mapwriter::SketchRoad r;
            r.from = i, r.to = i + 1;
            sketch.roads.push_back(r);
        }
        return mapwriter::sketchedLayerScene(sketch);
    };
    // The two short roads form one run below the threshold, and the class covering more of it
    // wins: 50 m against 100 m leaves the run without traffic, so nothing splits, while 150 m
    // against 100 m gives the whole run class 0.
    const struct {
        const char* what;
        uint32_t firstShort;
        std::vector<int32_t> classes;
    } cases[] = {
        // A 40-pixel section is 746 m, the run threshold half of it.
        {"50 m of class 0 beside 100 m without traffic", 21, {-1}},
        {"150 m of class 0 beside 100 m without traffic", 63, {-1, 0, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LayerRoutes net(rowOf({419, c.firstShort, 42, 419}));
        std::unique_ptr<LayeredRoute> route = layeredroutetest::routeOn(net, {{1, 0}, {1, 1}, {1, 2}, {1, 3}});
        layertest::TestOnlineDataLayer traffic;
        // Only the first short road has traffic.
        traffic.entries[elementKey(1, 1)] = {OnlineDataLayer::stateScaled, 1, 2};
        maptest::FlatView view;
        // 40 pixels of 1000 units are 40000 / 128 = 312.5 stored units, at 2.39 m each the 746 m
        // named above.
        view.unitsPerPixel = 1000;
        view.visible = route->bounds();
        gfx::MapPoint first;
        gfx::MapPoint last;
        PointPools linesPools;
        route::RouteLines lines(linesPools);
        route->buildLines(view, first, last, lines, &traffic);
        // The style byte is read as signed, so that no traffic compares as -1 and not as 255.
        std::vector<int32_t> classes;
        for (uint32_t i = 0; i < lines.size(); ++i)
            classes.push_back(int8_t(lines[i].styleByte));
        EXPECT_EQ(classes, c.classes);
        // Without traffic nothing splits.
        route->buildLines(view, first, last, lines, nullptr);
        // The same list is filled again and must hold the new result alone.
        EXPECT_EQ(lines.size(), 1u);
    }
}

TEST(LayeredRouteGuidanceTest, RoundaboutEntryCoversTheRingToItsExit)
{
    const mapwriter::RoadSketch sketch = mapwriter::roundaboutSketch(4);
    LayerRoutes net(mapwriter::sketchedLayerScene(sketch));
    // In from the south, round the ring by nodes 2, 3 and 4, out by the third exit.
    const std::vector<LayerElementRef> refs = {{1, sketch.road(0, 1)}, {1, sketch.road(1, 2)},
        {1, sketch.road(2, 3)}, {1, sketch.road(3, 4)}, {1, sketch.road(4, 8)}};
    std::unique_ptr<LayeredRoute> route = layeredroutetest::routeOn(net, refs);
    const std::vector<route::RoutePoint> items = layeredroutetest::pointsOf(route->manoeuvres(0));
    // The ring junctions passed on the way add no items of their own.
    ASSERT_EQ(items.size(), 1u);
    ASSERT_TRUE(items[0].manoeuvre);
    const route::Manoeuvre& m = *items[0].manoeuvre;
    EXPECT_EQ(m.kind, route::Manoeuvre::numberedTurnKind);
    // Leaving at node 4 passes the exits at nodes 2 and 3 first, which makes it the third.
    EXPECT_EQ(m.number(), 3u);
    // A clone is walked so that the manoeuvre's own path iterator stays where it is.
    const std::vector<route::RoutePoint> path = layeredroutetest::pointsOf(route::IteratorPtr<route::RoutePoint>(m.path->clone()));
    ASSERT_FALSE(path.empty());
    const auto at = [&net](uint32_t node) {
        LayerNode n;
        net.layer->readNode(node, n);
        return n.point();
    };
    // The path begins at node 1, where the ring is entered, not on the approach from node 0.
    EXPECT_EQ(path.front().position.point(), at(1));
    EXPECT_EQ(path.back().position.point(), at(8)) << "one step past the exit junction";
    ASSERT_TRUE(m.exit);
    EXPECT_EQ(m.exit->current()->position.point(), at(8));
}
