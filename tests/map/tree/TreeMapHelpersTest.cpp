/*
 * Tests for the low-level reading helpers of TreeMap and for the object maker and distance
 * comparator that work beside it. Most tests build a scene, let mapwriter::buildTreeMap turn it
 * into file bytes and a TreeMapLayout of offsets, patch a few bytes at those offsets, then open
 * the result and compare what the helpers return with values worked out by hand or from the scene.
 * Patches go in after the build and before the open, since the build fixes the offsets and the map
 * is opened from the patched bytes. Several tests open the same bytes twice, once from memory and
 * once through the record reader, and expect equal answers.
 */
#include "TreeMapFile.h"
#include "../ObjectMapFixture.h"
#include "../TreeMapSectionsFixture.h"
#include "TreeSceneFixture.h"

#include "map/MapFormatException.h"
#include "map/MapFormatRegistry.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/NearestObjectCursor.h"
#include "map/tree/TreeMap.h"
#include "os/io/BitReader.h"
#include "os/io/IOExceptions.h"
#include "os/io/MemoryInputStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

using mapwriter::TreeMapLayout;
using mapwriter::TreeMapPoint;
using mapwriter::TreeMapScene;

namespace treehelperstest {

// The returned pointer owns the map, so it has to outlive every TreeMap pointer taken from it with
// treeOf.
std::unique_ptr<Map> openHelperBytes(const std::vector<uint8_t>& bytes)
{
    return std::unique_ptr<Map>(MapFormatRegistry::openMap(new maptest::SectionSource(bytes),
        MapLocation(u"\\Maps\\tree.qm2", 0, nullptr), maptest::drawingSections, 0xFFFF));
}

TreeMapScene helperScene(uint32_t finest)
{
    TreeMapScene s = maptest::namedTreeScene(finest);
    // The remainders fold the strides back into a 400 by 300 area, so the points scatter instead
    // of lying on one line: i = 11 gives x = 407 % 400 = 7, and i = 4 gives y = 364 % 300 = 64.
    for (int32_t i = 0; i < 12; ++i)
        s.objects.push_back({(i * 37) % 400, (i * 91) % 300, 0x100, -1});
    return s;
}

// helperScene with a name reference on every other object, 0 and 1 in turn.
TreeMapScene namedHelperScene(uint32_t finest)
{
    TreeMapScene s = helperScene(finest);
    // Ids 0, 2, 4, 6 get references 0, 1, 0, 1; odd ids keep what helperScene gave them, so both
    // kinds of record occur side by side.
    for (uint32_t id = 0; id < s.objects.size(); id += 2)
        s.objects[id].nameRef = int32_t(id / 2 % 2);
    return s;
}

// Opens the bytes over a source that does not hold them in memory: records are read
// through the record reader.
std::unique_ptr<Map> openHiddenBytes(const std::vector<uint8_t>& bytes)
{
    return std::unique_ptr<Map>(MapFormatRegistry::openMap(new maptest::SectionSource(bytes, true),
        MapLocation(u"\\Maps\\tree.qm2", 0, nullptr), maptest::drawingSections, 0xFFFF));
}

// Overwrites four bytes in place, lowest byte first, so the size and the offsets in a
// TreeMapLayout stay valid. The index is not checked: at + 3 must lie inside the vector.
void putU32(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

// Gives null when the map is null or of another format, which is why callers assert on the result
// before using it. The pointer is borrowed from the unique_ptr.
TreeMap* treeOf(const std::unique_ptr<Map>& map)
{
    return dynamic_cast<TreeMap*>(map.get());
}

TEST(TreeMapHelpersTest, TheLevelTableTakesEntryZeroFromHeaderBytes20And21)
{
    TreeMapScene scene = helperScene(24);
    // The level count has to be set before the build, because the writer puts it into the bytes.
    scene.levelCount = 3;
    TreeMapLayout layout;
    std::vector<uint8_t> bytes = mapwriter::buildTreeMap(scene, &layout);
    // Two different values, neither of them 0, so that swapped bytes or an entry left unfilled
    // would both show up below.
    bytes[layout.treeBlock + 20] = 5;
    bytes[layout.treeBlock + 21] = 9;
    const std::unique_ptr<Map> map = openHelperBytes(bytes);
    TreeMap* tree = treeOf(map);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->gridLevelCount(), 3u);
    EXPECT_EQ(tree->levelShift(0), 5u);
    EXPECT_EQ(tree->levelThreshold(0), 9u);
    // The two header bytes feed entry 0 alone; the other entries of this file are expected to read
    // as 0, so a 5 or 9 here would mean that the header had spilled into them.
    for (uint32_t level = 1; level < 3; ++level) {
        EXPECT_EQ(tree->levelShift(level), 0u) << level;
        EXPECT_EQ(tree->levelThreshold(level), 0u) << level;
    }
}

TEST(TreeMapHelpersTest, LevelCountsOfZeroOpenAndCountsPastTheFileAreRefused)
{
    TreeMapScene scene = helperScene(24);
    TreeMapLayout layout;
    const std::vector<uint8_t> good = mapwriter::buildTreeMap(scene, &layout);
    {
        // No entry to hold the thresholds, but the tree header is still read.
        std::vector<uint8_t> none = good;
        // Offset 220 holds the level count, as the gridLevelCount check below confirms.
        putU32(none, 220, 0);
        const std::unique_ptr<Map> map = openHelperBytes(none);
        TreeMap* tree = treeOf(map);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->gridLevelCount(), 0u);
        // The temporary map on the right lives until the end of the full expression, so its bounds
        // are still valid while they are compared.
        EXPECT_EQ(tree->treeBounds(), treeOf(openHelperBytes(good))->treeBounds());
    }
    // Three ways to be too large, at ten bytes an entry. 429496730 * 10 is 4294967300, which in 32
    // bits would wrap to 4 and look as if it fitted. The last count is the smallest whose entries
    // exceed the whole file: 1,000 bytes would give 101 entries, or 1,010 bytes.
    for (uint32_t count : {0xFFFFFFFFu, 429496730u, uint32_t(good.size() / 10 + 1)}) {
        std::vector<uint8_t> many = good;
        putU32(many, 220, count);
        EXPECT_THROW(openHelperBytes(many), MapFormatException) << count;
    }
}

