#include "map/layered/LayeredMapFixture.h"

#include "LayerNetworkWriter.h"
#include "LayeredMapFile.h"
#include "OsmScene.h"
#include "map/Map.h"
#include "nav/JunctionLanes.h"
#include "nav/LaneModel.h"
#include "nav/MapJunctionSource.h"
#include "nav/NavigationSession.h"
#include "support/NullNavigationEnvironment.h"
#include "nav/RoadAheadLanes.h"
#include "nav/SessionRoadAhead.h"
#include "gps/GpsFixProcessor.h"
#include "support/FixMapFixture.h"
#include "gps/GpsFix.h"
#include "gps/RoadAhead.h"
#include "map/RoadElement.h"
#include "map/MapFolderScan.h"
#include "map/MapFormatRegistry.h"
#include "map/atlas/AtlasFormats.h"
#include "map/atlas/MapObjectId.h"
#include "map/atlas/indexer/CreateAtlas.h"
#include "os/TempDeviceRoot.h"
#include "os/io/CachedFile.h"
#include "os/sys/Progress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace mapjunctionsourcetest {

// Metres per stored unit of a sketch (24 coordinate bits).
constexpr double metresPerUnit = 128.0 * 20037508.0 / 1073741824.0;
constexpr uint32_t centre = 5000;

uint32_t units(double metres) { return uint32_t(std::lround(metres / metresPerUnit)); }

// A sketch written as a layered map file and opened as the program opens maps; the lane
// answers come from the file's element details and junction information.
struct LaneMap {
    explicit LaneMap(const mapwriter::RoadSketch& sketch)
    {
        mapwriter::LayeredMapScene scene;
        scene.layer = mapwriter::sketchedLayerScene(sketch);
        map = layeredmaptest::openLayeredBytes(mapwriter::buildLayeredMapFile(scene).bytes);
    }
    // Elements are numbered as the sketch's roads (each listed after the roads of lower
    // first nodes), the lane answers by element id too.
    MapJunctionSource source() { return MapJunctionSource(*map, nullptr); }

    std::unique_ptr<Map> map;
};

mapwriter::SketchRoad road(uint32_t from, uint32_t to, uint32_t lanes, uint32_t lineType = 1)
{
    mapwriter::SketchRoad r;
    r.from = from, r.to = to, r.lanes = lanes, r.lineType = lineType, r.backward = false;
    return r;
}

// An approach of `lanes` lanes from the south (road 0, node 0 to node 1) and roads leaving
// node 1 towards the given bearings (clockwise from north), 200 m each, one lane unless
// given.
mapwriter::RoadSketch junction(uint32_t lanes, const std::vector<double>& bearings,
    const std::vector<uint32_t>& armLanes = {}, double approachMetres = 200)
{
    mapwriter::RoadSketch s;
    s.nodes = {{centre, centre - units(approachMetres)}, {centre, centre}};
    s.roads.push_back(road(0, 1, lanes));
    for (size_t i = 0; i < bearings.size(); ++i) {
        const double a = bearings[i] * 3.14159265358979323846 / 180.0;
        s.nodes.push_back({uint32_t(std::lround(centre + units(200) * std::sin(a))),
            uint32_t(std::lround(centre + units(200) * std::cos(a)))});
        s.roads.push_back(road(1, uint32_t(2 + i), i < armLanes.size() ? armLanes[i] : 1));
    }
    return s;
}

// The approach's lanes meet a connector of `metres` straight on (node 1 to node 2) with
// `connectorLanes` lanes, which then forks left (road 2) and right (road 3).
mapwriter::RoadSketch connectorFork(uint32_t lanes, uint32_t connectorLanes, double metres, uint32_t entryLanes,
    uint32_t connectorTargetLanes)
{
    mapwriter::RoadSketch s;
    const uint32_t fork = centre + units(metres);
    s.nodes = {{centre, centre - units(200)}, {centre, centre}, {centre, fork}, {centre - units(200), fork},
        {centre + units(200), fork}};
    s.roads = {road(0, 1, lanes), road(1, 2, connectorLanes), road(2, 3, 1), road(2, 4, 1)};
    s.laneLinks = {{0, 1, entryLanes, connectorTargetLanes}, {1, 2, 0b01, 0b1}, {1, 3, 0b10, 0b1}};
    return s;
}

