/*
 * Draws traffic states as lines beside the roads, in two ways that share the style lookup, the
 * pixel distance and the point shifting. During a walk the visitors look up the state of a
 * geometry's forward link, skip point sequences already drawn, shift the points and draw at once.
 * For a polyline that exists already, drawTrafficAlongPolyline handles one or both directions and
 * appends the results to the painter's pending lines.
 */
#include "map/own/TrafficOverlay.h"

#include "map/Map.h"
#include "map/MapPainter.h"
#include "map/OnlineDataLayer.h"
#include "map/StyledPolyline.h"
#include "map/own/RoadGeometry.h"
#include "os/io/Crc32.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

constexpr uint32_t overlayNone = 0xFFFFFFFF;

// The state level of a direction, or false when there is nothing to draw; the width of
// the level's overlay style.
bool overlayStyleOf(MapPainter& painter, OnlineDataLayer& layer, uint32_t key, uint32_t& level, uint32_t& width)
{
    level = 3;
    uint32_t first = 0;
    uint32_t second = 0;
    if (layer.elementState(key, level, first, second) == OnlineDataLayer::stateNone)
        return false;
    // Level 2 asks for object type 258, the same type the finished line gets, so the width
    // measured here belongs to the style it is drawn with. A width of 0 counts as nothing to draw.
    return painter.objectStyleWidth(uint16_t(256 + level), 0, width) && width != 0;
}

// The points enter the sum in their order, so a road visited again in reverse normally gets
// another sum and its second direction is still drawn.
template <typename P>
uint32_t overlayChecksum(const P* points, uint32_t count, bool withZ)
{
    uint32_t reg = 0;
    os::Crc32::init(reg);
    for (uint32_t i = 0; i < count; ++i) {
        os::Crc32::updateUInt32(reg, uint32_t(points[i].x));
        os::Crc32::updateUInt32(reg, uint32_t(points[i].y));
        // Decided at compile time, because gfx::Point has no z to read.
        if constexpr (sizeof(P) > sizeof(gfx::Point)) {
            if (withZ)
                os::Crc32::updateUInt32(reg, uint32_t(points[i].z));
        }
    }
    return os::Crc32::finish(reg);
}

}

TrafficOverlayVisitor::TrafficOverlayVisitor(MapPainter& painter, OnlineDataLayer& layer, bool sideFlag)
    : m_painter(painter)
    , m_layer(layer)
    , m_side(sideFlag)
    , m_drawn(16)
{
}

bool TrafficOverlayVisitor::acceptRect(const gfx::Rect& rect)
{
    return m_painter.isRectVisible(rect);
}

void TrafficOverlayVisitor::visit(const RoadGeometry& geometry, const gfx::Point* points)
{
    const uint32_t n = geometry.pointCount;
    if (geometry.forwardLink == overlayNone || n < 2 || !m_painter.view())
        return;
    uint32_t level = 0;
    uint32_t width = 0;
    if (!overlayStyleOf(m_painter, m_layer, geometry.forwardLink, level, width))
        return;
    const uint32_t sum = overlayChecksum(points, n, false);
    // The key comes from the points, not the link, so a second record with the same points adds no
    // line. It is stored only after a state was found, so geometries without one do not fill the
    // map.
    if (m_drawn.find(sum))
        return;
    m_drawn.insert(sum, 1);
    int32_t distance = overlayOffset(m_painter, width, geometry.type, geometry.roadClass);
    if (m_side)
        distance = -distance;
    StyledPolyline line;
    // The line lives on the stack; this reference keeps its count above zero when a counted holder
    // lets go of it.
    line.ref();
    gfx::Point* out = line.appendPlanePoints(m_painter.pointPools(), n);
    if (!out)
        return;
    offsetPolyline(out, points, n, *m_painter.view(), distance);
    line.objectType = uint16_t(256 + level);
    line.flags |= StyledPolyline::oneDirection;
    m_painter.drawLineObject(line);
}

void TrafficOverlayVisitor3D::visit3D(const RoadGeometry& geometry, const Point3D* points)
{
    const uint32_t n = geometry.pointCount;
    if (geometry.forwardLink == overlayNone || n < 2 || !m_painter.view())
        return;
    uint32_t level = 0;
    uint32_t width = 0;
    if (!overlayStyleOf(m_painter, m_layer, geometry.forwardLink, level, width))
        return;
    // Heights count here, so roads with equal plane points at different heights each get their
    // line.
    const uint32_t sum = overlayChecksum(points, n, true);
    if (m_drawn.find(sum))
        return;
    m_drawn.insert(sum, 1);
    int32_t distance = overlayOffset(m_painter, width, geometry.type, geometry.roadClass);
    if (m_side)
        distance = -distance;
    StyledPolyline line;
    line.ref();
    Point3D* out = line.appendMapPoints(m_painter.pointPools(), n);
    if (!out)
        return;
    offsetPolyline3D(out, points, n, *m_painter.view(), distance);
    line.objectType = uint16_t(256 + level);
    line.flags |= StyledPolyline::oneDirection;
    drawPolyline(line);
}

void TrafficOverlayVisitor3D::drawPolyline(const StyledPolyline& line)
{
    m_painter.drawLineObject(line);
}

