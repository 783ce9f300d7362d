/*
 * Tests how own maps of version 16 (a grid of cells) and version 19 (a tree) find, read and walk
 * their object records. Each test describes a scene, lets mapwriter turn it into file bytes and
 * opens them as a map. Where a test needs record or cell positions, the writer reports them in an
 * ObjectLayout, which gives the expected answers independently of the reader. The later tests
 * damage such bytes or lower the point limit to see how reading ends, then join road records into
 * a street and query the info source.
 */
#include "ObjectMapFixture.h"

#include "map/FoundObject.h"
#include "map/MapFormatException.h"
#include "map/own/ObjectIterator.h"
#include "map/own/ObjectRecords.h"
#include "map/own/Qm2MapV19.h"
#include "BitSink.h"
#include "os/io/BitReader.h"
#include "os/io/MemoryInputStream.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace maptest {
namespace {

// Family 4, the background polygons, is expected back as kind 2; other families keep their number.
// The mapping matters for version 16, since the version 19 case leaves before kinds are compared.
uint32_t kindOf(const mapwriter::SceneObject& o)
{
    return o.family == 4 ? 2 : o.family;
}

// Converts scene coordinates at precision 28, that of the fine level 1, to map units. Coordinates
// of a level with another precision must not go through here.
gfx::Point at(int32_t x, int32_t y)
{
    return {levelToMapUnits(x, 28), levelToMapUnits(y, 28)};
}

}

TEST(OwnMapCellTest, EveryRecordIsLocatedInItsBlock)
{
    const auto objects = townObjects();
    for (uint32_t version : {16u, 19u}) {
        mapwriter::ObjectLayout layout;
        const mapwriter::OwnMapScene scene = objectScene(version, objects);
        auto map = openBytes(mapwriter::buildOwnMap(scene, &layout), drawingSections);
        Qm2Map* q = own(map);
        ASSERT_TRUE(q);
        for (uint32_t level = 0; level < 2; ++level)
            for (size_t i = 0; i < layout.positions[level].size(); ++i) {
                // The writer's positions run parallel to the scene's objects: entry i of a level
                // is where object i of that level was written.
                const auto& o = scene.objectLevels[level].objects[i];
                uint32_t kind = 9;
                // 9 is neither of the two levels, so a call that reports success without writing
                // the level fails the comparison below.
                uint32_t found = 9;
                gfx::Rect cell;
                uint64_t end = 0;
                const uint32_t position = layout.positions[level][i];
                const bool located = q->locateRecord(position, kind, found, cell, end);
                if (version == 19 && o.family == 4) {
                    // Background polygons are no objects of the tree maps.
                    EXPECT_FALSE(located);
                    continue;
                }
                ASSERT_TRUE(located) << version << " object " << i;
                EXPECT_EQ(kind, kindOf(o)) << version << " object " << i;
                EXPECT_EQ(found, level);
                EXPECT_GT(end, position);
                // Just the first point has to lie in the cell; nothing is asked of an object's
                // later points, which may reach beyond it.
                EXPECT_LE(cell.minX, o.points[0].first);
                EXPECT_GE(cell.maxX, o.points[0].first);
            }
        uint32_t level = 0;
        EXPECT_EQ(q->cellOfRecord(100, level), 0u) << version;
    }
}

