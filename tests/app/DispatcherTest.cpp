/*
 * Runs the dispatcher against a fake host and compares what windows, application and screen
 * recorded with the expected order. A typical test queues touches, messages or notifications
 * first, then calls runModal, whose loop hands them out on the test's own thread. The window
 * entries go to log, the application's to app.log and app.messages, and presented pictures to
 * host.screen.frames. The lambda in onMessageHook is the script: it acts on message ids from
 * inside the loop. The queue needs something that closes the window in the end, usually the last
 * message posted, or runModal would not return.
 */
#include "TestApplication.h"

#include "gfx/Canvas.h"
#include "ui/Dispatcher.h"
#include "os/core/Exception.h"
#include "os/sys/MessageHandler.h"
#include "os/sys/TickCount.h"
#include "os/sys/TimerListener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <pthread.h>
#include <thread>

namespace {

constexpr uint16_t backKeyCommand = 0x0801;

// The entries of the log that follow the first occurrence of `after`.
std::vector<std::string> entriesAfter(const std::vector<std::string>& log, const std::string& after, size_t count)
{
    auto start = std::find(log.begin(), log.end(), after);
    // A missing marker gives one entry that no expected list contains, so the comparison fails and
    // its output names the marker.
    if (start == log.end())
        return {"<" + after + " missing>"};
    ++start;
    // A log that ends early gives a shorter list instead of a read past the end: with the marker
    // second to last and a count of 2, one entry comes back.
    size_t available = size_t(log.end() - start);
    return std::vector<std::string>(start, start + std::min(count, available));
}

// Members are built in the order they are declared: the host must exist before the scope that
// takes it, and both before the application. Destruction runs the other way round, so the
// application goes while its host is still there. Windows are locals of the test bodies and are
// gone before log is.
class DispatcherTest : public testing::Test {
protected:
    FakeHost host;
    HostScope scope{host};
    TestApplication app;
    os::Dispatcher& dispatcher = app.dispatcher();
    std::vector<std::string> log;
};

}

TEST_F(DispatcherTest, WindowSeesItsLifeAndTouchesInOrder)
{
    RecordingWindow window(log, "w");
    // Message 100 is posted last, so all six inputs have been handled by the time the window
    // closes.
    app.onMessageHook = [&](int32_t id, uintptr_t) {
        if (id == 100)
            window.close();
        return 1;
    };
    // The host's thread only queues: it is done before the loop even runs.
    std::thread hostThread([&] {
        os::HostEventListener& listener = dispatcher;
        listener.touchDown(10, 20);
        listener.touchMove(10, 60);
        listener.touchUp(11, 61);
        listener.multiTouchBegin(1, 2, 3, 4);
        listener.multiTouchProcess(5, 6, 7, 8);
        listener.multiTouchEnd(9, 10);
        app.postMessage(100, 0);
    });
    hostThread.join();

    app.runModal(&window);

    // The first four entries come before the touches although the touches were queued earlier:
    // runModal starts the window completely before it takes anything from the queue.
    std::vector<std::string> expected = {
        "w.onCreate",           "w.layout 480x800",     "w.onShown",    "w.onActivate",
        "w.down 10,20",         "w.move 10,60 1",       "w.up 11,61",   "w.pinchBegin 1,2,3,4",
        "w.pinchMove 5,6,7,8",  "w.pinchEnd 9,10",      "w.onDeactivate", "w.onClose",
    };
    EXPECT_EQ(log, expected);
    // The application is told of each input too, with one point only: the pinch at 1,2 and 3,4 is
    // logged as "input 1,2".
    std::vector<std::string> inputs = {"input 10,20", "input 10,60", "input 11,61",
                                       "input 1,2",   "input 5,6",   "input 9,10"};
    EXPECT_EQ(app.log, inputs);
    EXPECT_EQ(app.topWindow(), nullptr);
}

