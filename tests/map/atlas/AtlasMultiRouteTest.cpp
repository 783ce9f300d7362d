#include "AtlasFixture.h"
#include "NetworkxRoutes.h"

#include "map/OnlineDataLayer.h"
#include "map/atlas/AtlasCrossMap.h"
#include "map/atlas/AtlasRoute.h"
#include "map/atlas/CrossMapRouteSearch.h"
#include "map/atlas/MapObjectId.h"
#include "map/atlas/RoadNodeRings.h"
#include "map/atlas/RouteHierarchyReader.h"
#include "map/atlas/HierarchySearch.h"
#include "map/MapFormatException.h"
#include "map/route/RoadPosition.h"
#include "os/io/MemoryInputStream.h"
#include "os/sys/Progress.h"

#include "MapWriter.h"
#include "RoadNetwork.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// The atlas's route calculation on three own maps written by the map writer: strips of one
// grid network that share the nodes of their common columns, joined by the index's node
// rings.
namespace atlasmultiroutetest {

constexpr uint32_t none = 0xFFFFFFFF;
constexpr uint32_t rows = 4;
constexpr uint32_t columns = 10;
// The columns of each map: 0-3, 3-6 and 6-9; columns 3 and 6 are junctions.
constexpr uint32_t firstColumn[3] = {0, 3, 6};
constexpr uint32_t lastColumn[3] = {3, 6, 9};

uint32_t localNode(uint32_t k, uint32_t column, uint32_t row)
{
    return (column - firstColumn[k]) * rows + row;
}

// A road's stored length: varied so that the best routes bend.
uint32_t roadLength(uint32_t a, uint32_t b)
{
    return 100 + (a * 37 + b * 91) % 140;
}

// The network text of map k: its columns of the grid, every road two-way.
std::string mapText(uint32_t k)
{
    std::ostringstream text;
    for (uint32_t c = firstColumn[k]; c <= lastColumn[k]; ++c)
        for (uint32_t r = 0; r < rows; ++r)
            text << "node " << c * 100 << " " << r * 100 << "\n";
    for (uint32_t c = firstColumn[k]; c <= lastColumn[k]; ++c)
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t g = c * rows + r;
            if (r + 1 < rows)
                text << "road " << localNode(k, c, r) << " " << localNode(k, c, r + 1) << " 0 27 "
                     << roadLength(g, g + 1) << "\n";
            if (c < lastColumn[k])
                text << "road " << localNode(k, c, r) << " " << localNode(k, c + 1, r) << " 0 27 "
                     << roadLength(g, g + rows) << "\n";
        }
    for (uint32_t r = 0; r < rows; ++r) {
        if (k > 0)
            text << "border " << localNode(k, firstColumn[k], r) << "\n";
        if (k < 2)
            text << "border " << localNode(k, lastColumn[k], r) << "\n";
    }
    return text.str();
}

