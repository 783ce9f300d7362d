/*
 * Feeds fake maps and hand-laid section files through the address indexer and its merge stages,
 * then decodes the written bytes and checks them against positions worked out by hand. The usual
 * route is makeMap, addMap, mapsDone and writeSection into a memory stream, then bytesOf and
 * MemorySource, from which wordAt and indexAt follow the stored positions. Positions in the header
 * are absolute within the stream, which is why tests write four bytes first: a result of 0 can
 * then mean that no section was written. Scratch files go to the atlas folder of a temporary
 * device root, and several tests count its entries to prove that nothing stays behind. The merge
 * limit is shared static state, so the test that changes it puts the old value back.
 */
#include "map/atlas/FakeMap.h"
#include "map/atlas/indexer/AddressIndexer.h"
#include "map/atlas/indexer/AddressMergeStages.h"
#include "map/atlas/indexer/CreateAtlasException.h"
#include "os/TempDeviceRoot.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/ByteCursor.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/StreamSource.h"
#include "os/sys/Progress.h"
#include "search/AddressIndexBuilders.h"
#include "search/IndexBuilder.h"
#include "FileAddressSection.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace addresstest {

// Takes the stream's bytes and copies them into a standard vector, so the result does not depend
// on the stream's lifetime.
std::vector<uint8_t> bytesOf(os::ByteBufferOutputStream& out)
{
    os::Vector<uint8_t> taken;
    out.takeBytes(taken);
    return std::vector<uint8_t>(taken.begin(), taken.end());
}

// A stream source over a byte vector that it owns. Its streams point into that vector, so the
// source has to outlive every stream opened from it.
class MemorySource : public os::StreamSource {
public:
    explicit MemorySource(std::vector<uint8_t> bytes)
        : m_bytes(std::move(bytes))
    {
    }
    // Both arguments are ignored: each stream starts at byte 0 and covers the whole vector, so
    // positions given to the readers count from the start of the data. The receiver owns the
    // returned stream.
    os::InputStream* openStream(uint64_t, uint32_t) override
    {
        return new os::MemoryInputStream(m_bytes.data(), uint32_t(m_bytes.size()));
    }
    // The clone gets its own copy of the bytes, so it stays valid after the original source is
    // destroyed.
    os::StreamSource* clone() const override { return new MemorySource(m_bytes); }
    uint64_t size() override { return m_bytes.size(); }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

uint32_t wordAt(const std::vector<uint8_t>& bytes, size_t at)
{
    os::ByteCursor c(bytes.data(), bytes.size());
    c.seek(at);
    return c.u32();
}

// Lays the values out as little-endian 32-bit words, lowest byte first. 0x180000 becomes 00 00 18
// 00.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values)
{
    std::vector<uint8_t> out;
    for (uint32_t v : values) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    }
    return out;
}

// The parent is the id of an item one level up, or 0 for a country. The default flags make the
// item indexable, so a test for skipped items has to pass 0 for the flags.
FakeMapContent::AddressEntry entry(uint32_t id, uint32_t parent, const char16_t* name, uint32_t position,
    gfx::Rect area = {10, 10, 20, 20}, uint8_t kind = 0, uint8_t flags = AddressObjectRecord::flagIndexable)
{
    return FakeMapContent::AddressEntry::make(id, parent, name, position, area, kind, flags);
}

std::unique_ptr<FakeMap> makeMap(const FakeMapContent& content)
{
    std::unique_ptr<FakeMap> map(new FakeMap(MapLocation(os::String(u"\\maps\\a.qm2"), 0, nullptr)));
    map->useContent(content);
    return map;
}

// A country with a region, a district and two settlements (kind 3), the second without
// street data.
FakeMapContent oneCountry(const char16_t* country, const char16_t* region, gfx::Rect regionArea, uint32_t streets)
{
    // The index into addressItems is the level, and the ids chain the levels together: 1 country,
    // 2 region, 3 district, 4 and 5 settlements. Tests that add items of their own must choose ids
    // other than these and give one of them as the parent.
    FakeMapContent c;
    c.addressItems[0].push_back(entry(1, 0, country, 0, {0, 0, 100, 100}));
    c.addressItems[1].push_back(entry(2, 1, region, 0, regionArea, 20));
    c.addressItems[2].push_back(entry(3, 2, u"District", 0, regionArea, 19));
    c.addressItems[3].push_back(entry(4, 3, u"Town", streets, {30, 30, 40, 40}, 3));
    c.addressItems[3].push_back(entry(5, 3, u"Hamlet", 0, {50, 50, 52, 52}, 3));
    return c;
}

std::u16string utf16Number(uint32_t n)
{
    // Widening each char to char16_t is enough here because decimal digits have the same codes in
    // both.
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

std::string folderOf(const TempDeviceRoot& root) { return root.native("atlas"); }

// Counts the entries of a folder to detect leftover scratch files. The folder must exist, since
// the iterator throws otherwise, so tests that count entries create it first.
size_t filesIn(const std::string& folder)
{
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        (void)e;
        ++n;
    }
    return n;
}

std::vector<SearchNameRecord> indexAt(MemorySource& source, uint32_t position)
{
    std::vector<SearchNameRecord> records;
    // A failed read is reported without ending the test. Callers that index into the result
    // therefore assert its size first.
    EXPECT_TRUE(nameindex::read(source, position, 0, records)) << position;
    return records;
}

