/*
 * Checks the format-19 atlas from the bottom up: the readers for its variable-length integers,
 * level index blocks and item link lists run on raw bytes first, then whole atlases are written to
 * a folder, opened and queried. An atlas test builds a scene, writes it through V19Atlas, and
 * finds its blocks by the positions the writer left in the layout, so writing comes before both
 * opening and using the layout. The component maps are FakeMaps that log how they were called in
 * static lists, which the tests compare as text. Those lists, the jam query and the search index
 * opener outlive a single test, so the fixture or the test itself puts them back.
 */
#include "../StubSearchIndex.h"
#include "AtlasDrawFixture.h"
#include "AtlasFixture.h"
#include "map/MapFixtures.h"
#include "PerMapLayer.h"

#include "map/OnlineDataLayer.h"
#include "map/atlas/AtlasV19Blocks.h"
#include "map/layered/MapObjectRef.h"
#include "map/search/AddressItem.h"
#include "map/search/NameSearchContext.h"
#include "map/search/SearchIndex.h"
#include "map/search/SearchResultList.h"
#include "os/io/MemoryInputStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

using atlastest::AtlasFolder;

namespace {

// A string literal passed here ends at its first zero byte, because it becomes a std::string on
// the way. Blocks that need zero bytes therefore insert them into the returned vector afterwards.
std::vector<uint8_t> bytesOf(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A format-19 atlas of count FakeMaps "mapNN.qm2" whose index holds the data.
struct V19Atlas {
    AtlasFolder folder{"v19"};
    // Filled by write() with the file positions of the blocks just built. Tests use these as data
    // positions, so they hold only for the most recent write.
    mapwriter::V19ComponentLayout layout;
    // Kept after writing so that a test can derive a position past the end of the file from its
    // size.
    std::vector<uint8_t> index;

    // Writes the index and one FakeMap file per map of the scene. Map k gets the content of
    // fakeMap(k), which is how a logged stamp can later be traced back to its map number.
    void write(const mapwriter::IndexScene& scene, const mapwriter::V19ComponentScene& data)
    {
        index = mapwriter::buildV19Index(scene, data, &layout);
        folder.writeFile("Index.qti", index);
        for (uint32_t k = 0; k < scene.maps.size(); ++k) {
            // The name is narrowed one character at a time, so map names have to stay plain ASCII
            // for the file to match the name in the index.
            const std::u16string& name = scene.maps[k].name;
            folder.writeFile(std::string(name.begin(), name.end()), mapwriter::buildFakeMap(atlastest::fakeMap(k)));
        }
    }
    // Returns null both when no atlas opens and when the opened one has another format, so an
    // ASSERT_TRUE on the result covers the format check as well.
    std::unique_ptr<AtlasV19> open()
    {
        std::unique_ptr<Atlas> atlas = folder.openAtlas();
        // A dynamic_cast of a null pointer gives null, so a failed open needs no check of its own.
        // With a wrong type, the unique_ptr still owns the atlas and deletes it on return.
        auto* v19 = dynamic_cast<AtlasV19*>(atlas.get());
        if (!v19)
            return nullptr;
        // Ownership has to leave the first pointer before the second one takes it, or the atlas
        // would be deleted twice.
        atlas.release();
        return std::unique_ptr<AtlasV19>(v19);
    }
};

// Three maps, each with its own extra data "X0".. in the map data table.
mapwriter::V19ComponentScene threeMapData()
{
    mapwriter::V19ComponentScene data;
    data.languages = {1033, 1049};
    data.schemes = {{0x00000001, 0x44F}, {0x00010002, 0x111}};
    // One entry per map, by map number. Tests clear an entry to get a map without extra data.
    data.mapExtraData = {bytesOf("X0"), bytesOf("X1"), bytesOf("X2")};
    return data;
}

class AtlasV19Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Balanced by releaseUser() in TearDown; the tests create their address items between the
        // two.
        AddressItemCache::instance().addUser();
        FakeMap::extraCalls().clear();
        FakeMap::passLayers().clear();
        FakeMap::childrenWith = false;
    }
    void TearDown() override
    {
        AddressItemCache::instance().releaseUser();
        // Contents set with setContent() are static too. Without this, a map made non-routable in
        // one test would stay so in the next.
        FakeMap::clearContents();
        FakeMap::extraCalls().clear();
        FakeMap::passLayers().clear();
        FakeMap::childrenWith = false;
    }

