/*
 * Opens atlases from index and container files built in memory and compares what the atlas reports
 * with the scene or layout they were built from. Well-formed files cover header length, container
 * positions, the search section, nested files and component names. For damaged files, exercise
 * opens the atlas, asks it for one thing after another and condenses the results into a string,
 * which a table of cases compares with the expected outcome. Sections read only on request fail
 * there at the request, not at opening.
 */
#include "AtlasFixture.h"

#include "map/MapFormatException.h"
#include "map/MapProduct.h"
#include "map/atlas/Atlas.h"
#include "map/atlas/AtlasCoverageList.h"
#include "map/atlas/AtlasIndexHeader.h"
#include "os/core/Exception.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

using atlastest::AtlasFolder;

namespace {

// Builds a container around the scene's index, with one fake map for each map entry. Version,
// index and maps are set after the tweak is copied, so whatever the tweak holds in these is lost;
// its other fields, such as the table overrides, survive. Fake map k can be told from its
// neighbours by stampOf(k).
std::vector<uint8_t> containerOf(const mapwriter::IndexScene& scene, uint32_t version,
    mapwriter::ContainerLayout* layout = nullptr, mapwriter::ContainerScene* tweak = nullptr)
{
    mapwriter::ContainerScene c = tweak ? *tweak : mapwriter::ContainerScene();
    c.version = version;
    c.index = mapwriter::buildIndex(scene);
    c.maps.clear();
    for (uint32_t k = 0; k < scene.maps.size(); ++k)
        c.maps.push_back(mapwriter::buildFakeMap(atlastest::fakeMap(k)));
    return mapwriter::buildContainer(c, layout);
}

// Runs everything a user of an atlas may ask; what came of it, for the bad-input table.
std::string exercise(const AtlasFolder& folder, const std::string& name)
{
    // Declared outside the try block because the opened map is used long after it.
    std::unique_ptr<Map> map;
    try {
        map = folder.open(name);
    } catch (const MapFormatException& refused) {
        // A refusal the user reads: the reader names the format and the fault.
        return refused.fault().isEmpty() ? "refused" : "refused: " + utf8(refused.fault());
    } catch (const os::Exception&) {
        return "exception";
    }
    auto* atlas = dynamic_cast<Atlas*>(map.get());
    // Casting a null pointer gives null again, so the second test is needed to tell "no map" from
    // a map of some other class.
    if (!atlas)
        return map ? "other" : "false";
    std::string result = "opened";
    // Each step is caught by itself, so one failing section does not hide how the later ones
    // behave. A failure adds the step's name and "!", as in "opened components! describe!". Only
    // os::Exception is caught; anything else escapes and fails the test.
    auto attempt = [&](const char* what, auto&& step) {
        try {
            step();
        } catch (const os::Exception&) {
            result += std::string(" ") + what + "!";
        }
    };
    attempt("components", [&] { atlas->components(); });
    attempt("describe", [&] {
        LanguageTextList a, b, c;
        atlas->describe(a, b, c);
    });
    attempt("languages", [&] {
        os::Vector<uint16_t> list;
        atlas->languages(list);
    });
    attempt("products", [&] {
        os::Vector<MapProduct> list;
        atlas->listProducts(list);
    });
    // The caller owns the source that createInfoSource returns.
    std::unique_ptr<MapInfoSource> info(atlas->createInfoSource());
    uint32_t nulls = 0;
    // Runs one past the last map on purpose: that index must give null, so an undamaged atlas ends
    // with nulls=1, and two maps that both fail give nulls=3. A call that throws adds "mapAt!" but
    // no null, since the addition never happens. fillInfo stands outside attempt and so must get
    // through damaged files without throwing.
    for (uint32_t k = 0; k <= atlas->mapCount(); ++k) {
        MapInfoRecord record;
        info->fillInfo(k, record, 0xFF);
        attempt("mapAt", [&] { nulls += atlas->map(k, 0) ? 0 : 1; });
    }
    return result + " nulls=" + std::to_string(nulls);
}

// Takes the file by value, so the caller's bytes stay as they are for the next case. The word goes
// in low byte first: 63 becomes 3F 00 00 00. All four bytes are overwritten, and at + 3 must lie
// inside the file.
std::vector<uint8_t> withWord(std::vector<uint8_t> file, uint32_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        file[at + i] = uint8_t(value >> (8 * i));
    return file;
}

}

