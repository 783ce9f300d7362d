/*
 * Checks the lower bounds that let a route search give up early, and the visit that reports a
 * search from a road element step by step. The bounds are fed with hand-made points and hub
 * entries. The visit runs on a small square network, where a recorder stores what it is told and
 * can end the search by its return value.
 */
#include "LayerNetworkFixture.h"

#include "map/MapMetrics.h"
#include "map/layered/CachedMapLayer.h"
#include "map/layered/LayeredRoadOperations.h"
#include "map/layered/RouteCostBounds.h"
#include "map/layered/RouteSearchCore.h"

#include <gtest/gtest.h>

namespace layertest {

TEST(RouteCostBoundsTest, StraightLineBounds)
{
    struct Case {
        float metres;
        bool distanceMode;
        uint32_t cost;
    };
    // 140 km/h: 1,000 m take 25.7 s, 25 whole seconds in sixteenths.
    const Case cases[] = {{1000, false, 400}, {1000, true, 1000}, {10, false, 1}, {0.4f, true, 1}};
    // Ten metres take 0.26 s, which is no whole second, and 0.4 m is no whole metre; both are
    // raised to the least cost of 1.
    for (const Case& c : cases)
        EXPECT_EQ(straightLineCost(c.metres, c.distanceMode), c.cost) << c.metres;

    os::Vector<HubRouteEntry> routes;
    EXPECT_EQ(minMarkedCost(routes, 0xFFFFFFFF), 0xFFFFFFFFu);
    routes.push_back({3, 10, nullptr});
    routes.push_back({0xFFFFFFFF, 500, nullptr});
    routes.push_back({0xFFFFFFFF, 300, nullptr});
    // The entry with cost 10 is cheaper but carries 3 and not the mark, so it does not count. The
    // second argument caps the result, as the next line shows with 200.
    EXPECT_EQ(minMarkedCost(routes, 0xFFFFFFFF), 300u);
    EXPECT_EQ(minMarkedCost(routes, 200), 200u);

    const gfx::Point a{0, 0};
    const gfx::Point b{MapMetrics::metresToMapUnits(1000), 0};
    os::Vector<RoadCandidatePoint> starts, targets;
    EXPECT_EQ(candidateCostBound(starts, targets, false), -1);
    starts.push_back({a, a});
    targets.push_back({a, b});
    targets.push_back({b, {b.x * 3, 0}});
    // The second points decide: a to b is 1000 m and a to the far target 3000 m, while the first
    // points would give 0.
    const int64_t bound = candidateCostBound(starts, targets, true);
    EXPECT_GE(bound, 995);
    EXPECT_LE(bound, 1005);

    os::Vector<gfx::Point> none;
    EXPECT_TRUE(canImproveRoute(none, a, b, 0xFFFFFFFF, true));
    EXPECT_FALSE(canImproveRoute(none, a, b, 5000, true));
    os::Vector<gfx::Point> ends;
    ends.push_back({b.x * 2, 0});
    // The end is 2000 m from a with b halfway, so a known cost of 2100 can be beaten and 1900
    // cannot.
    EXPECT_TRUE(canImproveRoute(ends, a, b, 2100, true));
    EXPECT_FALSE(canImproveRoute(ends, a, b, 1900, true));
}

TEST(RouteCostBoundsTest, RoadElementVisitReportsEdgesAndSettledNodes)
{
    struct Recorder : RouteSearchVisitor {
        bool settledNode(uint32_t node, uint32_t from, uint32_t via, uint32_t cost) override
        {
            settled.push_back({node, from, via, cost});
            // The node is stored before the answer, so a limit of 1 still records one.
            return settled.size() < stopAfter;
        }
        void edge(uint32_t fromNode, uint32_t element, uint32_t time, uint32_t) override
        {
            edges.push_back({fromNode, element, time});
        }
        std::vector<std::vector<uint32_t>> settled;
        std::vector<std::vector<uint32_t>> edges;
        size_t stopAfter = 100;
    };
    mapwriter::LayerScene scene = squareScene(20);
    for (mapwriter::LayerElementScene& e : scene.elements)
        if (!e.compound)
            e.attribute |= 0xC0000000;
    LayerFixture f(scene);
    RoutingMapLayer layer(f.header.get(), f.streams.get());
    LayeredRoadOperations ops(*f.header, layer, f.source);
    Recorder all;
    ops.visitRoadElement(1, all);
    // Priced by length (mode 4): from 1 against e5 (300) to 3, over e3 (500) to 2.
    ASSERT_GE(all.settled.size(), 3u);
    EXPECT_EQ(all.settled[0], (std::vector<uint32_t>{1, 1, 0xFFFFFFFF, 0}));
    // The third number is twice the element index here: 10 for e5, 6 for e3.
    EXPECT_EQ(all.settled[1], (std::vector<uint32_t>{3, 1, 10, 300}));
    EXPECT_EQ(all.settled[2], (std::vector<uint32_t>{2, 1, 6, 500}));
    EXPECT_EQ(all.edges[0], (std::vector<uint32_t>{1, 4, 1000}));
    EXPECT_EQ(all.settled.size(), 4u);
    // Prices by length need a mask without bit 8, so the visit has put the default back.
    EXPECT_EQ(layer.profile().profileMask, 0x104u);
    Recorder first;
    first.stopAfter = 1;
    ops.visitRoadElement(1, first);
    EXPECT_EQ(first.settled.size(), 1u);
    EXPECT_TRUE(first.edges.empty());
}

}
