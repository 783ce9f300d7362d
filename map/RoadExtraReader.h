#pragma once

#include "gfx/geometry/Point.h"

#include <cstdint>

// Reads the outline polygons of a road graph one point at a time.
class RoadExtraReader {
public:
    virtual ~RoadExtraReader();
    virtual uint32_t polygonCount() const = 0;
    virtual int32_t baseX() const = 0;
    virtual int32_t baseY() const = 0;
    virtual uint32_t countWidth() const = 0;
    virtual uint32_t xWidth() const = 0;
    virtual uint32_t yWidth() const = 0;
    // The point count of the current polygon.
    virtual uint32_t pointCount() const = 0;
    // False after the polygon's last point.
    virtual bool nextPoint(gfx::Point& point) = 0;
    // Skips the rest of the polygon and reads the next count; false after the last.
    virtual bool nextPolygon() = 0;
};
