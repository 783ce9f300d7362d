#pragma once

#include "gfx/Canvas.h"
#include "gfx/convex/ScanTable.h"

#include <cstdint>

namespace gfx {

// The row being filled: its canvas and the first pixel of the row.
struct RowFillTarget {
    os::Canvas* canvas = nullptr;
    uint8_t* row = nullptr;
};

// A row's current span, both ends included, narrowed in place by the row stages.
struct SpanLimits {
    int32_t first = 0;
    int32_t last = 0;
};

template<class Pixel>
inline void fillRowRunDirect(const RowFillTarget& target, int32_t first, int32_t last, Pixel colour)
{
    Pixel* pixels = reinterpret_cast<Pixel*>(target.row);
    for (int32_t x = first; x <= last; ++x)
        pixels[x] = colour;
}

template<class Pixel>
inline void fillRowRunClipped(const RowFillTarget& target, int32_t first, int32_t last, Pixel colour)
{
    const Rect& clip = target.canvas->clipRect();
    if (first < clip.minX)
        first = clip.minX;
    if (last > clip.maxX - 1)
        last = clip.maxX - 1;
    fillRowRunDirect(target, first, last, colour);
}

// One run of a converted colour, first..last inclusive; first > last writes nothing. The
// plain forms clip the run to the canvas clip columns, the direct ones trust the caller.
inline void fillRow32(const RowFillTarget& target, int32_t first, int32_t last, uint32_t colour)
{
    fillRowRunClipped<uint32_t>(target, first, last, colour);
}
inline void fillRow32Direct(const RowFillTarget& target, int32_t first, int32_t last, uint32_t colour)
{
    fillRowRunDirect<uint32_t>(target, first, last, colour);
}
inline void fillRow16(const RowFillTarget& target, int32_t first, int32_t last, uint16_t colour)
{
    fillRowRunClipped<uint16_t>(target, first, last, colour);
}
inline void fillRow16Direct(const RowFillTarget& target, int32_t first, int32_t last, uint16_t colour)
{
    fillRowRunDirect<uint16_t>(target, first, last, colour);
}

// Paints the parts of the span inside the outline bands through paint(first, last) and
// narrows the span to what lies between them. left is the left side's bandX (scanNoMaximum:
// no band), right the right side's (scanNoMinimum: none). Returns false when the bands took
// the whole span; bands that meet or cross split the row at their midpoint.
template<class Paint>
bool cutOutlineBand(SpanLimits& span, int32_t left, int32_t right, Paint&& paint)
{
    const bool hasLeft = left != scanNoMaximum;
    const bool hasRight = right != scanNoMinimum;
    if (hasLeft && hasRight) {
        bool interior = true;
        if (left > span.last) {
            left = span.last;
            interior = false;
        }
        if (right < span.first) {
            right = span.first;
            interior = false;
        }
        if (left > right) {
            int32_t middle = (left + right) / 2;
            left = middle;
            right = middle + 1;
            interior = false;
        }
        if (span.first <= left) {
            paint(span.first, left);
            span.first = left + 1;
        }
        if (right > span.last || span.first > span.last)
            return interior;
        paint(right, span.last);
        span.last = right - 1;
        return interior;
    }
    if (hasLeft) {
        if (left < span.last) {
            if (span.first > left)
                return true;
            paint(span.first, left);
            span.first = left + 1;
            return true;
        }
        if (span.first <= span.last)
            paint(span.first, span.last);
        return false;
    }
    if (hasRight) {
        if (right > span.first) {
            if (right > span.last)
                return true;
            paint(right, span.last);
            span.last = right - 1;
            return true;
        }
        if (span.first <= span.last)
            paint(span.first, span.last);
        return false;
    }
    return true;
}

}  // namespace gfx
