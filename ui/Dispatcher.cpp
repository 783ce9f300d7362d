/*
 * Runs the application thread's event loop and the stack of modal windows above it. Host callbacks
 * such as touchDown wrap their arguments in an event and push it on the queue; runEvents pops the
 * event and runs it against this object, and the matching handler, here onTouchDown, tells the
 * owner and then the top window. A window opened from inside a handler starts a nested runModal,
 * so the window stack follows the call stack and the loops end from the top down. Painting goes to
 * one canvas, which is replaced when the screen size changes.
 */
#include "ui/Dispatcher.h"

#include <algorithm>
#include <cstring>

#include "os/sys/HostBridge.h"
#include "gfx/Canvas.h"
#include "ui/Application.h"
#include "os/core/ESEH.h"
#include "os/sys/EventQueue.h"
#include "os/core/Exception.h"
#include "ui/GestureRecognizer.h"
#include "os/core/OwnedPtr.h"
#include "os/sys/Popup.h"
#include "os/sys/QueuedEvent.h"
#include "os/sys/Screen.h"
#include "os/sys/TimerThread.h"
#include "ui/Window.h"

namespace os {

namespace {

// The back key reaches windows as command 8, key 1.
constexpr uint16_t backCommand = (8 << 8) | 1;
constexpr uint8_t leftSoftKeyCode = 154;
constexpr uint8_t rightSoftKeyCode = 155;
constexpr int32_t quitRequest = -1;
// Application messages above this id are the application's own.
constexpr int32_t lowestOwnMessage = -31;

void present(const Canvas& canvas)
{
    Screen::present(canvas.pixels(), canvas.stride(), canvas.width(), canvas.height());
}

}

Dispatcher::Dispatcher(Application& owner)
    : m_owner(owner)
{
    // The queue comes first because the timer thread is built on a reference to it. The screen
    // size has to be read before the canvas is made, since recreateCanvas takes its size from
    // there.
    m_queue = new EventQueue;
    m_timers = new TimerThread(*m_queue);
    m_gestures = new GestureRecognizer;
    readScreenSize();
    recreateCanvas();
}

Dispatcher::~Dispatcher()
{
    delete m_canvas;
    m_canvas = nullptr;
    // The timer thread stops before the queue it feeds goes.
    delete m_timers;
    m_timers = nullptr;
    delete m_queue;
    m_queue = nullptr;
    delete m_gestures;
    m_gestures = nullptr;
}

ScreenSize Dispatcher::screenSize()
{
    ScreenSize size;
    Screen::metrics(&size.width, &size.height, nullptr);
    return size;
}

ScreenSize Dispatcher::readScreenSize()
{
    HostBridge& host = HostBridge::current();
    ScreenSize size;
    size.width = host.screenWidth();
    size.height = host.screenHeight();
    // Stored in Screen so that the static screenSize, and with it recreateCanvas and runModal, can
    // read the size back without asking the host again.
    Screen::setSize(size.width, size.height);
    return size;
}

void Dispatcher::recreateCanvas()
{
    ScreenSize size = screenSize();
    // On the first call there is no old canvas to keep, so m_canvas stays null: paint then does
    // nothing and onForeground tries again.
    if (size.width < 1 || size.height < 1)
        return;
    delete m_canvas;
    // Cleared before the allocation, so that a throwing new does not leave a pointer the
    // destructor would delete a second time.
    m_canvas = nullptr;
    m_canvas = new Canvas(Canvas::format32, size.width, size.height);
}

void Dispatcher::post(int32_t id, uintptr_t payload)
{
    m_queue->push(new MessageEvent(id, payload));
}

void Dispatcher::push(QueuedEvent* event)
{
    m_queue->push(event);
}

void Dispatcher::discardPending()
{
    // The first null from pop(0) ends the loop. Each event is owned by the OwnedPtr, so it is
    // deleted after its turn whether or not it was a message.
    while (QueuedEvent* taken = m_queue->pop(0)) {
        os::OwnedPtr<QueuedEvent> event(taken);
        if (auto* message = dynamic_cast<MessageEvent*>(event.get()))
            m_owner.discardMessage(message->id(), message->payload());
    }
}

Window* Dispatcher::topWindow() const
{
    return m_windows.empty() ? nullptr : m_windows.back();
}

Window* Dispatcher::windowAt(uint32_t index) const
{
    uint32_t place = 0;
    for (Window* window : m_windows) {
        if (place++ == index)
            return window;
    }
    return nullptr;
}

void Dispatcher::removeWindow(Window* window)
{
    // Searches from the top, where the window normally stands, and takes out one entry. A window
    // that is not on the stack changes nothing.
    for (auto position = m_windows.end(); position != m_windows.begin();) {
        --position;
        if (*position == window) {
            m_windows.erase(position);
            // A copy of the count for hasWindow, which other threads may call and which therefore
            // must not touch the list itself.
            m_openWindows.store(m_windows.count());
            return;
        }
    }
}

void Dispatcher::runModal(Window* window)
{
    if (!window)
        return;
    // The window below hears of it while it is still the top one, before the new window is pushed.
    if (Window* top = topWindow())
        top->onDeactivate();
    m_windows.push_back(window);
    m_openWindows.store(m_windows.count());
    try {
        ScreenSize size = screenSize();
        window->onCreate();
        window->layout(size.width, size.height);
        window->onShown();
        window->onActivate();
        // Blocks here until the window is closed. Handlers run inside this call may enter runModal
        // again for a further window.
        runEvents(window);
        window->onDeactivate();
        window->onClose();
    } catch (...) {
        // The window's owner is unwinding: the stack must not keep a window that is gone.
        removeWindow(window);
        throw;
    }
    removeWindow(window);

    Window* next = topWindow();
    if (!next)
        return;
    // The window can still be read after its loop, as the caller owns it. Take windows A, B and C
    // from the bottom up. If C ends with -2, B is closed with -2 without being activated, its own
    // runModal then does the same to A, and so on. If C ends with -1, B is closed with 0 and A is
    // resumed as usual.
    int32_t result = window->result();
    if ((result == -1 || result == -2) && next->closesOnUnwind()) {
        // -1 closes the window below once; -2 goes on down until a window refuses.
        next->close(result == -1 ? 0 : -2);
        return;
    }
    // The screen may have turned while this window was covered, and onOrientationChanged lays out
    // only the top window, so the layout is done again before it is activated.
    ScreenSize size = screenSize();
    next->layout(size.width, size.height);
    next->onActivate();
}

void Dispatcher::runEvents(Window* window)
{
    // Tested between events only: the handler that closes the window runs to its end, and the
    // events still queued are left for the loop of the window below.
    while (!window->isClosed()) {
        os::OwnedPtr<QueuedEvent> event(m_queue->pop());
        // A failing event is reported and the loop goes on with the next one.
        try {
            // An exception of another type leaves the loop and reaches the catch in runModal,
            // which takes the window off the stack.
            event->run(*this);
        } catch (const ESEH& fault) {
            m_owner.reportStructuredException(fault);
        } catch (const Exception& exception) {
            m_owner.reportException(exception);
        }
    }
}

int32_t Dispatcher::dispatch(int32_t id, uintptr_t payload)
{
    if (id >= lowestOwnMessage)
        return m_owner.onMessage(id, payload);
    return m_owner.dispatchRegistered(id, payload);
}

void Dispatcher::onTouchDown(int32_t x, int32_t y)
{
    // The owner is told before the window lookup, so it learns of input even when no window is
    // open.
    m_owner.onInput(x, y);
    Window* top = topWindow();
    if (!top)
        return;
    top->onPointerDown(x, y);
    m_gestures->press(top, x, y);
}

void Dispatcher::onTouchUp(int32_t x, int32_t y)
{
    m_owner.onInput(x, y);
    Window* top = topWindow();
    if (!top)
        return;
    top->onPointerUp(x, y);
    m_gestures->release(top, x, y);
}

void Dispatcher::onTouchMove(int32_t x, int32_t y)
{
    m_owner.onInput(x, y);
    Window* top = topWindow();
    if (!top)
        return;
    // Here the recogniser goes first, unlike at press and release, because it may claim the move
    // for a swipe.
    if (!m_gestures->move(top, x, y))
        top->onPointerMove(x, y, 1);
}

void Dispatcher::onMultiTouchBegin(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    m_owner.onInput(x1, y1);
    if (Window* top = topWindow())
        top->onMultiTouchBegin(x1, y1, x2, y2);
}

void Dispatcher::onMultiTouchProcess(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    m_owner.onInput(x1, y1);
    if (Window* top = topWindow())
        top->onMultiTouchMove(x1, y1, x2, y2);
}

void Dispatcher::onMultiTouchEnd(int32_t x, int32_t y)
{
    m_owner.onInput(x, y);
    if (Window* top = topWindow())
        top->onMultiTouchEnd(x, y);
}

void Dispatcher::onBackKey()
{
    // Keys have no position; -1, -1 is passed in its place.
    m_owner.onInput(-1, -1);
    bool taken = false;
    if (Window* top = topWindow()) {
        // The key is recorded as going down before its command is sent, because a window may
        // accept a soft-key command only after having seen the press, as QuestionBox::onCommand
        // does.
        top->onSoftKeyDown(backCommand);
        taken = top->onCommand(backCommand);
    }
    // A back key nobody took asks to quit only from the last window or with none open. With two or
    // more windows it has no further effect.
    if (!taken && m_windows.count() <= 1)
        m_owner.sendMessage(quitRequest, 0);
}

void Dispatcher::onKey(uint16_t keyWord, bool pressed)
{
    m_owner.onInput(-1, -1);
    Window* top = topWindow();
    if (!top)
        return;
    // The key code is in the high byte. Key 154 arrives as 0x9A00 and goes to the window as
    // command 0x9A01.
    const uint8_t code = uint8_t(keyWord >> 8);
    // The soft keys reach the window as commands: the window records the key going down,
    // and the command counts on its release.
    if (code == leftSoftKeyCode || code == rightSoftKeyCode) {
        const uint16_t command = uint16_t(code << 8 | 1);
        if (pressed)
            top->onSoftKeyDown(command);
        else
            top->onCommand(command);
    }
    // Soft keys come through here as well, after their command.
    top->onKeyEvent(keyWord, pressed, 0);
}

void Dispatcher::onOrientationChanged()
{
    // The host is asked first, because recreateCanvas works from the stored size. If the canvas
    // already has that size there is nothing to redo.
    ScreenSize size = readScreenSize();
    if (m_canvas && m_canvas->width() == size.width && m_canvas->height() == size.height)
        return;
    // The new canvas is in place before the owner, the popup and the top window adapt, so the
    // paint at the end draws at the new size. Covered windows are laid out later, when runModal
    // resumes them.
    recreateCanvas();
    m_owner.onScreenChanged(size);
    if (m_owner.isPopupShown())
        m_owner.popup()->resize(size.width, size.height);
    if (Window* top = topWindow())
        top->layout(size.width, size.height);
    m_owner.paint();
}

void Dispatcher::onForeground()
{
    if (!m_canvas)
        recreateCanvas();
    m_owner.onForeground();
    if (Window* top = topWindow())
        top->onActivate();
}

void Dispatcher::onBackground()
{
    m_owner.onBackground();
    if (Window* top = topWindow())
        top->onDeactivate();
}

void Dispatcher::paint()
{
    if (!m_canvas || !m_canvas->isValid())
        return;
    // A shown popup takes the whole frame: the top window is not painted beneath it.
    if (m_owner.isPopupShown()) {
        // The popup paints on the frame's canvas through the surface it knows.
        struct CanvasSurface final : os::PopupSurface {
            os::Canvas& canvas;
            explicit CanvasSurface(os::Canvas& target)
                : canvas(target)
            {
            }
            void fill(uint32_t colour) override { canvas.fill(colour); }
            void fillRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) override
            {
                canvas.fillRect(x, y, width, height, colour);
            }
            void copyFrame(const uint32_t* pixels, int32_t width, int32_t height, int32_t stride) override
            {
                // Rows are copied as 4-byte pixels, so a canvas of another format is left alone.
                if (!pixels || canvas.format() != os::format32)
                    return;
                // Clipped to the smaller of the two sizes: a frame 500 wide on a canvas 480 wide
                // copies 480 pixels, or 1920 bytes, a row.
                const int32_t rows = std::min(height, canvas.height());
                const int32_t columns = std::min(width, canvas.width());
                // The stride counts pixels, not bytes, as it is added to a uint32_t pointer; the
                // 64-bit product cannot overflow. The test on columns keeps a negative width from
                // becoming a huge size_t.
                for (int32_t y = 0; y < rows && columns > 0; ++y)
                    std::memcpy(canvas.row(y), pixels + int64_t(y) * stride, size_t(columns) * 4);
            }
        } surface(*m_canvas);
        m_owner.popup()->paint(surface);
    }
    else if (Window* top = topWindow())
        top->paint(*m_canvas);
    present(*m_canvas);
}

