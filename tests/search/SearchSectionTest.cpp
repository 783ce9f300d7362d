/*
 * Writes search sections with SearchIndexBuilder, opens them with SearchIndexReader at the header
 * offset the build returned, and compares what is read with the records that went in. The common
 * yardstick is a sorted list of names with their ids: walk and namesOf get it from the cursors,
 * expected makes it straight from the records. Two output streams stand in for storage, one
 * failing after a set number of bytes, one noting whether a scratch file existed during the
 * writes. Batches, sinks, limits and progress are set before build, and a scratch stream is turned
 * into a byte source before the build reads it. Further tests give the reader damaged or
 * hand-packed bytes, or use the name tables and chunks directly.
 */
#include "map/MapFormatException.h"
#include "map/common/CharPattern.h"
#include "os/TempDeviceRoot.h"
#include "os/core/Vector.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/FileSystem.h"
#include "os/io/IOExceptions.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/StreamSource.h"
#include "os/sys/Progress.h"
#include "search/IndexBuilder.h"
#include "search/IndexCursors.h"
#include "search/IndexNameTables.h"
#include "search/SearchIndexBuilder.h"
#include "search/SearchIndexReader.h"

#include "support/SearchSections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

namespace sectiontest {

using namespace searchsections;

// Every name the cursors walk to, with the ids of its entries.
using Names = std::vector<std::pair<std::u16string, std::vector<uint32_t>>>;

// Walks depth first from the node the cursor stands on and leaves the cursor there again. A name
// is added before its extensions, so "abc" comes out ahead of "abcd", the same order a sorted map
// gives.
void walk(NameCursor& cursor, Names& out)
{
    std::vector<SearchEntry> entries;
    // Zero means that names pass through this node but none ends here: "abcd" alone yields no
    // entry for "abc".
    if (cursor.collectEnding(entries) != 0) {
        // Names are stored with at most 64 units, so 80 leaves room for the terminator that
        // copyName adds.
        char16_t name[80];
        cursor.copyName(name, 80);
        std::vector<uint32_t> ids;
        for (const SearchEntry& e : entries)
            ids.push_back(e.objectId);
        // Entries come in the section's order, where language goes before id; sorting makes the
        // lists comparable.
        std::sort(ids.begin(), ids.end());
        out.push_back({name, ids});
    }
    // When there is no child the cursor has not moved, so the matching up() must be left out as
    // well.
    if (!cursor.down())
        return;
    do
        walk(cursor, out);
    while (cursor.nextSibling());
    // One up() undoes the one down(), however many siblings were visited in between.
    cursor.up();
}

// Takes a fresh cursor at each stop of the file and joins the walks. Nothing is sorted here, so a
// comparison with expected() also checks that the stops come in code unit order.
Names namesOf(SearchIndexReader& index)
{
    Names names;
    SearchIndexFile file(index, 0);
    for (; !file.atEnd(); file.next()) {
        os::OwnedPtr<NameCursor> cursor = file.createReader(true);
        walk(*cursor, names);
    }
    return names;
}

// Applies the storage rules to the plain records: names under three units are dropped and longer
// ones cut to 64. Two names that differ only after the 64th unit therefore share one item with
// both ids.
Names expected(const std::vector<NameTableRecord>& records)
{
    std::map<std::u16string, std::vector<uint32_t>> byName;
    for (const NameTableRecord& r : records) {
        if (r.name.size() >= 3)
            byName[r.name.substr(0, 64)].push_back(r.objectId);
    }
    Names out;
    for (auto& [name, ids] : byName) {
        std::sort(ids.begin(), ids.end());
        out.push_back({name, ids});
    }
    return out;
}

// Ids run upwards from firstId, so callers can tell two sets apart by giving them ranges that do
// not meet, such as 0 and 9000.
std::vector<NameTableRecord> randomNames(uint32_t count, uint32_t seed, uint32_t firstId)
{
    std::mt19937 rng(seed);
    std::vector<NameTableRecord> records;
    const std::u16string letters = u"abcdefghij -(";
    for (uint32_t i = 0; i < count; ++i) {
        std::u16string name;
        // Lengths run from 3 to 14, so no random name is too short to be stored.
        const uint32_t length = 3 + rng() % 12;
        // The first three units come from the ten letters a to j, which allows 1000 different
        // groups, so a few thousand names share many of them. Later units may also be a blank, a
        // hyphen or a bracket, which makes new words inside a name.
        for (uint32_t k = 0; k < length; ++k)
            name.push_back(letters[rng() % (k < 3 ? 10 : letters.size())]);
        records.push_back(record(name, firstId + i, uint16_t(rng() % 3), rng() % 4));
    }
    return records;
}

// An output stream that can fail like a full storage after some bytes.
class FillingOutput : public os::ByteBufferOutputStream {
public:
    explicit FillingOutput(uint64_t failAfter)
        : os::ByteBufferOutputStream(4096)
        , m_failAfter(failAfter)
    {
    }
    // The count is checked before the bytes are passed on, so a write that crosses the limit
    // stores none of them. With a limit of 10, a write of 8 passes and a following write of 4
    // brings the total to 12 and throws.
    uint32_t write(const void* buffer, uint32_t count) override
    {
        check(count);
        return os::ByteBufferOutputStream::write(buffer, count);
    }
    // Single bytes count towards the same limit as blocks.
    void writeByte(uint8_t byte) override
    {
        check(1);
        os::ByteBufferOutputStream::writeByte(byte);
    }

protected:
    // Refused bytes stay in the total, so once the limit is crossed later writes fail too, as they
    // would on a storage that stays full. Virtual, so that WatchingOutput can look at the folder
    // first.
    virtual void check(uint32_t count)
    {
        m_written += count;
        if (m_written > m_failAfter)
            throw os::OutOfFreeSpaceIOException(u"section");
    }

private:
    uint64_t m_failAfter;
    uint64_t m_written = 0;
};

// An output stream that reports whether the scratch folder held a scratch file at any of the
// writes of the section. The folder is listed again only after inotify saw it change (the
// event is queued before the call that changed it returns), so each write sees what a
// listing at that write would show.
class WatchingOutput : public FillingOutput {
public:
    // The limit is the largest 64-bit value, which the total cannot exceed, so this stream never
    // reports a full storage. The folder is held by reference and has to outlive the stream.
    explicit WatchingOutput(const Folder& folder)
        : FillingOutput(~0ull)
        , m_folder(folder)
        , m_changes(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // The names in a folder change only by these (an overflowed queue reports itself).
        const uint32_t names = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
        // Without a watch the descriptor becomes -1 and changed() answers true at every write:
        // more listings, but the same result.
        if (m_changes >= 0 && inotify_add_watch(m_changes, folder.root.native("scratch").c_str(), names) < 0) {
            ::close(m_changes);
            m_changes = -1;
        }
    }
    ~WatchingOutput() override
    {
        if (m_changes >= 0)
            ::close(m_changes);
    }
    // A copy would hold the same descriptor and close it a second time.
    WatchingOutput(const WatchingOutput&) = delete;
    WatchingOutput& operator=(const WatchingOutput&) = delete;
    bool sawScratch = false;

private:
    // Runs before the bytes are accepted, so the folder is seen as it was when the build asked for
    // the write. Scratch files are recognised by the start of their names, "mindex".
    void check(uint32_t count) override
    {
        // Once seen it stays seen: the folder need not be listed again.
        if (!sawScratch && changed()) {
            for (const std::string& name : m_folder.files())
                sawScratch = sawScratch || name.rfind("mindex", 0) == 0;
        }
        FillingOutput::check(count);
    }
    // Whether the folder may differ from its last listing (always without a watch).
    bool changed()
    {
        // The first call answers true even without an event, because files already present when
        // the watch began cause none.
        bool any = m_changes < 0 || !m_listed;
        m_listed = true;
        alignas(inotify_event) char events[4096];
        // What the events say does not matter, only that there were some. The loop empties the
        // queue, or old events would count again at the next write; the descriptor does not block,
        // so the read on an empty queue fails and ends the loop.
        while (m_changes >= 0 && ::read(m_changes, events, sizeof events) > 0)
            any = true;
        return any;
    }
    const Folder& m_folder;
    int m_changes;
    bool m_listed = false;
};

}

