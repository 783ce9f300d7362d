/*
 * Covers the name index section from both ends: records go into IndexBuilder objects, IndexMerger
 * writes them to a memory stream, and SearchIndexReader opens the bytes again for queries, letter
 * sampling and record dumps. Around that core the tests check map tagging, extending a stored
 * index, merge listeners, damaged bytes and the table of types below each trie node. Expected
 * results are mostly computed straight from the input records. The merge limit is process-wide, so
 * a test that changes it must put the previous value back.
 */
#include "map/common/CharPattern.h"
#include "os/TempDeviceRoot.h"
#include "map/layered/ObjectTypeSet.h"
#include "os/core/Vector.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/StreamSource.h"
#include "os/io/TempFile.h"
#include "search/AtlasNameIndexes.h"
#include "search/IndexBuilder.h"
#include "search/IndexNameTables.h"
#include "search/SearchIndexReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>

namespace {

std::vector<uint8_t> takenBytes(os::ByteBufferOutputStream& out)
{
    os::Vector<uint8_t> taken;
    out.takeBytes(taken);
    return std::vector<uint8_t>(taken.begin(), taken.end());
}

// A stream source over bytes in memory. A clone carries its own copy of the bytes, so it does not
// depend on how long the original lives.
class BytesSource : public os::StreamSource {
public:
    explicit BytesSource(std::vector<uint8_t> bytes)
        : m_bytes(std::move(bytes))
    {
    }
    // Both arguments are ignored: the stream covers the whole buffer from its first byte, whatever
    // offset or size is asked for.
    os::InputStream* openStream(uint64_t, uint32_t) override
    {
        return new os::MemoryInputStream(m_bytes.data(), uint32_t(m_bytes.size()));
    }
    os::StreamSource* clone() const override { return new BytesSource(m_bytes); }
    uint64_t size() override { return m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes;
};

class AnyType : public SearchIndexFilter {
public:
    bool accept(uint32_t, uint32_t) override { return true; }
};

// Decides by the first argument alone, so objects of one kind pass whatever their type.
class KindFilter : public SearchIndexFilter {
public:
    explicit KindFilter(uint32_t kind)
        : m_kind(kind)
    {
    }
    bool accept(uint32_t kind, uint32_t) override { return kind == m_kind; }

private:
    uint32_t m_kind;
};

// The caller owns the reader. The result is null when the section is refused, and range is the
// file count that the index's builder was made with.
std::unique_ptr<SearchIndexReader> openSection(const os::StreamSource& source, uint64_t header, uint32_t range)
{
    return std::unique_ptr<SearchIndexReader>(SearchIndexReader::create(source, header, range));
}

// A failed read is reported but does not stop the test, so callers check the record count before
// they index into the result.
std::vector<SearchNameRecord> recordsOf(SearchIndexReader& index)
{
    std::vector<SearchNameRecord> records;
    EXPECT_TRUE(index.readNameRecords(records));
    return records;
}

// Where the side table begins: right after the header.
size_t sideTableAt(const std::vector<uint8_t>& bytes, size_t header)
{
    // The tag is searched for from the header onwards, and the bound on i keeps the four-byte
    // comparison inside the buffer. A result of 0 means that no tag was found, which the caller
    // must check before adding offsets to it.
    const uint8_t tag[4] = {'Q', 'S', 'X', 'T'};
    for (size_t i = header; i + 4 <= bytes.size(); ++i) {
        if (std::equal(tag, tag + 4, bytes.begin() + ptrdiff_t(i)))
            return i;
    }
    return 0;
}

// Searching backwards from position 0 can match only at the start, so this is a prefix test.
size_t filesStartingWith(const std::filesystem::path& folder, const std::string& stem)
{
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        n += e.path().filename().string().rfind(stem, 0) == 0 ? 1 : 0;
    return n;
}

IndexNameRecord named(uint32_t id, int32_t x, int32_t y, uint32_t kind, uint16_t type, std::u16string name)
{
    IndexNameRecord o;
    o.id = id;
    o.point = {x, y};
    o.area = {x, y, x + 10, y + 10};
    o.kind = kind;
    o.type = type;
    o.name = std::move(name);
    return o;
}

// An address record whose fields all follow from its position and item number.
SearchNameRecord address(uint32_t position, std::u16string name, uint32_t item)
{
    // Position 5 with item 14 gives the point 50, -5, map 2, level word 98 and flag 1. Because the
    // values follow from two inputs, a field lost or taken from another record shows up in a
    // comparison.
    SearchNameRecord r;
    r.position = position;
    r.point = {int32_t(position) * 10, -int32_t(position)};
    r.area = {1, 2, int32_t(position), 4};
    r.mapIndex = uint16_t(position % 3);
    r.itemNumber = item;
    r.levelWord = item * 7;
    r.flag = position % 2;
    r.name = std::move(name);
    return r;
}

// The records merged into an address index of three files: the bytes written and the
// index's position.
std::pair<std::vector<uint8_t>, uint32_t> storedAddressIndex(const std::vector<SearchNameRecord>& records)
{
    // The records go to the merge through the input, while the builder itself stays empty. Map
    // numbers are the position modulo 3, which is why both are made for three files.
    IndexBuilderInput input(3);
    input.addRecords(records);
    IndexBuilder builder(3);
    os::ByteBufferOutputStream out(1024);
    const uint32_t at = IndexMerger::merge(builder, 6, out, nullptr, &input);
    // The position is 0 when nothing was written, so callers assert on it before they open the
    // bytes.
    return {takenBytes(out), at};
}

}

// Objects reported to the type index builder come back from the merged name index: every
// object with a name of three or more characters whose name matches, with its map.
TEST(AtlasNameSectionTest, MergedNamesAnswerQueriesAsTheObjectsWouldMatch)
{
    std::mt19937 random(16);
    const std::u16string words[] = {u"Mill Road", u"Old Mill", u"Millbrook", u"Oak", u"Harbour Mills", u"ox"};
    IndexBuilder a(3);
    IndexBuilder b(3);
    MapTypeIndexBuilder types(&a, &b);
    using Hit = std::tuple<uint16_t, uint32_t, int32_t, int32_t>;
    std::multiset<Hit> expected;
    os::ByteBufferOutputStream out(1024);
    for (uint16_t k = 0; k < 3; ++k) {
        types.beginMap(k);
        for (uint32_t i = 0; i < 4000; ++i) {
            const std::u16string& name = words[random() % 6];
            // The order in which the random arguments are evaluated is left to the compiler, so
            // the points and types may differ between compilers. The expected hits are taken from
            // the finished record, which keeps the test valid either way.
            const IndexNameRecord o = named(1000 + i, int32_t(random() % 5000), int32_t(random() % 5000),
                random() % 3, uint16_t(random() % 4), name);
            // A corner at 0, 0 and precision 31 keep the points exact, so they can be compared as
            // given. The base of 1000 is taken off the id: object 1005 is found as offset 5.
            types.addObject(o, {0, 0}, 31, 1000);
            std::u16string lower = name;
            for (char16_t& c : lower)
                c = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
            const bool match = lower.rfind(u"mill", 0) == 0 || lower.find(u" mill") != std::u16string::npos;
            if (name.size() >= 3 && match && o.kind == 1)
                expected.insert({k, o.id - 1000, o.point.x, o.point.y});
        }
        // The map is closed and its names flushed before the next beginMap, so that records carry
        // the number of the map they came from.
        types.endMap(out, k);
        types.flushNames();
    }
    // One type builder feeds both name builders, and they must agree in count because an atlas
    // build uses the first to count and the second to write.
    EXPECT_EQ(a.records().size(), b.records().size());
    const uint32_t at = IndexMerger::merge(b, 5, out);
    ASSERT_NE(at, 0u);
    // No merge limit is in force, so the merge must take in the builder's whole stock.
    EXPECT_EQ(b.lastMergeCount(), b.records().size());
    BytesSource source(takenBytes(out));
    std::unique_ptr<SearchIndexReader> index = openSection(source, at, 3);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->kind(), 8u);
    // Stored in name order, every record with its map.
    const std::vector<SearchNameRecord> stored = recordsOf(*index);
    EXPECT_EQ(stored.size(), b.records().size());
    // Neighbours may compare equal, since the few names repeat thousands of times.
    for (size_t i = 1; i < stored.size(); ++i)
        EXPECT_LE(compareNames(stored[i - 1].name.data(), stored[i - 1].name.size(), stored[i].name.data(),
                      stored[i].name.size()),
            0);
    const CharPattern pattern(os::String(u"mill"));
    KindFilter lines(1);
    os::Vector<SearchIndexResult> results;
    // The last argument is the position of a node type table; 0 means that there is none, and the
    // filter alone then decides.
    index->query(pattern, lines, results, nullptr, nullptr, 0, 0);
    std::multiset<Hit> got;
    for (const SearchIndexResult& r : results)
        got.insert({r.mapNumber, r.recordOffset, int32_t(r.x), int32_t(r.y)});
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(got, expected);
    // Shares of the trigram table (patterns under three positions): no trigram begins with
    // "ox", which is too short to have one; "oak" begins one.
    EXPECT_EQ(index->matchShare(CharPattern(os::String(u"ox")), 0.1f), 0.0f);
    EXPECT_GT(index->matchShare(CharPattern(os::String(u"oa")), 0.1f), 0.0f);
    // Kinds are drawn evenly from three and the set holds the four types of kind 0, so about a
    // third of the entries belong to it. The margin of 3 leaves room for the random draw.
    ObjectTypeSet points;
    for (uint16_t t = 0; t < 4; ++t)
        points.add(0, t);
    EXPECT_NEAR(index->typeShare(points, 90, 0), 100.0f / 3, 3.0f);
}

