/*
 * The tests fill a stub search index with records and read them back through
 * AddressResultIterator, which turns runs of records into AddressItem objects. Names are not part
 * of the records: a test creates the item in the shared cache beforehand under the same key, and
 * the iterator then comes upon that named item. A filter and a parent resolver, both plain test
 * classes, steer which records pass, which language is chosen and how equal names are ordered.
 * Named items therefore have to exist before the iterator is read.
 */
#include "../StubSearchIndex.h"

#include "map/common/CharPattern.h"
#include "map/layered/AddressResultIterator.h"
#include "map/search/AddressItem.h"
#include "map/search/MultilingualName.h"
#include "os/core/Exception.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

constexpr uint16_t resultMapIndex = 3;
constexpr uint8_t streetLevel = 5;
// Added to every object number except 0, so object 7 becomes entry 1007.
constexpr uint32_t idBase = 1000;

class AddressResultIteratorTest : public testing::Test {
protected:
    // The fixture is a user of the shared item cache from construction to destruction, which spans
    // the whole time a test holds raw item pointers.
    AddressResultIteratorTest() { AddressItemCache::instance().addUser(); }
    ~AddressResultIteratorTest() override { AddressItemCache::instance().releaseUser(); }

    // The record of object number (before the id base) with its language and offsets.
    void addRecord(uint32_t object, uint16_t language, uint32_t x = 5, uint32_t y = 6, uint32_t type = 0x10)
    {
        SearchIndexEntry entry;
        entry.objectId = object;
        entry.x = x;
        entry.y = y;
        entry.type = type;
        entry.language = language;
        entry.trailingWord = uint16_t(object);
        index.entries.push_back(entry);
    }

    // The cached item the iterator will make for the object, named ahead.
    AddressItem* nameObject(uint32_t object, const char16_t* name, uint16_t language = 1049)
    {
        // Map index, entry, code and level must equal what iterator() puts into the origin. With
        // any of them different the iterator would work on another item, one without a name.
        AddressItem* item = AddressItem::create(nullptr, resultMapIndex, object + idBase, 0, nullptr, nullptr,
            language, AddressItem::noCode, 0, streetLevel, 0);
        item->details().defaultName = name;
        item->details().names.set(language, name);
        return item;
    }

    // The range ends at the record count of this moment, so records have to be added before the
    // call. Offsets are scaled by a shift of 4 and added to the base point.
    AddressResultIterator iterator(AddressResultFilter* filter = nullptr, const std::vector<CharPattern>* words = nullptr,
        AddressParentResolver* resolver = nullptr)
    {
        IndexRangeOrigin origin;
        origin.mapIndex = resultMapIndex;
        origin.level = streetLevel;
        origin.extraWord = AddressItem::noCode;
        origin.idBase = idBase;
        return AddressResultIterator(index, 0, index.recordCount(), base, 4, words, filter, origin, resolver);
    }

    // Reads the iterator to its end, starting with current() because the first item is there
    // before any next(). The id base is taken off again, so 1007 is listed as 7.
    static std::vector<uint32_t> entries(AddressResultIterator& results)
    {
        std::vector<uint32_t> out;
        for (AddressItem* item = results.current(); item; item = results.next())
            out.push_back(item->entry - idBase);
        return out;
    }

    maptest::StubSearchIndex index;
    gfx::Point base{1 << 20, 1 << 21};
};

// Refuses one record type. With the default of 0 the records made by addRecord, whose type is 0x10
// unless given, all pass.
class TypeFilter : public AddressResultFilter {
public:
    bool accept(uint8_t, uint32_t type, uint16_t, uint16_t) override { return type != refused; }
    uint32_t refused = 0;
};

// Looks parents up by full entry number, id base included, and has none for an unlisted item.
// failWith makes each lookup throw instead: 1 an input failure, 2 a general one.
class ParentTable : public AddressParentResolver {
public:
    AddressItem* parentOf(AddressItem& item) override
    {
        if (failWith == 1)
            throw os::IOException();
        if (failWith == 2)
            throw os::Exception();
        const auto it = parents.find(item.entry);
        return it == parents.end() ? nullptr : it->second;
    }
    std::map<uint32_t, AddressItem*> parents;
    int failWith = 0;
};

}

