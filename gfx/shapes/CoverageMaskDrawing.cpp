#include "gfx/Canvas.h"
#include "gfx/bitmap/PixelTraits.h"

#include <algorithm>

namespace os {

namespace {

using namespace gfx;

enum : uint32_t {
    maskOneBit = 1,
    maskHalfTurn = 2,
    maskMirrored = 4,
};

template <typename Format>
void drawMask(Bitmap& bitmap, const Rect& rect, const Rect& r, const uint8_t* mask, uint32_t flags, uint32_t colour)
{
    uint32_t opacity = colour >> 24;
    uint32_t opaque = Format::code == format32 ? colour : colourToPixel(Format::code, colour);
    uint32_t value = Format::code == format32 ? colour : opaque;
    int64_t w = std::max<int64_t>(0, int64_t(rect.maxX) - rect.minX);
    int64_t h = int64_t(rect.maxY) - rect.minY;
    bool oneBit = flags & maskOneBit;
    bool halfTurn = flags & maskHalfTurn;
    // A 1-bit mask honours only the half turn; with both flags an 8-bit mask flips top to bottom.
    bool mirrored = oneBit ? halfTurn : (halfTurn != bool(flags & maskMirrored));
    bool fromBottom = halfTurn;
    int64_t rowBytes = oneBit ? (w + 7) / 8 : w;
    for (int32_t y = r.minY; y < r.maxY; ++y) {
        int64_t v = int64_t(y) - rect.minY;
        const uint8_t* maskRow = mask + (fromBottom ? h - 1 - v : v) * rowBytes;
        auto* out = bitmap.rowOf<typename Format::Pixel>(y);
        if (!oneBit && !mirrored && opacity == 255) {
            // The glyph case: an upright 8-bit mask in a solid colour, read straight along.
            const uint8_t* m = maskRow + (int64_t(r.minX) - rect.minX);
            for (int32_t x = r.minX; x < r.maxX; ++x, ++m) {
                if (*m == 255)
                    out[x] = typename Format::Pixel(opaque);
                else if (*m != 0)
                    blendPixel<Format>(out + x, value, *m);
            }
            continue;
        }
        for (int32_t x = r.minX; x < r.maxX; ++x) {
            int64_t u = int64_t(x) - rect.minX;
            int64_t mu = mirrored ? w - 1 - u : u;
            uint32_t m = oneBit ? ((maskRow[mu >> 3] >> (7 - (mu & 7))) & 1) * 255 : maskRow[mu];
            if (m == 0)
                continue;
            if (opacity == 255) {
                if (m == 255)
                    out[x] = typename Format::Pixel(opaque);
                else
                    blendPixel<Format>(out + x, value, m);
            } else {
                blendPixel<Format>(out + x, value, m == 255 ? opacity : (m * opacity) >> 8);
            }
        }
    }
}

}

void Canvas::drawCoverageMask(const Rect& rect, const uint8_t* mask, uint32_t flags, uint32_t colour)
{
    if ((colour >> 24) == 0 || !mask || !m_bitmap.isDrawable())
        return;
    Rect r = rect;
    clipToCanvas(r);
    if (r.maxX <= r.minX || r.maxY <= r.minY || r.minY >= height() || r.minX >= width())
        return;
    switch (format()) {
    case format32:
        return drawMask<Format32>(m_bitmap, rect, r, mask, flags, colour);
    case format565:
        return drawMask<Format565>(m_bitmap, rect, r, mask, flags, colour);
    case format555:
        return drawMask<Format555>(m_bitmap, rect, r, mask, flags, colour);
    }
}

}
