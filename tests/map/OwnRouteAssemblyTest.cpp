#include "OwnMapFixture.h"
#include "RoadNetwork.h"

#include "map/RoadGraphTypes.h"
#include "map/own/RoutePart.h"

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
        return push({"entry", road, 0, 0, angle, exitNumber, false, exits.size()});
    }
    bool addTurnItem(const RouteItemRoad& road, uint32_t kind, uint32_t rank, int32_t angle, bool major, bool,
        const BranchAngleList& branches) override
    {
        return push({"turn", road, kind, rank, angle, 0, major, branches.size()});
    }
    bool addJunctionItem(const RouteItemRoad& road, int32_t angle, bool major, bool,
        const BranchAngleList& branches) override
    {
        return push({"junction", road, 0, 0, angle, 0, major, branches.size()});
    }
    uint32_t itemCount() const override { return uint32_t(items.size()); }
    bool latestItemOfKind(uint32_t, int32_t&, int32_t&) const override { return false; }
    void setFinishPoint(uint32_t index) override { finishPoint = index; }
    void finish() override {}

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
};

// A crossing at J of a road from the south (S) with roads to the north (N), east (E) and
// west (W), 100 units each way.
Network crossing()
{
    Network n;
    n.roads.nodes = {{500, 400}, {500, 500}, {500, 600}, {600, 500}, {400, 500}};
    enum { S, J, N, E, W };
    n.roads.roads = {{S, J, false, 3, 0}, {J, N, false, 3, 0}, {J, E, false, 3, 1}, {J, W, false, 3, 2}};
    mapwriter::OwnMapScene scene = networkScene();
    mapwriter::addRoadNetwork(scene, n.roads);
    n.map = openBytes(mapwriter::buildOwnMap(scene), graphSections);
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
    mapwriter::OwnMapScene scene = networkScene();
    mapwriter::addRoadNetwork(scene, n.roads);
    n.map = openBytes(mapwriter::buildOwnMap(scene), graphSections);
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
