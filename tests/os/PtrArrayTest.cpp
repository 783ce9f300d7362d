/*
 * Checks the growth, ownership and deletion order of the pointer array and of the two-dimensional
 * table of pointers. Test items count their destructor runs in a map that the fixture lends them
 * through a static pointer. Comparing the whole map with an expected list reveals items deleted
 * twice, too early or not at all. Items therefore have to be destroyed between SetUp and TearDown.
 */
#include "os/core/PtrArray.h"
#include "os/core/PtrTable2D.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// Records how often each item's destructor runs.
struct Item {
    // Points to the map of the running fixture and is null between tests, when destroying an item
    // would write through null.
    static std::map<int, int>* deletions;
    int id;

    explicit Item(int i)
        : id(i)
    {
    }
    // Virtual, because the array deletes derived items through Item pointers.
    virtual ~Item() { ++(*deletions)[id]; }
};
std::map<int, int>* Item::deletions = nullptr;

// Removes itself from an array while it is being deleted, as a control leaving its parent.
struct SelfRemovingItem : Item {
    SelfRemovingItem(int i, os::PtrArray<Item>& array)
        : Item(i)
        , owner(array)
    {
    }
    // Runs before the base destructor counts the deletion. If an owning array still listed the
    // item at this moment, remove would delete it a second time, so the array has to take an item
    // out before deleting it.
    ~SelfRemovingItem() override { owner.remove(this); }
    os::PtrArray<Item>& owner;
};

class PtrArrayTest : public ::testing::Test {
protected:
    void SetUp() override { Item::deletions = &deletions; }
    void TearDown() override { Item::deletions = nullptr; }

    // Every id in ids was deleted exactly once and nothing else was deleted.
    void expectDeletedOnce(const std::vector<int>& ids)
    {
        // Comparing complete maps also catches ids that should not be there and counts above one.
        std::map<int, int> expected;
        for (int id : ids)
            expected[id] = 1;
        EXPECT_EQ(deletions, expected);
    }

    std::map<int, int> deletions;
};

// Appends count new items with consecutive ids. The returned pointers serve to compare addresses;
// with an owning array they dangle once the array has deleted the items.
std::vector<Item*> fill(os::PtrArray<Item>& array, int count, int firstId = 0)
{
    std::vector<Item*> items;
    for (int i = 0; i < count; ++i) {
        items.push_back(new Item(firstId + i));
        EXPECT_TRUE(array.append(items.back()));
    }
    return items;
}

}

TEST_F(PtrArrayTest, CapacityStartsAtTenAndGrows)
{
    struct Case {
        uint32_t initial;
        uint32_t reserve;
        uint32_t capacity;
    };
    // The capacity is never below 10. A larger request doubles it, so 11 gives 20 and 26 on top of
    // 25 gives 50. Where doubling is not enough, the result is the request plus one: 50 gives 51.
    for (Case c : {Case{0, 0, 10}, Case{3, 0, 10}, Case{25, 0, 25}, Case{0, 10, 10}, Case{0, 11, 20},
                   Case{0, 20, 20}, Case{0, 50, 51}, Case{25, 26, 50}}) {
        os::PtrArray<Item> array(c.initial);
        ASSERT_TRUE(array.reserve(c.reserve));
        EXPECT_EQ(array.capacity(), c.capacity) << c.initial << " " << c.reserve;
        EXPECT_EQ(array.count(), 0u);
        EXPECT_FALSE(array.ownsItems());
    }
}

TEST_F(PtrArrayTest, AppendKeepsOrderAcrossGrowth)
{
    os::PtrArray<Item> array(0, true);
    std::vector<Item*> items = fill(array, 25);
    EXPECT_EQ(array.count(), 25u);
    // 25 items take two doublings, from 10 to 20 to 40.
    EXPECT_EQ(array.capacity(), 40u);
    for (uint32_t i = 0; i < 25; ++i)
        EXPECT_EQ(array[i], items[i]);
    EXPECT_EQ(array.at(25), nullptr);
    EXPECT_EQ(array.at(UINT32_MAX), nullptr);
}

