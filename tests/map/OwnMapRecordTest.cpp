/*
 * Checks that a map reader steps over the optional attribute and text blocks of object records
 * exactly as the header flags announce them. Each case builds the same scene twice, with and
 * without blocks, and opens both as maps. Records are decoded one by one at the positions the
 * writer reported, and their fields, points and bit lengths are compared with what was written.
 * Both maps are then drawn into recording painters, whose calls must match. The table of cases
 * holds the expected flag storage, so the scene builder and the checks work from the same entry.
 */
#include "ObjectMapFixture.h"

#include "map/own/ObjectRecords.h"
#include "map/own/Qm2Map.h"

#include <gtest/gtest.h>

namespace maptest {
namespace {

// These values are tied to the code tables in the test, which list 3, 1, 4, 1 and 13 again to work
// out bit lengths. Changing one here means changing it there too.
mapwriter::SceneObject withRecordBlocks(mapwriter::SceneObject o)
{
    o.hasAttributes = true;
    // False is what makes the stored bit visible: a record without the bit is expected to decode
    // as true, so only a bit that was really read gives false.
    o.attributeFlag = false;
    o.attributes[0] = 3;
    o.attributes[1] = 1;
    o.attributes[2] = 4;
    o.attributes[3] = 1;
    // Not a multiple of eight, so skipping whole bytes instead of bits would lose the position
    // within the record.
    o.textBits = 13;
    return o;
}

// Every family with attribute and text blocks, the plain records after them, a line with
// its filler.
std::vector<mapwriter::SceneObject> blockObjects(bool blocks)
{
    // Only the blocks depend on the argument. Types, points and order stay the same in both lists,
    // which lets the test compare records by index.
    auto maybe = [blocks](mapwriter::SceneObject o) { return blocks ? withRecordBlocks(o) : o; };
    std::vector<mapwriter::SceneObject> objects;
    objects.push_back(maybe(sceneObject(0, 0x100, {{100, 200}}, 2)));
    objects.push_back(sceneObject(0, 0x200, {{300, 250}}, 0));
    mapwriter::SceneObject line = maybe(sceneObject(1, 0x123, {{0, 0}, {100, 50}, {300, -20}}, 1, 3, 1));
    line.filler = true;
    // In the same level units as the line's points; the test scales both by the same unit.
    line.anchor = {150, 20};
    objects.push_back(line);
    objects.push_back(sceneObject(1, 0x30, {{-400, 10}, {-380, 900}}, -1));
    objects.push_back(maybe(sceneObject(2, 0x50, {{1000, 1000}, {1400, 1000}, {1400, 1300}, {1000, 1300}}, 3)));
    objects.push_back(sceneObject(2, 0x52, {{-1000, 1000}, {-600, 1000}, {-600, 1300}}, -1));
    objects.push_back(maybe(sceneObject(3, 0x60, {{0, 3000}, {400, 3000}, {400, 3400}}, -1)));
    objects.push_back(sceneObject(3, 0x61, {{-900, 3000}, {-500, 3000}, {-500, 3400}}, -1));
    return objects;
}

struct RecordBlockCase {
    const char* what;
    bool addressBlock;
    uint32_t flags;
    // Whether the attribute flag bit is stored on the finest level for points and for the
    // other families; coarser levels never store it.
    bool pointFlagStored;
    bool otherFlagStored;
};

// Bit 17 is needed for any flag bit to be stored, and bit 20 only extends it to points: alone it
// stores nothing. Bit 18 is independent of both and adds text lengths, even without the address
// directory.
const RecordBlockCase recordBlockCases[] = {
    {"no address directory", false, 0, false, false},
    {"no address directory, text lengths", false, 1u << 18, false, false},
    {"address directory without bit 17", true, 1u << 20, false, false},
    {"bit 17: lines, areas and parallelograms", true, 1u << 17, false, true},
    {"bits 17 and 20: points too", true, 1u << 17 | 1u << 20, true, true},
    {"bits 17, 18 and 20", true, 1u << 17 | 1u << 18 | 1u << 20, true, true},
};

mapwriter::OwnMapScene recordBlockScene(uint32_t version, const RecordBlockCase& c, bool blocks)
{
    const auto objects = blockObjects(blocks);
    // Both levels get the same objects, so a difference in the attribute flag between them can
    // only come from the level.
    mapwriter::OwnMapScene scene = objectScene(version, objects, objects);
    // Without blocks the directory and the flags go as well, so the plain scene has none of the
    // optional bits and can serve as the baseline for lengths.
    scene.addressBlock = blocks && c.addressBlock;
    scene.header.flags = blocks ? c.flags : 0;
    scene.objectLeafSize = 127;
    return scene;
}

// Both passes record into one painter, so the returned list holds the calls of the full draw
// followed by those of the second pass.
std::vector<RecordingPainter::Call> recordBlockCalls(Map& map, uint32_t scale)
{
    RecordingPainter painter;
    styleTownLines(painter);
    painter.styles[0x50u << 8] = 1;
    painter.styles[0x52u << 8] = 1;
    painter.flat.scale = scale;
    map.draw(painter, nullptr);
    painter.setPass(2, 0);
    map.drawPass(painter, nullptr, 1);
    return painter.calls;
}

}

TEST(OwnMapRecordTest, AttributeAndTextBlocksAreReadOverAsTheHeaderSays)
{
    for (const uint32_t version : {16u, 19u})
        for (const RecordBlockCase& c : recordBlockCases) {
            SCOPED_TRACE(std::string(c.what) + ", version " + std::to_string(version));
            const mapwriter::OwnMapScene scene = recordBlockScene(version, c, true);
            mapwriter::ObjectLayout layout;
            const std::vector<uint8_t> bytes = mapwriter::buildOwnMap(scene, &layout);
            auto map = openBytes(bytes, drawingSections);
            ASSERT_TRUE(map);
            Qm2Map& qm2 = *own(map);
            // The same records without their blocks: the blocks add exactly their bits.
            mapwriter::ObjectLayout plainLayout;
            auto plain = openBytes(mapwriter::buildOwnMap(recordBlockScene(version, c, false), &plainLayout),
                drawingSections);
            ASSERT_TRUE(plain);
            const bool texts = (c.flags & (1u << 18)) != 0;
            // Measures a code from a table of just two symbols, zero and the value used by the
            // objects with blocks.
            auto codeLength = [](std::vector<uint32_t> symbols) { return mapwriter::tableCodes(symbols)[0].length; };
            const uint32_t attributeBits = codeLength({0, 3}) + codeLength({0, 1}) + codeLength({0, 4}) +
                codeLength({0, 1});
            const uint32_t textLengthBits = codeLength({0, 13});
            for (uint32_t level = 0; level < 2; ++level) {
                const mapwriter::ObjectLevelScene& written = scene.objectLevels[level];
                const uint32_t precision = written.precision;
                const bool last = level == 1;
                for (size_t i = 0; i < written.objects.size(); ++i) {
                    const mapwriter::SceneObject& o = written.objects[i];
                    SCOPED_TRACE("level " + std::to_string(level) + ", object " + std::to_string(i));
                    const auto& f = layout.frames[level][i];
                    const RecordFrame frame{f[0], f[1], uint32_t(f[2]), uint32_t(f[3]), precision, last};
                    DecodedRecord record;
                    decodeRecord(qm2, layout.positions[level][i], o.family, frame, qm2.pointBuffer(), record);
                    EXPECT_EQ(record.type, o.type);
                    EXPECT_EQ(record.roadClass, o.roadClass);
                    EXPECT_EQ(record.nameId, o.nameRef);
                    // Level units become map units shifted by 31 - precision.
                    const int32_t unit = 1 << (31 - precision);
                    std::vector<std::pair<int32_t, int32_t>> want = o.points;
                    // A parallelogram is written with three corners and the fourth is derived as
                    // first + third - second. For type 0x60, (0, 3000) + (400, 3400) - (400, 3000)
                    // gives (0, 3400).
                    if (o.family == 3)
                        want.emplace_back(o.points[0].first + o.points[2].first - o.points[1].first,
                            o.points[0].second + o.points[2].second - o.points[1].second);
                    // Has to stop the test on a mismatch, because the loop below indexes the
                    // decoded points by the expected count.
                    ASSERT_EQ(record.count, want.size());
                    for (size_t k = 0; k < want.size(); ++k) {
                        EXPECT_EQ(record.points[k].x, want[k].first * unit) << k;
                        EXPECT_EQ(record.points[k].y, want[k].second * unit) << k;
                    }
                    // With bit 17 alone, the line on level 1 has its flag stored and must decode
                    // as false, while the point on the same level has none and must decode as
                    // true.
                    const bool stored = o.hasAttributes && c.addressBlock && last &&
                        (o.family == 0 ? c.pointFlagStored : c.otherFlagStored);
                    EXPECT_EQ(record.attributeFlag, !stored);
                    DecodedRecord bare;
                    // The frame is shared because the geometry is equal, but the position must
                    // come from the plain layout, since blocks shift the records behind them.
                    decodeRecord(*own(plain), plainLayout.positions[level][i], o.family, frame,
                        own(plain)->pointBuffer(), bare);
                    // With the directory, every record spends one bit, even one without
                    // attributes; the attribute codes and the stored flag follow only where
                    // present. For the line on level 1 with bits 17, 18 and 20 this gives 1 +
                    // attributeBits + 1, then textLengthBits + 13.
                    uint32_t extra = 0;
                    if (c.addressBlock)
                        extra += 1 + (o.hasAttributes ? attributeBits + (stored ? 1 : 0) : 0);
                    if (texts)
                        extra += textLengthBits + o.textBits;
                    EXPECT_EQ(record.bits, bare.bits + extra);

                    // A filler starts at the byte after the record and holds only the anchor.
                    if (o.filler) {
                        DecodedRecord filler;
                        // Rounds the record's bits up to whole bytes: 17 bits take (17 + 7) / 8 =
                        // 3 bytes, so the filler would start three bytes on.
                        decodeRecord(qm2, layout.positions[level][i] + (record.bits + 7) / 8, o.family, frame,
                            qm2.pointBuffer(), filler);
                        EXPECT_TRUE(filler.isFiller());
                        EXPECT_EQ(filler.count, 1u);
                        EXPECT_EQ(filler.points[0].x, o.anchor.first * unit);
                        EXPECT_EQ(filler.points[0].y, o.anchor.second * unit);
                    }
                }
            }

            // Records read over their blocks: the painter sees what the same scene without
            // any blocks gives it, at the fine and the coarse level.
            for (const uint32_t scale : {20u, 10u}) {
                const auto got = recordBlockCalls(*map, scale);
                EXPECT_EQ(passOrdered(got), passOrdered(recordBlockCalls(*plain, scale))) << scale;
                // Two empty call lists would also be equal, so these objects must really have been
                // drawn. Types 0x123 and 0x50 carry blocks themselves; 0x200 and 0x61 are plain
                // and listed right after an object that does.
                for (const std::pair<std::string, uint32_t>& want : std::vector<std::pair<std::string, uint32_t>>{
                         {"addPoint", 0x200}, {"addLine", 0x123}, {"addArea", 0x50}, {"addArea", 0x61}})
                    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const RecordingPainter::Call& call) {
                        return call.entry == want.first && call.type == want.second;
                    })) << want.first << " " << want.second << " at " << scale;
            }
        }
}

}
