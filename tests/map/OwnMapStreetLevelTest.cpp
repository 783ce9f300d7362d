// The street level of a version-19 own map written from OSM: the street and settlement
// tables in front of the "QTAI" block, checked byte by byte, and the reader's answers
// from them.

#include "ObjectMapFixture.h"

#include "OsmScene.h"
#include "map/AddressSource.h"
#include "map/common/CharPattern.h"
#include "map/own/Qm2MapV18.h"
#include "map/search/AddressItem.h"
#include "map/search/MultilingualName.h"
#include "map/search/NameSearchContext.h"
#include "map/search/SearchResultList.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace maptest {
namespace {

// A town with two streets that cross at (11.51, 48.11) and a shop numbered on one of them.
const char* crossingOsm = R"(<?xml version="1.0" encoding="UTF-8"?>
<osm version="0.6">
  <node id="1" lat="48.1000" lon="11.5100"/>
  <node id="2" lat="48.1200" lon="11.5100"/>
  <node id="3" lat="48.1100" lon="11.5000"/>
  <node id="4" lat="48.1100" lon="11.5300"/>
  <node id="5" lat="48.1100" lon="11.5200"><tag k="place" v="town"/><tag k="name" v="Ash"/>
    <tag k="is_in:country" v="Land"/></node>
  <node id="6" lat="48.1050" lon="11.5101"><tag k="shop" v="bakery"/><tag k="name" v="Crumb"/>
    <tag k="addr:street" v="North Way"/><tag k="addr:housenumber" v="7a"/></node>
  <way id="10"><nd ref="1"/><nd ref="2"/><tag k="highway" v="residential"/><tag k="name" v="North Way"/></way>
  <way id="11"><nd ref="3"/><nd ref="4"/><tag k="highway" v="residential"/><tag k="name" v="East Way"/></way>
</osm>
)";

int32_t units(double degrees)
{
    return int32_t(std::llround(degrees * 1073741824.0 / 180.0));
}

uint32_t wordAt(const std::vector<uint8_t>& bytes, uint32_t at)
{
    return uint32_t(bytes.at(at)) | uint32_t(bytes.at(at + 1)) << 8 | uint32_t(bytes.at(at + 2)) << 16 |
        uint32_t(bytes.at(at + 3)) << 24;
}

std::vector<std::string> names(SearchResultIterator* found)
{
    std::vector<std::string> out;
    std::unique_ptr<SearchResultIterator> owned(found);
    for (AddressItem* item = owned ? owned->current() : nullptr; item; item = owned->next())
        out.push_back(::utf8(item->details().defaultName));
    return out;
}

}

