#pragma once

#include "gfx/geometry/Point.h"
#include "render/view/MapView.h"
#include "skin/images/CachedImage.h"

#include <cstdint>

namespace render {

class MapPainter;

// The icon geometry that point labels and the selected object's callout share.
namespace pointicons {

// The units of a terminated text; 0 for none.
uint32_t textLength(const char16_t* text);
// 0 inside the screen, 1 cut by the left edge, 2 cut by the right edge, 3 off the screen.
int32_t horizontalClass(int32_t sx, int32_t halfWidth, int32_t width);
// The point clamped to the screen; in the tilted view a point above the 18-degree row is
// pulled towards that row.
gfx::Point iconTestPoint(const MapView& view, int32_t x, int32_t y, const ScreenSize& size);
// The painter's picture of an image pair; null without a picture source or images.
ImageRef pictureOf(const MapPainter& painter, int32_t first, int32_t second);
// Width and height of a picture, 0 x 0 for none.
gfx::Point pictureSize(const ImageRef& picture);

}  // namespace pointicons

}  // namespace render
