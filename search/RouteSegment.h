#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/RoadElement.h"
#include "os/core/Vector.h"

#include <cstdint>

// The road network as the search along the route reads it: road elements by id and the
// positions of their end nodes.
class RouteRoads {
public:
    virtual ~RouteRoads() = default;
    // False when the element cannot be read; partMask as Map::loadRoadElement takes it.
    virtual bool loadRoadElement(uint32_t elementId, RoadElement& element, uint32_t partMask) = 0;
    virtual bool roadNodePosition(uint32_t nodeId, gfx::Point& point) = 0;
};

// The metres from a point to the nearest point of a rectangle (0 inside), x scaled by the
// Q15 latitude cosine.
float distanceToRectMetres(const gfx::Point& point, const gfx::Rect& rect, int32_t cos);

// One stretch of the walked route: the box and radius around it in which objects are
// looked for, and the route distance at its start.
struct RouteSegment {
    // Objects farther than this from the route are not looked for.
    static constexpr float searchRadius = 400.0f;

    uint32_t element = 0;
    gfx::Point centre;
    int32_t halfWidth = 0;
    int32_t halfHeight = 0;
    uint32_t routeDistance = 0;
    float radius = 0;
    uint8_t hit = 0;

    // Whether the rectangle meets the segment's box and lies nearer than its radius to its
    // centre; the answer is also kept in hit.
    bool hitTest(const gfx::Rect& rect, int32_t cos);
};

// Cuts the route into segments, one per road element, at most 5,000 m of road at a time.
class RouteSegmentWalker {
public:
    // How much road one extend builds at most.
    static constexpr float stepMetres = 5000.0f;
    // The route distance of an element that no segment was built for.
    static constexpr uint32_t noDistance = 0xFFFFFFFF;

    // start is the reference point A; cos the Q15 cosine of the route's middle latitude.
    RouteSegmentWalker(RouteRoads& roads, const os::Vector<uint32_t>& elementIds, const gfx::Point& start,
        int32_t cos);

    // Appends the segments of the next stretch of the route; false when no segment was
    // built (the route is walked to its end). An element that cannot be read is passed
    // over once and adds nothing to the route distance.
    bool extend(os::Vector<RouteSegment>& segments);

    bool walkedAll() const { return m_next >= m_elements.size(); }
    // The route distance at the start of the element's segment (noDistance when none).
    uint32_t routeDistanceAt(uint32_t elementIndex) const;
    uint32_t routeDistance() const { return m_routeDistance; }
    const gfx::Point& lastStart() const { return m_lastStart; }
    uint32_t elementCount() const { return m_elements.size(); }

private:
    RouteRoads& m_roads;
    os::Vector<uint32_t> m_elements;
    os::Vector<uint32_t> m_startDistances;
    uint32_t m_next = 0;
    gfx::Point m_start;
    gfx::Point m_lastStart;
    int32_t m_cos = 32768;
    bool m_first = true;
    uint32_t m_routeDistance = 0;
};
