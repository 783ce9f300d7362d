/*
 * Works on raw pixels row by row: counts or finds a colour from a given row down to the bottom,
 * and halves the brightness of pixels marked in the hit mask. Searches convert the colour to the
 * canvas format once and compare whole pixels. Darkening visits only the set bits of each mask
 * word, so unmarked areas cost little.
 */
#include "gfx/Canvas.h"
#include "gfx/bitmap/PixelTraits.h"

#include <bit>

namespace os {

namespace {

// Calls f(row pixels) for the rows from max(y, 0) to the bottom, all columns; stops when f
// returns true.
template <typename Pixel, typename F>
bool forEachRowBelow(const Bitmap& bitmap, int32_t y, F&& f)
{
    for (int32_t row = y < 0 ? 0 : y; row < bitmap.height(); ++row) {
        if (f(bitmap.rowOf<Pixel>(row)))
            return true;
    }
    return false;
}

template <typename Pixel>
uint32_t countBelow(const Bitmap& bitmap, uint32_t value, int32_t y)
{
    uint32_t count = 0;
    const int32_t width = bitmap.width();
    // Returning false keeps the walk going through all rows; the search below returns true to end
    // it at the first match.
    forEachRowBelow<Pixel>(bitmap, y, [&](const Pixel* row) {
        for (int32_t x = 0; x < width; ++x)
            count += row[x] == Pixel(value);
        return false;
    });
    return count;
}

template <typename Pixel>
bool containsBelow(const Bitmap& bitmap, uint32_t value, int32_t y)
{
    const int32_t width = bitmap.width();
    return forEachRowBelow<Pixel>(bitmap, y, [&](const Pixel* row) {
        for (int32_t x = 0; x < width; ++x) {
            if (row[x] == Pixel(value))
                return true;
        }
        return false;
    });
}

// The top byte is kept and the other three are halved; the mask drops bits shifted in from the
// byte above. 0xFF804020 becomes 0xFF402010.
uint32_t halve32(uint32_t p) { return (p & 0xFF000000u) | ((p >> 1) & 0x7F7F7Fu); }
// Clears the lowest bit of red and green before the shift, so neither slips into the channel
// below: 0xFFFF becomes 0x7BEF.
uint16_t halve565(uint16_t p) { return uint16_t((p & 0xF7DF) >> 1); }
// The same for 555, whose unused top bit is cleared as well: 0x7FFF becomes 0x3DEF.
uint16_t halve555(uint16_t p) { return uint16_t((p & 0x7BDE) >> 1); }

template <typename Pixel, typename Halve>
void darkenHits(Bitmap& bitmap, const Rect& clip, const uint32_t* words, uint32_t wordsPerRow, Halve halve)
{
    const int32_t width = bitmap.width();
    // Mask words that touch the clip's columns: a clip from 40 to 70 takes words 1 and 2, columns
    // 32 to 95.
    const uint32_t firstGroup = uint32_t(clip.minX) / 32, endGroup = (uint32_t(clip.maxX) + 31) / 32;
    for (int32_t y = clip.minY; y < clip.maxY; ++y) {
        Pixel* row = bitmap.rowOf<Pixel>(y);
        const uint32_t* hits = words + uint64_t(y) * wordsPerRow;
        for (uint32_t g = firstGroup; g < endGroup && g < wordsPerRow; ++g) {
            // w & (w - 1) removes the lowest set bit, so binary 1010 yields column 1, then column
            // 3.
            for (uint32_t w = hits[g]; w != 0; w &= w - 1) {
                const int32_t x = int32_t(g * 32 + uint32_t(std::countr_zero(w)));
                // The last word of a row can have bits past the bitmap's right edge.
                if (x < width)
                    row[x] = halve(row[x]);
            }
        }
    }
}

}  // namespace

// Row y itself is included; a negative y starts at the top, and a y past the bottom gives 0.
uint32_t Canvas::countColourBelow(uint32_t colour, int32_t y) const
{
    if (!m_bitmap.isDrawable())
        return 0;
    const uint32_t value = convertColour(colour);
    switch (format()) {
    case format32:
        return countBelow<uint32_t>(m_bitmap, value, y);
    case format565:
    case format555:
        return countBelow<uint16_t>(m_bitmap, value, y);
    }
    return 0;
}

bool Canvas::containsColourBelow(uint32_t colour, int32_t y) const
{
    if (!m_bitmap.isDrawable())
        return false;
    const uint32_t value = convertColour(colour);
    switch (format()) {
    case format32:
        return containsBelow<uint32_t>(m_bitmap, value, y);
    case format565:
    case format555:
        return containsBelow<uint16_t>(m_bitmap, value, y);
    }
    return false;
}

// Halves each marked pixel once, however many shapes marked it. The mask is only read, so a second
// call darkens the same pixels again.
void Canvas::darkenHitPixels()
{
    const uint32_t* words = hitMaskWords();
    if (!words || !m_bitmap.isDrawable())
        return;
    const uint32_t wordsPerRow = (uint32_t(width()) + 31) / 32;
    switch (format()) {
    case format32:
        return darkenHits<uint32_t>(m_bitmap, m_clipRect, words, wordsPerRow, halve32);
    case format565:
        return darkenHits<uint16_t>(m_bitmap, m_clipRect, words, wordsPerRow, halve565);
    case format555:
        return darkenHits<uint16_t>(m_bitmap, m_clipRect, words, wordsPerRow, halve555);
    }
}

}  // namespace os