TEST(TreeMapHelpersTest, DataExtentsSetTheOffsetWidthAndEntriesReadAsWritten)
{
    TreeMapScene scene = helperScene(24);
    TreeMapLayout layout;
    const std::vector<uint8_t> good = mapwriter::buildTreeMap(scene, &layout);
    struct Case {
        uint32_t extent;
        uint32_t width;
    };
    // The width is the number of bytes needed to hold the extent itself, so the cases sit on both
    // sides of each step: 255 fits one byte, 256 needs two, 65536 three and 1 << 24 four. An
    // extent of 0 needs no entries at all.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{255, 1}, Case{256, 2}, Case{65535, 2}, Case{65536, 3},
                          Case{(1u << 24) - 1, 3}, Case{1u << 24, 4}, Case{0xFFFFFFFFu, 4}}) {
        std::vector<uint8_t> bytes = good;
        // Changing only the extent makes the map read the same table with another entry width; the
        // table's start does not move.
        putU32(bytes, layout.boundsBlock + 16, c.extent);
        // Hand-made entries: byte k of the table is 0x10 + k.
        for (uint32_t k = 0; k < 16; ++k)
            bytes[layout.offsetTable + k] = uint8_t(0x10 + k);
        const std::unique_ptr<Map> map = openHelperBytes(bytes);
        TreeMap* tree = treeOf(map);
        ASSERT_NE(tree, nullptr) << c.extent;
        EXPECT_EQ(tree->offsetWidth(), c.width) << c.extent;
        for (uint32_t id = 0; id < 3; ++id) {
            // Entries are packed without gaps, lowest byte first. For width 2 and id 1 the bytes
            // are 0x12 and 0x13, so the offset is 0x1312. The furthest byte used is 11, for id 2
            // at width 4, inside the 16 written above. With width 0 the loop does not run and the
            // offset is 0.
            uint64_t want = 0;
            for (uint32_t k = 0; k < c.width; ++k)
                want |= uint64_t(0x10 + id * c.width + k) << (8 * k);
            EXPECT_EQ(tree->objectOffset(id), want) << c.extent << " " << id;
        }
        // An entry past the file reads as 0; the 64-bit position does not wrap.
        EXPECT_EQ(tree->objectOffset(0xFFFFFFFFu), 0u) << c.extent;
        // A run's layout gives the records where the entries put them (without entries,
        // every record at the base).
        const TreeMap::RecordLayout runLayout = tree->recordLayout();
        // The last id has offset 0, so its record position is the base itself. The run's layout
        // must agree there too, not only for entries that lie in the table.
        for (uint32_t id : {0u, 1u, 2u, 0xFFFFFFFFu})
            EXPECT_EQ(tree->treeRecordPosition(runLayout, id), tree->objectBase() + tree->objectOffset(id))
                << c.extent << " " << id;
    }
}