TEST(AtlasOpeningTest, ShortHeaderLengthClearsTheWordsBehindIt)
{
    AtlasFolder folder;
    mapwriter::IndexScene scene = atlastest::atlasScene(2);
    // The length given in the header is 100, while the scene still has a language and a text row.
    // If the words from 100 on were taken from the file, these would show up in the checks below.
    scene.headerSize = 100;
    scene.textLanguages = {1033};
    scene.textRows = {{u"Title"}};
    scene.titleRow = 0;
    folder.writeAtlas(scene);
    std::unique_ptr<Atlas> atlas = folder.openAtlas();
    ASSERT_NE(atlas, nullptr);
    // Seven words, at 100 to 124, among them the places of the language table (104), the text pool
    // (108) and the nested section (120). Read as 0, they mean that the atlas has no such section.
    // The map table's place at 44 lies before the cut, so the maps still open.
    for (uint32_t offset = 100; offset < 128; offset += 4)
        EXPECT_EQ(atlas->indexHeader().u32(offset), 0u) << offset;
    EXPECT_EQ(atlas->mapCount(), 2u);
    EXPECT_FALSE(atlas->localizedTexts().isRead());
    os::Vector<uint16_t> languages;
    atlas->languages(languages);
    EXPECT_TRUE(languages.empty());
    EXPECT_EQ(atlas->components().size(), 1u);
    EXPECT_NE(atlas->map(1, 0), nullptr);
}

TEST(AtlasOpeningTest, ContainerPositionsCountFromTheEndOfItsHeader)
{
    for (uint32_t version : {0u, 2u, 3u}) {
        AtlasFolder folder;
        mapwriter::IndexScene scene = atlastest::atlasScene(3);
        mapwriter::IndexLayout index;
        // The scene is built once more without a container to learn its own offsets. The index
        // header must report the same mapTable when embedded: positions inside the index do not
        // change with the container around it.
        mapwriter::buildIndex(scene, &index);
        mapwriter::ContainerLayout layout;
        folder.writeFile("world.qm7", containerOf(scene, version, &layout));
        std::unique_ptr<Atlas> atlas = folder.openAtlas("world.qm7");
        ASSERT_NE(atlas, nullptr) << version;
        // Version 0 has the short header, so its contents begin 12 bytes earlier than in versions
        // 2 and 3. A fixed header size would misplace every map in one of the two kinds.
        EXPECT_EQ(layout.headerSize, version == 0 ? 12u : 24u);
        EXPECT_EQ(atlas->indexHeader().u32(AtlasIndexHeader::mapTable), index.mapTable);
        EXPECT_EQ(atlas->containerTableOffset(), layout.tableOffset);
        EXPECT_EQ(atlas->productRecord(), nullptr);
        for (uint32_t k = 0; k < 3; ++k) {
            Map* m = atlas->map(k, 0);
            ASSERT_NE(m, nullptr) << version << " map " << k;
            // The stamp shows that table entry k led to map k and not to a neighbour.
            EXPECT_EQ(m->dataStamp(), atlastest::stampOf(k));
        }
        // A container's name is its own file name.
        os::String name;
        EXPECT_EQ(atlas->name(name), os::String(u"world.qm7"));
    }
}

TEST(AtlasOpeningTest, SearchSectionHeadGoesToTheAtlasAndItsFirstComponent)
{
    AtlasFolder folder;
    mapwriter::IndexScene scene = atlastest::atlasScene(1);
    scene.withSearchHead = true;
    scene.searchTrailer = 0xCAFE;
    scene.addressSchemes = {{1, 1103}, {7, 1092}};
    folder.writeAtlas(scene);
    std::unique_ptr<Atlas> atlas = folder.openAtlas();
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->searchSectionValue(), 0xCAFEu);
    ASSERT_EQ(atlas->addressSchemes().size(), 2u);
    EXPECT_EQ(atlas->addressSchemes()[1].key, 7u);
    EXPECT_EQ(atlas->addressSchemes()[1].value, 1092u);
    EXPECT_EQ(atlas->components()[0].searchSectionValue, 0xCAFEu);

    // Without a search section the values are 0 and the list is empty; the atlas still opens.
    AtlasFolder plain;
    plain.writeAtlas(atlastest::atlasScene(1));
    std::unique_ptr<Atlas> without = plain.openAtlas();
    ASSERT_NE(without, nullptr);
    EXPECT_EQ(without->searchSectionValue(), 0u);
    EXPECT_TRUE(without->addressSchemes().empty());
    EXPECT_EQ(without->components()[0].searchSectionValue, 0u);
}

