#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"

#include <cstdint>

class MapView;

namespace os {
class Canvas;
}

namespace render {

// The vehicle's position on the map: a chevron shaded as a low pyramid by a light 50
// pixels right of and below its apex when the direction is known, else a disc; colours
// 16 (fill), 17 (outline) and 18 (halo) of the current style, size the width of colour 16.
// Writes the cursor's screen bounds to bounds ({1, 1, 0, 0} when nothing is drawn).
void drawPositionCursor(os::Canvas& canvas, const MapView& view, gfx::Rect& bounds);
// The apex (or disc centre) of the last cursor drawn, or null when the last call drew none
// or the pointer was cleared since.
const gfx::Point* cursorApexPointer();
void clearCursorApexPointer();
// Moves a map point to the view's centre while the view follows the position (its owner
// flag set) and the fix was not just lost.
void snapCursorToViewCentre(int32_t& x, int32_t& y, const MapView& view);
// 256 times the cosine between apex - light and apex - p; 0 for a face turned away.
int32_t lightFactor(const gfx::Point& light, const gfx::Point& apex, const gfx::Point& p);
// lightFactor of the apex moved along the outward normal of the edge p-q.
int32_t edgeLightFactor(const gfx::Point& light, const gfx::Point& apex, const gfx::Point& p, const gfx::Point& q);
// Fills the polygon in the colour darkened to (factor + 92) / 256, never brighter.
void fillShadedPolygon(os::Canvas& canvas, const gfx::Point* points, int32_t n, uint32_t colour, int32_t factor);

}  // namespace render
