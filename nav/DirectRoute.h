#pragma once

#include "map/route/RouteLeg.h"
#include "os/core/OwnedPtr.h"

namespace route {
class RoutePointList;
struct RoadPosition;
}

// The straight leg between two route points that the worker puts where no road route was
// calculated (no map, straight routing chosen, or no road found). Its points and line are
// those of a two-point list; it follows no road objects, and its time is the straight
// distance at the speed it is asked for.
class DirectRoute final : public route::RouteLeg {
public:
    DirectRoute(const route::RoadPosition& from, const route::RoadPosition& to);
    ~DirectRoute() override;

    route::IteratorPtr<route::RoutePoint> manoeuvreArrows(const MapPainterView& view) override;
    route::IteratorPtr<route::RoutePoint> manoeuvres(uint32_t first) override;
    route::IteratorPtr<route::RoutePoint> points(uint32_t first) override;
    route::IteratorPtr<route::RoadObjects> roadObjectsFrom(uint32_t skip) override;
    route::IteratorPtr<route::RoadObjects> roadObjects() override;
    gfx::Rect bounds() override;
    float length() override;
    int32_t attributeTotal() override { return 0; }
    // Seconds at the speed in km/h; -1 when the speed is not above 0.5 km/h. The traffic
    // layer does not change a straight leg.
    int32_t contextTotal(OnlineDataLayer* traffic, float speed) override;
    int32_t argumentTotal(OnlineDataLayer*) override { return 0; }
    void notifyLegs(uint32_t) override {}
    bool isCalculated() const override { return false; }
    bool containsObject(uint32_t) const override { return false; }
    // A straight leg drives no road element, so it reads no id for the legs that do.
    bool elementOfObject(uint32_t, uint32_t&) const override { return false; }
    uint32_t buildLines(const MapPainterView& view, gfx::MapPoint& first, gfx::MapPoint& last,
        route::RouteLines& lines, OnlineDataLayer* traffic) override;
    uint32_t jamSections(uint32_t maximumLength, std::vector<route::JamSection>& sections,
        OnlineDataLayer* traffic) override;
    // Passing 1 point leaves the to point, passing 2 ends the leg (its length is then 0).
    bool cut(uint32_t count, uint32_t& removed, route::RoutePoint* last) override;
    route::RouteLeg* clone() const override;
    void write(os::OutputStream& stream) const override;

private:
    DirectRoute() = default;

    os::OwnedPtr<route::RoutePointList> m_line;
};