TEST_F(PtrArrayTest, OwnedItemsAreDeletedExactlyOnce)
{
    {
        os::PtrArray<Item> array(10, true);
        std::vector<Item*> items = fill(array, 6);
        // The null entry takes a slot like an item: the count is now 7, and deleting or dropping
        // it must do no harm.
        array.append(nullptr);

        EXPECT_EQ(array.remove(items[2]), 2u);
        expectDeletedOnce({2});
        EXPECT_FALSE(array.contains(items[2]));

        // Lives on the stack, so an array that deleted an item it does not hold would fail here.
        // Its own destructor adds id 99 to the map at the end of the block.
        Item stranger(99);
        EXPECT_EQ(array.remove(&stranger), os::npos);
        // After one removal the count is 6, so index 6 lies just past the end and is ignored.
        array.removeAt(6);
        array.removeAt(UINT32_MAX);
        EXPECT_EQ(array.count(), 6u);
        expectDeletedOnce({2});

        array.removeAt(0);
        EXPECT_EQ(array[0], items[1]);
        expectDeletedOnce({0, 2});

        // Setting a slot deletes its previous owner, here id 3. The array then holds 1, 7, 4, 5
        // and null.
        ASSERT_TRUE(array.set(1, new Item(7)));
        expectDeletedOnce({0, 2, 3});
        EXPECT_FALSE(array.set(6, nullptr));

        ASSERT_TRUE(array.resize(2));
        expectDeletedOnce({0, 2, 3, 4, 5});
        // Growing by resize fills the new slots with null, not with leftovers of the dropped
        // items.
        ASSERT_TRUE(array.resize(4));
        EXPECT_EQ(array[2], nullptr);
        EXPECT_EQ(array[3], nullptr);
    }
    // The destructor deletes what is left (items 1 and 7), once each.
    deletions.erase(99);
    expectDeletedOnce({0, 1, 2, 3, 4, 5, 7});
}

TEST_F(PtrArrayTest, ClearKeepsTheBlock)
{
    os::PtrArray<Item> array(10, true);
    fill(array, 12);
    uint32_t capacity = array.capacity();
    Item* const* block = array.items();
    array.clear();
    EXPECT_EQ(array.count(), 0u);
    EXPECT_EQ(array.capacity(), capacity);
    // The same address shows that clear keeps the allocation for reuse; only the items go.
    EXPECT_EQ(array.items(), block);
    EXPECT_EQ(deletions.size(), 12u);
    array.clear();
    EXPECT_EQ(deletions.size(), 12u);
}

TEST_F(PtrArrayTest, ArrayThatDoesNotOwnDeletesNothing)
{
    std::vector<Item*> items;
    {
        os::PtrArray<Item> array;
        items = fill(array, 5);
        array.removeAt(0);
        array.remove(items[1]);
        array.resize(1);
        array.set(0, nullptr);
        array.clear();
    }
    EXPECT_TRUE(deletions.empty());
    // Ownership stayed with the test, so it deletes all five, including those the array no longer
    // lists.
    for (Item* item : items)
        delete item;
}

TEST_F(PtrArrayTest, ItemMayRemoveItselfWhileBeingDeleted)
{
    os::PtrArray<Item> array(10, true);
    fill(array, 2);
    array.append(new SelfRemovingItem(10, array));
    fill(array, 2, 20);
    array.append(new SelfRemovingItem(11, array));

    array.removeAt(2);
    // Of six entries exactly one is gone. The nested remove(this) finds nothing, so no neighbour
    // is shifted out as well.
    EXPECT_EQ(array.count(), 5u);
    // Drops ids 21 and 11, so the self-removing item is deleted in the course of a resize too.
    array.resize(3);
    array.clear();
    expectDeletedOnce({0, 1, 10, 11, 20, 21});
}

