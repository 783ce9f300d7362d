#pragma once

#include <cstdint>

class Window;

namespace os {

// Turns the single-finger press, move and release of the top window into horizontal
// swipes (reported while the finger moves) and flicks (reported on release), and calls
// the window's gesture operations. Application thread only.
class GestureRecognizer {
public:
    // A completed swipe or a flick travels at least this many pixels.
    static constexpr int32_t minimumTravel = 100;
    static constexpr uint32_t longestSwipe = 600;
    static constexpr uint32_t longestFlick = 400;
    // Below this duration a flick's velocities are reported as +1 or -1.
    static constexpr uint32_t shortestTimedFlick = 50;

    GestureRecognizer() { reset(); }

    void reset();

    // After the window has received the press.
    void press(Window* window, int32_t x, int32_t y);
    // Before the window sees the move; true when the move belonged to a swipe and the
    // window's pointer move must not be called.
    bool move(Window* window, int32_t x, int32_t y);
    // After the window has seen the release; true when a swipe ended, else the answer of
    // the window's onFlick, false when there was no gesture.
    bool release(Window* window, int32_t x, int32_t y);

private:
    int32_t m_startX;
    int32_t m_startY;
    int32_t m_lastX;
    uint32_t m_startTick;
    uint8_t m_swiping;
    uint8_t m_firstMovePending;
    uint8_t m_pressed;
};

}
