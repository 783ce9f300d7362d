/*
 * Builds an atlas from two small fake maps whose road graphs touch along one edge, and checks that
 * the indexer joins the border nodes that share a point. JoinedGrids writes the map files,
 * registers their content with FakeMap and keeps the graph writers, so both tests can turn a grid
 * position into a graph node id and know which pairs must be joined. One test reads entries and
 * rings straight from the opened index. The other searches through the rings with heapCosts and
 * compares the costs with networkx, which gets the writers' own JSON and the known pairs, not the
 * built atlas.
 */
#include "../AtlasFixture.h"
#include "../FakeMap.h"
#include "../NetworkxRoutes.h"
#include "RoadGraphSectionWriter.h"
#include "map/MapFolderScan.h"
#include "map/atlas/Atlas.h"
#include "map/atlas/AtlasIndexHeader.h"
#include "map/atlas/CrossMapGraph.h"
#include "map/atlas/IndexedRecordHeap.h"
#include "map/atlas/MapObjectId.h"
#include "map/atlas/RoadNodeRings.h"
#include "map/atlas/indexer/CreateAtlas.h"
#include "os/sys/Progress.h"

#include <gtest/gtest.h>


#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace roadgraphbuild {

constexpr uint32_t side = 6;

// Two routable maps with 6 x 6 grid road graphs of free roads. The top row of each grid is
// its border: border node c of map 0 lies where border node 5 - c of map 1 lies, except that
// map 0's node 0 and map 1's node 5 have no partner. The atlas build must join the five
// pairs and no other node.
struct JoinedGrids {
    atlastest::AtlasFolder folder{"roadgraphs"};
    std::vector<mapwriter::RoadGraphScene> scenes;
    std::vector<std::unique_ptr<mapwriter::RoadGraphSectionWriter>> writers;
    // Per joined pair: the graph node ids of map 0's and map 1's member.
    std::vector<std::pair<uint32_t, uint32_t>> pairs;

    JoinedGrids()
    {
        // The last row starts at 6 * 5 = 30, so the border nodes are scene nodes 30 to 35. These
        // are positions in scene.nodes; the writer's nodeId() gives the matching id in the written
        // graph.
        const uint32_t firstBorder = side * (side - 1);
        for (uint32_t m = 0; m < 2; ++m) {
            mapwriter::RoadGraphScene scene = mapwriter::gridRoadGraph(side, 0, int32_t(m) * 100000, 1000, 60 + m);
            for (auto& node : scene.nodes)
                for (auto& link : node.links)
                    link.attribute = 0x00030000;
            scenes.push_back(scene);
            writers.push_back(std::make_unique<mapwriter::RoadGraphSectionWriter>(scene));

            mapwriter::FakeMapScene file = atlastest::fakeMap(m);
            file.headerFlags = 1u << 21 | (m == 1 ? 1u << 24 : 0);
            // 0x1200 has a zero low byte, so the low byte is 20 for map 0 and 21 for map 1, the
            // scaleMax expected later. The map number below gives 4 and 3 for scaleMin in the same
            // way.
            file.scaleLimit = uint16_t(0x1200 + 20 + m);
            // Descending map numbers keep the maps in their order (routing maps sort by it).
            file.mapNumber = uint16_t(0x3400 + 4 - m);
            FakeMapContent content;
            content.routable = true;
            content.roadBits = 24;
            content.roadGraphCopy = writers.back()->bytes();
            for (uint32_t c = 0; c < side; ++c) {
                FakeMapContent::BorderNodeEntry entry;
                entry.id = scene.nodes[firstBorder + c].value;
                entry.linkCount = 3;
                // Map 1 runs backwards: its c = 4 gets place 1 and so x = 5000, the point of map
                // 0's c = 1. Joining by position in the list instead of by point would give other
                // pairs.
                const uint32_t place = m == 0 ? c : side - 1 - c;
                // These two would both get place 0 and meet at x = 0. They go to x = 5000000 and
                // 5100000 instead, away from each other and from the shared row.
                const bool alone = (m == 0 && c == 0) || (m == 1 && c == side - 1);
                entry.point = alone ? gfx::Point{int32_t(5000000 + m * 100000), 0}
                                    : gfx::Point{int32_t(place) * 5000, 700000};
                content.borderNodes[0].push_back(entry);
            }
            // The content is kept in FakeMap under the file's data stamp, not in this object. It
            // has to be set before build() runs, and the destructor clears it for the next test.
            FakeMap::setContent(file.dataStamp, content);
            char name[32];
            std::snprintf(name, sizeof name, "map%02u.qm2", m);
            folder.writeFile(name, mapwriter::buildFakeMap(file));
        }
        // c = 1 pairs scene nodes 31 and 34, c = 5 pairs 35 and 30. Starting at 1 leaves out map
        // 0's node 30 and map 1's node 35, the two without a partner.
        for (uint32_t c = 1; c < side; ++c)
            pairs.push_back({writers[0]->nodeId(firstBorder + c), writers[1]->nodeId(firstBorder + side - 1 - c)});
    }
    ~JoinedGrids() { FakeMap::clearContents(); }