// A map index of two records is added three times, twice for map 3 and once for map 2. The repeat
// for map 3 adds nothing, which leaves 4 records and not 6. The same builder then serves for the
// merge limit.
TEST(AtlasNameSectionTest, MapIndexesAreTaggedOnceAndTheMergeObeysItsLimit)
{
    IndexBuilder own(1);
    own.addRecords({{7, {1, 2}, {1, 2, 3, 4}, 9, 0, 0, u"quay"}, {8, {5, 6}, {5, 6, 7, 8}, 9, 0, 0, u"pier"}});
    os::ByteBufferOutputStream out(256);
    // Three bytes ahead of the index make its position differ from the start of the source, so
    // positions stored in it are tested against the whole stream.
    out.write("pad", 3);
    const uint32_t ownAt = IndexMerger::merge(own, 5, out);
    BytesSource source(takenBytes(out));

    IndexBuilder builder(4);
    builder.addMapIndex(source, ownAt, 3);
    builder.addMapIndex(source, ownAt, 3);
    builder.addMapIndex(source, ownAt, 2);
    ASSERT_EQ(builder.records().size(), 4u);
    EXPECT_EQ(builder.records()[0].mapIndex, 3u);
    EXPECT_EQ(builder.records()[3].mapIndex, 2u);
    EXPECT_EQ(builder.errorCode(), 0);
    // Position 1 falls inside the padding, where no index begins. The failure is kept as an error
    // code, and the records already added can still be merged below.
    builder.addMapIndex(source, 1, 1);
    EXPECT_EQ(builder.errorCode(), IndexBuilder::unreadableIndex);

    // Setting the limit returns the old one, which is put back after the merge. With a limit of 3,
    // one of the four records is left out.
    const uint32_t previous = IndexMerger::setMergeLimit(3);
    os::ByteBufferOutputStream limited(256);
    limited.writeByte(0);
    EXPECT_GT(IndexMerger::merge(builder, 5, limited), 1u);
    EXPECT_EQ(builder.lastMergeCount(), 3u);
    IndexMerger::setMergeLimit(previous);
    EXPECT_EQ(IndexMerger::mergeLimit(), IndexMerger::noLimit);

    // With no records the merge gives position 0, which stands for no index.
    IndexBuilder empty(1);
    os::ByteBufferOutputStream none(16);
    EXPECT_EQ(IndexMerger::merge(empty, 5, none), 0u);
    EXPECT_EQ(empty.lastMergeCount(), 0u);
}