struct Fixture {
    // rings: the node-ring section; transitMap: the map whose entry says it has a transit
    // graph (none: no map).
    // hierarchy: a route hierarchy in the index of every road node with its links, and a
    // node kept in the index for each junction, joined to the junction's nodes.
    explicit Fixture(bool rings = true, uint32_t transitMap = none, bool hierarchy = false)
    {
        mapwriter::IndexScene scene = atlastest::atlasScene(3);
        for (uint32_t k = 0; k < 3; ++k) {
            mapwriter::OwnMapScene own = mapwriter::networkMapScene(mapText(k));
            own.header.dataStamp = 0x6900 + k;
            const std::string name = "map0" + std::to_string(k) + ".qm2";
            folder.writeFile(name, mapwriter::buildOwnMap(own));
            std::unique_ptr<Map> map = folder.open(name);
            EXPECT_TRUE(map && map->isRoutable()) << name;
            if (!map)
                return;
            mapwriter::IndexMapScene& e = scene.maps[k];
            for (uint32_t c = firstColumn[k]; c <= lastColumn[k]; ++c)
                for (uint32_t r = 0; r < rows; ++r)
                    map->roadNodePoint(localNode(k, c, r), points[c][r]);
            // The index's coverage is the strip of the map's nodes (the map's own rectangle
            // has a margin).
            e.dataStamp = map->dataStamp();
            e.minX2 = points[firstColumn[k]][0].x * 2;
            e.minY2 = points[firstColumn[k]][0].y * 2;
            e.maxX2 = points[lastColumn[k]][rows - 1].x * 2;
            e.maxY2 = points[lastColumn[k]][rows - 1].y * 2;
            e.coverageBits = 24;
            e.flags = IndexMapEntry::flagRoutingMap | (k == transitMap ? IndexMapEntry::flagTransitGraph : 0);
            e.scaleMin = 0;
            e.scaleMax = 60;
            graphs.push_back(graphJson(*map));
            if (hierarchy)
                addToHierarchy(k, *map, scene.routeHierarchy);
        }
        scene.minX2 = scene.maps[0].minX2;
        scene.minY2 = scene.maps[0].minY2;
        scene.maxX2 = scene.maps[2].maxX2;
        scene.maxY2 = scene.maps[2].maxY2;
        for (uint32_t r = 0; r < rows; ++r) {
            ringList.push_back({MapObjectId::make(0, localNode(0, 3, r)), MapObjectId::make(1, localNode(1, 3, r))});
            ringList.push_back({MapObjectId::make(1, localNode(1, 6, r)), MapObjectId::make(2, localNode(2, 6, r))});
        }
        if (rings)
            scene.nodeRings = ringList;
        for (size_t i = 0; hierarchy && i < ringList.size(); ++i) {
            const uint32_t kept = MapObjectId::make(MapObjectId::indexRecordsMapIndex(), uint32_t(i));
            const uint32_t column = i % 2 == 0 ? 3 : 6;
            const gfx::Point& p = points[column][i / 2];
            scene.routeHierarchy.nodes.push_back({kept, p.x, p.y});
            for (uint32_t member : ringList[i]) {
                mapwriter::RouteHierarchyScene::Edge e;
                e.kind = 1;
                e.mapIndex = MapObjectId::mapIndexOf(member);
                e.from = member;
                e.to = kept;
                scene.routeHierarchy.edges.push_back(e);
            }
        }
        folder.writeFile("Index.qti", mapwriter::buildIndex(scene));
        atlas = folder.openAtlas();
    }

    // Map k's road nodes and links (each direction one forward-only edge at its cost) into
    // the hierarchy.
    static void addToHierarchy(uint32_t k, Map& map, mapwriter::RouteHierarchyScene& h)
    {
        TrafficOptions options;
        options.avoidUTurns = 0;
        std::vector<RoadLink> links(map.maxNodeLinks());
        for (uint32_t v = 0; v < map.roadNodeCount(); ++v) {
            gfx::Point p;
            map.roadNodePoint(v, p);
            h.nodes.push_back({MapObjectId::make(k, v), p.x, p.y});
            RoadNodeHeader header;
            const uint32_t n = map.roadElementLinks(0, v, &header, links.data(), &options);
            for (uint32_t j = 0; j < n; ++j) {
                if (links[j].cost & RoadLink::forbidden)
                    continue;
                mapwriter::RouteHierarchyScene::Edge e;
                e.kind = 0;
                e.directions = 1;
                e.mapIndex = k;
                e.from = MapObjectId::make(k, links[j].source);
                e.to = MapObjectId::make(k, links[j].target);
                e.cost = links[j].cost & 0x7FFFFFFF;
                e.length = e.cost;
                h.edges.push_back(e);
            }
        }
    }

    // The map's links as the networkx helper reads them.
    static std::string graphJson(Map& map)
    {
        TrafficOptions options;
        options.avoidUTurns = 0;
        std::vector<RoadLink> links(map.maxNodeLinks());
        std::ostringstream json;
        json << "{\"edges\": [";
        bool first = true;
        for (uint32_t v = 0; v < map.roadNodeCount(); ++v) {
            RoadNodeHeader header;
            const uint32_t n = map.roadElementLinks(0, v, &header, links.data(), &options);
            for (uint32_t j = 0; j < n; ++j) {
                if (links[j].cost & RoadLink::forbidden)
                    continue;
                json << (first ? "" : ", ") << "{\"from\": " << links[j].source << ", \"to\": " << links[j].target
                     << ", \"costBasis\": " << (links[j].cost & 0x7FFFFFFF) << "}";
                first = false;
            }
        }
        json << "]}";
        return json.str();
    }

