// The GPS autodetection run modally over a hub of its own: the operating system's location
// source (the real one) and simulated sources, the search on its worker thread and its end
// delivered through message 34 as the application delivers it.

#include "screens/settings/GpsAutodetect.h"

#include "gps/GpsHub.h"
#include "gps/SystemGpsSource.h"
#include "os/sys/MainThreadTask.h"
#include "os/sys/Progress.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/Label.h"

#include "support/Eventually.h"
#include "support/GpsRecording.h"
#include "support/ModalPageTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gpsautodetecttest {

// A receiver whose search lasts until its progress is cancelled.
class EndlessReceiver : public gpstest::ScriptedSource {
public:
    // The tests that use this receiver withdraw the system source first, so the search they watch
    // is this one.
    EndlessReceiver()
        : ScriptedSource(u"COM ports", true)
    {
    }
    bool search(os::Progress* progress, GpsReceiverRecord& record, int32_t&, uint32_t, os::Vector<GpsReceiverRecord>*,
                bool) override
    {
        searching = true;
        // Polls every 2 ms, so a cancel is noticed quickly; with a null progress the loop ends at
        // once instead of running forever.
        while (progress && !progress->isCancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Reports a find even after being cancelled. A test that then sees nothing saved proves
        // that the dialog drops the result of a search it stopped.
        record.kind = 1;
        return true;
    }
    // Set on the search's thread and read by the test's thread, hence atomic.
    std::atomic<bool> searching {false};
};

class GpsAutodetectTest : public test_support::ModalPageTest {
protected:
    void SetUp() override
    {
        test_support::ModalPageTest::SetUp();
        hub = std::make_unique<GpsHub>();
    }
    void TearDown() override
    {
        // The hub was given plain pointers to the providers. Members are destroyed in reverse
        // order of declaration, which would take the providers first, so the hub is dropped here
        // by hand.
        hub.reset();
        test_support::ModalPageTest::TearDown();
    }
    // The order of the calls matters: the hub lists its sources in that order, and the saved text
    // repeats it.
    void offer(GpsSource& source)
    {
        providers.push_back(std::make_unique<gpstest::FixedProvider>(source));
        hub->addProvider(providers.back().get());
    }
    // The operating system's source (every hub starts with it) and the two simulated
    // ones, in that order.
    void offerSystemAndSimulated()
    {
        offer(demo);
        offer(keyboard);
    }
    // Leaves this hub with just the sources the test offers, so the machine's own location source
    // cannot turn a search into a success.
    void withdrawSystem() { hub->removeProvider(&systemGpsSourceProvider()); }
    // Forwards the completion as message 34 and counts it.
    settings::GpsTaskPoster poster()
    {
        return [this](os::MainThreadTask* task) {
            // The message is queued before the count rises. Whoever sees posted at 1 can therefore
            // rely on the completion already being in the queue.
            app->postMessage(mainThreadTaskMessage, reinterpret_cast<uintptr_t>(task));
            ++posted;
        };
    }
    // Keeps the completion for the test to run when it chooses.
    settings::GpsTaskPoster holding()
    {
        return [this](os::MainThreadTask* task) {
            // The search's thread calls this while the test's thread may be reading the list, so
            // the lock guards it. The list takes ownership of the task.
            std::lock_guard<std::mutex> lock(heldLock);
            held.emplace_back(task);
            ++posted;
        };
    }
    void runHeld()
    {
        // The lock stays held while the tasks run, so a task must not post through holding() from
        // inside run().
        std::lock_guard<std::mutex> lock(heldLock);
        for (auto& task : held)
            task->run();
        held.clear();
    }
    // A step that returns once the search has posted its end (taken before the next step).
    test_support::Step waitForSearch()
    {
        return [this](ui::Dialog&) {
            ASSERT_TRUE(test_support::eventually([this] { return posted.load() != 0; }));
            // Exactly one completion is expected and the count is not cleared here, so a test that
            // searches more than once has to zero posted before each search.
            ASSERT_EQ(posted.load(), 1);
        };
    }

