/*
 * Small road networks are sketched as nodes and roads, written out as a layer, and opened again as
 * a LayerLinkGraph, on which JunctionAnalyser describes the step from one link to the next. Tests
 * address links by key, two for each road: twice its index when driven from its first node, one
 * more when driven back. In a star sketch road 0 leads from node 0 to the centre, node 1, and arm
 * i is road i + 1 ending at node i + 2. Turns to the right have positive degrees, and a route
 * source is passed in where the analyser has to follow a route round a ring.
 */
#include "LayerNetworkWriter.h"
#include "map/layered/DirectedMapLayer.h"
#include "map/layered/JunctionAnalyser.h"
#include "map/layered/LayerLinkGraph.h"
#include "map/layered/LayerNetworkFixture.h"
#include "os/core/OwnedPtr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <memory>
#include <vector>

using layered::JunctionAnalyser;
using mapwriter::StarArm;

namespace {

// A sketched network opened as a directed layer with its link graph.
struct SketchedNetwork {
    explicit SketchedNetwork(const mapwriter::RoadSketch& s)
        : sketch(s)
        , fixture(mapwriter::sketchedLayerScene(s))
        , directed(*fixture.layer)
        , graph(directed)
    {
    }

    // The key of road i driven from its first node (forward) or towards it.
    static uint32_t key(uint32_t road, bool forward = true) { return 2 * road + (forward ? 0 : 1); }

    // Members are built in the order they stand here, and each of the last three refers to the one
    // before it. Reordering them would hand out references to objects that do not exist yet.
    mapwriter::RoadSketch sketch;
    layertest::LayerFixture fixture;
    DirectedMapLayer directed;
    LayerLinkGraph graph;
};

// The route's links as a chain of keys.
class ChainedLinks : public layered::RouteLinkSource {
public:
    explicit ChainedLinks(std::vector<uint32_t> keys)
        : m_keys(std::move(keys))
    {
    }
    bool linkAfter(uint32_t key, uint32_t& next) override
    {
        // Writing the bound as i + 1 keeps an empty chain from wrapping below zero. The last key
        // has no successor: the result is then false and next keeps its value. For a key that
        // occurs twice, the first successor counts.
        for (size_t i = 0; i + 1 < m_keys.size(); ++i)
            if (m_keys[i] == key) {
                next = m_keys[i + 1];
                return true;
            }
        return false;
    }

private:
    std::vector<uint32_t> m_keys;
};

// Describes the turn from the star's approach into arm `taken`.
layered::JunctionInfo describeStar(const std::vector<StarArm>& arms, uint32_t taken, uint32_t approachType = 1)
{
    SketchedNetwork net(mapwriter::starSketch(arms, approachType));
    JunctionAnalyser analyser(net.graph);
    layered::JunctionInfo info;
    // The arms start at road 1, so arm 0 is taken with key(1). Without a route source the analyser
    // sees just these two links.
    EXPECT_TRUE(analyser.describe(SketchedNetwork::key(0), SketchedNetwork::key(1 + taken), nullptr, info));
    return info;
}

std::vector<uint32_t> otherAnglesOf(const layered::JunctionInfo& info)
{
    // The record has four slots of one byte; they are widened so that a failure prints numbers and
    // not characters.
    return {info.otherAngles[0], info.otherAngles[1], info.otherAngles[2], info.otherAngles[3]};
}

}  // namespace