using namespace sectiontest;

// Adds hand-made names to the random ones for the cases chance may miss: one name twice, a name
// that starts another, a hyphen in the third place, a name over 64 units and letters outside
// ASCII.
TEST(SearchSectionTest, CursorsWalkEveryNameOnceInCodeUnitOrderWithItsEntries)
{
    Folder folder;
    std::vector<NameTableRecord> records = randomNames(3000, 1, 10);
    // The two entries of "abc" go in with language 7 first and 3 second, so the order found below
    // must come from sorting and not from arrival.
    records.push_back(record(u"abc", 1, 7));
    records.push_back(record(u"abc", 2, 3));
    records.push_back(record(u"abcd", 3));
    records.push_back(record(u"ab-c", 4));
    records.push_back(record(u"abd", 5));
    records.push_back(record(std::u16string(70, u'x'), 6));
    records.push_back(record(u"\u00e9t\u00e9 \u00e0 paris", 7));
    const Section s = buildOf(records, folder);
    Bytes source(s.bytes);
    SearchIndexReader index;
    ASSERT_TRUE(index.open(source, s.header, 0));
    EXPECT_EQ(index.kind(), 8u);
    EXPECT_EQ(index.entryCount(), records.size());
    EXPECT_EQ(namesOf(index), expected(records));
    // The entry that ends at the inner node of abc precedes those of abcd; languages 3, 7.
    std::vector<SearchEntry> abc;
    // The random ids start at 10, so an id of 3 or less picks out exactly the records of "abc" and
    // "abcd".
    for (uint32_t e = 0; e < index.entryCount(); ++e) {
        SearchEntry entry;
        ASSERT_TRUE(index.readEntry(e, entry));
        if (entry.objectId <= 3)
            abc.push_back(entry);
    }
    ASSERT_EQ(abc.size(), 3u);
    // Object 2 has language 3 and goes before object 1 with language 7, although its id is higher.
    EXPECT_EQ(abc[0].objectId, 2u);
    EXPECT_EQ(abc[0].language, 3u);
    EXPECT_EQ(abc[1].objectId, 1u);
    EXPECT_EQ(abc[2].objectId, 3u);
    // Every node lies inside its parent's range; children link backwards.
    for (uint32_t k = 0; k < index.nodeCount(); ++k) {
        const SearchIndexNode n = index.readNode(k);
        EXPECT_GT(n.entryCount, 0u);
        EXPECT_LE(uint64_t(n.firstEntry) + n.entryCount, index.entryCount());
        // A negative answer means that the node has no child; it must not be used as a node
        // number.
        const int64_t child = index.firstChild(k);
        if (child >= 0) {
            // A child has the lower number, so following links always goes down in number and
            // cannot run in a circle.
            EXPECT_LT(child, int64_t(k));
            // 1 says that the first node contains the second, and -1 the reverse.
            EXPECT_EQ(index.compareNodes(k, uint32_t(child)), 1);
            EXPECT_EQ(index.compareNodes(uint32_t(child), k), -1);
        }
    }
    SearchEntry past;
    EXPECT_FALSE(index.readEntry(index.entryCount(), past));
}

// Where batches wait before the build must not show in the result: memory, scratch stream and
// deferred writing are all held to the same bytes and the same header offset.
TEST(SearchSectionTest, BatchesOnFileAndInMemoryBuildTheSameSection)
{
    Folder folder;
    const std::vector<NameTableRecord> a = randomNames(700, 2, 0);
    const std::vector<NameTableRecord> b = randomNames(500, 3, 5000);
    SearchIndexBuilder memory(0);
    memory.addBatch(a, nullptr);
    memory.addBatch(b, nullptr);
    const Section inMemory = build(memory, folder);

    for (bool deferred : {false, true}) {
        SearchIndexBuilder onFile(0);
        onFile.setBatchesOnFile(true);
        os::ByteBufferOutputStream scratch(4096);
        if (deferred) {
            onFile.addBatchDeferred(a, &scratch);
            onFile.addBatchDeferred(b, &scratch);
        } else {
            onFile.addBatch(a, &scratch);
            onFile.addBatch(b, &scratch);
        }
        // The scratch stream is emptied once both batches are in it; the build then reads them
        // back through this source.
        Bytes scratchBytes(taken(scratch));
        // Proves that the batches really went through the stream; otherwise the comparison would
        // be between two memory builds.
        EXPECT_GT(scratchBytes.bytes().size(), 0u);
        const Section fromFile = build(onFile, folder, SearchIndexBuilder::withPoint, &scratchBytes);
        EXPECT_EQ(fromFile.bytes, inMemory.bytes) << "deferred " << deferred;
        EXPECT_EQ(fromFile.header, inMemory.header);
    }
}

TEST(SearchSectionTest, AnExtendedIndexReadsBackAsTheUnionAndCopiesByteForByte)
{
    Folder folder;
    std::vector<NameTableRecord> a = randomNames(800, 4, 0);
    // The map index is set to 1 here and addIndex is given 2 below, so the entries can show which
    // of the two they keep.
    for (NameTableRecord& r : a)
        r.mapIndex = 1;
    const std::vector<NameTableRecord> b = randomNames(600, 5, 9000);
    // The last argument is the map index range. The reader has to be opened with the same 3, since
    // the range sets the width of a field in every entry.
    const Section sa = buildOf(a, folder, 3);
    Bytes fileA(sa.bytes);

    SearchIndexBuilder extending(3);
    os::ByteBufferOutputStream scratch(4096);
    // The second call for the same index is refused and must not add the names again, which the
    // entry count of fromA would reveal.
    EXPECT_TRUE(extending.addIndex(fileA, sa.header, 2, scratch));
    EXPECT_FALSE(extending.addIndex(fileA, sa.header, 2, scratch));
    extending.addBatch(b, nullptr);
    Bytes scratchBytes(taken(scratch));
    // The copy of the section in the scratch stream is the section itself.
    ASSERT_GE(scratchBytes.bytes().size(), sa.bytes.size());
    EXPECT_TRUE(std::equal(sa.bytes.begin(), sa.bytes.end(), scratchBytes.bytes().begin()));
    const Section extended = build(extending, folder, SearchIndexBuilder::withPoint, &scratchBytes);

    std::vector<NameTableRecord> all = a;
    all.insert(all.end(), b.begin(), b.end());
    Bytes extendedSource(extended.bytes);
    SearchIndexReader index;
    ASSERT_TRUE(index.open(extendedSource, extended.header, 3));
    EXPECT_EQ(namesOf(index), expected(all));
    // The absorbed entries keep the map index they were written with.
    uint32_t fromA = 0;
    for (uint32_t e = 0; e < index.entryCount(); ++e) {
        SearchEntry entry;
        index.readEntry(e, entry);
        // Ids below 9000 can only come from the first set, whose ids are 0 to 799.
        if (entry.objectId < 9000) {
            EXPECT_EQ(entry.mapIndex, 1u);
            ++fromA;
        }
    }
    EXPECT_EQ(fromA, a.size());

    // A section built from the union holds the same names.
    const Section union_ = buildOf(all, folder, 3);
    Bytes unionSource(union_.bytes);
    SearchIndexReader unionIndex;
    ASSERT_TRUE(unionIndex.open(unionSource, union_.header, 3));
    // Only names are compared, not bytes: the claim is that both ways hold the same content.
    EXPECT_EQ(namesOf(unionIndex), namesOf(index));

    os::ByteBufferOutputStream copy(4096);
    // One byte ahead of the copy shifts everything by 1. The header offset moves with it while the
    // section's bytes stay equal, so a section can be placed anywhere in a stream.
    copy.writeByte(0xAA);
    EXPECT_EQ(index.copyTo(copy), extended.header + 1);
    std::vector<uint8_t> copied = taken(copy);
    copied.erase(copied.begin());
    EXPECT_EQ(copied, extended.bytes);
}

