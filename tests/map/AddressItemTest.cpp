#include "map/search/AddressItem.h"

#include <gtest/gtest.h>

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

}
