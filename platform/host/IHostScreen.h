#pragma once

#include "platform/com/IUnknown.h"

#include <cstdint>

// The phone's display.
class IHostScreen : public IUnknown {
public:
    static constexpr GUID iid = makeGuid("d2943fdb-dec2-4e8b-b387-d5242806d9e4");

    virtual HRESULT width(int32_t* pixels) = 0;
    virtual HRESULT height(int32_t* pixels) = 0;
    // Shows a frame of 32-bit pixels 0xAARRGGBB, byteCount bytes in all, rows of equal
    // stride (byteCount / height). The host is done with the pixels when it returns.
    virtual HRESULT present(const void* pixels, uint32_t byteCount, int32_t width, int32_t height) = 0;

protected:
    ~IHostScreen() = default;
};
