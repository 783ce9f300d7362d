/*
 * Checks the drive over a map's road graph and the search for places along a route against answers
 * worked out apart from the searches. RoadGrid draws a random junction grid, writes it as a map
 * and keeps the same links for its own shortest-path walk. RoadsAndPlaces puts that graph under a
 * spatial-tree map with scattered places. The tests then pass link indices, which name road
 * elements, from the grid into MapRoutePoiMaps and MapRoutePoiSearch, and compare the results with
 * the grid, with a Python oracle or with a plain scan of the names.
 */
#include "map/OwnMapFixture.h"

#include "map/FoundObject.h"
#include "map/MapMetrics.h"
#include "map/common/CharPattern.h"
#include "map/RoadElement.h"
#include "map/MapFormatRegistry.h"
#include "map/TreeMapSectionsFixture.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/NearestObjectCursor.h"
#include "map/layered/ObjectTypeSet.h"
#include "map/layered/QueryRecord.h"
#include "map/tree/TreeSceneFixture.h"
#include "render/geometry/GroundGeometry.h"
#include "search/MapRoutePoiMaps.h"
#include "support/CommandOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <functional>
#include <map>
#include <queue>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace maproutepoimapstest {

using namespace maptest;

constexpr int32_t gridBaseX = 100;
constexpr int32_t gridBaseY = -50;

// A grid of n x n junctions 200 level units apart, joined to their right and upper
// neighbours by straight roads of random lengths, every fourth road one-way. The scene's
// links are the brute force's graph.
struct RoadGrid {
    // The two link indices stay none until the links are numbered near the end of the RoadGrid
    // constructor. A one-way road has no link back, so its backward index remains none for good.
    struct Road {
        uint32_t from = 0;
        uint32_t to = 0;
        bool oneWay = false;
        uint32_t forward = none;
        uint32_t backward = none;
    };
    // One outgoing link as the brute force walks it: element is the link's index in the map's
    // graph, the same number MapRoutePoiMaps takes to load a road element.
    struct Link {
        uint32_t element = 0;
        uint32_t target = 0;
        uint32_t length = 0;
    };