    route::RoadPosition at(uint32_t column, uint32_t row) const
    {
        return route::RoadPosition::at(points[column][row]);
    }
    // The middle of the road from node (column, row) to (column, row + 1).
    gfx::Point roadMiddle(uint32_t column, uint32_t row) const
    {
        const gfx::Point& a = points[column][row];
        const gfx::Point& b = points[column][row + 1];
        return {(a.x + b.x) / 2, (a.y + b.y) / 2};
    }

    atlastest::AtlasFolder folder;
    std::unique_ptr<Atlas> atlas;
    std::vector<std::string> graphs;
    std::vector<std::vector<uint32_t>> ringList;
    gfx::Point points[columns][rows];
};

// A start one link of cost 1 before a node, a target one link of cost 1 after one.
LocatedPoint startBefore(uint32_t node)
{
    LocatedPoint p;
    PartialLink first;
    first.link.target = node;
    first.link.cost = 1;
    first.link.index = 0x7FFFFFE;
    p.links.push_back(first);
    return p;
}

LocatedPoint targetAfter(uint32_t node)
{
    LocatedPoint p;
    PartialLink last;
    last.link.source = node;
    last.link.cost = 1;
    last.link.index = 0x7FFFFFF;
    p.links.push_back(last);
    return p;
}

std::vector<uint32_t> partMaps(const RouteObject* route)
{
    std::vector<uint32_t> maps;
    if (const auto* whole = dynamic_cast<const AtlasRoute*>(route))
        for (uint32_t i = 0; i < whole->partCount(); ++i)
            maps.push_back(whole->part(i).mapIndex());
    return maps;
}

// The search across the junctions over the real atlas: its cost is networkx's optimum on
// the union graph (one level, no transit graphs), each leg networkx's optimum in its map.
TEST(AtlasMultiRouteTest, CrossMapSearchOverTheAtlasRingsMatchesNetworkx)
{
    Fixture f;
    ASSERT_TRUE(f.atlas);
    ASSERT_NE(f.atlas->nodeRings(), nullptr);
    AtlasCrossMap cross(*f.atlas);
    EXPECT_TRUE(cross.hasJunctionTable());
    std::vector<uint32_t> ofMap1;
    EXPECT_TRUE(cross.mapJunctions(1, ofMap1));
    EXPECT_EQ(ofMap1.size(), 2 * rows);

    struct Query {
        uint32_t fromMap, fromColumn, fromRow, toMap, toColumn, toRow;
    };
    const std::vector<Query> queries = {
        {0, 0, 0, 2, 9, 3}, {0, 1, 2, 2, 8, 0}, {2, 9, 1, 0, 0, 2}, {0, 2, 3, 1, 5, 0}, {1, 4, 1, 2, 7, 2}};
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (const Query& q : queries)
        pairs.push_back({MapObjectId::make(q.fromMap, localNode(q.fromMap, q.fromColumn, q.fromRow)),
            MapObjectId::make(q.toMap, localNode(q.toMap, q.toColumn, q.toRow))});
    const std::vector<long long> union_ = atlastest::networkxRouteLengths(f.graphs, f.ringList, pairs);
    if (union_.size() != queries.size())
        GTEST_SKIP() << "python3-networkx is not available";

    TrafficOptions options;
    options.avoidUTurns = 0;
    // Each leg's ends in its map, asked of networkx at once: the maps without the rings are
    // apart, so a route between two nodes of one map stays in it.
    struct Leg {
        size_t query;
        uint32_t mapIndex, cost, startLink, targetLink;
    };
    std::vector<Leg> legs;
    std::vector<std::pair<uint32_t, uint32_t>> legEnds;
    for (size_t i = 0; i < queries.size(); ++i) {
        const Query& q = queries[i];
        const LocatedPoint start = startBefore(localNode(q.fromMap, q.fromColumn, q.fromRow));
        const LocatedPoint target = targetAfter(localNode(q.toMap, q.toColumn, q.toRow));
        RoutePartList parts;
        std::vector<uint32_t> maps;
        CrossMapSearchStats stats;
        ASSERT_TRUE(crossMapRouteSearch(cross, q.fromMap, start, q.toMap, {&target}, &options, nullptr, nullptr, parts,
            maps, nullptr, &stats))
            << i;
        uint64_t cost = 0;
        for (const auto& leg : stats.legs)
            cost += leg.cost;
        EXPECT_EQ(cost, uint64_t(union_[i] + 2)) << "query " << i;
        EXPECT_EQ(maps.front(), q.fromMap);
        EXPECT_EQ(maps.back(), q.toMap);
        EXPECT_EQ(parts.size(), maps.size());
        for (const auto& leg : stats.legs) {
            const uint32_t from = leg.from == none ? localNode(q.fromMap, q.fromColumn, q.fromRow) : leg.from;
            const uint32_t to = leg.to == none ? localNode(q.toMap, q.toColumn, q.toRow) : leg.to;
            legs.push_back({i, leg.mapIndex, leg.cost, leg.from == none, leg.to == none});
            legEnds.push_back({MapObjectId::make(leg.mapIndex, from), MapObjectId::make(leg.mapIndex, to)});
        }
    }
    const std::vector<long long> inMaps = atlastest::networkxRouteLengths(f.graphs, {}, legEnds);
    ASSERT_EQ(inMaps.size(), legs.size());
    for (size_t l = 0; l < legs.size(); ++l)
        EXPECT_EQ(legs[l].cost, uint64_t(inMaps[l]) + legs[l].startLink + legs[l].targetLink)
            << "query " << legs[l].query << " leg in map " << legs[l].mapIndex;
}