std::vector<uint32_t> arrowsOf(const LaneModel& model)
{
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < model.laneCount(); ++i)
        out.push_back(model.lane(i).arrows);
    return out;
}

std::vector<uint32_t> routesOf(const LaneModel& model)
{
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < model.laneCount(); ++i)
        out.push_back(model.lane(i).route);
    return out;
}

const LaneConnectionRecord* connectionTo(const JunctionLanes& j, uint32_t target)
{
    for (const LaneConnectionRecord& c : j.connections)
        if (c.target == target)
            return &c;
    return nullptr;
}

TEST(MapJunctionSourceTest, TheMapsLaneAnswersMakeTheJunction)
{
    // Three lanes: the left one turns left, the middle two go on onto two lanes, the right
    // one turns right.
    mapwriter::RoadSketch s = junction(3, {270, 0, 90}, {1, 2, 1});
    s.laneLinks = {{0, 1, 0b001, 0}, {0, 2, 0b011, 0b11}, {0, 3, 0b100, 0}};
    LaneMap m(s);
    MapJunctionSource source = m.source();
    const JunctionLanes j = source.junctionAt(0);
    ASSERT_TRUE(j.valid);
    EXPECT_EQ(j.laneCount, 3);
    EXPECT_FALSE(j.leftHandTraffic);
    ASSERT_EQ(j.connections.size(), 3u);
    const struct {
        uint32_t target;
        float angle;
        uint8_t entry;
        uint8_t target_lanes;
    } rows[] = {{1, -90, 0b001, 0b1}, {2, 0, 0b011, 0b11}, {3, 90, 0b100, 0b1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.target);
        const LaneConnectionRecord* c = connectionTo(j, row.target);
        ASSERT_NE(c, nullptr);
        EXPECT_NEAR(c->angle, row.angle, 2.0f);
        EXPECT_EQ(c->entryLanes, row.entry);
        // The lanes reached are every lane of the target.
        EXPECT_EQ(c->targetLanes, row.target_lanes);
        EXPECT_NEAR(double(c->length), 200.0, 3.0);
    }

    LaneModel model;
    LaneFollower follower(source, model);
    std::vector<uint32_t> connectors;
    ASSERT_TRUE(follower.computeLanes(0, {0, 3}, {0}, true, connectors));
    EXPECT_EQ(arrowsOf(model), (std::vector<uint32_t>{32 | 8, 8, 2}));
    EXPECT_EQ(routesOf(model), (std::vector<uint32_t>{0, 0, 2}));
    // Without a route every lane says so and none is the route's.
    ASSERT_TRUE(follower.computeLanes(0, {}, {0}, false, connectors));
    EXPECT_EQ(routesOf(model), (std::vector<uint32_t>{128, 128, 128}));
}

TEST(MapJunctionSourceTest, RoadsWithoutLaneDataMakeNoJunction)
{
    // Lanes on the approach but no lane links and two roads on: nothing says which lane
    // goes where.
    mapwriter::RoadSketch twoWays = junction(2, {0, 90});
    twoWays.laneLinks = {{1, 1, 0, 0}};
    LaneMap a(twoWays);
    EXPECT_FALSE(a.source().junctionAt(0).valid);
    // No lanes on the approach at all.
    mapwriter::RoadSketch bare = junction(0, {0, 90});
    bare.laneLinks = {{0, 1, 1, 1}};
    LaneMap b(bare);
    EXPECT_FALSE(b.source().junctionAt(0).valid);
    // One road on with lanes of its own: all lanes lead onto all of its lanes.
    mapwriter::RoadSketch single = junction(2, {0}, {3});
    single.laneLinks = {{1, 1, 0, 0}};
    LaneMap c(single);
    const JunctionLanes j = c.source().junctionAt(0);
    ASSERT_TRUE(j.valid);
    ASSERT_EQ(j.connections.size(), 1u);
    EXPECT_EQ(j.connections[0].entryLanes, 0b11);
    EXPECT_EQ(j.connections[0].targetLanes, 0b111);
}

