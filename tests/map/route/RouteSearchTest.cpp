#include "support/EdgeListMap.h"

#include "map/MapMetrics.h"
#include "map/OnlineDataLayer.h"
#include "map/route/RouteSearch.h"
#include "os/core/Heap.h"
#include "os/sys/Progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

using route::RouteSearch;

namespace routesearchtest {

constexpr uint32_t none = 0xFFFFFFFF;

// What a search ended with: the cost of the reached target (none when it failed) and which
// target (0, 1, ...) it was.
struct Outcome {
    uint32_t cost = none;
    int32_t target = -1;
    uint32_t pauses = 0;
};

Outcome runToEnd(RefHandle handle, uint32_t targetCount)
{
    Outcome out;
    if (handle.empty())
        return out;
    RouteSearch& s = *handle.get();
    for (uint32_t guard = 0; s.isValid() && s.current()->node != route::noNode && guard < 100000; ++guard) {
        ++out.pauses;
        s.next();
    }
    if (!s.isValid() || !s.current()->result)
        return out;
    out.cost = s.current()->cost;
    const uint32_t id = s.current()->result->reached()->node;
    // Synthetic ids: the start has -2, the targets -3, -4, ...
    for (uint32_t t = 0; t < targetCount; ++t)
        if (id == 0xFFFFFFFDu - t)
            out.target = int32_t(t);
    // A reached search ends on the next step.
    s.next();
    EXPECT_FALSE(s.isValid());
    return out;
}

Outcome searchFromNode(EdgeListMap& map, uint32_t start, const std::vector<const LocatedPoint*>& targets,
    const TrafficOptions& options = TrafficOptions(), OnlineDataLayer* traffic = nullptr,
    os::Progress* progress = nullptr)
{
    return runToEnd(RouteSearch::fromNode(map, start, options, traffic, progress, targets), uint32_t(targets.size()));
}

Outcome searchFromLocation(EdgeListMap& map, const LocatedPoint& start,
    const std::vector<const LocatedPoint*>& targets, const TrafficOptions& options = TrafficOptions(),
    OnlineDataLayer* traffic = nullptr, os::Progress* progress = nullptr)
{
    return runToEnd(RouteSearch::fromLocation(map, start, options, traffic, progress, targets),
        uint32_t(targets.size()));
}

// A point d metres from the origin (on the equator) at a bearing.
gfx::Point towards(float bearing, float metres)
{
    const double r = bearing * 3.14159265358979 / 180.0;
    return {int32_t(std::lround(std::sin(r) * MapMetrics::metresToMapUnits(metres))),
        int32_t(std::lround(std::cos(r) * MapMetrics::metresToMapUnits(metres)))};
}

TEST(RouteSearchTest, DirectionClassesAtTheirBounds)
{
    LocatedPoint at;
    const gfx::Point north{0, 100000};
    struct Case {
        float heading;
        uint8_t known;
        uint32_t expected;
    };
    const Case cases[] = {
        {0, 0, 0}, {180, 0, 0}, {0, 1, 1}, {29, 1, 1}, {30, 1, 3}, {330, 1, 3}, {331, 1, 1}, {150, 1, 3},
        {151, 1, 2}, {180, 1, 2}, {209, 1, 2}, {210, 1, 3}, {90, 1, 3}, {270, 1, 3},
        {std::numeric_limits<float>::quiet_NaN(), 1, 0}, {std::numeric_limits<float>::infinity(), 1, 0},
    };
    for (const Case& c : cases) {
        TrafficOptions options;
        options.headingKnown = c.known;
        options.heading = c.heading;
        EXPECT_EQ(route::directionClass(at, north, options), c.expected) << c.heading << " known " << int(c.known);
    }
}

// A scripted traffic source: per link id a code with its fraction.
class ScriptedTraffic : public OnlineDataLayer {
public:
    struct Answer {
        uint32_t code = stateNone;
        uint32_t numerator = 1;
        uint32_t denominator = 1;
    };
    std::map<uint32_t, Answer> answers;
    bool enabled = true;
    uint32_t elementState(uint32_t key, uint32_t& level, uint32_t& first, uint32_t& second) override
    {
        level = 0;
        auto it = answers.find(key);
        const Answer a = it == answers.end() ? Answer() : it->second;
        first = a.numerator;
        second = a.denominator;
        return a.code;
    }
    bool isEnabled() override { return enabled; }
};

// The edge cases of the search as one table: each builds a small graph and names the cost
// of the route it must find (none: no route).
TEST(RouteSearchTest, EdgeCasesOfTheExpansion)
{
    struct Case {
        std::string name;
        std::function<Outcome()> run;
        uint32_t cost;
        int32_t target = 0;
    };
    // Start on a road at the origin whose two partial links lead north (to node 0) and south
    // (to node 1); the target lies behind node 0 and behind node 1 at equal cost.
    auto headingCase = [](float heading, uint8_t known, uint32_t northCost, uint32_t southCost) {
        return [=]() {
            EdgeListMap map(2);
            LocatedPoint start = locatedPoint(true, {{0, northCost}, {1, southCost}});
            start.links[0].keptNode = {towards(0, 100).x, towards(0, 100).y, 0};
            start.links[1].keptNode = {towards(180, 100).x, towards(180, 100).y, 0};
            const LocatedPoint target = locatedPoint(false, {{0, 1}, {1, 1}});
            TrafficOptions options;
            options.heading = heading;
            options.headingKnown = known;
            return searchFromLocation(map, start, {&target}, options);
        };
    };
    // The U-turn graph: the start leads to Y (0); Y-X (1) both ways; a one-way loop X, Z, W;
    // Y to T (4) whose target is behind T. The turn from the start link onto Y-T is
    // forbidden, so the route has to come back to Y.
    auto uTurnCase = [](uint32_t a, uint8_t avoid) {
        return [=]() {
            EdgeListMap map(5);
            map.addRoad(0, 1, a);
            map.addEdge(1, 2, a);
            map.addEdge(2, 3, a);
            map.addEdge(3, 1, a);
            const uint32_t yt = map.addEdge(0, 4, a);
            const LocatedPoint start = locatedPoint(true, {{0, 10}});
            map.forbidTurn(0, start.links[0].link.index, yt);
            const LocatedPoint target = locatedPoint(false, {{4, 1}});
            TrafficOptions options;
            options.avoidUTurns = avoid;
            return searchFromLocation(map, start, {&target}, options);
        };
    };
    // A link of 5 from node 0 to node 1, then one of cost c to node 2 with a traffic answer
    // for it (the links leaving the start are never asked).
    auto trafficCase = [](uint32_t c, ScriptedTraffic::Answer answer, uint8_t usable, bool enabled = true) {
        return [=]() {
            EdgeListMap map(3);
            map.addEdge(0, 1, 5);
            const uint32_t link = map.addEdge(1, 2, c);
            ScriptedTraffic traffic;
            traffic.enabled = enabled;
            traffic.answers[link] = answer;
            const LocatedPoint target = locatedPoint(false, {{2, 1}});
            TrafficOptions options;
            options.trafficUsable = usable;
            return searchFromNode(map, 0, {&target}, options, &traffic);
        };
    };
    // Restricted links 1-2 (and 2-3) inside a chain 0-1-2-3; the target after node 3 or inside.
    auto restrictedCase = [](bool endInside) {
        return [=]() {
            EdgeListMap map(4);
            map.addEdge(0, 1, 10);
            map.addEdge(1, 2, 10, true);
            map.addEdge(2, 3, 10);
            LocatedPoint target = locatedPoint(false, {{endInside ? 2u : 3u, 1}});
            if (endInside) {
                target.links[0].link.cost |= RoadLink::forbidden;
                target.links[0].link.attributes = 0x40;
            }
            return searchFromNode(map, 0, {&target});
        };
    };
    const Case cases[] = {
        {"heading unknown: both starts cost the same", headingCase(0, 0, 100, 50), 51},
        {"driving north: the southern start pays 0xFFFFF", headingCase(0, 1, 100, 50), 101},
        {"driving south: the northern start pays 0xFFFFF", headingCase(180, 1, 40, 50), 51},
        {"a heading across both links adds nothing", headingCase(90, 1, 100, 50), 51},
        {"U-turns allowed: straight back", uTurnCase(100, 0), 10 + 3 * 100 + 1},
        {"U-turns avoided below 10,000: round the loop", uTurnCase(100, 1), 10 + 6 * 100 + 1},
        {"U-turns avoided from 10,000 on: straight back", uTurnCase(10000, 1), 10 + 3 * 10000 + 1},
        {"traffic 3/2 turns 10 into 15", trafficCase(10, {2, 3, 2}, 1), 5 + 15 + 1},
        {"traffic 1/2 keeps a cost of 1", trafficCase(1, {2, 1, 2}, 1), 5 + 1 + 1},
        {"traffic closed: no route", trafficCase(10, {0, 1, 1}, 1), none},
        {"traffic without news: unchanged", trafficCase(10, {1, 3, 2}, 1), 5 + 10 + 1},
        {"traffic not usable: unchanged", trafficCase(10, {2, 3, 2}, 0), 5 + 10 + 1},
        {"traffic source disabled: unchanged", trafficCase(10, {2, 3, 2}, 1, false), 5 + 10 + 1},
        {"traffic with a zero denominator: unchanged", trafficCase(10, {2, 3, 0}, 1), 5 + 10 + 1},
        {"leaving a restricted stretch costs 500,000", restrictedCase(false), 31 + 500000},
        {"ending inside a restricted stretch costs nothing extra", restrictedCase(true), 21},
        // Node 2 is labelled over the allowed 0-2 first; the cheaper way in over the
        // restricted 1-2 is a label of its own that pays on leaving, so 0-2-3 wins.
        {"a restricted way in never improves an allowed label",
            [] {
                EdgeListMap map(4);
                map.addEdge(0, 2, 30);
                map.addEdge(0, 1, 10);
                map.addEdge(1, 2, 5, true);
                map.addEdge(2, 3, 10);
                const LocatedPoint target = locatedPoint(false, {{3, 1}});
                return searchFromNode(map, 0, {&target});
            },
            30 + 10 + 1},
        {"a target on a road at the start node is reached from it directly",
            [] {
                EdgeListMap map(3);
                map.addRoad(0, 1, 10);
                map.addRoad(1, 2, 10);
                const LocatedPoint target = locatedPoint(false, {{1, 3}});
                return searchFromNode(map, 1, {&target});
            },
            3},
        {"two targets: the cheaper wins though relaxed later",
            [] {
                EdgeListMap map(3);
                map.addEdge(2, 0, 1);
                map.addEdge(0, 1, 10);
                const LocatedPoint far = locatedPoint(false, {{0, 100}});
                const LocatedPoint near = locatedPoint(false, {{1, 5}});
                return searchFromNode(map, 2, {&far, &near});
            },
            16, 1},
        {"no connection: invalid",
            [] {
                EdgeListMap map(3);
                map.addRoad(0, 1, 10);
                const LocatedPoint target = locatedPoint(false, {{2, 1}});
                return searchFromNode(map, 0, {&target});
            },
            none},
        {"a start without links: invalid",
            [] {
                EdgeListMap map(2);
                map.addEdge(0, 1, 10);
                const LocatedPoint start;
                const LocatedPoint target = locatedPoint(false, {{1, 1}});
                return searchFromLocation(map, start, {&target});
            },
            none},
        {"a start node outside the graph: invalid",
            [] {
                EdgeListMap map(2);
                map.addEdge(0, 1, 10);
                const LocatedPoint target = locatedPoint(false, {{1, 1}});
                return searchFromNode(map, 7, {&target});
            },
            none},
    };
    for (const Case& c : cases) {
        const Outcome got = c.run();
        EXPECT_EQ(got.cost, c.cost) << c.name;
        if (c.cost != none) {
            EXPECT_EQ(got.target, c.target) << c.name;
        }
    }
}

// Damaged graphs end with no route or an invalid search, never with an overrun or a loop.
// Each graph starts at node 2 with a link of 1 to node 0; the target lies behind node 1.
TEST(RouteSearchTest, DamagedGraphsEndCleanly)
{
    struct Case {
        std::string name;
        std::function<void(EdgeListMap&)> build;
        uint32_t cost;
    };
    const Case cases[] = {
        {"links to node ids past the count are skipped",
            [](EdgeListMap& m) {
                m.addEdge(0, 1000, 1);
                m.addEdge(0, 0xFFFFFFFD, 1);
                m.addEdge(0, 1, 5);
            },
            1 + 5 + 1},
        {"a node the map does not count is never entered",
            [](EdgeListMap& m) {
                m.nodes.resize(4);
                m.reportedNodeCount = 3;
                m.addEdge(0, 3, 1);
                m.addEdge(3, 1, 1);
                m.addEdge(0, 1, 5);
            },
            1 + 5 + 1},
        {"a link back to the start's synthetic id is skipped",
            [](EdgeListMap& m) {
                m.addEdge(0, 0xFFFFFFFE, 1);
                m.addEdge(0, 1, 5);
            },
            1 + 5 + 1},
        // Costs are at least 1: a link of cost 0 does not raise the total, which the
        // expansion takes for an overflow, so a cycle of free links cannot keep it going.
        {"a cycle of zero-cost links fails the expansion",
            [](EdgeListMap& m) {
                m.nodes.resize(5);
                m.addEdge(0, 3, 0);
                m.addEdge(3, 4, 0);
                m.addEdge(4, 0, 0);
                m.addEdge(0, 1, 5);
            },
            none},
        {"a sum reaching 2^30 fails", [](EdgeListMap& m) { m.addEdge(0, 1, 0x3FFFFFFF); }, none},
        // A target's label starts at the largest cost, so the dearest reachable is one less.
        {"a sum just below 2^30 passes", [](EdgeListMap& m) { m.addEdge(0, 1, 0x3FFFFFFC); }, 0x3FFFFFFE},
        {"a cost of 2^31 - 1 fails", [](EdgeListMap& m) { m.addEdge(0, 1, 0x7FFFFFFF); }, none},
        {"self links and links nowhere are skipped",
            [](EdgeListMap& m) {
                m.addEdge(0, 0, 1);
                m.addEdge(0, 0xFFFFFFFF, 1);
                m.addEdge(0, 1, 3);
            },
            1 + 3 + 1},
        {"a restriction index past the groups reads nothing",
            [](EdgeListMap& m) {
                m.addEdge(0, 1, 3);
                m.forbidTurn(1, 0, 0);
                m.nodes[0].restrictions = 40;
            },
            1 + 3 + 1},
        // As for links, a damaged header's turn-set size is refused before anything is
        // allocated for it.
        {"a largest turn set of 2^31 fails",
            [](EdgeListMap& m) {
                m.addEdge(0, 1, 3);
                m.forbidTurn(1, 0, 0);
                m.reportedMaxTransitions = 0x80000000;
            },
            none},
    };
    for (const Case& c : cases) {
        EdgeListMap map(3);
        map.addEdge(2, 0, 1);
        c.build(map);
        const LocatedPoint target = locatedPoint(false, {{1, 1}});
        EXPECT_EQ(searchFromNode(map, 2, {&target}).cost, c.cost) << c.name;
    }
}

TEST(RouteSearchTest, ForbiddenTurnsSplitTheNode)
{
    // A crossing C (0) with arms: west W (1), east E (2), north N (3). Coming from the west,
    // the turn onto C-N is forbidden; the route to N goes on to E and comes back.
    EdgeListMap map(4);
    const uint32_t wc = map.addEdge(1, 0, 10);
    const uint32_t cn = map.addEdge(0, 3, 10);
    map.addRoad(0, 2, 10);
    map.addEdge(3, 0, 10);
    map.forbidTurn(0, wc, cn);
    const LocatedPoint target = locatedPoint(false, {{3, 1}});
    TrafficOptions options;
    options.avoidUTurns = 0;
    EXPECT_EQ(searchFromNode(map, 1, {&target}, options).cost, 10u + 10 + 10 + 10 + 1);
    // Without the restriction the turn is direct.
    map.groups.clear();
    map.nodes[0].restrictions = -1;
    EXPECT_EQ(searchFromNode(map, 1, {&target}, options).cost, 10u + 10 + 1);
}

TEST(RouteSearchTest, PausesAfterBorderNodesAndContinues)
{
    EdgeListMap map(4);
    map.addEdge(0, 1, 10);
    map.addEdge(1, 2, 10);
    map.addEdge(2, 3, 10);
    map.nodes[1].border = true;
    map.nodes[2].border = true;
    const LocatedPoint target = locatedPoint(false, {{3, 1}});
    // The search keeps a pointer to the options: they must outlive it.
    const TrafficOptions options;
    RefHandle handle = RouteSearch::fromNode(map, 0, options, nullptr, nullptr, {&target});
    ASSERT_FALSE(handle.empty());
    std::vector<uint32_t> seen;
    for (; handle->isValid() && handle->current()->node != route::noNode; handle->next())
        seen.push_back(handle->current()->node);
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2}));
    ASSERT_TRUE(handle->isValid());
    EXPECT_EQ(handle->current()->cost, 31u);
    // The result keeps the labels of the path alive after the search is gone.
    os::RefPtr<route::RouteSearchResult> result = handle->current()->result;
    handle = RefHandle();
    std::vector<uint32_t> nodes;
    for (const route::SearchNode* s : result->path())
        nodes.push_back(s->node);
    EXPECT_EQ(nodes, (std::vector<uint32_t>{0xFFFFFFFD, 3, 2, 1, 0xFFFFFFFE}));
}

