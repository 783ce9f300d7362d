#include "map/search/AddressItem.h"
#include "map/search/MultilingualName.h"

#include "support/NeutralMap.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

class AddressItemMapTest : public testing::Test {
protected:
    AddressItemMapTest() { AddressItemCache::instance().addUser(); }
    ~AddressItemMapTest() override { AddressItemCache::instance().releaseUser(); }
};

// A map that knows the parents of some items by entry number and which items have
// children in which list; it counts what it is asked.
class ParentMap : public NeutralMap {
public:
    ParentMap()
        : NeutralMap(MapLocation(u"parents.qm2", 0, nullptr))
    {
    }

    AddressItem* recordParent(AddressItem& item) override
    {
        ++parentAsks[item.entry];
        const auto it = parents.find(item.entry);
        return it == parents.end() ? nullptr : it->second;
    }
    bool hasChildren(AddressItem& item, uint32_t list) override
    {
        asked.push_back({item.entry, list});
        return withChildren.count({item.entry, list}) != 0;
    }

    std::map<uint32_t, AddressItem*> parents;
    std::map<uint32_t, uint32_t> parentAsks;
    std::set<std::pair<uint32_t, uint32_t>> withChildren;
    std::vector<std::pair<uint32_t, uint32_t>> asked;
};

AddressItem* namedMapItem(uint8_t level, uint32_t entry, const char16_t* name, AddressItem* searchParent = nullptr)
{
    AddressItem* item = searchParent
        ? AddressItem::create(searchParent, 1, entry, 0, nullptr, nullptr, 1033, AddressItem::noCode, 0, level, 0)
        : AddressItem::createRoot(level, 1, entry, 0, nullptr, nullptr, 1033, AddressItem::noCode, 0, 0);
    item->details().defaultName = os::String(name);
    item->details().names.set(1033, os::String(name));
    return item;
}

std::vector<AddressItem*> mapItemChain(AddressItem* item)
{
    std::vector<AddressItem*> members;
    AddressItem* at = item->groupHead();
    do {
        members.push_back(at);
        at = at->sideChain;
    } while (at != item->groupHead() && members.size() < 16);
    return members;
}

std::u16string mapItemText(const os::String& s) { return std::u16string(s.c_str(), s.length()); }

TEST_F(AddressItemMapTest, ItemsComeFromBlocksOfAThousandAndTwentyFourFreedTogether)
{
    AddressItemCache& cache = AddressItemCache::instance();
    cache.clear();
    ASSERT_EQ(cache.blockCount(), 0u);
    std::set<AddressItem*> seen;
    AddressItem* first = nullptr;
    AddressItem* second = nullptr;
    for (uint32_t i = 0; i < 1024; ++i) {
        AddressItem* item = namedMapItem(3, 100 + i, u"Ort");
        ASSERT_TRUE(seen.insert(item).second) << i;
        if (i == 0)
            first = item;
        if (i == 1)
            second = item;
    }
    EXPECT_EQ(cache.blockCount(), 1u);
    // The block's last item goes out first, then the free list from its end.
    EXPECT_EQ(second + 1, first);
    AddressItem* overflow = namedMapItem(3, 5000, u"Ort");
    EXPECT_EQ(seen.count(overflow), 0u);
    EXPECT_EQ(cache.blockCount(), 2u);
    EXPECT_EQ(cache.size(), 1025u);

    // A found key hands out no new item.
    EXPECT_EQ(namedMapItem(3, 100, u"Ort"), first);
    EXPECT_EQ(cache.size(), 1025u);

    cache.clear();
    EXPECT_EQ(cache.blockCount(), 0u);
    EXPECT_EQ(cache.size(), 0u);
    // After clearing, a key makes a fresh item in the start state.
    AddressItem* again = AddressItem::createRoot(3, 1, 100, 0, nullptr, nullptr, 9, AddressItem::noCode, 0, 0);
    EXPECT_EQ(again->detailsIfAny(), nullptr);
    EXPECT_EQ(again->groupHead(), again);
    EXPECT_EQ(again->sideChain, again);
}

