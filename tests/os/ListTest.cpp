/*
 * Exercises a linked list that keeps erased nodes aside and uses them again for later inserts,
 * with their values left alive in between. Tracked makes this visible: a new node copies its value
 * in, a reused one is assigned to, and the live count shows when values are really destroyed. The
 * fixture zeroes these counters before each test, and the expected counts depend on the exact
 * order of inserts, erases and clears.
 */
#include "os/core/List.h"
#include "os/core/String.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Tells new nodes (copy construction) from reused ones (assignment) and counts the live
// values.
struct Tracked {
    // The counters cover temporaries too, such as the one passed to push_back, so they are read
    // only after that statement has ended.
    static int copies;
    static int assignments;
    static int live;
    int value = 0;

    Tracked() { ++live; }
    Tracked(int v)
        : value(v)
    {
        ++live;
    }
    Tracked(const Tracked& other)
        : value(other.value)
    {
        ++copies;
        ++live;
    }
    // The target already exists, so live stays as it is.
    Tracked& operator=(const Tracked& other)
    {
        value = other.value;
        ++assignments;
        return *this;
    }
    ~Tracked() { --live; }
};
int Tracked::copies = 0;
int Tracked::assignments = 0;
int Tracked::live = 0;

class ListTest : public ::testing::Test {
protected:
    void SetUp() override { Tracked::copies = Tracked::assignments = Tracked::live = 0; }
};

template <typename T>
std::vector<int> values(const os::List<T>& list)
{
    std::vector<int> result;
    for (const T& v : list) {
        // The branch not taken is dropped at compile time, which is needed because an int has no
        // member named value.
        if constexpr (std::is_same_v<T, int>)
            result.push_back(v);
        else
            result.push_back(v.value);
    }
    return result;
}

os::List<int> make(std::initializer_list<int> items)
{
    os::List<int> list;
    for (int item : items)
        list.push_back(item);
    return list;
}

}

