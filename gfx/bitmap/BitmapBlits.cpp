/*
 * Copies a bitmap onto a canvas: plainly with format conversion, with a colour key, or blended
 * with an alpha. The copy and key paths clip the rectangle and source point here and then run
 * unclipped row loops, while the draw methods narrow down to drawRectTo, which leaves the clipping
 * to blendBlit. The draw methods return 0 for an invalid bitmap; 1 does not promise that a pixel
 * changed.
 */
#include "gfx/Canvas.h"
#include "gfx/bitmap/BlendBlit.h"
#include "gfx/bitmap/PixelTraits.h"

#include <algorithm>

namespace os {

namespace {

using namespace gfx;

template <typename Dst>
void keyedCopy(const Bitmap& source, Bitmap& destination, const Rect& rect, Point from, uint32_t key,
               uint8_t ignoreAlpha)
{
    // With the alpha byte masked out, pixel 0xFFFF00FF matches key 0x00FF00FF and is skipped; with
    // all 32 bits compared it differs and is copied.
    uint32_t compareMask = ignoreAlpha ? 0x00FFFFFFu : 0xFFFFFFFFu;
    int32_t width = rect.maxX - rect.minX;
    for (int32_t y = rect.minY, sy = from.y; y < rect.maxY; ++y, ++sy) {
        const uint32_t* in = source.rowOf<uint32_t>(sy) + from.x;
        auto* out = destination.rowOf<typename Dst::Pixel>(y) + rect.minX;
        for (int32_t x = 0; x < width; ++x) {
            // The XOR leaves set bits just where pixel and key differ. The test runs on the 32-bit
            // source value, before a conversion to 16 bits could make different colours equal.
            if (((in[x] ^ key) & compareMask) != 0)
                out[x] = Dst::from32(in[x]);
        }
    }
}

}

void keyedCopy32(const Bitmap& s, Bitmap& d, const Rect& r, Point p, uint32_t key, uint8_t ignoreAlpha)
{
    keyedCopy<Format32>(s, d, r, p, key, ignoreAlpha);
}

void keyedCopy565(const Bitmap& s, Bitmap& d, const Rect& r, Point p, uint32_t key, uint8_t ignoreAlpha)
{
    keyedCopy<Format565>(s, d, r, p, key, ignoreAlpha);
}

void keyedCopy555(const Bitmap& s, Bitmap& d, const Rect& r, Point p, uint32_t key, uint8_t ignoreAlpha)
{
    keyedCopy<Format555>(s, d, r, p, key, ignoreAlpha);
}

void Bitmap::copyTo(Canvas& canvas, const Rect& destination, Point sourcePoint) const
{
    if (!isDrawable() || !canvas.bitmap().isDrawable())
        return;
    Rect rect = destination;
    Point from = sourcePoint;
    // Clipping changes both copies, so the source point still belongs to the rectangle's first
    // pixel when convertBlit, which does not clip, receives them.
    if (canvas.clipBlitRect(*this, rect, from))
        convertBlit(*this, canvas.bitmap(), rect, from);
}

void Bitmap::copyToXYWH(Canvas& canvas, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                        int32_t sourceY) const
{
    // Far edges are summed in 64 bits and capped: x = 2147483600 with width 100 ends at INT32_MAX
    // instead of wrapping to a negative edge.
    auto toInt = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    copyTo(canvas, {x, y, toInt(int64_t(x) + width), toInt(int64_t(y) + height)}, {sourceX, sourceY});
}

int32_t Bitmap::drawRectTo(Canvas& canvas, const Rect& destination, Point sourcePoint, uint8_t alpha,
                           bool useSourceAlpha) const
{
    if (!isValid())
        return 0;
    int64_t width = int64_t(destination.maxX) - destination.minX;
    int64_t height = int64_t(destination.maxY) - destination.minY;
    // A span too wide for blendBlit's 32-bit size is answered with 1 and draws nothing.
    if (width > INT32_MAX || height > INT32_MAX)
        return 1;
    return blendBlit(*this, canvas, destination.minX, destination.minY, int32_t(width), int32_t(height),
                     sourcePoint.x, sourcePoint.y, blendOptions(alpha, useSourceAlpha));
}

int32_t Bitmap::drawTo(Canvas& canvas, Point at, uint8_t alpha, bool useSourceAlpha) const
{
    // If the cap takes effect, the rectangle loses its far part, while the image still starts at
    // its own top-left pixel.
    auto toInt = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return drawRectTo(canvas, {at.x, at.y, toInt(int64_t(at.x) + m_width), toInt(int64_t(at.y) + m_height)}, {0, 0},
                      alpha, useSourceAlpha);
}

int32_t Bitmap::drawAllTo(Canvas& canvas, uint8_t alpha, bool useSourceAlpha) const
{
    return drawTo(canvas, {0, 0}, alpha, useSourceAlpha);
}

void Bitmap::keyedCopyTo(Canvas& canvas, const Rect& destination, Point sourcePoint, uint32_t key,
                         uint8_t ignoreAlpha) const
{
    Bitmap& target = canvas.bitmap();
    // The key is compared with 32-bit pixels, so the source format is fixed while the target may
    // have any of the three formats below.
    if (!isDrawable() || !target.isDrawable() || m_format != format32)
        return;
    Rect rect = destination;
    Point from = sourcePoint;
    if (!canvas.clipBlitRect(*this, rect, from))
        return;
    switch (target.format()) {
    case format32:
        return keyedCopy32(*this, target, rect, from, key, ignoreAlpha);
    case format565:
        return keyedCopy565(*this, target, rect, from, key, ignoreAlpha);
    case format555:
        return keyedCopy555(*this, target, rect, from, key, ignoreAlpha);
    }
}

}
