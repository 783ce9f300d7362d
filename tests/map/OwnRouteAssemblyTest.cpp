#include "OwnMapFixture.h"
#include "RoadNetwork.h"

#include "map/MapMetrics.h"
#include "map/RoadGraphTypes.h"
#include "map/layered/OwnRoadRoute.h"
#include "map/own/OwnRouteBuilder.h"
#include "map/own/RoutePart.h"
#include "map/route/RoadPosition.h"
#include "map/route/RouteLeg.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace maptest;

namespace {

// Records the builder calls in the order made.
class RecordingRoutePart : public RoutePart {
public:
    struct Item {
        std::string entry;
        RouteItemRoad road;
        uint32_t kind = 0;
        uint32_t rank = 0;
        int32_t angle = 0;
        uint32_t exitNumber = 0;
        bool major = false;
        size_t branches = 0;
    };
    std::vector<Item> items;
    uint32_t finishPoint = 0xFFFFFFFF;

    bool addPointItem(const RouteItemRoad& road, bool major, bool) override
    {
        return push({"point", road, 0, 0, 0, 0, major, 0});
    }
    bool addRoundaboutPoint(const RouteItemRoad& road) override { return push({"roundabout", road}); }
    bool addRoundaboutExit(const RouteItemRoad& road) override { return push({"exit", road}); }
    bool addRoundaboutEntry(const RouteItemRoad& road, int32_t angle, uint32_t exitNumber,
        const BranchAngleList& exits) override
    {
        lastExits = exits;
        return push({"entry", road, 0, 0, angle, exitNumber, false, exits.size()});
    }
    bool addTurnItem(const RouteItemRoad& road, uint32_t kind, uint32_t rank, int32_t angle, bool major, bool,
        const BranchAngleList& branches) override
    {
        lastBranches = branches;
        return push({"turn", road, kind, rank, angle, 0, major, branches.size()});
    }
    bool addJunctionItem(const RouteItemRoad& road, int32_t angle, bool major, bool,
        const BranchAngleList& branches) override
    {
        lastBranches = branches;
        return push({"junction", road, 0, 0, angle, 0, major, branches.size()});
    }
    uint32_t itemCount() const override { return uint32_t(items.size()); }
    bool latestItemOfKind(uint32_t kind, int32_t& x, int32_t& y) const override
    {
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            if (kind == roundaboutExitKind && it->entry == "exit") {
                x = it->road.x;
                y = it->road.y;
                return true;
            }
        return false;
    }
    void setFinishPoint(uint32_t index) override { finishPoint = index; }
    void finish() override { finished = true; }
    bool finished = false;
    BranchAngleList lastExits;
    BranchAngleList lastBranches;

private:
    bool push(const Item& item)
    {
        items.push_back(item);
        return true;
    }
};

mapwriter::OwnMapScene networkScene()
{
    mapwriter::OwnMapScene s = fullScene();
    s.baseX = 1000;
    s.baseY = 2000;
    s.precision = 24;
    s.primary.graphFlags = 0;
    s.primary.attributes = {0x1B};
    s.primary.turnSets.clear();
    s.tables = {};
    return s;
}

constexpr uint32_t graphSections = 0x7F;

struct Network {
    mapwriter::RoadNetworkScene roads;
    std::unique_ptr<Map> map;
    Qm2Map& own() { return *maptest::own(map); }
    // Writes the roads into a map and opens it; extra attribute values join the dictionary.
    void open(const std::vector<uint32_t>& extraAttributes = {})
    {
        mapwriter::OwnMapScene scene = networkScene();
        for (uint32_t a : extraAttributes)
            scene.primary.attributes.push_back(a);
        mapwriter::addRoadNetwork(scene, roads);
        map = openBytes(mapwriter::buildOwnMap(scene), graphSections);
    }
};

// A crossing at J of a road from the south (S) with roads to the north (N), east (E) and
// west (W), 100 units each way.
Network crossing()
{
    Network n;
    n.roads.nodes = {{500, 400}, {500, 500}, {500, 600}, {600, 500}, {400, 500}};
    enum { S, J, N, E, W };
    n.roads.roads = {{S, J, false, 3, 0}, {J, N, false, 3, 0}, {J, E, false, 3, 1}, {J, W, false, 3, 2}};
    n.open();
    return n;
}

// A one-way roundabout R0 -> R1 -> R2 -> R3 -> R0 with a two-way road out of every node.
Network roundabout()
{
    Network n;
    n.roads.nodes = {{500, 400}, {600, 500}, {500, 600}, {400, 500}, {500, 200}, {800, 500}, {500, 800},
        {200, 500}};
    for (uint32_t i = 0; i < 4; ++i)
        n.roads.roads.push_back({i, (i + 1) % 4, true, 12, 3});
    for (uint32_t i = 0; i < 4; ++i)
        n.roads.roads.push_back({i, 4 + i, false, 3, int32_t(i % 3)});
    n.open();
    return n;
}

}

