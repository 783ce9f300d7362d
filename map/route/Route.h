#pragma once

#include "map/route/RouteLeg.h"
#include "map/route/RoutePoint.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace route {

struct RoadPosition;

// A calculated route: the legs between its targets in route order, each leg with the
// target that ends it. Hands out the points and manoeuvres of the whole route with
// distances to its end, and caches the legs' totals until a change resets them.
class Route final : public RouteLeg {
public:
    using LegList = std::vector<std::shared_ptr<RouteLeg>>;

    Route();
    Route(const Route&) = delete;
    Route& operator=(const Route&) = delete;
    ~Route() override;

    // The manoeuvres near the view grouped into arrows (close ones become one).
    IteratorPtr<RoutePoint> manoeuvreArrows(const MapPainterView& view) override;
    // The legs' manoeuvres or points with each leg's target after them, from the
    // first-th item (targets count); distances measure to the end of the route.
    IteratorPtr<RoutePoint> manoeuvres(uint32_t first) override;
    IteratorPtr<RoutePoint> points(uint32_t first) override;
    IteratorPtr<RoadObjects> roadObjectsFrom(uint32_t skip) override;
    IteratorPtr<RoadObjects> roadObjects() override;
    gfx::Rect bounds() override;
    float length() override;
    int32_t attributeTotal() override;
    // Recomputed when the traffic layer's stamp grew since the cached sum; -1 (and
    // nothing cached) when a leg fails.
    int32_t contextTotal(OnlineDataLayer* traffic, float speed) override;
    int32_t argumentTotal(OnlineDataLayer* traffic) override;
    void notifyLegs(uint32_t argument) override;
    // Every leg follows roads (true without legs).
    bool isCalculated() const override;
    bool containsObject(uint32_t objectId) const override;
    bool containsElement(uint32_t elementId) const override;
    // The first leg that reads the id answers.
    bool elementOfObject(uint32_t objectId, uint32_t& elementId) const override;
    uint32_t buildLines(const MapPainterView& view, gfx::MapPoint& first, gfx::MapPoint& last, RouteLines& lines,
        OnlineDataLayer* traffic) override;
    uint32_t jamSections(uint32_t maximumLength, std::vector<JamSection>& sections, OnlineDataLayer* traffic) override;
    // advance; answers whether legs remain.
    bool cut(uint32_t count, uint32_t& removed, RoutePoint* last) override;
    RouteLeg* clone() const override;
    // The number of legs, then each leg.
    void write(os::OutputStream& stream) const override;

    // Passes count route points as the driver goes: a leg's points, then its target.
    // passedLegs receives the legs passed (they and their targets are removed); current
    // (when given) receives the last point passed with its distance to the route's end.
    void advance(uint32_t count, uint32_t& passedLegs, RoutePoint* current);

    // The leg edits take over the leg (null is refused) and make the target from the plan
    // record.
    bool appendLeg(RouteLeg* leg, const RoadPosition& target);
    bool prependLeg(RouteLeg* leg, const RoadPosition& target);
    // Replaces the first leg and its target (as appendLeg on an empty route when there is
    // none).
    bool replaceFirstLeg(RouteLeg* leg, const RoadPosition& target);
    void dropFirstLeg();
    // False for an index past the targets.
    bool renameTarget(uint32_t index, const os::String& name);
    IteratorPtr<RoutePointEx> targets(uint32_t first) const;
    IteratorPtr<std::shared_ptr<RouteLeg>> legs() const;
    uint32_t legCount() const { return uint32_t(m_legs.size()); }
    void clear();
    void swap(Route& other);
    bool isComplete() const { return isCalculated(); }
    // The box (computed when needed); false for a route without legs.
    bool boundsIfAny(gfx::Rect& box);
    // Recomputes the length and gives each target its distance to the end of the route.
    void updateTargetDistances();
    bool pendingLegEnd() const { return m_pendingLegEnd; }

private:
    void resetTotals();

    bool m_pendingLegEnd = false;
    gfx::Rect m_bounds;
    float m_length = -1.0f;
    int32_t m_attributeTotal = -1;
    int32_t m_contextTotal = -1;
    uint32_t m_contextStamp = 0;
    std::vector<RoutePointEx> m_targets;
    LegList m_legs;
};

}  // namespace route
