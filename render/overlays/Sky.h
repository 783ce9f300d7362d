#pragma once

#include "gfx/bitmap/PixelFormat.h"
#include "gfx/geometry/Point.h"
#include "os/core/OwnedPtr.h"

#include <cstdint>
#include <vector>

class MapView;

namespace os {
class Canvas;
}

namespace render {

class FrameContext;

// The rows of the sky and haze pictures per unit of the style's LogPixel.
inline constexpr int32_t skyRowsPerLogPixel = 35;
// Space around the globe and the light rim along its edge.
inline constexpr uint32_t spaceColour = 0xFF000000u;
inline constexpr uint32_t globeRimColour = 0xFF83A8C9u;
// The rim is left out when its profile would need more bytes than this (a globe many
// screens wide whose edge still shows).
inline constexpr uint64_t largestRingMaskBytes = 16u << 20;

// The coverage profile of the globe's rim: the ring between the inner and the outer radius,
// brightest at the middle one, as one run of coverage bytes a row of a quarter (and the same
// run mirrored for the other side), each pixel of the ring once; kept until the radii change.
struct RingMask {
    // A row's run: columns from first on, its bytes at offset (left to right) and at
    // offset + length (mirrored).
    struct Run {
        int32_t first = 0;
        int32_t length = 0;
        size_t offset = 0;
    };
    std::vector<uint8_t> bytes;
    std::vector<Run> rows;
    int32_t inner = 0;
    int32_t middle = 0;
    int32_t outer = 0;

    // Empty unless inner < middle < outer and the profile fits in largestRingMaskBytes.
    void build(int32_t innerRadius, int32_t middleRadius, int32_t outerRadius);
    void draw(os::Canvas& canvas, gfx::Point centre, uint32_t colour) const;
    bool isEmpty() const { return bytes.empty(); }
};

// The sky of the tilted view and the haze over the farthest map rows, 35 rows per LogPixel
// of the current style; none when that is 0. top is the colour above the sky picture.
void buildSkyBitmaps(os::OwnedPtr<os::Canvas>& sky, os::OwnedPtr<os::Canvas>& haze, uint32_t& top,
                     os::PixelFormat format, int32_t width);
// The sky above the view's horizon rows and the haze stretched over the band below them.
void drawSky(os::Canvas& canvas, const os::Canvas* sky, const os::Canvas* haze, uint32_t top, const MapView& view);
// Space and rim around the globe of the straight-down globe levels, while the frame shows a
// map; nothing when the globe covers the canvas.
void drawGlobeRim(const FrameContext& frame, RingMask& cache, os::Canvas& canvas, const MapView& view);
// Fills everything outside the circle of the radius, runs symmetric about the pixel
// boundary left of the centre column.
void fillOutsideCircle(os::Canvas& canvas, gfx::Point centre, int32_t radius, uint32_t colour);

}  // namespace render