TEST(OwnRouteAssemblyTest, ATurnAtACrossingIsClassifiedBySide)
{
    Network n = crossing();
    ASSERT_TRUE(n.map);
    const auto& r = n.roads.roads;
    TrafficOptions options;
    struct Case {
        uint32_t out;
        uint32_t kind;
    } cases[] = {
        {r[1].forward, 2},
        {r[2].forward, 1},
        {r[3].forward, 0},
    };
    for (const Case& c : cases) {
        RecordingRoutePart part;
        ASSERT_TRUE(n.own().junctionManoeuvre(r[0].forward, c.out, part, options));
        ASSERT_EQ(part.items.size(), 1u);
        const RecordingRoutePart::Item& item = part.items[0];
        EXPECT_EQ(item.entry, "turn") << c.out;
        EXPECT_EQ(item.kind, c.kind) << c.out;
        EXPECT_EQ(item.rank, 0u) << c.out;
        EXPECT_EQ(item.road.link, c.out);
        EXPECT_EQ(item.road.speedClass, 3u);
        EXPECT_EQ(item.road.roadClass, 3u);
        // The other two roads are in the branch angle list.
        EXPECT_EQ(item.branches, 2u);
        gfx::Point junction;
        n.map->roadNodePoint(1, junction);
        EXPECT_EQ(item.road.x, junction.x);
        EXPECT_EQ(item.road.y, junction.y);
    }
    // Turning right is a turn of about +90 degrees, left of about -90.
    RecordingRoutePart right;
    ASSERT_TRUE(n.own().junctionManoeuvre(r[0].forward, r[2].forward, right, options));
    EXPECT_NEAR(right.items[0].angle, 90, 1);
    RecordingRoutePart left;
    ASSERT_TRUE(n.own().junctionManoeuvre(r[0].forward, r[3].forward, left, options));
    EXPECT_NEAR(left.items[0].angle, -90, 1);
    // Without either road there is nothing to do.
    RecordingRoutePart none;
    EXPECT_TRUE(n.own().junctionManoeuvre(0xFFFFFFFF, 0xFFFFFFFF, none, options));
    EXPECT_TRUE(none.items.empty());
}

