#include "map/search/AddressItem.h"
#include "map/search/IndexRangeIterator.h"
#include "map/search/MultilingualName.h"
#include "map/search/ResultIterators.h"
#include "map/search/SearchResultList.h"
#include "os/core/OwnedPtr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

class ResultIteratorTest : public testing::Test {
protected:
    ResultIteratorTest() { AddressItemCache::instance().addUser(); }
    ~ResultIteratorTest() override { AddressItemCache::instance().releaseUser(); }

    // A fresh item (its own entry number) named so, below the parent.
    AddressItem* item(const char16_t* name, AddressItem* parent = nullptr)
    {
        AddressItem* made = AddressItem::create(parent, 1, m_entry++, 0, nullptr, nullptr, 9, AddressItem::noCode, 0,
            parent ? 5 : 3, 0);
        made->details().defaultName = os::String(name);
        return made;
    }

    uint32_t m_entry = 1;
};

std::u16string resultText(const os::String& s) { return std::u16string(s.c_str(), s.length()); }

// Everything the iterator hands out: current first, then next until null.
std::vector<AddressItem*> drainResults(SearchResultIterator& it)
{
    std::vector<AddressItem*> out;
    for (AddressItem* at = it.current(); at && out.size() < 10000; at = it.next())
        out.push_back(at);
    return out;
}

ResultIdList* idListOf(const std::vector<AddressItem*>& items)
{
    auto* list = new ResultIdList;
    for (AddressItem* at : items)
        list->append(at);
    return list;
}

TEST_F(ResultIteratorTest, ResultIdListReadsInOrderAndRewindsOnAppend)
{
    ResultIdList empty;
    EXPECT_EQ(empty.current(), nullptr);
    EXPECT_EQ(empty.next(), nullptr);

    AddressItem* a = item(u"A");
    AddressItem* b = item(u"B");
    ResultIdList list;
    list.append(a);
    EXPECT_EQ(list.current(), a);
    EXPECT_EQ(list.next(), nullptr);
    EXPECT_EQ(list.next(), nullptr);
    list.append(b);
    EXPECT_EQ(list.current(), a);
    EXPECT_EQ(list.next(), b);
    EXPECT_EQ(list.next(), nullptr);
    EXPECT_EQ(list.current(), nullptr);
}

TEST_F(ResultIteratorTest, ConcatAndPairHandOutEverySourceInOrder)
{
    std::mt19937 random(75);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::vector<AddressItem*>> sources(random() % 5);
        std::vector<AddressItem*> expected;
        for (auto& source : sources) {
            source.resize(random() % 4);
            for (AddressItem*& at : source) {
                at = item(u"N");
                expected.push_back(at);
            }
        }
        ConcatIterator concat;
        for (const auto& source : sources)
            concat.add(idListOf(source));
        concat.add(nullptr);
        // Read with next only for odd rounds: the first next gives the first result.
        std::vector<AddressItem*> got;
        if (round % 2) {
            for (AddressItem* at = concat.next(); at; at = concat.next())
                got.push_back(at);
        } else {
            got = drainResults(concat);
        }
        EXPECT_EQ(got, expected) << "round " << round;
        EXPECT_EQ(concat.next(), nullptr);
        EXPECT_EQ(concat.sourceCount(), 0u);

        if (sources.size() >= 2) {
            auto* first = new SearchResultList;
            auto* second = new SearchResultList;
            for (AddressItem* at : sources[0])
                first->addItem(at);
            for (AddressItem* at : sources[1])
                second->addItem(at);
            SearchResultPair pair(first, second);
            std::vector<AddressItem*> both(sources[0]);
            both.insert(both.end(), sources[1].begin(), sources[1].end());
            EXPECT_EQ(drainResults(pair), both) << "round " << round;
        }
    }
}

// The brute-force key of an item: the names of the item and its parents, item first.
// Sorting keys as vectors orders by name, then parentless first, then by the parents.
std::vector<std::u16string> resultKey(const AddressItem& at)
{
    std::vector<std::u16string> key;
    for (const AddressItem* p = &at; p; p = p->parent)
        key.push_back(resultText(p->displayName()));
    return key;
}