    // measured: each link as long as its road's straight line, else of a random length.
    RoadGrid(uint32_t n, uint32_t seed, bool measured = false)
    {
        // The seed fixes the whole grid, so a failing seed can be run again. Adding or moving a
        // draw from this generator changes the roads and lengths that follow it.
        std::mt19937 random(seed);
        scene = fullScene();
        scene.withNames = false;
        scene.baseX = gridBaseX;
        scene.baseY = gridBaseY;
        scene.precision = 24;
        scene.primary.graphFlags = 0;
        scene.primary.attributes = {0x1B};
        scene.primary.turnSets.clear();
        scene.tables = {};
        // Node v = i * n + j stands in row i and column j, in level units with the base included.
        // For n = 7, row 1 and column 2 give node 9 at (2 * 200 + 130, 200 + 10) = (530, 210).
        std::vector<std::pair<int64_t, int64_t>> node(n * n);
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = 0; j < n; ++j)
                node[i * n + j] = {int64_t(j) * 200 + gridBaseX + 30, int64_t(i) * 200 + gridBaseY + 60};
        // Each junction adds its road to the right before its road upwards, and tests that pick a
        // road by position rely on this order. The last column has no road to the right and the
        // last row none upwards, which makes 2 * n * (n - 1) roads, 84 for n = 7.
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = 0; j < n; ++j) {
                if (j + 1 < n)
                    roads.push_back({i * n + j, i * n + j + 1, random() % 4 == 0});
                if (i + 1 < n)
                    roads.push_back({i * n + j, (i + 1) * n + j, random() % 4 == 0});
            }
        // For each node, the roads that can be driven away from it, and whether that is along the
        // road's own direction. A two-way road appears at both its ends, a one-way road only at
        // its start.
        std::vector<std::vector<std::pair<uint32_t, bool>>> outgoing(node.size());
        for (uint32_t r = 0; r < roads.size(); ++r) {
            outgoing[roads[r].from].push_back({r, true});
            if (!roads[r].oneWay)
                outgoing[roads[r].to].push_back({r, false});
        }
        std::vector<uint32_t> lengths(roads.size());
        for (uint32_t r = 0; r < roads.size(); ++r) {
            // Level units are scaled by 128 to map units before measuring, so the 200 units
            // between neighbours become 25600.
            const auto toMap = [](const std::pair<int64_t, int64_t>& p) {
                return gfx::Point{int32_t(p.first << 7), int32_t(p.second << 7)};
            };
            // Random lengths run from 40 to 199 and have nothing to do with the drawn geometry.
            // That is enough to compare drives over the graph, but not for distances that also
            // involve points on the map.
            lengths[r] = measured
                ? uint32_t(MapMetrics::distanceMetres(toMap(node[roads[r].from]), toMap(node[roads[r].to])))
                : 40 + random() % 160;
        }
        mapwriter::GraphScene& g = scene.primary;
        g.nodes.assign(node.size(), {});
        links.assign(node.size(), {});
        for (uint32_t v = 0; v < node.size(); ++v) {
            // The graph holds node positions relative to the scene's base, while the geometry
            // records further down take the full coordinates from the same node list.
            g.nodes[v].x = uint32_t(node[v].first - gridBaseX);
            g.nodes[v].y = uint32_t(node[v].second - gridBaseY);
            for (const auto& [r, forward] : outgoing[v]) {
                mapwriter::GraphLinkScene link;
                link.target = forward ? roads[r].to : roads[r].from;
                link.attributes = 0x1B;
                link.length = lengths[r];
                g.nodes[v].links.push_back(link);
            }
        }
        // Links are numbered in a second pass, because linkIndexOf is given the whole graph and
        // all nodes must have their links by then. The links of a node were added in the order of
        // outgoing[v], so j means the same link in both lists.
        for (uint32_t v = 0; v < node.size(); ++v)
            for (uint32_t j = 0; j < outgoing[v].size(); ++j) {
                const auto& [r, forward] = outgoing[v][j];
                const uint32_t index = mapwriter::linkIndexOf(g, v, j);
                (forward ? roads[r].forward : roads[r].backward) = index;
                // The brute force gets the very index, target and length that went into the scene,
                // so a difference found by a test does not come from a differing graph.
                links[v].push_back({index, g.nodes[v].links[j].target, lengths[r]});
            }
        for (uint32_t r = 0; r < roads.size(); ++r) {
            mapwriter::GeometryRecordScene record;
            record.type = 1 + r % 5;
            record.oneWay = roads[r].oneWay;
            record.forwardLink = roads[r].forward;
            // A one-way road's backward index is still none here, so 0 is written in its place and
            // the oneWay flag tells the two cases apart.
            record.backwardLink = roads[r].oneWay ? 0 : roads[r].backward;
            record.points = {node[roads[r].from], node[roads[r].to]};
            record.extra = 24;
            scene.records.push_back(record);
        }
        map = openBytes(mapwriter::buildOwnMap(scene), 0xFFFF);
    }

    // The shortest drive from the node to every node, over the scene's links.
    std::vector<double> shortest(uint32_t start) const
    {
        // A node that one-way roads leave out of reach keeps 1e30, which is above any limit the
        // tests use, so its links are never expected.
        std::vector<double> best(links.size(), 1e30);
        using Open = std::pair<double, uint32_t>;
        std::priority_queue<Open, std::vector<Open>, std::greater<Open>> open;
        best[start] = 0;
        open.push({0, start});
        while (!open.empty()) {
            const auto [d, v] = open.top();
            open.pop();
            // A node is pushed again each time a shorter way to it is found, and the older entries
            // stay in the queue. They are recognised by a distance above the best one and dropped.
            if (d > best[v])
                continue;
            for (const Link& l : links[v])
                if (d + l.length < best[l.target]) {
                    best[l.target] = d + l.length;
                    open.push({best[l.target], l.target});
                }
        }
        return best;
    }

    mapwriter::OwnMapScene scene;
    std::vector<Road> roads;
    std::vector<std::vector<Link>> links;
    std::unique_ptr<Map> map;
};

// A host that knows no roads: each question is answered with false. The drive test needs only the
// graph's links, which the map supplies itself.
class NoRoads : public SideRoadHost {
public:
    bool loadElementShape(uint32_t, RoadElement&) override { return false; }
    bool roadNodePosition(uint32_t, gfx::Point&) override { return false; }
    bool isAccessRoad(uint32_t, const RoadElement&, bool&) override { return false; }
};

