/*
 * Reads the display size from the host and passes frames to it, sorting out a missing service and
 * empty frames first.
 */
#include "app/HostScreen.h"

int32_t HostScreen::width()
{
    int32_t value = -1;
    if (!host() || failed(host()->width(&value)))
        return -1;
    return value;
}

int32_t HostScreen::height()
{
    int32_t value = -1;
    if (!host() || failed(host()->height(&value)))
        return -1;
    return value;
}

HRESULT HostScreen::present(const void* pixels, uint32_t byteCount, int32_t width, int32_t height)
{
    // Checked before the frame, so null pixels without a host give S_FALSE, not S_OK.
    if (!host())
        return S_FALSE;
    if (!pixels || width <= 0 || height <= 0)
        return S_OK;
    return host()->present(pixels, byteCount, width, height);
}
