#include "FuzzSupport.h"

#include "gfx/codecs/PngReader.h"
#include "os/core/OwnedPtr.h"
#include "os/io/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>

// The first byte picks the format (1, 2 or 3), the alpha mode and whether a window is
// asked for; the rest is the file. A decoded image is of the format and the window's size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    os::PixelFormat format = 1 + data[0] % 3;
    int32_t alphaMode = (data[0] >> 2) & 1;
    bool windowed = (data[0] >> 3) & 1;
    os::Rect window{3, 2, 11, 9};
    os::MemoryInputStream stream(data + 1, uint32_t(size - 1));
    os::OwnedPtr<os::Bitmap> bitmap(os::readPng(stream, windowed ? &window : nullptr, alphaMode, format));
    if (!bitmap)
        return 0;
    if (bitmap->format() != format)
        fuzz::fail("bitmap not of the format asked for");
    if (windowed && (bitmap->width() > 8 || bitmap->height() > 7))
        fuzz::fail("bitmap larger than the window");
    if (bitmap->width() > os::Bitmap::maxSide || bitmap->height() > os::Bitmap::maxSide)
        fuzz::fail("bitmap past the size limit");
    uint32_t sum = 0;
    for (int32_t y = 0; bitmap->isValid() && y < bitmap->height(); ++y)
        for (int32_t x = 0; x < bitmap->width(); ++x)
            sum += bitmap->pixelRGB(x, y);
    return int(sum & 0);
}
