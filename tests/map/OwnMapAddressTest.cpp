/*
 * Checks address data read from maps that a writer assembles in memory, with six levels from 0
 * (country) to 5 (street) linked by parent indexes. Fixture tests take a scene from addressScene,
 * alter it where needed and hand it to open, which builds the bytes and keeps the map alive for
 * the test. The same data is then reached by single reads, by climbing parents and by search, for
 * layout versions 16 and 18, which differ in codes, street parents, blank names and name order.
 * Further tests compare the two name orderings without a map, and check what opening a version 18
 * map loads.
 */
#include "AddressMapFixture.h"

#include "map/own/AddressLevelTable.h"
#include "map/own/NameOrder.h"
#include "map/own/Qm2MapV18.h"
#include "map/search/MultilingualName.h"
#include "map/search/NameSearchContext.h"
#include "map/search/SearchResultList.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace maptest {
namespace {

// GoogleTest builds a new instance for each test, so the map and layout start empty, while the
// item cache is reached through a shared instance and would carry items over.
class OwnMapAddressTest : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the cache is emptied while the map is still open.
    void TearDown() override { AddressItemCache::instance().clear(); }

    // Returns a reference into m_map. A second call in the same test replaces that map, so a
    // reference from an earlier call must not be used afterwards.
    Qm2Map& open(const mapwriter::OwnMapScene& scene)
    {
        m_map = openBytes(mapwriter::buildOwnMap(scene, &m_layout), addressSections);
        Qm2Map* q = own(m_map);
        EXPECT_TRUE(q);
        return *q;
    }

    std::unique_ptr<Map> m_map;
    // Filled by the writer on each open, so its offsets describe the scene opened last.
    mapwriter::ObjectLayout m_layout;
};

std::u16string entryName(Qm2Map& map, uint32_t level, uint32_t index, uint32_t parent = 0xFFFFFFFF,
    uint32_t flags = 0)
{
    MultilingualName record;
    if (!map.readAddressEntry(level, parent, index, record, flags))
        return u"<none>";
    return ::text(record.defaultName);
}

}

TEST_F(OwnMapAddressTest, Version18LevelsGiveEntriesCodesAndParentsFromCountryToStreet)
{
    Qm2Map& map = open(addressScene(18));
    // {level, entry number, name, parent}: levels 4 and 5 count from 1.
    struct Case {
        uint32_t level;
        uint32_t entry;
        std::u16string name;
        uint32_t parent;
    };
    // Parents are indexes from 0 even where entries count from 1. Street 3 has parent 1, which is
    // district entry 2 because level 4 starts at 1; that district's own parent 1 is city entry 1,
    // because level 3 starts at 0.
    const Case cases[] = {
        {0, 0, u"Kestria", 0xFFFFFFFF},
        {0, 1, u"Otherland", 0xFFFFFFFF},
        {1, 1, u"South", 1},
        {1, 2, u"Seaside", 0},
        {2, 1, u"Parish B", 1},
        {3, 0, u"Town", 0},
        {3, 2, u"", 0},
        {4, 1, u"Old Town", 0},
        {4, 2, u"Village", 1},
        {5, 1, u"High Street", 0},
        {5, 3, u"Village", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " entry " << c.entry);
        EXPECT_EQ(entryName(map, c.level, c.entry), c.name);
        EXPECT_EQ(map.addressParent(c.level, c.entry), c.parent);
        // Naming the right parent must not change the result, and the next index up must reject
        // the entry. Countries have no parent to try.
        if (c.parent != 0xFFFFFFFF) {
            EXPECT_EQ(entryName(map, c.level, c.entry, c.parent), c.name);
            EXPECT_EQ(entryName(map, c.level, c.entry, c.parent + 1), u"<none>");
        }
    }
    MultilingualName city;
    ASSERT_TRUE(map.readAddressEntry(3, 0xFFFFFFFF, 1, city, 0));
    EXPECT_EQ(city.objectType, 3u);
    // Masked so that other flag bits don't affect the check.
    EXPECT_EQ(city.flags & MultilingualName::fromAddressLevel, MultilingualName::fromAddressLevel);
    EXPECT_EQ(city.index, 1u);
    MultilingualName district;
    ASSERT_TRUE(map.readAddressEntry(4, 0xFFFFFFFF, 2, district, 0));
    EXPECT_EQ(district.objectType, 4u);
    EXPECT_EQ(district.index, 2u);

    uint32_t code = 0;
    EXPECT_EQ(*map.topLevelCode(code, 1), 0xA03u);
    EXPECT_EQ(*map.topLevelCode(code, 0), 0x114u);
    // There are two countries, 0 and 1, so entry 2 has no code to give.
    EXPECT_EQ(*map.topLevelCode(code, 2), AddressItem::noCode);
    // Reading a top-level entry caches its code.
    entryName(map, 0, 1);
    // Entry 7 is not in the map either, so the answer can only come from the value set here.
    map.setTopLevelCode(7, 0x321);
    EXPECT_EQ(*map.topLevelCode(code, 7), 0x321u);
}