TEST(JunctionAnalyserTest, JunctionTable)
{
    // Rank counts the turns on one side from the sharpest: of 30, 70 and 110 degrees, 110 ranks 1
    // and 30 ranks 3. A turn alone on its side has rank 0. When no arm counts as straight on, the
    // two arms are told apart by their place next to each other, so 50 beside 80 becomes the left
    // one.
    const struct {
        const char* what;
        std::vector<StarArm> arms;
        uint32_t taken;
        uint8_t side;
        uint8_t rank;
    } cases[] = {
        {"a side road at 30 degrees leaves the route straight", {{2, 1}, {30, 6}}, 0, layered::JunctionInfo::straight, 0},
        {"the same with a side road of the same type", {{2, 1}, {30, 1}}, 0, layered::JunctionInfo::straight, 0},
        {"5 and 12 degrees: no straight branch, keep left of the other", {{5, 1}, {12, 1}}, 0, layered::JunctionInfo::left, 0},
        {"5 and 12 degrees: the outer one keeps right", {{5, 1}, {12, 1}}, 1, layered::JunctionInfo::right, 0},
        {"right fork of two: the right-hand one", {{50, 1}, {80, 1}}, 1, layered::JunctionInfo::right, 0},
        {"right fork of two: the other", {{50, 1}, {80, 1}}, 0, layered::JunctionInfo::left, 0},
        {"left fork of two: the left-hand one", {{-50, 1}, {-80, 1}}, 1, layered::JunctionInfo::left, 0},
        {"the third of three right turns ranks 3", {{0, 1}, {30, 1}, {70, 1}, {110, 1}}, 1, layered::JunctionInfo::right, 3},
        {"the first of three right turns ranks 1", {{0, 1}, {30, 1}, {70, 1}, {110, 1}}, 3, layered::JunctionInfo::right, 1},
        {"a lone right turn has no rank", {{0, 1}, {90, 1}}, 1, layered::JunctionInfo::right, 0},
        {"the second of two left turns", {{0, 1}, {-40, 1}, {-100, 1}}, 1, layered::JunctionInfo::left, 2},
    };
    for (const auto& c : cases) {
        const layered::JunctionInfo info = describeStar(c.arms, c.taken);
        EXPECT_EQ(info.side, c.side) << c.what;
        EXPECT_EQ(info.rank, c.rank) << c.what;
        EXPECT_TRUE(info.classified) << c.what;
        EXPECT_NEAR(info.turnAngle, int32_t(c.arms[c.taken].degrees), 1) << c.what;
    }
}

TEST(JunctionAnalyserTest, OtherAnglesSkipStraightBackAndRepeats)
{
    // The way back (180) is never stored; 90 and 91 halve to the same 45.
    const layered::JunctionInfo info = describeStar({{45, 1}, {-90, 1}, {90, 1}, {91, 1}, {135, 1}, {150, 1}}, 0);
    // An angle is brought into 0 to 359 and halved, dropping the fraction, so it fits a byte: -90
    // is 270 and gives 135, 135 gives 67, 150 gives 75. The arm taken, at 45 degrees, is not among
    // them.
    EXPECT_EQ(otherAnglesOf(info), (std::vector<uint32_t>{135, 45, 67, 75}));
    EXPECT_TRUE(info.otherRoads);

    const layered::JunctionInfo two = describeStar({{0, 1}, {-60, 1}}, 0);
    // -60 is 300 and gives 150. Halved angles end at 179, which leaves 255 free to mark an empty
    // slot.
    EXPECT_EQ(otherAnglesOf(two), (std::vector<uint32_t>{150, 255, 255, 255}));
}

TEST(JunctionAnalyserTest, MatchedLinkNamesAndSpeed)
{
    mapwriter::RoadSketch sketch = mapwriter::starSketch({{0, 1, true, true, 0}, {80, 6, true, true, 1}});
    sketch.names = {u"High Street", u"Mill Lane"};
    // The approach gets the name of the arm straight on, so turning into arm 1, road 2, is a
    // change from High Street to Mill Lane.
    sketch.roads[0].name = 0;
    sketch.roads[2].speedClass = 4;
    SketchedNetwork net(sketch);
    JunctionAnalyser analyser(net.graph);
    layered::JunctionInfo info;
    ASSERT_TRUE(analyser.describe(SketchedNetwork::key(0), SketchedNetwork::key(2), nullptr, info));
    EXPECT_EQ(info.linkId, SketchedNetwork::key(2));
    // Speed class 4 of the road reads as 80.
    EXPECT_EQ(info.speed, 80);
    EXPECT_TRUE(info.nameChanges);
    EXPECT_TRUE(info.name == u"Mill Lane");
    gfx::Point junction;
    net.graph.nodePosition(1, junction);
    EXPECT_EQ(info.point, (gfx::MapPoint{junction.x, junction.y, 0}));
    EXPECT_EQ(info.side, layered::JunctionInfo::right);
}

