#pragma once

#include "os/core/String.h"

#include <cstdint>

namespace os {
class Canvas;
}

// Base of every screen that the application's modal loop runs. The loop calls onCreate,
// layout, onShown and onActivate when it starts; onDeactivate when another window comes on
// top or the application goes to the background; onActivate when it is on top again; and
// onDeactivate then onClose when it ends. The loop of a window ends once it is closed; its
// result tells the window below what to do: -1 close once, -2 unwind down to a window that
// does not close on unwinding. The base does nothing and answers false.
class Window {
public:
    Window() = default;
    virtual ~Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool isClosed() const { return m_closed != 0; }
    int32_t result() const { return m_result; }
    // Sets the closed flag with a result; the window's loop ends at its next turn.
    void close(int32_t result = 0);
    // Clears the closed flag, so that the window can be run again.
    void reopen();

    // Whether an unwinding result of the window above may close this window.
    virtual bool closesOnUnwind();

    virtual void onCreate();
    virtual void layout(int32_t width, int32_t height);
    virtual void onShown();
    virtual void onActivate();
    virtual void onDeactivate();
    virtual void onClose();

    // Screen pixels; the dispatcher passes flags 1 with a move.
    virtual bool onPointerDown(int32_t x, int32_t y);
    virtual bool onPointerUp(int32_t x, int32_t y);
    virtual bool onPointerMove(int32_t x, int32_t y, uint32_t flags);
    // A tap or a press at a point that did not come from the touch handlers.
    virtual bool onTapAt(int32_t x, int32_t y);
    virtual bool onPressAt(int32_t x, int32_t y);
    virtual bool onMultiTouchBegin(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    virtual bool onMultiTouchMove(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    virtual bool onMultiTouchEnd(int32_t x, int32_t y);

    // Gestures: velocities in pixels per millisecond; swipe directions 0 not completed,
    // 1 left, 2 right.
    virtual bool onFlick(int32_t startX, int32_t startY, float velocityX, float velocityY);
    virtual bool onSwipeBegin(int32_t x, int32_t y);
    virtual void onSwipe(int32_t x, int32_t y, int32_t dx);
    virtual void onSwipeEnd(int32_t direction, int32_t dx);

    // The command word is command << 8 | key. onCommand answers whether it was handled.
    virtual void onSoftKeyDown(uint16_t command);
    virtual bool onCommand(uint16_t command);
    // A 16-bit key code of the shell's key handling.
    virtual bool onKey(uint16_t key);
    // A hardware key going down (pressed) or up: the key code is the high byte of the key
    // word, the character its low byte.
    virtual bool onKeyEvent(uint16_t keyWord, bool pressed, uint32_t flags);

    // An application message that the application object does not handle itself.
    virtual bool onMessage(int32_t id, uintptr_t payload);

    // Draws the whole window into the 32-bit screen canvas.
    virtual void paint(os::Canvas& canvas);

    // The notices of long operations; the base shows them as its progress box (the text as
    // the caption).
    virtual void showNotice(const os::String& title, const os::String& text, uint8_t* cancel);
    virtual void setNoticeProgress(int32_t percent, uint8_t* cancel);
    virtual void setNoticeText(const os::String& title);
    virtual void hideNotice();

    // The box that shows a long operation's progress; the base shows none. The operation
    // polls cancelled (set when the user cancels) and aborted (set when the window is
    // closing while it runs); either pointer may be null.
    virtual void showProgress(const os::String& caption, const os::String& title, uint8_t* cancelled);
    virtual void setProgressValue(int32_t value, uint8_t* aborted);
    virtual void setProgressText(const os::String& text);
    virtual void hideProgress();

private:
    uint8_t m_closed = 0;
    int32_t m_result = 0;
};
