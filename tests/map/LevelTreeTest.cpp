/*
 * Feeds the tree walker with trees written bit by bit and with trees from built maps, and checks
 * which record positions it reports. Trees run backwards: an entry names its child node or leaf
 * records by a distance back from its own node, so children precede parents. putRootChild writes
 * the entries and walk starts on them directly, while PositionVisitor notes each position and
 * answers where the next record begins. The later tests compare visits with the writer's own
 * layout, or spoil a tag and draw.
 */
#include "ObjectMapFixture.h"

#include "BitSink.h"
#include "map/MapFormatException.h"
#include "map/own/LevelTree.h"
#include "map/own/ObjectRecords.h"
#include "map/own/Qm2MapV19.h"
#include "map/RenderStatistics.h"
#include "os/io/MemoryInputStream.h"

#include <gtest/gtest.h>

namespace maptest {
namespace {

// Records where each visit starts and answers a fixed record length.
class PositionVisitor : public RecordVisitor {
public:
    // The returned position is where the walk looks for the leaf's next record. Without a map no
    // record bytes are read, so hand-made trees can hold zeros there.
    uint32_t visit(uint32_t position, int32_t minX, int32_t minY, uint32_t wx, uint32_t wy) override
    {
        positions.push_back(position);
        origins.emplace_back(minX, minY);
        if (!map)
            return position + length;
        DecodedRecord record;
        decodeRecord(*map, position, familyPoint, RecordFrame{minX, minY, wx, wy, 28, false}, map->pointBuffer(),
            record);
        // Lengths are counted in bits but records start on whole bytes: 17 bits give (17 + 7) / 8
        // = 3 bytes.
        return position + (record.bits + 7) / 8;
    }
    uint32_t length = 3;
    // Decodes point records of this map to find where the next one starts.
    Qm2Map* map = nullptr;
    std::vector<uint32_t> positions;
    std::vector<std::pair<int32_t, int32_t>> origins;
};

// One child entry under a parent of the root rectangle's widths (26 and 25 bits).
void putRootChild(mapwriter::BitSink& sink, const gfx::Rect& child, bool leaf, uint32_t back, uint32_t count)
{
    // All four coordinates are unsigned offsets from the root rectangle's minimum corner, so
    // negative input such as -5 can be stored. Widening to 64 bits first keeps the subtraction
    // from overflowing.
    sink.put(uint64_t(int64_t(child.minX) - treeRootRect.minX), 26);
    sink.put(uint64_t(int64_t(child.minY) - treeRootRect.minY), 25);
    sink.put(uint64_t(int64_t(child.maxX) - treeRootRect.minX), 26);
    sink.put(uint64_t(int64_t(child.maxY) - treeRootRect.minY), 25);
    sink.put(leaf, 1);
    // The unit depends on the leaf flag: leaf records lie this many bytes before the node's start
    // rounded up to a byte, a child node this many bits before its exact start. The count after it
    // belongs to the target, as the leaf's records or the child's entries.
    sink.put(back, 27);
    sink.put(count, 7);
}

constexpr uint32_t rootEntryBits = 26 * 2 + 25 * 2 + 35;

void walk(std::vector<uint8_t>& bytes, uint64_t node, uint32_t count, RecordVisitor& visitor)
{
    os::MemoryInputStream in(bytes.data(), uint32_t(bytes.size()));
    walkTree(in, node, treeRootRect, count, false, 31, nullptr, nullptr, visitor);
}

}

TEST(LevelTreeTest, LeafRecordsLieBackOffsetBytesBeforeTheNode)
{
    // A tree block at 100 whose root node starts at bit (100 + 8) * 8 + 137 = 1001.
    mapwriter::BitSink sink;
    sink.put(0, 800);
    sink.put(treeTag, 32);
    sink.put(137, 32);
    sink.put(0, 137);
    ASSERT_EQ(sink.bitPosition(), 1001u);
    // The node's bit 1001 rounds up to byte 126, and 26 bytes back is 100. With the visitor's 3
    // bytes per record, the two records start at 100 and 103.
    putRootChild(sink, {-5, -6, 100, 200}, true, 26, 2);
    std::vector<uint8_t> bytes = sink.bytes();
    bytes.resize(300, 0);
    os::MemoryInputStream in(bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(treeRootPosition(in, 100), 1001u);
    PositionVisitor visitor;
    walkLevelRoot(in, 100, 31, nullptr, nullptr, visitor);
    EXPECT_EQ(visitor.positions, (std::vector<uint32_t>{126 - 26, 126 - 26 + 3}));
    EXPECT_EQ(visitor.origins[0], std::make_pair(-5, -6));

    gfx::Rect leaf;
    uint64_t end = 0;
    // Byte 100 starts the leaf's first record and the range ends at the node's rounded start, 126,
    // so byte 99 belongs to no leaf.
    ASSERT_TRUE(locateInTree(in, 100, 100, leaf, end));
    EXPECT_EQ(leaf, (gfx::Rect{-5, -6, 100, 200}));
    EXPECT_EQ(end, 126u);
    EXPECT_FALSE(locateInTree(in, 100, 99, leaf, end));
    EXPECT_EQ(treeRootPosition(in, 0), ~uint64_t(0));
}

TEST(LevelTreeTest, DamagedTreesThrow)
{
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>(uint64_t&, uint32_t&)> build;
    };
    const std::vector<Case> cases = {
        {"back offset 0",
            [](uint64_t& node, uint32_t& count) {
                mapwriter::BitSink sink;
                sink.put(0, 400);
                node = sink.bitPosition();
                count = 1;
                putRootChild(sink, {0, 0, 10, 10}, false, 0, 1);
                return sink.bytes();
            }},
        {"child after its node",
            [](uint64_t& node, uint32_t& count) {
                mapwriter::BitSink sink;
                sink.put(0, 40);
                node = sink.bitPosition();
                count = 1;
                // 100 bits back from bit 40 falls before the data, and an unchecked unsigned
                // subtraction would wrap around.
                putRootChild(sink, {0, 0, 10, 10}, false, 100, 1);
                return sink.bytes();
            }},
        {"leaf records before the file",
            [](uint64_t& node, uint32_t& count) {
                mapwriter::BitSink sink;
                sink.put(0, 40);
                node = sink.bitPosition();
                count = 1;
                putRootChild(sink, {0, 0, 10, 10}, true, 9, 1);
                return sink.bytes();
            }},
        {"127 records in a short file",
            [](uint64_t& node, uint32_t& count) {
                mapwriter::BitSink sink;
                sink.put(0, 80);
                node = sink.bitPosition();
                count = 1;
                // The records start at byte 10 - 2 = 8, and 127 of 3 bytes each would reach byte
                // 389, far past the tree's last bit, 217. This visitor reads nothing, so the throw
                // must come from the walk.
                putRootChild(sink, {0, 0, 10, 10}, true, 2, 127);
                return sink.bytes();
            }},
        {"deeper than 64",
            [](uint64_t& node, uint32_t& count) {
                mapwriter::BitSink sink;
                // Node k's one child is node k - 1, one entry back; node 0 is a leaf parent.
                putRootChild(sink, {0, 0, 10, 10}, true, 1, 0);
                // Giving each child the root's own rectangle keeps the coordinate widths at 26 and
                // 25 bits on every level. With node 0 the chain has 70 nodes, entered at the last.
                for (int k = 1; k < 70; ++k)
                    putRootChild(sink, treeRootRect, false, rootEntryBits, 1);
                node = sink.bitPosition() - rootEntryBits;
                count = 1;
                return sink.bytes();
            }},
        {"shared subtrees",
            [](uint64_t& node, uint32_t& count) {
                // Each node has 100 children that are all the node before it.
                mapwriter::BitSink sink;
                putRootChild(sink, {0, 0, 10, 10}, true, 1, 0);
                uint64_t previous = 0;
                // Nodes 1 to 11 have 100 entries each, so following them all means 100^11 ways
                // down, though the chain is only 12 nodes deep. Node 0 has a single entry, hence
                // the count of 1 when k is 1.
                for (int k = 1; k < 12; ++k) {
                    const uint64_t at = sink.bitPosition();
                    for (int c = 0; c < 100; ++c)
                        putRootChild(sink, treeRootRect, false, uint32_t(at - previous), k == 1 ? 1 : 100);
                    previous = at;
                }
                node = previous;
                count = 100;
                return sink.bytes();
            }},
        {"entries past the end",
            [](uint64_t& node, uint32_t& count) {
                mapwriter::BitSink sink;
                sink.put(0, 64);
                node = sink.bitPosition();
                count = 100;
                putRootChild(sink, {0, 0, 10, 10}, true, 1, 1);
                return sink.bytes();
            }},
    };
    for (const Case& c : cases) {
        uint64_t node = 0;
        uint32_t count = 0;
        std::vector<uint8_t> bytes = c.build(node, count);
        PositionVisitor visitor;
        EXPECT_THROW(walk(bytes, node, count, visitor), MapFormatException) << c.name;
    }
}

TEST(LevelTreeTest, FiltersSkipSubtreesOutOfView)
{
    std::vector<mapwriter::SceneObject> objects;
    for (int i = 0; i < 40; ++i)
        objects.push_back(sceneObject(0, 0x100, {{i * 100, i * 50}}, -1));
    mapwriter::OwnMapScene scene = objectScene(19, objects);
    mapwriter::ObjectLayout layout;
    auto map = openBytes(mapwriter::buildOwnMap(scene, &layout), drawingSections);
    auto* v19 = dynamic_cast<Qm2MapV19*>(map.get());
    ASSERT_TRUE(v19);
    const uint32_t root = v19->levels()[1].roots[LevelRecord::points];
    ASSERT_NE(root, 0u);
    // Point i lies at (800 * i, 400 * i) after scaling by 8. The second area runs from point 15 at
    // x = 12000 to point 25 at x = 20000; the third holds no point.
    for (const gfx::Rect& area : {gfx::Rect{0, 0, 800 * 8, 400 * 8}, gfx::Rect{1500 * 8, 0, 2500 * 8, 100000},
             gfx::Rect{-100, -100, -1, -1}}) {
        PositionVisitor visitor;
        visitor.map = v19;
        RenderStatistics::blocks = 0;
        walkLevelRoot(*map->stream(), root, 28, nullptr, &area, visitor);
        // Every point in the area is visited; whole leaves outside it are not.
        std::vector<uint32_t> inside;
        for (int i = 0; i < 40; ++i)
            if (gfx::Rect::contains(area, {i * 800, i * 400}))
                inside.push_back(layout.positions[1][size_t(i)]);
        for (uint32_t p : inside)
            EXPECT_NE(std::find(visitor.positions.begin(), visitor.positions.end(), p), visitor.positions.end());
        EXPECT_LE(visitor.positions.size(), inside.size() + 4);
        const size_t leaves = size_t(RenderStatistics::blocks.load());
        // Together these bounds ask for one to two records per counted leaf on average, and both
        // hold as zeros when nothing is visited.
        EXPECT_LE(leaves, visitor.positions.size());
        EXPECT_GE(leaves * 2, visitor.positions.size());
    }
    // Without filters every record once.
    PositionVisitor all;
    all.map = v19;
    walkLevelRoot(*map->stream(), root, 28, nullptr, nullptr, all);
    // The tree's order may differ from the writer's, so both lists are sorted; equality then rules
    // out missed and repeated records alike.
    std::vector<uint32_t> sorted = all.positions;
    std::sort(sorted.begin(), sorted.end());
    std::vector<uint32_t> expected = layout.positions[1];
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
}

TEST(LevelTreeTest, TreeWithoutItsTagStopsTheDrawing)
{
    mapwriter::ObjectLayout layout;
    std::vector<uint8_t> bytes = mapwriter::buildOwnMap(objectScene(19, townObjects()), &layout);
    const uint32_t root = layout.roots[1][LevelRecord::lines];
    // Inverting a whole byte makes the tag differ whatever its value. Opening still succeeds, and
    // the damage shows only when a pass needs this tree.
    bytes[root] ^= 0xFF;
    auto map = openBytes(bytes, drawingSections);
    ASSERT_TRUE(map);
    RecordingPainter painter;
    styleTownLines(painter);
    painter.setPass(1, 0);
    EXPECT_THROW(map->drawPass(painter, nullptr, 0), MapFormatException);
    painter.setPass(0, 0);
    EXPECT_NO_THROW(map->drawPass(painter, nullptr, 0));
}

}
