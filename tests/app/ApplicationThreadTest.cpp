#include "StartupEnvironment.h"
#include "support/ApplicationTestPeer.h"
#include "TestApplication.h"
#include "support/Eventually.h"

#include "app/Application.h"
#include "app/ApplicationThread.h"
#include "app/AppSettingsPages.h"
#include "screens/settings/SettingsPage.h"
#include "screens/settings/SoundSettings.h"
#include "app/AppSound.h"
#include "nav/SoundControl.h"
#include "screens/settings/InternetPermission.h"
#include "ui/settings/Settings.h"
#include "os/sys/HostEventListener.h"
#include "gfx/Canvas.h"
#include "os/core/ESEH.h"
#include "os/sys/Event.h"
#include "os/core/Heap.h"
#include "os/sys/MessageHandler.h"
#include "os/sys/Thread.h"
#include "os/sys/TickCount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pthread.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

using test_support::eventually;

size_t hostCallCount(FakeHost& host, const std::string& call)
{
    std::vector<std::string> calls = host.calls();
    return size_t(std::count(calls.begin(), calls.end(), call));
}

std::atomic<int> g_threadExitCode{-1};
std::atomic<int> g_threadExitCount{0};

void recordThreadExit(int code)
{
    g_threadExitCode.store(code);
    g_threadExitCount.fetch_add(1);
}

// Keeps the process alive through the exit step for the test's life.
class ExitScope {
public:
    ExitScope()
        : m_previous(os::Application::setProcessExit(&recordThreadExit))
    {
        g_threadExitCode.store(-1);
        g_threadExitCount.store(0);
    }
    ~ExitScope() { os::Application::setProcessExit(m_previous); }

private:
    os::Application::ProcessExit m_previous;
};

// The program's application object with its messages and reports recorded.
class ObservedApplication : public Application {
public:
    int32_t onMessage(int32_t id, uintptr_t payload) override
    {
        messages.push_back(id);
        offThread += onApplicationThread() ? 0 : 1;
        return Application::onMessage(id, payload);
    }
    void reportStructuredException(const os::ESEH& fault) override { faultCodes.push_back(fault.code()); }
    int count(int32_t id) const { return int(std::count(messages.begin(), messages.end(), id)); }

    std::vector<int32_t> messages;
    // Messages handled away from the application thread.
    int offThread = 0;
    std::vector<uint32_t> faultCodes;
};

// A window that runs one function per application message it is sent under `id`.
class ScriptedWindow : public RecordingWindow {
public:
    using RecordingWindow::RecordingWindow;
    void paint(os::Canvas& canvas) override
    {
        RecordingWindow::paint(canvas);
        paintThreads.push_back(pthread_self());
        Application& application = Application::instance();
        paintTicks.push_back(ApplicationTestPeer::redrawThrottle(application).lastPaintTick());
        immediateFlags.push_back(ApplicationTestPeer::isImmediatePaint(application));
        ++paints;
        if (closeOnPaint)
            close();
    }

    bool closeOnPaint = false;
    // The paints so far, for another thread to watch.
    std::atomic<int> paints{0};
    std::vector<pthread_t> paintThreads;
    std::vector<uint32_t> paintTicks;
    std::vector<bool> immediateFlags;
};

// A registered handler that runs test code on the loop.
class CallbackHandler : public os::MessageHandler {
public:
    explicit CallbackHandler(std::function<void(uintptr_t)> callback)
        : m_callback(std::move(callback))
    {
    }
    int32_t onMessage(int32_t, uintptr_t payload) override
    {
        m_callback(payload);
        return 1;
    }

private:
    std::function<void(uintptr_t)> m_callback;
};

class ApplicationServicesTest : public testing::Test {
protected:
    // Shows the window modally, runs the callback on its loop and then closes it.
    void runOnLoop(ScriptedWindow& window, const std::function<void()>& callback)
    {
        int32_t id = 0;
        CallbackHandler handler([&](uintptr_t step) {
            if (step == 1) {
                window.close();
                return;
            }
            callback();
            // Posted only now, so that loops the callback ran have ended before it comes.
            app.postMessage(id, 1);
        });
        id = app.registerHandler(&handler);
        app.postMessage(id, 0);
        app.showModal(&window);
        app.unregisterHandler(id);
    }

    // A receiver chosen in an earlier run: no start-up search opens its dialog, which would
    // take the keys queued for the main window.
    static void chooseReceiver() { Settings::instance().GpsSource.set(2); }

