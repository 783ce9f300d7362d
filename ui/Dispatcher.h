#pragma once

#include "os/sys/EventSink.h"
#include "os/sys/HostEventListener.h"
#include "os/core/List.h"

#include <atomic>
#include <cstdint>

class Window;

namespace os {

class Application;
class Canvas;
class EventQueue;
class GestureRecognizer;
class QueuedEvent;
class TimerThread;

// The screen size as the dispatcher last read it from the host.
struct ScreenSize {
    int32_t width = 0;
    int32_t height = 0;
};

// The engine of the application thread: the stack of modal windows, the screen canvas,
// the event queue with its timer thread, and the gesture recogniser. The host's input
// arrives on the host's threads at the HostEventListener side, which only queues events;
// runModal carries them out on the application thread.
class Dispatcher : public HostEventListener, public EventSink {
public:
    // Reads the screen size from the host and creates the canvas; starts the timer thread.
    explicit Dispatcher(Application& owner);
    ~Dispatcher() override;
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Any thread: queues an application message.
    void post(int32_t id, uintptr_t payload);
    // Any thread: queues an event (the queue takes it).
    void push(QueuedEvent* event);
    // Empties the queue without running it: each message goes to the owner's
    // discardMessage, the other events are deleted.
    void discardPending();

    // Runs the window until it is closed. A null window returns at once. The window is
    // not deleted: whoever ran it owns it.
    void runModal(Window* window);

    // Ids above -32 go to the application's onMessage, the others to registered handlers.
    int32_t dispatch(int32_t id, uintptr_t payload) override;

    // The queued events' work, on the application thread.
    void onTouchDown(int32_t x, int32_t y) override;
    void onTouchUp(int32_t x, int32_t y) override;
    void onTouchMove(int32_t x, int32_t y) override;
    void onOrientationChanged() override;
    void onForeground() override;
    void onBackground() override;
    void onMultiTouchBegin(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void onMultiTouchProcess(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void onMultiTouchEnd(int32_t x, int32_t y) override;
    void onBackKey() override;
    void onKey(uint16_t keyWord, bool pressed) override;

    // Lets the popup, or else the top window, draw into the canvas and presents it.
    void paint();
    // Replaces the canvas by one of the screen size; keeps the old one for a size below 1.
    void recreateCanvas();

    Window* topWindow() const;
    uint32_t windowCount() const { return m_windows.count(); }
    // The window at a place of the stack, 0 the bottom; null past the top.
    Window* windowAt(uint32_t index) const;
    // Whether a window is open; any thread.
    bool hasWindow() const { return m_openWindows.load() != 0; }
    Canvas* canvas() const { return m_canvas; }
    EventQueue& queue() { return *m_queue; }
    TimerThread& timerThread() { return *m_timers; }
    GestureRecognizer& gestures() { return *m_gestures; }
    bool isBusy() const { return m_busy != 0; }
    void setBusy(bool busy) { m_busy = busy ? 1 : 0; }

    // The process-wide screen size.
    static ScreenSize screenSize();

    // HostEventListener: host threads; each queues the matching event.
    void touchDown(int32_t x, int32_t y) override;
    void touchUp(int32_t x, int32_t y) override;
    void touchMove(int32_t x, int32_t y) override;
    void orientationChanged() override;
    void foreground() override;
    void background() override;
    void multiTouchBegin(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void multiTouchProcess(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void multiTouchEnd(int32_t x, int32_t y) override;
    void backKeyPress() override;
    void keyDown(uint32_t code) override;
    void keyUp(uint32_t code) override;

private:
    static ScreenSize readScreenSize();
    void runEvents(Window* window);
    void removeWindow(Window* window);

    Application& m_owner;
    os::List<Window*> m_windows;
    std::atomic<uint32_t> m_openWindows{0};
    Canvas* m_canvas = nullptr;
    EventQueue* m_queue = nullptr;
    uint8_t m_busy = 0;
    TimerThread* m_timers = nullptr;
    GestureRecognizer* m_gestures = nullptr;
};

}
