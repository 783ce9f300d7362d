/*
 * Checks how an atlas finds and uses the road graphs and node rings stored in its index, and how a
 * route search enters and crosses them. The helpers at the top build section bytes and an index
 * tweak that lays them behind the map table; openRoadAtlas then writes the folder and opens it.
 * The tests ask that atlas for readers, routing aids, entry nodes and cross-map steps. A reader is
 * kept with the options of its first request until the readers are cleared, so the order of calls
 * decides which options apply.
 */
#include "AtlasRoadFixture.h"

#include "map/MapFormatException.h"
#include "map/MapMetrics.h"
#include "map/UnknownMapFormatException.h"
#include "map/atlas/AtlasRoadGraph.h"
#include "map/atlas/AtlasRoute.h"
#include "map/atlas/CrossMapGraph.h"
#include "map/atlas/RoadGraphReader.h"
#include "map/atlas/RoadNodeRings.h"
#include "map/route/RoadPosition.h"

#include "RoadGraphSectionWriter.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using atlasroad::DrawMap;
using atlasroad::id;
using atlasroad::openRoadFake;

namespace {

// The head of a road-graph section (or of another copy) padded to 32 bytes.
std::vector<uint8_t> copyBytes(const std::string& magic, uint32_t version)
{
    // The bytes are the magic, then the version in little-endian order, then zeros: QTTR with
    // version 2 gives four letters, 02 00 00 00 and 24 zero bytes.
    std::vector<uint8_t> bytes(magic.begin(), magic.end());
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(version >> (8 * i)));
    bytes.resize(32, 0);
    return bytes;
}

// A road graph section of two nodes joined both ways: node 0 at (100, 100), usable as a
// route start, node 1 at (900, 900), usable as a route end.
mapwriter::RoadGraphScene twoNodeGraph()
{
    mapwriter::RoadGraphScene g;
    g.coordinateBits = 31;
    g.nodes.resize(2);
    // In a node the first number is the component map's own node id, followed by the position and
    // the usage bits, where 2 allows a start and 4 an end. The links name nodes by their index in
    // this list, so node 0 links to 1 and node 1 back to 0.
    g.nodes[0] = {40, 100, 100, 2, {{1, 5, 7, 0x10000}}};
    g.nodes[1] = {41, 900, 900, 4, {{0, 5, 7, 0x10000}}};
    return g;
}

std::vector<uint8_t> graphSection()
{
    return mapwriter::RoadGraphSectionWriter(twoNodeGraph()).bytes();
}

// Tail copies, one per map (empty: no copy), placed one after the other.
atlasdraw::IndexTweak withCopies(std::vector<std::vector<uint8_t>> copies)
{
    // The copies are captured by value because the returned callback runs after the parameter is
    // gone.
    return [copies](mapwriter::IndexScene& scene, uint32_t tailAt) {
        // Entry k belongs to map k, so entries already in the list would shift the copies to the
        // wrong maps.
        scene.roadGraphs.clear();
        for (const std::vector<uint8_t>& copy : copies) {
            // The position is taken before the copy is appended, so it is the tail's current end.
            // From an empty tail, copies of 32, 0 and 32 bytes get the entries (tailAt, 32), (0,
            // 0) and (tailAt + 32, 32).
            const uint32_t at = tailAt + uint32_t(scene.tail.size());
            scene.roadGraphs.emplace_back(copy.empty() ? 0 : at, uint32_t(copy.size()));
            scene.tail.insert(scene.tail.end(), copy.begin(), copy.end());
        }
    };
}

std::vector<DrawMap> routingMaps(uint32_t count, uint8_t coverageBits = 26)
{
    std::vector<DrawMap> maps;
    for (uint32_t k = 0; k < count; ++k)
        maps.push_back(atlasroad::routingMap({0, 0, 1000, 1000}, coverageBits));
    return maps;
}

}  // namespace