TEST(RouteSearchTest, BudgetEndsTheSearchAtItsCost)
{
    EdgeListMap map(4);
    for (uint32_t i = 0; i < 3; ++i)
        map.addRoad(i, i + 1, 10);
    const LocatedPoint target = locatedPoint(false, {{3, 1}});
    const TrafficOptions options;
    struct Case {
        uint32_t budget;
        uint32_t cost;
    };
    // The target costs 31: a budget of 31 ends the search before it, 32 reaches it.
    for (const Case& c : {Case{none, 31}, Case{32, 31}, Case{31, none}, Case{0, none}}) {
        const Outcome got =
            runToEnd(RouteSearch::fromNode(map, 0, options, nullptr, nullptr, {&target}, c.budget), 1);
        EXPECT_EQ(got.cost, c.cost) << "budget " << c.budget;
    }
}

// The pauses of a search from a node with the given offset over a shared table.
std::vector<uint32_t> sharedPauses(EdgeListMap& map, uint32_t start, route::SettledCosts& shared, uint32_t offset,
    const TrafficOptions& options)
{
    shared.offset = offset;
    RefHandle handle = RouteSearch::fromNode(map, start, options, nullptr, nullptr, {}, none, &shared);
    std::vector<uint32_t> pauses;
    for (; !handle.empty() && handle->isValid(); handle->next())
        pauses.push_back(handle->current()->node);
    return pauses;
}

