#include "LayeredMapFixture.h"
#include "PythonPeer.h"
#include "TestOnlineDataLayer.h"
#include "VirtualEndsRoutes.h"

#include "map/MapFormatException.h"
#include "map/RoadGraphTypes.h"
#include "map/layered/CachedMapLayer.h"
#include "map/layered/LayerFileHeader.h"
#include "map/layered/LayeredRoute.h"
#include "map/layered/LayeredRouting.h"
#include "map/layered/RouteMaker.h"
#include "map/route/RoadPosition.h"
#include "map/route/RouteSearch.h"
#include "os/sys/Progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace layeredroutingtest {

namespace {

using layeredmaptest::layeredPlain;
using layeredmaptest::layeredRoadScene;

// A layered map opened through the registry over a writer-made file.
struct RoutingMap {
    explicit RoutingMap(const mapwriter::LayeredMapScene& s)
        : scene(s)
    {
        opened = layeredmaptest::openLayeredBytes(mapwriter::buildLayeredMapFile(s).bytes);
        map = dynamic_cast<LayeredQm2Map*>(opened.get());
    }
    explicit RoutingMap(const mapwriter::LayerScene& layer)
        : RoutingMap(sceneOf(layer))
    {
    }
    static mapwriter::LayeredMapScene sceneOf(const mapwriter::LayerScene& layer)
    {
        mapwriter::LayeredMapScene s;
        s.layer = layer;
        return s;
    }

    // A map point of layer units from the minimum.
    gfx::Point at(double x, double y) const
    {
        return {int32_t(int64_t((scene.layer.minX + x) * 128)), int32_t(int64_t((scene.layer.minY + y) * 128))};
    }
    LayerRouteContext& context() { return *map->routeContext(); }
    LocatedElements located(const gfx::Point& p, std::initializer_list<uint32_t> elements = {})
    {
        LocatedElements l;
        l.point = p;
        for (uint32_t e : elements)
            l.elements.push_back(e);
        return l;
    }

    mapwriter::LayeredMapScene scene;
    std::unique_ptr<Map> opened;
    LayeredQm2Map* map = nullptr;
};

// The layered route between two points through the map's route slot; the start is put on
// the first of the keys it projects onto.
std::unique_ptr<LayeredRoute> layeredRouteBetween(LayeredQm2Map& map, const gfx::Point& a, const gfx::Point& b,
    const TrafficOptions& options, OnlineDataLayer* traffic, const std::vector<uint32_t>& keys = {})
{
    route::RoadPosition start;
    start.point = {a.x, a.y, 0};
    start.objectIds = keys;
    route::RoadPosition destination;
    destination.point = {b.x, b.y, 0};
    std::unique_ptr<RouteObject> found(map.calculateRoute(&start, &destination, &options, traffic, nullptr));
    if (!dynamic_cast<LayeredRoute*>(found.get()))
        return nullptr;
    return std::unique_ptr<LayeredRoute>(static_cast<LayeredRoute*>(found.release()));
}

TrafficOptions plainOptions()
{
    TrafficOptions options;
    // No U-turn refinement unless a test asks for it.
    options.avoidUTurns = 0;
    return options;
}

// Counts the nodes a route search settles.
class SettleCounter : public SearchHook {
public:
    bool settled(uint32_t, uint32_t, RouteNodeInfo&, uint32_t) override
    {
        ++count;
        return true;
    }
    uint32_t count = 0;
};

}  // namespace

