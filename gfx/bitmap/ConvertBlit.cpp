#include "gfx/bitmap/Bitmap.h"
#include "gfx/bitmap/PixelTraits.h"

#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace os {

namespace {

using namespace gfx;

// 32-bit pixels to a 16-bit format: the top bits of each channel (Format565::from32 and
// Format555::from32), eight pixels a step where the processor allows.
template <typename To>
void narrowRow(uint16_t* out, const uint32_t* in, int32_t count)
{
    int32_t x = 0;
#if defined(__SSE2__)
    // Red and blue are moved into place by one multiply-add of their 16-bit halves, green
    // by a mask; a shift then leaves the 16-bit value sign-extended in its 32-bit lane,
    // which the saturating pack keeps as it is.
    const bool six = std::is_same_v<To, Format565>;
    const __m128i redBlue = _mm_set1_epi32(0x00F800F8);
    const __m128i green = _mm_set1_epi32(six ? 0xFC00 : 0xF800);
    const __m128i place = _mm_set1_epi32(six ? 0x20000004 : 0x20000008);
    auto narrow = [&](__m128i p) {
        __m128i v = _mm_or_si128(_mm_madd_epi16(_mm_and_si128(p, redBlue), place), _mm_and_si128(p, green));
        return _mm_srai_epi32(six ? _mm_slli_epi32(v, 11) : _mm_slli_epi32(v, 10), 16);
    };
    for (; x + 8 <= count; x += 8) {
        __m128i lo = narrow(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)));
        __m128i hi = narrow(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + 4)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packs_epi32(lo, hi));
    }
#endif
    for (; x < count; ++x)
        out[x] = To::from32(in[x]);
}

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
        if constexpr (std::is_same_v<From, Format32> && !std::is_same_v<To, Format32>) {
            narrowRow<To>(out, in, width);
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