TEST_F(ResultIteratorTest, MergeMatchesASortedSetOfNamesAndParentsOneItemPerGroup)
{
    const char16_t* names[] = {u"Anger", u"Berg", u"Bach", u"   ", u"Zell", u"Au"};
    // Two cities named alike are one place for the merge; a third differs.
    std::vector<AddressItem*> cities = {nullptr, item(u"Lind"), item(u"Lind"), item(u"Moos")};
    std::mt19937 random(122);
    for (int round = 0; round < 300; ++round) {
        const bool namePattern = round % 3 == 0;
        const CharPattern pattern(os::String(u"b"));
        const auto beginsWithB = [](const std::vector<std::u16string>& key) {
            return !key[0].empty() && (key[0][0] == u'B' || key[0][0] == u'b');
        };
        const auto less = [&](AddressItem* a, AddressItem* b) {
            const auto ka = resultKey(*a);
            const auto kb = resultKey(*b);
            if (namePattern && beginsWithB(ka) != beginsWithB(kb))
                return !beginsWithB(ka);
            return ka < kb;
        };
        NameOrderMergeIterator merge(namePattern ? pattern : CharPattern());
        std::set<std::pair<bool, std::vector<std::u16string>>> expected;
        std::vector<AddressItem*> all;
        const uint32_t sourceCount = random() % 5;
        for (uint32_t s = 0; s < sourceCount; ++s) {
            std::vector<AddressItem*> source(random() % 6);
            for (AddressItem*& at : source) {
                at = item(names[random() % 6], cities[random() % cities.size()]);
                all.push_back(at);
            }
            std::stable_sort(source.begin(), source.end(), less);
            merge.add(idListOf(source));
        }
        for (AddressItem* at : all) {
            const auto key = resultKey(*at);
            if (key[0] != u"   ")
                expected.insert({namePattern && beginsWithB(key), key});
        }
        std::vector<std::pair<bool, std::vector<std::u16string>>> wanted(expected.begin(), expected.end());
        std::vector<std::pair<bool, std::vector<std::u16string>>> got;
        std::vector<AddressItem*> heads = drainResults(merge);
        for (AddressItem* at : heads)
            got.push_back({namePattern && beginsWithB(resultKey(*at)), resultKey(*at)});
        ASSERT_EQ(got, wanted) << "round " << round;
        // Every named copy joined the group of the result with its key.
        for (AddressItem* at : all) {
            if (resultKey(*at)[0] == u"   ")
                continue;
            const auto found = std::find_if(heads.begin(), heads.end(), [&](AddressItem* head) {
                return resultKey(*head) == resultKey(*at);
            });
            ASSERT_NE(found, heads.end());
            EXPECT_TRUE((*found)->sideChainHolds(*at)) << "round " << round;
        }
        EXPECT_EQ(merge.next(), nullptr);
    }
}

TEST_F(ResultIteratorTest, CompareWithParentsOrdersParentlessFirstAndMergesEqualItems)
{
    AddressItem* city = item(u"Lind");
    AddressItem* twin = item(u"Lind");
    AddressItem* other = item(u"Moos");
    struct Case {
        AddressItem* a;
        AddressItem* b;
        int sign;
        bool merged;
    } cases[] = {
        {item(u"Au"), item(u"Au"), 0, true},
        {item(u"Au"), item(u"Berg"), -1, false},
        {item(u"Berg", city), item(u"Berg", twin), 0, true},
        {item(u"Berg", city), item(u"Berg", other), -1, false},
        {item(u"Berg"), item(u"Berg", city), -1, false},
        {item(u"Berg", other), item(u"Berg"), 1, false},
    };
    for (const Case& c : cases) {
        const int got = AddressItem::compareWithParents(*c.a, *c.b);
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << (&c - cases);
        EXPECT_EQ(c.a->sideChainHolds(*c.b), c.merged) << (&c - cases);
    }
    // The equal parents were merged along with their children.
    EXPECT_TRUE(city->sideChainHolds(*twin));
    EXPECT_FALSE(city->sideChainHolds(*other));
}

