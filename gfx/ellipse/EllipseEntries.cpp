/*
 * Turns canvas calls for ellipses, circles and dots into boxes for the ellipse bodies. The ellipse
 * calls order and clip-test their corners through prepareEllipseRect, then hand on the box if
 * ellipseBoxFits accepts it; boxes at most two pixels wide or high go to the rectangle calls
 * instead. The circle calls take colours and outline width from canvas state, so what an earlier
 * call stored there decides how they look. drawDot sets that state itself and derives its diameter
 * from the line and ring widths.
 */
#include "gfx/Canvas.h"
#include "gfx/ellipse/EllipseBodies.h"
#include "gfx/fills/RadialRamp.h"

#include <algorithm>
#include <utility>

namespace os {

// The corners may come in either order and are swapped in the caller's variables, so after a true
// result x1, y1 is the top left. On false w and h are not set.
bool Canvas::prepareEllipseRect(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, int64_t& w, int64_t& h) const
{
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    if (!isRectInClip({x1, y1, x2, y2}))
        return false;
    // The rectangle is half-open but the bodies take an inclusive box, hence the extra 1: x1 = 10
    // and x2 = 20 cover columns 10..19 and give w = 9.
    w = int64_t(x2) - x1 - 1;
    h = int64_t(y2) - y1 - 1;
    return true;
}

void Canvas::drawEllipse(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour)
{
    m_penColour = convertColour(colour);
    int64_t w, h;
    if (!m_bitmap.isDrawable() || !prepareEllipseRect(x0, y0, x1, y1, w, h))
        return;
    if (w > 1 && h > 1) {
        if (gfx::ellipseBoxFits(x0, y0, w, h))
            gfx::drawEllipseBody(*this, x0, y0, int32_t(w), int32_t(h), m_penColour, m_smoothFills != 0);
        // A box too large for the walk ends here undrawn; it must not fall through to the frame.
        return;
    }
    drawFrame({x0, y0, x1, y1}, colour, 1);
}

void Canvas::fillEllipse(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour)
{
    m_fillColour = convertColour(colour);
    m_outlineWidth = 0;
    int64_t w, h;
    if (!m_bitmap.isDrawable() || !prepareEllipseRect(x0, y0, x1, y1, w, h))
        return;
    if (w > 1 && h > 1) {
        if (gfx::ellipseBoxFits(x0, y0, w, h))
            gfx::fillEllipseBody(*this, x0, y0, int32_t(w), int32_t(h),
                                 {m_fillColour, m_outlineColour, 0, m_smoothFills != 0});
        return;
    }
    fillRect({x0, y0, x1, y1}, colour);
}

void Canvas::fillEllipseOutlined(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t fill, uint32_t outline,
                                 int32_t outlineWidth)
{
    // Stored before the drawable and clip tests, so a later fillCircle sees these values even when
    // this call paints nothing.
    m_outlineColour = convertColour(outline);
    m_outlineWidth = outlineWidth;
    m_fillColour = convertColour(fill);
    int64_t w, h;
    if (!m_bitmap.isDrawable() || !prepareEllipseRect(x0, y0, x1, y1, w, h))
        return;
    if (w > 1 && h > 1) {
        if (gfx::ellipseBoxFits(x0, y0, w, h))
            gfx::fillEllipseBody(*this, x0, y0, int32_t(w), int32_t(h),
                                 {m_fillColour, m_outlineColour, outlineWidth, m_smoothFills != 0});
        // A wide ring is painted as two plain fills and leaves no outline width behind.
        if (uint32_t(outlineWidth) > 1)
            m_outlineWidth = 0;
        return;
    }
    // So thin a box is filled in the outline colour, whatever the outline width.
    fillRect({x0, y0, x1, y1}, outline);
}

void Canvas::fillEllipseGradient(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const Point& point1,
                                 const Point& point2, uint32_t colour1, uint32_t colour2, uint32_t dither)
{
    // Coinciding points give colour1 here; the ramp's own rule for a zero distance would give
    // colour2.
    if (colour1 == colour2 || point1 == point2) {
        fillEllipse(x0, y0, x1, y1, colour1);
        return;
    }
    int64_t w, h;
    if (!m_bitmap.isDrawable() || !prepareEllipseRect(x0, y0, x1, y1, w, h))
        return;
    if (w <= 1 || h <= 1) {
        fillGradient({x0, y0, x1, y1}, point1, point2, colour1, colour2, dither);
        return;
    }
    m_outlineWidth = 0;
    if (!gfx::ellipseBoxFits(x0, y0, w, h))
        return;
    // The ramp covers the distances the visible part of the ellipse reaches.
    Rect area = {x0, y0, x1, y1};
    clipToCanvas(area);
    gfx::RadialRamp ramp;
    if (!ramp.build(point1, point2, colour1, colour2, dither, area))
        return;
    // The descriptor belongs to the local ramp, so the former pointer must be back before the
    // return, or the canvas would keep one to a destroyed object.
    const gfx::GradientSpanDescriptor* previous = m_activeGradient;
    m_activeGradient = &ramp.descriptor();
    gfx::fillEllipseGradientRows(*this, x0, y0, int32_t(w), int32_t(h));
    m_activeGradient = previous;
}

// d is an inclusive extent: d = 9 spans ten columns and rows.
void Canvas::drawCircle(int32_t x, int32_t y, int32_t d)
{
    if (m_bitmap.isDrawable() && gfx::ellipseBoxFits(x, y, d, d))
        gfx::drawCircleBody(*this, x, y, d, m_penColour, m_smoothFills != 0);
}

void Canvas::fillCircle(int32_t x, int32_t y, int32_t d)
{
    if (m_bitmap.isDrawable() && gfx::ellipseBoxFits(x, y, d, d))
        gfx::fillCircleBody(*this, x, y, d, {m_fillColour, m_outlineColour, m_outlineWidth, m_smoothFills != 0});
}

void Canvas::drawDot(Point point, uint32_t fill, uint32_t ring, uint32_t width, int32_t ringWidth)
{
    if (!m_roundCaps)
        return;
    if (width == 0)
        width = 1;
    m_penColour = m_fillColour = convertColour(fill);
    m_outlineColour = convertColour(ring);
    m_outlineWidth = ringWidth;
    // Worked out in 64 bits and stored modulo 2^32; the signed read below brings a negative width
    // back.
    int64_t lineWidth = m_smoothLines ? int64_t(width) - 1 : int64_t(width) - 2 * int64_t(ringWidth);
    m_lineWidth = uint32_t(lineWidth);
    if (!m_roundJoins || !m_bitmap.isDrawable())
        return;
    // A line width below 3 (negative from a ring wider than half the dot) draws nothing.
    int64_t lw = int32_t(m_lineWidth);
    int64_t ow = ringWidth;
    if (lw < 3 || (lw == 3 && ow == 0))
        return;
    // Width 10 with ring 2 gives lw = 6 and d = 2 * (2 + 2) = 8 without smoothing, or lw = 9 and d
    // = 2 * (1 + 4) = 10 with it. Width 10 without a ring or smoothing gives d = 5.
    int64_t d;
    if (ow == 0)
        d = lw >> 1;
    else if (m_smoothLines)
        d = 2 * ((ow >> 1) + (lw >> 1));
    else
        d = 2 * (ow + ((lw - 1) >> 1));
    // Kept in 64 bits so that ellipseBoxFits can refuse the box before the casts narrow it.
    int64_t x0 = point.x - d / 2, y0 = point.y - d / 2;
    if (!gfx::ellipseBoxFits(x0, y0, d, d))
        return;
    if (!isRectInClip({int32_t(x0), int32_t(y0), int32_t(x0 + d), int32_t(y0 + d)}))
        return;
    gfx::fillCircleBody(*this, int32_t(x0), int32_t(y0), int32_t(d),
                        {m_penColour, m_outlineColour, ringWidth, m_smoothFills != 0});
    if (uint32_t(ringWidth) > 1)
        m_outlineWidth = 0;
}

}