    // The calls the component maps were asked with extra data, as "operation:map:region:
    // reference:extra" words.
    static std::string extraTrace()
    {
        // The log gives maps by stamp, and subtracting 0x1000 yields the map number. A "children"
        // call with stamp 0x1002, region 5, reference 300 and extra data X2 becomes
        // "children:2:5:300:X2". Words keep the order of the calls, so a comparison also checks
        // the order in which maps were visited.
        std::string out;
        for (const FakeMap::ExtraCall& c : FakeMap::extraCalls()) {
            out += (out.empty() ? "" : " ") + c.operation + ":" + std::to_string(c.stamp - 0x1000) + ":" +
                   std::to_string(c.region) + ":" + std::to_string(c.reference) + ":" + c.extra;
        }
        return out;
    }

    V19Atlas atlas;
};

}

TEST(AtlasV19BlocksTest, VariableLengthIntegers)
{
    struct Case {
        std::vector<uint8_t> bytes;
        bool read;
        uint32_t value;
    };
    // Each byte carries seven bits, lowest group first, and its top bit says that another byte
    // follows: 0x80 0x01 is 0 + (1 << 7) = 128. Four full bytes give 28 bits, so a fifth byte may
    // add only four more, which makes 0x0F the largest one accepted.
    const Case cases[] = {
        {{0x00}, true, 0},
        {{0x7F}, true, 127},
        {{0x80, 0x01}, true, 128},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, true, 0xFFFFFFFF},
        // A fifth byte with bits above the 32nd, a sixth byte, data that end inside.
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, false, 0},
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, false, 0},
        {{0x80, 0x80}, false, 0},
        {{}, false, 0},
    };
    for (const Case& c : cases) {
        os::MemoryInputStream stream(c.bytes.data(), uint32_t(c.bytes.size()));
        uint32_t value = 0;
        EXPECT_EQ(readIndexVarint(stream, value), c.read) << c.bytes.size() << " bytes";
        // The value is compared only after a successful read; what a failed read leaves in it is
        // not fixed here.
        if (c.read) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(AtlasV19BlocksTest, LevelIndexBlocksKeepLevelsUpToTwentyAndReadPastTheRest)
{
    mapwriter::V19LevelBlockScene scene;
    // Positions are stored for set bits only, in rising bit order, so the five below belong to
    // bits 0, 19, 20, 21 and 31.
    scene.mask = 1u | 1u << 19 | 1u << 20 | 1u << 21 | 1u << 31;
    // The zero belongs to bit 19. Its mask bit is set, yet has(19) must answer false because
    // position 0 stands for no index.
    scene.positions = {100, 0, 300, 400, 500};
    scene.records = {0xAB};
    // Three filler bytes put the block at position 3, so the reads below fail if the start
    // position is ignored or the records position is counted from the block instead of the source.
    std::vector<uint8_t> bytes(3, 0xEE);
    const std::vector<uint8_t> block = mapwriter::encodeV19LevelBlock(scene);
    bytes.insert(bytes.end(), block.begin(), block.end());

    maptest::MemorySource source(bytes);
    LevelIndexSet set(&source, {1033, 1049, 1031});
    ASSERT_TRUE(set.read(3));
    // The mask is reported as stored, including bits 21 and 31, although position() answers 0 for
    // those levels. Callers cannot take a mask bit as proof of a usable level.
    EXPECT_EQ(set.mask(), scene.mask);
    EXPECT_EQ(set.position(0), 100u);
    EXPECT_FALSE(set.has(19));
    EXPECT_EQ(set.position(20), 300u);
    EXPECT_EQ(set.position(21), 0u);
    EXPECT_EQ(set.position(31), 0u);
    // The house-number records follow the five positions.
    EXPECT_EQ(set.recordsPosition(), bytes.size() - 1);
    // Three languages need two bits to tell them apart; the empty list further down gives 0.
    EXPECT_EQ(set.languageBits(), 2u);

    // Every set bit needs its position: a block cut inside them, or a mask of all 32 bits
    // over a short block, reads as no block.
    for (size_t cut = 3; cut < bytes.size() - 1; ++cut) {
        // The cuts run from an empty block to one short of its last position byte. The loop stops
        // before the cut that would remove only the record byte, since all positions would then
        // still be there.
        maptest::MemorySource shorter(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
        LevelIndexSet cutSet(&shorter, {});
        EXPECT_FALSE(cutSet.read(3)) << "cut at " << cut;
        EXPECT_EQ(cutSet.position(0), 0u);
    }
    // The mask takes five of these nine bytes, which leaves four bytes, a single position, for 32
    // set bits.
    maptest::MemorySource allBits(std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1, 0, 0, 0});
    LevelIndexSet all(&allBits, {});
    EXPECT_FALSE(all.read(0));
    // The start lies far past the nine bytes of the source, which must also read as no block.
    EXPECT_FALSE(all.read(1000));
    EXPECT_EQ(all.languageBits(), 0u);
}

TEST(AtlasV19BlocksTest, ItemLinkLists)
{
    using mapwriter::V19LinkScene;
    // The list is a count followed by map, region and reference for each link, all variable-length
    // integers. The references 300 and 70000 are chosen to take more than one byte.
    const std::vector<uint8_t> three = mapwriter::encodeV19LinkList({{0, 5, 300}, {2, 6, 70000}, {1, 7, 9}});
    std::vector<uint8_t> sixByteReference = mapwriter::encodeV19LinkList({{0, 5, 300}});
    // Reference 300 takes the last two bytes. Four continuation bytes in front of them stretch it
    // to six, one more than the reader accepts.
    sixByteReference.insert(sixByteReference.end() - 2, {0x80, 0x80, 0x80, 0x80});
    // Reads as count 2, the complete link 1/2/3, and then a map number whose sixth byte makes it
    // unreadable.
    const std::vector<uint8_t> countTwoThenSix{2, 1, 2, 3, 0x81, 0x80, 0x80, 0x80, 0x80, 0x00};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t mapCount;
        bool valid;
        const char* links;
    };
    // Only the count decides the result: an unreadable count, or one above the number of maps,
    // gives false and no links. Damage inside a link still gives true and keeps the links
    // completed before it. A count of exactly one stores no map and region, so the 4/4 given to
    // the encoder does not come back.
    const Case cases[] = {
        {"three links", three, 3, true, "0/5/300 2/6/70000 1/7/9"},
        {"one link: the item's own map and region", mapwriter::encodeV19LinkList({{4, 4, 77}}), 3, true, "1/8/77"},
        {"no links", {0}, 3, true, ""},
        {"more links than maps", three, 2, false, ""},
        {"cut in the third link", std::vector<uint8_t>(three.begin(), three.end() - 1), 3, true,
            "0/5/300 2/6/70000"},
        {"a reference of six bytes", sixByteReference, 3, true, ""},
        {"a map number of six bytes ends the list after the first link", countTwoThenSix, 3, true, "1/2/3"},
        {"a count of six bytes", {0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 3, false, ""},
        {"nothing", {}, 3, false, ""},
    };
    for (const Case& c : cases) {
        os::MemoryInputStream stream(c.bytes.data(), uint32_t(c.bytes.size()));
        std::vector<ItemLink> links;
        // The 1 and the 8 are the item's own map and region, which a single link takes over:
        // reference 77 becomes 1/8/77.
        EXPECT_EQ(readItemLinks(stream, c.mapCount, 1, 8, links), c.valid) << c.name;
        std::string text;
        for (const ItemLink& l : links) {
            text += (text.empty() ? "" : " ") + std::to_string(l.localMap) + "/" + std::to_string(l.region) + "/" +
                    std::to_string(l.reference);
        }
        EXPECT_EQ(text, c.links) << c.name;
    }
}

TEST_F(AtlasV19Test, OpensWithTheVersionedSearchBlock)
{
    mapwriter::V19ComponentScene data = threeMapData();
    // Five tagged bytes stand ahead of the fields checked below, so those come out right only if
    // the reader steps over exactly the stated size.
    data.taggedBytes = {1, 2, 3, 4, 5};
    atlas.write(atlastest::atlasScene(3), data);
    std::unique_ptr<AtlasV19> v19 = atlas.open();
    ASSERT_TRUE(v19);
    EXPECT_EQ(v19->searchSectionValue(), atlas.layout.mapDataTable);
    EXPECT_EQ(v19->defaultLanguages(), (std::vector<uint16_t>{1033, 1049}));
    ASSERT_EQ(v19->addressSchemes().size(), 2u);
    EXPECT_EQ(v19->addressSchemes()[1].key, 0x00010002u);
    EXPECT_EQ(v19->addressSchemes()[1].value, 0x111u);
    std::vector<ComponentFile>& files = v19->components();
    ASSERT_EQ(files.size(), 1u);
    // The component entry of the main index carries the same table position as the atlas itself.
    EXPECT_EQ(files[0].searchSectionValue, atlas.layout.mapDataTable);
    for (uint32_t k = 0; k < 3; ++k)
        EXPECT_EQ(v19->localNumberOf(k), k);
}

// A block that cannot be read leaves the languages, the schemes and the table empty; the
// atlas still opens.
TEST_F(AtlasV19Test, DamagedSearchBlocksLeaveTheSearchDataEmpty)
{
    // Gives each case a fresh, otherwise readable scene with one change. The parameter is a plain
    // function pointer, so the lambdas passed in cannot capture anything.
    auto with = [](void (*change)(mapwriter::V19ComponentScene&)) {
        mapwriter::V19ComponentScene data = threeMapData();
        change(data);
        return data;
    };
    struct Case {
        const char* name;
        mapwriter::V19ComponentScene data;
    };
    const Case cases[] = {
        {"another tag", with([](mapwriter::V19ComponentScene& d) { d.rawSearchBlock = bytesOf("QSB8\0"); })},
        {"tagged size past the end", with([](mapwriter::V19ComponentScene& d) {
             std::vector<uint8_t> b = bytesOf("QSB9");
             // Read as one variable-length integer this is 4 * 7 set bits, a size of 268435455
             // bytes.
             b.insert(b.end(), {0xFF, 0xFF, 0xFF, 0x7F});
             d.rawSearchBlock = b;
         })},
        {"layout 2", with([](mapwriter::V19ComponentScene& d) { d.layout = 2; })},
        {"layout of six bytes", with([](mapwriter::V19ComponentScene& d) {
             std::vector<uint8_t> b = bytesOf("QSB9");
             // The 0 is an empty tagged part; the layout number after it runs on into a sixth
             // byte.
             b.insert(b.end(), {0, 0x81, 0x80, 0x80, 0x80, 0x80, 0x00});
             d.rawSearchBlock = b;
         })},
        {"presence 0", with([](mapwriter::V19ComponentScene& d) { d.presence = 0; })},
        {"200 languages in 2 bytes", with([](mapwriter::V19ComponentScene& d) {
             std::vector<uint8_t> b = bytesOf("QSB9");
             // The block is readable up to the language count of 200, but only two bytes follow,
             // room for one 16-bit language.
             b.insert(b.end(), {0, 1, 1, 0, 0, 0, 9, 0, 0, 0, 200, 1, 2});
             d.rawSearchBlock = b;
         })},
        {"255 schemes in 4 bytes", with([](mapwriter::V19ComponentScene& d) {
             std::vector<uint8_t> b = bytesOf("QSB9");
             // Here the language list is empty and readable, and the block breaks at the scheme
             // count instead.
             b.insert(b.end(), {0, 1, 1, 0, 0, 0, 9, 0, 0, 0, 0, 255, 1, 2, 3, 4});
             d.rawSearchBlock = b;
         })},
    };
    // Every case expects all three results empty, also where the block fails only at its language
    // or scheme count. Nothing read before the failure may therefore remain in the atlas.
    for (const Case& c : cases) {
        atlas.write(atlastest::atlasScene(3), c.data);
        std::unique_ptr<AtlasV19> v19 = atlas.open();
        ASSERT_TRUE(v19) << c.name;
        EXPECT_TRUE(v19->defaultLanguages().empty()) << c.name;
        EXPECT_TRUE(v19->addressSchemes().empty()) << c.name;
        EXPECT_EQ(v19->searchSectionValue(), 0u) << c.name;
        // Without a map data table routable maps resolve nothing.
        MapObjectRef* ref = MapObjectRefPool::instance().acquire();
        ref->objectId = 1;
        v19->resolveObject(*ref);
        ref->release();
        EXPECT_EQ(extraTrace(), "") << c.name;
    }
}

TEST_F(AtlasV19Test, NestedFilesTakeTheirLanguagesFromTheirSearchBlock)
{
    mapwriter::IndexScene scene = atlastest::atlasScene(4);
    scene.withNested = true;
    // Each nested index lists the atlas-wide numbers of its maps, and the place in that list is
    // the local number. From {3, 1}, map 3 becomes local 0 and map 1 local 1; map 2 is local 0 in
    // the south file.
    scene.nested = {{"north/Index.qti", 0, 1, {3, 1}, 0, 0, 0, 0}, {"south/Index.qti", 0, 1, {2}, 0, 0, 0, 0}};
    atlas.write(scene, threeMapData());

    mapwriter::V19ComponentScene north;
    north.languages = {1049, 1058};
    // Leaving out the schemes must not cost the north file its languages.
    north.withSchemes = false;
    atlas.folder.writeFile("north/Index.qti", mapwriter::buildV19Index(mapwriter::IndexScene(), north));
    mapwriter::V19ComponentScene south;
    // With presence 0 the block counts as absent, so the 1031 written next must not show up in the
    // component.
    south.presence = 0;
    south.languages = {1031};
    atlas.folder.writeFile("south/Index.qti", mapwriter::buildV19Index(mapwriter::IndexScene(), south));

    std::unique_ptr<AtlasV19> v19 = atlas.open();
    ASSERT_TRUE(v19);
    std::vector<ComponentFile>& files = v19->components();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[1].languages, (std::vector<uint16_t>{1049, 1058}));
    EXPECT_TRUE(files[2].languages.empty());
    // The number of each map in its own file.
    EXPECT_EQ(v19->localNumberOf(0), 0u);
    EXPECT_EQ(v19->localNumberOf(1), 1u);
    EXPECT_EQ(v19->localNumberOf(2), 0u);
    EXPECT_EQ(v19->localNumberOf(3), 0u);
}