    FakeHost host;
    HostScope scope{host};
    ExitScope exitScope;
    StartupEnvironment environment{StartupEnvironment::FirstStart::AnsweredBefore};
    ObservedApplication app;
    std::vector<std::string> log;
};

}

TEST(ApplicationThreadTest, ThreadShowsTheMainWindowAndQuitsOnTheBackKey)
{
    FakeHost host;
    HostScope scope(host);
    ExitScope exitScope;
    StartupEnvironment environment{StartupEnvironment::FirstStart::AnsweredBefore};

    // Frames the program presented once its start-up had ended, counted on its thread.
    std::atomic<int> framesAfterStartup{0};
    host.screen.onPresent = [&framesAfterStartup] {
        Application* running = Application::existingInstance();
        if (running && ApplicationTestPeer::hasFinishedStartup(*running))
            ++framesAfterStartup;
    };

    ApplicationThread& thread = ApplicationThread::instance();
    ASSERT_TRUE(thread.start(0.0f));
    // The one thread refuses to start twice.
    EXPECT_FALSE(thread.start(0.0f));

    ASSERT_TRUE(eventually([&] { return hostCallCount(host, "screen.present") >= 1; }));
    Application* application = Application::existingInstance();
    ASSERT_NE(application, nullptr);
    EXPECT_NE(host.eventSource.listener, 0u);

    // The start-up shows its splash screen first; touches count once the main window is up.
    ASSERT_TRUE(eventually([&] { return application->dispatcher().hasWindow(); }));
    // The application thread took the place of the first thread to ask which thread it is
    // on before any other could: this thread asks only now.
    EXPECT_FALSE(os::isApplicationThread());
    // A first start searches for the receiver in a dialog of its own; the input below is
    // meant for the map behind it, once the map has shown itself. Counted as they come:
    // the program may have presented its last frame before this thread looks.
    ASSERT_TRUE(eventually([&] { return ApplicationTestPeer::hasFinishedStartup(*application); }));
    ASSERT_TRUE(eventually([&] { return framesAfterStartup.load() > 0; }));
    os::HostEventListener& listener = application->dispatcher();
    size_t framesBefore = hostCallCount(host, "screen.present");
    listener.touchDown(100, 200);
    listener.touchUp(100, 200);
    ASSERT_TRUE(eventually([&] { return hostCallCount(host, "screen.present") > framesBefore; }));

    // The frame the host was given is the map screen's: a whole screen whose map area
    // away from the buttons is one ground colour without a map.
    FakeScreen::Presented frame;
    ASSERT_TRUE(eventually([&] {
        frame = host.screen.lastPresented();
        return frame.width > 100 && frame.height > 200;
    }));
    // (The tap marked its point: the marker's picture stands at 100, 200.)
    EXPECT_EQ(frame.pixel(0, 0), frame.pixel(100, 260));

    // The back key asks first, in the skinned box; a tap where the box says its Yes is
    // quits.
    host.messageBox.onAnnounce = [&](int32_t x, int32_t y) {
        listener.touchDown(x, y);
        listener.touchUp(x, y);
    };
    listener.backKeyPress();

    ASSERT_TRUE(eventually([&] { return !thread.isRunning(); }));
    EXPECT_EQ(g_threadExitCount.load(), 1);
    EXPECT_EQ(g_threadExitCode.load(), 3);
    EXPECT_TRUE(host.messageBox.shown.empty());
    ASSERT_EQ(host.messageBox.announced.size(), 2u);
    EXPECT_EQ(host.messageBox.announced[0], u"Kestrun Navigator");
    EXPECT_EQ(host.messageBox.announced[1], u"Are you sure that you want to exit?");
    // The point is inside the screen's lower half, where the box's buttons stand.
    ASSERT_EQ(host.messageBox.answerPoints.size(), 1u);
    EXPECT_EQ(host.messageBox.exitQuestions, std::vector<bool>{true});
    EXPECT_EQ(host.messageBox.closedCount, 1);
    EXPECT_GT(host.messageBox.answerPoints[0].first, 0);
    EXPECT_GT(host.messageBox.answerPoints[0].second, frame.height / 2);
    // The shut-down ran: the main window is gone and the loop is empty.
    EXPECT_EQ(application->mainWindow(), nullptr);
    EXPECT_EQ(application->topWindow(), nullptr);
    Application::destroyInstance();
    EXPECT_EQ(Application::existingInstance(), nullptr);
}