TEST(JunctionAnalyserTest, ShortConnectorsGiveNoAngle)
{
    // The same star is built twice and only the length of arm 1 differs, so the length alone
    // decides whether it is a connector.
    for (const uint32_t length : {5u, 200u}) {
        // Arm 1 ends at node 3, where one road goes on to node 4.
        mapwriter::RoadSketch sketch = mapwriter::starSketch({{0, 1}, {60, 1, true, true, -1, length}});
        // The star has nodes 0 to 3, so the added one is node 4 and the new road makes node 3 a
        // place to drive through, not a dead end.
        sketch.nodes.push_back({sketch.nodes[3].first + 300, sketch.nodes[3].second + 100});
        sketch.roads.push_back({3, 4});
        SketchedNetwork net(sketch);
        JunctionAnalyser analyser(net.graph);
        EXPECT_EQ(analyser.isShortConnector(SketchedNetwork::key(2)), length == 5);
        layered::JunctionInfo info;
        analyser.describe(SketchedNetwork::key(0), SketchedNetwork::key(1), nullptr, info);
        // At length 200 the arm counts as a road of its own and its 60 degrees are stored as 30;
        // at length 5 the slot stays empty.
        EXPECT_EQ(info.otherAngles[0], length == 5 ? 255 : 30) << length;
    }
}

TEST(JunctionAnalyserTest, OneWayStreetsOnlyAddAngles)
{
    // The arm at -70 may only be driven towards the junction: it is no branch, so the
    // right turn at 70 is the only one on its side, and it still gives an angle.
    StarArm entering{-70, 1, false, true};
    const layered::JunctionInfo info = describeStar({{0, 1}, {70, 1}, entering}, 1);
    EXPECT_EQ(info.side, layered::JunctionInfo::right);
    EXPECT_EQ(info.rank, 0);
    // The arm straight on gives 0 and the one at -70, as 290, gives 145; the arm taken is left
    // out.
    EXPECT_EQ(otherAnglesOf(info), (std::vector<uint32_t>{0, 145, 255, 255}));
}

TEST(JunctionAnalyserTest, RoundaboutExitNumbers)
{
    for (uint32_t taken = 1; taken <= 4; ++taken) {
        const mapwriter::RoadSketch sketch = mapwriter::roundaboutSketch(4);
        SketchedNetwork net(sketch);
        // The route: approach, ring links to the taken exit's node, the exit.
        std::vector<uint32_t> route = {SketchedNetwork::key(0)};
        // The entry is ring node 1 and each pass drives one ring link. For exit 2 the route runs
        // 0, 1, 2, 3 and leaves by the road from node 3 to node 7.
        uint32_t node = 1;
        for (uint32_t k = 0; k < taken; ++k, ++node)
            route.push_back(SketchedNetwork::key(sketch.road(node, node + 1)));
        route.push_back(SketchedNetwork::key(sketch.road(node, 5 + node - 1)));
        ChainedLinks links(route);
        JunctionAnalyser analyser(net.graph);
        layered::JunctionInfo info;
        ASSERT_TRUE(analyser.describe(route[0], route[1], &links, info));
        EXPECT_TRUE(info.entersRoundabout);
        // The exit number equals the count of ring links driven, as each ring node after the entry
        // has one exit.
        EXPECT_EQ(info.exitNumber, taken);
        EXPECT_EQ(info.side, layered::JunctionInfo::straight);
        EXPECT_EQ(info.rank, 0);
        // The exits lie at 108, 36, -36 and -108 degrees from the entry's heading.
        const int32_t expected[] = {108, 36, -36, -108};
        // The ring has five nodes, 72 degrees apart, so exit k lies at 180 - 72k: 108 for the
        // first, -108 for the fourth. The angle thus describes the whole way through the
        // roundabout, not the first bend onto the ring.
        EXPECT_NEAR(info.turnAngle, expected[taken - 1], 2) << taken;
    }
}

