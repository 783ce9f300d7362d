/*
 * Owns the memory of a bitmap, a pixel block and an optional palette, and offers the unclipped
 * fills and pixel accesses built on it. Construction, copying and resizing all get their pixels
 * through allocate, which either yields a zeroed block or leaves the size and stride at 0.
 * Operations that may change the memory layout also raise the m_layout counter. Colours pass
 * through colourToPixel once, and the raw methods then write the packed value.
 */
#include "gfx/bitmap/Bitmap.h"

#include "gfx/bitmap/PixelTraits.h"
#include "os/core/Heap.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace os {

namespace {

constexpr size_t paletteBytes = 256 * sizeof(uint32_t);

int32_t roundUpTo4(int32_t value)
{
    // 5 becomes 8 and 8 stays 8; the sum is formed in 64 bits so that adding 3 cannot overflow.
    return int32_t((int64_t(value) + 3) & ~int64_t(3));
}

}

Bitmap::Bitmap(PixelFormat format)
    : m_format(format)
    , m_bytesPerPixel(bytesPerPixelOf(format))
{
}

Bitmap::Bitmap(PixelFormat format, BitmapSize size, int32_t stride)
    : Bitmap(format)
{
    allocate(size.width, size.height, stride);
}

Bitmap::Bitmap(const Bitmap& other)
    : Bitmap(other.m_format)
{
    // The palette comes first: it decides how long a row must be.
    if (other.m_palette) {
        m_palette = static_cast<uint32_t*>(os::allocate(paletteBytes, true));
        // Without its palette the copy stops here and stays without pixels, so isValid() tells the
        // caller that it failed.
        if (!m_palette)
            return;
        std::memcpy(m_palette, other.m_palette, paletteBytes);
    }
    // The stride is passed on as it is, so both blocks have the same row layout and one memcpy can
    // take padding and pixels together.
    allocate(other.m_width, other.m_height, other.m_stride);
    if (m_pixels && other.m_pixels)
        std::memcpy(m_pixels, other.m_pixels, size_t(m_stride) * size_t(m_height));
}

Bitmap::~Bitmap()
{
    release();
}

int32_t Bitmap::defaultStride(int32_t width) const
{
    if (m_palette)
        return roundUpTo4(width);
    if (m_format == format32)
        return int32_t(std::min<int64_t>(int64_t(width) * 4, INT32_MAX));
    // An odd width gets one padding pixel: 5 pixels take (5 + 1) * 2 = 12 bytes. Widths too large
    // for the result are capped at INT32_MAX, which allocate then refuses as a stride.
    if (m_format == format565 || m_format == format555)
        return int32_t(std::min<int64_t>((int64_t(width) + (width & 1)) * 2, INT32_MAX));
    return m_stride;
}

void Bitmap::release()
{
    // Raised even when the bitmap was already empty.
    ++m_layout;
    os::free(m_pixels);
    os::free(m_palette);
    m_pixels = nullptr;
    m_palette = nullptr;
    m_width = 0;
    m_height = 0;
    m_stride = 0;
}

void Bitmap::allocate(int32_t width, int32_t height, int32_t stride)
{
    // Pixels already held are given back rather than lost.
    ++m_layout;
    os::free(m_pixels);
    m_width = width;
    m_height = height;
    m_stride = stride == -1 ? defaultStride(width) : stride;
    m_pixels = nullptr;
    // Sizes are checked in 64 bits: an image never ends the process, it is only invalid.
    int64_t rowMinimum = m_palette ? int64_t(width) : int64_t(width) * m_bytesPerPixel;
    bool sizeOk = width > 0 && height > 0 && width <= maxSide && height <= maxSide &&
                  int64_t(width) * height <= maxPixels;
    // A row must hold its pixels, and a stride that is no multiple of the pixel size would
    // misalign the typed rows. The test for 0 bytes per pixel comes first because the remainder
    // would otherwise divide by zero.
    bool strideOk = m_stride >= rowMinimum && m_stride <= maxSide * 4 &&
                    (m_palette || m_bytesPerPixel == 0 || m_stride % m_bytesPerPixel == 0);
    if (!sizeOk || !strideOk) {
        m_width = m_height = m_stride = 0;
        return;
    }
    uint64_t bytes = uint64_t(m_stride) * uint64_t(height);
    // Whole words, so that 32-bit rows and word copies never run past the block.
    size_t blockBytes = size_t((bytes + 3) & ~uint64_t(3));
    m_pixels = static_cast<uint8_t*>(os::allocate(blockBytes, true));
    if (!m_pixels) {
        m_width = m_height = m_stride = 0;
        return;
    }
    // New pixels start black and transparent rather than with what the heap held.
    std::memset(m_pixels, 0, blockBytes);
}

void Bitmap::resize(BitmapSize size, int32_t stride, bool keep)
{
    if (!m_pixels) {
        allocate(size.width, size.height, stride);
        return;
    }
    uint8_t* oldPixels = m_pixels;
    int32_t oldWidth = m_width, oldHeight = m_height, oldStride = m_stride;
    // The old block is detached before allocate runs, since allocate frees whatever m_pixels holds
    // and the rows are still to be copied from it.
    m_pixels = nullptr;
    allocate(size.width, size.height, stride);
    if (keep && m_pixels) {
        int32_t rows = std::min(oldHeight, m_height);
        // Just the shared pixels of a row are copied, not its padding, as the two strides may
        // differ. Going from 10 x 4 to 6 x 8 moves 4 rows of 6 pixels; the rest stays zero.
        size_t bytes = size_t(std::min(oldWidth, m_width)) * size_t(m_palette ? 1 : m_bytesPerPixel);
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(m_pixels + size_t(y) * m_stride, oldPixels + size_t(y) * oldStride, bytes);
    }
    // The old block goes even if the new one could not be had, so a failed resize leaves an empty
    // bitmap rather than the former image.
    os::free(oldPixels);
}