TEST(AtlasRoadCopiesTest, ACopyTheRegistryRefusesOpensTheMapFileItself)
{
    atlastest::AtlasFolder folder;
    std::unique_ptr<Atlas> atlas =
        atlasroad::openRoadAtlas(folder, routingMaps(2), withCopies({graphSection(), {}}));
    ASSERT_TRUE(atlas);
    EXPECT_TRUE(atlas->hasEmbeddedRoadGraph(0));
    EXPECT_FALSE(atlas->hasEmbeddedRoadGraph(1));
    EXPECT_FALSE(atlas->hasEmbeddedRoadGraph(2));
    // A copy that is there but refused throws, while a map without one gives null, so a caller
    // must be ready for both.
    EXPECT_THROW(atlas->openEmbeddedRoadGraph(0), UnknownMapFormatException);
    EXPECT_EQ(atlas->openEmbeddedRoadGraph(1), nullptr);

    // The refused copy does not block the map: this call returns a FakeMap opened with the
    // requested mask and carrying the stamp of map 0.
    Map* map = atlas->mapAt(0, 0, true, false, nullptr, Atlas::roadGraphSections);
    auto* fake = dynamic_cast<FakeMap*>(map);
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(fake->openedMask, Atlas::roadGraphSections);
    EXPECT_EQ(fake->dataStamp(), atlastest::stampOf(0));
}

TEST(AtlasRoadCopiesTest, OnlyRoadGraphSectionsGiveReadersKeptWithTheirFirstOptions)
{
    atlastest::AtlasFolder folder;
    std::unique_ptr<Atlas> atlas = atlasroad::openRoadAtlas(folder, routingMaps(4),
        withCopies({graphSection(), copyBytes("TQTM", 3), {}, copyBytes("QTTR", 2)}));
    ASSERT_TRUE(atlas);
    TrafficOptions first;
    first.vehicle = 1;
    first.optimization = 4;
    first.avoidTolls = 1;
    TrafficOptions second;
    second.vehicle = 3;
    RoadGraphReader* reader = atlas->embeddedRoadGraph(0, first);
    ASSERT_NE(reader, nullptr);
    // Vehicle 1, mode 1 (the byte-8 avoidance) as bit 11, route mode 4.
    EXPECT_EQ(reader->routingOptions().bits, 0x2u | 1u << 11 | 0x200u);
    EXPECT_EQ(atlas->embeddedRoadGraph(0, second), reader);
    EXPECT_EQ(reader->routingOptions().bits, 0x2u | 1u << 11 | 0x200u);

    EXPECT_EQ(atlas->embeddedRoadGraph(1, first), nullptr) << "a routing-data copy";
    EXPECT_EQ(atlas->embeddedRoadGraph(2, first), nullptr) << "no copy";
    EXPECT_EQ(atlas->embeddedRoadGraph(7, first), nullptr) << "no such map";
    EXPECT_THROW(atlas->embeddedRoadGraph(3, first), MapFormatException);

    // Clearing is what lets new options take effect. Vehicle 3 sets bit 3 where vehicle 1 set bit
    // 1, and without the toll option bit 10 replaces bit 11, giving 0x8 + 0x400 + 0x100 = 0x508.
    atlas->clearEmbeddedRoadGraphs();
    RoadGraphReader* again = atlas->embeddedRoadGraph(0, second);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->routingOptions().bits, 0x8u | 1u << 10 | 0x100u);
}