TEST(AtlasOpeningTest, ComponentsListTheIndexAndItsNestedFiles)
{
    AtlasFolder folder;
    // Of the four maps, 0 is claimed by no nested file, 1 and 2 by the north one and 3 by the
    // south one. componentOf therefore has to be 0, 1, 1, 2, where 0 stands for the main index.
    mapwriter::IndexScene scene = atlastest::atlasScene(4);
    scene.withNested = true;
    // The last four numbers differ within and between the entries, so a value taken from the wrong
    // field shows: files[1] must give 14 as its search value and files[2] 21 as its name index
    // position.
    scene.nested = {{"north/Index.qti", 0, 3, {1, 2}, 11, 12, 13, 14}, {"south/Index.qti", 0, 5, {3, 9}, 21, 22, 23, 24}};
    scene.wordLetters = {u'a', u'b', u'c'};
    scene.wordTripleCount = 77;
    folder.writeAtlas(scene);
    // The nested files exist because a component's languages come from its own index; the main
    // scene names none of 1033, 1049 and 1031.
    mapwriter::IndexScene north;
    north.textLanguages = {1033, 1049};
    north.textRows = {{u"North", u"Sever"}};
    folder.writeFile("north/Index.qti", mapwriter::buildIndex(north));
    mapwriter::IndexScene south;
    south.textLanguages = {1031};
    folder.writeFile("south/Index.qti", mapwriter::buildIndex(south));

    std::unique_ptr<Atlas> atlas = folder.openAtlas();
    ASSERT_NE(atlas, nullptr);
    // Kept as a reference so that the last check can compare addresses: a second call must return
    // this same list, not a new one.
    std::vector<ComponentFile>& files = atlas->components();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].owner, atlas.get());
    EXPECT_EQ(files[0].path, folder.devicePath("Index.qti"));
    EXPECT_EQ(files[0].mapCount, 4u);
    EXPECT_EQ(files[1].path, folder.devicePath("north\\Index.qti"));
    EXPECT_EQ(files[1].fileListCount, 3u);
    EXPECT_EQ(files[1].mapIndices, (std::vector<uint16_t>{1, 2}));
    EXPECT_EQ(files[1].languages, (std::vector<uint16_t>{1033, 1049}));
    EXPECT_EQ(files[1].searchSectionValue, 14u);
    EXPECT_EQ(files[2].languages, (std::vector<uint16_t>{1031}));
    EXPECT_EQ(files[2].nameIndexPosition, 21u);
    // Map index 9 is not a map of the atlas and is ignored.
    EXPECT_EQ(atlas->componentOf(), (std::vector<uint8_t>{0, 1, 1, 2}));
    EXPECT_EQ(atlas->wordLetters(), (std::vector<uint16_t>{u'a', u'b', u'c'}));
    EXPECT_EQ(atlas->wordTripleCount(), 77u);
    // Built again only to learn where the nested section starts. The sum below comes to 2 + 88 + 4
    // + 6 + 4 = 104.
    mapwriter::IndexLayout layout;
    const std::vector<uint8_t> bytes = mapwriter::buildIndex(scene, &layout);
    // Behind the section: 2 + two records of 16 + 8 + 4 + 16 bytes + 4 + 3 x 2 + 4.
    EXPECT_EQ(atlas->wordStatsPosition(), layout.nestedAtlases + 104);
    // Built once.
    EXPECT_EQ(&atlas->components(), &files);
}

TEST(AtlasOpeningTest, ComponentsHoldTheIndexAloneWithoutNestedSection)
{
    AtlasFolder folder;
    folder.writeAtlas(atlastest::atlasScene(3));
    std::unique_ptr<Atlas> atlas = folder.openAtlas();
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->components().size(), 1u);
    // One entry for each map, even with no nested files; all point to component 0, the index.
    EXPECT_EQ(atlas->componentOf(), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_TRUE(atlas->wordLetters().empty());
    EXPECT_EQ(atlas->wordStatsPosition(), 0u);
}

