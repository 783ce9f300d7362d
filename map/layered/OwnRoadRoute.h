#pragma once

#include "gfx/geometry/Rect.h"
#include "map/own/RoutePart.h"
#include "map/route/RouteLeg.h"

#include <cstdint>
#include <memory>
#include <vector>

class MapPainterView;
class OnlineDataLayer;

// The points and guidance indices of an own-map road route. The route and the iterators it
// hands out share them, so an iterator stays valid after the route is gone; the paths of
// the route's own manoeuvres only observe them (holding them would make a cycle).
struct OwnRouteData {
    std::vector<route::RoutePoint> points;
    // Ascending point indices, one per guidance item.
    std::vector<uint32_t> guidance;
};

// The points of a route from an index to an end index (inclusive; -1 runs to the last).
class RouteRangeIterator final : public route::Iterator<route::RoutePoint> {
public:
    static constexpr uint32_t toEnd = 0xFFFFFFFF;

    RouteRangeIterator(std::shared_ptr<const OwnRouteData> data, uint32_t index, uint32_t end = toEnd);
    // A range that does not keep the data alive: it reports nothing once the data is gone.
    static RouteRangeIterator* observing(const std::shared_ptr<const OwnRouteData>& data, uint32_t index,
        uint32_t end = toEnd);

    const route::RoutePoint* current() const override;
    void next() override { ++m_index; }
    // Always holds the data (or is empty when the observed data is gone).
    route::Iterator<route::RoutePoint>* clone() const override;

    uint32_t index() const { return m_index; }
    uint32_t end() const { return m_end; }

private:
    RouteRangeIterator() = default;
    const OwnRouteData* data() const;

    std::shared_ptr<const OwnRouteData> m_held;
    std::weak_ptr<const OwnRouteData> m_observed;
    uint32_t m_index = 0;
    uint32_t m_end = toEnd;
};

// The guidance items of a route from a position in its guidance indices, each with the
// distance to the next item.
class RouteGuidanceIterator final : public route::Iterator<route::RoutePoint> {
public:
    RouteGuidanceIterator(std::shared_ptr<const OwnRouteData> data, uint32_t position);

    const route::RoutePoint* current() const override { return m_valid ? &m_current : nullptr; }
    void next() override;
    route::Iterator<route::RoutePoint>* clone() const override;

private:
    void build();

    std::shared_ptr<const OwnRouteData> m_data;
    uint32_t m_position;
    bool m_valid = false;
    route::RoutePoint m_current;
};

// The guidance items whose manoeuvres meet a rectangle, from the last one down to a lower
// bound (the first item not yet passed).
class RouteViewGuidanceIterator final : public route::Iterator<route::RoutePoint> {
public:
    RouteViewGuidanceIterator(std::shared_ptr<const OwnRouteData> data, uint32_t lowerBound, const gfx::Rect& rect);

    const route::RoutePoint* current() const override { return m_valid ? &m_current : nullptr; }
    void next() override;
    route::Iterator<route::RoutePoint>* clone() const override;

private:
    RouteViewGuidanceIterator(const RouteViewGuidanceIterator&) = default;
    void settle();

    std::shared_ptr<const OwnRouteData> m_data;
    // One above the guidance position of the current item; 0 when done.
    uint32_t m_position;
    uint32_t m_lowerBound;
    gfx::Rect m_rect;
    bool m_valid = false;
    route::RoutePoint m_current;
};

// The road route of an own map: the router appends its points from the destination back to
// the start, finalise turns them into driving order and marks the guidance items, and the
// navigation consumes points as the vehicle advances.
class OwnRoadRoute final : public route::RouteLeg, public RoutePart {
public:
    OwnRoadRoute();
    ~OwnRoadRoute() override;

    // Appends unless the point repeats the last one's position: a repeat replaces the last
    // point, or is dropped when it is a guidance point (keepExisting). False when dropped.
    bool appendPoint(const route::RoutePoint& point);
    // The add family: the road's point at its distance from the last one, flags the router's
    // further bits; each answers whether the point was appended.
    bool addPoint(const RouteItemRoad& road, uint32_t flags);
    bool addFlaggedPoint(const RouteItemRoad& road, uint32_t flags);
    // A junction passed with a turn value.
    bool addManoeuvreA(const RouteItemRoad& road, uint32_t flags, int32_t turn, const BranchAngleList& others);
    // A turn with its side, rank and angle.
    bool addManoeuvreB(const RouteItemRoad& road, uint32_t flags, uint32_t side, uint32_t rank, int32_t angle,
        const BranchAngleList& others);
    // A roundabout entered with its exit number.
    bool addManoeuvreC(const RouteItemRoad& road, uint32_t flags, uint32_t number, const BranchAngleList& others);
    // A manoeuvre point that announces nothing.
    bool addManoeuvreD(const RouteItemRoad& road, uint32_t flags);
    // Driving order, headings and guidance items; once, after the last point.
    void finalise();
    // Passes n points; see RouteLeg::cut.
    bool consume(uint32_t n, uint32_t& count, route::RoutePoint* last);
    OwnRoadRoute* copy() const;
    // The polylines of the part not yet driven in or near the view.
    uint32_t routeLine(const MapPainterView& view, gfx::MapPoint& first, gfx::MapPoint& last, route::RouteLines& lines);

