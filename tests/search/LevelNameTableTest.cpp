#include "map/atlas/LevelNameTable.h"
#include "map/common/CharPattern.h"
#include "os/TempDeviceRoot.h"
#include "os/core/Exception.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/Path.h"
#include "os/io/StreamSource.h"
#include "search/IndexBuilder.h"
#include "search/SearchIndexReader.h"
#include "support/SearchSections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using searchsections::OpaqueMemoryStream;

class NameBytes : public os::StreamSource {
public:
    explicit NameBytes(std::vector<uint8_t> bytes, bool opaque = false)
        : m_bytes(std::move(bytes))
        , m_opaque(opaque)
    {
    }
    os::InputStream* openStream(uint64_t, uint32_t) override
    {
        if (m_opaque)
            return new OpaqueMemoryStream(m_bytes.data(), uint32_t(m_bytes.size()));
        return new os::MemoryInputStream(m_bytes.data(), uint32_t(m_bytes.size()));
    }
    os::StreamSource* clone() const override { return new NameBytes(m_bytes, m_opaque); }
    uint64_t size() override { return m_bytes.size(); }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    bool m_opaque;
};

std::unique_ptr<SearchIndexReader> levelIndexOfRecords(
    const std::vector<SearchNameRecord>& records, NameBytes*& source, const os::Path& scratch = os::Path());

// An address level index of the names as the indexer stores them: lower-cased, short
// names padded to three units.
std::unique_ptr<SearchIndexReader> levelIndexOf(
    const std::vector<std::u16string>& names, NameBytes*& source, const os::Path& scratch = os::Path())
{
    std::vector<SearchNameRecord> records;
    uint32_t position = 0x100;
    for (const std::u16string& name : names) {
        SearchNameRecord r;
        r.position = position++;
        r.name = name;
        while (r.name.size() < 3)
            r.name.push_back(char16_t(0xF8FF));
        records.push_back(r);
    }
    return levelIndexOfRecords(records, source, scratch);
}

std::unique_ptr<SearchIndexReader> levelIndexOfRecords(
    const std::vector<SearchNameRecord>& records, NameBytes*& source, const os::Path& scratch)
{
    os::ByteBufferOutputStream out(1 << 16);
    const uint32_t header = nameindex::write(out, records, 0, scratch);
    os::Vector<uint8_t> taken;
    out.takeBytes(taken);
    source = new NameBytes(std::vector<uint8_t>(taken.begin(), taken.end()));
    return std::unique_ptr<SearchIndexReader>(SearchIndexReader::create(*source, header, 0));
}

// What the level search did before the table: each record's name tested in turn with the
// pattern at its word starts.
std::vector<LevelNameTable::Match> scanned(SearchIndex& index, const CharPattern& pattern)
{
    std::vector<LevelNameTable::Match> out;
    SearchIndexNamedEntry record;
    for (uint32_t r = 0; r < index.recordCount() && index.readNamedEntry(r, record); ++r) {
        uint32_t n = record.name.length();
        while (n > 0 && record.name.c_str()[n - 1] == 0xF8FF)
            --n;
        uint32_t offset = 0;
        if (pattern.find(record.name.substr(0, n), offset, true))
            out.push_back({r, offset});
    }
    return out;
}

// A match carries the first units of its name from the matched word start on and the count
// of units from there, which the keystroke's fragments and next letters are taken from.
void expectHeadOfTheName(const LevelNameTable& table, const LevelNameTable::Match& match)
{
    const std::u16string_view from = table.nameOf(match.record).substr(match.offset);
    ASSERT_EQ(match.rest, from.size()) << match.record;
    const size_t units = std::min<size_t>(from.size(), LevelNameTable::Match::headUnits);
    EXPECT_EQ(std::u16string_view(match.head, units), from.substr(0, units)) << match.record;
}

}

