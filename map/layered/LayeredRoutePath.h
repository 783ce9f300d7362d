#pragma once

#include "gfx/geometry/MapPoint.h"
#include "gfx/geometry/Rect.h"
#include "map/layered/JunctionAnalyser.h"
#include "map/layered/MapLayer.h"
#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <memory>
#include <vector>

class LayeredRoutePath;

namespace os {
class LowMemoryHandler;
}

// One end of a route on a layered map: its element and where on it the route starts or
// ends (the point index of the segment it lies on, the exact point, the offset along the
// element, the element's length and the direction of travel).
struct RouteEndPosition {
    uint32_t element = 0;
    // -1 at both ends: the route lies on one element.
    int32_t link = 0;
    uint32_t pointIndex = 0;
    gfx::MapPoint point;
    uint32_t offset = 0;
    uint32_t elementLength = 0;
    uint8_t forward = 1;
};

struct RouteRequest {
    RouteEndPosition start;
    RouteEndPosition end;
};

// Prepares the 272-byte route request block before it is filled: the two position
// records' point data is zeroed and their two counters set to 1.
void resetRouteRequest(uint8_t* block);

// One element of a route path. Its record and points are read on first use; a compound
// step is split into two halves only when a user asks for them.
class RouteStep {
public:
    RouteStep() = default;
    RouteStep(MapLayer* layer, uint8_t forward, uint32_t element, RouteStep* parent = nullptr);
    ~RouteStep();
    RouteStep(const RouteStep&) = delete;
    RouteStep& operator=(const RouteStep&) = delete;

    // The first (0) or second (1) half, split on first use; null for a plain element, one
    // that cannot be split, or beyond the compound depth bound.
    RouteStep* half(uint32_t i);
    const os::Vector<gfx::MapPoint>& points();
    const LayerElement& record();
    // Frees the halves, the points and the record; they are read again on next use. A
    // step whose points and length were cut to the route's ends keeps them.
    void release();
    // Whether the record is read (not released).
    bool holdsRecord() const { return bool(m_record); }

    // Route walking: the polyline box inflated by 2^(31 - precision) and the element
    // details, read on first use and kept until release; the junction description at the
    // step's start that guidance keeps with it.
    const gfx::Rect& box();
    const ElementDetails& details();
    layered::JunctionInfo* junction() const { return m_junction.get(); }
    void setJunction(const layered::JunctionInfo& info) { m_junction.reset(new layered::JunctionInfo(info)); }

    uint8_t forward = 1;
    uint32_t element = 0;
    MapLayer* layer = nullptr;
    gfx::Rect bounds;
    RouteStep* prev = nullptr;
    RouteStep* next = nullptr;
    RouteStep* parent = nullptr;
    // Set by the trimming of the route's ends.
    bool trimmed = false;

private:
    friend class LayeredRoutePath;

    uint32_t depth() const;

    os::OwnedPtr<LayerElement> m_record;
    os::OwnedPtr<os::Vector<gfx::MapPoint>> m_points;
    os::OwnedPtr<RouteStep> m_first;
    os::OwnedPtr<RouteStep> m_second;
    bool m_hasBox = false;
    os::OwnedPtr<ElementDetails> m_details;
    os::OwnedPtr<layered::JunctionInfo> m_junction;
};

// A position on a route path, at a detail level. Holding a cursor holds a use of its path.
class RouteCursor {
public:
    RouteCursor() = default;
    RouteCursor(LayeredRoutePath* path, RouteStep* step);
    RouteCursor(const RouteCursor& other);
    RouteCursor& operator=(const RouteCursor& other);
    ~RouteCursor();

    // Whether the step is too coarse for the cursor: its precision below the level, or
    // its length above the position.
    bool needsDetail();
    void next();
    void prev();
    void setLevel(uint8_t level, bool keepPointIndex);

    RouteStep* step() const { return m_step; }
    uint32_t pointIndex() const { return m_pointIndex; }
    const os::Vector<gfx::MapPoint>* points() const { return m_points; }

    // Point walking. A step's last point is the next step's first: a walk visits it once.
    // On a step of the route (not past either end).
    bool onNode() const { return m_step && m_step->layer; }
    bool onPoint() const { return onNode() && m_points && m_pointIndex < m_points->size(); }
    const gfx::MapPoint& point() const { return (*m_points)[m_pointIndex]; }
    bool hasNextNode() const { return onNode() && m_step->next && m_step->next->layer; }
    bool hasPreviousNode() const { return onNode() && m_step->prev && m_step->prev->layer; }
    void nextPoint();
    void previousPoint();
    // Floored metres to the next point; the last segment of a step takes what the others
    // leave of the element's length (not below 0), so a step's distances add up to it.
    float distanceToNext();
    // Moves to the step's half i (0 or 1); false when it has none.
    bool enterChild(uint32_t i);
    // Moves to the next or previous step, at point 0 of its polyline.
    void nextNode();
    void previousNode();
    // Places the cursor on a step at point index (clamped to its points).
    void place(RouteStep* step, uint32_t index);
    // The polyline box inflated by 2^(31 - precision), for a step of the route.
    static gfx::Rect stepBox(RouteStep& step) { return step.box(); }

    uint32_t position = 0;
    uint8_t level = 0;

private:
    friend class LayeredRoutePath;

    void hold(LayeredRoutePath* path);
    void drop();

    LayeredRoutePath* m_path = nullptr;
    RouteStep* m_step = nullptr;
    uint32_t m_pointIndex = 0;
    const os::Vector<gfx::MapPoint>* m_points = nullptr;
};

// A route found on a layered map: the elements at the coarse level, the first and last cut
// to the exact ends, compounds expanded on demand, walked with cursors. Registered with the
// memory manager: when only its own cursor holds it, low memory releases the steps away
// from that cursor.
class LayeredRoutePath {
public:
    LayeredRoutePath(MapLayer& layer, const RouteRequest& request, const os::Vector<LayerElementRef>& refs);
    ~LayeredRoutePath();
    LayeredRoutePath(const LayeredRoutePath&) = delete;
    LayeredRoutePath& operator=(const LayeredRoutePath&) = delete;

    RouteCursor& cursor() { return m_cursor; }
    RouteStep* first() { return m_ring.next; }
    RouteStep* sentinel() { return &m_ring; }
    uint32_t stepCount() const { return uint32_t(m_steps.size()); }
    uint32_t useCount() const { return m_useCount; }

    // The low-memory handler's release (the byte count is ignored).
    void releaseMemory(size_t bytes);
    // The same for the path's owner, under the handler's lock.
    void releaseUnused();

private:
    friend class RouteCursor;

    void trimEnds();
    void trimStart();
    void trimEnd();
    void linkRing();
    RouteStep* ownStep(uint8_t forward, uint32_t element);

    MapLayer* m_layer;
    RouteRequest m_request;
    RouteStep m_ring;
    std::vector<std::unique_ptr<RouteStep>> m_steps;
    uint32_t m_useCount = 0;
    os::LowMemoryHandler* m_handler = nullptr;
    RouteCursor m_cursor;
};