// Records every reported link while the drive is shorter than the limit.
class RecordingVisitor : public SideRoadVisitor {
public:
    RecordingVisitor(SideRoadHost& host, float limit)
        : SideRoadVisitor(host, {}, 0, 32768)
        , m_limit(limit)
    {
    }
    // The comparison is strict, as in the test's own expectation best[v] < limit; the two must
    // change together.
    bool canContinue(float driven) const override { return driven < m_limit; }
    void visit(uint32_t node, uint32_t element, float length, float driven) override
    {
        visits.push_back({node, element, length, driven});
    }
    // Kept in the order the links were reported, since the test also checks that the driven
    // distance never falls.
    std::vector<SideRoadVisit> visits;

private:
    float m_limit;
};

TEST(MapRoutePoiMapsTest, ADriveFromANodeReportsTheLinksOfEveryNodeNearerThanTheLimitAtItsShortestDistance)
{
    // Start 24 is the middle of the 7 x 7 grid, 0 and 48 are opposite corners. With the limit 0.5
    // only the start's own links are expected, because the shortest road is 40 long.
    for (uint32_t seed : {1u, 5u}) {
        RoadGrid grid(7, seed);
        ASSERT_TRUE(grid.map);
        MapRoutePoiMaps maps(*grid.map);
        NoRoads host;
        for (uint32_t start : {0u, 24u, 48u}) {
            for (float limit : {0.5f, 300.0f, 700.0f}) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << " start " << start << " limit " << limit);
                RecordingVisitor visitor(host, limit);
                maps.exploreFromNode(start, visitor);
                const std::vector<double> best = grid.shortest(start);
                // Node, link, length and the drive to the node. Lengths are whole numbers, so
                // their sums are exact both in double and in the visitor's float, and turning them
                // into integers loses nothing.
                std::set<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> expected;
                for (uint32_t v = 0; v < grid.links.size(); ++v)
                    if (best[v] < limit)
                        for (const RoadGrid::Link& l : grid.links[v])
                            expected.insert({v, l.element, l.length, uint32_t(best[v])});
                std::set<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> reported;
                float previous = 0;
                for (const SideRoadVisit& visit : visitor.visits) {
                    // Sets alone would hide a link reported twice, so each insertion must be new.
                    EXPECT_TRUE(reported.insert({visit.node, visit.element, uint32_t(visit.length), uint32_t(visit.driven)})
                                    .second)
                        << "link " << visit.element << " reported twice";
                    EXPECT_GE(visit.driven, previous) << "nearest nodes first";
                    previous = visit.driven;
                }
                EXPECT_EQ(reported, expected);
            }
        }
    }
}

TEST(MapRoutePoiMapsTest, RoadElementsNodesAndAccessRoadsComeFromTheMap)
{
    RoadGrid grid(5, 2);
    ASSERT_TRUE(grid.map);
    MapRoutePoiMaps maps(*grid.map);
    for (const RoadGrid::Road& road : grid.roads) {
        RoadElement element;
        // The forward link runs from the road's from node to its to node, for one-way roads too,
        // so the source, target and order of points can be compared directly.
        ASSERT_TRUE(maps.loadRoadElement(road.forward, element, RoadElement::partLinks | RoadElement::partGeometry));
        EXPECT_EQ(element.sourceNode, road.from);
        EXPECT_EQ(element.targetNode, road.to);
        ASSERT_EQ(element.points.size(), 2u);
        gfx::Point from;
        gfx::Point to;
        ASSERT_TRUE(maps.roadNodePosition(road.from, from));
        ASSERT_TRUE(maps.roadNodePosition(road.to, to));
        EXPECT_EQ(from, element.points[0]);
        EXPECT_EQ(to, element.points[1]);
    }
    RoadElement element;
    EXPECT_FALSE(maps.loadRoadElement(0xFFFFFFFF, element, RoadElement::partLinks));
    // A 5 x 5 grid has 40 roads and so at most 80 links, which leaves 100000 well past the end.
    EXPECT_FALSE(maps.loadRoadElement(100000, element, RoadElement::partLinks));
    gfx::Point point;
    EXPECT_FALSE(maps.roadNodePosition(0xFFFFFFFF, point));

    // A point a little beside the middle of a road is reached over that road only.
    const RoadGrid::Road& road = grid.roads[6];
    // With n = 5, road 6 joins nodes 3 and 4 in the lowest row and the last road joins 23 and 24
    // in the top one, so the point beside the first is far from the second.
    const RoadGrid::Road& far = grid.roads[grid.roads.size() - 1];
    RoadElement near;
    ASSERT_TRUE(maps.loadRoadElement(road.forward, near, RoadElement::partLinks | RoadElement::partGeometry));
    RoadElement other;
    ASSERT_TRUE(maps.loadRoadElement(far.forward, other, RoadElement::partLinks | RoadElement::partGeometry));
    // Each coordinate is halved before adding, which keeps the sum within 32 bits. The offset of
    // 40 is less than a third of a level unit, against a road 25600 long.
    const gfx::Point beside{near.points[0].x / 2 + near.points[1].x / 2 + 40, near.points[0].y / 2 + near.points[1].y / 2 + 40};
    // Starts as true so that the check below shows the call has cleared it.
    bool mismatch = true;
    EXPECT_TRUE(maps.isAccessRoad(beside, road.forward, near, mismatch));
    EXPECT_FALSE(mismatch);
    EXPECT_FALSE(maps.isAccessRoad(beside, far.forward, other, mismatch));
}