// "Россия" read as cp1251.
os::String mojibakeRussia()
{
    // These are the twelve UTF-8 bytes of the six-letter name. Read as cp1251 each byte becomes
    // one character, so the result has twelve: D0 A0, the first letter, turns into U+0420 and
    // U+00A0.
    std::string utf8 = "\xD0\xA0\xD0\xBE\xD1\x81\xD1\x81\xD0\xB8\xD1\x8F";
    // Naming the byte order keeps iconv from putting a byte order mark in front, which would
    // become an extra first character of the name.
    iconv_t cd = iconv_open("UTF-16LE", "CP1251");
    EXPECT_NE(cd, (iconv_t)-1);
    std::vector<char> out(64);
    char* in = utf8.data();
    size_t inLeft = utf8.size();
    char* to = out.data();
    size_t outLeft = out.size();
    iconv(cd, &in, &inLeft, &to, &outLeft);
    iconv_close(cd);
    std::u16string text;
    // The pointer "to" was advanced by iconv to the end of what it wrote, so it bounds the loop.
    // Twelve characters take 24 of the 64 bytes.
    for (char* p = out.data(); p + 1 < to; p += 2)
        text.push_back(char16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8));
    return os::String(text.c_str(), uint32_t(text.size()));
}

}

using namespace addresstest;

// Checks the tree in memory before anything is written. Two maps hold the same country with
// differently cased region names, and every level must still have one node that combines both
// maps.
TEST(AddressIndexerTest, SameNamedItemsOfTwoMapsMergeIntoOneEntry)
{
    TempDeviceRoot root;
    SearchAddressIndexFactory builders;
    AddressIndexer indexer(os::Path(os::String(u"\\atlas")), 0, builders);
    FakeMapContent a = oneCountry(u"Land", u"North", {10, 10, 20, 20}, 0x100);
    a.addressSchemes[0] = 0x44E;
    FakeMapContent b = oneCountry(u"Land", u"NORTH", {30, 0, 60, 15}, 0x200);
    b.addressSchemes[0] = 0x001;
    // Named but not indexable, and unnamed: both skipped.
    b.addressItems[1].push_back(entry(6, 1, u"Hidden", 0, {0, 0, 1, 1}, 20, 0));
    b.addressItems[1].push_back(entry(7, 1, u"", 0, {0, 0, 1, 1}, 20));
    std::unique_ptr<FakeMap> ma = makeMap(a);
    std::unique_ptr<FakeMap> mb = makeMap(b);
    EXPECT_TRUE(indexer.addMap(0, *ma));
    EXPECT_TRUE(indexer.addMap(1, *mb));
    EXPECT_EQ(mb->loadedMask, 8u);
    indexer.mapsDone();

    ASSERT_EQ(indexer.children().size(), 1u);
    ASSERT_EQ(indexer.schemePairs().size(), 1u);
    EXPECT_EQ(indexer.schemePairs()[0].key, 0u);
    // The two maps' schemes are joined bit by bit under one key: 0x44E and 0x001 give 0x44F.
    EXPECT_EQ(indexer.schemePairs()[0].scheme, 0x44Fu);
    const AddressNode* country = indexer.children()[0].child.get();
    ASSERT_TRUE(country);
    ASSERT_EQ(country->children().size(), 1u);
    const AddressNodeEntry& region = country->children()[0];
    // The merged area is the union of both regions: left and top are the smaller of 10 and 30 and
    // of 10 and 0, right and bottom the larger of 20 and 60 and of 20 and 15. The point is its
    // centre, (10 + 60) / 2 = 35 and (0 + 20) / 2 = 10.
    EXPECT_EQ(region.area, (gfx::Rect{10, 0, 60, 20}));
    EXPECT_EQ(region.x, 35);
    EXPECT_EQ(region.y, 10);
    const AddressNode* district = region.child.get();
    ASSERT_TRUE(district);
    ASSERT_EQ(district->children().size(), 1u);
    const std::vector<AddressNodeEntry>& towns = district->children()[0].child->children();
    ASSERT_EQ(towns.size(), 2u);
    // The town keeps both maps' street data; the hamlet has an entry and no node.
    const auto* leaf = dynamic_cast<const AddressLeaf*>(towns[0].child.get());
    // Settlements end in a leaf instead of a further node, so the cast also checks the type of the
    // child. A null result has to stop the test before the references are read.
    ASSERT_TRUE(leaf);
    ASSERT_EQ(leaf->references().entries().size(), 2u);
    // keyA is the index passed to addMap, and the values keep the order in which the maps were
    // added. Written to a section, keyA and keyB share one word, with keyB in the upper half.
    EXPECT_EQ(leaf->references().entries()[0].keyA, 0);
    EXPECT_EQ(leaf->references().entries()[0].keyB, 1);
    EXPECT_EQ(leaf->references().entries()[0].value, 0x100u);
    EXPECT_EQ(leaf->references().entries()[1].keyA, 1);
    EXPECT_EQ(leaf->references().entries()[1].value, 0x200u);
    EXPECT_EQ(towns[1].name, os::String(u"Hamlet"));
    EXPECT_FALSE(towns[1].child);
}

TEST(AddressIndexerTest, WholeCountryNamesAreLeftOutAtTheTopOnly)
{
    TempDeviceRoot root;
    const os::String mojibake = mojibakeRussia();
    EXPECT_TRUE(isExcludedCountryName(mojibake));
    // Six letters, seventeen spaces and one more letter make a name of 24 characters, which has to
    // match with its padding intact.
    const std::u16string padded = std::u16string(u"Россия") + std::u16string(17, u' ') + u"ё";
    for (const os::String& name : {os::String(u"Россия|RUS"), os::String(u"RU"), mojibake,
             os::String(padded.c_str(), uint32_t(padded.size()))}) {
        SearchAddressIndexFactory builders;
        AddressIndexer indexer(os::Path(os::String(u"\\atlas")), 0, builders);
        // The region carries one of the excluded names on purpose. It must survive, because the
        // exclusion looks at countries alone.
        FakeMapContent c = oneCountry(u"Land", u"Россия|RUS", {10, 10, 20, 20}, 0x100);
        c.addressItems[0].push_back(entry(9, 0, name.c_str(), 0));
        std::unique_ptr<FakeMap> map = makeMap(c);
        indexer.addMap(0, *map);
        // The tree can already be read after addMap, so the exclusion happens while a map is being
        // added and not in mapsDone.
        ASSERT_EQ(indexer.children().size(), 1u);
        EXPECT_EQ(indexer.children()[0].name, os::String(u"Land"));
        EXPECT_EQ(indexer.children()[0].child->children()[0].name, os::String(u"Россия|RUS"));
    }
    // Near misses are countries like any other.
    EXPECT_FALSE(isExcludedCountryName(os::String(u"Россия")));
    EXPECT_FALSE(isExcludedCountryName(os::String(u"ru")));
}

