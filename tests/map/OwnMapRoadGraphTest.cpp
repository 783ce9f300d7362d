/*
 * Builds small and random road graphs in memory, turns them into map bytes with the mapwriter
 * functions, opens those as maps and compares what the map answers with the scene that was
 * written. Most scenes derive from graphScene, so an edit there moves expected numbers in many
 * tests. Link buffers are sized from the opened map's own largest link count, since
 * roadElementLinks fills an array the caller provides. Besides plain comparison, the tests change
 * or cut the bytes, load tables late, switch between the primary and secondary graph, read through
 * three kinds of stream, and check path costs against a separate calculation.
 */
#include "OwnMapFixture.h"

#include "map/MapFormatException.h"
#include "map/own/RoutingDataMap.h"
#include "os/CallsOnlyStream.h"
#include "os/TempDeviceRoot.h"
#include "os/core/ByteOrder.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/CachedFile.h"
#include "os/io/FileBlockCache.h"
#include "os/io/IOExceptions.h"
#include "os/io/MemoryInputStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <queue>
#include <random>
#include <sstream>
#include <unistd.h>

using namespace maptest;

namespace {


// Attribute words: class 3 speed 3; closed; toll at class 0 speed 7; closed to vehicle 0;
// unpaved.
const std::vector<uint32_t> attributeWords = {0x1B, 0x40, 0x87, 0x2000 | 0x1B, 0x20000 | 0x1B};

// Links are numbered through the nodes in order: node 0 has links 0 and 1, node 1 has 2 and 3,
// node 2 has none, node 3 has 4 and node 4 has 5. The turn sets and the restriction test name
// links by these numbers, so adding or moving a link renumbers those after it and changes what the
// tests must expect.
mapwriter::OwnMapScene graphScene()
{
    mapwriter::OwnMapScene s = fullScene();
    s.withNames = false;
    // With 24 bits of precision a stored coordinate is shifted left by 31 - 24 = 7, the shift
    // mapCoordinate has built in. The negative y base puts nodes 0 and 1 below zero (20 - 50 =
    // -30), so signed results are covered too.
    s.precision = 24;
    s.baseX = 100;
    s.baseY = -50;
    mapwriter::GraphScene& g = s.primary;
    // Bit 1 gives the nodes a border flag and bit 2 gives them a turn set. With a bit off, the
    // reader answers border 0 or set -1, as expectWritersNodes expects.
    g.graphFlags = 1 | 2;
    g.attributes = attributeWords;
    g.nodes.resize(5);
    // A node lists x, y, border flag and its turn set plus one, so 0 means no set. A link lists
    // target, direction, geometry, attributes, length, time and connection. Here link 0 to node 1
    // and link 2 back from node 1 share geometry 40 and differ in direction.
    g.nodes[0] = {10, 20, 0, 0, 0, {{1, 1, 40, 0x1B, 1000, 0, 1}, {2, 0, 80, 0x40, 0, 0, 0}}};
    g.nodes[1] = {30, 40, 1, 1, 0, {{0, 0, 40, 0x87, 500, 0, 0}, {3, 1, 120, 0x2000 | 0x1B, 70, 0, 1}}};
    g.nodes[2] = {50, 60, 0, 0, 0, {}};
    g.nodes[3] = {70, 80, 1, 2, 0, {{4, 1, 160, 0x20000 | 0x1B, 3000, 0, 0}}};
    g.nodes[4] = {90, 95, 0, 0, 0, {{3, 0, 160, 0x1B, 3000, 0, 1}}};
    // Set 0 (node 1): arriving over link 0, do not leave over link 3. Set 1 (node 3):
    // two entries.
    g.turnSets = {{{0, 3}}, {{3, 5}, {6, 5}}};
    s.tables = {{26, {}, {0}}};
    return s;
}

// Adds the base in 64 bits, so a large stored value cannot overflow, then shifts as unsigned
// because the sum may be negative, and keeps the low 32 bits. Stored 10 with base 100 gives 110 *
// 128 = 14080; stored 20 with base -50 gives -30 * 128 = -3840. It fits scenes of precision 24
// only.
int32_t mapCoordinate(uint32_t stored, int32_t base)
{
    return int32_t(uint32_t(uint64_t(int64_t(stored) + base) << 7));
}

// Makes room for the largest link count the map states, lets roadElementLinks fill it and cuts the
// result to the count answered. A node that does not exist gives an empty vector. Null options
// mean time costs with no restrictions applied.
std::vector<RoadLink> linksOf(Map& map, uint32_t node, RoadNodeHeader* header = nullptr,
    const TrafficOptions* options = nullptr)
{
    std::vector<RoadLink> links(map.maxNodeLinks());
    const uint32_t n = map.roadElementLinks(0, node, header, links.data(), options);
    links.resize(n);
    return links;
}

// The most links a node has, as the header states it, is the room callers make for a node's
// links: a damaged header that states billions is held to what the node table can hold, and
// every node still reads its links.
TEST(OwnMapRoadGraphTest, AStatedLinkCountBeyondTheNodeTableIsHeldToIt)
{
    const mapwriter::OwnMapScene scene = graphScene();
    std::vector<uint8_t> bytes = mapwriter::buildOwnMap(scene);
    ASSERT_GT(bytes.size(), 332u);
    // The header's road-graph word 328: the largest link count of a node.
    ASSERT_EQ(bytes[328] | bytes[329] << 8 | bytes[330] << 16 | uint32_t(bytes[331]) << 24, 2u);
    // The same four bytes are overwritten on each pass, low byte first, so the passes do not add
    // up. 3 is only slightly too large, while the other two would ask for billions of links if
    // taken at their word.
    for (const uint32_t stated : {3u, 0x40000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(stated);
        for (uint32_t i = 0; i < 4; ++i)
            bytes[328 + i] = uint8_t(stated >> (8 * i));
        auto map = openBytes(bytes, 2);
        ASSERT_TRUE(map);
        EXPECT_GE(map->maxNodeLinks(), 2u);
        // The bound is the smaller of the stated count and the number of bits in the whole file,
        // which assumes no more than that a stored link takes at least one bit.
        EXPECT_LE(map->maxNodeLinks(), std::min<uint64_t>(stated, uint64_t(bytes.size()) * 8));
        // The limit must never fall below the true largest count of 2, or linksOf would provide
        // too little room for nodes 0 and 1.
        for (uint32_t n = 0; n < scene.primary.nodes.size(); ++n)
            EXPECT_EQ(linksOf(*map, n).size(), scene.primary.nodes[n].links.size()) << n;
    }
}

// Compares each field of each node and link with the scene, then pins the cost formulas with fixed
// numbers and ends with ids that have no node. The map is opened with mask 2, which loads the
// tables of the primary graph.
TEST(OwnMapRoadGraphTest, LinksNodesAndCostsEqualTheWritersInput)
{
    const mapwriter::OwnMapScene scene = graphScene();
    auto map = openBytes(mapwriter::buildOwnMap(scene), 2);
    ASSERT_TRUE(map);
    EXPECT_TRUE(map->isRoutable());
    EXPECT_EQ(map->roadNodeCount(), 5u);
    EXPECT_EQ(map->maxNodeLinks(), 2u);
    EXPECT_EQ(map->maxNodeTransitions(), 2u);
    EXPECT_EQ(map->roadCoordinateBits(), 24u);
    const mapwriter::GraphScene& g = scene.primary;
    for (uint32_t i = 0; i < g.nodes.size(); ++i) {
        SCOPED_TRACE(i);
        RoadNodeHeader header;
        const std::vector<RoadLink> links = linksOf(*map, i, &header);
        const mapwriter::GraphNodeScene& node = g.nodes[i];
        ASSERT_EQ(links.size(), node.links.size());
        for (uint32_t j = 0; j < links.size(); ++j) {
            const mapwriter::GraphLinkScene& want = node.links[j];
            const RoadLink& got = links[j];
            EXPECT_EQ(got.source, i);
            EXPECT_EQ(got.target, want.target);
            EXPECT_EQ(got.geometry, want.geometry);
            EXPECT_EQ(got.direction(), want.direction);
            EXPECT_EQ(got.connection(), want.connection);
            EXPECT_EQ(got.length(), want.length);
            EXPECT_EQ(got.attributes, want.attributes);
            EXPECT_EQ(got.index, mapwriter::linkIndexOf(g, i, j));
            // The top bit of a cost is kept apart from its value, as the mark of a forbidden link,
            // so it is masked off before costs are compared.
            EXPECT_EQ(got.cost & 0x7FFFFFFF, mapwriter::primaryCost(want.length, want.attributes));
        }
        EXPECT_EQ(header.border, node.border);
        // The file stores the set number plus one. Node 1 stores 1 and is read as set 0; node 0
        // stores 0 and is read as -1, for which nodeTransitions answers no turns.
        EXPECT_EQ(header.transitionSet, int32_t(node.transitionSet) - 1);
        EXPECT_EQ(header.x, mapCoordinate(node.x, 100));
        EXPECT_EQ(header.y, mapCoordinate(node.y, -50));
        gfx::Point point;
        map->roadNodePoint(i, point);
        EXPECT_EQ(point, (gfx::Point{header.x, header.y}));
    }
    // Length 1000 at class 3 and speed 3 costs 960; a length of 0 costs 1. A route
    // calculation whose options ask for the short way costs the links by their lengths; a
    // caller passing no options gets time costs.
    EXPECT_EQ(linksOf(*map, 0)[0].cost, 960u);
    EXPECT_EQ(linksOf(*map, 0)[1].cost, 1u);
    // Optimization 0 gives the time cost of 960, the other two values the plain length of 1000.
    // Passing options also applies restrictions, and link 1 is closed (0x40), so the forbidden bit
    // is cleared before the comparison.
    for (const uint32_t optimization : {0u, 1u, 4u}) {
        TrafficOptions options;
        options.optimization = optimization;
        const std::vector<RoadLink> links = linksOf(*map, 0, nullptr, &options);
        ASSERT_EQ(links.size(), 2u);
        EXPECT_EQ(links[0].cost & ~RoadLink::forbidden, optimization == 0 ? 960u : 1000u) << optimization;
        EXPECT_EQ(links[1].cost & ~RoadLink::forbidden, 1u) << optimization;
    }
    EXPECT_EQ(Qm2Map::linkCost(1000, 0x1B, false), 960u);
    EXPECT_EQ(Qm2Map::linkCost(1000, 0x1B, true), 1000u);
    EXPECT_EQ(Qm2Map::linkCost(0, 0x1B, true), 1u);
    EXPECT_EQ(Qm2Map::linkCostSecondary(77, 5, true), 77u);
    // A time unit costs 16, so 5 becomes 80, and a zero result is raised to 1 so that no link is
    // free. The time 0x10000000 times 16 is 2^32, whose low 31 bits are all zero, which again ends
    // as 1.
    EXPECT_EQ(Qm2Map::linkCostSecondary(77, 5, false), 80u);
    EXPECT_EQ(Qm2Map::linkCostSecondary(77, 0, false), 1u);
    EXPECT_EQ(Qm2Map::linkCostSecondary(0, 0x10000000, false), 1u) << "truncated to 31 bits, then 0 becomes 1";

    // Nodes that do not exist.
    gfx::Point untouched{7, 7};
    // Nodes run from 0 to 4, so id 5 is the first that does not exist, and the caller's point must
    // keep its old value.
    map->roadNodePoint(5, untouched);
    EXPECT_EQ(untouched, (gfx::Point{7, 7}));
    EXPECT_TRUE(linksOf(*map, 5).empty());
    EXPECT_TRUE(linksOf(*map, none).empty());
    // Node 2 does exist but has no links, so an empty answer alone does not tell a missing node
    // from one without links.
    EXPECT_TRUE(linksOf(*map, 2).empty());
}

// A map opened without the graph's tables and asked for links, then given the tables:
// the links read after that are the writer's, laid out with the attribute field the
// tables give.
TEST(OwnMapRoadGraphTest, GraphTablesLoadedAfterAReadGiveTheWritersLinks)
{
    const mapwriter::OwnMapScene scene = graphScene();
    // Mask 4 leaves the graph's tables out. The node count is known even so, which lets the first
    // pass ask for links before the tables are there.
    auto map = openBytes(mapwriter::buildOwnMap(scene), 4);
    ASSERT_TRUE(map);
    ASSERT_EQ(map->roadNodeCount(), 5u);
    // The answers are dropped on purpose. What matters is that the reader has already worked
    // without the tables, so anything it kept from that must give way once loadSections brings
    // them in.
    for (uint32_t i = 0; i < 5; ++i)
        linksOf(*map, i);
    ASSERT_TRUE(map->loadSections(2));
    const mapwriter::GraphScene& g = scene.primary;
    for (uint32_t i = 0; i < g.nodes.size(); ++i) {
        const std::vector<RoadLink> links = linksOf(*map, i);
        ASSERT_EQ(links.size(), g.nodes[i].links.size()) << "node " << i;
        for (uint32_t j = 0; j < links.size(); ++j) {
            const mapwriter::GraphLinkScene& want = g.nodes[i].links[j];
            EXPECT_EQ(links[j].target, want.target) << "node " << i;
            EXPECT_EQ(links[j].attributes, want.attributes) << "node " << i;
            EXPECT_EQ(links[j].length(), want.length) << "node " << i;
            EXPECT_EQ(links[j].cost & 0x7FFFFFFF, mapwriter::primaryCost(want.length, want.attributes)) << "node " << i;
        }
        // Looks each link up again by its number alone. Both ways into the node table must follow
        // the newly loaded tables and agree on target and attributes.
        for (const RoadLink& read : links) {
            RoadLink link;
            ASSERT_TRUE(own(map)->readLinkByIndex(read.index, &link, nullptr));
            EXPECT_EQ(link.target, read.target);
            EXPECT_EQ(link.attributes, read.attributes);
        }
    }
}

// A link is forbidden when it is closed (0x40) or its attributes share a bit with the mask made
// from the options. The mask has to be worked out from the contents of the options at each
// request, not remembered by their address, because one record is changed between two calls here.
TEST(OwnMapRoadGraphTest, RestrictionsFollowTheOptionsContents)
{
    auto map = openBytes(mapwriter::buildOwnMap(graphScene()), 2);
    ASSERT_TRUE(map);
    // Collects the numbers of the forbidden links. Nodes 0, 1 and 3 hold links 0 to 4 in ascending
    // order, so the result can be compared with a sorted list.
    auto forbidden = [&](const TrafficOptions& options) {
        std::vector<uint32_t> out;
        for (uint32_t node : {0u, 1u, 3u})
            for (const RoadLink& link : linksOf(*map, node, nullptr, &options))
                if (link.cost & RoadLink::forbidden)
                    out.push_back(link.index);
        return out;
    };
    Qm2Map* m = own(map);
    TrafficOptions options;
    options.vehicle = 0;
    EXPECT_EQ(m->restrictionMask(options), 0x2000u);
    // Closed always; closed to vehicle 0.
    EXPECT_EQ(forbidden(options), (std::vector<uint32_t>{1, 3}));
    // The same record changed in place gives the new mask at once.
    options.vehicle = 3;
    options.avoidTolls = 1;
    options.avoidUnpaved = 1;
    // Vehicle 3 gives 0x1000, tolls 0x80 and unpaved roads 0x20000. Link 2 (0x87) and link 4 now
    // match, link 3 (0x2000) no longer does because it is closed to vehicle 0 alone, and link 1
    // stays closed for everybody.
    EXPECT_EQ(m->restrictionMask(options), 0x1000u | 0x80 | 0x20000);
    EXPECT_EQ(forbidden(options), (std::vector<uint32_t>{1, 2, 4}));
    // The bits follow no arithmetic rule from the vehicle number, so each pair is written out.
    // Numbers from 8 upwards add no vehicle bit, which leaves just the 0x10000 that the
    // pedestrianOrBicycle option adds.
    const struct {
        uint32_t vehicle;
        uint32_t mask;
    } vehicles[] = {{0, 0x2000}, {1, 0x4000}, {2, 0x400}, {3, 0x1000}, {4, 0x800}, {5, 0x100}, {6, 0x200},
        {7, 0x8000}, {8, 0}, {0xFFFFFFFF, 0}};
    for (const auto& v : vehicles) {
        TrafficOptions o;
        o.vehicle = v.vehicle;
        o.pedestrianOrBicycle = 1;
        EXPECT_EQ(m->restrictionMask(o), v.mask | 0x10000) << v.vehicle;
    }
    m->resetRouteOptions();
    TrafficOptions fresh;
    // Untouched options give 0x400, the same bit the table above lists for vehicle 2.
    EXPECT_EQ(m->restrictionMask(fresh), 0x400u);
}

// Reads turn sets by number, matches an arrival against them, and walks the border nodes. The
// buffer of two entries is enough because the larger set of the scene has two.
TEST(OwnMapRoadGraphTest, ForbiddenTurnsAndBorderNodes)
{
    auto map = openBytes(mapwriter::buildOwnMap(graphScene()), 2);
    ASSERT_TRUE(map);
    Qm2Map* m = own(map);
    RoadTransition turns[2];
    ASSERT_EQ(m->nodeTransitions(0, turns), 1u);
    EXPECT_EQ(turns[0].incoming, 0u);
    EXPECT_EQ(turns[0].outgoing, 3u);
    ASSERT_EQ(m->nodeTransitions(1, turns), 2u);
    // Link 6 does not exist in this scene, whose links end at 5. A set is answered as it is
    // stored, without a check that its links are there.
    EXPECT_EQ(turns[1].incoming, 6u);
    EXPECT_EQ(turns[1].outgoing, 5u);
    EXPECT_EQ(m->nodeTransitions(-1, turns), 0u);
    EXPECT_EQ(m->nodeTransitions(-2, turns), 0u);
    EXPECT_EQ(m->nodeTransitions(2, turns), 0u) << "beyond the table";

    RoadLink outgoing;
    outgoing.index = 3;
    RouteSearchNode arrival;
    arrival.link = 0;
    // The buffer still holds set 1 from the call above, so a count of 0 must give no match
    // whatever the entries say.
    EXPECT_TRUE(map->findTransition(&arrival, outgoing, turns, 0) == false);
    // Set 0 is read again because the buffer was last filled with set 1. It forbids going from
    // link 0 to link 3, which is exactly the arrival and the outgoing link prepared above.
    m->nodeTransitions(0, turns);
    EXPECT_TRUE(map->findTransition(&arrival, outgoing, turns, 1));
    arrival.link = 1;
    EXPECT_FALSE(map->findTransition(&arrival, outgoing, turns, 1));
    EXPECT_FALSE(map->findTransition(nullptr, outgoing, turns, 1)) << "the start compares with -1";

    gfx::Point point;
    // Passing none starts the walk at the first node; after that each answer is passed back in,
    // and none comes again at the end. Nodes 1 and 3 are the only border nodes. Node 1 lies at
    // (130 * 128, -10 * 128) = (16640, -1280).
    EXPECT_EQ(map->nextBorderNode(none, point), 1u);
    EXPECT_EQ(point, (gfx::Point{mapCoordinate(30, 100), mapCoordinate(40, -50)}));
    EXPECT_EQ(map->nextBorderNode(1, point), 3u);
    EXPECT_EQ(map->nextBorderNode(3, point), none);

    mapwriter::OwnMapScene plain = graphScene();
    // Dropping bit 1 takes the border flag out of the node records, which moves the fields behind
    // it. The links of node 4, the last node, come out right only if the reader skips nothing in
    // the records before it.
    plain.primary.graphFlags = 2;
    auto noBorders = openBytes(mapwriter::buildOwnMap(plain), 2);
    EXPECT_EQ(noBorders->nextBorderNode(none, point), none);
    EXPECT_EQ(linksOf(*noBorders, 4).size(), 1u) << "the layout without border bits reads the same links";
    EXPECT_EQ(linksOf(*noBorders, 4)[0].target, 3u);
}

// Every length a link's field holds, at every class and speed: the reader's costs are the
// writer's, which divides in 64 bits.
TEST(OwnMapRoadGraphTest, LinkCostsOfEveryStoredLengthAreTheWritersCosts)
{
    // The loops compare 64 * 2^21 pairs, over 134 million, so a plain comparison stands in place
    // of an EXPECT on each. The count goes up on each mismatch, but only the first one is reported
    // in detail.
    uint64_t wrong = 0;
    for (uint32_t attributes = 0; attributes < 64; ++attributes) {
        for (uint32_t length = 0; length <= 0x1FFFFF; ++length) {
            if (Qm2Map::linkCost(length, attributes, false) != mapwriter::primaryCost(length, attributes) && wrong++ == 0)
                ADD_FAILURE() << "length " << length << " attributes " << attributes;
        }
    }
    EXPECT_EQ(wrong, 0u);
    // These lengths need more than the 21 bits a link can hold. They check that the cost function
    // itself does not overflow when it is given larger numbers directly.
    for (uint32_t length : {0x200000u, 0x7FFFFFu, 0xFFFFFFu})
        EXPECT_EQ(Qm2Map::linkCost(length, 0x07, false), mapwriter::primaryCost(length, 0x07)) << length;
}

// Nodes are found through the runs of equal link counts: many short runs, runs longer than
// the look-up's blocks of ids, and a single run over every node.
TEST(OwnMapRoadGraphTest, EveryNodeOfShortAndLongRunsHasItsOwnLinks)
{
    struct Case {
        const char* what;
        uint32_t nodes;
        // Nodes in a row with the same link count.
        uint32_t runLength;
    };
    const Case cases[] = {
        {"a run a node", 700, 1},
        {"runs over several blocks", 1000, 150},
        {"one run", 1000, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mapwriter::OwnMapScene scene = graphScene();
        mapwriter::GraphScene& g = scene.primary;
        g.graphFlags = 0;
        g.turnSets.clear();
        g.nodes.assign(c.nodes, {});
        std::mt19937 random(11);
        uint32_t count = 0;
        for (uint32_t i = 0; i < c.nodes; ++i) {
            // Adding 1 to 3 modulo 4 never gives the old count back, so neighbouring runs cannot
            // merge into a longer one. From count 2 a draw of 1 gives (2 + 1 + 1) % 4 = 0. The
            // first run starts from 0 and so gets 1 to 3 links, which keeps the single-run case
            // from being empty.
            if (i % c.runLength == 0)
                count = (count + 1 + random() % 3) % 4;
            g.nodes[i].x = i % 1000;
            g.nodes[i].y = i / 1000;
            for (uint32_t j = 0; j < count; ++j)
                g.nodes[i].links.push_back({uint32_t(random() % c.nodes), 1, 0, 0x1B, 100 + i % 900, 0, 0});
        }
        auto map = openBytes(mapwriter::buildOwnMap(scene), 2);
        ASSERT_TRUE(map);
        ASSERT_EQ(map->roadNodeCount(), c.nodes);
        // The link number is the strictest check here: it is the sum of the link counts of all
        // nodes before this one, so a wrong run or a wrong place within a run shows at once.
        for (uint32_t i = 0; i < c.nodes; ++i) {
            const std::vector<RoadLink> links = linksOf(*map, i);
            ASSERT_EQ(links.size(), g.nodes[i].links.size()) << "node " << i;
            for (uint32_t j = 0; j < links.size(); ++j) {
                EXPECT_EQ(links[j].source, i);
                EXPECT_EQ(links[j].target, g.nodes[i].links[j].target) << "node " << i;
                EXPECT_EQ(links[j].index, mapwriter::linkIndexOf(g, i, j)) << "node " << i;
                EXPECT_EQ(links[j].length(), g.nodes[i].links[j].length) << "node " << i;
            }
        }
        // Ids past the table must not fall into the last run or block. The values cover the first
        // missing id, some further ones, and one near the top of the 32-bit range where adding to
        // it could wrap.
        for (uint32_t past : {c.nodes, c.nodes + 63, c.nodes + 64, c.nodes * 2, 0xFFFFFFFEu})
            EXPECT_TRUE(linksOf(*map, past).empty()) << past;
    }
}

// Replaces the run table with pairs of link count and node count that contradict the five stored
// nodes. No particular links are expected; the reader only has to stay within the room linksOf
// provides and come to an end.
TEST(OwnMapRoadGraphTest, DamagedRunTablesGiveNoLinksAndNoCrash)
{
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> runs;
    };
    // In the first case 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, so a sum that looks small
    // hides a huge run. The third case describes a single node and leaves the other four without a
    // run.
    const Case cases[] = {
        {"sums overflow", {{2, 0xFFFFFFF0u}, {2, 0x20}}},
        {"more nodes than stored", {{2, 3}, {1, 0xFFFF}}},
        {"fewer runs than nodes", {{2, 1}}},
        {"runs of huge link counts", {{0xFFFFFFFFu, 2}, {1, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mapwriter::OwnMapScene scene = graphScene();
        scene.primary.runsOverride = c.runs;
        auto map = openBytes(mapwriter::buildOwnMap(scene), 2);
        ASSERT_TRUE(map);
        // Asks for ids 5 to 7 as well, which the scene does not have, since a damaged table may
        // claim more nodes than are stored.
        for (uint32_t node = 0; node < 8; ++node) {
            const std::vector<RoadLink> links = linksOf(*map, node);
            EXPECT_LE(links.size(), map->maxNodeLinks());
        }
        gfx::Point point;
        // Stops at none or after ten steps, so a damaged table that claims a great many nodes
        // cannot keep the walk going.
        for (uint32_t id = none, n = 0; n < 10; ++n)
            if ((id = map->nextBorderNode(id, point)) == none)
                break;
    }
}

// A secondary graph of three nodes.
mapwriter::OwnMapScene secondaryScene()
{
    mapwriter::OwnMapScene s = graphScene();
    s.withSecondary = true;
    mapwriter::GraphScene& g = s.secondaryGraph;
    g.secondary = true;
    // The map coordinates still come from the base and precision that graphScene set. The widths
    // only say how many bits a field takes, so the values below must fit them: the largest time,
    // 16383, fills its 14 bits completely.
    g.secondaryFlags = 1;
    g.idWidth = 10;
    g.turnWidth = 12;
    g.xWidth = 20;
    g.yWidth = 18;
    g.lengthWidth = 20;
    g.timeWidth = 14;
    g.attributes = {0x11, 0x22};
    g.nodes.resize(3);
    g.nodes[0] = {1000, 2000, 1, 1, 0, {{1, 1, 0, 0x22, 123456, 300, 1}, {2, 1, 0, 0x11, 5, 0, 0}}};
    g.nodes[1] = {1500, 2500, 0, 0, 0, {{0, 1, 0, 0x11, 99, 16383, 1}}};
    g.nodes[2] = {1700, 2900, 1, 0, 0, {}};
    // Links are numbered 0 and 1 at node 0 and 2 at node 1. The set belongs to node 0 and forbids
    // arriving over link 2 from node 1 and leaving over link 0, which leads straight back there.
    g.turnSets = {{{2, 0}}};
    return s;
}

// Expects the three nodes of secondaryScene. Links of this graph have no geometry or direction of
// their own in the answer: the geometry is the link's number and the direction is 1. Costs come
// from the time, so time 300 gives 4800 and time 0 gives 1. A failed ASSERT leaves this helper
// only, not the calling test.
void expectSecondaryLinks(Map& map, const mapwriter::GraphScene& g)
{
    ASSERT_TRUE(map.usesSecondaryGraph());
    ASSERT_EQ(map.roadNodeCount(), 3u);
    for (uint32_t i = 0; i < g.nodes.size(); ++i) {
        SCOPED_TRACE(i);
        RoadNodeHeader header;
        // Room for four links is fixed here, twice what any node of secondaryScene has. A scene
        // with more links at one node needs a larger buffer.
        std::vector<RoadLink> links(4);
        links.resize(map.roadElementLinks(0, i, &header, links.data(), nullptr));
        ASSERT_EQ(links.size(), g.nodes[i].links.size());
        for (uint32_t j = 0; j < links.size(); ++j) {
            const mapwriter::GraphLinkScene& want = g.nodes[i].links[j];
            EXPECT_EQ(links[j].target, want.target);
            EXPECT_EQ(links[j].attributes, want.attributes);
            EXPECT_EQ(links[j].index, mapwriter::linkIndexOf(g, i, j));
            EXPECT_EQ(links[j].geometry, links[j].index);
            EXPECT_EQ(links[j].direction(), 1u);
            EXPECT_EQ(links[j].connection(), want.connection);
            EXPECT_EQ(links[j].cost, Qm2Map::linkCostSecondary(want.length, want.time, false));
        }
        EXPECT_EQ(header.border, g.nodes[i].border);
        EXPECT_EQ(header.transitionSet, int32_t(g.nodes[i].transitionSet) - 1);
        EXPECT_EQ(header.x, mapCoordinate(g.nodes[i].x, 100));
    }
}

// Versions below 16 store no connection bit and the reader answers 2 instead, so the scenes are
// given 2 as the value to expect. The version has to be set in the header and in each graph, so
// that the writer's layout and the stated version agree.
TEST(OwnMapRoadGraphTest, OlderVersionsSkipTheSecondaryNodeFieldAndHaveNoConnectionBit)
{
    for (const uint32_t version : {14u, 15u}) {
        SCOPED_TRACE(version);
        // The primary graph: the same links, each with connection state 2.
        mapwriter::OwnMapScene primary = graphScene();
        primary.header.version = version;
        primary.primary.version = version;
        for (auto& node : primary.primary.nodes)
            for (auto& link : node.links)
                link.connection = 2;
        auto map = openBytes(mapwriter::buildOwnMap(primary), 2);
        ASSERT_TRUE(map);
        EXPECT_FALSE(map->usesSecondaryGraph());
        for (uint32_t i = 0; i < primary.primary.nodes.size(); ++i) {
            const std::vector<RoadLink> links = linksOf(*map, i);
            ASSERT_EQ(links.size(), primary.primary.nodes[i].links.size()) << i;
            for (uint32_t j = 0; j < links.size(); ++j) {
                const mapwriter::GraphLinkScene& want = primary.primary.nodes[i].links[j];
                EXPECT_EQ(links[j].target, want.target) << i;
                EXPECT_EQ(links[j].geometry, want.geometry) << i;
                EXPECT_EQ(links[j].length(), want.length) << i;
                EXPECT_EQ(links[j].attributes, want.attributes) << i;
                EXPECT_EQ(links[j].connection(), 2u) << i;
            }
        }

        // The secondary graph: every node carries the extra field, read over.
        mapwriter::OwnMapScene secondary = secondaryScene();
        secondary.header.version = version;
        secondary.primary.version = version;
        secondary.secondaryGraph.version = version;
        // Gives the additional node field five bits. If the reader did not step over them, the
        // fields after it would be read from the wrong bits.
        secondary.secondaryGraph.skipWidth = 5;
        for (auto& node : secondary.secondaryGraph.nodes)
            for (auto& link : node.links)
                link.connection = 2;
        auto second = openBytes(mapwriter::buildOwnMap(secondary), 1 | 2);
        ASSERT_TRUE(second);
        expectSecondaryLinks(*second, secondary.secondaryGraph);
    }
}

// Follows one map through its states: secondary graph selected on opening, written out as a
// routing data file and opened again, then switched to the detailed graph and back. The order
// matters, since the later checks depend on which graph the earlier calls left selected.
TEST(OwnMapRoadGraphTest, TheSecondaryGraphIsSelectedFirstAndSurvivesARoutingDataFile)
{
    const mapwriter::OwnMapScene scene = secondaryScene();
    // Bit 1 of the mask loads the secondary graph and bit 2 the tables of the detailed one. With
    // both loaded the secondary graph is the one in use at first.
    auto map = openBytes(mapwriter::buildOwnMap(scene), 1 | 2);
    ASSERT_TRUE(map);
    expectSecondaryLinks(*map, scene.secondaryGraph);
    EXPECT_EQ(map->maxNodeLinks(), 2u);
    EXPECT_EQ(map->roadGraphSize(), 15u) << "the larger of 15 and 15 - the writer's sizes";
    RoadTransition turns[2];
    ASSERT_EQ(own(map)->nodeTransitions(0, turns), 1u);
    EXPECT_EQ(turns[0].incoming, 2u);

    os::ByteBufferOutputStream out(256);
    ASSERT_TRUE(map->writeRoutingData(out));
    os::Vector<uint8_t> written;
    out.takeBytes(written);
    const std::vector<uint8_t> bytes(written.begin(), written.end());
    ASSERT_GE(bytes.size(), 4u);
    // The four letters at the start mark a routing data file, and opening the bytes gives a
    // RoutingDataMap instead of the usual kind of map.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "TQTM");
    auto data = openBytes(bytes, 1);
    ASSERT_TRUE(data);
    ASSERT_NE(dynamic_cast<RoutingDataMap*>(data.get()), nullptr);
    EXPECT_TRUE(data->isRoutable());
    expectSecondaryLinks(*data, scene.secondaryGraph);
    EXPECT_TRUE(data->loadSections(1));
    // The written file holds the secondary graph alone, so asking for the detailed graph's tables
    // has to fail while section 1 succeeds.
    EXPECT_FALSE(data->loadSections(2));
    ASSERT_EQ(own(data)->nodeTransitions(0, turns), 1u);
    EXPECT_EQ(turns[0].outgoing, 0u);

    // Cut inside the dictionary: end of data.
    for (size_t cut : {size_t(8), size_t(12), size_t(20), size_t(40)}) {
        const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
        bool refused = false;
        try {
            openBytes(part, 1);
        } catch (const MapFormatException&) {
            refused = true;
        } catch (const os::EOFException&) {
            refused = true;
        }
        EXPECT_TRUE(refused) << cut;
    }

    // Which nodes have forbidden turns follows the selected graph, across switches both ways
    // (the detailed graph's answers are kept from one pass; an id past its nodes has none).
    const auto restricted = [&](uint32_t count) {
        std::vector<bool> out;
        for (uint32_t i = 0; i <= count; ++i)
            out.push_back(own(map)->nodeHasTurnRestrictions(i));
        return out;
    };
    EXPECT_EQ(restricted(3), std::vector<bool>({true, false, false, false}));
    map->useSecondaryGraph(false);
    // In the detailed graph nodes 1 and 3 have turn sets, in the secondary graph only node 0 has
    // one. Answers kept from the graph selected before would show here as a wrong pattern.
    EXPECT_EQ(restricted(5), std::vector<bool>({false, true, false, true, false, false}));
    EXPECT_TRUE(map->useSecondaryGraph(true));
    EXPECT_EQ(restricted(3), std::vector<bool>({true, false, false, false}));

    map->useSecondaryGraph(false);
    EXPECT_FALSE(map->usesSecondaryGraph());
    EXPECT_EQ(map->roadNodeCount(), 5u);
    EXPECT_EQ(linksOf(*map, 0)[0].cost, 960u);

    // A map without a secondary graph writes nothing.
    auto plain = openBytes(mapwriter::buildOwnMap(graphScene()), 1);
    // This local stream hides the none that other tests use for a missing node, so that name
    // cannot be used in its usual sense in the rest of this test.
    os::ByteBufferOutputStream none(16);
    EXPECT_FALSE(plain->writeRoutingData(none));
    EXPECT_EQ(none.position(), 0u);
    EXPECT_FALSE(plain->usesSecondaryGraph());
    // The call answers true even though there is no secondary graph to select. Whether the switch
    // took place has to be asked with usesSecondaryGraph.
    EXPECT_TRUE(plain->useSecondaryGraph(true));
    EXPECT_FALSE(plain->usesSecondaryGraph());
}

// A random graph of n nodes, every node with 1 to 4 links.
mapwriter::OwnMapScene randomScene(uint32_t n, uint32_t seed)
{
    mapwriter::OwnMapScene s = graphScene();
    mapwriter::GraphScene& g = s.primary;
    g.graphFlags = 0;
    g.turnSets.clear();
    g.idWidth = 11;
    g.lengthWidth = 14;
    g.attributes.clear();
    // Lists all 64 pairs of class and speed, class in the upper three bits, so the random links
    // can reach each case of the cost formula.
    for (uint32_t c = 0; c < 8; ++c)
        for (uint32_t sp = 0; sp < 8; ++sp)
            g.attributes.push_back(c << 3 | sp);
    std::mt19937 random(seed);
    g.nodes.assign(n, {});
    for (uint32_t i = 0; i < n; ++i) {
        g.nodes[i].x = random() % 60000;
        g.nodes[i].y = random() % 60000;
        const uint32_t k = 1 + random() % 4;
        for (uint32_t j = 0; j < k; ++j) {
            mapwriter::GraphLinkScene link;
            link.target = random() % n;
            link.attributes = g.attributes[random() % g.attributes.size()];
            link.length = random() % 16384;
            link.geometry = random() % 60000;
            g.nodes[i].links.push_back(link);
        }
    }
    return s;
}

// Answers the cheapest cost from one node to each node, with -1 for those it cannot reach and 0
// for the start itself. It needs from to be a node of the map. The costs are summed in 64 bits,
// since long paths of 31-bit link costs could overflow 32.
std::vector<int64_t> dijkstra(Map& map, uint32_t from)
{
    const uint32_t n = map.roadNodeCount();
    std::vector<int64_t> cost(n, -1);
    std::vector<RoadLink> links(map.maxNodeLinks());
    using Item = std::pair<int64_t, uint32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    std::vector<int64_t> best(n, INT64_MAX);
    best[from] = 0;
    queue.push({0, from});
    while (!queue.empty()) {
        const auto [c, node] = queue.top();
        queue.pop();
        // A node is queued again whenever a cheaper way to it turns up, and the dearer entries
        // stay in the queue. The cheapest one comes out first and settles the node; the others are
        // passed over here.
        if (cost[node] >= 0)
            continue;
        cost[node] = c;
        const uint32_t k = map.roadElementLinks(0, node, nullptr, links.data(), nullptr);
        for (uint32_t j = 0; j < k; ++j) {
            const int64_t next = c + (links[j].cost & 0x7FFFFFFF);
            // The target is checked against the node count before it is used as an index, because
            // it comes from the file.
            if (links[j].target < n && next < best[links[j].target]) {
                best[links[j].target] = next;
                queue.push({next, links[j].target});
            }
        }
    }
    return cost;
}

// Compares 100 random pairs with the networkx library, run by python3 in a process of its own. The
// edge costs it gets come from the writer, so an agreement covers the targets and costs as the map
// reads them along whole paths.
TEST(OwnMapRoadGraphTest, DijkstraOverTheLinksAgreesWithNetworkx)
{
    if (std::system("python3 -c 'import networkx' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-networkx is not installed (scripts/setup installs it)";
    const mapwriter::OwnMapScene scene = randomScene(2000, 7);
    auto map = openBytes(mapwriter::buildOwnMap(scene), 2);
    ASSERT_TRUE(map);
    ASSERT_EQ(map->roadNodeCount(), 2000u);

    char path[] = "/tmp/kestrun_graph_XXXXXX";
    // Only the unique name is wanted, so the descriptor is closed at once. The stream in the next
    // statement is a temporary that is flushed and closed at its end, before python3 opens the
    // file.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path) << mapwriter::graphEdgesJson(scene.primary);
    std::mt19937 random(99);
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    std::ostringstream pairText;
    for (int i = 0; i < 100; ++i) {
        // Which of the two draws is made first is left to the compiler. The text is therefore
        // built from the stored pair, so both calculations get the same start and end.
        pairs.emplace_back(random() % 2000, random() % 2000);
        pairText << " " << pairs.back().first << " " << pairs.back().second;
    }
    // The script is passed between double quotes of the shell, so it may contain single quotes
    // only. A DiGraph holds one edge from a node to another, so of several parallel links the
    // cheapest is kept, which is the one a shortest path would use.
    const std::string script =
        "import json,sys,networkx as nx\n"
        "d=json.load(open(sys.argv[1]))\n"
        "g=nx.DiGraph()\n"
        "g.add_nodes_from(range(d['nodes']))\n"
        "for s,t,c,i in d['edges']:\n"
        " if not g.has_edge(s,t) or g[s][t]['weight']>c: g.add_edge(s,t,weight=c)\n"
        "a=list(map(int,sys.argv[2:]))\n"
        "for i in range(0,len(a),2):\n"
        " try: print(nx.dijkstra_path_length(g,a[i],a[i+1]))\n"
        " except nx.NetworkXNoPath: print(-1)\n";
    const std::string command = "python3 -c \"" + script + "\" " + path + pairText.str();
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<int64_t> expected;
    long long value = 0;
    // Reads one cost a line, -1 for no path, in the order of the pairs. Should the script fail,
    // fewer numbers arrive, and the size check below stops the test before the list is read past
    // its end.
    while (fscanf(pipe, "%lld", &value) == 1)
        expected.push_back(value);
    EXPECT_EQ(pclose(pipe), 0);
    std::remove(path);
    ASSERT_EQ(expected.size(), pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i)
        EXPECT_EQ(dijkstra(*map, pairs[i].first)[pairs[i].second], expected[i]) << pairs[i].first << " -> "
                                                                              << pairs[i].second;
}


// Streams over the bytes seen only through their calls: they offer no bytes in place.
class CallsOnlySource : public os::StreamSource {
public:
    explicit CallsOnlySource(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    // The arguments are ignored, so each stream covers the whole of the bytes. The stream is
    // created with new and is the caller's to delete.
    os::InputStream* openStream(uint64_t, uint32_t) override { return new Stream(m_bytes); }
    os::StreamSource* clone() const override { return new CallsOnlySource(m_bytes); }
    uint64_t size() override { return m_bytes.size(); }

private:
    // Holds the memory stream in a base class because bases are built before members. Stream names
    // Inner first, so inner is complete when CallsOnly receives it; as a plain member it would be
    // built too late.
    struct Inner {
        explicit Inner(const std::vector<uint8_t>& bytes) : inner(bytes.data(), uint32_t(bytes.size())) {}
        os::MemoryInputStream inner;
    };
    class Stream : private Inner, public testkit::CallsOnly {
    public:
        explicit Stream(const std::vector<uint8_t>& bytes) : Inner(bytes), CallsOnly(inner) {}
    };

    std::vector<uint8_t> m_bytes;
};

// Opens the bytes through a source that hides them behind calls, so the reader cannot take its
// path for bytes in memory. The new source is handed to openMap and not deleted here.
std::unique_ptr<Map> openCallsOnly(const std::vector<uint8_t>& bytes, uint32_t mask)
{
    return std::unique_ptr<Map>(MapFormatRegistry::openMap(new CallsOnlySource(bytes),
        MapLocation(u"\\Maps\\test.qm2", 0, nullptr), mask, 0xFFFF));
}

// The map written to a file under the root and opened as a cached file: its node table
// comes in 4,096-byte blocks, across whose ends records lie.
std::unique_ptr<Map> openCachedFile(const TempDeviceRoot& root, const std::vector<uint8_t>& bytes, uint32_t mask)
{
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is opened. The name is the same on each call, so a map opened earlier from it must no
    // longer be in use.
    std::ofstream(root.native("graph.qm2"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const os::String path(u"\\graph.qm2");
    // Blocks of the file's previous contents may still be cached under the same path. Without this
    // the next map could be read from the bytes of the case before.
    os::FileBlockCache::forgetFile(path);
    return std::unique_ptr<Map>(
        MapFormatRegistry::openMap(new os::CachedFile(path), MapLocation(path, 0, nullptr), mask, 0xFFFF));
}

// A node's header and links as roadElementLinks gives them, with the count it answers; the
// links start from marked values so that a field left unwritten shows.
struct NodeRead {
    uint32_t count = 0;
    RoadNodeHeader header;
    std::vector<RoadLink> links;
};

NodeRead readNode(Map& map, uint32_t node)
{
    NodeRead out;
    out.header = {7, 7, 7, 7};
    RoadLink marked;
    marked.geometry = marked.source = marked.target = marked.attributes = marked.index = 0x5A5A5A5A;
    // Besides marking the field, this sets the forbidden bit beforehand. With null options the
    // reader replaces the cost but leaves that bit as the caller had it, which expectWritersNodes
    // checks.
    marked.cost = RoadLink::forbidden | 3;
    marked.flags = 0xFFFFFFFF;
    // One entry more than the map says is needed, so there is a marked link after the last one
    // even at the fullest node, and a write beyond the count can be seen.
    out.links.assign(map.maxNodeLinks() + 1, marked);
    out.count = map.roadElementLinks(0, node, &out.header, out.links.data(), nullptr);
    return out;
}

// Compares the whole buffers, including the marked entries after the count, so two readers must
// also agree on what they leave untouched.
void expectSameNode(const NodeRead& got, const NodeRead& want)
{
    ASSERT_EQ(got.count, want.count);
    EXPECT_EQ(got.header.border, want.header.border);
    EXPECT_EQ(got.header.transitionSet, want.header.transitionSet);
    EXPECT_EQ(got.header.x, want.header.x);
    EXPECT_EQ(got.header.y, want.header.y);
    ASSERT_EQ(got.links.size(), want.links.size());
    for (uint32_t j = 0; j < got.links.size(); ++j) {
        SCOPED_TRACE(j);
        const RoadLink& a = got.links[j];
        const RoadLink& b = want.links[j];
        EXPECT_EQ(a.geometry, b.geometry);
        EXPECT_EQ(a.source, b.source);
        EXPECT_EQ(a.target, b.target);
        EXPECT_EQ(a.cost, b.cost);
        EXPECT_EQ(a.flags, b.flags);
        EXPECT_EQ(a.attributes, b.attributes);
        EXPECT_EQ(a.index, b.index);
    }
}

// The writer's node and links for every node of the primary graph.
void expectWritersNodes(Map& map, const mapwriter::OwnMapScene& scene)
{
    const mapwriter::GraphScene& g = scene.primary;
    ASSERT_EQ(map.roadNodeCount(), g.nodes.size());
    // Works out the shift from the scene instead of using mapCoordinate. With 32-bit fields the
    // sum of coordinate and base may exceed 32 bits, and the expected value then keeps the low 32
    // bits after the shift.
    const uint32_t shift = 31 - scene.precision;
    for (uint32_t i = 0; i < g.nodes.size(); ++i) {
        SCOPED_TRACE(i);
        const NodeRead got = readNode(map, i);
        const mapwriter::GraphNodeScene& node = g.nodes[i];
        ASSERT_EQ(got.count, node.links.size());
        EXPECT_EQ(got.header.border, (g.graphFlags & 1) ? node.border : 0u);
        EXPECT_EQ(got.header.transitionSet, (g.graphFlags & 2) ? int32_t(node.transitionSet) - 1 : -1);
        EXPECT_EQ(got.header.x, int32_t(uint32_t(uint64_t(int64_t(node.x) + scene.baseX) << shift)));
        EXPECT_EQ(got.header.y, int32_t(uint32_t(uint64_t(int64_t(node.y) + scene.baseY) << shift)));
        for (uint32_t j = 0; j < got.count; ++j) {
            const mapwriter::GraphLinkScene& want = node.links[j];
            const RoadLink& link = got.links[j];
            // A link answers at most 21 bits of length even when the file's field is wider, and
            // its cost is calculated from the shortened length.
            const uint32_t length = want.length & 0x1FFFFF;
            EXPECT_EQ(link.source, i);
            EXPECT_EQ(link.target, want.target);
            EXPECT_EQ(link.geometry, want.geometry);
            EXPECT_EQ(link.attributes, want.attributes);
            EXPECT_EQ(link.index, mapwriter::linkIndexOf(g, i, j));
            // The flags hold the direction at the bottom, the connection from bit 9 and the length
            // from bit 11. Direction 1, connection 1 and length 1000 give 1 + 512 + 2048000 =
            // 2048513.
            EXPECT_EQ(link.flags, want.direction | (g.version >= 16 ? want.connection : 2u) << 9 | length << 11);
            EXPECT_EQ(link.cost, RoadLink::forbidden | mapwriter::primaryCost(length, want.attributes))
                << "the caller's forbidden bit is kept";
        }
        EXPECT_EQ(got.links[got.count].index, 0x5A5A5A5Au) << "no link beyond the count is written";
        // The node's place alone, and its links without the header.
        gfx::Point point;
        map.roadNodePoint(i, point);
        EXPECT_EQ(point, (gfx::Point{got.header.x, got.header.y}));
        // Reads again without a header and with links that start out without the forbidden bit, so
        // the expected cost is the earlier one with that bit removed.
        std::vector<RoadLink> alone(map.maxNodeLinks());
        ASSERT_EQ(map.roadElementLinks(0, i, nullptr, alone.data(), nullptr), got.count);
        for (uint32_t j = 0; j < got.count; ++j) {
            EXPECT_EQ(alone[j].target, got.links[j].target);
            EXPECT_EQ(alone[j].geometry, got.links[j].geometry);
            EXPECT_EQ(alone[j].flags, got.links[j].flags);
            EXPECT_EQ(alone[j].cost, got.links[j].cost & ~RoadLink::forbidden);
        }
    }
    for (uint32_t past : {uint32_t(g.nodes.size()), uint32_t(g.nodes.size()) + 1})
        EXPECT_EQ(readNode(map, past).count, 0u) << past;
}

// A graph of n nodes whose fields use the widths given, every field drawn at random over
// its whole width; runLength nodes in a row have the same link count (0 to 4).
mapwriter::OwnMapScene wideRandomScene(uint32_t n, uint32_t runLength, uint32_t width, uint32_t seed)
{
    mapwriter::OwnMapScene s = randomScene(n, seed);
    mapwriter::GraphScene& g = s.primary;
    g.graphFlags = 1 | 2;
    g.idWidth = g.geometryWidth = g.lengthWidth = width;
    g.xWidth = width;
    // Three bits fewer than x, so the fields after it start at uneven places. The width must be at
    // least 4, which leaves y a single bit.
    g.yWidth = width - 3;
    std::mt19937_64 random(seed);
    // The mask is built in 64 bits because shifting a 32-bit one by 32 is undefined. A width of 32
    // gives 2^32 - 1, and wider values are held to that.
    const auto draw = [&random](uint32_t bits) { return uint32_t(random() & ((uint64_t(1) << std::min(bits, 32u)) - 1)); };
    uint32_t count = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (i % runLength == 0)
            count = (count + 1 + random() % 4) % 5;
        mapwriter::GraphNodeScene& node = g.nodes[i];
        node.x = draw(g.xWidth);
        node.y = draw(g.yWidth);
        node.border = random() % 2;
        node.transitionSet = draw(g.idWidth);
        node.links.resize(count);
        for (mapwriter::GraphLinkScene& link : node.links) {
            link.target = draw(g.idWidth);
            link.direction = random() % 2;
            link.geometry = draw(g.geometryWidth);
            link.attributes = g.attributes[random() % g.attributes.size()];
            link.length = draw(g.lengthWidth);
            link.connection = random() % 2;
        }
    }
    return s;
}

// Node records read from bytes in memory, from cached file blocks and through a stream seen
// only through its calls all give the writer's nodes: short runs (one look-up a node) and
// long ones, fields of widths from 4 to 32 bits, links with and without the
// connection bit.
TEST(OwnMapRoadGraphTest, NodeRecordsFromEveryKindOfStreamAreTheWritersNodes)
{
    struct Case {
        const char* what;
        uint32_t nodes;
        uint32_t runLength;
        uint32_t width;
        uint32_t version;
    };
    const Case cases[] = {
        {"short runs", 3000, 1, 16, 16},
        {"long runs", 3000, 200, 16, 16},
        {"32-bit fields", 1500, 2, 32, 16},
        {"one-bit fields", 700, 1, 4, 16},
        {"no connection bit", 1500, 1, 21, 14},
    };
    // One root serves all cases, and openCachedFile writes each map over the last one. The maps of
    // a case are gone by the end of its pass, before the file is written again.
    TempDeviceRoot root;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mapwriter::OwnMapScene scene = wideRandomScene(c.nodes, c.runLength, c.width, c.nodes + c.width);
        scene.header.version = c.version;
        scene.primary.version = c.version;
        const std::vector<uint8_t> bytes = mapwriter::buildOwnMap(scene);
        auto memory = openBytes(bytes, 2);
        auto calls = openCallsOnly(bytes, 2);
        auto file = openCachedFile(root, bytes, 2);
        ASSERT_TRUE(memory && calls && file);
        expectWritersNodes(*memory, scene);
        expectWritersNodes(*calls, scene);
        expectWritersNodes(*file, scene);
    }
    // The secondary graph's records through the same three.
    const mapwriter::OwnMapScene secondary = secondaryScene();
    const std::vector<uint8_t> bytes = mapwriter::buildOwnMap(secondary);
    // The entries are opened from left to right, and all three share the same bytes, so a
    // difference between them can only come from the way the stream is read.
    const std::unique_ptr<Map> maps[] = {
        openBytes(bytes, 1 | 2), openCallsOnly(bytes, 1 | 2), openCachedFile(root, bytes, 1 | 2)};
    for (const std::unique_ptr<Map>& map : maps) {
        ASSERT_TRUE(map);
        expectSecondaryLinks(*map, secondary.secondaryGraph);
    }
}

// A node table that ends with the bytes: the last records lie too near the end to be cut
// from eight-byte windows, and a record cut short reads zeros past the end. The nodes read
// from memory are those read through the stream's calls, and those the end keeps whole are
// the full file's.
TEST(OwnMapRoadGraphTest, RecordsNearTheEndOfTheBytesAreReadAsThroughTheStream)
{
    const mapwriter::OwnMapScene scene = wideRandomScene(300, 1, 16, 5);
    const std::vector<uint8_t> bytes = mapwriter::buildOwnMap(scene);
    // The header's word at 332 tells where the node table starts. The comparison with
    // buildNodeTable below confirms it, since the cuts are measured from the table's end.
    const uint32_t table = os::loadU32(bytes.data() + 332);
    const std::vector<uint8_t> written = mapwriter::buildNodeTable(scene.primary);
    ASSERT_LE(table + written.size(), bytes.size());
    ASSERT_TRUE(std::equal(written.begin(), written.end(), bytes.begin() + table)) << "the table's place";
    auto full = openBytes(bytes, 2);
    ASSERT_TRUE(full);
    const uint32_t n = uint32_t(scene.primary.nodes.size());
    // A cut of 0 still drops whatever follows the table. The others end the bytes just inside, at
    // and beyond an eight-byte window, and 40 takes away several records.
    for (const uint32_t cut : {0u, 1u, 3u, 7u, 8u, 12u, 40u}) {
        SCOPED_TRACE(cut);
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + table + written.size() - cut);
        // The header's file size, which may not exceed the stream's.
        for (uint32_t b = 0; b < 4; ++b)
            part[8 + b] = uint8_t(part.size() >> (8 * b));
        auto memory = openBytes(part, 2);
        auto calls = openCallsOnly(part, 2);
        ASSERT_TRUE(memory && calls);
        for (uint32_t i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            const NodeRead got = readNode(*memory, i);
            expectSameNode(got, readNode(*calls, i));
            // Leaves out the last eight nodes when bytes are missing. Even without links a record
            // takes at least 16 + 13 + 1 + 16 = 46 bits, so eight take 368, more than the 320 bits
            // of the largest cut. All earlier records are therefore whole.
            if (cut == 0 || i + 8 < n)
                expectSameNode(got, readNode(*full, i));
        }
    }
}

}