TEST_F(AddressResultIteratorTest, RecordsOfOneObjectGiveOneItemAndARefusedRecordStartsTheRunAnew)
{
    nameObject(7, u"Lenina");
    nameObject(8, u"Mira");
    nameObject(9, u"Pushkina");
    // Object 7 in three languages, then 8 refused by type, then 9 twice.
    addRecord(7, 1049);
    addRecord(7, 1033);
    addRecord(7, 1031);
    addRecord(8, 1049, 5, 6, 0x99);
    addRecord(9, 1049);
    addRecord(9, 1033);
    TypeFilter filter;
    filter.refused = 0x99;
    auto results = iterator(&filter);
    EXPECT_EQ(entries(results), (std::vector<uint32_t>{7, 9}));
    // Asking again after the end must keep giving null.
    EXPECT_EQ(results.next(), nullptr);

    // A filter refusing the first record of an object drops only that record's run start.
    index.entries.clear();
    addRecord(7, 1049, 5, 6, 0x99);
    // The refused record leaves no trace, so this second record of object 7 starts the run and the
    // object still comes out once.
    addRecord(7, 1033);
    auto second = iterator(&filter);
    EXPECT_EQ(entries(second), (std::vector<uint32_t>{7}));
}

TEST_F(AddressResultIteratorTest, EqualNamesComeOutInTheOrderOfTheirParents)
{
    ParentTable table;
    const char16_t* towns[] = {u"Berlin", u"Aachen", u"Cottbus"};
    for (uint32_t i = 0; i < 3; ++i) {
        // Towns get entries 500 to 502 and level 3, so they cannot be confused with the streets,
        // whose entries start at 1020.
        AddressItem* town = AddressItem::create(nullptr, resultMapIndex, 500 + i, 0, nullptr, nullptr, 1031,
            AddressItem::noCode, 0, 3, 0);
        town->details().defaultName = towns[i];
        town->details().names.set(1031, towns[i]);
        nameObject(20 + i, u"Hauptstrasse", 1031);
        table.parents[20 + i + idBase] = town;
        addRecord(20 + i, 1031);
    }
    // This street has a name of its own and no parent in the table; it shows that only the streets
    // of equal name change places.
    nameObject(30, u"Lindenweg", 1031);
    addRecord(30, 1031);
    auto results = iterator(nullptr, nullptr, &table);
    // Streets in Berlin, Aachen and Cottbus come out Aachen, Berlin, Cottbus, each once.
    EXPECT_EQ(entries(results), (std::vector<uint32_t>{21, 20, 22, 30}));

    // An input failure while ordering reaches the caller; any other failure leaves the order.
    for (uint32_t i = 0; i < 3; ++i)
        AddressItem::create(nullptr, resultMapIndex, 20 + i + idBase, 0, nullptr, nullptr, 1031,
            AddressItem::noCode, 0, streetLevel, 0)->parent = nullptr;
    // The loop above fetched the same cached streets and cleared their parents. Without that, the
    // parents found in the first pass could be reused and the throwing resolver would not be
    // asked.
    table.failWith = 1;
    auto failing = iterator(nullptr, nullptr, &table);
    EXPECT_THROW(failing.current(), os::IOException);
    table.failWith = 2;
    auto equal = iterator(nullptr, nullptr, &table);
    // Only the number of items is checked, since without parents nothing decides between the three
    // equal names.
    EXPECT_EQ(entries(equal).size(), 4u);
}

