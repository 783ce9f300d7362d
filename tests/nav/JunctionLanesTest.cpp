#include "nav/JunctionLanes.h"
#include "nav/LaneModel.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace junctionlanestest {

// Junctions given by the test, one per entry element.
class ScriptedJunctions final : public JunctionSource {
public:
    JunctionLanes junctionAt(uint32_t entry) override
    {
        const auto found = junctions.find(entry);
        return found == junctions.end() ? JunctionLanes() : found->second;
    }
    void add(uint32_t entry, uint8_t lanes, std::vector<LaneConnectionRecord> connections, uint16_t kind = 3)
    {
        JunctionLanes j;
        j.entry = entry;
        j.laneCount = lanes;
        j.kind = kind;
        j.connections = std::move(connections);
        j.valid = true;
        junctions[entry] = j;
    }
    std::map<uint32_t, JunctionLanes> junctions;
};

LaneConnectionRecord to(uint32_t target, float angle, uint8_t entryLanes, uint32_t length = 0, uint8_t targetLanes = 1,
    uint16_t kind = 3)
{
    LaneConnectionRecord c;
    c.target = target;
    c.angle = angle;
    c.entryLanes = entryLanes;
    c.length = length;
    c.targetLanes = targetLanes;
    c.targetKind = kind;
    return c;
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

TEST(JunctionLanesTest, StraightLanesWithARightTurnOnTheOuterLaneAreTrivialUnlessTheRouteTurns)
{
    ScriptedJunctions junctions;
    // Three lanes straight on to 20; the right lane may also turn right onto 30.
    junctions.add(10, 3, {to(20, 0, 0b111), to(30, 90, 0b100)});
    LaneModel model;
    LaneFollower follower(junctions, model);
    std::vector<uint32_t> connectors;
    EXPECT_FALSE(follower.computeLanes(10, {10, 20}, {10}, true, connectors));
    EXPECT_EQ(model.laneCount(), 0u);
    ASSERT_TRUE(follower.computeLanes(10, {10, 30}, {10}, true, connectors));
    EXPECT_EQ(arrowsOf(model), (std::vector<uint32_t>{8, 8, 8 | 2}));
    EXPECT_EQ(routesOf(model), (std::vector<uint32_t>{0, 0, 2}));
    // A lone lane is never worth a picture.
    junctions.add(11, 1, {to(20, 0, 1), to(30, -90, 1)});
    EXPECT_FALSE(follower.computeLanes(11, {11, 30}, {11}, true, connectors));
}

TEST(JunctionLanesTest, WithoutARouteEveryLaneSaysSo)
{
    ScriptedJunctions junctions;
    junctions.add(10, 2, {to(20, -90, 0b01), to(30, 0, 0b10)});
    LaneModel model;
    LaneFollower follower(junctions, model);
    std::vector<uint32_t> connectors;
    ASSERT_TRUE(follower.computeLanes(10, {}, {10}, false, connectors));
    EXPECT_EQ(arrowsOf(model), (std::vector<uint32_t>{32, 8}));
    EXPECT_EQ(routesOf(model), (std::vector<uint32_t>{LaneRecord::noRouteBit, LaneRecord::noRouteBit}));
}

TEST(JunctionLanesTest, AShortConnectorIsFollowedToTheRoadsBehindItAndALongOneEndsTheLane)
{
    for (uint32_t length : {30u, 60u}) {
        SCOPED_TRACE(length);
        ScriptedJunctions junctions;
        // The left lane turns left onto 20; the right lane goes straight onto connector 40,
        // which splits into 50 (straight) and 60 (right).
        junctions.add(10, 2, {to(20, -90, 0b01), to(40, 0, 0b10, length)});
        junctions.add(40, 1, {to(50, 0, 1), to(60, 80, 1)});
        LaneModel model;
        LaneFollower follower(junctions, model);
        std::vector<uint32_t> connectors;
        ASSERT_TRUE(follower.computeLanes(10, {10, 40, 60}, {10}, true, connectors));
        if (length == 30) {
            EXPECT_EQ(connectors, (std::vector<uint32_t>{40}));
            EXPECT_EQ(arrowsOf(model), (std::vector<uint32_t>{32, 8 | 2}));
            EXPECT_EQ(routesOf(model), (std::vector<uint32_t>{0, 2}));
            EXPECT_NE(model.connection(50), nullptr);
            EXPECT_EQ(model.connection(40), nullptr);
        } else {
            EXPECT_TRUE(connectors.empty());
            EXPECT_EQ(arrowsOf(model), (std::vector<uint32_t>{32, 8}));
            EXPECT_EQ(routesOf(model), (std::vector<uint32_t>{0, 8}));
            EXPECT_EQ(model.connection(50), nullptr);
        }
    }
}

TEST(JunctionLanesTest, ConnectorsThatLeadBackToEachOtherEnd)
{
    ScriptedJunctions junctions;
    junctions.add(10, 2, {to(20, -90, 0b01), to(40, 0, 0b10)});
    junctions.add(40, 1, {to(41, 0, 1)});
    junctions.add(41, 1, {to(40, 0, 1)});
    LaneModel model;
    LaneFollower follower(junctions, model);
    std::vector<uint32_t> connectors;
    EXPECT_TRUE(follower.computeLanes(10, {}, {10}, false, connectors));
}

TEST(JunctionLanesTest, LaneSetsMapBetweenJunctionsOfDifferentLaneCounts)
{
    struct Row {
        uint8_t s;
        uint32_t a, b;
        uint8_t entry, target, out;
    };
    const Row rows[] = {
        {0b010, 3, 3, 0b111, 0b111, 0b010},   // equal counts: unchanged
        {0b110, 3, 2, 0b110, 0b011, 0b011},   // as many lanes connected: shifted right
        {0b001, 2, 3, 0b01, 0b100, 0b100},    // shifted left
        {0b001, 3, 2, 0b111, 0b11, 0b01},     // spread by 2/3: lane 0 -> [0, 0.67)
        {0b010, 3, 2, 0b111, 0b11, 0b11},     // lane 1 -> [0.67, 1.33): lanes 0 and 1
        {0b100, 3, 2, 0b111, 0b11, 0b10},     // lane 2 -> [1.33, 2)
        {0b111, 3, 2, 0b111, 0b01, 0b01},     // cut to the target lanes
        {0b001, 0, 2, 0b1, 0b11, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(mapLaneSet(r.s, r.a, r.b, r.entry, r.target), r.out) << int(r.s) << " " << r.a << " " << r.b;
}

TEST(JunctionLanesTest, TurnsCombineUnlessTheyPointToOppositeSides)
{
    struct Row {
        float t, a;
        bool combined;
        float result;
    };
    const Row rows[] = {
        {-90, 0, true, -90}, {30, 30, true, 60}, {-90, 90, false, -90}, {90, -60, false, 90},
        {-170, -60, false, -230}, {170, 50, true, 220},
    };
    for (const Row& r : rows) {
        float t = r.t;
        EXPECT_EQ(combineTurnAngles(t, r.a), r.combined) << r.t << " " << r.a;
        EXPECT_FLOAT_EQ(t, r.result);
    }
}

TEST(JunctionLanesTest, OnARampTheRoutesRampIsFollowedAndItsRoadsSetAsideByTheNextRamp)
{
    ScriptedJunctions junctions;
    const uint16_t ramp = JunctionLanes::rampKind;
    // The car is on ramp 10, which forks into ramp 30 and road 35; the route takes 30,
    // which meets ramp 40 (a little right) and road 50 (left) on two lanes.
    junctions.add(10, 2, {to(30, 20, 0b01, 80, 0b11, ramp), to(35, -20, 0b10)}, ramp);
    junctions.add(30, 2, {to(40, 10, 0b01, 0, 1, ramp), to(50, -70, 0b10)}, ramp);
    LaneModel model;
    LaneFollower follower(junctions, model);
    std::vector<uint32_t> connectors;
    ASSERT_TRUE(follower.computeLanes(10, {10, 30, 50}, {10}, true, connectors));
    EXPECT_EQ(connectors, (std::vector<uint32_t>{30}));
    // The other ramp counts as straight on, the road left of it as a left turn.
    EXPECT_EQ(arrowsOf(model), (std::vector<uint32_t>{8, 32}));
    EXPECT_EQ(routesOf(model), (std::vector<uint32_t>{0, 32}));
    // Not a ramp: only a junction with one road ahead is taken as it is.
    junctions.add(60, 2, {to(20, 0, 0b11)});
    EXPECT_FALSE(follower.computeLanes(60, {60, 20}, {60}, true, connectors));
}

}  // namespace junctionlanestest