TEST(AtlasRoadCopiesTest, TheDirectoryPlacesCopiesRelativeToWhereItWasWritten)
{
    // A directory written for position 1000 and moved to the tail (the header names it
    // instead of the writer's own one): the copy of map 1 lies
    // at P - R + offset; map 2's lies past the end of the index.
    const auto moved = [](mapwriter::IndexScene& scene, uint32_t tailAt) {
        const uint32_t written = 1000;
        const uint32_t copyAt = tailAt + 64;
        const std::vector<uint8_t> copy = graphSection();
        const uint32_t size = uint32_t(copy.size());
        // The first word is the position the directory was written for, then come an offset and a
        // size for each map. Map 0 has 0 and 0. Map 1 has 64 + 1000 = 1064, which resolves to
        // tailAt - 1000 + 1064 = tailAt + 64. Map 2 has 5000, which resolves to tailAt + 4000.
        std::vector<uint32_t> words = {written, 0, 0, copyAt - tailAt + written, size, 5000, size};
        for (uint32_t w : words) {
            for (int i = 0; i < 4; ++i)
                scene.tail.push_back(uint8_t(w >> (8 * i)));
        }
        scene.tail.resize(64, 0);
        scene.tail.insert(scene.tail.end(), copy.begin(), copy.end());
        scene.headerWords[100] = tailAt;
    };
    atlastest::AtlasFolder folder;
    std::unique_ptr<Atlas> atlas = atlasroad::openRoadAtlas(folder, routingMaps(3), moved);
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->embeddedRoadGraph(0, TrafficOptions()), nullptr);
    EXPECT_NE(atlas->embeddedRoadGraph(1, TrafficOptions()), nullptr);
    EXPECT_EQ(atlas->embeddedRoadGraph(2, TrafficOptions()), nullptr);
    // Having a copy is decided by the directory entry: map 2's names bytes that cannot be read, so
    // it has a copy by this answer but gives no reader.
    EXPECT_TRUE(atlas->hasEmbeddedRoadGraph(2));
}

// The rings and the graph source come as a pair: if the directory or the rings are absent, the
// atlas offers neither, even when the other half was written.
TEST(AtlasRoadCopiesTest, RoutingAidsNeedTheDirectoryAndTheNodeRings)
{
    struct Case {
        const char* name;
        bool directory;
        std::vector<std::vector<uint32_t>> rings;
        bool aids;
    } cases[] = {
        {"both", true, {{id(0, 4), id(1, 9)}, {id(1, 2)}, {id(0, 8), id(1, 3)}}, true},
        {"no rings", true, {}, false},
        {"no directory", false, {{id(0, 4)}}, false},
    };
    for (const Case& c : cases) {
        atlastest::AtlasFolder folder;
        std::unique_ptr<Atlas> atlas =
            atlasroad::openRoadAtlas(folder, routingMaps(2), [&c](mapwriter::IndexScene& scene, uint32_t) {
                scene.withRoadGraphDirectory = c.directory;
                scene.nodeRings = c.rings;
            });
        ASSERT_TRUE(atlas) << c.name;
        EXPECT_EQ(atlas->nodeRings() != nullptr, c.aids) << c.name;
        EXPECT_EQ(atlas->embeddedRoadGraphSource() != nullptr, c.aids) << c.name;
        if (!c.aids)
            continue;
        EXPECT_EQ(atlas->nodeRings()->ringCount(), 3u);
        // Rings are numbered by their place in the scene, and a lookup needs both map and node:
        // node 9 of map 1 is in ring 0, while node 9 of map 0 is in none.
        EXPECT_EQ(atlas->nodeRings()->ringOf(1, 9), 0u);
        EXPECT_EQ(atlas->nodeRings()->ringOf(1, 3), 2u);
        EXPECT_EQ(atlas->nodeRings()->ringOf(0, 9), atlasroad::none);
    }
}

