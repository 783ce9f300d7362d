#include "map/own/JunctionBranch.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Road {
    float angle;
    uint16_t type;
    const char16_t* name;
    bool route;
};

// The branches of a junction reached over a road of the arriving type and name.
JunctionBranchList junction(const std::vector<Road>& roads, uint16_t arrivingType = 3,
    const char16_t* arrivingName = u"Main")
{
    JunctionBranchList list;
    for (const Road& r : roads) {
        JunctionBranch b;
        b.turnAngle = r.angle;
        b.roadType = r.type;
        b.name = os::String(r.name);
        b.arrivingType = arrivingType;
        b.arrivingName = os::String(arrivingName);
        b.route = r.route ? 1 : 0;
        list.branches.push_back(b);
    }
    return list;
}

}

TEST(JunctionBranchTest, ClassificationOfTheRouteRoad)
{
    struct Case {
        const char* what;
        std::vector<Road> roads;
        float routeAngle;
        uint8_t kind;
        uint8_t rank;
    } cases[] = {
        // Only the route's own road ahead: straight on unless the name changes in a sharp turn.
        {"one road, same name", {{-70, 3, u"Main", true}}, -70, 2, 0},
        {"one road, new name, gentle", {{-50, 3, u"Side", true}}, -50, 2, 0},
        {"one road, new name, sharp", {{-70, 3, u"Side", true}}, -70, 0, 0},
        // Two roads on the negative side and none ahead: the sharper is kind 0, the other 1.
        {"two negative, route sharper", {{-120, 3, u"A", true}, {-60, 3, u"B", false}}, -120, 0, 0},
        {"two negative, route gentler", {{-120, 3, u"A", false}, {-60, 3, u"B", true}}, -60, 1, 0},
        // Two on the positive side: the sharper is kind 1, the other kind 0.
        {"two positive, route sharper", {{60, 3, u"A", false}, {120, 3, u"B", true}}, 120, 1, 0},
        {"two positive, route gentler", {{60, 3, u"A", true}, {120, 3, u"B", false}}, 60, 0, 0},
        // A main road that carries on, gently: straight on.
        {"keeps the main road", {{-20, 3, u"Main", true}, {90, 5, u"Lane", false}}, -20, 2, 0},
        // Ranks count from the sharpest road of the side.
        {"third of three to the right",
            {{0, 7, u"Ahead", false}, {50, 7, u"A", true}, {90, 7, u"B", false}, {130, 7, u"C", false}}, 50, 1, 3},
        {"sharpest to the left", {{-130, 7, u"A", true}, {-90, 7, u"B", false}, {0, 7, u"Ahead", false}}, -130, 0,
            1},
        // Beyond 140 degrees there is no rank.
        {"beyond 140 degrees", {{-150, 7, u"A", true}, {-90, 7, u"B", false}, {0, 7, u"Ahead", false}}, -150, 0, 0},
        // One road on the side: no rank either.
        {"alone on its side", {{-90, 7, u"A", true}, {0, 7, u"Ahead", false}}, -90, 0, 0},
        // Straight on, but leaving the arriving road's type that another road keeps.
        {"straight off the road type", {{2, 7, u"Ahead", true}, {80, 3, u"Main", false}}, 2, 0, 0},
        {"straight on, the road type kept", {{2, 3, u"Ahead", true}, {80, 7, u"Lane", false}, {-80, 7, u"X", false}},
            2, 2, 0},
    };
    for (const Case& c : cases) {
        JunctionBranchList list = junction(c.roads);
        JunctionClass out;
        ASSERT_TRUE(classifyBranches(list, c.routeAngle, out)) << c.what;
        EXPECT_EQ(out.kind, c.kind) << c.what;
        EXPECT_EQ(out.rank, c.rank) << c.what;
        EXPECT_EQ(out.angle, c.routeAngle) << c.what;
    }
    JunctionBranchList noRoute = junction({{10, 3, u"A", false}});
    JunctionClass out;
    EXPECT_FALSE(classifyBranches(noRoute, 10, out));
}

