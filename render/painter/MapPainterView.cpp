// The view side of the painter: what the maps read of its view.
#include "render/painter/MapPainter.h"
#include "render/view/ProjectedGeometry.h"

#include "render/overlays/OverlaySources.h"
#include "render/view/ScaleLadder.h"


namespace render {

uint32_t MapPainter::scaleValue() const
{
    return uint32_t(m_view.scaleValue());
}

uint32_t MapPainter::levelForScale(uint32_t scale) const
{
    // The scale passes through a signed 32-bit value, so it must stay at or below 2147483647 to
    // keep its meaning.
    return uint32_t(scaleLevelForScale(int32_t(scale)));
}

uint32_t MapPainter::scaleOfLevel(uint32_t level) const
{
    return uint32_t(scaleValueOfLevel(int32_t(level)));
}

// The fit runs on a local copy of the view, and the level depends on the screen area and the unit
// system in force as well as on the rectangle.
uint32_t MapPainter::levelToFit(const gfx::Rect& rect, const gfx::Point& centre) const
{
    // The view's tilt and turn on the painter's screen, centred on the point.
    MapView view = m_view;
    return uint32_t(view.levelToFitRectAt(ScreenSize{screenArea.width, screenArea.height},
                                          overlaySources().unitSystem(), centre, rect));
}

bool MapPainter::isCoarseLevel(uint32_t level) const
{
    return isCoarseScaleLevel(int32_t(level));
}

// The level argument is ignored: the same stored rectangle comes back whatever level is asked for.
gfx::Rect MapPainter::visibleMapRect(uint32_t) const
{
    return m_visibleRect;
}

int32_t MapPainter::pixelsToMapUnits(int32_t pixels) const
{
    // Anything below one pixel, such as 0 or -5, gives 1 without asking the view; from 1 upwards
    // the view's own result is returned unchanged.
    return pixels < 1 ? 1 : m_view.pixelsToMapUnits(pixels);
}

bool MapPainter::shiftEdge(const gfx::Point& a, const gfx::Point& b, int32_t distance, gfx::Point out[2]) const
{
    const gfx::Point segment[2] = {a, b};
    return offsetSegment(m_view, segment, distance, out);
}

bool MapPainter::shiftEdge3D(const Point3D& a, const Point3D& b, int32_t distance, Point3D out[2]) const
{
    const gfx::MapPoint segment[2] = {{a.x, a.y, a.z}, {b.x, b.y, b.z}};
    gfx::MapPoint shifted[2];
    // The result goes to a local array first, so on failure the caller's out keeps its old
    // contents.
    if (!offsetSegment3D(m_view, segment, distance, shifted))
        return false;
    for (int i = 0; i < 2; ++i)
        out[i] = Point3D{shifted[i].x, shifted[i].y, shifted[i].z};
    return true;
}

void MapPainter::mitreVertex(const gfx::Point points[3], int32_t distance, gfx::Point& out) const
{
    gfx::Point shifted[3];
    offsetJoin(m_view, points, distance, shifted);
    // The join yields three shifted points, and only the middle one, belonging to the vertex
    // points[1], is kept.
    out = shifted[1];
}

void MapPainter::mitreVertex3D(const Point3D points[3], int32_t distance, Point3D& out) const
{
    const gfx::MapPoint in[3] = {{points[0].x, points[0].y, points[0].z},
                                 {points[1].x, points[1].y, points[1].z},
                                 {points[2].x, points[2].y, points[2].z}};
    gfx::MapPoint shifted[3];
    offsetJoin3D(m_view, in, distance, shifted);
    out = Point3D{shifted[1].x, shifted[1].y, shifted[1].z};
}

// Writes one screen point per map point, in input order, and returns how many were written: the
// smaller of count and capacity, or 0 if either pointer is null. With count 5 and capacity 3, the
// first three are projected and 3 is returned.
uint32_t MapPainter::projectPoints(const gfx::Point* points, uint32_t count, gfx::Point* out, uint32_t capacity) const
{
    uint32_t n = 0;
    for (uint32_t i = 0; points && out && i < count && n < capacity; ++i)
        out[n++] = m_view.mapToScreen(points[i]);
    return n;
}

}  // namespace render
