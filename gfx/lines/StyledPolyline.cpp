/*
 * Draws solid, dashed and dotted polylines, single lines and bordered rectangles by handing them
 * to the polyline code of the canvas's pixel format. The general entry picks the variant for the
 * format; a variant called on a canvas of another format draws nothing. A solid line goes through
 * the member body passed in, a patterned one through the pattern drawer with two numbers that
 * differ per style.
 */
#include "gfx/Canvas.h"
#include "gfx/lines/PatternPolyline.h"

#include <algorithm>

namespace os {

namespace {

using PolylineBody = void (Canvas::*)(const Point*, int32_t, uint32_t, bool, uint32_t);

// Style 0 a solid polyline of the width (at least 1), 1 dashed, 2 dotted; patterned lines
// are one pixel wide whatever the width.
void drawStyled(Canvas& canvas, PolylineBody body, const Point* points, int32_t count, uint32_t style, int32_t width,
                uint32_t colour)
{
    if (!points || count < 2)
        return;
    switch (style) {
    case 0:
        // The format bodies take no colour: they read the canvas's pen, so it must be set before
        // the call, and it stays set afterwards.
        canvas.setPenColour(colour);
        (canvas.*body)(points, count, uint32_t(std::max(width, 1)), false, 0);
        break;
    case 1:
        gfx::drawPatternPolylineByMode(canvas, points, count, colour, 63, 12);
        break;
    case 2:
        gfx::drawPatternPolylineByMode(canvas, points, count, colour, 7, 6);
        break;
    default:
        break;
    }
}

}  // namespace

void Canvas::drawStyledPolyline32(const Point* points, int32_t count, uint32_t style, int32_t width, uint32_t colour)
{
    if (format() == format32)
        drawStyled(*this, &Canvas::drawPolyline32, points, count, style, width, colour);
}

void Canvas::drawStyledPolyline565(const Point* points, int32_t count, uint32_t style, int32_t width, uint32_t colour)
{
    if (format() == format565)
        drawStyled(*this, &Canvas::drawPolyline565, points, count, style, width, colour);
}

void Canvas::drawStyledPolyline555(const Point* points, int32_t count, uint32_t style, int32_t width, uint32_t colour)
{
    if (format() == format555)
        drawStyled(*this, &Canvas::drawPolyline555, points, count, style, width, colour);
}

void Canvas::drawStyledPolyline(const Point* points, int32_t count, uint32_t style, int32_t width, uint32_t colour)
{
    switch (format()) {
    case format32:
        return drawStyledPolyline32(points, count, style, width, colour);
    case format565:
        return drawStyledPolyline565(points, count, style, width, colour);
    case format555:
        return drawStyledPolyline555(points, count, style, width, colour);
    }
}

void Canvas::drawStyledLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t style, int32_t width,
                            uint32_t colour)
{
    // Goes the polyline's way with two points, so style, width and format are treated the same.
    const Point points[2] = {{x1, y1}, {x2, y2}};
    drawStyledPolyline(points, 2, style, width, colour);
}

void Canvas::drawRectBordered(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t fill, uint32_t border)
{
    // An empty or inverted rectangle has no ring either.
    if (x2 <= x1 || y2 <= y1)
        return;
    fillRect(Rect{x1, y1, x2, y2}, fill);
    // Five points with the first repeated give the four edges, so the polyline is passed as open.
    // The ring runs on the last column and row inside: for (0, 0, 4, 3) through columns 0 and 3,
    // rows 0 and 2. It follows the fill, which would otherwise paint over it.
    const Point ring[5] = {{x1, y1}, {x2 - 1, y1}, {x2 - 1, y2 - 1}, {x1, y2 - 1}, {x1, y1}};
    drawPolyline(ring, 5, border, 1, false);
}

}  // namespace os
