/*
 * Turns lists of names into small search indexes and checks what a reader finds in them: object
 * ids, hints for the next character, matched texts, cancelled searches and cached postings. Names
 * become numbered records, buildOf makes a section of them, a SearchIndexReader opens its bytes,
 * and patterns made from plain text are run against it. Matches count at word starts, not in the
 * middle of a word. A query cache is attached to a reader before the queries that should use it,
 * and several readers can share one.
 */
#include "map/common/CharPattern.h"
#include "os/core/String.h"
#include "search/NextCharacters.h"
#include "search/QueryCache.h"
#include "search/SearchIndexReader.h"
#include "support/SearchSections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace namequerytest {

using namespace searchsections;

// Keeps everything the reader needs in one object. Members are destroyed in reverse order, so the
// index goes before the source it was opened on. The outcome of open is stored in ok because
// ASSERT macros return from the function and cannot be used in a constructor.
struct Opened {
    // Name i gets the id firstId + i. With the default of 1, the fifth name has id 5, which is how
    // the expected id lists below are counted.
    explicit Opened(const std::vector<std::u16string>& names, uint32_t firstId = 1)
    {
        std::vector<NameTableRecord> records;
        for (size_t i = 0; i < names.size(); ++i)
            records.push_back(record(names[i], firstId + uint32_t(i)));
        section = buildOf(records, folder);
        source.reset(new Bytes(section.bytes));
        ok = index.open(*source, section.header, 0);
    }
    Folder folder;
    Section section;
    os::OwnedPtr<Bytes> source;
    SearchIndexReader index;
    bool ok = false;
};

// Passes the length along instead of relying on a terminator, so a text of three zero characters
// still makes a pattern from all three.
CharPattern typed(const std::u16string& text)
{
    return CharPattern(os::String(text.data(), uint32_t(text.size())));
}

// The object ids found, sorted (repeats kept), and the hints.
struct Found {
    std::vector<uint32_t> ids;
    std::u16string hints;
};

// Sorting makes the ids comparable with a fixed list whatever order the index delivers them in.
// Duplicates are not removed, so an entry returned twice makes a comparison fail unless the repeat
// is expected.
Found run(SearchIndexReader& index, const CharPattern& pattern, const std::atomic<uint8_t>* cancel = nullptr)
{
    AllEntries all;
    std::vector<NumberedSearchEntry> results;
    NextCharacters next;
    index.query(pattern, all, results, next, cancel, false, 0);
    Found f;
    for (const NumberedSearchEntry& e : results)
        f.ids.push_back(e.objectId);
    std::sort(f.ids.begin(), f.ids.end());
    f.hints.assign(next.characters.begin(), next.characters.end());
    return f;
}

// Asks for the hints alone, without collecting results. The reader's return value says whether the
// hints are complete or only a sample; it is passed on when the caller wants it.
std::u16string hintsOf(SearchIndexReader& index, const CharPattern& pattern, bool* complete = nullptr)
{
    AllEntries all;
    NextCharacters next;
    const bool whole = index.nextCharacters(0, pattern, all, next);
    if (complete)
        *complete = whole;
    return std::u16string(next.characters.begin(), next.characters.end());
}

// The order matters, since ids are positions in this list. "abcabc" holds "abc" twice but only
// once at a word start, while the hyphen in "saint-abbey" and the bracket in "(north)" both begin
// a new word.
const std::vector<std::u16string> towns = {u"abc", u"abcd", u"abcdefgh", u"abcdxyz", u"abd", u"abz road",
    u"new york", u"new new york", u"york", u"yorkshire", u"old york (north)", u"saint-abbey",
    u"munich-abcd", u"abcabc", u"xab abc"};

