/*
 * Checks the counted pointer and the single-owner pointer through objects that count their own
 * destruction. Each test keeps its counters on the stack and hands their addresses to the objects,
 * so the counters have to outlive the pointers. The delicate cases are assignments in which
 * releasing the old object could destroy the new one.
 */
#include "os/core/OwnedPtr.h"
#include "os/core/RefPtr.h"

#include <gtest/gtest.h>

namespace {

struct Counted : os::RefCounted {
    explicit Counted(int* deaths)
        : deaths(deaths)
    {
    }
    virtual ~Counted() { ++*deaths; }
    int* deaths;
    // Holds a reference of its own, so destroying one object releases the next in the chain.
    os::RefPtr<Counted> next;
};

struct DerivedCounted : Counted {
    DerivedCounted(int* deaths, int* derivedDeaths)
        : Counted(deaths)
        , derivedDeaths(derivedDeaths)
    {
    }
    ~DerivedCounted() override { ++*derivedDeaths; }
    int* derivedDeaths;
};

// A counted record that keeps its count elsewhere than a base class.
struct Record {
    int payload = 0;
    uint32_t count = 0;
    void ref() { ++count; }
    // Returning true tells the pointer that the last reference is gone and that it has to delete
    // the record.
    bool unref() { return --count == 0; }
};

}

TEST(RefPtrTest, ResetDropsOneReference)
{
    os::RefPtr<Counted> empty;
    empty.reset();
    EXPECT_EQ(empty.get(), nullptr);
    EXPECT_FALSE(empty);

    int deaths = 0;
    os::RefPtr<Counted> a(new Counted(&deaths));
    EXPECT_EQ(a->useCount(), 1u);
    os::RefPtr<Counted> b(a);
    EXPECT_EQ(a->useCount(), 2u);
    EXPECT_TRUE(a == b);
    b.reset();
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(a->useCount(), 1u);
    a.reset();
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(a.get(), nullptr);
    a.reset();
    EXPECT_EQ(deaths, 1);
}

TEST(RefPtrTest, AssignmentSharesAndReleases)
{
    int deaths = 0;
    os::RefPtr<Counted> a(new Counted(&deaths));
    os::RefPtr<Counted> b(new Counted(&deaths));
    Counted* first = a.get();
    os::RefPtr<Counted>& alias = a;
    // Self-assignment through the alias: the only reference must not reach zero on the way.
    a = alias;
    EXPECT_EQ(first->useCount(), 1u);
    // Releases b's former object, whose only reference this was, hence the first death.
    b = a;
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(first->useCount(), 2u);
    b = nullptr;
    EXPECT_EQ(first->useCount(), 1u);
    // A raw pointer to the object already held. The new reference has to be counted before the old
    // one is dropped, or the object would die in between.
    a = first;
    EXPECT_EQ(first->useCount(), 1u);
    EXPECT_EQ(deaths, 1);
}

TEST(RefPtrTest, AssigningAReferenceTheOldObjectHolds)
{
    // Walking a chain: the head's only reference is dropped by assigning its own member.
    int deaths = 0;
    os::RefPtr<Counted> head(new Counted(&deaths));
    head->next = new Counted(&deaths);
    head->next->next = new Counted(&deaths);
    // The source is a member of the object this assignment destroys. The second node briefly has
    // two references, then loses the one from the dead head and ends at 1.
    head = head->next;
    EXPECT_EQ(deaths, 1);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->useCount(), 1u);
    // The same step by move: the member is emptied first, so the dying node no longer has a
    // reference to release.
    head = std::move(head->next);
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(head->useCount(), 1u);
    head.reset();
    EXPECT_EQ(deaths, 3);
}

TEST(RefPtrTest, TakeFromMovesWithoutChangingTheCount)
{
    int deaths = 0;
    os::RefPtr<Counted> source(new Counted(&deaths));
    os::RefPtr<Counted> keep(source);
    os::RefPtr<Counted> target;
    target.takeFrom(source);
    EXPECT_EQ(source.get(), nullptr);
    EXPECT_EQ(target->useCount(), 2u);
    // Taking from itself must neither empty the pointer nor change the count.
    target.takeFrom(target);
    EXPECT_EQ(target->useCount(), 2u);

    os::RefPtr<Counted> nothing;
    // Taking from an empty pointer still releases what the target held, leaving keep as the only
    // owner.
    target.takeFrom(nothing);
    EXPECT_EQ(target.get(), nullptr);
    EXPECT_EQ(keep->useCount(), 1u);
    EXPECT_EQ(deaths, 0);

    os::RefPtr<Counted> moved(std::move(keep));
    EXPECT_EQ(keep.get(), nullptr);
    EXPECT_EQ(moved->useCount(), 1u);
}

TEST(RefPtrTest, LastReferenceDeletesThroughTheVirtualDestructor)
{
    int deaths = 0;
    int derivedDeaths = 0;
    {
        os::RefPtr<DerivedCounted> derived(new DerivedCounted(&deaths, &derivedDeaths));
        // Converting to the base type shares the same count. The base pointer then holds the last
        // reference, and the virtual destructor makes the derived part die too.
        os::RefPtr<Counted> base(derived);
        EXPECT_EQ(base->useCount(), 2u);
        derived.reset();
        EXPECT_EQ(derivedDeaths, 0);
    }
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(derivedDeaths, 1);
}

TEST(RefPtrTest, CountMayLieAnywhereInTheObject)
{
    // The count starts at 0 and the first pointer raises it to 1, so two pointers give 2.
    auto* record = new Record;
    {
        os::RefPtr<Record> a(record);
        os::RefPtr<Record> b = a;
        EXPECT_EQ(record->count, 2u);
    }
    // The last reference deleted the record; LeakSanitizer reports it otherwise.
}

TEST(RefPtrTest, OwnedPtrDeletesItsOneObject)
{
    int deaths = 0;
    int derivedDeaths = 0;
    {
        os::OwnedPtr<Counted> owner(new DerivedCounted(&deaths, &derivedDeaths));
        owner.reset(new Counted(&deaths));
        EXPECT_EQ(derivedDeaths, 1);
        EXPECT_EQ(deaths, 1);
        Counted* same = owner.get();
        // Resetting to the object already owned must not delete it, since the pointer would be
        // left dangling.
        owner.reset(same);
        EXPECT_EQ(deaths, 1);

        os::OwnedPtr<Counted> moved(std::move(owner));
        EXPECT_FALSE(owner);
        EXPECT_EQ(moved.get(), same);
        // After release the caller owns the object, which is why the test deletes it itself.
        Counted* released = moved.release();
        EXPECT_EQ(moved.get(), nullptr);
        delete released;
        EXPECT_EQ(deaths, 2);

        os::OwnedPtr<Counted> empty;
        // Both sides are empty here, so nothing is deleted. The moved-from owner can be filled
        // again, and its new object is the third death.
        moved = std::move(empty);
        owner.reset(new Counted(&deaths));
    }
    EXPECT_EQ(deaths, 3);
}
