/*
 * Checks the registry that stands between 32-bit handles and the objects behind them. A test adds
 * an object under a kind, looks it up through a scoped Use and removes it, then checks what the
 * old value still finds. A live Use holds up a removal made on another thread, while a removal
 * from inside a Use on the same thread must return. The registration test works on the shared
 * registry; the others each build their own.
 */
#include "app/HandleRegistry.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using Kind = HandleRegistry::Kind;

// The Use ends when this returns, so nothing protects the object any longer: compare the pointer,
// never dereference it.
void* found(HandleRegistry& registry, uintptr_t handle, Kind kind)
{
    HandleRegistry::Use use(registry, handle, kind);
    return use.object();
}

}

TEST(HandleRegistryTest, HandleFindsItsObjectOnlyUnderItsKind)
{
    HandleRegistry registry;
    int first = 0, second = 0;
    uint32_t a = registry.add(&first, Kind::EventListener);
    uint32_t b = registry.add(&second, Kind::LocationListener);
    ASSERT_NE(a, HandleRegistry::none);
    ASSERT_NE(b, HandleRegistry::none);
    EXPECT_NE(a, b);

    EXPECT_EQ(found(registry, a, Kind::EventListener), &first);
    EXPECT_EQ(found(registry, b, Kind::LocationListener), &second);
    EXPECT_EQ(found(registry, a, Kind::LocationListener), nullptr);
    EXPECT_EQ(found(registry, b, Kind::SoundCompletion), nullptr);
    EXPECT_TRUE(registry.contains(a, Kind::EventListener));
    EXPECT_FALSE(registry.contains(a, Kind::ContactsCaller));
    EXPECT_EQ(registry.add(nullptr, Kind::EventListener), HandleRegistry::none);
}

TEST(HandleRegistryTest, ValuesNeverHandedOutFindNothing)
{
    HandleRegistry registry;
    int object = 0;
    uint32_t handle = registry.add(&object, Kind::SoundCompletion);

    // One live handle is present, so each miss comes from the value and not from an empty
    // registry. With a handle of 5 the widened value is 0x100000005, which truncation would turn
    // back into 5 and find the object.
    const uintptr_t bogus[] = {
        0,
        handle + 1,
        0xFFFFFFFFu,
        reinterpret_cast<uintptr_t>(&object),
        // Only the low 32 bits match: a value that does not fit must not be truncated.
        (uintptr_t(1) << 32) | handle,
        ~uintptr_t(0),
    };
    for (uintptr_t value : bogus) {
        EXPECT_EQ(found(registry, value, Kind::SoundCompletion), nullptr) << std::hex << value;
        EXPECT_FALSE(registry.contains(value, Kind::SoundCompletion)) << std::hex << value;
    }
    // Unknown handles are ignored by remove too.
    registry.remove(handle + 1);
    registry.remove(HandleRegistry::none);
    // The live handle must survive both removals above, which named values that were not
    // registered.
    EXPECT_EQ(found(registry, handle, Kind::SoundCompletion), &object);
}

TEST(HandleRegistryTest, RemovedHandleStaysRefusedAndIsNotHandedOutAgain)
{
    HandleRegistry registry;
    int object = 0;
    uint32_t old = registry.add(&object, Kind::ContactProcessor);
    registry.remove(old);
    EXPECT_EQ(found(registry, old, Kind::ContactProcessor), nullptr);

    // Even the same object registered again gets a new handle; the old one stays dead.
    std::vector<uint32_t> later;
    // The handles stay registered while more are added, so the hundred values are live together
    // when compared with the old one.
    for (int i = 0; i < 100; ++i)
        later.push_back(registry.add(&object, Kind::ContactProcessor));
    for (uint32_t handle : later)
        EXPECT_NE(handle, old);
    // Asked again after the additions: had the old value been given to a new registration, this
    // would find the object.
    EXPECT_EQ(found(registry, old, Kind::ContactProcessor), nullptr);
    EXPECT_EQ(found(registry, later.back(), Kind::ContactProcessor), &object);
}

TEST(HandleRegistryTest, RemoveWaitsForACallInProgress)
{
    HandleRegistry registry;
    int object = 0;
    uint32_t handle = registry.add(&object, Kind::LocationListener);

    // The caller sets inCall once its Use holds the object and callEnded just before that Use
    // goes; finishCall lets it leave; removed is set after remove has returned.
    std::atomic<bool> inCall{false}, finishCall{false}, callEnded{false}, removed{false};
    std::thread caller([&] {
        HandleRegistry::Use use(registry, handle, Kind::LocationListener);
        ASSERT_EQ(use.object(), &object);
        inCall = true;
        while (!finishCall)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The Use is still alive here and ends at the closing brace, so a remove that waits for it
        // must see this flag set.
        callEnded = true;
    });
    while (!inCall)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Started after inCall was seen, so the removal is sure to meet a Use in progress.
    std::thread remover([&] {
        registry.remove(handle);
        // The object may be destroyed now: no call may still be running.
        EXPECT_TRUE(callEnded.load());
        removed = true;
    });
    // New calls are refused once the removal has begun, while the old one still runs.
    EXPECT_TRUE(test_support::eventually([&] { return found(registry, handle, Kind::LocationListener) == nullptr; }));
    // A removal that did not wait for the call would end meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(removed.load());

    // This must come before the joins: the caller loops until it is set, and the remover waits for
    // the caller's Use.
    finishCall = true;
    caller.join();
    remover.join();
    EXPECT_TRUE(removed.load());
}

