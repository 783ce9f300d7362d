#pragma once

#include "platform/com/IUnknown.h"

#include <cstdint>

// The user's input, forwarded by the host. Coordinates are screen pixels. Every post
// answers S_FALSE while no listener is set, S_OK once it has been handed on.
class IUserEventsProccessor : public IUnknown {
public:
    static constexpr GUID iid = makeGuid("c41e6b2d-0f97-4a53-8e2c-5d7b1a9f3e60");

    virtual HRESULT postTouchDown(int32_t x, int32_t y) = 0;
    virtual HRESULT postTouchUp(int32_t x, int32_t y) = 0;
    virtual HRESULT postTouchMove(int32_t x, int32_t y) = 0;
    // listener: the input listener the program gave the event source service.
    virtual HRESULT setEventListener(uintptr_t listener) = 0;
    virtual HRESULT postOrientationChanged() = 0;
    virtual HRESULT postForeground() = 0;
    virtual HRESULT postBackground() = 0;
    virtual HRESULT postMultiTouchBegin(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
    virtual HRESULT postMultiTouchProcess(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
    virtual HRESULT postMultiTouchEnd(int32_t x, int32_t y) = 0;
    virtual HRESULT postBackKeyPress() = 0;
    // A hardware key by the program's key code (0-255): down (repeated while held) and up.
    virtual HRESULT postKeyDown(int32_t code) = 0;
    virtual HRESULT postKeyUp(int32_t code) = 0;

protected:
    ~IUserEventsProccessor() = default;
};