// Follows one written section from its header down to the street references. The header comes
// last, after the indexes and street lists that it points to, so the returned position has to be
// greater than the four bytes in front.
TEST(AddressIndexerTest, TheSectionLeadsFromCountriesToStreetLists)
{
    TempDeviceRoot root;
    std::filesystem::create_directories(folderOf(root));
    SearchAddressIndexFactory builders;
    AddressIndexer indexer(os::Path(os::String(u"\\atlas")), 0, builders);
    FakeMapContent a = oneCountry(u"Land", u"North", {10, 10, 20, 20}, 0x100);
    a.addressSchemes[0] = 0x44E;
    FakeMapContent b = oneCountry(u"Ur", u"South", {30, 30, 40, 40}, 0x300);
    std::unique_ptr<FakeMap> ma = makeMap(a);
    std::unique_ptr<FakeMap> mb = makeMap(b);
    indexer.addMap(0, *ma);
    // Map index 3 leaves a gap after 0, so the count given to writeSection is 4, one more than the
    // highest index, and not the number of maps added.
    indexer.addMap(3, *mb);
    indexer.mapsDone();

    os::ByteBufferOutputStream out(1024);
    // Something before the section, as in an index file.
    out.write("head", 4);
    const uint32_t h = indexer.writeSection(4, out, nullptr);
    EXPECT_EQ(filesIn(folderOf(root)), 0u);
    MemorySource file(bytesOf(out));
    const std::vector<uint8_t>& bytes = file.bytes();
    ASSERT_GT(h, 4u);
    // Header layout: a word 1, the position of the country index, the base of the street data, a
    // count byte, then eight bytes for each scheme pair. With one pair that is 4 + 4 + 4 + 1 + 8 =
    // 21 bytes, the last of the stream.
    EXPECT_EQ(wordAt(bytes, h), 1u);
    const uint32_t countries = wordAt(bytes, h + 4);
    const uint32_t streets = wordAt(bytes, h + 8);
    // Only the pair whose scheme is not 1103.
    ASSERT_EQ(bytes[h + 12], 1);
    EXPECT_EQ(wordAt(bytes, h + 13), 0u);
    EXPECT_EQ(wordAt(bytes, h + 17), 0x44Eu);
    EXPECT_EQ(bytes.size(), h + 21u);

    const std::vector<SearchNameRecord> top = indexAt(file, countries);
    ASSERT_EQ(top.size(), 2u);
    // Names are stored in lower case, so comparisons here use the folded form. The second name
    // also ends in the private-use character U+F8FF, and comparing it with the plain letters would
    // fail.
    EXPECT_EQ(top[0].name, u"land");
    EXPECT_EQ(top[1].name, std::u16string(u"ur") + char16_t(0xF8FF));
    EXPECT_EQ(top[1].mapIndex, 3);
    for (const SearchNameRecord& country : top) {
        // The country's table: one index of settlement kind 3, no trailer.
        ASSERT_NE(country.position, 0u);
        // The region and district of the tree leave no tables of their own: the country's table
        // names the settlement index directly with bit 3, and the word after the mask is that
        // index's position.
        EXPECT_EQ(wordAt(bytes, country.position), 1u << 3);
        const std::vector<SearchNameRecord> places = indexAt(file, wordAt(bytes, country.position + 4));
        ASSERT_EQ(places.size(), 2u);
        // The hamlet has no street data.
        EXPECT_EQ(places[0].name, u"hamlet");
        EXPECT_EQ(places[0].position, 0u);
        EXPECT_EQ(places[1].name, u"town");
        // A settlement's position leads to the last word of its street list, and that word holds
        // the list's start. Both are relative to the street base, so the base is added at each
        // step.
        const uint32_t last = places[1].position;
        const uint32_t start = wordAt(bytes, streets + last);
        ASSERT_EQ(wordAt(bytes, streets + start), 1u);
        // After the count, each reference takes eight bytes: a word with the map index below and 1
        // in the upper half, then the value. For map 3 the words are 0x10003 and 0x300.
        EXPECT_EQ(wordAt(bytes, streets + start + 4), uint32_t(country.mapIndex) | 1u << 16);
        EXPECT_EQ(wordAt(bytes, streets + start + 8), country.mapIndex == 0 ? 0x100u : 0x300u);
    }
}