TEST(TreeMapHelpersTest, AnEntryCutByTheEndOfTheFileKeepsItsBytes)
{
    TreeMapScene scene = helperScene(24);
    TreeMapLayout layout;
    std::vector<uint8_t> bytes = mapwriter::buildTreeMap(scene, &layout);
    // An extent of 1 << 24 forces four-byte entries, the widest there are, so an entry can be cut
    // in the middle.
    putU32(bytes, layout.boundsBlock + 16, 1u << 24);
    // Padding so that the last 4-byte entry has only two bytes in the file.
    while ((bytes.size() - layout.offsetTable) % 4 != 2)
        bytes.push_back(0xAB);
    // These must be the last two bytes, hence after the padding. They are the low half of the cut
    // entry; its missing high half counts as zero, which gives 0x1234.
    bytes[bytes.size() - 2] = 0x34;
    bytes[bytes.size() - 1] = 0x12;
    const std::unique_ptr<Map> map = openHelperBytes(bytes);
    TreeMap* tree = treeOf(map);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->offsetWidth(), 4u);
    // The division rounds down to the index of the partial entry. With 42 bytes from the table's
    // start, cut is 10: entry 10 would cover bytes 40 to 43, of which only 40 and 41 exist. Entry
    // 11 starts past the end and reads as 0.
    const uint32_t cut = uint32_t((bytes.size() - layout.offsetTable) / 4);
    EXPECT_EQ(tree->objectOffset(cut), 0x1234u);
    EXPECT_EQ(tree->objectOffset(cut + 1), 0u);
    // The entries of a run's layout, up to the cut one and past it, are the same.
    const TreeMap::RecordLayout runLayout = tree->recordLayout();
    // The ids run on far beyond the scene's objects, through whatever bytes follow the table,
    // because both ways of reading an entry must agree on any content.
    for (uint32_t id = 0; id <= cut + 1; ++id)
        EXPECT_EQ(tree->treeRecordPosition(runLayout, id), tree->objectBase() + tree->objectOffset(id)) << id;
}

