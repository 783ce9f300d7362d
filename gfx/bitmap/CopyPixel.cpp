/*
 * Moves one pixel between two bitmaps whose formats may differ. Both positions are tested before a
 * row pointer is taken. Palette sources are settled first, then equal formats are copied as raw
 * bytes, and the remaining pairs pass through a 32-bit value from readAs32 to writeFrom32.
 */
#include "gfx/bitmap/CopyPixel.h"

#include <cstring>

namespace os {

namespace {

bool holdsPixel(const Bitmap& bitmap, int32_t x, int32_t y)
{
    return bitmap.isValid() && x >= 0 && y >= 0 && x < bitmap.width() && y < bitmap.height();
}

// The pixel as 0xAARRGGBB; false for a format without pixels.
bool readAs32(const Bitmap& bitmap, const uint8_t* at, uint32_t& out)
{
    uint16_t half;
    switch (bitmap.format()) {
    case format32:
        // The row is plain bytes, so memcpy avoids any alignment or aliasing demand on the
        // pointer.
        std::memcpy(&out, at, 4);
        return true;
    case format565:
        std::memcpy(&half, at, 2);
        // Widening leaves the low bits zero: 0xFFFF becomes 0xFFF8FCF8.
        out = pixel565To32(half);
        return true;
    case format555:
        std::memcpy(&half, at, 2);
        out = pixel555To32(half);
        return true;
    default:
        return false;
    }
}

void writeFrom32(Bitmap& bitmap, uint8_t* at, uint32_t pixel)
{
    uint16_t half;
    switch (bitmap.format()) {
    case format32:
        std::memcpy(at, &pixel, 4);
        break;
    case format565:
        half = pixel32To565(pixel);
        std::memcpy(at, &half, 2);
        break;
    case format555:
        half = pixel32To555(pixel);
        std::memcpy(at, &half, 2);
        break;
    default:
        break;
    }
}

}

void copyPixel(Bitmap& destination, int32_t x, int32_t y, const Bitmap& source, Point sourcePoint)
{
    if (!holdsPixel(destination, x, y) || !holdsPixel(source, sourcePoint.x, sourcePoint.y))
        return;
    const uint8_t* from = source.rowBytes(sourcePoint.y);
    uint8_t* to = destination.rowBytes(y);
    if (source.hasPalette()) {
        // An index takes one byte, so x is the byte offset unscaled.
        const uint8_t index = from[sourcePoint.x];
        if (destination.hasPalette())
            to[x] = index;
        else
            writeFrom32(destination, to + int64_t(x) * destination.bytesPerPixel(), source.palette()[index]);
        return;
    }
    if (destination.hasPalette())
        return;
    const int32_t size = destination.bytesPerPixel();
    from += int64_t(sourcePoint.x) * source.bytesPerPixel();
    to += int64_t(x) * size;
    // Raw bytes keep what a trip through 32 bits would drop, such as bit 15 of a 555 pixel.
    if (source.format() == destination.format()) {
        std::memcpy(to, from, size_t(size));
        return;
    }
    uint32_t pixel;
    if (readAs32(source, from, pixel))
        writeFrom32(destination, to, pixel);
}

}
