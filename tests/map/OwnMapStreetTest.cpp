/*
 * Checks street data in version 15 and 16 own maps by writing a map in memory, opening it and
 * comparing the reader's answers with the scene it was written from. Fixture tests start with
 * build, which writes the map, adds the street data and opens the result; the bytes, the layout
 * and the open map then stay in the fixture for lookups and for damaged copies. Address items live
 * in a cache shared by the whole process, so it is cleared after each fixture test, and several
 * tests also clear it between versions. The house list padding and language filter tests need no
 * fixture.
 */
#include "AddressMapFixture.h"

#include "StreetData.h"
#include "map/FoundObject.h"
#include "map/common/CharPattern.h"
#include "map/layered/MapObjectRef.h"
#include "map/own/Qm2MapV16.h"
#include "map/search/AddressItem.h"
#include "map/search/MultilingualName.h"
#include "map/search/NameSearchContext.h"
#include "map/search/SearchResultList.h"
#include "os/io/BitReader.h"
#include "os/io/InputStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace maptest {
namespace {

std::u16string textOf(const os::String& s) { return std::u16string(s.c_str(), s.length()); }

// The names of the objects a search handed out, from both of its lists.
std::multiset<std::u16string> namesOf(SearchResultIterator* found)
{
    // A multiset keeps repeated names, so a search that hands out the same house twice fails the
    // comparison.
    std::multiset<std::u16string> names;
    auto take = [&](const SearchResultList* list) {
        if (!list)
            return;
        for (MapObjectRef* ref : list->objects())
            names.insert(textOf(ref->info(nullptr).name));
    };
    // A dynamic_cast of a null pointer gives null, so a search that returned nothing passes
    // through both casts and ends as an empty set. Callers can therefore compare without checking
    // for null first.
    if (auto* list = dynamic_cast<SearchResultList*>(found))
        take(list);
    if (auto* pair = dynamic_cast<SearchResultPair*>(found)) {
        take(pair->first());
        take(pair->second());
    }
    return names;
}

// Streets of the address fixture: High Street with its houses, Mill Lane with its name kept
// apart, and Village, which has neither a point nor a name apart.
mapwriter::StreetDataScene streets(uint32_t version)
{
    mapwriter::StreetDataScene s;
    s.version = version;
    // A type entry is either a direct index into this table or a group number. The group word
    // holds the first index in its low 16 bits and the count in its high 16 bits, so 2 | 2 << 16
    // covers indices 2 and 3, the types 0x2801 and 0x2802.
    s.typeTable = {0, 0x2800, 0x2801, 0x2802};
    // Group 1: the two types from index 2.
    s.groupTable = {0, 2 | 2u << 16};
    mapwriter::StreetScene high;
    high.parent = 0;
    high.nameRef = nameHighStreet;
    // Only the version 15 record gets a descriptor, which is why the record test expects flags 3
    // there and 1 in version 16.
    high.withDescriptor = version <= 15;
    // The first entry is the direct type index 1, giving 0x2800; the second is group 1, giving
    // 0x2801 and 0x2802. Together they make the three types that the type list test expects.
    high.typeEntries = {{false, 1}, {true, 1}};
    // The character pairs alternate between {1, 2} and {2, 2}, and the second number of each
    // object reference runs from 0 to 3.
    for (uint32_t i = 0; i < 4; ++i) {
        mapwriter::StreetObjectScene o;
        o.characters = {1 + i % 2, 2};
        o.object = {1, i};
        high.objects.push_back(o);
    }
    // Three of the four objects are named as houses. The version 16 searches expect exactly three
    // names, while searchChildren in version 15 also hands out a fourth object with an empty name.
    high.houses = {{1, 0}, {1, 1}, {1, 2}};
    mapwriter::StreetScene mill;
    mill.parent = 1;
    mill.nameRef = nameMillLane;
    mill.point = false;
    mill.nameApart = true;
    mapwriter::StreetScene village;
    village.parent = 1;
    village.nameRef = nameVillage;
    village.point = false;
    s.streets = {high, mill, village};
    return s;
}

class OwnMapStreetTest : public ::testing::Test {
protected:
    // The tests create items through AddressItem::create and never delete them; clearing the cache
    // here keeps them from reaching the next test. A raw item pointer must not be used after a
    // clear.
    void TearDown() override { AddressItemCache::instance().clear(); }

