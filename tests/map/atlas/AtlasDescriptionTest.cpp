/*
 * Checks what an opened atlas tells about itself: titles, release texts, date, name, products,
 * languages and the info records of its maps. Most tests build an index scene, write it as a
 * folder or a container file, open it and query the atlas. The two tables behind these answers,
 * the product table and the language matrix, are also tested on their own. The product table used
 * by an atlas is process-wide, so tests that add rows to it have to remove them again.
 */
#include "AtlasFixture.h"

#include "map/MapProduct.h"
#include "map/atlas/Atlas.h"
#include "map/atlas/AtlasCoverageList.h"
#include "map/atlas/MapLanguageTable.h"
#include "map/atlas/ProductTable.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/DataReader.h"
#include "os/io/DataWriter.h"
#include "os/io/MemoryInputStream.h"

#include <gtest/gtest.h>

using atlastest::AtlasFolder;

namespace {

// Flattens a list into one comparable string such as "1033:Atlas;1049:Atlas RU;". Characters are
// cut to 8 bits, so it suits plain ASCII texts only.
std::string texts(const LanguageTextList& list)
{
    std::string out;
    for (const LanguageText& t : list) {
        out += std::to_string(t.language) + ":";
        for (uint32_t i = 0; i < t.text.length(); ++i)
            out += char(*t.text.charAt(i));
        out += ";";
    }
    return out;
}

// Row 0 is the title row; row 1 lacks a text for the second language, which exercises a gap in the
// text table.
mapwriter::IndexScene titledScene(uint32_t count)
{
    mapwriter::IndexScene scene = atlastest::atlasScene(count);
    scene.textLanguages = {1033, 1049};
    scene.textRows = {{u"Atlas", u"Atlas RU"}, {u"Only English", std::nullopt}};
    scene.titleRow = 0;
    return scene;
}

CompoundRecord product(const char16_t* title, const char16_t* release)
{
    CompoundRecord r;
    r.name = u"product";
    r.title.set(1033, title);
    r.releaseText.set(1033, release);
    return r;
}

// Removes the rows a test added to the process-wide table.
struct ProductRows {
    // Being a destructor, it also runs when a failed ASSERT leaves the test early, so rows cannot
    // leak into the next test.
    ~ProductRows() { ProductTable::instance().clear(); }
};

}

TEST(AtlasDescriptionTest, BeforeAnyDrawTheDateIsZeroAndTheListsFallBack)
{
    AtlasFolder folder;
    folder.writeAtlas(titledScene(2));
    std::unique_ptr<Atlas> atlas = folder.openAtlas();
    ASSERT_NE(atlas, nullptr);
    // Starting at 1 proves that dataDate writes zeros and does not merely leave the arguments
    // alone. The three values are unsigned, so their sum is 0 only if each of them is.
    uint16_t year = 1;
    uint8_t month = 1;
    uint8_t day = 1;
    atlas->dataDate(year, month, day);
    EXPECT_EQ(year + month + day, 0);
    EXPECT_EQ(atlas->dataStamp(), 0xA71A5u);

    LanguageTextList titles, seconds, thirds;
    // The stale entry has to disappear: describe replaces the contents of the lists and does not
    // append.
    titles.push_back({1, u"stale"});
    atlas->describe(titles, seconds, thirds);
    // No drawn map and no container among the files: nothing at all.
    EXPECT_TRUE(titles.empty());
    EXPECT_TRUE(seconds.empty());
    EXPECT_TRUE(thirds.empty());
    os::String name = u"stale";
    EXPECT_TRUE(atlas->name(name).isEmpty());
    os::Vector<MapProduct> products;
    atlas->listProducts(products);
    EXPECT_TRUE(products.empty());

    // Once a map is drawn: its own titles, the index's title row, its date and its path.
    Map* drawn = atlas->map(1, ComponentMapState::pinDrawing);
    ASSERT_NE(drawn, nullptr);
    // Takes the place of a draw pass: from here on the atlas answers from this map.
    atlas->setLastDrawnMap(1, drawn);
    atlas->describe(titles, seconds, thirds);
    EXPECT_EQ(texts(titles), "1033:Map 1;");
    EXPECT_EQ(texts(seconds), "1033:Atlas;1049:Atlas RU;");
    atlas->dataDate(year, month, day);
    EXPECT_EQ(year, atlastest::fakeMap(1).year);
    EXPECT_EQ(day, atlastest::fakeMap(1).day);
    EXPECT_EQ(atlas->name(name), os::String(u"map01.qm2"));

    // Closed by any path: forgotten again.
    atlas->maps().state(1)->unpin(ComponentMapState::pinDrawing);
    atlas->closeMap(1);
    EXPECT_EQ(atlas->lastDrawnMap(), nullptr);
    atlas->dataDate(year, month, day);
    EXPECT_EQ(year, 0);
}