TEST(LevelNameTableTest, FindsWhatATestOfEveryNameFinds)
{
    // Latin and Cyrillic words, with the separators names carry, shared prefixes, repeated
    // names, names shorter than the pattern and of one letter.
    const std::u16string alphabet = u"abkmoаимоск";
    const std::u16string separators = u" -,.";
    std::mt19937 random(58);
    std::vector<std::u16string> names{u"k", u"ka", u"kar", u"karl", u"k k", u"ka-ka", u"мо", u"москва", u"малая вишера"};
    for (int i = 0; i < 3000; ++i) {
        std::u16string name;
        const int words = 1 + int(random() % 3);
        for (int w = 0; w < words; ++w) {
            if (w)
                name.push_back(separators[random() % separators.size()]);
            const int length = 1 + int(random() % 5);
            for (int k = 0; k < length; ++k)
                name.push_back(alphabet[random() % alphabet.size()]);
        }
        names.push_back(name);
    }
    names.push_back(names[17]);
    std::sort(names.begin(), names.end());
    NameBytes* bytes = nullptr;
    std::unique_ptr<SearchIndexReader> index = levelIndexOf(names, bytes);
    std::unique_ptr<NameBytes> kept(bytes);
    ASSERT_TRUE(index);
    const LevelNameTable table(*index);
    EXPECT_EQ(table.recordCount(), names.size());

    std::vector<CharPattern> patterns;
    for (const char16_t* typed : {u"k", u"K", u"ka", u"kar", u"karl", u"karls", u"мо", u"МОСК", u"ви", u"b", u"z", u" "})
        patterns.emplace_back(os::String(typed));
    // Keypad patterns: several letters a position, some twice.
    for (int i = 0; i < 200; ++i) {
        CharPattern p;
        const int length = 1 + int(random() % 4);
        for (int k = 0; k < length; ++k) {
            std::u16string keys;
            for (int j = 1 + int(random() % 4); j > 0; --j)
                keys.push_back(alphabet[random() % alphabet.size()]);
            p.addAlternatives(os::String(keys.c_str(), uint32_t(keys.size())));
        }
        patterns.push_back(p);
    }
    size_t matched = 0;
    for (const CharPattern& pattern : patterns) {
        std::vector<LevelNameTable::Match> found;
        table.find(pattern, found);
        const std::vector<LevelNameTable::Match> expected = scanned(*index, pattern);
        ASSERT_EQ(found.size(), expected.size()) << pattern.firstLetters().length();
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].record, expected[i].record);
            EXPECT_EQ(found[i].offset, expected[i].offset);
            expectHeadOfTheName(table, found[i]);
        }
        matched += found.size();
    }
    EXPECT_GT(matched, 1000u);
    // The empty pattern is the listing's, which takes every record itself.
    std::vector<LevelNameTable::Match> none{{1, 1}};
    table.find(CharPattern(), none);
    EXPECT_TRUE(none.empty());
}

// Short patterns over many names give tens of thousands of word starts, which are put in
// record order otherwise than a few: the same records, each with its first matching word
// start, whatever order its word starts came in.
TEST(LevelNameTableTest, ManyMatchesComeInRecordOrderWithTheFirstWordStart)
{
    // The index writer spills a large index to a scratch file under the device root.
    TempDeviceRoot root;
    const std::u16string alphabet = u"abk";
    std::mt19937 random(5800);
    std::vector<std::u16string> names;
    for (int i = 0; i < 30000; ++i) {
        std::u16string name;
        const int words = 1 + int(random() % 4);
        for (int w = 0; w < words; ++w) {
            if (w)
                name.push_back(u' ');
            const int length = 1 + int(random() % 4);
            for (int k = 0; k < length; ++k)
                name.push_back(alphabet[random() % alphabet.size()]);
        }
        names.push_back(name);
    }
    NameBytes* bytes = nullptr;
    std::unique_ptr<SearchIndexReader> index = levelIndexOf(names, bytes, os::Path(os::String(u"\\")));
    std::unique_ptr<NameBytes> kept(bytes);
    ASSERT_TRUE(index);
    const LevelNameTable table(*index);
    CharPattern keypad;
    keypad.addAlternatives(os::String(u"ab"));
    for (const CharPattern& pattern : {CharPattern(os::String(u"k")), CharPattern(os::String(u"b")), keypad,
             CharPattern(os::String(u"ka")), CharPattern(os::String(u"kab"))}) {
        std::vector<LevelNameTable::Match> found;
        table.find(pattern, found);
        const std::vector<LevelNameTable::Match> expected = scanned(*index, pattern);
        ASSERT_EQ(found.size(), expected.size()) << pattern.firstLetters().length();
        for (size_t i = 0; i < found.size(); ++i) {
            ASSERT_EQ(found[i].record, expected[i].record) << i;
            ASSERT_EQ(found[i].offset, expected[i].offset) << i;
            expectHeadOfTheName(table, found[i]);
        }
    }
    // The one-letter patterns are the many-match case.
    std::vector<LevelNameTable::Match> all;
    table.find(keypad, all);
    EXPECT_GT(all.size(), 10000u);
}

