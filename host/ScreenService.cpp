/*
 * Answers questions about the display from the shared ScreenSize at each call, so a turned screen
 * shows at the next one. Presented pixels go to the frame store first, and the desktop is told
 * only once the store has accepted them.
 */
#include "host/ScreenService.h"

#include "host/Desktop.h"
#include "host/FrameStore.h"
#include "host/ScreenSize.h"

namespace host {

ScreenService::ScreenService(const ScreenSize& size, FrameStore& frames, Desktop& desktop)
    : m_size(size)
    , m_frames(frames)
    , m_desktop(desktop)
{
}

HRESULT ScreenService::width(int32_t* pixels)
{
    if (!pixels)
        return E_POINTER;
    *pixels = m_size.width();
    return S_OK;
}

HRESULT ScreenService::height(int32_t* pixels)
{
    if (!pixels)
        return E_POINTER;
    *pixels = m_size.height();
    return S_OK;
}

HRESULT ScreenService::present(const void* pixels, uint32_t byteCount, int32_t width, int32_t height)
{
    if (!m_frames.store(pixels, byteCount, width, height))
        return E_INVALIDARG;
    m_desktop.framePresented();
    return S_OK;
}

}