// Many keys through several growths of the cache: entry numbers 2^16 and 2^32 - 2^16
// apart, other map indexes and levels, and items of one key under parents of different
// groups. Every key finds the item it made; of two items of one key that both fit a
// parent (once the parents are one group) the first made is found, before and after the
// table grows.
TEST_F(AddressItemMapTest, EveryKeyFindsItsItemAcrossGrowthAndTheFirstMadeWins)
{
    AddressItemCache& cache = AddressItemCache::instance();
    cache.clear();
    AddressItem* northCity = namedMapItem(3, 10, u"Berg");
    AddressItem* southCity = namedMapItem(3, 11, u"Berg");
    AddressItem* viaNorth = namedMapItem(5, 77, u"Weg", northCity);
    AddressItem* viaSouth = namedMapItem(5, 77, u"Weg", southCity);
    ASSERT_NE(viaNorth, viaSouth);
    struct Made {
        uint16_t mapIndex;
        uint32_t entry;
        uint8_t level;
        AddressItem* item;
    };
    std::vector<Made> made;
    for (uint32_t i = 0; i < 40000; ++i) {
        const uint32_t entry = (i % 4 == 0) ? i * 65536u : (i % 4 == 1 ? 0xFFFF0000u - i : i);
        const uint16_t mapIndex = uint16_t(2 + i % 3);
        const uint8_t level = uint8_t(3 + i % 2);
        AddressItem* item =
            AddressItem::createRoot(level, mapIndex, entry, 0, nullptr, nullptr, 1033, AddressItem::noCode, 0, 0);
        ASSERT_TRUE(item);
        made.push_back({mapIndex, entry, level, item});
    }
    std::set<AddressItem*> distinct;
    for (const Made& m : made)
        distinct.insert(m.item);
    EXPECT_EQ(distinct.size(), made.size());
    EXPECT_EQ(cache.size(), uint32_t(made.size()) + 4);
    for (const Made& m : made)
        ASSERT_EQ(AddressItem::createRoot(m.level, m.mapIndex, m.entry, 0, nullptr, nullptr, 1033,
                      AddressItem::noCode, 0, 0),
            m.item)
            << m.entry;
    EXPECT_EQ(AddressItem::create(southCity, 1, 77, 0, nullptr, nullptr, 7, AddressItem::noCode, 0, 5, 0), viaSouth);
    northCity->mergeSideChain(*southCity);
    EXPECT_EQ(AddressItem::create(southCity, 1, 77, 0, nullptr, nullptr, 7, AddressItem::noCode, 0, 5, 0), viaNorth);
    EXPECT_EQ(AddressItem::create(northCity, 1, 77, 0, nullptr, nullptr, 7, AddressItem::noCode, 0, 5, 0), viaNorth);
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
}

TEST_F(AddressItemMapTest, SearchParentsOfOneGroupGiveTheSameItem)
{
    AddressItem* northCity = namedMapItem(3, 10, u"Berg");
    AddressItem* southCity = namedMapItem(3, 11, u"Berg");
    AddressItem* north = namedMapItem(5, 20, u"Weg", northCity);
    AddressItem* south = namedMapItem(5, 20, u"Weg", southCity);
    EXPECT_NE(north, south);

    // Once the two cities are one group, either one finds the street made under it; a
    // third city outside the group still gets an item of its own.
    northCity->mergeSideChain(*southCity);
    AddressItem* viaSouth =
        AddressItem::create(southCity, 1, 20, 0, nullptr, nullptr, 7, AddressItem::noCode, 0, 5, 0);
    EXPECT_TRUE(viaSouth == north || viaSouth == south);
    EXPECT_EQ(viaSouth->language, 7);
    AddressItem* newStreet = namedMapItem(5, 21, u"Gasse", southCity);
    EXPECT_EQ(AddressItem::create(northCity, 1, 21, 0, nullptr, nullptr, 9, AddressItem::noCode, 0, 5, 0), newStreet);
    AddressItem* otherCity = namedMapItem(3, 12, u"Berg");
    EXPECT_NE(AddressItem::create(otherCity, 1, 21, 0, nullptr, nullptr, 9, AddressItem::noCode, 0, 5, 0), newStreet);
    // No search parent is a key of its own.
    EXPECT_NE(AddressItem::createRoot(5, 1, 21, 0, nullptr, nullptr, 9, AddressItem::noCode, 0, 0), newStreet);
}