TEST(AtlasDescriptionTest, ContainerAtlasIsDescribedByItsProductTableRow)
{
    ProductRows cleanup;
    AtlasFolder folder;
    mapwriter::ContainerScene c;
    c.version = 2;
    c.index = mapwriter::buildIndex(titledScene(1));
    c.maps = {mapwriter::buildFakeMap(atlastest::fakeMap(0))};
    const std::vector<uint8_t> file = mapwriter::buildContainer(c);
    folder.writeFile("world.qm3", file);
    // A row is keyed by the exact size of the container file and the stamp of its index, so the
    // size is taken from the bytes just built.
    ProductTable::instance().add({file.size(), 0xA71A5, product(u"World", u"2024.1")});

    std::unique_ptr<Atlas> atlas = folder.openAtlas("world.qm3");
    ASSERT_NE(atlas, nullptr);
    ASSERT_NE(atlas->productRecord(), nullptr);
    LanguageTextList titles, seconds, thirds;
    atlas->describe(titles, seconds, thirds);
    EXPECT_EQ(texts(titles), "1033:World;");
    // Three sources meet here: the first list comes from the product row, the second from the
    // title row of the index, and the third from the release text of the product row.
    EXPECT_EQ(texts(seconds), "1033:Atlas;1049:Atlas RU;");
    EXPECT_EQ(texts(thirds), "1033:2024.1;");

    os::Vector<MapProduct> products;
    atlas->listProducts(products);
    ASSERT_EQ(products.size(), 1u);
    EXPECT_EQ(products[0].path, folder.devicePath("world.qm3"));
    EXPECT_EQ(texts(products[0].title.texts()), "1033:Atlas;1049:Atlas RU;");
    EXPECT_EQ(texts(products[0].record.title.texts()), "1033:World;");

    // The stamp one off: no row, so no product record.
    ProductTable::instance().clear();
    ProductTable::instance().add({file.size(), 0xA71A6, product(u"World", u"2024.1")});
    std::unique_ptr<Atlas> other = folder.openAtlas("world.qm3");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->productRecord(), nullptr);
}

TEST(ProductTableTest, RowsAreFoundByBisectionOnSizeThenStamp)
{
    ProductTable table;
    EXPECT_EQ(table.find(1, 0, 1), nullptr);
    // The rows are not added in key order: 99999 comes after sizes above 32 bits, so lookup must
    // not depend on the order of the add calls. Two rows share size 100 and differ by stamp, and
    // 1ull << 33 has a low half of 0, so comparing only the low half would confuse sizes.
    const uint64_t sizes[] = {100, 100, 5000, 1ull << 32 | 7, 1ull << 33, 1ull << 33 | 1, 99999};
    const uint32_t stamps[] = {2, 5, 9, 4, 4, 4, 3};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        CompoundRecord r;
        // The insertion index marks the record, so the lookup below proves that the right row was
        // found and not just some row.
        r.number = uint32_t(i);
        table.add({sizes[i], stamps[i], r});
    }
    for (size_t i = 0; i < std::size(sizes); ++i) {
        // The size is passed as its low and high 32 bits: 1ull << 32 | 7 becomes 7 and 1.
        const CompoundRecord* found = table.find(uint32_t(sizes[i]), uint32_t(sizes[i] >> 32), stamps[i]);
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(found->number, i);
        // A near miss in the stamp or in the high half must give null, not the neighbouring row
        // where the bisection ends.
        EXPECT_EQ(table.find(uint32_t(sizes[i]), uint32_t(sizes[i] >> 32), stamps[i] + 1), nullptr) << i;
        EXPECT_EQ(table.find(uint32_t(sizes[i]), uint32_t(sizes[i] >> 32) + 1, stamps[i]), nullptr) << i;
    }
    // Keys below the smallest and above the largest row, where a bisection runs into the ends of
    // the table.
    EXPECT_EQ(table.find(0, 0, 0), nullptr);
    EXPECT_EQ(table.find(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF), nullptr);
    CompoundRecord copy;
    EXPECT_TRUE(table.copyTo(5000, 0, 9, copy));
    EXPECT_EQ(copy.number, 2u);
    EXPECT_FALSE(table.copyTo(5000, 0, 8, copy));
}