TEST(NameQueryTest, FindsEveryNameWithTheTextAtAWordStart)
{
    Opened o(towns);
    ASSERT_TRUE(o.ok);
    ASSERT_EQ(o.index.kind(), 8u);
    struct Case {
        std::u16string pattern;
        std::vector<uint32_t> ids;
        // One character for each way a match can go on, in ascending order. A zero character means
        // that a name ends there: for "york", zero comes from "new york", the space from "old york
        // (north)" and the s from "yorkshire". Patterns of one or two positions give no hints.
        std::u16string hints;
    };
    // Ids are 1 + the name's position above. A name that holds the text at two word
    // starts comes twice from three positions on.
    const std::vector<Case> cases = {
        {u"a", {1, 2, 3, 4, 5, 6, 12, 13, 14, 15}, u""},
        {u"ab", {1, 2, 3, 4, 5, 6, 12, 13, 14, 15}, u""},
        {u"y", {7, 8, 9, 10, 11}, u""},
        {u"ne", {7, 8}, u""},
        {u"abc", {1, 2, 3, 4, 13, 14, 15}, std::u16string(1, u'\0') + u"ad"},
        {u"abcd", {2, 3, 4, 13}, std::u16string(1, u'\0') + u"ex"},
        // Ends inside a label: the whole range, and the label's next character.
        {u"abcde", {3}, u"f"},
        {u"new", {7, 8, 8}, u" "},
        {u"york", {7, 8, 9, 10, 11}, std::u16string(1, u'\0') + u" s"},
        {u"nor", {11}, u"t"},
        {u"abb", {12}, u"e"},
        {u"qqq", {}, u""},
        {u"abcdefghi", {}, u""},
    };
    for (const Case& c : cases) {
        const Found f = run(o.index, typed(c.pattern));
        EXPECT_EQ(f.ids, c.ids) << std::string(c.pattern.begin(), c.pattern.end());
        EXPECT_EQ(f.hints, c.hints) << std::string(c.pattern.begin(), c.pattern.end());
        // From three positions on, the hints must be the same whether they come along with a query
        // or are asked for alone.
        if (c.pattern.size() >= 3) {
            EXPECT_EQ(hintsOf(o.index, typed(c.pattern)), c.hints) << std::string(c.pattern.begin(), c.pattern.end());
        }
    }
}

TEST(NameQueryTest, OneAndTwoPositionsReturnEveryEntryOnce)
{
    // Nested posted nodes: "ab" words inside names that other names extend, so that in
    // kind 8 a descendant's node number comes before its ancestor's.
    std::vector<std::u16string> names;
    for (const char16_t* stem : {u"aba", u"abab", u"ababa", u"ab ab", u"ab ab ab", u"b ab", u"b aba", u"abx"}) {
        // Eight stems with four tails give 32 names, many of them prefixes of others.
        for (const char16_t* tail : {u"", u"c", u"cd", u" a"})
            names.push_back(std::u16string(stem) + tail);
    }
    Opened o(names);
    ASSERT_TRUE(o.ok);
    for (const std::u16string pattern : {u"a", u"ab", u"b", u"ba"}) {
        // The expected ids are worked out by brute force from the names. They are in ascending
        // order and hold each id once, so a repeated entry in the sorted result breaks the
        // comparison.
        std::vector<uint32_t> wanted;
        for (size_t i = 0; i < names.size(); ++i) {
            // A word start with a whole trigram from there.
            bool match = false;
            // Only word starts with at least three characters left count. "b ab" is not found by
            // "ab", because its second word starts at 2 and 2 + 3 is more than 4; "b abc" is
            // found, since 2 + 3 equals its length of 5.
            for (uint32_t k = 0; k + 3 <= names[i].size(); ++k) {
                // Looking for spaces is enough here, as these names contain only letters and
                // spaces.
                const bool start = k == 0 || (names[i][k - 1] == u' ' && names[i][k] != u' ');
                if (start && names[i].compare(k, pattern.size(), pattern) == 0)
                    match = true;
            }
            if (match)
                wanted.push_back(uint32_t(i) + 1);
        }
        EXPECT_EQ(run(o.index, typed(pattern)).ids, wanted) << std::string(pattern.begin(), pattern.end());
    }
}

