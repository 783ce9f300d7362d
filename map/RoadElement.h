#pragma once

#include "gfx/geometry/MapPoint.h"
#include "gfx/geometry/Point.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>

// A road element as Map::loadRoadElement fills it, part by part.
struct RoadElement {
    // The parts of loadRoadElement's mask.
    enum Part : uint32_t {
        partLinks = 1,
        partGeometry = 2,
        partGeometry3D = 4,
        partName = 8,
        partExtraText = 16,
    };
    // A point with its height, the same as the frame's map pool holds.
    using Point3D = gfx::MapPoint;

    uint16_t type = 0;
    uint32_t sourceNode = 0;
    uint32_t targetNode = 0;
    uint32_t cost = 0;
    uint32_t length = 0;
    uint32_t attributes = 0;
    uint32_t direction = 0;
    os::Vector<gfx::Point> points;
    os::Vector<Point3D> points3D;
    uint32_t pointCount = 0;
    os::String name;
    os::String extraText;
    uint8_t speed = 0;
    uint8_t roadClass = 0;
};