// Stacks four windows through nested runModal calls, closes the top one with each result and
// checks how far the closing spreads. With -2 it runs down to w0, with -1 it takes one more window
// along, and with 0 it stops at the window closed.
TEST_F(DispatcherTest, ClosingResultsUnwindTheStack)
{
    struct Case {
        int32_t result;
        std::vector<std::string> afterTopCloses;
        // What w2 holds at the end: -2 is passed on to it, while after -1 it closes with plain 0.
        int32_t middleResult;
    } cases[] = {
        {-2,
         {"w2.onDeactivate", "w2.onClose", "w1.onDeactivate", "w1.onClose", "w0.layout 480x800", "w0.onActivate"},
         -2},
        {-1, {"w2.onDeactivate", "w2.onClose", "w1.layout 480x800", "w1.onActivate"}, 0},
        {0, {"w2.layout 480x800", "w2.onActivate"}, 0},
    };
    for (const Case& c : cases) {
        // entriesAfter looks for the first match, so entries left from the previous case would be
        // compared instead of the new ones.
        log.clear();
        // The false makes w0 the window that stops the unwinding; the other three leave the
        // argument at its default.
        RecordingWindow w0(log, "w0", false);
        RecordingWindow w1(log, "w1");
        RecordingWindow w2(log, "w2");
        RecordingWindow w3(log, "w3");
        app.onMessageHook = [&](int32_t id, uintptr_t) {
            // Each runModal call here stays inside the hook until its window has closed, so the
            // next message is taken by the new window's loop: w0's loop handles 1, w1's handles 2,
            // w2's handles 3 and w3's handles 4.
            if (id == 1)
                app.runModal(&w1);
            else if (id == 2)
                app.runModal(&w2);
            else if (id == 3)
                app.runModal(&w3);
            else if (id == 4)
                w3.close(c.result);
            else if (id == 5) {
                // Closes whatever is left, one window per message.
                app.topWindow()->close();
                // The count still includes the window just told to close. With w0 and w1 left,
                // closing w1 sees 2 and posts again, and closing w0 sees 1 and stops.
                if (dispatcher.windowCount() > 1)
                    app.postMessage(5, 0);
            }
            return 1;
        };
        for (int32_t id = 1; id <= 5; ++id)
            app.postMessage(id, 0);

        app.runModal(&w0);

        SCOPED_TRACE(c.result);
        EXPECT_EQ(entriesAfter(log, "w3.onClose", c.afterTopCloses.size()), c.afterTopCloses);
        EXPECT_EQ(w2.result(), c.middleResult);
        // The window that refuses to unwind closes only when told to.
        EXPECT_EQ(w0.result(), 0);
        EXPECT_EQ(app.topWindow(), nullptr);
        // A window that another comes on top of is deactivated first.
        EXPECT_EQ(entriesAfter(log, "w0.onActivate", 2), (std::vector<std::string>{"w0.onDeactivate", "w1.onCreate"}));
    }
}

// The back key asks the application to quit when there is no window, or when the only window does
// not take the command. A second window on the stack prevents it even if neither window takes the
// command.
TEST_F(DispatcherTest, BackKeyNotTakenOnTheLastWindowRequestsQuit)
{
    struct Case {
        int windows;
        bool takes;
        bool quits;
    } cases[] = {
        {0, false, true},
        {1, false, true},
        {1, true, false},
        {2, false, false},
    };
    for (const Case& c : cases) {
        log.clear();
        // The application outlives the cases, so a quit request from an earlier one would be
        // counted again.
        app.messages.clear();
        RecordingWindow first(log, "first");
        RecordingWindow second(log, "second");
        first.takesCommands = second.takesCommands = c.takes;
        app.onMessageHook = [&](int32_t id, uintptr_t) {
            if (id == 1)
                app.runModal(&second);
            if (id == 9) {
                // Works on whatever the back key has left on the stack, so both the one-window and
                // the two-window cases come to an end.
                app.topWindow()->close();
                if (dispatcher.windowCount() > 1)
                    app.postMessage(9, 0);
            }
            return 1;
        };
        if (c.windows == 0) {
            // Without a window there is no loop to empty a queue, so the handler is called
            // directly instead of through backKeyPress.
            dispatcher.onBackKey();
        } else {
            if (c.windows == 2)
                app.postMessage(1, 0);
            // Queued after message 1, so in the two-window case the second window is already on
            // top when the key arrives.
            dispatcher.backKeyPress();
            app.postMessage(9, 0);
            app.runModal(&first);
            std::string top = c.windows == 2 ? "second" : "first";
            EXPECT_NE(std::find(log.begin(), log.end(), top + ".softKey " + std::to_string(backKeyCommand)),
                      log.end());
            EXPECT_NE(std::find(log.begin(), log.end(), top + ".command " + std::to_string(backKeyCommand)),
                      log.end());
        }
        // The quit request appears as message -1. Exactly one is wanted: a doubled request fails
        // the cases that should quit.
        bool quitRequested = std::count(app.messages.begin(), app.messages.end(), -1) == 1;
        EXPECT_EQ(quitRequested, c.quits) << c.windows << " windows, takes " << c.takes;
    }
}

