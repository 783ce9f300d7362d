/*
 * Tests of the steps that join the road graphs of several maps into one atlas. Border nodes are
 * gathered from maps, matched by position into rings, written as a bit-packed link table and read
 * back through AtlasLinkTable. A ring is a circular chain of list indexes held in the nodes
 * themselves, so the list that matchBorderNodes changed is the one the writer must be given. The
 * remaining tests cover copying a map's road graph section and filling the hash map that leads
 * from border numbers to graph node ids. Small fake maps, sources and record readers stand in for
 * real map data.
 */
#include "BitSink.h"
#include "FakeMap.h"
#include "IndexFixtureWriter.h"
#include "RoadGraphSectionWriter.h"
#include "map/MapFormatException.h"
#include "map/atlas/AtlasLinkTable.h"
#include "map/atlas/MapObjectId.h"
#include "map/atlas/indexer/BorderNode.h"
#include "map/atlas/indexer/CreateAtlasException.h"
#include "map/atlas/indexer/RoadGraphCopy.h"
#include "map/atlas/indexer/RoadLinkTableWriter.h"
#include "os/core/HashMap.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/StreamSource.h"
#include "os/sys/Progress.h"
#include "support/NeutralMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace link_build_test {

// Streams over bytes it shares.
class LinkBuildBytesSource : public os::StreamSource {
public:
    explicit LinkBuildBytesSource(std::vector<uint8_t> bytes)
        : m_bytes(std::make_shared<std::vector<uint8_t>>(std::move(bytes)))
    {
    }
    // Position and length are ignored: every stream covers the whole buffer from byte 0.
    os::InputStream* openStream(uint64_t, uint32_t) override
    {
        return new os::MemoryInputStream(m_bytes->data(), uint32_t(m_bytes->size()));
    }
    // A clone gets a buffer of its own, copied from this one, so it does not depend on how long
    // the original lives.
    os::StreamSource* clone() const override { return new LinkBuildBytesSource(*m_bytes); }
    uint64_t size() override { return m_bytes->size(); }

private:
    std::shared_ptr<std::vector<uint8_t>> m_bytes;
};

// Builds a node whose id packs the map index and the local id. The ring member is not set here, so
// it keeps the value BorderNode gives it.
BorderNode borderNode(uint32_t map, uint32_t local, uint8_t mode, int32_t x, int32_t y, uint8_t precision = 20,
    uint8_t hasLinks = 0)
{
    BorderNode n;
    n.id = MapObjectId::make(map, local);
    n.graphMode = mode;
    n.hasLinks = hasLinks;
    n.precision = precision;
    n.x = x;
    n.y = y;
    return n;
}

// The table written after lead filler bytes (positions are file positions), and its trailer.
struct WrittenTable {
    // Includes the filler, so that offsets stored in the table index this vector directly.
    std::vector<uint8_t> bytes;
    // Position of the trailer counted from the start of bytes; AtlasLinkTable::init needs it to
    // find the table.
    uint32_t trailer = 0;
};

// Writes the table of a list that has already been matched. With a lead above zero, offsets
// counted from the table's start would differ from positions in the file, so a mix-up of the two
// shows in the tests.
WrittenTable writeTable(const BorderNodeList& list, uint32_t lead = 0)
{
    os::ByteBufferOutputStream out(256);
    for (uint32_t i = 0; i < lead; ++i)
        out.writeByte(0xEE);
    WrittenTable t;
    t.trailer = writeRoadLinkTable(out, list);
    os::Vector<uint8_t> taken;
    out.takeBytes(taken);
    t.bytes.assign(taken.begin(), taken.end());
    return t;
}

// The members of every ring, by list index.
std::vector<std::set<uint32_t>> ringsOf(const BorderNodeList& list)
{
    // Follows each ring from its lowest index, since the scan goes upwards and marks members as
    // seen. The rings therefore come out ordered by their first node in the list, which is the
    // order the round trip test expects of link node numbers. For example, ring values 0 to 3 and
    // 3 to 0 give the single set {0, 3}.
    std::vector<std::set<uint32_t>> rings;
    std::vector<bool> seen(list.size(), false);
    for (uint32_t a = 0; a < list.size(); ++a) {
        if (seen[a] || list[a].ring == BorderNode::noRing)
            continue;
        std::set<uint32_t> ring;
        uint32_t m = a;
        do {
            ring.insert(m);
            seen[m] = true;
            m = list[m].ring;
        } while (m != a && ring.size() <= list.size());
        rings.push_back(ring);
    }
    return rings;
}

