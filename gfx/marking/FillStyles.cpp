/*
 * Fills polygons solid, with a repeated bitmap, or solid with an outline drawn over the fill. For
 * a repeated bitmap, the source is first copied into a second canvas of the target's own format,
 * which the target keeps for later calls, and the scan fill then takes its pixels from there.
 * Solid quads go to the parallelogram code instead of the general polygon fill.
 */
#include "gfx/marking/FillStyles.h"

#include "gfx/shapes/PolygonScanFill.h"

#include <new>

namespace os {

namespace {

template <typename Format>
bool fillTiled(Canvas& canvas, Canvas& tile, const Point* points, int32_t count)
{
    gfx::TiledSpanWriter<Format> writer{canvas, tile.bitmap(), canvas.clipRect(), canvas.patternOrigin()};
    return gfx::PolygonScanFill(canvas, points, count, writer);
}

}  // namespace

bool Canvas::fillPolygonWithMode(const Point* points, int32_t count, uint32_t style, uint32_t colour,
                                 const Bitmap* bitmap)
{
    if (format() != format32 && format() != format565 && format() != format555)
        return false;
    // Style 1 draws nothing and reports false, just like a polygon of fewer than three points.
    if (!points || count < 3 || style == 1)
        return false;
    if (style == 0)
        return fillPolygonConverted(points, count, convertColour(colour));
    if (style != 3 || !bitmap || !bitmap->isValid() || bitmap->width() <= 0 || bitmap->height() <= 0)
        return false;
    // The tile canvas is rebuilt only when the format or size differs. Its pixels are copied again
    // on each call, so a bitmap changed between calls shows its new contents.
    if (!m_patternCanvas || m_patternCanvas->format() != format() || m_patternCanvas->width() != bitmap->width() ||
        m_patternCanvas->height() != bitmap->height()) {
        m_patternCanvas.reset(new (std::nothrow) Canvas(format(), bitmap->width(), bitmap->height()));
        if (m_patternCanvas && !m_patternCanvas->isValid())
            m_patternCanvas.reset();
    }
    // Without a tile there is nothing to draw from.
    if (!m_patternCanvas)
        return false;
    bitmap->copyToXYWH(*m_patternCanvas, 0, 0, bitmap->width(), bitmap->height(), 0, 0);
    if (format() == format32)
        return fillTiled<gfx::Format32>(*this, *m_patternCanvas, points, count);
    // 555 shares this branch because the tile's 16-bit pixels are copied whole, with no channel
    // arithmetic.
    return fillTiled<gfx::Format565>(*this, *m_patternCanvas, points, count);
}

void Canvas::fillQuadWithMode(const Point* corners, uint32_t style, uint32_t colour, const Bitmap* bitmap)
{
    if (style == 1)
        return;
    if (style == 0)
        fillParallelogram(corners, colour);
    else
        fillPolygonWithMode(corners, 4, style, colour, bitmap);
}

bool Canvas::fillPolygonOutlined(const Point* points, int32_t count, uint32_t fill, uint32_t outline)
{
    if (format() != format32 && format() != format565 && format() != format555)
        return false;
    // Smoothing is off for the fill alone, and is put back before the result is tested so that a
    // failed fill restores it too.
    const uint8_t smooth = m_smoothFills;
    m_smoothFills = 0;
    const bool drawn = fillPolygonConverted(points, count, convertColour(fill));
    m_smoothFills = smooth;
    if (!drawn)
        return false;
    m_penColour = convertColour(outline);
    switch (format()) {
    case format32:
        drawPolyline32(points, count, 1, true, 0);
        break;
    case format565:
        drawPolyline565(points, count, 1, true, 0);
        break;
    case format555:
        drawPolyline555(points, count, 1, true, 0);
        break;
    }
    return true;
}

}  // namespace os
