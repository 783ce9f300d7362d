#pragma once

#include "ui/Dispatcher.h"
#include "os/core/FormatArg.h"
#include "os/core/String.h"
#include "os/sys/ApplicationLink.h"
#include "os/core/List.h"
#include "os/core/Vector.h"

#include <cstdint>

class DataFolders;
class ImageCache;
class SkinListener;
class Window;

namespace os {

class Canvas;
class ESEH;
class Exception;
class MessageHandler;
class Popup;
class TimerListener;
struct OutOfMemoryInfo;

// Base of the program's one application object. It owns the dispatcher, keeps the
// registered message handlers and the popup, and runs the program: run registers the
// input listener with the host, calls onInit (whose main window's modal loop is the main
// loop) and returns onExit's result. Unless said otherwise, everything here runs on the
// application thread.
class Application : public ApplicationLink {
public:
    // Builds the dispatcher (which reads the screen size and starts the timer thread) and
    // makes this the instance.
    Application();
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The one instance; null before construction and after destruction. Any thread.
    static Application* instance();
    // Whether the caller runs on the thread that built the application object.
    bool onApplicationThread() const;

    int32_t run(const String& commandLine, const os::Vector<String>& arguments);

    // Any thread: queues the message and returns at once.
    void postMessage(int32_t id, uintptr_t payload) override;
    // Dispatches the message on the calling thread and returns its result.
    int32_t sendMessage(int32_t id, uintptr_t payload);

    // Takes the first free id of -32, -33, ... for the handler (not owned).
    int32_t registerHandler(MessageHandler* handler);
    // Forgets the handler of the id and sets the id to 0.
    void unregisterHandler(int32_t& id);

    // A timer whose listener runs on the application thread; intervals below 10 ms count
    // as 10 ms. Returns the timer's id. Tests replace both with a clock of their own.
    virtual int32_t addTimer(uint32_t interval, TimerListener* listener);
    // Stops the timer (-1 is no timer) and sets the id to -1.
    virtual void removeTimer(int32_t& id);

    // Marks long operations; dispatching does not depend on it.
    void setBusy(bool busy);
    bool isBusy() const;

    Window* topWindow() const;

    // A copy of the screen canvas that the caller owns; null without a canvas or with
    // less than 5 MB of physical memory available. Tests may refuse it.
    virtual Canvas* screenCanvasCopy() const;
    // Whether that much available physical memory allows a copy of the screen canvas.
    static bool allowsCanvasCopy(uint64_t availableBytes);

    // The host's message box.
    void showMessage(const String& caption, const String& text);
    // Formats into at most 520 characters and shows them with appName as caption. On the
    // application thread the popup is dismissed first. Any thread.
    template <typename... Args>
    void showFormattedMessage(const Char* format, const Args&... args)
    {
        const FormatArg list[] = {FormatArg(args)..., FormatArg()};
        vshowFormattedMessage(format, FormatArgs(list, sizeof...(Args)));
    }
    void vshowFormattedMessage(const Char* format, FormatArgs args);
    static constexpr uint32_t formattedMessageLength = 520;

    // The popup drawn instead of the top window (owned).
    void setPopup(Popup* popup);
    void notifyPopup(int32_t value);
    void setPopupText(const String& text);
    bool isPopupShown() const;
    void dismissPopup();
    void destroyPopup();
    Popup* popup() const { return m_popup; }

    // Makes the last call (stopTrackRecording) and ends the process with exit code 3. It
    // returns only when a test has replaced the exit step.
    void terminateProcess();
    // The step that ends the process; tests replace it. Returns the previous one.
    using ProcessExit = void (*)(int exitCode);
    static ProcessExit setProcessExit(ProcessExit exit);
    // Ends the process at once with the code through the current exit step.
    static void exitProcess(int exitCode);

    // The progress display of long operations (notices), any thread.
    int32_t beginProgress(const String& title, const String& text, uint8_t* cancel) override;
    void setProgress(int32_t id, int32_t percent, uint8_t* cancel) override;
    void setProgressText(int32_t id, const String& text) override;
    void endProgress(int32_t id) override;

    Dispatcher& dispatcher() { return *m_dispatcher; }
    const String& commandLine() const { return m_commandLine; }
    const os::Vector<String>& arguments() const { return m_arguments; }
    // The tick count when run began.
    uint32_t startTick() const { return m_startTick; }
    // Milliseconds the last paint took; 0 before the first.
    uint32_t redrawTime() const { return m_redrawTime; }

    // The objects told of skin and screen changes, latest registration removed first.
    void addSkinListener(SkinListener* listener);
    void removeSkinListener(SkinListener* listener);
    // Tells every listener, then asks for a redraw.
    void notifySkinListeners();
    uint32_t skinListenerCount() const { return m_skinListeners.count(); }

    // The cache the screens' pictures come from; none in the base.
    virtual ImageCache* imageCache() const;
    // The program's data folders as the toolkit's dialogs find them; none in the base.
    virtual DataFolders* dataFolders() const { return nullptr; }
    // Posts the messages held back while no window could take them; the base holds none.
    virtual void flushDeferredMessages();

    virtual void runModal(Window* window);
    // Asks for a redraw of the window stack, from any thread; the base does nothing.
    void requestRedraw(bool immediate) override;
    virtual void screenSize(ScreenSize& size) const;
    virtual String appName() const = 0;
    // On the thread that ran out of memory.
    virtual void onOutOfMemory(const OutOfMemoryInfo& record) = 0;
    virtual void checkStorage() = 0;
    virtual void terminate(bool orderly) = 0;
    // Notices of long operations; the base shows none and answers -1.
    virtual int32_t showNotice(const String& title, const String& text, uint8_t* cancel);
    virtual void setNoticeProgress(int32_t id, int32_t percent, uint8_t* cancel);
    virtual void setNoticeText(int32_t id, const String& text);
    virtual void closeNotice(int32_t id);
    virtual void paint();
    virtual void onInit() = 0;
    virtual int32_t onExit() = 0;
    virtual void onForeground();
    virtual void onBackground();
    // Called first by every touch handler and by the back key (which passes -1, -1).
    virtual void onInput(int32_t x, int32_t y);
    // The last call before the process is ended.
    virtual void stopTrackRecording();
    virtual int32_t onMessage(int32_t id, uintptr_t payload) = 0;
    // A message left in the queue at the end, never handled: frees what its payload owns.
    virtual void discardMessage(int32_t id, uintptr_t payload);
    // The application thread, at the end, once no other thread posts any more: hands every
    // message still queued to discardMessage and drops the other events.
    void discardPendingMessages();
    // The registered handler's answer, or -1 when no handler has the id.
    virtual int32_t dispatchRegistered(int32_t id, uintptr_t payload);
    virtual void onScreenChanged(const ScreenSize& size);
    virtual void onLowMemory(const OutOfMemoryInfo& record) = 0;
    virtual void reportStructuredException(const ESEH& fault) = 0;
    virtual void reportException(const Exception& exception) = 0;

private:
    struct HandlerEntry {
        int32_t id;
        MessageHandler* handler;
    };

    Dispatcher* m_dispatcher = nullptr;
    os::Vector<HandlerEntry> m_handlers;
    Popup* m_popup = nullptr;
    os::List<SkinListener*> m_skinListeners;
    String m_commandLine;
    os::Vector<String> m_arguments;
    uint32_t m_startTick = 0;
    uint32_t m_redrawTime = 0;
    uintptr_t m_thread = 0;
};

}  // namespace os