TEST(RouteSearchTest, SharedSettledCostsPassOverWhatAnEarlierSearchReachedAsCheaply)
{
    // 0 - 1 - 2 - 3 (border), 10 a road.
    EdgeListMap map(4);
    for (uint32_t i = 0; i < 3; ++i)
        map.addRoad(i, i + 1, 10);
    map.nodes[3].border = true;
    TrafficOptions options;
    options.avoidUTurns = 0;
    {
        route::SettledCosts shared;
        EXPECT_EQ(sharedPauses(map, 0, shared, 0, options), (std::vector<uint32_t>{3}));
        EXPECT_EQ(shared.totals, (std::vector<uint32_t>{20, 10, 20, 30}));
        // From node 1 at a total of 15: nodes 2 and 3 cost 25 and 35, dearer than before.
        const uint64_t before = map.expansions;
        EXPECT_TRUE(sharedPauses(map, 1, shared, 15, options).empty());
        EXPECT_LE(map.expansions - before, 1u);
        // At a total of 5 they are cheaper: the pause comes back and the table is lowered.
        EXPECT_EQ(sharedPauses(map, 1, shared, 5, options), (std::vector<uint32_t>{3}));
        EXPECT_EQ(shared.totals[3], 25u);
    }
    {
        // A U-turn rule near the start keeps the first nodes out of the table.
        route::SettledCosts shared;
        TrafficOptions uTurns;
        uTurns.avoidUTurns = 1;
        EXPECT_EQ(sharedPauses(map, 0, shared, 0, uTurns), (std::vector<uint32_t>{3}));
        EXPECT_EQ(shared.totals[1], none);
    }
}

