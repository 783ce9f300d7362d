/*
 * Sorts one finger's travel into a swipe, a flick or neither. press stores the start, the first
 * move after it decides once whether a swipe begins, later moves report their steps, and release
 * either ends the swipe or tests for a flick. The state belongs to the finger, so the window is
 * used for the callbacks alone.
 */
#include "ui/GestureRecognizer.h"

#include "os/sys/TickCount.h"
#include "ui/Window.h"

#include <cstdint>

namespace os {

namespace {

// Magnitude without overflow at INT32_MIN.
int64_t magnitude(int64_t value)
{
    return value < 0 ? -value : value;
}

}

void GestureRecognizer::reset()
{
    m_startX = 0;
    m_startY = 0;
    m_lastX = 0;
    m_startTick = 0;
    m_swiping = 0;
    m_firstMovePending = 0;
    m_pressed = 0;
}

void GestureRecognizer::press(Window*, int32_t x, int32_t y)
{
    m_startX = x;
    m_lastX = x;
    m_startY = y;
    m_startTick = tickCount();
    m_swiping = 0;
    m_firstMovePending = 1;
    m_pressed = 1;
}

bool GestureRecognizer::move(Window* window, int32_t x, int32_t y)
{
    bool begins = false;
    // From a press at (100, 100) a first move to (108, 103) starts a swipe, as 8 is more than 3.
    // Equal distances do not, and after this move no other can start one until the next press.
    if (m_firstMovePending
        && magnitude(int64_t(x) - m_startX) > magnitude(int64_t(y) - m_startY)) {
        m_swiping = 1;
        begins = true;
    }
    int32_t dx = 0;
    if (m_swiping) {
        // Unsigned subtraction wraps where a signed one would be undefined. The first step covers
        // the whole way from the press, since press set m_lastX.
        dx = int32_t(uint32_t(x) - uint32_t(m_lastX));
        m_lastX = x;
    }
    m_firstMovePending = 0;
    if (!m_swiping)
        return false;
    // A window that refuses gets this move as a plain pointer move, and the release may still
    // count as a flick.
    if (begins && (!window || !window->onSwipeBegin(x, y))) {
        m_swiping = 0;
        return false;
    }
    if (window)
        window->onSwipe(x, y, dx);
    return true;
}

bool GestureRecognizer::release(Window* window, int32_t x, int32_t y)
{
    if (!m_pressed)
        return false;
    m_pressed = 0;
    // A move without a new press cannot start a swipe.
    m_firstMovePending = 0;
    const int64_t dx = int64_t(x) - m_startX;
    const int64_t dy = int64_t(y) - m_startY;
    // The unsigned difference stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ticks.
    const uint32_t duration = tickCount() - m_startTick;
    // Coordinates are screen pixels; the clamp only keeps absurd input defined.
    const int32_t reportedDx = int32_t(dx < INT32_MIN ? INT32_MIN : dx > INT32_MAX ? INT32_MAX : dx);

    if (m_swiping) {
        m_swiping = 0;
        const bool completed = magnitude(dx) >= minimumTravel && magnitude(dy) < magnitude(dx)
            && duration <= longestSwipe;
        // 1 means left, 2 right and 0 not completed. With dx -150, dy 20 and 300 ticks the window
        // gets 1.
        if (window)
            window->onSwipeEnd(completed ? (dx < 0 ? 1 : 2) : 0, reportedDx);
        return true;
    }

    const bool far = magnitude(dx) >= minimumTravel || magnitude(dy) >= minimumTravel;
    if (!far || duration > longestFlick)
        return false;
    float velocityX;
    float velocityY;
    // Pixels per tick: 200 pixels in 100 ticks give 2.0. The lower bound also keeps a zero
    // duration out of the division.
    if (duration >= shortestTimedFlick) {
        velocityX = float(dx) / float(duration);
        velocityY = float(dy) / float(duration);
    } else {
        velocityX = dx > 0 ? 1.0f : -1.0f;
        velocityY = dy > 0 ? 1.0f : -1.0f;
    }
    return window && window->onFlick(m_startX, m_startY, velocityX, velocityY);
}

}
