#pragma once

#include "gfx/bitmap/Bitmap.h"
#include "gfx/geometry/Point.h"

#include <cstdint>

namespace os {

// Copies the source pixel at sourcePoint to (x, y) of the destination. A position outside
// either bitmap copies nothing. Palette indexes stay indexes between two palette bitmaps;
// a palette entry becomes a pixel of the destination's format; pixels of another size are
// converted. A pixel into a palette bitmap from one without copies nothing.
void copyPixel(Bitmap& destination, int32_t x, int32_t y, const Bitmap& source, Point sourcePoint);

}
