#include "map/atlas/HierarchySearch.h"

#include "map/atlas/MapObjectId.h"
#include "support/EdgeListMap.h"
#include <memory>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace hierarchysearchtest {

constexpr uint32_t none = HierarchySearch::none;

// A route hierarchy held in lists: every directed connection is one edge, listed at its
// source for the start side and at its target for the destination side.
class ListHierarchy final : public RouteHierarchyGraph {
public:
    uint32_t& recordSlot(uint32_t node) override { return slots[node]; }
    void edges(uint32_t node, std::vector<HierarchyEdge>& out) override
    {
        auto it = lists.find(node);
        out = it == lists.end() ? std::vector<HierarchyEdge>() : it->second;
    }
    // kind 0: a connection inside a map with its cost; any other kind costs 0 whatever it
    // stores.
    uint32_t connect(uint32_t from, uint32_t to, uint32_t cost, uint8_t kind = HierarchyEdge::insideMap,
        uint32_t length = 0)
    {
        HierarchyEdge e;
        e.id = uint32_t(byId.size());
        e.kind = kind;
        e.from = from;
        e.to = to;
        e.cost = cost;
        e.length = length;
        byId.push_back(e);
        e.uses = HierarchyEdge::fromStart;
        lists[from].push_back(e);
        e.uses = HierarchyEdge::fromDestination;
        lists[to].push_back(e);
        return e.id;
    }
    // The hierarchy cache's reset: no node keeps a label index.
    void reset() { slots.clear(); }

    std::map<uint32_t, std::vector<HierarchyEdge>> lists;
    std::vector<HierarchyEdge> byId;
    std::unordered_map<uint32_t, uint32_t> slots;
};

// The search's path followed from the start: false unless it is a chain of edges from start
// to destination, each used the way it allows; sums the costs.
bool followPath(const ListHierarchy& h, const std::vector<HierarchySearch::PathStep>& path, uint32_t start,
    uint32_t destination, uint64_t& cost)
{
    uint32_t at = start;
    cost = 0;
    for (const HierarchySearch::PathStep& step : path) {
        if (step.edge >= h.byId.size())
            return false;
        const HierarchyEdge& e = h.byId[step.edge];
        // Every edge of these graphs is one-way in its own direction.
        if (!step.ownDirection || e.from != at)
            return false;
        cost += e.searchCost();
        at = e.to;
    }
    return at == destination;
}

uint32_t search(ListHierarchy& h, uint32_t from, uint32_t to, std::vector<HierarchySearch::PathStep>* path = nullptr)
{
    h.reset();
    HierarchySearch s(h);
    const uint32_t mu = s.run(from, to);
    if (path)
        *path = s.path();
    return mu;
}