TEST_F(ApplicationServicesTest, QuitClosesDialogsOneByOneThenTheMainWindow)
{
    RecordingWindow dialog(log, "dialog");
    CallbackHandler opener([&](uintptr_t) { app.showModal(&dialog); });
    int32_t openerId = app.registerHandler(&opener);
    app.postMessage(openerId, 0);
    app.postQuit();

    EXPECT_EQ(app.run(os::String(), os::Vector<os::String>()), 0);

    EXPECT_TRUE(dialog.isClosed());
    EXPECT_EQ(dialog.result(), -2);
    // One quit step closed the dialog, the next the main window.
    EXPECT_EQ(app.count(Application::quitStepMessage), 2);
    EXPECT_EQ(app.mainWindow(), nullptr);
    EXPECT_EQ(app.topWindow(), nullptr);
    app.unregisterHandler(openerId);
}

TEST_F(ApplicationServicesTest, BackKeyOnTheMainWindowAsksBeforeQuitting)
{
    // Each question is answered when it appears, where the box says its Yes is; the keys
    // queued there run in order on the question's loop and the main window's.
    os::HostEventListener& input = app.dispatcher();
    int asked = 0;
    host.messageBox.onAnnounce = [&](int32_t x, int32_t y) {
        ++asked;
        if (asked < 3) {
            input.backKeyPress();  // the back key on the question: No
            input.backKeyPress();  // asks again
            return;
        }
        input.touchDown(x, y);  // pressed on Yes, released away from it: no answer yet
        input.touchUp(x, 2);
        input.touchDown(x, y);  // Yes
        input.touchUp(x, y);
        // Back keys while the quit runs ask nothing more.
        input.backKeyPress();
        input.backKeyPress();
    };
    input.backKeyPress();
    Settings::initialize();
    chooseReceiver();
    Settings::instance().SafeExit.set(false);
    Settings::instance().MapLanguage.set(0x407);

    EXPECT_EQ(app.run(os::String(), os::Vector<os::String>()), 0);

    std::vector<std::u16string> questions;
    for (size_t i = 1; i < host.messageBox.announced.size(); i += 2)
        questions.push_back(host.messageBox.announced[i]);
    EXPECT_EQ(questions, std::vector<std::u16string>(3, u"Are you sure that you want to exit?"));
    EXPECT_EQ(host.messageBox.exitQuestions, std::vector<bool>(3, true));
    EXPECT_EQ(host.messageBox.closedCount, 3);
    EXPECT_EQ(app.count(Application::quitRequestMessage), 5);
    EXPECT_EQ(app.count(Application::quitStepMessage), 1);
    EXPECT_EQ(app.mainWindow(), nullptr);
    EXPECT_TRUE(ApplicationTestPeer::isQuitting(app));
    // The settings file holds the safe exit and what changed during the run.
    std::string settings = environment.settingsText();
    EXPECT_NE(settings.find("SafeExit = 1"), std::string::npos) << settings.substr(0, 400);
    EXPECT_NE(settings.find("MapLanguage = 1031"), std::string::npos);
}

// The quit of a host while a worker's internet question is open: the worker asked before the
// application thread ever asked which thread it is on, as the services connection does when
// a route starts. The question is asked on the application thread all the same; the back
// key on it refuses (the setting stays as it was), and the next one asks to exit.
TEST_F(ApplicationServicesTest, QuitWhileAWorkersInternetQuestionIsOpenRefusesItAndEnds)
{
    const std::u16string internetQuestion = u"To use online services, Internet connection needed, continue?";
    os::HostEventListener& input = app.dispatcher();
    std::vector<bool> askedOnLoop;
    host.messageBox.onAnnounce = [&](int32_t x, int32_t y) {
        askedOnLoop.push_back(app.onApplicationThread());
        if (host.messageBox.announced.back() == internetQuestion) {
            input.backKeyPress();
            input.backKeyPress();
            return;
        }
        input.touchDown(x, y);
        input.touchUp(x, y);
    };
    os::Event stop(true, false);
    std::thread worker;
    std::atomic<bool> answered{false};
    std::atomic<bool> allowed{true};
    ApplicationTestPeer::setStepObserver(app, [&](const char* step) {
        if (std::string(step) == "mainWindow") {
            settings::InternetPermission* permission = app.internetPermission().get();
            ASSERT_NE(permission, nullptr);
            worker = std::thread([&, permission] {
                // The first thread in the process to ask which thread it is on.
                os::isApplicationThread();
                allowed = permission->mayUseInternetForServices(&stop);
                answered = true;
            });
            return;
        }
        // The shut-down deletes the permission: the worker is done with it before.
        if (worker.joinable()) {
            stop.set();
            worker.join();
        }
    });
    Settings::initialize();
    // Without a receiver search at start-up: a question that came during it would be asked
    // over the search's dialog, which takes the second back key.
    chooseReceiver();
    Settings::instance().SafeExit.set(false);

    EXPECT_EQ(app.run(os::String(), os::Vector<os::String>()), 0);

    EXPECT_TRUE(answered);
    EXPECT_FALSE(allowed);
    ASSERT_EQ(host.messageBox.announced.size(), 4u);
    EXPECT_EQ(host.messageBox.announced[1], internetQuestion);
    EXPECT_EQ(host.messageBox.announced[3], u"Are you sure that you want to exit?");
    EXPECT_EQ(askedOnLoop, std::vector<bool>(2, true));
    EXPECT_EQ(host.messageBox.closedCount, 2);
    // The question reached the loop as the prompt message.
    EXPECT_EQ(app.count(Application::callAfterPopupMessage), 1);
    EXPECT_EQ(app.offThread, 0);
    EXPECT_TRUE(ApplicationTestPeer::isQuitting(app));
    std::string settings = environment.settingsText();
    EXPECT_NE(settings.find("SafeExit = 1"), std::string::npos) << settings.substr(0, 400);
    EXPECT_NE(settings.find("CanUseInternetForServices = 1"), std::string::npos);
}