// Whoever remembers which item a key gave may keep it while the key epoch stays: every
// change that can make a look-up answer with another item moves the epoch, making or
// finding items does not.
TEST_F(AddressItemMapTest, TheKeyEpochMovesWhenALookUpMayAnswerOtherwise)
{
    AddressItemCache& cache = AddressItemCache::instance();
    AddressItem* northCity = namedMapItem(3, 10, u"Berg");
    AddressItem* southCity = namedMapItem(3, 11, u"Berg");
    AddressItem* north = namedMapItem(5, 20, u"Weg", northCity);
    AddressItem* south = namedMapItem(5, 20, u"Weg", southCity);
    AddressItem* kept = AddressItem::create(northCity, 1, 30, 0, nullptr, nullptr, 1033, AddressItem::noCode, 0, 4, 1);
    auto viaSouth = [&] {
        return AddressItem::create(southCity, 1, 20, 0, nullptr, nullptr, 1033, AddressItem::noCode, 0, 5, 0);
    };
    uint64_t epoch = cache.keyEpoch();
    auto moved = [&] {
        const uint64_t now = cache.keyEpoch();
        const bool changed = now != epoch;
        epoch = now;
        return changed;
    };
    EXPECT_EQ(viaSouth(), south);
    namedMapItem(5, 22, u"Pfad", southCity);
    EXPECT_FALSE(moved()) << "making and finding items";
    // A plain item taking an offset still fits the keys it fitted.
    south->takeFound(1033, 0x400);
    EXPECT_FALSE(moved()) << "an offset on a plain item";
    // An item kept by its offset fits other keys once it has one.
    kept->takeFound(1033, 0x500);
    EXPECT_TRUE(moved()) << "an offset on an item kept by it";
    // The groups relinked: the same key now finds the street made first.
    northCity->mergeSideChain(*southCity);
    EXPECT_TRUE(moved()) << "relinked groups";
    EXPECT_EQ(viaSouth(), north);
    cache.clear();
    EXPECT_TRUE(moved()) << "clear";
}

TEST_F(AddressItemMapTest, MakeHeadTakesTheHeadsPlaceAndHiddenBit)
{
    AddressItem* a = namedMapItem(3, 30, u"A");
    AddressItem* b = namedMapItem(3, 31, u"B");
    AddressItem* c = namedMapItem(3, 32, u"C");
    a->mergeSideChain(*b);
    a->mergeSideChain(*c);
    ASSERT_EQ(mapItemChain(b), (std::vector<AddressItem*>{a, b, c}));
    a->flags |= AddressItem::hiddenFlag;

    c->makeHead(1031);
    EXPECT_EQ(mapItemChain(a), (std::vector<AddressItem*>{c, b, a}));
    for (AddressItem* member : {a, b, c})
        EXPECT_EQ(member->groupHead(), c);
    EXPECT_NE(c->flags & AddressItem::hiddenFlag, 0u);
    EXPECT_EQ(c->language, 1031);

    // The head itself only takes the language.
    c->makeHead(1036);
    EXPECT_EQ(mapItemChain(a), (std::vector<AddressItem*>{c, b, a}));
    EXPECT_EQ(c->language, 1036);

    // Merging another group appends it whole after the last member, under this head.
    AddressItem* d = namedMapItem(3, 33, u"D");
    AddressItem* e = namedMapItem(3, 34, u"E");
    d->mergeSideChain(*e);
    b->mergeSideChain(*e);
    EXPECT_EQ(mapItemChain(e), (std::vector<AddressItem*>{c, b, a, d, e}));
    EXPECT_EQ(e->groupHead(), c);
}

