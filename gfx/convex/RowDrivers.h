#pragma once

#include "gfx/Canvas.h"
#include "gfx/convex/RowFills.h"
#include "gfx/convex/ScanTable.h"

#include <cstdint>

namespace gfx {

// The row a masked fill works on: its canvas, y and first pixel.
struct MaskedRowTarget {
    os::Canvas* canvas = nullptr;
    int32_t y = 0;
    uint8_t* row = nullptr;
};

// Masked row fills over the canvas's first coverage mask, both ends included. Marking fills
// paint and set the bits; unmarked fills paint only pixels whose bit is clear. A mask that
// could not be had reads clear and keeps no bits, so both then paint plainly.
template<class Pixel, bool clipped>
void fillRowMarking(const MaskedRowTarget& target, int32_t first, int32_t last, Pixel colour)
{
    if constexpr (clipped) {
        const Rect& clip = target.canvas->clipRect();
        if (first < clip.minX)
            first = clip.minX;
        if (last >= clip.maxX)
            last = clip.maxX - 1;
    }
    CoverageMask& mask = target.canvas->coverageMask1();
    Pixel* pixels = reinterpret_cast<Pixel*>(target.row);
    for (int32_t x = first; x <= last; ++x) {
        pixels[x] = colour;
        mask.set(x, target.y);
    }
}

template<class Pixel, bool clipped>
void fillRowUnmarked(const MaskedRowTarget& target, int32_t first, int32_t last, Pixel colour)
{
    if constexpr (clipped) {
        const Rect& clip = target.canvas->clipRect();
        if (first < clip.minX)
            first = clip.minX;
        if (last >= clip.maxX)
            last = clip.maxX - 1;
    }
    const CoverageMask& mask = target.canvas->coverageMask1();
    Pixel* pixels = reinterpret_cast<Pixel*>(target.row);
    for (int32_t x = first; x <= last; ++x) {
        if (!mask.isSet(x, target.y))
            pixels[x] = colour;
    }
}

namespace detail {

// Calls fill(y, row, left, right) for every table row inside the clip rows (every row for
// the direct form) whose span is not empty.
template<bool clipped, class Fill>
void forEachScanRow(const ScanTable& table, os::Canvas& canvas, Fill&& fill)
{
    int64_t start = table.firstRow;
    int64_t end = int64_t(table.firstRow) + int64_t(table.rows->size());
    if constexpr (clipped) {
        const Rect& clip = canvas.clipRect();
        if (start < clip.minY)
            start = clip.minY;
        if (end > clip.maxY)
            end = clip.maxY;
    }
    if (start >= end)
        return;
    os::Bitmap& bitmap = canvas.bitmap();
    for (int64_t y = start; y < end; ++y) {
        const ScanRow& row = (*table.rows)[size_t(y - table.firstRow)];
        if (row.left.x <= row.right.x)
            fill(int32_t(y), bitmap.rowBytes(int32_t(y)), row.left.x, row.right.x);
    }
}

}  // namespace detail

// Row drivers of the solid shapes without anti-aliasing, one per fill-mode group: plain
// (modes other than 1 and 2), marking (mode 1) and unmarked-only (mode 2). The clipping
// forms clip rows and columns; the direct forms serve shapes wholly inside the clip.
// Pixel is uint32_t for the 32-bit format and uint16_t for both 16-bit formats.
template<class Pixel, bool clipped = true>
void drawSolidRows(const ScanTable& table, os::Canvas& canvas, Pixel colour)
{
    detail::forEachScanRow<clipped>(table, canvas, [&](int32_t, uint8_t* row, int32_t left, int32_t right) {
        RowFillTarget target{&canvas, row};
        if constexpr (clipped)
            fillRowRunClipped<Pixel>(target, left, right, colour);
        else
            fillRowRunDirect<Pixel>(target, left, right, colour);
    });
}

template<class Pixel, bool clipped = true>
void drawMarkingRows(const ScanTable& table, os::Canvas& canvas, Pixel colour)
{
    detail::forEachScanRow<clipped>(table, canvas, [&](int32_t y, uint8_t* row, int32_t left, int32_t right) {
        fillRowMarking<Pixel, clipped>(MaskedRowTarget{&canvas, y, row}, left, right, colour);
    });
}

template<class Pixel, bool clipped = true>
void drawUnmarkedRows(const ScanTable& table, os::Canvas& canvas, Pixel colour)
{
    detail::forEachScanRow<clipped>(table, canvas, [&](int32_t y, uint8_t* row, int32_t left, int32_t right) {
        fillRowUnmarked<Pixel, clipped>(MaskedRowTarget{&canvas, y, row}, left, right, colour);
    });
}

template<class Pixel>
void drawSolidRowsDirect(const ScanTable& table, os::Canvas& canvas, Pixel colour)
{
    drawSolidRows<Pixel, false>(table, canvas, colour);
}
template<class Pixel>
void drawMarkingRowsDirect(const ScanTable& table, os::Canvas& canvas, Pixel colour)
{
    drawMarkingRows<Pixel, false>(table, canvas, colour);
}
template<class Pixel>
void drawUnmarkedRowsDirect(const ScanTable& table, os::Canvas& canvas, Pixel colour)
{
    drawUnmarkedRows<Pixel, false>(table, canvas, colour);
}

// Picks the driver of the canvas's fill mode: 1 marks, 2 skips marked pixels, any other
// mode paints plainly.
template<class Pixel>
void drawRowsForFillMode(const ScanTable& table, os::Canvas& canvas, Pixel colour, bool clipped)
{
    switch (canvas.fillMode()) {
    case 1:
        clipped ? drawMarkingRows<Pixel>(table, canvas, colour) : drawMarkingRowsDirect<Pixel>(table, canvas, colour);
        break;
    case 2:
        clipped ? drawUnmarkedRows<Pixel>(table, canvas, colour) : drawUnmarkedRowsDirect<Pixel>(table, canvas, colour);
        break;
    default:
        clipped ? drawSolidRows<Pixel>(table, canvas, colour) : drawSolidRowsDirect<Pixel>(table, canvas, colour);
        break;
    }
}

}  // namespace gfx