void Bitmap::swap(Bitmap& other)
{
    // The counters are raised, not exchanged: each one describes the history of its own object,
    // and both objects now have another layout. No pixel is copied, only ownership of the blocks
    // changes.
    ++m_layout;
    ++other.m_layout;
    std::swap(m_width, other.m_width);
    std::swap(m_height, other.m_height);
    std::swap(m_pixels, other.m_pixels);
    std::swap(m_format, other.m_format);
    std::swap(m_stride, other.m_stride);
    std::swap(m_bytesPerPixel, other.m_bytesPerPixel);
    std::swap(m_palette, other.m_palette);
}

bool Bitmap::setPalette(const uint32_t* entries)
{
    if (!m_palette) {
        ++m_layout;
        m_palette = static_cast<uint32_t*>(os::allocate(paletteBytes, true));
        if (!m_palette)
            return false;
        // The pixel block itself is not reallocated, only read with another row length from now
        // on. The stride changes after the palette was obtained, so a failure leaves it as it was.
        m_stride = roundUpTo4(m_width);
    }
    std::memcpy(m_palette, entries, paletteBytes);
    return true;
}

void Bitmap::fillRect(const Rect& rect, uint32_t colour)
{
    fillRectRaw(rect, colourToPixel(m_format, colour));
}

void Bitmap::fillRectRaw(const Rect& rect, uint32_t pixel)
{
    if (!isDrawable())
        return;
    // One row is filled and then copied downwards, starting at the next row so that memcpy never
    // gets the same row as source and target.
    fillRowRun(rect.minX, rect.maxX, rect.minY, pixel);
    replicateRow(rect.minY + 1, rect.maxY, rect.minX, rect.minX, rect.minY, rect.maxX - rect.minX);
}

void Bitmap::replicateRow(int32_t firstRow, int32_t endRow, int32_t destinationX, int32_t sourceX, int32_t sourceY,
                          int32_t count)
{
    if (!isDrawable() || count <= 0)
        return;
    // The copies use memcpy, so the source run must not overlap a target run. Both column offsets
    // are in pixels and are turned into bytes here.
    const uint8_t* source = rowBytes(sourceY) + size_t(sourceX) * m_bytesPerPixel;
    size_t bytes = size_t(count) * m_bytesPerPixel;
    for (int32_t y = firstRow; y < endRow; ++y)
        std::memcpy(rowBytes(y) + size_t(destinationX) * m_bytesPerPixel, source, bytes);
}

void Bitmap::frameRect(const Rect& rect, uint32_t colour)
{
    if (!isDrawable())
        return;
    // 32-bit frames store the colour as given, top byte included.
    uint32_t pixel = colourToPixel(m_format, colour);
    // The maximum edges are exclusive, hence the - 1: a rectangle from 2 to 5 is framed at 2 and
    // 4. The corners are written twice with the same value.
    fillColumnRun(rect.minY, rect.maxY, rect.minX, pixel);
    fillColumnRun(rect.minY, rect.maxY, rect.maxX - 1, pixel);
    fillRowRun(rect.minX, rect.maxX, rect.minY, pixel);
    fillRowRun(rect.minX, rect.maxX, rect.maxY - 1, pixel);
}

uint32_t Bitmap::pixelRGB(int32_t x, int32_t y) const
{
    switch (m_format) {
    case format32:
        return rowOf<uint32_t>(y)[x];
    case format565:
        return pixel565To32(rowOf<uint16_t>(y)[x]);
    case format555:
        return pixel555To32(rowOf<uint16_t>(y)[x]);
    default:
        return 0;
    }
}

void Bitmap::setPixel(int32_t x, int32_t y, uint32_t colour)
{
    setPixelRaw(x, y, colourToPixel(m_format, colour));
}

void Bitmap::setPixelRaw(int32_t x, int32_t y, uint32_t pixel)
{
    if (m_palette)
        return;
    if (m_format == format32)
        rowOf<uint32_t>(y)[x] = pixel;
    else if (m_bytesPerPixel == 2)
        rowOf<uint16_t>(y)[x] = uint16_t(pixel);
}

void Bitmap::fillRowRun(int32_t x1, int32_t x2, int32_t y, uint32_t pixel)
{
    // A reversed run would be an invalid range for std::fill.
    if (m_palette || x2 <= x1)
        return;
    if (m_format == format32)
        std::fill(rowOf<uint32_t>(y) + x1, rowOf<uint32_t>(y) + x2, pixel);
    else if (m_bytesPerPixel == 2)
        std::fill(rowOf<uint16_t>(y) + x1, rowOf<uint16_t>(y) + x2, uint16_t(pixel));
}

void Bitmap::fillColumnRun(int32_t y1, int32_t y2, int32_t x, uint32_t pixel)
{
    if (m_palette)
        return;
    for (int32_t y = y1; y < y2; ++y)
        setPixelRaw(x, y, pixel);
}

}
