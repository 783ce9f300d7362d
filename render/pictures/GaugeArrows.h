#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"

#include <cstdint>

namespace os {
class Canvas;
}

namespace render {

class PictureSurface;

// The point counts of the gauge arrows' shapes.
inline constexpr int32_t turnArrowPoints = 71;
inline constexpr int32_t roundaboutArrowPoints = 71;
inline constexpr int32_t gaugeCirclePoints = 62;
inline constexpr int32_t pointerPoints = 7;

// The fill and outline of a colour variant: 0 on the route, 1 automatic, 2 off the road;
// any other variant white with a black outline.
void gaugeArrowColours(int32_t variant, uint32_t& outline, uint32_t& fill);

// The arrows of the trip computer's fields, designed in a plane of y downward and fitted
// whole into the rectangle, centred. Angles in degrees are positive to the right.
void drawTurnArrowDegrees(PictureSurface& surface, const gfx::Rect& rect, float degrees, int32_t variant);
// Class 7 draws the roundabout arrow with the hole colour; 0 to 6 and 8 to 10 the turn
// arrow; any other class nothing.
void drawManoeuvreGaugeArrow(PictureSurface& surface, const gfx::Rect& rect, float degrees, int32_t turnClass,
                             int32_t variant, uint32_t holeColour);
void drawTurnArrow(PictureSurface& surface, const gfx::Rect& rect, float radians, uint32_t fill, uint32_t outline);
void drawRoundaboutGaugeArrow(PictureSurface& surface, const gfx::Rect& rect, float radians, uint32_t fill,
                              uint32_t holeColour, uint32_t outline);
// A pointer toward the bearing: 0 up, growing clockwise.
void drawDirectionPointer(PictureSurface& surface, const gfx::Rect& rect, float bearing, int32_t variant);
// The pointer with a shaft that grows with percent (0 a bare head, 100 full length).
void drawScaledPointer(PictureSurface& surface, const gfx::Rect& rect, float bearing, int32_t percent,
                       uint32_t outline, uint32_t fill);

// Builders; count is the number of points already in the buffer and grows by the shape's.
void buildTurnArrow(gfx::Point* points, int32_t& count, float radians);
void buildRoundaboutArrow(gfx::Point* points, int32_t& count, float radians);
void appendCircle(gfx::Point* points, int32_t& count);
void appendRotatedHead(gfx::Point* points, int32_t& count, int32_t cx, int32_t cy, float rotation, int32_t length,
                       int32_t shaftHalf, int32_t headHalf);
void buildPointer(gfx::Point* points, int32_t cx, int32_t cy, float rotation, int32_t length, int32_t shaftHalf,
                  int32_t headHalf);
// Scales the points into the rectangle, centred; false (points unchanged) for a shape
// without extent in either direction.
bool fitPointsToRect(gfx::Point* points, int32_t count, const gfx::Rect& rect);
void wrapTwoPi(float& angle);

// The same drawings on a canvas.
void drawTurnArrowDegrees(os::Canvas& canvas, const gfx::Rect& rect, float degrees, int32_t variant);
void drawManoeuvreGaugeArrow(os::Canvas& canvas, const gfx::Rect& rect, float degrees, int32_t turnClass,
                             int32_t variant, uint32_t holeColour);
void drawDirectionPointer(os::Canvas& canvas, const gfx::Rect& rect, float bearing, int32_t variant);
void drawScaledPointer(os::Canvas& canvas, const gfx::Rect& rect, float bearing, int32_t percent, uint32_t outline,
                       uint32_t fill);

}  // namespace render
