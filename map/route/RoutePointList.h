#pragma once

#include "map/route/RouteLeg.h"

#include <cstdint>
#include <vector>

class MapPainterView;

namespace route {

struct RoadPosition;

// The points of a straight leg, shared by the leg and its cursors so that a cursor stays
// valid after the leg has gone.
struct RoutePointStore : os::RefCounted {
    std::vector<RoutePoint> points;
    // The points' map points in the same order, for the scans of the line drawing.
    std::vector<gfx::MapPoint> positions;
};

// A cursor over the points of a straight leg from an index up to an end index (inclusive;
// 0xFFFFFFFF: up to the last point).
class RoutePointCursor final : public Iterator<RoutePoint> {
public:
    RoutePointCursor(os::RefPtr<RoutePointStore> store, uint32_t index, uint32_t end = 0xFFFFFFFF);

    const RoutePoint* current() const override;
    void next() override { ++m_index; }
    Iterator<RoutePoint>* clone() const override { return new RoutePointCursor(m_store, m_index, m_end); }
    uint32_t index() const { return m_index; }

private:
    os::RefPtr<RoutePointStore> m_store;
    uint32_t m_index;
    uint32_t m_end;
};

// A straight leg: route points joined by straight lines, for the legs that could not be
// calculated along roads and for routes loaded as lines. A list is built from its end
// backwards (appendPosition of the last point first), so that each point's segment length
// measures to the following point and its route distance to the end; finish then puts the
// points in driving order with their turn angles. Passed points stay in the list before the
// start index and no longer count for the box, the length or the totals.
class RoutePointList final : public RouteLeg {
public:
    // At most this many points go into one polyline range at a time.
    static constexpr uint32_t polylineChunk = 128;

    RoutePointList();
    // The points in driving order, built backwards and finished.
    explicit RoutePointList(const std::vector<gfx::MapPoint>& points);
    ~RoutePointList() override;

    // Appends the point; false when it replaced the last point instead (same map point).
    bool append(const RoutePoint& point);
    // Metres from the position to the last point, added to the length; 0 for an empty list.
    float addSegment(const RoadPosition& position);
    // A plain point at the position carrying its segment length; always true.
    bool appendPosition(const RoadPosition& position);
    // Degrees of the turn at point i (0 at the ends).
    float turnAngleAt(uint32_t index) const;
    // Reverses the points into driving order and gives each its turn angle.
    void finish();

    uint32_t pointCount() const { return uint32_t(m_store->points.size()); }
    uint32_t startIndex() const { return m_start; }

    IteratorPtr<RoutePoint> manoeuvreArrows(const MapPainterView& view) override;
    IteratorPtr<RoutePoint> manoeuvres(uint32_t first) override;
    // A cursor from the start index + first.
    IteratorPtr<RoutePoint> points(uint32_t first) override;
    IteratorPtr<RoadObjects> roadObjectsFrom(uint32_t skip) override;
    IteratorPtr<RoadObjects> roadObjects() override;
    gfx::Rect bounds() override;
    float length() override { return m_length; }
    // Each road object met from the start index counts its value once.
    int32_t attributeTotal() override;
    int32_t contextTotal(OnlineDataLayer* traffic, float speed) override;
    int32_t argumentTotal(OnlineDataLayer* traffic) override;
    void notifyLegs(uint32_t argument) override;
    bool isCalculated() const override { return false; }
    bool containsObject(uint32_t objectId) const override;
    // The visible runs of the line in the view's grown rectangle as polylines whose points
    // lie in the frame's map pool, taken in ranges of up to polylineChunk points.
    uint32_t buildLines(const MapPainterView& view, gfx::MapPoint& first, gfx::MapPoint& last, RouteLines& lines,
        OnlineDataLayer* traffic) override;
    uint32_t jamSections(uint32_t maximumLength, std::vector<JamSection>& sections, OnlineDataLayer* traffic) override;
    // Passes count points from the start index: removed receives how many went (all that
    // remain when fewer), last (when given) the last point passed, or the last point when
    // none remains; answers whether points remain.
    bool cut(uint32_t count, uint32_t& removed, RoutePoint* last) override;
    RouteLeg* clone() const override;
    // The point count, then x, y and z of each point, little-endian 32-bit words.
    void write(os::OutputStream& stream) const override;

private:
    void dropCaches();

    os::RefPtr<RoutePointStore> m_store;
    gfx::Rect m_box;
    int32_t m_cachedMetres = -1;
    int32_t m_cachedTime = -1;
    uint32_t m_cachedStamp = 0;
    float m_length = 0;
    uint32_t m_start = 0;
};

// The view's visible map rectangle grown by a quarter of its size on every side: what the
// route lines are built for.
gfx::Rect visibleRectWithMargin(const MapPainterView& view);

}  // namespace route