TEST(OwnMapStreetLevelTest, TheStreetTablesHoldEachStreetsRecordAndRectangleAndTheReaderFollowsThem)
{
    mapwriter::ObjectLayout layout;
    const std::vector<uint8_t> bytes = mapwriter::buildOwnMap(mapwriter::osmScene(crossingOsm, 19), &layout);
    const mapwriter::HouseIndexLayout& houses = layout.houses;
    ASSERT_EQ(houses.streets.size(), 2u);
    // The settlement table: one settlement, its streets 0 and 1.
    EXPECT_EQ(wordAt(bytes, houses.settlementTable), 1u);
    EXPECT_EQ(wordAt(bytes, houses.settlementTable + 4), 0u);
    EXPECT_EQ(wordAt(bytes, houses.settlementTable + 8), 2u);
    // The street table: the addr:street comes first, then the roads by first appearance;
    // each entry is the record's offset and the road's box in map units.
    EXPECT_EQ(houses.streetTable, houses.settlementTable + 12);
    EXPECT_EQ(wordAt(bytes, houses.streetTable), 2u);
    const int32_t boxes[2][4] = {{units(11.51), units(48.10), units(11.51), units(48.12)},
        {units(11.50), units(48.11), units(11.53), units(48.11)}};
    for (uint32_t s = 0; s < 2; ++s) {
        const uint32_t at = houses.streetTable + 4 + 20 * s;
        EXPECT_EQ(wordAt(bytes, at), houses.streets[s]);
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_EQ(int32_t(wordAt(bytes, at + 4 + 4 * k)), boxes[s][k]) << s << " " << k;
    }
    // The block follows the tables and names them by its first two back offsets (24 bits
    // each, after the tag and the version, count and position widths).
    EXPECT_EQ(houses.block, houses.streetTable + 4 + 40);
    EXPECT_EQ(wordAt(bytes, houses.block), 0x49415451u);
    const uint64_t fields = uint64_t(wordAt(bytes, houses.block + 4)) | uint64_t(wordAt(bytes, houses.block + 8)) << 32;
    EXPECT_EQ(fields & 31, 4u);
    EXPECT_EQ((fields >> 5) & 31, 8u);
    EXPECT_EQ((fields >> 10) & 31, 24u);
    EXPECT_EQ((fields >> 15) & 0xFFFFFF, houses.block - houses.streetTable);
    EXPECT_EQ((fields >> 39) & 0xFFFFFF, houses.block - houses.settlementTable);
    // North Way's record starts with one house object; East Way's with none.
    EXPECT_EQ(bytes.at(houses.streets[0]), 1u);
    EXPECT_EQ(bytes.at(houses.streets[1]), 0u);

    auto map = openBytes(bytes, drawingSections);
    ASSERT_TRUE(map);
    auto* v18 = dynamic_cast<Qm2MapV18*>(map.get());
    ASSERT_TRUE(v18);
    Qm2MapV18::StreetEntry entry;
    ASSERT_TRUE(v18->streetEntry(1, entry));
    EXPECT_EQ(entry.recordOffset, houses.streets[1]);
    EXPECT_EQ(entry.rect, (gfx::Rect{boxes[1][0], boxes[1][1], boxes[1][2], boxes[1][3]}));
    EXPECT_FALSE(v18->streetEntry(2, entry));
    EXPECT_EQ(v18->settlementPosition(0), houses.settlementTable + 4);
    EXPECT_EQ(v18->settlementPosition(1), 0u);

    // The atlas indexer's view: the country, then the town with its data position.
    std::unique_ptr<AddressSource> countries(map->addressSource(0));
    ASSERT_TRUE(countries);
    AddressObjectRecord record;
    ASSERT_TRUE(countries->item(0, record, 0x2F));
    EXPECT_EQ(::utf8(record.name), "Land");
    EXPECT_EQ(record.flags, AddressObjectRecord::flagIndexable);
    std::unique_ptr<AddressSource> towns(map->addressSource(3));
    ASSERT_TRUE(towns);
    ASSERT_EQ(towns->count(7), 1u);
    ASSERT_TRUE(towns->item(0, record, 0x2F));
    EXPECT_EQ(::utf8(record.name), "Ash");
    EXPECT_EQ(towns->itemPosition(record), houses.settlementTable + 4);
    // The town's area is its streets' box.
    EXPECT_EQ(record.area, (gfx::Rect{units(11.50), units(48.10), units(11.53), units(48.12)}));
    EXPECT_EQ(map->addressSource(4), nullptr);

    AddressItemCache::instance().addUser();
    {
        AddressItem* town = AddressItem::createRoot(3, 0, 0, towns->itemPosition(record), &record.point,
            &record.area, 1033, 0x444, 0, 0);
        ASSERT_TRUE(town);
        SearchResultInfo info;
        std::unique_ptr<NameSearchContext> streets(map->searchAddress(1, CharPattern(os::String(u"w")), info, town, 5, 5));
        ASSERT_TRUE(streets);
        std::vector<std::string> listed;
        AddressItem* north = nullptr;
        for (uint32_t i = 0; i < streets->levelCount(); ++i)
            for (AddressItem* item : streets->resultsAt(i).items()) {
                listed.push_back(::utf8(item->bestName()));
                if (item->bestName() == os::String(u"North Way"))
                    north = item;
            }
        // "w" starts the second words: both streets, in name order.
        EXPECT_EQ(listed, (std::vector<std::string>{"East Way", "North Way"}));
        ASSERT_TRUE(north);
        EXPECT_EQ(north->houseIndexOffset, houses.streets[0]);
        // The shop is the street's building, listed by its number; the other road its
        // crossing, at the point where the two meet.
        EXPECT_EQ(names(map->searchChildren(*north, CharPattern(), info, 0, false)), std::vector<std::string>{"7a"});
        std::unique_ptr<SearchResultIterator> crossings(map->searchChildren(*north, CharPattern(), info, 1, false));
        ASSERT_TRUE(crossings && crossings->current());
        EXPECT_EQ(::utf8(crossings->current()->details().defaultName), "East Way");
        EXPECT_EQ(crossings->current()->details().point, (gfx::Point{units(11.51), units(48.11)}));
        EXPECT_FALSE(crossings->next());
    }
    AddressItemCache::instance().releaseUser();
}

}