TEST_F(AddressItemMapTest, TheAddressParentIsAskedOnceAndDeepClimbsOverDifferingDistricts)
{
    ParentMap map;
    AddressItem* city = namedMapItem(3, 40, u"Stadt");
    AddressItem* mitte = namedMapItem(4, 41, u"Mitte");
    AddressItem* mitteAgain = namedMapItem(4, 42, u"Mitte");
    AddressItem* nord = namedMapItem(4, 43, u"Nord");
    map.parents = {{41, city}, {42, city}, {43, city}, {50, mitte}, {51, mitteAgain}, {52, nord}};

    AddressItem* street = namedMapItem(5, 50, u"Weg");
    EXPECT_EQ(street->addressParent(map, false), mitte);
    EXPECT_EQ(street->addressParent(map, false), mitte);
    EXPECT_EQ(map.parentAsks[50], 1u);
    // A country has no parent to ask for.
    AddressItem* country = namedMapItem(0, 60, u"Land");
    EXPECT_EQ(country->addressParent(map, true), nullptr);
    EXPECT_EQ(map.parentAsks.count(60), 0u);

    struct Case {
        const char* what;
        uint32_t otherEntry;
        AddressItem* expected;
    };
    const std::vector<Case> cases = {
        {"members in districts named alike", 51, mitte},
        {"members in different districts", 52, city},
    };
    for (const Case& c : cases) {
        AddressItem* first = namedMapItem(5, 70 + c.otherEntry, u"Weg");
        map.parents[70 + c.otherEntry] = mitte;
        AddressItem* other = namedMapItem(5, c.otherEntry, u"Weg");
        first->mergeSideChain(*other);
        EXPECT_EQ(first->addressParent(map, true), c.expected) << c.what;
        // Without deep the street's own parent.
        EXPECT_EQ(first->addressParent(map, false), mitte) << c.what;
    }
}

TEST_F(AddressItemMapTest, AStreetAsksTheMapOncePerChildListAndKeepsTheAnswerInItsHead)
{
    ParentMap map;
    AddressItem* s1 = namedMapItem(5, 80, u"Weg");
    AddressItem* s2 = namedMapItem(5, 81, u"Weg");
    AddressItem* s3 = namedMapItem(5, 82, u"Weg");
    s1->mergeSideChain(*s2);
    s1->mergeSideChain(*s3);
    map.withChildren = {{82, 1}};

    using Asked = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_FALSE(s1->resolveKind(map, 0));
    EXPECT_EQ(map.asked, (Asked{{80, 0}, {81, 0}, {82, 0}}));
    EXPECT_EQ(s1->matchState(), 0u);
    map.asked.clear();
    EXPECT_FALSE(s2->resolveKind(map, 0));
    EXPECT_TRUE(map.asked.empty());

    EXPECT_TRUE(s1->resolveKind(map, 1));
    EXPECT_EQ(map.asked, (Asked{{80, 1}, {81, 1}, {82, 1}}));
    EXPECT_EQ(s1->matchState(), 1u);
    EXPECT_NE(s1->flags & AddressItem::childListFlag, 0u);
    map.asked.clear();
    EXPECT_TRUE(s3->resolveKind(map, 1));
    EXPECT_TRUE(map.asked.empty());
    // The other list is asked again.
    EXPECT_FALSE(s1->resolveKind(map, 0));
    EXPECT_EQ(map.asked.size(), 3u);

    // Other levels answer from their child state without asking.
    map.asked.clear();
    AddressItem* city = AddressItem::createRoot(3, 1, 90, 5, nullptr, nullptr, 9, AddressItem::noCode, 0, 0);
    AddressItem* empty = AddressItem::createRoot(3, 1, 91, 0, nullptr, nullptr, 9, AddressItem::noCode, 0, 0);
    EXPECT_TRUE(city->resolveKind(map, 0));
    EXPECT_FALSE(empty->resolveKind(map, 1));
    EXPECT_TRUE(map.asked.empty());
}