    void build(uint32_t version, const mapwriter::StreetDataScene& data, mapwriter::OwnMapScene scene = {})
    {
        // A scene without object levels counts as not given and is replaced by the standard
        // address scene. A caller that passes its own scene must make it for the same version as
        // the street data.
        if (scene.objectLevels.empty())
            scene = addressScene(version, false);
        mapwriter::ObjectLayout layout;
        m_bytes = mapwriter::buildOwnMap(scene, &layout);
        std::unique_ptr<Map> plain = openBytes(m_bytes, addressSections);
        ASSERT_TRUE(plain);
        // The street data refers to names in the width the map already uses, and that width is
        // read from an opened map. Hence the order: write the map, open it once for the width,
        // extend the bytes, then open them again for the tests.
        m_layout = mapwriter::addStreetData(m_bytes, data, own(plain)->nameRefWidth(), layout.positions);
        m_map = openBytes(m_bytes, addressSections);
        ASSERT_TRUE(m_map);
    }

    // The reference lasts only until the next build, which replaces the map. Loops over versions
    // must call this again after each build.
    Qm2Map& map() { return *own(m_map); }

    std::vector<uint8_t> m_bytes;
    // Positions here count from the start of m_bytes. In version 15 lists[0] is where High
    // Street's type list begins; in version 16 the tests pass the same field to items as the
    // position of its house list.
    mapwriter::StreetDataLayout m_layout;
    std::unique_ptr<Map> m_map;
};

}

TEST_F(OwnMapStreetTest, StreetRecordsReadBackAsWritten)
{
    for (uint32_t version : {15u, 16u}) {
        build(version, streets(version));
        // The flags add up from 1 for a point, 2 for a descriptor and 4 for a name kept apart.
        // High Street in version 15 has 1 + 2 = 3, Mill Lane has 4 and Village, with none of them,
        // 0.
        struct Want {
            uint32_t parent;
            uint32_t flags;
            int32_t name;
        } want[] = {
            {0, version <= 15 ? 3u : 1u, nameHighStreet},
            {1, 4, nameMillLane},
            {1, 0, nameVillage},
        };
        for (uint32_t i = 0; i < 3; ++i) {
            StreetRecord record;
            ASSERT_TRUE(map().readStreetRecord(i, record)) << version << " " << i;
            EXPECT_EQ(record.parent, want[i].parent) << version << " " << i;
            EXPECT_EQ(record.flags, want[i].flags) << version << " " << i;
            EXPECT_EQ(record.nameRef, want[i].name) << version << " " << i;
            EXPECT_EQ(record.extraOffset != 0, version <= 15 && i == 0) << version << " " << i;
        }
        // Three streets have the indices 0 to 2, so 3 is the first index that must be refused.
        StreetRecord past;
        EXPECT_FALSE(map().readStreetRecord(3, past));
        EXPECT_TRUE(map().hasSearchTableA());
    }
}

TEST_F(OwnMapStreetTest, TypeListsExpandTheirGroupsAndEndAtZero)
{
    build(15, streets(15));
    StreetRecord record;
    ASSERT_TRUE(map().readStreetRecord(0, record));
    os::InputStream& in = *m_map->stream();
    StreetDescriptor descriptor;
    // Offsets in the record and in the descriptor count from the dictionary, not from the start of
    // the file, so the dictionary offset is added before each is used as a file position.
    ASSERT_TRUE(descriptor.read(in, map().header().dictionaryOffset + record.extraOffset));
    EXPECT_EQ(descriptor.groupBits, 3);
    EXPECT_EQ(descriptor.offsetBits, 20);
    EXPECT_EQ(map().header().dictionaryOffset + descriptor.typeListOffset, m_layout.lists[0]);
    os::BitReader reader(in, m_layout.lists[0], 0);
    StreetTypeList list;
    ASSERT_TRUE(map().readTypeList(reader, descriptor, list));
    EXPECT_EQ(std::vector<uint32_t>(list.types, list.types + list.count),
        (std::vector<uint32_t>{0x2800, 0x2801, 0x2802}));
    // A group never writes past the room it is given.
    uint32_t one[1] = {};
    // Group 1 holds two types but the room is for one, so the call reports 1 and writes only
    // 0x2801. The return value is the number written, not the size of the group.
    EXPECT_EQ(map().expandTypeGroup(1, one, 1), 1u);
    EXPECT_EQ(one[0], 0x2801u);
    // A descriptor that would lie past the end of the file is refused.
    EXPECT_FALSE(descriptor.read(in, in.size() - 10));
}