TEST(AtlasCoverageListTest, FillInfoTakesTheGroupsOfTheMask)
{
    AtlasFolder folder;
    mapwriter::IndexScene scene = atlastest::atlasScene(2);
    scene.maps[1].flags = 0x0B;
    scene.maps[1].location = 4096;
    folder.writeAtlas(scene);
    std::unique_ptr<Atlas> atlas = folder.openAtlas();
    ASSERT_NE(atlas, nullptr);
    std::unique_ptr<MapInfoSource> info(atlas->createInfoSource());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(static_cast<AtlasCoverageList*>(info.get())->count(), 2u);

    MapInfoRecord none;
    // With mask 0 the call still succeeds and sets filled, while the fields of the groups keep
    // their defaults.
    ASSERT_TRUE(info->fillInfo(1, none, 0));
    EXPECT_EQ(none.filled, 1);
    EXPECT_EQ(none.year, 0);
    EXPECT_EQ(none.dataStamp, 0u);
    EXPECT_EQ(none.routable, 0);
    EXPECT_TRUE(none.path.isEmpty());

    MapInfoRecord all;
    ASSERT_TRUE(info->fillInfo(1, all, 0x7F));
    EXPECT_EQ(all.year, scene.maps[1].year);
    EXPECT_EQ(all.dataStamp, atlastest::stampOf(1));
    EXPECT_EQ(all.routable, 1);
    EXPECT_EQ(all.shortTableList, 1);
    EXPECT_EQ(all.rect, (gfx::Rect{1000, 0, 1500, 500}));
    EXPECT_EQ(all.scaleLimit, 11);
    EXPECT_EQ(all.mapNumber, 1);
    EXPECT_EQ(all.path, os::String(u"map01.qm2"));
    EXPECT_EQ(all.offset, 4096u);
    MapInfoRecord out;
    // The index equals the count of 2, so it is the first one out of range.
    EXPECT_FALSE(info->fillInfo(2, out, 0x7F));

    EXPECT_EQ(info->distanceTo(0, gfx::Point{100, 100}, 1.0f), 0.0f);
    // The expected distance is 1000 map units, which the factor turns into about 18.66 metres.
    // With a limit of 1 metre the same point gives -1, as does an index without a map; a point
    // inside the rectangle gives 0.
    const float metres = info->distanceTo(0, gfx::Point{1500, 250}, 1e6f);
    EXPECT_NEAR(metres, 1000 * 20037508.0 / 1073741824.0, 0.01);
    EXPECT_EQ(info->distanceTo(0, gfx::Point{1500, 250}, 1.0f), -1.0f);
    EXPECT_EQ(info->distanceTo(5, gfx::Point{}, 1e6f), -1.0f);
}

TEST(MapLanguageTableTest, BuildWriteAndReadTheMatrix)
{
    MapLanguageTable table;
    table.build({{1049}, {1033, 1049}}, {1049, 1033}, 2);
    EXPECT_EQ(table.languages(), (std::vector<uint16_t>{1033, 1049}));
    // Each map has one bit per language, lowest bit first, in the sorted order 1033, 1049. Map 0
    // has only 1049, which is bit 1; map 1 has both, which are bits 2 and 3. Together that is
    // 0x0E.
    EXPECT_EQ(table.matrix(), (std::vector<uint8_t>{0x0E}));
    // After the language count and the sorted languages come the defaults with their own count,
    // then the matrix with its length in bytes. The third byte is 1 here and 0 in the short form
    // further down, which has no defaults.
    EXPECT_EQ(mapwriter::buildLanguageTable({{1049}, {1033, 1049}}, {1049, 1033}),
        (std::vector<uint8_t>{2, 0, 1, 0, 0x09, 0x04, 0x19, 0x04, 2, 0, 0, 0, 0x19, 0x04, 0x09, 0x04, 1, 0, 0, 0,
            0x0E}));

    os::ByteBufferOutputStream out(64);
    os::DataWriter writer(out);
    table.write(writer);
    os::Vector<uint8_t> written;
    out.takeBytes(written);
    const std::vector<uint8_t> bytes(written.begin(), written.end());
    EXPECT_EQ(bytes, mapwriter::buildLanguageTable({{1049}, {1033, 1049}}, {1049, 1033}));

    os::MemoryInputStream in(bytes.data(), uint32_t(bytes.size()));
    os::DataReader reader(in);
    MapLanguageTable back;
    back.read(reader);
    os::Vector<uint16_t> row;
    // The same vector serves several calls, so languagesOf has to replace what the previous call
    // left in it.
    back.languagesOf(0, row);
    EXPECT_EQ(std::vector<uint16_t>(row.begin(), row.end()), (std::vector<uint16_t>{1049}));
    back.languagesOf(1, row);
    EXPECT_EQ(std::vector<uint16_t>(row.begin(), row.end()), (std::vector<uint16_t>{1033, 1049}));
    EXPECT_EQ(back.defaultLanguageOf(0), 1049);
    // There are only maps 0 and 1; a number past them gives 0xFFFF instead of a language.
    EXPECT_EQ(back.defaultLanguageOf(2), 0xFFFF);

    MapLanguageTable empty;
    empty.build({{}, {}}, {}, 2);
    EXPECT_TRUE(empty.matrix().empty());
    empty.languagesOf(1, row);
    EXPECT_TRUE(row.empty());
    EXPECT_EQ(empty.defaultLanguageOf(0), 0xFFFF);

    // Without defaults the first language of the row counts.
    MapLanguageTable noDefaults;
    noDefaults.build({{1049}, {}, {1031, 1033}}, {}, 3);
    // After a build without defaults map 0 reports 0xFFFF although it has 1049. The fallback to
    // the first language is expected once the short form has been read.
    EXPECT_EQ(noDefaults.defaultLanguageOf(0), 0xFFFF);
    // Languages 1031 and 1033 with matrix 0x06: bit 1 gives map 0 the second language, 1033, and
    // bit 2 gives map 1 the first, 1031. Reading also has to discard what build put into the
    // table.
    const std::vector<uint8_t> stored = {2, 0, 0, 0, 0x07, 0x04, 0x09, 0x04, 1, 0, 0, 0, 0x06};
    os::MemoryInputStream shortForm(stored.data(), uint32_t(stored.size()));
    os::DataReader shortReader(shortForm);
    noDefaults.read(shortReader);
    EXPECT_TRUE(noDefaults.defaults().empty());
    EXPECT_EQ(noDefaults.defaultLanguageOf(0), 1033);
    EXPECT_EQ(noDefaults.defaultLanguageOf(1), 1031);
}