TEST(MapJunctionSourceTest, StraightLanesWithTheOuterRightTurnAreNotShownOnAStraightRoute)
{
    mapwriter::RoadSketch s = junction(3, {0, 90}, {3, 1});
    s.laneLinks = {{0, 1, 0b111, 0b111}, {0, 2, 0b100, 0}};
    LaneMap m(s);
    MapJunctionSource source = m.source();
    LaneModel model;
    LaneFollower follower(source, model);
    std::vector<uint32_t> connectors;
    EXPECT_FALSE(follower.computeLanes(0, {0, 1}, {0}, true, connectors));
    EXPECT_EQ(model.laneCount(), 0u);
    // The route turning right makes the set worth showing.
    ASSERT_TRUE(follower.computeLanes(0, {0, 2}, {0}, true, connectors));
    EXPECT_EQ(arrowsOf(model), (std::vector<uint32_t>{8, 8, 8 | 2}));
}

TEST(MapJunctionSourceTest, LanesAreFollowedOverShortConnectorsOnly)
{
    // Two lanes onto a two-lane connector that forks: left lane left, right lane right.
    const struct {
        double metres;
        bool shown;
        std::vector<uint32_t> arrows;
        std::vector<uint32_t> connectors;
    } rows[] = {
        {30, true, {32, 2}, {1}},
        // Beyond 50 m the lanes end at the connector, straight on: nothing to show.
        {60, false, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.metres);
        LaneMap m(connectorFork(2, 2, row.metres, 0b11, 0b11));
        MapJunctionSource source = m.source();
        const JunctionLanes j = source.junctionAt(0);
        ASSERT_EQ(j.connections.size(), 1u);
        EXPECT_NEAR(double(j.connections[0].length), row.metres, 3.0);
        LaneModel model;
        LaneFollower follower(source, model);
        std::vector<uint32_t> connectors;
        EXPECT_EQ(follower.computeLanes(0, {0, 1, 3}, {0}, true, connectors), row.shown);
        EXPECT_EQ(arrowsOf(model), row.arrows);
        EXPECT_EQ(connectors, row.connectors);
    }
}

TEST(MapJunctionSourceTest, ThreeLanesOntoTwoSpreadByTheirRatio)
{
    // Three lanes onto a two-lane connector of 30 m: the middle lane reaches both of its
    // lanes and so both roads of the fork.
    LaneMap m(connectorFork(3, 2, 30, 0b111, 0b11));
    MapJunctionSource source = m.source();
    LaneModel model;
    LaneFollower follower(source, model);
    std::vector<uint32_t> connectors;
    ASSERT_TRUE(follower.computeLanes(0, {0, 1, 2}, {0}, true, connectors));
    EXPECT_EQ(arrowsOf(model), (std::vector<uint32_t>{32, 32 | 2, 2}));
    EXPECT_EQ(routesOf(model), (std::vector<uint32_t>{32, 32, 0}));
}

// The match of a car on road element `element` at `fraction` of its one segment.
RoadLockMatch matchOn(Map& map, uint32_t element, double fraction)
{
    RoadElement e;
    EXPECT_TRUE(map.loadRoadElement(element, e, RoadElement::partLinks | RoadElement::partGeometry));
    RoadLockMatch m;
    m.elementId = element;
    for (const gfx::Point& p : e.points)
        m.points.push_back({p.x, p.y, 0});
    m.segmentStart = e.points[0];
    m.segmentEnd = e.points[1];
    m.projected = {int32_t(std::lround(e.points[0].x + (e.points[1].x - e.points[0].x) * fraction)),
        int32_t(std::lround(e.points[0].y + (e.points[1].y - e.points[0].y) * fraction))};
    return m;
}

