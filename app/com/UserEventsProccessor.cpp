/*
 * Turns each input call of the host into one call on the registered HostEventListener.
 * setEventListener must have stored a handle first; until then the posts answer S_FALSE, apart
 * from key codes that are refused earlier. All posts go through forward, which finds the listener,
 * runs the given lambda on it and keeps exceptions from the host.
 */
#include "app/com/UserEventsProccessor.h"

#include "app/HandleRegistry.h"
#include "app/com/ComBoundary.h"
#include "os/sys/HostEventListener.h"

template <typename Call>
HRESULT UserEventsProccessor::forward(Call&& call)
{
    // Capturing call by reference is sound because guardedCall runs this body before forward
    // returns.
    return guardedCall([this, &call] {
        // The stored handle is resolved anew for every post, so a listener that has left the
        // registry since the last post is noticed here.
        HandleRegistry::Use use(HandleRegistry::instance(), m_listener.load(), HandleRegistry::Kind::EventListener);
        auto* listener = use.as<os::HostEventListener>();
        if (!listener)
            return S_FALSE;
        call(*listener);
        return S_OK;
    });
}

HRESULT UserEventsProccessor::setEventListener(uintptr_t listener)
{
    // The handle is stored without a check; a wrong one shows only at the next post, as S_FALSE.
    // The atomic lets it be replaced while another thread posts.
    m_listener = listener;
    return S_OK;
}

HRESULT UserEventsProccessor::postTouchDown(int32_t x, int32_t y)
{
    return forward([x, y](os::HostEventListener& listener) { listener.touchDown(x, y); });
}

HRESULT UserEventsProccessor::postTouchUp(int32_t x, int32_t y)
{
    return forward([x, y](os::HostEventListener& listener) { listener.touchUp(x, y); });
}

HRESULT UserEventsProccessor::postTouchMove(int32_t x, int32_t y)
{
    return forward([x, y](os::HostEventListener& listener) { listener.touchMove(x, y); });
}

HRESULT UserEventsProccessor::postOrientationChanged()
{
    return forward([](os::HostEventListener& listener) { listener.orientationChanged(); });
}

HRESULT UserEventsProccessor::postForeground()
{
    return forward([](os::HostEventListener& listener) { listener.foreground(); });
}

HRESULT UserEventsProccessor::postBackground()
{
    return forward([](os::HostEventListener& listener) { listener.background(); });
}

HRESULT UserEventsProccessor::postMultiTouchBegin(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return forward([=](os::HostEventListener& listener) { listener.multiTouchBegin(x1, y1, x2, y2); });
}

HRESULT UserEventsProccessor::postMultiTouchProcess(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return forward([=](os::HostEventListener& listener) { listener.multiTouchProcess(x1, y1, x2, y2); });
}

HRESULT UserEventsProccessor::postMultiTouchEnd(int32_t x, int32_t y)
{
    return forward([x, y](os::HostEventListener& listener) { listener.multiTouchEnd(x, y); });
}

HRESULT UserEventsProccessor::postBackKeyPress()
{
    return forward([](os::HostEventListener& listener) { listener.backKeyPress(); });
}

// Codes outside 0-255 are no key of the program: refused before they reach the queue.
HRESULT UserEventsProccessor::postKeyDown(int32_t code)
{
    if (code < 0 || code > 0xFF)
        return E_INVALIDARG;
    return forward([code](os::HostEventListener& listener) { listener.keyDown(uint32_t(code)); });
}

HRESULT UserEventsProccessor::postKeyUp(int32_t code)
{
    // The same range as for postKeyDown: 0 and 255 pass, -1 and 256 are refused even when no
    // listener is set.
    if (code < 0 || code > 0xFF)
        return E_INVALIDARG;
    return forward([code](os::HostEventListener& listener) { listener.keyUp(uint32_t(code)); });
}