TEST_F(ListTest, InsertAndEraseKeepOrder)
{
    os::List<int> list = make({1, 2, 4});
    EXPECT_EQ(list.count(), 3u);
    auto four = list.begin();
    ++four;
    ++four;
    // The new value goes in front of the given position, and the iterator returned points to it.
    auto three = list.insert(four, 3);
    EXPECT_EQ(*three, 3);
    list.insert(list.begin(), 0);
    EXPECT_EQ(values(list), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(list.front(), 0);
    EXPECT_EQ(list.back(), 4);

    // The iterator is still good after the insert at the front, and erase returns the position
    // after the removed node.
    auto next = list.erase(three);
    EXPECT_EQ(*next, 4);
    next = list.erase(next);
    EXPECT_TRUE(next == list.end());
    EXPECT_TRUE(list.erase(list.end()) == list.end());
    EXPECT_EQ(values(list), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(list.count(), 3u);

    list.popFront();
    EXPECT_EQ(values(list), (std::vector<int>{1, 2}));
    auto last = list.end();
    --last;
    EXPECT_EQ(*last, 2);
}

TEST_F(ListTest, ErasedNodeIsReusedByTheNextInsert)
{
    os::List<Tracked> list;
    auto only = list.push_back(Tracked(5));
    // The address of the value stands for the node; after the erase it is only compared, not read
    // through.
    Tracked* node = &*only;
    EXPECT_EQ(Tracked::copies, 1);
    list.erase(only);
    EXPECT_EQ(list.count(), 0u);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(list.begin() == list.end());

    auto reused = list.push_back(Tracked(6));
    EXPECT_EQ(&*reused, node);
    EXPECT_EQ(reused->value, 6);
    // No further copy and one assignment: 6 was written over the 5 that the free node still held.
    EXPECT_EQ(Tracked::copies, 1);
    EXPECT_EQ(Tracked::assignments, 1);
}

TEST_F(ListTest, FreeNodesAreReusedInTheOrderErased)
{
    os::List<int> list = make({1, 2, 3, 4});
    std::vector<int*> nodes;
    for (int& v : list)
        nodes.push_back(&v);
    auto second = list.begin();
    ++second;
    auto fourth = second;
    ++fourth;
    ++fourth;
    // Freed in the order 4, 2, 1, the nodes come back first in, first out: the next inserts take
    // nodes[3], nodes[1] and nodes[0], wherever in the list the value goes.
    list.erase(fourth);
    list.erase(second);
    list.popFront();
    EXPECT_EQ(values(list), (std::vector<int>{3}));

    EXPECT_EQ(&*list.push_back(10), nodes[3]);
    EXPECT_EQ(&*list.insert(list.begin(), 11), nodes[1]);
    EXPECT_EQ(&*list.push_back(12), nodes[0]);
    EXPECT_EQ(values(list), (std::vector<int>{11, 3, 10, 12}));
}

TEST_F(ListTest, RefillingAfterClearAllocatesNothing)
{
    os::List<Tracked> list;
    for (int i = 0; i < 50; ++i)
        list.push_back(Tracked(i));
    int copies = Tracked::copies;
    for (int round = 0; round < 3; ++round) {
        // All 50 nodes become free here, and the 50 inserts that follow use them up exactly.
        list.clear();
        EXPECT_EQ(list.count(), 0u);
        EXPECT_TRUE(list.begin() == list.end());
        for (int i = 0; i < 50; ++i)
            list.push_back(Tracked(100 * round + i));
        EXPECT_EQ(list.count(), 50u);
    }
    EXPECT_EQ(Tracked::copies, copies);
    // The last round is 2, so the values run from 100 * 2 + 0 to 100 * 2 + 49.
    EXPECT_EQ(values(list).front(), 200);
    EXPECT_EQ(values(list).back(), 249);
    // No free node is left for the 51st value, so it costs one copy.
    list.push_back(Tracked(1));
    EXPECT_EQ(Tracked::copies, copies + 1);
}

TEST_F(ListTest, EveryValueIsDestroyedOnce)
{
    {
        os::List<Tracked> list;
        for (int i = 0; i < 10; ++i)
            list.push_back(Tracked(i));
        for (int i = 0; i < 4; ++i)
            list.popFront();
        // Free nodes keep their values until they are released.
        EXPECT_EQ(Tracked::live, 10);
        // Ten values with 4 of them in free nodes leave 6. The next push_back then has to make a
        // seventh node, and clear only sets the seven aside, so live stays at 7 until the list
        // itself is destroyed.
        list.releaseFreeNodes();
        EXPECT_EQ(Tracked::live, 6);
        list.push_back(Tracked(99));
        EXPECT_EQ(Tracked::live, 7);
        list.clear();
        EXPECT_EQ(Tracked::live, 7);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST_F(ListTest, CopiesAndAppendAll)
{
    os::List<int> a = make({1, 2, 3});
    os::List<int> b(a);
    b.push_back(4);
    EXPECT_EQ(values(a), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(values(b), (std::vector<int>{1, 2, 3, 4}));

    // Appending a list to itself must stop after the first three values; a loop that followed the
    // moving end would not finish.
    a.appendAll(a);
    EXPECT_EQ(values(a), (std::vector<int>{1, 2, 3, 1, 2, 3}));
    a = b;
    os::List<int>& alias = a;
    // A self-assignment, which must not empty the list before copying from it.
    a = alias;
    EXPECT_EQ(values(a), (std::vector<int>{1, 2, 3, 4}));
    os::List<int> empty;
    a.appendAll(empty);
    EXPECT_EQ(a.count(), 4u);
    empty.popFront();
    EXPECT_EQ(empty.count(), 0u);
}

TEST_F(ListTest, ListsOfStringsAndNestedLists)
{
    os::List<os::String> names;
    os::String first(u"first");
    names.push_back(first);
    names.push_back(os::String(u"second"));
    EXPECT_EQ(first.referenceCount(), 2u);
    names.popFront();
    // The free node held on to the first string until this call assigned a new one over it, so the
    // count drops to 1 only now.
    names.push_back(os::String(u"third"));
    EXPECT_EQ(first.referenceCount(), 1u);
    EXPECT_EQ(names.front(), os::String(u"second"));
    EXPECT_EQ(names.back(), os::String(u"third"));

    struct Record {
        os::String name;
        os::List<int> steps;
    };
    os::List<Record> records;
    Record r{os::String(u"script"), make({1, 2})};
    records.push_back(r);
    records.popFront();
    r.steps.push_back(3);
    // The record is assigned over the one left in the free node, so its old steps 1, 2 must be
    // replaced and not added to.
    records.push_back(r);
    EXPECT_EQ(values(records.front().steps), (std::vector<int>{1, 2, 3}));
}
