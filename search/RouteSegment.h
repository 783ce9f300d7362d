#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/RoadElement.h"
#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <unordered_map>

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

// What a side-road search asks of the search along the route.
class SideRoadHost {
public:
    virtual ~SideRoadHost() = default;
    // The element with its end nodes, length and shape; false when it cannot be read.
    virtual bool loadElementShape(uint32_t elementId, RoadElement& element) = 0;
    virtual bool roadNodePosition(uint32_t nodeId, gfx::Point& point) = 0;
    // Whether the object can be reached over the element. The host may instead report that
    // the object's name does not hold the pattern (nameMismatch), which ends the search.
    virtual bool isAccessRoad(uint32_t elementId, const RoadElement& element, bool& nameMismatch) = 0;
};

// One step of an expansion over the road network from a node: the element e leaves node m,
// l metres long, after d metres driven.
struct SideRoadVisit {
    uint32_t node = 0;
    uint32_t element = 0;
    float length = 0;
    float driven = 0;
};

// Looks for the shortest way over side roads of at most 300 m to an object's point, as an
// expansion from a route element's end node reports the roads it drives.
class SideRoadVisitor {
public:
    // How far side roads are followed, and how near the object a road must pass.
    static constexpr float reach = 300.0f;
    static constexpr float nearRoad = 100.0f;

    // offset: metres already driven before the expansion's node (past the route's end).
    SideRoadVisitor(SideRoadHost& host, const gfx::Point& point, int32_t offset, int32_t cos);
    virtual ~SideRoadVisitor() = default;

    virtual bool canContinue(float driven) const;
    virtual void visit(uint32_t node, uint32_t element, float length, float driven);

    // Visits are kept in the list while recording; replayed visits are not recorded again.
    void setRecording(os::Vector<SideRoadVisit>* record) { m_record = record; }
    void replay(const os::Vector<SideRoadVisit>& visits);

    bool found() const { return m_found; }
    // The shortest total found (whole metres) and its element.
    int32_t bestTotal() const { return m_best; }
    uint32_t bestElement() const { return m_bestElement; }
    bool nameMismatch() const { return m_nameMismatch; }

private:
    enum NodeState : uint8_t { notDone = 0, done = 1, doneAndCut = 2 };

    uint8_t stateOf(uint32_t node) const;
    bool reaches(uint32_t node, float length, float driven);
    // The element, whole or cut where the drive reaches 300 m.
    void check(uint32_t node, uint32_t element, float length, float driven, bool cut);

    SideRoadHost& m_host;
    gfx::Point m_point;
    int32_t m_offset = 0;
    int32_t m_cos = 32768;
    bool m_found = false;
    int32_t m_best = 0;
    uint32_t m_bestElement = 0;
    bool m_nameMismatch = false;
    std::unordered_map<uint32_t, uint8_t> m_states;
    os::Vector<SideRoadVisit>* m_record = nullptr;
};

// The road network with what measuring an object's distance along the route needs beyond
// reading elements: an expansion over side roads and the test whether an object lies on a
// road.
class RouteNetwork : public RouteRoads {
public:
    // Reports the roads driven from the node to the visitor while it can continue.
    virtual void exploreFromNode(uint32_t nodeId, SideRoadVisitor& visitor) = 0;
    // Whether the object at the point is reached over the element; nameMismatch as in
    // SideRoadHost.
    virtual bool isAccessRoad(const gfx::Point& point, uint32_t elementId, const RoadElement& element,
        bool& nameMismatch) = 0;
};

// Measures how far along the route an object's point lies: along the route element it is
// beside (within 100 m), or over side roads of at most 300 m from the element's end.
class RouteDistanceMeter : public SideRoadHost {
public:
    enum Answer : uint32_t { found = 0, nearSome = 1, nearNone = 2 };

    // The walker gives the route distances at the segment starts; a and b are the route's
    // reference and end points.
    RouteDistanceMeter(RouteNetwork& network, const RouteSegmentWalker& walker, const os::Vector<uint32_t>& elementIds,
        const gfx::Point& a, const gfx::Point& b, int32_t cos);

    // Over the route elements listed (indexes into the route), in order.
    Answer routeDistance(const gfx::Point& point, const os::Vector<uint32_t>& elements, uint32_t& distance);

    bool loadElementShape(uint32_t elementId, RoadElement& element) override;
    bool roadNodePosition(uint32_t nodeId, gfx::Point& point) override;
    bool isAccessRoad(uint32_t elementId, const RoadElement& element, bool& nameMismatch) override;

private:
    // The element at the route index with its shape, cached by id; null when it cannot be read.
    const RoadElement* loadElement(uint32_t index);
    // Route elements and side roads alike, by id.
    const RoadElement* cachedElement(uint32_t elementId);
    bool sideRoadDistance(uint32_t node, int32_t offset, int32_t& total);

    RouteNetwork& m_network;
    const RouteSegmentWalker& m_walker;
    os::Vector<uint32_t> m_elements;
    gfx::Point m_a;
    gfx::Point m_b;
    int32_t m_cos = 32768;
    gfx::Point m_point;
    std::unordered_map<uint32_t, os::OwnedPtr<RoadElement>> m_cache;
    uint32_t m_cacheBase = 0;
    std::unordered_map<uint32_t, os::Vector<SideRoadVisit>> m_sideRoads;
};
