/*
 * Tests how the road graphs of several maps are joined into one through rings of border nodes.
 * Ring sections are built as bytes by ringSection and parsed by readRings; GraphTable supplies a
 * road graph for each map index; CrossMapGraph puts the two together. Atlas ids carry the map
 * index in the top six bits, and index 62 stands for junctions, one per ring. The last test runs a
 * Dijkstra search over the graph's steps and compares route lengths with networkx. The graph holds
 * pointers to the rings and the table, so both must outlive it.
 */
#include "NetworkxRoutes.h"
#include "RoadGraphSectionWriter.h"
#include "map/MapFormatException.h"
#include "map/atlas/CrossMapGraph.h"
#include "map/atlas/EmbeddedRoadGraphSource.h"
#include "map/atlas/MapObjectId.h"
#include "map/atlas/RoadNodeRings.h"
#include "os/io/MemoryInputStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace cross_map_graph_test {

using mapwriter::RoadGraphScene;
using mapwriter::RoadGraphSectionWriter;

// A node-ring section: each group's count and ids, then the closing 0.
std::vector<uint8_t> ringSection(const std::vector<std::vector<uint32_t>>& groups, bool closed = true)
{
    // The count takes one byte, so a group can have at most 255 ids, and an empty group would read
    // as the closing 0. Ids are written low byte first.
    std::vector<uint8_t> bytes;
    for (const std::vector<uint32_t>& group : groups) {
        bytes.push_back(uint8_t(group.size()));
        for (uint32_t id : group)
            for (int i = 0; i < 4; ++i)
                bytes.push_back(uint8_t(id >> (8 * i)));
    }
    if (closed)
        bytes.push_back(0);
    return bytes;
}

std::unique_ptr<RoadNodeRings> readRings(const std::vector<uint8_t>& bytes)
{
    // The stream ends with this function while the rings live on, so the constructor has to read
    // the whole section. Damaged sections therefore throw from here.
    os::MemoryInputStream stream(bytes.data(), uint32_t(bytes.size()));
    return std::make_unique<RoadNodeRings>(stream);
}

// The component maps' road graphs by map index.
class GraphTable : public EmbeddedRoadGraphSource {
public:
    // The order of the calls sets the map index. The reader's stream gets a pointer to the
    // writer's bytes, so the writer is kept as well; being held by unique_ptr, it does not move
    // when the vector grows.
    void add(const RoadGraphScene& scene)
    {
        writers.push_back(std::make_unique<RoadGraphSectionWriter>(scene));
        const std::vector<uint8_t>& bytes = writers.back()->bytes();
        readers.push_back(std::make_unique<RoadGraphReader>(new os::MemoryInputStream(bytes.data(), uint32_t(bytes.size()))));
    }
    RoadGraphReader* roadGraph(uint32_t mapIndex) override
    {
        // An index beyond the added maps gives null, which later tests use for maps without a
        // graph.
        return mapIndex < readers.size() ? readers[mapIndex].get() : nullptr;
    }
    // The atlas id of node n of map m.
    uint32_t id(uint32_t m, uint32_t n) const { return MapObjectId::make(m, writers[m]->nodeId(n)); }

    // Declared before the readers and so destroyed after them, since the readers' streams point
    // into the writers' bytes.
    std::vector<std::unique_ptr<RoadGraphSectionWriter>> writers;
    std::vector<std::unique_ptr<RoadGraphReader>> readers;
};

TEST(RoadNodeRingsTest, GroupsNumberTheRings)
{
    const uint32_t a = MapObjectId::make(0, 40), b = MapObjectId::make(1, 7), c = MapObjectId::make(2, 900);
    const uint32_t d = MapObjectId::make(3, 5);
    // Hand-checked bytes: ring 0 {a}, ring 1 {b, c, d}, ring 2 {a, d}; a and d keep ring 2.
    const std::vector<uint8_t> bytes = ringSection({{a}, {b, c, d}, {a, d}});
    // Group sizes 1, 3 and 2 take 5, 13 and 9 bytes, and the closing 0 makes 28.
    ASSERT_EQ(bytes.size(), 1 + 4 + 1 + 12 + 1 + 8 + 1u);
    EXPECT_EQ(bytes[1], 40);
    EXPECT_EQ(bytes[5], 3);
    EXPECT_EQ(bytes[6], 7);
    // 1 shifted left by 26 is 0x04000000, whose top byte is stored last.
    EXPECT_EQ(bytes[9], 0x04) << "map index 1 in the top six bits";
    const std::unique_ptr<RoadNodeRings> rings = readRings(bytes);
    EXPECT_EQ(rings->ringCount(), 3u);
    EXPECT_EQ(rings->ringOf(0, 40), 2u);
    EXPECT_EQ(rings->ringOf(1, 7), 1u);
    EXPECT_EQ(rings->ringOf(2, 900), 1u);
    EXPECT_EQ(rings->ringOf(3, 5), 2u);
    // Local id 40 is in a ring for map 0 but not for map 1: the map index is part of the key.
    EXPECT_EQ(rings->ringOf(1, 40), RoadNodeRings::noRing);
    EXPECT_EQ(rings->ringOf(0, 0xFFFFFFFF), RoadNodeRings::noRing);
    os::Vector<uint32_t> members;
    // Ring 0 had a as its one member, and a moved to ring 2, so nothing is left. Ring 1 likewise
    // keeps b and c after losing d.
    EXPECT_FALSE(rings->members(0, members));
    ASSERT_TRUE(rings->members(1, members));
    EXPECT_EQ((std::set<uint32_t>(members.begin(), members.end())), (std::set<uint32_t>{b, c}));
    ASSERT_TRUE(rings->members(2, members));
    EXPECT_EQ(members.size(), 2u);
}

