#include "gfx/bitmap/CoverageMask.h"

#include <algorithm>
#include <cstring>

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
    ++m_layout;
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
    m_setLeft = 0;
    m_setRight = UINT32_MAX;
    zero();
}

namespace {

// Zeroes words [left, left + Block) of every row from first to last, a block kept inside
// its row: words beside the set area hold no bits, so clearing them too changes nothing.
template <uint32_t Block>
void zeroRowBlocks(uint32_t* words, uint64_t wordsPerRow, uint64_t first, uint64_t last, uint64_t left)
{
    const uint64_t start = std::min<uint64_t>(left, wordsPerRow - Block);
    for (uint64_t row = first; row <= last; ++row)
        std::memset(words + row * wordsPerRow + start, 0, Block * sizeof(uint32_t));
}

}  // namespace

void CoverageMask::zero()
{
    if (isAllocated() && m_setLow <= m_setHigh && m_setLeft <= m_setRight) {
        // Rows are width / 32 whole words; the last word may reach past the last row.
        const uint64_t wordsPerRow = m_width / 32;
        const uint64_t lastRow = std::min(m_setHigh, m_height - 1);
        const uint64_t columns = std::min<uint64_t>(m_setRight, wordsPerRow - 1) - m_setLeft + 1;
        // A narrow set area (a short line's) is cleared row by row, a fixed block of words
        // a row; a wide one as whole rows at once.
        if (columns <= 4 && wordsPerRow >= 8) {
            zeroRowBlocks<4>(m_words.data(), wordsPerRow, m_setLow, lastRow, m_setLeft);
        } else if (columns <= 8 && wordsPerRow >= 16) {
            zeroRowBlocks<8>(m_words.data(), wordsPerRow, m_setLow, lastRow, m_setLeft);
        } else {
            const uint64_t first = uint64_t(m_setLow) * wordsPerRow;
            const uint64_t end = std::min<uint64_t>((lastRow + 1) * wordsPerRow, m_words.size());
            if (first < end)
                std::fill(m_words.begin() + first, m_words.begin() + end, 0u);
        }
    }
    m_setLow = UINT32_MAX;
    m_setHigh = 0;
    m_setLeft = UINT32_MAX;
    m_setRight = 0;
}

}