TEST(RouteSearchTest, SharedSettledCostsKeepNodesWithForbiddenTurnsOpen)
{
    // 0 -> 2 and 1 -> 2 lead on to the border node 3; the turn from 0's edge onto 3's is
    // forbidden, so a search from 0 reaches node 2 cheaply but cannot go on.
    EdgeListMap map(4);
    const uint32_t from0 = map.addEdge(0, 2, 1);
    map.addEdge(1, 2, 1);
    const uint32_t on = map.addEdge(2, 3, 1);
    map.nodes[3].border = true;
    map.forbidTurn(2, from0, on);
    TrafficOptions options;
    options.avoidUTurns = 0;
    route::SettledCosts shared;
    EXPECT_TRUE(sharedPauses(map, 0, shared, 0, options).empty());
    EXPECT_EQ(shared.totals[2], none);
    // A dearer search from 1 still turns onto the border node.
    EXPECT_EQ(sharedPauses(map, 1, shared, 5, options), (std::vector<uint32_t>{3}));
}

// Cancels after a number of expansions from the map's side.
class CancellingMap : public EdgeListMap {
public:
    using EdgeListMap::EdgeListMap;
    uint8_t* flag = nullptr;
    uint64_t cancelAt = 0;
    uint32_t roadElementLinks(uint32_t unused, uint32_t node, RoadNodeHeader* header, RoadLink* links,
        const TrafficOptions* options) override
    {
        if (flag && expansions + 1 == cancelAt)
            *flag = 1;
        return EdgeListMap::roadElementLinks(unused, node, header, links, options);
    }
};