// Calls the handlers directly on this thread, with no loop and no window. The application still
// sees the inputs, and the single frame shows that going to the foreground or background presents
// nothing here.
TEST_F(DispatcherTest, WithoutWindowsInputAndPaintReachNoWindow)
{
    dispatcher.onTouchDown(3, 4);
    dispatcher.onTouchMove(5, 4);
    dispatcher.onTouchUp(6, 4);
    dispatcher.onMultiTouchBegin(1, 1, 2, 2);
    dispatcher.onMultiTouchEnd(1, 1);
    dispatcher.onForeground();
    dispatcher.onBackground();
    dispatcher.paint();

    EXPECT_EQ(app.log, (std::vector<std::string>{"input 3,4", "input 5,4", "input 6,4", "input 1,1", "input 1,1"}));
    // The empty frame still goes to the host.
    ASSERT_EQ(host.screen.frames.size(), 1u);
    EXPECT_EQ(host.screen.frames[0].width, 480);
    EXPECT_EQ(host.screen.frames[0].height, 800);
    // Four bytes to a pixel: 480 * 4 * 800 is 1536000.
    EXPECT_EQ(host.screen.frames[0].byteCount, 480u * 4 * 800);
}

TEST_F(DispatcherTest, PaintPresentsTheTopWindowsFrame)
{
    RecordingWindow window(log, "w");
    window.colour = 0x00ABCDEF;
    app.onMessageHook = [&](int32_t id, uintptr_t) {
        // Painting has to happen inside the loop, while the window is on the stack to supply the
        // content; message 2 closes it afterwards.
        if (id == 1)
            app.paint();
        if (id == 2)
            window.close();
        return 1;
    };
    app.postMessage(1, 0);
    app.postMessage(2, 0);
    app.runModal(&window);

    ASSERT_EQ(host.screen.frames.size(), 1u);
    EXPECT_EQ(host.screen.frames[0].firstPixel, 0x00ABCDEFu);
    // Compares addresses, not contents: the host is given the canvas's own memory rather than a
    // copy.
    EXPECT_EQ(host.screen.frames[0].pixels, dispatcher.canvas()->pixels());
}