// Keeps the local ids in the order they are visited, so the tests can check the order of a walk as
// well as its members.
class CollectLocalIds : public LinkMemberVisitor {
public:
    bool visitMember(uint32_t local) override
    {
        seen.push_back(local);
        return true;
    }
    std::vector<uint32_t> seen;
};

// At precision 31 the stored box is the point itself and the search reaches one unit further, so x
// 10 meets 11 but not 12. At precision 0 the two reaches add up to 2^30 + 2^31 = 3221225472, which
// covers the 3000000000 units between the last pair.
TEST(RoadLinkTableBuildTest, MatchingJoinsNodesWithinTheirBoxesOfOtherMapsOrGraphs)
{
    // Precision 20: stored boxes reach 2^10 around a node, searches 2^11, so nodes up to
    // 3 * 2^10 apart meet.
    struct Case {
        const char* name;
        BorderNode a, b;
        bool joined;
    } cases[] = {
        {"other map, 2^10 apart", borderNode(0, 1, 0, 5000, 7000), borderNode(3, 2, 0, 5000 + 1024, 7000), true},
        {"other map, at the reach", borderNode(0, 1, 0, 5000, 7000), borderNode(1, 2, 0, 5000 + 3072, 7000), true},
        {"other map, past the reach", borderNode(0, 1, 0, 5000, 7000), borderNode(1, 2, 0, 5000 + 3073, 7000), false},
        {"same map and graph", borderNode(2, 1, 1, 5000, 7000), borderNode(2, 2, 1, 5000, 7000), false},
        {"same map, other graph", borderNode(2, 1, 0, 5000, 7000), borderNode(2, 1, 1, 5000, 7000), true},
        // Precision 31: only the node's own point; precision 0 reaches past the 32-bit range (the boxes are cut at its ends).
        {"full precision, one apart", borderNode(0, 1, 0, 10, 10, 31), borderNode(1, 1, 0, 11, 10, 31), true},
        {"full precision, two apart", borderNode(0, 1, 0, 10, 10, 31), borderNode(1, 1, 0, 12, 10, 31), false},
        {"no precision, world apart", borderNode(0, 1, 0, -1000000000, 0, 0), borderNode(1, 1, 0, 2000000000, 0, 0), true},
    };
    for (const Case& c : cases) {
        BorderNodeList list{c.a, c.b};
        // The result counts joined nodes, not rings: one pair gives 2. In a ring of two, each node
        // holds the index of the other.
        const uint32_t counted = matchBorderNodes(list, 2, nullptr);
        EXPECT_EQ(counted, c.joined ? 2u : 0u) << c.name;
        EXPECT_EQ(list[0].ring, c.joined ? 1u : BorderNode::noRing) << c.name;
        EXPECT_EQ(list[1].ring, c.joined ? 0u : BorderNode::noRing) << c.name;
    }
}

