/*
 * Drives the cross-map route search and its cost bound over tiny edge-list maps, where each
 * expected cost can be added up by hand. A fake atlas hands the search its component maps, their
 * levels and transit marks, and the junctions that tie a node of one map to a node of another. The
 * maps log the budget of each search made on them, so the tests can check the work done as well as
 * the route found. Each case builds its own maps and atlas, because budgets, search counts and the
 * selected graph stay in a map between searches.
 */
#include "support/EdgeListMap.h"

#include "map/OnlineDataLayer.h"
#include "map/atlas/CrossMapRouteSearch.h"
#include "map/atlas/MapObjectId.h"
#include "os/sys/Progress.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace crossmapsearchtest {

// Stands for both "no cost", when nothing was found, and "no limit", when it is a search's budget.
constexpr uint32_t none = 0xFFFFFFFF;

// A component map that searches its edge list; with a transit graph, selecting it swaps in
// the transit edges. Every search it creates is counted, and a hook runs on each.
class SearchableMap : public EdgeListMap {
public:
    explicit SearchableMap(uint32_t nodes)
        : EdgeListMap(nodes)
    {
    }
    // Starts at a node of this map, where the override below starts at a located point. The road
    // position and the unnamed flag are ignored. The log entry and the hook come before the search
    // is built, so a hook can change what that very search sees.
    RefHandle createRouteSearch(uint32_t startNode, const TrafficOptions* options, OnlineDataLayer* traffic,
        os::Progress* progress, const std::vector<const LocatedPoint*>& targets, const route::RoadPosition*,
        uint32_t budget, bool, route::SettledCosts* settled) override
    {
        ++searches;
        budgets.push_back(budget);
        if (onSearch)
            onSearch();
        // The search is given this map itself, which lets a test compare a result's map() with its
        // own pointer.
        return route::RouteSearch::fromNode(*this, startNode, *options, traffic, progress, targets, budget, settled);
    }
    RefHandle createRouteSearchFrom(const LocatedPoint& start, const TrafficOptions* options,
        OnlineDataLayer* traffic, os::Progress* progress, const std::vector<const LocatedPoint*>& targets,
        const route::RoadPosition*, uint32_t budget, bool, route::SettledCosts* settled) override
    {
        ++searches;
        budgets.push_back(budget);
        if (onSearch)
            onSearch();
        return route::RouteSearch::fromLocation(*this, start, *options, traffic, progress, targets, budget, settled);
    }
    // Returns whether the map now has the requested graph. Without a transit graph a request for
    // the secondary one gives false and a request for the detailed one gives true, with nothing
    // changed; asking for the graph already selected is also a no-op.
    bool useSecondaryGraph(bool secondary) override
    {
        if (!hasTransit || secondary == m_secondary)
            return hasTransit || !secondary;
        // After the swap transitEdges holds the graph that is not selected, so selecting back is
        // the same swap again.
        std::swap(edges, transitEdges);
        // Nodes refer to edges by index, and those indexes mean nothing in the other list. Each
        // node's list is therefore emptied and refilled from the edges just swapped in.
        for (Node& n : nodes)
            n.edges.clear();
        for (uint32_t e = 0; e < edges.size(); ++e)
            nodes[edges[e].source].edges.push_back(e);
        m_secondary = secondary;
        return true;
    }
    bool usesSecondaryGraph() override { return m_secondary; }
    // An edge of the transit graph (both directions).
    void addTransitRoad(uint32_t a, uint32_t b, uint32_t cost)
    {
        hasTransit = true;
        transitEdges.push_back({a, b, cost});
        transitEdges.push_back({b, a, cost});
    }

    bool hasTransit = false;
    std::vector<Edge> transitEdges;
    uint32_t searches = 0;
    // One entry for each search in order of creation, including those the cost bound makes for its
    // own legs.
    std::vector<uint32_t> budgets;
    std::function<void()> onSearch;

private:
    // Tells which graph `edges` holds at the moment; it must change together with the swap.
    bool m_secondary = false;
};

// The atlas of the test: maps by index (null: cannot be opened), levels, transit marks and a
// junction table of entries.
class FakeAtlas final : public CrossMapAtlas {
public:
    // Not owned: the unique_ptrs of the test case own the maps and must outlive the atlas's use.
    std::vector<SearchableMap*> maps;
    std::vector<uint32_t> levels;
    std::vector<bool> transit;
    std::vector<std::vector<JunctionMember>> junctions;

