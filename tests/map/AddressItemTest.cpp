/*
 * Builds small trees of address items with AddressItem::create and createRoot, then checks their
 * start state, address texts, geometry, names and grouping. The items come from one shared
 * AddressItemCache, and asking again with a key already in use returns the existing item and may
 * update it. The tests therefore vary map indexes and entry numbers to keep their items apart.
 * Parent links carry the climb that composes an address, while mergeSideChain links items of equal
 * standing into a group that bounds and composeAddress can look across.
 */
#include "map/search/AddressItem.h"
#include "map/search/MultilingualName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// GoogleTest makes a new fixture object for each test, so addUser and releaseUser enclose each
// test body. The tests hold plain pointers and delete nothing, because the cache owns the items.
class AddressItemTest : public testing::Test {
protected:
    AddressItemTest() { AddressItemCache::instance().addUser(); }
    ~AddressItemTest() override { AddressItemCache::instance().releaseUser(); }
};

TEST_F(AddressItemTest, AFreshItemStartsInTheStartState)
{
    AddressItem* item = AddressItem::create(nullptr, 3, 41, 0, nullptr, nullptr, 0xFFFF, AddressItem::noCode, 0,
        AddressItem::belowParent, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->point, (gfx::Point{0, 0}));
    EXPECT_EQ(item->rect, (gfx::Rect{0, 0, 0, 0}));
    EXPECT_EQ(item->detailsIfAny(), nullptr);
    EXPECT_EQ(item->parent, nullptr);
    EXPECT_EQ(item->streetNumber, 0u);
    EXPECT_EQ(item->next, nullptr);
    // An ungrouped item is a ring of one. A walk along sideChain can therefore stop when it is
    // back at its start, without a null check.
    EXPECT_EQ(item->sideChain, item);
    EXPECT_EQ(item->language, 0xFFFF);
    EXPECT_EQ(item->textLevel, AddressItem::belowParent);
    EXPECT_TRUE(item->cachedText.isEmpty());
    EXPECT_EQ(item->code, 1103u);
    // No parent: the level below it is the top one.
    EXPECT_EQ(item->level, 0);
    // Bit 4 set, nothing else: no geometry, details not loaded, match state 2 until create
    // sets the state of a level-0 item without house numbers.
    EXPECT_EQ(item->flags & ~AddressItem::matchStateMask, 0u);
    EXPECT_EQ(item->matchState(), 0u);

    AddressItem* street = AddressItem::create(item, 3, 42, 0, nullptr, nullptr, 9, AddressItem::noCode, 0, 5, 0);
    ASSERT_NE(street, nullptr);
    EXPECT_EQ(street->parent, item);
    EXPECT_EQ(street->sideChain, street);
    EXPECT_EQ(street->matchState(), 2u);
    // The whole flags value is 0x10 while matchState reads 2, so a new street carries nothing but
    // its match state.
    EXPECT_EQ(street->flags, 0x10u);
}

// A chain of named items, country first; each one level below the one before it unless
// its level is given.
struct AddressChainCase {
    const char16_t* name;
    uint8_t level;
};

// Returns the last and deepest item; the others are reached through parent. Entry numbers start at
// 1 on each call, so two chains under one map index could be handed the same items. That is why
// each caller passes an index of its own.
AddressItem* makeAddressChain(const std::vector<AddressChainCase>& chain, uint16_t mapIndex)
{
    AddressItem* parent = nullptr;
    uint32_t entry = 1;
    for (const AddressChainCase& c : chain) {
        AddressItem* item =
            AddressItem::create(parent, mapIndex, entry++, 0, nullptr, nullptr, 9, AddressItem::noCode, 0, c.level, 0);
        item->details().defaultName = os::String(c.name);
        parent = item;
    }
    return parent;
}

std::u16string textOf(const os::String& s) { return std::u16string(s.c_str(), s.length()); }