TEST_F(AddressItemMapTest, DisplayPositionBorrowsFromALaterMember)
{
    struct Case {
        const char* what;
        gfx::Point own;
        std::vector<gfx::Point> later;
        gfx::Point point;
        uint8_t scale;
        bool borrowed;
    };
    const std::vector<Case> cases = {
        {"own position", {5, 6}, {{7, 8}}, {5, 6}, 10, false},
        {"zero x borrows", {0, 6}, {{0, 9}, {7, 8}}, {7, 8}, 12, true},
        {"zero y borrows", {5, 0}, {{7, 8}}, {7, 8}, 11, true},
        {"nothing to borrow", {0, 0}, {{0, 3}}, {0, 0}, 10, false},
    };
    uint32_t entry = 200;
    for (const Case& c : cases) {
        AddressItem* item = namedMapItem(3, entry++, u"Ort");
        item->details().point = c.own;
        item->details().scale = 10;
        uint8_t scale = 11;
        for (const gfx::Point& p : c.later) {
            AddressItem* member = namedMapItem(3, entry++, u"Ort");
            member->details().point = p;
            member->details().scale = scale++;
            item->mergeSideChain(*member);
        }
        gfx::Point point;
        uint8_t gotScale = 0;
        EXPECT_EQ(item->displayPosition(point, gotScale), c.borrowed) << c.what;
        EXPECT_EQ(point, c.point) << c.what;
        EXPECT_EQ(gotScale, c.borrowed ? c.scale : 10) << c.what;
    }
    // A member before the item is not a later one.
    AddressItem* head = namedMapItem(3, entry++, u"Ort");
    head->details().point = {1, 2};
    AddressItem* last = namedMapItem(3, entry++, u"Ort");
    head->mergeSideChain(*last);
    gfx::Point point;
    uint8_t scale = 0;
    EXPECT_FALSE(last->displayPosition(point, scale));
    EXPECT_EQ(point, (gfx::Point{0, 0}));
}

TEST_F(AddressItemMapTest, ALabelContextMarksStreetNamesThatLeaveALabelSpanOpen)
{
    const AddressLabelContext labels;
    struct Case {
        const char* what;
        std::u16string street;
        std::u16string city;
        const AddressLabelContext* labels;
        std::u16string expected;
    };
    const std::vector<Case> cases = {
        {"open span", u"Haupt\u0002strasse", u"Stadt", &labels, u"Haupt\u0002strasse\u001F, Stadt"},
        {"closed span", u"Haupt\u0002strasse\u0003B", u"Stadt", &labels, u"Haupt\u0002strasse\u0003B, Stadt"},
        {"no codes", u"Hauptstrasse", u"Stadt", &labels, u"Hauptstrasse, Stadt"},
        {"no context", u"Haupt\u0002strasse", u"Stadt", nullptr, u"Haupt\u0002strasse, Stadt"},
        {"only streets are decoded", u"Weg", u"St\u0002adt", &labels, u"Weg, St\u0002adt"},
    };
    uint32_t entry = 300;
    for (const Case& c : cases) {
        AddressItem* city = namedMapItem(3, entry++, c.city.c_str());
        AddressItem* street = namedMapItem(5, entry++, c.street.c_str(), city);
        EXPECT_EQ(mapItemText(street->addressText(3, c.labels)), c.expected) << c.what;
    }
}

}
