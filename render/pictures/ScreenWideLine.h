#pragma once

#include "gfx/geometry/Point.h"
#include "render/painter/LineStyle.h"

#include <cstdint>

namespace render {

class PictureSurface;

// A wide line over points that are already pixels: mitred inner corners, triangles in the
// outer corners and an arrow head as the only cap (endCap 2). The style is copied.
void drawScreenWideLine(PictureSurface& surface, const gfx::Point* points, int32_t count, const LineStyle& style);

}  // namespace render
