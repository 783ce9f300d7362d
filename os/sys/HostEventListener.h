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
};

}
