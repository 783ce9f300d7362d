/*
 * Checks atlas object ids, the choice of atlas class for a file, the index header test, and the
 * life of an atlas that never gets opened. The class tests build an index or container in memory,
 * write it to a folder of their own and open it there, so versions and formats can be varied one
 * at a time. Detector tests probe the same kind of bytes straight from a memory stream.
 */
#include "AtlasFixture.h"

#include "map/MapFormatRegistry.h"
#include "map/UnknownMapFormatException.h"
#include "map/atlas/Atlas.h"
#include "map/atlas/AtlasFormats.h"
#include "map/atlas/AtlasIndexHeader.h"
#include "map/atlas/MapObjectId.h"
#include "os/core/MemoryManager.h"
#include "os/io/MemoryInputStream.h"

#include <gtest/gtest.h>

using atlastest::AtlasFolder;

TEST(MapObjectIdTest, MakeAndSplitKeepMapIndexAndLocalId)
{
    // The map index sits above 26 bits of local id: 1 << 26 is 0x4000000, and 61 << 26 is
    // 0xF4000000, which with the local id 0x3FFFFFF gives 0xF7FFFFFF.
    EXPECT_EQ(MapObjectId::make(1, 0), 0x4000000u);
    EXPECT_EQ(MapObjectId::make(0, 0), 0u);
    EXPECT_EQ(MapObjectId::make(61, 0x3FFFFFF), 0xF7FFFFFFu);
    // An all-ones local id passes through whole for these indexes. Masking it to 26 bits would
    // turn it into 0x7FFFFFF for map 1, an ordinary looking id.
    for (uint32_t k : {0u, 1u, 61u, 62u, 63u})
        EXPECT_EQ(MapObjectId::make(k, 0xFFFFFFFF), 0xFFFFFFFFu) << k;

    uint32_t mapIndex = 0;
    EXPECT_EQ(MapObjectId::split(0x4000000, mapIndex), 0u);
    EXPECT_EQ(mapIndex, 1u);
    // Splitting does not undo that case: all ones comes apart as map 63 and local id 0x3FFFFFF, so
    // a caller has to test for the whole value before splitting.
    EXPECT_EQ(MapObjectId::split(0xFFFFFFFF, mapIndex), 0x3FFFFFFu);
    EXPECT_EQ(mapIndex, 63u);
    EXPECT_EQ(MapObjectId::mapIndexOf(0xFC000000u | 12345), 63u);
    EXPECT_EQ(MapObjectId::mapIndexOf(MapObjectId::make(MapObjectId::indexRecordsMapIndex(), 7)), 62u);
}

namespace {

// The class the registry makes of a file: "Atlas", "AtlasV19", another or none.
std::string openedKind(const std::vector<uint8_t>& file)
{
    AtlasFolder folder;
    folder.writeFile("file.qm3", file);
    try {
        std::unique_ptr<Map> map = folder.open("file.qm3");
        if (!map)
            return "null";
        // The derived class is asked for first. An AtlasV19 also passes the cast to Atlas, so the
        // other order would report it as "Atlas".
        if (dynamic_cast<AtlasV19*>(map.get()))
            return "AtlasV19";
        if (dynamic_cast<Atlas*>(map.get()))
            return "Atlas";
        return "other";
    } catch (const UnknownMapFormatException&) {
        return "unknown";
    }
}

std::vector<uint8_t> index(uint16_t version, uint32_t mapsFormat)
{
    mapwriter::IndexScene scene;
    scene.version = version;
    scene.mapsFormat = mapsFormat;
    return mapwriter::buildIndex(scene);
}

// The inner index keeps version 59, so only the container version and the maps format differ
// between cases.
std::vector<uint8_t> container(uint32_t version, uint32_t mapsFormat)
{
    mapwriter::ContainerScene scene;
    scene.version = version;
    scene.index = index(59, mapsFormat);
    return mapwriter::buildContainer(scene);
}

}