TEST_F(OwnMapStreetTest, StreetSearchFindsTheWritersStreetsAndHouses)
{
    for (uint32_t version : {15u, 16u}) {
        build(version, streets(version));
        SearchResultInfo info;
        // Only streets with a point or a name kept apart are items.
        std::unique_ptr<SearchResultList> top(m_map->searchTopLevel(0, CharPattern(os::String(u"l")), info));
        if (version >= 16) {
            EXPECT_FALSE(top) << "versions 16 and later have no top-level walk";
        } else {
            ASSERT_TRUE(top);
            std::set<uint32_t> entries;
            for (AddressItem* item : top->items())
                entries.insert(item->entry);
            // The items and the fragments are counted separately. Village matches the letter and
            // adds a fragment, but having neither a point nor a name apart it does not become an
            // item, which leaves entry 1, Mill Lane.
            EXPECT_EQ(entries, (std::set<uint32_t>{1}));
            EXPECT_EQ(info.fragments.size(), 2u) << "Mill Lane and Village hold an l";
        }
        // The houses of High Street: "10", "2", "1a" and the one without a name.
        AddressItem* street = AddressItem::create(nullptr, 0, 0, version >= 16 ? m_layout.lists[0] : 0, nullptr,
            nullptr, 0xFFFF, AddressItem::noCode, 0, 3, 0);
        // In version 16 the item carries the file position of its house list. In version 15 that
        // argument is 0, and entry 0 is what points to High Street.
        ASSERT_TRUE(street);
        std::unique_ptr<SearchResultIterator> all(m_map->searchChildren(*street, CharPattern(), info, 0, false));
        const std::multiset<std::u16string> expected = version >= 16
            ? std::multiset<std::u16string>{u"10", u"2", u"1a"}
            : std::multiset<std::u16string>{u"10", u"2", u"1a", u""};
        EXPECT_EQ(namesOf(all.get()), expected) << version;
        std::unique_ptr<SearchResultIterator> ones(
            m_map->searchChildren(*street, CharPattern(os::String(u"1")), info, 0, false));
        // The pattern matches from the start of a name, so "1" takes "10" and "1a" but leaves "2",
        // and the nameless object of version 15 drops out as well.
        EXPECT_EQ(namesOf(ones.get()), (std::multiset<std::u16string>{u"10", u"1a"})) << version;
        // Other modes find nothing here.
        std::unique_ptr<SearchResultIterator> other(m_map->searchChildren(*street, CharPattern(), info, 1, false));
        EXPECT_TRUE(namesOf(other.get()).empty());
        // The next round opens another map and again creates an item for entry 0, so the items of
        // this map are dropped first.
        AddressItemCache::instance().clear();
    }
}

// The names of the address items of a list.
std::multiset<std::u16string> itemNames(const SearchResultList* list)
{
    std::multiset<std::u16string> names;
    // A null list gives an empty set, so a search without results can be compared with an empty
    // expectation directly.
    if (list)
        for (AddressItem* item : list->items())
            names.insert(textOf(item->name()));
    return names;
}