TEST(LevelNameTableTest, AnEmptyIndexMatchesNothing)
{
    NameBytes* bytes = nullptr;
    std::unique_ptr<SearchIndexReader> index = levelIndexOf({}, bytes);
    std::unique_ptr<NameBytes> kept(bytes);
    ASSERT_TRUE(index);
    const LevelNameTable table(*index);
    EXPECT_EQ(table.recordCount(), 0u);
    std::vector<LevelNameTable::Match> found;
    table.find(CharPattern(os::String(u"a")), found);
    EXPECT_TRUE(found.empty());
}

// The name searches read the records' fields from the entry records held in memory after
// the first named read, and those read where the section's stream holds them in memory:
// every field of every record, the last ones at the end of the section included, is what
// the read through the calls of a stream that does not show its bytes gives, and the name
// the table holds is the one the named read gives.
TEST(LevelNameTableTest, FieldsReadFromTheHeldRecordsAreTheStreamsFields)
{
    std::mt19937 random(5858);
    std::vector<SearchNameRecord> records;
    for (uint32_t i = 0; i < 2000; ++i) {
        SearchNameRecord r;
        // Wide and narrow values, so that the fields cross bytes and words.
        r.position = i % 7 == 0 ? 0xFFFFFF00u + i % 200 : random() % 100000;
        r.point = {int32_t(random() % 1000000), int32_t(random() % 3000)};
        r.area = {r.point.x - 5, r.point.y - 7, r.point.x + int32_t(random() % 900), r.point.y + 11};
        r.mapIndex = uint16_t(random() % 5);
        r.language = i % 3 == 0 ? 1049 : 1033;
        r.itemNumber = uint32_t(random());
        const uint32_t length = 1 + random() % 9;
        for (uint32_t k = 0; k < length; ++k)
            r.name.push_back(char16_t(u'a' + random() % 20));
        while (r.name.size() < 3)
            r.name.push_back(char16_t(0xF8FF));
        records.push_back(r);
    }
    NameBytes* bytes = nullptr;
    std::unique_ptr<SearchIndexReader> index = levelIndexOfRecords(records, bytes);
    std::unique_ptr<NameBytes> kept(bytes);
    ASSERT_TRUE(index);
    // Read through the calls of the stream, before any named read holds the records.
    NameBytes opaque(bytes->bytes(), true);
    std::unique_ptr<SearchIndexReader> held(SearchIndexReader::create(opaque, index->headerPosition(), 0));
    ASSERT_TRUE(held);
    std::vector<SearchEntry> streamed(index->entryCount());
    for (uint32_t k = 0; k < index->entryCount(); ++k)
        ASSERT_TRUE(held->readEntry(k, streamed[k])) << k;
    auto expectStreamed = [&](uint32_t k, const SearchEntry& e) {
        EXPECT_EQ(e.objectId, streamed[k].objectId) << k;
        EXPECT_EQ(e.x, streamed[k].x) << k;
        EXPECT_EQ(e.y, streamed[k].y) << k;
        EXPECT_EQ(e.x1, streamed[k].x1) << k;
        EXPECT_EQ(e.y1, streamed[k].y1) << k;
        EXPECT_EQ(e.x2, streamed[k].x2) << k;
        EXPECT_EQ(e.y2, streamed[k].y2) << k;
        EXPECT_EQ(e.typeClass, streamed[k].typeClass) << k;
        EXPECT_EQ(e.type, streamed[k].type) << k;
        EXPECT_EQ(e.language, streamed[k].language) << k;
        EXPECT_EQ(e.mapIndex, streamed[k].mapIndex) << k;
    };
    for (uint32_t k = 0; k < index->entryCount(); ++k) {
        SearchEntry inPlace;
        ASSERT_TRUE(index->readEntry(k, inPlace)) << k;
        expectStreamed(k, inPlace);
    }
    // The first named read copies the records out of the stream that does not show them.
    SearchIndexNamedEntry first;
    ASSERT_TRUE(held->readNamedEntry(0, first));
    for (uint32_t k = 0; k < held->entryCount(); ++k) {
        SearchEntry copied;
        ASSERT_TRUE(held->readEntry(k, copied)) << k;
        expectStreamed(k, copied);
    }
    const LevelNameTable table(*index);
    ASSERT_EQ(table.recordCount(), index->recordCount());
    for (uint32_t k = 0; k < index->recordCount(); ++k) {
        SearchIndexNamedEntry named;
        SearchIndexNamedEntry fields;
        ASSERT_TRUE(index->readNamedEntry(k, named)) << k;
        ASSERT_TRUE(index->readEntryFields(k, fields)) << k;
        EXPECT_TRUE(fields.name.isEmpty());
        EXPECT_EQ(fields.position, named.position) << k;
        EXPECT_EQ(fields.point, named.point) << k;
        EXPECT_EQ(fields.area, named.area) << k;
        EXPECT_EQ(fields.mapNumber, named.mapNumber) << k;
        EXPECT_EQ(fields.language, named.language) << k;
        EXPECT_EQ(fields.itemNumber, named.itemNumber) << k;
        uint32_t n = named.name.length();
        while (n > 0 && named.name.c_str()[n - 1] == 0xF8FF)
            --n;
        EXPECT_EQ(std::u16string(table.nameOf(k)), std::u16string(named.name.c_str(), n)) << k;
        if (k < index->entryCount()) {
            SearchEntry after;
            ASSERT_TRUE(index->readEntry(k, after));
            expectStreamed(k, after);
            EXPECT_EQ(fields.position, streamed[k].objectId) << k;
        }
    }
    SearchIndexNamedEntry past;
    EXPECT_FALSE(index->readEntryFields(index->recordCount(), past));
    EXPECT_TRUE(table.nameOf(index->recordCount()).empty());
    EXPECT_TRUE(table.nameOf(0xFFFFFFFFu).empty());
}

