#pragma once

#include "gfx/bitmap/PixelFormat.h"
#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"

#include <cstdint>

namespace os {

class Canvas;

using gfx::Point;
using gfx::Rect;

struct BitmapSize {
    int32_t width = 0;
    int32_t height = 0;
};

// The pixel buffer behind every image and canvas. Row y starts stride bytes after row
// y - 1; pixels are allocated in whole 32-bit words. A bitmap that could not be had (a
// size past the limits, memory short, a stride shorter than a row) has no pixels and is
// invalid, and every operation on it does nothing. A palette bitmap holds one byte per
// pixel, an index into 256 entries of its format; only the BMP writer uses those bytes,
// every blit, conversion and drawing leaves such a bitmap alone.
class Bitmap {
public:
    // Largest side and largest pixel count a bitmap may have.
    static constexpr int32_t maxSide = 16384;
    static constexpr int64_t maxPixels = int64_t(1) << 26;

    explicit Bitmap(PixelFormat format = formatNone);
    Bitmap(PixelFormat format, BitmapSize size, int32_t stride = -1);
    Bitmap(const Bitmap& other);
    Bitmap& operator=(const Bitmap&) = delete;
    ~Bitmap();

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    PixelFormat format() const { return m_format; }
    int32_t stride() const { return m_stride; }
    int32_t bytesPerPixel() const { return m_bytesPerPixel; }
    const uint32_t* palette() const { return m_palette; }
    bool hasPalette() const { return m_palette != nullptr; }
    uint8_t* pixels() { return m_pixels; }
    const uint8_t* pixels() const { return m_pixels; }
    uint8_t* rowBytes(int32_t y) { return m_pixels + int64_t(y) * m_stride; }
    const uint8_t* rowBytes(int32_t y) const { return m_pixels + int64_t(y) * m_stride; }
    template <typename Pixel>
    Pixel* rowOf(int32_t y)
    {
        return reinterpret_cast<Pixel*>(rowBytes(y));
    }
    template <typename Pixel>
    const Pixel* rowOf(int32_t y) const
    {
        return reinterpret_cast<const Pixel*>(rowBytes(y));
    }

    bool isValid() const { return m_width >= 0 && m_height >= 0 && m_pixels != nullptr; }
    // Valid, without palette and of format 1, 2 or 3: what pixel loops may draw into.
    bool isDrawable() const { return isValid() && !m_palette && m_bytesPerPixel != 0; }
    Rect bounds() const { return {0, 0, m_width, m_height}; }
    // Changes whenever the size, stride, format, palette or pixel block may have: equal
    // values of one bitmap mean the same layout.
    uint64_t layout() const { return m_layout; }

    // The stride asked for by -1: a palette's width rounded up to 4, format 1 width x 4,
    // 16-bit formats an even pixel count x 2; other formats keep the present stride.
    int32_t defaultStride(int32_t width) const;

    // Frees pixels and palette and leaves an empty bitmap of the same format.
    void release();
    // New pixels of width x height, zeroed, on a bitmap without pixels. Past the
    // limits, or when memory cannot be had, the bitmap stays without pixels.
    void allocate(int32_t width, int32_t height, int32_t stride = -1);
    // New pixels of the size; keep copies the overlapping part of the old ones.
    void resize(BitmapSize size, int32_t stride, bool keep);
    void swap(Bitmap& other);
    // Attaches 256 palette entries (copied); a first palette sets the stride to the width
    // rounded up to 4 bytes, so it is only given to bitmaps whose rows hold that much.
    bool setPalette(const uint32_t* entries);

    // Rectangle primitives: the rectangle is non-empty and inside the bitmap (callers clip).
    void fillRect(const Rect& rect, uint32_t colour);
    void fillRectRaw(const Rect& rect, uint32_t pixel);
    void replicateRow(int32_t firstRow, int32_t endRow, int32_t destinationX, int32_t sourceX, int32_t sourceY,
                      int32_t count);
    void frameRect(const Rect& rect, uint32_t colour);

    // Single pixels, no clip or bounds check.
    uint32_t pixelRGB(int32_t x, int32_t y) const;
    void setPixel(int32_t x, int32_t y, uint32_t colour);
    void setPixelRaw(int32_t x, int32_t y, uint32_t pixel);

    // Unclipped runs: [x1, x2) of row y, [y1, y2) of column x.
    void fillRowRun(int32_t x1, int32_t x2, int32_t y, uint32_t pixel);
    void fillColumnRun(int32_t y1, int32_t y2, int32_t x, uint32_t pixel);

    // Canvas-level copies and blits with this bitmap as the source; each clips to the
    // canvas.
    void copyTo(Canvas& canvas, const Rect& destination, Point sourcePoint) const;
    void copyToXYWH(Canvas& canvas, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                    int32_t sourceY) const;
    int32_t drawRectTo(Canvas& canvas, const Rect& destination, Point sourcePoint, uint8_t alpha,
                       bool useSourceAlpha) const;
    int32_t drawTo(Canvas& canvas, Point at, uint8_t alpha, bool useSourceAlpha) const;
    int32_t drawAllTo(Canvas& canvas, uint8_t alpha, bool useSourceAlpha) const;
    // Copies every 32-bit source pixel that differs from the key (the alpha byte compared
    // unless ignoreAlpha is set); the source must be of format 1.
    void keyedCopyTo(Canvas& canvas, const Rect& destination, Point sourcePoint, uint32_t key,
                     uint8_t ignoreAlpha) const;
    // Draws the source rectangle of this bitmap stretched bilinearly over the destination
    // rectangle, clipped; both bitmaps of one format and every size positive. A source
    // rectangle larger than the destination is cropped from its top-left corner.
    void copyScaledTo(Canvas& canvas, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                      int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight) const;

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint8_t* m_pixels = nullptr;
    PixelFormat m_format = formatNone;
    int32_t m_stride = 0;
    int32_t m_bytesPerPixel = 0;
    uint32_t* m_palette = nullptr;
    uint64_t m_layout = 0;
};

// Copies the block of the source at sourcePoint into destinationRect of the destination,
// converting the pixel format row by row. No clipping; palette bitmaps and formats other
// than 1, 2, 3 copy nothing.
void convertBlit(const Bitmap& source, Bitmap& destination, const Rect& destinationRect, Point sourcePoint);
void convertRow565To32(uint32_t* destination, const uint16_t* source, int32_t count);
void convertRow555To32(uint32_t* destination, const uint16_t* source, int32_t count);

}