namespace sectiontest {

// Records the entries and names an update build hands its sink.
class RecordingSink : public IndexEntrySink {
public:
    // The flag is what wantsName answers, so one class covers a sink that asks for names and one
    // that does not.
    explicit RecordingSink(bool names)
        : m_names(names)
    {
    }
    bool wantsName() const override { return m_names; }
    // Keeps the entries twice: order holds the ids as delivered, for checks against entry numbers,
    // while nodes holds them sorted under their name, for comparison with expected(). The name is
    // a null pointer when none was asked for.
    void onEntries(const std::vector<SearchEntry>& entries, const std::u16string* name) override
    {
        std::vector<uint32_t> ids;
        for (const SearchEntry& e : entries) {
            ids.push_back(e.objectId);
            order.push_back(e.objectId);
        }
        std::sort(ids.begin(), ids.end());
        seenName = seenName || name != nullptr;
        if (name)
            nodes.push_back({*name, ids});
    }
    Names nodes;
    std::vector<uint32_t> order;
    bool seenName = false;

private:
    bool m_names;
};

// The first three units are the group key by which an update decides whether an older name is
// merged or handed back.
std::u16string keyOf(const NameTableRecord& r) { return r.name.substr(0, 3); }

}

// An update merges the older names only where their trigram group meets a new one; every
// other older group comes back to the caller with whole names and fields, and the section's
// tables are those of what it holds.
TEST(SearchSectionTest, AnUpdateMergesMeetingGroupsAndCarriesTheOthersOver)
{
    Folder folder;
    std::vector<NameTableRecord> older = randomNames(900, 11, 0);
    for (NameTableRecord& r : older)
        r.mapIndex = 1;
    // Only in a carried-over group: a type, a language and an id no merged entry has.
    NameTableRecord odd = record(u"zzz odd", 0x3FFFFFF, 1049, 99);
    odd.mapIndex = 1;
    older.push_back(odd);
    const std::vector<NameTableRecord> fresh = randomNames(300, 12, 50000);
    // These keys repeat the rule of the update outside the builder: an older record whose key is
    // in the set belongs to the merged names, all others to the carried ones.
    std::set<std::u16string> freshKeys;
    for (const NameTableRecord& r : fresh)
        freshKeys.insert(keyOf(r));
    std::vector<NameTableRecord> merged = fresh;
    std::vector<NameTableRecord> carried;
    for (const NameTableRecord& r : older)
        (freshKeys.count(keyOf(r)) ? merged : carried).push_back(r);
    // Both outcomes have to occur, or half of the checks below would pass without testing
    // anything.
    ASSERT_FALSE(carried.empty());
    ASSERT_GT(merged.size(), fresh.size());

    const Section olderSection = buildOf(older, folder, 3);
    Bytes olderFile(olderSection.bytes);
    // The older names arrive once as a plain batch and once as a written section; the results are
    // held to the same expectations.
    for (bool asIndex : {false, true}) {
        SCOPED_TRACE(asIndex ? "older index" : "older batch");
        SearchIndexBuilder update(3);
        os::ByteBufferOutputStream scratch(4096);
        if (asIndex)
            ASSERT_TRUE(update.addOlderIndex(olderFile, olderSection.header, 1, scratch));
        else
            update.addOlderBatch(older, nullptr);
        update.addBatch(fresh, nullptr);
        RecordingSink sink(true);
        // The sink is set before the build, because it is called while the nodes are written.
        update.setEntrySink(&sink);
        Bytes scratchBytes(taken(scratch));
        const Section s = build(update, folder, SearchIndexBuilder::withPoint, &scratchBytes);
        EXPECT_TRUE(folder.files().empty());

        Bytes source(s.bytes);
        SearchIndexReader index;
        ASSERT_TRUE(index.open(source, s.header, 3));
        EXPECT_EQ(index.entryCount(), merged.size());
        EXPECT_EQ(namesOf(index), expected(merged));
        EXPECT_EQ(std::count(index.types().begin(), index.types().end(), 99u), 0);
        EXPECT_EQ(std::count(index.languages().begin(), index.languages().end(), 1049), 0);
        // The carried id 0x3FFFFFF needs 26 bits, while the highest merged id is 50299 and fits in
        // 16. A width below 26 shows that ids which were not written do not widen the field.
        EXPECT_LT(index.idWidth(), 26u);

        // The sink saw every node's entries with its name, in entry order.
        EXPECT_EQ(sink.nodes, expected(merged));
        // The sink's n-th id must be the id of entry n, so a caller can number the entries simply
        // by counting the calls.
        for (uint32_t e = 0; e < index.entryCount(); ++e) {
            SearchEntry entry;
            ASSERT_TRUE(index.readEntry(e, entry));
            EXPECT_EQ(entry.objectId, sink.order[e]) << e;
        }

        // Carried over: each older record of a group without new names, once, whole.
        const std::vector<NameTableRecord>& back = update.carriedOver();
        ASSERT_EQ(back.size(), carried.size());
        EXPECT_EQ(expected(back), expected(carried));
        // Neighbours may have equal trigrams within a group but may not step back, so the carried
        // records can serve as sorted input by group.
        for (size_t i = 1; i < back.size(); ++i)
            EXPECT_LE(compareTrigrams(back[i - 1].name.data(), back[i].name.data()), 0);
        // Looked up by id, since the order inside a group is not part of the check.
        const auto it = std::find_if(back.begin(), back.end(), [](const NameTableRecord& r) {
            return r.objectId == 0x3FFFFFF;
        });
        ASSERT_NE(it, back.end());
        EXPECT_EQ(it->name, u"zzz odd");
        EXPECT_EQ(it->language, 1049);
        EXPECT_EQ(it->type, 99u);
        EXPECT_EQ(it->mapIndex, 1u);
        EXPECT_EQ(it->x, odd.x);
        EXPECT_EQ(it->y, odd.y);
    }
}

TEST(SearchSectionTest, ASinkAloneWritesThePlainSectionAndOlderNamesRefuseANodeTypeTable)
{
    Folder folder;
    const std::vector<NameTableRecord> records = randomNames(2000, 13, 0);
    const Section plain = buildOf(records, folder);
    // A sink with and without names must leave the bytes as they are without a sink: it listens
    // and does not take part.
    for (bool names : {false, true}) {
        SearchIndexBuilder watched(0);
        watched.addBatch(records, nullptr);
        RecordingSink sink(names);
        watched.setEntrySink(&sink);
        const Section s = build(watched, folder);
        EXPECT_EQ(s.bytes, plain.bytes);
        EXPECT_EQ(sink.order.size(), records.size());
        EXPECT_EQ(sink.seenName, names);
        // With no older batch there is nothing to hand back.
        EXPECT_TRUE(watched.carriedOver().empty());
    }

    PatternIndexBuilder types(folder.path());
    SearchIndexBuilder update(0);
    update.addOlderBatch(records, nullptr);
    update.addBatch(randomNames(10, 14, 9000), nullptr);
    update.setNodeTypeTable(&types);
    os::ByteBufferOutputStream out(4096);
    // Older names and a node type table cannot be combined. The refusal comes before the first
    // byte, so the output position is still 0.
    EXPECT_THROW(update.build(SearchIndexBuilder::withPoint, out, nullptr, folder.path()), IndexLimitException);
    EXPECT_EQ(out.position(), 0u);
}