TEST_F(OwnMapAddressTest, RecordParentClimbsFromStreetToCountry)
{
    Qm2Map& map = open(addressScene(18));
    const gfx::Rect rect{0, 0, 1600, 1600};
    AddressItem* item = streetItem(3, 0, rect);
    ASSERT_TRUE(item);
    std::vector<std::pair<uint32_t, uint32_t>> chain;
    // The limit of 8 stops a faulty parent loop from hanging the test. The correct chain has six
    // links and ends with null above the country.
    for (uint32_t steps = 0; item && steps < 8; ++steps) {
        chain.emplace_back(item->level, item->entry);
        item = map.recordParent(*item);
    }
    // Village street (5, 3) -> district 2 -> city 1 -> parish 1 -> region 1 -> country 1.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{5, 3}, {4, 2}, {3, 1}, {2, 1}, {1, 1}, {0, 1}};
    EXPECT_EQ(chain, expected);

    // A scheme without level 4 and 2 skips them: the street's parent index then names the
    // level-3 entry.
    AddressItem* street = streetItem(2, 0, rect);
    // The code on the item changes which levels recordParent visits. Mill Lane's parent index 0
    // would be entry 1 at level 4, but at level 3, which counts from 0, it is entry 0.
    street->code = 0x5;
    AddressItem* parent = map.recordParent(*street);
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->level, 3u);
    EXPECT_EQ(parent->entry, 0u);
}

TEST_F(OwnMapAddressTest, AddressTextJoinsDistinctNamesUpToTheCountry)
{
    Qm2Map& map = open(addressScene(18));
    os::String out;
    ASSERT_TRUE(map.addressText(1, out, true));
    EXPECT_EQ(::text(out), u"Old Town, Town, Parish A, North, Kestria");
    // District 2 lies in city 1, and both are called Village, so the name is written once.
    // District 1 and its four ancestors all differ, hence five parts above.
    ASSERT_TRUE(map.addressText(2, out, true));
    EXPECT_EQ(::text(out), u"Village, Parish B, South, Otherland");
    // With false the ancestors are left out and only the entry's own name remains.
    ASSERT_TRUE(map.addressText(2, out, false));
    EXPECT_EQ(::text(out), u"Village");
}

