#pragma once

#include "gfx/geometry/MapPoint.h"
#include "gfx/geometry/Rect.h"
#include "map/route/Iterator.h"
#include "map/route/RoutePoint.h"
#include "map/StyledPolyline.h"
#include "os/core/RefPtr.h"

#include <cstdint>
#include <utility>
#include <vector>

class MapPainterView;
class OnlineDataLayer;

namespace os {
class OutputStream;
}

namespace route {

// The road objects a leg passes, three map object ids an item.
struct RoadObjects {
    uint32_t ids[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
};

// The route lines of one frame, their points in the frame's pools.
class RouteLines {
public:
    explicit RouteLines(PointPools& pools)
        : m_pools(pools)
    {
    }
    RouteLines(const RouteLines&) = delete;
    RouteLines& operator=(const RouteLines&) = delete;

    PointPools& pools() const { return m_pools; }
    void clear() { m_lines.clear(); }
    void append(os::RefPtr<StyledPolyline> line) { m_lines.push_back(std::move(line)); }
    uint32_t size() const { return uint32_t(m_lines.size()); }
    StyledPolyline& operator[](uint32_t i) const { return *m_lines[i]; }

private:
    PointPools& m_pools;
    std::vector<os::RefPtr<StyledPolyline>> m_lines;
};

// A stretch of a route with equal traffic class.
struct JamSection {
    int8_t trafficClass = -1;
    uint32_t length = 0;
};

// The route interface that the maps' route objects implement and the navigation reads: one
// leg of a route between two targets. Totals that may be absent are -1.
class RouteLeg {
public:
    virtual ~RouteLeg();

    // The manoeuvres near the view, as route points carrying their arrow paths.
    virtual IteratorPtr<RoutePoint> manoeuvreArrows(const MapPainterView& view) = 0;
    // The manoeuvres from the first-th one not yet passed.
    virtual IteratorPtr<RoutePoint> manoeuvres(uint32_t first) = 0;
    virtual IteratorPtr<RoutePoint> points(uint32_t first) = 0;
    virtual IteratorPtr<RoadObjects> roadObjectsFrom(uint32_t skip) = 0;
    virtual IteratorPtr<RoadObjects> roadObjects() = 0;
    virtual gfx::Rect bounds() = 0;
    // Metres still to drive.
    virtual float length() = 0;
    virtual int32_t attributeTotal() = 0;
    // Seconds with the traffic layer (or null) at the speed in km/h.
    virtual int32_t contextTotal(OnlineDataLayer* traffic, float speed) = 0;
    // Seconds with the jams of the traffic layer.
    virtual int32_t argumentTotal(OnlineDataLayer* traffic) = 0;
    virtual void notifyLegs(uint32_t argument) = 0;
    // The leg follows roads (it is not a straight connection).
    virtual bool isCalculated() const = 0;
    // An object id as the leg's own items and road objects name it.
    virtual bool containsObject(uint32_t objectId) const = 0;
    // A road element as the map's loads, links and road matches name it; legs whose object
    // ids are something else (a layered route keys elements by direction) convert.
    virtual bool containsElement(uint32_t elementId) const { return containsObject(elementId); }
    // The road element an object id of the leg's items names, as containsElement takes it;
    // false for an id the leg does not know how to read (another map's).
    virtual bool elementOfObject(uint32_t objectId, uint32_t& elementId) const
    {
        elementId = objectId;
        return true;
    }
    // Replaces lines by the leg's polylines near the view with its first and last point;
    // answers the number of polylines.
    virtual uint32_t buildLines(const MapPainterView& view, gfx::MapPoint& first, gfx::MapPoint& last,
        RouteLines& lines, OnlineDataLayer* traffic)
        = 0;
    // Fills sections of at most maximumLength metres each; answers their total length.
    virtual uint32_t jamSections(uint32_t maximumLength, std::vector<JamSection>& sections, OnlineDataLayer* traffic)
        = 0;
    // Passes count points: removed receives how many went, last (when given) the last one
    // passed; answers whether points remain.
    virtual bool cut(uint32_t count, uint32_t& removed, RoutePoint* last) = 0;
    virtual RouteLeg* clone() const = 0;
    virtual void write(os::OutputStream& stream) const = 0;
};

}  // namespace route
