#pragma once

#include "gfx/bitmap/Bitmap.h"
#include "os/core/Exception.h"

#include <cstdint>

namespace os {

class InputStream;
class OutputStream;

// Thrown by writeBmp for a bitmap of a format it cannot write.
class UnrecognizedBitmapFormatException : public FormatException {
public:
    String message() const override;
};

// Reads one uncompressed 8-, 16- or 32-bit BMP (bit fields 565 and 555 for 16 bits) from
// the stream's position into the empty canvas, in the canvas's format, shrunk by 2^shift
// when both sides allow it. window and flag belong to the PNG reader and are unused.
// False, with the canvas still empty, for anything else.
bool readBmp(const Rect* window, bool flag, InputStream& stream, Canvas& canvas, int32_t shift);

// Writes the bitmap top-down with 32 bits per pixel, or 8 bits and its palette.
void writeBmp(OutputStream& stream, const Bitmap& bitmap);

}