TEST(RoadAheadLanesTest, TheLanesAheadWithinTheLookAheadAndTheDistanceToThem)
{
    // An 800 m approach with three lanes onto a junction: left, straight, right.
    mapwriter::RoadSketch s = junction(3, {270, 0, 90}, {1, 2, 1}, 800);
    s.laneLinks = {{0, 1, 0b001, 0}, {0, 2, 0b011, 0b11}, {0, 3, 0b100, 0}};
    LaneMap m(s);
    MapJunctionSource source = m.source();
    LaneModel model;
    RoadAheadLanes lanes(model);
    const RoadAheadRoute noRoute;

    // 800 m away, beyond the 500 m look-ahead at a standstill: nothing yet.
    const RoadLockMatch far = matchOn(*m.map, 0, 0.0);
    lanes.update(source, &far, true, noRoute, 0, 2);
    EXPECT_EQ(model.laneCount(), 0u);
    EXPECT_TRUE(lanes.visitedElements().empty());
    // At 50 km/h the look-ahead is still 500 m; at 100 km/h (833 m) the junction is in it.
    lanes.update(source, &far, true, noRoute, 50, 2);
    EXPECT_EQ(model.laneCount(), 0u);
    lanes.update(source, &far, true, noRoute, 100, 2);
    ASSERT_EQ(model.laneCount(), 3u);
    EXPECT_NEAR(model.totalDistance(), 800, 4);
    EXPECT_EQ(routesOf(model), (std::vector<uint32_t>{128, 128, 128}));

    // Closer on the same element only the distance moves; the approach stays.
    const RoadLockMatch near = matchOn(*m.map, 0, 0.75);
    lanes.update(source, &near, true, noRoute, 0, 2);
    EXPECT_NEAR(model.totalDistance(), 800, 4);
    EXPECT_NEAR(model.distance(), 200, 4);
    EXPECT_EQ(arrowsOf(model), (std::vector<uint32_t>{32 | 8, 8, 2}));

    // The panel switched off, or no match: no lanes, and the next match walks afresh.
    lanes.update(source, &near, false, noRoute, 0, 2);
    EXPECT_EQ(model.laneCount(), 0u);
    EXPECT_TRUE(lanes.visitedElements().empty());
    lanes.update(source, &near, true, noRoute, 0, 2);
    EXPECT_EQ(model.laneCount(), 3u);
    EXPECT_NEAR(model.totalDistance(), 200, 4);
    lanes.update(source, nullptr, true, noRoute, 0, 2);
    EXPECT_EQ(model.laneCount(), 0u);
}

TEST(RoadAheadLanesTest, OnARouteTheLookAheadEndsAtTheNextRoutePointAndMarksTheRoutesLane)
{
    mapwriter::RoadSketch s = junction(3, {270, 0, 90}, {1, 2, 1}, 400);
    s.laneLinks = {{0, 1, 0b001, 0}, {0, 2, 0b011, 0b11}, {0, 3, 0b100, 0}};
    LaneMap m(s);
    MapJunctionSource source = m.source();
    LaneModel model;
    RoadAheadLanes lanes(model);
    RoadAheadRoute route;
    route.active = true;
    route.elements = {0, 3};
    const RoadLockMatch start = matchOn(*m.map, 0, 0.0);
    // A via point 300 m on: the junction 400 m away lies beyond it.
    route.distanceToNextPoint = 300;
    lanes.update(source, &start, true, route, 0, 2);
    EXPECT_EQ(model.laneCount(), 0u);
    route.distanceToNextPoint = 450;
    lanes.update(source, &start, true, route, 0, 2);
    ASSERT_EQ(model.laneCount(), 3u);
    EXPECT_EQ(routesOf(model), (std::vector<uint32_t>{0, 0, 2}));
    // Without a next route point: RoutingAMN 0 looks 200 m further, 4 200 m less; at
    // 120 km/h 30 s of driving are more than 500 m.
    route.distanceToNextPoint = 0;
    EXPECT_FLOAT_EQ(RoadAheadLanes::lookAhead(0, 0, route), 700);
    EXPECT_FLOAT_EQ(RoadAheadLanes::lookAhead(0, 4, route), 300);
    EXPECT_FLOAT_EQ(RoadAheadLanes::lookAhead(120, 2, route), 1000);
}

// The session's surroundings for the road ahead: a road match, the lanes setting and the
// open map's junctions.
class RoadAheadEnvironment final : public NullNavigationEnvironment {
public:
    bool carPosition(route::RoadPosition&) override { return false; }
    gfx::Point viewCentre() override { return {0, 0}; }
    bool gpsRunning() override { return gps; }
    void requestRedraw() override {}
    bool trustedRoadMatch(RoadLockMatch& m) override
    {
        if (!hasMatch)
            return false;
        m = match;
        return true;
    }
    bool lanesShown() override { return shown; }
    JunctionSource* laneJunctions() override { return junctions; }