TEST_F(AtlasV19Test, ObjectsOfRoutableMapsResolveThroughTheirDataWindow)
{
    mapwriter::V19ComponentScene data = threeMapData();
    // Map 2 stays routable but has no extra data, so it is not asked at all. Map 1 is asked, with
    // "-" in place of the data.
    data.mapExtraData[2].clear();
    atlas.write(atlastest::atlasScene(3), data);
    FakeMapContent notRoutable;
    notRoutable.routable = false;
    FakeMap::setContent(atlastest::stampOf(1), notRoutable);
    std::unique_ptr<AtlasV19> v19 = atlas.open();
    ASSERT_TRUE(v19);
    for (uint32_t k : {0u, 1u, 2u, 7u}) {
        MapObjectRef* ref = MapObjectRefPool::instance().acquire();
        ref->objectId = k;
        // The locator comes back as the reference in the trace, 40 for map 0 and 41 for map 1, so
        // a mix-up between objects would show.
        ref->locator = 40 + k;
        v19->resolveObject(*ref);
        ref->release();
        // The pin is given back.
        if (k < 3 && v19->maps().state(k)) {
            // A count of countedPinStep or more would mean that a counted pin is still held, which
            // would keep the map from being closed.
            EXPECT_LT(v19->maps().state(k)->pinCount, ComponentMapState::countedPinStep) << k;
        }
    }
    // Map 1 is not routable and gets no window; map 2 has no extra data; 7 is no map.
    EXPECT_EQ(extraTrace(), "resolve:0:0:40:X0 resolve:1:0:41:-");
}