void addGrid(EdgeListMap& map, uint32_t side)
{
    map.nodes.assign(side * side, {});
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            if (x + 1 < side)
                map.addRoad(y * side + x, y * side + x + 1, 7 + (x * 31 + y * 17) % 13);
            if (y + 1 < side)
                map.addRoad(y * side + x, (y + 1) * side + x, 7 + (x * 11 + y * 29) % 13);
        }
}

TEST(RouteSearchTest, CancelEndsTheSearchAtTheNextLabel)
{
    for (uint64_t at : {uint64_t(0), uint64_t(1), uint64_t(50)}) {
        CancellingMap map;
        addGrid(map, 30);
        uint8_t cancel = at == 0 ? 1 : 0;
        os::Progress progress(os::String(), os::String(), 0, 100, &cancel);
        map.flag = &cancel;
        map.cancelAt = at;
        const LocatedPoint target = locatedPoint(false, {{30 * 30 - 1, 1}});
        const TrafficOptions options;
        RefHandle handle = RouteSearch::fromNode(map, 0, options, nullptr, &progress, {&target});
        ASSERT_FALSE(handle.empty());
        EXPECT_FALSE(handle->isValid()) << at;
        // Creating the search reads the start node's links; nothing is expanded after the
        // flag is set.
        EXPECT_EQ(map.expansions, std::max<uint64_t>(at, 1)) << at;
    }
}

