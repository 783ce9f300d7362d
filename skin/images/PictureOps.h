#pragma once

#include "gfx/Canvas.h"

#include <cstdint>

// Picture operations the image cache and its renderers need of the raster library, in
// the form the library gives them: 32-bit canvases only. Each is one call site to point
// at the canvas's own operation once it has it.
namespace skinops {

// B = G = R = (B + G + R) / 3 in every pixel; alpha unchanged.
void makeGrey(os::Canvas& canvas);
// m = (B + G + R) / 3, k = max(m - 32, 0); B, G, R = 2c - k, A = 2A, each clamped.
void boostContrast(os::Canvas& canvas);
// The source rectangle (sx, sy, sw x sh) into the destination rectangle (dx, dy, dw x
// dh): a plain copy at equal sizes; a shorter destination crops the source (its leading
// pixels one to one); a longer one enlarges it bilinearly, corners on corners. Clipped to
// the destination's clip; nothing when a size is 0 or less or the formats differ.
void copyScaled(const os::Bitmap& source, os::Canvas& destination, int32_t dx, int32_t dy, int32_t dw,
                int32_t dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh);
// Blends the colour 0xAARRGGBB over the clipped rectangle by its alpha: 0 draws nothing,
// 255 stores it.
void fillRectAlpha(os::Canvas& canvas, const os::Rect& rect, uint32_t colour);
// A frame of the thickness inside the rectangle, stored unblended; a thickness that does
// not fit fills the rectangle.
void drawFrame(os::Canvas& canvas, const os::Rect& rect, uint32_t colour, int32_t thickness);
// A one-pixel horizontal or vertical line, ends included, stored unblended and clipped.
void drawStraightLine(os::Canvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);

}
