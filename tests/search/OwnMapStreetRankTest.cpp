#include "map/AddressMapFixture.h"

#include "StreetData.h"
#include "map/own/AddressLevelTable.h"
#include "map/own/StreetRecords.h"
#include "map/own/Qm2Map.h"
#include "map/search/SearchResultList.h"
#include "os/core/Vector.h"
#include "os/io/ByteBufferOutputStream.h"
#include "search/IndexBuilder.h"
#include "search/SearchIndexReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace streetrank {

using namespace maptest;

// A street record of the fixture: the name its index record carries, the address value of
// its attribute block and the object level it lies on.
struct RankedStreet {
    std::u16string name;
    uint32_t value = 0;
    bool coarse = false;
    bool withAttributes = true;
};

constexpr uint32_t finestFlags = OwnMapHeader::flagRecordOption17 | OwnMapHeader::flagRecordOption20;

// The version-16 address fixture with a few more entries on its house level.
mapwriter::OwnMapScene rankScene()
{
    mapwriter::OwnMapScene scene = addressScene(16, false);
    for (uint32_t i = 0; i < 6; ++i)
        scene.addressLevels.levels[4].push_back({i % 2, nameOldTown, 2});
    return scene;
}

// The level-3 entry count of the fixture, read from a map without any street objects: its
// address block alone decides it.
uint32_t levelThreeCount()
{
    std::unique_ptr<Map> plain = openBytes(mapwriter::buildOwnMap(rankScene()), addressSections);
    Qm2Map* map = own(plain);
    return map->addressWord(56) != 0 ? map->addressWord(60) : map->addressWord(20);
}

// What the ranking must give when every value has one record: entry v - 1 takes the
// length of the name of the record with value v when a prefix of 2 to 18 characters spells
// that whole name.
std::vector<uint32_t> expectedRanks(const std::vector<RankedStreet>& streets, uint32_t count)
{
    std::vector<uint32_t> ranks(count, 0);
    for (const RankedStreet& s : streets) {
        const size_t n = s.name.size();
        if (s.withAttributes && s.value != 0 && s.value <= count && n >= 2 && n <= 18)
            ranks[s.value - 1] = uint32_t(n);
    }
    return ranks;
}

class OwnMapStreetRankTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous = SearchIndex::setOpener(nullptr);
        SearchIndexReader::install();
    }
    void TearDown() override
    {
        SearchIndex::setOpener(m_previous);
        AddressItemCache::instance().clear();
    }

    // A version-16 address map with a line record per street and a name index over them;
    // damage may change the index records before they are written.
    std::vector<uint8_t> build(const std::vector<RankedStreet>& streets, uint32_t flags = 0,
        void (*damage)(std::vector<SearchNameRecord>&) = nullptr)
    {
        mapwriter::OwnMapScene scene = rankScene();
        scene.header.flags |= flags;
        std::vector<std::pair<uint32_t, uint32_t>> placed;
        for (size_t i = 0; i < streets.size(); ++i) {
            const int32_t x = 3000 + int32_t(i) * 100;
            mapwriter::SceneObject o = sceneObject(1, 1, {{x, 40}, {x + 60, 40}}, -1);
            o.hasAttributes = streets[i].withAttributes;
            o.attributes[0] = streets[i].value;
            const uint32_t level = streets[i].coarse ? 0 : 1;
            placed.push_back({level, uint32_t(scene.objectLevels[level].objects.size())});
            scene.objectLevels[level].objects.push_back(o);
        }
        mapwriter::ObjectLayout layout;
        std::vector<uint8_t> bytes = mapwriter::buildOwnMap(scene, &layout);
        std::unique_ptr<Map> plain = openBytes(bytes, addressSections);
        EXPECT_TRUE(plain);
        mapwriter::StreetDataScene data;
        data.version = 16;
        mapwriter::StreetScene street;
        street.nameRef = nameHighStreet;
        street.houses = {{1, 0}, {1, 1}};
        data.streets = {street};
        mapwriter::addStreetData(bytes, data, own(plain)->nameRefWidth(), layout.positions);

        std::vector<SearchNameRecord> records;
        for (size_t i = 0; i < streets.size(); ++i) {
            SearchNameRecord r;
            r.position = layout.positions[placed[i].first][placed[i].second];
            r.kind = 1;
            r.type = 1;
            r.name = streets[i].name;
            records.push_back(r);
        }
        if (damage)
            damage(records);
        os::ByteBufferOutputStream out(256);
        const uint32_t header = nameindex::write(out, records);
        os::Vector<uint8_t> index;
        out.takeBytes(index);
        m_index = mapwriter::addSearchIndex(bytes, std::vector<uint8_t>(index.begin(), index.end()), header);
        return bytes;
    }

    // The ranks of the level-3 entries after the address lists are built.
    static std::vector<uint32_t> ranksOf(const std::vector<uint8_t>& bytes)
    {
        std::unique_ptr<Map> map = openBytes(bytes, addressSections);
        if (!map)
            return {};
        own(map)->prepareLevelRecord(0);
        std::vector<uint32_t> ranks;
        for (const AddressGeometry& g : own(map)->levelGeometry(3))
            ranks.push_back(g.rank);
        return ranks;
    }

    SearchIndex::Opener m_previous = nullptr;
    uint32_t m_index = 0;
};

