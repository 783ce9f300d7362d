// The update manager's waiting update, task and messages to the application thread, and
// the product list counted while a worker replaces it.

#include "os/sys/ApplicationLink.h"
#include "services/PartFileStore.h"
#include "services/ProductController.h"
#include "services/UpdateManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace updatestatetest {

// Acts as the application for as long as it lives and keeps the ids of posted messages in order.
// Messages sent before it was installed are not delivered to it later.
class MessageRecorder : public os::ApplicationLink {
public:
    MessageRecorder() { os::ApplicationLink::install(this); }
    ~MessageRecorder() override { os::ApplicationLink::withdraw(this); }
    void postMessage(int32_t id, uintptr_t) override { messages.push_back(id); }
    int32_t beginProgress(const os::String&, const os::String&, uint8_t*) override { return -1; }
    void setProgress(int32_t, int32_t, uint8_t*) override {}
    void setProgressText(int32_t, const os::String&) override {}
    void endProgress(int32_t) override {}
    std::vector<int32_t> messages;
};

// Adds 1 to the caller's counter when it is destroyed, which shows when the manager lets go of a
// task. The counter must outlive the task.
class CountingTask : public UpdateTask {
public:
    explicit CountingTask(int& deleted)
        : m_deleted(deleted)
    {
    }
    ~CountingTask() override { ++m_deleted; }
    int32_t progress(int32_t& state) override
    {
        state = finished;
        return 100;
    }
    int32_t stopReason(os::String&) override { return notStopped; }

private:
    int& m_deleted;
};

TEST(UpdateManagerTest, AWaitingUpdateAndFoundUpdatesReachTheApplicationAndTasksAreOwned)
{
    PartFileStore store;
    UpdateManager manager(store);
    EXPECT_FALSE(manager.hasWaitingUpdate());
    EXPECT_EQ(manager.currentTask(), nullptr);
    {
        // Without an application nothing is posted, and nothing breaks.
        manager.reportUpdatesFound();
        manager.setWaitingUpdate(os::String(u"a.pkg"));
        manager.clearWaitingUpdate();
    }
    MessageRecorder application;
    manager.reportUpdatesFound();
    manager.setWaitingUpdate(os::String(u"maps.pkg"));
    EXPECT_TRUE(manager.hasWaitingUpdate());
    // Clearing says nothing.
    manager.setWaitingUpdate(os::String());
    EXPECT_FALSE(manager.hasWaitingUpdate());
    EXPECT_EQ(application.messages, (std::vector<int32_t>{UpdateManager::updatesFoundMessage,
                                                          UpdateManager::updateReadyMessage}));

    int deleted = 0;
    manager.setCurrentTask(os::OwnedPtr<UpdateTask>(new CountingTask(deleted)));
    ASSERT_NE(manager.currentTask(), nullptr);
    // A new task deletes the one it replaces at once, so the count is 1 here and becomes 2 with
    // the empty pointer below.
    manager.setCurrentTask(os::OwnedPtr<UpdateTask>(new CountingTask(deleted)));
    EXPECT_EQ(deleted, 1);
    // Besides checking the count, this takes the last task out of the manager. The manager is
    // destroyed after the deleted counter, so a task still held then would write to a dead
    // variable.
    manager.setCurrentTask(os::OwnedPtr<UpdateTask>());
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(manager.currentTask(), nullptr);
    {
        // The manager's end deletes the task it still holds, the third one.
        UpdateManager passing(store);
        passing.setCurrentTask(os::OwnedPtr<UpdateTask>(new CountingTask(deleted)));
    }
    EXPECT_EQ(deleted, 3);
}

// The first withUpdates products get an update: products(5, 2) makes Product 0 to Product 4, with
// updates for 0 and 1.
os::Vector<Product> products(uint32_t count, uint32_t withUpdates)
{
    os::Vector<Product> list;
    for (uint32_t i = 0; i < count; ++i)
        list.push_back(Product{os::String::format(u"Product %u", i), i < withUpdates});
    return list;
}

TEST(ProductControllerTest, CountsTheProductsTheTestAcceptsWhileAWorkerReplacesTheList)
{
    ProductController controller;
    EXPECT_EQ(controller.countProducts(ProductController::hasUpdate), 0u);
    // The return value is the number of products with updates, the same as counting with
    // hasUpdate.
    EXPECT_EQ(controller.setProducts(products(5, 2)), 2u);
    EXPECT_EQ(controller.countProducts(ProductController::hasUpdate), 2u);
    EXPECT_EQ(controller.countProducts([](const Product&) { return true; }), 5u);
    // A null test accepts no product, so the count is 0 and not 5.
    EXPECT_EQ(controller.countProducts(nullptr), 0u);

    // Every count sees one whole list: 100 products with 10 updates, or 200 with 150.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 2000; ++i)
            controller.setProducts(i % 2 ? products(100, 10) : products(200, 150));
        done = true;
    });
    uint32_t odd = 0;
    while (!done)
        for (int i = 0; i < 100; ++i) {
            // The worker may replace the list between these two counts, so they are not compared
            // with each other. Each is checked alone against the sizes possible for it; 5 and 2
            // belong to the list set before the worker started.
            const uint32_t all = controller.countProducts([](const Product&) { return true; });
            const uint32_t updates = controller.countProducts(ProductController::hasUpdate);
            odd += (all != 5 && all != 100 && all != 200) || (updates != 2 && updates != 10 && updates != 150);
        }
    worker.join();
    EXPECT_EQ(odd, 0u);
}

} // namespace updatestatetest