TEST_F(ApplicationServicesTest, QuitSavesTheCurrentOptionProfile)
{
    Settings::initialize();
    chooseReceiver();
    Settings::instance().CurrentProfile.set(os::String(u"Winter"));
    Settings::instance().MapLanguage.set(0x407);
    app.postQuit();
    EXPECT_EQ(app.run(os::String(), os::Vector<os::String>()), 0);
    std::ifstream profile(environment.root().data("Software/Brask/Kestrun Navigator/Winter.001.opt"));
    std::string text((std::istreambuf_iterator<char>(profile)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("MapLanguage = 1031"), std::string::npos) << text.substr(0, 300);
}

TEST_F(ApplicationServicesTest, StateThatCannotBeSavedAtShutDownIsReportedOnce)
{
    Settings::initialize();
    chooseReceiver();
    Settings::instance().MapLanguage.set(0x407);
    // Once the program runs, a folder stands where the settings' temporary file must go:
    // every later write fails, also as root.
    std::string settings = environment.root().data("Software/Brask/Kestrun Navigator/settings.001.ini");
    CallbackHandler blocker([&](uintptr_t) { std::filesystem::create_directories(settings + ".tmp/x"); });
    int32_t blockerId = app.registerHandler(&blocker);
    app.postMessage(blockerId, 0);
    app.postQuit();
    EXPECT_EQ(app.run(os::String(), os::Vector<os::String>()), 0);
    app.unregisterHandler(blockerId);
    ASSERT_EQ(host.messageBox.shown.size(), 2u);
    EXPECT_EQ(host.messageBox.shown[0], u"Kestrun Navigator");
    EXPECT_FALSE(host.messageBox.shown[1].empty());
    // The file that was there stays whole.
    EXPECT_NE(environment.settingsText().find("MapLanguage = 1031"), std::string::npos);
}

TEST_F(ApplicationServicesTest, QuitWithoutAskingWhenTheUserSaidSo)
{
    Settings::initialize();
    chooseReceiver();
    Settings::instance().QuitPromptDontAsk.set(true);
    app.dispatcher().backKeyPress();
    EXPECT_EQ(app.run(os::String(), os::Vector<os::String>()), 0);
    EXPECT_TRUE(host.messageBox.shown.empty());
    EXPECT_EQ(app.count(Application::quitStepMessage), 1);
    // Without a current profile no profile is saved.
    for (const auto& entry : std::filesystem::directory_iterator(
             environment.root().data("Software/Brask/Kestrun Navigator")))
        EXPECT_NE(entry.path().extension(), ".opt") << entry.path();
    EXPECT_EQ(app.mainWindow(), nullptr);
}

TEST_F(ApplicationServicesTest, NoticeMovesToTheWindowBelowWhenADialogCloses)
{
    ScriptedWindow main(log, "main", false);
    ScriptedWindow dialog(log, "dialog");
    int32_t id = -1;
    runOnLoop(main, [&] {
        runOnLoop(dialog, [&] { id = app.showNotice(os::String(u"Copy"), os::String(u"maps"), nullptr); });
    });
    EXPECT_EQ(id, 1);
    std::vector<std::string> expected = {"dialog.showNotice Copy/maps", "dialog.onDeactivate", "dialog.onClose",
                                         "main.layout 480x800",        "main.onActivate",     "main.showNotice Copy/maps",
                                         "main.noticeProgress 0"};
    auto start = std::find(log.begin(), log.end(), expected[0]);
    ASSERT_NE(start, log.end());
    EXPECT_EQ(std::vector<std::string>(start, std::min(log.end(), start + expected.size())), expected);
}

TEST_F(ApplicationServicesTest, NewWindowTakesTheNoticeFromTheOneBelow)
{
    ScriptedWindow main(log, "main", false);
    ScriptedWindow dialog(log, "dialog");
    runOnLoop(main, [&] {
        int32_t id = app.showNotice(os::String(u"Index"), os::String(u"atlas"), nullptr);
        app.setNoticeProgress(id, 30, nullptr);
        log.clear();
        runOnLoop(dialog, [] {});
    });
    std::vector<std::string> expected = {"main.hideNotice", "dialog.showNotice Index/atlas",
                                         "dialog.noticeProgress 30", "main.onDeactivate", "dialog.onCreate"};
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + std::min(log.size(), expected.size())), expected);
}

