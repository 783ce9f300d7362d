#include "FuzzSupport.h"

#include "gfx/Canvas.h"
#include "gfx/codecs/BmpCodec.h"
#include "os/io/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>

// The first byte picks the canvas format (1, 2 or 3) and the shrink (0..2); the rest is
// the file. A read image must be a whole, drawable canvas clipped to itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    os::PixelFormat format = 1 + data[0] % 3;
    int32_t shift = (data[0] / 3) % 3;
    os::MemoryInputStream stream(data + 1, uint32_t(size - 1));
    os::Canvas canvas(static_cast<os::InputStream*>(nullptr), false, format);
    bool read = os::readBmp(nullptr, false, stream, canvas, shift);
    if (read != canvas.isValid())
        fuzz::fail("result and canvas disagree");
    if (!read)
        return 0;
    if (canvas.format() != format || canvas.bitmap().hasPalette())
        fuzz::fail("image not in the canvas format");
    if (canvas.width() > os::Bitmap::maxSide || canvas.height() > os::Bitmap::maxSide)
        fuzz::fail("image past the size limit");
    if (!(canvas.clipRect() == os::Rect{0, 0, canvas.width(), canvas.height()}))
        fuzz::fail("clip is not the whole image");
    // Every pixel is readable.
    uint32_t sum = 0;
    for (int32_t y = 0; y < canvas.height(); ++y)
        for (int32_t x = 0; x < canvas.width(); ++x)
            sum += canvas.bitmap().pixelRGB(x, y);
    return int(sum & 0);
}