TEST(RoadLinkTableBuildTest, ALinkNodeOfMapsZeroAndThreeHasTheSmallestWidths)
{
    // The map 3 node is deliberately listed before the map 0 node, which separates two orders:
    // member rows follow the map index, while the link node takes its coordinates from the first
    // node in the list, x 6024. The third node is too far away to join.
    BorderNodeList list{borderNode(3, 7, 1, 6024, 2000), borderNode(0, 5, 0, 5000, 2000, 20, 1),
        borderNode(1, 9, 0, 900000, 2000)};
    ASSERT_EQ(matchBorderNodes(list, uint32_t(list.size()), nullptr), 2u);
    const uint32_t lead = 12;
    const WrittenTable t = writeTable(list, lead);

    // The same table from the format's description, field by field.
    const uint32_t idA = MapObjectId::make(0, 5), idB = MapObjectId::make(3, 7);
    // The expected bytes are packed by the test's own BitSink, so an error that writer and reader
    // have in common would still be noticed.
    mapwriter::BitSink expected;
    for (uint32_t i = 0; i < lead; ++i)
        expected.put(0xEE, 8);
    const uint32_t members = uint32_t(expected.bytePosition());
    // A member row is the id, the graph in one bit and hasLinks in one bit.
    expected.put(idA, 32), expected.put(0, 1), expected.put(1, 1);  // map 0 first
    expected.put(idB, 32), expected.put(1, 1), expected.put(0, 1);
    expected.align();
    const uint32_t nodes = uint32_t(expected.bytePosition());
    // First member row 0 and member count 2, then the point.
    expected.put(0, 2), expected.put(2, 2), expected.put(6024, 32), expected.put(2000, 32);  // head: the list's first
    expected.align();
    const uint32_t pairs = uint32_t(expected.bytePosition());
    // A pair leads from a node's id to its link node, number 0 for both, followed by the hasLinks
    // bit.
    expected.put(idA, 32), expected.put(0, 1), expected.put(1, 1);
    expected.put(idB, 32), expected.put(0, 1), expected.put(0, 1);
    expected.align();
    const uint32_t runs = uint32_t(expected.bytePosition());
    expected.put(0, 1), expected.put(0, 2), expected.put(1, 1);  // map 0: graph 0, pair 0, one pair
    expected.put(1, 1), expected.put(1, 2), expected.put(1, 1);  // map 3: graph 1, pair 1
    expected.align();
    const uint32_t mapTable = uint32_t(expected.bytePosition());
    // Maps 1 and 2 have no runs.
    const uint32_t mapRows[4][2] = {{0, 1}, {1, 0}, {1, 0}, {1, 1}};
    for (const auto& row : mapRows)
        expected.put(row[0], 2), expected.put(row[1], 1);
    expected.align();
    const uint32_t trailer = uint32_t(expected.bytePosition());
    // The offset of the map table comes before that of the runs, although the runs are written
    // first. The last two words are the counts of link nodes and of maps; 4 is the highest map
    // index plus one.
    for (uint32_t word : {members, nodes, pairs, mapTable, runs, 1u, 4u})
        expected.put(word, 32);
    for (uint32_t width : {2u, 2u, 2u, 1u, 1u, 2u, 1u})
        expected.put(width, 5);
    EXPECT_EQ(t.trailer, trailer);
    EXPECT_EQ(t.bytes, expected.bytes());

    LinkBuildBytesSource source(t.bytes);
    AtlasLinkTable table;
    ASSERT_TRUE(table.init(&source, t.trailer));
    EXPECT_EQ(table.elementCount(), 1u);
    EXPECT_EQ(table.mapCount(), 4u);
    EXPECT_EQ(table.atlasElementOf(idA, 0), 0u);
    // The second argument is a run within the map, not a graph. Map 3 has only graph 1, which is
    // therefore its run 0. findLink below takes the graph itself, so there 1 finds the node and 0
    // does not.
    EXPECT_EQ(table.atlasElementOf(idB, 0), 0u);
    EXPECT_EQ(table.atlasElementOf(MapObjectId::make(1, 9), 0), 0xFFFFFFFFu);
    EXPECT_EQ(table.findLink(0, 3, 1), idB);
    EXPECT_EQ(table.findLink(0, 3, 0), 0xFFFFFFFFu);
    EXPECT_EQ(table.elementValues(0).value0, 6024u);
    CollectLocalIds none, flagged;
    // Map 1 has no runs, so this walk visits nothing. The flagged walk over map 0 finds local id
    // 5, whose node was made with hasLinks 1.
    table.forEachMember(1, 0, false, none);
    table.forEachMember(0, 0, true, flagged);
    EXPECT_TRUE(none.seen.empty());
    EXPECT_EQ(flagged.seen, (std::vector<uint32_t>{5}));
}

