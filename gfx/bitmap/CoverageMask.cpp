#include "gfx/bitmap/CoverageMask.h"

#include <algorithm>

namespace gfx {

namespace {

uint64_t wordsFor(uint32_t width, uint32_t height)
{
    return (uint64_t(width) * height + 31) / 32;
}

}

bool CoverageMask::isAllocated() const
{
    return m_wordCount != 0 && m_words.size() == m_wordCount;
}

bool CoverageMask::fits(int32_t bitmapWidth, int32_t bitmapHeight) const
{
    return isAllocated() && bitmapWidth >= 0 && bitmapHeight >= 0 &&
           m_width == ((uint32_t(bitmapWidth) + 31) & ~31u) && m_height == uint32_t(bitmapHeight);
}

void CoverageMask::allocate(int32_t w, int32_t h)
{
    uint32_t w32 = (uint32_t(std::max(w, 0)) + 31) & ~31u;
    uint32_t h32 = uint32_t(std::max(h, 0));
    if (m_width == w32 && m_height == h32 && isAllocated())
        return;
    uint64_t count = wordsFor(w32, h32);
    m_width = w32;
    m_height = h32;
    m_wordCount = count <= 0x3FFFFFFF ? uint32_t(count) : 0;
    // A mask that cannot be had stays unallocated: it then reads as clear.
    if (m_wordCount == 0 || !m_words.resize(m_wordCount)) {
        m_words.resize(0);
    }
    zero();
}

void CoverageMask::zero()
{
    if (isAllocated())
        std::fill(m_words.begin(), m_words.end(), 0u);
}

}
