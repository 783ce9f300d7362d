#include "map/common/CharPattern.h"
#include "map/search/AddressItem.h"
#include "map/search/IndexRangeIterator.h"
#include "search/EntryIteratorChain.h"
#include "search/PrefixRootIterator.h"
#include "search/PrefixSearch.h"
#include "search/PrefixWordIterator.h"
#include "search/SearchEntrySource.h"
#include "support/SearchSections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace prefixsearchtest {

using namespace searchsections;

// Ids are 1 + the position: 1 "abc", 2 "abcd", 3 "abd", 4 "new york", 5 "york", 6 "old york",
// 7 "bab", 8 "ab ab". Entries follow the names' UTF-16 order: 8 1 2 3 7 4 6 5.
const std::vector<std::u16string> places = {u"abc", u"abcd", u"abd", u"new york", u"york", u"old york", u"bab",
    u"ab ab"};

struct Fixture {
    Fixture()
    {
        std::vector<NameTableRecord> records;
        for (size_t i = 0; i < places.size(); ++i)
            records.push_back(record(places[i], uint32_t(i + 1), 7, i == 6 ? 9 : 5));
        section = buildOf(records, folder);
        source.reset(new Bytes(section.bytes));
    }
    os::OwnedPtr<PrefixSearch> search(const CharPattern& pattern, NextCharacters& next, bool roots = true,
        os::OwnedPtr<EntryFilter> filter = os::OwnedPtr<EntryFilter>())
    {
        return os::OwnedPtr<PrefixSearch>(
            new PrefixSearch(*source, section.header, pattern, std::move(filter), next, 0, roots));
    }
    Folder folder;
    Section section;
    os::OwnedPtr<Bytes> source;
};

std::vector<uint32_t> drain(SearchEntryIterator& it)
{
    std::vector<uint32_t> ids;
    SearchEntry e;
    for (bool more = it.current(e); more; more = it.next(e))
        ids.push_back(e.objectId);
    return ids;
}

CharPattern typed(const std::u16string& text) { return CharPattern(os::String(text.data(), uint32_t(text.size()))); }

// Rejects type 9.
class NoNines : public EntryFilter {
public:
    bool accept(uint32_t, uint32_t type, uint16_t, uint16_t) override { return type != 9; }
};

TEST(PrefixSearchTest, HintsAndEntriesInAKindEightSection)
{
    Fixture f;
    struct Case {
        std::u16string pattern;
        std::u16string hints;
        std::vector<uint32_t> ids;
    };
    const std::vector<Case> cases = {
        // Empty: the first character of every trigram; every entry in entry order.
        {u"", u"abnoy", {8, 1, 2, 3, 7, 4, 6, 5}},
        // One position: only trigrams that begin with it; the next character is the hint.
        {u"a", u"b", {8, 1, 2, 3}},
        {u"b", u"a", {7}},
        // Two: the third character of each matched trigram.
        {u"ab", std::u16string(u" cd"), {8, 1, 2, 3}},
        {u"yo", u"r", {5, 4, 6}},
        // Three or more: the characters after the text, 0 where a name ends.
        {u"abc", std::u16string(1, u'\0') + u"d", {1, 2}},
        {u"york", std::u16string(1, u'\0'), {5, 4, 6}},
        {u"ab a", u"b", {8}},
        {u"zzz", u"", {}},
    };
    for (const Case& c : cases) {
        NextCharacters next;
        os::OwnedPtr<EntryIteratorChain> chain = createPrefixChain(f.search(typed(c.pattern), next));
        const std::string label(c.pattern.begin(), c.pattern.end());
        EXPECT_EQ(std::u16string(next.characters.begin(), next.characters.end()), c.hints) << label;
        EXPECT_EQ(drain(*chain), c.ids) << label;
    }
}

TEST(PrefixSearchTest, NamesThatBeginWithTheTextComeFirstAndEachEntryOnce)
{
    Fixture f;
    NextCharacters next;
    os::OwnedPtr<PrefixRootIterator> roots;
    os::OwnedPtr<PrefixWordIterator> words;
    createPrefixIterators(f.search(typed(u"york"), next), roots, &words);
    EXPECT_EQ(drain(*roots), (std::vector<uint32_t>{5}));
    EXPECT_EQ(drain(*words), (std::vector<uint32_t>{4, 6}));
    roots.reset();
    words.reset();
    // "ab" begins "abc", "abcd", "abd" and "ab ab" and a later word of "ab ab": once.
    createPrefixIterators(f.search(typed(u"ab"), next), roots, &words);
    EXPECT_EQ(drain(*roots), (std::vector<uint32_t>{8, 1, 2, 3}));
    EXPECT_TRUE(drain(*words).empty());
    roots.reset();
    words.reset();
    // Not in roots mode the word iterator gives them all.
    createPrefixIterators(f.search(typed(u"york"), next, false), roots, &words);
    EXPECT_TRUE(drain(*roots).empty());
    EXPECT_EQ(drain(*words), (std::vector<uint32_t>{4, 6, 5}));
}