TEST(OwnRouteAssemblyTest, TheRoundaboutEntryGetsTheNumberOfItsExit)
{
    Network n = roundabout();
    ASSERT_TRUE(n.map);
    const auto& r = n.roads.roads;
    TrafficOptions options;
    RecordingRoutePart part;
    n.map->resetRouteOptions();
    // Backwards from the finish: out at R3, through R2 and R1, in at R0 from its own road.
    ASSERT_TRUE(n.own().junctionManoeuvre(r[2].forward, r[7].forward, part, options));
    EXPECT_EQ(n.own().roundaboutExitCounter(), 1u);
    ASSERT_TRUE(n.own().junctionManoeuvre(r[1].forward, r[2].forward, part, options));
    ASSERT_TRUE(n.own().junctionManoeuvre(r[0].forward, r[1].forward, part, options));
    ASSERT_TRUE(n.own().junctionManoeuvre(r[4].backward, r[0].forward, part, options));
    ASSERT_EQ(part.items.size(), 4u);
    EXPECT_EQ(part.items[0].entry, "exit");
    EXPECT_EQ(part.items[1].entry, "roundabout");
    EXPECT_EQ(part.items[2].entry, "roundabout");
    EXPECT_EQ(part.items[3].entry, "entry");
    EXPECT_EQ(part.items[3].exitNumber, 3u);
    EXPECT_EQ(n.own().roundaboutExitCounter(), 0u);
    // Entered northwards and left westwards: -90 degrees; the other exits in the order met,
    // the one back along the entry road at 180.
    EXPECT_EQ(part.items[3].angle, -90);
    ASSERT_EQ(part.lastExits.size(), 3u);
    const int32_t angles[] = {180, 90, 0};
    const uint32_t links[] = {r[4].forward, r[5].forward, r[6].forward};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(part.lastExits[i].angle, angles[i]) << i;
        EXPECT_EQ(part.lastExits[i].link, links[i]) << i;
    }
}

TEST(OwnRouteAssemblyTest, RoadElementsGoFromTheirTargetBackToTheirSource)
{
    Network n = crossing();
    ASSERT_TRUE(n.map);
    const auto& r = n.roads.roads;
    gfx::Point s;
    gfx::Point j;
    n.map->roadNodePoint(0, s);
    n.map->roadNodePoint(1, j);
    struct Case {
        bool keepFinish, keepStart;
        std::vector<gfx::Point> points;
    } cases[] = {
        {true, true, {j, s}},
        {false, true, {s}},
        {true, false, {j}},
        {false, false, {}},
    };
    for (const Case& c : cases) {
        RecordingRoutePart part;
        ASSERT_TRUE(n.own().appendRoadElement(r[0].forward, part, c.keepFinish, c.keepStart));
        std::vector<gfx::Point> got;
        for (const auto& item : part.items) {
            got.push_back({item.road.x, item.road.y});
            EXPECT_EQ(item.entry, "point");
            EXPECT_EQ(std::u16string(item.road.name.c_str()), u"Main Street");
            EXPECT_EQ(item.road.link, r[0].forward);
        }
        EXPECT_EQ(got, c.points) << c.keepFinish << c.keepStart;
    }
    RecordingRoutePart part;
    EXPECT_FALSE(n.own().appendRoadElement(0xFFFFFF, part, true, true));
    // Partial links hand over their own points, last first, without repeats.
    os::Vector<PartialLinkPoint> points;
    const uint32_t geometry = [&] {
        RoadLink link;
        n.own().readLinkByIndex(r[0].forward, &link, nullptr);
        return link.geometry;
    }();
    for (int32_t k : {10, 20, 20, 30})
        points.push_back(PartialLinkPoint{k, k + 1, 0, geometry, r[0].forward});
    RecordingRoutePart partial;
    ASSERT_TRUE(n.own().appendPartialLink(points, r[0].forward, partial, 77));
    ASSERT_EQ(partial.items.size(), 3u);
    EXPECT_EQ(partial.items[0].road.x, 30);
    EXPECT_EQ(partial.items[1].road.x, 20);
    EXPECT_EQ(partial.items[2].road.x, 10);
    EXPECT_EQ(partial.items[0].road.speedClass, 5u);
    EXPECT_EQ(partial.items[0].road.cost, 77u);
}

namespace {

class RecordingFactory : public RoutePartFactory {
public:
    RoutePart* createRoutePart() override { return new RecordingRoutePart; }
};

}