// Junctions listed twice keep their later ring; the junctions of a map are each listed once.
TEST(AtlasMultiRouteTest, RingMembersOfAMapAndNodesListedTwice)
{
    std::vector<uint8_t> bytes;
    const auto group = [&](std::vector<uint32_t> ids) {
        bytes.push_back(uint8_t(ids.size()));
        for (uint32_t id : ids)
            for (int b = 0; b < 4; ++b)
                bytes.push_back(uint8_t(id >> (8 * b)));
    };
    const uint32_t a = MapObjectId::make(0, 5), b = MapObjectId::make(1, 9), c = MapObjectId::make(2, 1),
                   d = MapObjectId::make(1, 2);
    group({a, b});
    group({b, c, d});
    bytes.push_back(0);
    os::MemoryInputStream stream(bytes.data(), uint32_t(bytes.size()));
    RoadNodeRings rings(stream);
    os::Vector<uint32_t> members;
    ASSERT_TRUE(rings.members(0, members));
    EXPECT_EQ(std::vector<uint32_t>(members.begin(), members.end()), std::vector<uint32_t>{a});
    ASSERT_TRUE(rings.members(1, members));
    EXPECT_EQ(std::vector<uint32_t>(members.begin(), members.end()), (std::vector<uint32_t>{b, c, d}));
    EXPECT_FALSE(rings.members(2, members));
    std::vector<uint32_t> ofMap;
    rings.membersOfMap(1, ofMap);
    EXPECT_EQ(ofMap, (std::vector<uint32_t>{b, d}));
    rings.membersOfMap(3, ofMap);
    EXPECT_TRUE(ofMap.empty());
}