// Extending: an index built from A, absorbed with a batch B, reads back as A and B together,
// every field kept, and the merge listener sees every group of both.
TEST(AtlasNameSectionTest, AnAbsorbedIndexAndABatchMergeAsTheirUnion)
{
    // Asks for names, so the name pointer can be used in onGroup. It notes the size of each group
    // and leaves the records as they are.
    class Groups : public IndexMergeListener {
    public:
        bool wantsName() const override { return true; }
        void onGroup(std::vector<SearchNameRecord>& group, const std::u16string* name) override
        {
            names.push_back(*name);
            sizes.push_back(group.size());
        }
        std::vector<std::u16string> names;
        std::vector<size_t> sizes;
    };
    const std::vector<SearchNameRecord> a = {address(1, u"high street", 10), address(2, u"mill lane", 11),
        address(3, u"oy", 12)};
    const std::vector<SearchNameRecord> b = {address(4, u"mill lane", 13), address(5, u"abbey road", 14),
        address(6, u"oy", 15)};
    auto [stored, at] = storedAddressIndex(a);
    ASSERT_NE(at, 0u);
    BytesSource source(std::move(stored));

    // The stored index is attached to the builder while the new batch travels in the input; the
    // merge draws on both.
    IndexBuilder builderB(3);
    builderB.addIndex(source, at);
    EXPECT_EQ(builderB.errorCode(), 0);
    IndexBuilderInput second(3);
    second.addRecords(b);
    Groups groups;
    os::ByteBufferOutputStream merged(1024);
    const uint32_t mergedAt = IndexMerger::merge(builderB, 6, merged, &groups, &second);
    ASSERT_NE(mergedAt, 0u);
    EXPECT_EQ(groups.names, (std::vector<std::u16string>{u"abbey road", u"high street", u"mill lane", u"oy"}));
    // Groups come in name order, one for each distinct name. "mill lane" and "oy" occur in both
    // sources and so give groups of two, which also shows that a name of two characters reaches
    // the listener.
    EXPECT_EQ(groups.sizes, (std::vector<size_t>{1, 1, 2, 2}));

    BytesSource mergedSource(takenBytes(merged));
    std::vector<SearchNameRecord> back;
    ASSERT_TRUE(nameindex::read(mergedSource, mergedAt, 3, back));
    std::vector<SearchNameRecord> want = a;
    want.insert(want.end(), b.begin(), b.end());
    // The index returns records in name order and the wanted list is in input order, so both are
    // reduced to comparable keys and matched as multisets.
    auto key = [](const SearchNameRecord& r) {
        return std::make_tuple(r.position, r.name, r.point.x, r.point.y, r.area.minX, r.area.maxX, r.mapIndex,
            r.itemNumber, r.levelWord, r.flag);
    };
    std::multiset<decltype(key(want[0]))> wanted;
    std::multiset<decltype(key(want[0]))> got;
    for (const SearchNameRecord& r : want)
        wanted.insert(key(r));
    for (const SearchNameRecord& r : back)
        got.insert(key(r));
    EXPECT_EQ(got, wanted);
}