TEST_F(OwnMapAddressTest, PassThroughLevelsAndOneBasedLevels)
{
    for (uint32_t version : {16u, 18u}) {
        SCOPED_TRACE(version);
        mapwriter::OwnMapScene scene = addressScene(version);
        // Levels 2 and 4 get no table of their own, so their entries are derived from the level
        // above and carry no name. Such a name reads as three spaces in version 18 and as an empty
        // string in version 16.
        scene.addressLevels.levelTable[2] = false;
        scene.addressLevels.levelTable[4] = false;
        Qm2Map& map = open(scene);
        const std::u16string blank = version >= 18 ? u"   " : u"";
        // Level 2 repeats level 1: the parent of entry n is n.
        EXPECT_EQ(map.addressParent(2, 2), 2u);
        EXPECT_EQ(entryName(map, 2, 1), blank);
        EXPECT_EQ(entryName(map, 2, 1, 1), blank);
        EXPECT_EQ(entryName(map, 2, 1, 0), u"<none>");
        // The count is taken from level 1, which has regions 0 to 2.
        EXPECT_EQ(addressLevelCount(map, 2), 3u);
        // Level 4 repeats level 3, one above.
        EXPECT_EQ(map.addressParent(4, 3), 2u);
        EXPECT_EQ(entryName(map, 4, 3, 2), blank);
        // Level 3 has entries 0 to 2, so level 4 has 1 to 3 and both 0 and 4 fall outside.
        EXPECT_EQ(entryName(map, 4, 0), u"<none>");
        EXPECT_EQ(entryName(map, 4, 4), u"<none>");
        // Level 3 now indexes level 1 directly.
        EXPECT_EQ(entryName(map, 3, 1), u"Village");
        // The stored index is still 1, but it now names region 1 instead of parish 1.
        EXPECT_EQ(map.addressParent(3, 1), 1u);
    }
}

TEST_F(OwnMapAddressTest, OlderLayoutHasNoCodesTypesOrStreetParents)
{
    Qm2Map& map = open(addressScene(16));
    EXPECT_EQ(entryName(map, 0, 1), u"Otherland");
    EXPECT_EQ(entryName(map, 3, 1), u"Village");
    EXPECT_EQ(map.addressParent(3, 1), 1u);
    EXPECT_EQ(entryName(map, 4, 2), u"Village");
    EXPECT_EQ(entryName(map, 5, 3), u"Village");
    // Unlike version 18, where the same street gives parent 1, this layout yields none. District 0
    // below also has none, since level 4 starts at 1.
    EXPECT_EQ(map.addressParent(5, 3), 0xFFFFFFFFu);
    EXPECT_EQ(map.addressParent(4, 0), 0xFFFFFFFFu);
    uint32_t code = 0;
    EXPECT_EQ(*map.topLevelCode(code, 1), AddressItem::noCode);
    // Compares addresses, so the map must hand out the shared comparator object itself.
    EXPECT_EQ(&map.nameComparator(), &houseNumberComparator());
}

TEST_F(OwnMapAddressTest, AllLanguagesAreReadAndNormalised)
{
    Qm2Map& map = open(addressScene(18));
    MultilingualName record;
    ASSERT_TRUE(map.readAddressEntry(1, 0xFFFFFFFF, 2, record, 0x20));
    EXPECT_EQ(::text(record.defaultName), u"Seaside");
    // The qualifier is required: the new pointer is already in scope in its own initialiser, so a
    // plain "english" would mean the pointer and not the language.
    const os::String* english = record.names.find(maptest::english);
    ASSERT_TRUE(english);
    EXPECT_EQ(::text(*english), u"Seaside");
}

