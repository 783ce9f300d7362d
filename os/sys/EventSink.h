#pragma once

#include <cstdint>

namespace os {

// What queued events do when the application thread runs them. The dispatcher of the user
// interface implements it.
class EventSink {
public:
    virtual ~EventSink() = default;

    virtual int32_t dispatch(int32_t id, uintptr_t payload) = 0;
    virtual void onTouchDown(int32_t x, int32_t y) = 0;
    virtual void onTouchUp(int32_t x, int32_t y) = 0;
    virtual void onTouchMove(int32_t x, int32_t y) = 0;
    virtual void onOrientationChanged() = 0;
    virtual void onForeground() = 0;
    virtual void onBackground() = 0;
    virtual void onMultiTouchBegin(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
    virtual void onMultiTouchProcess(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
    virtual void onMultiTouchEnd(int32_t x, int32_t y) = 0;
    virtual void onBackKey() = 0;
    // The key code in the high byte of the key word; pressed for a key going down.
    virtual void onKey(uint16_t keyWord, bool pressed) { (void)keyWord, (void)pressed; }
};

}  // namespace os
