#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>

// The stores of one row's span: its pixels, and its bits in a coverage mask a word at a time.

namespace gfx {

// The mask words of bits first..first+count-1 (count at least 1): each(word index, bits of
// the run in it).
template <typename Each>
[[gnu::always_inline]] inline void forEachRunWord(uint32_t first, uint32_t count, Each&& each)
{
    const uint32_t end = first + count;
    uint32_t w = first >> 5;
    const uint32_t lastWord = (end - 1) >> 5;
    const uint32_t head = ~0u << (first & 31);
    const uint32_t tail = ~0u >> (31 - ((end - 1) & 31));
    if (w == lastWord) {
        each(w, head & tail);
        return;
    }
    each(w, head);
    for (++w; w < lastWord; ++w)
        each(w, ~0u);
    each(lastWord, tail);
}

// The mask words of pixels x1..x2-1 of row y in a mask of the given width (a multiple of
// 32): each(word index, bits of the span in it).
template <typename Each>
inline void forEachSpanWord(uint32_t maskWidth, int32_t x1, int32_t x2, int32_t y, Each&& each)
{
    forEachRunWord(uint32_t(y) * maskWidth + uint32_t(x1), uint32_t(x2 - x1), each);
}

// Pixels x1..x2-1 of a row set to the value. Long spans go to the C library's wide fill,
// which stores a vector register at a time with no loop head or tail of single pixels;
// 16-bit pixels in pairs, from a 4-byte boundary. A short span is four stores of four
// pixels that overlap as its length asks (or three single pixels below four), so that no
// loop's length or size class is guessed.
template <typename Pixel>
[[gnu::always_inline]] inline void storeSpan(Pixel* row, int32_t x1, int32_t x2, Pixel value)
{
    static_assert(sizeof(wchar_t) == 4);
    constexpr int32_t shortSpan = 16;
    Pixel* at = row + x1;
    int32_t n = x2 - x1;
    if (n < shortSpan) {
        if (n <= 0)
            return;
        if (n < 4) {
            at[0] = value;
            at[n / 2] = value;
            at[n - 1] = value;
            return;
        }
        // Four pixels at 0, 4 and n - 8 (each kept inside the span) and n - 4 cover
        // 0..7 and n - 8..n - 1, the whole of any span shorter than 16.
        Pixel block[4] = {value, value, value, value};
        std::memcpy(at, block, sizeof(block));
        std::memcpy(at + std::min(4, n - 4), block, sizeof(block));
        std::memcpy(at + std::max(n - 8, 0), block, sizeof(block));
        std::memcpy(at + n - 4, block, sizeof(block));
        return;
    }
    if constexpr (sizeof(Pixel) == 4) {
        std::wmemset(reinterpret_cast<wchar_t*>(at), wchar_t(value), size_t(n));
    } else {
        if (reinterpret_cast<uintptr_t>(at) & 2) {
            *at++ = value;
            --n;
        }
        std::wmemset(reinterpret_cast<wchar_t*>(at), wchar_t(uint32_t(value) * 0x10001u), size_t(n) / 2);
        if (n & 1)
            at[n - 1] = value;
    }
}

}  // namespace gfx