TEST(OwnMapCellTest, ReadObjectFillsTheRecord)
{
    const auto objects = townObjects();
    for (uint32_t version : {16u, 19u}) {
        mapwriter::ObjectLayout layout;
        auto map = openBytes(mapwriter::buildOwnMap(objectScene(version, objects), &layout), drawingSections);
        Qm2Map* q = own(map);
        const auto& positions = layout.positions[1];
        FoundObject parallelogram;
        // The second argument selects the kind wanted. 4 accepts this record of kind 3 and also
        // the lake below, which answers to 2 as well; asking for 2 at this same position must
        // fail.
        ASSERT_TRUE(q->readObject(positions[8], 4, parallelogram, {}, 32768, 0xFFFF, 0xFFFF)) << version;
        EXPECT_EQ(parallelogram.kind, 3u);
        EXPECT_EQ(parallelogram.type, 0x60u);
        EXPECT_EQ(parallelogram.pointCount, 4u);
        // Three corners are stored for a parallelogram, so index 3 is the corner added while
        // reading. The points sit in the map's buffer, not in the FoundObject, so they are checked
        // before another record is read.
        EXPECT_EQ(q->pointBuffer()[3], at(0, 3400));
        EXPECT_EQ(parallelogram.labelPoint, at(200, 3200));
        EXPECT_FALSE(q->readObject(positions[8], 2, parallelogram, {}, 32768, 0xFFFF, 0xFFFF));

        FoundObject line;
        ASSERT_TRUE(q->readObject(positions[4], 1, line, at(2100, 2100), 32768, 0xFFFF, 0xFFFF));
        EXPECT_EQ(line.name, u"High Road");
        EXPECT_EQ(line.type, 0x123u);
        // The middle of points 1 and 2; the nearest point on the line itself.
        EXPECT_EQ(line.labelPoint, at(2100, 2150));
        EXPECT_EQ(line.nearestPoint, at(2100, 2100));
        EXPECT_EQ(line.lineFlag, 0u);

        FoundObject point;
        ASSERT_TRUE(q->readObject(positions[1], 0, point, {}, 32768, 0xFFFF, 0xFFFF));
        EXPECT_EQ(point.labelPoint, at(5000, 5000));
        EXPECT_EQ(point.anchorPoint, at(5010, 4990));
        FoundObject bridge;
        ASSERT_TRUE(q->readObject(positions[0], 0, bridge, {}, 32768, 0xFFFF, 0xFFFF));
        EXPECT_EQ(bridge.name, u"Bridge");
        // Here anchor and label point coincide, while the point before has its anchor shifted by
        // (10, -10) from its label point.
        EXPECT_EQ(bridge.anchorPoint, bridge.labelPoint);

        FoundObject lake;
        ASSERT_TRUE(q->readObject(positions[10], 2, lake, at(6300, 6300), 32768, 0xFFFF, 0xFFFF));
        EXPECT_EQ(lake.anchorPoint, at(6400, 6300));
        EXPECT_EQ(lake.nearestPoint, at(6300, 6300));
        EXPECT_EQ(lake.name, u"Lake");
        // Only name and type with request 2.
        FoundObject brief;
        ASSERT_TRUE(q->readObject(positions[10], 4, brief, {}, 32768, 2, 0xFFFF));
        EXPECT_EQ(brief.pointCount, 0u);
        // Positions that hold no record, at the start of the file or far past its end, must give
        // false and not an exception.
        EXPECT_FALSE(q->readObject(0, 4, brief, {}, 32768, 2, 0xFFFF));
        EXPECT_FALSE(q->readObject(10000000, 4, brief, {}, 32768, 2, 0xFFFF));
    }
}

TEST(OwnMapCellTest, IteratorReturnsEveryCellThatMeetsTheRectangle)
{
    // A fixed seed makes the objects and queries the same on each run, so a failing round can be
    // repeated.
    std::mt19937 random(19);
    std::uniform_int_distribution<int32_t> coordinate(-60000, 60000);
    std::vector<mapwriter::SceneObject> objects;
    for (int i = 0; i < 400; ++i) {
        const int32_t x = coordinate(random);
        const int32_t y = coordinate(random);
        objects.push_back(sceneObject(1, 0x30, {{x, y}, {x + 300, y + 200}}, -1));
    }
    mapwriter::OwnMapScene scene = objectScene(16, objects);
    mapwriter::ObjectLayout layout;
    auto map = openBytes(mapwriter::buildOwnMap(scene, &layout), drawingSections);
    Qm2Map* q = own(map);
    ASSERT_GT(layout.cells[1].size(), 40u);
    // Every cell header with its rectangle, read back by hand.
    std::vector<std::pair<uint32_t, gfx::Rect>> cells;
    for (uint32_t at : layout.cells[1]) {
        // The layout gives each cell's file position, which is also what the iterator's position()
        // is compared with further down.
        map->stream()->seek(at, os::seekStart);
        CellHeader header;
        ASSERT_TRUE(header.read(*map->stream()));
        cells.emplace_back(at, header.mapRect(28));
    }
    for (int round = 0; round < 50; ++round) {
        // Times 8 spreads the query corners over -480,000 to 480,000, and the sides run from 0 to
        // 199,999, so empty and partly covered queries can occur too. The largest sum, 679,999,
        // stays well within int32_t.
        const int32_t x = coordinate(random) * 8;
        const int32_t y = coordinate(random) * 8;
        const gfx::Rect query{x, y, x + int32_t(random() % 200000), y + int32_t(random() % 200000)};
        // A multiset keeps repeated positions; a plain set would hide a cell returned twice.
        std::multiset<uint64_t> returned;
        std::unique_ptr<ObjectIterator> it(q->createObjectIterator(1, query));
        for (; !it->atEnd(); it->next())
            returned.insert(it->position());
        for (const auto& [position, rect] : cells) {
            // Touching edges count as meeting. The check goes one way: a meeting cell must come
            // back exactly once, but a returned cell that does not meet the query is no failure.
            if (gfx::Rect::intersectsInclusive(rect, query)) {
                EXPECT_EQ(returned.count(position), 1u) << round;
            }
        }
        for (uint64_t p : returned)
            EXPECT_EQ(returned.count(p), 1u);
    }
}