// Checks the header when there are no countries, so its exact bytes can be written out. With no
// body in front of it, the header starts straight after the four leading bytes.
TEST(AddressIndexerTest, HeadRows)
{
    TempDeviceRoot root;
    std::filesystem::create_directories(folderOf(root));
    struct Row {
        const char* name;
        std::vector<AddressSchemeEntry> nested;
        std::vector<uint8_t> expected;
    };
    // Word 1 followed by two zero positions, for no countries and no streets. The count byte and
    // the pairs come after these twelve bytes.
    std::vector<uint8_t> twoPairs = words({1, 0, 0});
    twoPairs.push_back(2);
    for (uint32_t v : {0x10002u, 0x44Eu, 0x30001u, 0x111u})
        for (int i = 0; i < 4; ++i)
            twoPairs.push_back(uint8_t(v >> (8 * i)));
    // Pairs with scheme 1103 are left out but still count as data: one such pair gives a 13-byte
    // header with count 0, while no pairs at all give no bytes and the result 0. The third row
    // gives its keys out of order to show the sorting.
    const Row rows[] = {
        {"no data", {}, {}},
        {"only 1103 pairs", {{5, 1103}}, [] {
             std::vector<uint8_t> b = words({1, 0, 0});
             b.push_back(0);
             return b;
         }()},
        {"nested pairs sorted", {{0x30001, 0x111}, {0x10002, 0x44E}, {0x20000, 1103}}, twoPairs},
    };
    for (const Row& row : rows) {
        SearchAddressIndexFactory builders;
        AddressIndexer indexer(os::Path(os::String(u"\\atlas")), 0, builders);
        // Pairs can reach the indexer without a map, which keeps these rows free of tree data.
        for (const AddressSchemeEntry& p : row.nested)
            indexer.onNestedRecord(p.key, p.scheme);
        os::ByteBufferOutputStream out(64);
        out.write("abcd", 4);
        const uint32_t h = indexer.writeSection(1, out, nullptr);
        std::vector<uint8_t> bytes = bytesOf(out);
        EXPECT_EQ(h, row.expected.empty() ? 0u : 4u) << row.name;
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.end()), row.expected) << row.name;
    }
    // More pairs than the count byte holds: 255 are written.
    SearchAddressIndexFactory builders;
    AddressIndexer indexer(os::Path(os::String(u"\\atlas")), 0, builders);
    // 300 distinct keys against a one-byte count. 255 are written and 300 - 255 = 45 are reported
    // as dropped. The count byte is at 4 + 12 = 16, and the size is 17 + 255 * 8 = 2057.
    for (uint32_t k = 0; k < 300; ++k)
        indexer.onNestedRecord(k, 0x111);
    os::ByteBufferOutputStream out(4096);
    out.write("abcd", 4);
    EXPECT_EQ(indexer.writeSection(1, out, nullptr), 4u);
    std::vector<uint8_t> bytes = bytesOf(out);
    EXPECT_EQ(bytes[16], 255);
    EXPECT_EQ(bytes.size(), 17u + 255 * 8);
    EXPECT_EQ(indexer.droppedPairs(), 45u);
}

// A table is a mask word, one position for each set bit from the lowest up, and a trailer if the
// caller asks for one. A table cut short gives mask 0, the same result as a table that names
// nothing.
TEST(AddressIndexerTest, IndexTableRows)
{
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        bool withTrailer;
        uint32_t mask;
        std::vector<std::pair<uint32_t, uint32_t>> positions;
        uint32_t trailer;
    };
    // In the second row bits 0, 1 and 31 are set. The word 12 belongs to bit 31 and must be
    // consumed though the bit is dropped, or the trailer would be read as 12 instead of 9. In the
    // fourth row position 5 is readable, but the missing trailer makes the whole table fail.
    const Row rows[] = {
        {"bits 19 and 20 in order", words({0x180000, 190, 200, 7}), true, 0x180000, {{19, 190}, {20, 200}}, 7},
        {"bits above 20 read past", words({0x80000003u, 10, 11, 12, 9}), true, 3, {{0, 10}, {1, 11}}, 9},
        {"all 32 bits over a short table", words({0xFFFFFFFFu, 1, 2}), false, 0, {}, 0},
        {"trailer cut", words({1, 5}), true, 0, {}, 0},
        {"mask only", words({0}), false, 0, {}, 0},
        {"nothing", {}, false, 0, {}, 0},
    };
    for (const Row& row : rows) {
        MemorySource source(row.bytes);
        // The array is not initialised, so the loop below looks just at the places that a row
        // lists.
        uint32_t positions[MultiplexedIndexTable::places];
        uint32_t trailer = 0;
        EXPECT_EQ(readIndexTable(source, 0, positions, row.withTrailer ? &trailer : nullptr), row.mask) << row.name;
        for (const auto& [kind, value] : row.positions)
            EXPECT_EQ(positions[kind], value) << row.name;
        EXPECT_EQ(trailer, row.trailer) << row.name;
    }
    // Past the end.
    MemorySource source(words({1, 2, 3}));
    uint32_t positions[MultiplexedIndexTable::places];
    // A position far beyond the twelve bytes reads as mask 0 instead of failing with an error.
    EXPECT_EQ(readIndexTable(source, 0xFFFFFFF0u, positions, nullptr), 0u);
}

// Covers tables inside a map file, where the stored positions are distances backwards. The
// function takes the block's position and a base, finds the block at their sum, and fills as many
// tables as the array holds.
TEST(AddressIndexerTest, FileTableRows)
{
    // Base 8: block at 8 + 4 with two offsets; tables at 8 + 20 and 8 + 32 (the second with
    // mask 0, so it fails).
    std::vector<uint8_t> bytes(8, 0);
    bytes.resize(12, 0);
    bytes.push_back(3);  // three offsets, two used
    // The offsets count from the base 8, not from the block: 20 and 32 lead to bytes 28 and 40.
    // The third has no place in an array of two and leads past the end.
    for (uint32_t v : {20u, 32u, 99u})
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    bytes.resize(28, 0);
    // Mask 5 sets bits 0 and 2, so two words follow. The table starts at 28, and the stored
    // distances 8 and 4 give the positions 28 - 8 = 20 and 28 - 4 = 24.
    for (uint32_t v : {0x5u, 8u, 4u})
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    bytes.resize(40, 0);
    for (int i = 0; i < 4; ++i)
        bytes.push_back(0);
    MemorySource source(bytes);
    MultiplexedIndexTable tables[2];
    // The result stays 2 although the second table failed, so a caller has to look at each table's
    // mask to see which ones can be used.
    EXPECT_EQ(readFileIndexTables(source, 4, 8, tables), 2u);
    EXPECT_EQ(tables[0].mask, 5u);
    EXPECT_EQ(tables[0].positions[0], 28u - 8);
    EXPECT_EQ(tables[0].positions[2], 28u - 4);
    EXPECT_EQ(tables[1].mask, 0u);
    // Every table failed, or the block lies past the end.
    EXPECT_EQ(readFileIndexTables(source, 5, 8, tables), 0u);
    // The two values add up to more than 32 bits can hold, and the block must still be found to
    // lie past the end.
    EXPECT_EQ(readFileIndexTables(source, 0xFFFFFFFFu, 0xFFFFFFFFu, tables), 0u);
}

