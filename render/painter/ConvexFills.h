#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/ColorGradient.h"

#include <cstdint>

namespace os {
class Canvas;
}

namespace render {

// Five-point convex fills in either winding: counter-clockwise points are reversed and the
// outline mask follows them.
void fillConvex5(os::Canvas& canvas, const gfx::Point* points, uint32_t colour, uint32_t mask, uint32_t outlineColour,
                 uint32_t outlineWidth);
void fillConvex5Gradient(os::Canvas& canvas, const gfx::Point* points, const os::ColorGradient::TwoStop& ramp,
                         uint32_t mask, uint32_t outlineColour, uint32_t outlineWidth);

}  // namespace render