TEST(RoadNodeRingsTest, SectionEnds)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t rings;
    };
    // Starts with 255 zero ids; the loop then sets the low byte of each, at 1 + 4 * i behind the
    // count byte, which gives ids 0 to 254.
    std::vector<uint8_t> full255 = ringSection({std::vector<uint32_t>(255, 0)});
    for (uint32_t i = 0; i < 255; ++i)
        full255[1 + 4 * i] = uint8_t(i);
    const Case cases[] = {
        {"starting with 0", {0, 2, 1, 0, 0, 0, 2, 0, 0, 0}, 0},
        {"a group of one", ringSection({{9}}), 1},
        {"a group of 255", full255, 1},
        {"the stream ending between groups", ringSection({{9, 10}}, false), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readRings(c.bytes)->ringCount(), c.rings) << c.name;
    EXPECT_EQ(readRings(full255)->ringOf(0, 254), 0u);

    // The first group takes bytes 0 to 8 and the second 9 to 21. Cut at 14 bytes, the second group
    // has one whole id of three; at 11, one byte of an id; at 3, the first group breaks inside its
    // first id. The last case announces 200 ids and holds one.
    std::vector<uint8_t> cut = ringSection({{1, 2}, {3, 4, 5}});
    const std::vector<std::vector<uint8_t>> damaged = {
        std::vector<uint8_t>(cut.begin(), cut.begin() + 14),
        std::vector<uint8_t>(cut.begin(), cut.begin() + 11),
        std::vector<uint8_t>(cut.begin(), cut.begin() + 3),
        {200, 1, 2, 3, 4},
    };
    for (const std::vector<uint8_t>& bytes : damaged)
        EXPECT_THROW(readRings(bytes), MapFormatException) << bytes.size() << " bytes";
}

// Three 3x3 grids; the last rows are border nodes. Ring 0 joins node 8 of map 0, 6 of map
// 1 and 7 of map 2; ring 1 node 6 of map 0, 8 of map 1 and the inner node 4 of map 2.
struct ThreeMaps {
    GraphTable table;
    std::unique_ptr<RoadNodeRings> rings;
    std::unique_ptr<CrossMapGraph> graph;

    ThreeMaps()
    {
        for (uint32_t m = 0; m < 3; ++m)
            table.add(mapwriter::gridRoadGraph(3, int32_t(m) * 100000, 0, 1000, 20 + m));
        // Rings name nodes by atlas id, and table.id needs the writers, so all maps must be added
        // before this line.
        rings = readRings(ringSection({{table.id(0, 8), table.id(1, 6), table.id(2, 7)}, {table.id(0, 6), table.id(1, 8), table.id(2, 4)}}));
        graph = std::make_unique<CrossMapGraph>(rings.get(), &table, TrafficOptions{});
    }
};