// The rows follow one pattern: a hex digit that is 0 is filled from the same place of 0x44F, which
// is 1103, and the other digits stay. So 0x500 becomes 0x54F, 0x001 becomes 0x441, and 0x123 is
// unchanged.
TEST(AddressIndexerTest, SchemeNormalisation)
{
    const std::pair<uint32_t, uint32_t> rows[] = {
        {0, 1103}, {0x001, 0x441}, {0x230, 0x23F}, {0x500, 0x54F}, {0x44F, 0x44F}, {0x123, 0x123}};
    for (const auto& [in, want] : rows) {
        AddressIndexRecord r;
        r.levelWord = in;
        EXPECT_EQ(normalizeAddressScheme(r), want) << in;
    }
}

namespace addresstest {

// Exposes the street list writer of a stage.
class StreetListStage : public LevelMergeStage {
public:
    using LevelMergeStage::LevelMergeStage;
    using LevelMergeStage::writeStreetList;
};

// Passes requests on to the real factory until a set number of builders has been made, then
// throws. This places a failure at a chosen depth of a build.
class FailingBuilders : public AddressIndexBuilderFactory {
public:
    AddressIndexBuilder* create(uint32_t fileCount) override
    {
        // The counter goes up before the comparison, so a limit of 3 gives three builders and
        // throws on the fourth request. The default of 0 throws on the first.
        if (++m_made > m_failAfter)
            throw CreateAtlasException(7);
        return m_real.create(fileCount);
    }
    uint32_t m_failAfter = 0;

private:
    SearchAddressIndexFactory m_real;
    uint32_t m_made = 0;
};

}

TEST(AddressIndexerTest, AnEmptyStreetListIsEightBytes)
{
    TempDeviceRoot root;
    std::filesystem::create_directories(folderOf(root));
    SearchAddressIndexFactory builders;
    AddressBuildContext context;
    context.folder = os::Path(os::String(u"\\atlas"));
    context.builders = &builders;
    StreetListStage stage(context, 0);
    // A list is a count, its references and a closing word with the list's start, and the result
    // is the position of that closing word. An empty list is two words and returns 4. The next
    // starts at 8 and has a count of 4 bytes and one reference of 8, so its closing word is at 20.
    EXPECT_EQ(stage.writeStreetList({}), 4u);
    EXPECT_EQ(stage.writeStreetList({{2, 3, 0x99}}), 8u + 12);
    // street.tmp exists while the stage does.
    EXPECT_EQ(filesIn(folderOf(root)), 1u);
}

TEST(AddressIndexerTest, NoScratchFileRemainsAfterACancelOrAFailure)
{
    TempDeviceRoot root;
    std::filesystem::create_directories(folderOf(root));
    // The limits stop the build before its first builder and after one, three and six, so
    // different stages are open when the exception passes through them. The last value also needs
    // the build to ask for at least seven builders, or nothing would be thrown.
    for (uint32_t failAfter : {0u, 1u, 3u, 6u}) {
        FailingBuilders builders;
        builders.m_failAfter = failAfter;
        AddressIndexer indexer(os::Path(os::String(u"\\atlas")), 0, builders);
        std::unique_ptr<FakeMap> map = makeMap(oneCountry(u"Land", u"North", {10, 10, 20, 20}, 0x100));
        indexer.addMap(0, *map);
        os::ByteBufferOutputStream out(256);
        out.write("abcd", 4);
        EXPECT_THROW(indexer.writeSection(1, out, nullptr), CreateAtlasException) << failAfter;
        // The indexer is still alive here, so the files must have gone while the exception
        // unwound, not through the indexer's destructor.
        EXPECT_EQ(filesIn(folderOf(root)), 0u) << failAfter;
    }
    SearchAddressIndexFactory builders;
    AddressIndexer indexer(os::Path(os::String(u"\\atlas")), 0, builders);
    std::unique_ptr<FakeMap> map = makeMap(oneCountry(u"Land", u"North", {10, 10, 20, 20}, 0x100));
    indexer.addMap(0, *map);
    // The flag is set before the build starts, so the build has to stop at a check of the progress
    // object. The exception is caught by hand because its code is compared as well.
    uint8_t cancel = 1;
    os::Progress progress(os::String(), os::String(), 0, 100, &cancel);
    os::ByteBufferOutputStream out(256);
    out.write("abcd", 4);
    try {
        indexer.writeSection(1, out, &progress);
        ADD_FAILURE() << "a cancelled build wrote its section";
    } catch (const CreateAtlasException& e) {
        EXPECT_EQ(e.code(), CreateAtlasException::cancelled);
    }
    EXPECT_EQ(filesIn(folderOf(root)), 0u);
}

