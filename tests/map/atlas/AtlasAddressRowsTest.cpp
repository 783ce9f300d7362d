/*
 * Checks two steps of the address search: decoding a level mask with its position table from raw
 * bytes, and merging named index records into a sorted run of places. The second part feeds
 * in-memory records to a result set with loadIndex, closes it with finish, which also fills the
 * result info, and then drains it with next until that returns null. The fixture registers a user
 * of the process-wide item cache around each of the result set tests.
 */
#include "../StubSearchIndex.h"
#include "map/atlas/Atlas.h"
#include "map/atlas/AtlasAddressSearch.h"
#include "map/common/CharPattern.h"
#include "map/search/AddressItem.h"
#include "map/search/MultilingualName.h"
#include "map/search/SearchIndex.h"
#include "os/core/Vector.h"
#include "os/io/MemoryInputStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace addressrows {

// Lowest byte first, so 0x1900 becomes the bytes 00 19 00 00.
std::vector<uint8_t> wordsOf(std::initializer_list<uint32_t> values)
{
    std::vector<uint8_t> out;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

// A level index held in memory.
class NamedRecords : public maptest::StubSearchIndex {
public:
    // Appends to both inherited lists so that they grow in step. The item number doubles as the x
    // coordinate, so equal item numbers in two maps give the same point, which lets a test
    // describe one place twice.
    void add(uint16_t map, uint32_t item, const char16_t* name, uint32_t position)
    {
        SearchIndexNamedEntry e;
        e.mapNumber = map;
        e.itemNumber = item;
        e.name = os::String(name);
        e.position = position;
        e.point = {int32_t(item), 0};
        namedEntries.push_back(e);
        entries.emplace_back();
    }
};

std::u16string textOf(const os::String& s) { return std::u16string(s.c_str(), s.length()); }

class AddressResultSetTest : public ::testing::Test {
protected:
    void SetUp() override { AddressItemCache::instance().addUser(); }
    // Runs after the test body has returned, when the result set local to it is already destroyed,
    // so the cache has a user for the whole life of the items.
    void TearDown() override { AddressItemCache::instance().releaseUser(); }
};

}

using namespace addressrows;

TEST(LevelMaskTest, Rows)
{
    // The rows that fail expect mask 0 and zero positions. In the row with bit 21 the words 0x10,
    // 0x20 and 0x99 belong to bits 0, 2 and 21; the last one is dropped together with its bit,
    // which leaves mask 5.
    const struct {
        const char* what;
        std::vector<uint8_t> block;
        uint32_t at;
        bool read;
        uint32_t mask;
        std::vector<std::pair<uint32_t, uint32_t>> positions;
    } rows[] = {
        {"mask 0", wordsOf({0}), 0, true, 0, {}},
        {"bits 19 and 20 in bit order", wordsOf({3u << 19, 0x1900, 0x2000}), 0, true, 3u << 19,
            {{19, 0x1900}, {20, 0x2000}}},
        {"a bit above 20 is read past", wordsOf({1u | 1u << 21 | 1u << 2, 0x10, 0x20, 0x99}), 0, true, 5,
            {{0, 0x10}, {2, 0x20}}},
        {"at an offset", wordsOf({7, 1, 0x40}), 4, true, 1, {{0, 0x40}}},
        {"a present level stored as 0 stays listed", wordsOf({2, 0}), 0, true, 2, {{1, 0}}},
        {"all 32 bits over a short table", wordsOf({0xFFFFFFFF, 1, 2, 3, 4}), 0, false, 0, {}},
        {"positions cut in the middle", {0x01, 0, 0, 0, 0x10, 0}, 0, false, 0, {}},
        {"block past the end", wordsOf({1, 2}), 12, false, 0, {}},
    };
    for (const auto& row : rows) {
        os::MemoryInputStream stream(row.block.data(), uint32_t(row.block.size()));
        // The odd start value and the unset array reveal a reader that leaves the mask or a
        // position unwritten, also when it returns false.
        uint32_t mask = 0xDEAD;
        uint32_t positions[Atlas::levelIndexCount];
        EXPECT_EQ(Atlas::readPlainLevelMask(stream, row.at, mask, positions), row.read) << row.what;
        EXPECT_EQ(mask, row.mask) << row.what;
        uint32_t expected[Atlas::levelIndexCount] = {};
        for (const auto& [k, p] : row.positions)
            expected[k] = p;
        for (uint32_t k = 0; k < Atlas::levelIndexCount; ++k)
            EXPECT_EQ(positions[k], expected[k]) << row.what << " level " << k;
    }
}