TEST(JunctionBranchTest, StraightNeedsATenDegreeMarginAndSidesRankFromTheSharpest)
{
    struct Case {
        std::vector<float> angles;
        int straight; // index in the sorted list, -1 none
    } cases[] = {
        {{-5, 20}, 0},
        {{-5, 4}, -1},
        {{-30, 30, 44}, -1},
        {{-50, 50}, -1},
        {{-90, 3, 14}, 1},
        {{44}, 0},
    };
    for (const Case& c : cases) {
        std::vector<Road> roads;
        for (float a : c.angles)
            roads.push_back({a, 3, u"x", false});
        JunctionBranchList list = junction(roads);
        list.sortByTurnAngle();
        EXPECT_EQ(list.markStraight(), c.straight >= 0);
        for (size_t i = 0; i < list.branches.size(); ++i)
            EXPECT_EQ(list.branches[i].straight, int(i) == c.straight ? 1 : 0) << i;
    }
    JunctionBranchList list = junction({{-120, 3, u"", false}, {-60, 3, u"", false}, {-10, 3, u"", false},
        {30, 3, u"", false}, {100, 3, u"", false}});
    EXPECT_TRUE(list.markStraight());
    EXPECT_EQ(list.rankNegativeSide(), 2u);
    EXPECT_EQ(list.rankPositiveSide(), 2u);
    const int32_t ranks[] = {-1, -2, 0, 2, 1};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(list.branches[i].sideRank, ranks[i]) << i;
}

TEST(JunctionBranchTest, RoadTypeRanksAndTheMainRoad)
{
    const std::pair<uint32_t, uint32_t> ranks[] = {{1, 17}, {2, 16}, {3, 15}, {12, 14}, {4, 13}, {67, 12}, {5, 11},
        {8, 10}, {9, 10}, {11, 10}, {6, 9}, {0, 8}, {73, 7}, {7, 6}, {66, 5}, {10, 4}, {22, 3}, {72, 2}, {26, 1},
        {27, 1}, {71, 0}, {200, 0}};
    for (const auto& [type, rank] : ranks)
        EXPECT_EQ(roadTypeRank(type), rank) << type;
    EXPECT_TRUE(routeKeepsMainRoad(junction({{0, 3, u"", true}})));
    EXPECT_TRUE(routeKeepsMainRoad(junction({{0, 3, u"", true}, {90, 0, u"", false}})));
    EXPECT_FALSE(routeKeepsMainRoad(junction({{0, 3, u"", true}, {90, 3, u"", false}})));
    EXPECT_FALSE(routeKeepsMainRoad(junction({{0, 5, u"", true}})));
}

TEST(JunctionBranchTest, RoundaboutExitAngles)
{
    struct Case {
        const char* what;
        float x, previous;
        bool first, last, oneWay, back;
        float angle;
    } cases[] = {
        {"back along the entry road", 37, 180, true, false, false, true, 180},
        {"an ordinary exit keeps its course", -90, 180, true, false, false, false, -90},
        {"next exit clear of the previous", 0, -90, false, false, false, false, 0},
        // Up to 15 degrees short of the previous exit: moved 15 degrees before it.
        {"crowding the previous", -95, -90, false, false, false, false, -105},
        {"16 degrees short is clear", -106, -90, false, false, false, false, -106},
        {"crowding the first of a two-way entry", 175, 180, true, false, false, false, 180},
        {"crowding the first of a one-way entry", 175, 180, true, false, true, false, 165},
        // More than half a turn behind the previous exit: drawn at -150 degrees.
        {"behind the previous", 170, -170, false, false, false, false, -150},
        {"behind, last of a one-way entry", 170, -170, false, true, true, false, 180},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(roundaboutExitAngle(c.x, c.previous, c.first, c.last, c.oneWay, c.back), c.angle) << c.what;
    EXPECT_FLOAT_EQ(normalisedAngle(190), -170);
    EXPECT_FLOAT_EQ(normalisedAngle(-540), -180);
    EXPECT_FLOAT_EQ(normalisedAngle(45), 45);
}
