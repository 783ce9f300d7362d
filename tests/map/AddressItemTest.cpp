#include "map/search/AddressItem.h"
#include "map/search/MultilingualName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
    EXPECT_EQ(street->flags, 0x10u);
}

// A chain of named items, country first; each one level below the one before it unless
// its level is given.
struct AddressChainCase {
    const char16_t* name;
    uint8_t level;
};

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
    EXPECT_EQ(textOf(street->addressText(4)), u"Hauptstra\u00DFe, Altstadt");
}

TEST_F(AddressItemTest, ComposeAddressNamesTheFirstOtherwiseNamedAncestor)
{
    AddressItem* street = makeAddressChain({{u"Land", 0}, {u"Stadt", 3}, {u"Stadt", 4}, {u"Stadt", 5}}, 2);
    os::String out(u"old");
    street->composeAddress(out, 0);
    EXPECT_EQ(textOf(out), u"Land");

    AddressItem* district = makeAddressChain({{u"Land", 0}, {u"Stadt", 3}, {u"Mitte", 4}}, 3);
    district->composeAddress(out, 0);
    EXPECT_EQ(textOf(out), u"Stadt, Land");

    AddressItem* country = makeAddressChain({{u"Land", 0}}, 4);
    country->composeAddress(out, 0);
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(AddressItemTest, ALoopingParentChainEndsTheClimb)
{
    AddressItem* a = makeAddressChain({{u"A", 5}}, 5);
    AddressItem* b = makeAddressChain({{u"B", 5}}, 6);
    a->parent = b;
    b->parent = a;
    const std::u16string text = textOf(a->addressText(0));
    EXPECT_EQ(text.substr(0, 7), u"A, B, A");
    os::String out;
    a->composeAddress(out, 0);
    EXPECT_FALSE(out.isEmpty());
    a->parent = nullptr;
    b->parent = nullptr;
}

}
