#include "map/layered/LayeredMapFixture.h"

#include "LayerNetworkWriter.h"
#include "LayeredMapFile.h"
#include "map/Map.h"
#include "nav/JunctionLanes.h"
#include "nav/LaneModel.h"
#include "nav/MapJunctionSource.h"
#include "nav/NavigationSession.h"
#include "nav/RoadAheadLanes.h"
#include "gps/GpsFix.h"
#include "gps/RoadAhead.h"
#include "map/RoadElement.h"

#include <gtest/gtest.h>

#include <cmath>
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
    // first nodes); the lane answers name them driven forward.
    MapJunctionSource source() { return MapJunctionSource(*map, nullptr, MapJunctionSource::LaneKeys::directedKeys); }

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
class RoadAheadEnvironment final : public NavigationEnvironment {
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

}  // namespace mapjunctionsourcetest