TEST_F(AddressResultSetTest, OnePlaceInTwoMapsIsOneItemWithBothInItsSideChain)
{
    NamedRecords index;
    index.add(0, 1, u"oakham", 0x100);
    index.add(1, 1, u"Oakham", 0x200);
    index.add(1, 2, u"ashby", 0x240);
    // The key has the map number in its upper 16 bits and the item number in the lower ones: map
    // 1, item 2 is "ashby", which gets 0x44E. "oakham" has no pair here and is expected to carry
    // 1103.
    const std::vector<AddressSchemePair> schemes = {{1u << 16 | 2, 0x44E}};
    AddressResultSet set(schemes);
    set.loadIndex(index, nullptr);
    // Loading the same index again (a second kind sharing its position) adds no place.
    set.loadIndex(index, nullptr);
    SearchResultInfo info;
    set.finish(CharPattern(), &info);
    std::vector<std::u16string> names;
    std::vector<AddressItem*> items;
    while (AddressItem* item = set.next()) {
        // Either record of the place may represent it.
        os::String lower = item->bestName();
        lower.toLower();
        names.push_back(addressrows::textOf(lower));
        items.push_back(item);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"ashby", u"oakham"}));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(set.next(), nullptr);
    AddressItem* oakham = items[1];
    ASSERT_TRUE(oakham->sideChain);
    EXPECT_NE(oakham->sideChain, oakham);
    // The two records form a ring that leads back to its start after two steps. A further link
    // left by the repeated load would break this.
    EXPECT_EQ(oakham->sideChain->sideChain, oakham);
    EXPECT_NE(oakham->mapIndex, oakham->sideChain->mapIndex);
    EXPECT_EQ(items[0]->code, 0x44Eu);
    EXPECT_EQ(oakham->code, 1103u);
    // Without a pattern every word's first letter may follow.
    EXPECT_NE(std::find(info.nextCharacters.begin(), info.nextCharacters.end(), u'a'), info.nextCharacters.end());
}

TEST_F(AddressResultSetTest, WordStartMatchesFillTheInfoAndSortAfterMatchesAtTheStart)
{
    NamedRecords index;
    index.add(0, 1, u"old mill", 0x10);
    index.add(0, 2, u"millbrook", 0x20);
    index.add(0, 3, u"hammill", 0x30);
    index.add(0, 4, u"ashby", 0x40);
    const std::vector<AddressSchemePair> none;
    AddressResultSet set(none);
    set.loadIndex(index, nullptr);
    SearchResultInfo info;
    set.finish(CharPattern(os::String(u"mi")), &info);
    std::vector<std::u16string> names;
    while (AddressItem* item = set.next())
        names.push_back(addressrows::textOf(item->bestName()));
    // "hammill" has "mi" inside a word only, "ashby" not at all.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"millbrook", u"old mill"}));
    std::vector<std::u16string> fragments;
    for (const os::String& f : info.fragments)
        fragments.push_back(addressrows::textOf(f));
    // The order of the fragments and of the next characters is not part of the check, so both are
    // sorted first. Duplicates stay: each of the two matching names adds its own "mi" and its own
    // "l".
    std::sort(fragments.begin(), fragments.end());
    EXPECT_EQ(fragments, (std::vector<std::u16string>{u"mi", u"mi"}));
    std::vector<char16_t> next(info.nextCharacters.begin(), info.nextCharacters.end());
    std::sort(next.begin(), next.end());
    EXPECT_EQ(next, (std::vector<char16_t>{u'l', u'l'}));
}