TEST(RoadLinkTableBuildTest, TheLinkTableReadsBackWhatTheMatchingJoined)
{
    std::mt19937 random(136);
    BorderNodeList list;
    // 400 places 100 units apart; each gets up to four nodes of distinct (map, graph) pairs.
    for (int32_t place = 0; place < 400; ++place) {
        // Owners are distinct within a place because nodes of the same map and graph do not match
        // each other, and because findLink can then have only one answer for a map and graph.
        std::vector<std::pair<uint32_t, uint8_t>> owners;
        for (uint32_t map = 0; map < 7; ++map)
            for (uint8_t mode = 0; mode < 2; ++mode)
                owners.push_back({map, mode});
        std::shuffle(owners.begin(), owners.end(), random);
        const uint32_t count = 1 + random() % 4;
        // At precision 31 a node meets others at most one unit away, so places 100 units apart
        // never mix. Local ids stay unique, as i is below 4 and each place has a block of 8.
        for (uint32_t i = 0; i < count; ++i)
            list.push_back(borderNode(owners[i].first, uint32_t(place * 8 + i), owners[i].second, place % 20 * 100,
                place / 20 * 100, 31, uint8_t(random() % 2)));
    }
    // Spreads the members of a ring over the list, so nothing can depend on them being neighbours.
    std::shuffle(list.begin(), list.end(), random);
    const uint32_t counted = matchBorderNodes(list, uint32_t(list.size()), nullptr);
    const std::vector<std::set<uint32_t>> rings = ringsOf(list);
    uint32_t inRings = 0;
    for (const auto& ring : rings)
        inRings += uint32_t(ring.size());
    EXPECT_EQ(counted, inRings);
    // Keeps the test from passing on almost no data. About three quarters of the 400 places get
    // two or more nodes.
    ASSERT_GT(rings.size(), 100u);

    // Three filler bytes make the table start at an odd position.
    const WrittenTable t = writeTable(list, 3);
    LinkBuildBytesSource source(t.bytes);
    AtlasLinkTable table;
    ASSERT_TRUE(table.init(&source, t.trailer));
    ASSERT_EQ(table.elementCount(), rings.size());

    // Which run of its map each (map, graph) lands in: graph 0's first.
    std::map<uint32_t, std::set<uint8_t>> modesOfMap;
    for (const auto& ring : rings)
        for (uint32_t m : ring)
            modesOfMap[MapObjectId::mapIndexOf(list[m].id)].insert(list[m].graphMode);
    // A map has runs only for graphs with joined nodes. Graph 1 is run 1 if the map also has
    // joined nodes of graph 0, and run 0 otherwise.
    auto runOf = [&](uint32_t map, uint8_t mode) {
        return mode == 1 && modesOfMap[map].count(0) ? 1u : 0u;
    };
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> runMembers;
    for (uint32_t k = 0; k < rings.size(); ++k) {
        // Link nodes are numbered by their rings' first nodes in list order, as ringsOf finds them.
        const BorderNode& head = list[*rings[k].begin()];
        EXPECT_EQ(table.elementValues(k).value0, uint32_t(head.x));
        EXPECT_EQ(table.elementValues(k).value1, uint32_t(head.y));
        std::vector<std::pair<uint32_t, uint32_t>> expectedRows;
        for (uint32_t m : rings[k]) {
            const BorderNode& n = list[m];
            const uint32_t map = MapObjectId::mapIndexOf(n.id);
            EXPECT_EQ(table.atlasElementOf(n.id, runOf(map, n.graphMode)), k);
            EXPECT_EQ(table.findLink(k, map, n.graphMode), n.id);
            expectedRows.push_back({map * 2 + n.graphMode, n.id});
            runMembers[{map, runOf(map, n.graphMode)}].push_back(n.id & MapObjectId::localMask);
        }
        // Only the expected rows are sorted. The rows read below keep the table's order, so the
        // comparison also checks that members are stored by map and then graph: map 3 graph 0 has
        // key 6 and comes before map 3 graph 1 with key 7.
        std::sort(expectedRows.begin(), expectedRows.end());
        std::vector<std::pair<uint32_t, uint32_t>> rows;
        for (LinkRowIterator it = table.elementLinks(k); const LinkRow* row = it.current(); it.advance()) {
            rows.push_back({MapObjectId::mapIndexOf(row->component) * 2 + row->key, row->component});
            const auto* n = std::find_if(list.data(), list.data() + list.size(),
                [&](const BorderNode& b) { return b.id == row->component; });
            EXPECT_EQ(row->flag, n->hasLinks);
        }
        EXPECT_EQ(rows, expectedRows) << "link node " << k;
    }
    for (auto& [key, locals] : runMembers) {
        // A run has to be walked in ascending order of local ids, whatever order the rings were
        // met in.
        std::sort(locals.begin(), locals.end());
        CollectLocalIds walked;
        table.forEachMember(key.first, key.second, false, walked);
        EXPECT_EQ(walked.seen, locals) << "map " << key.first << " run " << key.second;
    }
    for (const BorderNode& n : list) {
        if (n.ring == BorderNode::noRing) {
            EXPECT_EQ(table.atlasElementOf(n.id, 0), 0xFFFFFFFFu);
        }
    }
}