// The groups pass of an address merge sees the groups the merge writes: the same records in
// the same order from the builder's index and the input, cut at the merge limit with the
// rest set aside alike; both leave the builder's records taken.
TEST(AtlasNameSectionTest, TheGroupsPassSeesTheGroupsTheMergeWrites)
{
    using Seen = std::tuple<std::u16string, uint32_t, uint16_t, uint32_t, uint32_t>;
    // Notes the records of a group in the order received and then cuts the group to one, as a
    // listener may. The notes must be taken before the cut, or the records dropped would go
    // unseen.
    class Recorder : public IndexMergeListener {
    public:
        bool wantsName() const override { return true; }
        void onGroup(std::vector<SearchNameRecord>& group, const std::u16string* name) override
        {
            for (const SearchNameRecord& r : group)
                seen.emplace_back(*name, r.position, r.mapIndex, r.itemNumber, r.levelWord);
            // The address stages keep one record of a repeated place.
            group.resize(1);
        }
        std::vector<Seen> seen;
    };
    // Names repeat within this list and across to the next, and neither positions nor item numbers
    // follow the list order. Two passes that ordered equal names differently would therefore not
    // agree.
    const std::vector<SearchNameRecord> stored = {address(9, u"mill lane", 1), address(2, u"mill lane", 10),
        address(4, u"oak row", 2), address(1, u"abbey road", 1), address(7, u"zeal", 3)};
    const std::vector<SearchNameRecord> handed = {address(3, u"mill lane", 4), address(5, u"abbey road", 2),
        address(6, u"oak row", 1), address(8, u"yew walk", 5)};
    auto [storedBytes, at] = storedAddressIndex(stored);
    ASSERT_NE(at, 0u);
    BytesSource bytes(std::move(storedBytes));

    auto setAsideOf = [](IndexBuilder& builder) {
        std::vector<Seen> rest;
        for (const SearchNameRecord& r : builder.setAsideRecords())
            rest.emplace_back(r.name, r.position, r.mapIndex, r.itemNumber, r.levelWord);
        return rest;
    };
    // There are nine records. Without a limit they are all seen; a limit of 6 takes both "abbey
    // road", the three "mill lane" and one of the two "oak row", so it cuts inside a group; a
    // limit of 2 ends exactly between two groups.
    for (const uint32_t limit : {IndexMerger::noLimit, 6u, 2u}) {
        SCOPED_TRACE(limit);
        // The limit must stay in force for both passes and is restored before the checks, so a
        // failed expectation cannot leave it changed.
        const uint32_t previous = IndexMerger::setMergeLimit(limit);
        // Each pass has its own builder and input because a pass takes the records out of the
        // builder. Both read the same stored bytes.
        IndexBuilder written(3);
        IndexBuilder walked(3);
        written.addIndex(bytes, at);
        walked.addIndex(bytes, at);
        IndexBuilderInput forWritten(3);
        IndexBuilderInput forWalked(3);
        forWritten.addRecords(handed);
        forWalked.addRecords(handed);
        Recorder merged;
        Recorder grouped;
        os::ByteBufferOutputStream index(1024);
        EXPECT_NE(IndexMerger::merge(written, 6, index, &merged, &forWritten), 0u);
        IndexMerger::mergeGroups(walked, grouped, &forWalked);
        IndexMerger::setMergeLimit(previous);
        EXPECT_EQ(grouped.seen, merged.seen);
        EXPECT_EQ(grouped.seen.size(), std::min<size_t>(limit, stored.size() + handed.size()));
        // What lies beyond the limit must be left over alike, in content and in order, not just in
        // number.
        EXPECT_EQ(setAsideOf(walked), setAsideOf(written));
        EXPECT_TRUE(written.isEmpty());
        EXPECT_TRUE(walked.isEmpty());
    }
}