// The cases build on each other, because one dispatcher keeps its canvas and last known size from
// row to row. The third row expects 800x480 only because the second one made it, so the rows can't
// be reordered freely.
TEST_F(DispatcherTest, OrientationChangeRebuildsTheCanvasOnlyForANewSize)
{
    struct Case {
        int32_t width, height;
        // Tells whether the reported size differs from the last one known, not whether the canvas
        // is replaced: 0x0 after 800x480 is a change that keeps the canvas.
        bool changes;
        int32_t canvasWidth, canvasHeight;
    } cases[] = {
        {480, 800, false, 480, 800},
        {800, 480, true, 800, 480},
        // A screen of no size keeps the canvas there is.
        {0, 0, true, 800, 480},
        {-1, 300, true, 800, 480},
    };
    for (const Case& c : cases) {
        log.clear();
        app.log.clear();
        host.screen.frames.clear();
        host.screen.screenWidth = c.width;
        host.screen.screenHeight = c.height;
        RecordingWindow window(log, "w");
        app.onMessageHook = [&](int32_t id, uintptr_t) {
            if (id == 1)
                window.close();
            return 1;
        };
        const os::Canvas* before = dispatcher.canvas();
        // This only queues the change. The window therefore starts first and gets its second
        // layout after onActivate, and message 1 closes it after that.
        dispatcher.orientationChanged();
        app.postMessage(1, 0);
        app.runModal(&window);

        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ASSERT_NE(dispatcher.canvas(), nullptr);
        EXPECT_EQ(dispatcher.canvas()->width(), c.canvasWidth);
        EXPECT_EQ(dispatcher.canvas()->height(), c.canvasHeight);
        // The size is passed on as the host reported it, even -1x300, for which no canvas can be
        // made.
        os::ScreenSize size = os::Dispatcher::screenSize();
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
        // An unchanged size must leave no trace: the same canvas object, no "screen" entry and no
        // frame.
        if (!c.changes) {
            EXPECT_EQ(dispatcher.canvas(), before);
            EXPECT_TRUE(app.log.empty());
            EXPECT_TRUE(host.screen.frames.empty());
            continue;
        }
        std::string screen = "screen " + std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(app.log, std::vector<std::string>{screen});
        std::string layout = "w.layout " + std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(entriesAfter(log, "w.onActivate", 2), (std::vector<std::string>{layout, "w.paint"}));
        ASSERT_EQ(host.screen.frames.size(), 1u);
        // With an unusable size the frame still has the measures of the kept canvas, so 0x0 gives
        // a frame of 800x480.
        EXPECT_EQ(host.screen.frames[0].width, c.canvasWidth);
        EXPECT_EQ(host.screen.frames[0].height, c.canvasHeight);
    }
}

TEST(DispatcherZeroScreenTest, ScreenOfNoSizeIsHandledCleanly)
{
    FakeHost host;
    // The size must be set before TestApplication is constructed, because the dispatcher reads it
    // then. That is why this test builds its own host instead of using the fixture.
    host.screen.screenWidth = 0;
    host.screen.screenHeight = 0;
    HostScope scope(host);
    TestApplication app;
    os::Dispatcher& dispatcher = app.dispatcher();
    EXPECT_EQ(dispatcher.canvas(), nullptr);
    EXPECT_EQ(app.screenCanvasCopy(), nullptr);

    std::vector<std::string> log;
    RecordingWindow window(log, "w");
    app.onMessageHook = [&](int32_t id, uintptr_t) {
        if (id == 1) {
            // Neither this paint nor the foreground call may present anything without a canvas.
            // The one frame found at the end is the 320x240 one from the orientation change.
            app.paint();
            dispatcher.onForeground();
            // The host reports a size at last.
            host.screen.screenWidth = 320;
            host.screen.screenHeight = 240;
            dispatcher.onOrientationChanged();
            window.close();
        }
        return 1;
    };
    app.postMessage(1, 0);
    app.runModal(&window);

    EXPECT_EQ(log[1], "w.layout 0x0");
    ASSERT_NE(dispatcher.canvas(), nullptr);
    EXPECT_EQ(dispatcher.canvas()->width(), 320);
    ASSERT_EQ(host.screen.frames.size(), 1u);
    EXPECT_EQ(host.screen.frames[0].width, 320);
    EXPECT_EQ(host.screen.frames[0].height, 240);
}

TEST(DispatcherZeroScreenTest, ForegroundCreatesAMissingCanvas)
{
    FakeHost host;
    // One side of zero is enough to leave the dispatcher without a canvas; the height keeps its
    // default.
    host.screen.screenWidth = 0;
    HostScope scope(host);
    TestApplication app;
    EXPECT_EQ(app.dispatcher().canvas(), nullptr);
    host.screen.screenWidth = 200;
    // The size is read on construction and orientation changes only.
    app.dispatcher().onForeground();
    EXPECT_EQ(app.dispatcher().canvas(), nullptr);
    app.dispatcher().onOrientationChanged();
    app.dispatcher().onForeground();
    ASSERT_NE(app.dispatcher().canvas(), nullptr);
    EXPECT_EQ(app.dispatcher().canvas()->width(), 200);
}

