/*
 * Checks that address items written as byte records by savedaddress::save come back through
 * savedaddress::load, and which malformed records load refuses. The first test saves real items
 * and reads them back, while the other two build their input with Packed, a second writer of the
 * same layout, so a mistake shared by save and load would still show. Loading goes through the
 * AddressItemCache and returns an item that still lives there, so the tests empty the cache before
 * a load that must rebuild items from bytes.
 */
#include "map/search/AddressItem.h"
#include "map/search/SavedAddressItemRecord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Holds one cache user for the length of a test. The tests work with plain item pointers and free
// none of them, leaving the items' lifetime to the cache.
class SavedAddressItemTest : public testing::Test {
protected:
    SavedAddressItemTest() { AddressItemCache::instance().addUser(); }
    ~SavedAddressItemTest() override { AddressItemCache::instance().releaseUser(); }

    // Forgets every item, as when the address page opens again in a new session.
    static void forgetItems()
    {
        // The cache has to lose its last user to drop its items, so this relies on the fixture
        // being the only one. Item pointers taken earlier must not be used after the call.
        AddressItemCache::instance().releaseUser();
        AddressItemCache::instance().addUser();
        ASSERT_EQ(AddressItemCache::instance().size(), 0u);
    }
};

// An independent packer of the record's own part, field by field as the layout lists them.
struct Packed {
    uint16_t magic = 60321;
    uint16_t version = 9;
    // A negative value lets bytes() work the size out. Any other value is written to the size
    // field and also sets how many bytes come out.
    int recordSize = -1;
    uint16_t parentSize = 0;
    uint32_t mapIndex = 2;
    uint32_t objectId = 77;
    uint32_t extraId = 0;
    uint8_t level = 3;
    bool geometry = false;
    // The point x, y and then the box as minimum x, y and maximum x, y: point (10, 20) in the box
    // 5, 15 to 25, 35.
    int32_t geometryValues[6] = {10, 20, 5, 15, 25, 35};
    uint16_t language = 1049;
    uint32_t scheme = 1103;
    uint8_t rank = 4;
    uint8_t bits = 0;

    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out;
        auto u8 = [&](uint32_t v) { out.push_back(uint8_t(v)); };
        // Low byte first: the magic 60321 is 0xEBA1 and is stored as A1, EB.
        auto u16 = [&](uint32_t v) {
            u8(v & 0xFF);
            u8(v >> 8 & 0xFF);
        };
        auto u32 = [&](uint32_t v) {
            u16(v & 0xFFFF);
            u16(v >> 16);
        };
        // The fields take 22 bytes up to the geometry flag, 24 for the geometry if present and 8
        // after it, so 30 or 54, which the final resize pads with zeros to 32 or 56.
        const uint16_t size = uint16_t(recordSize >= 0 ? recordSize : geometry ? 56 : 32);
        u16(magic);
        u16(version);
        u16(size);
        u16(parentSize);
        u32(mapIndex);
        u32(objectId);
        u32(extraId);
        u8(level);
        u8(geometry ? 1 : 0);
        if (geometry) {
            for (int32_t v : geometryValues)
                u32(uint32_t(v));
        }
        u16(language);
        u32(scheme);
        u8(rank);
        u8(bits);
        // With a forced size this also cuts: 40 ends the record inside the six geometry values,
        // which fill bytes 22 to 45.
        out.resize(size, 0);
        return out;
    }
};

