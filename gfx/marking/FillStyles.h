#pragma once

#include "gfx/Canvas.h"
#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"

#include <cstdint>

namespace gfx {

// Scan-fill writer that copies the tile's pixels (already in the canvas format), the tile
// repeated from the origin: canvas pixel (x, y) takes tile pixel ((x - origin.x) mod width,
// (y - origin.y) mod height). The tile must hold at least one pixel.
template <typename Format>
struct TiledSpanWriter {
    using Pixel = typename Format::Pixel;
    os::Canvas& canvas;
    const os::Bitmap& tile;
    Rect clip;
    Point origin;

    static int32_t wrapped(int64_t v, int32_t size)
    {
        const int64_t m = v % size;
        return int32_t(m < 0 ? m + size : m);
    }

    void pixel(int32_t x, int32_t y) { span(x, x + 1, y); }
    // Pixels x1..x2-1, already clamped to the clip's columns.
    void span(int32_t x1, int32_t x2, int32_t y)
    {
        if (y < clip.minY || y >= clip.maxY || x1 >= x2)
            return;
        const int32_t width = tile.width();
        const Pixel* rowStart = tile.rowOf<Pixel>(wrapped(int64_t(y) - origin.y, tile.height()));
        const Pixel* rowEnd = rowStart + width;
        const Pixel* current = rowStart + wrapped(int64_t(x1) - origin.x, width);
        Pixel* out = canvas.bitmap().rowOf<Pixel>(y);
        for (int32_t x = x1; x < x2; ++x) {
            out[x] = *current;
            if (++current == rowEnd)
                current = rowStart;
        }
    }
};

}  // namespace gfx