TEST_F(ResultIteratorTest, LanguageFilterKeepsTheItemThatStandsForTheObject)
{
    // One object seen through its entries in Russian (its default), English and German,
    // and one entry without a language.
    const auto copyOf = [&](uint16_t language) {
        AddressItem* made =
            AddressItem::create(nullptr, 1, m_entry++, 0, nullptr, nullptr, language, AddressItem::noCode, 0, 3, 0);
        MultilingualName& details = made->details();
        details.language = 1049;
        details.defaultName = os::String(u"\u041c\u043e\u0441\u043a\u0432\u0430");
        details.names.set(1049, details.defaultName);
        details.names.set(1033, os::String(u"Moskva"));
        details.names.set(1031, os::String(u"Moskau"));
        return made;
    };
    struct Case {
        const char16_t* typed;
        uint16_t filter;
        std::vector<uint16_t> kept;
    } cases[] = {
        // Both the default and the English name begin with the text: the default only.
        {u"\u043c\u043e", LanguageFilteredIterator::automaticLanguage, {1049}},
        {u"mosk", LanguageFilteredIterator::automaticLanguage, {1049, 1033}},
        // Only the German name matches; the German entry is not the shown name's language.
        {u"moskau", LanguageFilteredIterator::automaticLanguage, {1049, 1033, 0xFFFF}},
        {u"mosk", 1031, {1031}},
        {u"mosk", 1036, {}},
    };
    for (const Case& c : cases) {
        std::vector<AddressItem*> items = {copyOf(1049), copyOf(1033), copyOf(1031), copyOf(0xFFFF)};
        LanguageFilteredIterator filter(CharPattern(os::String(c.typed)), idListOf(items), c.filter);
        std::vector<uint16_t> kept;
        for (AddressItem* at : drainResults(filter))
            kept.push_back(at->language);
        EXPECT_EQ(kept, c.kept) << (&c - cases);
        EXPECT_EQ(filter.next(), nullptr);
    }
    LanguageFilteredIterator none(CharPattern(), nullptr, LanguageFilteredIterator::automaticLanguage);
    EXPECT_EQ(none.current(), nullptr);
    EXPECT_EQ(none.next(), nullptr);
}

TEST_F(ResultIteratorTest, MembersBelowParentsNamedAlikeShareOneParent)
{
    // A street name shared by places below two districts named Nord and one named Sued.
    AddressItem* nordA = item(u"Nord");
    AddressItem* nordB = item(u"Nord");
    AddressItem* sued = item(u"Sued");
    AddressItem* first = item(u"Ring", nordA);
    AddressItem* second = item(u"Ring", sued);
    AddressItem* third = item(u"Ring", nordB);
    AddressItem* lone = item(u"Ring");
    first->mergeSideChain(*second);
    first->mergeSideChain(*third);
    first->mergeSideChain(*lone);
    second->mergeDuplicateParents();
    EXPECT_EQ(first->parent, third->parent);
    EXPECT_TRUE(nordA->sideChainHolds(*nordB));
    EXPECT_EQ(second->parent, sued);
    EXPECT_FALSE(sued->sideChainHolds(*nordA));
    EXPECT_EQ(lone->parent, nullptr);
    // Nothing to unite: a parentless pair, one parent only.
    AddressItem* x = item(u"Au");
    AddressItem* y = item(u"Au", sued);
    AddressItem::uniteParents(*x, *y);
    EXPECT_EQ(x->parent, nullptr);
    EXPECT_EQ(y->parent, sued);
}

TEST(ResultIteratorCacheTest, CombiningIteratorsKeepTheItemsUntilTheLastUserLeaves)
{
    AddressItemCache& cache = AddressItemCache::instance();
    for (int kind = 0; kind < 2; ++kind) {
        cache.addUser();
        AddressItem* a = AddressItem::create(nullptr, 1, 7, 0, nullptr, nullptr, 9, AddressItem::noCode, 0, 3, 0);
        ASSERT_NE(a, nullptr);
        a->details().defaultName = os::String(u"Au");
        os::OwnedPtr<CombiningIterator> it(
            kind == 0 ? static_cast<CombiningIterator*>(new ConcatIterator) : new NameOrderMergeIterator(CharPattern()));
        it->add(idListOf({a}));
        cache.releaseUser();
        // The iterator is a user: the item is still there to be handed out.
        EXPECT_EQ(cache.size(), 1u);
        EXPECT_EQ(it->current(), a);
        EXPECT_EQ(resultText(it->current()->displayName()), u"Au");
        it.reset();
        // The last user left: the cache is empty.
        EXPECT_EQ(cache.size(), 0u) << kind;
    }
}

} // namespace