TEST_F(AtlasV19Test, LinkWalksReachTheLinkedItemsWithTheirMapsData)
{
    using mapwriter::V19LinkScene;
    mapwriter::V19ComponentScene data = threeMapData();
    data.mapExtraData[1].clear();
    // The fourth item reads as count 3, map 2, region 9 and reference 0x90 0x03 = 16 + 3 * 128 =
    // 400, then breaks off. The fifth claims nine links in an atlas of three maps.
    data.items = {
        mapwriter::encodeV19LinkList({{2, 5, 300}, {1, 6, 301}, {0, 7, 302}}),
        mapwriter::encodeV19LinkList({{0, 0, 77}}),
        {0x80, 0x80, 0x80, 0x80, 0x80, 0x01},
        {3, 2, 9, 0x90, 0x03, 0},
        {9},
    };
    atlas.write(atlastest::atlasScene(3), data);
    std::unique_ptr<AtlasV19> v19 = atlas.open();
    ASSERT_TRUE(v19);
    // Refers to the layout that write() has just filled, in the order of the items above.
    const std::vector<uint32_t>& at = atlas.layout.items;

    struct Case {
        const char* name;
        uint16_t mapIndex;
        uint32_t region;
        uint32_t position;
        const char* trace;
    };
    const Case cases[] = {
        // Map 1 has no extra data and is left out.
        {"three links", 0, 4, at[0], "children:2:5:300:X2 children:0:7:302:X0"},
        {"one link: the item's own map and region", 2, 8, at[1], "children:2:8:77:X2"},
        {"a count of six bytes", 0, 11, at[2], ""},
        {"a list cut in its second link", 0, 12, at[3], "children:2:9:400:X2"},
        {"more links than maps", 0, 13, at[4], ""},
        {"data position 0", 0, 14, 0, ""},
        {"data position -1", 0, 15, 0xFFFFFFFF, ""},
        {"data position past the file", 0, 16, uint32_t(atlas.index.size() + 10), ""},
    };
    for (const Case& c : cases) {
        FakeMap::extraCalls().clear();
        AddressItem* item = AddressItem::create(nullptr, c.mapIndex, c.region, c.position, nullptr, nullptr, 1033,
            0x44F, 0, 3, 0);
        ASSERT_NE(item, nullptr);
        // The fakes answer that they have no children, so the walk goes through every usable link
        // and the trace shows them all, in list order.
        EXPECT_FALSE(v19->hasChildren(*item, 0)) << c.name;
        EXPECT_EQ(extraTrace(), c.trace) << c.name;
    }
}