// Order matters: an item's record is followed by its parent's, then by the members of its group.
std::vector<uint8_t> joined(std::vector<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const std::vector<uint8_t>& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A street whose search parent (a city) has a country above it, and a second object of the
// same street in its group, comes back from its saved bytes with every field.
TEST_F(SavedAddressItemTest, AnItemWithItsParentsAndGroupRoundTrips)
{
    const gfx::Point at{100, -200};
    const gfx::Rect box{90, -210, 110, -190};
    // No point or box is given, so this record is saved in the short form of 32 bytes; the city
    // and the street have both and take 56.
    AddressItem* country = AddressItem::create(nullptr, 1, 5, 0, nullptr, nullptr, 1033, 1103, 0, 0, 0);
    AddressItem* city = AddressItem::create(country, 1, 50, 0x4000, &at, &box, 1049, 17, 2, 3, 0);
    AddressItem* street = AddressItem::create(city, 1, 500, 0, &at, &box, 1049, 17, 9, 5, 0);
    AddressItem* other = AddressItem::create(city, 2, 501, 0, nullptr, nullptr, 1049, 17, 9, 5, 0);
    ASSERT_TRUE(country && city && street && other);
    street->mergeSideChain(*other);
    street->flags |= savedaddress::flagNameShared;
    std::vector<uint8_t> saved;
    savedaddress::save(saved, *street, 2, true);
    // The street 56 bytes, its city 56 with the country 32 after it, then the member 32 with
    // the same parents again.
    EXPECT_EQ(saved.size(), 56u + (56u + 32u) + (32u + 56u + 32u));
    // Bytes 6 and 7 hold the parent size, which spans the whole nested chain and not just the
    // city. The first group member therefore starts at 56 + 88 = 144.
    EXPECT_EQ(saved[6] | saved[7] << 8, 56 + 32);

    // While the items live, loading finds them.
    EXPECT_EQ(savedaddress::load(saved.data(), saved.size(), nullptr, false), street);

    // Without this the load would hand back the live street, as just shown, and the checks below
    // would compare the saved object with itself.
    forgetItems();
    AddressItem* back = savedaddress::load(saved.data(), saved.size(), nullptr, false);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->level, 5);
    EXPECT_EQ(back->mapIndex, 1);
    EXPECT_EQ(back->entry, 500u);
    EXPECT_EQ(back->point, at);
    EXPECT_EQ(back->rect, box);
    EXPECT_EQ(back->language, 1049);
    EXPECT_EQ(back->code, 17u);
    EXPECT_EQ(back->matchRank, 9);
    EXPECT_NE(back->flags & savedaddress::flagNameShared, 0u);
    ASSERT_NE(back->parent, nullptr);
    EXPECT_EQ(back->parent->entry, 50u);
    EXPECT_EQ(back->parent->houseIndexOffset, 0x4000u);
    EXPECT_EQ(back->parent->level, 3);
    EXPECT_EQ(back->parent->matchRank, 2);
    ASSERT_NE(back->parent->parent, nullptr);
    EXPECT_EQ(back->parent->parent->entry, 5u);
    EXPECT_EQ(back->parent->parent->level, 0);
    EXPECT_EQ(back->parent->parent->parent, nullptr);
    // The group member came back into the street's group.
    ASSERT_NE(back->sideChain, back);
    EXPECT_EQ(back->sideChain->entry, 501u);
    EXPECT_EQ(back->sideChain->mapIndex, 2);
    EXPECT_EQ(back->sideChain->sideChain, back);

    // Parent mode 1 keeps the search parent alone; 0 none.
    std::vector<uint8_t> one;
    savedaddress::save(one, *back, 1, false);
    EXPECT_EQ(one.size(), 56u + 56u);
    std::vector<uint8_t> none;
    // The item still has its group member here, so 56 bytes also show that a false last argument
    // leaves the group out.
    savedaddress::save(none, *back, 0, false);
    EXPECT_EQ(none.size(), 56u);
}