namespace {

// Entries handed out from a list, as a search's entry iterator would.
class ListedEntries : public IndexEntrySource {
public:
    explicit ListedEntries(std::vector<IndexRangeEntry> entries)
        : m_entries(std::move(entries))
    {
    }
    bool current(IndexRangeEntry& out) override
    {
        if (m_at >= m_entries.size())
            return false;
        out = m_entries[m_at];
        return true;
    }
    bool next(IndexRangeEntry& out) override
    {
        if (m_at < m_entries.size())
            ++m_at;
        return current(out);
    }

private:
    std::vector<IndexRangeEntry> m_entries;
    size_t m_at = 0;
};

// Address records by number: record r at (r, 2r), level 4, object 100 + r, extra id 7r.
class CountingTable : public AddressTableReader {
public:
    CountingTable(uint32_t languageBits, std::vector<uint16_t> languages)
        : AddressTableReader(languageBits, std::move(languages))
    {
    }
    std::vector<uint32_t> read;

protected:
    bool readRecord(uint32_t record, AddressTableEntry& out) override
    {
        read.push_back(record);
        if (record >= 50)
            return false;
        out.point = {int32_t(record), int32_t(2 * record)};
        out.rect = {0, 0, int32_t(record), int32_t(record)};
        out.level = 4;
        out.mapIndex = uint16_t(record % 3);
        out.objectId = 100 + record;
        out.extraId = 7 * record;
        return true;
    }
};

IndexRangeEntry rangeEntry(uint32_t objectId, uint32_t typeClass, uint32_t type, uint16_t mapIndex,
    uint16_t language = 1031)
{
    IndexRangeEntry e;
    e.objectId = objectId;
    e.point = {int32_t(objectId) * 10, 5};
    e.rect = {1, 2, 3, 4};
    e.typeClass = typeClass;
    e.type = type;
    e.mapIndex = mapIndex;
    e.language = language;
    return e;
}

}

TEST_F(ResultIteratorTest, IndexRangeItemsTakeTheirKeyFromTheEntryOrTheAddressTable)
{
    AddressItem* city = item(u"Lyon");
    city->code = 0x5;
    struct Row {
        const char* what;
        bool withParent;
        IndexRangeEntry entry;
        uint8_t level;
        uint32_t objectId;
        uint32_t extraId;
        uint16_t mapIndex;
        uint32_t scheme;
    };
    const Row rows[] = {
        {"a root entry is level 0", false, rangeEntry(3, 4, 40, 1), 0, 40, 1003, 9, AddressItem::noCode},
        {"below a parent: class + 1", true, rangeEntry(3, 4, 40, 1), 5, 40, 1003, 9, 0x5},
        {"level 3 takes the type less one", true, rangeEntry(3, 2, 40, 0), 3, 39, 1003, 4, 0x5},
        {"object id 0 gives extra id 0", true, rangeEntry(0, 4, 42, 1), 5, 42, 0, 9, 0x5},
        {"a map past the table keeps its index", true, rangeEntry(8, 4, 41, 7), 5, 41, 1008, 7, 0x5},
    };
    std::vector<IndexRangeEntry> entries;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        IndexRangeIterator it(nullptr, row.withParent ? city : nullptr,
            os::OwnedPtr<IndexEntrySource>(new ListedEntries({row.entry})), 6, 1000, {4, 9});
        AddressItem* made = it.current();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->level, row.level);
        EXPECT_EQ(made->entry, row.objectId);
        EXPECT_EQ(made->houseIndexOffset, row.extraId);
        EXPECT_EQ(made->mapIndex, row.mapIndex);
        EXPECT_EQ(made->code, row.scheme);
        EXPECT_EQ(made->parent, row.withParent ? city : nullptr);
        EXPECT_EQ(made->matchRank, 6u);
        EXPECT_EQ(made->language, 1031u);
        EXPECT_EQ(made->point, row.entry.point);
        EXPECT_EQ(made->rect, row.entry.rect);
        // The same entry again is the same item; the source then runs out.
        EXPECT_EQ(it.current(), made);
        EXPECT_EQ(it.next(), nullptr);
        EXPECT_EQ(it.current(), nullptr);
    }

    // Through an address table: two language bits pick the language, the record the rest.
    os::RefPtr<CountingTable> table(new CountingTable(2, {1049, 1033, 1031}));
    IndexRangeIterator viaTable(table, city,
        os::OwnedPtr<IndexEntrySource>(
            new ListedEntries({rangeEntry(60 << 2, 0, 0, 0), rangeEntry(5 << 2 | 1, 0, 0, 0, 1049),
                rangeEntry(61 << 2, 0, 0, 0), rangeEntry(6 << 2 | 3, 0, 0, 0), rangeEntry(62 << 2, 0, 0, 0)})),
        2, 0, {4, 9, 11});
    const std::vector<AddressItem*> made = drainResults(viaTable);
    ASSERT_EQ(made.size(), 2u);
    // Records that cannot be read are passed over, first, between and last.
    EXPECT_EQ(table->read, (std::vector<uint32_t>{60, 5, 61, 6, 62}));
    EXPECT_EQ(made[0]->entry, 105u);
    EXPECT_EQ(made[0]->houseIndexOffset, 35u);
    EXPECT_EQ(made[0]->level, 4u);
    EXPECT_EQ(made[0]->mapIndex, 11u);
    EXPECT_EQ(made[0]->point, (gfx::Point{5, 10}));
    EXPECT_EQ(made[1]->mapIndex, 4u);
    // The item keeps the entry's language; the table's answers for the combined id.
    EXPECT_EQ(made[0]->language, 1049u);
    AddressTableEntry record;
    ASSERT_TRUE(table->readEntry(6 << 2 | 1, record));
    EXPECT_EQ(record.language, 1033u);
    ASSERT_TRUE(table->readEntry(6 << 2 | 3, record));
    EXPECT_EQ(record.language, 65535u);
    CountingTable oneLanguage(0, {1036});
    ASSERT_TRUE(oneLanguage.readEntry(7, record));
    EXPECT_EQ(record.language, 1036u);
    CountingTable twoLanguages(0, {1036, 1031});
    ASSERT_TRUE(twoLanguages.readEntry(7, record));
    EXPECT_EQ(record.language, 65535u);
}