TEST(LayeredRoutingTest, CalculatedRouteCostsEqualNetworkxWithPartialEnds)
{
    if (!layertest::hasPythonModule("networkx"))
        GTEST_SKIP() << "python3-networkx is not installed (scripts/setup installs it)";
    RoutingMap f(mapwriter::layeredGridScene(18, 16, 5));
    ASSERT_NE(f.map, nullptr);
    std::mt19937 random(17);
    struct Pair {
        gfx::Point a, b;
        os::Vector<layered::RoadCandidate> starts, destinations;
    };
    std::vector<Pair> pairs(200);
    // The JSON graph on the first line, then the candidates.
    std::ostringstream input;
    input << mapwriter::routableEdgeJson(f.scene.layer) << "\n";
    const auto list = [&](char kind, uint32_t pair, const os::Vector<layered::RoadCandidate>& candidates) {
        layeredmaptest::writeRouteCandidates(input, kind, pair, *f.map->roadLayer(), candidates);
    };
    for (uint32_t i = 0; i < pairs.size(); ++i) {
        Pair& p = pairs[i];
        p.a = f.at(random() % 640, random() % 640);
        p.b = f.at(random() % 640, random() % 640);
        f.context().locate(p.a.x, p.a.y, 1, p.starts);
        f.context().locate(p.b.x, p.b.y, 0, p.destinations);
        list('S', i, p.starts);
        list('D', i, p.destinations);
    }
    input << "N " << pairs.size() << "\n";
    // The graph plus a virtual start and destination joined by the partial costs of the
    // candidates; the same-element way when it is cheaper.
    const std::string script = R"(
import sys, json, networkx as nx
g = nx.DiGraph()
lines = open(sys.argv[1]).read().splitlines()
for e in json.loads(lines[0])['edges']:
    s, t, c = e['from'], e['to'], e['weight']
    if not g.has_edge(s, t) or g[s][t]['weight'] > c: g.add_edge(s, t, weight=c)
ends, count = {}, 0
for line in lines[1:]:
    w = line.split()
    if w[0] == 'N': count = int(w[1])
    else: ends.setdefault(int(w[1]), []).append((w[0],) + tuple(map(int, w[2:])))
)" + std::string(layeredmaptest::virtualEndsRoutesPython);
    const std::vector<double> expected = layertest::runPython(script, input.str());
    ASSERT_EQ(expected.size(), pairs.size());
    uint32_t found = 0;
    for (uint32_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "pair " << i);
        const gfx::Point start = pairs[i].a;
        const gfx::Point destination = pairs[i].b;
        std::unique_ptr<LayeredRoute> route(layeredRouteBetween(*f.map, start, destination, plainOptions(), nullptr));
        EXPECT_EQ(route ? route->attributeTotal() : -1, int64_t(expected[i]));
        found += route ? 1 : 0;
    }
    EXPECT_GT(found, 150u) << "the grid should connect most pairs";
}

namespace {

// A line 0 - 1 - 2 - 3 (elements 0, 1, 3), a side road 1 - 4 (element 2) and a road 4 - 0
// closed both ways (element 4).
mapwriter::LayerScene lineScene()
{
    return layeredRoadScene({{0, 0, 0, false}, {200, 0, 0, false}, {400, 0, 0, false}, {600, 0, 0, false},
                                {200, 200, 0, false}},
        {layeredPlain(0, 1, 500), layeredPlain(1, 2, 500), layeredPlain(1, 4, 650), layeredPlain(2, 3, 500),
            layeredPlain(4, 0, 700, false, false)});
}

}  // namespace

TEST(LayeredRoutingTest, StartKeysTakeTheFirstElementThatProjects)
{
    RoutingMap f(lineScene());
    ASSERT_NE(f.map, nullptr);
    // Near the line's first element; the next one and the side road lie farther away.
    const gfx::Point a = f.at(100, 20);
    const gfx::Point destination = f.at(500, 0);
    struct Case {
        const char* what;
        std::vector<uint32_t> keys;
        uint32_t startElement;
    } cases[] = {
        {"no keys: the nearest element", {}, 0},
        {"a closed element first, then the second", {4 * 2, 1 * 2 + 1}, 1},
        {"a key beyond the elements, then the side road", {99 * 2, 2 * 2}, 2},
        {"the first projecting key wins", {1 * 2, 0}, 1},
        {"no key projects: located", {4 * 2}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<LayeredRoute> route(layeredRouteBetween(*f.map, a, destination, plainOptions(), nullptr, c.keys));
        ASSERT_TRUE(route);
        EXPECT_EQ(route->ends().start.element.index, c.startElement);
    }
}

TEST(LayeredRoutingTest, SearchesKeepTargetsWithinTheLimit)
{
    RoutingMap f(lineScene());
    ASSERT_NE(f.map, nullptr);
    const LocatedElements start = f.located(f.at(20, 0));
    os::Vector<LocatedElements> targets;
    targets.push_back(f.located(f.at(300, 0)));
    targets.push_back(f.located(f.at(580, 0)));
    // The two costs without a limit.
    os::RefPtr<layered::RouteSearchResult> free =
        f.map->runRouteSearch(route::noNode, &start, plainOptions(), nullptr, nullptr, targets, 77, 0xFFFFFFFF, false);
    ASSERT_TRUE(free);
    ASSERT_EQ(free->entries().size(), 2u);
    const uint32_t nearCost = free->entries()[0].cost;
    const uint32_t farCost = free->entries()[1].cost;
    ASSERT_LT(nearCost, farCost);
    EXPECT_EQ(free->callerWord(), 77u);

    // A limit between them keeps the first target only, with a maker of its route.
    os::RefPtr<layered::RouteSearchResult> limited =
        f.map->runRouteSearch(route::noNode, &start, plainOptions(), nullptr, nullptr, targets, 0, (nearCost + farCost) / 2, false);
    ASSERT_TRUE(limited);
    ASSERT_TRUE(limited->isValid());
    const layered::RouteSearchEntry* entry = limited->current();
    EXPECT_EQ(entry->key, layered::RouteSearchEntry::target);
    EXPECT_EQ(entry->cost, nearCost);
    ASSERT_TRUE(entry->maker);
    EXPECT_TRUE(entry->maker->isPathMaker());
    std::unique_ptr<LayeredRoute> route(entry->maker->makeRoute());
    ASSERT_TRUE(route);
    EXPECT_EQ(uint32_t(route->attributeTotal()), nearCost);
    limited->next();
    EXPECT_FALSE(limited->isValid());
    EXPECT_EQ(limited->current(), nullptr);

    // Each call leaves the map's route context as it found it.
    EXPECT_EQ(f.context().core().compound, 0u);
    EXPECT_EQ(f.context().core().adjuster, nullptr);
    EXPECT_EQ(f.context().core().hook, nullptr);
    EXPECT_EQ(f.context().costHook, nullptr);

    // A start key that is no element gives an empty result.
    os::RefPtr<layered::RouteSearchResult> none =
        f.map->runRouteSearch(1000, nullptr, plainOptions(), nullptr, nullptr, targets, 0, 0xFFFFFFFF, true);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->isValid());
}