TEST(TreeMapHelpersTest, PointsDecodeFromTheirBitWidthsAndShiftByTheFinestLevel)
{
    struct Case {
        uint32_t finest;
        uint32_t extentX;
        uint32_t xBits;
    };
    // The last three have both offsets in exactly 32 bits and in more than 32.
    for (const Case& c : {Case{31, 4, 3}, Case{31, 0, 0}, Case{21, 4, 3}, Case{21, 7, 3}, Case{24, 8, 4},
                          Case{31, 1, 1}, Case{31, 1u << 28, 29}, Case{31, 1u << 29, 30}, Case{31, 1u << 31, 32}}) {
        TreeMapScene scene = helperScene(c.finest);
        scene.objects = {{100, 10, 0x100, -1}};
        // The origin is added to the decoded offsets before the shift; the negative y checks that
        // the sum keeps its sign.
        scene.originX = 100;
        scene.originY = -50;
        TreeMapLayout layout;
        std::vector<uint8_t> bytes = mapwriter::buildTreeMap(scene, &layout);
        // The bit width of a coordinate is that of its largest offset: 4 needs 3 bits, 7 still 3,
        // 8 needs 4, and 0 takes none. The y extent stays at 4, so yBits is 3 in each case and the
        // total passes 32 bits through x alone.
        putU32(bytes, layout.boundsBlock + 8, c.extentX);
        putU32(bytes, layout.boundsBlock + 12, 4);
        const std::unique_ptr<Map> map = openHelperBytes(bytes);
        TreeMap* tree = treeOf(map);
        ASSERT_NE(tree, nullptr) << c.finest;
        EXPECT_EQ(tree->xBits(), c.xBits) << c.extentX;
        EXPECT_EQ(tree->yBits(), 3u);
        // dx = 0b101 (five of its bits when it has them), then dy = 0b110, then a marker
        // 0b11 that must be the next field after the point, low bits first.
        const uint32_t dxField = uint32_t(0x5u & ((uint64_t(1) << c.xBits) - 1));
        // With xBits = 3 this is 5 | 6 << 3 | 3 << 6 = 0xF5. In the widest case the marker ends at
        // bit 36, still within the eight bytes copied below.
        const uint64_t fields = dxField | uint64_t(0x6u) << c.xBits | uint64_t(0x3u) << (c.xBits + 3);
        uint8_t packed[12] = {};
        for (uint32_t i = 0; i < 8; ++i)
            packed[i] = uint8_t(fields >> (8 * i));
        os::MemoryInputStream stream(packed, sizeof packed);
        os::BitReader reader(stream, 0, 0);
        gfx::Point p;
        tree->decodePoint(p, reader);
        // Coordinates are scaled up to level 31. For finest 21 the shift is 10, so x = 105 becomes
        // 107520 and y = -44 becomes -45056. Shifting as uint32_t keeps the negative value well
        // defined.
        const uint32_t shift = 31 - c.finest;
        EXPECT_EQ(p, (gfx::Point{int32_t(uint32_t(100 + dxField) << shift), int32_t(uint32_t(-50 + 6) << shift)}))
            << c.finest << " " << c.extentX;
        // Reading the marker next proves that decodePoint consumed exactly xBits + yBits bits, no
        // more and no fewer.
        EXPECT_EQ(reader.read(2), 3u) << c.extentX;
    }
}

TEST(TreeMapHelpersTest, RecordsOfTheFinestLevels31And21DecodeAsWritten)
{
    for (uint32_t finest : {31u, 21u}) {
        TreeMapScene scene = helperScene(finest);
        TreeMapLayout layout;
        const std::unique_ptr<Map> map = openHelperBytes(mapwriter::buildTreeMap(scene, &layout));
        TreeMap* tree = treeOf(map);
        ASSERT_NE(tree, nullptr) << finest;
        for (uint32_t id = 0; id < scene.objects.size(); ++id) {
            int32_t nameRef = 0;
            uint16_t type = 0;
            gfx::Point p;
            tree->readTreeRecord(tree->treeRecordPosition(id), nameRef, type, p);
            const mapwriter::TreePoint want = mapwriter::treeMapPointOf(scene, scene.objects[id]);
            EXPECT_EQ(p, (gfx::Point{want.x, want.y})) << finest << " " << id;
            // Checks x a second time straight from the scene, without the writer's own conversion:
            // at finest 21 an x of 37 must read as 37 * 1024 = 37888.
            EXPECT_EQ(uint32_t(p.x), uint32_t(scene.objects[id].x) << (31 - finest)) << finest << " " << id;
        }
        // One cell for every position.
        for (uint64_t position : {uint64_t(0), uint64_t(layout.records[1]), uint64_t(1) << 40}) {
            uint32_t kind = 9, level = 9;
            gfx::Rect cell;
            uint64_t end = 0;
            // The position does not narrow the answer: even 1 << 40, far past the file, gets the
            // whole tree as its cell. The end is where the record area stops, so it can be smaller
            // than the position asked for.
            EXPECT_TRUE(tree->locateRecord(position, kind, level, cell, end));
            EXPECT_EQ(cell, tree->treeBounds());
            EXPECT_EQ(end, uint64_t(layout.objectBase) + layout.recordsSize);
        }
    }
}