TEST(AtlasNameSectionTest, DamagedIndexesAreNotOpened)
{
    // One name of normal length and one too short for a trigram, so that the section has a main
    // entry and its side table a short record.
    IndexBuilder builder(1);
    builder.addRecords({{7, {1, 2}, {1, 2, 3, 4}, 9, 0, 0, u"quay"}, {8, {1, 2}, {1, 2, 3, 4}, 9, 0, 0, u"ox"}});
    os::ByteBufferOutputStream out(256);
    const uint32_t header = IndexMerger::merge(builder, 5, out);
    const std::vector<uint8_t> sound = takenBytes(out);
    const size_t side = sideTableAt(sound, header);
    ASSERT_NE(side, 0u);
    // Each row keeps the first "keep" bytes and then overwrites one of them. A patchAt of 0 means
    // that nothing is overwritten.
    struct Row {
        const char* name;
        size_t keep;
        size_t patchAt;
        uint8_t patch;
        bool opens;
    };
    // The offsets count from the side table's tag. The section has one entry, so a stored count of
    // 2 contradicts it. Byte 19 is the high byte of the short-record count, and 0x10 there makes
    // the count at least 0x10000000, far more than the bytes hold. Losing the last byte leaves a
    // complete head whose records do not fit, which is refused, whereas an incomplete head is
    // treated as absent.
    const Row rows[] = {
        {"sound", sound.size(), 0, 0, true},
        {"kind 9", sound.size(), header + 4, 9, false},
        {"another side table version", sound.size(), side + 4, 2, false},
        {"a map-index width of 17", sound.size(), side + 8, 17, false},
        {"an entry count that is not the section's", sound.size(), side + 12, 2, false},
        {"a short-record count past the end", sound.size(), side + 19, 0x10, false},
        {"a side table cut short", sound.size() - 1, 0, 0, false},
        {"a side table head cut short", side + 10, 0, 0, true},
    };
    for (const Row& row : rows) {
        std::vector<uint8_t> bytes(sound.begin(), sound.begin() + ptrdiff_t(row.keep));
        if (row.patchAt != 0 && row.patchAt < bytes.size())
            bytes[row.patchAt] = row.patch;
        BytesSource source(bytes);
        std::unique_ptr<SearchIndexReader> index = openSection(source, header, 1);
        EXPECT_EQ(index != nullptr, row.opens) << row.name;
    }
    // A head cut short is no side table: the section opens without its names' extras.
    {
        BytesSource source(std::vector<uint8_t>(sound.begin(), sound.begin() + ptrdiff_t(side + 10)));
        std::unique_ptr<SearchIndexReader> index = openSection(source, header, 1);
        ASSERT_TRUE(index);
        EXPECT_FALSE(index->hasSideTable());
        // The one record left is "quay"; "ox" was stored in the side table and is gone with it.
        EXPECT_EQ(index->recordCount(), 1u);
    }
    BytesSource source(sound);
    // A header position beyond the end gives null instead of a reader.
    EXPECT_EQ(openSection(source, sound.size() + 5, 1), nullptr);
    std::unique_ptr<SearchIndexReader> index = openSection(source, header, 1);
    ASSERT_TRUE(index);
    // The short name lives in the side table, after the entries.
    const std::vector<SearchNameRecord> records = recordsOf(*index);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, u"quay");
    EXPECT_EQ(records[1].name, u"ox");
    EXPECT_EQ(records[1].position, 8u);
    EXPECT_EQ(records[1].area, (gfx::Rect{1, 2, 3, 4}));
}