TEST(RoadLinkTableBuildTest, AJunctionKeeps255MembersAndReportsTheRest)
{
    // The 299 nodes of map 1 cannot match each other, but each matches the single node of map 0,
    // which pulls them into one ring. Of the 300 nodes 255 are kept, and the other 45 are reported
    // through left.
    BorderNodeList list{borderNode(0, 1, 0, 100, 100)};
    for (uint32_t i = 0; i < 299; ++i)
        list.push_back(borderNode(1, 10 + i, 0, 100, 100));
    uint32_t left = 0;
    EXPECT_EQ(matchBorderNodes(list, uint32_t(list.size()), nullptr, &left), 255u);
    EXPECT_EQ(left, 45u);
    const std::vector<std::set<uint32_t>> rings = ringsOf(list);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0].size(), 255u);

    const WrittenTable t = writeTable(list);
    LinkBuildBytesSource source(t.bytes);
    AtlasLinkTable table;
    ASSERT_TRUE(table.init(&source, t.trailer));
    uint32_t rows = 0;
    for (LinkRowIterator it = table.elementLinks(0); it.current(); it.advance())
        ++rows;
    EXPECT_EQ(rows, 255u);
}

TEST(RoadLinkTableBuildTest, MoreLinkNodesThanTheirNumbersHoldEndTheBuild)
{
    // Three pairs 100 units apart at precision 31 give three separate link nodes.
    BorderNodeList list;
    for (int32_t i = 0; i < 3; ++i) {
        list.push_back(borderNode(0, uint32_t(i), 0, i * 100, 0, 31));
        list.push_back(borderNode(1, uint32_t(i), 0, i * 100, 0, 31));
    }
    ASSERT_EQ(matchBorderNodes(list, uint32_t(list.size()), nullptr), 6u);
    os::ByteBufferOutputStream out(64);
    // The third argument is the largest number of link nodes allowed, and it is inclusive: 3 fit
    // into 3, while a limit of 2 must throw.
    EXPECT_NO_THROW(writeRoadLinkTable(out, list, 3));
    try {
        writeRoadLinkTable(out, list, 2);
        FAIL() << "no exception";
    } catch (const CreateAtlasException& e) {
        EXPECT_EQ(e.code(), CreateAtlasException::linkNodeOverflow);
    }
}

TEST(RoadLinkTableBuildTest, ACancelledMatchingJoinsNothing)
{
    uint8_t cancel = 1;
    // Progress is given the address of cancel, so changing the variable later takes effect on the
    // same object.
    os::Progress progress(os::String(), os::String(), 0, 1, &cancel);
    BorderNodeList list{borderNode(0, 1, 0, 5, 5), borderNode(1, 1, 0, 5, 5)};
    EXPECT_EQ(matchBorderNodes(list, 2, &progress), 0u);
    EXPECT_EQ(list[0].ring, BorderNode::noRing);
    cancel = 0;
    // The same list can be matched again after a cancelled run, since that run left no half-built
    // rings.
    EXPECT_EQ(matchBorderNodes(list, 2, &progress), 2u);
}

