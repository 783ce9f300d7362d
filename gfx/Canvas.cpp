/*
 * Holds a bitmap with the drawing state around it and supplies the clipped basics: loading, span
 * and rectangle fills, blit clipping and hit mask. Construction resets the state first, then takes
 * pixels, or reads them from a stream tried as BMP and then as PNG. Pixel, span and rectangle
 * writes are cut to the shared clip rectangle before they reach the bitmap, so that rectangle has
 * to stay inside the bitmap. The hit mask has a separate life: resetHitMask sizes it to the
 * current bitmap, and markHit and hitTest then address it by pixel.
 */
#include "gfx/Canvas.h"

#include "gfx/codecs/BmpCodec.h"
#include "gfx/codecs/PngReader.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/io/CachedFileInputStream.h"

#include <algorithm>

namespace os {

Canvas::Canvas(PixelFormat format, int32_t width, int32_t height, int32_t stride)
    : m_bitmap(format)
{
    // An unknown format gets no pixels at all.
    if (bytesPerPixelOf(format) != 0)
        m_bitmap.allocate(width, height, stride);
    // The reset empties the clip, so the clip is set to the bitmap's bounds only afterwards; in
    // the other order nothing could be drawn.
    initState();
    m_clipRect = m_bitmap.bounds();
}

Canvas::Canvas(PixelFormat format, BitmapSize size)
    : Canvas(format, size.width, size.height, -1)
{
}

Canvas::Canvas(const Bitmap& source)
    : m_bitmap(source)
{
    initState();
    m_clipRect = m_bitmap.bounds();
}

Canvas::Canvas(InputStream* stream, bool opaque, PixelFormat format, int32_t shift)
    : m_bitmap(format)
{
    // Runs before the null test, so a canvas without a stream still has its state set.
    initState();
    if (!stream)
        return;
    OwnedPtr<InputStream> owned(stream);
    load(*stream, nullptr, opaque, shift);
}

Canvas::Canvas(const String& fileName, bool opaque, PixelFormat format)
    : m_bitmap(format)
{
    loadFile(fileName, opaque);
}

Canvas::~Canvas() = default;

void Canvas::initState()
{
    resetState();
}

// Leaves the clip empty, so a caller must set it again before drawing. Colours, pattern bits,
// period and phase, pattern origin and masks keep their values.
void Canvas::resetState()
{
    m_clipRect = {0, 0, 0, 0};
    m_edgeExtension = 0;
    m_roundCaps = 0;
    m_roundJoins = 1;
    m_softEdges = 0;
    m_hitMaskMode = 1;
    m_smoothLines = 0;
    m_smoothFills = 0;
    m_lineProfileParam = -1;
    m_lineWidth = 0;
    m_outlineWidth = 0;
    m_fillMode = 0;
    m_linePatternKind = 0;
    m_linePatternOneSided = 0;
}

uint32_t* Canvas::row(int32_t y)
{
    // The row test comes first because rowOf gets y as it is.
    if (!isValid() || y < 0 || y >= height())
        return nullptr;
    return m_bitmap.rowOf<uint32_t>(y);
}

const uint32_t* Canvas::row(int32_t y) const
{
    return const_cast<Canvas*>(this)->row(y);
}

void Canvas::fillRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour)
{
    if (width <= 0 || height <= 0)
        return;
    auto toInt = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    // The far edges are summed in 64 bits and clamped: x 2147483000 with width 1000 ends at
    // 2147483647 instead of wrapping to a negative edge.
    fillRect(Rect{x, y, toInt(int64_t(x) + width), toInt(int64_t(y) + height)}, colour);
}

void Canvas::fill(uint32_t colour)
{
    // Goes through the clip, so a narrowed clip leaves the pixels outside it unchanged.
    fillRect(m_bitmap.bounds(), colour);
}

Canvas* Canvas::copy() const
{
    // The caller owns the result. Only the bitmap is carried over; clip and drawing state start
    // from their defaults.
    return new Canvas(m_bitmap);
}

void Canvas::setSmoothing(uint8_t lines, uint8_t fills, int32_t profileParam)
{
    m_smoothLines = lines;
    m_smoothFills = fills;
    // With line smoothing off the earlier parameter is kept, and getSmoothing still reports it.
    if (lines)
        m_lineProfileParam = profileParam;
}

void Canvas::getSmoothing(uint8_t& lines, uint8_t& fills, int32_t& profileParam) const
{
    lines = m_smoothLines;
    fills = m_smoothFills;
    profileParam = m_lineProfileParam;
}

void Canvas::setLinePattern(uint32_t kind, uint32_t colour, uint32_t bits, uint32_t period, uint8_t oneSided)
{
    // Kind 0 only switches the pattern off; its colour, bits, period and phase stay stored.
    if (kind == 0) {
        m_linePatternKind = 0;
        return;
    }
    m_linePatternColour = convertColour(colour);
    m_linePatternOneSided = oneSided;
    m_linePatternPeriod = period;
    m_linePatternBits = bits;
    m_linePatternPhase = 0;
    m_linePatternKind = kind;
}

