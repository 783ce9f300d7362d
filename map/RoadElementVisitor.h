#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/RoadElement.h"

#include <cstdint>

struct RoadGeometry;

// What the road-element walks of a map call: a tree node or record rectangle to enter,
// then each road element in one direction with its decoded points.
class RoadElementVisitor {
public:
    using Point3D = RoadElement::Point3D;
    // Visit every two-way element a second time reversed.
    static constexpr uint32_t optionReverse = 4;

    virtual ~RoadElementVisitor();
    virtual bool acceptRect(const gfx::Rect& rect) = 0;
    virtual void visit(const RoadGeometry& geometry, const gfx::Point* points) = 0;
    virtual uint32_t visitOptions() { return 14; }
    // The visit of the walks with 3D points.
    virtual void visit3D(const RoadGeometry& geometry, const Point3D* points);
};