TEST_F(AtlasV19Test, ChildrenAndNamesOfTheWholeSideChain)
{
    mapwriter::V19ComponentScene data = threeMapData();
    data.items = {
        mapwriter::encodeV19LinkList({{1, 5, 300}, {2, 6, 301}}),
        mapwriter::encodeV19LinkList({{0, 0, 77}}),
    };
    atlas.write(atlastest::atlasScene(3), data);
    std::unique_ptr<AtlasV19> v19 = atlas.open();
    ASSERT_TRUE(v19);
    AddressItem* first = AddressItem::create(nullptr, 0, 4, atlas.layout.items[0], nullptr, nullptr, 1033, 0x44F, 0,
        3, 0);
    AddressItem* second = AddressItem::create(nullptr, 1, 8, atlas.layout.items[1], nullptr, nullptr, 1033, 0x44F,
        0, 3, 0);
    ASSERT_TRUE(first && second);
    // Joins the second item to the first, so that one call on the first must follow the links of
    // both.
    first->mergeSideChain(*second);

    SearchResultInfo info;
    // Leftover text that the search has to clear before it returns.
    info.text = u"old";
    std::unique_ptr<SearchResultIterator> found(v19->searchChildren(*first, CharPattern(), info, 0, false));
    auto* list = dynamic_cast<SearchResultList*>(found.get());
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(info.text.isEmpty());
    ASSERT_EQ(list->items().size(), 3u);
    EXPECT_EQ(list->items()[0]->mapIndex, 1u);
    EXPECT_EQ(list->items()[0]->entry, 5u);
    EXPECT_EQ(list->items()[0]->houseIndexOffset, 300u);
    EXPECT_EQ(list->items()[0]->level, 3u);
    // The third result comes from the second item. Its list has one link, so the map 1 and region
    // 8 are the item's own and the 0/0 given to the encoder is not used.
    EXPECT_EQ(list->items()[2]->mapIndex, 1u);
    EXPECT_EQ(list->items()[2]->entry, 8u);
    EXPECT_EQ(extraTrace(), "find:1:5:300:X1 find:2:6:301:X2 find:1:8:77:X1");
    for (uint32_t k = 0; k < 3; ++k) {
        if (v19->maps().state(k)) {
            EXPECT_LT(v19->maps().state(k)->pinCount, ComponentMapState::countedPinStep) << k;
        }
    }

    // The first map that has children ends the walk.
    FakeMap::extraCalls().clear();
    // From here on the fakes answer yes, so only the first of the three links may appear in the
    // trace.
    FakeMap::childrenWith = true;
    EXPECT_TRUE(v19->hasChildren(*first, 0));
    EXPECT_EQ(extraTrace(), "children:1:5:300:X1");
}

