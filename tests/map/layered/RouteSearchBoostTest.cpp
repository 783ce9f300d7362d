#include "LayerNetworkFixture.h"

#include "map/layered/CachedMapLayer.h"
#include "map/layered/ProfileMapLayer.h"
#include "map/layered/RouteCostAdjuster.h"
#include "map/layered/RouteSearchCore.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>

namespace layertest {

namespace {

// The generated grid has 200,000 elements; sanitizer builds take a tenth of it (their
// searches run several times slower), KESTRUN_ROUTE_TEST_ELEMENTS sets any size.
uint32_t pairNetworkElements()
{
    if (const char* set = std::getenv("KESTRUN_ROUTE_TEST_ELEMENTS"))
        return uint32_t(std::strtoul(set, nullptr, 10));
#if defined(__SANITIZE_ADDRESS__)
    return 20000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return 20000;
#else
    return 200000;
#endif
#else
    return 200000;
#endif
}

using PairPeerGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
    boost::property<boost::edge_weight_t, int64_t>>;

PairPeerGraph pairPeerGraphOf(const mapwriter::LayerScene& scene)
{
    PairPeerGraph graph(scene.nodes.size());
    std::istringstream edges(mapwriter::routableEdgeList(scene));
    uint32_t from = 0, to = 0;
    int64_t weight = 0;
    while (edges >> from >> to >> weight)
        boost::add_edge(from, to, weight, graph);
    return graph;
}

// Stops side 1 once its settled cost cannot improve the meeting any more.
class PairMeetingHook : public SearchHook {
public:
    explicit PairMeetingHook(RouteSearchCore& core)
        : m_core(&core)
    {
    }
    bool settled(uint32_t side, uint32_t, RouteNodeInfo&, uint32_t cost) override
    {
        return side == 0 || cost < m_core->best();
    }

private:
    RouteSearchCore* m_core;
};

uint32_t twoSidedCost(RouteSearchCore& core, uint32_t from, uint32_t to)
{
    PairMeetingHook hook(core);
    core.reset();
    core.run(from, 0);
    core.hook = &hook;
    core.run(to, 1);
    core.hook = nullptr;
    return core.best();
}

// Prices every element at nothing.
class ZeroPricedRoads : public RouteCostAdjuster {
public:
    uint32_t edgeTime(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
    float snapDistance(uint32_t, float distance, uint32_t) override { return distance; }
    uint32_t startCost(uint32_t, uint32_t, uint32_t cost) override { return cost; }
};

}

TEST(RouteSearchBoostTest, ThousandRandomPairsCostWhatBoostGraphFinds)
{
    const uint32_t elements = pairNetworkElements();
    const mapwriter::LayerScene scene = mapwriter::randomLayerScene(elements, 58);
    ASSERT_EQ(scene.elements.size(), elements);
    LayerFixture f(scene);
    RoutingMapLayer layer(f.header.get(), f.streams.get());
    const uint32_t nodeCount = layer.nodeCount();
    const PairPeerGraph graph = pairPeerGraphOf(scene);

    // 1,000 pairs from 40 origins, so that the peer runs one full search per origin.
    std::mt19937 random(58);
    std::vector<int64_t> distance(nodeCount);
    RouteNodeStore store(layer);
    RouteSearchCore core(store);
    core.compound = 0;
    uint32_t unreachable = 0;
    for (uint32_t origin = 0; origin < 40; ++origin) {
        const uint32_t from = random() % nodeCount;
        boost::dijkstra_shortest_paths(graph, from, boost::distance_map(distance.data()));
        for (uint32_t k = 0; k < 25; ++k) {
            const uint32_t to = random() % nodeCount;
            SCOPED_TRACE(testing::Message() << from << " -> " << to);
            // One store for every pair: the kept nodes and lists serve every search.
            const uint32_t best = twoSidedCost(core, from, to);
            if (distance[to] == std::numeric_limits<int64_t>::max()) {
                ++unreachable;
                ASSERT_EQ(best, SearchLabel::none);
                continue;
            }
            ASSERT_EQ(int64_t(best), distance[to]);
        }
    }
    // The grid's one-way streets and unroutable roads leave some nodes out of reach.
    EXPECT_LT(unreachable, 1000u);
}

TEST(RouteSearchBoostTest, KeptNeighbourListsFollowAProfileChange)
{
    const mapwriter::LayerScene scene = mapwriter::randomLayerScene(3000, 21);
    LayerFixture f(scene);
    RoutingMapLayer layer(f.header.get(), f.streams.get());
    RouteNodeStore kept(layer);
    RouteSearchCore core(kept);
    core.compound = 0;
    std::mt19937 random(4);
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (int i = 0; i < 30; ++i)
        pairs.emplace_back(random() % layer.nodeCount(), random() % layer.nodeCount());
    std::vector<uint32_t> before;
    for (const auto& [from, to] : pairs)
        before.push_back(twoSidedCost(core, from, to));

    // Pricing by length instead of time (mask bit 8 cleared) changes the costs: the kept
    // store answers what a new store answers.
    setRouteProfile(layer.profile(), f.header->params, 2, false, false, false, false, false, false);
    ASSERT_NE(layer.profile().profileMask & 0x100, 0x100u);
    uint32_t changed = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        RouteNodeStore fresh(layer);
        RouteSearchCore freshCore(fresh);
        freshCore.compound = 0;
        const uint32_t expected = twoSidedCost(freshCore, pairs[i].first, pairs[i].second);
        EXPECT_EQ(twoSidedCost(core, pairs[i].first, pairs[i].second), expected) << i;
        changed += expected != before[i];
    }
    EXPECT_GT(changed, 0u);