TEST_F(OwnMapAddressTest, SearchOnOlderMapsWalksTheLevelsWithParentsAndMatches)
{
    Qm2Map& map = open(addressScene(16));
    ASSERT_TRUE(map.hasAddressIndex());
    SearchResultInfo info;
    // Every name matches the empty pattern: countries, regions, parishes and cities with
    // their parents.
    std::unique_ptr<NameSearchContext> all(map.searchAddress(0, CharPattern(), info, nullptr, 0, 3));
    ASSERT_TRUE(all);
    // One list per parent that has matching children.
    std::vector<std::pair<std::u16string, std::u16string>> cities;
    // levelAt and resultsAt go by list position, not by level, so level 3 can turn up more than
    // once. Reading only results(3) could miss cities under another parent.
    for (uint32_t i = 0; i < all->levelCount(); ++i)
        if (all->levelAt(i) == 3)
            for (AddressItem* item : all->resultsAt(i).items())
                cities.emplace_back(::text(item->displayName()), ::text(item->parent->displayName()));
    const SearchResultList* found = all->results(3);
    ASSERT_TRUE(found);
    // Sorted so that the check doesn't depend on the order of the lists.
    std::sort(cities.begin(), cities.end());
    // The city with an empty name is expected too, because the empty pattern matches it.
    const std::vector<std::pair<std::u16string, std::u16string>> expected = {
        {u"", u"Parish A"}, {u"Town", u"Parish A"}, {u"Village", u"Parish B"}};
    EXPECT_EQ(cities, expected);
    ASSERT_TRUE(all->results(0));
    for (AddressItem* country : all->results(0)->items()) {
        EXPECT_EQ(country->code, AddressItem::noCode);
        EXPECT_EQ(country->matchState(), 1u);
    }

    // "vi" finds Village at level 3 only and offers its next letter.
    SearchResultInfo villageInfo;
    std::unique_ptr<NameSearchContext> village(
        map.searchAddress(0, CharPattern(os::String(u"vi")), villageInfo, nullptr, 0, 3));
    // Levels 0 to 2 are searched as well but have no match, and a level without matches adds no
    // list. Position 0 is therefore level 3.
    ASSERT_EQ(village->levelCount(), 1u);
    EXPECT_EQ(village->levelAt(0), 3u);
    ASSERT_EQ(village->resultsAt(0).items().size(), 1u);
    EXPECT_EQ(village->resultsAt(0).items()[0]->entry, 1u);
    ASSERT_EQ(villageInfo.nextCharacters.size(), 1u);
    EXPECT_EQ(villageInfo.nextCharacters[0], u'l');

    // Below a parent only its children are read.
    AddressItem* region = found->items()[0]->ancestor(1);
    ASSERT_TRUE(region);
    SearchResultInfo underInfo;
    // The range 2 to 2 reads parishes only. The map has Parish A and Parish B, so a single result
    // shows that the region limits the search, and its parent must be the very item passed in.
    std::unique_ptr<NameSearchContext> under(map.searchAddress(0, CharPattern(), underInfo, region, 2, 2));
    ASSERT_TRUE(under->results(2));
    ASSERT_EQ(under->results(2)->items().size(), 1u);
    EXPECT_EQ(under->results(2)->items()[0]->parent, region);
}

TEST_F(OwnMapAddressTest, Version18AnswersOnlyTheTopLevelPositionedOnItsHouseIndex)
{
    Qm2Map& map = open(addressScene(18));
    // The caller owns the returned table, hence the unique_ptr.
    std::unique_ptr<AddressLevelTable> top(map.extraSection(0));
    ASSERT_TRUE(top);
    os::InputStream* stream = nullptr;
    uint64_t offset = 0;
    // A successful call also sets the offset, which must equal the house block position the writer
    // recorded.
    EXPECT_TRUE(top->entryRect(stream, offset));
    EXPECT_EQ(offset, m_layout.houses.block);
    for (uint32_t kind : {1u, 2u, 3u, 4u})
        EXPECT_EQ(map.extraSection(kind), nullptr) << kind;
    EXPECT_EQ(&map.nameComparator(), &naturalNameComparator());

    SearchResultInfo info;
    // The search asks for levels 0 to 5, yet version 18 is only checked for countries. They are
    // compared unsorted, so their order counts.
    std::unique_ptr<NameSearchContext> context(map.searchAddress(0, CharPattern(), info, nullptr, 0, 5));
    ASSERT_TRUE(context->results(0));
    std::vector<std::pair<uint32_t, uint32_t>> countries;
    for (AddressItem* item : context->results(0)->items())
        countries.emplace_back(item->entry, item->code);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{0, 0x114}, {1, 0xA03}};
    EXPECT_EQ(countries, expected);

    // Without a house index there is no top level either.
    Qm2Map& bare = open(addressScene(18, false));
    EXPECT_EQ(bare.extraSection(0), nullptr);
}