namespace addresstest {

mapwriter::FileAddressItem fileItem(const char16_t* name, uint32_t levelWord, uint8_t kind)
{
    mapwriter::FileAddressItem item;
    item.name = name;
    item.levelWord = levelWord;
    item.kind = kind;
    item.x = 5;
    item.y = 6;
    return item;
}

// A settlement with its street data position and one street whose list has one reference.
mapwriter::FileAddressItem settlement(const char16_t* name, uint32_t streetData)
{
    mapwriter::FileAddressItem place = fileItem(name, 2, 3);
    place.streetData = streetData;
    mapwriter::FileAddressItem street = fileItem(u"Main", 3, 0);
    street.streetLevel = true;
    street.streets.push_back({1, 5, streetData + 1});
    place.children.push_back(street);
    return place;
}

// The settlements below each country of a section, with their street lists.
std::map<std::u16string, std::vector<std::u16string>> readSection(MemorySource& file, uint32_t h,
    std::map<std::u16string, std::vector<uint32_t>>& streetLists)
{
    const std::vector<uint8_t>& bytes = file.bytes();
    const uint32_t streets = wordAt(bytes, h + 8);
    std::map<std::u16string, std::vector<std::u16string>> out;
    std::vector<uint32_t> seen;
    for (const SearchNameRecord& country : indexAt(file, wordAt(bytes, h + 4))) {
        // The entry is made before the checks below, so a country without a table still appears in
        // the result with an empty list.
        std::vector<std::u16string>& places = out[country.name];
        // Records of one country merged from several files share their table.
        if (country.position == 0 || std::find(seen.begin(), seen.end(), country.position) != seen.end())
            continue;
        seen.push_back(country.position);
        const uint32_t mask = wordAt(bytes, country.position);
        uint32_t at = country.position + 4;
        // Bits 0 to 20 are the kinds a table can name. Positions are stored for set bits alone, so
        // the read position moves on just for those. The skip for a settlement without street data
        // leaves the inner loop only and does not disturb it.
        for (uint32_t k = 0; k < 21; ++k) {
            if ((mask >> k & 1) == 0)
                continue;
            for (const SearchNameRecord& place : indexAt(file, wordAt(bytes, at))) {
                places.push_back(place.name);
                if (place.position == 0)
                    continue;
                const uint32_t start = wordAt(bytes, streets + place.position);
                std::vector<uint32_t>& list = streetLists[place.name];
                for (uint32_t i = 0; i < wordAt(bytes, streets + start); ++i) {
                    list.push_back(wordAt(bytes, streets + start + 4 + 8 * i));
                    list.push_back(wordAt(bytes, streets + start + 8 + 8 * i));
                }
            }
            at += 4;
        }
    }
    return out;
}

}

// Mixes a map indexed from its tree with maps that bring a finished section of their own, and
// checks that the country they share becomes one. A further file with another tag must be ignored
// without making addMap fail.
TEST(AddressIndexerTest, ComponentSectionsMergeWithTheTree)
{
    TempDeviceRoot root;
    std::filesystem::create_directories(folderOf(root));
    mapwriter::FileAddressScene scene;
    mapwriter::FileAddressItem land = fileItem(u"Land", 0x44F, 0);
    mapwriter::FileAddressItem north = fileItem(u"North", 0, 20);
    mapwriter::FileAddressItem mid = fileItem(u"Mid", 1, 19);
    mid.children.push_back(settlement(u"Town", 0x770));
    north.children.push_back(mid);
    land.children.push_back(north);
    // Without bit 1 the region's children are settlements.
    mapwriter::FileAddressItem isle = fileItem(u"Isle", 0x44D, 0);
    mapwriter::FileAddressItem cape = fileItem(u"Cape", 0, 20);
    cape.children.push_back(settlement(u"Port", 0x990));
    isle.children.push_back(cape);
    // A file's first country sets its scheme, so the isle has a file of its own.
    // A second record of one name in one file is not kept.
    mapwriter::FileAddressItem again = fileItem(u"LAND", 0x44F, 0);
    scene.countries = {land, again};
    const mapwriter::FileAddressFile written = mapwriter::writeFileAddressSection(scene);
    // The fake map supplies just the position of its section. The bytes themselves come from the
    // device file at the map's path, so the file has to be written under that same name.
    root.writeFile(root.native("maps/own.qm2"), std::string(written.bytes.begin(), written.bytes.end()));
    mapwriter::FileAddressScene isleScene;
    isleScene.countries = {isle};
    const mapwriter::FileAddressFile isleFile = mapwriter::writeFileAddressSection(isleScene);
    root.writeFile(root.native("maps/isle.qm2"), std::string(isleFile.bytes.begin(), isleFile.bytes.end()));
    mapwriter::FileAddressScene foreign = scene;
    foreign.tag = 0x12345678;
    const mapwriter::FileAddressFile other = mapwriter::writeFileAddressSection(foreign);
    root.writeFile(root.native("maps/foreign.qm2"), std::string(other.bytes.begin(), other.bytes.end()));

    SearchAddressIndexFactory builders;
    AddressIndexer indexer(os::Path(os::String(u"\\atlas")), 0, builders);
    std::unique_ptr<FakeMap> tree = makeMap(oneCountry(u"Land", u"North", {10, 10, 20, 20}, 0x100));
    FakeMapContent own;
    own.ownAddressSection = written.sectionPosition;
    FakeMap ownMap(MapLocation(os::String(u"\\maps\\own.qm2"), 0, nullptr));
    ownMap.useContent(own);
    own.ownAddressSection = other.sectionPosition;
    FakeMap foreignMap(MapLocation(os::String(u"\\maps\\foreign.qm2"), 0, nullptr));
    foreignMap.useContent(own);
    EXPECT_TRUE(indexer.addMap(0, *tree));
    EXPECT_TRUE(indexer.addMap(1, ownMap));
    EXPECT_TRUE(indexer.addMap(2, foreignMap));
    own.ownAddressSection = isleFile.sectionPosition;
    FakeMap isleMap(MapLocation(os::String(u"\\maps\\isle.qm2"), 0, nullptr));
    isleMap.useContent(own);
    EXPECT_TRUE(indexer.addMap(3, isleMap));
    // There is one slot more than there are maps: the map with index 1 has its file in slot 2, so
    // slot 0 belongs to no map.
    ASSERT_EQ(indexer.componentFiles().size(), 5u);
    EXPECT_EQ(indexer.componentFiles()[2].sectionPosition, written.sectionPosition);
    indexer.mapsDone();

    os::ByteBufferOutputStream out(4096);
    out.write("abcd", 4);
    const uint32_t h = indexer.writeSection(4, out, nullptr);
    EXPECT_EQ(filesIn(folderOf(root)), 0u);
    ASSERT_NE(h, 0u);
    MemorySource file(bytesOf(out));
    std::vector<uint16_t> landFiles;
    for (const SearchNameRecord& country : indexAt(file, wordAt(file.bytes(), h + 4))) {
        if (country.name == u"land")
            landFiles.push_back(country.mapIndex);
    }
    // The shared country has one record for each map that contains it. Map 1 appears once although
    // its file holds the name twice, in two letter cases.
    EXPECT_EQ(landFiles, (std::vector<uint16_t>{0, 1}));
    std::map<std::u16string, std::vector<uint32_t>> lists;
    const auto places = readSection(file, h, lists);
    // The foreign-tagged file adds nothing; the tree's and the own map's "land" share a table.
    using Names = std::vector<std::u16string>;
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places.at(u"isle"), (Names{u"port"}));
    // The order of equal names from different maps is not part of the check, so the list is sorted
    // first. The town appears twice, once from the tree and once from the map's own section.
    Names landPlaces = places.at(u"land");
    std::sort(landPlaces.begin(), landPlaces.end());
    EXPECT_EQ(landPlaces, (Names{u"hamlet", u"town", u"town"}));
    // The own map's settlements refer to their street data in that map (map 1, item 0).
    EXPECT_EQ(lists[u"port"], (std::vector<uint32_t>{3, 0x990}));
    std::vector<uint32_t> town = lists[u"town"];
    EXPECT_EQ(town, (std::vector<uint32_t>{0 | 1u << 16, 0x100, 1, 0x770}));
}

