#pragma once

#include "map/route/RouteLeg.h"

#include <cstdint>
#include <vector>

namespace route {

// A straight leg: the points of a route plan joined by straight lines, for the legs that
// could not be calculated along roads. Each point's route distance measures to the end of
// the leg; equal neighbouring map points keep one point.
class RoutePointList final : public RouteLeg {
public:
    RoutePointList() = default;
    explicit RoutePointList(const std::vector<gfx::MapPoint>& points);
    ~RoutePointList() override;

    void appendPoint(const gfx::MapPoint& point);
    uint32_t pointCount() const { return uint32_t(m_points.size()); }

    IteratorPtr<RoutePoint> manoeuvreArrows(const MapPainterView& view) override;
    IteratorPtr<RoutePoint> manoeuvres(uint32_t first) override;
    IteratorPtr<RoutePoint> points(uint32_t first) override;
    IteratorPtr<RoadObjects> roadObjectsFrom(uint32_t skip) override;
    IteratorPtr<RoadObjects> roadObjects() override;
    gfx::Rect bounds() override;
    float length() override;
    // Straight lines carry no road objects, so their attribute and time totals are 0.
    int32_t attributeTotal() override;
    int32_t contextTotal(OnlineDataLayer* traffic, float speed) override;
    int32_t argumentTotal(OnlineDataLayer* traffic) override;
    void notifyLegs(uint32_t argument) override;
    bool isCalculated() const override { return false; }
    bool containsObject(uint32_t objectId) const override;
    uint32_t buildLines(const MapPainterView& view, gfx::MapPoint& first, gfx::MapPoint& last, RouteLines& lines,
        OnlineDataLayer* traffic) override;
    uint32_t jamSections(uint32_t maximumLength, std::vector<JamSection>& sections, OnlineDataLayer* traffic) override;
    // Passes points from the front; the last point is never cut.
    bool cut(uint32_t count, uint32_t& removed, RoutePoint* last) override;
    RouteLeg* clone() const override;
    // The point count, then x, y and z of each point, little-endian 32-bit words.
    void write(os::OutputStream& stream) const override;

private:
    void updateDistances();

    std::vector<RoutePoint> m_points;
};

}  // namespace route
