#pragma once

#include <cstdint>

namespace os {
class Canvas;
}

namespace gfx {

// The largest w or h an ellipse body walks; larger shapes are not drawn (their stepper
// terms would pass 64 bits, and the walk would take seconds).
inline constexpr int64_t maxEllipseSide = int64_t(1) << 20;

// Pixel values already converted to the canvas format. An outline width of 2 or more
// (unsigned, so a negative one too) paints the whole shape in the outline colour and the
// inner shape over it; 1 rings the fill with the plain or anti-aliased outline.
struct EllipseStyle {
    uint32_t fill = 0;
    uint32_t outline = 0;
    int32_t outlineWidth = 0;
    bool smooth = false;
};

// The bodies over the inclusive box x..x + w, y..y + h (2 <= w, h <= maxEllipseSide, the
// box inside the 32-bit range), dispatched once on the canvas format; equal sides take
// the circle bodies. Every pixel is clipped.
void drawEllipseBody(os::Canvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t pen, bool smooth);
void fillEllipseBody(os::Canvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h, const EllipseStyle& style);
void drawCircleBody(os::Canvas& canvas, int32_t x, int32_t y, int32_t d, uint32_t pen, bool smooth);
void fillCircleBody(os::Canvas& canvas, int32_t x, int32_t y, int32_t d, const EllipseStyle& style);
// The rows of the plain fill handed to the canvas's gradient span writer.
void fillEllipseGradientRows(os::Canvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h);

// Whether a body may be given the box: sides within 2..maxEllipseSide and the box's far
// corner inside the 32-bit range.
bool ellipseBoxFits(int64_t x, int64_t y, int64_t w, int64_t h);

}
