/*
 * Projects map polygons to the screen and fills them, either at once or when the area pass is
 * flushed. addArea projects into m_pointBuffer; an area with an outline colour has its screen
 * points copied to m_deferredAreaPoints, the others are filled straight away. flushDeferredAreas
 * later draws the outlines, then the fills over them, and empties both lists. fillAreaPolygon
 * works in the same way on a coarse raster of cells, where values are stored instead of colours.
 * m_pointBuffer is scratch shared by these calls, so its contents last only until the next
 * projection.
 */
#include "gfx/Canvas.h"
#include "map/RenderStatistics.h"
#include "render/painter/AreaStyles.h"
#include "render/painter/MapColours.h"
#include "render/painter/MapPainter.h"
#include "render/style/StyleLookups.h"
#include "render/view/ProjectedGeometry.h"

#include <algorithm>

namespace render {

namespace {

// Room reserved ahead for areas and for points alike, not a limit on either.
constexpr uint32_t deferredAreaRoom = 30;

// The fourth corner of a rectangle given by three: p2 - p1 + p0.
gfx::Point fourthCorner(const gfx::Point* p)
{
    // Corners (0,0), (10,0), (10,5) give (0,5). The sum runs in 64 bits so that the difference
    // cannot overflow on the way.
    return {int32_t(int64_t(p[2].x) - p[1].x + p[0].x), int32_t(int64_t(p[2].y) - p[1].y + p[0].y)};
}

// Makes room for twice the points, since clipping can add some. The floor of 8 covers a rectangle
// given by three points, which becomes four corners: count 3 asks for 8, count 10 for 20.
bool growPointBuffer(os::Vector<gfx::Point>& buffer, uint32_t count)
{
    // Keeps 2 * count within 32 bits.
    if (count > (UINT32_MAX >> 2))
        return false;
    const uint32_t wanted = std::max<uint32_t>(2 * count, 8);
    return buffer.size() >= wanted || buffer.resize(wanted);
}

}  // namespace

void MapPainter::resetDeferredAreas()
{
    // Both lists are emptied together, because each area's firstPoint is an index into the points.
    m_deferredAreas.resize(0);
    m_deferredAreas.reserve(deferredAreaRoom);
    m_deferredAreaPoints.resize(0);
    m_deferredAreaPoints.reserve(deferredAreaRoom);
    maxDeferredAreaPoints = 0;
}

void MapPainter::fillAreaPolygon(const CoverageRaster& raster, const gfx::Point* points, uint32_t count,
                                 uint32_t colour, uint32_t flags)
{
    if (!points || count < 3 || count > uint32_t(INT32_MAX / 2))
        return;
    if (!raster.cells || !growPointBuffer(m_pointBuffer, count))
        return;
    os::Canvas& cells = *raster.cells;
    bool isRect = (flags & 1) != 0;
    const int32_t divisor = std::max<int32_t>(raster.cellSize, 1);
    gfx::Point corners[4];
    const gfx::Point* source = points;
    int32_t n = int32_t(count);
    // Outside the plain top-down view the projected shape need not stay a parallelogram, so the
    // fourth corner is worked out on the map and the shape goes on as an ordinary polygon.
    if (isRect && !m_view.isPlainTopDown()) {
        corners[0] = points[0];
        corners[1] = points[1];
        corners[2] = points[2];
        corners[3] = fourthCorner(points);
        source = corners;
        n = 4;
        isRect = false;
    }
    int32_t screen = projectArea(m_view, source, n, m_pointBuffer, true, divisor, divisor);
    if (screen < 3)
        return;
    // With three or four points left, the fourth corner is rebuilt on screen from the first three.
    // More points mean that clipping cut the shape, which is then filled as a polygon.
    if (isRect) {
        if (screen == 3 || screen == 4) {
            m_pointBuffer[3] = fourthCorner(m_pointBuffer.data());
            screen = 4;
        } else {
            isRect = false;
        }
    }
    uint8_t lines = 0, fills = 0;
    int32_t param = 0;
    // A smoothed edge would mix neighbouring cell values into numbers that mean nothing, so
    // smoothing is off for the fill and put back afterwards.
    cells.getSmoothing(lines, fills, param);
    if (lines || fills)
        cells.setSmoothing(0, 0, param);
    if (isRect) {
        gfx::Rect box;
        box.setEmpty();
        box.extendByPoints(m_pointBuffer.data(), 4);
        cells.fillRect(gfx::Rect{box.minX, box.minY, box.maxX, box.maxY}, colour);
    } else {
        // Coverage cells hold the map's number and levels as they are, not a colour.
        cells.fillPolygonConverted(m_pointBuffer.data(), screen, colour);
    }
    if (lines || fills)
        cells.setSmoothing(lines, fills, param);
    ++RenderStatistics::areaObjects;
}

void MapPainter::addArea(uint16_t type, const gfx::Point* points, uint32_t count, const gfx::Rect& bounds,
                         const char16_t* label, const LabelResult*, uint32_t nameRef, Map* map, bool parallelogram)
{
    if (!points || count < 3 || count > uint32_t(INT32_MAX / 2) || !m_style)
        return;
    if (!growPointBuffer(m_pointBuffer, count))
        return;
    RenderStatistics::areaPoints += int32_t(std::min<uint32_t>(count, INT32_MAX));
    SkinStyle& style = *m_style;
    const bool tilted = m_view.isTilted();
    // In the untilted view the fill colour stands in for the outline colour, so there an area
    // whose fill has a non-zero alpha is deferred.
    const Colour outline = tilted ? areaOutlineColour(style, type, m_view) : areaFillColour(style, type, m_view);
    bool outlined = (outline >> 24) != 0;
    const bool sizeTested = outlined && tilted && isFullDetail();

    bool isRect = parallelogram;
    gfx::Point corners[4];
    const gfx::Point* source = points;
    int32_t n = int32_t(count);
    if (isRect && !m_view.isPlainTopDown()) {
        corners[0] = points[0];
        corners[1] = points[1];
        corners[2] = points[2];
        corners[3] = fourthCorner(points);
        source = corners;
        n = 4;
        isRect = false;
    }
    gfx::Rect screenBounds;
    screenBounds.setEmpty();
    int32_t screen = projectPolyline(m_view, source, n, m_pointBuffer, true, sizeTested ? &screenBounds : nullptr);
    if (screen < 3)
        return;
    if (isRect) {
        if (screen == 3 || screen == 4) {
            m_pointBuffer[3] = fourthCorner(m_pointBuffer.data());
            screen = 4;
            if (sizeTested)
                gfx::Rect::extend(screenBounds, m_pointBuffer[3]);
        } else {
            isRect = false;
        }
    }
    if (sizeTested) {
        const int64_t widthOnScreen = screenBounds.maxX <= screenBounds.minX
                                          ? 0
                                          : int64_t(screenBounds.maxX) - screenBounds.minX;
        if (widthOnScreen < 2 * int64_t(style.logPixel) + 1 && detail.level != 2)
            outlined = false;
    }
    // Without a canvas nothing is filed or filled, but the label below is still collected.
    if (!m_canvas) {
        outlined = false;
    }
    // The size test keeps the next area's firstPoint within 32 bits. If the points cannot be
    // appended the area's entry is taken back, as flushDeferredAreas would otherwise read a wrong
    // range for it.
    if (outlined && m_deferredAreaPoints.size() <= UINT32_MAX - uint32_t(screen)) {
        DeferredArea area{m_deferredAreaPoints.size(), uint32_t(screen), type, uint8_t(isRect ? 1 : 0)};
        if (m_deferredAreas.push_back(area)) {
            if (m_deferredAreaPoints.append(m_pointBuffer.data(), uint32_t(screen)))
                maxDeferredAreaPoints = std::max(maxDeferredAreaPoints, uint32_t(screen));
            else
                m_deferredAreas.resize(m_deferredAreas.size() - 1);
        }
    } else if (m_canvas) {
        // Filled now, so it lies beneath the deferred areas, which are drawn at the flush.
        fillAreaOfType(style, *m_canvas, m_pointBuffer.data(), screen, type, isRect, m_view);
        ++RenderStatistics::areaObjects;
    }
    // The label placer gets the map points, not the screen points. At a logPixel of 2 the size
    // test asks for 20 pixels.
    if (label && *label &&
        m_view.isRectLargeOnScreen(bounds, 10 * int32_t(style.logPixel), 10 * int32_t(style.logPixel))) {
        LabelStyle labelStyle;
        if (areaLabelStyle(style, type, m_view, labelStyle)) {
            ++RenderStatistics::areaLabels;
            if (labelPlacer)
                labelPlacer->addAreaLabel(m_view, map, type, 1, nameRef, points, count, parallelogram, labelStyle,
                                          ScreenSize{screenArea.width, screenArea.height}, label);
        }
    }
}

void MapPainter::flushDeferredAreas()
{
    if (m_deferredAreas.empty() || !m_canvas || !m_style) {
        resetDeferredAreas();
        return;
    }
    SkinStyle& style = *m_style;
    os::Canvas& canvas = *m_canvas;
    const bool tilted = m_view.isTilted();
    const uint32_t areas = m_deferredAreas.size();
    // An area's points end where the next area's begin: first points 0, 4 and 9 with 15 points in
    // all give 4, 5 and 6 points. This holds because areas are filed in the order of their points.
    auto pointsOf = [&](uint32_t i, uint32_t& n) {
        const uint32_t first = m_deferredAreas[i].firstPoint;
        const uint32_t end = i + 1 < areas ? m_deferredAreas[i + 1].firstPoint : m_deferredAreaPoints.size();
        n = end - first;
        return m_deferredAreaPoints.data() + first;
    };
    const int32_t lift = 2 * int32_t(style.logPixel);
    // All outlines come before the first fill, so a fill covers the outlines of neighbours that
    // reach into it.
    if (isFullDetail()) {
        for (uint32_t i = 0; i < areas; ++i) {
            uint32_t n = 0;
            gfx::Point* p = pointsOf(i, n);
            const DeferredArea& area = m_deferredAreas[i];
            if (!tilted) {
                const Colour colour = areaFillColour(style, area.type, m_view);
                if (area.isRect && n >= 4)
                    canvas.fillQuadWithMode(p, 0, opaqueColour(colour), nullptr);
                else
                    canvas.drawPolygonHalo(p, int32_t(n), opaqueColour(colour));
            } else {
                // The stored points themselves are raised, so the fill loop below draws the area
                // at the top of its extruded edges. At a logPixel of 2 the lift is 4 pixels.
                for (uint32_t k = 0; k < n; ++k)
                    p[k].y -= lift;
                canvas.drawExtrudedEdges(p, int32_t(n), lift, opaqueColour(areaOutlineColour(style, area.type, m_view)));
            }
        }
    }
    for (uint32_t i = 0; i < areas; ++i) {
        uint32_t n = 0;
        gfx::Point* p = pointsOf(i, n);
        fillAreaOfType(style, canvas, p, int32_t(n), m_deferredAreas[i].type, m_deferredAreas[i].isRect != 0, m_view);
        ++RenderStatistics::areaObjects;
    }
    resetDeferredAreas();
}

// Takes points already in canvas pixels and does not project them; the alpha is forced to opaque.
void MapPainter::fillPolygon(const gfx::Point* points, uint32_t count)
{
    if (!points || count < 3 || !m_canvas || count > uint32_t(INT32_MAX))
        return;
    m_canvas->fillPolygon(points, int32_t(count), 0xFF000000u | m_settings.backgroundColour);
}

void MapPainter::fillCoverageArea(const gfx::Point* points, uint32_t count)
{
    if (!points || count < 3 || !m_canvas || !m_style || count > uint32_t(INT32_MAX / 2))
        return;
    if (!growPointBuffer(m_pointBuffer, count))
        return;
    const int32_t screen = projectPolyline(m_view, points, int32_t(count), m_pointBuffer, true, nullptr);
    if (screen >= 3)
        fillAreaOfType(*m_style, *m_canvas, m_pointBuffer.data(), screen, backgroundAreaType, false, m_view);
}

}  // namespace render