namespace {

// Notes time, thread and id of each tick and ends the loop itself at the wanted one. timerId must
// be filled in from addTimer before the loop runs, as onTimer uses it to remove the timer.
class TickRecorder : public os::TimerListener {
public:
    TickRecorder(TestApplication& app, Window& window, size_t wanted)
        : m_app(app)
        , m_window(window)
        , m_wanted(wanted)
    {
    }
    void onTimer(int32_t id) override
    {
        ticks.push_back(os::tickCount());
        threads.push_back(pthread_self());
        ids.push_back(id);
        if (ticks.size() == m_wanted) {
            // removeTimer also sets the variable it is given back to -1, which the test checks
            // afterwards.
            m_app.removeTimer(timerId);
            m_window.close();
        }
    }

    int32_t timerId = -1;
    std::vector<uint32_t> ticks;
    std::vector<pthread_t> threads;
    std::vector<int32_t> ids;

private:
    TestApplication& m_app;
    Window& m_window;
    size_t m_wanted;
};

}

TEST_F(DispatcherTest, TimersFireOnTheLoopThreadNoSoonerThanTheirInterval)
{
    RecordingWindow window(log, "w");
    TickRecorder recorder(app, window, 5);
    // Read before the timer is added, so the time addTimer takes can only lengthen the measured
    // intervals.
    uint32_t start = os::tickCount();
    // Intervals below the minimum count as 10 ms.
    recorder.timerId = app.addTimer(3, &recorder);
    app.runModal(&window);

    ASSERT_EQ(recorder.ticks.size(), 5u);
    for (size_t k = 0; k < recorder.ticks.size(); ++k) {
        // Tick 0 may come 10 ms after the start at the earliest and tick 4 after 50 ms. There is
        // no upper limit, so a busy machine doesn't fail the test. The unsigned difference stays
        // right if the tick count wraps in between.
        EXPECT_GE(recorder.ticks[k] - start, 10u * (k + 1)) << "tick " << k;
        EXPECT_TRUE(pthread_equal(recorder.threads[k], pthread_self()));
    }
    EXPECT_EQ(recorder.timerId, -1);
    EXPECT_TRUE(std::all_of(recorder.ids.begin(), recorder.ids.end(), [&](int32_t id) { return id == recorder.ids[0]; }));
}

namespace {

// Its answer, 77, differs from the hook's 5 and from the -1 for an unknown id, so a result shows
// who handled the message.
class ThreadRecordingHandler : public os::MessageHandler {
public:
    int32_t onMessage(int32_t id, uintptr_t payload) override
    {
        ids.push_back(id);
        payloads.push_back(payload);
        threads.push_back(pthread_self());
        return 77;
    }
    std::vector<int32_t> ids;
    std::vector<uintptr_t> payloads;
    std::vector<pthread_t> threads;
};

}

TEST_F(DispatcherTest, MessagesAtOrBelowMinus32ReachTheirHandlers)
{
    ThreadRecordingHandler first;
    ThreadRecordingHandler second;
    int32_t firstId = app.registerHandler(&first);
    int32_t secondId = app.registerHandler(&second);
    // Ids are given out downwards from -32. The checks below use the literal numbers, so the test
    // stops here if they differ.
    ASSERT_EQ(firstId, -32);
    ASSERT_EQ(secondId, -33);

    RecordingWindow window(log, "w");
    app.onMessageHook = [&](int32_t id, uintptr_t) {
        if (id == 1)
            window.close();
        return 5;
    };
    // Only the address is used, as a payload that must arrive unchanged.
    int payload = 0;
    // Posting from another thread shows that handlers run on the thread of the loop, not on the
    // one that posted.
    std::thread worker([&] {
        app.postMessage(secondId, uintptr_t(&payload));
        app.postMessage(-31, 0);
        app.postMessage(firstId, 3);
        app.postMessage(1, 0);
    });
    worker.join();
    app.runModal(&window);

    EXPECT_EQ(first.ids, std::vector<int32_t>{-32});
    EXPECT_EQ(first.payloads, std::vector<uintptr_t>{3});
    EXPECT_EQ(second.payloads, std::vector<uintptr_t>{uintptr_t(&payload)});
    ASSERT_EQ(second.threads.size(), 1u);
    EXPECT_TRUE(pthread_equal(second.threads[0], pthread_self()));
    // -31 is still the application's own.
    EXPECT_EQ(app.messages, (std::vector<int32_t>{-31, 1}));

    // sendMessage returns the receiver's answer and needs no running loop: 77 from the handler, -1
    // where no handler has the id, 5 from the application's hook.
    EXPECT_EQ(app.sendMessage(firstId, 0), 77);
    EXPECT_EQ(app.sendMessage(-34, 0), -1);
    EXPECT_EQ(app.sendMessage(-31, 0), 5);
}