TEST(JunctionAnalyserTest, RingThatNeverClosesEndsTheWalk)
{
    // Ring 1 -> 2 -> 3 -> 4 -> 2: the walk comes back to node 2, never to the entry.
    mapwriter::RoadSketch sketch;
    sketch.nodes = {{5000, 4700}, {5000, 4980}, {5020, 5000}, {5000, 5020}, {4980, 5000}, {5200, 5000}};
    // The fourth and fifth values let these ring roads be driven only from their first node, so
    // the walk has a single direction.
    sketch.roads = {{0, 1}, {1, 2, 12, true, false}, {2, 3, 12, true, false}, {2, 5}, {3, 4, 12, true, false},
        {4, 2, 12, true, false}};
    SketchedNetwork net(sketch);
    // The route stops on the ring link from 2 to 3 and names no road that leaves it.
    ChainedLinks links({SketchedNetwork::key(0), SketchedNetwork::key(1), SketchedNetwork::key(2)});
    JunctionAnalyser analyser(net.graph);
    layered::JunctionInfo info;
    EXPECT_TRUE(analyser.describe(SketchedNetwork::key(0), SketchedNetwork::key(1), &links, info));
    EXPECT_TRUE(info.entersRoundabout);
    // Entering is still reported; 0 stands for an exit that could not be counted.
    EXPECT_EQ(info.exitNumber, 0);
}

TEST(JunctionAnalyserTest, MissingLinksLeaveTheRecordEmpty)
{
    SketchedNetwork net(mapwriter::starSketch({{0, 1}}));
    JunctionAnalyser analyser(net.graph);
    layered::JunctionInfo info;
    // Links that do not exist are no error to the caller: the call succeeds and the record keeps
    // its empty values.
    EXPECT_TRUE(analyser.describe(0xFFFFFFFF, 0xFFFFFFFF, nullptr, info));
    EXPECT_EQ(info.linkId, LinkRecord::none);
    EXPECT_EQ(info.point, gfx::MapPoint());
    EXPECT_EQ(otherAnglesOf(info), (std::vector<uint32_t>{255, 255, 255, 255}));
    // The difference is taken the short way round: -340 becomes 20.
    EXPECT_EQ(layered::angleDifference(-170, 170), 20.0f);
}

TEST(LayerLinkGraphTest, LinksOfNodeWritesAtMostLinkCapacityRecords)
{
    std::vector<StarArm> arms;
    // The angles run from -170 to 175 in steps of 5, so none falls on the approach at 180. With
    // the approach, 71 links meet at node 1.
    for (uint32_t i = 0; i < 70; ++i)
        arms.push_back({float(i) * 5.0f - 170.0f, 1});
    SketchedNetwork net(mapwriter::starSketch(arms));
    ASSERT_EQ(net.graph.linkCapacity(), 64u);
    std::vector<LinkRecord> records(80);
    // A marker far above any key here, the highest being 141, shows which records were written.
    for (LinkRecord& r : records)
        r.key = 0xABCD;
    // The return value is the full count, even beyond the capacity. A caller that loops over the
    // records must limit it to 64 first.
    EXPECT_EQ(net.graph.linksOfNode(1, records.data()), 71u);
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_NE(records[i].key, 0xABCDu) << i;
    for (uint32_t i = 64; i < 80; ++i)
        EXPECT_EQ(records[i].key, 0xABCDu) << i;
    // Without a buffer the links are only counted.
    EXPECT_EQ(net.graph.linksOfNode(1, nullptr), 71u);
}

TEST(LayerLinkGraphTest, NodeLinksKeepOneLinkPerFarPosition)
{
    // A two-way road appears once, as outgoing; a one-way street into the junction as
    // incoming.
    SketchedNetwork net(mapwriter::starSketch({{0, 1}, {90, 1, false, true}}));
    std::vector<LinkRecord> outgoing;
    std::vector<LinkRecord> incoming;
    net.graph.nodeLinks(1, outgoing, incoming, LinkRecord::none);
    std::vector<uint32_t> outKeys;
    for (const LinkRecord& r : outgoing)
        outKeys.push_back(r.key);
    // Road 0 ends at this node, so leaving along it means driving it backwards, key 1.
    EXPECT_EQ(outKeys, (std::vector<uint32_t>{SketchedNetwork::key(0, false), SketchedNetwork::key(1)}));
    ASSERT_EQ(incoming.size(), 1u);
    EXPECT_EQ(incoming[0].key, SketchedNetwork::key(2, false));
    EXPECT_EQ(incoming[0].endNode, 1u);
    EXPECT_EQ(incoming[0].flags & 0x7FF, 0x401u);
}