TEST_F(AddressItemTest, AddressTextJoinsTheNamesDownToTheLevelOnceEach)
{
    // District and city share a name in other letter case; the parish has no name.
    AddressItem* street = makeAddressChain(
        {{u"Land", 0}, {u"   ", 2}, {u"Stadt", 3}, {u"STADT", 4}, {u"Hauptstra\u00DFe", 5}}, 1);
    ASSERT_NE(street, nullptr);
    AddressItem* city = street->parent->parent;
    struct Case {
        AddressItem* item;
        uint8_t level;
        std::u16string expected;
    };
    // The level is the topmost one still included. For the street at level 0 the climb adds
    // "STADT", skips "Stadt" as the same name in other letter case, skips the blank parish and
    // ends with "Land". The city asked for level 4 gives nothing, since it stands at level 3,
    // above the limit.
    const std::vector<Case> cases = {
        {street, 0, u"Hauptstra\u00DFe, STADT, Land"},
        {street, 4, u"Hauptstra\u00DFe, STADT"},
        {street, 5, u"Hauptstra\u00DFe"},
        {city, 0, u"Stadt, Land"},
        {city, 4, u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(c.item->addressText(c.level)), c.expected) << int(c.level);

    // The text of the last level asked is kept; another level rebuilds it.
    street->parent->details().defaultName = os::String(u"Altstadt");
    EXPECT_EQ(textOf(street->addressText(5)), u"Hauptstra\u00DFe");
    // The loop already built a level 4 text with "STADT", but level 5 was asked after it and only
    // one text is kept. Asking for level 4 therefore composes anew and picks up the changed name.
    EXPECT_EQ(textOf(street->addressText(4)), u"Hauptstra\u00DFe, Altstadt");
}

TEST_F(AddressItemTest, ComposeAddressNamesTheFirstOtherwiseNamedAncestor)
{
    AddressItem* street = makeAddressChain({{u"Land", 0}, {u"Stadt", 3}, {u"Stadt", 4}, {u"Stadt", 5}}, 2);
    // The old content shows that composeAddress replaces the string instead of appending to it.
    // The item's own name is not part of the result, and both ancestors also called "Stadt" are
    // passed over, which leaves "Land".
    os::String out(u"old");
    street->composeAddress(out, 0);
    EXPECT_EQ(textOf(out), u"Land");

    AddressItem* district = makeAddressChain({{u"Land", 0}, {u"Stadt", 3}, {u"Mitte", 4}}, 3);
    district->composeAddress(out, 0);
    EXPECT_EQ(textOf(out), u"Stadt, Land");

    AddressItem* country = makeAddressChain({{u"Land", 0}}, 4);
    // With no ancestor to name, the text left from the district is cleared.
    country->composeAddress(out, 0);
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(AddressItemTest, ALoopingParentChainEndsTheClimb)
{
    AddressItem* a = makeAddressChain({{u"A", 5}}, 5);
    AddressItem* b = makeAddressChain({{u"B", 5}}, 6);
    // The two items become each other's parent, so a climb that waited for a null parent would
    // never end.
    a->parent = b;
    b->parent = a;
    const std::u16string text = textOf(a->addressText(0));
    // Only the first seven characters are compared, so the test doesn't depend on how many rounds
    // the climb makes. "A" comes up again after "B", so a repeated name is dropped only when it
    // follows its equal directly.
    EXPECT_EQ(text.substr(0, 7), u"A, B, A");
    os::String out;
    a->composeAddress(out, 0);
    EXPECT_FALSE(out.isEmpty());
    // Opens the ring again, so that nothing which later follows these parents runs into the loop.
    a->parent = nullptr;
    b->parent = nullptr;
}

TEST_F(AddressItemTest, GeometryFillsTheMissingPointOrRectangle)
{
    // hasPoint and hasRect decide whether createRoot gets a pointer or null. A given point of {0,
    // 0} is thus a different case from no point at all.
    struct Row {
        const char* what;
        bool hasPoint;
        gfx::Point point;
        bool hasRect;
        gfx::Rect rect;
        gfx::Point wantPoint;
        gfx::Rect wantRect;
        bool known;
    };
    // The centre is the mean of the edges, rounded down here: (10 + 30) / 2 = 20 and (20 + 41) / 2
    // = 30. When left is greater than right, as with 1000 and -1000, the plain mean 0 would lie on
    // the wrong side of the globe, so 2^30 is added and x becomes 0x40000000.
    const Row rows[] = {
        {"a rectangle alone gives its centre", false, {}, true, {10, 20, 30, 41}, {20, 30}, {10, 20, 30, 41}, true},
        {"across the 180th meridian: the centre moves by 2^30", false, {}, true, {1000, 10, -1000, 20},
            {0x40000000, 15}, {1000, 10, -1000, 20}, true},
        {"a point alone gives its one-point rectangle", true, {5, 7}, false, {}, {5, 7}, {5, 7, 5, 7}, true},
        {"an unset point with an empty rectangle stays", true, {0, 0}, true, {0, 0, 0, 0}, {0, 0}, {0, 0, 0, 0}, true},
        {"both given stay", true, {3, 4}, true, {1, 2, 9, 9}, {3, 4}, {1, 2, 9, 9}, true},
        {"nothing given", false, {}, false, {}, {0, 0}, {0, 0, 0, 0}, false},
    };
    uint32_t entry = 900;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        AddressItem* item = AddressItem::createRoot(3, 1, entry++, 0, row.hasPoint ? &row.point : nullptr,
            row.hasRect ? &row.rect : nullptr, 9, AddressItem::noCode, 0, 0);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->level, 3);
        EXPECT_EQ(item->parent, nullptr);
        EXPECT_EQ(item->point, row.wantPoint);
        EXPECT_EQ(item->rect, row.wantRect);
        // The flag records that geometry was given, not that it is non-zero: the row with a zero
        // point and an empty rectangle has it set, the row with nothing given does not.
        EXPECT_EQ((item->flags & AddressItem::flagGeometry) != 0, row.known);
    }
}