TEST(OwnRouteAssemblyTest, TheBuilderWalksThePathBackFromTheFinish)
{
    Network n = crossing();
    ASSERT_TRUE(n.map);
    const auto& r = n.roads.roads;
    RecordingFactory factory;
    TrafficOptions options;
    // S -> J -> E, the finish first in the entries' parent chain.
    RouteSearchResult search;
    search.nodeCount = 5;
    search.entries = {{0, 0xFFFFFFFF, 0, 0xFFFFFFFF}, {1, r[0].forward, 100, 0}, {3, r[2].forward, 205, 1},
        {2, r[1].forward, 303, 1}};
    search.candidates = {3, 2};
    uint32_t status = 0;
    std::unique_ptr<RoutePart> built(OwnRouteBuilder(n.own(), options, search).build(factory, status));
    ASSERT_TRUE(built);
    EXPECT_EQ(status, 0u);
    auto& part = static_cast<RecordingRoutePart&>(*built);
    EXPECT_TRUE(part.finished);
    EXPECT_EQ(part.finishPoint, 0u);
    std::vector<std::string> entries;
    for (const auto& item : part.items)
        entries.push_back(item.entry);
    EXPECT_EQ(entries, (std::vector<std::string>{"point", "turn", "point", "point"}));
    EXPECT_EQ(part.items[0].road.link, r[2].forward);
    EXPECT_EQ(part.items[1].kind, 1u);

    struct Case {
        const char* what;
        std::vector<RouteSearchResult::Entry> entries;
        std::vector<uint32_t> candidates;
        uint32_t status;
    } failures[] = {
        {"no candidate", search.entries, {}, OwnRouteBuilder::noPath},
        {"a path of one node", search.entries, {0}, 0},
        {"a link that cannot be read", {{0, 0xFFFFFFFF, 0, 0xFFFFFFFF}, {1, 0xFFFFF0, 1, 0}, {3, r[2].forward, 2, 1}},
            {2}, OwnRouteBuilder::elementNotAppended},
        {"a parent chain that loops", {{1, r[0].forward, 0, 1}, {3, r[2].forward, 2, 0}}, {1},
            OwnRouteBuilder::noPath},
    };
    for (const Case& c : failures) {
        RouteSearchResult bad = search;
        bad.entries = c.entries;
        bad.candidates = c.candidates;
        uint32_t got = 0;
        std::unique_ptr<RoutePart> none(OwnRouteBuilder(n.own(), options, bad).build(factory, got));
        EXPECT_FALSE(none) << c.what;
        EXPECT_EQ(got, c.status) << c.what;
    }
    // A finish on a virtual node takes its partial link from the finish route point.
    LocatedPoint finish;
    PartialLink partial;
    partial.link.source = 3;
    partial.link.index = r[2].forward;
    RoadLink link;
    ASSERT_TRUE(n.own().readLinkByIndex(r[2].forward, &link, nullptr));
    partial.points.push_back(PartialLinkPoint{5, 6, 0, link.geometry, r[2].forward});
    partial.points.push_back(PartialLinkPoint{7, 8, 0, link.geometry, r[2].forward});
    LocatedPoint other;
    search.finishes = {&other, &finish};
    finish.links.push_back(partial);
    search.entries.push_back({9, 0xFFFFFFFE, 400, 2});
    search.candidates = {4};
    std::unique_ptr<RoutePart> withFinish(OwnRouteBuilder(n.own(), options, search).build(factory, status));
    ASSERT_TRUE(withFinish);
    auto& finished = static_cast<RecordingRoutePart&>(*withFinish);
    EXPECT_EQ(finished.finishPoint, 1u);
    ASSERT_GE(finished.items.size(), 2u);
    EXPECT_EQ(finished.items[0].road.x, 7);
    EXPECT_EQ(finished.items[1].road.x, 5);
}

TEST(OwnRouteAssemblyTest, RoadsThatOnlyArriveStillMakeAJunction)
{
    // The route starts at J northwards; a one-way road from E arrives at J, or none does.
    TrafficOptions options;
    for (bool arriving : {true, false}) {
        Network n;
        n.roads.nodes = {{500, 500}, {500, 600}, {600, 500}};
        n.roads.roads = {{0, 1, false, 3, 0}};
        if (arriving)
            n.roads.roads.push_back({2, 0, true, 3, 1});
        n.open();
        ASSERT_TRUE(n.map);
        RecordingRoutePart part;
        ASSERT_TRUE(n.own().junctionManoeuvre(0xFFFFFFFF, n.roads.roads[0].forward, part, options));
        ASSERT_EQ(part.items.size(), 1u);
        EXPECT_EQ(part.items[0].entry, arriving ? "junction" : "point");
        EXPECT_EQ(part.items[0].road.link, n.roads.roads[0].forward);
        // Without an arriving route road there is nothing to measure against.
        EXPECT_TRUE(part.lastBranches.empty());
    }
}