TEST(LayerLinkGraphTest, SecondLinkToTheSameFarPositionWinsOnlyWithTheRouteKey)
{
    // Arms 1 and 2 end at nodes 3 and 4, which share a position.
    mapwriter::RoadSketch sketch = mapwriter::starSketch({{0, 1}, {45, 1}, {45, 6}});
    // The test rests on both arms ending at exactly the same place, so that is checked before
    // anything is built on it.
    ASSERT_EQ(sketch.nodes[3], sketch.nodes[4]);
    SketchedNetwork net(sketch);
    for (const uint32_t routeKey : {LinkRecord::none, SketchedNetwork::key(2), SketchedNetwork::key(3)}) {
        std::vector<LinkRecord> outgoing;
        std::vector<LinkRecord> incoming;
        net.graph.nodeLinks(1, outgoing, incoming, routeKey);
        std::vector<uint32_t> keys;
        for (const LinkRecord& r : outgoing)
            keys.push_back(r.key);
        // The first link found, key 4, is kept unless the route uses the other one, key 6. The
        // winner takes the same place in the list, so the order of the rest does not change.
        const uint32_t kept = routeKey == SketchedNetwork::key(3) ? SketchedNetwork::key(3) : SketchedNetwork::key(2);
        EXPECT_EQ(keys, (std::vector<uint32_t>{SketchedNetwork::key(0, false), SketchedNetwork::key(1), kept}))
            << routeKey;
    }
}

TEST(LayerLinkGraphTest, LinkRecordsAndShapes)
{
    mapwriter::RoadSketch sketch = mapwriter::starSketch({{0, 6}});
    sketch.names = {u"Mill Lane"};
    sketch.roads[1].name = 0;
    sketch.roads[1].speedClass = 3;
    SketchedNetwork net(sketch);
    // Key 2 does exist; it is the missing record that makes this call fail, while the next one
    // fails for the unknown key.
    EXPECT_FALSE(net.graph.linkRecord(2, nullptr));
    LinkRecord r;
    EXPECT_FALSE(net.graph.linkRecord(99, &r));
    ASSERT_TRUE(net.graph.linkRecord(SketchedNetwork::key(1, false), &r));
    // Driven backwards, the road starts at its end node 2 and ends at the centre.
    EXPECT_EQ(r.startNode, 2u);
    EXPECT_EQ(r.endNode, 1u);
    EXPECT_EQ(r.lineType(), 6u);
    EXPECT_EQ(r.secondKey, r.key);

    LinkInfo info;
    std::vector<gfx::Point> forward;
    std::vector<gfx::Point> reversed;
    EXPECT_EQ(net.graph.linkShape(SketchedNetwork::key(1), &info, &forward, true), 2u);
    EXPECT_EQ(net.graph.linkShape(SketchedNetwork::key(1), nullptr, &reversed, false), 2u);
    // The last argument sets the direction in which the points are written, so the first of one
    // list is the last of the other.
    EXPECT_EQ(forward.front(), reversed.back());
    EXPECT_EQ(info.lineType, 6);
    EXPECT_EQ(info.entryFlag, 1);
    EXPECT_EQ(info.nameId, 0u);

    LinkSpeed speed;
    ASSERT_TRUE(net.graph.linkSpeed(SketchedNetwork::key(1), speed));
    EXPECT_EQ(speed.speed, 60u);
    uint32_t lineType = 0;
    gfx::MapPoint at;
    os::String name;
    ASSERT_TRUE(net.graph.describeLink(SketchedNetwork::key(1), false, lineType, at, &name, nullptr, nullptr));
    gfx::Point end;
    net.graph.nodePosition(2, end);
    // With false as the second argument the position reported is that of node 2, the far end of
    // the link.
    EXPECT_EQ(at, (gfx::MapPoint{end.x, end.y, 0}));
    EXPECT_TRUE(name == u"Mill Lane");
}

