/*
 * Writes small layered road files in memory, reads their headers back and checks what was loaded,
 * refused or defaulted. Most tests start from squareScene, change one stored value through
 * storedOverrides and let LayerFixture build the file and open header, streams and layer, so a
 * throw comes from that one value. The refusal test builds the header by hand instead, because it
 * needs a logging source. The last test skips the file altogether and feeds LayerHeader a
 * hand-packed bit stream.
 */
#include "LayerNetworkFixture.h"

#include "map/MapFormatException.h"
#include "os/io/BitReader.h"

#include <gtest/gtest.h>

namespace layertest {

TEST(LayerFileHeaderTest, VersionsReadBackWhatTheWriterPutIn)
{
    struct Case {
        uint32_t version;
        uint32_t paramsVersion;
        uint32_t speed2;
        uint32_t nodeRecordBits;
        uint32_t longLengthBits;
        bool detailTable;
    };
    // Node records: 2 x 3 element bits, 7 x bits, 7 y bits, 5 z bits, plus the hub bit
    // below version 20.
    const Case cases[] = {
        {8, 8, 40, 26, 20, false},
        {16, 20, 44, 26, 20, true},
        {20, 20, 44, 25, 22, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        LayerFixture f(squareScene(c.version));
        const LayerFileHeader& h = *f.header;
        EXPECT_EQ(h.version, c.version);
        EXPECT_EQ(h.nodeCount, 4u);
        EXPECT_EQ(h.elementCount, 6u);
        EXPECT_EQ(h.unlinkedCount, 1u);
        EXPECT_EQ(h.hubCount, 2u);
        EXPECT_EQ(h.defaultLanguage, english);
        EXPECT_EQ(h.nameCount, 3u);
        EXPECT_EQ(h.nameRefBits, 2u);
        // The six elements share two distinct attribute words: townRoad for the plain ones and
        // compoundMask for e1.
        EXPECT_EQ(h.attributeTable.size(), 2u);
        // The parameter block has its own version: the version 16 file reports 20 here. At version
        // 8 the stored speeds {5, 20, 44} are not used, so index 2 stays at the default 40.
        EXPECT_EQ(h.params.version, c.paramsVersion);
        EXPECT_EQ(h.params.speeds[2], c.speed2);
        // Entries beyond the stored list keep the defaults.
        EXPECT_EQ(h.params.speeds[3], 60u);
        EXPECT_EQ(h.params.lengthFactorDenominators[7], 2u);
        EXPECT_EQ(h.nodeRecordBits, c.nodeRecordBits);
        EXPECT_EQ(h.longLengthBits, c.longLengthBits);
        EXPECT_EQ(bool(h.detailTable), c.detailTable);
        EXPECT_EQ(h.noneLinkRef, 255u);
        EXPECT_EQ(h.junctionCount, c.version >= 10 ? 1u : 0u);
        gfx::Rect bounds;
        f.layer->bounds(bounds);
        // Bounds come back in map units, layer units shifted left by 7. The largest node offset is
        // 100, so maxX is (1000 + 100) << 7 = 140800.
        EXPECT_EQ(bounds.minX, 1000 << 7);
        EXPECT_EQ(bounds.minY, 2000 << 7);
        EXPECT_EQ(bounds.maxX, 1100 << 7);
        EXPECT_EQ(bounds.maxY, 2100 << 7);
        const uint32_t* profile = h.profileMap.find(0x105);
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(*profile, 1u);
    }
}

TEST(LayerFileHeaderTest, RefusesTagsAndVersionsBeforeAnyTableIsRead)
{
    struct Case {
        const char* name;
        uint32_t tag;
        uint32_t version;
    };
    // Versions 7 and 21 lie just outside the range 8 to 20 that the test above opens.
    const Case cases[] = {
        {"version 7", LayerFileHeader::tag, 7},
        {"version 21", LayerFileHeader::tag, 21},
        {"other tag", 0x4D545147, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mapwriter::LayerScene scene = squareScene(20);
        scene.tag = c.tag;
        // Replaces only the stored number; scene.version stays 20, so the writer still lays the
        // file out as version 20.
        scene.storedOverrides["version"] = c.version;
        const mapwriter::LayerFile file = mapwriter::buildLayerFile(scene);
        maptest::Log log;
        maptest::MemorySource source(file.bytes, &log);
        os::MemoryInputStream headerStream(file.bytes.data() + file.headerPosition,
            uint32_t(file.bytes.size() - file.headerPosition));
        EXPECT_THROW(LayerFileHeader(headerStream, source, file.headerPosition, english), MapFormatException);
        // The header fields come from headerStream, so an empty log shows that the refusal came
        // before the source was touched.
        EXPECT_TRUE(log.events.empty());
    }
}

TEST(LayerFileHeaderTest, BadWidthsTablesAndHubBlocksThrow)
{
    struct Case {
        const char* key;
        uint32_t value;
    };
    // The first two widths exceed a 32-bit value. 60000 hubs would need 3.6 billion costs per
    // profile, and 0x40000000 four-byte attribute words take 2^32 bytes, which is 0 in 32-bit
    // arithmetic.
    const Case cases[] = {
        {"lengthBits", 33},
        {"timeBits", 40},
        {"coordinateBits", 32},
        {"tableForm", 7},
        {"hubCount", 60000},
        {"attributeCount", 0x40000000},
        {"deltaXTable", 0xFFFFFFF0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        mapwriter::LayerScene scene = squareScene(20);
        scene.storedOverrides[c.key] = c.value;
        EXPECT_THROW(LayerFixture f(scene), MapFormatException);
    }
}

TEST(LayerFileHeaderTest, WrappedPositionOpensAndOnlyItsReadsFail)
{
    mapwriter::LayerScene scene = squareScene(20);
    // Unlike the delta table's position above, this one is not followed while opening: node
    // records are read on demand, so the error surfaces in readNode. Elements have their own
    // position and still read.
    scene.storedOverrides["nodeRecords"] = 0xFFFFFF00;
    LayerFixture f(scene);
    EXPECT_GT(f.header->nodeRecordsPos, f.header->headerPosition);
    LayerNode node;
    EXPECT_THROW(f.layer->readNode(0, node), MapFormatException);
    EXPECT_EQ(f.element(3).endNode, 2u);
}

TEST(LayerFileHeaderTest, LanguageFallsBackToInterfaceThenDefault)
{
    struct Case {
        uint16_t requested;
        uint16_t selected;
    };
    // The interface language is 1033 at first.
    const Case cases[] = {{german, german}, {0xFFFF, english}, {9999, english}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        LayerFixture f(squareScene(20), c.requested);
        ASSERT_NE(f.header->names.current(), nullptr);
        EXPECT_EQ(f.header->names.current()->language, c.selected);
    }
}

TEST(LayerFileHeaderTest, StoredParameterListsKeepTheirFirstEntries)
{
    mapwriter::BitSink sink;
    // Order of the stream: version and three parameters of 32 bits, then three lists, each led by
    // an 8-bit count, then a 16-bit marker.
    sink.put(17, 32), sink.put(1, 32), sink.put(2, 32), sink.put(3, 32);
    sink.put(40, 8);
    for (uint32_t i = 0; i < 40; ++i)
        sink.put(1000 + i, 32);
    sink.put(3, 8), sink.put(7, 32), sink.put(8, 32), sink.put(9, 32);
    sink.put(0, 8);
    sink.put(0xABCD, 16);
    std::vector<uint8_t> bytes = sink.bytes();
    bytes.resize(bytes.size() + 8, 0);
    os::MemoryInputStream stream(bytes.data(), uint32_t(bytes.size()));
    os::BitReader reader(stream, 0, 0);
    LayerHeader header;
    header.read(reader);
    EXPECT_EQ(header.version, 17u);
    EXPECT_EQ(header.paramC, 3u);
    EXPECT_EQ(header.speeds[0], 1000u);
    EXPECT_EQ(header.speeds[31], 1031u);
    EXPECT_EQ(header.lengthFactorNumerators[2], 9u);
    // Only three numerators were stored, so index 3 keeps its default; the empty denominator list
    // leaves all defaults in place.
    EXPECT_EQ(header.lengthFactorNumerators[3], 16u);
    EXPECT_EQ(header.lengthFactorDenominators[1], 10u);
    // All 40 speeds were consumed.
    EXPECT_EQ(reader.read(16), 0xABCDu);

    LayerHeader old;
    old.setDefaults(8);
    EXPECT_EQ(old.version, 8u);
    EXPECT_EQ(old.paramB, 9676800u);
    EXPECT_EQ(old.speeds[8], 10u);
    EXPECT_EQ(LayerHeader::defaults().version, 20u);
}

}