// Only trigrams at the start of a word get a posting. In "saint-jean (nord)" the words start at 0,
// 6 and 12, which gives sai, jea and nor, whereas "ain" inside the first word is not stored.
TEST(SearchSectionTest, PostingsMarkWordStartsAndOnlyPostedTrigramsAreStored)
{
    Folder folder;
    // "saint-jean (nord)": the root folds into one node whose label runs to the end.
    const std::vector<NameTableRecord> records = {record(u"saint-jean (nord)", 1), record(u"abcd", 2)};
    const Section s = buildOf(records, folder);
    Bytes source(s.bytes);
    SearchIndexReader index;
    ASSERT_TRUE(index.open(source, s.header, 0));
    std::map<std::u16string, std::vector<uint32_t>> positions;
    for (uint32_t t = 0; t < index.trigramCount(); ++t) {
        char16_t c[3];
        ASSERT_TRUE(index.readTrigram(t, c));
        std::vector<std::pair<uint32_t, uint32_t>> postings;
        ASSERT_TRUE(index.readPostings(t, postings));
        ASSERT_FALSE(postings.empty()) << "a stored trigram without postings";
        // The second number of a posting is the position in the name; the first is not needed for
        // this check.
        for (const auto& p : postings)
            positions[std::u16string(c, 3)].push_back(p.second);
    }
    const std::map<std::u16string, std::vector<uint32_t>> wanted = {
        {u"abc", {0}}, {u"sai", {0}}, {u"jea", {6}}, {u"nor", {12}}};
    EXPECT_EQ(positions, wanted);
    // A cursor made at the posting inside the label walks the rest of the label.
    TrigramPostingIterator it(index, 0, 0);
    bool found = false;
    // The iterator stands on a trigram from the start, so the body runs before the first step.
    do {
        char16_t c[3];
        it.text(c);
        if (std::u16string(c, 3) != u"jea")
            continue;
        os::OwnedPtr<NameCursor> cursor = it.createCursor();
        ASSERT_TRUE(cursor);
        // Inside a label there is one way on, so the cursor has no sibling even though it can
        // still go down.
        EXPECT_FALSE(cursor->nextSibling());
        std::u16string rest;
        while (cursor->down())
            rest.push_back(cursor->character());
        // The cursor starts on the last letter of the trigram, so going down collects what follows
        // "jea" to the end of the name.
        EXPECT_EQ(rest, u"n (nord)");
        found = true;
    } while (it.nextTrigram());
    EXPECT_TRUE(found);
    EXPECT_TRUE(it.onLastTrigram());
}

TEST(SearchSectionTest, LongChainsSplitIntoLabelsOfFifteenAndEqualRangesCompareByDirection)
{
    Folder folder;
    // With a and b known from the trigram, the root covers c to q, its own character and a label
    // of 14. The child covers r to z, its own character and a label of 8.
    const std::u16string name = u"abcdefghijklmnopqrstuvwxyz";
    const Section s = buildOf({record(name, 1)}, folder);
    Bytes source(s.bytes);
    SearchIndexReader index;
    ASSERT_TRUE(index.open(source, s.header, 0));
    // 24 characters after the trigram's first two: labels of 15 and 9.
    ASSERT_EQ(index.nodeCount(), 2u);
    ASSERT_EQ(index.overflowCount(), 2u);
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t length = 0;
    // No character is asked for here, so the last argument is null and just the length is of
    // interest. Children are written first, which gives the root's label the higher number 1.
    index.readOverflow(1, first, count, 0, length, nullptr);
    EXPECT_EQ(length, 14u);
    index.readOverflow(0, first, count, 0, length, nullptr);
    EXPECT_EQ(length, 8u);
    // Both nodes cover the same single entry, so their ranges cannot tell parent from child; the
    // answer then follows the direction of the link. A node compared with itself gives 0.
    EXPECT_EQ(index.compareNodes(1, 0), 1);
    EXPECT_EQ(index.compareNodes(0, 1), -1);
    EXPECT_EQ(index.compareNodes(1, 1), 0);
    EXPECT_EQ(namesOf(index), expected({record(name, 1)}));
    char16_t copied[3];
    os::OwnedPtr<NameCursor> cursor = SearchIndexFile(index, 0).createReader(true);
    // The size counts the terminator: a buffer of 3 receives two characters and a zero.
    cursor->copyName(copied, 3);
    EXPECT_EQ(std::u16string(copied), u"ab");
    // Down three levels and up again: the root's window.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(cursor->down());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(cursor->up());
    // At the root up() answers false and the cursor stays usable.
    EXPECT_FALSE(cursor->up());
    char16_t window[3];
    // prefix3 fills three units and no terminator, so the string is made with an explicit length.
    cursor->prefix3(window);
    EXPECT_EQ(std::u16string(window, 3), u"abc");
}

// Label characters read in any order, from two records in turn: each is its own record's,
// and a position at the label's end or past it reads -1.
TEST(SearchSectionTest, LabelCharactersReadInTurnFromTwoRecordsAreEachRecordsOwn)
{
    Folder folder;
    const std::u16string name = u"abcdefghijklmnopqrstuvwxyz";
    const Section s = buildOf({record(name, 1)}, folder);
    Bytes source(s.bytes);
    SearchIndexReader index;
    ASSERT_TRUE(index.open(source, s.header, 0));
    ASSERT_EQ(index.overflowCount(), 2u);
    // The root's label follows its character c, the child's follows r.
    const struct {
        uint32_t overflow;
        std::u16string label;
    } labels[] = {{1, u"defghijklmnopq"}, {0, u"stuvwxyz"}};
    // The positions run past both labels, 14 and 8 long, and the two records alternate at each
    // position. Anything the reader remembers from one record would show as a wrong character in
    // the other.
    for (uint32_t position = 0; position <= 15; ++position) {
        for (const auto& l : labels) {
            SCOPED_TRACE(testing::Message() << l.overflow << " at " << position);
            uint32_t first = 0;
            uint32_t count = 0;
            uint32_t length = 0;
            // Neither a valid index nor the -1 for "past the end", so the checks notice a call
            // that leaves the value alone.
            int32_t c = -2;
            index.readOverflow(l.overflow, first, count, position, length, &c);
            EXPECT_EQ(length, l.label.size());
            if (position < l.label.size()) {
                ASSERT_GE(c, 0);
                // The result is an index into the section's alphabet and becomes a character
                // through characterOf.
                EXPECT_EQ(index.characterOf(uint32_t(c)), l.label[position]);
            } else {
                EXPECT_EQ(c, -1);
            }
        }
    }
    // Backwards through one record after the other's last character.
    for (uint32_t position = 14; position-- > 0;) {
        uint32_t first = 0;
        uint32_t count = 0;
        uint32_t length = 0;
        int32_t c = -2;
        index.readOverflow(1, first, count, position, length, &c);
        ASSERT_GE(c, 0);
        EXPECT_EQ(index.characterOf(uint32_t(c)), labels[0].label[position]) << position;
    }
    // The names read by the whole-trie walk and by a cursor agree.
    std::u16string named;
    ASSERT_TRUE(index.entryName(0, named));
    EXPECT_EQ(named, name);
    EXPECT_EQ(namesOf(index), expected({record(name, 1)}));
}

