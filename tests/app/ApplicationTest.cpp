/*
 * Runs an application object against a fake host and checks what reaches the host, the popup and
 * the application's own hooks. The fixture tests share one host, one application and a log that
 * RecordingPopup writes to, while app.log separately collects the application's hook calls, so the
 * order of events can be compared as lists of strings. The exit function is set through a static
 * call and its results land in globals, so a test that replaces it has to put the old one back.
 */
#include "TestApplication.h"

#include "app/HostServices.h"

#include "gfx/Canvas.h"
#include "os/core/Exception.h"
#include "os/sys/MessageHandler.h"
#include "os/sys/Popup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

namespace {

class NullHandler : public os::MessageHandler {
public:
    int32_t onMessage(int32_t, uintptr_t) override { return 0; }
};

class RecordingPopup : public os::Popup {
public:
    // The log is held by reference and must outlive every call that writes to it. The flag is
    // optional and may be null.
    RecordingPopup(std::vector<std::string>& log, bool* destroyed = nullptr)
        : m_log(log)
        , m_destroyed(destroyed)
    {
    }
    // Must not touch m_log: the fixture destroys log before app, so a popup that app still holds
    // at that point would write to a dead vector.
    ~RecordingPopup() override
    {
        if (m_destroyed)
            *m_destroyed = true;
    }
    void show(int32_t width, int32_t height) override
    {
        m_log.push_back("popup.show " + std::to_string(width) + "x" + std::to_string(height));
    }
    void notify(int32_t value) override { m_log.push_back("popup.notify " + std::to_string(value)); }
    void setText(const os::String& text) override { m_log.push_back("popup.text " + utf8(text)); }
    void paint(os::PopupSurface& canvas) override
    {
        m_log.push_back("popup.paint");
        canvas.fill(0x00777777);
    }
    void resize(int32_t width, int32_t height) override
    {
        m_log.push_back("popup.resize " + std::to_string(width) + "x" + std::to_string(height));
    }

private:
    std::vector<std::string>& m_log;
    bool* m_destroyed;
};

class ApplicationTest : public testing::Test {
protected:
    // Declaration order matters: host and scope are built before app and destroyed after it, so
    // the application has its host for its whole life.
    FakeHost host;
    HostScope scope{host};
    TestApplication app;
    std::vector<std::string> log;
};

// Starts at -1 so that a call which never arrives cannot pass for the expected 3.
int g_exitCode = -1;
std::vector<std::string>* g_exitLog = nullptr;

// Returns to its caller, unlike a real process exit, which lets the test go on after
// terminateProcess().
void recordExit(int code)
{
    g_exitCode = code;
    if (g_exitLog)
        g_exitLog->push_back("exit " + std::to_string(code));
}

}

TEST(ApplicationInstanceTest, InstanceLivesWithTheObject)
{
    EXPECT_EQ(os::Application::instance(), nullptr);
    {
        FakeHost host;
        HostScope scope(host);
        TestApplication app;
        EXPECT_EQ(os::Application::instance(), &app);
        EXPECT_TRUE(app.onApplicationThread());
        // Starts true so that only a real answer from the other thread can make it false; join()
        // completes the write before it is read.
        bool elsewhere = true;
        std::thread([&] { elsewhere = app.onApplicationThread(); }).join();
        EXPECT_FALSE(elsewhere);
    }
    EXPECT_EQ(os::Application::instance(), nullptr);
}

TEST(ApplicationInstanceTest, HostLosesTheListenerWithTheApplication)
{
    FakeHost host;
    HostScope scope(host);
    HostEventSource& events = HostServices::instance().eventSource();
    {
        TestApplication app;
        app.run(os::String(), os::Vector<os::String>());
        EXPECT_NE(events.listenerHandle(), 0u);
        EXPECT_EQ(host.eventSource.listener, events.listenerHandle());
    }
    EXPECT_EQ(events.listenerHandle(), 0u);
}

