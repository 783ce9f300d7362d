#pragma once

#include "app/HostServiceWrapper.h"
#include "platform/host/IHostScreen.h"

#include <cstdint>

// The host's display: its size, and the frames the program presents.
class HostScreen : public HostServiceWrapperOf<IHostScreen> {
public:
    // In pixels; -1 without the service.
    int32_t width();
    int32_t height();
    // Dots per inch; the host does not report them.
    int32_t horizontalResolution() const { return 254; }
    int32_t verticalResolution() const { return 254; }

    // Hands a frame to the host, which is done with the pixels when this returns. The
    // host's result; S_OK without calling it for null pixels or a width or height below
    // 1; S_FALSE without the service.
    HRESULT present(const void* pixels, uint32_t byteCount, int32_t width, int32_t height);
};
