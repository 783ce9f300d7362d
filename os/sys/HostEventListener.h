#pragma once

#include <cstdint>

namespace os {

// What the host calls, on its own threads, to hand the program its user's input. An
// implementation only queues the matching event and returns, so a host thread never waits
// for the application thread. Coordinates are screen pixels.
class HostEventListener {
public:
    virtual ~HostEventListener() = default;

    virtual void touchDown(int32_t x, int32_t y) = 0;
    virtual void touchUp(int32_t x, int32_t y) = 0;
    virtual void touchMove(int32_t x, int32_t y) = 0;
    virtual void orientationChanged() = 0;
    virtual void foreground() = 0;
    virtual void background() = 0;
    virtual void multiTouchBegin(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
    virtual void multiTouchProcess(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
    virtual void multiTouchEnd(int32_t x, int32_t y) = 0;
    virtual void backKeyPress() = 0;
    // A hardware key going down (held keys repeat it) or up, by the program's key code
    // (0-255; Tab 9, Enter 13, the arrows 37-40, the soft keys 154 and 155).
    virtual void keyDown(uint32_t code) { (void)code; }
    virtual void keyUp(uint32_t code) { (void)code; }
};

}