// The atlas's route calculation from points: across all three maps it gives one part per
// map in order; its cases as a table.
TEST(AtlasMultiRouteTest, CalculateRouteCases)
{
    struct Case {
        const char* what;
        bool rings;
        bool cancel;
        bool removeMiddleMap;
        std::vector<std::pair<uint32_t, uint32_t>> start;  // one (column, row)
        std::vector<std::pair<uint32_t, uint32_t>> candidates;
        std::vector<uint32_t> maps;  // empty: no route
    };
    const std::vector<Case> cases = {
        {"across three maps", true, false, false, {{0, 0}}, {{9, 2}}, {0, 1, 2}},
        {"back across three maps", true, false, false, {{9, 2}}, {{0, 1}}, {2, 1, 0}},
        {"two neighbouring maps", true, false, false, {{1, 1}}, {{5, 2}}, {0, 1}},
        {"within one map, no junction passed", true, false, false, {{4, 0}}, {{5, 2}}, {1}},
        {"the last candidate's map is the destination's", true, false, false, {{0, 0}}, {{4, 1}, {8, 2}},
            {0, 1, 2}},
        {"no junction table: within one map still routes", false, false, false, {{7, 0}}, {{8, 2}}, {2}},
        {"no junction table: no route across maps", false, false, false, {{0, 0}}, {{9, 2}}, {}},
        {"cancelled before locating", true, true, false, {{0, 0}}, {{9, 2}}, {}},
        {"a component map that cannot be opened", true, false, true, {{0, 0}}, {{9, 2}}, {}},
        {"start and destination closer than 20 m", true, false, false, {{0, 0}}, {{0, 0}}, {}},
    };
    for (const Case& c : cases) {
        Fixture f(c.rings);
        ASSERT_TRUE(f.atlas) << c.what;
        if (c.removeMiddleMap)
            std::filesystem::remove(f.folder.nativePath("map01.qm2"));
        const route::RoadPosition start =
            route::RoadPosition::at(f.roadMiddle(c.start[0].first, c.start[0].second));
        route::RoadPosition destination =
            route::RoadPosition::at(f.roadMiddle(c.candidates.back().first, c.candidates.back().second));
        for (const auto& [column, row] : c.candidates)
            destination.candidates.push_back(f.roadMiddle(column, row));
        TrafficOptions options;
        uint8_t cancel = c.cancel ? 1 : 0;
        os::Progress progress(os::String(), os::String(), 0, 100, &cancel);
        std::unique_ptr<RouteObject> route(
            f.atlas->calculateRoute(&start, &destination, &options, nullptr, &progress));
        EXPECT_EQ(partMaps(route.get()), c.maps) << c.what;
        if (route) {
            EXPECT_GT(route->length(), 0.0f) << c.what;
        }
        // Every map opened for routing is released again.
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_FALSE(f.atlas->maps().state(k)->hasPin()) << c.what << ", map " << k;
    }
}

// A cancel while the cross-map search runs ends it with no route.
TEST(AtlasMultiRouteTest, CancelDuringTheSearchGivesNoRoute)
{
    Fixture f;
    ASSERT_TRUE(f.atlas);
    AtlasCrossMap cross(*f.atlas);
    uint8_t cancel = 0;
    os::Progress progress(os::String(), os::String(), 0, 100, &cancel);
    const LocatedPoint start = startBefore(localNode(0, 0, 0));
    const LocatedPoint target = targetAfter(localNode(2, 9, 3));
    TrafficOptions options;
    RoutePartList parts;
    std::vector<uint32_t> maps;
    cancel = 1;
    EXPECT_FALSE(crossMapRouteSearch(cross, 0, start, 2, {&target}, &options, nullptr, &progress, parts, maps,
        nullptr));
}