TEST(AtlasOpeningTest, UnsafeComponentNamesOpenNothing)
{
    // Two levels deep, so that a climbing name has a parent folder to reach. A real map is put
    // there, so a null result means that the name was turned down, not that the file was absent.
    AtlasFolder folder("deep/atlas");
    // A map that a climbing name would reach, one folder up.
    folder.writeFile("../x.qm2", mapwriter::buildFakeMap(atlastest::fakeMap(0)));
    folder.writeFile("sub/x.qm2", mapwriter::buildFakeMap(atlastest::fakeMap(0)));
    // Climbing with either slash, climbing after a step down, ending in a climb, absolute paths
    // and drive letters. The one usable name must stay last, because the loop below expects a
    // refusal for each name before it.
    const std::u16string names[] = {u"../x.qm2", u"..\\x.qm2", u"sub/../../x.qm2", u"sub\\..", u"/etc/passwd",
        u"\\deep\\x.qm2", u"C:x.qm2", u"c:\\x.qm2", u"sub/x.qm2"};
    mapwriter::IndexScene scene;
    for (const std::u16string& name : names) {
        mapwriter::IndexMapScene m;
        m.name = name;
        // Every entry has the stamp of the map that was written, so a null map cannot come from a
        // differing stamp.
        m.dataStamp = atlastest::stampOf(0);
        scene.maps.push_back(m);
    }
    folder.writeFile("Index.qti", mapwriter::buildIndex(scene));
    std::unique_ptr<Atlas> atlas = folder.openAtlas();
    ASSERT_NE(atlas, nullptr);
    const uint32_t last = uint32_t(std::size(names)) - 1;
    for (uint32_t k = 0; k < last; ++k) {
        os::String name;
        EXPECT_FALSE(atlas->componentName(k, name)) << k;
        EXPECT_EQ(atlas->map(k, 0), nullptr) << k;
    }
    // Forward slashes read as back-slashes.
    os::String name;
    EXPECT_TRUE(atlas->componentName(last, name));
    EXPECT_EQ(name, os::String(u"sub\\x.qm2"));
    EXPECT_NE(atlas->map(last, 0), nullptr);
}