TEST(LayeredRoutingTest, AnEstimateAboveTheLimitMakesNoSearch)
{
    RoutingMap f(lineScene());
    ASSERT_NE(f.map, nullptr);
    const LocatedElements start = f.located(f.at(20, 0));
    os::Vector<LocatedElements> targets;
    targets.push_back(f.located(f.at(580, 0)));
    os::RefPtr<layered::RouteSearchResult> free =
        f.map->runRouteSearch(route::noNode, &start, plainOptions(), nullptr, nullptr, targets, 0, 0xFFFFFFFF, false);
    ASSERT_EQ(free->entries().size(), 1u);
    const uint32_t cost = free->entries()[0].cost;
    ASSERT_GT(cost, 2u);
    struct Case {
        const char* what;
        uint32_t limit;
        bool searched;
        bool entry;
    } cases[] = {
        {"the straight line alone is dearer than the limit", 1, false, false},
        {"the route is dearer than the limit", cost - 1, true, false},
        {"the route is within the limit", cost, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettleCounter counter;
        f.context().progress = &counter;
        os::RefPtr<layered::RouteSearchResult> result =
            f.map->runRouteSearch(route::noNode, &start, plainOptions(), nullptr, nullptr, targets, 0, c.limit, false);
        f.context().progress = nullptr;
        EXPECT_EQ(counter.count > 0, c.searched);
        EXPECT_EQ(result->entries().size(), c.entry ? 1u : 0u);
    }
}

TEST(LayeredRoutingTest, ExitsAndRouteCostsToNodes)
{
    RoutingMap f(lineScene());
    ASSERT_NE(f.map, nullptr);
    // Exits: element 3 (2 -> 3) in its stored direction, the side road against it (4 -> 1,
    // reached only by turning at node 4), and an element beyond the layer.
    f.map->borderElements().push_back(3 * 2);
    f.map->borderElements().push_back(2 * 2 + 1);
    f.map->borderElements().push_back(50 * 2);
    const LocatedElements start = f.located(f.at(100, 0), {0});
    os::RefPtr<layered::RouteSearchResult> result =
        f.map->runRouteSearch(route::noNode, &start, plainOptions(), nullptr, nullptr, os::Vector<LocatedElements>(), 0, 0xFFFFFFFF, true);
    ASSERT_EQ(result->entries().size(), 2u);
    std::map<uint32_t, uint32_t> costs;
    for (const layered::RouteSearchEntry& e : result->entries())
        costs[e.key] = e.cost;
    ASSERT_EQ(costs.count(6), 1u);
    ASSERT_EQ(costs.count(5), 1u);
    // Ordered by cost.
    EXPECT_LE(result->entries()[0].cost, result->entries()[1].cost);

    // The exit of element 3 over its whole length: the rest of element 0, then 1 and 3; the
    // side road's: there and back.
    LayerElement e1, e2, e3;
    f.map->roadLayer()->readElement(1, e1);
    f.map->roadLayer()->readElement(2, e2);
    f.map->roadLayer()->readElement(3, e3);
    layered::RoadCandidate c;
    gfx::Rect box;
    ASSERT_TRUE(f.context().projectOnElement(0, start.point, 1, nullptr, c, box));
    const uint32_t fromStart = f.context().partialCost(c, 1);
    EXPECT_EQ(costs[6], fromStart + e1.time + e3.time);
    EXPECT_EQ(costs[5], fromStart + 2 * e2.time);

    // routeCostToNode: to a single exit from the located start, and from that exit's key
    // (at its far end) back to a target; -1 where nothing is asked or the key is none.
    const TrafficOptions options = plainOptions();
    EXPECT_EQ(f.map->routeCostToNode(-2, start, 6, start, options, nullptr), int32_t(costs[6]));
    EXPECT_EQ(f.map->routeCostToNode(-2, start, -1, start, options, nullptr), -1);
    EXPECT_EQ(f.map->routeCostToNode(99 * 2, start, -1, start, options, nullptr), -1);
    const LocatedElements back = f.located(f.at(100, 0), {0});
    const int32_t returning = f.map->routeCostToNode(6, start, -1, back, options, nullptr);
    EXPECT_EQ(returning, int32_t(e3.time + e1.time + f.context().partialCost(c, 1)));
}

TEST(LayeredRoutingTest, MakersOutliveTheirMap)
{
    auto f = std::make_unique<RoutingMap>(lineScene());
    ASSERT_NE(f->map, nullptr);
    f->map->borderElements().push_back(3 * 2);
    // The first slot from the key of element 0 to the exits: a positions maker. The second
    // slot from a located start to a target: a path maker.
    os::RefPtr<layered::RouteSearchResult> exits =
        f->map->runRouteSearch(0, nullptr, plainOptions(), nullptr, nullptr, os::Vector<LocatedElements>(), 0, 0xFFFFFFFF, true);
    ASSERT_EQ(exits->entries().size(), 1u);
    EXPECT_EQ(exits->current()->key, 6u);
    os::Vector<LocatedElements> targets;
    targets.push_back(f->located(f->at(580, 0)));
    const LocatedElements located = f->located(f->at(20, 0));
    os::RefPtr<layered::RouteSearchResult> paths = f->map->runRouteSearch(
        route::noNode, &located, plainOptions(), nullptr, nullptr, targets, 0, 0xFFFFFFFF, false);
    ASSERT_EQ(paths->entries().size(), 1u);
    const os::RefPtr<layered::RouteMaker> positionsMaker = exits->current()->maker;
    const os::RefPtr<layered::RouteMaker> pathMaker = paths->current()->maker;
    ASSERT_FALSE(positionsMaker->isPathMaker());
    ASSERT_TRUE(pathMaker->isPathMaker());
    const std::map<bool, uint32_t> costs = {{false, exits->current()->cost}, {true, paths->current()->cost}};
    exits = nullptr;
    paths = nullptr;
    const uint32_t uses = pathMaker->layer().useCount();
    f.reset();
    // The map let go of its use; the makers keep theirs.
    EXPECT_EQ(pathMaker->layer().useCount(), uses - 1);
    for (layered::RouteMaker* maker : {pathMaker.get(), positionsMaker.get()}) {
        SCOPED_TRACE(maker->isPathMaker() ? "path maker" : "positions maker");
        std::unique_ptr<LayeredRoute> route(maker->makeRoute());
        ASSERT_TRUE(route);
        EXPECT_EQ(uint32_t(route->attributeTotal()), costs.at(maker->isPathMaker()));
        LayerElement e;
        route->layer()->readElement(3, e);
        EXPECT_EQ(e.length, 500u);
        EXPECT_NE(route->layer(), &maker->layer()) << "a route reads through a layer of its own";
    }
}

namespace {

// A U-turn finder that reports the first element of the route it has not reported yet,
// a fixed number of times.
class RepeatingUTurns : public layered::UTurnFinder {
public:
    uint32_t findUTurn(LayeredRoute& route, uint32_t code) override
    {
        codes.push_back(code);
        if (reported.size() >= answers)
            return 0xFFFFFFFF;
        if (fixedElement != 0xFFFFFFFF) {
            reported.push_back(fixedElement);
            return fixedElement * 2;
        }
        for (const LayerElementRef& ref : route.entries()) {
            if (std::find(reported.begin(), reported.end(), ref.element) == reported.end()) {
                reported.push_back(ref.element);
                return ref.element * 2 + (ref.forward ? 0 : 1);
            }
        }
        return 0xFFFFFFFF;
    }
    uint32_t answers = 0;
    // Reported every time when set.
    uint32_t fixedElement = 0xFFFFFFFF;
    std::vector<uint32_t> reported;
    std::vector<uint32_t> codes;
};

}  // namespace

TEST(LayeredRoutingTest, UTurnRefinementStopsAfterThreeRounds)
{
    RoutingMap f(mapwriter::layeredGridScene(18, 8, 3));
    ASSERT_NE(f.map, nullptr);
    const gfx::Point start = f.at(90, 100);
    const gfx::Point destination = f.at(250, 230);
    TrafficOptions options = plainOptions();
    std::unique_ptr<LayeredRoute> plain(layeredRouteBetween(*f.map, start, destination, options, nullptr));
    ASSERT_TRUE(plain);
    options.avoidUTurns = 1;
    struct Case {
        uint32_t answers;
        uint32_t asked;
    } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 3}, {10, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.answers << " U-turns to report");
        RepeatingUTurns finder;
        finder.answers = c.answers;
        f.map->uTurnFinder = &finder;
        std::unique_ptr<LayeredRoute> route(layeredRouteBetween(*f.map, start, destination, options, nullptr));
        f.map->uTurnFinder = nullptr;
        ASSERT_TRUE(route);
        EXPECT_EQ(finder.codes.size(), c.asked);
        EXPECT_EQ(finder.codes.front(), f.map->routeOptionByte() ? 9u : 10u);
        // The last route found avoids every element reported.
        for (const LayerElementRef& ref : route->entries())
            EXPECT_EQ(std::count(finder.reported.begin(), finder.reported.end(), ref.element), 0) << ref.element;
        if (c.answers == 0)
            EXPECT_EQ(route->attributeTotal(), plain->attributeTotal());
        else
            EXPECT_GE(route->attributeTotal(), plain->attributeTotal());
    }

    // The guidance items of a route across the grid hold no U-turn: the route stays.
    std::unique_ptr<LayeredRoute> guided(layeredRouteBetween(*f.map, start, destination, options, nullptr));
    ASSERT_TRUE(guided);
    EXPECT_EQ(guided->attributeTotal(), plain->attributeTotal());
    layered::GuidanceUTurnFinder guidance;
    EXPECT_EQ(guidance.findUTurn(*guided, 10), 0xFFFFFFFFu);
    EXPECT_EQ(guidance.findUTurn(*guided, 9), 0xFFFFFFFFu);
}