    int32_t build()
    {
        // The name x is only there to be cut off again: its parent path is the folder to scan.
        MapFolderScan scan(os::Path(folder.devicePath("x")).parentPath());
        os::Progress progress(os::String(), os::String(), 0, 100);
        return createAtlas(scan, progress, nullptr, false);
    }
};

uint32_t atlasNode(uint32_t map, uint32_t node)
{
    return MapObjectId::make(map, node);
}

// Dijkstra over the cross-map steps with the route search's record heap; junction steps
// cost nothing. The cost of every node reached from the start.
std::map<uint32_t, uint64_t> heapCosts(CrossMapGraph& graph, uint32_t from)
{
    os::Vector<SearchRecord> records;
    IndexedRecordHeap<SearchRecord> heap(records);
    // Remembers the heap record of each node seen, so that a cheaper way lowers that record
    // instead of pushing a second one. A node is thus popped once.
    std::map<uint32_t, uint32_t> recordOf;
    std::map<uint32_t, uint64_t> done;
    recordOf[from] = heap.push(0);
    heap.record(recordOf[from]).node = from;
    os::Vector<GraphStep> steps;
    while (!heap.empty()) {
        const uint32_t index = heap.popMinimum();
        const uint32_t node = heap.record(index).node;
        const uint32_t cost = heap.record(index).cost;
        // The popped record has the least cost of those waiting, and no step makes a route
        // cheaper, so this cost is final.
        done[node] = cost;
        graph.steps(node, steps);
        for (const GraphStep& step : steps) {
            const bool junction = step.kind == CrossMapGraph::junctionKind;
            // A junction step already names its target by atlas id; a link's target is a node id
            // within the graph of step.mapIndex and needs the map added.
            const uint32_t target = junction ? step.target : atlasNode(step.mapIndex, step.link.target);
            const uint32_t total = cost + (junction ? 0 : step.link.cost);
            if (done.count(target))
                continue;
            const auto known = recordOf.find(target);
            if (known == recordOf.end()) {
                const uint32_t fresh = heap.push(total);
                heap.record(fresh).node = target;
                recordOf[target] = fresh;
            } else if (total < heap.record(known->second).cost) {
                // The cost has to change before raise() moves the record: a node waiting at 900
                // and now reached for 700 must be placed by 700.
                heap.record(known->second).cost = total;
                heap.raise(known->second);
            }
        }
    }
    return done;
}

}  // namespace roadgraphbuild

using namespace roadgraphbuild;