TEST(RoadLinkTableBuildTest, BorderNodesOfAMapComeWithTheirLinksPrecisionAndPoint)
{
    const uint32_t stamp = 0x26136;
    FakeMapContent content;
    // The index is the graph. Each entry holds the local id, the point and a number of links,
    // which collecting reduces to a flag: 2 and 1 become hasLinks 1, and 0 stays 0.
    content.borderNodes[0] = {{4, {100, 200}, 2}, {9, {300, 400}, 0}};
    content.borderNodes[1] = {{5, {500, 600}, 1}};
    FakeMap::setContent(stamp, content);
    mapwriter::FakeMapScene scene;
    // The stamp ties the map built from this scene to the content registered above.
    scene.dataStamp = stamp;
    scene.maxX2 = scene.maxY2 = 2000;
    FakeMap map(MapLocation(u"border.fake", 0, new LinkBuildBytesSource(mapwriter::buildFakeMap(scene))));
    ASSERT_TRUE(map.open(0xFFFF));

    BorderNodeList list;
    // Graph 1 is collected first, and its node must stay first in the list: each call appends and
    // returns only the number it added. The 6 is the map index that goes into the ids.
    EXPECT_EQ(collectBorderNodes(map, 1, 6, list), 1u);
    EXPECT_EQ(collectBorderNodes(map, 0, 6, list), 2u);
    // The contents are shared by all FakeMap objects, so they are cleared before the next
    // assertion can leave the test.
    FakeMap::clearContents();
    ASSERT_EQ(list.size(), 3u);
    struct Row {
        uint32_t id;
        uint8_t mode, hasLinks;
        int32_t x, y;
    } rows[] = {{MapObjectId::make(6, 5), 1, 1, 500, 600}, {MapObjectId::make(6, 4), 0, 1, 100, 200},
        {MapObjectId::make(6, 9), 0, 0, 300, 400}};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].id, rows[i].id);
        EXPECT_EQ(list[i].graphMode, rows[i].mode);
        EXPECT_EQ(list[i].hasLinks, rows[i].hasLinks);
        EXPECT_EQ(list[i].precision, map.roadCoordinateBits());
        EXPECT_EQ(list[i].x, rows[i].x);
        EXPECT_EQ(list[i].y, rows[i].y);
        EXPECT_EQ(list[i].ring, BorderNode::noRing);
    }

    // A map that cannot select the graph gives none.
    class NoSecondGraph : public NeutralMap {
    public:
        NoSecondGraph()
            : NeutralMap(MapLocation())
        {
        }
        bool useSecondaryGraph(bool secondary) override { return !secondary; }
    } single;
    EXPECT_EQ(collectBorderNodes(single, 1, 0, list), 0u);
}

// A map whose road graph is bytes, and the records a reader of them would give.
class GraphCopyMap : public NeutralMap {
public:
    GraphCopyMap()
        : NeutralMap(MapLocation())
    {
        // Four bytes are enough for the copy tests, where a fake reader supplies the records.
        // Other tests replace the section.
        for (char c : {'Q', 'T', 'T', 'R'})
            section.push_back(uint8_t(c));
    }
    bool writeRoadGraph(os::OutputStream& writer, uint32_t mapIndex, os::HashMap<uint32_t, uint32_t>&) override
    {
        // Recorded before the failure check, so it is set even when the write fails.
        writtenFor = mapIndex;
        if (failWrite)
            return false;
        writer.write(section.data(), uint32_t(section.size()));
        return true;
    }
    os::InputStream* roadGraphSource() override
    {
        // A null stream tells the caller that there is no section to read records from.
        return withSource ? new os::MemoryInputStream(section.data(), uint32_t(section.size())) : nullptr;
    }
    std::vector<uint8_t> section;
    bool failWrite = false;
    bool withSource = true;
    uint32_t writtenFor = 0xFFFFFFFF;
};

// Records at ids 40, 47, 60 (the last node record): value = border number.
class ListedRecords : public BorderRecordReader {
public:
    uint32_t firstBorderNodeId() const override { return 40; }
    uint32_t lastNodeId() const override { return 60; }
    // Returns the id of the next record, which forms the chain 40, 47, 60, 75. The last node id is
    // inclusive: a walk must still read 60 to get border number 2, and must stop before 75.
    uint32_t readNode(uint32_t id, uint32_t& nodeId, uint32_t& value) override
    {
        nodeId = id;
        value = id == 40 ? 0 : id == 47 ? 1 : 2;
        return id == 40 ? 47 : id == 47 ? 60 : 75;
    }
};

