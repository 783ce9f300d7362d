#pragma once

#include "map/RoadElementVisitor.h"
#include "os/core/HashMap.h"

#include <cstdint>

class Map;
class MapPainter;
class MapPainterView;
class OnlineDataLayer;
class StyledPolyline;

// The overlay of the traffic states of one map: a line beside each road element for which
// the layer has a state, on the side of the travel direction. The 2D visitor works on
// plane points, the 3D one on points with height; each draws a geometry once per walk.
class TrafficOverlayVisitor : public RoadElementVisitor {
public:
    TrafficOverlayVisitor(MapPainter& painter, OnlineDataLayer& layer, bool sideFlag);
    bool acceptRect(const gfx::Rect& rect) override;
    void visit(const RoadGeometry& geometry, const gfx::Point* points) override;
    uint32_t visitOptions() override { return 12; }

protected:
    MapPainter& m_painter;
    OnlineDataLayer& m_layer;
    bool m_side;
    os::HashMap<uint32_t, uint8_t> m_drawn;
};

class TrafficOverlayVisitor3D : public TrafficOverlayVisitor {
public:
    using TrafficOverlayVisitor::TrafficOverlayVisitor;
    void visit3D(const RoadGeometry& geometry, const Point3D* points) override;
    // Draws the overlay polyline.
    virtual void drawPolyline(const StyledPolyline& line);
};

// The pixels between a road's centre and its overlay line.
int32_t overlayOffset(const MapPainter& painter, uint32_t overlayWidth, uint16_t roadType, uint8_t roadClass);

// count points shifted sideways by a signed distance in pixels; 0 copies them.
void offsetPolyline(gfx::Point* out, const gfx::Point* in, uint32_t count, const MapPainterView& view,
    int32_t distance);
void offsetPolyline3D(RoadElement::Point3D* out, const RoadElement::Point3D* in, uint32_t count,
    const MapPainterView& view, int32_t distance);

// The overlay of a road polyline the caller has built (element e).
void drawTrafficAlongPolyline(Map& map, MapPainter& painter, OnlineDataLayer& layer, const StyledPolyline& line,
    uint32_t element);