    Map* routingMap(uint32_t k) override { return k < maps.size() ? maps[k] : nullptr; }
    bool mapHasTransitGraph(uint32_t k) override { return k < transit.size() && transit[k]; }
    // A map with no level listed gets 24, so a case that sets no levels has maps of equal detail.
    uint32_t roadGraphLevel(uint32_t k) override { return k < levels.size() ? levels[k] : 24; }
    bool isLowerLevelMap(uint32_t) override { return false; }
    // Finds the first junction with an entry that matches both node and transit flag, and hands
    // out the whole junction, the matching entry included. The same node can be listed once for
    // each graph, and then the flag decides which entry answers. On a miss `out` is left as it
    // was.
    bool junctionEntries(uint32_t node, uint8_t flag, std::vector<JunctionMember>& out) override
    {
        for (const auto& j : junctions)
            for (const JunctionMember& e : j)
                if (e.node == node && e.transit == flag) {
                    out = j;
                    return true;
                }
        return false;
    }
    bool hasJunctionTable() override { return !junctions.empty(); }
    // The detailed-graph members of map k that the bound may use.
    bool mapJunctions(uint32_t k, std::vector<uint32_t>& out) override
    {
        out.clear();
        for (const auto& j : junctions)
            for (const JunctionMember& e : j)
                if (MapObjectId::mapIndexOf(e.node) == k && e.transit == 0 && (e.flags & JunctionMember::boundBit))
                    out.push_back(e.node);
        return !out.empty();
    }
    // No component map has traffic of its own here, so costs are those of the edges.
    std::unique_ptr<OnlineDataLayer> trafficSource(OnlineDataLayer*, uint32_t) override { return nullptr; }

    // A junction of (map, node) pairs of detailed graphs; bounded: the cost bound may lead
    // its legs through it.
    void join(std::vector<std::pair<uint32_t, uint32_t>> members, bool bounded = false)
    {
        std::vector<JunctionMember> j;
        for (auto [k, node] : members)
            j.push_back({MapObjectId::make(k, node), 0, bounded ? JunctionMember::boundBit : uint8_t(0)});
        junctions.push_back(j);
    }
};

// The defaults are what a failed search must give: no cost and no maps, so failing cases are
// checked by the same comparisons as the others.
struct Outcome {
    bool found = false;
    uint32_t cost = none;
    std::vector<uint32_t> maps;
    size_t parts = 0;
};

// From a start one link of cost 1 before node `from` of startMap to a target one link of
// cost 1 after node `to` of destinationMap.
Outcome routeAcross(FakeAtlas& atlas, uint32_t startMap, uint32_t from, uint32_t destinationMap, uint32_t to,
    os::Progress* progress = nullptr)
{
    const LocatedPoint start = locatedPoint(true, {{from, 1}});
    const LocatedPoint target = locatedPoint(false, {{to, 1}});
    TrafficOptions options;
    options.avoidUTurns = 0;
    RoutePartList parts;
    Outcome out;
    CrossMapSearchStats stats;
    out.found = crossMapRouteSearch(atlas, startMap, start, destinationMap, {&target}, &options, nullptr, progress,
        parts, out.maps, nullptr, &stats);
    if (out.found) {
        // Clears the `none` marker before adding; a failed search keeps it.
        out.cost = 0;
        for (const auto& leg : stats.legs)
            out.cost += leg.cost;
    }
    out.parts = parts.size();
    return out;
}

// A chain 0-1-2-3 (cost 10 a road) in each map; node 3 is a border node.
std::unique_ptr<SearchableMap> chainMap(std::vector<uint32_t> borders = {3})
{
    auto m = std::make_unique<SearchableMap>(4);
    for (uint32_t i = 0; i < 3; ++i)
        m->addRoad(i, i + 1, 10);
    for (uint32_t b : borders)
        m->nodes[b].border = true;
    return m;
}