    std::unique_ptr<GpsHub> hub;
    std::vector<std::unique_ptr<gpstest::FixedProvider>> providers;
    gpstest::ScriptedSource demo {u"Demo track", false};
    gpstest::ScriptedSource keyboard {u"Simulation by keyboard", false};
    std::atomic<int> posted {0};
    std::mutex heldLock;
    std::vector<std::unique_ptr<os::MainThreadTask>> held;
};

TEST_F(GpsAutodetectTest, TheSystemSourceIsFoundAndOkSavesEverySourceAndKindTwo)
{
    offerSystemAndSimulated();
    // The false marks a dialog opened from the settings: its left button reads Back and a success
    // waits for Ok. With true, as at start-up, the button reads Cancel and a success closes the
    // dialog.
    settings::GpsAutodetectDialog dialog(pages.context().settings, *hub, false, poster());
    EXPECT_EQ(utf8(dialog.leftButton()->caption()), "Back");
    bool okDisabledWhileSearching = false;
    std::string first;
    std::string second;
    run(dialog, {[&](ui::Dialog&) { okDisabledWhileSearching = dialog.rightButton()->isDisabled(); },
                 waitForSearch(),
                 [&](ui::Dialog& d) {
                     first = utf8(dialog.firstLine()->text());
                     second = utf8(dialog.secondLine()->text());
                     EXPECT_FALSE(dialog.rightButton()->isDisabled());
                     // Nothing is saved before Ok.
                     EXPECT_EQ(crudini("GpsSource"), "-1");
                     tap(d, u"Ok");
                 }});
    EXPECT_FALSE(stuck);
    EXPECT_TRUE(okDisabledWhileSearching);
    EXPECT_EQ(first, "Your GPS settings were successfully detected!");
    EXPECT_EQ(second, "Operating system (GPS API)");
    EXPECT_EQ(dialog.dialogResult(), 1);
    // The system source comes first because the hub starts with it; the others follow in the order
    // they were offered.
    EXPECT_EQ(crudini("GpsDetectedSources"), "Operating system (GPS API);Demo track;Simulation by keyboard");
    // 2 is the kind of the system source, the one that was found; the simulated ones have kinds 3
    // and 4.
    EXPECT_EQ(crudini("GpsSource"), "2");
}

TEST_F(GpsAutodetectTest, AtStartUpASuccessfulSearchClosesTheDialogWithoutATap)
{
    offerSystemAndSimulated();
    settings::GpsAutodetectDialog dialog(pages.context().settings, *hub, true, poster());
    EXPECT_EQ(utf8(dialog.leftButton()->caption()), "Cancel");
    // No step taps anything, so the run can end without being stuck only if the dialog closes
    // itself.
    run(dialog, {waitForSearch()});
    EXPECT_FALSE(stuck);
    EXPECT_TRUE(dialog.isClosed());
    EXPECT_EQ(dialog.dialogResult(), 1);
    EXPECT_EQ(crudini("GpsSource"), "2");
}

TEST_F(GpsAutodetectTest, BackSavesTheSearchOnlyWhenNoListWasStoredBefore)
{
    struct Case {
        const char* stored;
        const char* sources;
        const char* source;
    } cases[] = {{"", "Operating system (GPS API);Demo track;Simulation by keyboard", "2"},
                 {"COM ports", "COM ports", ""}};
    offerSystemAndSimulated();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        restartApplication();
        restartSettingsFile(root, std::string("GpsDetectedSources=") + c.stored + "\n");
        // waitForSearch insists on a count of exactly 1, so the completion of the previous case
        // must not be carried over.
        posted = 0;
        settings::GpsAutodetectDialog dialog(pages.context().settings, *hub, false, poster());
        run(dialog, {waitForSearch(), [&](ui::Dialog& d) { tap(d, u"Back"); }});
        EXPECT_FALSE(stuck);
        EXPECT_EQ(dialog.dialogResult(), 0);
        EXPECT_EQ(crudini("GpsDetectedSources"), c.sources);
        EXPECT_EQ(crudini("GpsSource"), c.source);
    }
}