// A damaged section whose header claims four thousand million overflow entries of width 0,
// which fit any part: the names' walk is bounded by what the section can hold, so the
// table is made at once (it ran for hours).
TEST(LevelNameTableTest, ADamagedOverflowCountDoesNotStretchTheNamesWalk)
{
    // The last byte places the header that many bytes before it; the first byte gives the
    // map-index range (as fuzz_level_names reads its input).
    const std::vector<uint8_t> input{
        0x11, 0x00, 0x20, 0x00, 0x28, 0x00, 0x29, 0x00, 0x2d, 0x00, 0x61, 0x00, 0x62, 0x00, 0x63, 0x00,
        0x64, 0x00, 0x65, 0x00, 0x66, 0x00, 0x6f, 0x00, 0x72, 0x00, 0x73, 0x00, 0x74, 0x00, 0x78, 0x00,
        0x79, 0x00, 0x7a, 0x00, 0x0c, 0x08, 0xd0, 0x03, 0x01, 0x10, 0x05, 0x05, 0x69, 0x51, 0x10, 0x63,
        0x58, 0x98, 0x03, 0x01, 0x54, 0x32, 0x32, 0x01, 0x07, 0x00, 0x00, 0x00, 0xe3, 0x20, 0x81, 0x07,
        0x00, 0x00, 0xa8, 0x00, 0x00, 0x20, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xeb,
        0x00, 0x00, 0x05, 0x03, 0x08, 0x00, 0x03, 0x09, 0x09, 0x00, 0x9e, 0x78, 0xff, 0x97, 0xfd, 0x16,
        0xe0, 0x61, 0x08, 0x80, 0x21, 0x00, 0x00, 0x14, 0x01, 0x00, 0xa8, 0x06, 0x20, 0x20, 0x01, 0x05,
        0x0f, 0x2b, 0x0d, 0x89, 0x39, 0x03, 0x01, 0x03, 0x77, 0x30, 0x05, 0x07, 0x00, 0x00, 0x00, 0x05,
        0xa4, 0x0c, 0x52, 0x0c, 0x29, 0xa7, 0x90, 0x6d, 0x62, 0x95, 0x94, 0xb9, 0x07, 0x01, 0x00, 0x09,
        0x03, 0x05, 0x2b, 0xf7, 0xa0, 0x00, 0xac, 0x2d, 0x84, 0x1a, 0x06, 0x11, 0xb2, 0x00, 0x05, 0xf5,
        0xff, 0x00, 0x00, 0x61, 0xb0, 0x00, 0x06, 0xab, 0x38, 0x04, 0x00, 0x63, 0x00, 0x91, 0x46, 0x03,
        0x51, 0x54, 0x49, 0x53, 0x08, 0x00, 0x00, 0x00, 0x01, 0xa8, 0xc6, 0x6b, 0x07, 0x16, 0xef, 0xe0,
        0x41, 0x08, 0x12,
    };
    NameBytes bytes(std::vector<uint8_t>(input.begin(), input.end() - 1));
    SearchIndexReader index;
    const uint64_t header = input.size() - 1 - input.back();
    bool opened = false;
    try {
        opened = index.open(bytes, header, input[0] % 64);
    } catch (const os::Exception&) {
    }
    ASSERT_TRUE(opened);
    const auto started = std::chrono::steady_clock::now();
    try {
        const LevelNameTable table(index);
        EXPECT_LE(table.recordCount(), index.recordCount());
    } catch (const os::Exception&) {
        // A damaged section may also end the reading with its fault.
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}