TEST_F(ApplicationTest, HandlersTakeTheFirstFreeIdAndGiveItBack)
{
    NullHandler a, b, c, d;
    int32_t idA = app.registerHandler(&a);
    int32_t idB = app.registerHandler(&b);
    int32_t idC = app.registerHandler(&c);
    // Ids count downwards from -32.
    EXPECT_EQ(idA, -32);
    EXPECT_EQ(idB, -33);
    EXPECT_EQ(idC, -34);

    // The id is passed by reference and zeroed, hence the literal -33 below.
    app.unregisterHandler(idB);
    EXPECT_EQ(idB, 0);
    // NullHandler answers 0, so -1 shows that no handler was reached.
    EXPECT_EQ(app.sendMessage(-33, 0), -1);
    // The gap at -33 is filled although -34 is still taken.
    EXPECT_EQ(app.registerHandler(&d), -33);

    int32_t unknown = -90;
    app.unregisterHandler(unknown);
    EXPECT_EQ(unknown, 0);
    // An unknown id is zeroed but frees nothing: -32 to -34 stay in use, so d gets -35 as a second
    // id.
    EXPECT_EQ(app.registerHandler(&d), -35);
}

TEST_F(ApplicationTest, FormattedMessageIsCutAt520Characters)
{
    struct Case {
        size_t length;
        // Lengths on both sides of the limit, plus 70000, which does not fit in 16 bits.
        size_t shown;
    } cases[] = {{10, 10}, {519, 519}, {520, 520}, {521, 520}, {600, 520}, {70000, 520}};
    for (const Case& c : cases) {
        host.messageBox.shown.clear();
        std::u16string text(c.length, u'x');
        // A distinct first character shows that the start of the text is kept and the tail is cut.
        text[0] = u'A';
        os::String argument(text.c_str(), uint32_t(text.size()));
        app.showFormattedMessage(u"%ls", argument);
        ASSERT_EQ(host.messageBox.shown.size(), 2u);
        EXPECT_EQ(host.messageBox.shown[0], u"Test App");
        EXPECT_EQ(host.messageBox.shown[1], text.substr(0, c.shown)) << c.length;
    }
}

TEST_F(ApplicationTest, FormattedMessageDismissesThePopup)
{
    app.setPopup(new RecordingPopup(log));
    ASSERT_TRUE(app.isPopupShown());
    app.showFormattedMessage(u"%d MB", 3);
    EXPECT_FALSE(app.isPopupShown());
    EXPECT_EQ(host.messageBox.shown.back(), u"3 MB");
}

TEST_F(ApplicationTest, ScreenCopyNeedsFiveMegabytes)
{
    EXPECT_FALSE(os::Application::allowsCanvasCopy(uint64_t(4.9 * 1048576)));
    EXPECT_FALSE(os::Application::allowsCanvasCopy(0));
    // The limit is inclusive: 5 * 1048576 = 5242880 passes, while 4.9 MB truncates to 5138022 and
    // fails.
    EXPECT_TRUE(os::Application::allowsCanvasCopy(5 * 1048576));

    // Marks the single pixel at x 3, y 4, read back below as row(4)[3].
    app.dispatcher().canvas()->fillRect(3, 4, 1, 1, 0x00FEDCBA);
    std::unique_ptr<os::Canvas> copy(app.screenCanvasCopy());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->pixels(), app.dispatcher().canvas()->pixels());
    EXPECT_EQ(copy->row(4)[3], 0x00FEDCBAu);
    // Compares 480 pixels of 4 bytes over 800 rows, 1536000 bytes, which relies on rows lying back
    // to back without padding.
    EXPECT_EQ(std::memcmp(copy->pixels(), app.dispatcher().canvas()->pixels(), 480 * 4 * 800), 0);
}

