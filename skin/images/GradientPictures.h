#pragma once

#include "gfx/geometry/Rect.h"
#include "skin/images/CachedImage.h"
#include "skin/images/ImageKey.h"

#include <cstdint>

class ImageCache;

namespace os {
class Canvas;
class NoiseRandom;
}

// The noise the gradient pictures add to blue, green and red (bytes laid out like a
// colour). The noise comes from the renderer's source (the image cache's; a picture's own
// canvas when it has none), never from the rest of the process; tests
// and screenshots turn the noise off with 0 and restore it with defaultGradientDither.
inline constexpr uint32_t defaultGradientDither = 0x00040404;
uint32_t gradientDither();
void setGradientDither(uint32_t amplitude);

// FramedBox keys: a solid band over the first third and a linear gradient from colour1
// to colour2 over the rest (downwards when vertical, else to the right), with an optional
// one-pixel frame. Null for a side under 1 or beyond ImageCache::largestSide.
class FramedBoxRenderer {
public:
    // Draws its noise from the source (not owned), or from each picture's own canvas.
    explicit FramedBoxRenderer(os::NoiseRandom* noise = nullptr)
        : m_noise(noise)
    {
    }
    ImageRef render(const ImageKey& key) const;

private:
    os::NoiseRandom* m_noise;
};

// Gradient keys: a radial gradient from colour1 at (3w/5, h/2) to colour2 at the right
// edge (the top edge for a tall picture) and beyond. Null for sides as above.
class GradientRenderer {
public:
    // Draws its noise from the source (not owned), or from each picture's own canvas.
    explicit GradientRenderer(os::NoiseRandom* noise = nullptr)
        : m_noise(noise)
    {
    }
    ImageRef render(const ImageKey& key) const;

private:
    os::NoiseRandom* m_noise;
};

// Round keys: a globe of radius - 1, shaded from a highlight above and left of its
// centre, crossed by meridians and parallels, on a blurred disc of the line colour. Null
// for a radius under 1 or a side beyond ImageCache::largestSide.
class RoundRenderer {
public:
    // Draws its noise from the source (not owned), or from each picture's own canvas.
    explicit RoundRenderer(os::NoiseRandom* noise = nullptr)
        : m_noise(noise)
    {
    }
    ImageRef render(const ImageKey& key) const;

private:
    os::NoiseRandom* m_noise;
};

// A framed box in the rectangle through a cached FramedBox picture; a plain fill (framed
// only when the frame colour differs) when the colours are equal. Nothing for an empty
// rectangle or one outside the clip.
void drawFramedBox(ImageCache& cache, os::Canvas& canvas, gfx::Rect rect, const uint32_t& colour1,
                   const uint32_t& colour2, const uint32_t& frameColour, uint8_t framed, uint8_t vertical);
// The rectangle filled with the current style's dialog background (colours 42 and 43)
// through a cached Gradient picture, copied opaque. Nothing without a current style.
void drawStyleGradient(ImageCache& cache, os::Canvas& canvas, gfx::Rect rect);