TEST(LayeredRoutingTest, UTurnRefinementKeepsTheRouteWhenNoOtherExists)
{
    // The only way from the line's start to its end runs over element 1.
    RoutingMap f(lineScene());
    ASSERT_NE(f.map, nullptr);
    const gfx::Point start = f.at(20, 0);
    const gfx::Point destination = f.at(580, 0);
    TrafficOptions options = plainOptions();
    options.avoidUTurns = 1;
    RepeatingUTurns finder;
    finder.answers = 3;
    finder.fixedElement = 1;
    f.map->uTurnFinder = &finder;
    std::unique_ptr<LayeredRoute> route(layeredRouteBetween(*f.map, start, destination, options, nullptr));
    f.map->uTurnFinder = nullptr;
    ASSERT_TRUE(route);
    EXPECT_EQ(finder.codes.size(), 1u) << "no second round after a failed one";
    std::vector<uint32_t> elements;
    for (const LayerElementRef& ref : route->entries())
        elements.push_back(ref.element);
    EXPECT_EQ(elements, (std::vector<uint32_t>{0, 1, 3}));
}

namespace {

// Reports a U-turn on the first element of each route it is shown, until the round given,
// where it meets damaged guidance and throws as the route's readers do.
class FailingUTurns : public layered::UTurnFinder {
public:
    uint32_t findUTurn(LayeredRoute& route, uint32_t) override
    {
        if (rounds++ == failingRound)
            throw MapFormatException(u"layer", u"damaged guidance");
        return route.entries().empty() ? 0xFFFFFFFF : route.entries()[0].element * 2;
    }
    uint32_t failingRound = 0;
    uint32_t rounds = 0;
};

}  // namespace

