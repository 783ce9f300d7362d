/*
 * Takes names the whole way through the merged index: records go into an IndexBuilder, IndexMerger
 * writes them to a byte buffer, and SearchNameIndex opens the bytes again at the offset the merge
 * returned. takenBytes empties the output stream, BytesSource serves those bytes back as a source,
 * and the two filters decide which records a query or letter sample may count. Other cases damage
 * the written bytes, build a pattern index beside the name index, or run both merges of an atlas
 * build. The merge limit is static state shared by the tests, so a test that sets it restores the
 * earlier value.
 */
#include "map/common/CharPattern.h"
#include "os/TempDeviceRoot.h"
#include "map/layered/ObjectTypeSet.h"
#include "os/core/Vector.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/StreamSource.h"
#include "search/AtlasNameIndexes.h"
#include "search/IndexBuilder.h"
#include "search/SearchNameIndex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>

namespace {

// Called after the last write to the stream, so that the offsets returned by the merges are
// positions in the returned vector. The detour through os::Vector is there because takeBytes fills
// that type.
std::vector<uint8_t> takenBytes(os::ByteBufferOutputStream& out)
{
    os::Vector<uint8_t> taken;
    out.takeBytes(taken);
    return std::vector<uint8_t>(taken.begin(), taken.end());
}

class BytesSource : public os::StreamSource {
public:
    explicit BytesSource(std::vector<uint8_t> bytes)
        : m_bytes(std::move(bytes))
    {
    }
    // Both arguments are ignored: a stream covers the whole array, whatever place or length is
    // asked for. The caller receives a new object that was given a pointer into m_bytes, so this
    // source has to outlive the streams it opened.
    os::InputStream* openStream(uint64_t, uint32_t) override
    {
        return new os::MemoryInputStream(m_bytes.data(), uint32_t(m_bytes.size()));
    }
    // The clone gets its own copy of the bytes and does not depend on the lifetime of this source.
    os::StreamSource* clone() const override { return new BytesSource(m_bytes); }
    uint64_t size() override { return m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes;
};

class AnyType : public SearchIndexFilter {
public:
    bool accept(uint32_t, uint32_t) override { return true; }
};

class KindFilter : public SearchIndexFilter {
public:
    explicit KindFilter(uint32_t kind)
        : m_kind(kind)
    {
    }
    // Decides by the first argument alone; the second is ignored, so objects of one kind pass
    // whatever their second number is.
    bool accept(uint32_t kind, uint32_t) override { return kind == m_kind; }

private:
    uint32_t m_kind;
};

// The area is derived from the point as a square of 10 units: the point (5, 7) gives the area (5,
// 7, 15, 17).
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

}

// Objects reported to the type index builder come back from the merged name index: every
// object with a name of three or more characters whose name matches, with its map.
TEST(SearchNameIndexTest, MergedNamesAnswerQueriesAsTheObjectsWouldMatch)
{
    std::mt19937 random(16);
    // The words cover the cases of the pattern "mill": at the start of a name, at the start of a
    // later word, absent, and a name too short to be stored.
    const std::u16string words[] = {u"Mill Road", u"Old Mill", u"Millbrook", u"Oak", u"Harbour Mills", u"ox"};
    IndexBuilder a(3);
    IndexBuilder b(3);
    MapTypeIndexBuilder types(&a, &b);
    using Hit = std::tuple<uint16_t, uint32_t, int32_t, int32_t>;
    // A multiset, so that an object reported twice makes the two sides differ instead of
    // disappearing in a set.
    std::multiset<Hit> expected;
    os::ByteBufferOutputStream out(1024);
    for (uint16_t k = 0; k < 3; ++k) {
        types.beginMap(k);
        for (uint32_t i = 0; i < 4000; ++i) {
            const std::u16string& name = words[random() % 6];
            const IndexNameRecord o = named(1000 + i, int32_t(random() % 5000), int32_t(random() % 5000),
                random() % 3, uint16_t(random() % 4), name);
            // The last argument is the same 1000 that the ids start from, and hits report the id
            // less that base: object 1005 is expected with the record offset 5.
            types.addObject(o, {0, 0}, 31, 1000);
            std::u16string lower = name;
            for (char16_t& c : lower)
                c = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
            // A match starts at a word, either at the beginning or after a blank: "Millbrook" and
            // "Harbour Mills" match, "Oak" does not.
            const bool match = lower.rfind(u"mill", 0) == 0 || lower.find(u" mill") != std::u16string::npos;
            if (name.size() >= 3 && match && o.kind == 1)
                expected.insert({k, o.id - 1000, o.point.x, o.point.y});
        }
        types.endMap(out, k);
        types.flushNames();
    }
    EXPECT_EQ(a.records().size(), b.records().size());
    // Only b is merged; a serves as the check that both builders received the same number of
    // records.
    const uint32_t at = IndexMerger::merge(b, 5, out);
    ASSERT_NE(at, 0u);
    EXPECT_EQ(b.lastMergeCount(), b.records().size());
    BytesSource source(takenBytes(out));
    std::unique_ptr<SearchNameIndex> index(SearchNameIndex::open(source, at));
    ASSERT_TRUE(index);
    // Stored in name order.
    for (size_t i = 1; i < index->records().size(); ++i)
        EXPECT_FALSE(nameindex::storedBefore(index->records()[i], index->records()[i - 1]));
    // The pattern is lower case while the names went in with capitals, so the equality below also
    // holds the query to ignoring case.
    const CharPattern pattern(os::String(u"mill"));
    KindFilter lines(1);
    os::Vector<SearchIndexResult> results;
    index->query(pattern, lines, results, nullptr, nullptr, 0, 0);
    std::multiset<Hit> got;
    for (const SearchIndexResult& r : results)
        got.insert({r.mapNumber, r.recordOffset, int32_t(r.x), int32_t(r.y)});
    // Without this check two empty sets would pass as equal.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(got, expected);
    // Shares: "ox" is too short to be a record.
    EXPECT_EQ(index->matchShare(CharPattern(os::String(u"ox")), 0.1f), 0.0f);
    EXPECT_GT(index->matchShare(CharPattern(os::String(u"oak")), 0.1f), 0.0f);
    ObjectTypeSet points;
    for (uint16_t t = 0; t < 4; ++t)
        points.add(0, t);
    // The kinds are drawn evenly from three and the set holds all four types of kind 0, so about a
    // third of the records count; the tolerance of 3 covers the spread of the random draw.
    EXPECT_NEAR(index->typeShare(points, 90, 0), 100.0f / 3, 3.0f);
}

TEST(SearchNameIndexTest, MapIndexesAreTaggedOnceAndTheMergeObeysItsLimit)
{
    IndexBuilder own(1);
    own.addRecords({{7, {1, 2}, {1, 2, 3, 4}, 9, 0, 0, u"quay"}, {8, {5, 6}, {5, 6, 7, 8}, 9, 0, 0, u"pier"}});
    os::ByteBufferOutputStream out(256);
    // The padding moves the index away from offset 0, so a reader that ignored ownAt would fail
    // here.
    out.write("pad", 3);
    const uint32_t ownAt = IndexMerger::merge(own, 5, out);
    BytesSource source(takenBytes(out));

    IndexBuilder builder(4);
    // Three calls offer two records each, but the second repeats the map index 3 and adds nothing:
    // 2 + 0 + 2 = 4 records, the first two tagged 3 and the last two tagged 2.
    builder.addMapIndex(source, ownAt, 3);
    builder.addMapIndex(source, ownAt, 3);
    builder.addMapIndex(source, ownAt, 2);
    ASSERT_EQ(builder.records().size(), 4u);
    EXPECT_EQ(builder.records()[0].mapIndex, 3u);
    EXPECT_EQ(builder.records()[3].mapIndex, 2u);
    EXPECT_EQ(builder.errorCode(), 0);
    // Offset 1 lies in the padding, where no index begins. The failure is reported through the
    // error code, not by an exception.
    builder.addMapIndex(source, 1, 1);
    EXPECT_EQ(builder.errorCode(), IndexBuilder::unreadableIndex);

    const uint32_t previous = IndexMerger::setMergeLimit(3);
    os::ByteBufferOutputStream limited(256);
    // A merge that writes nothing answers 0, as the empty builder below shows. One leading byte
    // makes a successful merge answer 1 and keeps the two cases apart.
    limited.writeByte(0);
    EXPECT_EQ(IndexMerger::merge(builder, 5, limited), 1u);
    EXPECT_EQ(builder.lastMergeCount(), 3u);
    IndexMerger::setMergeLimit(previous);
    EXPECT_EQ(IndexMerger::mergeLimit(), IndexMerger::noLimit);

    IndexBuilder empty(1);
    os::ByteBufferOutputStream none(16);
    EXPECT_EQ(IndexMerger::merge(empty, 5, none), 0u);
    EXPECT_EQ(empty.lastMergeCount(), 0u);
}

TEST(SearchNameIndexTest, DamagedIndexesAreNotOpened)
{
    IndexBuilder builder(1);
    builder.addRecords({{7, {1, 2}, {1, 2, 3, 4}, 9, 0, 0, u"quay"}});
    os::ByteBufferOutputStream out(256);
    IndexMerger::merge(builder, 5, out);
    const std::vector<uint8_t> sound = takenBytes(out);
    // Each row keeps the first bytes of a sound index and then overwrites one of them. Patching
    // byte 0 with 'Q' still opens in the first row, so the later rows with that patch fail because
    // of their cut.
    struct Row {
        const char* name;
        size_t keep;
        size_t patchAt;
        uint8_t patch;
        bool opens;
    };
    const Row rows[] = {
        {"sound", sound.size(), 0, 'Q', true},
        {"no magic", sound.size(), 0, 'X', false},
        {"another version", sound.size(), 4, 2, false},
        {"a count past the end", sound.size(), 8, 0xFF, false},
        {"a name cut short", sound.size() - 1, 0, 'Q', false},
        {"a head cut short", 10, 0, 'Q', false},
    };
    for (const Row& row : rows) {
        std::vector<uint8_t> bytes(sound.begin(), sound.begin() + ptrdiff_t(row.keep));
        if (row.patchAt < bytes.size())
            bytes[row.patchAt] = row.patch;
        BytesSource source(bytes);
        std::unique_ptr<SearchNameIndex> index(SearchNameIndex::open(source, 0));
        EXPECT_EQ(index != nullptr, row.opens) << row.name;
    }
    BytesSource source(sound);
    EXPECT_EQ(SearchNameIndex::open(source, sound.size() + 5), nullptr);
}

TEST(SearchNameIndexTest, LettersAfterAPatternAndThePatternIndex)
{
    IndexBuilder builder(1);
    // The fifth value is the kind: "maine" is the single record of kind 1, and "mainz" is there
    // twice.
    builder.addRecords({{1, {}, {}, 1, 0, 0, u"main street"}, {2, {}, {}, 1, 0, 0, u"mainz"},
        {3, {}, {}, 1, 1, 0, u"maine"}, {4, {}, {}, 1, 0, 0, u"main"}, {5, {}, {}, 1, 0, 0, u"mainz"}});
    TempDeviceRoot root;
    const std::filesystem::path folder = root.native("index");
    std::filesystem::create_directories(folder);
    os::ByteBufferOutputStream out(256);
    uint32_t patternAt = 0;
    {
        // The inner scope ends the builder's life before the folder is looked at again: its two
        // scratch files exist from construction and are gone afterwards.
        PatternIndexBuilder patterns(os::Path(os::String(u"\\index")));
        EXPECT_TRUE(std::filesystem::exists(folder / "pttindex.tmp0"));
        EXPECT_TRUE(std::filesystem::exists(folder / "ptnindex.tmp0"));
        // The pattern builder has to be attached before the merge, which feeds it the names; its
        // own index is then written behind the name index in the same stream.
        builder.setPatternIndex(&patterns);
        IndexMerger::merge(builder, 5, out);
        patternAt = patterns.write(out);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "pttindex.tmp0"));
    EXPECT_FALSE(std::filesystem::exists(folder / "ptnindex.tmp0"));
    BytesSource source(takenBytes(out));
    std::unique_ptr<SearchNameIndex> index(SearchNameIndex::open(source, 0));
    ASSERT_TRUE(index);
    AnyType any;
    os::Vector<char16_t> letters;
    EXPECT_TRUE(index->sampleLetters(CharPattern(os::String(u"mai")), 0, any, letters));
    EXPECT_EQ(std::u16string(letters.begin(), letters.end()), u"n");
    letters.resize(0);
    // Kind 0 leaves "maine" out, so no e is reported. "main" ends with the pattern and adds no
    // letter, which leaves the blank of "main street" and the z of "mainz".
    KindFilter points(0);
    EXPECT_TRUE(index->sampleLetters(CharPattern(os::String(u"main")), 0, points, letters));
    EXPECT_EQ(std::u16string(letters.begin(), letters.end()), u" z");
    EXPECT_FALSE(index->sampleLetters(CharPattern(os::String(u"ma")), 0, any, letters));
    // m, a, i, n, blank, s, t, r, e and z.
    EXPECT_EQ(index->characterCount(), 10u);