TEST(TreeMapHelpersTest, RecordsReadTheSameWhetherTheFileLiesInMemoryOrNot)
{
    // The last cases widen the offsets to 32 bits: the point fields then run into the next
    // records and, for the last record, past the end of the file (read as zero bits); with
    // both at 32 bits the two offsets no longer fit one eight-byte load. Every other object
    // has a name reference. With types, the point table holds that many more codes, all of
    // one length: up to 1,024 (10 bits) a table lookup decodes them whole, beyond (11 bits
    // and up) they continue past it.
    struct Case {
        uint32_t finest;
        uint32_t extentX;
        uint32_t extentY;
        uint32_t types;
    };
    for (const Case& c : {Case{31, 0, 0, 0}, Case{21, 0, 0, 0}, Case{24, 0, 0, 0}, Case{31, 1u << 31, 0, 0},
             Case{31, 1u << 31, 1u << 31, 0}, Case{24, 1u << 20, 1u << 30, 0}, Case{24, 0, 0, 1000},
             Case{24, 0, 0, 1500}, Case{31, 1u << 31, 1u << 31, 5000}}) {
        TreeMapScene scene = helperScene(c.finest);
        for (uint32_t id = 0; id < scene.objects.size(); id += 2)
            scene.objects[id].nameRef = int32_t(id / 2 % 2);
        // The table and the types that use it must be in the scene before the build, so that the
        // records are written with the longer codes.
        if (c.types != 0) {
            std::vector<uint32_t> symbols;
            for (uint32_t t = 0; t < c.types; ++t)
                symbols.push_back(0x200 + t);
            scene.base.tables.push_back({5, symbols, {}});
            // The stride spreads the types over the table rather than taking neighbours: with
            // 1,000 types, ids 0, 1 and 2 get indexes 3, 0 and 997. The highest type, 0x200 +
            // 4999, still fits 16 bits.
            for (uint32_t id = 0; id < scene.objects.size(); ++id)
                scene.objects[id].type = uint16_t(0x200 + (id * 997 + 3) % c.types);
        }
        TreeMapLayout layout;
        std::vector<uint8_t> bytes = mapwriter::buildTreeMap(scene, &layout);
        // A zero in the case means that the extent the writer stored is kept.
        if (c.extentX != 0)
            putU32(bytes, layout.boundsBlock + 8, c.extentX);
        if (c.extentY != 0)
            putU32(bytes, layout.boundsBlock + 12, c.extentY);
        const std::unique_ptr<Map> inMemory = openHelperBytes(bytes);
        const std::unique_ptr<Map> hidden = openHiddenBytes(bytes);
        TreeMap* a = treeOf(inMemory);
        TreeMap* b = treeOf(hidden);
        ASSERT_NE(a, nullptr) << c.finest;
        ASSERT_NE(b, nullptr) << c.finest;
        for (uint32_t id = 0; id < scene.objects.size(); ++id) {
            int32_t nameA = 0, nameB = 0;
            uint16_t typeA = 0, typeB = 0;
            gfx::Point pointA, pointB;
            a->readTreeRecord(a->treeRecordPosition(id), nameA, typeA, pointA);
            b->readTreeRecord(b->treeRecordPosition(id), nameB, typeB, pointB);
            EXPECT_EQ(nameA, nameB) << c.finest << " " << id;
            EXPECT_EQ(typeA, typeB) << c.finest << " " << id;
            EXPECT_EQ(pointA, pointB) << c.finest << " " << c.extentX << " " << id;
            // Comparing with the scene as well catches a mistake that both ways of reading share.
            // Name and type hold even with widened extents, because the point comes last in the
            // record.
            EXPECT_EQ(nameA, scene.objects[id].nameRef) << c.finest << " " << id;
            EXPECT_EQ(typeA, scene.objects[id].type) << c.types << " " << id;
            // With a patched extent the point takes in bits that were never written as part of it,
            // so only the agreement of the two maps can be checked, not the scene's position.
            if (c.extentX == 0 && c.extentY == 0) {
                const mapwriter::TreePoint want = mapwriter::treeMapPointOf(scene, scene.objects[id]);
                EXPECT_EQ(pointA, (gfx::Point{want.x, want.y})) << c.finest << " " << id;
            }
        }
    }
}