TEST(PrefixSearchTest, AChainGoesOnWithTheWordIteratorWhereTheRootsEndOrFindNothing)
{
    Fixture f;
    NextCharacters next;
    // Not in roots mode the chain starts with the word iterator's first entry; in roots
    // mode it goes on with it after the roots.
    os::OwnedPtr<EntryIteratorChain> none = createPrefixChain(f.search(typed(u"yor"), next, false));
    SearchEntry e;
    ASSERT_TRUE(none->current(e));
    EXPECT_EQ(e.objectId, 4u);
    os::OwnedPtr<EntryIteratorChain> both = createPrefixChain(f.search(typed(u"yor"), next));
    ASSERT_TRUE(both->current(e));
    EXPECT_EQ(e.objectId, 5u);
    ASSERT_TRUE(both->next(e));
    EXPECT_EQ(e.objectId, 4u);
    ASSERT_TRUE(both->next(e));
    EXPECT_EQ(e.objectId, 6u);
    EXPECT_FALSE(both->next(e));
    EXPECT_FALSE(both->next(e));
    EXPECT_FALSE(both->current(e));
}

TEST(PrefixSearchTest, TheFilterAppliesToEveryWay)
{
    Fixture f;
    for (const std::u16string pattern : {u"", u"b", u"ba", u"bab"}) {
        NextCharacters next;
        os::OwnedPtr<EntryIteratorChain> chain =
            createPrefixChain(f.search(typed(pattern), next, true, os::OwnedPtr<EntryFilter>(new NoNines)));
        const std::vector<uint32_t> ids = drain(*chain);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), 7u), 0) << std::string(pattern.begin(), pattern.end());
    }
    // A root iterator alone owns its search.
    NextCharacters next;
    os::OwnedPtr<PrefixRootIterator> roots;
    createPrefixIterators(f.search(typed(u""), next), roots, nullptr);
    EXPECT_EQ(drain(*roots).size(), places.size());
}

TEST(PrefixSearchTest, AnUnreadableSectionGivesNothing)
{
    Fixture f;
    std::vector<uint8_t> cut(f.section.bytes.begin(), f.section.bytes.begin() + f.section.bytes.size() / 2);
    Bytes half(cut);
    NextCharacters next;
    os::OwnedPtr<PrefixSearch> search(
        new PrefixSearch(half, f.section.header, typed(u"ab"), os::OwnedPtr<EntryFilter>(), next, 0, true));
    EXPECT_FALSE(search->opened());
    os::OwnedPtr<EntryIteratorChain> chain = createPrefixChain(std::move(search));
    EXPECT_TRUE(drain(*chain).empty());
    EXPECT_TRUE(next.characters.empty());
}

}

// The prefix search's entries become address items through the index range iterator: each
// entry once, below the search parent, keyed by its type (the object) and its id over the base.
TEST(PrefixSearchTest, EntriesBecomeAddressItemsBelowTheSearchParent)
{
    using namespace searchsections;
    AddressItemCache::instance().addUser();
    {
        Folder folder;
        std::vector<NameTableRecord> records;
        for (size_t i = 0; i < prefixsearchtest::places.size(); ++i)
            records.push_back(record(prefixsearchtest::places[i], uint32_t(i + 1), 7, uint32_t(100 + i)));
        const Section section = buildOf(records, folder);
        Bytes source(section.bytes);
        const CharPattern pattern = prefixsearchtest::typed(u"ab");
        NextCharacters next;
        os::OwnedPtr<SearchEntryIterator> entries(createPrefixChain(os::OwnedPtr<PrefixSearch>(new PrefixSearch(
            source, section.header, pattern, os::OwnedPtr<EntryFilter>(), next, 0, true))).release());
        AddressItem* city = AddressItem::create(nullptr, 2, 77, 0, nullptr, nullptr, 7, 0x3, 0, 3, 0);
        IndexRangeIterator items(nullptr, city,
            os::OwnedPtr<IndexEntrySource>(new SearchEntrySource(std::move(entries))), 4, 5000, {});
        std::vector<uint32_t> ids;
        for (AddressItem* at = items.current(); at; at = items.next()) {
            const uint32_t id = at->houseIndexOffset - 5000;
            // record(): class id % 3; the type here is 99 + id; point (3 id, 5 id + 1).
            EXPECT_EQ(at->parent, city);
            EXPECT_EQ(at->code, 0x3u);
            EXPECT_EQ(at->matchRank, 4u);
            EXPECT_EQ(at->level, id % 3 + 1);
            EXPECT_EQ(at->entry, at->level == 3 ? 98 + id : 99 + id);
            EXPECT_EQ(at->point, (gfx::Point{int32_t(id * 3), int32_t(id * 5 + 1)}));
            ids.push_back(id);
        }
        NextCharacters hints;
        os::OwnedPtr<EntryIteratorChain> chain = createPrefixChain(os::OwnedPtr<PrefixSearch>(
            new PrefixSearch(source, section.header, pattern, os::OwnedPtr<EntryFilter>(), hints, 0, true)));
        EXPECT_EQ(ids, prefixsearchtest::drain(*chain));
        EXPECT_EQ(ids.size(), 4u);
    }
    AddressItemCache::instance().releaseUser();
}