// Takes the larger of half the overlay plus 2 and half the road rounded up, so the line's centre
// lies at the road's edge or beyond. An overlay of 4 beside a road of 13 gives max(4, 7) = 7;
// without a road style it stays 4.
int32_t overlayOffset(const MapPainter& painter, uint32_t overlayWidth, uint16_t roadType, uint8_t roadClass)
{
    int32_t d = int32_t(overlayWidth / 2 + 2);
    uint32_t roadWidth = 0;
    if (painter.objectStyleWidth(roadType, roadClass, roadWidth) && roadWidth != 0)
        d = std::max(d, int32_t((roadWidth + 1) / 2));
    return d;
}

// The callers supply the 2D or 3D edge and corner functions. An end edge that shift refuses leaves
// its end point unshifted. The output must not overlap the input, since input points are read
// again after their output places were written.
template <typename P, typename Shift, typename Mitre>
static void offsetPointsWith(P* out, const P* in, uint32_t n, int32_t distance, int32_t units, Shift shift,
    Mitre mitre)
{
    if (n == 0)
        return;
    // A single point is copied too, because the code below reads in[1].
    if (distance == 0 || n < 2) {
        std::copy_n(in, n, out);
        return;
    }
    // The units were converted from the distance without its sign, which is put back here:
    // distance -7 with 40 units gives -40.
    const int32_t d = distance < 0 ? -units : units;
    P edge[2];
    if (shift(in[0], in[1], d, edge)) {
        out[0] = edge[0];
        out[1] = edge[1];
    } else {
        out[0] = in[0];
        out[1] = in[1];
    }
    for (uint32_t i = 1; i + 2 < n; ++i)
        mitre(in + i, d, out[i + 1]);
    if (n > 2) {
        // Shifting the last edge yields two points, but only its end is wanted, so the vertex
        // before it is saved and put back.
        const P kept = out[n - 2];
        if (shift(in[n - 2], in[n - 1], d, edge)) {
            out[n - 2] = edge[0];
            out[n - 1] = edge[1];
        } else {
            out[n - 1] = in[n - 1];
        }
        out[n - 2] = kept;
    }
}

void offsetPolyline(gfx::Point* out, const gfx::Point* in, uint32_t count, const MapPainterView& view,
    int32_t distance)
{
    offsetPointsWith(out, in, count, distance, view.pixelsToMapUnits(std::abs(distance)),
        [&view](const gfx::Point& a, const gfx::Point& b, int32_t d, gfx::Point* o) {
            return view.shiftEdge(a, b, d, o);
        },
        [&view](const gfx::Point* p, int32_t d, gfx::Point& o) { view.mitreVertex(p, d, o); });
}

void offsetPolyline3D(RoadElement::Point3D* out, const RoadElement::Point3D* in, uint32_t count,
    const MapPainterView& view, int32_t distance)
{
    using P = RoadElement::Point3D;
    offsetPointsWith(out, in, count, distance, view.pixelsToMapUnits(std::abs(distance)),
        [&view](const P& a, const P& b, int32_t d, P* o) { return view.shiftEdge3D(a, b, d, o); },
        [&view](const P* p, int32_t d, P& o) { view.mitreVertex3D(p, d, o); });
    // The shift applies to the plane only; each point gets its input height back, whatever the 3D
    // helpers wrote.
    for (uint32_t i = 0; i < count; ++i)
        out[i].z = in[i].z;
}

void drawTrafficAlongPolyline(Map& map, MapPainter& painter, OnlineDataLayer& layer, const StyledPolyline& line,
    uint32_t element)
{
    const StyledPolyline::PointRange* range = line.range.get();
    // planeIndex becomes an offset into the pool's plane points below, so a range with -1 or
    // outside a pool cannot be used.
    if (!range || range->count < 2 || range->planeIndex == -1 || !range->isInPool() || !painter.view())
        return;
    const bool side = map.trafficSide();
    PointPools& pools = range->pools();
    const uint32_t directions = (line.flags & StyledPolyline::oneDirection) ? 1 : 2;
    for (uint32_t k = 0; k < directions; ++k) {
        uint32_t level = 0;
        uint32_t width = 0;
        // Each element has two keys: element 21 asks for 42 in stored order and 43 against it. A
        // direction without a state is skipped and the other still drawn.
        if (!overlayStyleOf(painter, layer, element * 2 + k, level, width))
            continue;
        int32_t distance = overlayOffset(painter, width, line.objectType, line.roadClass);
        // With side false the first direction keeps its positive distance and the second is
        // negated; with side true they swap. The two lines thus get opposite signs.
        if ((k == 0) == side)
            distance = -distance;
        os::RefPtr<StyledPolyline> overlay(new (pools) StyledPolyline);
        gfx::Point* out = overlay->appendPlanePoints(pools, range->count);
        if (!out)
            break;
        // The pool may have moved: the source points are read after the append.
        const gfx::Point* in = pools.plane.data() + range->planeIndex;
        offsetPolyline(out, in, range->count, *painter.view(), distance);
        // Reversed only after the shift, because the sign chosen above refers to the stored point
        // order; the line then runs in its own travel direction.
        if (k == 1)
            overlay->range->reversePoints();
        overlay->objectType = uint16_t(256 + level);
        overlay->flags |= StyledPolyline::oneDirection;
        painter.appendPendingLine(overlay);
    }
}