TEST_F(OwnMapStreetTest, HouseSearchBelowAStreetGivesTheWritersHousesAsItems)
{
    for (uint32_t version : {15u, 16u}) {
        build(version, streets(version));
        AddressItem* street = AddressItem::create(nullptr, 0, 0, version >= 16 ? m_layout.lists[0] : 0, nullptr,
            nullptr, 0xFFFF, AddressItem::noCode, 0, 3, 0);
        ASSERT_TRUE(street);
        // The last field counts the characters offered to extend the pattern. After "1" they are
        // the 0 of "10" and the a of "1a"; after "1a" nothing follows. The empty pattern expects 3
        // although the names begin with only two different characters, so this is not a count of
        // distinct first letters.
        struct Case {
            const char16_t* pattern;
            std::multiset<std::u16string> houses;
            size_t nextCharacters;
        } cases[] = {
            // The house without a name is no result.
            {u"", {u"10", u"2", u"1a"}, 3},
            {u"1", {u"10", u"1a"}, 2},
            {u"1a", {u"1a"}, 0},
            {u"7", {}, 0},
        };
        for (const Case& c : cases) {
            SearchResultInfo info;
            std::unique_ptr<SearchResultList> found(map().searchLastLevel(*street, CharPattern(os::String(c.pattern)), info));
            EXPECT_EQ(itemNames(found.get()), c.houses) << version << " " << c.houses.size();
            // No match is reported as a null pointer, not as an empty list, so callers have to
            // test the result before using it.
            EXPECT_EQ(found == nullptr, c.houses.empty()) << version;
            EXPECT_EQ(info.fragments.size(), c.houses.size()) << version;
            EXPECT_EQ(info.nextCharacters.size(), c.nextCharacters) << version;
            // The empty vector takes the place of a null result, so the loop body is skipped for
            // the pattern "7".
            for (AddressItem* item : found ? found->items() : os::Vector<AddressItem*>()) {
                EXPECT_EQ(item->level, 5);
                EXPECT_EQ(item->parent, street);
                gfx::Point point;
                gfx::Rect rect;
                EXPECT_TRUE(item->bounds(point, rect, false));
                EXPECT_EQ(point.y, item->details().point.y);
            }
        }
        // The address search below the street hands the houses to the context as level 5.
        SearchResultInfo info;
        std::unique_ptr<NameSearchContext> context(
            m_map->searchAddress(0, CharPattern(os::String(u"2")), info, street, 5, 5));
        ASSERT_TRUE(context);
        EXPECT_EQ(itemNames(context->results(5)), (std::multiset<std::u16string>{u"2"})) << version;
        // A street without houses of its own finds none.
        AddressItem* mill = AddressItem::create(nullptr, 0, 1, 0, nullptr, nullptr, 0xFFFF, AddressItem::noCode, 0, 3, 0);
        // Mill Lane is entry 1 and was written without houses. Even the empty pattern, which
        // matches every named house of High Street, must give null here.
        EXPECT_FALSE(std::unique_ptr<SearchResultList>(map().searchLastLevel(*mill, CharPattern(), info))) << version;
        AddressItemCache::instance().clear();
    }
}

TEST_F(OwnMapStreetTest, NearRecordSearchSortsWholeAndPartialHouseNames)
{
    build(16, streets(16));
    AddressItem* street = AddressItem::create(nullptr, 0, 0, m_layout.lists[0], nullptr, nullptr, 0xFFFF,
        AddressItem::noCode, 0, 3, 0);
    // An exact match is a house whose whole name equals the pattern; a partial match only starts
    // with it. No house is called "1", so "10" and "1a" both go to the partial list and the exact
    // one stays empty. The answer is true as soon as either list has an entry.
    struct Case {
        const char16_t* pattern;
        bool answer;
        std::multiset<std::u16string> exact;
        std::multiset<std::u16string> partial;
    } cases[] = {
        {u"2", true, {u"2"}, {}},
        {u"1", true, {}, {u"10", u"1a"}},
        {u"1a", true, {u"1a"}, {}},
        {u"9", false, {}, {}},
    };
    for (const Case& c : cases) {
        SearchResultInfo info;
        SearchResultList exact;
        SearchResultList partial;
        EXPECT_EQ(m_map->searchNearRecord(*street, CharPattern(os::String(c.pattern)), info, *street, exact, partial),
            c.answer);
        EXPECT_EQ(itemNames(&exact), c.exact);
        EXPECT_EQ(itemNames(&partial), c.partial);
    }
    // Without a house list of its own the record answers false.
    AddressItem* none = AddressItem::create(nullptr, 0, 1, 0xFFFFFFFF, nullptr, nullptr, 0xFFFF,
        AddressItem::noCode, 0, 3, 0);
    SearchResultInfo info;
    SearchResultList exact;
    SearchResultList partial;
    // High Street, which has houses, is still the first argument; only the record differs, with
    // 0xFFFFFFFF as its list position. The false answer shows that the record's own list decides,
    // not the street's.
    EXPECT_FALSE(m_map->searchNearRecord(*street, CharPattern(), info, *none, exact, partial));
    EXPECT_TRUE(exact.isEmpty());
}