// The atlas forms of nodes and locations: junction nodes take the shared id of their ring,
// other nodes their map's index, and localizing gives the map's own ids back.
TEST(AtlasMultiRouteTest, GlobalNodeIdsAndLocalizedLocations)
{
    Fixture f(true, 1);
    ASSERT_TRUE(f.atlas);
    Atlas& a = *f.atlas;
    const uint32_t junction = localNode(1, 3, 2);  // ring 4: (0, col 3 row 2) and (1, col 3 row 2)
    const uint32_t shared = a.globalNodeId(1, junction);
    EXPECT_EQ(MapObjectId::mapIndexOf(shared), Atlas::junctionMapIndex);
    EXPECT_EQ(shared & MapObjectId::localMask, 4u);
    EXPECT_EQ(a.globalNodeId(0, localNode(0, 3, 2)), shared) << "both maps' nodes share the id";
    EXPECT_EQ(a.globalNodeId(1, localNode(1, 4, 0)), MapObjectId::make(1, localNode(1, 4, 0)));
    EXPECT_EQ(a.globalNodeId(1, none), none);
    EXPECT_EQ(a.localNodeId(0, shared), localNode(0, 3, 2));
    EXPECT_EQ(a.localNodeId(2, shared), none);

    EXPECT_TRUE(a.junctionOf(shared, 0));
    EXPECT_TRUE(a.junctionOf(MapObjectId::make(0, localNode(0, 3, 2)), 1));
    EXPECT_FALSE(a.junctionOf(shared, 2));
    EXPECT_FALSE(a.junctionOf(MapObjectId::make(1, localNode(1, 4, 0)), 0));

    EXPECT_TRUE(a.mapContainsPoint(0, f.points[1][1]));
    EXPECT_FALSE(a.mapContainsPoint(0, f.points[8][1]));
    EXPECT_FALSE(a.mapContainsPoint(7, f.points[1][1]));
    EXPECT_EQ(a.roadGraphLevel(2), 24u);
    EXPECT_FALSE(a.isLowerLevelMap(2)) << "all maps have one level";
    EXPECT_TRUE(a.mapHasTransitGraph(1));
    EXPECT_FALSE(a.mapHasTransitGraph(0));

    // The junction entries: detailed graphs always, the transit graph only of a map that
    // has one.
    AtlasCrossMap cross(a);
    std::vector<JunctionMember> entries;
    ASSERT_TRUE(cross.junctionEntries(MapObjectId::make(1, junction), 0, entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].node, MapObjectId::make(0, localNode(0, 3, 2)));
    EXPECT_EQ(entries[0].transit, 0);
    ASSERT_TRUE(cross.junctionEntries(MapObjectId::make(1, junction), 1, entries));
    EXPECT_EQ(entries[0].transit, 0) << "map 0 has no transit graph";
    EXPECT_EQ(entries[1].transit, 1);
    EXPECT_FALSE(cross.junctionEntries(MapObjectId::make(0, localNode(0, 3, 2)), 1, entries));
    EXPECT_FALSE(cross.junctionEntries(MapObjectId::make(1, localNode(1, 4, 0)), 0, entries));

    // A location of map 1 there and back.
    LocatedPoint location;
    location.incomingLink = 12;
    PartialLink p;
    p.link.index = 7;
    p.link.source = junction;
    p.link.target = localNode(1, 4, 2);
    p.replacedNode = none;
    location.links.push_back(p);
    a.globalizeLocation(location, 1);
    EXPECT_EQ(location.incomingLink, MapObjectId::make(1, 12));
    EXPECT_EQ(location.links[0].link.index, MapObjectId::make(1, 7));
    EXPECT_EQ(location.links[0].link.source, shared);
    EXPECT_EQ(location.links[0].link.target, MapObjectId::make(1, localNode(1, 4, 2)));
    EXPECT_EQ(a.localizeLocation(location), 1u);
    EXPECT_EQ(location.incomingLink, 12u);
    EXPECT_EQ(location.links[0].link.index, 7u);
    EXPECT_EQ(location.links[0].link.source, junction);
    EXPECT_EQ(location.links[0].link.target, localNode(1, 4, 2));
    EXPECT_EQ(location.links[0].replacedNode, none);
    LocatedPoint nothing;
    EXPECT_EQ(a.localizeLocation(nothing), none);
}

// Locating in the atlas: a point on the shared column is found in both maps at the same
// distance; the first in index order wins. Object ids name the one map to ask.
TEST(AtlasMultiRouteTest, LocateInAtlasPrefersTheFirstOfEqualMapsAndTheNamedMap)
{
    Fixture f;
    ASSERT_TRUE(f.atlas);
    TrafficOptions options;
    LocatedPoint located;
    ASSERT_TRUE(f.atlas->locateInAtlas(f.at(3, 1), true, nullptr, options, located, 20000, true));
    EXPECT_EQ(f.atlas->localizeLocation(located), 0u);
    route::RoadPosition named = f.at(3, 1);
    named.objectIds = {MapObjectId::make(1, 0)};
    ASSERT_TRUE(f.atlas->locateInAtlas(named, true, nullptr, options, located, 20000, true));
    EXPECT_EQ(f.atlas->localizeLocation(located), 1u);
    // Outside every map's coverage nothing is found.
    EXPECT_FALSE(f.atlas->locateInAtlas(route::RoadPosition::at({-900000, -900000}), true, nullptr, options,
        located, 20000, true));
    f.atlas->releaseRoutingMaps();
    for (uint32_t k = 0; k < 3; ++k)
        EXPECT_FALSE(f.atlas->maps().state(k)->hasPin());
}