TEST_F(SavedAddressItemTest, RecordsFromAnotherWriterLoadAsTheLayoutSays)
{
    Packed city;
    Packed street;
    street.level = 5;
    street.objectId = 900;
    street.geometry = true;
    street.bits = 1;
    // Copied while the parent size is still 0, so the member's record stands alone with 56 bytes.
    // Its own object id keeps it apart from the street.
    Packed member = street;
    member.objectId = 901;
    member.bits = 0;
    std::vector<uint8_t> cityBytes = city.bytes();
    const std::vector<uint8_t> memberBytes = member.bytes();
    Packed withParent = street;
    withParent.parentSize = uint16_t(cityBytes.size());

    // Damage to the item's own record or to its parent gives no item at all, while a damaged
    // member after them costs only that member. The members field counts the others in the group,
    // without the item itself.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool loads;
        uint32_t members;
    };
    const std::vector<uint8_t> sound = joined({withParent.bytes(), cityBytes});
    Packed wrongMagic = street;
    wrongMagic.magic = 60320;
    Packed wrongVersion = street;
    wrongVersion.version = 8;
    Packed tooLong = street;
    tooLong.recordSize = 200;
    Packed tooShort = street;
    tooShort.recordSize = 40;
    Packed parentPast = street;
    // The city's record has 32 bytes, so 33 reaches one byte past the end of the data.
    parentPast.parentSize = 33;
    const Case cases[] = {
        {"a street in its city", sound, true, 0},
        {"eleven bytes", std::vector<uint8_t>(sound.begin(), sound.begin() + 11), false, 0},
        {"magic 60320", wrongMagic.bytes(), false, 0},
        {"version 8", wrongVersion.bytes(), false, 0},
        {"a record size past the data", [&] {
             // bytes() pads the record to 200, and cutting it back to 56 leaves a size field that
             // claims more than there is.
             std::vector<uint8_t> b = tooLong.bytes();
             b.resize(56);
             return b;
         }(),
            false, 0},
        {"a record size that cuts the geometry", tooShort.bytes(), false, 0},
        {"a parent size past the data", joined({parentPast.bytes(), cityBytes}), false, 0},
        {"the parent cut short", std::vector<uint8_t>(sound.begin(), sound.end() - 1), false, 0},
        {"two more members", joined({withParent.bytes(), cityBytes, memberBytes, [&] {
                                         Packed m = member;
                                         m.objectId = 902;
                                         return m.bytes();
                                     }()}),
            true, 2},
        {"a member cut short",
            joined({withParent.bytes(), cityBytes, std::vector<uint8_t>(memberBytes.begin(), memberBytes.begin() + 20)}),
            true, 0},
    };
    for (const Case& c : cases) {
        // The cases share object id 900, so an item left from an earlier case could be found in
        // place of the bytes under test.
        forgetItems();
        AddressItem* item = savedaddress::load(c.bytes.data(), c.bytes.size(), nullptr, false);
        EXPECT_EQ(item != nullptr, c.loads) << c.what;
        if (!item)
            continue;
        EXPECT_EQ(item->entry, 900u) << c.what;
        EXPECT_EQ(item->level, 5) << c.what;
        EXPECT_EQ(item->point, (gfx::Point{10, 20})) << c.what;
        EXPECT_EQ(item->rect, (gfx::Rect{5, 15, 25, 35})) << c.what;
        // The hasChildren bit: the item offers children.
        EXPECT_EQ(item->matchState(), 1u) << c.what;
        ASSERT_NE(item->parent, nullptr) << c.what;
        EXPECT_EQ(item->parent->entry, 77u) << c.what;
        EXPECT_EQ(item->parent->language, 1049) << c.what;
        uint32_t members = 0;
        // The group is a ring: an item alone points to itself and gives 0. The limit of 10 ends
        // the loop if the ring never returns to the item.
        for (AddressItem* m = item->sideChain; m != item && members < 10; m = m->sideChain)
            ++members;
        EXPECT_EQ(members, c.members) << c.what;
    }

    // A given search parent is taken in place of the saved one.
    forgetItems();
    // Map 7 and object 7 differ from the saved city's 2 and 77, so the two parents cannot be
    // confused. It is created after the cache was emptied, or it would be lost too.
    AddressItem* given = AddressItem::create(nullptr, 7, 7, 0, nullptr, nullptr, 0xFFFF, 1103, 0, 3, 0);
    AddressItem* item = savedaddress::load(sound.data(), sound.size(), given, false);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->parent, given);
}

// Parents nest at most as deep as the address levels: a chain of 2,000 records (the most
// the 16-bit sizes hold) gives no item, and is not walked to its end.
TEST_F(SavedAddressItemTest, DeeplyNestedParentsGiveNoItem)
{
    for (uint32_t depth : {7u, 8u, 2000u}) {
        forgetItems();
        std::vector<uint8_t> chain;
        // Built from the outermost ancestor inwards: each new record goes in front of the chain
        // and names the whole chain as its parent, so the last one built is the item to load.
        for (uint32_t k = 0; k < depth; ++k) {
            Packed p;
            p.objectId = k;
            p.level = uint8_t(k % 6);
            // At depth 2000 the largest value is 1999 * 32 = 63968, which still fits in 16 bits,
            // so the sizes are true and only the depth can be the reason for refusal.
            p.parentSize = uint16_t(std::min<size_t>(chain.size(), 0xFFFF));
            std::vector<uint8_t> bytes = p.bytes();
            bytes.insert(bytes.end(), chain.begin(), chain.end());
            chain.swap(bytes);
        }
        AddressItem* item = savedaddress::load(chain.data(), chain.size(), nullptr, false);
        EXPECT_EQ(item != nullptr, depth <= savedaddress::maxDepth) << depth;
        // The count starts at the item itself, so a loaded chain must give exactly depth, with no
        // ancestor dropped.
        uint32_t parents = 0;
        for (AddressItem* p = item; p; p = p->parent)
            ++parents;
        EXPECT_EQ(parents, item ? depth : 0) << depth;
    }
}

}
