#pragma once

#include "gfx/geometry/MapPoint.h"
#include "gfx/geometry/Point.h"

#include <cstdint>

class MapView;

namespace os {
class Canvas;
}

namespace render {

// Arrowheads along a line in map units, at least 140 x LogPixel pixels of line apart, one
// per segment at most; colour 0xAARRGGBB (alpha 0 draws nothing). size is the head's base
// width in pixels (at least 3), lengthFactor 0 or a multiplier of the head's length.
void drawDirectionArrows3(const MapView& view, os::Canvas& canvas, const gfx::MapPoint* points, int32_t count,
                          uint32_t colour, uint32_t outlineColour, int32_t size, int32_t lift, int32_t lengthFactor,
                          bool withShaft, bool forward);
void drawDirectionArrows(const MapView& view, os::Canvas& canvas, const gfx::Point* points, int32_t count,
                         uint32_t colour, uint32_t outlineColour, int32_t size, int32_t lift, int32_t lengthFactor,
                         bool withShaft, bool forward);

}  // namespace render