namespace {

// Records the end of each level group with pending objects.
class PendingPainter : public atlasdraw::DrawPainter {
public:
    using DrawPainter::DrawPainter;
    // Recorded under its own name so that the test can tell it from a plain flush.
    void flushObjectsWithPending() override { record("flushPending", 0, 0); }
    bool jamsAllowed() const override { return jams; }
    bool jams = true;
};

// A global because setJamsShownOnMap() takes a plain function, which has no other way to see the
// value of the current case.
bool v19JamsShown = true;
bool v19JamsQuery() { return v19JamsShown; }

}

TEST_F(AtlasV19Test, MapsDrawWithTheirJamLayerInstance)
{
    // Map 0 counts its drawing time and gets no layer; map 1 gets its instance; map 2 has
    // none; two detail levels end their group with the pending objects.
    std::vector<atlasdraw::DrawMap> maps(3);
    maps[0].rect = {-100000, -100000, 0, 100000};
    maps[0].scaleMin = 10;
    maps[0].scaleMax = 20;
    maps[1].rect = {100, -800, 1900, 800};
    maps[1].scaleMax = 12;
    maps[1].content.countsDrawTime = false;
    maps[2].rect = {100, -1800, 1900, -900};
    maps[2].scaleMax = 12;
    maps[2].content.countsDrawTime = false;
    // The callback changes the maps format of the scene before it is written, which makes the
    // opened atlas an AtlasV19.
    atlasdraw::writeDrawAtlas(atlas.folder, maps, nullptr,
        [](mapwriter::IndexScene& scene, uint32_t) { scene.mapsFormat = 19; });
    std::unique_ptr<Atlas> opened = atlas.folder.openAtlas();
    ASSERT_NE(dynamic_cast<AtlasV19*>(opened.get()), nullptr);
    OnlineDataLayer::setJamsShownOnMap(&v19JamsQuery);

    struct Case {
        const char* name;
        bool shown;
        bool allowed;
        bool enabled;
        const char* layers;
    };
    const Case cases[] = {
        {"jams shown", true, true, true, "0:- 1:101 2:-"},
        {"jams hidden", false, true, true, "0:- 1:- 2:-"},
        {"the painter allows none", true, false, true, "0:- 1:- 2:-"},
        {"the layer is off", true, true, false, "0:- 1:- 2:-"},
    };
    for (const Case& c : cases) {
        PerMapLayer layer;
        // The layer has no instance for map 2, so that map shows "-" even when jams are shown.
        layer.without = {2};
        layer.enabled = c.enabled;
        v19JamsShown = c.shown;
        PendingPainter painter(16);
        painter.jams = c.allowed;
        FakeMap::passLayers().clear();
        opened->draw(painter, &layer);
        std::vector<std::pair<uint32_t, uint32_t>> seen = FakeMap::passLayers();
        // A map can be logged more than once in a single draw. Sorting and dropping duplicates
        // leaves one word per map and state, so a map drawn both with and without its instance
        // would show up twice.
        std::sort(seen.begin(), seen.end());
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        std::string text;
        for (const auto& [stamp, state] : seen) {
            text += (text.empty() ? "" : " ") + std::to_string(stamp - 0x1000) + ":" +
                    (state == 0xFFFFFFFF ? std::string("-") : std::to_string(state));
        }
        EXPECT_EQ(text, c.layers) << c.name;
        // Each instance made for the drawing must be gone once draw() returns.
        EXPECT_EQ(layer.alive, 0) << c.name;
        const std::string trace = painter.trace();
        // The blank after "flush" matters: without it the search would also match "flushPending",
        // which the loop below requires.
        EXPECT_EQ(trace.find("flush "), std::string::npos) << c.name << ": " << trace;
        bool pending = false;
        for (const auto& call : painter.calls)
            pending = pending || call.entry == "flushPending";
        EXPECT_TRUE(pending) << c.name << ": " << trace;
    }
    // The query is process-wide, so it is taken out again for the tests that follow.
    OnlineDataLayer::setJamsShownOnMap(nullptr);
}

