#pragma once

#include "os/core/Vector.h"

#include <cstdint>

namespace gfx {

// One bit per pixel over a bitmap: rows of the width rounded up to 32, least significant
// bit first. A mask that could not be had, or whose size no longer matches the bitmap it
// serves, reads as clear everywhere and ignores writes, so no caller can reach past it.
class CoverageMask {
public:
    CoverageMask() = default;
    CoverageMask(const CoverageMask&) = default;
    // Not assigned: its layout count belongs to the one object (see layout).
    CoverageMask& operator=(const CoverageMask&) = delete;

    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    const os::Vector<uint32_t>& words() const { return m_words; }
    // Changes whenever the size or the word block may have: equal values of one mask mean
    // the same layout.
    uint64_t layout() const { return m_layout; }

    // The word count equals (width x height + 31) / 32.
    bool isAllocated() const { return m_wordCount != 0 && m_words.size() == m_wordCount; }
    // Allocated and made for a bitmap of this size.
    bool fits(int32_t bitmapWidth, int32_t bitmapHeight) const
    {
        return isAllocated() && bitmapWidth >= 0 && bitmapHeight >= 0 &&
               m_width == ((uint32_t(bitmapWidth) + 31) & ~31u) && m_height == uint32_t(bitmapHeight);
    }
    // Sizes the mask for a bitmap of w x h; an allocated mask of that size keeps its bits.
    void allocate(int32_t w, int32_t h);
    // Zeroes an allocated mask; nothing otherwise. Only the words that can hold a bit are
    // written: those of the rows and columns set since the last zeroing.
    void zero();

    bool isSet(int32_t x, int32_t y) const
    {
        uint32_t i;
        return index(x, y, i) && (m_words[i >> 5] >> (i & 31) & 1);
    }
    void set(int32_t x, int32_t y)
    {
        uint32_t i;
        if (index(x, y, i)) {
            m_words[i >> 5] |= 1u << (i & 31);
            noteArea(uint32_t(y), uint32_t(y), uint32_t(x), uint32_t(x));
        }
    }
    void clear(int32_t x, int32_t y)
    {
        uint32_t i;
        if (index(x, y, i))
            m_words[i >> 5] &= ~(1u << (i & 31));
    }

    // Direct access for writers that test the position once for a whole run: the words of an
    // allocated mask (null otherwise), rows width / 32 words apart. A writer that sets bits
    // through them reports the rows and columns (pixels, both ends included, inside the
    // mask) with noteArea first.
    uint32_t* wordData() { return isAllocated() ? m_words.data() : nullptr; }
    [[gnu::always_inline]] void noteArea(uint32_t firstRow, uint32_t lastRow, uint32_t firstX, uint32_t lastX)
    {
        m_setLow = firstRow < m_setLow ? firstRow : m_setLow;
        m_setHigh = lastRow > m_setHigh ? lastRow : m_setHigh;
        m_setLeft = (firstX >> 5) < m_setLeft ? firstX >> 5 : m_setLeft;
        m_setRight = (lastX >> 5) > m_setRight ? lastX >> 5 : m_setRight;
    }

private:
    bool index(int32_t x, int32_t y, uint32_t& i) const
    {
        if (uint32_t(x) >= m_width || uint32_t(y) >= m_height || m_words.size() != m_wordCount)
            return false;
        i = uint32_t(y) * m_width + uint32_t(x);
        return true;
    }

    uint32_t m_width = 0;
    uint32_t m_height = 0;
    // The word count that belongs to width x height; the vector holds it when allocated.
    uint32_t m_wordCount = 0;
    uint64_t m_layout = 0;
    os::Vector<uint32_t> m_words;
    // The rows and the words of a row that may hold set bits, low > high when none does.
    uint32_t m_setLow = UINT32_MAX;
    uint32_t m_setHigh = 0;
    uint32_t m_setLeft = UINT32_MAX;
    uint32_t m_setRight = 0;
};

}