TEST(LayerLinkGraphTest, WalkerContinuesOnlyThroughSimpleNodes)
{
    // 0 -> 1 (junction of the star) -> 2, and 2 -> 3 continues the road; at node 1 three
    // links meet.
    mapwriter::RoadSketch sketch;
    sketch.nodes = {{5000, 4800}, {5000, 5000}, {5000, 5200}, {5000, 5400}, {5200, 5000}};
    sketch.roads = {{0, 1}, {1, 2}, {1, 4}, {2, 3}};
    SketchedNetwork net(sketch);
    os::OwnedPtr<LinkPointWalker> first(net.graph.walkLink(SketchedNetwork::key(1), true));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isNotStarted());
    uint32_t points = 0;
    // nextPoint() returns null once the points are used up; this road has only its two end points.
    while (first->nextPoint())
        ++points;
    EXPECT_EQ(points, 2u);
    EXPECT_TRUE(first->isAtEnd());
    os::OwnedPtr<LinkPointWalker> next(first->continueAlong());
    ASSERT_TRUE(next);
    // Node 2 joins just two roads, so the walk goes on into road 3. From node 1, where three meet,
    // there is no single continuation.
    EXPECT_EQ(next->key(), SketchedNetwork::key(3));
    os::OwnedPtr<LinkPointWalker> approach(net.graph.walkLink(SketchedNetwork::key(0), true));
    EXPECT_FALSE(approach->continueAlong());
    os::OwnedPtr<LinkPointWalker> back(net.graph.walkLink(SketchedNetwork::key(1), false));
    gfx::Point stored;
    net.graph.nodePosition(2, stored);
    // Walking against the link begins at node 2, its end.
    EXPECT_EQ(*back->nextPoint(), stored);
    EXPECT_FALSE(net.graph.walkLink(999, true));
}

TEST(JunctionAnalyserTest, RandomNetworksGiveBoundedAnswers)
{
    // Random topologies: rings that never close, nodes sharing a position, one-way roads
    // and roundabout links anywhere. Every junction of every pair of links that meet gets
    // an answer within the record's ranges.
    std::mt19937 random(11);
    // A fixed seed and plain remainders make every run build the same 40 networks, so a failing
    // round can be repeated.
    for (uint32_t round = 0; round < 40; ++round) {
        mapwriter::RoadSketch sketch;
        const uint32_t nodes = 12 + random() % 12;
        for (uint32_t i = 0; i < nodes; ++i)
            sketch.nodes.push_back({4900 + random() % 40 * 5, 4900 + random() % 40 * 5});
        std::vector<mapwriter::SketchRoad> roads;
        for (uint32_t i = 0; i < nodes * 2; ++i) {
            mapwriter::SketchRoad r;
            r.from = random() % nodes;
            r.to = random() % nodes;
            // A road must not return to its own start; the following node is taken, wrapping round
            // at the last.
            if (r.to == r.from)
                r.to = (r.from + 1) % nodes;
            r.lineType = random() % 3 == 0 ? 12 : 1 + random() % 8;
            r.forward = random() % 4 != 0;
            // A road closed forwards is always open backwards, so each can be driven at least one
            // way.
            r.backward = !r.forward || random() % 2 == 0;
            roads.push_back(r);
        }
        // Roads are put in order of their first node, as in the sketches above, before any key is
        // formed, since a key depends on the road's place in the list.
        std::stable_sort(roads.begin(), roads.end(),
            [](const mapwriter::SketchRoad& a, const mapwriter::SketchRoad& b) { return a.from < b.from; });
        sketch.roads = roads;
        SketchedNetwork net(sketch);
        JunctionAnalyser analyser(net.graph);
        const uint32_t keys = 2 * uint32_t(roads.size());
        for (uint32_t in = 0; in < keys; ++in) {
            LinkRecord incoming;
            net.graph.linkRecord(in, &incoming);
            LinkRecord links[LayerLinkGraph::maxLinks];
            // The count may exceed the number of records written, so it is limited before the
            // array is read.
            const uint32_t count = std::min(net.graph.linksOfNode(incoming.endNode, links), 64u);
            for (uint32_t i = 0; i < count; ++i) {
                // The route ends after this pair, so a walk round a ring gets no further link from
                // it.
                ChainedLinks route({in, links[i].key});
                layered::JunctionInfo info;
                ASSERT_TRUE(analyser.describe(in, links[i].key, &route, info));
                EXPECT_LE(info.side, 2);
                EXPECT_GE(info.turnAngle, -180);
                EXPECT_LE(info.turnAngle, 180);
                // 90 would be the way back, 180 degrees, which is never stored; 255 marks an empty
                // slot.
                for (uint8_t a : info.otherAngles)
                    EXPECT_TRUE((a < 180 && a != 90) || a == 255);
            }
        }
    }
}