// A format fault while the U-turns are refined reaches the caller: the routes made so far
// are freed (the sanitizer build reports them otherwise) and the refinement's cost hook is
// gone from the context, so that the next route is searched as before.
TEST(LayeredRoutingTest, AFaultDuringTheUTurnRefinementFreesItsRoutes)
{
    RoutingMap f(mapwriter::layeredGridScene(18, 8, 3));
    ASSERT_NE(f.map, nullptr);
    const gfx::Point start = f.at(90, 100);
    const gfx::Point destination = f.at(250, 230);
    TrafficOptions options = plainOptions();
    std::unique_ptr<LayeredRoute> plain(layeredRouteBetween(*f.map, start, destination, options, nullptr));
    ASSERT_TRUE(plain);
    options.avoidUTurns = 1;
    for (uint32_t round : {0u, 1u, 2u}) {
        SCOPED_TRACE(testing::Message() << "a fault in round " << round);
        FailingUTurns finder;
        finder.failingRound = round;
        f.map->uTurnFinder = &finder;
        EXPECT_THROW(layeredRouteBetween(*f.map, start, destination, options, nullptr), MapFormatException);
        f.map->uTurnFinder = nullptr;
        EXPECT_EQ(finder.rounds, round + 1);
        std::unique_ptr<LayeredRoute> after(layeredRouteBetween(*f.map, start, destination, plainOptions(), nullptr));
        ASSERT_TRUE(after);
        EXPECT_EQ(after->attributeTotal(), plain->attributeTotal());
    }
}