void Canvas::load(InputStream& stream, const Rect* window, bool opaque, int32_t shift)
{
    uint64_t start = stream.position();
    if (readBmp(window, opaque, stream, *this, shift))
        return;
    // The BMP attempt may have consumed bytes, so the PNG reader must start again from the saved
    // position. If the seek fails, no PNG is tried.
    if (!stream.seek(int64_t(start), seekStart))
        return;
    loadPng(stream, window, opaque);
}

void Canvas::ensureAllocated(int32_t width, int32_t height, int32_t stride)
{
    if (isValid())
        return;
    m_bitmap.resize({width, height}, stride, false);
    m_clipRect = m_bitmap.bounds();
}

void Canvas::loadPng(InputStream& stream, const Rect* window, bool opaque)
{
    if (isValid())
        return;
    OwnedPtr<Bitmap> decoded(readPng(stream, window, opaque ? 0 : 1, format()));
    if (!decoded)
        return;
    // The swap hands the old, invalid bitmap to the owner, which deletes it on return.
    m_bitmap.swap(*decoded);
    m_clipRect = m_bitmap.bounds();
}

void Canvas::loadFile(const String& name, bool opaque)
{
    resetState();
    CachedFileInputStream stream(name);
    load(stream, nullptr, opaque, 0);
}

void Canvas::setClipRect(const Rect& rect)
{
    Rect clip = rect;
    clip.minX = std::max(clip.minX, 0);
    clip.minY = std::max(clip.minY, 0);
    clip.maxX = std::min(clip.maxX, width());
    clip.maxY = std::min(clip.maxY, height());
    // An axis left empty falls back to the full canvas extent, separately from the other. On a
    // canvas 100 wide, 120..150 is cut to 120..100 and so becomes 0..100.
    if (clip.minX >= clip.maxX) {
        clip.minX = 0;
        clip.maxX = width();
    }
    if (clip.minY >= clip.maxY) {
        clip.minY = 0;
        clip.maxY = height();
    }
    m_clipRect = clip;
}

// The result may be empty or inverted when the two do not meet, so callers test it before use, as
// fillRect does.
void Canvas::clipToCanvas(Rect& rect) const
{
    rect.minX = std::max(rect.minX, m_clipRect.minX);
    rect.minY = std::max(rect.minY, m_clipRect.minY);
    rect.maxX = std::min(rect.maxX, m_clipRect.maxX);
    rect.maxY = std::min(rect.maxY, m_clipRect.maxY);
}

bool Canvas::clipBlitRect(const Bitmap& source, Rect& rect, Point& sourcePoint) const
{
    // This exit leaves rect and sourcePoint untouched, while a false from the end has already
    // overwritten both.
    if (sourcePoint.x >= source.width() || sourcePoint.y >= source.height())
        return false;
    // 64-bit edges: rectangles and points anywhere in the 32-bit range clip without overflow.
    int64_t minX = rect.minX, minY = rect.minY, maxX = rect.maxX, maxY = rect.maxY;
    int64_t sx = sourcePoint.x, sy = sourcePoint.y;
    // Cutting the left or top edge moves the source point by the same amount, which keeps each
    // source pixel on its target.
    if (minX < m_clipRect.minX) {
        sx += m_clipRect.minX - minX;
        minX = m_clipRect.minX;
    }
    if (minY < m_clipRect.minY) {
        sy += m_clipRect.minY - minY;
        minY = m_clipRect.minY;
    }
    maxX = std::min<int64_t>(maxX, m_clipRect.maxX);
    maxY = std::min<int64_t>(maxY, m_clipRect.maxY);
    // A source point left of the source moves the target right instead: sx -3 adds 3 to minX and
    // becomes 0.
    if (sx < 0) {
        minX -= sx;
        sx = 0;
    }
    if (sy < 0) {
        minY -= sy;
        sy = 0;
    }
    // minX - sx is where source column 0 would fall, so adding the width gives the source's right
    // edge. With clip 0..100, rect -10..50, sx 5 and width 40, sx becomes 15 and the target 0..25.
    maxX = std::min<int64_t>(maxX, minX - sx + source.width());
    maxY = std::min<int64_t>(maxY, minY - sy + source.height());
    bool nonEmpty = maxY > minY && maxX > minX && sx < source.width() && sy < source.height();
    auto toInt = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    rect = {toInt(minX), toInt(minY), toInt(maxX), toInt(maxY)};
    sourcePoint = {toInt(sx), toInt(sy)};
    return nonEmpty;
}

void Canvas::setPixel(int32_t x, int32_t y, uint32_t colour)
{
    if (m_bitmap.isDrawable() && inClip(x, y))
        m_bitmap.setPixel(x, y, colour);
}

// Picks the writer by pixel size; a canvas of another format is left unchanged.
void Canvas::fillSpan(int32_t x1, int32_t x2, int32_t y, uint32_t pixel)
{
    if (format() == format32)
        fillSpan32(x1, x2, y, pixel);
    else if (format() == format565 || format() == format555)
        fillSpan16(x1, x2, y, pixel);
}

