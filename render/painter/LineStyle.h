#pragma once

#include "gfx/geometry/MapPoint.h"
#include "gfx/geometry/Point.h"

#include <cstdint>

class MapView;
class SkinStyle;
struct LineProfile;

namespace os {
class Canvas;
}

namespace render {

// The tilt of the view that looks straight down.
constexpr int32_t straightDownTilt = 90;

// How one line is drawn: body, casing, pattern, height, caps, arrows and profile.
struct LineStyle {
    // 1 a one-pixel line, -1 a dashed one-pixel line, 2 and more a wide line.
    int32_t width = 0;
    uint32_t colour = 0;
    // 0 no casing, -1 a dotted centre line instead.
    int32_t outlineWidth = 0;
    uint32_t outlineColour = 0;
    uint32_t patternKind = 0;
    uint32_t patternColour = 0;
    int32_t height = 0;
    uint8_t oneSided = 0;
    // Start: 0 disc, 1 flat with its edge outlined, 3 round. End: 2 arrow head, 3 round,
    // else disc.
    uint8_t startCap = 0;
    uint8_t endCap = 0;
    uint32_t arrowColour = 0;
    uint32_t arrowOutlineColour = 0;
    const LineProfile* profile = nullptr;
};

LineStyle makeLineStyle(int32_t width, uint32_t colour, int32_t outlineWidth, uint32_t outlineColour,
                        uint32_t patternKind, uint8_t oneSided, int32_t height, uint8_t startCap, uint8_t endCap,
                        uint32_t arrowColour, uint32_t arrowOutlineColour);
// The style of one piece of a split line: the end cap only on the last piece; the source
// loses its start cap, so only the first piece gets it.
void copyLineStyle(LineStyle& target, LineStyle& source, bool isLast);

// Hue in 16.16 degrees, saturation 0..65535, value 0..255.
void rgbToHsv(uint32_t r, uint32_t g, uint32_t b, uint32_t& h, uint32_t& s, uint32_t& v);
void hsvToRgb(uint32_t h, uint32_t s, uint32_t v, uint32_t& r, uint32_t& g, uint32_t& b);
// The colour darkened for a layer steps below the ground (steps < 0), alpha 255; other
// steps keep it.
uint32_t shadeColour(uint32_t colour, int32_t steps);

// The perpendicular of (dx, dy) scaled to the length; returns the length of (dx, dy).
int32_t segmentNormal(int32_t length, int32_t dx, int32_t dy, int32_t& x, int32_t& y);
int64_t mulDiv64(int64_t a, int64_t b, int64_t c);
// origin + vector x numerator / denominator.
void scaleOffset(gfx::Point& out, const gfx::Point& origin, const gfx::Point& vector, int64_t numerator,
                 int64_t denominator);
// Swaps a and b when p lies on the side that sign names.
void orientSegment(gfx::Point& a, gfx::Point& b, const gfx::Point& p, int64_t sign);
// Joins corners i3 and i4 into their midpoint when the outline turns both ways there.
void mergeCrossingCorners(gfx::Point* points, int i1, int i2, int i3, int i4);

// The ribbon pieces of a wide line, on screen points.
// One segment: p0 right end, p1 right start, p2 left start, p3 left end.
void drawLineQuad(const SkinStyle* style, os::Canvas& canvas, const gfx::Point quad[4], LineStyle& line);
// One join polygon of 5 points (the quad and the outer corner); flag when the outer side is
// the right side.
void drawLineJoin(const SkinStyle* style, os::Canvas& canvas, const gfx::Point* points, int32_t shape, LineStyle& line,
                  bool flag);
// The five-point half-round cap at the end point, in the direction (dx, dy), map units.
void drawPointedCap(const MapView& view, os::Canvas& canvas, const LineStyle& line, const gfx::Point& end, int32_t dx,
                    int32_t dy, int32_t width, bool flag);
void drawPointedCap3(const MapView& view, os::Canvas& canvas, const LineStyle& line, const gfx::MapPoint& end,
                     int32_t dx, int32_t dy, int32_t width, bool flag);
// n - 1 patterned lines along the quad, dividing it into n strips.
void drawLineHatch(const SkinStyle* style, os::Canvas& canvas, const gfx::Point quad[4], uint32_t n, uint32_t colour);
// The sides of an underground segment: left and right start corners in map units.
struct TunnelSegment {
    gfx::Point left;
    gfx::Point right;
};
// The ribs along an underground segment of length (map units), one per 1,024 units.
void drawTunnelRibs(const SkinStyle* style, os::Canvas& canvas, const MapView& view, int32_t length, int32_t dx, int32_t dy,
                    int32_t startHeight, int32_t endHeight, const TunnelSegment& segment);
// Two posts, and the top bar too when height <= -512.
void drawRibLines(const SkinStyle* style, os::Canvas& canvas, const gfx::Point points[4], int32_t height);

// The dash pattern of one-pixel lines and the hatch pattern, by the style's LogPixel.
void dottedPattern(const SkinStyle* style, uint32_t& bits, uint32_t& period);
void hatchPattern(const SkinStyle* style, uint32_t& bits, uint32_t& period);

}  // namespace render