TEST_F(GpsAutodetectTest, OnlySimulatedSourcesAreNotFoundOkStaysOffAndBackKeepsTheFirstSearch)
{
    withdrawSystem();
    offer(demo);
    offer(keyboard);
    settings::GpsAutodetectDialog dialog(pages.context().settings, *hub, true, poster());
    bool okDisabled = false;
    std::string first;
    std::string second;
    run(dialog, {waitForSearch(),
                 [&](ui::Dialog& d) {
                     first = utf8(dialog.firstLine()->text());
                     second = utf8(dialog.secondLine()->text());
                     okDisabled = dialog.rightButton()->isDisabled();
                     // Calls accept directly because the disabled button cannot be tapped; the
                     // dialog itself must also refuse to finish without a receiver.
                     dialog.accept();
                     EXPECT_FALSE(dialog.isClosed());
                     tap(d, u"Cancel");
                 }});
    EXPECT_FALSE(stuck);
    EXPECT_EQ(first, "GPS was not found!");
    EXPECT_EQ(second, "Please, try again.");
    EXPECT_TRUE(okDisabled);
    EXPECT_EQ(dialog.dialogResult(), 0);
    EXPECT_EQ(crudini("GpsDetectedSources"), "Demo track;Simulation by keyboard");
    // No receiver was found, so the kind saved is that of the first simulated source, "Demo
    // track", which is 3.
    EXPECT_EQ(crudini("GpsSource"), "3");
}

TEST_F(GpsAutodetectTest, BackDuringTheSearchCancelsItWaitsForTheThreadAndSavesNothing)
{
    EndlessReceiver receiver;
    withdrawSystem();
    offer(receiver);
    offer(demo);
    // Kept on the heap so that the test can destroy the dialog before it runs whatever tasks were
    // held.
    auto dialog = std::make_unique<settings::GpsAutodetectDialog>(pages.context().settings, *hub, false, holding());
    run(*dialog, {[&](ui::Dialog& d) {
                      // Waits until the worker is inside the search; tapping earlier could stop it
                      // before it began and would not test the cancelling of a running search.
                      ASSERT_TRUE(test_support::eventually([&] { return receiver.searching.load(); }));
                      EXPECT_TRUE(dialog->isSearching());
                      tap(d, u"Back");
                  }});
    EXPECT_FALSE(stuck);
    EXPECT_TRUE(dialog->isClosed());
    EXPECT_FALSE(dialog->isSearching());
    EXPECT_TRUE(dialog->wasCancelled());
    // The receiver returned true on its way out, yet neither the list nor the kind reached the
    // file.
    EXPECT_EQ(crudini("GpsDetectedSources"), "");
    EXPECT_EQ(crudini("GpsSource"), "-1");
    // The search ended before the dialog closed, and a search its dialog stopped reports
    // nothing: no task is left to outlive the dialog or the program's queue.
    EXPECT_EQ(posted.load(), 0);
    // The dialog goes first on purpose: a task left in the list would now run against a destroyed
    // dialog.
    dialog.reset();
    runHeld();
}

TEST_F(GpsAutodetectTest, ADialogDestroyedDuringItsSearchWaitsForTheThread)
{
    EndlessReceiver receiver;
    withdrawSystem();
    offer(receiver);
    {
        // The inner block ends the dialog's life while the search still runs. Its destructor has
        // to cancel and wait, since the receiver loops until cancelled; the receiver is declared
        // outside and so outlives the thread that uses it.
        settings::GpsAutodetectDialog dialog(pages.context().settings, *hub, false, holding());
        // Started by hand, because this dialog is never run modally.
        dialog.startSearch();
        ASSERT_TRUE(test_support::eventually([&] { return receiver.searching.load(); }));
    }
    EXPECT_EQ(posted.load(), 0);
    runHeld();
    EXPECT_EQ(crudini("GpsSource"), "-1");
}

}
