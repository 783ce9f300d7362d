#include "map/atlas/LevelNameTable.h"
#include "map/common/CharPattern.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/StreamSource.h"
#include "search/IndexBuilder.h"
#include "search/SearchIndexReader.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

class NameBytes : public os::StreamSource {
public:
    explicit NameBytes(std::vector<uint8_t> bytes)
        : m_bytes(std::move(bytes))
    {
    }
    os::InputStream* openStream(uint64_t, uint32_t) override
    {
        return new os::MemoryInputStream(m_bytes.data(), uint32_t(m_bytes.size()));
    }
    os::StreamSource* clone() const override { return new NameBytes(m_bytes); }
    uint64_t size() override { return m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes;
};

// An address level index of the names as the indexer stores them: lower-cased, short
// names padded to three units.
std::unique_ptr<SearchIndexReader> levelIndexOf(const std::vector<std::u16string>& names, NameBytes*& source)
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
    os::ByteBufferOutputStream out(1 << 16);
    const uint32_t header = nameindex::write(out, records);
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
        }
        matched += found.size();
    }
    EXPECT_GT(matched, 1000u);
    // The empty pattern is the listing's, which takes every record itself.
    std::vector<LevelNameTable::Match> none{{1, 1}};
    table.find(CharPattern(), none);
    EXPECT_TRUE(none.empty());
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
