/*
 * Holds a window's closed flag and result, and gives its other handlers empty defaults, so that a
 * screen overrides only what it needs. The notice calls pass straight on to the progress calls,
 * which do nothing here. A window that implements the progress box therefore shows notices too,
 * without overriding both sets.
 */
#include "ui/Window.h"

// Only records the request, so the caller goes on running after it. A second call before the loop
// looks replaces the result.
void Window::close(int32_t result)
{
    m_result = result;
    m_closed = 1;
}

void Window::reopen()
{
    m_closed = 0;
    // The result is cleared as well, so that one from the previous run is not taken for the next
    // run's.
    m_result = 0;
}

// A window that unwinding must stop at overrides this to answer false.
bool Window::closesOnUnwind()
{
    return true;
}

void Window::onCreate() {}
void Window::layout(int32_t, int32_t) {}
void Window::onShown() {}
void Window::onActivate() {}
void Window::onDeactivate() {}
void Window::onClose() {}

bool Window::onPointerDown(int32_t, int32_t)
{
    return false;
}

bool Window::onPointerUp(int32_t, int32_t)
{
    return false;
}

bool Window::onPointerMove(int32_t, int32_t, uint32_t)
{
    return false;
}

bool Window::onMultiTouchBegin(int32_t, int32_t, int32_t, int32_t)
{
    return false;
}

bool Window::onMultiTouchMove(int32_t, int32_t, int32_t, int32_t)
{
    return false;
}

bool Window::onMultiTouchEnd(int32_t, int32_t)
{
    return false;
}

bool Window::onFlick(int32_t, int32_t, float, float)
{
    return false;
}

bool Window::onSwipeBegin(int32_t, int32_t)
{
    return false;
}

bool Window::onTapAt(int32_t, int32_t)
{
    return false;
}

bool Window::onPressAt(int32_t, int32_t)
{
    return false;
}

void Window::onSwipe(int32_t, int32_t, int32_t) {}
void Window::onSwipeEnd(int32_t, int32_t) {}
void Window::onSoftKeyDown(uint16_t) {}

bool Window::onCommand(uint16_t)
{
    return false;
}

bool Window::onKeyEvent(uint16_t, bool, uint32_t)
{
    return false;
}

bool Window::onKey(uint16_t)
{
    return false;
}

bool Window::onMessage(int32_t, uintptr_t)
{
    return false;
}

void Window::paint(os::Canvas&) {}
void Window::showNotice(const os::String& title, const os::String& text, uint8_t* cancel)
{
    // The arguments change places, because showProgress takes the caption first.
    showProgress(text, title, cancel);
}

void Window::setNoticeProgress(int32_t percent, uint8_t* cancel)
{
    setProgressValue(percent, cancel);
}

void Window::setNoticeText(const os::String& title)
{
    setProgressText(title);
}

void Window::hideNotice()
{
    hideProgress();
}

void Window::showProgress(const os::String&, const os::String&, uint8_t*) {}
void Window::setProgressValue(int32_t, uint8_t*) {}
void Window::setProgressText(const os::String&) {}
void Window::hideProgress() {}