// The route hierarchy read from the index: its search meets at networkx's optimum on the
// union graph, and the route over it has one part per map in order.
TEST(AtlasHierarchyRouteTest, SearchOverTheIndexHierarchyAndItsRoute)
{
    Fixture f(true, none, true);
    ASSERT_TRUE(f.atlas);
    RouteHierarchyReader* h = f.atlas->routeHierarchy();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->nodeCount(), 3 * 4 * rows + f.ringList.size());

    const std::vector<std::pair<uint32_t, uint32_t>> pairs = {
        {MapObjectId::make(0, localNode(0, 0, 0)), MapObjectId::make(2, localNode(2, 9, 3))},
        {MapObjectId::make(2, localNode(2, 8, 1)), MapObjectId::make(0, localNode(0, 1, 2))},
        {MapObjectId::make(1, localNode(1, 4, 0)), MapObjectId::make(1, localNode(1, 5, 3))},
        {MapObjectId::make(0, localNode(0, 2, 2)), MapObjectId::make(0, localNode(0, 2, 2))},
    };
    const std::vector<long long> union_ = atlastest::networkxRouteLengths(f.graphs, f.ringList, pairs);
    if (union_.size() != pairs.size())
        GTEST_SKIP() << "python3-networkx is not available";
    for (size_t i = 0; i < pairs.size(); ++i) {
        h->reset();
        HierarchySearch search(*h);
        EXPECT_EQ(search.run(pairs[i].first, pairs[i].second), uint32_t(union_[i])) << "pair " << i;
    }
    h->reset();

    struct Case {
        const char* what;
        std::pair<uint32_t, uint32_t> start, destination;
        std::vector<uint32_t> maps;  // empty: no route over the hierarchy
    };
    const std::vector<Case> cases = {
        {"across three maps", {0, 0}, {9, 2}, {0, 1, 2}},
        {"back across three maps", {9, 2}, {0, 1}, {2, 1, 0}},
        {"two neighbouring maps", {1, 1}, {5, 2}, {0, 1}},
        {"one area of one map is left to the other strategies", {4, 0}, {5, 2}, {}},
    };
    TrafficOptions options;
    for (const Case& c : cases) {
        const route::RoadPosition start = route::RoadPosition::at(f.roadMiddle(c.start.first, c.start.second));
        route::RoadPosition destination =
            route::RoadPosition::at(f.roadMiddle(c.destination.first, c.destination.second));
        destination.candidates.push_back(destination.point.point());
        os::Progress progress(os::String(), os::String(), 0, 100);
        std::unique_ptr<RouteObject> route(
            f.atlas->hierarchyRoute(start, destination, options, nullptr, &progress, 5000));
        EXPECT_EQ(partMaps(route.get()), c.maps) << c.what;
        if (route) {
            EXPECT_GT(route->length(), 0.0f) << c.what;
            // The whole calculation takes the hierarchy's route first.
            std::unique_ptr<RouteObject> whole(
                f.atlas->calculateRoute(&start, &destination, &options, nullptr, &progress));
            EXPECT_EQ(partMaps(whole.get()), c.maps) << c.what;
        }
        f.atlas->releaseRoutingMaps();
    }

    // A cancel before locating gives no route.
    uint8_t cancel = 1;
    os::Progress cancelled(os::String(), os::String(), 0, 100, &cancel);
    route::RoadPosition far = route::RoadPosition::at(f.roadMiddle(9, 2));
    far.candidates.push_back(far.point.point());
    EXPECT_EQ(f.atlas->hierarchyRoute(f.at(0, 0), far, options, nullptr, &cancelled, 5000), nullptr);

    // An atlas without a hierarchy goes straight to the other strategies.
    Fixture plain;
    ASSERT_TRUE(plain.atlas);
    EXPECT_EQ(plain.atlas->routeHierarchy(), nullptr);
    EXPECT_EQ(plain.atlas->hierarchyRoute(plain.at(0, 0), far, options, nullptr, nullptr, 5000), nullptr);
}