TEST(CrossMapGraphTest, RingMembersReachTheJunctionAndItReachesThemAll)
{
    ThreeMaps t;
    // The local part of a junction's id is the ring number, here ring 0.
    const uint32_t junction0 = MapObjectId::make(62, 0);
    os::Vector<GraphStep> steps;
    uint32_t junctionStepOut = 0;
    for (const uint32_t member : {t.table.id(0, 8), t.table.id(1, 6), t.table.id(2, 7)}) {
        t.graph->steps(member, steps);
        ASSERT_FALSE(steps.empty());
        // The step to the junction comes after the links of the node's own map, so the last one is
        // checked apart from the rest.
        const GraphStep& last = steps[steps.size() - 1];
        EXPECT_EQ(last.kind, CrossMapGraph::junctionKind);
        EXPECT_EQ(last.target, junction0);
        EXPECT_EQ(last.link.cost, 1u);
        EXPECT_EQ(MapObjectId::mapIndexOf(last.stepId), 62u);
        for (uint32_t i = 0; i + 1 < steps.size(); ++i) {
            EXPECT_EQ(steps[i].kind, CrossMapGraph::mapNodeKind);
            EXPECT_EQ(steps[i].mapIndex, MapObjectId::mapIndexOf(member));
        }
        junctionStepOut = last.stepId;
    }
    // The junction leads to all members of its ring, including the one a route came from.
    t.graph->steps(junction0, steps);
    std::set<uint32_t> targets;
    for (const GraphStep& step : steps) {
        EXPECT_EQ(step.kind, CrossMapGraph::junctionKind);
        targets.insert(step.target);
    }
    EXPECT_EQ(targets, (std::set<uint32_t>{t.table.id(0, 8), t.table.id(1, 6), t.table.id(2, 7)}));

    // A border node in no ring, an inner node, and an inner node that a ring names (it is
    // reached from the junction only): their map's links only.
    for (const uint32_t plain : {t.table.id(0, 7), t.table.id(1, 4), t.table.id(2, 4)}) {
        t.graph->steps(plain, steps);
        ASSERT_FALSE(steps.empty());
        for (const GraphStep& step : steps)
            EXPECT_EQ(step.kind, CrossMapGraph::mapNodeKind);
    }
    t.graph->steps(t.table.id(2, 7), steps);
    // Node 7 is the middle of the last row of the 3x3 grid: neighbours 6, 8 and 4.
    EXPECT_EQ(steps.size(), 4u) << "three grid links and the junction";

    // Steps are looked up again by id; unknown ids give the empty step.
    GraphStep found;
    t.graph->linkStep(found, junctionStepOut);
    EXPECT_EQ(found.kind, CrossMapGraph::junctionKind);
    EXPECT_EQ(found.target, junction0);
    // found still holds the junction step from the lookup before, so this also shows that an
    // unknown id overwrites it.
    t.graph->linkStep(found, MapObjectId::make(62, 999));
    EXPECT_EQ(found.kind, CrossMapGraph::mapNodeKind);
    EXPECT_EQ(found.link.cost, 1u);
    const uint32_t linkId = t.table.writers[1]->linkId(4, 2);
    t.graph->linkStep(found, MapObjectId::make(1, linkId));
    EXPECT_EQ(found.kind, CrossMapGraph::mapNodeKind);
    EXPECT_EQ(found.mapIndex, 1u);
    EXPECT_EQ(found.link.id, linkId);
    t.graph->linkStep(found, MapObjectId::make(7, linkId));
    EXPECT_EQ(found.link.reader, nullptr) << "a map without a reader";
}

TEST(CrossMapGraphTest, JunctionStepIdsAndNodeRecords)
{
    ThreeMaps t;
    GraphStep a, b, c;
    // Steps are numbered by their pair of ends in the order they are first asked for: 10 to 20
    // gets 0 and keeps it, and the reverse direction gets 1. These numbers are separate from ring
    // numbers, so a step id can equal a junction's node id and the two must not be mixed.
    t.graph->junctionStep(a, 10, 20);
    t.graph->junctionStep(b, 10, 20);
    t.graph->junctionStep(c, 20, 10);
    EXPECT_EQ(a.stepId, MapObjectId::make(62, 0));
    EXPECT_EQ(b.stepId, a.stepId);
    EXPECT_EQ(c.stepId, MapObjectId::make(62, 1));
    EXPECT_EQ(c.target, 10u);

    GraphNodeInfo* info = t.graph->nodeInfo(t.table.id(1, 5));
    EXPECT_EQ(info->kind, CrossMapGraph::mapNodeKind);
    EXPECT_EQ(info->mapIndex, 1u);
    EXPECT_EQ(info->node.id, t.table.writers[1]->nodeId(5));
    EXPECT_EQ(info->node.reader, t.table.readers[1].get());
    // Asking for the record does not load the node's data yet.
    EXPECT_EQ(info->node.loaded, 0);
    EXPECT_EQ(t.graph->nodeInfo(t.table.id(1, 5)), info) << "cached";
    GraphNodeInfo* junction = t.graph->nodeInfo(MapObjectId::make(62, 1));
    EXPECT_EQ(junction->kind, CrossMapGraph::junctionKind);
    EXPECT_EQ(junction->mapIndex, 62u);
    EXPECT_EQ(junction->junction, 1u);
    EXPECT_EQ(junction->node.reader, nullptr);
    // A map without a graph still gets a record, with a null reader, and its nodes simply have no
    // steps.
    GraphNodeInfo* lost = t.graph->nodeInfo(MapObjectId::make(9, 3));
    EXPECT_EQ(lost->kind, CrossMapGraph::mapNodeKind);
    EXPECT_EQ(lost->node.reader, nullptr);
    os::Vector<GraphStep> steps;
    t.graph->steps(MapObjectId::make(9, 3), steps);
    EXPECT_TRUE(steps.empty());
    t.graph->steps(MapObjectId::make(62, 7), steps);
    EXPECT_TRUE(steps.empty()) << "a ring without members";
}

