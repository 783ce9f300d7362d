/*
 * Forwards the drawing calls of the generated pictures to one canvas, which is held by reference
 * and must outlive the surface. Shapes go straight to the canvas, while the quads of wide lines go
 * through the skin's line painter. Nothing is cached here, so a change to the canvas's smoothing
 * shows in the next call.
 */
#include "render/pictures/PictureSurface.h"

#include "gfx/Canvas.h"
#include "skin/SkinStyle.h"

namespace render {

void CanvasSurface::fillPolygon(const gfx::Point* points, int32_t count, uint32_t colour)
{
    m_canvas.fillPolygon(points, count, colour);
}

void CanvasSurface::fillPolygonOutlined(const gfx::Point* points, int32_t count, uint32_t fill, uint32_t outline)
{
    m_canvas.fillPolygonOutlined(points, count, fill, outline);
}

void CanvasSurface::drawPolyline(const gfx::Point* points, int32_t count, uint32_t colour)
{
    m_canvas.drawPolyline(points, count, colour, 1, false);
}

void CanvasSurface::fillEllipse(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour)
{
    m_canvas.fillEllipse(x0, y0, x1, y1, colour);
}

void CanvasSurface::fillEllipseOutlined(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t fill,
                                        uint32_t outline)
{
    m_canvas.fillEllipseOutlined(x0, y0, x1, y1, fill, outline, 1);
}

void CanvasSurface::fillLineQuad(const gfx::Point quad[4], LineStyle& style)
{
    // The local reference holds the skin until the quad is drawn.
    os::RefPtr<SkinStyle> skin = SkinStyle::current();
    drawLineQuad(skin.get(), m_canvas, quad, style);
}

void CanvasSurface::fillJoinTriangle(const gfx::Point triangle[3], uint32_t fill, uint32_t outline,
                                     int32_t outlineWidth)
{
    // A negative width would wrap to a huge unsigned one, so it counts as 0, which also clears the
    // edge mask.
    const uint32_t width = outlineWidth > 0 ? uint32_t(outlineWidth) : 0;
    m_canvas.fillConvex3(triangle, fill, width ? 2u : 0u, outline, width);
}

void CanvasSurface::setWideEdges(bool on)
{
    m_canvas.setSoftEdges(on ? 1 : 0);
}

bool CanvasSurface::smoothing() const
{
    // Smoothing of either lines or fills is enough.
    uint8_t lines = 0, fills = 0;
    int32_t profile = 0;
    m_canvas.getSmoothing(lines, fills, profile);
    return lines || fills;
}

}  // namespace render
