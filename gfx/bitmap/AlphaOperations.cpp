/*
 * Two alpha operations on a canvas: one scales a 32-bit canvas by the brightness of a mask and
 * stores that brightness as alpha, the other mixes a translucent colour into a rectangle. The
 * public methods turn away unusable bitmaps, clip the rectangle and pick the template instance for
 * the pixel format. The loops check no bounds and rely on that clipping having run first.
 */
#include "gfx/Canvas.h"
#include "gfx/bitmap/PixelTraits.h"

#include <type_traits>

namespace os {

namespace {

using gfx::Format32;
using gfx::Format555;
using gfx::Format565;

// The mean of a mask pixel's channels on the 8-bit scale becomes the alpha of the canvas
// pixel, whose colour bytes are premultiplied by it.
template <typename MaskFormat>
void applyAlphaMaskBody(Bitmap& canvas, const Bitmap& mask, const Rect& rect, Point from)
{
    using MaskPixel = typename MaskFormat::Pixel;
    int32_t width = rect.maxX - rect.minX;
    for (int32_t y = rect.minY, my = from.y; y < rect.maxY; ++y, ++my) {
        const MaskPixel* in = mask.rowOf<MaskPixel>(my) + from.x;
        uint32_t* out = canvas.rowOf<uint32_t>(y) + rect.minX;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t m = (MaskFormat::red(in[x]) + MaskFormat::green(in[x]) + MaskFormat::blue(in[x])) / 3;
            uint32_t p = out[x];
            // Red and blue share one multiplication: they lie 16 bits apart and each product stays
            // below 65536, so blue never carries into red. A channel of 200 under m = 128 becomes
            // 25600 >> 8 = 100.
            uint32_t rb = (((p & 0xFF00FF) * m) >> 8) & 0xFF00FF;
            uint32_t g = (((p & 0xFF00) * m) >> 8) & 0xFF00;
            // The pixel's former alpha is dropped, not multiplied in.
            out[x] = (m << 24) | rb | g;
        }
    }
}

void applyAlphaMask32(Bitmap& c, const Bitmap& m, const Rect& r, Point p) { applyAlphaMaskBody<Format32>(c, m, r, p); }
void applyAlphaMask565(Bitmap& c, const Bitmap& m, const Rect& r, Point p) { applyAlphaMaskBody<Format565>(c, m, r, p); }
void applyAlphaMask555(Bitmap& c, const Bitmap& m, const Rect& r, Point p) { applyAlphaMaskBody<Format555>(c, m, r, p); }

template <typename Format>
void fillRectAlphaBody(Bitmap& bitmap, const Rect& rect, uint32_t colour)
{
    using Pixel = typename Format::Pixel;
    uint32_t a = colour >> 24;
    for (int32_t y = rect.minY; y < rect.maxY; ++y) {
        Pixel* row = bitmap.rowOf<Pixel>(y);
        if constexpr (std::is_same_v<Format, Format32>) {
            // fillRectAlpha handles alpha 0 and 255 itself, so a is 1 to 254 here. The weights a
            // and n add up to 256, which keeps each mixed channel within its byte after the shift.
            uint32_t n = 256 - a;
            uint32_t krb = (colour & 0xFF00FF) * a, kg = (colour & 0xFF00) * a;
            for (int32_t x = rect.minX; x < rect.maxX; ++x) {
                uint32_t d = row[x];
                // A transparent destination counts as black.
                uint32_t rb = d >> 24 == 0 ? (krb >> 8) & 0xFF00FF : ((krb + (d & 0xFF00FF) * n) >> 8) & 0xFF00FF;
                uint32_t g = d >> 24 == 0 ? (kg >> 8) & 0xFF00 : ((kg + (d & 0xFF00) * n) >> 8) & 0xFF00;
                row[x] = (a << 24) | rb | g;
            }
        } else {
            // The colour is packed once for the whole fill; the mixing then happens per pixel.
            uint32_t value = colourToPixel(Format::code, colour);
            for (int32_t x = rect.minX; x < rect.maxX; ++x)
                gfx::blendPixel16<Format>(&row[x], value, a);
        }
    }
}

}

bool Canvas::applyAlphaMask(const Bitmap& mask, const Rect& rect, int32_t maskX, int32_t maskY)
{
    // The mask ends up in the alpha byte, so only a 32-bit canvas is accepted.
    if (!m_bitmap.isDrawable() || !mask.isDrawable() || format() != format32)
        return false;
    // Working copies, because clipping adjusts the rectangle and the mask's start point together.
    Rect clipped = rect;
    Point from{maskX, maskY};
    if (!clipBlitRect(mask, clipped, from))
        return false;
    switch (mask.format()) {
    case format32:
        applyAlphaMask32(m_bitmap, mask, clipped, from);
        return true;
    case format565:
        applyAlphaMask565(m_bitmap, mask, clipped, from);
        return true;
    case format555:
        applyAlphaMask555(m_bitmap, mask, clipped, from);
        return true;
    }
    return false;
}

bool Canvas::applyAlphaMask(const Bitmap& mask)
{
    return applyAlphaMask(mask, m_bitmap.bounds(), 0, 0);
}

void Canvas::fillRectAlpha(const Rect& rect, uint32_t colour)
{
    uint32_t a = colour >> 24;
    if (a == 0)
        return;
    // An opaque colour needs no mixing, so the plain fill takes it.
    if (a == 255) {
        fillRect(rect, colour);
        return;
    }
    if (!m_bitmap.isDrawable())
        return;
    Rect clipped = rect;
    clipToCanvas(clipped);
    if (clipped.maxX <= clipped.minX || clipped.maxY <= clipped.minY)
        return;
    switch (format()) {
    case format32:
        return fillRectAlphaBody<Format32>(m_bitmap, clipped, colour);
    case format565:
        return fillRectAlphaBody<Format565>(m_bitmap, clipped, colour);
    case format555:
        return fillRectAlphaBody<Format555>(m_bitmap, clipped, colour);
    }
}

}