namespace {

// Named level indexes held in memory by the position the atlas opens them at.
class V19NamedIndex : public maptest::StubSearchIndex {
public:
    explicit V19NamedIndex(std::vector<SearchIndexNamedEntry> entries)
    {
        namedEntries = std::move(entries);
        match = 0;
    }
    uint32_t formatVersion() const override { return 2; }
    uint32_t recordCount() const override { return uint32_t(namedEntries.size()); }

    // Held statically because the opener is a plain function and gets nothing but the source and
    // the position. The test that fills it also empties it.
    static std::map<uint64_t, std::vector<SearchIndexNamedEntry>>& byPosition()
    {
        static std::map<uint64_t, std::vector<SearchIndexNamedEntry>> indexes;
        return indexes;
    }
    static SearchIndex* open(os::StreamSource&, uint64_t offset, uint32_t)
    {
        const auto found = byPosition().find(offset);
        // An unknown position gives null, as for an index that cannot be opened. Otherwise the new
        // index works on its own copy of the entries.
        return found == byPosition().end() ? nullptr : new V19NamedIndex(found->second);
    }
};

SearchIndexNamedEntry namedEntry(const char16_t* name, uint16_t map, uint32_t item, uint32_t position)
{
    SearchIndexNamedEntry e;
    e.name = os::String(name);
    e.mapNumber = map;
    e.itemNumber = item;
    e.position = position;
    e.language = 1033;
    e.area = {10, 10, 20, 20};
    e.point = {15, 15};
    return e;
}

std::string namesOf(const NameSearchContext* context)
{
    // Results appear as "name@map", level by level. A null context gives "none" while a context
    // without results gives an empty string, so the two outcomes stay distinct.
    std::string out;
    if (!context)
        return "none";
    for (uint32_t i = 0; i < context->levelCount(); ++i) {
        for (AddressItem* item : context->resultsAt(i).items()) {
            const os::String name = item->name();
            out += (out.empty() ? "" : " ") + std::string(name.c_str(), name.c_str() + name.length()) + "@" +
                   std::to_string(item->mapIndex);
        }
    }
    return out;
}

}