    bool gps = true;
    bool hasMatch = true;
    RoadLockMatch match;
    bool shown = true;
    JunctionSource* junctions = nullptr;
};

TEST(RoadAheadLanesTest, TheSessionKeepsTheLanesAheadOfItsRoadMatch)
{
    mapwriter::RoadSketch s = junction(3, {270, 0, 90}, {1, 2, 1}, 400);
    s.laneLinks = {{0, 1, 0b001, 0}, {0, 2, 0b011, 0b11}, {0, 3, 0b100, 0}};
    LaneMap m(s);
    MapJunctionSource source = m.source();
    RoadAheadEnvironment environment;
    environment.junctions = &source;
    environment.match = matchOn(*m.map, 0, 0.5);
    NavigationSession session(environment);
    GpsFix fix;
    session.positionChanged(fix);
    ASSERT_EQ(session.laneGuidance().laneCount(), 3u);
    EXPECT_NEAR(session.laneGuidance().distance(), 200, 4);
    EXPECT_EQ(arrowsOf(session.laneGuidance()), (std::vector<uint32_t>{32 | 8, 8, 2}));

    // Each of these empties the lanes: the setting off, no match, no map, the GPS stopping.
    const struct {
        const char* what;
        void (*change)(RoadAheadEnvironment&);
    } rows[] = {
        {"lanes not shown", [](RoadAheadEnvironment& e) { e.shown = false; }},
        {"no road match", [](RoadAheadEnvironment& e) { e.hasMatch = false; }},
        {"no map", [](RoadAheadEnvironment& e) { e.junctions = nullptr; }},
        {"GPS stopped", [](RoadAheadEnvironment& e) { e.gps = false; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RoadAheadEnvironment changed = environment;
        NavigationSession other(changed);
        changed.gps = true;
        other.positionChanged(fix);
        ASSERT_EQ(other.laneGuidance().laneCount(), 3u);
        row.change(changed);
        other.positionChanged(fix);
        EXPECT_EQ(other.laneGuidance().laneCount(), 0u);
        EXPECT_TRUE(other.roadAhead().visitedElements().empty());
    }
}

// The session's surroundings as the application makes them: the road match comes from the
// session's road ahead over the real fix processor.
class MatchedEnvironment final : public NullNavigationEnvironment {
public:
    bool carPosition(route::RoadPosition&) override { return false; }
    gfx::Point viewCentre() override { return {0, 0}; }
    bool gpsRunning() override { return true; }
    void requestRedraw() override {}
    bool trustedRoadMatch(RoadLockMatch& m) override { return roads && roads->currentRoadMatch(m); }
    bool lanesShown() override { return true; }
    JunctionSource* laneJunctions() override { return junctions; }

    SessionRoadAhead* roads = nullptr;
    JunctionSource* junctions = nullptr;
};

// The end-to-end twin of the session case above: fixes along the approach of a layered map
// are matched to it by the fix processor, the road ahead continues straight on, and the
// session shows the junction's lanes. The approach one-way (no opposite element, once read
// as "no element" and thrown out of the fix processor) and two-way.
TEST(RoadAheadLanesTest, FixesAlongALayeredMapsApproachShowItsLanes)
{
    for (const bool twoWay : {false, true}) {
        SCOPED_TRACE(twoWay ? "two-way approach" : "one-way approach");
        mapwriter::RoadSketch s = junction(3, {270, 0, 90}, {1, 2, 1}, 400);
        s.roads[0].backward = twoWay;
        s.laneLinks = {{0, 1, 0b001, 0}, {0, 2, 0b011, 0b11}, {0, 3, 0b100, 0}};
        LaneMap m(s);
        Map* open = m.map.get();
        MapJunctionSource source = m.source();
        GpsFixProcessor matcher([&] { return open; }, [] { return GpsFixProcessor::Options(); });
        MatchedEnvironment environment;
        environment.junctions = &source;
        NavigationSession session(environment);
        SessionRoadAhead roads(session, matcher, [&] { return open; });
        environment.roads = &roads;

        RoadElement approach;
        ASSERT_TRUE(open->loadRoadElement(0, approach, RoadElement::partLinks | RoadElement::partGeometry));
        ASSERT_EQ(approach.points.size(), 2u);
        const gfx::Point a = approach.points[0], b = approach.points[1];
        // Ten fixes a second apart at 36 km/h, up to three quarters of the way (100 m to go).
        for (int32_t second = 0; second < 10; ++second) {
            const double part = 0.75 * (second + 1) / 10;
            const gfx::Point at{int32_t(std::lround(a.x + (b.x - a.x) * part)),
                int32_t(std::lround(a.y + (b.y - a.y) * part))};
            const GpsFix fix = fixmap::fixAt(at, second, 36.0f, 0.0f);
            ASSERT_NO_THROW(matcher.positionChanged(fix));
            session.positionChanged(fix);
        }
        ASSERT_NE(matcher.current(), nullptr) << "the fixes were matched to the layered map's road";
        EXPECT_EQ(matcher.current()->element.elementId, 0u);
        RoadLockMatch match;
        ASSERT_TRUE(roads.currentRoadMatch(match));
        EXPECT_EQ(match.elementId, 0u);
        // Straight on is the road north, element 2, starting where the approach ends.
        uint32_t next = 0;
        os::Vector<gfx::MapPoint> points;
        ASSERT_TRUE(roads.nextRoadElement(0, next, points));
        EXPECT_EQ(next, 2u);
        ASSERT_GE(points.size(), 2u);
        EXPECT_EQ(points[0].point(), b);
        EXPECT_GT(points[points.size() - 1].y, b.y);
        ASSERT_EQ(session.laneGuidance().laneCount(), 3u);
        EXPECT_NEAR(session.laneGuidance().distance(), 100, 4);
        EXPECT_EQ(arrowsOf(session.laneGuidance()), (std::vector<uint32_t>{32 | 8, 8, 2}));
    }
}

// 400 m of approach from the south, then roads west, north (two lanes) and east.
const char* const laneStreetsOsm = R"(<?xml version="1.0"?>
<osm version="0.6">
  <node id="1" lat="52.49640" lon="13.40000"/>
  <node id="2" lat="52.50000" lon="13.40000"/>
  <node id="3" lat="52.50000" lon="13.39705"/>
  <node id="4" lat="52.50180" lon="13.40000"/>
  <node id="5" lat="52.50000" lon="13.40295"/>
  <way id="10"><nd ref="1"/><nd ref="2"/>
    <tag k="highway" v="primary"/><tag k="oneway" v="yes"/><tag k="name" v="Approach"/>
    <tag k="lanes" v="3"/><tag k="turn:lanes" v="left;through|through|right"/></way>
  <way id="11"><nd ref="2"/><nd ref="3"/><tag k="highway" v="residential"/><tag k="oneway" v="yes"/></way>
  <way id="12"><nd ref="2"/><nd ref="4"/>
    <tag k="highway" v="primary"/><tag k="oneway" v="yes"/><tag k="lanes" v="2"/></way>
  <way id="13"><nd ref="2"/><nd ref="5"/><tag k="highway" v="residential"/><tag k="oneway" v="yes"/></way>
</osm>
)";

// The same junction drawn in OSM with lane tags: the approach's "turn:lanes" lead its
// lanes onto the roads by their turn, and fixes along it show the same three lanes.
TEST(RoadAheadLanesTest, OsmLaneTagsOfALayeredMapReachTheLanesShown)
{
    const mapwriter::RoadSketch s = mapwriter::osmLaneSketch(laneStreetsOsm);
    ASSERT_EQ(s.roads.size(), 4u);
    EXPECT_EQ(s.roads[0].lanes, 3u);
    EXPECT_EQ(s.roads[2].lanes, 2u);
    struct Link {
        uint32_t from, to, entry, target;
        bool operator==(const Link&) const = default;
    };
    std::vector<Link> links;
    for (const mapwriter::SketchLaneLink& l : s.laneLinks)
        links.push_back({l.from, l.to, l.entryLanes, l.targetLanes});
    EXPECT_EQ(links, (std::vector<Link>{{0, 1, 0b001, 0}, {0, 2, 0b011, 0b11}, {0, 3, 0b100, 0}}));

    LaneMap m(s);
    Map* open = m.map.get();
    MapJunctionSource source = m.source();
    GpsFixProcessor matcher([&] { return open; }, [] { return GpsFixProcessor::Options(); });
    MatchedEnvironment environment;
    environment.junctions = &source;
    NavigationSession session(environment);
    SessionRoadAhead roads(session, matcher, [&] { return open; });
    environment.roads = &roads;
    RoadElement approach;
    ASSERT_TRUE(open->loadRoadElement(0, approach, RoadElement::partGeometry));
    ASSERT_EQ(approach.points.size(), 2u);
    const gfx::Point a = approach.points[0], b = approach.points[1];
    for (int32_t second = 0; second < 10; ++second) {
        const double part = 0.75 * (second + 1) / 10;
        const GpsFix fix = fixmap::fixAt({int32_t(std::lround(a.x + (b.x - a.x) * part)),
                                             int32_t(std::lround(a.y + (b.y - a.y) * part))},
            second, 36.0f, 0.0f);
        matcher.positionChanged(fix);
        session.positionChanged(fix);
    }
    ASSERT_EQ(session.laneGuidance().laneCount(), 3u);
    EXPECT_NEAR(session.laneGuidance().distance(), 100, 5);
    EXPECT_EQ(arrowsOf(session.laneGuidance()), (std::vector<uint32_t>{32 | 8, 8, 2}));
}

// The same OSM file as the program meets it: written as a lane street map into a map
// folder, indexed by the atlas build and driven through the atlas, whose element ids carry
// the component map's index. The lane answers reach the layered map through the atlas.
TEST(RoadAheadLanesTest, ALaneStreetMapThroughTheProgramsAtlasShowsItsLanes)
{
    TempDeviceRoot root;
    std::filesystem::create_directories(root.native("lanes"));
    {
        const std::vector<uint8_t> bytes
            = mapwriter::buildLayeredMapFile(mapwriter::osmLaneMapScene(laneStreetsOsm)).bytes;
        std::ofstream out(root.native("lanes/Lanes.qm2"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
    const os::Path folder(os::String(u"\\lanes"));
    MapFolderScan scan(folder);
    os::Progress progress(os::String(), os::String(), 0, 100, nullptr);
    ASSERT_EQ(createAtlas(scan, progress, nullptr, false), 1);
    const os::String index(u"\\lanes\\Index.059.qti");
    std::unique_ptr<Map> atlas(
        MapFormatRegistry::openMap(new os::CachedFile(index), MapLocation(index, 0, nullptr), 0xFFFF, 1033));
    ASSERT_TRUE(atlas);
    Map* open = atlas.get();
    MapJunctionSource source(*open, nullptr);
    GpsFixProcessor matcher([&] { return open; }, [] { return GpsFixProcessor::Options(); });
    MatchedEnvironment environment;
    environment.junctions = &source;
    NavigationSession session(environment);
    SessionRoadAhead roads(session, matcher, [&] { return open; });
    environment.roads = &roads;

    const uint32_t approachId = MapObjectId::make(0, 0);
    RoadElement approach;
    ASSERT_TRUE(open->loadRoadElement(approachId, approach, RoadElement::partGeometry));
    ASSERT_EQ(approach.points.size(), 2u);
    const gfx::Point a = approach.points[0], b = approach.points[1];
    for (int32_t second = 0; second < 10; ++second) {
        const double part = 0.75 * (second + 1) / 10;
        const GpsFix fix = fixmap::fixAt({int32_t(std::lround(a.x + (b.x - a.x) * part)),
                                             int32_t(std::lround(a.y + (b.y - a.y) * part))},
            second, 36.0f, 0.0f);
        matcher.positionChanged(fix);
        session.positionChanged(fix);
    }
    ASSERT_NE(matcher.current(), nullptr) << "the fixes were matched through the atlas";
    EXPECT_EQ(matcher.current()->element.elementId, approachId);
    ASSERT_EQ(session.laneGuidance().laneCount(), 3u);
    EXPECT_NEAR(session.laneGuidance().distance(), 100, 5);
    EXPECT_EQ(arrowsOf(session.laneGuidance()), (std::vector<uint32_t>{32 | 8, 8, 2}));
}

}  // namespace mapjunctionsourcetest