TEST(RouteSearchTest, AllocationFailuresLeaveTheSearchInvalid)
{
    // A grid large enough that the labels need a second pool block and the heap regrows.
    class FailingMap : public EdgeListMap {
    public:
        uint64_t failAt = 0;
        uint32_t roadElementLinks(uint32_t unused, uint32_t node, RoadNodeHeader* header, RoadLink* links,
            const TrafficOptions* options) override
        {
            if (expansions + 1 == failAt)
                os::failNextHeapAttempts(1);
            return EdgeListMap::roadElementLinks(unused, node, header, links, options);
        }
    };
    FailingMap map;
    addGrid(map, 100);
    const LocatedPoint target = locatedPoint(false, {{100 * 100 - 1, 1}});
    const Outcome whole = searchFromNode(map, 0, {&target});
    ASSERT_NE(whole.cost, none);
    uint32_t failed = 0;
    for (uint64_t at : {uint64_t(2), uint64_t(3000), uint64_t(4090), uint64_t(8000)}) {
        map.failAt = at;
        map.expansions = 0;
        const Outcome got = searchFromNode(map, 0, {&target});
        os::failNextHeapAttempts(0);
        // Either the failure hit one of the search's growths (no route) or none was needed.
        EXPECT_TRUE(got.cost == none || got.cost == whole.cost) << at;
        failed += got.cost == none;
    }
    EXPECT_GT(failed, 0u) << "one of the growths must have been hit";
}

}  // namespace routesearchtest