TEST(AtlasRoadCopiesTest, ANodeRingSectionCutInsideAGroupEndsTheOpening)
{
    // The first byte counts the ids of a group and each id takes four bytes. A count of 3 needs 12
    // bytes, but 6 follow: id 1 whole and half of the next.
    const std::vector<std::vector<uint8_t>> cut = {
        {3, 1, 0, 0, 0, 2, 0},  // three ids announced, one and a half there
        {},                     // nothing at all behind the position
    };
    for (const std::vector<uint8_t>& section : cut) {
        atlastest::AtlasFolder folder;
        FakeMap::clearContents();
        const auto shortRings = [&section](mapwriter::IndexScene& scene, uint32_t tailAt) {
            scene.tail = section;
            // Header entry 124 holds the position of the rings. For the empty section it points
            // 4096 bytes past the start of an empty tail, so not even the count can be read.
            scene.headerWords[124] = section.empty() ? tailAt + 4096 : tailAt;
        };
        atlasdraw::writeDrawAtlas(folder, routingMaps(1), nullptr, shortRings);
        EXPECT_THROW(folder.openAtlas(), MapFormatException) << section.size();
    }
}

TEST(AtlasRoadCopiesTest, TheRoutingEntryIsTheGraphNodeNearTheLocatedElements)
{
    // Each of the maps 0 to 3 lacks one thing the search needs, which leaves map 4: map 0 has no
    // graph section, map 1 has 23 coverage bits instead of 26, map 2 gets no located link and map
    // 3 lies away from (500, 500).
    std::vector<DrawMap> maps = routingMaps(5);
    maps[1].coverageBits = 23;
    maps[3].rect = {5000, 5000, 6000, 6000};
    RoadLink located;
    located.source = 4;
    located.target = 5;
    for (DrawMap& m : maps) {
        m.content.locatedLinks = {located};
        // The located link runs from 4 to 5. Its node 5 lies 10 units off graph node 0 in both
        // directions and its node 4 lies 20 and 10 units off graph node 1, so a start finds the
        // first and a destination the second.
        m.content.nodePoints[5] = {110, 90};
        m.content.nodePoints[4] = {880, 910};
    }
    maps[2].content.locatedLinks.clear();
    atlastest::AtlasFolder folder;
    std::unique_ptr<Atlas> atlas = atlasroad::openRoadAtlas(folder, maps,
        withCopies({copyBytes("TQTM", 3), graphSection(), graphSection(), graphSection(), graphSection()}));
    ASSERT_TRUE(atlas);
    const mapwriter::RoadGraphSectionWriter graph(twoNodeGraph());
    route::RoadPosition position = route::RoadPosition::at({500, 500});
    // An object id is passed on as its local part, also to a map it does not belong to: maps 2 and
    // 4 both see 17. The id none stays none.
    position.objectIds.push_back(id(4, 17));
    position.objectIds.push_back(atlasroad::none);
    struct Case {
        bool isStart;
        uint32_t node;
    } cases[] = {{true, graph.nodeId(0)}, {false, graph.nodeId(1)}};
    for (const Case& c : cases) {
        uint32_t mapIndex = atlasroad::none, polygon = 7, node = atlasroad::none;
        ASSERT_TRUE(atlas->findRoutingEntry(position, c.isStart, TrafficOptions(), nullptr, 0, 1000, mapIndex, polygon,
            node)) << c.isStart;
        // Map 0 has routing data, not a graph section; map 1 is too coarse; map 2 does not
        // find the position on a road.
        EXPECT_EQ(mapIndex, 4u);
        EXPECT_EQ(node, c.node) << c.isStart;
        EXPECT_EQ(polygon, 7u) << "a map without polygons names none";
    }
    EXPECT_TRUE(openRoadFake(*atlas, 0)->locatedCandidates.empty());
    EXPECT_TRUE(openRoadFake(*atlas, 1)->locatedCandidates.empty());
    EXPECT_EQ(openRoadFake(*atlas, 2)->locatedCandidates, (std::vector<uint32_t>{17, atlasroad::none}));
    EXPECT_EQ(openRoadFake(*atlas, 4)->locatedCandidates, (std::vector<uint32_t>{17, atlasroad::none}));

    uint32_t mapIndex = atlasroad::none, polygon = atlasroad::none, node = atlasroad::none;
    position.point = route::RoadPosition::at({3000, 3000}).point;
    EXPECT_FALSE(atlas->findRoutingEntry(position, true, TrafficOptions(), nullptr, 0, 1000, mapIndex, polygon, node));
    EXPECT_EQ(node, atlasroad::none);
}