TEST(MapRoutePoiMapsTest, RouteElementsOfPointsKeepDrivingOrderOncePerRun)
{
    EXPECT_EQ(routeElementsOfPoints({}).size(), 0u);
    // 0xFFFFFFFF entries are left out and do not end a run: the 3 before and the 3 after one give
    // a single 3. The last 7 is kept, since the route comes back to it after 3 and 9.
    const os::Vector<uint32_t> elements = routeElementsOfPoints({0xFFFFFFFF, 7, 7, 7, 3, 0xFFFFFFFF, 3, 9, 7});
    std::vector<uint32_t> got(elements.begin(), elements.end());
    EXPECT_EQ(got, (std::vector<uint32_t>{7, 3, 9, 7}));
}

}  // namespace maproutepoimapstest

namespace maproutepoimapstest {

// The grid's roads and points of interest in one map of the fixture writer: a spatial-tree
// map whose base carries the road graph.
struct RoadsAndPlaces {
    // The grid is built with measured lengths, so that drives over the graph and straight
    // distances on the map are both in metres and can be added up.
    RoadsAndPlaces(uint32_t n, uint32_t seed, uint32_t places)
        : grid(n, seed, true)
    {
        scene = namedTreeScene(24);
        scene.base.routable = true;
        // Graph, geometry records, base point and precision are taken over together; the records
        // and node positions mean the same places only with the base and precision they were made
        // for.
        scene.base.primary = grid.scene.primary;
        scene.base.records = grid.scene.records;
        scene.base.baseX = grid.scene.baseX;
        scene.base.baseY = grid.scene.baseY;
        scene.base.precision = grid.scene.precision;
        std::mt19937 random(seed * 13 + 5);
        std::uniform_int_distribution<int32_t> x(0, int32_t(n) * 200);
        std::uniform_int_distribution<int32_t> y(0, int32_t(n) * 200);
        // Two places in three have type 0x100; those with k divisible by 3 have 0x200, which the
        // search must leave out. The -1 leaves them without a name reference.
        for (uint32_t k = 0; k < places; ++k)
            scene.objects.push_back({x(random), y(random), uint16_t(k % 3 ? 0x100 : 0x200), -1});
        map.reset(MapFormatRegistry::openMap(new SectionSource(mapwriter::buildTreeMap(scene, &layout)),
            MapLocation(u"\\Maps\\town.qm2", 0, nullptr), 0xFFFF, 0xFFFF));
    }

    // The place a reference names, by its record position; -1 for none.
    int32_t placeOf(const MapObjectRef& ref) const
    {
        // The layout lists record positions in the order of scene.objects, so the index found here
        // is also the index of the place in the scene.
        const auto it = std::find(layout.records.begin(), layout.records.end(), ref.locator);
        return it == layout.records.end() ? -1 : int32_t(it - layout.records.begin());
    }