TEST_F(OwnMapAddressTest, LoadObjectDetailsFillsTheItem)
{
    Qm2Map& map = open(addressScene(18));
    const gfx::Rect rect{0, 0, 1600, 1600};
    AddressItem* street = streetItem(2, 0, rect);
    map.loadObjectDetails(*street, 0);
    EXPECT_EQ(::text(street->bestName()), u"Mill Lane");
    EXPECT_TRUE(street->flags & AddressItem::flagDetailsLoaded);
    // No street 9 exists. Loading must still leave a name, here the three spaces version 18 uses
    // for a blank.
    AddressItem* missing = streetItem(9, 0, rect);
    map.loadObjectDetails(*missing, 0);
    EXPECT_EQ(::text(missing->bestName()), u"   ");
    // The third argument is the entry and the tenth the level, so this is city 1, Village.
    AddressItem* city = AddressItem::create(nullptr, 0, 1, 0, nullptr, nullptr, 0xFFFF, AddressItem::noCode, 0, 3, 0);
    map.loadObjectDetails(*city, 0);
    EXPECT_EQ(::text(city->bestName()), u"Village");
}

TEST_F(OwnMapAddressTest, DamagedLevelsGiveNeutralAnswers)
{
    // A parent index beyond the level above, a count past the end of the file and a
    // table offset past it.
    mapwriter::OwnMapScene scene = addressScene(18);
    // Regions run from 0 to 2, so parish 0 now points one past the last.
    scene.addressLevels.levels[2][0].parent = 3;
    scene.addressLevels.blockPatches = {{36, 0xFFFFFFF0u}, {56, 0x7FFFFFF0u}};
    Qm2Map& map = open(scene);
    MultilingualName record;
    EXPECT_FALSE(map.readAddressEntry(4, 0xFFFFFFFF, 1, record, 0));
    EXPECT_EQ(map.addressParent(4, 1), 0xFFFFFFFFu);
    // The entry asked for equals the first patched value, so the read must fail instead of
    // reaching past the end of the file.
    EXPECT_FALSE(map.readAddressEntry(5, 0xFFFFFFFF, 0xFFFFFFF0, record, 0));
    EXPECT_EQ(map.addressParent(5, 0xFFFFFFF0), 0xFFFFFFFFu);
    // Damage elsewhere must not spoil an entry that is still readable.
    EXPECT_EQ(entryName(map, 5, 2), u"Mill Lane");
    AddressLevelTable streets(map, 5, nullptr, 0);
    // Whatever count the file claims, the table has to report one of plausible size.
    EXPECT_LT(streets.count(7), 1000u);

    AddressItem* parish = AddressItem::create(nullptr, 0, 0, 0, nullptr, nullptr, 0xFFFF, AddressItem::noCode, 0, 2, 0);
    // recordParent follows the stored index without checking that the entry exists, so it returns
    // an item for region 3. The gap shows one step later, when reading that region fails and its
    // own parent is null.
    AddressItem* region = map.recordParent(*parish);
    ASSERT_TRUE(region);
    EXPECT_EQ(region->entry, 3u);
    EXPECT_FALSE(map.readAddressEntry(1, 0xFFFFFFFF, region->entry, record, 0));
    EXPECT_EQ(map.recordParent(*region), nullptr);
    os::String out;
    // The district's chain ends at the missing region.
    uint32_t code = 0;
    EXPECT_EQ(*map.topLevelCode(code, 2), AddressItem::noCode);
    SearchResultInfo info;
    std::unique_ptr<NameSearchContext> context(map.searchAddress(0, CharPattern(), info, nullptr, 0, 5));
    // Only completion with a context is required here; its contents are left open.
    ASSERT_TRUE(context);
}