TEST(RoadGraphBuildTest, TheBuildJoinsBorderNodesAtOnePlaceIntoRingsOfTheCopiedGraphs)
{
    JoinedGrids grids;
    ASSERT_EQ(grids.build(), 2);
    std::unique_ptr<Atlas> atlas = grids.folder.openAtlas("Index.059.qti");
    ASSERT_TRUE(atlas);
    const AtlasIndexHeader& header = atlas->indexHeader();
    // The entries take the scale range from the header words' low bytes, the road graph's
    // precision as coverage bits and the overview-only bit from header flag bit 24.
    for (uint32_t m = 0; m < 2; ++m) {
        const IndexMapEntry* entry = atlas->entry(m);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->u8(IndexMapEntry::scaleMax), 20 + m);
        EXPECT_EQ(entry->u8(IndexMapEntry::scaleMin), 4 - m);
        EXPECT_EQ(entry->u8(IndexMapEntry::coverageBits), 24u);
        EXPECT_EQ(entry->u8(IndexMapEntry::flags) & 3, m == 1 ? 3 : 1);
    }
    EXPECT_NE(header.u32(AtlasIndexHeader::roadLinkTable), 0u);
    EXPECT_NE(header.u32(AtlasIndexHeader::nodeRings), 0u);
    ASSERT_NE(atlas->nodeRings(), nullptr);
    ASSERT_NE(atlas->embeddedRoadGraphSource(), nullptr);

    // Each joined pair is one ring of its two graph nodes; the lone border nodes and the
    // inner nodes are in none.
    const RoadNodeRings& rings = *atlas->nodeRings();
    EXPECT_EQ(rings.ringCount(), grids.pairs.size());
    for (const auto& [a, b] : grids.pairs) {
        const uint32_t ring = rings.ringOf(0, a);
        ASSERT_NE(ring, RoadNodeRings::noRing);
        EXPECT_EQ(rings.ringOf(1, b), ring);
        os::Vector<uint32_t> members;
        ASSERT_TRUE(rings.members(ring, members));
        ASSERT_EQ(members.size(), 2u);
        // Compared as sets, since the order of the members within a ring is not part of what is
        // checked.
        EXPECT_EQ(std::set<uint32_t>(members.begin(), members.end()),
            (std::set<uint32_t>{atlasNode(0, a), atlasNode(1, b)}));
    }
    const uint32_t firstBorder = side * (side - 1);
    EXPECT_EQ(rings.ringOf(0, grids.writers[0]->nodeId(firstBorder)), RoadNodeRings::noRing);
    EXPECT_EQ(rings.ringOf(1, grids.writers[1]->nodeId(firstBorder + side - 1)), RoadNodeRings::noRing);
    // Scene node 7 is row 1, column 1 of the grid, so it is not in the border row.
    EXPECT_EQ(rings.ringOf(0, grids.writers[0]->nodeId(7)), RoadNodeRings::noRing);
}

TEST(RoadGraphBuildTest, RoutesThroughTheBuiltJunctionsEqualNetworkx)
{
    // Runs before any map is written. The shell's exit status is nonzero if either the interpreter
    // or the module is missing.
    if (std::system((std::string(KESTRUN_SYSTEM_PYTHON) + " -c 'import networkx' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "python3-networkx is not installed (scripts/setup installs it)";
    JoinedGrids grids;
    ASSERT_EQ(grids.build(), 2);
    std::unique_ptr<Atlas> atlas = grids.folder.openAtlas("Index.059.qti");
    ASSERT_TRUE(atlas);
    ASSERT_NE(atlas->nodeRings(), nullptr);
    // The graph works on pointers obtained from the atlas, so the atlas must outlive it; declared
    // later, the graph is destroyed first.
    CrossMapGraph graph(atlas->nodeRings(), atlas->embeddedRoadGraphSource(), TrafficOptions());

    std::mt19937 random(5);
    std::uniform_int_distribution<uint32_t> map(0, 1), node(0, side * side - 1);
    std::vector<std::pair<uint32_t, uint32_t>> routes;
    for (uint32_t i = 0; i < 200; ++i) {
        const uint32_t ma = map(random), mb = map(random);
        routes.push_back({atlasNode(ma, grids.writers[ma]->nodeId(node(random))),
            atlasNode(mb, grids.writers[mb]->nodeId(node(random)))});
    }

    std::vector<std::vector<uint32_t>> rings;
    for (const auto& [a, b] : grids.pairs)
        rings.push_back({atlasNode(0, a), atlasNode(1, b)});
    const std::vector<long long> expected =
        atlastest::networkxRouteLengths({grids.writers[0]->json(), grids.writers[1]->json()}, rings, routes);
    // An assertion, not an expectation, because the loop below indexes expected by route number.
    ASSERT_EQ(expected.size(), routes.size());

    uint32_t crossing = 0;
    for (size_t i = 0; i < routes.size(); ++i) {
        const std::map<uint32_t, uint64_t> costs = heapCosts(graph, routes[i].first);
        const auto found = costs.find(routes[i].second);
        // A node missing from the costs was never reached; it becomes -1 so that it can be
        // compared with the expected list.
        const long long ours = found == costs.end() ? -1 : (long long)found->second;
        EXPECT_EQ(ours, expected[i]) << "route " << i;
        // A positive cost leaves out targets that cannot be reached and routes of cost 0, such as
        // one from a joined border node to its partner.
        if (MapObjectId::mapIndexOf(routes[i].first) != MapObjectId::mapIndexOf(routes[i].second) && expected[i] > 0)
            ++crossing;
    }
    // Guards against a comparison that passes on routes inside one map alone; 50 is a loose floor
    // under the roughly 100 of 200 that chance gives.
    EXPECT_GT(crossing, 50u) << "about half the routes cross from one map into the other";
}