TEST(OwnRouteAssemblyTest, ARoadThatOnlyArrivesIsMeasuredButIsNoBranch)
{
    // S -> J -> N straight on; a one-way road from E arrives at J.
    Network n;
    n.roads.nodes = {{500, 400}, {500, 500}, {500, 600}, {600, 500}};
    n.roads.roads = {{0, 1, false, 3, 0}, {1, 2, false, 3, 0}, {3, 1, true, 3, 1}};
    n.open();
    ASSERT_TRUE(n.map);
    TrafficOptions options;
    RecordingRoutePart part;
    ASSERT_TRUE(n.own().junctionManoeuvre(n.roads.roads[0].forward, n.roads.roads[1].forward, part, options));
    ASSERT_EQ(part.items.size(), 1u);
    // The route's road is the only branch: straight on.
    EXPECT_EQ(part.items[0].entry, "turn");
    EXPECT_EQ(part.items[0].kind, 2u);
    // The arriving road lies to the east, measured from the junction outwards.
    ASSERT_EQ(part.lastBranches.size(), 1u);
    EXPECT_NEAR(part.lastBranches[0].angle, 90, 1);
    EXPECT_EQ(part.lastBranches[0].link, n.roads.roads[2].forward);
}

TEST(OwnRouteAssemblyTest, AShortLinkIntoOneNamedRoadIsNoBranchOfItsOwn)
{
    // S -> J -> N straight on; to the west a road; to the east a link of about 12 m to K,
    // where a road runs north and south: one name (a continuation) or two.
    TrafficOptions options;
    for (bool sameName : {true, false}) {
        Network n;
        n.roads.nodes = {{500, 400}, {500, 500}, {500, 600}, {400, 500}, {505, 500}, {505, 600}, {505, 400}};
        n.roads.roads = {{0, 1, false, 3, 0}, {1, 2, false, 3, 0}, {1, 3, false, 3, 1}, {1, 4, false, 3, 2},
            {4, 5, false, 3, 3}, {4, 6, false, 3, sameName ? 3 : 1}};
        n.open();
        ASSERT_TRUE(n.map);
        RecordingRoutePart part;
        ASSERT_TRUE(n.own().junctionManoeuvre(n.roads.roads[0].forward, n.roads.roads[1].forward, part, options));
        ASSERT_EQ(part.items.size(), 1u);
        EXPECT_EQ(part.items[0].entry, "turn");
        EXPECT_EQ(part.items[0].branches, sameName ? 1u : 2u) << sameName;
    }
}

TEST(OwnRouteAssemblyTest, AShortBranchIsMeasuredOnIntoTheRoadItContinues)
{
    // S -> J -> N straight on, a road to the west, and to the east a short stretch to K that
    // goes on south-east to L: under one name it is one road, measured on to L; under
    // another name it ends at K.
    TrafficOptions options;
    for (bool sameName : {true, false}) {
        Network n;
        n.roads.nodes = {{500, 400}, {500, 500}, {500, 600}, {400, 500}, {510, 500}, {570, 400}};
        n.roads.roads = {{0, 1, false, 3, 0}, {1, 2, false, 3, 0}, {1, 3, false, 3, 2}, {1, 4, false, 3, 1},
            {4, 5, false, 3, sameName ? 1 : 2}};
        n.open();
        ASSERT_TRUE(n.map);
        RecordingRoutePart part;
        ASSERT_TRUE(n.own().junctionManoeuvre(n.roads.roads[0].forward, n.roads.roads[1].forward, part, options));
        ASSERT_EQ(part.items.size(), 1u);
        int32_t east = 0;
        for (const BranchAngle& b : part.lastBranches)
            if (b.link == n.roads.roads[3].forward)
                east = b.angle;
        // Towards L the course is about 145 degrees; the stretch to K alone runs east.
        if (sameName)
            EXPECT_NEAR(east, 145, 2);
        else
            EXPECT_NEAR(east, 90, 1);
    }
}

