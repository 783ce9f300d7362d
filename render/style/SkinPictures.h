#pragma once

#include "skin/images/CachedImage.h"

#include <cstdint>

namespace os {
class Canvas;
}

namespace render {

// Where the painter takes the run-time pictures of the application's current skin. The
// application installs its source at start-up; until then there are no pictures.
class RuntimePictureSource {
public:
    virtual ~RuntimePictureSource();
    // The run-time picture of the number; null when the skin has none.
    virtual ImageRef runtimePicture(int32_t number) const = 0;
};

// Installs the source (not owned; null removes it).
void setRuntimePictureSource(const RuntimePictureSource* source);
const RuntimePictureSource* runtimePictureSource();

// The picture drawn for numbers the skin has no picture for.
inline constexpr int32_t fallbackSkinImage = 18;

// Draws the skin's run-time picture of the number (the fallback picture when it has none)
// at (x, y) with its own alpha; the blit's result, 0 when there is no picture.
int32_t drawSkinImage(int32_t number, os::Canvas& canvas, int32_t x, int32_t y);
// A new counted copy of the same picture, null when there is none.
void makeSkinPicture(ImageRef& out, int32_t number);

}  // namespace render