TEST(NameOrderTest, NaturalOrderSortsNumbersByValue)
{
    // Plain string order would give 1, 10, 10b, 1a, 2. Here the leading number is compared by
    // value first, then the rest, so 1a comes before 2 and 2 before 10.
    std::vector<std::u16string> names = {u"10b", u"2", u"1a", u"10", u"1"};
    std::sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
        return naturalNameCompare(os::String(a.c_str()), os::String(b.c_str())) < 0;
    });
    EXPECT_EQ(names, (std::vector<std::u16string>{u"1", u"1a", u"2", u"10", u"10b"}));
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int expected;
    };
    // Names starting with a letter come before those starting with a digit, the reverse of
    // character code order. Leading spaces and case are ignored, and a name that is the start of
    // another comes first. The two long numbers differ in their last digit yet compare as equal,
    // so digits beyond what the comparison can hold don't decide the order.
    const Case cases[] = {
        {u"a10", u"10", -1},
        {u"  7", u"7", 0},
        {u"Mill lane", u"MILL LANE", 0},
        {u"b", u"A", 1},
        {u"10", u"10a", -1},
        {u"", u"", 0},
        {u"99999999999999999999999", u"99999999999999999999998", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(naturalNameCompare(os::String(c.a), os::String(c.b)), c.expected) << utf8(os::String(c.a));
        // Swapping the arguments must flip the sign exactly. std::sort relies on this consistency,
        // and the results are fixed at -1, 0 and 1.
        EXPECT_EQ(naturalNameCompare(os::String(c.b), os::String(c.a)), -c.expected);
    }
}

TEST(NameOrderTest, HouseNumberOrderPutsNamesWithoutNumbersFirst)
{
    // "A" has no number and goes first. " 7" lands between 2 and 10, so its leading space is
    // skipped, and "10a" follows "10" because the suffix breaks the tie.
    std::vector<std::u16string> names = {u"10a", u"2", u"A", u"10", u" 7"};
    std::sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
        return houseNumberCompare(os::String(a.c_str()), os::String(b.c_str())) < 0;
    });
    EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"2", u" 7", u"10", u"10a"}));
    EXPECT_EQ(houseNumberCompare(os::String(u"10"), os::String(u" 10")), 0);
}

}

namespace maptest {

TEST(OwnMapVersion18Test, OpeningLoadsNamesAndDescribesFromNameReferences)
{
    mapwriter::OwnMapScene scene = addressScene(18);
    // Both header fields refer to entries in the map's names, so describe can only return text
    // once those names are loaded.
    scene.header.titleOffset = nameTown;
    scene.header.descriptionOffset = nameOldTown;
    const std::vector<uint8_t> bytes = mapwriter::buildOwnMap(scene);
    std::unique_ptr<Map> map = openBytes(bytes, 0);
    Qm2Map* q = own(map);
    ASSERT_TRUE(q);
    // No sections were requested on opening, so version 18 must load this table by itself.
    EXPECT_TRUE(q->isTableLoaded(1));
    LanguageTextList titles;
    LanguageTextList seconds;
    LanguageTextList thirds;
    map->describe(titles, seconds, thirds);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0].language, english);
    EXPECT_EQ(::text(titles[0].text), u"Town");
    ASSERT_EQ(seconds.size(), 1u);
    EXPECT_EQ(::text(seconds[0].text), u"Old Town");
    EXPECT_TRUE(thirds.empty());

    // A language the map lacks falls back to its default one.
    map->setLanguage(german);
    // The chosen language is kept as set even though names fall back; the fallback happens when a
    // name is read.
    EXPECT_EQ(map->language(), german);
    MultilingualName record;
    ASSERT_TRUE(q->readAddressEntry(3, 0xFFFFFFFF, 0, record, 0));
    EXPECT_EQ(::text(record.defaultName), u"Town");

    // Older versions keep the mask.
    std::unique_ptr<Map> older = openBytes(mapwriter::buildOwnMap(addressScene(16)), 0);
    ASSERT_TRUE(own(older));
    // Opened with the same mask of 0, version 16 leaves the table unloaded.
    EXPECT_FALSE(own(older)->isTableLoaded(1));
}

}
