#pragma once

#include "map/layered/RouteCostAdjuster.h"
#include "map/layered/RouteSearchCore.h"

#include <cstdint>

class MapLayer;
class OnlineDataLayer;
class TrafficOptions;
struct RouteProfileState;

// Switches the core's use of compound elements while it runs: on the start side they are
// used only beyond the threshold of travelled length.
class CompoundUseHook : public SearchHook {
public:
    bool settled(uint32_t side, uint32_t node, RouteNodeInfo& info, uint32_t cost) override;

    uint32_t threshold = 0;
    RouteSearchCore* core = nullptr;
};

// Installs one route search's profile, traffic adjuster and compound hook on a layer and a
// core, and restores the default profile and detaches both when destroyed. The layer's
// profile (the routing or profile layer's), the core, the traffic source and the road
// events layer may be null; none is owned.
class LayeredRouteSetup {
public:
    static constexpr uint32_t compoundThreshold = 500;

    LayeredRouteSetup(MapLayer* layer, RouteProfileState* profile, RouteSearchCore* core,
        const TrafficOptions& options, OnlineDataLayer* traffic, OnlineDataLayer* roadEvents = nullptr);
    ~LayeredRouteSetup();
    LayeredRouteSetup(const LayeredRouteSetup&) = delete;
    LayeredRouteSetup& operator=(const LayeredRouteSetup&) = delete;

    CompoundUseHook hook;
    TrafficCostAdjuster adjuster;

private:
    MapLayer* m_layer;
    RouteProfileState* m_profile;
    RouteSearchCore* m_core;
};