void Canvas::fillSpan32(int32_t x1, int32_t x2, int32_t y, uint32_t pixel)
{
    // The fixed-size members still refuse a bitmap of another pixel size.
    if (!m_bitmap.isDrawable() || m_bitmap.bytesPerPixel() != 4 || y < m_clipRect.minY || y >= m_clipRect.maxY)
        return;
    if (!clampSpan(x1, x2, m_clipRect.minX, m_clipRect.maxX))
        return;
    uint32_t* line = m_bitmap.rowOf<uint32_t>(y);
    // The ends are inclusive, hence the + 1: x1 2 and x2 5 write four pixels.
    std::fill(line + x1, line + x2 + 1, pixel);
}

void Canvas::fillSpan16(int32_t x1, int32_t x2, int32_t y, uint32_t pixel)
{
    if (!m_bitmap.isDrawable() || m_bitmap.bytesPerPixel() != 2 || y < m_clipRect.minY || y >= m_clipRect.maxY)
        return;
    if (!clampSpan(x1, x2, m_clipRect.minX, m_clipRect.maxX))
        return;
    uint16_t* line = m_bitmap.rowOf<uint16_t>(y);
    // Only the low 16 bits of the value are stored.
    std::fill(line + x1, line + x2 + 1, uint16_t(pixel));
}

void Canvas::fillVerticalSpan(int32_t y1, int32_t y2, int32_t x, uint32_t pixel)
{
    if (!m_bitmap.isDrawable() || x < m_clipRect.minX || x >= m_clipRect.maxX)
        return;
    if (!clampSpan(y1, y2, m_clipRect.minY, m_clipRect.maxY))
        return;
    // fillColumnRun gets the end as one past the last row, while y2 here is inclusive.
    m_bitmap.fillColumnRun(y1, y2 + 1, x, pixel);
}

void Canvas::fillRect(const Rect& rect, uint32_t colour)
{
    if (!m_bitmap.isDrawable())
        return;
    Rect clipped = rect;
    clipToCanvas(clipped);
    if (clipped.maxX > clipped.minX && clipped.maxY > clipped.minY)
        m_bitmap.fillRect(clipped, colour);
}

void Canvas::setMaskMode(uint32_t mode)
{
    m_fillMode = mode;
    // Mode 0 returns before the allocation, so masks from an earlier mode stay as they are.
    if (mode == 0)
        return;
    m_coverageMask1.allocate(width(), height());
    m_coverageMask2.allocate(width(), height());
}

void Canvas::resetHitMask()
{
    // Rows are rounded up to whole words: width 33 takes 2 words, so 10 rows take 20. Negative
    // sizes count as 0, since the unsigned conversion would make them huge.
    uint64_t wordsPerRow = (uint64_t(std::max(width(), 0)) + 31) / 32;
    uint64_t count = wordsPerRow * uint64_t(std::max(height(), 0));
    // A hit mask that cannot be had stays empty, so hit tests answer false.
    if (count > 0x3FFFFFFF || !m_hitMask.resize(uint32_t(count))) {
        m_hitMask.resize(0);
        return;
    }
    std::fill(m_hitMask.begin(), m_hitMask.end(), 0u);
}

namespace {

// The word of pixel (x, y) in a hit mask of rows of ceil(width / 32) words, or null when
// the mask does not hold the pixel.
template <typename Words>
auto hitWord(Words& words, int32_t width, int32_t height, int32_t x, int32_t y) -> decltype(words.data())
{
    // The height test also guards the division below.
    if (words.size() == 0 || height <= 0 || x < 0 || y < 0 || x >= width || y >= height)
        return nullptr;
    // The row length is derived from the mask itself. With 40 words and height 10 it is 4, so
    // pixel (70, 3) lies in word 3 * 4 + 2 = 14.
    uint32_t wordsPerRow = words.size() / uint32_t(height);
    uint64_t index = uint64_t(y) * wordsPerRow + uint32_t(x) / 32;
    // Catches a mask sized for other dimensions, where the column could run into the next row or
    // past the end.
    if (uint32_t(x) / 32 >= wordsPerRow || index >= words.size())
        return nullptr;
    return words.data() + index;
}

}

bool Canvas::hitTest(Point point) const
{
    // The clip in force now decides: a pixel marked earlier but outside the present clip answers
    // false.
    if (m_hitMask.size() == 0 || !inClip(point.x, point.y))
        return false;
    const uint32_t* word = hitWord(m_hitMask, width(), height(), point.x, point.y);
    return word && (*word >> (uint32_t(point.x) & 31) & 1);
}

void Canvas::markHit(int32_t x, int32_t y)
{
    // Tests the mask's bounds but not the clip, so pixels outside the clip can be marked too.
    // Column 70 sets bit 70 & 31 = 6, the bit hitTest reads.
    if (uint32_t* word = hitWord(m_hitMask, width(), height(), x, y))
        *word |= 1u << (uint32_t(x) & 31);
}

}
