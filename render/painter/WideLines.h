#pragma once

#include "gfx/geometry/MapPoint.h"
#include "gfx/geometry/Point.h"
#include "render/painter/LineStyle.h"
#include "map/StyledPolyline.h"

#include <cstdint>

class MapView;
class SkinStyle;

namespace os {
class Canvas;
}

namespace render {

// A line as a ribbon of quads built in map units, joined at its vertices and closed by its
// caps, projected through the view. outlineOnly rasterises only the pieces' areas through
// the canvas's hit marking (the shadows of the layered drawing).
void drawWideLine(const MapView& view, os::Canvas& canvas, const gfx::Point* points, int32_t count,
                  const LineStyle& style, bool outlineOnly);
// The same with a height per vertex; with outlineOnly and a style height of 0 the ribbon
// lies on the ground.
void drawWideLine3(const MapView& view, os::Canvas& canvas, const gfx::MapPoint* points, int32_t count,
                   const LineStyle& style, bool outlineOnly);
// A line of an object type and kind drawn at once with its style for the view; the
// style's pixel width, 0 when nothing was drawn.
int32_t drawLineByType(SkinStyle& style, const MapView& view, os::Canvas& canvas, const gfx::Point* points,
                       int32_t count, const gfx::Point* screen, int32_t screenCount, uint32_t type, uint32_t kind);
// One pooled range with its cached projection.
void drawLineGeometry(StyledPolyline::PointRange& range, const MapView& view, os::Canvas& canvas,
                      const LineStyle& style, bool outlineOnly);
void drawLineGeometryForStyle(SkinStyle& style, const MapView& view, os::Canvas& canvas,
                              StyledPolyline::PointRange& range, const LineStyle& line);

}  // namespace render
