/*
 * Tests a slot that hands out counted references to its current object while another thread
 * replaces that object. A destroyed object adds its number to a shared counter, so the tests read
 * from one sum which generations are gone and that none went twice.
 */
#include "os/core/SharedRef.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace {

// A generation that records its deletion, as a store folder goes with its last user.
class CountedGeneration : public os::SharedCounted {
public:
    CountedGeneration(int number, std::atomic<int>& deleted)
        : m_number(number)
        , m_deleted(deleted)
    {
    }
    // Adding the number instead of one lets the sum name the generations: 1 means the first alone,
    // 3 means the first and the second.
    ~CountedGeneration() { m_deleted.fetch_add(m_number); }
    int number() const { return m_number; }

private:
    int m_number;
    std::atomic<int>& m_deleted;
};

TEST(SharedRefTest, TheOldGenerationGoesOnlyWhenItsReaderLetsGo)
{
    std::atomic<int> deleted {0};
    os::SharedSlot<CountedGeneration> slot;
    slot.replace(new CountedGeneration(1, deleted));

    std::promise<void> holding;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    int seen = 0;
    // The two promises fix the order: the slot is replaced only once the reader holds generation
    // 1, and the reader lets go only after the checks that nothing was deleted.
    std::thread reader([&] {
        os::SharedRef<CountedGeneration> current = slot.take();
        seen = current->number();
        holding.set_value();
        released.wait();
    });
    holding.get_future().wait();
    slot.replace(new CountedGeneration(2, deleted));
    EXPECT_EQ(deleted.load(), 0);
    EXPECT_EQ(slot.take()->number(), 2);
    release.set_value();
    // The reader drops its reference as the lambda ends, so the count is certain only after the
    // join; the join also makes the plain int seen readable here.
    reader.join();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(deleted.load(), 1);
    slot.replace(nullptr);
    EXPECT_EQ(deleted.load(), 3);
}

TEST(SharedRefTest, ManyReadersAndReplacementsDeleteEachGenerationOnce)
{
    std::atomic<int> deleted {0};
    constexpr int generations = 200;
    os::SharedSlot<CountedGeneration> slot;
    slot.replace(new CountedGeneration(1, deleted));
    std::atomic<bool> stop {false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                os::SharedRef<CountedGeneration> current = slot.take();
                EXPECT_GE(current->number(), 1);
            }
        });
    }
    for (int i = 2; i <= generations; ++i)
        slot.replace(new CountedGeneration(1, deleted));
    stop.store(true);
    for (std::thread& reader : readers)
        reader.join();
    // Every generation here has number 1, so the sum is a count: 200 were made, the slot still
    // holds the last, 199 are gone.
    EXPECT_EQ(deleted.load(), generations - 1);
    slot.replace(nullptr);
    EXPECT_EQ(deleted.load(), generations);
}

}