TEST(HierarchySearchTest, MeetingCostEqualsNetworkxBidirectionalDijkstra)
{
    if (std::system("/usr/bin/python3 -c 'import networkx' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-networkx is not installed (scripts/setup installs it)";
    std::mt19937 random(205);
    for (uint32_t graph = 0; graph < 3; ++graph) {
        SCOPED_TRACE(testing::Message() << "graph " << graph);
        const uint32_t nodes = 400;
        ListHierarchy h;
        std::ostringstream edges;
        for (uint32_t i = 0; i < nodes * 3; ++i) {
            const uint32_t a = random() % nodes, b = random() % nodes;
            if (a == b)
                continue;
            // Links between maps (kind 1) cost nothing; some connections cost 0 as well.
            const bool link = random() % 10 == 0;
            const uint32_t cost = link ? 0 : random() % 60;
            h.connect(a, b, link ? 777 : cost, link ? 1 : HierarchyEdge::insideMap);
            edges << a << " " << b << " " << cost << "\n";
        }
        char file[] = "/tmp/kestrun_hierarchy_XXXXXX";
        const int fd = mkstemp(file);
        ASSERT_GE(fd, 0);
        close(fd);
        std::ofstream(file) << edges.str();
        std::vector<std::pair<uint32_t, uint32_t>> pairs;
        std::ostringstream pairText;
        for (int i = 0; i < 60; ++i) {
            pairs.emplace_back(random() % nodes, random() % nodes);
            pairText << " " << pairs.back().first << " " << pairs.back().second;
        }
        const std::string script =
            "import sys,networkx as nx\n"
            "g=nx.DiGraph()\n"
            "g.add_nodes_from(range(" + std::to_string(nodes) + "))\n"
            "for line in open(sys.argv[1]):\n"
            " s,t,c=map(int,line.split())\n"
            " if not g.has_edge(s,t) or g[s][t]['weight']>c: g.add_edge(s,t,weight=c)\n"
            "a=list(map(int,sys.argv[2:]))\n"
            "for i in range(0,len(a),2):\n"
            " try: print(nx.bidirectional_dijkstra(g,a[i],a[i+1])[0])\n"
            " except nx.NetworkXNoPath: print(-1)\n";
        FILE* pipe = popen(("/usr/bin/python3 -c \"" + script + "\" " + file + pairText.str()).c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::vector<long long> expected;
        long long value = 0;
        while (fscanf(pipe, "%lld", &value) == 1)
            expected.push_back(value);
        EXPECT_EQ(pclose(pipe), 0);
        std::remove(file);
        ASSERT_EQ(expected.size(), pairs.size());
        for (size_t i = 0; i < pairs.size(); ++i) {
            const auto [from, to] = pairs[i];
            SCOPED_TRACE(testing::Message() << from << " -> " << to);
            std::vector<HierarchySearch::PathStep> path;
            const uint32_t mu = search(h, from, to, &path);
            if (expected[i] < 0) {
                EXPECT_EQ(mu, none);
                EXPECT_TRUE(path.empty());
                continue;
            }
            ASSERT_EQ(int64_t(mu), expected[i]);
            uint64_t cost = 0;
            EXPECT_TRUE(followPath(h, path, from, to, cost));
            EXPECT_EQ(cost, mu);
        }
    }
}

TEST(HierarchySearchTest, EdgeCases)
{
    struct Case {
        const char* what;
        uint32_t from;
        uint32_t to;
        uint32_t mu;
        size_t pathLength;
    };
    // 0 -> 1 -> 2 (costs 5, 7), 2 -> 0 (cost 1), 3 -> 1 (a link, cost 0 whatever it stores),
    // 4 alone.
    ListHierarchy h;
    h.connect(0, 1, 5);
    h.connect(1, 2, 7);
    h.connect(2, 0, 1);
    h.connect(3, 1, 50, 1);
    h.lists[4];
    const Case cases[] = {
        {"coinciding nodes meet at once", 1, 1, 0, 0},
        {"a one-way edge is used forwards", 0, 1, 5, 1},
        {"and only forwards: back round the loop", 1, 0, 8, 2},
        {"a link between maps costs nothing", 3, 2, 7, 2},
        {"no way to a lone node", 0, 4, none, 0},
        {"no start node", none, 2, none, 0},
        {"no destination node", 0, none, none, 0},
    };
    for (const Case& c : cases) {
        std::vector<HierarchySearch::PathStep> path;
        EXPECT_EQ(search(h, c.from, c.to, &path), c.mu) << c.what;
        EXPECT_EQ(path.size(), c.pathLength) << c.what;
        uint64_t cost = 0;
        if (c.mu != none) {
            EXPECT_TRUE(followPath(h, path, c.from, c.to, cost)) << c.what;
        }
    }
}

TEST(HierarchySearchTest, PathStepsKeepTheEdgesOwnDirectionAndLabelsCountHopsAndLength)
{
    // An edge usable both ways, listed once at each end, run against its direction from the
    // destination's side.
    ListHierarchy h;
    HierarchyEdge twoWay;
    twoWay.id = 0;
    twoWay.from = 2;
    twoWay.to = 1;
    twoWay.cost = 4;
    twoWay.length = 40;
    twoWay.uses = HierarchyEdge::fromStart | HierarchyEdge::fromDestination;
    h.byId.push_back(twoWay);
    h.lists[1].push_back(twoWay);
    h.lists[2].push_back(twoWay);
    h.connect(0, 1, 3, HierarchyEdge::insideMap, 30);
    h.connect(2, 5, 2, HierarchyEdge::insideMap, 20);
    h.reset();
    HierarchySearch s(h);
    ASSERT_EQ(s.run(0, 5), 3 + 4 + 2u);
    const std::vector<HierarchySearch::PathStep> expected = {{1, true}, {0, false}, {2, true}};
    EXPECT_EQ(s.path(), expected);
    uint32_t cost = 0, hops = 0, length = 0;
    ASSERT_TRUE(s.labelOf(0, 1, cost, hops, length));
    EXPECT_EQ(cost, 3u);
    EXPECT_EQ(hops, 1u);
    EXPECT_EQ(length, 30u);
    ASSERT_TRUE(s.labelOf(1, 1, cost, hops, length));
    EXPECT_EQ(cost, 6u);
    EXPECT_EQ(hops, 2u);
    EXPECT_EQ(length, 60u);
    EXPECT_FALSE(s.labelOf(0, 99, cost, hops, length));
}

// Component maps by index; null cannot be opened.
class LegMaps final : public HierarchyLegMaps {
public:
    Map* routingMap(uint32_t k) override { return k < maps.size() ? maps[k] : nullptr; }
    std::vector<Map*> maps;
};

TEST(HierarchySearchTest, LegsAreCutAtTheNodesKeptInTheAtlasIndex)
{
    // Map 0 (start S = 0:0, X = 0:3), index node N = 62:0, map 1 (Y = 1:0, Z = 1:5), index
    // node M = 62:1, map 2 (W = 2:2, T = 2:4); X and Y, Z and W lie at the same points.
    auto node = [](uint32_t k, uint32_t id) { return MapObjectId::make(k, id); };
    const uint32_t S = node(0, 0), X = node(0, 3), N = node(62, 0), Y = node(1, 0), Z = node(1, 5),
                   M = node(62, 1), W = node(2, 2), T = node(2, 4);
    std::vector<std::unique_ptr<EdgeListMap>> owned;
    for (uint32_t k = 0; k < 3; ++k)
        owned.push_back(std::make_unique<EdgeListMap>(6));
    owned[0]->nodes[3].point = {300, 30};
    owned[1]->nodes[0].point = {300, 30};
    owned[1]->nodes[5].point = {500, 50};
    owned[2]->nodes[2].point = {500, 50};
    LegMaps maps;
    for (auto& m : owned)
        maps.maps.push_back(m.get());
    ListHierarchy h;
    const std::vector<HierarchySearch::PathStep> path = {{h.connect(S, X, 10), true}, {h.connect(X, N, 0, 1), true},
        {h.connect(N, Y, 0, 1), true}, {h.connect(Y, Z, 20), true}, {h.connect(Z, M, 0, 1), true},
        {h.connect(M, W, 0, 1), true}, {h.connect(W, T, 5), true}};
    const route::RoadPosition start = route::RoadPosition::at({1, 1});
    const route::RoadPosition destination = route::RoadPosition::at({900, 90});
    auto pointsOf = [](const std::vector<HierarchyLegRequest>& legs) {
        std::vector<std::pair<uint32_t, std::pair<int32_t, int32_t>>> out;
        for (const HierarchyLegRequest& leg : legs) {
            out.push_back({leg.mapIndex, {leg.from.point.x, leg.from.point.y}});
            out.push_back({leg.mapIndex, {leg.to.point.x, leg.to.point.y}});
        }
        return out;
    };
    using Points = std::vector<std::pair<uint32_t, std::pair<int32_t, int32_t>>>;
    std::vector<HierarchyLegRequest> legs;
    {
        ASSERT_TRUE(hierarchyLegs(h, maps, S, path, 0, start, 2, destination, legs));
        EXPECT_EQ(pointsOf(legs), (Points{{0, {1, 1}}, {0, {300, 30}}, {1, {300, 30}}, {1, {500, 50}},
                                      {2, {500, 50}}, {2, {900, 90}}}));
        EXPECT_EQ(legs[1].map, owned[1].get());
    }
    {
        // No index node on the way: one leg in the start's map.
        ASSERT_TRUE(hierarchyLegs(h, maps, S, {path[0]}, 0, start, 2, destination, legs));
        EXPECT_EQ(pointsOf(legs), (Points{{0, {1, 1}}, {0, {900, 90}}}));
    }
    {
        // A path that ends on an index node ends its last leg in the destination's map.
        ASSERT_TRUE(hierarchyLegs(h, maps, S, {path[0], path[1]}, 0, start, 2, destination, legs));
        EXPECT_EQ(pointsOf(legs), (Points{{0, {1, 1}}, {0, {300, 30}}, {2, {300, 30}}, {2, {900, 90}}}));
    }
    {
        // A map that cannot be opened, or an edge the node does not list: no legs.
        LegMaps gone;
        gone.maps = {owned[0].get(), nullptr, owned[2].get()};
        EXPECT_FALSE(hierarchyLegs(h, gone, S, path, 0, start, 2, destination, legs));
        EXPECT_FALSE(hierarchyLegs(h, maps, S, {path[3]}, 0, start, 2, destination, legs));
        EXPECT_TRUE(legs.empty());
    }
}

}  // namespace hierarchysearchtest