TEST(LayeredRoutingTest, GuidanceUTurnsBetweenStretchesOfOneRoad)
{
    // Roads 0 (0 -> 1), 1 (1 -> 2) and 3 (2 -> 4): a turn of 165 degrees at node 1 back
    // along the approach's road, then straight on.
    struct Case {
        const char* what;
        int32_t approachName, turnName;
        uint32_t code;
        bool found;
    } cases[] = {
        {"the same road before and after", 0, 0, 9, true},
        {"another road after the turn", 0, 1, 9, false},
        {"unnamed roads", -1, -1, 9, false},
        {"the other traffic side's code", 0, 0, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mapwriter::RoadSketch sketch = mapwriter::turnPairSketch(165, 0, 200);
        sketch.names = {u"Long Street", u"Short Street"};
        sketch.roads[0].name = c.approachName;
        sketch.roads[1].name = c.turnName;
        mapwriter::LayerScene layer = mapwriter::sketchedLayerScene(sketch);
        layer.withRoadIndex = true;
        RoutingMap f(layer);
        ASSERT_NE(f.map, nullptr);
        const gfx::Point start = f.at(sketch.nodes[0].first, sketch.nodes[0].second);
        const gfx::Point destination = f.at(sketch.nodes[4].first, sketch.nodes[4].second);
        std::unique_ptr<LayeredRoute> route(layeredRouteBetween(*f.map, start, destination, plainOptions(), nullptr));
        ASSERT_TRUE(route);
        std::vector<uint32_t> elements;
        for (const LayerElementRef& ref : route->entries())
            elements.push_back(ref.element);
        ASSERT_EQ(elements, (std::vector<uint32_t>{0, 1, 3}));
        layered::GuidanceUTurnFinder finder;
        const uint32_t key = finder.findUTurn(*route, c.code);
        if (c.found)
            EXPECT_EQ(key >> 1, 1u) << key;
        else
            EXPECT_EQ(key, 0xFFFFFFFFu);
    }
}

namespace {

// Fine elements 0 -> 1 -> 2 -> 3 (elements 0, 2, 3) under one coarse element 0 -> 3
// (element 1).
mapwriter::LayerScene fineLineScene()
{
    return layeredRoadScene({{0, 0, 0, false}, {200, 0, 0, false}, {400, 0, 0, false}, {600, 0, 0, false}},
        {layeredPlain(0, 1, 500), layeredPlain(0, 3, 1500), layeredPlain(1, 2, 500), layeredPlain(2, 3, 500)});
}

class PathCodeLayer : public layertest::TestOnlineDataLayer {
public:
    bool elementPathCodes(uint32_t key, os::Vector<uint16_t>& out) override
    {
        const auto found = codes.find(key);
        if (found == codes.end())
            return false;
        for (uint16_t code : found->second)
            out.push_back(code);
        return true;
    }
    std::map<uint32_t, std::vector<uint16_t>> codes;
};

}  // namespace

TEST(LayeredRoutingTest, PathCodesExpandCoarseEntries)
{
    RoutingMap f(fineLineScene());
    ASSERT_NE(f.map, nullptr);
    MapLayer& layer = *f.map->roadLayer();
    // Element 3 reaches node 3 from node 2: among node 3's linked elements.
    LayerNode node3;
    layer.readNode(3, node3);
    os::Vector<LayerElement> linked;
    layer.linkedElements(node3, linked);
    uint16_t intoNode3 = 0;
    for (uint32_t i = 0; i < linked.size(); ++i)
        if (linked[i].index == 3)
            intoNode3 = uint16_t(701 + 2 * i);
    ASSERT_NE(intoNode3, 0);

    const std::vector<LayerElementRef> fine = {{1, 0}, {1, 2}, {1, 3}};
    const std::vector<LayerElementRef> kept = {{1, 1}};
    struct Case {
        const char* what;
        std::vector<uint16_t> codes;
        std::vector<LayerElementRef> expected;
    } cases[] = {
        {"own elements step by step", {700, 700, 700}, fine},
        {"one step from each end, joined by the fine search", {700, 0, intoNode3}, fine},
        {"the first step only, joined to the far end", {700}, fine},
        {"0xFFFF names no link", {700, 0xFFFF}, kept},
        {"a link beyond the node's elements", {700 + 2 * 5}, kept},
        {"two switches to the second half", {700, 0, 0}, kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PathCodeLayer traffic;
        traffic.codes[1 * 2] = c.codes;
        os::Vector<LayerElementRef> path;
        path.push_back({1, 1});
        layered::routesearch::expandPath(layer, &traffic, path);
        EXPECT_EQ(std::vector<LayerElementRef>(path.data(), path.data() + path.size()), c.expected);
    }
    // Without codes for the entry, or without a traffic layer, nothing changes.
    PathCodeLayer none;
    os::Vector<LayerElementRef> path;
    path.push_back({1, 1});
    layered::routesearch::expandPath(layer, &none, path);
    EXPECT_EQ(path.size(), 1u);
    none.codes[2] = {700, 700, 700};
    layered::routesearch::expandPath(layer, nullptr, path);
    EXPECT_EQ(path.size(), 1u);
}


TEST(LayeredRoutingTest, CalculatedRoutesExpandTheirPathWithTheTrafficLayer)
{
    // An approach 4 -> 0, a coarse road 0 -> 3 (element 1) cheaper than the fine ones
    // 0 -> 1 -> 2 -> 3 (elements 0, 2, 3) it stands for, and an exit 3 -> 5.
    RoutingMap f(layeredRoadScene({{200, 0, 0, false}, {400, 0, 0, false}, {600, 0, 0, false}, {800, 0, 0, false},
                                      {0, 0, 0, false}, {1000, 0, 0, false}},
        {layeredPlain(0, 1, 500), layeredPlain(0, 3, 1200), layeredPlain(1, 2, 500), layeredPlain(2, 3, 500),
            layeredPlain(3, 5, 500), layeredPlain(4, 0, 500)}));
    ASSERT_NE(f.map, nullptr);
    const gfx::Point start = f.at(50, 0);
    const gfx::Point destination = f.at(950, 0);
    PathCodeLayer traffic;
    traffic.codes[1 * 2] = {700, 700, 700};
    const struct {
        const char* what;
        OnlineDataLayer* traffic;
        std::vector<uint32_t> elements;
    } cases[] = {
        {"without a traffic layer the coarse road stays", nullptr, {5, 1, 4}},
        {"the layer's codes name the fine roads", &traffic, {5, 0, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<LayeredRoute> route(layeredRouteBetween(*f.map, start, destination, plainOptions(), c.traffic));
        ASSERT_TRUE(route);
        std::vector<uint32_t> elements;
        for (const LayerElementRef& ref : route->entries()) {
            elements.push_back(ref.element);
            EXPECT_EQ(ref.forward, 1u);
        }
        EXPECT_EQ(elements, c.elements);
    }
}


namespace {

// A point located through the map interface alone, as a caller of the generic slots does.
LocatedPoint locatedThroughMap(Map& map, const gfx::Point& p, uint32_t startFlag, const TrafficOptions& options)
{
    LocatedPoint located;
    EXPECT_TRUE(map.locateOnRoad(route::RoadPosition::at(p), startFlag, 0, options, located, 1000));
    return located;
}

// The route a generic search result builds, owned.
std::unique_ptr<RouteObject> builtRoute(const route::RouteSearch& search)
{
    const route::RouteSearch::Current* current = search.current();
    if (!current || !current->result)
        return nullptr;
    return std::unique_ptr<RouteObject>(current->result->buildRoute());
}

}  // namespace

TEST(LayeredRoutingTest, TheGenericSlotsRunTheLayeredSearch)
{
    RoutingMap f(lineScene());
    ASSERT_NE(f.map, nullptr);
    // An exit on the way to the target: element 1 (1 -> 2) in its stored direction.
    f.map->borderElements().push_back(1 * 2);
    Map& map = *f.opened;
    const TrafficOptions options = plainOptions();
    const LocatedPoint start = locatedThroughMap(map, f.at(20, 0), 1, options);
    const LocatedPoint target = locatedThroughMap(map, f.at(580, 0), 0, options);
    const std::vector<const LocatedPoint*> targets = {&target};

    // The direct layered search over the same points, located by the layer itself.
    os::Vector<LocatedElements> directTargets;
    directTargets.push_back(f.located(f.at(580, 0)));
    const LocatedElements directStart = f.located(f.at(20, 0));
    const os::RefPtr<layered::RouteSearchResult> direct =
        f.map->runRouteSearch(route::noNode, &directStart, options, nullptr, nullptr, directTargets, 0, 0xFFFFFFFF, true);
    ASSERT_TRUE(direct);
    // The exit on the way, cheaper, then the target.
    ASSERT_EQ(direct->entries().size(), 2u);
    ASSERT_EQ(direct->entries()[0].key, 2u);
    ASSERT_EQ(direct->entries()[1].key, layered::RouteSearchEntry::target);

    RefHandle search = map.createRouteSearchFrom(start, &options, nullptr, nullptr, targets);
    ASSERT_FALSE(search.empty());
    for (const layered::RouteSearchEntry& entry : direct->entries()) {
        SCOPED_TRACE(entry.key);
        ASSERT_TRUE(search->isValid());
        const bool target = entry.key == layered::RouteSearchEntry::target;
        EXPECT_EQ(search->reachedTarget(), target);
        EXPECT_EQ(search->current()->node, target ? route::noNode : entry.key);
        EXPECT_EQ(search->current()->cost, entry.cost);
        std::unique_ptr<RouteObject> generic = builtRoute(*search.get());
        std::unique_ptr<LayeredRoute> reference(entry.maker->makeRoute());
        ASSERT_TRUE(generic);
        ASSERT_TRUE(reference);
        EXPECT_EQ(generic->attributeTotal(), reference->attributeTotal());
        EXPECT_EQ(generic->length(), reference->length());
        const auto* layeredRoute = dynamic_cast<const LayeredRoute*>(generic.get());
        ASSERT_NE(layeredRoute, nullptr);
        EXPECT_EQ(layeredRoute->ends().start.element.index, reference->ends().start.element.index);
        EXPECT_EQ(layeredRoute->ends().destination.element.index, reference->ends().destination.element.index);
        search->next();
    }
    EXPECT_FALSE(search->isValid());
    EXPECT_FALSE(search->reachedTarget());

    // From an element key: the same as the layered search from that key.
    const os::RefPtr<layered::RouteSearchResult> fromKey =
        f.map->runRouteSearch(0, nullptr, options, nullptr, nullptr, directTargets, 0, 0xFFFFFFFF, true);
    ASSERT_TRUE(fromKey->isValid());
    RefHandle keySearch = map.createRouteSearch(0, &options, nullptr, nullptr, targets);
    ASSERT_FALSE(keySearch.empty());
    ASSERT_TRUE(keySearch->isValid());
    EXPECT_EQ(keySearch->current()->cost, fromKey->current()->cost);
    EXPECT_EQ(keySearch->reachedTarget(), fromKey->current()->key == layered::RouteSearchEntry::target);

    // The cost budget bounds the pauses as the layered cost limit does: the exit only.
    const uint32_t exitCost = direct->entries()[0].cost;
    RefHandle bounded = map.createRouteSearchFrom(start, &options, nullptr, nullptr, targets, nullptr, exitCost);
    ASSERT_TRUE(bounded->isValid());
    EXPECT_FALSE(bounded->reachedTarget());
    EXPECT_EQ(bounded->current()->node, 2u);
    EXPECT_EQ(bounded->current()->cost, exitCost);
    bounded->next();
    EXPECT_FALSE(bounded->isValid());
}

TEST(LayeredRoutingTest, TheGenericSlotsWithoutARoute)
{
    // Two stretches that never meet: a target on the second is out of reach.
    RoutingMap f(layeredRoadScene({{0, 0, 0, false}, {200, 0, 0, false}, {400, 0, 0, false}, {600, 0, 0, false}},
        {layeredPlain(0, 1, 500), layeredPlain(2, 3, 500)}));
    ASSERT_NE(f.map, nullptr);
    Map& map = *f.opened;
    const TrafficOptions options = plainOptions();
    const LocatedPoint start = locatedThroughMap(map, f.at(20, 0), 1, options);
    const LocatedPoint apart = locatedThroughMap(map, f.at(500, 0), 0, options);
    const LocatedPoint along = locatedThroughMap(map, f.at(150, 0), 0, options);
    uint8_t cancel = 1;
    os::Progress cancelled(os::String(), os::String(), 0, 100, &cancel);
    struct Case {
        const char* what;
        std::vector<const LocatedPoint*> targets;
        uint32_t startKey;  // all ones: from the located start
        os::Progress* progress;
        uint32_t budget;
        bool valid;
    } cases[] = {
        {"a reachable target", {&along}, route::noNode, nullptr, 0xFFFFFFFF, true},
        {"a target on the other stretch", {&apart}, route::noNode, nullptr, 0xFFFFFFFF, false},
        {"from a key, a target on the other stretch", {&apart}, 0, nullptr, 0xFFFFFFFF, false},
        {"a start key beyond the elements", {&along}, 1000, nullptr, 0xFFFFFFFF, false},
        {"no targets and no exits", {}, route::noNode, nullptr, 0xFFFFFFFF, false},
        {"a budget below the route's cost", {&along}, route::noNode, nullptr, 1, false},
        {"cancelled before the search", {&along}, route::noNode, &cancelled, 0xFFFFFFFF, false},
        {"cancelled, from a key", {&along}, 0, &cancelled, 0xFFFFFFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefHandle search = c.startKey == route::noNode
            ? map.createRouteSearchFrom(start, &options, nullptr, c.progress, c.targets, nullptr, c.budget)
            : map.createRouteSearch(c.startKey, &options, nullptr, c.progress, c.targets, nullptr, c.budget);
        ASSERT_FALSE(search.empty());
        EXPECT_EQ(search->isValid(), c.valid);
        EXPECT_EQ(search->reachedTarget(), c.valid);
        EXPECT_EQ(search->current()->result != nullptr, c.valid);
        // Going on past the end stays invalid.
        search->next();
        search->next();
        EXPECT_FALSE(search->isValid());
    }
    // Without options there is no search.
    EXPECT_TRUE(map.createRouteSearchFrom(start, nullptr, nullptr, nullptr, {&along}).empty());
}

}  // namespace layeredroutingtest