    RoadGrid grid;
    mapwriter::TreeMapScene scene;
    mapwriter::TreeMapLayout layout;
    std::unique_ptr<Map> map;
};

// The oracle's distances (shapely and networkx) by place; -1 out of reach, -2 no single
// nearest road.
std::map<uint32_t, double> oracleDistances(const std::string& input)
{
    char path[] = "/tmp/map_route_poi_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    FILE* file = fdopen(fd, "w");
    fputs(input.c_str(), file);
    // Closing writes out the buffered text, which must happen before the command reads the file.
    // It closes the descriptor from mkstemp as well.
    fclose(file);
    const std::string out = commandOutput(std::string(KESTRUN_SYSTEM_PYTHON) + " " + KESTRUN_SOURCE_DIR
        + "/tests/search/route_poi_oracle.py < " + path);
    std::remove(path);
    std::map<uint32_t, double> values;
    std::istringstream lines(out);
    uint32_t k = 0;
    // Reading stops at the first text that is not a pair of numbers. An oracle that fails to run
    // therefore gives few or no values, and the caller checks for an empty result.
    for (double v; lines >> k >> v;)
        values[k] = v;
    return values;
}

TEST(MapRoutePoiMapsTest, ByRouteOverAMapWithRoadsAndPlacesMatchesShapelyAndNetworkx)
{
    if (std::system((std::string(KESTRUN_SYSTEM_PYTHON) + " -c 'import networkx, shapely' 2>/dev/null").c_str())
        != 0)
        GTEST_SKIP() << "python3-networkx or python3-shapely is missing";
    for (uint32_t seed : {4u, 9u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const uint32_t n = 7;
        RoadsAndPlaces town(n, seed, 900);
        ASSERT_TRUE(town.map);
        MapRoutePoiMaps maps(*town.map);

        // East along row 3 over every column.
        os::Vector<uint32_t> route;
        // For n = 7 the route follows nodes 21 to 27, and each pass looks up the road between two
        // neighbours. The order of the outer loop is the driving order.
        for (uint32_t j = 0; j + 1 < n; ++j)
            for (const RoadGrid::Road& road : town.grid.roads)
                if (road.from == 3 * n + j && road.to == 3 * n + j + 1)
                    route.push_back(road.forward);
        ASSERT_EQ(route.size(), n - 1);
        std::ostringstream in;
        // An inverted rectangle, so that the first point added sets all four sides.
        gfx::Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        std::vector<gfx::Point> middles;
        for (uint32_t id : route) {
            RoadElement element;
            ASSERT_TRUE(maps.loadRoadElement(id, element, RoadElement::partLinks | RoadElement::partGeometry));
            for (const gfx::Point& p : element.points)
                gfx::Rect::extend(box, p);
            // The search runs from the middle of the first element to the middle of the last, so
            // the ends of the route lie inside elements and not on junctions.
            middles.push_back({element.points[0].x / 2 + element.points.back().x / 2,
                element.points[0].y / 2 + element.points.back().y / 2});
        }
        const gfx::Point a = middles.front();
        const gfx::Point b = middles.back();
        in << "cos " << std::max(1, cosMapLatitude(int32_t((int64_t(a.y) + b.y) / 2))) << "\na " << a.x << " " << a.y
           << "\nb " << b.x << " " << b.y << "\naccess nearest\n";
        for (uint32_t v = 0; v < n * n; ++v) {
            gfx::Point p;
            ASSERT_TRUE(maps.roadNodePosition(v, p));
            in << "node " << v << " " << p.x << " " << p.y << "\n";
        }
        // Goes over links and not roads, so a two-way road is given to the oracle twice, once in
        // each direction, and a one-way road once.
        for (uint32_t v = 0; v < n * n; ++v)
            for (const RoadGrid::Link& link : town.grid.links[v]) {
                RoadElement element;
                ASSERT_TRUE(maps.loadRoadElement(link.element, element, RoadElement::partLinks | RoadElement::partGeometry));
                in << "road " << link.element << " " << element.sourceNode << " " << element.targetNode << " "
                   << element.length;
                for (const gfx::Point& q : element.points)
                    in << " " << q.x << " " << q.y;
                in << "\n";
            }
        in << "route";
        for (uint32_t id : route)
            in << " " << id;
        in << "\n";
        // Only the first type is looked for.
        for (uint32_t k = 0; k < town.scene.objects.size(); ++k) {
            if (town.scene.objects[k].type != 0x100)
                continue;
            const mapwriter::TreePoint p = mapwriter::treeMapPointOf(town.scene, town.scene.objects[k]);
            in << "poi " << k << " " << p.x << " " << p.y << "\n";
        }
        const std::map<uint32_t, double> oracle = oracleDistances(in.str());
        ASSERT_FALSE(oracle.empty());

        ObjectTypeSet types;
        types.add(0, 0x100);
        QueryCollector collector;
        QueryRecord record;
        record.types = &types;
        record.fragmentCollector = &collector;
        MapRoutePoiSearch search(*town.map, a, b, route, record, box);
        std::map<uint32_t, double> got;
        double previous = 0;
        // Ends early once more places have come than the oracle was asked about.
        for (MapObjectRef* ref = search.current(); ref && got.size() <= oracle.size(); ref = search.next()) {
            const int32_t k = town.placeOf(*ref);
            ASSERT_GE(k, 0);
            EXPECT_EQ(town.scene.objects[k].type, 0x100);
            EXPECT_TRUE(got.emplace(uint32_t(k), tagDistance(*ref)).second) << "place " << k << " twice";
            EXPECT_LE(previous, tagDistance(*ref)) << "nearest along the route first";
            previous = tagDistance(*ref);
        }
        uint32_t reached = 0;
        uint32_t overSideRoads = 0;
        for (const auto& [k, expected] : oracle) {
            // With no single nearest road either answer may be right, so the place is not judged.
            if (expected == -2)
                continue;
            const auto it = got.find(k);
            if (expected < 0) {
                // The message reads it->second, which is valid because gtest builds the message
                // only when the check fails, that is when the place was found.
                EXPECT_EQ(it, got.end()) << "place " << k << " is out of reach but handed out at " << it->second;
                continue;
            }
            ++reached;
            ASSERT_NE(it, got.end()) << "place " << k << " at " << expected << " m was not handed out";
            EXPECT_NEAR(it->second, expected, 1.0) << "place " << k;
            const mapwriter::TreePoint p = mapwriter::treeMapPointOf(town.scene, town.scene.objects[k]);
            // The whole route lies on one y, so the distance to the point with the same x and the
            // route's y is the distance from its line. Places beyond 101 m are counted as reached
            // over side roads.
            if (MapMetrics::distanceMetres({p.x, p.y}, {p.x, a.y}) > 101)
                ++overSideRoads;
        }
        // Both kinds of measure occur.
        EXPECT_GT(overSideRoads, 3u);
        EXPECT_GT(reached, 20u);
        // Some places must be out of reach or undecided, or the test would not show that the
        // search leaves any out.
        EXPECT_LT(reached, oracle.size());
    }
}

}  // namespace maproutepoimapstest

namespace maproutepoimapstest {

// Only the letters A to Z are changed; every other unit passes through as it is.
std::u16string lowered(const os::String& text)
{
    std::u16string out;
    for (uint32_t i = 0; i < text.length(); ++i) {
        const char16_t c = *text.charAt(i);
        out += c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
    }
    return out;
}

TEST(MapRoutePoiMapsTest, ATypedPatternKeepsMatchingNamesAndHandsTheirHintsToTheCollector)
{
    const uint32_t n = 6;
    RoadsAndPlaces plain(n, 3, 600);
    // The same places named from the scene's texts in turn.
    mapwriter::TreeMapScene named = plain.scene;
    // All places get the searched type and share four names in turn, so each name occurs many
    // times and the counts of matches matter.
    for (uint32_t k = 0; k < named.objects.size(); ++k) {
        named.objects[k].type = 0x100;
        named.objects[k].nameRef = int32_t(k % 4);
    }
    mapwriter::TreeMapLayout layout;
    // Builds from whatever named holds at the time of the call and fills layout anew, so it can be
    // called again after the index names are set.
    const auto open = [&] {
        return std::unique_ptr<Map>(MapFormatRegistry::openMap(new SectionSource(mapwriter::buildTreeMap(named, &layout)),
            MapLocation(u"\\Maps\\named.qm2", 0, nullptr), 0xFFFF, 0xFFFF));
    };
    std::unique_ptr<Map> map = open();
    // Both maps carry the same road graph, so link indices read from the unnamed map are valid for
    // the search in the named one.
    ASSERT_TRUE(map);
    // The route read from the unnamed map of the same roads.
    MapRoutePoiMaps maps(*plain.map);
    os::Vector<uint32_t> route;
    for (uint32_t j = 0; j + 1 < n; ++j)
        for (const RoadGrid::Road& road : plain.grid.roads)
            if (road.from == 2 * n + j && road.to == 2 * n + j + 1)
                route.push_back(road.forward);
    ASSERT_EQ(route.size(), n - 1);
    gfx::Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (uint32_t id : route) {
        RoadElement element;
        ASSERT_TRUE(maps.loadRoadElement(id, element, RoadElement::partLinks | RoadElement::partGeometry));
        for (const gfx::Point& p : element.points)
            gfx::Rect::extend(box, p);
    }
    RoadElement first;
    RoadElement last;
    ASSERT_TRUE(maps.loadRoadElement(route[0], first, RoadElement::partLinks | RoadElement::partGeometry));
    ASSERT_TRUE(maps.loadRoadElement(route.back(), last, RoadElement::partLinks | RoadElement::partGeometry));

    ObjectTypeSet types;
    types.add(0, 0x100);
    // The map's name index holds the names the places show.
    std::map<int32_t, std::u16string> shown;
    {
        QueryRecord record;
        record.types = &types;
        // This search stands in its own block so that it is gone before the map it works on is
        // replaced below.
        MapRoutePoiSearch search(*map, first.points[0], last.points.back(), route, record, box);
        for (MapObjectRef* ref = search.current(); ref; ref = search.next()) {
            const auto it = std::find(layout.records.begin(), layout.records.end(), ref->locator);
            ASSERT_NE(it, layout.records.end());
            shown[named.objects[size_t(it - layout.records.begin())].nameRef] = lowered(ref->info(map.get()).name);
        }
    }
    // All four names must have been seen, because the lookup by nameRef below would otherwise
    // quietly add an empty name to the index.
    ASSERT_EQ(shown.size(), 4u);
    named.indexNames.clear();
    for (const mapwriter::TreeMapPoint& o : named.objects)
        named.indexNames.push_back(shown[o.nameRef]);
    map = open();
    ASSERT_TRUE(map);
    const auto run = [&](const char16_t* typed, std::vector<std::u16string>& names, QueryCollector& collector) {
        CharPattern pattern{os::String(typed)};
        QueryRecord record;
        record.types = &types;
        record.namePattern = typed ? &pattern : nullptr;
        record.fragmentCollector = &collector;
        // The search gets the pattern, types and collector through pointers in the record, so they
        // are all kept alive until it is done.
        MapRoutePoiSearch search(*map, first.points[0], last.points.back(), route, record, box);
        // There are 600 places, so the bound of 1000 is not met by a search that hands out each
        // once; it only stops one that would not end.
        for (MapObjectRef* ref = search.current(); ref && names.size() < 1000; ref = search.next())
            names.push_back(lowered(ref->info(map.get()).name));
    };
    std::vector<std::u16string> all;
    QueryCollector untyped;
    run(nullptr, all, untyped);
    std::vector<std::u16string> matching;
    QueryCollector collector;
    run(u"br", matching, collector);

    std::multiset<std::u16string> expected;
    std::set<char16_t> next;
    // The pattern counts at the start of the name or after a space. In a name such as "old bridge"
    // it is found at 4 after the space at 3, and the next letter is the "i" at 6. A name that ends
    // with the pattern adds no next letter.
    for (const std::u16string& name : all) {
        const size_t at = name.find(u"br");
        if (at == std::u16string::npos || (at > 0 && name[at - 1] != u' '))
            continue;
        expected.insert(name);
        if (at + 2 < name.size())
            next.insert(name[at + 2]);
    }
    ASSERT_FALSE(expected.empty()) << "the fixture names some places on the route with the pattern";
    ASSERT_LT(expected.size(), all.size()) << "and some without it";
    EXPECT_EQ(std::multiset<std::u16string>(matching.begin(), matching.end()), expected);
    EXPECT_EQ(collector.fragments.size(), matching.size()) << "one matched text per place";
    for (const os::String& fragment : collector.fragments)
        EXPECT_EQ(lowered(fragment), u"br");
    // Compared as sets, since several places share a name and so lead to the same next letter.
    EXPECT_EQ(std::set<char16_t>(collector.letters.begin(), collector.letters.end()), next);
}

}  // namespace maproutepoimapstest
