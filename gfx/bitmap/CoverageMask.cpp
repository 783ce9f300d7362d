#include "gfx/bitmap/CoverageMask.h"

#include <algorithm>

namespace gfx {

namespace {

uint64_t wordsFor(uint32_t width, uint32_t height)
{
    return (uint64_t(width) * height + 31) / 32;
}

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
    // Fresh words hold anything: all of them are zeroed.
    m_setLow = 0;
    m_setHigh = UINT32_MAX;
    zero();
}

void CoverageMask::zero()
{
    if (isAllocated() && m_setLow <= m_setHigh) {
        // Rows are width / 32 whole words; the last word may reach past the last row.
        const uint64_t wordsPerRow = m_width / 32;
        const uint64_t first = uint64_t(m_setLow) * wordsPerRow;
        const uint64_t end = std::min<uint64_t>((uint64_t(std::min(m_setHigh, m_height - 1)) + 1) * wordsPerRow,
                                                m_words.size());
        if (first < end)
            std::fill(m_words.begin() + first, m_words.begin() + end, 0u);
    }
    m_setLow = UINT32_MAX;
    m_setHigh = 0;
}

}