TEST(SearchSectionTest, EntryFieldsFollowTheFlagsAndTheMapIndexRange)
{
    Folder folder;
    // The values sit at the edges of their fields: an id of 26 bits, an x of 32 bits, and 61, the
    // highest map index in a range of 62.
    NameTableRecord big = record(u"far away", 0x3FFFFFF);
    big.x = 0xFFFFFFFFu;
    big.y = 0;
    big.x1 = 1;
    big.y1 = 2;
    big.x2 = 3;
    big.y2 = 4;
    big.flag = 0;
    big.mapIndex = 61;
    // extra is the map index range the section is built with and openRange the one it is opened
    // with. The wanted values are those of the first entry, as the reader should answer them.
    struct Row {
        const char* what;
        uint8_t flags;
        uint32_t extra;
        uint32_t openRange;
        uint16_t defaultMap;
        uint16_t wantMap;
        bool rectangle;
        uint8_t wantFlag;
    };
    // Fields that the flags leave out are answered with fixed values: 0 for coordinates, 1 for the
    // flag, and the default map when the range is 0. The record itself has flag 0 and map index
    // 61, so a stored value can be told from a default.
    const Row rows[] = {
        {"no flags", 0, 0, 0, 0, 0, false, 1},
        {"point, 32-bit x", 1, 0, 0, 0, 0, false, 1},
        {"range 0 answers the default map", 1, 0, 0, 9, 9, false, 1},
        {"range 62: a 6-bit map index", 1, 62, 62, 9, 61, false, 1},
        {"rectangle and flag bit", 11, 62, 62, 0, 61, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // "far away" sorts before "near", so the record under test is entry 0.
        const Section s = buildOf({big, record(u"near", 7)}, folder, row.extra, row.flags);
        Bytes source(s.bytes);
        SearchIndexReader index;
        ASSERT_TRUE(index.open(source, s.header, row.openRange));
        index.setDefaultMapIndex(row.defaultMap);
        // A range of 62 means the values 0 to 61, and six bits hold up to 63.
        EXPECT_EQ(index.mapIndexWidth(), row.openRange ? 6u : 0u);
        uint32_t wx = 0;
        uint32_t wy = 0;
        index.coordinateWidths(wx, wy);
        // The widths come from the section's tables and stay the same in all rows, even where the
        // entries hold no point and x reads as 0.
        EXPECT_EQ(wx, 32u);
        EXPECT_EQ(wy, 6u);
        SearchEntry e;
        ASSERT_TRUE(index.readEntry(0, e));
        EXPECT_EQ(e.objectId, 0x3FFFFFFu);
        EXPECT_EQ(e.x, (row.flags & 1) ? 0xFFFFFFFFu : 0u);
        EXPECT_EQ(e.x2, row.rectangle ? 3u : 0u);
        EXPECT_EQ(e.flag, row.wantFlag);
        EXPECT_EQ(e.mapIndex, row.wantMap);
        EXPECT_EQ(e.language, 7u);
    }
}

// Records of every layout read in place from bytes in memory (a record of up to 57 bits
// from one load, a wider one field by field) give every field the reads through a stream
// that does not show its bytes give, as search entries and as index entries alike.
TEST(SearchSectionTest, EntriesReadInPlaceAreTheStreamsEntriesInEveryLayout)
{
    // Reads each section through two readers, one over bytes it can reach directly and one over a
    // stream that hides them, and holds every way of reading an entry to the same fields.
    Folder folder;
    std::mt19937 random(2718);
    struct Row {
        const char* what;
        uint8_t flags;
        uint32_t extra;
        uint32_t idLimit;
        uint32_t xLimit;
    };
    // The limits set how wide a record becomes, so the rows cover narrow layouts as well as ones
    // that exceed a single load.
    const Row rows[] = {
        {"no point", 0, 0, 1u << 20, 1},
        {"narrow point", SearchIndexBuilder::withPoint, 0, 5000, 16384},
        {"point and map index", SearchIndexBuilder::withPoint, 62, 1u << 16, 1u << 14},
        {"a point of 32-bit x", SearchIndexBuilder::withPoint, 0, 1u << 26, 0xFFFFFFFFu},
        {"rectangle and flag bit", 11, 62, 1u << 16, 1u << 14},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<NameTableRecord> records;
        for (uint32_t i = 0; i < 300; ++i) {
            // Record 0 takes the highest id and record 1 the highest x of the row, so the field
            // widths are the intended ones whatever the random numbers are.
            NameTableRecord r = record(u"place " + std::u16string(1, char16_t(u'a' + i % 26)),
                i == 0 ? row.idLimit - 1 : uint32_t(random() % row.idLimit), uint16_t(i % 3), 0x100 + i % 9);
            r.x = i == 1 ? row.xLimit - 1 : uint32_t(random() % row.xLimit);
            r.y = uint32_t(random() % 4096);
            r.x1 = r.x / 2;
            r.y1 = r.y / 2;
            r.x2 = r.x;
            r.y2 = r.y;
            r.flag = uint8_t(i % 2);
            r.mapIndex = uint16_t(i % 61);
            records.push_back(r);
        }
        const Section s = buildOf(records, folder, row.extra, row.flags);
        Bytes shown(s.bytes);
        Bytes opaque(s.bytes, true);
        SearchIndexReader inPlace;
        SearchIndexReader streamed;
        ASSERT_TRUE(inPlace.open(shown, s.header, row.extra));
        ASSERT_TRUE(streamed.open(opaque, s.header, row.extra));
        ASSERT_EQ(inPlace.entryCount(), 300u);
        for (uint32_t k = 0; k < inPlace.entryCount(); ++k) {
            SCOPED_TRACE(k);
            SearchEntry a;
            SearchEntry b;
            ASSERT_TRUE(inPlace.readEntry(k, a));
            ASSERT_TRUE(streamed.readEntry(k, b));
            EXPECT_EQ(std::tie(a.objectId, a.x, a.y, a.x1, a.y1, a.x2, a.y2, a.type, a.typeClass, a.mapIndex,
                          a.language, a.flag),
                std::tie(b.objectId, b.x, b.y, b.x1, b.y1, b.x2, b.y2, b.type, b.typeClass, b.mapIndex, b.language,
                    b.flag));
            SearchIndexEntry typed;
            // -7 is not a table position, so a call that succeeds without setting it is noticed.
            int32_t position = -7;
            ASSERT_TRUE(inPlace.readTypedEntry(k, typed, position));
            // The index entry holds the map index under the name trailingWord.
            EXPECT_EQ(std::tie(typed.objectId, typed.x, typed.y, typed.x1, typed.y1, typed.x2, typed.y2, typed.type,
                          typed.trailingWord, typed.language, typed.flagByte),
                std::tie(b.objectId, b.x, b.y, b.x1, b.y1, b.x2, b.y2, b.type, b.mapIndex, b.language, b.flag));
            EXPECT_EQ(uint32_t(typed.typeClass), b.typeClass);
            // The position refers to the section's type table and must agree with a separate
            // lookup by class and type.
            EXPECT_EQ(position, streamed.typeIndex(uint8_t(b.typeClass), b.type));
            // Only the place, decoded by the same steps: the same fields and type position
            // from the bytes in memory and through the stream.
            for (SearchIndexReader* reader : {&inPlace, &streamed}) {
                SearchIndexPlace place;
                int32_t placed = -7;
                ASSERT_TRUE(reader->readTypedPlace(k, place, placed));
                EXPECT_EQ(std::tie(place.objectId, place.x, place.y, place.language),
                    std::tie(b.objectId, b.x, b.y, b.language));
                EXPECT_EQ(placed, position);
            }
        }
        SearchEntry past;
        EXPECT_FALSE(inPlace.readEntry(300, past));
        // Runs of places read at once are the places read one by one, up to the first
        // record that cannot be read: runs of every length, in and out of order, and one
        // that reaches past the entries.
        for (SearchIndexReader* reader : {&inPlace, &streamed}) {
            std::vector<uint32_t> numbers;
            // 7919 shares no factor with 300, so the products visit all numbers from 0 to 299 once
            // in scattered order: 0, 119, 238, 57 and so on.
            for (uint32_t k = 0; k < 300; ++k)
                numbers.push_back((k * 7919) % 300);
            // 300 is one past the last entry. The valid 5 behind it shows that a run stops at the
            // first unreadable record and does not go on after it.
            numbers.push_back(300);
            numbers.push_back(5);
            // The lengths lie on both sides of 32, and 302 takes the whole list in one run.
            for (uint32_t length : {1u, 2u, 31u, 32u, 33u, 302u}) {
                SCOPED_TRACE(length);
                // A remainder shorter than the run length is left out, so the unreadable number is
                // reached with the lengths 1, 2 and 302.
                for (uint32_t first = 0; first + length <= numbers.size(); first += length) {
                    std::vector<SearchIndexPlace> places(length);
                    std::vector<int32_t> positions(length, -7);
                    const uint32_t read =
                        reader->readTypedPlaces(numbers.data() + first, length, places.data(), positions.data());
                    // Finds the unreadable number or the end of the run, and its distance from the
                    // start is the count to expect: 300 for the run of 302, and 0 for the run made
                    // of 300 and 5.
                    const auto past = std::find(numbers.begin() + first, numbers.begin() + first + length, 300u);
                    EXPECT_EQ(read, uint32_t(past - numbers.begin() - first));
                    for (uint32_t i = 0; i < read; ++i) {
                        SearchIndexPlace one;
                        int32_t position = -7;
                        ASSERT_TRUE(reader->readTypedPlace(numbers[first + i], one, position));
                        EXPECT_EQ(std::tie(places[i].objectId, places[i].x, places[i].y, places[i].language),
                            std::tie(one.objectId, one.x, one.y, one.language));
                        EXPECT_EQ(positions[i], position);
                    }
                }
            }
        }
    }
}

TEST(SearchSectionTest, TheFiftyThousandFirstEntryTakesTheScratchFileAndNoneIsLeft)
{
    Folder folder;
    // The two counts lie on either side of the limit: 50,000 entries stay in memory, one more
    // brings in the scratch file.
    for (uint32_t count : {50000u, 50001u}) {
        SCOPED_TRACE(count);
        std::vector<NameTableRecord> records = randomNames(count, 6, 0);
        SearchIndexBuilder builder(0);
        builder.addBatch(records, nullptr);
        WatchingOutput out(folder);
        const uint64_t header = builder.build(SearchIndexBuilder::withPoint, out, nullptr, folder.path());
        // The file is gone when build returns, so its existence can be seen only from inside the
        // writes, which is what the watching stream is for.
        EXPECT_EQ(out.sawScratch, count > 50000);
        EXPECT_TRUE(folder.files().empty());
        Bytes source(taken(out));
        SearchIndexReader index;
        ASSERT_TRUE(index.open(source, header, 0));
        EXPECT_EQ(namesOf(index), expected(records));
    }
}

// Postings and labels moved to the scratch file come back where the build that kept them in
// memory wrote them: the two sections are equal byte for byte.
TEST(SearchSectionTest, SpilledPostingsAndLabelsWriteTheSameSectionAsAMemoryBuild)
{
    struct Move {
        uint32_t pending;
        size_t list;
        bool force;
        bool moves;
    };
    // The rows fix the rule from both sides: at least 4096 pending postings and a list of at least
    // 10, or force with a list that is not empty. An empty list is not moved even by force.
    const Move moves[] = {
        {4095, 100, false, false},
        {4096, 9, false, false},
        {4096, 10, false, true},
        {9000, 10, false, true},
        {0, 1, true, true},
        {5000, 0, true, false},
    };
    for (const Move& m : moves) {
        EXPECT_EQ(SearchIndexBuilder::movesPostings(m.pending, m.list, m.force), m.moves)
            << m.pending << " " << m.list << " " << m.force;
    }

    // Long names over few letters: nearly every name ends in a chain of labels.
    std::mt19937 rng(21);
    std::vector<NameTableRecord> records;
    for (uint32_t i = 0; i < 5000; ++i) {
        std::u16string name;
        // Lengths from 20 to 49 go well past the fifteen characters one node and its label cover,
        // so a name ends in several labels.
        const uint32_t length = 20 + rng() % 30;
        for (uint32_t k = 0; k < length; ++k)
            name.push_back(u"abcdefgh -"[rng() % (k < 3 ? 8 : 10)]);
        records.push_back(record(name, i, uint16_t(rng() % 3), rng() % 4));
    }
    Folder folder;
    std::vector<uint8_t> sections[2];
    uint64_t headers[2] = {};
    for (int spilled = 0; spilled < 2; ++spilled) {
        SearchIndexBuilder builder(0);
        // 5000 entries exceed the limit of 1000 and make the second build use the scratch file;
        // the first has a limit it cannot reach.
        builder.setMemoryBuildLimit(spilled ? 1000 : UINT64_MAX);
        builder.addBatch(records, nullptr);
        WatchingOutput out(folder);
        headers[spilled] = builder.build(SearchIndexBuilder::withPoint, out, nullptr, folder.path());
        EXPECT_EQ(out.sawScratch, spilled == 1);
        EXPECT_TRUE(folder.files().empty());
        // The statistics show that the spilled build really moved both postings and labels, and
        // that no move fell below the limits the builder declares.
        const SearchIndexBuilder::BuildStats& stats = builder.stats();
        if (spilled) {
            EXPECT_GT(stats.labelChunks, 0u);
            EXPECT_GT(stats.postingChunks, 0u);
            EXPECT_GE(stats.smallestPendingAtSpill, SearchIndexBuilder::pendingPostingLimit);
            EXPECT_GE(stats.smallestMovedList, SearchIndexBuilder::spillListMinimum);
        } else {
            EXPECT_EQ(stats.labelChunks, 0u);
            EXPECT_EQ(stats.postingChunks, 0u);
        }
        sections[spilled] = taken(out);
    }
    EXPECT_EQ(headers[0], headers[1]);
    // Compared inside EXPECT_TRUE, so a difference does not print two long byte lists.
    EXPECT_TRUE(sections[0] == sections[1]);
    Bytes source(sections[1]);
    SearchIndexReader index;
    ASSERT_TRUE(index.open(source, headers[1], 0));
    // There have to be more labels than the memory limit allows, or none would have been moved.
    EXPECT_GT(index.overflowCount(), SearchIndexBuilder::labelMemoryLimit);
    EXPECT_EQ(namesOf(index), expected(records));
}

// The build reports the entries it has written after each trigram group and all of them at
// its end.
TEST(SearchSectionTest, TheBuildReportsItsEntriesAsProgress)
{
    Folder folder;
    const std::vector<NameTableRecord> records = randomNames(3000, 8, 0);
    SearchIndexBuilder builder(0);
    builder.addBatch(records, nullptr);
    // The range ends at the builder's entry count, so the batches have to be added before the
    // progress is made; otherwise 100 percent would stand for too few entries.
    os::Progress progress(os::String(u"index"), os::String(), 0, int32_t(builder.entryCount()), nullptr);
    EXPECT_EQ(progress.lastPercent(), 0);
    builder.setProgress(&progress);
    os::ByteBufferOutputStream out(4096);
    builder.build(SearchIndexBuilder::withPoint, out, nullptr, folder.path());
    EXPECT_EQ(progress.lastPercent(), 100);
}

TEST(SearchSectionTest, AFullStorageLeavesNoScratchFileBehind)
{
    Folder folder;
    // 60,000 entries are above the 50,000 kept in memory, so there is a scratch file that could be
    // left behind.
    const std::vector<NameTableRecord> records = randomNames(60000, 7, 0);
    // The storage fills up at three different distances into the output. Each time the exception
    // must reach the caller and the folder must be empty, so the clean-up cannot depend on the
    // build finishing.
    for (uint64_t failAfter : {10ull, 200000ull, 900000ull}) {
        SearchIndexBuilder builder(0);
        builder.addBatch(records, nullptr);
        FillingOutput out(failAfter);
        EXPECT_THROW(builder.build(SearchIndexBuilder::withPoint, out, nullptr, folder.path()),
            os::OutOfFreeSpaceIOException);
        EXPECT_TRUE(folder.files().empty()) << failAfter;
    }
}

TEST(SearchSectionTest, BuildsPastTheStoredFieldsAreRefusedBeforeWriting)
{
    Folder folder;
    // 41 characters give 68,921 first trigrams: more roots than the root count holds.
    std::vector<NameTableRecord> records;
    const uint32_t n = 41;
    for (uint32_t i = 0; i < n * n * n; ++i) {
        // The three characters are the digits of i to the base 41, lowest first, so no two names
        // are equal: i = 42 gives "bba".
        const std::u16string name = {char16_t(u'a' + i % n), char16_t(u'a' + i / n % n), char16_t(u'a' + i / n / n)};
        records.push_back(record(name, i));
    }
    SearchIndexBuilder builder(0);
    builder.addBatch(records, nullptr);
    os::ByteBufferOutputStream out(4096);
    EXPECT_THROW(builder.build(SearchIndexBuilder::withPoint, out, nullptr, folder.path()), IndexLimitException);
    // The limit is found before anything is written, so the caller's stream needs no repair.
    EXPECT_EQ(out.position(), 0u);
    EXPECT_TRUE(folder.files().empty());

    // 257 distinct characters are no limit: indexes are 9 bits wide.
    std::vector<NameTableRecord> wide;
    // The third character is the next one in the row and wraps round for the last name, so 257
    // characters are used. With x the alphabet has 258, more than the 256 that eight bits can
    // number.
    for (uint32_t i = 0; i < 257; ++i)
        wide.push_back(record({char16_t(0x400 + i), u'x', char16_t(0x400 + (i + 1) % 257)}, i));
    const Section s = buildOf(wide, folder);
    Bytes source(s.bytes);
    SearchIndexReader index;
    ASSERT_TRUE(index.open(source, s.header, 0));
    EXPECT_EQ(index.alphabet().size(), 258u);
    EXPECT_EQ(index.alphabetIndexWidth(), 9u);
    EXPECT_EQ(namesOf(index), expected(wide));
}

TEST(SearchSectionTest, NameTablesGroupAndSortByCodeUnits)
{
    std::vector<NameTableRecord> table = {record(u"abd", 1), record(u"abc", 2, 7), record(u"ab-c", 3),
        record(u"abcd", 4), record(u"abc", 5, 3)};
    // The source takes neighbouring records with the same first three units as one group, so the
    // table has to be sorted first. The order becomes ab-c, abc (language 3), abc (7), abcd, abd.
    std::stable_sort(table.begin(), table.end(), nameOrderBefore);
    MemoryNameSource source(table);
    // The groups are ab-, abc and abd. The hyphen has a lower code than c, so its group comes
    // first, and the source stands on it from the start.
    ASSERT_EQ(source.groupCount(), 3u);
    EXPECT_EQ(std::u16string(source.key(), 3), u"ab-");
    ASSERT_TRUE(source.nextGroup());
    EXPECT_EQ(std::u16string(source.key(), 3), u"abc");
    os::OwnedPtr<NameCursor> cursor = source.createCursor(false);
    std::vector<SearchEntry> ending;
    // Both records named "abc" end at the top of the group, ordered by language, so object 5 comes
    // before object 2.
    EXPECT_EQ(cursor->collectEnding(ending), 2u);
    ASSERT_EQ(ending.size(), 2u);
    EXPECT_EQ(ending[0].objectId, 5u);
    EXPECT_EQ(ending[1].objectId, 2u);
    ASSERT_TRUE(cursor->down());
    EXPECT_EQ(cursor->depth(), 1u);
    EXPECT_EQ(cursor->character(), u'd');
    EXPECT_FALSE(cursor->down());
    ASSERT_TRUE(source.nextGroup());
    EXPECT_EQ(std::u16string(source.key(), 3), u"abd");
    // The step beyond the last group answers false and leaves the source at its end.
    EXPECT_FALSE(source.nextGroup());
    EXPECT_TRUE(source.atEnd());
}

TEST(SearchSectionTest, ChunksKeepSixtyFourUnitsAndRefuseRecordsCutShort)
{
    const std::vector<NameTableRecord> table = {record(std::u16string(70, u'q'), 1), record(u"qrs", 2)};
    os::ByteBufferOutputStream out(256);
    // A byte in front keeps the chunk away from offset 0, so the offsets it stores are tested
    // along with the directory offset that write returns.
    out.writeByte(0);
    const uint64_t directory = namechunk::write(out, table);
    Bytes bytes(taken(out));
    ChunkReader reader(bytes, directory);
    const std::vector<NameTableRecord> back = reader.readAll();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, std::u16string(64, u'q'));
    EXPECT_EQ(back[1].name, u"qrs");
    EXPECT_EQ(back[1].y, table[1].y);

    // The same directory over records cut in the middle.
    std::vector<uint8_t> cut(bytes.bytes().begin(), bytes.bytes().begin() + 60);
    cut.insert(cut.end(), bytes.bytes().begin() + ptrdiff_t(directory), bytes.bytes().end());
    Bytes cutBytes(cut);
    EXPECT_THROW(ChunkNameSource(cutBytes, 60), os::Exception);
    // Here the directory itself is too short: only four bytes follow the offset.
    EXPECT_THROW(ChunkNameSource(cutBytes, cut.size() - 4), os::Exception);
}

