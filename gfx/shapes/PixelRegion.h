#pragma once

#include "gfx/bitmap/CoverageMask.h"
#include "gfx/geometry/Rect.h"

#include <cstdint>

namespace gfx {

// The pixel writers (gfx/shapes/PixelWriters.h) with their position tests taken once for a
// region: the rectangle (half-open) where every pixel is in the clip and in a bitmap of the
// writer's pixel size, the rows, and the mask words when the masks fit (null otherwise,
// read as clear). A position inside bounds gives exactly the pixel and mask bits the
// checked writer would.
struct PixelRegion {
    Rect bounds{0, 0, 0, 0};
    uint8_t* pixels = nullptr;
    int64_t stride = 0;
    CoverageMask* markedMask = nullptr;
    CoverageMask* claimedMask = nullptr;
    uint32_t* marked = nullptr;
    uint32_t* claimed = nullptr;
    uint32_t maskWidth = 0;

    bool holds(int32_t x, int32_t y) const { return Rect::containsHalfOpen(bounds, x, y); }
    uint32_t bitIndex(int32_t x, int32_t y) const { return uint32_t(y) * maskWidth + uint32_t(x); }
    template <typename Pixel>
    Pixel* pixel(int32_t x, int32_t y) const
    {
        return reinterpret_cast<Pixel*>(pixels + y * stride) + x;
    }
};

// A region as it was last taken for a canvas, with what it was taken from: the layouts of
// the bitmap and of both masks, the clip and the pixel size. While all of them are
// unchanged the region is the one pixelRegion would take again.
struct KeptPixelRegion {
    bool taken = false;
    int32_t pixelBytes = 0;
    uint64_t bitmapLayout = 0;
    uint64_t markedLayout = 0;
    uint64_t claimedLayout = 0;
    Rect clip{0, 0, 0, 0};
    PixelRegion region;
};

}  // namespace gfx