namespace {

std::unique_ptr<RouteHierarchyReader> readerOf(const std::vector<uint8_t>& bytes)
{
    return std::make_unique<RouteHierarchyReader>(
        std::make_unique<os::MemoryInputStream>(bytes.data(), uint32_t(bytes.size())));
}

}  // namespace

// The section's bytes: nodes found by id, an edge's direction bits seen from each end, and
// damaged sections refused.
TEST(AtlasHierarchyRouteTest, ReaderEdgesDirectionsAndDamage)
{
    mapwriter::RouteHierarchyScene scene;
    const uint32_t a = MapObjectId::make(1, 7), b = MapObjectId::make(0, 3), kept = MapObjectId::make(62, 0);
    scene.nodes = {{a, 10, 20}, {b, -5, 6}, {kept, 10, 20}};
    scene.edges.push_back({0, 1, 1, a, b, 40, 400});      // only from a to b
    scene.edges.push_back({1, 3, 1, a, kept, 9, 9});      // both ways; another kind costs 0
    scene.edges.push_back({0, 2, 0, b, b, 5, 5});         // a loop driven only backwards
    const std::vector<uint8_t> bytes = mapwriter::encodeRouteHierarchy(scene);
    // Sorted by id: b (map 0), a (map 1), kept (map 62).
    ASSERT_EQ(bytes.size(), 12u + 3 * 16 + 5 * 4 + 3 * 24);
    EXPECT_EQ(os::loadU32(bytes.data() + 12), b);
    EXPECT_EQ(os::loadU32(bytes.data() + 12 + 16), a);

    std::unique_ptr<RouteHierarchyReader> h = readerOf(bytes);
    gfx::Point p;
    ASSERT_TRUE(h->nodePoint(b, p));
    EXPECT_EQ(p, (gfx::Point{-5, 6}));
    EXPECT_FALSE(h->hasNode(MapObjectId::make(0, 4)));
    std::vector<HierarchyEdge> edges;
    h->edges(MapObjectId::make(0, 4), edges);
    EXPECT_TRUE(edges.empty());

    h->edges(a, edges);
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[0].id, 0u);
    EXPECT_EQ(edges[0].uses, HierarchyEdge::fromStart);
    EXPECT_EQ(edges[0].searchCost(), 40u);
    EXPECT_EQ(edges[1].uses, HierarchyEdge::fromStart | HierarchyEdge::fromDestination);
    EXPECT_EQ(edges[1].searchCost(), 0u);
    h->edges(b, edges);
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[0].uses, HierarchyEdge::fromDestination);
    EXPECT_EQ(edges[1].id, 2u);
    EXPECT_EQ(edges[1].uses, HierarchyEdge::fromDestination);

    // The search uses the one-way edge forwards only.
    {
        HierarchySearch search(*h);
        EXPECT_EQ(search.run(a, b), 40u);
    }
    h->reset();
    {
        HierarchySearch search(*h);
        EXPECT_EQ(search.run(b, a), HierarchySearch::none);
    }
    h->reset();

    // Counts past the end, an edge number past the edges, references out of order.
    std::vector<uint8_t> tooMany = bytes;
    tooMany[4] = 4;
    EXPECT_THROW(readerOf(tooMany), MapFormatException);
    std::vector<uint8_t> shortBytes(bytes.begin(), bytes.begin() + 8);
    EXPECT_THROW(readerOf(shortBytes), MapFormatException);
    std::vector<uint8_t> badEdge = bytes;
    badEdge[12 + 48] = 9;
    std::unique_ptr<RouteHierarchyReader> bad = readerOf(badEdge);
    EXPECT_THROW(bad->edges(b, edges), MapFormatException);
    std::vector<uint8_t> badReference = bytes;
    badReference[12 + 16 + 12] = 0xFF;
    std::unique_ptr<RouteHierarchyReader> disordered = readerOf(badReference);
    EXPECT_THROW(disordered->edges(b, edges), MapFormatException);
}

}  // namespace atlasmultiroutetest