// Streets of kinds 0 and 1 below one settlement are merged into one index that both bits
// of the settlement's table name.
TEST(AddressIndexerTest, KindsZeroAndOneShareTheirPosition)
{
    TempDeviceRoot root;
    std::filesystem::create_directories(folderOf(root));
    mapwriter::FileAddressItem land = fileItem(u"Land", 0x44F, 0);
    mapwriter::FileAddressItem north = fileItem(u"North", 0, 20);
    mapwriter::FileAddressItem mid = fileItem(u"Mid", 1, 19);
    mapwriter::FileAddressItem town = settlement(u"Town", 0x770);
    // The lane has kind 1 and the street made by settlement has kind 0, so the town has one street
    // of each kind.
    mapwriter::FileAddressItem lane = fileItem(u"Lane", 3, 1);
    lane.streetLevel = true;
    lane.streets.push_back({1, 6, 0x880});
    town.children.push_back(lane);
    mid.children.push_back(town);
    north.children.push_back(mid);
    land.children.push_back(north);
    mapwriter::FileAddressScene scene;
    scene.countries = {land};
    const mapwriter::FileAddressFile written = mapwriter::writeFileAddressSection(scene);
    root.writeFile(root.native("maps/own.qm2"), std::string(written.bytes.begin(), written.bytes.end()));

    SearchAddressIndexFactory builders;
    AddressBuildContext context;
    context.folder = os::Path(os::String(u"\\atlas"));
    context.builders = &builders;
    context.fileCount = 1;
    // Slot 0 stays blank, as in the indexer's own list: one file means two slots.
    std::vector<ComponentIndexFile> files(2);
    files[1].path = os::String(u"\\maps\\own.qm2");
    files[1].sectionPosition = written.sectionPosition;
    std::vector<AddressSchemeEntry> pairs;
    os::ByteBufferOutputStream out(4096);
    out.write("abcd", 4);
    uint32_t h = 0;
    {
        FileMergeStage stage(context, 0);
        h = stage.mergeFiles(files, pairs, out, nullptr);
    }
    EXPECT_EQ(filesIn(folderOf(root)), 0u);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].scheme, 0x44Fu);
    MemorySource file(bytesOf(out));
    const std::vector<uint8_t>& bytes = file.bytes();
    // Down the single entries of each level to the settlement's table.
    uint32_t at = wordAt(bytes, h + 4);
    // Each level has a single record whose table names a single kind: bit 20 for the region, then
    // 19 for the district, then 3 for the settlement. The word after the mask is the next index,
    // and after three rounds it is the settlements' own.
    for (uint32_t level = 0; level < 3; ++level) {
        const std::vector<SearchNameRecord> records = indexAt(file, at);
        ASSERT_EQ(records.size(), 1u) << level;
        const uint32_t table = records[0].position;
        ASSERT_EQ(wordAt(bytes, table), level == 0 ? 1u << 20 : level == 1 ? 1u << 19 : 1u << 3) << level;
        at = wordAt(bytes, table + 4);
    }
    const std::vector<SearchNameRecord> towns = indexAt(file, at);
    ASSERT_EQ(towns.size(), 1u);
    const uint32_t table = towns[0].position;
    // Mask 3 sets bits 0 and 1, and both position words hold the same value. The shared index is
    // stored once but still takes two words, so the trailer is at 4 + 2 * 4 = 12.
    EXPECT_EQ(wordAt(bytes, table), 3u);
    EXPECT_EQ(wordAt(bytes, table + 4), wordAt(bytes, table + 8));
    const std::vector<SearchNameRecord> streets = indexAt(file, wordAt(bytes, table + 4));
    ASSERT_EQ(streets.size(), 2u);
    EXPECT_EQ(streets[0].name, u"lane");
    EXPECT_EQ(streets[1].name, u"main");
    // The trailer: the town's own street data in the map.
    const uint32_t streetData = wordAt(bytes, h + 8);
    const uint32_t start = wordAt(bytes, streetData + wordAt(bytes, table + 12));
    EXPECT_EQ(wordAt(bytes, streetData + start), 1u);
    EXPECT_EQ(wordAt(bytes, streetData + start + 8), 0x770u);
}