TEST(AtlasDescriptionTest, LanguagesComeFromTheIndexTable)
{
    AtlasFolder folder;
    mapwriter::IndexScene scene = atlastest::atlasScene(2);
    scene.mapLanguages = {{1049}, {1033, 1049}};
    folder.writeAtlas(scene);
    std::unique_ptr<Atlas> atlas = folder.openAtlas();
    ASSERT_NE(atlas, nullptr);
    os::Vector<uint16_t> languages;
    // Must be gone afterwards, so languages overwrites the vector.
    languages.push_back(7);
    atlas->languages(languages);
    EXPECT_EQ(std::vector<uint16_t>(languages.begin(), languages.end()), (std::vector<uint16_t>{1033, 1049}));
}

TEST(AtlasDescriptionTest, FolderAtlasFallsBackToItsFirstContainerComponent)
{
    ProductRows cleanup;
    AtlasFolder folder;
    mapwriter::IndexScene inner = titledScene(1);
    inner.textRows = {{u"Inner", u"Inner RU"}};
    mapwriter::ContainerScene c;
    c.version = 2;
    c.index = mapwriter::buildIndex(inner);
    c.maps = {mapwriter::buildFakeMap(atlastest::fakeMap(0))};
    const std::vector<uint8_t> container = mapwriter::buildContainer(c);
    folder.writeFile("sub/region.qm3", container);
    ProductTable::instance().add({container.size(), 0xA71A5, product(u"Region", u"R1")});

    mapwriter::IndexScene scene = titledScene(2);
    // A date of its own for the outer map 1, so the product's date below can be traced to this
    // entry and not to the index inside the container.
    scene.maps[1].year = 2031;
    scene.maps[1].month = 5;
    scene.maps[1].day = 6;
    scene.withNested = true;
    // The nested index starts behind the 24-byte container header.
    scene.nested = {{"sub/region.qm3", 24, 1, {1}, 0, 0, 0, 0}};
    folder.writeAtlas(scene);
    std::unique_ptr<Atlas> atlas = folder.openAtlas();
    ASSERT_NE(atlas, nullptr);
    // The folder itself and the container nested in it.
    ASSERT_EQ(atlas->components().size(), 2u);
    EXPECT_EQ(atlas->components()[1].languages, (std::vector<uint16_t>{1033, 1049}));

    LanguageTextList titles, seconds, thirds;
    // No map has been drawn, so titles and release text come from the product row of the
    // container, while the second list still comes from the title row of the outer index.
    atlas->describe(titles, seconds, thirds);
    EXPECT_EQ(texts(titles), "1033:Region;");
    EXPECT_EQ(texts(seconds), "1033:Atlas;1049:Atlas RU;");
    EXPECT_EQ(texts(thirds), "1033:R1;");
    os::String name;
    // Only the file name is given, without the "sub" folder.
    EXPECT_EQ(atlas->name(name), os::String(u"region.qm3"));

    os::Vector<MapProduct> products;
    atlas->listProducts(products);
    ASSERT_EQ(products.size(), 1u);
    // The product takes its title from the index inside the container but its date from the outer
    // index.
    EXPECT_EQ(texts(products[0].title.texts()), "1033:Inner;1049:Inner RU;");
    EXPECT_EQ(products[0].year, 2031);
    EXPECT_EQ(products[0].month, 5);
    EXPECT_EQ(products[0].day, 6);
}