TEST_F(AtlasV19Test, AddressLevelsAndHouseNumbersComeFromTheFormatNineteenBlocks)
{
    // Level indexes by made-up positions: cities in level indexes 0 and 3 of the index's own
    // block; the streets of a city; the house numbers of a street in level index 0 and
    // other numbers in level index 1.
    auto& indexes = V19NamedIndex::byPosition();
    indexes.clear();
    indexes[7000] = {namedEntry(u"berlin", 0, 4, 0), namedEntry(u"bonn", 1, 5, 0)};
    indexes[7100] = {namedEntry(u"bern", 2, 6, 0)};
    indexes[7200] = {
        namedEntry(u"hauptstrasse", 0, 8, 0), namedEntry(u"hafenweg", 0, 9, 0), namedEntry(u"am  see", 0, 13, 0)};
    indexes[7300] = {namedEntry(u"12", 0, 10, 0), namedEntry(u"14", 0, 11, 0)};
    indexes[7400] = {namedEntry(u"99", 0, 12, 0)};
    // Set before the atlas is opened and searched, so that positions such as 7000 lead to the
    // indexes above instead of to file data.
    const SearchIndex::Opener previous = SearchIndex::setOpener(&V19NamedIndex::open);

    mapwriter::V19ComponentScene data = threeMapData();
    data.withOwnLevelBlock = true;
    // Bits 0, 3 and 25 take the positions 7000, 7100 and 123 in that order. Level 25 is above
    // twenty, so 123, which has no index behind it, is read past.
    data.ownLevelBlock.mask = 1u | 1u << 3 | 1u << 25;
    data.ownLevelBlock.positions = {7000, 7100, 123};
    data.items = {
        mapwriter::encodeV19LevelBlock({1u, {7200}, {}}),
        mapwriter::encodeV19LevelBlock({3u, {7300, 7400}, {0x11, 0x22}}),
        // Every bit set over two positions: no block.
        {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0x1C, 0, 0, 0x48, 0x1C, 0, 0},
    };
    atlas.write(atlastest::atlasScene(3), data);
    std::unique_ptr<AtlasV19> v19 = atlas.open();
    ASSERT_TRUE(v19);
    EXPECT_EQ(v19->components().front().searchSectionPosition, atlas.layout.ownLevelBlock);

    SearchResultInfo info;
    // Both level indexes are searched with the same pattern: "be" finds berlin in the first and
    // bern in the second, and passes over bonn.
    std::unique_ptr<NameSearchContext> cities(v19->searchAddress(0, CharPattern(u"be"), info, nullptr, 0, 0));
    EXPECT_EQ(namesOf(cities.get()), "berlin@0 bern@2");

    // The data position leads to the city's own level block, whose only index, at 7200, holds the
    // streets.
    AddressItem* city = AddressItem::create(nullptr, 0, 4, atlas.layout.items[0], nullptr, nullptr, 1033, 0x44F, 0,
        3, 0);
    ASSERT_NE(city, nullptr);
    std::unique_ptr<NameSearchContext> streets(v19->searchAddress(0, CharPattern(u"ha"), info, city, 4, 4));
    EXPECT_EQ(namesOf(streets.get()), "hauptstrasse@0 hafenweg@0");
    std::unique_ptr<NameSearchContext> allStreets(v19->searchAddress(0, CharPattern(), info, city, 4, 4));
    EXPECT_EQ(namesOf(allStreets.get()), "hauptstrasse@0 hafenweg@0 am  see@0");
    // A name with two blanks offers a blank next, shown as 0xF8FF.
    EXPECT_EQ(std::u16string(info.nextCharacters.begin(), info.nextCharacters.end()), u"\uF8FFahs");

    AddressItem* street = AddressItem::create(city, 0, 8, atlas.layout.items[1], nullptr, nullptr, 1033, 0x44F, 0,
        4, 0);
    ASSERT_NE(street, nullptr);
    // The street's block has two level indexes, but house numbers come from level index 0 at 7300
    // only, so the 99 at 7400 must not appear.
    std::unique_ptr<NameSearchContext> houses(v19->searchAddress(0, CharPattern(), info, street, 5, 5));
    EXPECT_EQ(namesOf(houses.get()), "12@0 14@0");
    // Without a pattern the next characters are the words' first letters.
    EXPECT_EQ(std::u16string(info.nextCharacters.begin(), info.nextCharacters.end()), u"1");

    // With a damaged block, the house-number level and the level above it must both yield a null
    // context, not an empty one.
    AddressItem* damaged = AddressItem::create(city, 0, 9, atlas.layout.items[2], nullptr, nullptr, 1033, 0x44F, 0,
        4, 0);
    ASSERT_NE(damaged, nullptr);
    EXPECT_EQ(namesOf(v19->searchAddress(0, CharPattern(), info, damaged, 5, 5)), "none");
    std::unique_ptr<NameSearchContext> below(v19->searchAddress(0, CharPattern(), info, damaged, 4, 4));
    EXPECT_EQ(namesOf(below.get()), "none");

    // The opener is process-wide, so the previous one goes back before the indexes are emptied.
    SearchIndex::setOpener(previous);
    indexes.clear();
}