TEST_F(ApplicationServicesTest, NoticeUpdatesReachTheWindowOnlyForTheNewest)
{
    ScriptedWindow main(log, "main", false);
    runOnLoop(main, [&] {
        int32_t older = app.showNotice(os::String(u"Old"), os::String(u"one"), nullptr);
        int32_t newer = app.showNotice(os::String(u"New"), os::String(u"two"), nullptr);
        log.clear();
        app.setNoticeProgress(older, 50, nullptr);
        app.setNoticeText(older, os::String(u"Older"));
        app.setNoticeProgress(newer, 60, nullptr);
        app.setNoticeText(newer, os::String(u"Newer"));
        EXPECT_EQ(log, (std::vector<std::string>{"main.noticeProgress 60", "main.noticeText Newer"}));

        // The text call replaces the title, not the text.
        os::String title, text;
        int32_t percent = 0;
        ASSERT_TRUE(ApplicationTestPeer::noticeRegistry(app).get(older, &percent, &title, &text, nullptr));
        EXPECT_EQ(::text(title), u"Older");
        EXPECT_EQ(::text(text), u"one");
        EXPECT_EQ(percent, 50);

        // Closing a notice that is not open still hides the panel.
        log.clear();
        app.closeNotice(99);
        EXPECT_EQ(log, std::vector<std::string>{"main.hideNotice"});
        app.closeNotice(newer);
        EXPECT_EQ(ApplicationTestPeer::noticeRegistry(app).newestId(), older);
        app.closeNotice(older);
    });
    EXPECT_TRUE(ApplicationTestPeer::noticeRegistry(app).empty());
}

TEST_F(ApplicationServicesTest, NoticesFromWorkersArriveInOrderOnTheLoop)
{
    ScriptedWindow main(log, "main", false);
    int32_t id = 0;
    uint8_t cancel = 0;
    runOnLoop(main, [&] {
        log.clear();
        std::thread worker([&] {
            id = app.showNotice(os::String(u"Sync"), os::String(u"friends"), &cancel);
            app.setNoticeProgress(id, 25, &cancel);
            app.setNoticeText(id, os::String(u"Synced"));
            app.closeNotice(id);
        });
        worker.join();
        // Nothing ran on the worker.
        EXPECT_TRUE(log.empty());
    });
    EXPECT_EQ(id, 1);
    std::vector<std::string> expected = {"main.showNotice Sync/friends", "main.noticeProgress 25",
                                         "main.noticeText Synced", "main.hideNotice"};
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + std::min(log.size(), expected.size())), expected);
    EXPECT_TRUE(ApplicationTestPeer::noticeRegistry(app).empty());
    EXPECT_EQ(app.count(Application::showNoticeMessage), 1);
    EXPECT_EQ(app.count(Application::updateNoticeMessage), 2);
    EXPECT_EQ(app.count(Application::closeNoticeMessage), 1);
}