// Dijkstra over the steps, junctions free, from one atlas node to every other.
std::map<uint32_t, uint64_t> shortestCosts(CrossMapGraph& graph, uint32_t from)
{
    std::map<uint32_t, uint64_t> done;
    using Entry = std::pair<uint64_t, uint32_t>;
    // With std::greater the entry with the lowest cost comes out first.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    queue.push({0, from});
    os::Vector<GraphStep> steps;
    while (!queue.empty()) {
        const auto [cost, node] = queue.top();
        queue.pop();
        // A node can be queued several times. Its first removal has the lowest cost; later ones
        // find it in done and are dropped.
        if (!done.emplace(node, cost).second)
            continue;
        graph.steps(node, steps);
        for (const GraphStep& step : steps) {
            // A junction step's cost of 1 is left out, so that joined border nodes lie at distance
            // 0. Its target is already an atlas id, whereas a link's target is local to its map
            // and needs the map index added.
            if (step.kind == CrossMapGraph::junctionKind)
                queue.push({cost, step.target});
            else
                queue.push({cost + step.link.cost, MapObjectId::make(step.mapIndex, step.link.target)});
        }
    }
    return done;
}

TEST(CrossMapGraphTest, RoutesAcrossJunctionsEqualNetworkx)
{
    // Tries the import in a separate process first, so a machine without networkx skips the test
    // instead of failing it.
    if (std::system((std::string(KESTRUN_SYSTEM_PYTHON) + " -c 'import networkx' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "python3-networkx is not installed (scripts/setup installs it)";
    // Two 6x6 grids of free roads whose border rows meet pairwise; a third map joins one
    // corner through a ring of three.
    GraphTable table;
    for (uint32_t m = 0; m < 3; ++m) {
        RoadGraphScene scene = mapwriter::gridRoadGraph(6, int32_t(m) * 200000, 0, 1000, 40 + m);
        for (auto& node : scene.nodes)
            for (auto& link : node.links)
                link.attribute = 0x00030000;
        table.add(scene);
    }
    std::vector<std::vector<uint32_t>> groups;
    // The second row is joined in reverse: 31 meets 35, and 35 meets 31. No node appears in two
    // groups, which matters because a node keeps only its last ring.
    for (uint32_t k = 31; k < 36; ++k)
        groups.push_back({table.id(0, k), table.id(1, 66 - k)});
    groups.push_back({table.id(0, 30), table.id(1, 30), table.id(2, 33)});
    const std::unique_ptr<RoadNodeRings> rings = readRings(ringSection(groups));
    CrossMapGraph graph(rings.get(), &table, TrafficOptions{});

    std::mt19937 random(77);
    std::uniform_int_distribution<uint32_t> map(0, 2), node(0, 35);
    // The order in which the arguments of id draw their numbers is up to the compiler, so the
    // pairs may differ between builds. Both sides are given the same pairs, so the comparison
    // holds.
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (uint32_t i = 0; i < 200; ++i)
        pairs.push_back({table.id(map(random), node(random)), table.id(map(random), node(random))});

    std::vector<std::string> maps;
    for (uint32_t m = 0; m < 3; ++m)
        maps.push_back(table.writers[m]->json());
    const std::vector<long long> expected = atlastest::networkxRouteLengths(maps, groups, pairs);
    ASSERT_EQ(expected.size(), pairs.size());

    uint32_t crossing = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const std::map<uint32_t, uint64_t> costs = shortestCosts(graph, pairs[i].first);
        const auto found = costs.find(pairs[i].second);
        // -1 stands for no route, as in the networkx results.
        const long long ours = found == costs.end() ? -1 : (long long)found->second;
        EXPECT_EQ(ours, expected[i]) << "pair " << i;
        // Shifting by 26 leaves the map index. Only pairs on different maps with a route between
        // them count as crossing.
        if ((pairs[i].first >> 26) != (pairs[i].second >> 26) && expected[i] >= 0)
            ++crossing;
    }
    EXPECT_GT(crossing, 50u) << "most pairs should cross maps";
}

}
