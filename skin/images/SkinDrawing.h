#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageKey.h"

#include <cstdint>

class ImageCache;
class TextLayout;

namespace os {
class Canvas;
class String;
}

// How screens and controls draw skin pictures and skinned texts through the image cache.
// Pictures come from Named keys (imageKeyBox also takes Stretched ones); a key of another
// kind has no picture here: nothing is drawn and the record is the empty one.

// The layout record of the picture at the size (a Stretched key brings its own size). A
// size of 1 x 1 gives the picture's natural size, insets and stretch bits. False, with the
// empty record, for other kinds of key.
bool imageKeyBox(ImageCache& cache, SkinBox& box, const ImageKey& key, ImageSize size);
// The picture stretched into the rectangle; a direction it does not stretch in keeps its
// natural extent from the top-left corner.
void drawImageKeyInRect(ImageCache& cache, os::Canvas& canvas, gfx::Rect rect, const ImageKey& key, uint8_t alpha);
// The text in the content area of state 0 in the box's text colours and alignment, with
// the style's font of that index; a HyphenTextLayout when no layout is given.
void drawBoxText(os::Canvas& canvas, gfx::Rect rect, const SkinBox& box, const os::String& text,
                 const uint32_t& fontIndex, TextLayout* layout);
// Places a size in the rectangle by the box's alignment bits; divisions truncate.
gfx::Point alignInRect(gfx::Point& point, const gfx::Rect& rect, const ImageSize& size, uint32_t alignment);
// A stretchable icon at its natural size in the content area of a state.
void drawBoxStateImage(ImageCache& cache, os::Canvas& canvas, gfx::Rect rect, const SkinBox& box,
                       const ImageKey& key, uint32_t state, uint8_t alpha);
// A picture without marker border in the content area of a state.
void drawBoxStateBitmap(ImageCache& cache, os::Canvas& canvas, gfx::Rect rect, const SkinBox& box,
                        const ImageKey& key, uint32_t state, uint8_t alpha);