TEST_F(ApplicationServicesTest, RedrawRequestsBeforeThePaintPostOneMessage)
{
    ScriptedWindow main(log, "main", false);
    main.closeOnPaint = true;
    CallbackHandler requester([&](uintptr_t) {
        std::thread worker([&] {
            app.requestRedraw(false);
            app.requestRedraw(false);
            // An immediate request off the loop thread is queued like the others.
            app.requestRedraw(true);
        });
        worker.join();
        EXPECT_TRUE(main.paintThreads.empty());
        EXPECT_TRUE(ApplicationTestPeer::isRedrawPending(app));
    });
    int32_t id = app.registerHandler(&requester);
    app.postMessage(id, 0);
    app.showModal(&main);

    EXPECT_EQ(app.count(Application::redrawMessage), 1);
    ASSERT_EQ(main.paintThreads.size(), 1u);
    EXPECT_TRUE(pthread_equal(main.paintThreads[0], pthread_self()));
    EXPECT_FALSE(ApplicationTestPeer::isRedrawPending(app));
    EXPECT_EQ(host.screen.frames.size(), 1u);
    app.unregisterHandler(id);
}

TEST_F(ApplicationServicesTest, ImmediateRedrawOnTheLoopPaintsAtOnce)
{
    // Without a window nothing is painted or posted.
    app.requestRedraw(true);
    app.requestRedraw(false);
    EXPECT_TRUE(host.screen.frames.empty());
    EXPECT_FALSE(ApplicationTestPeer::isRedrawPending(app));

    ScriptedWindow main(log, "main", false);
    runOnLoop(main, [&] {
        app.requestRedraw(true);
        ASSERT_EQ(main.immediateFlags.size(), 1u);
        EXPECT_TRUE(main.immediateFlags[0]);
    });
    EXPECT_FALSE(ApplicationTestPeer::isImmediatePaint(app));
    EXPECT_EQ(app.count(Application::redrawMessage), 0);
}