    std::unique_ptr<SearchNameIndex> pattern(SearchNameIndex::open(source, patternAt));
    ASSERT_TRUE(pattern);
    std::vector<std::u16string> names;
    for (const SearchNameRecord& r : pattern->records())
        names.push_back(r.name);
    // Five records give four patterns, because the repeated "mainz" is stored once.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"main", u"main street", u"maine", u"mainz"}));
}

// The two builders of an atlas build: the counting merge leaves no scratch file behind and
// the limit as it was; the name index and the pattern index read back.
TEST(SearchNameIndexTest, AtlasNameIndexesFollowTheCountingMerge)
{
    TempDeviceRoot root;
    std::filesystem::create_directories(root.native("build"));
    const std::vector<TypeIndexNameRecord> records = {{1, {}, {}, 1, 0, 2, u"quay"}, {2, {}, {}, 1, 0, 0, u"pier"},
        {3, {}, {}, 1, 0, 1, u"quay"}};
    struct Row {
        const char* name;
        bool counted;
        uint32_t limitBefore;
        size_t written;
    };
    // In the second row the counting builder stays empty, so the limit of 2 set beforehand still
    // applies and two of the three names are written.
    const Row rows[] = {
        {"both builders hold the names", true, IndexMerger::noLimit, 3},
        {"an empty counting builder keeps the caller's limit", false, 2, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IndexBuilder counting(1);
        IndexBuilder names(1);
        if (row.counted)
            counting.addRecords(records);
        names.addRecords(records);
        const uint32_t previous = IndexMerger::setMergeLimit(row.limitBefore);
        os::ByteBufferOutputStream out(256);
        out.writeByte(0);
        const AtlasNameIndexes written = writeAtlasNameIndexes(counting, names, os::Path(os::String(u"\\build")), out);
        // setMergeLimit returns the value it replaces, so this one call checks the limit left by
        // the build and restores the earlier one.
        EXPECT_EQ(IndexMerger::setMergeLimit(previous), row.limitBefore);
        EXPECT_EQ(written.nameIndex, 1u);
        EXPECT_EQ(written.errorCode, 0);
        EXPECT_TRUE(std::filesystem::is_empty(root.native("build")));
        BytesSource source(takenBytes(out));
        std::unique_ptr<SearchNameIndex> index(SearchNameIndex::open(source, written.nameIndex));
        ASSERT_TRUE(index);
        EXPECT_EQ(index->records().size(), row.written);
        std::unique_ptr<SearchNameIndex> patterns(SearchNameIndex::open(source, written.patternIndex));
        ASSERT_TRUE(patterns);
        // "quay" occurs twice among the three records, so there are two patterns. Under the limit
        // of 2 the count is the same.
        EXPECT_EQ(patterns->records().size(), 2u);
    }
}
