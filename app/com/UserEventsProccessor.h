#pragma once

#include "app/com/ComObject.h"
#include "platform/kestrun/IUserEventsProccessor.h"

#include <atomic>

// Forwards the host's input to the program's input listener, which only queues it.
class UserEventsProccessor : public ComObject<IUserEventsProccessor> {
public:
    HRESULT postTouchDown(int32_t x, int32_t y) override;
    HRESULT postTouchUp(int32_t x, int32_t y) override;
    HRESULT postTouchMove(int32_t x, int32_t y) override;
    // Stores the listener handle; S_OK. Posts through a handle that is not (or no longer)
    // registered answer S_FALSE, as without a listener.
    HRESULT setEventListener(uintptr_t listener) override;
    HRESULT postOrientationChanged() override;
    HRESULT postForeground() override;
    HRESULT postBackground() override;
    HRESULT postMultiTouchBegin(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    HRESULT postMultiTouchProcess(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    HRESULT postMultiTouchEnd(int32_t x, int32_t y) override;
    HRESULT postBackKeyPress() override;
    HRESULT postKeyDown(int32_t code) override;
    HRESULT postKeyUp(int32_t code) override;

private:
    template <typename Call>
    HRESULT forward(Call&& call);

    std::atomic<uintptr_t> m_listener{0};
};