TEST(CrossMapSearchTest, EdgeCases)
{
    // `run` builds everything inside the call, so no map or atlas is shared between cases.
    struct Case {
        const char* what;
        std::function<Outcome()> run;
        bool found;
        uint32_t cost;
        std::vector<uint32_t> maps;
    };
    const Case cases[] = {
        {"a destination in the start map is found by the start search: one part",
            [] {
                auto a = chainMap();
                FakeAtlas atlas;
                atlas.maps = {a.get()};
                // The junction at node 3 leads nowhere and lies beyond the target at node 2, so
                // the route must end in the start map at 22.
                atlas.join({{0, 3}});
                return routeAcross(atlas, 0, 0, 0, 2);
            },
            true, 1 + 20 + 1, {0}},
        {"two maps over one junction: a leg in each",
            [] {
                auto a = chainMap();
                auto b = chainMap({0});
                FakeAtlas atlas;
                atlas.maps = {a.get(), b.get()};
                atlas.join({{0, 3}, {1, 0}});
                return routeAcross(atlas, 0, 0, 1, 2);
            },
            true, 1 + 30 + 20 + 1, {0, 1}},
        {"a junction that a more detailed map shares continues only there",
            [] {
                // Maps 0 and 2 meet at junction J, which the more detailed map 1 shares;
                // map 1 reaches map 2 only over a second junction K.
                auto a = chainMap();
                auto detailed = chainMap({0, 3});
                auto c = chainMap({0, 1});
                FakeAtlas atlas;
                atlas.maps = {a.get(), detailed.get(), c.get()};
                // Map 1 is the more detailed one at junction J, so map 2 may not be entered there.
                // The direct way would cost 1 + 30 + 30 + 1 = 62, yet the expected route takes map
                // 1 to K and costs 82.
                atlas.levels = {24, 26, 24};
                atlas.join({{0, 3}, {1, 0}, {2, 0}});
                atlas.join({{1, 3}, {2, 1}});
                return routeAcross(atlas, 0, 0, 2, 3);
            },
            true, 1 + 30 + 30 + 20 + 1, {0, 1, 2}},
        {"without a more detailed map every usable map continues",
            [] {
                auto a = chainMap();
                auto detailed = chainMap({0, 3});
                auto c = chainMap({0, 1});
                FakeAtlas atlas;
                // The same maps and junctions as in the case before but without levels, so map 2
                // may be entered straight from J and 62 beats 82.
                atlas.maps = {a.get(), detailed.get(), c.get()};
                atlas.join({{0, 3}, {1, 0}, {2, 0}});
                atlas.join({{1, 3}, {2, 1}});
                return routeAcross(atlas, 0, 0, 2, 3);
            },
            true, 1 + 30 + 30 + 1, {0, 2}},
        {"of two junctions into the destination map the cheaper total wins",
            [] {
                // Map 0: start 0, junctions at 1 (cost 10) and 3 (cost 30); map 1: from its
                // node 0 (= 0:1) the target costs 50, from its node 3 (= 0:3) 10.
                auto a = chainMap({1, 3});
                auto b = std::make_unique<SearchableMap>(5);
                b->addRoad(0, 4, 50);
                // Over the junction reached first the total is 1 + 10 + 50 + 1 = 62, over the
                // second 1 + 30 + 10 + 1 = 42. A search that stopped at the first target reached
                // would return the dearer route.
                b->addRoad(3, 4, 10);
                b->nodes[0].border = b->nodes[3].border = true;
                FakeAtlas atlas;
                atlas.maps = {a.get(), b.get()};
                atlas.join({{0, 1}, {1, 0}});
                atlas.join({{0, 3}, {1, 3}});
                return routeAcross(atlas, 0, 0, 1, 4);
            },
            true, 1 + 30 + 10 + 1, {0, 1}},
        {"no junction table: the destination map is never reached",
            [] {
                auto a = chainMap();
                auto b = chainMap({0});
                FakeAtlas atlas;
                atlas.maps = {a.get(), b.get()};
                return routeAcross(atlas, 0, 0, 1, 2);
            },
            false, none, {}},
        {"a component map that cannot be opened is skipped",
            [] {
                // Junction J leads into map 1 (gone) and map 2; map 2 reaches map 3.
                auto a = chainMap();
                auto c = chainMap({0, 3});
                auto d = chainMap({0});
                FakeAtlas atlas;
                // The null keeps index 1 taken, so maps 2 and 3 keep the indexes that the junction
                // entries use.
                atlas.maps = {a.get(), nullptr, c.get(), d.get()};
                atlas.join({{0, 3}, {1, 0}, {2, 0}});
                atlas.join({{2, 3}, {3, 0}});
                return routeAcross(atlas, 0, 0, 3, 1);
            },
            true, 1 + 30 + 30 + 10 + 1, {0, 2, 3}},
        {"a transit map's leg is recalculated on its detailed graph",
            [] {
                // Map 1 is passed through: its transit graph joins its nodes 0 and 3 at cost
                // 35, its detailed graph at 30 (within the recalculation's budget of the
                // transit cost + 10).
                auto a = chainMap();
                auto t = chainMap({0, 3});
                t->addTransitRoad(0, 3, 35);
                t->nodes[0].border = t->nodes[3].border = true;
                auto c = chainMap({0});
                FakeAtlas atlas;
                atlas.maps = {a.get(), t.get(), c.get()};
                atlas.transit = {false, true, false};
                // Node 0 of map 1 is entered twice, with transit flag 1 and 0, because a lookup
                // matches the flag as well as the node.
                atlas.junctions.push_back({{MapObjectId::make(0, 3), 0, 0}, {MapObjectId::make(1, 0), 1, 0},
                    {MapObjectId::make(1, 0), 0, 0}});
                atlas.junctions.push_back({{MapObjectId::make(1, 3), 1, 0}, {MapObjectId::make(1, 3), 0, 0},
                    {MapObjectId::make(2, 0), 0, 0}});
                return routeAcross(atlas, 0, 0, 2, 1);
            },
            // The search's costs: the transit leg counts 35.
            true, 1 + 30 + 35 + 10 + 1, {0, 1, 2}},
        {"a transit leg that the detailed graph cannot make fails the search",
            [] {
                auto a = chainMap();
                auto t = std::make_unique<SearchableMap>(4);
                // The map has this transit edge and no detailed road at all. The search can price
                // the leg at 5, but its recalculation finds no way from node 0 to node 3, and the
                // whole route fails rather than keep a leg it cannot build.
                t->addTransitRoad(0, 3, 5);
                t->nodes[0].border = t->nodes[3].border = true;
                auto c = chainMap({0});
                FakeAtlas atlas;
                atlas.maps = {a.get(), t.get(), c.get()};
                atlas.transit = {false, true, false};
                atlas.junctions.push_back({{MapObjectId::make(0, 3), 0, 0}, {MapObjectId::make(1, 0), 1, 0},
                    {MapObjectId::make(1, 0), 0, 0}});
                atlas.junctions.push_back({{MapObjectId::make(1, 3), 1, 0}, {MapObjectId::make(1, 3), 0, 0},
                    {MapObjectId::make(2, 0), 0, 0}});
                return routeAcross(atlas, 0, 0, 2, 1);
            },
            false, none, {}},
        {"cancel in the middle of the search: no route",
            [] {
                auto a = chainMap();
                auto b = chainMap({0, 3});
                auto c = chainMap({0});
                uint8_t cancel = 0;
                // Progress holds a pointer to `cancel`, so the hook on map 1 reaches the running
                // search through it. Map 0 has been searched by then, and without the cancel a
                // route over all three maps would exist.
                os::Progress progress(u"", u"", 0, 100, &cancel);
                // The flag is set while map 1 searches.
                b->onSearch = [&cancel] { cancel = 1; };
                FakeAtlas atlas;
                atlas.maps = {a.get(), b.get(), c.get()};
                atlas.join({{0, 3}, {1, 0}});
                atlas.join({{1, 3}, {2, 0}});
                return routeAcross(atlas, 0, 0, 2, 1, &progress);
            },
            false, none, {}},
    };
    for (const Case& c : cases) {
        const Outcome got = c.run();
        EXPECT_EQ(got.found, c.found) << c.what;
        EXPECT_EQ(got.cost, c.cost) << c.what;
        EXPECT_EQ(got.maps, c.maps) << c.what;
        // One part for each map passed through; a failed search promises nothing about the parts,
        // so they are not compared.
        if (got.found) {
            EXPECT_EQ(got.parts, c.maps.size()) << c.what;
        }
    }
}

