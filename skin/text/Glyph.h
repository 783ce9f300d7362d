#pragma once

#include <cstdint>
#include <memory>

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
};
