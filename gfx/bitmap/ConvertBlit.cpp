#include "gfx/bitmap/Bitmap.h"
#include "gfx/bitmap/PixelTraits.h"

#include <cstring>

namespace os {

namespace {

using namespace gfx;

template <typename From, typename To>
void convertRows(const Bitmap& source, Bitmap& destination, const Rect& rect, Point from, int32_t width)
{
    for (int32_t y = rect.minY, sy = from.y; y < rect.maxY; ++y, ++sy) {
        const auto* in = source.rowOf<typename From::Pixel>(sy) + from.x;
        auto* out = destination.rowOf<typename To::Pixel>(y) + rect.minX;
        // Same-format rows are block copies (memmove: source and destination may share pixels).
        if constexpr (std::is_same_v<From, To>) {
            std::memmove(out, in, size_t(width) * sizeof(*in));
            continue;
        }
        for (int32_t x = 0; x < width; ++x)
            out[x] = convertPixel<From, To>(in[x]);
    }
}

template <typename From>
void convertFrom(const Bitmap& source, Bitmap& destination, const Rect& rect, Point from, int32_t width)
{
    switch (destination.format()) {
    case format32:
        return convertRows<From, Format32>(source, destination, rect, from, width);
    case format565:
        return convertRows<From, Format565>(source, destination, rect, from, width);
    case format555:
        return convertRows<From, Format555>(source, destination, rect, from, width);
    }
}

}

void convertBlit(const Bitmap& source, Bitmap& destination, const Rect& destinationRect, Point sourcePoint)
{
    if (!source.isDrawable() || !destination.isDrawable())
        return;
    int32_t width = destinationRect.maxX - destinationRect.minX;
    if (width <= 0)
        return;
    switch (source.format()) {
    case format32:
        return convertFrom<Format32>(source, destination, destinationRect, sourcePoint, width);
    case format565:
        return convertFrom<Format565>(source, destination, destinationRect, sourcePoint, width);
    case format555:
        return convertFrom<Format555>(source, destination, destinationRect, sourcePoint, width);
    }
}

void convertRow565To32(uint32_t* destination, const uint16_t* source, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        destination[i] = pixel565To32(source[i]);
}

void convertRow555To32(uint32_t* destination, const uint16_t* source, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        destination[i] = pixel555To32(source[i]);
}

}