TEST_F(OwnMapStreetTest, LevelFiveRecordsTakeTheNameOfTheirStreet)
{
    for (uint32_t version : {15u, 16u}) {
        build(version, streets(version));
        AddressItem* street = AddressItem::create(nullptr, 0, 0, 0, nullptr, nullptr, 0xFFFF, AddressItem::noCode,
            0, 3, 0);
        // Versions 14, 15: the street of the parent; 16, 17: the record's own entry, from 1.
        struct Case {
            // In version 15 the record's own entry 7 lies past the three streets and must not
            // matter, since the name comes from the parent, entry 0. In version 16 there is no
            // parent and the entry alone selects the name; entry 9 has none and gives an empty
            // text.
            AddressItem* parent;
            uint32_t entry;
            const char16_t* name;
        } cases15[] = {{street, 7, u"High Street"}}, cases16[] = {{nullptr, 1, u"Old Town"}, {nullptr, 2, u"Village"},
            {nullptr, 9, u""}};
        // The two tables differ in length and so in type; copying the chosen one into a vector
        // lets a single loop serve both versions.
        const std::vector<Case> cases = version <= 15 ? std::vector<Case>(std::begin(cases15), std::end(cases15))
                                                      : std::vector<Case>(std::begin(cases16), std::end(cases16));
        for (const Case& c : cases) {
            AddressItem* record = AddressItem::create(c.parent, 0, c.entry, 0, nullptr, nullptr, 0xFFFF,
                AddressItem::noCode, 0, 5, 0);
            m_map->loadObjectDetails(*record, 0);
            // The flag is expected for entry 9 too: a record whose name is not found still counts
            // as loaded, with an empty name.
            EXPECT_TRUE(record->flags & AddressItem::flagDetailsLoaded);
            EXPECT_EQ(textOf(record->details().defaultName), std::u16string(c.name)) << version << " " << c.entry;
        }
        if (version <= 15) {
            // Without a parent nothing is read.
            AddressItem* orphan = AddressItem::create(nullptr, 0, 3, 0, nullptr, nullptr, 0xFFFF,
                AddressItem::noCode, 0, 5, 0);
            // This calls the naming step directly, because the point is that it creates no details
            // at all for a record without a parent.
            map().attachStreetName(*orphan);
            EXPECT_FALSE(orphan->detailsIfAny());
        }
        AddressItemCache::instance().clear();
    }
}

TEST_F(OwnMapStreetTest, HouseBlockOfVersionSixteen)
{
    mapwriter::StreetDataScene data = streets(16);
    // These are distances back from the start of the house block, not file positions. With 100 and
    // 40 the reader must arrive at houseBlock - 100 and houseBlock - 40, as checked below.
    data.back[0] = 100;
    data.back[2] = 40;
    build(16, data);
    const HouseBlock& block = map().houseBlock();
    ASSERT_TRUE(block.present);
    EXPECT_EQ(block.countBits, 6u);
    EXPECT_EQ(block.offsetBits, 24u);
    EXPECT_EQ(block.start, m_layout.houseBlock);
    EXPECT_EQ(block.positions[0], m_layout.houseBlock - 100u);
    auto* v16 = dynamic_cast<Qm2MapV16*>(m_map.get());
    ASSERT_TRUE(v16);
    EXPECT_EQ(v16->houseIndexPosition(), m_layout.houseBlock - 40u);
    AddressItem* street = AddressItem::create(nullptr, 0, 0, m_layout.lists[0], nullptr, nullptr, 0xFFFF,
        AddressItem::noCode, 0, 3, 0);
    AddressItem* none = AddressItem::create(nullptr, 0, 1, 0xFFFFFFFF, nullptr, nullptr, 0xFFFF,
        AddressItem::noCode, 0, 3, 0);
    // Mode 0 asks for houses and needs a valid list position in the item; the same street answers
    // false for mode 1.
    EXPECT_TRUE(m_map->hasChildren(*street, 0));
    EXPECT_FALSE(m_map->hasChildren(*street, 1));
    EXPECT_FALSE(m_map->hasChildren(*none, 0));
    // A block without its tag counts as absent.
    std::vector<uint8_t> damaged = m_bytes;
    // Changing the first byte is enough to break the tag. The list itself is untouched and the
    // street item still holds its position, yet hasChildren must then answer false, because lists
    // are read only with a block present.
    damaged[m_layout.houseBlock] = 'X';
    std::unique_ptr<Map> untagged = openBytes(damaged, addressSections);
    ASSERT_TRUE(untagged);
    EXPECT_FALSE(own(untagged)->houseBlock().present);
    EXPECT_FALSE(untagged->hasChildren(*street, 0));
}