TEST(NameQueryTest, FoldsCaseButNotAccents)
{
    Opened o({u"münchen", u"münchener freiheit", u"munchen"});
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(run(o.index, typed(u"MÜNCHEN")).ids, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(run(o.index, typed(u"münchen")).ids, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(run(o.index, typed(u"munchen")).ids, (std::vector<uint32_t>{3}));
    // Two positions are searched differently from three or more, so folding is checked there too.
    EXPECT_EQ(run(o.index, typed(u"MÜ")).ids, (std::vector<uint32_t>{1, 2}));
}

TEST(NameQueryTest, AFailedPostingIsSkippedForLongerPatternsAndTriedAgainForShorterOnes)
{
    Opened o(towns);
    ASSERT_TRUE(o.ok);
    QueryCache cache;
    o.index.setQueryCache(&cache);
    // Copies the state of each cached posting, keyed by node, so that a snapshot stays as it was
    // while later queries change the entry. State 255 means the posting still matches; a smaller
    // number is the pattern length at which it failed.
    auto states = [&]() {
        std::map<uint32_t, int> byNode;
        const QueryCache::Entry* e = cache.find(o.index.cacheKey());
        if (e) {
            for (const Posting& p : e->postings)
                byNode[p.node] = p.state;
        }
        return byNode;
    };
    run(o.index, typed(u"abc"));
    const std::map<uint32_t, int> alive = states();
    ASSERT_GE(alive.size(), 3u);
    for (const auto& [node, state] : alive)
        EXPECT_EQ(state, 255);
    // "abcd" keeps the postings that continue with d alive and fails the others (those of
    // "abc" alone, "abcabc", "xab abc") at length 4.
    EXPECT_EQ(run(o.index, typed(u"abcd")).ids, (std::vector<uint32_t>{2, 3, 4, 13}));
    const std::map<uint32_t, int> four = states();
    int failed = 0;
    for (const auto& [node, state] : four)
        failed += state == 4;
    ASSERT_GT(failed, 0);
    // Sorted: the living first, then the failed.
    const QueryCache::Entry* e = cache.find(o.index.cacheKey());
    ASSERT_TRUE(e);
    // Descending state puts 255 first, and a posting that failed at a longer length before one
    // that failed earlier.
    EXPECT_TRUE(std::is_sorted(e->postings.begin(), e->postings.end(),
        [](const Posting& a, const Posting& b) { return a.state > b.state; }));
    // At length 5 the postings that failed at 4 are not tried (they would fail at 5).
    EXPECT_EQ(run(o.index, typed(u"abcde")).ids, (std::vector<uint32_t>{3}));
    for (const auto& [node, state] : states()) {
        // The at() call throws for a node that was not there at length 4, so this also requires
        // that a longer pattern brings in no new postings.
        if (four.at(node) == 4) {
            EXPECT_EQ(state, 4);
        }
    }
    // Deleting back to four keeps them failed; back to three tries them again.
    EXPECT_EQ(run(o.index, typed(u"abcd")).ids, (std::vector<uint32_t>{2, 3, 4, 13}));
    // A failure at length 4 says nothing about length 3, so those postings have to be tested
    // again. Were they left out, ids 1, 14 and 15 would be missing here.
    EXPECT_EQ(run(o.index, typed(u"abc")).ids, (std::vector<uint32_t>{1, 2, 3, 4, 13, 14, 15}));
    for (const auto& [node, state] : states())
        EXPECT_EQ(state, 255);
    // Another first position rebuilds the entry.
    EXPECT_EQ(run(o.index, typed(u"xab")).ids, (std::vector<uint32_t>{15}));
    ASSERT_TRUE(cache.find(o.index.cacheKey()));
    EXPECT_EQ(cache.find(o.index.cacheKey())->baseLength, 3u);
}

TEST(NameQueryTest, TwoIndexesWithEqualHeadersKeepSeparateCaches)
{
    // The same section, and a copy whose first entry differs before the header: equal
    // headers and checksums.
    Opened a(towns);
    ASSERT_TRUE(a.ok);
    std::vector<uint8_t> changed = a.section.bytes;
    const uint64_t entries = a.index.partOffset(SearchIndexReader::entryPart);
    // The changed byte has to lie before the header; otherwise the two headers would no longer be
    // equal.
    ASSERT_LT(entries, a.section.header);
    // Flipping a bit gives a different byte whatever value was there.
    changed[entries] ^= 0x01;
    Bytes other(changed);
    SearchIndexReader b;
    ASSERT_TRUE(b.open(other, a.section.header, 0));
    ASSERT_EQ(a.index.crc(), b.crc());
    QueryCache cache;
    a.index.setQueryCache(&cache);
    b.setQueryCache(&cache);
    // Patterns of different lengths, 4 and 3, show below which reader each cache entry belongs to.
    run(a.index, typed(u"abcd"));
    run(b, typed(u"yor"));
    EXPECT_EQ(cache.size(), 2u);
    ASSERT_TRUE(cache.find(a.index.cacheKey()));
    EXPECT_EQ(cache.find(a.index.cacheKey())->pattern.length(), 4u);
    EXPECT_EQ(cache.find(b.cacheKey())->pattern.length(), 3u);
    EXPECT_EQ(run(a.index, typed(u"abcde")).ids, (std::vector<uint32_t>{3}));
    EXPECT_EQ(run(b, typed(u"york")).ids, (std::vector<uint32_t>{7, 8, 9, 10, 11}));
    // A map that reopens its index for every query draws one owner number for all.
    const uint64_t map = cache.newOwner();
    {
        // This reader is gone after the block, but its entry stays in the cache under the owner
        // number. The next reader with the same number finds it.
        SearchIndexReader again;
        ASSERT_TRUE(again.open(*a.source, a.section.header, 0));
        again.setQueryCache(&cache, map);
        run(again, typed(u"new"));
    }
    SearchIndexReader reopened;
    ASSERT_TRUE(reopened.open(*a.source, a.section.header, 0));
    reopened.setQueryCache(&cache, map);
    ASSERT_TRUE(cache.find(reopened.cacheKey()));
    EXPECT_EQ(cache.find(reopened.cacheKey())->pattern.length(), 3u);
    cache.forget(map);
    EXPECT_FALSE(cache.find(reopened.cacheKey()));
    // At most 64 entries: the least recently used goes.
    std::vector<os::OwnedPtr<SearchIndexReader>> many;
    // Each reader is attached without an owner number and so gets an entry of its own. Querying
    // a.index in every round keeps its entry recent, so it survives together with the 63 newest
    // readers, while the first of the 70 is pushed out.
    for (int i = 0; i < 70; ++i) {
        many.emplace_back(new SearchIndexReader);
        ASSERT_TRUE(many.back()->open(*a.source, a.section.header, 0));
        many.back()->setQueryCache(&cache);
        run(*many.back(), typed(u"old"));
        run(a.index, typed(u"abcd"));
    }
    EXPECT_EQ(cache.size(), QueryCache::maxEntries);
    EXPECT_TRUE(cache.find(a.index.cacheKey()));
    EXPECT_FALSE(cache.find(many.front()->cacheKey()));
}

TEST(NameQueryTest, MarkedWordStartsCarryEntryNumbersBelowZero)
{
    Opened o(towns);
    ASSERT_TRUE(o.ok);
    AllEntries all;
    std::vector<NumberedSearchEntry> results;
    NextCharacters next;
    o.index.query(typed(u"york"), all, results, next, nullptr, true, 0);
    ASSERT_EQ(results.size(), 5u);
    for (const NumberedSearchEntry& e : results) {
        // Only "york" and "yorkshire" begin with the text; in ids 7, 8 and 11 it starts a later
        // word.
        const bool atStart = e.objectId == 9 || e.objectId == 10;
        // Marked entries have the entry count subtracted from their number, which wraps around in
        // unsigned arithmetic and is negative when read as signed. With 100 entries, entry 5 would
        // become -95, and adding 100 gives 5 again.
        EXPECT_EQ(int32_t(e.entryNumber) < 0, atStart) << e.objectId;
        if (atStart) {
            SearchEntry same;
            ASSERT_TRUE(o.index.readEntry(e.entryNumber + o.index.entryCount(), same));
            EXPECT_EQ(same.objectId, e.objectId);
        }
    }
    // The offset is back to 0 afterwards.
    results.clear();
    o.index.query(typed(u"york"), all, results, next, nullptr, false, 0);
    for (const NumberedSearchEntry& e : results)
        EXPECT_LT(e.entryNumber, o.index.entryCount());
}

// Accepts entries and raises the cancel byte after the given number.
class CancelAfter : public EntryFilter {
public:
    CancelAfter(std::atomic<uint8_t>& cancel, uint32_t after) : m_cancel(cancel), m_left(after) {}
    bool accept(uint32_t, uint32_t, uint16_t, uint16_t) override
    {
        // The test for zero keeps the counter from wrapping once it has run out. With 1, the first
        // call raises the byte and later calls leave it alone. The entry that triggers the cancel
        // is accepted as well.
        if (m_left > 0 && --m_left == 0)
            m_cancel = 1;
        return true;
    }

private:
    // Refers to the caller's byte, which has to outlive the filter.
    std::atomic<uint8_t>& m_cancel;
    uint32_t m_left;
};

TEST(NameQueryTest, ACancelKeepsWhatWasFound)
{
    Opened o(towns);
    ASSERT_TRUE(o.ok);
    for (const std::u16string pattern : {u"a", u"ab", u"abc", u"york"}) {
        std::atomic<uint8_t> cancel{1};
        EXPECT_TRUE(run(o.index, typed(pattern), &cancel).ids.empty());
        std::vector<uint32_t> ids;
        // The limit is far above the number of names, so false can only come from the cancel.
        EXPECT_FALSE(o.index.collectEntries(typed(pattern), &cancel, ids, 200000));
        // Raised while the first range is read: that range stays, nothing after it.
        cancel = 0;
        // The filter raises the same byte that the query watches, so the cancel arrives in the
        // middle of the search without a second thread.
        CancelAfter filter(cancel, 1);
        std::vector<NumberedSearchEntry> results;
        NextCharacters next;
        o.index.query(typed(pattern), filter, results, next, &cancel, false, 0);
        EXPECT_GE(results.size(), 1u);
        EXPECT_LT(results.size(), run(o.index, typed(pattern)).ids.size());
    }
}

TEST(NameQueryTest, CollectEntriesAnswersFalsePastTheLimit)
{
#ifdef KESTRUN_SANITIZED
    const uint32_t limit = 2000;
#else
    const uint32_t limit = 200000;
#endif
    std::vector<NameTableRecord> records;
    // Makes limit + 1 records with ids from 0 to limit, one more than the first call below allows.
    // Even ids are roads and odd ids streets, so the ids of the two names interleave and must be
    // brought into order.
    for (uint32_t i = 0; i <= limit; ++i)
        records.push_back(record(i % 2 ? u"long street" : u"long road", i));
    Folder folder;
    const Section s = buildOf(records, folder);
    Bytes source(s.bytes);
    SearchIndexReader index;
    ASSERT_TRUE(index.open(source, s.header, 0));
    for (const std::u16string pattern : {u"l", u"lo", u"lon", u"long"}) {
        std::vector<uint32_t> ids;
        EXPECT_FALSE(index.collectEntries(typed(pattern), nullptr, ids, limit));
        // Emptied so that the size below counts the second call alone.
        ids.clear();
        EXPECT_TRUE(index.collectEntries(typed(pattern), nullptr, ids, limit + 1));
        EXPECT_EQ(ids.size(), limit + 1);
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    }
    std::vector<uint32_t> none;
    EXPECT_FALSE(index.collectEntries(CharPattern(), nullptr, none, limit));
}

TEST(NameQueryTest, HintsFromTooManyPostingsAreASample)
{
    // 600 names with a word "abcd" after distinct first words: 600 postings of "abc".
    std::vector<std::u16string> names;
    const std::u16string letters = u"efghijklmn";
    // The digits of i choose the three letters of the first word: 0 gives "eee" and 237 gives
    // "ghl". As the letters start at e, "abc" occurs only in the second word.
    for (int i = 0; i < 600; ++i)
        names.push_back(std::u16string{letters[i / 100], letters[i / 10 % 10], letters[i % 10], u' '} + u"abcd");
    Opened o(names);
    ASSERT_TRUE(o.ok);
    bool complete = true;
    EXPECT_EQ(hintsOf(o.index, typed(u"abc"), &complete), u"d");
    EXPECT_FALSE(complete);
    EXPECT_EQ(hintsOf(o.index, typed(u"abcd"), &complete), std::u16string(1, u'\0'));
    EXPECT_FALSE(complete);
    // Without the cache every posting is used.
    NextCharacters scanned;
    std::vector<uint32_t> trigrams;
    AllEntries all;
    o.index.scanNextCharacters(0, typed(u"abc"), all, scanned, nullptr, trigrams);
    EXPECT_EQ(std::u16string(scanned.characters.begin(), scanned.characters.end()), u"d");
    EXPECT_EQ(trigrams.size(), 1u);
    ASSERT_EQ(scanned.texts.size(), 1u);
    EXPECT_TRUE(scanned.texts[0] == os::String(u"abc"));
    // With half as many postings the hints are complete, so the point where sampling begins lies
    // above 300.
    Opened few(std::vector<std::u16string>(names.begin(), names.begin() + 300));
    EXPECT_EQ(hintsOf(few.index, typed(u"abcd"), &complete), std::u16string(1, u'\0'));
    EXPECT_TRUE(complete);
}

TEST(NameQueryTest, MatchedTextsAreAtMostTenSortedAndDistinct)
{
    std::vector<std::u16string> names;
    for (char16_t c = u'a'; c <= u'z'; ++c)
        names.push_back(std::u16string(u"ab") + c + u"x");
    Opened o(names);
    CharPattern pattern;
    pattern.addAlternatives(os::String(u"a"));
    pattern.addAlternatives(os::String(u"b"));
    // Each call adds one position that accepts any of the given characters, so the pattern matches
    // "aba" to "abz" and all 26 names.
    pattern.addAlternatives(os::String(u"abcdefghijklmnopqrstuvwxyz"));
    AllEntries all;
    std::vector<NumberedSearchEntry> results;
    NextCharacters next;
    o.index.query(pattern, all, results, next, nullptr, false, 0);
    EXPECT_EQ(results.size(), 26u);
    ASSERT_EQ(next.texts.size(), 10u);
    // A strict comparison of neighbours proves both the order and that no text is repeated.
    for (size_t i = 1; i < next.texts.size(); ++i)
        EXPECT_TRUE(next.texts[i - 1] < next.texts[i]);
    EXPECT_EQ(std::u16string(next.characters.begin(), next.characters.end()), u"x");
}

TEST(NameQueryTest, BadPatternsFindNothing)
{
    Opened o(towns);
    ASSERT_TRUE(o.ok);
    std::u16string longPattern(70, u'a');
    const std::vector<std::u16string> patterns = {longPattern, u"a\u20acb", std::u16string(3, u'\0'), u"\xd800\xd800\xd800",
        u"ab\xdc00", u"\xdfff"};
    for (const std::u16string& p : patterns) {
        EXPECT_TRUE(run(o.index, typed(p)).ids.empty());
        EXPECT_TRUE(hintsOf(o.index, typed(p)).empty());
        std::vector<uint32_t> ids;
        o.index.collectEntries(typed(p), nullptr, ids, 100);
        EXPECT_TRUE(ids.empty());
    }
    // A position that accepts nothing of the alphabet.
    CharPattern empty;
    empty.addAlternatives(os::String(u"a"));
    empty.addAlternatives(os::String(u"\u0416"));
    empty.addAlternatives(os::String(u"c"));
    EXPECT_TRUE(run(o.index, empty).ids.empty());
}

}