TEST_F(ApplicationTest, PopupIsDrawnInsteadOfTheTopWindow)
{
    bool firstDestroyed = false;
    bool secondDestroyed = false;
    app.setPopup(new RecordingPopup(log, &firstDestroyed));
    EXPECT_EQ(log, std::vector<std::string>{"popup.show 480x800"});
    app.paint();
    EXPECT_EQ(host.screen.frames.back().firstPixel, 0x00777777u);

    app.setPopupText(os::String(u"Load skin..."));
    app.notifyPopup(1);
    // The second paint comes from setPopupText(), which repaints a shown popup at once;
    // notifyPopup() adds no paint.
    EXPECT_EQ(log, (std::vector<std::string>{"popup.show 480x800", "popup.paint", "popup.text Load skin...",
                                             "popup.paint", "popup.notify 1"}));

    // A new popup replaces the old one.
    app.setPopup(new RecordingPopup(log, &secondDestroyed));
    EXPECT_TRUE(firstDestroyed);

    // Dismissed, it stays but is not drawn; a text change then does not repaint.
    app.dismissPopup();
    EXPECT_FALSE(app.isPopupShown());
    log.clear();
    app.setPopupText(os::String(u"later"));
    app.paint();
    EXPECT_EQ(log, std::vector<std::string>{"popup.text later"});

    // Set again without a popup, the kept one is shown again.
    app.setPopup(nullptr);
    EXPECT_TRUE(app.isPopupShown());
    app.dispatcher().onOrientationChanged();
    host.screen.screenWidth = 800;
    host.screen.screenHeight = 480;
    // Only this call sees the swapped size, so the 800x480 resize must come from it.
    app.dispatcher().onOrientationChanged();
    EXPECT_EQ(log.back(), "popup.paint");
    EXPECT_NE(std::find(log.begin(), log.end(), "popup.resize 800x480"), log.end());

    // Has to happen before the test returns, because the popup points at the local flag and app
    // outlives this function.
    app.destroyPopup();
    EXPECT_TRUE(secondDestroyed);
    EXPECT_EQ(app.popup(), nullptr);
    EXPECT_FALSE(app.isPopupShown());
}

TEST_F(ApplicationTest, TerminateMakesTheLastCallThenEndsWithCode3)
{
    os::Application::ProcessExit previous = os::Application::setProcessExit(&recordExit);
    // Sharing app.log puts the exit in the same sequence as the hook calls, which proves that the
    // recording is stopped first.
    g_exitLog = &app.log;
    app.terminateProcess();
    EXPECT_EQ(app.log, (std::vector<std::string>{"stopTrackRecording", "exit 3"}));

    // A failing last call does not keep the process alive.
    app.log.clear();
    app.stopTrackRecordingHook = [] { throw os::IOException(os::String(u"card")); };
    app.terminateProcess();
    EXPECT_EQ(app.log, (std::vector<std::string>{"stopTrackRecording", "exit 3"}));
    g_exitLog = nullptr;
    os::Application::setProcessExit(previous);
    EXPECT_EQ(g_exitCode, 3);
}

TEST_F(ApplicationTest, RunHandsTheListenerToTheHostThenStartsAndExits)
{
    app.exitResult = 12;
    uintptr_t listenerAtInit = 0;
    // Samples the host during onInit, proving that the listener is registered before
    // initialisation begins.
    app.onInitHook = [&] { listenerAtInit = host.eventSource.listener; };
    os::Vector<os::String> arguments;
    arguments.push_back(os::String(u"-a"));
    arguments.push_back(os::String(u"b"));

    EXPECT_EQ(app.run(os::String(u"\\Storage Card"), arguments), 12);

    EXPECT_NE(listenerAtInit, 0u);
    EXPECT_EQ(app.log, (std::vector<std::string>{"onInit", "onExit"}));
    EXPECT_EQ(text(app.commandLine()), u"\\Storage Card");
    ASSERT_EQ(app.arguments().size(), 2u);
    EXPECT_EQ(text(app.arguments()[1]), u"b");

    // A second run replaces the arguments.
    app.log.clear();
    app.run(os::String(), os::Vector<os::String>());
    EXPECT_EQ(app.arguments().size(), 0u);
}

TEST_F(ApplicationTest, FailedStartIsReportedAndStillShutsDown)
{
    app.onInitHook = [] { throw os::IOException(os::String(u"no skin")); };
    app.run(os::String(), os::Vector<os::String>());
    // The exception from onInit is reported and does not leave run(), and onExit still follows.
    EXPECT_EQ(app.log, (std::vector<std::string>{"onInit", "exception no skin", "onExit"}));
}

TEST_F(ApplicationTest, BusyFlagIsOnlyStored)
{
    EXPECT_FALSE(app.isBusy());
    app.setBusy(true);
    EXPECT_TRUE(app.isBusy());
    app.setBusy(false);
    EXPECT_FALSE(app.isBusy());
}