TEST_F(DispatcherTest, FailingEventIsReportedAndTheLoopGoesOn)
{
    RecordingWindow window(log, "w");
    app.onMessageHook = [&](int32_t id, uintptr_t) -> int32_t {
        // The exception leaves the hook in the middle of the loop. The loop must report it to the
        // application and still deliver message 2, or the window would never close.
        if (id == 1)
            throw os::IOException(os::String(u"disk gone"));
        if (id == 2)
            window.close();
        return 1;
    };
    app.postMessage(1, 0);
    app.postMessage(2, 0);
    app.runModal(&window);
    EXPECT_EQ(app.log, std::vector<std::string>{"exception disk gone"});
    EXPECT_TRUE(window.isClosed());
}

namespace {

// Throws during the start, after onCreate and the first layout but before onActivate.
class FailingWindow : public RecordingWindow {
public:
    using RecordingWindow::RecordingWindow;
    void onShown() override { throw os::IOException(os::String(u"no layout")); }
};

}

// Unlike a failing event, a failing start is not swallowed by the loop: the exception comes out of
// the inner runModal to its caller.
TEST_F(DispatcherTest, WindowThatFailsToStartLeavesTheStack)
{
    RecordingWindow below(log, "below");
    FailingWindow failing(log, "failing");
    bool thrown = false;
    app.onMessageHook = [&](int32_t id, uintptr_t) {
        if (id == 1) {
            try {
                app.runModal(&failing);
            } catch (const os::IOException&) {
                thrown = true;
            }
            // By the time the exception has been caught, the failed window must be off the stack,
            // so that the one below can go on and close normally.
            EXPECT_EQ(app.topWindow(), &below);
            below.close();
        }
        return 1;
    };
    app.postMessage(1, 0);
    app.runModal(&below);
    EXPECT_TRUE(thrown);
    EXPECT_EQ(app.topWindow(), nullptr);
}

namespace {

// Records the messages handed over for discarding instead of running them.
class DiscardingApplication : public TestApplication {
public:
    void discardMessage(int32_t id, uintptr_t payload) override { discarded.emplace_back(id, payload); }
    std::vector<std::pair<int32_t, uintptr_t>> discarded;
};

// What is still queued at the end is never run: its messages go to discardMessage, in
// order, whichever thread posted them, and the other events are dropped with them.
TEST(DispatcherDiscardTest, MessagesLeftAtTheEndAreHandedOverNotRun)
{
    FakeHost host;
    HostScope scope{host};
    DiscardingApplication app;
    app.postMessage(7, 0x10);
    app.dispatcher().onTouchDown(5, 5);
    // Joined before the discarding starts, so message 9 is certain to be queued behind message 7.
    std::thread poster([&] { app.postMessage(9, 0x20); });
    poster.join();
    app.discardPendingMessages();
    EXPECT_EQ(app.discarded, (std::vector<std::pair<int32_t, uintptr_t>>{{7, 0x10}, {9, 0x20}}));
    EXPECT_TRUE(app.messages.empty());
    // The first call emptied the queue, so a second one hands over nothing and the count stays at
    // 2.
    app.discardPendingMessages();
    EXPECT_EQ(app.discarded.size(), 2u);
}

}  // namespace