TEST(OwnMapCellTest, LevelsOfFewerThanTenBucketsHaveOneCoarseCell)
{
    // A map 1,000,000 units wide: 3 x 3 buckets of 2^19 at precision 24, 31 x 31 of 2^15 at 28.
    mapwriter::OwnMapScene scene = objectScene(16, townObjects());
    scene.header.minX2 = scene.header.minY2 = -1000000;
    scene.header.maxX2 = scene.header.maxY2 = 1000000;
    auto map = openBytes(mapwriter::buildOwnMap(scene), drawingSections);
    Qm2Map* q = own(map);
    // Nothing has been drawn yet, so the grid is built explicitly before its levels are read.
    q->buildCellGrid();
    EXPECT_EQ(q->gridLevels()[0].coarseCount, 1u);
    // 1,000,000 / 32,768 is about 30.5, hence 31 buckets a side, enough for several coarse cells,
    // where the 3 a side of level 0 share one.
    EXPECT_GT(q->gridLevels()[1].coarseCount, 1u);
}

TEST(OwnMapCellTest, CellsAndLevelsBeyondTheFileEndQuietly)
{
    const auto objects = townObjects();
    mapwriter::ObjectLayout layout;
    const mapwriter::OwnMapScene scene = objectScene(16, objects);
    const std::vector<uint8_t> good = mapwriter::buildOwnMap(scene, &layout);
    auto reference = openBytes(good, drawingSections);
    // The offset is read from the intact file. It holds for the damaged copies too, because each
    // patch overwrites bytes in place and moves nothing.
    const uint32_t table = own(reference)->header().levelTableOffset;
    struct Patch {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    // Writes the lowest byte first: 0xFFFFFF00 becomes 00 FF FF FF.
    auto putU32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    // The third patch replaces the low 24 bits of a word with 0xFFFFF0 and puts the byte at offset
    // 15, its top byte, back unchanged, so nothing but the lower part is damaged.
    const std::vector<Patch> patches = {
        {"level claims 2^32 - 1 cells", [&](std::vector<uint8_t>& b) { putU32(b, table + 14, 0xFFFFFFFF); }},
        {"level table offset past the end", [&](std::vector<uint8_t>& b) { putU32(b, table + 10, 0xFFFFFF00); }},
        {"cell data past the end",
            [&](std::vector<uint8_t>& b) { putU32(b, layout.cells[1][0] + 12, (b[layout.cells[1][0] + 15] << 24) | 0xFFFFF0); }},
        {"block sizes past the end", [&](std::vector<uint8_t>& b) { b[layout.cells[1][0] + 16] = 0xFF; }},
    };
    for (const Patch& patch : patches) {
        // A fresh copy for each patch, so that one damage cannot hide the effect of the next.
        std::vector<uint8_t> bytes = good;
        patch.apply(bytes);
        auto map = openBytes(bytes, drawingSections);
        // Opening must still succeed: these damages may show when cells are walked, not before.
        ASSERT_TRUE(map) << patch.name;
        RecordingPainter painter;
        styleTownLines(painter);
        try {
            map->draw(painter, nullptr);
        } catch (const MapFormatException&) {
            // A damaged record may be found; nothing else may happen.
        }
        FoundObject found;
        // Outside the try block on purpose of the check: reading any fine-level record directly
        // must not throw, whatever it returns.
        for (uint32_t p : layout.positions[1])
            own(map)->readObject(p, 4, found, {}, 32768, 0xFFFF, 0xFFFF);
    }
}

TEST(OwnMapCellTest, PointCountAboveTheLimitThrows)
{
    // Only parallelograms: the point-count table holds its defaults 10 and 110, so three
    // stored corners are within the limit; a table of symbol 0 alone makes them damaged.
    std::vector<mapwriter::SceneObject> objects = {sceneObject(3, 0x60, {{0, 0}, {10, 0}, {10, 10}}, -1)};
    mapwriter::OwnMapScene scene = objectScene(19, objects);
    for (uint32_t version : {16u, 19u}) {
        scene.header.version = version;
        scene.tables = {{10, {0}, {}}};
        auto map = openBytes(mapwriter::buildOwnMap(scene), drawingSections);
        RecordingPainter painter;
        styleTownLines(painter);
        // drawPass is called directly here, so the pass has to be set by hand; a full draw sets
        // its passes itself.
        painter.setPass(2, 0);
        EXPECT_THROW(map->drawPass(painter, nullptr, 0), MapFormatException) << version;
    }
}

}