TEST(RoadLinkTableBuildTest, AddingARoadGraphCopiesItAndMapsBorderNodesToGraphNodes)
{
    // Replaces the reader of real sections. It checks that the stream holds just the four copied
    // bytes and then ignores them.
    const BorderRecordReaderFactory open = [](std::unique_ptr<os::InputStream> section) {
        EXPECT_EQ(section->size(), 4u);
        return std::unique_ptr<BorderRecordReader>(new ListedRecords);
    };
    GraphCopyMap map;
    os::ByteBufferOutputStream out(16);
    os::HashMap<uint32_t, uint32_t> nodeMap;
    ASSERT_TRUE(addRoadGraph(map, out, 5, nodeMap, open));
    EXPECT_EQ(map.writtenFor, 5u);
    EXPECT_EQ(out.position(), 4u);
    EXPECT_EQ(nodeMap.count(), 3u);
    const uint32_t expected[3][2] = {{0, 40}, {1, 47}, {2, 60}};
    for (const auto& e : expected) {
        // Keys and values both carry the atlas map index 5. Border number 1, for instance, leads
        // to graph node 47.
        const uint32_t* graphNode = nodeMap.find(MapObjectId::make(5, e[0]));
        ASSERT_NE(graphNode, nullptr);
        EXPECT_EQ(*graphNode, MapObjectId::make(5, e[1]));
    }

    // A map without a section to read still counts as added; it just contributes no border nodes.
    GraphCopyMap noSection;
    noSection.withSource = false;
    os::HashMap<uint32_t, uint32_t> untouched;
    EXPECT_TRUE(addRoadGraph(noSection, out, 1, untouched, open));
    EXPECT_TRUE(untouched.empty());

    // A failed write must return false and leave no entries for a graph that was not copied.
    GraphCopyMap failing;
    failing.failWrite = true;
    EXPECT_FALSE(addRoadGraph(failing, out, 1, untouched, open));
    EXPECT_TRUE(untouched.empty());
}

TEST(RoadLinkTableBuildTest, AddingAWrittenRoadGraphSectionMapsItsBorderRecords)
{
    const mapwriter::RoadGraphScene scene = mapwriter::gridRoadGraph(3, 1000, 2000, 50, 7);
    const mapwriter::RoadGraphSectionWriter graph(scene);
    GraphCopyMap map;
    map.section = graph.bytes();
    os::ByteBufferOutputStream out(16);
    os::HashMap<uint32_t, uint32_t> nodeMap;
    // Without a factory argument addRoadGraph uses its default reader, so this test decodes
    // records from a section with real structure.
    ASSERT_TRUE(addRoadGraph(map, out, 2, nodeMap));
    uint32_t borders = 0;
    for (uint32_t i = 0; i < scene.nodes.size(); ++i) {
        // Border records take the ids from firstBorderNodeId upwards; nodes below it must not
        // appear in the map.
        if (graph.nodeId(i) < graph.firstBorderNodeId())
            continue;
        ++borders;
        const uint32_t* graphNode = nodeMap.find(MapObjectId::make(2, scene.nodes[i].value));
        ASSERT_NE(graphNode, nullptr) << "node " << i;
        EXPECT_EQ(*graphNode, MapObjectId::make(2, graph.nodeId(i)));
    }
    EXPECT_EQ(borders, 3u);
    // Every border node was found above, so equal counts prove that there are no extra entries.
    EXPECT_EQ(nodeMap.count(), borders);

    GraphCopyMap damaged;
    damaged.section = graph.bytes();
    // Half a section cannot be read to its end, and that must surface as a format exception, not
    // as a partly filled result.
    damaged.section.resize(damaged.section.size() / 2);
    os::HashMap<uint32_t, uint32_t> none;
    EXPECT_THROW(addRoadGraph(damaged, out, 2, none), MapFormatException);
}

}
