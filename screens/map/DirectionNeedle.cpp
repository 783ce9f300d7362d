/*
 * Computes and draws a two-coloured direction needle, and zeroes groups of trip counters. The
 * needle starts as two triangles of whole-pixel offsets around zero, which are laid on the ground
 * if the view is tilted, moved to their screen place, and then outlined and filled. The counter
 * reset shares no state with the drawing.
 */
#include "screens/map/DirectionNeedle.h"

#include "gfx/Canvas.h"
#include "os/core/FastMath.h"
#include "render/view/MapView.h"
#include "skin/SkinStyle.h"
#include "ui/settings/ScalarSettings.h"

#include <cmath>

namespace directionneedle {

// Halves go up for either sign: 2.5 gives 3 and -2.5 gives -2.
int32_t roundHalfUp(float v)
{
    return int32_t(std::floor(v + 0.5f));
}

} // namespace directionneedle

bool directionNeedleTriangles(int32_t halfWidth, int32_t halfLength, float angle, gfx::Point a[3], gfx::Point b[3])
{
    using directionneedle::roundHalfUp;
    if (!std::isfinite(angle))
        return false;
    // Whole turns first, so that large angles keep their precision.
    const float turned = std::fmod(angle, 360.0f);
    const float radians = turned * 3.14159274f / 180.0f;
    const float c = os::fastCos(radians);
    const float s = os::fastSin(radians);
    const gfx::Point tip{roundHalfUp(float(halfLength) * c), roundHalfUp(float(halfLength) * s)};
    // Negated from the rounded tip, not rounded by itself, so both ends stay equally far from the
    // centre: 2.5 and -2.5 would round to 3 and -2.
    const gfx::Point back{-tip.x, -tip.y};
    const int32_t sx = roundHalfUp(float(halfWidth) * s);
    const int32_t sy = roundHalfUp(float(halfWidth) * c);
    a[0] = tip;
    a[1] = back;
    // At angle 0 with half width 4 and half length 10 the tip is (10, 0), the back (-10, 0), this
    // side point (0, -4) and the other (0, 4).
    a[2] = {sx, -sy};
    b[0] = back;
    b[1] = tip;
    b[2] = {-sx, sy};
    return true;
}

void transformScreenPoints(int32_t x, int32_t y, gfx::Point* points, int32_t count, const MapView* view)
{
    if (!points || count <= 0)
        return;
    if (view && view->isTilted()) {
        // The offsets are shifted to the centre pixel for the projection and back again, so the
        // needle is foreshortened as at the view's centre, wherever (x, y) lies.
        const gfx::Point centre = view->centerPixel();
        for (int32_t i = 0; i < count; ++i)
            points[i] = {points[i].x + centre.x, points[i].y + centre.y};
        view->layFigureOnGround(centre, points, count);
        for (int32_t i = 0; i < count; ++i)
            points[i] = {points[i].x - centre.x, points[i].y - centre.y};
    }
    for (int32_t i = 0; i < count; ++i)
        points[i] = {points[i].x + x, points[i].y + y};
}

void drawDirectionNeedle(os::Canvas& canvas, int32_t x, int32_t y, int32_t halfWidth, int32_t halfLength, float angle,
                         const MapView* view)
{
    gfx::Point a[3], b[3];
    if (!directionNeedleTriangles(halfWidth, halfLength, angle, a, b))
        return;
    transformScreenPoints(x, y, a, 3, view);
    transformScreenPoints(x, y, b, 3, view);
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    const uint32_t outlineColour = style ? uint32_t(style->colour(0)) : 0xFF000000u;
    const uint32_t edgeColour = style ? uint32_t(style->colour(1)) : 0xFF000000u;
    const uint32_t width = style && style->pixelScale() == 1 ? 3 : 4;
    // Runs tip, blue side, back, red side and tip again, which closes the line. It is drawn first,
    // so the fills cover its inner part.
    const gfx::Point outline[5] = {a[0], a[2], a[1], b[2], a[0]};
    canvas.drawPolyline(outline, 5, outlineColour, width, false);
    uint8_t lines = 0, fills = 0;
    int32_t profile = 0;
    canvas.getSmoothing(lines, fills, profile);
    // Only the fill smoothing is switched off; the saved value is put back below for whatever is
    // drawn next on this canvas.
    canvas.setSmoothing(lines, 0, profile);
    canvas.fillPolygonOutlined(a, 3, 0x0000FFu, edgeColour);
    canvas.fillPolygonOutlined(b, 3, 0xFF0000u, edgeColour);
    canvas.setSmoothing(lines, fills, profile);
}

void resetTripCounters(const TripCounters& trip)
{
    if (trip.value) {
        trip.value[0] = 0;
        trip.value[1] = 0;
    }
    if (trip.enumSetting)
        trip.enumSetting->set(0);
    for (uint32_t i = 0; i < 3; ++i) {
        // Word and text are tested separately, so a group may have either without the other.
        if (trip.words[i])
            *trip.words[i] = 0;
        if (trip.texts[i])
            trip.texts[i]->set(os::String(u"0"));
    }
}
