#pragma once

#include "gfx/bitmap/Bitmap.h"

#include <cstdint>

namespace os {

// Options of blendBlit: bits 0-7 must be 0, bits 16-23 the alpha (255 opaque), bits 24-31
// the mode, 1 = use the premultiplied per-pixel alpha of a 32-bit source.
inline constexpr uint32_t blendOptions(uint8_t alpha, bool useSourceAlpha)
{
    return (uint32_t(alpha) << 16) | (uint32_t(useSourceAlpha ? 1 : 0) << 24);
}

// Draws the width x height block of the source at (sourceX, sourceY) with its top-left at
// (x, y) of the destination, clipped to the destination's clip and the source. 0 when the
// options' low byte is set or source and destination are one bitmap, else 1.
int32_t blendBlit(const Bitmap& source, Canvas& destination, int32_t x, int32_t y, int32_t width, int32_t height,
                  int32_t sourceX, int32_t sourceY, uint32_t options);

// The blend paths, on a clipped rectangle; destination and source formats 1, 2 or 3 (the
// per-pixel paths need a 32-bit source).
void blendConstantAlpha(Bitmap& destination, const Bitmap& source, const Rect& rect, Point sourcePoint, uint32_t a);
void blendSourceAlphaFull(Bitmap& destination, const Bitmap& source, const Rect& rect, Point sourcePoint);
void blendSourceAlpha(Bitmap& destination, const Bitmap& source, const Rect& rect, Point sourcePoint, uint32_t a);

// The colour-keyed copy bodies by destination format, on a clipped rectangle of a 32-bit
// source.
void keyedCopy32(const Bitmap& source, Bitmap& destination, const Rect& rect, Point sourcePoint, uint32_t key,
                 uint8_t ignoreAlpha);
void keyedCopy565(const Bitmap& source, Bitmap& destination, const Rect& rect, Point sourcePoint, uint32_t key,
                  uint8_t ignoreAlpha);
void keyedCopy555(const Bitmap& source, Bitmap& destination, const Rect& rect, Point sourcePoint, uint32_t key,
                  uint8_t ignoreAlpha);

}