TEST(SearchSectionTest, DamagedHeadersAreNotOpened)
{
    Folder folder;
    const Section s = buildOf(randomNames(200, 8, 0), folder);
    const size_t H = s.header;
    struct Row {
        const char* what;
        size_t at;
        uint8_t value;
    };
    // The places are offsets into the whole section. The 0 and 1 of the last two rows are not used
    // as they stand; the loop replaces them with places that have to be looked up in the section.
    const Row rows[] = {
        {"kind 9", H + 4, 9},
        {"kind 255", H + 4, 255},
        {"distance width 0", H + 9, 0},
        {"distances past the header", H + 9, 0xFF},
        {"node widths of 40", 0, 40},
        {"trigram count past the data", 1, 0xFF},
    };
    Bytes good(s.bytes);
    // Opens the undamaged section, which shows that the refusals below are due to the changed
    // byte, and supplies the offsets of the parts.
    SearchIndexReader reference;
    ASSERT_TRUE(reference.open(good, s.header, 0));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<uint8_t> bytes = s.bytes;
        size_t at = row.at;
        if (std::string(row.what) == "node widths of 40")
            at = reference.partOffset(SearchIndexReader::nodePart);
        if (std::string(row.what) == "trigram count past the data")
            at = reference.partOffset(SearchIndexReader::trigramPart) + 2;
        bytes[at] = row.value;
        Bytes damaged(bytes);
        SearchIndexReader index;
        EXPECT_FALSE(index.open(damaged, s.header, 0));
        // Both ways of opening have to refuse: open answers false and create gives a null pointer.
        EXPECT_EQ(SearchIndexReader::create(damaged, s.header, 0), nullptr);
    }
    // The bytes are good here but the offset is not: once three bytes into the header, once at the
    // end of the data.
    EXPECT_EQ(SearchIndexReader::create(good, s.header + 3, 0), nullptr);
    EXPECT_EQ(SearchIndexReader::create(good, s.bytes.size(), 0), nullptr);
}