// The transit leg's part is the detailed search's: built into a leg it runs the detailed
// graph's way, and parts hand out their leg once.
TEST(CrossMapSearchTest, PartsHoldTheSearchResultsOfTheirLegs)
{
    auto a = chainMap();
    auto b = chainMap({0});
    FakeAtlas atlas;
    atlas.maps = {a.get(), b.get()};
    atlas.join({{0, 3}, {1, 0}});
    const LocatedPoint start = locatedPoint(true, {{0, 1}});
    const LocatedPoint target = locatedPoint(false, {{2, 1}});
    TrafficOptions options;
    RoutePartList parts;
    std::vector<uint32_t> maps;
    ASSERT_TRUE(crossMapRouteSearch(atlas, 0, start, 1, {&target}, &options, nullptr, nullptr, parts, maps, nullptr));
    ASSERT_EQ(parts.size(), 2u);
    // The cast checks that a part really is a search leg, and the assertion below must pass before
    // the results are dereferenced.
    auto* first = dynamic_cast<SearchLegPart*>(parts[0].get());
    auto* second = dynamic_cast<SearchLegPart*>(parts[1].get());
    ASSERT_TRUE(first && second && first->result() && second->result());
    EXPECT_EQ(&first->result()->map(), a.get());
    EXPECT_EQ(&second->result()->map(), b.get());
    // The first leg ends at the junction (node 3 of map 0), the second at the target.
    EXPECT_EQ(first->result()->reached()->node, 3u);
    // Node numbers from roadNodeCount() up are not road nodes, so this shows that the leg ended at
    // the located target and not at node 2 itself.
    EXPECT_GE(second->result()->reached()->node, b->roadNodeCount());
    // Without a route assembler the edge-list maps build nothing.
    EXPECT_EQ(first->buildRoute(), nullptr);
}