TEST_F(OwnMapStreetTest, AddressTextsJoinDistinctParentNames)
{
    mapwriter::OwnMapScene scene = addressScene(15, false);
    // Village's parent level repeats the name of the level above it.
    scene.addressLevels.levels[2][1].nameRef = nameSouth;
    build(15, streets(15), scene);
    // The text starts filled to show that value 0 succeeds and also clears what the caller passed
    // in.
    os::String text(u"left over");
    EXPECT_TRUE(map().addressText(0, text, true));
    EXPECT_TRUE(text.isEmpty());
    // Values count from 1, so 1 is High Street and 3 is Village, with 0 standing for no street.
    // With parents, the names of the levels above follow in order. Village's parent and the level
    // above it are both called South here, and the name appears once: "Village, South".
    struct Case {
        uint32_t value;
        bool parents;
        const char16_t* text;
    } cases[] = {
        {1, false, u"High Street"},
        {1, true, u"High Street, Parish A, North"},
        {3, true, u"Village, South"},
        // Asked again: the kept answer.
        {3, true, u"Village, South"},
        {2, false, u"Mill Lane"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(map().addressText(c.value, text, c.parents)) << c.value;
        EXPECT_EQ(textOf(text), std::u16string(c.text)) << c.value;
    }
    // Value 4 is one past the last of the three streets. It fails, unlike value 0, and it too must
    // leave the text empty.
    EXPECT_FALSE(map().addressText(4, text, false));
    EXPECT_TRUE(text.isEmpty());
}

TEST_F(OwnMapStreetTest, RecordsAndListsPastTheFileAreRefused)
{
    build(16, streets(16));
    const uint32_t size = uint32_t(m_map->stream()->size());
    // The first two offsets begin inside the file but leave too few bytes for a list, and the
    // third begins behind its end. The last is close to the top of 32 bits, where adding 16
    // already wraps to 0, so a bounds check done in 32 bits could let it through.
    for (uint32_t offset : {size - 1, size - 3, size + 100, 0xFFFFFFF0u}) {
        AddressItem* street = AddressItem::create(nullptr, 0, 0, offset, nullptr, nullptr, 0xFFFF,
            AddressItem::noCode, 0, 3, 0);
        SearchResultInfo info;
        EXPECT_FALSE(m_map->hasChildren(*street, 0)) << offset;
        std::unique_ptr<SearchResultIterator> found(m_map->searchChildren(*street, CharPattern(), info, 0, false));
        EXPECT_TRUE(namesOf(found.get()).empty()) << offset;
    }
    // A list whose offsets have no width names no houses.
    AddressItemCache::instance().clear();
    std::vector<uint8_t> widthless = m_bytes;
    // The list starts with a 6-bit house count, followed by a 5-bit offset width, low bits first.
    // The width is therefore in the top two bits of the first byte and the low three of the
    // second; the masks 0x3F and 0xF8 clear just those and leave the count as it was.
    widthless[m_layout.lists[0]] &= 0x3F;
    widthless[m_layout.lists[0] + 1] &= 0xF8;
    std::unique_ptr<Map> noWidth = openBytes(widthless, addressSections);
    ASSERT_TRUE(noWidth);
    AddressItem* street = AddressItem::create(nullptr, 0, 0, m_layout.lists[0], nullptr, nullptr, 0xFFFF,
        AddressItem::noCode, 0, 3, 0);
    SearchResultInfo info;
    EXPECT_FALSE(std::unique_ptr<SearchResultList>(own(noWidth)->searchLastLevel(*street, CharPattern(), info)));
    // The same item still finds houses in the unchanged map, so the cleared width alone accounts
    // for the null result above.
    EXPECT_TRUE(std::unique_ptr<SearchResultList>(map().searchLastLevel(*street, CharPattern(), info)));
    // A street table whose count runs past the file ends where the file does.
    std::vector<uint8_t> damaged = m_bytes;
    // The word at byte 240, low byte first, gives the position of the block whose street count is
    // overwritten next.
    const uint32_t block = uint32_t(damaged[240]) | uint32_t(damaged[241]) << 8 | uint32_t(damaged[242]) << 16 |
        uint32_t(damaged[243]) << 24;
    damaged[block + 20] = 0xFF;
    damaged[block + 21] = 0xFF;
    damaged[block + 22] = 0xFF;
    // This local variable hides the fixture's map() for the rest of the test, so the calls below
    // go through own(map).
    std::unique_ptr<Map> map = openBytes(damaged, addressSections);
    ASSERT_TRUE(map);
    StreetRecord record;
    // Street 2 is the last real one and must stay readable in spite of the wrong count. Index
    // 0xFFFFF0 is still below the enlarged count, so only the check against the end of the file
    // can refuse it.
    EXPECT_TRUE(own(map)->readStreetRecord(2, record));
    EXPECT_FALSE(own(map)->readStreetRecord(0xFFFFF0, record));
}

TEST(HouseListTest, MissingHouseIndicesArePadded)
{
    auto entry = [](uint32_t index, uint32_t x) {
        AddressGeometry g;
        g.index = index;
        g.x = int32_t(x);
        g.minX = x;
        g.maxX = x + 1;
        return g;
    };
    os::Vector<AddressGeometry> list;
    // Out of order, one index twice (the first kept), gaps and an index past the count.
    for (const AddressGeometry& g : {entry(3, 30), entry(1, 10), entry(3, 31), entry(6, 60), entry(9, 90)})
        list.push_back(g);
    // The list comes back sorted and with exactly 7 entries, indexed from 1. Index 3 keeps x = 30
    // and drops the later 31, index 9 is past the count and disappears, and 2, 4, 5 and 7 are
    // filled with empty entries.
    padHouseList(list, 7);
    ASSERT_EQ(list.size(), 7u);
    const int32_t xs[] = {10, -1, 30, -1, -1, 60, -1};
    for (uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(list[i].index, i + 1) << i;
        EXPECT_EQ(list[i].x, xs[i]) << i;
        // An empty entry has x = -1 and a box from 0 to 0xFFFFFFFF. Taken as plain numbers that
        // box covers everything, so code that merges boxes has to recognise it first.
        const bool empty = list[i].minX == 0 && list[i].maxX == 0xFFFFFFFF;
        EXPECT_EQ(empty, xs[i] < 0) << i;
    }
    // A list with no entries at all is padded to the full count as well.
    os::Vector<AddressGeometry> none;
    padHouseList(none, 3);
    ASSERT_EQ(none.size(), 3u);
    EXPECT_EQ(none[2].index, 3u);
}

TEST_F(OwnMapStreetTest, LevelListsReachDownToTheHouseLevel)
{
    build(16, streets(16));
    // Only level 0 is asked for, yet the lists of the levels below it must be filled too.
    map().prepareLevelRecord(0);
    // Version 16: the house data forms the level-3 list, one entry per house index.
    const uint32_t houses = map().addressWord(56) ? map().addressWord(60) : map().addressWord(20);
    EXPECT_EQ(map().levelGeometry(3).size(), houses);
    EXPECT_EQ(map().levelGeometry(0).size(), 2u);
    EXPECT_EQ(map().levelGeometry(1).size(), 3u);
    EXPECT_TRUE(map().levelGeometry(4).empty());
    // Levels without placed children keep the empty rectangle.
    for (const AddressGeometry& g : map().levelGeometry(1)) {
        EXPECT_EQ(g.minX, 0u);
        EXPECT_EQ(g.maxX, 0xFFFFFFFFu);
    }
}

TEST(LanguageFilterTest, PatternsAndTheMapsLanguagesChooseTheFilter)
{
    const LanguageFilter all(65535);
    const LanguageFilter germanOnly(german);
    // The cases hold references to the filters, so both filters must be declared before the table
    // and outlive it. 65535 works from either side: a filter with that language accepts every
    // entry tried here, and an entry with that language passes the German filter too.
    struct Case {
        const LanguageFilter& filter;
        uint16_t entry;
        bool accepted;
    } cases[] = {
        {all, 1031, true}, {all, 65535, true}, {germanOnly, 1031, true}, {germanOnly, 65535, true}, {germanOnly, 1033, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.filter.accepts(c.entry), c.accepted) << c.filter.language() << " " << c.entry;

    std::unique_ptr<Map> map = openBytes(mapwriter::buildOwnMap(objectScene(16, {})), drawingSections);
    ASSERT_TRUE(map);
    // A pattern with text searches all languages; the map's own language counts only when the
    // pattern is empty.
    EXPECT_EQ(own(map)->languageFilter(CharPattern(os::String(u"a"))).language(), 65535);
    EXPECT_EQ(own(map)->languageFilter(CharPattern()).language(), english);
    map->setLanguage(german);
    EXPECT_EQ(own(map)->languageFilter(CharPattern()).language(), german);
    // The map was set to German just before, so the answer english shows that a language the map
    // does not take falls back to English and does not keep the previous choice.
    map->setLanguage(1036);
    EXPECT_EQ(own(map)->languageFilter(CharPattern()).language(), english);
}

TEST_F(OwnMapStreetTest, StreetsSpanTheRectanglesOfTheirHouses)
{
    build(15, streets(15));
    // Houses placed by hand: two of street 0, one of street 2, one of street 1 without a place.
    auto house = [](uint32_t parent, uint32_t minX, uint32_t minY, uint32_t maxX, uint32_t maxY, int32_t x, int32_t y) {
        AddressGeometry g;
        g.parent = parent;
        g.minX = minX;
        g.minY = minY;
        g.maxX = maxX;
        g.maxY = maxY;
        g.x = x;
        g.y = y;
        return g;
    };
    // This is a reference to the map's own level 4 list, so the houses pushed here are what
    // prepareLevelRecord(3) merges. They have to be in place before that call.
    os::Vector<AddressGeometry>& houses = map().levelGeometry(4);
    for (const AddressGeometry& g : {house(0, 10, 20, 30, 40, 15, 25), house(0, 5, 30, 12, 50, 7, 35),
             house(2, 100, 100, 110, 120, 105, 110), emptyAddressGeometry(4)})
        houses.push_back(g);
    // Index 3 is the empty entry just pushed, which relies on the list having had no entries
    // before. Giving it parent 1 checks that a house without a place leaves its street's box empty
    // and does not stretch it to the full range.
    houses[3].parent = 1;
    map().prepareLevelRecord(3);
    // The local name hides the streets() function from here to the end of the test.
    const os::Vector<AddressGeometry>& streets = map().levelGeometry(3);
    ASSERT_EQ(streets.size(), 3u);
    // For street 0 the box takes the smaller minimum and larger maximum on each axis: x from
    // min(10, 5) = 5 to max(30, 12) = 30, y from min(20, 30) = 20 to max(40, 50) = 50. The point
    // 7, 35 is copied from the second house and is not the middle of the box.
    struct Want {
        uint32_t minX, minY, maxX, maxY;
        int32_t x, y;
    } want[] = {
        // The union of both houses, at the point of the last.
        {5, 20, 30, 50, 7, 35},
        {0, 0, 0xFFFFFFFF, 0xFFFFFFFF, -1, -1},
        {100, 100, 110, 120, 105, 110},
    };
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(streets[i].minX, want[i].minX) << i;
        EXPECT_EQ(streets[i].minY, want[i].minY) << i;
        EXPECT_EQ(streets[i].maxX, want[i].maxX) << i;
        EXPECT_EQ(streets[i].maxY, want[i].maxY) << i;
        EXPECT_EQ(streets[i].x, want[i].x) << i;
        EXPECT_EQ(streets[i].y, want[i].y) << i;
        // The index expected here is 1 for each of the three streets, so it cannot be used as the
        // street's position in the list.
        EXPECT_EQ(streets[i].index, 1u) << i;
    }
}

}