TEST(SearchSectionTest, AKindZeroSectionWithoutMagicReadsItsSevenDistancesAtTheHeader)
{
    // Hand-packed: alphabet {a, b, c}, trigram abc, one node 'c' with entries 0..1, a child
    // link table with one value, one root, one type and two entries.
    std::vector<uint8_t> bytes;
    // Packs the fields with the lowest bit first and fills the last byte with zeros, so every call
    // starts on a byte boundary. Widths of 16, 8, 2, 2 and 2 make 30 bits and take four bytes. At
    // most seven bits wait when a field of up to 32 is added, so the 64-bit store cannot overflow.
    auto bits = [&](std::vector<std::pair<uint32_t, uint32_t>> fields) {
        uint64_t acc = 0;
        uint32_t n = 0;
        for (auto [width, value] : fields) {
            acc |= uint64_t(value) << n;
            n += width;
            while (n >= 8) {
                bytes.push_back(uint8_t(acc));
                acc >>= 8;
                n -= 8;
            }
        }
        if (n)
            bytes.push_back(uint8_t(acc));
    };
    const size_t alphabet = bytes.size();
    bits({{16, 3}, {16, 'a'}, {16, 'b'}, {16, 'c'}});
    const size_t trigram = bytes.size();
    // One trigram, an index width of 2, then the alphabet positions 0, 1 and 2, which spell abc.
    bits({{16, 1}, {8, 2}, {2, 0}, {2, 1}, {2, 2}});
    const size_t node = bytes.size();
    // Widths ch 2, fe 1, ec 2, cl 1, ln 1; node: c, first 0, count 2, link 0, last 1.
    bits({{8, 2}, {8, 1}, {8, 2}, {8, 1}, {8, 1}, {2, 2}, {1, 0}, {2, 2}, {1, 0}, {1, 1}});
    const size_t childLinks = bytes.size();
    bits({{16, 1}, {1, 0}});
    const size_t posting = bytes.size();
    bits({{8, 1}, {8, 1}, {8, 1}, {1, 0}});
    const size_t root = bytes.size();
    bits({{16, 1}, {5, 1}, {5, 1}, {1, 0}, {1, 0}});
    const size_t type = bytes.size();
    // Entries: ids 5 bits, x and y widths 0 (32 bits), class 2, type 4; one type (1, 9).
    bits({{32, 2}, {5, 5}, {5, 0}, {5, 0}, {5, 2}, {5, 4}, {6, 1}, {2, 1}, {4, 9}, {5, 17}, {32, 0xFFFFFFF0u},
        {32, 3}, {1, 0}, {5, 18}, {32, 1}, {32, 2}, {1, 0}});
    const size_t H = bytes.size();
    // A distance counts back from the header to the start of a part, so the order in this list is
    // the order the reader expects. The alphabet begins at byte 0 and its distance is H itself.
    for (size_t part : {trigram, node, posting, alphabet, type, root, childLinks})
        bits({{32, uint32_t(H - part)}});
    Bytes source(bytes);
    SearchIndexReader index;
    ASSERT_TRUE(index.open(source, H, 0));
    EXPECT_EQ(index.kind(), 0u);
    EXPECT_EQ(index.nodeCount(), 1u);
    SearchEntry e;
    ASSERT_TRUE(index.readEntry(0, e));
    EXPECT_EQ(e.objectId, 17u);
    // A stored width of 0 stands for 32 bits, so the full value comes back.
    EXPECT_EQ(e.x, 0xFFFFFFF0u);
    EXPECT_EQ(e.y, 3u);
    EXPECT_EQ(e.typeClass, 1u);
    EXPECT_EQ(e.type, 9u);
    // These entries were packed without any language, and the reader answers 65535 in its place.
    EXPECT_EQ(e.language, 65535u);
    EXPECT_EQ(namesOf(index), (Names{{u"abc", {17, 18}}}));
    os::OwnedPtr<NameCursor> plain = SearchIndexFile(index, 0).createReader(false);
    // Without the argument true the file hands out the plain cursor type, which the cast confirms.
    EXPECT_NE(dynamic_cast<PlainNodeCursor*>(plain.get()), nullptr);
}

