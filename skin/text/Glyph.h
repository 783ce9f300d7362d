#pragma once

#include "gfx/geometry/Point.h"

#include <cstdint>
#include <memory>

namespace os {
class Canvas;
}

// The coverage bitmaps of a glyph at one angle: the body and its emboldened halo. 8-bit
// buffers hold width bytes a row, 1-bit ones pitch bytes a row (leftmost pixel in the top
// bit); top row first.
struct GlyphImage {
    int32_t left = 0;
    // Rows from the baseline to the first bitmap row, negative above it.
    int32_t top = 0;
    int32_t haloLeft = 0;
    int32_t haloTop = 0;
    std::unique_ptr<uint8_t[]> body;
    std::unique_ptr<uint8_t[]> halo;
    uint8_t mono = 0;
    int32_t bodyWidth = 0;
    int32_t bodyRows = 0;
    int32_t haloWidth = 0;
    int32_t haloRows = 0;
    int32_t angle = 0;
    int32_t bodyPitch = 0;
    int32_t haloPitch = 0;
    int32_t advanceX = 0;
    int32_t advanceY = 0;

    // The halo (when asked for and present) in haloColour, then the body in colour, with
    // the pen on the baseline. Nothing without a body.
    void draw(os::Canvas& canvas, gfx::Point pen, uint32_t colour, uint32_t haloColour, bool withHalo) const;
    // The halo alone; nothing unless both bitmaps exist.
    void drawHalo(os::Canvas& canvas, gfx::Point pen, uint32_t haloColour) const;
    // As draw with the image turned half a turn about the pen.
    void drawRotated180(os::Canvas& canvas, gfx::Point pen, uint32_t colour, uint32_t haloColour,
                        bool withHalo) const;
    // Every field but the angle, with 8-bit copies of both bitmaps: 1-bit bitmaps are
    // expanded to coverage 0 and 255.
    void copyFrom(const GlyphImage& source);
    // Turns both 8-bit bitmaps about the pen (sin and cos of the angle, counter-clockwise
    // on the screen).
    void rotate(float sin, float cos);
};

// A cached character of a font.
struct Glyph {
    static constexpr uint32_t rotationSteps = 22;

    uint16_t code = 0;
    GlyphImage image;
    int32_t inkHeight = 0;
    int32_t inkWidth = 0;
    int32_t advance = 0;
    // Turned images, made on demand by the text along lines.
    std::unique_ptr<std::unique_ptr<GlyphImage>[]> rotated;

    // The image turned by 8 x step degrees (step below rotationSteps), made on first use.
    const GlyphImage& rotatedImage(uint32_t step);
};
