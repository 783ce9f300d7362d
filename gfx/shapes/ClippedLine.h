#pragma once

#include "gfx/Canvas.h"
#include "gfx/geometry/BresenhamStepper.h"
#include "gfx/shapes/PixelWriters.h"

#include <cstdint>
#include <cstdlib>

namespace gfx {

// Lines whose longer side exceeds this are not walked pixel by pixel; their callers clip
// them to the canvas first.
inline constexpr int64_t maxWalkedLine = int64_t(1) << 24;

// A one-pixel line from first to last, both ends included, each pixel clip-tested and
// stored (no blend).
template <typename Format>
void drawClippedLine(Point first, Point last, os::Canvas& canvas, uint32_t value)
{
    int64_t dx = int64_t(last.x) - first.x, dy = int64_t(last.y) - first.y;
    if (std::llabs(dx) > maxWalkedLine || std::llabs(dy) > maxWalkedLine)
        return;
    int32_t x = first.x, y = first.y;
    BresenhamStepper stepper;
    stepper.init(int32_t(dx), int32_t(dy), &x, &y);
    do {
        if (auto* pixel = writablePixel<Format>(canvas, x, y))
            *pixel = typename Format::Pixel(value);
    } while (stepper.step());
}

inline void drawClippedLine32(Point first, Point last, os::Canvas& canvas, uint32_t value)
{
    drawClippedLine<Format32>(first, last, canvas, value);
}

inline void drawClippedLine16(Point first, Point last, os::Canvas& canvas, uint32_t value)
{
    drawClippedLine<Format565>(first, last, canvas, value);
}

}
