#pragma once

#include "app/NoticeRegistry.h"
#include "app/RedrawThrottle.h"
#include "os/Application.h"
#include "os/Heap.h"
#include "os/Mutex.h"
#include "os/String.h"
#include "os/Thread.h"

#include <atomic>
#include <cstdint>

class Window;

// The program's application object: the one concrete os::Application. It runs windows,
// shows the notices of long operations on whichever window is on top, throttles redraws,
// reports failures and leads the quit. Unless said otherwise, everything runs on the
// application thread.
class Application : public os::Application {
public:
    // Application messages of this object (ids above -32).
    enum Message : int32_t {
        terminateMessage = -30,
        threadFaultMessage = -29,
        checkStorageMessage = -22,
        ignoredMessage = -19,
        quitRequestMessage = -1,
        redrawMessage = 3,
        quitStepMessage = 30,
        destroyPopupMessage = 31,
        closeNoticeMessage = 40,
        showNoticeMessage = 41,
        updateNoticeMessage = 42,
    };

    // The one object, built on the first call when none exists; the thread that builds it
    // is the application thread.
    static Application& instance();
    // The object when it has been built, else null. Any thread.
    static Application* existingInstance();
    // Destroys the object; for tests (the program ends its process instead).
    static void destroyInstance();

    Application();
    ~Application() override;

    // Runs the window modally; the newest open notice moves onto it and back afterwards.
    void showModal(Window* window);
    void runModal(Window* window) override;

    // Notices; any thread. Off the application thread they are carried out through
    // application messages, in order.
    int32_t showNotice(const os::String& title, const os::String& text, uint8_t* cancel) override;
    void setNoticeProgress(int32_t id, int32_t percent, uint8_t* cancel) override;
    // Replaces the notice's title.
    void setNoticeText(int32_t id, const os::String& title) override;
    void closeNotice(int32_t id) override;

    // Clears the pending redraw and paints.
    void paint() override;
    // Any thread. Immediate on the application thread paints now; otherwise one redraw
    // message is posted until the paint, which the throttle spaces one redraw interval
    // from the last throttled paint.
    void requestRedraw(bool immediate);
    bool isRedrawPending() const { return m_redrawPending.load() != 0; }
    bool isImmediatePaint() const { return m_immediatePaint != 0; }

    os::String appName() const override;
    void onOutOfMemory(const os::OutOfMemoryInfo& record) override;
    void onLowMemory(const os::OutOfMemoryInfo& record) override;
    void reportException(const os::Exception& exception) override;
    void reportStructuredException(const os::ESEH& fault) override;
    void checkStorage() override;
    void terminate(bool orderly) override;

    // Leaves the application; without a or b the user is asked first.
    void quit(bool a, bool b);
    // Any thread: posts the quit step.
    void postQuit();

    void screenMetrics(int32_t* width, int32_t* height, int32_t* resolution);
    // The battery percent (-1 for no reading) and, when asked, whether it is charging.
    int32_t batteryState(bool* charging) const;

    void onInit() override;
    int32_t onExit() override;
    int32_t onMessage(int32_t id, uintptr_t payload) override;

    // The main window while it exists.
    Window* mainWindow() const { return m_mainWindow; }
    NoticeRegistry& noticeRegistry() { return m_noticeRegistry; }
    RedrawThrottle& redrawThrottle() { return m_redrawThrottle; }
    os::Mutex& spareLock() { return m_spareLock; }

    // The text shown when the storage is missing.
    static os::String storageCardText();
    static void setStorageCardText(const os::String& text);

private:
    struct NoticeMessage;
    struct FaultMessage;

    static void reportThreadFault(const os::ESEH& fault, uint32_t hookResult);
    void showNewestNotice(Window* window);
    bool quitStep();
    bool showPostedNotice(NoticeMessage* message);
    Window* activeTopWindow() const;

    std::atomic<uint8_t> m_redrawPending{0};
    uint8_t m_immediatePaint = 0;
    uint8_t m_charging = 0;
    int32_t m_batteryPercent = -1;
    RedrawThrottle m_redrawThrottle;
    NoticeRegistry m_noticeRegistry;
    os::Mutex m_spareLock;
    Window* m_mainWindow = nullptr;
    os::ThreadFaultReporter m_previousFaultReporter = nullptr;
    os::OutOfMemoryHandler m_previousOutOfMemoryHandler = nullptr;
    os::FatalHandler m_previousFatalHandler = nullptr;
};

// Asks the application, when it exists, for a redraw (any thread).
void requestRedraw(bool immediate = false);
