/*
 * Checks a frame's byte size before the host reads it, and keeps the last recorded screen size in
 * atomics. The size reads as 0 until setSize has run, while the resolution is asked from the host
 * on each request.
 */
#include "os/sys/Screen.h"

#include "os/sys/HostBridge.h"

#include <algorithm>
#include <atomic>

namespace os {

namespace {

std::atomic<int32_t> screenWidth{0};
std::atomic<int32_t> screenHeight{0};

}

int32_t Screen::present(const void* pixels, int32_t stride, int32_t width, int32_t height)
{
    uint32_t byteCount = 0;
    if (width > 0 && height > 0) {
        // The host reads byteCount bytes of whole rows.
        if (int64_t(stride) < int64_t(width) * 4)
            return 0;
        // Multiplied in 64 bits so that an oversized frame is caught instead of wrapping: 4320
        // bytes by 1920 rows gives 8294400.
        uint64_t total = uint64_t(stride) * uint64_t(height);
        if (total > UINT32_MAX)
            return 0;
        byteCount = uint32_t(total);
    }
    return HostBridge::current().presentFrame(pixels, byteCount, width, height);
}

void Screen::metrics(int32_t* width, int32_t* height, int32_t* resolution)
{
    if (width)
        *width = screenWidth.load();
    if (height)
        *height = screenHeight.load();
    if (resolution) {
        *resolution = HostBridge::current().screenResolution();
    }
}

void Screen::setSize(int32_t width, int32_t height)
{
    screenWidth.store(width);
    screenHeight.store(height);
}

}
