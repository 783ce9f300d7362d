#pragma once

#include "gfx/bitmap/Bitmap.h"

#include <cstdint>

namespace os {

class InputStream;

// Decodes the PNG at the stream's position, or the window of it (cut to the image), into a
// new bitmap of the format (1, 2 or 3) that the caller owns. alphaMode 0 drops the alpha
// (32-bit pixels get alpha byte 0), 1 premultiplies it ((c x (A + 1)) >> 8; 16-bit formats
// get the image over black). Null for anything that is not a whole, sound PNG.
Bitmap* readPng(InputStream& stream, const Rect* window, int32_t alphaMode, PixelFormat format);

}