    // Back to the default profile: the first answers again.
    restoreDefaultProfile(layer.profile(), f.header->params);
    for (size_t i = 0; i < pairs.size(); ++i)
        EXPECT_EQ(twoSidedCost(core, pairs[i].first, pairs[i].second), before[i]) << i;
}

TEST(RouteSearchBoostTest, ZeroCostCyclesAndUnreachableTargetsEndTheSearch)
{
    // A two-way ring of six nodes, a one-way spur 6 -> 7 into it... from node 7 nothing
    // leaves, and node 8 stands alone.
    mapwriter::LayerScene s;
    for (uint32_t i = 0; i < 9; ++i)
        s.nodes.push_back({i * 10, i % 2 * 10, 0, false});
    const auto road = [&](uint32_t from, uint32_t to, bool forward, bool backward) {
        mapwriter::LayerElementScene e;
        e.owner = e.start = from, e.end = to, e.length = 500, e.forward = forward, e.backward = backward;
        e.attribute = 0x40010002;
        s.elements.push_back(e);
    };
    road(0, 1, true, true);
    road(1, 2, true, true);
    road(2, 3, true, true);
    road(3, 4, true, true);
    road(4, 5, true, true);
    road(5, 0, true, true);
    road(5, 7, true, false);
    road(6, 0, true, false);
    mapwriter::NameLanguageScene en;
    en.language = english;
    en.groups = {{{{0, {u"Road"}}}}};
    s.names.languages = {en};
    s.names.twoGroups = false;
    LayerFixture f(s);
    ProfileMapLayer layer(f.header.get(), f.streams.get());
    RouteNodeStore store(layer);
    RouteSearchCore core(store);
    core.compound = 0;

    // Every road free: the ring is a cycle of zero cost. The search settles each reachable
    // node once, at cost 0, and ends with its heap empty.
    ZeroPricedRoads free;
    core.adjuster = &free;
    EXPECT_EQ(core.run(0, 0), SearchLabel::none);
    EXPECT_EQ(core.settledCount(), 7u);
    for (uint32_t node = 0; node < 6; ++node) {
        const uint32_t label = core.settledLabel(0, node);
        ASSERT_NE(label, 0u) << node;
        EXPECT_EQ(core.label(0, label).cost, 0u) << node;
    }
    EXPECT_EQ(core.settledLabel(0, 6), 0u);
    EXPECT_EQ(core.settledLabel(0, 8), 0u);
    // Two-sided into the spur's far end and into the lone node.
    core.run(7, 1);
    EXPECT_EQ(core.best(), 0u);
    core.reset();
    core.run(0, 0);
    core.run(8, 1);
    EXPECT_EQ(core.best(), SearchLabel::none);
    os::Vector<LayerElementRef> path;
    core.collectPath(path, 0, RouteSearchCore::allSides, true);
    EXPECT_TRUE(path.empty());
    core.adjuster = nullptr;

    // Priced roads: 7 is a dead end, 6 cannot be reached (its road leaves it).
    EXPECT_EQ(twoSidedCost(core, 7, 0), SearchLabel::none);
    EXPECT_EQ(twoSidedCost(core, 0, 6), SearchLabel::none);
    EXPECT_NE(twoSidedCost(core, 6, 7), SearchLabel::none);
}

}