// The bound of a search from one link of cost 1 before node `from` of startMap to one
// link of cost 1 after node `to` of destinationMap.
uint32_t boundAcross(FakeAtlas& atlas, uint32_t startMap, uint32_t from, uint32_t destinationMap, uint32_t to)
{
    const LocatedPoint start = locatedPoint(true, {{from, 1}});
    const LocatedPoint target = locatedPoint(false, {{to, 1}});
    TrafficOptions options;
    options.avoidUTurns = 0;
    return crossMapCostBound(atlas, startMap, start, destinationMap, {&target}, &options, nullptr);
}

TEST(CrossMapSearchTest, CostBoundPricesTheStraightestChainOfJunctions)
{
    struct Case {
        const char* what;
        std::function<uint32_t()> run;
        uint32_t bound;
    };
    const Case cases[] = {
        {"two maps over one junction: both legs + 1",
            [] {
                auto a = chainMap();
                auto b = chainMap({0});
                FakeAtlas atlas;
                atlas.maps = {a.get(), b.get()};
                atlas.join({{0, 3}, {1, 0}}, true);
                return boundAcross(atlas, 0, 0, 1, 2);
            },
            (1 + 30) + (20 + 1) + 1},
        {"of two junctions the one nearer the straight way, even when its route is dearer",
            [] {
                // Start at (0, 0), target at (1000, 0); junction J at (500, 0) costs 50 on
                // in map 1, junction K at (500, 900) only 10.
                auto a = chainMap({1, 3});
                a->nodes[1].point = {500, 900};
                // By way of this junction the straight distance is 500 + 500 = 1000; by way of
                // (500, 900) it is about 2059. The nearer one is priced at 83 although the other
                // would give 23: the bound follows one likely chain and does not look for the
                // cheapest.
                a->nodes[3].point = {500, 0};
                auto b = std::make_unique<SearchableMap>(5);
                b->addRoad(0, 4, 10);
                b->addRoad(3, 4, 50);
                b->nodes[0].border = b->nodes[3].border = true;
                b->nodes[0].point = {500, 900};
                b->nodes[3].point = {500, 0};
                FakeAtlas atlas;
                atlas.maps = {a.get(), b.get()};
                atlas.join({{0, 1}, {1, 0}}, true);
                atlas.join({{0, 3}, {1, 3}}, true);
                const LocatedPoint start = locatedPoint(true, {{0, 1}}, {0, 0});
                const LocatedPoint target = locatedPoint(false, {{4, 1}}, {1000, 0});
                TrafficOptions options;
                return crossMapCostBound(atlas, 0, start, 1, {&target}, &options, nullptr);
            },
            (1 + 30) + (50 + 1) + 1},
        {"within one map: none",
            [] {
                auto a = chainMap();
                FakeAtlas atlas;
                atlas.maps = {a.get()};
                atlas.join({{0, 3}}, true);
                return boundAcross(atlas, 0, 0, 0, 2);
            },
            none},
        {"no junction table: none",
            [] {
                auto a = chainMap();
                auto b = chainMap({0});
                FakeAtlas atlas;
                atlas.maps = {a.get(), b.get()};
                return boundAcross(atlas, 0, 0, 1, 2);
            },
            none},
        {"junctions the bound may not use: none",
            [] {
                auto a = chainMap();
                auto b = chainMap({0});
                FakeAtlas atlas;
                atlas.maps = {a.get(), b.get()};
                // Joined without the bound mark: a search could still cross here at cost 52, but
                // mapJunctions offers the bound nothing.
                atlas.join({{0, 3}, {1, 0}});
                return boundAcross(atlas, 0, 0, 1, 2);
            },
            none},
        {"a leg without a route: none",
            [] {
                auto a = chainMap();
                // Four nodes and no roads, so the junction is usable but its second leg cannot
                // reach node 2.
                auto b = std::make_unique<SearchableMap>(4);
                b->nodes[0].border = true;
                FakeAtlas atlas;
                atlas.maps = {a.get(), b.get()};
                atlas.join({{0, 3}, {1, 0}}, true);
                return boundAcross(atlas, 0, 0, 1, 2);
            },
            none},
        {"a leg in a transit map: none (the search prices it on the transit graph)",
            [] {
                auto a = chainMap();
                auto t = chainMap({0, 3});
                t->addTransitRoad(0, 3, 35);
                auto c = chainMap({0});
                FakeAtlas atlas;
                atlas.maps = {a.get(), t.get(), c.get()};
                // On detailed roads the bound would come to 1 + 30 + 30 + 10 + 1 + 1 = 73, while
                // the search pays 35 for map 1 and needs 77. Such a bound would lie below the cost
                // of the route it is meant to admit.
                atlas.transit = {false, true, false};
                atlas.join({{0, 3}, {1, 0}}, true);
                atlas.join({{1, 3}, {2, 0}}, true);
                return boundAcross(atlas, 0, 0, 2, 1);
            },
            none},
        {"a component map that cannot be opened: none",
            [] {
                auto a = chainMap();
                FakeAtlas atlas;
                atlas.maps = {a.get(), nullptr};
                atlas.join({{0, 3}, {1, 0}}, true);
                return boundAcross(atlas, 0, 0, 1, 2);
            },
            none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.run(), c.bound) << c.what;
}

// Reads the budget logs to see how far each search was allowed to go. A budget is what remains of
// the best known limit after the cost already spent to reach the search's start.
TEST(CrossMapSearchTest, TheBoundAndEachTargetReachedNarrowTheMapsBudgets)
{
    // Map 0: start before node 0, junctions at 1 (cost 10) and 3 (cost 30); map 1: from its
    // node 0 (= 0:1) the target costs 50, from its node 3 (= 0:3) 10.
    auto makeAtlas = [](FakeAtlas& atlas, SearchableMap& a, SearchableMap& b, bool bounded) {
        atlas.maps = {&a, &b};
        atlas.join({{0, 1}, {1, 0}}, bounded);
        atlas.join({{0, 3}, {1, 3}}, bounded);
    };
    auto twoJunctionMap = [] {
        auto b = std::make_unique<SearchableMap>(5);
        b->addRoad(0, 4, 50);
        b->addRoad(3, 4, 10);
        b->nodes[0].border = b->nodes[3].border = true;
        return b;
    };
    {
        // Without a bound the first target reached (62 over J) narrows the second search.
        auto a = chainMap({1, 3});
        auto b = twoJunctionMap();
        FakeAtlas atlas;
        makeAtlas(atlas, *a, *b, false);
        const Outcome got = routeAcross(atlas, 0, 0, 1, 4);
        EXPECT_EQ(got.cost, 1 + 30 + 10 + 1u);
        EXPECT_EQ(a->budgets, (std::vector<uint32_t>{none}));
        // The first search of map 1 begins with no target reached, hence no limit. It finds the
        // target at 1 + 10 + 50 + 1 = 62. The second starts at node 3 with 31 spent and may use 31
        // more; it needs 11, which gives the total of 42.
        EXPECT_EQ(b->budgets, (std::vector<uint32_t>{none, 62 - 31}));
    }
    {
        // With the bound (every point at the origin: the first junction listed, J, so 63)
        // every search gets the rest of it.
        auto a = chainMap({1, 3});
        auto b = twoJunctionMap();
        FakeAtlas atlas;
        makeAtlas(atlas, *a, *b, true);
        const Outcome got = routeAcross(atlas, 0, 0, 1, 4);
        EXPECT_EQ(got.cost, 1 + 30 + 10 + 1u);
        // The bound's own legs come first: start to 0:1, then 1:0 to the target.
        ASSERT_EQ(a->budgets.size(), 2u);
        EXPECT_EQ(a->budgets[1], 63u);
        ASSERT_EQ(b->budgets.size(), 3u);
        // Node 0 of map 1 is reached at 11, which leaves 52 of the bound, just enough for the 51
        // still needed to the target.
        EXPECT_EQ(b->budgets[1], 63 - 11u);
        // By now the target has been reached at 62, which is tighter than the bound of 63, so the
        // rest is taken from 62.
        EXPECT_EQ(b->budgets[2], 62 - 31u);
    }
}

}  // namespace crossmapsearchtest