TEST(SearchSectionTest, TheSearchIndexInterfaceAnswersOverTheSection)
{
    Folder folder;
    const std::vector<NameTableRecord> records = {record(u"new york", 1), record(u"new yorker", 2),
        record(u"york minster", 3), record(u"newark", 4)};
    const Section s = buildOf(records, folder);
    Bytes source(s.bytes);
    // install makes the reader the opener behind SearchIndex::open. That setting is shared, so the
    // test takes it back with setOpener at its end.
    SearchIndexReader::install();
    os::OwnedPtr<SearchIndex> index(SearchIndex::open(source, s.header, 0));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->formatVersion(), 8u);
    EXPECT_EQ(index->recordCount(), 4u);
    os::Vector<uint32_t> ids;
    // The ids found are entry numbers in the section, not object ids, so each entry is read to get
    // its object. "york" begins a word in three of the names; "newark" does not contain it.
    ASSERT_TRUE(index->findIds(CharPattern(os::String(u"york")), nullptr, ids, 10));
    std::vector<uint32_t> found(ids.begin(), ids.end());
    std::vector<uint32_t> objects;
    for (uint32_t id : found) {
        SearchIndexEntry e;
        ASSERT_TRUE(index->readEntry(id, e));
        objects.push_back(e.objectId);
    }
    std::sort(objects.begin(), objects.end());
    EXPECT_EQ(objects, (std::vector<uint32_t>{1, 2, 3}));
    // An empty pattern matches everything and gives 100 percent, while a trigram the section does
    // not hold gives 0.
    EXPECT_FLOAT_EQ(index->matchShare(CharPattern(), 50.0f), 100.0f);
    EXPECT_FLOAT_EQ(index->matchShare(CharPattern(os::String(u"abc")), 50.0f), 0.0f);
    SearchIndex::setOpener(nullptr);
}

namespace {

// Reads a field with its lowest bit first, the way sections are packed: bit 6 with a width of 4
// takes the top two bits of byte 0 and the lowest two of byte 1.
uint32_t bitsAt(const std::vector<uint8_t>& bytes, uint64_t bit, uint32_t width)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < width; ++i)
        value |= uint32_t((bytes[(bit + i) / 8] >> ((bit + i) % 8)) & 1) << i;
    return value;
}

// The counterpart of bitsAt. It clears bits as well as setting them, so an old value is fully
// replaced, and it leaves neighbouring fields in the same bytes alone.
void putBitsAt(std::vector<uint8_t>& bytes, uint64_t bit, uint32_t width, uint32_t value)
{
    for (uint32_t i = 0; i < width; ++i) {
        const uint8_t mask = uint8_t(1u << ((bit + i) % 8));
        bytes[(bit + i) / 8] = uint8_t(((value >> i) & 1) ? bytes[(bit + i) / 8] | mask : bytes[(bit + i) / 8] & ~mask);
    }
}

}

TEST(SearchSectionTest, TypedEntriesAreTheEntriesWithTheTypeTablePositionsOfTheirTypes)
{
    Folder folder;
    std::vector<NameTableRecord> records;
    for (uint32_t i = 0; i < 40; ++i)
        records.push_back(
            record(u"place " + std::u16string(1, char16_t(u'a' + i % 26)), i, uint16_t(i % 4), 0x100 + i % 7));
    const Section s = buildOf(records, folder);
    // The section as written, with an ascending type table; then its first two types
    // swapped, a table the record's type number does not find its way in.
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        std::vector<uint8_t> bytes = s.bytes;
        if (swapped) {
            SearchIndexReader plain;
            Bytes source(bytes);
            ASSERT_TRUE(plain.open(source, s.header, 0));
            ASSERT_GE(plain.types().size(), 2u);
            const uint64_t part = plain.partOffset(SearchIndexReader::typePart) * 8;
            // A pair is a class and a type, and their widths stand in two fields of five bits at
            // the bits 47 and 52 of the part.
            const uint32_t pairWidth = bitsAt(bytes, part + 47, 5) + bitsAt(bytes, part + 52, 5);
            // The number of types comes before the pairs and is as wide as one pair. With widths
            // of 2 and 4 a pair has 6 bits and the pairs begin at bit 57 + 6 = 63.
            const uint64_t pairs = part + 57 + pairWidth;
            // The first pair is saved before the second one is written over it.
            const uint32_t first = bitsAt(bytes, pairs, pairWidth);
            putBitsAt(bytes, pairs, pairWidth, bitsAt(bytes, pairs + pairWidth, pairWidth));
            putBitsAt(bytes, pairs + pairWidth, pairWidth, first);
        }
        Bytes source(bytes);
        SearchIndexReader index;
        ASSERT_TRUE(index.open(source, s.header, 0));
        const std::vector<uint32_t>& types = index.types();
        // Confirms that the swap took effect, so the second round really runs on a table out of
        // order.
        EXPECT_EQ(std::is_sorted(types.begin(), types.end()), !swapped);
        // Runs one past the last record on purpose: the three ways of reading must agree on
        // failure too, and the comparison of fields is then skipped.
        for (uint32_t k = 0; k <= index.recordCount(); ++k) {
            SCOPED_TRACE(k);
            SearchIndexEntry plain;
            SearchIndexEntry typed;
            int32_t position = -7;
            const bool read = index.readEntry(k, plain);
            ASSERT_EQ(index.readTypedEntry(k, typed, position), read);
            SearchIndexPlace place;
            int32_t placed = -7;
            ASSERT_EQ(index.readTypedPlace(k, place, placed), read);
            if (!read)
                continue;
            EXPECT_EQ(std::tie(place.objectId, place.x, place.y, place.language),
                std::tie(plain.objectId, plain.x, plain.y, plain.language));
            EXPECT_EQ(placed, position);
            EXPECT_EQ(std::tie(typed.objectId, typed.x, typed.y, typed.typeClass, typed.type, typed.language, typed.x1,
                          typed.y1, typed.x2, typed.y2, typed.trailingWord, typed.flagByte),
                std::tie(plain.objectId, plain.x, plain.y, plain.typeClass, plain.type, plain.language, plain.x1,
                    plain.y1, plain.x2, plain.y2, plain.trailingWord, plain.flagByte));
            // The position has to be right in the swapped table as well, so it cannot rest on the
            // types being in ascending order.
            EXPECT_EQ(position, index.typeIndex(plain.typeClass, plain.type));
        }
    }
}