TEST(TreeMapHelpersTest, ARecordPositionAtOrPastTheFileEndOrBeyond32BitsIsRefused)
{
    const TreeMapScene scene = namedHelperScene(24);
    TreeMapLayout layout;
    const std::vector<uint8_t> bytes = mapwriter::buildTreeMap(scene, &layout);
    const std::unique_ptr<Map> inMemory = openHelperBytes(bytes);
    const std::unique_ptr<Map> hidden = openHiddenBytes(bytes);
    for (TreeMap* tree : {treeOf(inMemory), treeOf(hidden)}) {
        ASSERT_NE(tree, nullptr);
        const TreeMap::RecordLayout runLayout = tree->recordLayout();
        // The first byte past the file, the one after it, and two positions beyond 32 bits. The
        // last would land on the first record if its upper half were dropped, so it would read
        // without an error instead of being refused.
        for (const uint64_t position : {uint64_t(bytes.size()), uint64_t(bytes.size()) + 1, uint64_t(1) << 32,
                 (uint64_t(1) << 32) + layout.records[0]}) {
            int32_t nameRef = 0;
            uint16_t type = 0;
            gfx::Point p;
            // Both overloads must refuse, with and without a run's layout, and on both kinds of
            // source.
            EXPECT_THROW(tree->readTreeRecord(position, nameRef, type, p), os::EOFException) << position;
            EXPECT_THROW(tree->readTreeRecord(runLayout, position, nameRef, type, p), os::EOFException) << position;
        }
        // The records themselves, read with the run's layout, are those the map wrote.
        for (uint32_t id = 0; id < scene.objects.size(); ++id) {
            int32_t nameRef = 0;
            uint16_t type = 0;
            gfx::Point p;
            tree->readTreeRecord(runLayout, tree->treeRecordPosition(id), nameRef, type, p);
            const mapwriter::TreePoint want = mapwriter::treeMapPointOf(scene, scene.objects[id]);
            EXPECT_EQ(p, (gfx::Point{want.x, want.y})) << id;
            EXPECT_EQ(type, scene.objects[id].type) << id;
            EXPECT_EQ(nameRef, scene.objects[id].nameRef) << id;
        }
    }
}

TEST(TreeMapHelpersTest, ARecordInTheFilesLastBytesReadsAsTheRecordReaderReadsIt)
{
    // A record copied to the end of the file, whole or cut after each of its first eight
    // bytes: the bytes past the end read as zero bits, the same in memory as through the
    // record reader, and the whole record as the map wrote it.
    const TreeMapScene scene = namedHelperScene(24);
    TreeMapLayout layout;
    const std::vector<uint8_t> good = mapwriter::buildTreeMap(scene, &layout);
    // Ids 0 and 2 carry name references 0 and 1, while 1 and 5 keep what helperScene gave them, so
    // records with different leading fields are cut.
    for (uint32_t id : {0u, 1u, 2u, 5u}) {
        for (uint32_t cut = 1; cut <= 8; ++cut) {
            SCOPED_TRACE(testing::Message() << "id " << id << " cut " << cut);
            std::vector<uint8_t> bytes = good;
            // The copy starts at good.size(), the position read below. It is taken from good and
            // not from bytes, since inserting a vector's own range into itself is not allowed.
            bytes.insert(bytes.end(), good.begin() + layout.records[id], good.begin() + layout.records[id] + cut);
            const std::unique_ptr<Map> inMemory = openHelperBytes(bytes);
            const std::unique_ptr<Map> hidden = openHiddenBytes(bytes);
            TreeMap* a = treeOf(inMemory);
            TreeMap* b = treeOf(hidden);
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            int32_t nameA = 0, nameB = 0;
            uint16_t typeA = 0, typeB = 0;
            gfx::Point pointA, pointB;
            a->readTreeRecord(good.size(), nameA, typeA, pointA);
            b->readTreeRecord(good.size(), nameB, typeB, pointB);
            EXPECT_EQ(nameA, nameB);
            EXPECT_EQ(typeA, typeB);
            EXPECT_EQ(pointA, pointB);
            // With the layout of a run as well.
            a->readTreeRecord(a->recordLayout(), good.size(), nameA, typeA, pointA);
            EXPECT_EQ(nameA, nameB);
            EXPECT_EQ(typeA, typeB);
            EXPECT_EQ(pointA, pointB);
            // Only with all eight bytes present is the record complete enough to compare with the
            // scene; shorter copies may decode to other values, and there the two readers just
            // have to agree.
            if (cut == 8) {
                const mapwriter::TreePoint want = mapwriter::treeMapPointOf(scene, scene.objects[id]);
                EXPECT_EQ(nameA, scene.objects[id].nameRef);
                EXPECT_EQ(typeA, scene.objects[id].type);
                EXPECT_EQ(pointA, (gfx::Point{want.x, want.y}));
            }
        }
    }
}