namespace {

// Pending rows that hand out given items in order and note the order they were made in.
class ScriptedRows : public PendingAddressRows {
public:
    ScriptedRows(std::vector<AddressItem*> items, std::vector<AddressItem*>& made)
        : m_items(std::move(items))
        , m_made(made)
    {
    }
    AddressItem* makeNext() override
    {
        AddressItem* item = m_next < m_items.size() ? m_items[m_next] : nullptr;
        ++m_next;
        m_made.push_back(item);
        return item;
    }

private:
    std::vector<AddressItem*> m_items;
    std::vector<AddressItem*>& m_made;
    size_t m_next = 0;
};

}

// Rows asked for out of order and twice are each made once, in the list's order, and the
// list reads as the rows given at once would have: runs of pending rows between items
// given made keep their places, and a row that could not be made is left out.
TEST_F(ResultIteratorTest, PendingRowsAreMadeOnceInOrderWhateverRowIsAskedFor)
{
    AddressItem* a = item(u"a");
    AddressItem* b = item(u"b");
    AddressItem* c = item(u"c");
    AddressItem* d = item(u"d");
    AddressItem* e = item(u"e");
    std::vector<AddressItem*> made;
    SearchResultList list;
    list.addItem(a);
    list.addPending(os::OwnedPtr<PendingAddressRows>(new ScriptedRows({b, nullptr, c}, made)), 3);
    list.addItem(d);
    list.addPending(os::OwnedPtr<PendingAddressRows>(new ScriptedRows({e}, made)), 1);
    EXPECT_EQ(list.itemCount(), 6u);
    EXPECT_TRUE(made.empty());

    EXPECT_EQ(list.itemAt(3), c);
    EXPECT_EQ(made, (std::vector<AddressItem*>{b, nullptr, c}));
    EXPECT_EQ(list.itemAt(1), b);
    EXPECT_EQ(list.itemAt(3), c);
    EXPECT_EQ(list.itemAt(2), nullptr);
    EXPECT_EQ(list.itemAt(0), a);
    EXPECT_EQ(list.itemAt(4), d);
    EXPECT_EQ(made.size(), 3u);
    EXPECT_EQ(list.itemAt(6), nullptr);
    EXPECT_EQ(made.size(), 3u);

    // The iterator passes over the row that could not be made.
    EXPECT_EQ(drainResults(list), (std::vector<AddressItem*>{a, b, c, d, e}));
    EXPECT_EQ(made, (std::vector<AddressItem*>{b, nullptr, c, e}));
    const std::vector<AddressItem*> all(list.items().begin(), list.items().end());
    EXPECT_EQ(all, (std::vector<AddressItem*>{a, b, c, d, e}));
    EXPECT_EQ(list.itemCount(), 5u);
    EXPECT_FALSE(list.isEmpty());

    // A list of pending rows alone reads them all through items().
    std::vector<AddressItem*> madeAlone;
    SearchResultList alone;
    alone.addPending(os::OwnedPtr<PendingAddressRows>(new ScriptedRows({e, a}, madeAlone)), 2);
    const std::vector<AddressItem*> aloneItems(alone.items().begin(), alone.items().end());
    EXPECT_EQ(aloneItems, (std::vector<AddressItem*>{e, a}));
    EXPECT_EQ(madeAlone, aloneItems);
}
