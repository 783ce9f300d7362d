#pragma once

#include "gfx/Canvas.h"
#include "gfx/geometry/Rect.h"

#include <cstdint>

namespace gfx {

// Scan-fill writer that sets the pixels' bits in a hit mask of wordsPerRow words a row.
// Spans arrive clamped to the clip; rows outside it are skipped.
struct HitMaskSpanWriter {
    uint32_t* words;
    uint32_t wordsPerRow;
    Rect clip;

    void pixel(int32_t x, int32_t y) { span(x, x + 1, y); }
    // Pixels x1..x2-1: whole words between the partial first and last word.
    void span(int32_t x1, int32_t x2, int32_t y)
    {
        if (!words || y < clip.minY || y >= clip.maxY || x1 >= x2)
            return;
        uint32_t* row = words + uint64_t(y) * wordsPerRow;
        const uint32_t first = uint32_t(x1), last = uint32_t(x2 - 1);
        const uint32_t w1 = first / 32, w2 = last / 32;
        const uint32_t head = ~0u << (first & 31), tail = ~0u >> (31 - (last & 31));
        if (w1 == w2) {
            row[w1] |= head & tail;
            return;
        }
        row[w1] |= head;
        for (uint32_t w = w1 + 1; w < w2; ++w)
            row[w] = ~0u;
        row[w2] |= tail;
    }
};

// Scan-fill writer that halves the pixels it is handed.
struct DarkeningSpanWriter {
    os::Canvas& canvas;

    void pixel(int32_t x, int32_t y) { canvas.darkenPixel(x, y); }
    void span(int32_t x1, int32_t x2, int32_t y) { canvas.darkenSpan(y, x1, x2); }
};

}  // namespace gfx