TEST(AtlasNameSectionTest, LettersAfterAPatternAndThePatternIndex)
{
    IndexBuilder builder(1);
    // Five names share the stem "main" and go on with a blank, z, e, nothing and z again. Only
    // "maine" has kind 1, so the two filters below separate the branches.
    builder.addRecords({{1, {}, {}, 1, 0, 0, u"main street"}, {2, {}, {}, 1, 0, 0, u"mainz"},
        {3, {}, {}, 1, 1, 0, u"maine"}, {4, {}, {}, 1, 0, 0, u"main"}, {5, {}, {}, 1, 0, 0, u"mainz"}});
    TempDeviceRoot root;
    const std::filesystem::path folder = root.native("index");
    std::filesystem::create_directories(folder);
    os::ByteBufferOutputStream out(256);
    uint32_t patternAt = 0;
    uint32_t nameAt = 0;
    {
        // The inner scope ends the life of both pattern builders, which removes their scratch
        // files; the check for an empty folder has to come after it.
        PatternIndexBuilder patterns(os::Path(os::String(u"\\index")));
        // Each builder marks its own scratch files: two builders in one folder never meet.
        PatternIndexBuilder other(os::Path(os::String(u"\\index")));
        EXPECT_EQ(filesStartingWith(folder, "pttindex"), 2u);
        EXPECT_EQ(filesStartingWith(folder, "ptnindex"), 2u);
        EXPECT_NE(patterns.typeListFile().path().text(), other.typeListFile().path().text());
        EXPECT_NE(patterns.nodeRecordFile().path().text(), other.nodeRecordFile().path().text());
        // A table no build filled is not written.
        os::ByteBufferOutputStream unused(16);
        EXPECT_EQ(other.write(unused), 0u);
        // The table is filled while the names are merged, so it must be attached before the merge
        // and can be written only afterwards. Both go to one stream, which gives them positions in
        // the same source.
        builder.setPatternIndex(&patterns);
        nameAt = IndexMerger::merge(builder, 5, out);
        patternAt = patterns.write(out);
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    BytesSource source(takenBytes(out));
    std::unique_ptr<SearchIndexReader> index = openSection(source, nameAt, 1);
    ASSERT_TRUE(index);
    AnyType any;
    os::Vector<char16_t> letters;
    // A table position of 0 samples from the trie alone. The names all continue "mai" with n, so a
    // single letter comes back.
    EXPECT_TRUE(index->sampleLetters(CharPattern(os::String(u"mai")), 0, any, letters));
    EXPECT_EQ(std::u16string(letters.begin(), letters.end()), u"n");
    // The vector is emptied before it is used again, so that each call is judged by its own
    // letters.
    letters.resize(0);
    // Without the node type table the letters come from the trie whatever the filter; with
    // it, the subtree of "maine" (a line, kind 1) is cut for points.
    KindFilter points(0);
    EXPECT_TRUE(index->sampleLetters(CharPattern(os::String(u"main")), 0, points, letters));
    EXPECT_EQ(std::u16string(letters.begin(), letters.end()), u" ez");
    letters.resize(0);
    ASSERT_NE(patternAt, 0u);
    // With the table, the points filter drops e because the one name below it is a line. The blank
    // and z lead to points and stay.
    EXPECT_TRUE(index->sampleLetters(CharPattern(os::String(u"main")), patternAt, points, letters));
    EXPECT_EQ(std::u16string(letters.begin(), letters.end()), u" z");
    letters.resize(0);
    KindFilter lines(1);
    EXPECT_TRUE(index->sampleLetters(CharPattern(os::String(u"main")), patternAt, lines, letters));
    EXPECT_EQ(std::u16string(letters.begin(), letters.end()), u"e");
    // Two characters are too few to sample from, and the call reports that by returning false.
    EXPECT_FALSE(index->sampleLetters(CharPattern(os::String(u"ma")), 0, any, letters));
    // m, a, i, n, blank, s, t, r, e and z.
    EXPECT_EQ(index->characterCount(), 10u);

    // The query with the table finds what the filter alone finds; a cut for one filter is
    // not remembered as a failure for the next query on the same cache.
    for (uint32_t table : {patternAt, 0u, patternAt}) {
        os::Vector<SearchIndexResult> results;
        // The lines filter leaves only "maine", whose position is 3.
        index->query(CharPattern(os::String(u"main")), lines, results, nullptr, nullptr, 0, table);
        ASSERT_EQ(results.size(), 1u) << table;
        EXPECT_EQ(results[0].recordOffset, 3u);
        os::Vector<SearchIndexResult> all;
        index->query(CharPattern(os::String(u"main")), any, all, nullptr, nullptr, 0, table);
        EXPECT_EQ(all.size(), 5u) << table;
    }
}

// Every node's list holds exactly the types of the entries in its range; a damaged table
// cuts nothing.
TEST(AtlasNameSectionTest, TheNodeTypeTableListsTheTypesBelowEveryNode)
{
    std::mt19937 random(5);
    std::vector<TypeIndexNameRecord> records;
    const std::u16string letters = u"abcd -";
    // Names are 3 to 11 characters long, and their first three come from the four plain letters,
    // so each has a leading trigram. The small alphabet makes many names share nodes, and the
    // blank and hyphen appear only later in a name.
    for (uint32_t i = 0; i < 3000; ++i) {
        std::u16string name;
        const uint32_t length = 3 + random() % 9;
        for (uint32_t k = 0; k < length; ++k)
            name.push_back(letters[random() % (k < 3 ? 4 : letters.size())]);
        // Five types and three kinds give up to 15 combinations to list below the nodes.
        records.push_back({i, {}, {}, uint16_t(random() % 5), uint32_t(random() % 3), 0, name});
    }
    IndexBuilder builder(1);
    builder.addRecords(records);
    TempDeviceRoot root;
    std::filesystem::create_directories(root.native("types"));
    os::ByteBufferOutputStream out(4096);
    uint32_t nameAt = 0;
    uint32_t tableAt = 0;
    {
        PatternIndexBuilder table(os::Path(os::String(u"\\types")));
        builder.setPatternIndex(&table);
        nameAt = IndexMerger::merge(builder, 5, out);
        tableAt = table.write(out);
    }
    ASSERT_EQ(builder.errorCode(), 0);
    const std::vector<uint8_t> bytes = takenBytes(out);
    BytesSource source(bytes);
    std::unique_ptr<SearchIndexReader> index = openSection(source, nameAt, 1);
    ASSERT_TRUE(index);
    NodeTypeTableReader reader(source, tableAt);
    ASSERT_TRUE(reader.isValid());
    // Each node is compared with a direct count: its entries are read one by one and their types
    // collected, without the help of the table being tested.
    for (uint32_t node = 0; node < index->nodeCount(); ++node) {
        const SearchIndexNode n = index->readNode(node);
        uint32_t first = n.firstEntry;
        uint32_t count = n.entryCount;
        // An overflow number of 0 or more points to an overflow record, and the node's range is
        // then taken from there and replaces the two values read above.
        if (n.overflow >= 0) {
            uint32_t length = 0;
            index->readOverflow(uint32_t(n.overflow), first, count, 0, length, nullptr);
        }
        std::set<uint32_t> wanted;
        for (uint32_t e = first; e < first + count; ++e) {
            SearchEntry entry;
            ASSERT_TRUE(index->readEntry(e, entry));
            // The table lists numbers given to pairs of class and type, so the entry's pair is
            // translated before it is compared.
            wanted.insert(uint32_t(index->typeIndexOf(entry.typeClass, entry.type)));
        }
        std::vector<uint32_t> listed;
        ASSERT_TRUE(reader.typesOf(node, listed)) << node;
        EXPECT_EQ(std::set<uint32_t>(listed.begin(), listed.end()), wanted) << node;
        // The set comparison would hide a type listed twice; equal sizes rule that out.
        EXPECT_EQ(listed.size(), wanted.size()) << node;
    }
    std::vector<uint32_t> listed;
    // A node number beyond the table is refused instead of being answered with an empty list.
    EXPECT_FALSE(reader.typesOf(index->nodeCount() + 100000, listed));
    // A size word past its own position: no table, every node kept.
    std::vector<uint8_t> damaged = bytes;
    // This is the high byte of the size word, so the size becomes at least 0x7F000000 and reaches
    // back past the start of the stream.
    damaged[tableAt + 3] = 0x7F;
    BytesSource damagedSource(damaged);
    EXPECT_FALSE(NodeTypeTableReader(damagedSource, tableAt).isValid());
    // Two bytes before the end there is no room for a four-byte size word.
    EXPECT_FALSE(NodeTypeTableReader(source, bytes.size() - 2).isValid());
}

// The two builders of an atlas build: the counting merge leaves no scratch file behind and
// the limit as it was; the name index and the pattern index read back.
TEST(AtlasNameSectionTest, AtlasNameIndexesFollowTheCountingMerge)
{
    TempDeviceRoot root;
    std::filesystem::create_directories(root.native("build"));
    const std::vector<TypeIndexNameRecord> records = {{1, {}, {}, 1, 0, 2, u"quay"}, {2, {}, {}, 1, 0, 0, u"pier"},
        {3, {}, {}, 1, 0, 1, u"quay"}};
    // The limit set by the caller and the number of records expected in the index go together: no
    // limit gives 3, a limit of 2 gives 2.
    struct Row {
        const char* name;
        bool counted;
        uint32_t limitBefore;
        size_t written;
    };
    const Row rows[] = {
        {"both builders hold the names", true, IndexMerger::noLimit, 3},
        {"an empty counting builder keeps the caller's limit", false, 2, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IndexBuilder counting(1);
        IndexBuilder names(1);
        // In the second row the counting builder stays empty, so the caller's limit of 2 still
        // applies to the names and one of the three records is left out.
        if (row.counted)
            counting.addRecords(records);
        names.addRecords(records);
        const uint32_t previous = IndexMerger::setMergeLimit(row.limitBefore);
        os::ByteBufferOutputStream out(256);
        // One byte in front lets the test tell a real position from the value 0.
        out.writeByte(0);
        const AtlasNameIndexes written = writeAtlasNameIndexes(counting, names, os::Path(os::String(u"\\build")), out);
        // Setting the limit returns the one in force, so this line both checks that the call left
        // the caller's limit alone and restores the limit from before the row.
        EXPECT_EQ(IndexMerger::setMergeLimit(previous), row.limitBefore);
        EXPECT_GT(written.nameIndex, 1u);
        EXPECT_EQ(written.errorCode, 0);
        EXPECT_TRUE(std::filesystem::is_empty(root.native("build")));
        BytesSource source(takenBytes(out));
        std::unique_ptr<SearchIndexReader> index = openSection(source, written.nameIndex, 1);
        ASSERT_TRUE(index);
        EXPECT_EQ(recordsOf(*index).size(), row.written);
        NodeTypeTableReader table(source, written.patternIndex);
        ASSERT_TRUE(table.isValid());
        // The root of each name: "pier" and "quay", both of one type.
        std::vector<uint32_t> types;
        // The last node is the root. Both names have the same kind and type, so its list holds the
        // single number 0, also when the limit has dropped one "quay".
        ASSERT_TRUE(table.typesOf(index->nodeCount() - 1, types));
        EXPECT_EQ(types, std::vector<uint32_t>{0});
    }
}