TEST_F(OwnMapStreetRankTest, EntriesTakeTheLengthOfTheNameThatReachesTheirRecord)
{
    const uint32_t count = levelThreeCount();
    ASSERT_GE(count, 6u);
    const std::vector<RankedStreet> streets = {
        {u"high street", 1, false},
        // On the coarse level no extra bit precedes the value, whatever the header says.
        {u"mill lane", 2, true},
        {u"ab", 3, false},
        {u"x", 4, false},
        {u"eighteen chars rd.", 5, false},
        {u"nineteen chars road", 6, true},
    };
    for (uint32_t flags : {0u, finestFlags}) {
        const std::vector<uint32_t> ranks = ranksOf(build(streets, flags));
        EXPECT_EQ(ranks, expectedRanks(streets, count)) << std::hex << flags;
    }
}

TEST_F(OwnMapStreetRankTest, ValuesOfNoEntryRankNothing)
{
    const uint32_t count = levelThreeCount();
    const std::vector<RankedStreet> streets = {
        {u"main road", 1, false},
        {u"no entry", 0, false},
        {u"one past", count + 1, false},
        {u"far past", count + 1000, true},
        {u"unnumbered", 2, false, false},
    };
    for (uint32_t flags : {0u, finestFlags}) {
        std::vector<uint32_t> want(count, 0);
        want[0] = 9;
        EXPECT_EQ(ranksOf(build(streets, flags)), want) << std::hex << flags;
    }
}

TEST_F(OwnMapStreetRankTest, WithoutTheAddressBlockNothingIsRanked)
{
    std::vector<uint8_t> bytes = build({{u"high street", 1, false}});
    std::fill_n(bytes.begin() + 240, 4, 0);
    std::unique_ptr<Map> map = openBytes(bytes, addressSections);
    ASSERT_TRUE(map);
    Qm2Map& m = *own(map);
    m.prepareLevelRecord(0);
    EXPECT_TRUE(m.levelGeometry(3).empty());
    // Called on a list of its own, the ranking leaves it as it is.
    m.levelGeometry(3).push_back(emptyAddressGeometry(1));
    SearchResultList none;
    m.versionHook(none, 0);
    EXPECT_EQ(m.levelGeometry(3)[0].rank, 0u);
}

TEST_F(OwnMapStreetRankTest, DamagedIndexDataRanksNothing)
{
    const uint32_t count = levelThreeCount();
    const std::vector<RankedStreet> streets = {{u"high street", 1, false}, {u"mill lane", 2, true}};
    const std::vector<uint32_t> none(count, 0);
    using Damage = void (*)(std::vector<SearchNameRecord>&);
    struct Case {
        const char* what;
        Damage damage;
    } records[] = {
        {"positions of 0", [](std::vector<SearchNameRecord>& r) {
             for (SearchNameRecord& x : r)
                 x.position = 0;
         }},
        {"positions in the file header", [](std::vector<SearchNameRecord>& r) {
             for (SearchNameRecord& x : r)
                 x.position = 20;
         }},
        {"positions past the file", [](std::vector<SearchNameRecord>& r) {
             for (SearchNameRecord& x : r)
                 x.position = 0x7FFFFFF0;
         }},
    };
    for (const Case& c : records)
        EXPECT_EQ(ranksOf(build(streets, 0, c.damage)), none) << c.what;

    // The index itself: a kind past the newest, a wrong magic, or not where the block says.
    const std::vector<uint8_t> whole = build(streets);
    ASSERT_EQ(ranksOf(whole), expectedRanks(streets, count));
    const uint32_t extra = uint32_t(whole[252]) | uint32_t(whole[253]) << 8 | uint32_t(whole[254]) << 16 |
        uint32_t(whole[255]) << 24;
    struct Patch {
        const char* what;
        uint32_t at;
        uint8_t value;
    } patches[] = {
        {"kind 9", m_index + 4, 9},
        {"magic", m_index, 0},
        {"index offset", extra + 3, 0x7F},
    };
    for (const Patch& p : patches) {
        std::vector<uint8_t> bytes = whole;
        bytes[p.at] = p.value;
        EXPECT_EQ(ranksOf(bytes), none) << p.what;
    }
}

}