TEST(TreeMapHelpersTest, DistancesCompareByTheirTagsAndTiesAreEqual)
{
    // Both references come from the pool and are given back by hand at the end; the cases reuse
    // the same pair and only rewrite the tags.
    MapObjectRef* pa = MapObjectRefPool::instance().acquire();
    MapObjectRef* pb = MapObjectRefPool::instance().acquire();
    ASSERT_TRUE(pa && pb);
    MapObjectRef& a = *pa;
    MapObjectRef& b = *pb;
    struct Case {
        float da, db;
        int result;
    };
    // Equal means that neither distance is less than the other. So 0 and -0.0 tie, and a NaN ties
    // with anything because both comparisons with it are false. Infinity still sorts after a large
    // finite distance.
    for (const Case& c : {Case{1, 2, -1}, Case{2, 1, 1}, Case{3, 3, 0}, Case{0, -0.0f, 0}, Case{NAN, 1, 0},
                          Case{1, NAN, 0}, Case{INFINITY, 1e30f, 1}}) {
        setTagDistance(a, c.da);
        setTagDistance(b, c.db);
        // The comparator takes pointers to the reference pointers, as when sorting an array of
        // MapObjectRef*, hence &pa and not pa.
        EXPECT_EQ(DistanceComparator().compare(&pa, &pb), c.result) << c.da << " " << c.db;
    }
    pa->release();
    pb->release();
}


TEST(TreeMapHelpersTest, TheObjectMakerMakesEachIdOnceThroughEveryGrowthOfItsSet)
{
    TreeMapScene scene = helperScene(24);
    // The two strides repeat as a pair only after 1,200 steps, so these 500 objects have 500
    // different positions and a reference made for the wrong id among them shows in its position.
    for (int32_t i = 0; i < 500; ++i)
        scene.objects.push_back({(i * 53) % 400, (i * 29) % 300, 0x100, -1});
    const std::unique_ptr<Map> map = openHelperBytes(mapwriter::buildTreeMap(scene));
    TreeMap* tree = treeOf(map);
    ASSERT_NE(tree, nullptr);
    const uint32_t count = uint32_t(scene.objects.size());
    QueryRecord record;
    record.anchor = {5, 7};
    TreeObjectMaker maker(*tree, record);
    // Ids in a scattered order, each asked for again later, the largest among them.
    std::vector<uint32_t> asked;
    // 389 is prime, so stepping by it modulo count reaches each id once in the first count steps
    // unless count is a multiple of 389. The second half repeats the same order. With 512 objects
    // the ids would start 0, 389, 266, 143. The product is formed in 64 bits so that it cannot
    // overflow.
    for (uint32_t k = 0; k < 2 * count; ++k)
        asked.push_back(uint32_t((uint64_t(k) * 389) % count));
    // The largest id again, after both rounds, so this last request has to return null.
    asked.push_back(count - 1);
    std::set<uint32_t> made;
    for (const uint32_t id : asked) {
        MapObjectRef* ref = maker.make(id);
        // True only the first time an id is seen; the maker must return a reference exactly then
        // and null for each repeat.
        const bool fresh = made.insert(id).second;
        ASSERT_EQ(ref != nullptr, fresh) << id;
        if (!ref)
            continue;
        const mapwriter::TreePoint want = mapwriter::treeMapPointOf(scene, scene.objects[id]);
        EXPECT_EQ(ref->position, (gfx::Point{want.x, want.y})) << id;
        // The anchor comes from the query record handed to the maker, not from the object.
        EXPECT_EQ(ref->anchor, record.anchor);
        // The caller gives the reference back at once, so the maker has to remember the id itself:
        // a later request must return null although the reference is no longer held here.
        ref->release();
    }
    // Guards the test itself: the scattered order really did reach all the ids.
    EXPECT_EQ(made.size(), count);
}

}  // namespace treehelperstest