// The writer's command line makes the road-graph seed of the atlas fuzz target: the atlas
// opened from it finds its ring, link node, copies and coverage polygon.
TEST(AtlasRoadCopiesTest, TheWritersRoadAtlasOpensWithItsRoutingAids)
{
    atlastest::AtlasFolder folder;
    FakeMap::clearContents();
    ASSERT_EQ(run(std::string(KESTRUN_MAPWRITER) + " atlas " + quote(folder.nativePath("Index.qti")) +
                  " maps=2 roads=1"),
        0);
    for (uint32_t k = 0; k < 2; ++k) {
        ASSERT_EQ(run(std::string(KESTRUN_MAPWRITER) + " fakemap " +
                      quote(folder.nativePath("map0" + std::to_string(k) + ".qm2")) + " k=" + std::to_string(k)),
            0);
    }
    std::unique_ptr<Atlas> atlas = folder.openAtlas();
    ASSERT_TRUE(atlas);
    EXPECT_TRUE(atlas->isRoutable());
    ASSERT_NE(atlas->nodeRings(), nullptr);
    EXPECT_EQ(atlas->nodeRings()->ringOf(1, 7), 0u);
    // Node 5 of map 0 and node 7 of map 1 answer with the same id, which means they are joined in
    // one link node.
    EXPECT_EQ(atlas->linkNodeId(0, 5), 0xFC000000u);
    EXPECT_EQ(atlas->linkNodeId(1, 7), 0xFC000000u);
    EXPECT_NE(atlas->embeddedRoadGraph(0, TrafficOptions()), nullptr);
    EXPECT_EQ(atlas->embeddedRoadGraph(1, TrafficOptions()), nullptr);
    // The route search's source hands out the same readers.
    ASSERT_NE(atlas->embeddedRoadGraphSource(), nullptr);
    EXPECT_EQ(atlas->embeddedRoadGraphSource()->roadGraph(0), atlas->embeddedRoadGraph(0, TrafficOptions()));
    EXPECT_EQ(atlas->embeddedRoadGraphSource()->roadGraph(1), nullptr);
    const ComponentMapState& map0 = *atlas->maps().state(0);
    uint32_t polygon = 9;
    EXPECT_TRUE(atlas->coveragePolygonAt(map0, {500, 100}, &polygon));
    EXPECT_EQ(polygon, 0u);
    EXPECT_FALSE(atlas->coveragePolygonAt(map0, {100, 400}, nullptr)) << "inside the rectangle only";
}