TEST(AtlasFormatsTest, IndexVersionAndMapsFormatPickTheAtlasClass)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* kind;
    };
    // A bare index is judged by its own version and maps format. In a container the container's
    // version counts too: version 3 gives AtlasV19 although its index still says format 18.
    const Case cases[] = {
        {"version 58, format 18", index(58, 18), "Atlas"},
        {"version 59, format 14", index(59, 14), "Atlas"},
        {"version 58, format 19", index(58, 19), "AtlasV19"},
        {"version 57", index(57, 18), "unknown"},
        {"version 60", index(60, 18), "unknown"},
        {"format 20", index(59, 20), "unknown"},
        {"container version 0", container(0, 18), "Atlas"},
        {"container version 2", container(2, 18), "Atlas"},
        {"container version 3", container(3, 18), "AtlasV19"},
        {"container version 4", container(4, 18), "unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(openedKind(c.file), c.kind) << c.name;
}

TEST(AtlasFormatsTest, ContainerEntriesTakeVersionsUpToTheirLimit)
{
    // A registry of its own puts the atlas entries at 0 to 3; in the process registry they start
    // at 1.
    MapFormatRegistry registry(false);
    registerAtlasFormats(registry);
    ASSERT_EQ(registry.count(), 4u);
    EXPECT_EQ(registry.entry(2)->pattern(), os::String(u"*.qm3"));
    EXPECT_EQ(registry.entry(3)->pattern(), os::String(u"*.qm7"));
    const std::vector<uint8_t> v3 = container(3, 18);
    // One stream goes through both probes and findFormat with no rewind here, so a probe must not
    // upset the next one.
    os::MemoryInputStream stream(v3.data(), uint32_t(v3.size()));
    EXPECT_FALSE(registry.entry(2)->detector()->probe(&stream));
    EXPECT_TRUE(registry.entry(3)->detector()->probe(&stream));
    EXPECT_EQ(registry.findFormat(&stream), registry.entry(3));
    // Eleven bytes of a container are too few.
    os::MemoryInputStream shortStream(v3.data(), 11);
    EXPECT_FALSE(registry.entry(3)->detector()->probe(&shortStream));
}

TEST(AtlasFormatsTest, AtlasEntriesComeFirstInTheProcessRegistry)
{
    MapFormatRegistry& registry = MapFormatRegistry::instance();
    // A lower bound is enough, since other formats may follow the atlas entries.
    ASSERT_GE(registry.count(), 5u);
    // The test map's entry, then the four atlas entries.
    EXPECT_NE(dynamic_cast<AtlasFormatDetector*>(registry.entry(1)->detector()), nullptr);
    EXPECT_NE(dynamic_cast<AtlasFormatDetector*>(registry.entry(2)->detector()), nullptr);
    EXPECT_NE(dynamic_cast<AtlasContainerDetector*>(registry.entry(3)->detector()), nullptr);
    EXPECT_NE(dynamic_cast<AtlasContainerDetector*>(registry.entry(4)->detector()), nullptr);
}

TEST(AtlasIndexHeaderTest, IsValidNeedsMagicVersionAndWholeHeader)
{
    std::vector<uint8_t> file = index(59, 18);
    os::MemoryInputStream whole(file.data(), uint32_t(file.size()));
    EXPECT_TRUE(AtlasIndexHeader::isValid(&whole));
    // One byte less than the 128 byte header.
    os::MemoryInputStream shortOne(file.data(), 127);
    EXPECT_FALSE(AtlasIndexHeader::isValid(&shortOne));
    EXPECT_FALSE(AtlasIndexHeader::isValid(nullptr));
    file[0] = 'X';
    os::MemoryInputStream foreign(file.data(), uint32_t(file.size()));
    EXPECT_FALSE(AtlasIndexHeader::isValid(&foreign));
}

TEST(AtlasTest, LoadSectionsIsFalseAndAnUnopenedAtlasUnregistersItsHandler)
{
    AtlasFolder folder;
    folder.writeAtlas(atlastest::atlasScene(2));
    std::unique_ptr<Atlas> atlas = folder.openAtlas();
    ASSERT_NE(atlas, nullptr);
    for (uint32_t mask : {0u, 1u, 15u, 0xFFFFu})
        EXPECT_FALSE(atlas->loadSections(mask)) << mask;
    EXPECT_EQ(atlas->mapCount(), 2u);
    EXPECT_EQ(atlas->rect(), (gfx::Rect{0, 0, 2000, 500}));

    // Destroyed before it was opened: nothing but the empty table, and the handler goes.
    const int32_t live = Map::liveCount();
    {
        Atlas unopened(MapLocation(u"\\nowhere\\Index.qti", 0, nullptr));
        EXPECT_EQ(unopened.mapCount(), 0u);
        EXPECT_EQ(unopened.mapAt(0, 0, true, false, nullptr, 0xFFFF), nullptr);
        EXPECT_FALSE(unopened.open(0));
    }
    EXPECT_EQ(Map::liveCount(), live);
    // A low-memory request after the destruction finds no handler of it.
    os::MemoryManager::instance().releaseMemory(1);
}