TEST_F(ApplicationServicesTest, ThrottledPaintsAreAtLeast40MillisecondsApart)
{
    ScriptedWindow main(log, "main", false);
    std::thread worker;
    CallbackHandler closer([&](uintptr_t) { main.close(); });
    int32_t closeId = app.registerHandler(&closer);
    CallbackHandler starter([&](uintptr_t) {
        worker = std::thread([&] {
            // Requests for a while, and until a few paints came however slowly the loop runs.
            const auto end = Clock::now() + std::chrono::milliseconds(400);
            const auto limit = Clock::now() + test_support::waitLimit;
            while ((Clock::now() < end || main.paints.load() < 3) && Clock::now() < limit)
                app.requestRedraw(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            app.postMessage(closeId, 0);
        });
    });
    int32_t startId = app.registerHandler(&starter);
    app.postMessage(startId, 0);
    app.showModal(&main);
    worker.join();
    app.unregisterHandler(startId);
    app.unregisterHandler(closeId);

    ASSERT_GE(main.paintTicks.size(), 3u);
    for (size_t k = 1; k < main.paintTicks.size(); ++k)
        EXPECT_GE(main.paintTicks[k] - main.paintTicks[k - 1], redrawInterval()) << "paint " << k;
}

namespace {

std::vector<std::u16string> g_reports;

const os::Char* recordReport(const os::Char* description, uintptr_t)
{
    g_reports.push_back(description);
    return description;
}

os::ESEH accessViolation()
{
    os::FaultRecord record;
    record.code = os::faultAccessViolation;
    record.informationCount = 2;
    record.information[1] = 0x10;
    return os::ESEH(0, record, 0, &recordReport);
}

}

TEST_F(ApplicationServicesTest, FaultsOfOtherThreadsReachTheApplicationThread)
{
    g_reports.clear();
    // The application installed its reporter when it was built.
    os::ThreadFaultReporter reporter = os::setThreadFaultReporter(nullptr);
    os::setThreadFaultReporter(reporter);
    ASSERT_NE(reporter, nullptr);

    ScriptedWindow main(log, "main", false);
    runOnLoop(main, [&] {
        std::thread worker([&] {
            reporter(accessViolation(), 1);
            reporter(accessViolation(), 0);
        });
        worker.join();
        EXPECT_TRUE(app.faultCodes.empty());
        EXPECT_TRUE(g_reports.empty());
    });
    // Thrown again on the loop, the first reaches the report of structured exceptions.
    EXPECT_EQ(app.faultCodes, std::vector<uint32_t>{os::faultAccessViolation});
    // The second is only reported.
    EXPECT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(app.count(Application::threadFaultMessage), 2);
}

TEST(ApplicationFaultReporterTest, ReporterIsRemovedWithTheApplication)
{
    FakeHost host;
    HostScope scope(host);
    os::ThreadFaultReporter before = os::setThreadFaultReporter(nullptr);
    {
        Application application;
        os::ThreadFaultReporter installed = os::setThreadFaultReporter(nullptr);
        os::setThreadFaultReporter(installed);
        EXPECT_NE(installed, nullptr);
    }
    EXPECT_EQ(os::setThreadFaultReporter(before), nullptr);
}

TEST_F(ApplicationServicesTest, OutOfMemoryReportShowsMegabytes)
{
    os::OutOfMemoryInfo info;
    info.requested = 3 * 1048576;
    info.available = 1048576 + 524288;
    // The heap's callback reaches the application.
    os::callOutOfMemoryHandler(info);
    ASSERT_EQ(host.messageBox.shown.size(), 2u);
    EXPECT_EQ(host.messageBox.shown[0], u"Kestrun Navigator");
    EXPECT_EQ(host.messageBox.shown[1], u"Not enough free memory:\n 3.000 MB are requested.\n 1.500 MB are free (but may "
                                        u"be highly fragmented).\nPress ok to close application.");
}

TEST_F(ApplicationServicesTest, ExceptionIsShownWithTheApplicationTitle)
{
    app.reportException(os::IOException(os::String(u"Cannot read")));
    EXPECT_EQ(host.messageBox.shown, (std::vector<std::u16string>{u"Kestrun Navigator", u"Cannot read"}));
}

TEST_F(ApplicationServicesTest, MissingStorageIsReportedOnceThenEndsTheProcess)
{
    // The text the map data prepared earlier may be set; this one is the test's.
    ApplicationTestPeer::setStorageCardText(os::String(u"Card removed!"));
    // An empty command line names no storage.
    app.checkStorage();
    EXPECT_EQ(host.messageBox.shown, (std::vector<std::u16string>{u"Kestrun Navigator", u"Card removed!"}));
    EXPECT_EQ(g_threadExitCount.load(), 1);
    EXPECT_EQ(g_threadExitCode.load(), 3);

    app.checkStorage();
    app.sendMessage(Application::checkStorageMessage, 1);
    EXPECT_EQ(host.messageBox.shown.size(), 2u);
    EXPECT_EQ(g_threadExitCount.load(), 1);
}

namespace {

TEST_F(ApplicationServicesTest, FixedIdsReachTheirHandlersAndTheRestTheTopWindow)
{
    Settings::initialize();
    struct Case {
        int32_t id;
        bool reachesWindow;
    };
    // Ids with a row take no payload here (0); ids without one go on to the window.
    const Case cases[] = {
        {Application::ignoredMessage, false},     {Application::wakeSoundMessage, false},
        {Application::refreshMapMessage, false},  {Application::voiceEventMessage, false},
        {Application::goToMessage, false},        {Application::insertViaPointMessage, false},
        {Application::appendPointMessage, false}, {Application::onlineLayerMessage, false},
        {Application::jamsUpdateMessage, false},  {Application::jamsChangedMessage, false},
        {Application::refreshIfExistsMessage, false}, {Application::routingSettingsMessage, false},
        {Application::startRouteDemoMessage, false},  {Application::stopRouteDemoMessage, false},
        {Application::restartRouteDemoMessage, false}, {Application::rerouteMessage, false},
        {Application::userJamMessage, false},     {Application::atlasListMessage, false},
        {Application::destroyPopupMessage, false}, {Application::routeCalculatedMessage, false},
        {Application::recalculateRouteMessage, false}, {Application::gpsOffMessage, false},
        {Application::gpsOnMessage, false},       {Application::friendsLoginMessage, false},
        {Application::weatherMessage, false},     {Application::scriptStepMessage, false},
        {Application::showTalkMessage, false},    {Application::restartServicesMessage, false},
        {Application::voicePackListFetchedMessage, false},
        // The voice-pack catalogue's list-changed message: merged into the packs, then handed
        // to the window on top (the voice dialog shows the new list).
        {1, true},
        {54, true}, {17, true}, {23, true}, {33, true}, {44, true}, {55, true}, {59, true}, {-2, true},
    };
    ScriptedWindow window(log, "top");
    window.messageHook = [](int32_t, uintptr_t) { return true; };
    std::thread poster;
    int32_t id = 0;
    // Posted from another thread; the last message closes the window.
    CallbackHandler handler([&](uintptr_t step) {
        if (step == 1) {
            window.close();
            return;
        }
        poster = std::thread([&] {
            for (const Case& c : cases)
                app.postMessage(c.id, 0);
            app.postMessage(id, 1);
        });
    });
    id = app.registerHandler(&handler);
    app.postMessage(id, 0);
    app.showModal(&window);
    poster.join();
    app.unregisterHandler(id);

    EXPECT_EQ(app.offThread, 0);
    for (const Case& c : cases) {
        std::string entry = "top.message " + std::to_string(c.id);
        bool reached = std::find(log.begin(), log.end(), entry) != log.end();
        EXPECT_EQ(reached, c.reachesWindow) << c.id;
        EXPECT_EQ(app.count(c.id), 1) << c.id;
    }
}

}

namespace {

TEST_F(ApplicationServicesTest, DeferredMessagesArePostedInOrderWhenFlushed)
{
    std::vector<uintptr_t> received;
    CallbackHandler recorder([&](uintptr_t payload) { received.push_back(payload); });
    int32_t id = app.registerHandler(&recorder);
    ScriptedWindow window(log, "top");
    runOnLoop(window, [&] {
        for (uintptr_t payload : {3, 1, 2})
            app.deferMessage(id, payload);
        EXPECT_EQ(ApplicationTestPeer::deferredMessageCount(app), 3u);
        app.flushDeferredMessages();
        EXPECT_EQ(ApplicationTestPeer::deferredMessageCount(app), 0u);
        // Posted, not run on the spot.
        EXPECT_TRUE(received.empty());
    });
    app.unregisterHandler(id);
    EXPECT_EQ(received, (std::vector<uintptr_t>{3, 1, 2}));
}

}

namespace applicationthreadtest {

// Ok in the reset confirmation returns every setting to its default and ends the run as
// the quit without a question does.
TEST_F(ApplicationServicesTest, ResetSettingsWithOkRestoresTheDefaultsAndEndsTheRun)
{
    Settings::initialize();
    Settings::instance().AutoWeatherUpdate.set(false);
    Settings::instance().TCPSessionID.set(4711);
    bool reset = false;
    CallbackHandler opener([&](uintptr_t) { reset = AppSettingsPages(app).confirmReset(); });
    CallbackHandler accepter([&](uintptr_t) {
        if (auto* dialog = dynamic_cast<settings::ResetSettingsDialog*>(app.topWindow()))
            dialog->accept();
    });
    int32_t openerId = app.registerHandler(&opener);
    int32_t accepterId = app.registerHandler(&accepter);
    app.postMessage(openerId, 0);
    app.postMessage(accepterId, 0);

    EXPECT_EQ(app.run(os::String(), os::Vector<os::String>()), 0);

    EXPECT_TRUE(reset);
    EXPECT_TRUE(ApplicationTestPeer::isQuitting(app));
    EXPECT_GE(app.count(Application::quitStepMessage), 1);
    EXPECT_EQ(app.mainWindow(), nullptr);
    EXPECT_TRUE(Settings::instance().AutoWeatherUpdate.get());
    EXPECT_EQ(Settings::instance().TCPSessionID.get(), 0);
    app.unregisterHandler(openerId);
    app.unregisterHandler(accepterId);
}


// The map's sound command opens the Sound page on the program's own sound control: the
// mute ticked there mutes the program and is in the settings file after the run.
TEST_F(ApplicationServicesTest, TheSoundPageMutesTheProgramsSound)
{
    Settings::initialize();
    chooseReceiver();
    Settings::instance().SoundMute.set(false);
    Settings::instance().QuitPromptDontAsk.set(true);
    bool opened = false;
    bool pageFound = false;
    bool muted = false;
    CallbackHandler opener([&](uintptr_t) {
        bool answer = false;
        opened = AppSettingsPages(app).open(MapCommandServices::Page::SoundSettings, answer);
    });
    CallbackHandler actor([&](uintptr_t) {
        auto* page = dynamic_cast<settings::SoundPage*>(app.topWindow());
        pageFound = page != nullptr;
        if (!page)
            return;
        page->panel()->checks()->setChecked(0, true);
        muted = app.sound() && app.sound()->control().isMuted();
        page->close(0);
    });
    CallbackHandler quitter([&](uintptr_t) { app.postQuit(); });
    int32_t openerId = app.registerHandler(&opener);
    int32_t actorId = app.registerHandler(&actor);
    int32_t quitterId = app.registerHandler(&quitter);
    app.postMessage(openerId, 0);
    app.postMessage(actorId, 0);
    app.postMessage(quitterId, 0);

    EXPECT_EQ(app.run(os::String(), os::Vector<os::String>()), 0);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(pageFound);
    EXPECT_TRUE(muted);
    EXPECT_NE(environment.settingsText().find("SoundMute = 1\r\n"), std::string::npos);
    app.unregisterHandler(openerId);
    app.unregisterHandler(actorId);
    app.unregisterHandler(quitterId);
}

}