TEST_F(PtrArrayTest, PlainBlocksAreReleasedWithoutDestructors)
{
    // A trivial type: there is no destructor to run, which is what clearPlainBlocks relies on. A
    // null among the blocks is accepted.
    struct Block {
        int words[4];
    };
    os::PtrArray<Block> blocks(10, true);
    for (int i = 0; i < 3; ++i)
        blocks.append(new Block{{i, i, i, i}});
    blocks.append(nullptr);
    blocks.clearPlainBlocks();
    EXPECT_EQ(blocks.count(), 0u);
}

TEST_F(PtrArrayTest, TableGrowsToTheLargerOfOldAndNewSize)
{
    // Declared before the table because the table's cells point to it; it has to outlive them.
    Item fillItem(-1);
    os::PtrTable2D<Item> table(&fillItem);
    ASSERT_TRUE(table.ensureSize(3, 2));
    EXPECT_EQ(table.columnCount(), 3u);
    EXPECT_EQ(table.rowCount(), 2u);
    // Asking for fewer columns does not shrink: 3 by 2 and 2 by 5 combine to 3 by 5, and the new
    // rows are filled like the old ones.
    ASSERT_TRUE(table.ensureSize(2, 5));
    EXPECT_EQ(table.columnCount(), 3u);
    EXPECT_EQ(table.rowCount(), 5u);
    for (uint32_t r = 0; r < 5; ++r) {
        ASSERT_EQ(table.row(r)->count(), 3u);
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_EQ(table.cell(c, r), &fillItem) << c << "," << r;
    }
    EXPECT_EQ(table.cell(3, 0), nullptr);
    EXPECT_EQ(table.cell(0, 5), nullptr);
    EXPECT_FALSE(table.setCell(3, 0, &fillItem));

    Item child(1);
    ASSERT_TRUE(table.setCell(1, 4, &child));
    // Adds a fourth column to all five rows, although only one row was asked for, and leaves the
    // cells already set alone.
    ASSERT_TRUE(table.ensureSize(4, 1));
    EXPECT_EQ(table.cell(1, 4), &child);
    EXPECT_EQ(table.cell(3, 4), &fillItem);
    EXPECT_EQ(table.cell(3, 0), &fillItem);
    EXPECT_TRUE(table.ensureSize(0, 0));
}

TEST_F(PtrArrayTest, TableWithOwnedCellsDeletesEachCellOnce)
{
    Item fillItem(-1);
    {
        // The fill item is shared by many cells and lives on the stack, so an owning table must
        // leave it out when deleting cells.
        os::PtrTable2D<Item> table(&fillItem, true);
        ASSERT_TRUE(table.resize(3, 3));
        EXPECT_TRUE(table.row(0)->ownsItems());
        int id = 0;
        // Cell (c, r) gets the id 2 * r + c, so row 0 holds 0 and 1, row 1 holds 2 and 3, and row
        // 2 holds 4 and 5.
        for (uint32_t r = 0; r < 3; ++r)
            for (uint32_t c = 0; c < 2; ++c)
                ASSERT_TRUE(table.setCell(c, r, new Item(id++)));
        // Column 2 keeps the shared fill; shrinking drops column 1 and row 2.
        ASSERT_TRUE(table.resize(2, 2));
        expectDeletedOnce({4, 5});
        ASSERT_NE(table.cell(1, 1), nullptr);
        EXPECT_EQ(table.cell(1, 1)->id, 3);
        EXPECT_EQ(table.cell(2, 1), nullptr);
        // Only cell (0, 0) with id 0 survives; 1, 2 and 3 are deleted.
        ASSERT_TRUE(table.resize(1, 1));
        expectDeletedOnce({1, 2, 3, 4, 5});
        ASSERT_TRUE(table.resize(3, 2));
        EXPECT_EQ(table.cell(2, 1), &fillItem);
    }
    // The table's destructor added id 0. A wrongly deleted fill item would show up as id -1.
    expectDeletedOnce({0, 1, 2, 3, 4, 5});
}
