#include "FuzzSupport.h"

#include "gfx/Canvas.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

// The bytes become a canvas (format, size, clip) and a sequence of drawing calls: state
// changes, polygons and hairlines, with coordinates that now and then jump to the ends of
// the 32-bit range. Every call must end, write inside the bitmap only, and leave every
// pixel outside the clip as it was.

namespace {

struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int32_t int16() { return int16_t(uint16_t(byte() | byte() << 8)); }
    int32_t coordinate()
    {
        uint8_t kind = byte();
        switch (kind & 7) {
        case 0:
            return INT_MIN + byte();
        case 1:
            return INT_MAX - byte();
        case 2:
            return int16() * 1000;
        default:
            return int32_t(kind >> 3) - 8 + int32_t(byte() % 80);
        }
    }
};

constexpr uint32_t untouched = 0x5A;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in{data, size};
    const os::PixelFormat format = 1 + in.byte() % 3;
    const int32_t width = 1 + in.byte() % 72, height = 1 + in.byte() % 72;
    os::Canvas canvas(format, width, height);
    if (!canvas.isValid())
        return 0;
    canvas.fill(untouched);
    const int32_t x0 = in.byte() % (width + 4) - 2, y0 = in.byte() % (height + 4) - 2;
    canvas.setClipRect(os::Rect{x0, y0, x0 + in.byte() % (width + 4), y0 + in.byte() % (height + 4)});
    const os::Rect clip = canvas.clipRect();
    std::vector<uint8_t> before(canvas.bitmap().pixels(), canvas.bitmap().pixels() + size_t(canvas.stride()) * height);

    std::vector<os::Point> points;
    for (int call = 0; call < 64 && in.more(); ++call) {
        switch (in.byte() % 6) {
        case 0:
            canvas.setMaskMode(uint32_t(int32_t(in.byte() % 7) - 1));
            break;
        case 1: {
            uint8_t flags = in.byte();
            int32_t parameter = flags & 0x80 ? in.int16() * 1000 : int32_t(in.byte() % 24) - 1;
            canvas.setSmoothing(flags & 1, (flags >> 1) & 1, parameter);
            canvas.setSoftEdges((flags >> 2) & 1);
            canvas.edgeExtension() = flags & 0x40 ? in.int16() : 0;
            break;
        }
        case 2: {
            uint8_t widths = in.byte();
            canvas.setLineWidth(widths & 3);
            canvas.setOutlineWidth(widths & 0x80 ? 1000000 : (widths >> 2) & 7);
            canvas.setPenColour(uint32_t(in.byte()) * 0x010203);
            canvas.setOutlineColour(uint32_t(in.byte()) * 0x030201);
            break;
        }
        case 3:
        case 4: {
            size_t count = in.byte() % 40;
            points.clear();
            for (size_t i = 0; i < count; ++i)
                points.push_back(os::Point{in.coordinate(), in.coordinate()});
            canvas.fillPolygon(points.data(), int32_t(points.size()), uint32_t(in.byte()) << 8 | in.byte());
            break;
        }
        default: {
            os::Point a{in.coordinate(), in.coordinate()}, b{in.coordinate(), in.coordinate()};
            canvas.drawHairline32(a, b);
            canvas.drawHairline565(a, b);
            canvas.drawHairline555(a, b);
            break;
        }
        }
    }

    const int32_t bytesPerPixel = canvas.bitmap().bytesPerPixel();
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = canvas.bitmap().pixels() + size_t(canvas.stride()) * y;
        for (int32_t x = 0; x < width; ++x) {
            if (canvas.inClip(x, y))
                continue;
            for (int32_t k = 0; k < bytesPerPixel; ++k)
                if (row[x * bytesPerPixel + k] != before[size_t(canvas.stride()) * y + x * bytesPerPixel + k])
                    fuzz::fail("pixel outside the clip written");
        }
    }
    return int(clip.minX & 0);
}