TEST(OwnRouteAssemblyTest, OneWayCarriagewaysMeasureTheRoundaboutOnTheirRoadsAxis)
{
    // A ring R0 -> R1 -> R2 -> R3 -> R4 -> R0 with two-way roads out of R1 (east), R2
    // (north) and R3 (west), and a road from the south in two one-way carriageways: S -> R0
    // in, R4 -> S out, slanted 20 units either side of the road's axis (due north).
    Network n;
    n.roads.nodes = {{520, 400}, {600, 500}, {500, 600}, {400, 500}, {480, 400}, {800, 500}, {500, 800},
        {200, 500}, {500, 200}};
    for (uint32_t i = 0; i < 5; ++i)
        n.roads.roads.push_back({i, (i + 1) % 5, true, 12, 3});
    for (uint32_t i = 1; i < 4; ++i)
        n.roads.roads.push_back({i, 4 + i, false, 3, int32_t(i % 3)});
    n.roads.roads.push_back({8, 0, true, 3, 0});
    n.roads.roads.push_back({4, 8, true, 3, 0});
    n.open();
    ASSERT_TRUE(n.map);
    const auto& r = n.roads.roads;
    TrafficOptions options;
    RecordingRoutePart part;
    n.map->resetRouteOptions();
    // Backwards: out at R1 to the east, in at R0 from the south.
    ASSERT_TRUE(n.own().junctionManoeuvre(r[0].forward, r[5].forward, part, options));
    ASSERT_TRUE(n.own().junctionManoeuvre(r[8].forward, r[0].forward, part, options));
    ASSERT_EQ(part.items.size(), 2u);
    EXPECT_EQ(part.items[1].entry, "entry");
    EXPECT_EQ(part.items[1].exitNumber, 1u);
    // Against the axis the exits lie square: east 90, north 0, west -90, and the outgoing
    // carriageway back to the south 180.
    EXPECT_EQ(part.items[1].angle, 90);
    ASSERT_EQ(part.lastExits.size(), 3u);
    const int32_t angles[] = {0, -90, 180};
    const uint32_t links[] = {r[6].forward, r[7].forward, r[9].forward};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(part.lastExits[i].angle, angles[i]) << i;
        EXPECT_EQ(part.lastExits[i].link, links[i]) << i;
    }
}

TEST(OwnRouteAssemblyTest, ARouteEndingAtANodeTakesTheClassesOfTheWayBack)
{
    // S -> J, where the route ends; the way back from J has classes of its own.
    Network n;
    n.roads.nodes = {{500, 400}, {500, 500}};
    mapwriter::NetworkRoad road{0, 1, false, 3, 0};
    road.backwardAttributes = 0x0A;
    n.roads.roads = {road};
    n.open({0x0A});
    ASSERT_TRUE(n.map);
    TrafficOptions options;
    RecordingRoutePart part;
    ASSERT_TRUE(n.own().junctionManoeuvre(n.roads.roads[0].forward, 0xFFFFFFFF, part, options));
    ASSERT_EQ(part.items.size(), 1u);
    EXPECT_EQ(part.items[0].entry, "point");
    EXPECT_EQ(part.items[0].road.speedClass, 2u);
    EXPECT_EQ(part.items[0].road.roadClass, 1u);
    EXPECT_EQ(part.items[0].road.link, 0xFFFFFFFFu);
    EXPECT_EQ(part.items[0].road.cost, 0u);
}