TEST_F(AddressResultIteratorTest, PositionNeedsBothOffsetsAndARectangleAProperOrPositiveStart)
{
    struct Case {
        const char* name;
        uint32_t x, y, x1, y1, x2, y2;
        bool point;
        bool rect;
    };
    // A point needs x and y both different from 0. A rectangle counts if it has width and height,
    // or if its start is positive even when it is empty, as 2,2,2,2 shows; 0,0,3,0 meets neither
    // condition.
    const Case cases[] = {
        {"both offsets, no rectangle", 5, 6, 0, 0, 0, 0, true, false},
        {"zero x offset", 0, 6, 0, 0, 0, 0, false, false},
        {"zero y offset", 5, 0, 0, 0, 0, 0, false, false},
        {"proper rectangle from 0", 5, 6, 0, 0, 3, 4, true, true},
        {"positive start, empty", 0, 6, 2, 2, 2, 2, false, true},
        {"flat rectangle from 0", 5, 6, 0, 0, 3, 0, true, false},
    };
    uint32_t object = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        index.entries.clear();
        SearchIndexEntry entry;
        // Each case gets a new object number, so the cache cannot hand back the item, and the
        // position, of the case before.
        entry.objectId = ++object;
        entry.x = c.x;
        entry.y = c.y;
        entry.x1 = c.x1;
        entry.y1 = c.y1;
        entry.x2 = c.x2;
        entry.y2 = c.y2;
        index.entries.push_back(entry);
        auto results = iterator();
        AddressItem* item = results.current();
        ASSERT_NE(item, nullptr);
        gfx::Point point;
        gfx::Rect rect;
        // One of the two positions is enough for bounds() to succeed.
        EXPECT_EQ(item->bounds(point, rect, false), c.point || c.rect);
        if (c.point) {
            // With x = 5 and y = 6 the point lies 80 and 96 units from the base, at 1048656,
            // 2097248.
            EXPECT_EQ(point, (gfx::Point{base.x + int32_t(c.x << 4), base.y + int32_t(c.y << 4)}));
        }
        if (c.rect) {
            // The corners are scaled like the point: 3,4 lies 48 and 64 units from the base.
            EXPECT_EQ(rect, (gfx::Rect{base.x + int32_t(c.x1 << 4), base.y + int32_t(c.y1 << 4),
                                base.x + int32_t(c.x2 << 4), base.y + int32_t(c.y2 << 4)}));
        }
        EXPECT_EQ(item->entry, object + idBase);
        EXPECT_EQ(item->mapIndex, resultMapIndex);
        EXPECT_EQ(item->level, streetLevel);
    }
    // Object number 0 stays 0 without the id base.
    index.entries.clear();
    addRecord(0, 1049);
    auto results = iterator();
    ASSERT_NE(results.current(), nullptr);
    EXPECT_EQ(results.current()->entry, 0u);
}

TEST_F(AddressResultIteratorTest, LanguageIsChosenFromTheFirstAcceptedItemAndKept)
{
    AddressItem* first = nameObject(50, u"Moskovskaya", 1049);
    first->details().names.set(1033, u"Moscow Street");
    nameObject(51, u"Mostovaya", 1049);
    addRecord(50, 1049, 5, 6, 0x99);
    addRecord(51, 1049);
    addRecord(50, 1033);
    std::vector<CharPattern> words;
    words.push_back(CharPattern(u"str"));
    TypeFilter filter;
    filter.refused = 0x99;
    filter.uiLanguage = 1031;
    // The refused first record still chooses: its English name matches the typed word.
    auto results = iterator(&filter, &words);
    // Object 50 is first refused, then 51 passes, and the later record of 50 starts a new run,
    // hence 51 before 50.
    EXPECT_EQ(entries(results), (std::vector<uint32_t>{51, 50}));
    EXPECT_EQ(filter.language, 1033);

    // The default name matching picks the UI language; once chosen it stays.
    TypeFilter other;
    other.uiLanguage = 1031;
    std::vector<CharPattern> mos;
    mos.push_back(CharPattern(u"mos"));
    auto again = iterator(&other, &mos);
    // Reading the items is what sets the language, so the list itself is dropped.
    entries(again);
    EXPECT_EQ(other.language, 1031);
}

TEST_F(AddressResultIteratorTest, SideChainsMergeOnceAndDamagedRangesEnd)
{
    AddressItem* a = nameObject(60, u"A");
    AddressItem* b = nameObject(61, u"B");
    AddressItem* c = nameObject(62, u"C");
    // Side chains are closed rings through sideChain. The first two calls join a, b and c; the
    // last two name items that already share the ring and must change nothing, because relinking
    // them could split it.
    a->mergeSideChain(*b);
    a->mergeSideChain(*c);
    b->mergeSideChain(*c);
    a->mergeSideChain(*a);
    EXPECT_TRUE(a->sideChainHolds(*b));
    EXPECT_TRUE(a->sideChainHolds(*c));
    EXPECT_TRUE(c->sideChainHolds(*a));
    // The count starts at 1 for a itself and goes round until the ring returns to it.
    uint32_t length = 1;
    for (AddressItem* at = a->sideChain; at != a; at = at->sideChain)
        ++length;
    EXPECT_EQ(length, 3u);

    // A range past the index's records ends at its last record.
    addRecord(63, 1049);
    IndexRangeOrigin origin;
    AddressResultIterator past(index, 0, 500, base, 4, nullptr, nullptr, origin);
    ASSERT_NE(past.current(), nullptr);
    EXPECT_EQ(past.next(), nullptr);
    // A range whose start lies behind its end is treated as empty.
    AddressResultIterator empty(index, 3, 1, base, 4, nullptr, nullptr, origin);
    EXPECT_EQ(empty.current(), nullptr);
}
