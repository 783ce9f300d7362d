/*
 * Draws a one-pixel line on a canvas in one of three pixel formats, with or without an outline and
 * with plain or smooth edges. The entry points at the end check the format and pass their pixel
 * types to one shared template. That template first shortens a far-reaching segment, then uses the
 * canvas's outline width, fill mode and smoothing flag to pair a line walker from the header with
 * the plotters that paint its positions. The plotters refer to the canvas rather than copy it, so
 * they must not outlive the call.
 */
#include "gfx/shapes/Hairlines.h"

#include "gfx/shapes/PixelWriters.h"
#include "gfx/shapes/PolylineGeometry.h"

#include <algorithm>
#include <cstdlib>

namespace gfx {

namespace {

// Ends far outside the clip are first clipped to it, grown by the canvas size and by how
// far across the line a position can paint (the outline width, or a band of at most the
// widest profile), so a segment toward +-2^31 costs no more than one across the canvas.
// Nearer segments are walked as given. False when nothing is left.
bool boundHairline(const os::Canvas& canvas, Point& p1, Point& p2)
{
    const Rect& clip = canvas.clipRect();
    const int64_t reach = canvas.smoothLines() ? int64_t(gfx::LineProfileCache::maxWidth)
                                               : std::min<int64_t>(std::max(canvas.outlineWidth(), 0), 1 << 20);
    // For example, a plain line with outline width 3 on an 800 by 600 canvas gets 800 + 3 + 2 =
    // 805, so a clip spanning x 0 to 800 grows to -805 to 1605.
    const int64_t grow = int64_t(std::max(canvas.width(), canvas.height())) + reach + 2;
    // The sums are made in 64 bits and held to half the int32_t range: the walkers subtract the
    // ends in 32 bits, and the widest difference left, 1073741823 + 1073741824, is exactly
    // INT32_MAX.
    const Rect grown{int32_t(std::max<int64_t>(int64_t(clip.minX) - grow, INT32_MIN / 2)),
                     int32_t(std::max<int64_t>(int64_t(clip.minY) - grow, INT32_MIN / 2)),
                     int32_t(std::min<int64_t>(int64_t(clip.maxX) + grow, INT32_MAX / 2)),
                     int32_t(std::min<int64_t>(int64_t(clip.maxY) + grow, INT32_MAX / 2))};
    auto inside = [&](const Point& p) {
        return p.x >= grown.minX && p.x <= grown.maxX && p.y >= grown.minY && p.y <= grown.maxY;
    };
    if (inside(p1) && inside(p2))
        return true;
    if (clipSegmentToRect(grown, p1, p2))
        return true;
    return false;
}

// Store is the format of the plain plotters and Blend that of the coverage plotters. The points
// are taken by value, so clipping them does not reach the caller.
template <typename Store, typename Blend>
void drawHairlineIn(os::Canvas& canvas, Point p1, Point p2)
{
    if (!canvas.isValid() || !boundHairline(canvas, p1, p2))
        return;
    const uint32_t pen = canvas.penColour(), outline = canvas.outlineColour();
    const bool smooth = canvas.smoothLines();
    auto store = [&](uint32_t value) {
        return [&canvas, value](int32_t x, int32_t y) {
            if (auto* pixel = writablePixel<Store>(canvas, x, y))
                *pixel = typename Store::Pixel(value);
        };
    };
    // Taking the rule as a function pointer gives every such plotter one type, so the walkers are
    // not instantiated anew for each rule.
    auto plain = [&](void (*rule)(os::Canvas&, int32_t, int32_t, uint32_t), uint32_t value) {
        return [&canvas, rule, value](int32_t x, int32_t y) { rule(canvas, x, y, value); };
    };
    const uint32_t mode = canvas.fillMode();
    if (canvas.outlineWidth() <= 0) {
        switch (mode) {
        case 0:
        case 4:
            if (smooth)
                drawSmoothHairline(canvas, p1, p2, CoveragePlot<plotPixel<Blend>>(&canvas, pen));
            else
                drawThinSegment(p1, p2, store(pen));
            return;
        case 1:
        case 2:
            // drawSmoothHairline tests the same line width to choose profile width 2 or 1 and to
            // decide whether the last position gets its side pixels.
            if (smooth && canvas.lineWidth() != 0)
                drawSmoothHairline(canvas, p1, p2, CoveragePlot<blendOnce<Blend>>(&canvas, pen));
            else if (smooth)
                drawSmoothHairline(canvas, p1, p2, CoveragePlot<blendUnmarked<Blend>>(&canvas, pen));
            else
                drawThinSegment(p1, p2, plain(plotUnmarked<Store>, pen));
            return;
        case 3:
            if (smooth)
                drawSmoothHairline(canvas, p1, p2, CoveragePlot<blendOverOwn<Blend>>(&canvas, pen));
            else
                drawThinSegment(p1, p2, plain(plotOverOwn<Store>, pen));
            return;
        default:
            return;
        }
    }
    // Mode 3 has no outlined form: it falls to the default and draws nothing.
    switch (mode) {
    case 0:
    case 4:
        if (smooth)
            drawSmoothOutlinedHairline(canvas, p1, p2, CoveragePlot<plotPixel<Blend>>(&canvas, pen),
                                       CoveragePlot<plotPixel<Blend>>(&canvas, outline));
        else
            drawOutlinedHairline(canvas, p1, p2, store(pen), store(outline));
        return;
    // The walkers call the pen before the outline at each position, so the two rules meet the
    // pixels in that order.
    case 1:
        if (smooth)
            drawSmoothOutlinedHairline(canvas, p1, p2, CoveragePlot<blendUnmarked<Blend>>(&canvas, pen),
                                       CoveragePlot<blendOverOwn<Blend>>(&canvas, outline));
        else
            drawOutlinedHairline(canvas, p1, p2, plain(plotMarking<Store>, pen), plain(plotUnmarked<Store>, outline));
        return;
    case 2:
        if (smooth)
            drawSmoothOutlinedHairline(canvas, p1, p2, CoveragePlot<blendUnmarked<Blend>>(&canvas, pen),
                                       CoveragePlot<blendUnmarked<Blend>>(&canvas, outline));
        else
            drawOutlinedHairline(canvas, p1, p2, plain(plotUnmarked<Store>, pen), plain(plotUnmarked<Store>, outline));
        return;
    default:
        return;
    }
}

}  // namespace

}  // namespace gfx

namespace os {

void Canvas::drawHairline32(Point p1, Point p2)
{
    if (format() == format32)
        gfx::drawHairlineIn<gfx::Format32, gfx::Format32>(*this, p1, p2);
}

void Canvas::drawHairline565(Point p1, Point p2)
{
    if (format() == format565)
        gfx::drawHairlineIn<gfx::Format565, gfx::Format565>(*this, p1, p2);
}

// The plain store only casts the value to a 16-bit pixel, while blending depends on the field
// layout and so takes Format555.
void Canvas::drawHairline555(Point p1, Point p2)
{
    if (format() == format555)
        gfx::drawHairlineIn<gfx::Format565, gfx::Format555>(*this, p1, p2);
}

}  // namespace os