TEST(AtlasOpeningTest, BadIndexFilesAreRefusedWithoutCrashing)
{
    // With two maps, the undamaged file gives nulls=1 from the index past the end, and nulls=3
    // when neither map can be reached.
    mapwriter::IndexScene base = atlastest::atlasScene(2);
    base.textLanguages = {1033};
    base.textRows = {{u"Atlas"}};
    base.titleRow = 0;
    mapwriter::IndexLayout layout;
    const std::vector<uint8_t> good = mapwriter::buildIndex(base, &layout);
    const uint32_t size = uint32_t(good.size());
    auto headerByte = [&](uint32_t at, uint8_t value) {
        std::vector<uint8_t> f = good;
        f[at] = value;
        return f;
    };
    mapwriter::IndexScene nestedScene = base;
    nestedScene.withNested = true;
    nestedScene.nested = {{"n/Index.qti", 0, 0, {0}, 0, 0, 0, 0}};
    mapwriter::IndexLayout nestedLayout;
    const std::vector<uint8_t> nested = mapwriter::buildIndex(nestedScene, &nestedLayout);
    // Cuts the file 5 bytes into the nested section: its 2 byte count is whole, but the first
    // record breaks off after 3 bytes.
    std::vector<uint8_t> truncatedNested(nested.begin(), nested.begin() + nestedLayout.nestedAtlases + 5);
    truncatedNested = withWord(truncatedNested, 100, 0);

    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* outcome;
    };
    // The fault texts are compared word for word, so rewording one in the reader means changing it
    // here. The "refused: " in front is added by exercise.
    const char* const mapTable = "refused: atlas index: the map table runs past the end of the file";
    const char* const nameCharacters = "refused: atlas index: the file name characters run past the end of the file";
    const char* const textPool = "refused: atlas index: the text pool runs past the end of the file";
    // Three kinds of outcome. "refused" is an exception at opening, with the fault if it has one.
    // "false" is an open that returns no map, as for a bad header length, entry size or map count.
    // "opened" with "!" marks a section first read on request. The count is judged before the
    // table's extent: 63 maps give "false", while 3 maps, one more than the table holds, give the
    // map table fault.
    const Case cases[] = {
        {"the good file", good, "opened nulls=1"},
        {"0 bytes", {}, "refused"},
        {"127 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 127), "refused"},
        {"128 bytes of header", std::vector<uint8_t>(good.begin(), good.begin() + 128), mapTable},
        {"header length 0", headerByte(6, 0), "false"},
        {"entry size 0", headerByte(7, 0), "false"},
        {"entry size 67", headerByte(7, 67), "false"},
        {"entry size 255", headerByte(7, 255), "false"},
        {"63 maps", withWord(good, 48, 63), "false"},
        {"0xFFFFFFFF maps", withWord(good, 48, 0xFFFFFFFF), "false"},
        {"3 maps, table past the end", withWord(good, 48, 3), mapTable},
        {"map table past the end", withWord(good, 44, size), mapTable},
        {"name dictionary past the end", withWord(good, 36, size + 10), nameCharacters},
        {"name dictionary count too large", withWord(good, layout.fileNameChars, 0xFFFF), nameCharacters},
        {"names past the end", withWord(good, 40, size + 100), "opened nulls=3"},
        {"names without terminator", withWord(good, 40, size - 1), "opened nulls=3"},
        {"text pool past the end", withWord(good, 108, size), textPool},
        {"text pool row count too large", withWord(good, layout.textPool + 6, 0x10000000), textPool},
        {"text ids outside the stream", withWord(good, layout.textPool + 10, 0x7FFFFFF0), "opened nulls=1"},
        {"search head past the end", withWord(good, 28, size - 5),
            "refused: atlas index: the search section runs past the end of the file"},
        {"language table past the end", withWord(good, 104, size + 4), "opened languages! nulls=1"},
        {"matrix larger than the file", withWord(good, layout.languageTable + 2 + 2 + 2 + 4 + 4, 0x7FFFFFFF),
            "opened languages! nulls=1"},
        {"nested section past the end", withWord(good, 120, size), "opened components! describe! products! nulls=1"},
        {"nested section truncated", truncatedNested, "opened components! describe! products! nulls=1"},
    };
    for (const Case& c : cases) {
        AtlasFolder folder;
        // Writes the good index together with its two maps; the next line replaces only the index.
        // Null maps thus come from the damage in the index and not from absent map files.
        folder.writeAtlas(base, 2);
        folder.writeFile("Index.qti", c.file);
        EXPECT_EQ(exercise(folder, "Index.qti"), c.outcome) << c.name;
    }
}

TEST(AtlasOpeningTest, BadContainerTablesGiveNullMapsOrTheStreamException)
{
    const mapwriter::IndexScene scene = atlastest::atlasScene(3);
    struct Case {
        const char* name;
        std::map<uint32_t, uint32_t> overrides;
        // Optional because 0 is itself a possible offset; nullopt leaves the builder's own.
        std::optional<uint32_t> table;
        const char* outcome;
    };
    // A map's range ends where the next one starts, so one bad start spoils two maps. With entry 1
    // set to 0, map 0 ends before it begins and map 1 starts at the index; with the null past the
    // end that makes 3. With the table itself out of reach, the three real lookups throw and count
    // no null, while index 3 is answered with null without a read, hence nulls=1.
    const Case cases[] = {
        {"good", {}, std::nullopt, "opened nulls=1"},
        // Map 1 would be the index itself, an atlas, which is no component map.
        {"running backwards", {{1, 0}}, std::nullopt, "opened nulls=3"},
        {"start past the file", {{2, 0x7FFFFFFF}}, std::nullopt, "opened nulls=3"},
        {"empty and overlapping ranges", {{1, 0}, {0, 0}}, std::nullopt, "opened nulls=3"},
        {"table past the file", {}, 0x7FFFFFF0u, "opened mapAt! mapAt! mapAt! nulls=1"},
    };
    for (const Case& c : cases) {
        AtlasFolder folder;
        mapwriter::ContainerScene tweak;
        tweak.tableOverrides = c.overrides;
        tweak.tableOffsetOverride = c.table;
        // containerOf replaces the version, index and maps of the tweak but keeps the two
        // overrides set above.
        folder.writeFile("world.qm3", containerOf(scene, 2, nullptr, &tweak));
        EXPECT_EQ(exercise(folder, "world.qm3"), c.outcome) << c.name;
    }
}