TEST_F(AddressItemTest, ARealExtraIdLaterGivesChildrenBelowTheStreetLevel)
{
    AddressItem* city = AddressItem::createRoot(3, 1, 70, 0, nullptr, nullptr, 9, AddressItem::noCode, 0, 0);
    EXPECT_EQ(city->matchState(), 0u);
    // 0xFFFFFFFF finds the same item but does not count as a real id. Had it been stored as one,
    // the 555 of the next call would be refused, as the 777 further down is.
    EXPECT_EQ(AddressItem::createRoot(3, 1, 70, 0xFFFFFFFF, nullptr, nullptr, 9, AddressItem::noCode, 0, 0), city);
    EXPECT_EQ(AddressItem::createRoot(3, 1, 70, 555, nullptr, nullptr, 7, AddressItem::noCode, 0, 0), city);
    EXPECT_EQ(city->houseIndexOffset, 555u);
    EXPECT_EQ(city->matchState(), 1u);
    // The language follows the latest call that found the item, unlike the id, which stays once it
    // is real.
    EXPECT_EQ(city->language, 7u);
    // A later id does not replace a real one.
    AddressItem::createRoot(3, 1, 70, 777, nullptr, nullptr, 7, AddressItem::noCode, 0, 0);
    EXPECT_EQ(city->houseIndexOffset, 555u);

    AddressItem* street = AddressItem::create(city, 1, 71, 0, nullptr, nullptr, 9, AddressItem::noCode, 0, 5, 0);
    AddressItem::create(city, 1, 71, 9, nullptr, nullptr, 9, AddressItem::noCode, 0, 5, 0);
    EXPECT_EQ(street->houseIndexOffset, 9u);
    // The street takes the id 9 as well, but its state stays at 2, where the city went from 0 to
    // 1.
    EXPECT_EQ(street->matchState(), 2u);
}

TEST_F(AddressItemTest, MatchedNameAndTheNoNameText)
{
    struct Row {
        const char* what;
        std::vector<std::pair<uint16_t, const char16_t*>> names;
        uint16_t language;
        std::u16string matched;
        bool noName;
    };
    // Language 65535 stands for none and selects the first name, whereas a real language missing
    // from the list gives an empty match. hasNoName goes by the first name alone: in the last row
    // it is true although "Moskva" is matched.
    const std::vector<Row> rows = {
        {"no names", {}, 1049, u"", true},
        {"the item's language", {{1033, u"Moscow"}, {1049, u"Moskva"}}, 1049, u"Moskva", false},
        {"a language the names lack", {{1033, u"Moscow"}}, 1031, u"", false},
        {"no language: the first name", {{1033, u"Moscow"}, {1049, u"Moskva"}}, 65535, u"Moscow", false},
        {"the no-name text", {{1033, u"   "}}, 1033, u"   ", true},
        {"an empty first name", {{1033, u""}, {1049, u"Moskva"}}, 1049, u"Moskva", true},
    };
    uint32_t entry = 800;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        AddressItem* item =
            AddressItem::createRoot(3, 1, entry++, 0, nullptr, nullptr, row.language, AddressItem::noCode, 0, 0);
        for (const auto& [language, text] : row.names)
            item->details().names.set(language, os::String(text));
        EXPECT_EQ(textOf(item->matchedName()), row.matched);
        EXPECT_EQ(item->hasNoName(), row.noName);
    }
}

TEST_F(AddressItemTest, DeepBoundsUniteTheGroupsRectanglesWithTheBestRankedPoint)
{
    const gfx::Rect r1{0, 0, 0, 0};
    const gfx::Rect r2{100, 100, 200, 200};
    const gfx::Point p3{350, 360};
    const gfx::Rect r3{300, 300, 400, 400};
    AddressItem* a = AddressItem::createRoot(5, 1, 601, 0, nullptr, &r1, 9, AddressItem::noCode, 0, 0);
    AddressItem* b = AddressItem::createRoot(5, 1, 602, 0, nullptr, &r2, 9, AddressItem::noCode, 1, 0);
    AddressItem* c = AddressItem::createRoot(5, 1, 603, 0, &p3, &r3, 9, AddressItem::noCode, 0, 0);
    // The rectangle alone had given this item its centre, (150, 150). Set back to zero it has no
    // point to offer, which leaves the one of the third item for the group.
    b->point = {0, 0};
    a->mergeSideChain(*b);
    a->mergeSideChain(*c);
    gfx::Point point;
    gfx::Rect rect;
    EXPECT_TRUE(a->bounds(point, rect, true));
    // The all-zero rectangle of the first item is left out of the union; otherwise left and top
    // would be 0 instead of 100.
    EXPECT_EQ(rect, (gfx::Rect{100, 100, 400, 400}));
    EXPECT_EQ(point, p3);
    // Without deep: the item's own.
    EXPECT_TRUE(a->bounds(point, rect, false));
    EXPECT_EQ(rect, r1);
    // A group without any point.
    AddressItem* lone = AddressItem::createRoot(5, 1, 604, 0, nullptr, nullptr, 9, AddressItem::noCode, 0, 0);
    EXPECT_FALSE(lone->bounds(point, rect, true));
}