namespace addresstest {

// Records the name and size of each merged group. Asking for names is required, because onGroup
// reads through the name pointer without checking it.
class NameCollector : public IndexMergeListener {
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

}

// Records past the merge limit are set aside, and an input takes them for the next merge.
TEST(AddressIndexerTest, MergeGroupsAndSetAsideRecords)
{
    IndexBuilder builder(1);
    builder.addRecords({{1, {}, {}, 0, 0, 0, u"bbb"}, {2, {}, {}, 0, 0, 1, u"aaa"}, {3, {}, {}, 0, 0, 0, u"ccc"},
        {4, {}, {}, 0, 0, 2, u"aaa"}});
    // The call returns the limit that was in force. It is restored right after the merge, before
    // any assertion that could leave the test early and let the small limit affect later tests.
    const uint32_t before = IndexMerger::setMergeLimit(3);
    os::ByteBufferOutputStream out(256);
    out.write("abcd", 4);
    NameCollector groups;
    // The section's header follows its parts, which follow the four bytes before it.
    EXPECT_GT(IndexMerger::merge(builder, 6, out, &groups), 4u);
    IndexMerger::setMergeLimit(before);
    EXPECT_EQ(groups.names, (std::vector<std::u16string>{u"aaa", u"bbb"}));
    EXPECT_EQ(groups.sizes, (std::vector<size_t>{2, 1}));
    ASSERT_EQ(builder.setAsideRecords().size(), 1u);
    IndexBuilderInput input(1);
    // This moves the records: the first builder has none left, so the same record cannot enter two
    // merges.
    input.addSetAside(builder);
    EXPECT_TRUE(builder.setAsideRecords().empty());
    IndexBuilder next(input, 1);
    ASSERT_EQ(next.records().size(), 1u);
    EXPECT_EQ(next.records()[0].name, u"ccc");
}

TEST(AddressIndexerTest, ManySiblingsMergeByNameIgnoringCaseInFirstSeenOrder)
{
    // A district's long place list: distinct names each seen twice in two letter cases,
    // Cyrillic among them, and one name repeated thousands of times.
    TempDeviceRoot root;
    SearchAddressIndexFactory builders;
    AddressIndexer indexer(os::Path(os::String(u"\\atlas")), 0, builders);
    FakeMapContent c = oneCountry(u"Land", u"North", {10, 10, 20, 20}, 0);
    // The two standard settlements are removed, so the district holds just the places added below
    // and their count can be checked exactly.
    c.addressItems[3].clear();
    constexpr uint32_t distinct = 6000;
    constexpr uint32_t repeats = 4000;
    std::vector<std::u16string> names;
    for (uint32_t i = 0; i < distinct; ++i) {
        std::u16string name = (i % 3 == 0 ? u"Посёлок " : u"Town ") + utf16Number(i);
        names.push_back(name);
    }
    // Ids start at 10 to stay clear of the country, region and district, which use 1 to 3.
    // Positions run on through all three loops, so the street data value of each item tells when
    // it was added.
    uint32_t id = 10;
    uint32_t position = 0x1000;
    for (uint32_t i = 0; i < distinct; ++i)
        c.addressItems[3].push_back(entry(id++, 3, names[i].c_str(), position++, {30, 30, 40, 40}, 3));
    // The lower-case spelling comes first, at i = 0, and that is the one the merged entry must
    // keep.
    for (uint32_t i = 0; i < repeats; ++i)
        c.addressItems[3].push_back(entry(id++, 3, i % 2 ? u"SAME" : u"same", position++, {30, 30, 40, 40}, 3));
    // Runs from 5999 down to 0, testing before the decrement so the unsigned counter ends cleanly.
    // The reversed order shows that a later spelling does not move an entry from its first place.
    for (uint32_t i = distinct; i-- > 0;) {
        std::u16string upper;
        // Latin letters are raised by subtracting 32, and of the Cyrillic ones just two are
        // changed. The Cyrillic word comes out in mixed case, which must still match its first
        // spelling.
        for (char16_t ch : names[i])
            upper.push_back(ch >= u'a' && ch <= u'z' ? char16_t(ch - 32) : ch == u'о' ? u'О' : ch == u'с' ? u'С' : ch);
        c.addressItems[3].push_back(entry(id++, 3, upper.c_str(), position++, {30, 30, 40, 40}, 3));
    }
    std::unique_ptr<FakeMap> map = makeMap(c);
    ASSERT_TRUE(indexer.addMap(0, *map));
    indexer.mapsDone();

    const AddressNode* district = indexer.children()[0].child->children()[0].child->children()[0].child.get();
    ASSERT_TRUE(district);
    const std::vector<AddressNodeEntry>& places = district->children();
    // The 16000 items come down to 6000 distinct names and the repeated one, which was first seen
    // after them and so takes the last place.
    ASSERT_EQ(places.size(), distinct + 1);
    for (uint32_t i = 0; i < distinct; ++i) {
        ASSERT_EQ(places[i].name, os::String(names[i].c_str())) << i;
        const auto* leaf = dynamic_cast<const AddressLeaf*>(places[i].child.get());
        ASSERT_TRUE(leaf) << i;
        // The first spelling's street data, then the second's.
        ASSERT_EQ(leaf->references().entries().size(), 2u) << i;
        EXPECT_EQ(leaf->references().entries()[0].value, 0x1000u + i);
        // The second spelling of name i follows 6000 + 4000 earlier items and is reached after
        // 5999 - i steps of the reversed loop. For i = 0 the value is 0x1000 + 15999.
        EXPECT_EQ(leaf->references().entries()[1].value, 0x1000u + distinct + repeats + (distinct - 1 - i));
    }
    EXPECT_EQ(places[distinct].name, os::String(u"same"));
    const auto* same = dynamic_cast<const AddressLeaf*>(places[distinct].child.get());
    ASSERT_TRUE(same);
    // Joining the names drops no street data: all 4000 references stay, since each item has its
    // own position.
    EXPECT_EQ(same->references().entries().size(), size_t(repeats));
}