    void setRoadReference(uint32_t reference) { m_roadReference = reference; }
    uint32_t roadReference() const { return m_roadReference; }
    uint32_t pointCount() const { return uint32_t(m_data->points.size()); }
    const route::RoutePoint& pointAt(uint32_t i) const { return m_data->points[i]; }
    const std::vector<uint32_t>& guidanceIndices() const { return m_data->guidance; }
    uint32_t startIndex() const { return m_start; }

    // RouteLeg
    route::IteratorPtr<route::RoutePoint> manoeuvreArrows(const MapPainterView& view) override;
    route::IteratorPtr<route::RoutePoint> manoeuvres(uint32_t first) override;
    route::IteratorPtr<route::RoutePoint> points(uint32_t first) override;
    route::IteratorPtr<route::RoadObjects> roadObjectsFrom(uint32_t skip) override;
    route::IteratorPtr<route::RoadObjects> roadObjects() override;
    gfx::Rect bounds() override;
    float length() override { return m_remaining; }
    int32_t attributeTotal() override;
    int32_t contextTotal(OnlineDataLayer* traffic, float speed) override;
    int32_t argumentTotal(OnlineDataLayer* traffic) override;
    void notifyLegs(uint32_t) override {}
    bool isCalculated() const override { return m_roadReference != noReference; }
    bool containsObject(uint32_t elementId) const override;
    uint32_t buildLines(const MapPainterView& view, gfx::MapPoint& first, gfx::MapPoint& last,
        route::RouteLines& lines, OnlineDataLayer* traffic) override;
    uint32_t jamSections(uint32_t, std::vector<route::JamSection>& sections, OnlineDataLayer*) override;
    bool cut(uint32_t count, uint32_t& removed, route::RoutePoint* last) override
    {
        return consume(count, removed, last);
    }
    route::RouteLeg* clone() const override { return copy(); }
    void write(os::OutputStream&) const override {}

    // RoutePart: the own maps' route assembly fills the route through these.
    bool addPointItem(const RouteItemRoad& road, bool major, bool type67) override;
    bool addRoundaboutPoint(const RouteItemRoad& road) override;
    bool addRoundaboutExit(const RouteItemRoad& road) override;
    bool addRoundaboutEntry(const RouteItemRoad& road, int32_t angle, uint32_t exitNumber,
        const BranchAngleList& exits) override;
    bool addTurnItem(const RouteItemRoad& road, uint32_t kind, uint32_t rank, int32_t angle, bool major, bool type67,
        const BranchAngleList& branches) override;
    bool addJunctionItem(const RouteItemRoad& road, int32_t angle, bool major, bool type67,
        const BranchAngleList& branches) override;
    uint32_t itemCount() const override { return pointCount() - m_start; }
    bool latestItemOfKind(uint32_t kind, int32_t& x, int32_t& y) const override;
    void setFinishPoint(uint32_t index) override { m_finishPoint = index; }
    void finish() override { finalise(); }

    static constexpr uint32_t noReference = 0xFFFFFFFF;

private:
    bool addRoadPoint(const RouteItemRoad& road, uint32_t flags, os::RefPtr<route::Manoeuvre> manoeuvre);
    // Points first .. end of this route for the paths of its own manoeuvres.
    route::IteratorPtr<route::RoutePoint> observedRange(uint32_t first, uint32_t end) const;
    // The per-element sum from the start index, each element once.
    template <typename Value>
    int64_t elementSum(Value value) const;
    void resetCaches();

    gfx::Rect m_bounds;
    uint32_t m_roadReference = noReference;
    std::shared_ptr<OwnRouteData> m_data;
    uint32_t m_start = 0;
    uint32_t m_guidanceCursor = 0;
    int32_t m_cost = -1;
    int32_t m_travelTime = -1;
    uint32_t m_trafficLevel = 0;
    float m_remaining = 0;
    uint32_t m_finishPoint = 0xFFFFFFFF;
};

// Makes the own road routes that the own maps' route assembly fills.
class OwnRoadRouteFactory : public RoutePartFactory {
public:
    RoutePart* createRoutePart() override { return new OwnRoadRoute; }
};

namespace ownroute {

// The places reserved next in the point pool for a polyline of a route of total points of
// which reserved are reserved already: blocks of at most 128.
uint32_t nextReservation(uint32_t total, uint32_t reserved);

}  // namespace ownroute