TEST(HandleRegistryTest, ObjectMayRemoveItsOwnHandleDuringACall)
{
    HandleRegistry registry;
    int object = 0;
    uint32_t handle = registry.add(&object, Kind::EventListener);
    {
        HandleRegistry::Use use(registry, handle, Kind::EventListener);
        ASSERT_EQ(use.object(), &object);
        // The Use above belongs to this very thread, so a remove that waited for it would never
        // return.
        registry.remove(handle);
        EXPECT_EQ(found(registry, handle, Kind::EventListener), nullptr);
    }
    EXPECT_FALSE(registry.contains(handle, Kind::EventListener));
}

// Calls through the handle nested depth deep, and removes it from the innermost call, as a
// listener does that unregisters itself from a callback reached through others.
void removeFromNestedUses(HandleRegistry& registry, uint32_t handle, uint32_t other, int depth)
{
    // Each level holds one Use of each handle. At depth 3 the innermost call therefore removes the
    // handle with three Uses of it and three of the other open on this thread.
    HandleRegistry::Use use(registry, handle, Kind::EventListener);
    ASSERT_NE(use.object(), nullptr);
    // Uses of another handle in between do not count for this one.
    HandleRegistry::Use between(registry, other, Kind::EventListener);
    if (depth > 1) {
        removeFromNestedUses(registry, handle, other, depth - 1);
        return;
    }
    // Reached at depth 1 alone; the outer levels return above and release their Uses as the
    // recursion unwinds.
    registry.remove(handle);
    EXPECT_EQ(found(registry, handle, Kind::EventListener), nullptr);
}

TEST(HandleRegistryTest, ObjectMayRemoveItsOwnHandleFromDeeplyNestedCalls)
{
    for (int depth : {2, 8, 9, 12, 100}) {
        SCOPED_TRACE(depth);
        HandleRegistry registry;
        int object = 0;
        int another = 0;
        uint32_t handle = registry.add(&object, Kind::EventListener);
        uint32_t other = registry.add(&another, Kind::EventListener);
        removeFromNestedUses(registry, handle, other, depth);
        EXPECT_FALSE(registry.contains(handle, Kind::EventListener));
        // The other handle's uses have all ended: its removal returns at once too.
        EXPECT_TRUE(registry.contains(other, Kind::EventListener));
        registry.remove(other);
        EXPECT_FALSE(registry.contains(other, Kind::EventListener));
    }
}

TEST(HandleRegistryTest, RegistrationReplacesAndWithdrawsItsHandle)
{
    // A registration is built without naming a registry, so its handles have to be looked up in
    // the shared one.
    HandleRegistry& registry = HandleRegistry::instance();
    int first = 0, second = 0;
    uint32_t firstHandle = 0, secondHandle = 0;
    {
        HandleRegistration registration;
        firstHandle = registration.reset(&first, Kind::SoundCompletion);
        EXPECT_EQ(found(registry, firstHandle, Kind::SoundCompletion), &first);

        secondHandle = registration.reset(&second, Kind::SoundCompletion);
        EXPECT_EQ(found(registry, firstHandle, Kind::SoundCompletion), nullptr);
        EXPECT_EQ(found(registry, secondHandle, Kind::SoundCompletion), &second);
        EXPECT_EQ(registration.handle(), secondHandle);

        // Resetting to null still withdraws the previous handle and answers with none.
        EXPECT_EQ(registration.reset(nullptr, Kind::SoundCompletion), HandleRegistry::none);
        EXPECT_EQ(found(registry, secondHandle, Kind::SoundCompletion), nullptr);
        // Registers once more so that the destructor has a live handle to withdraw, which the
        // check after the block looks for.
        secondHandle = registration.reset(&second, Kind::SoundCompletion);
    }
    EXPECT_EQ(found(registry, secondHandle, Kind::SoundCompletion), nullptr);
}

TEST(HandleRegistryTest, ThreadsAddFindAndRemoveAtOnce)
{
    HandleRegistry registry;
    constexpr int threadCount = 6;
    constexpr int rounds = 400;
    // One array for all threads, so that an address range is enough to tell a registered object
    // from a wrong pointer.
    int objects[threadCount] = {};
    std::atomic<int> wrong{0};
    // Each thread swaps in its fresh handle and looks up the one it gets back, whose owner may be
    // about to remove it. The first swap yields 0, which finds nothing.
    std::atomic<uint32_t> lastSeen{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // The index is captured by value because the loop goes on changing it; the rest is shared
        // by reference, so the joins must come before these locals go.
        threads.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                uint32_t handle = registry.add(&objects[t], Kind::ContactProcessor);
                if (found(registry, handle, Kind::ContactProcessor) != &objects[t])
                    ++wrong;
                // Another thread's handle, live or stale: either its own object or nothing.
                void* other = found(registry, lastSeen.exchange(handle), Kind::ContactProcessor);
                if (other && (other < &objects[0] || other > &objects[threadCount - 1]))
                    ++wrong;
                registry.remove(handle);
                if (found(registry, handle, Kind::ContactProcessor))
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}