// The cross-map route search over this atlas's rings and copies: a border node of map 0
// steps into its junction, and the junction to the border nodes of both maps.
TEST(AtlasRoadCopiesTest, TheCrossMapGraphStepsThroughTheAtlasRingsAndCopies)
{
    mapwriter::RoadGraphScene scene = twoNodeGraph();
    scene.firstBorderNode = 1;
    const mapwriter::RoadGraphSectionWriter graph(scene);
    const uint32_t border = graph.nodeId(1);
    const auto ringsAndCopies = [&](mapwriter::IndexScene& index, uint32_t) {
        index.nodeRings = {{id(0, border), id(1, border)}};
        // The ring adds to the index, so the tail position handed to the callback is not used.
        // Building the index once with the ring in place gives the layout, and the copies are
        // placed at its tail.
        mapwriter::IndexLayout layout;
        mapwriter::buildIndex(index, &layout);
        withCopies({graph.bytes(), graph.bytes()})(index, layout.tail);
    };
    atlastest::AtlasFolder folder;
    std::unique_ptr<Atlas> atlas = atlasroad::openRoadAtlas(folder, routingMaps(2), ringsAndCopies);
    ASSERT_TRUE(atlas);
    ASSERT_NE(atlas->nodeRings(), nullptr);
    ASSERT_NE(atlas->embeddedRoadGraphSource(), nullptr);
    CrossMapGraph cross(atlas->nodeRings(), atlas->embeddedRoadGraphSource(), TrafficOptions());

    os::Vector<GraphStep> steps;
    // Node 1 has its own link back to node 0 inside map 0, and as a member of ring 0 it also steps
    // to junction id(62, 0).
    cross.steps(id(0, border), steps);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].kind, CrossMapGraph::mapNodeKind);
    EXPECT_EQ(steps[0].mapIndex, 0u);
    EXPECT_EQ(steps[0].link.target, graph.nodeId(0));
    EXPECT_EQ(steps[1].kind, CrossMapGraph::junctionKind);
    EXPECT_EQ(steps[1].target, id(62, 0));

    // The same vector is passed again and ends with two entries, so the earlier steps were
    // replaced and not added to. The junction leads to both its members, including the node just
    // left.
    cross.steps(id(62, 0), steps);
    std::vector<uint32_t> targets;
    for (const GraphStep& step : steps)
        targets.push_back(step.target);
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<uint32_t>{id(0, border), id(1, border)}));
}

namespace {

// Three graph nodes 10 map units apart on a line, all near one located node; their values
// are the component map's node ids 40, 41 and 42.
mapwriter::RoadGraphScene threeNearNodes()
{
    mapwriter::RoadGraphScene g;
    g.coordinateBits = 31;
    g.nodes.resize(3);
    // Usage bits 6 are 2 and 4 together, so the same nodes serve as starts and as destinations.
    g.nodes[0] = {40, 100, 100, 6, {{1, 5, 7, 0x10000}}};
    g.nodes[1] = {41, 110, 100, 6, {{2, 5, 7, 0x10000}}};
    g.nodes[2] = {42, 120, 100, 6, {{0, 5, 7, 0x10000}}};
    return g;
}

// A filter source that counts the filters it hands out.
class CountingFilters : public RouteNodeFilterSource {
public:
    RouteNodeFilter* filterFor(uint32_t) override
    {
        ++made;
        return new RouteNodeFilter;
    }
    uint32_t made = 0;
};

}  // namespace