void Dispatcher::touchDown(int32_t x, int32_t y)
{
    m_queue->push(new TouchDownEvent(x, y));
}

void Dispatcher::touchUp(int32_t x, int32_t y)
{
    m_queue->push(new TouchUpEvent(x, y));
}

void Dispatcher::touchMove(int32_t x, int32_t y)
{
    m_queue->push(new TouchMoveEvent(x, y));
}

void Dispatcher::orientationChanged()
{
    // The event carries no size. The handler reads it when it runs, so of several queued turns the
    // first one handled already takes the current size and the rest find nothing to change.
    m_queue->push(new OrientationChangedEvent);
}

void Dispatcher::foreground()
{
    m_queue->push(new ForegroundEvent);
}

void Dispatcher::background()
{
    m_queue->push(new BackgroundEvent);
}

void Dispatcher::multiTouchBegin(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    m_queue->push(new MultiTouchBeginEvent(x1, y1, x2, y2));
}

void Dispatcher::multiTouchProcess(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    m_queue->push(new MultiTouchProcessEvent(x1, y1, x2, y2));
}

void Dispatcher::multiTouchEnd(int32_t x, int32_t y)
{
    m_queue->push(new MultiTouchEndEvent(x, y));
}

void Dispatcher::keyDown(uint32_t code)
{
    // Only codes that fit the high byte are queued. Without the test 0x141 would be cut to 0x4100
    // and pass for key 0x41.
    if (code <= 0xFF)
        m_queue->push(new KeyEvent(uint16_t(code << 8), true));
}

void Dispatcher::keyUp(uint32_t code)
{
    if (code <= 0xFF)
        m_queue->push(new KeyEvent(uint16_t(code << 8), false));
}

void Dispatcher::backKeyPress()
{
    m_queue->push(new BackKeyEvent);
}

}