namespace maptest {

TEST(OwnMapCellTest, StreetPolylineJoinsItsRoadObjects)
{
    std::vector<mapwriter::SceneObject> objects = {sceneObject(1, 0x30, {{0, 0}, {10, 0}, {20, 5}}, -1),
        sceneObject(1, 0x30, {{20, 5}, {30, 9}}, -1)};
    mapwriter::ObjectLayout layout;
    auto map = openBytes(mapwriter::buildOwnMap(objectScene(19, objects), &layout), drawingSections);
    auto* v19 = dynamic_cast<Qm2MapV19*>(map.get());
    ASSERT_TRUE(v19);
    // Offsets from the object base (0 here), 16 bits each; the third reads nothing.
    mapwriter::BitSink sink;
    // Each position must fit in 16 bits, which holds as long as the file written for these two
    // short lines stays below 65,536 bytes.
    sink.put(layout.positions[1][0], 16);
    sink.put(layout.positions[1][1], 16);
    sink.put(3, 16);
    std::vector<uint8_t> bytes = sink.bytes();
    // The three offsets take 6 bytes; zeros fill the rest up to 16.
    bytes.resize(16, 0);
    os::MemoryInputStream in(bytes.data(), uint32_t(bytes.size()));
    os::BitReader reader(in, 0, 0);
    os::Vector<gfx::Point> points;
    FoundObject scratch;
    EXPECT_TRUE(v19->streetPolyline(2, 16, reader, points, scratch));
    // The roads have 3 and 2 points and share (20, 5), which is kept once: 3 + 2 - 1 = 4.
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[2], (gfx::Point{levelToMapUnits(20, 28), levelToMapUnits(5, 28)}));
    EXPECT_EQ(points[3], (gfx::Point{levelToMapUnits(30, 28), levelToMapUnits(9, 28)}));
    // The first reader has already moved past two offsets, so a new one starts again at bit 0.
    os::BitReader again(in, 0, 0);
    points.resize(0);
    // The bad third offset makes the result false, yet the points joined from the first two roads
    // remain. Emptying the list beforehand ensures that the 4 come from this call.
    EXPECT_FALSE(v19->streetPolyline(3, 16, again, points, scratch));
    EXPECT_EQ(points.size(), 4u);
}

TEST(OwnMapCellTest, InfoSourcesFillTheRecordAndTreeMapsMarkIt)
{
    for (uint32_t version : {16u, 19u}) {
        auto map = openBytes(mapwriter::buildOwnMap(objectScene(version, townObjects())), drawingSections);
        std::unique_ptr<MapInfoSource> source(map->createInfoSource());
        ASSERT_TRUE(source);
        MapInfoRecord record;
        // 7 is neither expected value, so fillInfo has to write the field for both versions,
        // including the 0 of the grid form.
        record.filled = 7;
        ASSERT_TRUE(source->fillInfo(0, record, 0xFF));
        EXPECT_EQ(record.filled, version == 19 ? 1u : 0u);
        EXPECT_EQ(record.rect, map->rect());
        EXPECT_EQ(record.path, map->path());
        // The map is the source's single entry, so index 1 is already out of range.
        EXPECT_FALSE(source->fillInfo(1, record, 0xFF));
        EXPECT_EQ(source->distanceTo(0, {0, 0}, 10.0f), 0.0f);
        // A point far outside gives -1 in place of a distance, while one inside the map gives 0.
        EXPECT_EQ(source->distanceTo(0, {0, 100000000}, 10.0f), -1.0f);
    }
}

}