// With more than one graph node in reach, the map is asked for the cost of each, and a virtual
// node with one link per reachable node becomes the entry. The search can then weigh the ways in:
// 30 through node 41 beats 90 through the nearer node 40.
TEST(AtlasRoadCopiesTest, SeveralNearbyNodesArePricedAndTheCheapestReachable)
{
    const mapwriter::RoadGraphSectionWriter graph(threeNearNodes());
    struct Case {
        const char* what;
        bool isStart;
        std::map<int32_t, int32_t> costs;
        // Expected links of the virtual node: graph node index -> cost; empty: no virtual node.
        std::map<uint32_t, uint32_t> links;
    } cases[] = {
        // The nearest node (40) is dear, the next one cheap, the last one unreachable.
        {"start", true, {{40, 90}, {41, 30}}, {{0, 90}, {1, 30}}},
        {"destination", false, {{40, 90}, {41, 30}}, {{0, 90}, {1, 30}}},
        {"none reachable", true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<DrawMap> maps = routingMaps(1);
        RoadLink located;
        located.source = 4;
        located.target = 5;
        maps[0].content.locatedLinks = {located};
        // Both ends of the located link lie at (100, 100), so the graph nodes are 0, 10 and 20
        // units away for a start and for a destination alike.
        maps[0].content.nodePoints[4] = {100, 100};
        maps[0].content.nodePoints[5] = {100, 100};
        maps[0].content.localRouteCosts = c.costs;
        atlastest::AtlasFolder folder;
        std::unique_ptr<Atlas> atlas = atlasroad::openRoadAtlas(folder, maps, withCopies({graph.bytes()}));
        ASSERT_TRUE(atlas);
        route::RoadPosition position = route::RoadPosition::at({100, 100});
        CountingFilters filters;
        uint32_t mapIndex = atlasroad::none, polygon = atlasroad::none, node = atlasroad::none;
        ASSERT_TRUE(atlas->findRoutingEntry(position, c.isStart, TrafficOptions(), &filters, 0, 1000, mapIndex,
            polygon, node));
        EXPECT_EQ(filters.made, 1u);

        // Every nearby node was priced, by the map's own node id, through the filter.
        FakeMap* fake = openRoadFake(*atlas, 0);
        // For a start the question runs from -2 to the node, for a destination from the node to
        // -1. Node 42 is asked about too, although it has no cost.
        std::vector<FakeMap::CostQuestion> asked;
        for (int32_t value : {40, 41, 42})
            asked.push_back(c.isStart ? FakeMap::CostQuestion{-2, value, true} : FakeMap::CostQuestion{value, -1, true});
        EXPECT_EQ(fake->costAsked, asked);

        // The virtual node lives in the reader the atlas keeps for map 0, so its links are read
        // through that same reader.
        RoadGraphReader* reader = atlas->embeddedRoadGraph(0, TrafficOptions());
        ASSERT_NE(reader, nullptr);
        if (c.links.empty()) {
            // With no cost for any node the call still succeeds and falls back to the first node,
            // so there is no virtual node to inspect.
            EXPECT_EQ(node, graph.nodeId(0)) << "without a priced node the first is the entry";
            continue;
        }
        EXPECT_GT(node, graph.lastNodeId()) << "a virtual node joins the priced nodes";
        os::Vector<GraphLink> links;
        uint32_t next = 0;
        reader->links(node, links, next);
        std::map<uint32_t, uint32_t> got;
        for (const GraphLink& link : links) {
            for (uint32_t i = 0; i < 3; ++i)
                if (link.target == graph.nodeId(i))
                    got[i] = link.cost;
            EXPECT_EQ(link.measure, link.cost);
        }
        EXPECT_EQ(got, c.links);
        // The cheapest way in is through node 41, not the nearest node 40.
        const GraphLink* cheapest = &links[0];
        for (const GraphLink& link : links)
            if (link.cost < cheapest->cost)
                cheapest = &link;
        EXPECT_EQ(cheapest->target, graph.nodeId(1));
    }
}

TEST(AtlasRoadCopiesTest, OneNearbyNodeIsTheEntryWithoutPricing)
{
    std::vector<DrawMap> maps = routingMaps(1);
    RoadLink located;
    located.source = 4;
    located.target = 5;
    maps[0].content.locatedLinks = {located};
    maps[0].content.nodePoints[5] = {110, 90};
    // A cost for node 40 is on offer, yet costAsked stays empty and no filter is made, so a single
    // candidate is taken without pricing.
    maps[0].content.localRouteCosts = {{40, 5}};
    atlastest::AtlasFolder folder;
    std::unique_ptr<Atlas> atlas = atlasroad::openRoadAtlas(folder, maps, withCopies({graphSection()}));
    ASSERT_TRUE(atlas);
    route::RoadPosition position = route::RoadPosition::at({500, 500});
    CountingFilters filters;
    uint32_t mapIndex = atlasroad::none, polygon = atlasroad::none, node = atlasroad::none;
    ASSERT_TRUE(atlas->findRoutingEntry(position, true, TrafficOptions(), &filters, 0, 1000, mapIndex, polygon, node));
    EXPECT_EQ(node, mapwriter::RoadGraphSectionWriter(twoNodeGraph()).nodeId(0));
    EXPECT_EQ(filters.made, 0u);
    EXPECT_TRUE(openRoadFake(*atlas, 0)->costAsked.empty());
}

