#pragma once

#include "gfx/geometry/Point.h"
#include "map/RoadElement.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <vector>

// A reference-counted polyline queued for drawing (map lines and the route line). Its
// points lie in one of the two process-wide point pools, which every polyline of a frame
// shares; the range names the pool and the place.
struct StyledPolyline {
    using Point3D = RoadElement::Point3D;
    static constexpr int32_t none = -1;
    // Bit of flags: the line is drawn for one direction only; the low six bits are the
    // coordinate shift.
    static constexpr uint8_t oneDirection = 0x40;

    static os::Vector<gfx::Point>& pool2D();
    static os::Vector<Point3D>& pool3D();

    // Takes a reference; release gives it back and deletes the line after the last.
    void addRef() { ++references; }
    void release();

    // Appends count points to the 2D (or 3D) pool and makes them this line's range;
    // null when memory runs out.
    gfx::Point* appendPoints2D(uint32_t count);
    Point3D* appendPoints3D(uint32_t count);
    // The points of the range with z (0 for 2D points).
    void copyPoints(std::vector<Point3D>& out) const;
    // Reverses the range in its pool (3D when it has a 3D index, else 2D).
    void reversePoints();

    int32_t references = 1;
    int32_t index2D = none;
    int32_t index3D = none;
    uint32_t count = 0;
    uint16_t type = 0xFFFF;
    uint8_t roadClass = 0;
    uint8_t flags = 0;
    uint8_t style = 255;
};
