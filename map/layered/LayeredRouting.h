#pragma once

#include "gfx/geometry/Point.h"
#include "map/layered/MapLayer.h"
#include "map/layered/RouteCostAdjuster.h"
#include "map/layered/RoadPositions.h"
#include "os/core/Vector.h"

#include <cstdint>

class LayeredRoute;
class LocatedElements;
class OnlineDataLayer;

namespace layered {

// Finds the U-turn a calculated route should avoid among its first three guidance items:
// one whose manoeuvre carries the U-turn code and whose road names before and after are
// equal. Answers the item's element key, or all ones.
class UTurnFinder {
public:
    virtual ~UTurnFinder();
    virtual uint32_t findUTurn(LayeredRoute& route, uint32_t uTurnCode) = 0;
};

// The U-turns of a route's guidance items: an item whose manoeuvre carries the U-turn code,
// with the last road name before it equal to the manoeuvre's name or, without one, to the
// first road name after it.
class GuidanceUTurnFinder : public UTurnFinder {
public:
    static constexpr uint32_t itemsLooked = 3;

    uint32_t findUTurn(LayeredRoute& route, uint32_t uTurnCode) override;
};

// Keeps a route search off a set of excluded elements: the search drops them, their
// projections lie farthest and leaving a start on one costs a closed road's time. Other
// elements are priced by the wrapped adjuster (none: their own time).
class ExcludedElementsHook : public RoadCostHook, public RouteCostAdjuster {
public:
    static constexpr uint32_t startPenalty = 0xFFFFFF;

    uint64_t projectionDistance(uint32_t element, uint64_t squared, uint32_t side) override;
    uint32_t startEdgeCost(uint32_t element, uint32_t towardFirst, uint32_t cost) override;
    uint32_t edgeTime(uint32_t element, uint32_t direction, uint32_t time, uint32_t costSoFar, uint32_t stepsSoFar,
        uint32_t fromNode) override;
    float snapDistance(uint32_t element, float squaredDistance, uint32_t flag) override;
    uint32_t startCost(uint32_t element, uint32_t direction, uint32_t cost) override;
    bool excludes(uint32_t element) const;
    void exclude(uint32_t element);

    RouteCostAdjuster* wrapped = nullptr;

private:
    // Sorted.
    os::Vector<uint32_t> m_excluded;
};

// The search steps of the layered route operations over one route context.
namespace routesearch {

// A start on the element of the key at its far end in the key's direction (the element
// itself costs nothing); false when the element is beyond the layer or not drivable that
// way.
bool startFromKey(LayerRouteContext& context, uint32_t key, os::Vector<RoadCandidate>& out);
// The positions of a located-elements record: the point projected onto each listed
// element, or located by the layer when none is listed or none projects.
void candidatesOf(LayerRouteContext& context, const LocatedElements& located, uint32_t side,
    os::Vector<RoadCandidate>& out);
// The exit element of the key as a destination over its whole length in the key's
// direction; false when the element is beyond the layer or not drivable that way.
bool destinationFromKey(LayerRouteContext& context, uint32_t key, os::Vector<RoadCandidate>& out);
// A lower bound of the route cost between two candidate sets: the shortest straight line
// between their projections at the layer's fastest speed and smallest length factor;
// all ones when either set is empty.
uint32_t estimateCost(MapLayer& layer, const os::Vector<RoadCandidate>& starts,
    const os::Vector<RoadCandidate>& destinations);

// Replaces each path entry for which the traffic layer has path codes by the fine elements
// the codes name. An entry whose codes cannot be followed (a link the node does not have,
// a label the fine search never settles) is kept as it is.
void expandPath(MapLayer& layer, OnlineDataLayer* traffic, os::Vector<LayerElementRef>& path);

}

}