TEST(OwnRouteAssemblyTest, TheBuilderFillsAnOwnRoadRouteInDrivingOrder)
{
    Network n = crossing();
    ASSERT_TRUE(n.map);
    const auto& r = n.roads.roads;
    // S -> J -> E, a right turn at J.
    RouteSearchResult search;
    search.nodeCount = 5;
    search.entries = {{0, 0xFFFFFFFF, 0, 0xFFFFFFFF}, {1, r[0].forward, 100, 0}, {3, r[2].forward, 205, 1}};
    search.candidates = {2};
    OwnRoadRouteFactory factory;
    TrafficOptions options;
    uint32_t status = 0;
    std::unique_ptr<RoutePart> built(OwnRouteBuilder(n.own(), options, search).build(factory, status));
    auto* route = dynamic_cast<OwnRoadRoute*>(built.get());
    ASSERT_TRUE(route);
    std::vector<gfx::Point> nodes(3);
    for (uint32_t i = 0; i < 3; ++i)
        n.map->roadNodePoint(std::vector<uint32_t>{0, 1, 3}[i], nodes[i]);
    std::vector<gfx::Point> got;
    for (uint32_t i = 0; i < route->pointCount(); ++i)
        got.push_back(route->pointAt(i).position.point());
    EXPECT_EQ(got, nodes);
    // The turn at J is the route's guidance item, on the right.
    ASSERT_EQ(route->guidanceIndices(), (std::vector<uint32_t>{1}));
    ASSERT_TRUE(route->pointAt(1).manoeuvre);
    EXPECT_EQ(route->pointAt(1).manoeuvre->kind, route::Manoeuvre::sidedTurnKind);
}

TEST(OwnRouteAssemblyTest, TurnsAndBranchesSharperThan140DegreesCarryNoRank)
{
    // Arriving at J from the south; roads to the right at about 90 (E), 120 (F) and 150 (G)
    // degrees.
    Network n;
    n.roads.nodes = {{500, 400}, {500, 500}, {600, 500}, {587, 450}, {558, 400}};
    n.roads.roads = {{0, 1, false, 3, 0}, {1, 2, false, 3, 1}, {1, 3, false, 3, 2}, {1, 4, false, 3, 1}};
    n.open();
    ASSERT_TRUE(n.map);
    const auto& r = n.roads.roads;
    TrafficOptions options;
    struct Case {
        const char* what;
        uint32_t out;
        uint32_t kind;
        uint32_t rank;
        int32_t angle;
    } cases[] = {
        // Third from the sharpest on its side, but beyond 140 degrees: no rank.
        {"to G", r[3].forward, 1, 0, 150},
        // G is no branch: F and E are the two on the right, F the sharper.
        {"to F", r[2].forward, 1, 0, 120},
        {"to E", r[1].forward, 0, 0, 90},
    };
    for (const Case& c : cases) {
        RecordingRoutePart part;
        ASSERT_TRUE(n.own().junctionManoeuvre(r[0].forward, c.out, part, options)) << c.what;
        ASSERT_EQ(part.items.size(), 1u) << c.what;
        EXPECT_EQ(part.items[0].entry, "turn") << c.what;
        EXPECT_EQ(part.items[0].kind, c.kind) << c.what;
        EXPECT_EQ(part.items[0].rank, c.rank) << c.what;
        EXPECT_NEAR(part.items[0].angle, c.angle, 2) << c.what;
        // Every other road is in the angle list, however sharp.
        EXPECT_EQ(part.lastBranches.size(), 2u) << c.what;
    }
}

