/*
 * Rewrites pixels of the canvas bitmap in place, each from its own old value alone. The Canvas
 * methods check that the bitmap is drawable and pick the format once, so the shared loop runs an
 * effect compiled for that format. Darkening is limited to a clipped rectangle, while grey and
 * contrast take the bitmap's bounds.
 */
#include "gfx/Canvas.h"
#include "gfx/bitmap/PixelTraits.h"

#include <algorithm>
#include <type_traits>

namespace os {

namespace {

using gfx::Format32;
using gfx::Format555;
using gfx::Format565;

// The rectangle must already lie inside the bitmap, as nothing is tested here; its max edges are
// exclusive.
template <typename Format, typename Effect>
void forEachEffectPixel(Bitmap& bitmap, const Rect& rect, Effect effect)
{
    using Pixel = typename Format::Pixel;
    for (int32_t y = rect.minY; y < rect.maxY; ++y) {
        Pixel* row = bitmap.rowOf<Pixel>(y);
        for (int32_t x = rect.minX; x < rect.maxX; ++x)
            row[x] = effect(row[x]);
    }
}

void halveRect32(Bitmap& b, const Rect& r)
{
    // The mask drops the bit each channel shifts into its lower neighbour, and alpha is kept:
    // 0x80FF01FF gives 0x807F007F.
    forEachEffectPixel<Format32>(b, r, [](uint32_t p) { return (p & 0xFF000000u) | ((p >> 1) & 0x7F7F7Fu); });
}
void halveRect565(Bitmap& b, const Rect& r)
{
    // Clearing the lowest red and green bits before the shift keeps them out of the next field:
    // 0xFFFF gives 0x7BEF.
    forEachEffectPixel<Format565>(b, r, [](uint16_t p) { return uint16_t((p & 0xF7DF) >> 1); });
}
void halveRect555(Bitmap& b, const Rect& r)
{
    // Bit 15 is cleared too, or it would land in the top of red.
    forEachEffectPixel<Format555>(b, r, [](uint16_t p) { return uint16_t((p & 0x7BDE) >> 1); });
}

template <typename Format>
void greyRect(Bitmap& bitmap, const Rect& rect)
{
    forEachEffectPixel<Format>(bitmap, rect, [](typename Format::Pixel p) {
        // An unweighted mean of 8-bit channels: 565 red 0xF800 reads as 248, the mean is 82 and
        // the result 0x528A.
        uint32_t g = (Format::red(p) + Format::green(p) + Format::blue(p)) / 3;
        if constexpr (std::is_same_v<Format, Format32>)
            return (p & 0xFF000000u) | Format32::pack(g, g, g);
        else if constexpr (std::is_same_v<Format, Format555>)
            return uint16_t((p & 0x8000) | Format555::pack(g, g, g));
        else
            return Format565::pack(g, g, g);
    });
}

// Boost: each channel doubled less the mean of the three minus 32 (at least 0).
template <typename Format>
void boostRect(Bitmap& bitmap, const Rect& rect)
{
    forEachEffectPixel<Format>(bitmap, rect, [](typename Format::Pixel p) -> typename Format::Pixel {
        int32_t r = int32_t(Format::red(p)), g = int32_t(Format::green(p)), b = int32_t(Format::blue(p));
        // Channels 200, 100, 60 have mean 120, so m is 88 and they become 255 (from 312), 112 and
        // 32.
        int32_t m = std::max((r + g + b) / 3 - 32, 0);
        if constexpr (std::is_same_v<Format, Format32>)
            return gfx::packClampedColour(2 * r - m, 2 * g - m, 2 * b - m, 2 * int32_t(p >> 24));
        else {
            // pack expects 0..255: a larger blue would spill into green.
            auto clamp = [](int32_t v) { return uint32_t(std::clamp(v, 0, 255)); };
            return Format::pack(clamp(2 * r - m), clamp(2 * g - m), clamp(2 * b - m));
        }
    });
}

}

void Canvas::darkenRect(const Rect& rect)
{
    if (!m_bitmap.isDrawable())
        return;
    // Clipping changes its argument, so it works on a copy.
    Rect clipped = rect;
    clipToCanvas(clipped);
    if (clipped.maxX <= clipped.minX || clipped.maxY <= clipped.minY)
        return;
    switch (format()) {
    case format32:
        return halveRect32(m_bitmap, clipped);
    case format565:
        return halveRect565(m_bitmap, clipped);
    case format555:
        return halveRect555(m_bitmap, clipped);
    }
}

void Canvas::makeGrey()
{
    if (!m_bitmap.isDrawable())
        return;
    switch (format()) {
    case format32:
        return greyRect<Format32>(m_bitmap, m_bitmap.bounds());
    case format565:
        return greyRect<Format565>(m_bitmap, m_bitmap.bounds());
    case format555:
        return greyRect<Format555>(m_bitmap, m_bitmap.bounds());
    }
}

void Canvas::boostContrast()
{
    if (!m_bitmap.isDrawable())
        return;
    switch (format()) {
    case format32:
        return boostRect<Format32>(m_bitmap, m_bitmap.bounds());
    case format565:
        return boostRect<Format565>(m_bitmap, m_bitmap.bounds());
    case format555:
        return boostRect<Format555>(m_bitmap, m_bitmap.bounds());
    }
}

}
