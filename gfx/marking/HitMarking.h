#pragma once

#include "gfx/Canvas.h"
#include "gfx/geometry/Rect.h"
#include "gfx/shapes/PolylineGeometry.h"

#include <algorithm>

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

// A line whose ends lie far outside the clip is first cut to the clip grown by the canvas
// size and reach (how far across the line a position paints), so walking it costs no more
// than one across the canvas; nearer lines are walked as given. False when nothing is left.
inline bool boundWalkedLine(const os::Canvas& canvas, int32_t reach, Point& a, Point& b)
{
    const Rect& clip = canvas.clipRect();
    const int64_t grow = int64_t(std::max(canvas.width(), canvas.height())) + reach + 2;
    auto held = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
    const Rect grown{held(clip.minX - grow), held(clip.minY - grow), held(clip.maxX + grow), held(clip.maxY + grow)};
    auto inside = [&](const Point& p) {
        return p.x >= grown.minX && p.x <= grown.maxX && p.y >= grown.minY && p.y <= grown.maxY;
    };
    if (inside(a) && inside(b))
        return true;
    return clipSegmentToRect(grown, a, b);
}

}  // namespace gfx