// The whole calculation on a map file: locating both ends, the search and the assembly into
// an own road route.
TEST(OwnRouteAssemblyTest, AnOwnMapCalculatesARouteBetweenTwoPositions)
{
    Network n;
    n.roads.nodes = {{500, 500}, {600, 500}, {700, 500}, {800, 500}};
    n.roads.roads = {{0, 1}, {1, 2}, {2, 3}};
    n.open();
    ASSERT_TRUE(n.map);
    gfx::Point a;
    gfx::Point b;
    n.map->roadNodePoint(0, a);
    n.map->roadNodePoint(3, b);
    const int32_t tenth = (b.x - a.x) / 10;
    route::RoadPosition start;
    start.point = {a.x + tenth, a.y, 0};
    route::RoadPosition destination;
    destination.candidates = {{b.x - tenth, b.y}};
    TrafficOptions options;
    std::unique_ptr<RouteObject> found(n.map->calculateRoute(&start, &destination, &options, nullptr, nullptr));
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->isCalculated());
    const float metres = MapMetrics::distanceMetres({start.point.x, start.point.y}, destination.candidates[0]);
    EXPECT_NEAR(found->length(), metres, metres * 0.05f);

    // Closer than 20 m: no route; no destination point or no options: none either.
    destination.candidates = {{start.point.x + MapMetrics::metresToMapUnits(19), start.point.y}};
    EXPECT_EQ(n.map->calculateRoute(&start, &destination, &options, nullptr, nullptr), nullptr);
    destination.candidates.clear();
    EXPECT_EQ(n.map->calculateRoute(&start, &destination, &options, nullptr, nullptr), nullptr);
    EXPECT_EQ(n.map->calculateRoute(&start, nullptr, &options, nullptr, nullptr), nullptr);
}

TEST(OwnRouteAssemblyTest, ARouteEndingExactlyOnAJunctionNodeIsTheRouteToAPointBeside)
{
    // A 3 x 3 grid, 100 units between nodes; the route runs from beside the south-west
    // corner to points at and just beside other grid nodes.
    Network n;
    for (int64_t y = 0; y < 3; ++y)
        for (int64_t x = 0; x < 3; ++x)
            n.roads.nodes.push_back({400 + 100 * x, 400 + 100 * y});
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 3; ++x) {
            if (x + 1 < 3)
                n.roads.roads.push_back({3 * y + x, 3 * y + x + 1});
            if (y + 1 < 3)
                n.roads.roads.push_back({3 * y + x, 3 * (y + 1) + x});
        }
    n.open();
    ASSERT_TRUE(n.map);
    auto node = [&](uint32_t i) {
        gfx::Point p;
        n.map->roadNodePoint(i, p);
        return p;
    };
    const int32_t hair = 1;
    TrafficOptions options;
    auto routeTo = [&](const gfx::Point& from, const gfx::Point& to) {
        route::RoadPosition start;
        start.point = {from.x, from.y, 0};
        route::RoadPosition destination;
        destination.candidates = {to};
        return std::unique_ptr<RouteObject>(n.map->calculateRoute(&start, &destination, &options, nullptr, nullptr));
    };
    struct Case {
        const char* what;
        uint32_t from;
        uint32_t to;
        // The hair's direction along the road beside the node.
        int32_t dx;
        int32_t dy;
    };
    const Case cases[] = {
        {"to the far corner", 0, 8, -1, 0},
        {"to a corner straight on", 0, 2, -1, 0},
        {"to the centre junction", 0, 4, 0, -1},
        {"to an edge junction", 0, 5, 0, 1},
        {"from the far corner", 8, 0, 1, 0},
        {"from the centre junction", 4, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const gfx::Point a = node(c.from);
        const gfx::Point b = node(c.to);
        const gfx::Point beside{b.x + c.dx * hair, b.y + c.dy * hair};
        std::unique_ptr<RouteObject> near = routeTo(a, beside);
        std::unique_ptr<RouteObject> exact = routeTo(a, b);
        ASSERT_TRUE(near);
        ASSERT_TRUE(exact);
        // Every shortest way over the grid has the length of the two sides.
        const float sides = MapMetrics::distanceMetres(a, {b.x, a.y}) + MapMetrics::distanceMetres({b.x, a.y}, b);
        EXPECT_NEAR(exact->length(), sides, sides * 0.01f);
        EXPECT_NEAR(exact->length(), near->length(), 2.0f);
        EXPECT_NE(exact->length(), near->length());
        std::unique_ptr<RouteObject> fromNode = routeTo(b, a);
        std::unique_ptr<RouteObject> fromBeside = routeTo(beside, a);
        ASSERT_TRUE(fromBeside);
        ASSERT_TRUE(fromNode);
        EXPECT_NEAR(fromNode->length(), sides, sides * 0.01f);
        EXPECT_NEAR(fromNode->length(), fromBeside->length(), 2.0f);
    }
}
