#pragma once

#include "gfx/geometry/Rect.h"
#include "os/core/String.h"
#include "skin/images/ImageKey.h"

#include <cstdint>

class ImageCache;

// The balloon the on-screen keyboard shows above a pressed key that offers several
// characters: where it lies, where a touch picks a character, its stretched picture with
// the tail over the key, the characters one per cell and how they fill the rows.
struct KeyHint {
    // Lays the balloon out above the key whose centre column is x and whose top row is y,
    // inside bounds horizontally, for keys of keySize and characters of fontSize pixels.
    KeyHint(ImageCache& cache, const gfx::Rect& bounds, int32_t x, int32_t y, const os::String& text,
            const ImageSize& keySize, int32_t fontSize);

    gfx::Rect rect;
    // The balloon's content area grown by one cell height above and below.
    gfx::Rect touchRect;
    // "keyboard-hint-middle.png" stretched to the balloon, factorX placing the tail.
    ImageKey image;
    os::String text;
    // Characters in the first row of two; -1 for one row.
    int32_t charsPerRow = -1;
    int32_t fontSize = 0;
    int32_t selected = -1;
};
