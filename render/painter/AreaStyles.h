#pragma once

#include "gfx/geometry/Point.h"

#include <cstdint>

class MapView;
class SkinStyle;
struct PenSpec;
struct PolygonStyleLevel;

namespace os {
class Canvas;
}

namespace render {

// Key 75, the background area.
constexpr uint16_t backgroundAreaType = 75;

// Fills screen points with the fill of the level (null: the style's default fill); key 75
// always takes the background fill, unsmoothed, in mask mode 4.
void fillAreaWithStyle(SkinStyle& style, os::Canvas& canvas, const gfx::Point* shape, int32_t count, uint16_t key,
                       bool isRect, PolygonStyleLevel* level);
// The same with the key's first polygon level.
void fillArea(SkinStyle& style, os::Canvas& canvas, const gfx::Point* shape, int32_t count, uint16_t key,
              bool isRect);
// The same with the type's polygon level for the view.
void fillAreaOfType(SkinStyle& style, os::Canvas& canvas, const gfx::Point* shape, int32_t count, uint16_t type,
                    bool isRect, const MapView& view);
// A horizontal sample of the key's line style in the rectangle.
void drawLineSample(SkinStyle& style, const MapView& view, os::Canvas& canvas, int32_t x, int32_t y, int32_t width,
                    int32_t height, uint16_t key);
// A legend swatch of an object type drawn from the style: class 1 a line type, 2 and 3 an
// area type, framed with the pen's colour. False when the type's swatch needs a picture or the class is unknown.
bool drawTypeSwatch(SkinStyle& style, const PenSpec& pen, const MapView& view, os::Canvas& canvas, uint32_t typeClass, uint16_t type,
                    int32_t x, int32_t y, int32_t width, int32_t height, int32_t frameThickness);
// The swatch framed with the style's separator pen.
bool drawTypeSample(SkinStyle& style, const MapView& view, os::Canvas& canvas, uint32_t typeClass, uint16_t type,
                    int32_t x, int32_t y, int32_t width, int32_t height);

}  // namespace render