TEST_F(AddressItemTest, ASharedStreetNameListsTheDistrictsOfItsGroup)
{
    AddressItem* city = makeAddressChain({{u"Land", 0}, {u"Stadt", 3}}, 7);
    // The chain above used entries 1 and 2 under map index 7, so the items made here start at 10.
    auto named = [&](AddressItem* parent, uint32_t entry, uint8_t level, const char16_t* name) {
        AddressItem* item =
            AddressItem::create(parent, 7, entry, 0, nullptr, nullptr, 9, AddressItem::noCode, 0, level, 0);
        item->details().defaultName = os::String(name);
        return item;
    };
    AddressItem* north = named(city, 10, 4, u"Nord");
    AddressItem* south = named(city, 11, 4, u"S\u00FCd");
    AddressItem* first = named(north, 12, 5, u"Ringweg");
    AddressItem* second = named(south, 13, 5, u"Ringweg");
    first->mergeSideChain(*second);
    first->flags |= AddressItem::sharedNameFlag;
    // The districts are listed in the order of their addresses in memory, which the test can't fix
    // beforehand. It works out the expected text with std::less, which orders any two pointers.
    const std::u16string districts =
        std::less<AddressItem*>()(north, south) ? u"Nord, S\u00FCd" : u"S\u00FCd, Nord";
    os::String out;
    first->composeAddress(out, 4);
    EXPECT_EQ(textOf(out), districts);
    first->composeAddress(out, 0);
    EXPECT_EQ(textOf(out), districts + u", Stadt, Land");
    // Without the flag: the first otherwise named ancestor alone.
    second->composeAddress(out, 0);
    // This street is in the same group, and the flag is set on the group's head. It still names
    // only its own district, so the flag counts on the item that is asked.
    EXPECT_EQ(textOf(out), u"S\u00FCd, Stadt, Land");
}

TEST_F(AddressItemTest, SamePlacesShareANameAndTheirParentsAreUnited)
{
    auto place = [](AddressItem* parent, uint32_t entry, uint8_t level, const char16_t* name) {
        AddressItem* item =
            AddressItem::create(parent, 8, entry, 0, nullptr, nullptr, 9, AddressItem::noCode, 0, level, 0);
        // The name goes into the language list and defaultName is not set, so the comparisons
        // below rest on the listed names.
        item->details().names.set(1031, os::String(name));
        return item;
    };
    AddressItem* land = place(nullptr, 1, 0, u"Land");
    AddressItem* stadtA = place(land, 2, 3, u"Stadt");
    AddressItem* stadtB = place(land, 3, 3, u"stadt");
    AddressItem* other = place(land, 4, 3, u"Dorf");
    AddressItem* streetA = place(stadtA, 5, 5, u"Weg");
    AddressItem* streetB = place(stadtB, 6, 5, u"Weg");
    AddressItem* streetC = place(other, 7, 5, u"Weg");
    AddressItem* orphan = place(nullptr, 8, 5, u"Weg");
    EXPECT_TRUE(AddressItem::isSamePlace(streetA, streetA));
    EXPECT_FALSE(AddressItem::isSamePlace(nullptr, streetA));
    EXPECT_FALSE(AddressItem::isSamePlace(streetA, streetC));
    // Equal names are not enough: a street with a parent and one without are different places,
    // just as streets under differently named cities are.
    EXPECT_FALSE(AddressItem::isSamePlace(streetA, orphan));
    EXPECT_FALSE(AddressItem::isSamePlace(streetA, stadtA));
    // A true answer also changes the items. The cities "Stadt" and "stadt" match without regard to
    // letter case, so their groups are merged and the streets end up with one common parent.
    EXPECT_TRUE(AddressItem::isSamePlace(streetA, streetB));
    // The two cities became one group, and both streets stand below its member.
    EXPECT_EQ(streetA->parent, streetB->parent);
    EXPECT_TRUE(stadtA->sideChainHolds(*stadtB));
    // Unnamed places are alike.
    AddressItem* blankA = place(nullptr, 9, 3, u"   ");
    AddressItem* blankB = place(nullptr, 10, 3, u"   ");
    EXPECT_TRUE(AddressItem::isSamePlace(blankA, blankB));
}

}
