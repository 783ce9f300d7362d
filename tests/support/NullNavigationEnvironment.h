#pragma once

#include "nav/NavigationSession.h"

// The navigation session's surroundings with nothing behind them: no car position, no GPS,
// no map, no jams and no road events, no data folder (so no active route file), every
// question answered No; a finished job's route-shown handler runs at once. Tests derive
// their environments from it and answer only what they look at.
class NullNavigationEnvironment : public NavigationEnvironment {
public:
    bool carPosition(route::RoadPosition&) override { return false; }
    gfx::Point viewCentre() override { return {}; }
    bool gpsRunning() override { return false; }
    void requestRedraw() override {}
    void fillRouteOptions(TrafficOptions&) override {}
    os::Path gpsDataFolder() override { return {}; }
    bool loadActiveRoute() override { return true; }
    void setLoadActiveRoute(bool) override {}
    uint32_t hideMenuTime() override { return 10; }
    bool askYesNoWithTimeout(const os::String&, uint32_t) override { return false; }
    void showMessage(const os::String&) override {}
    float averageSpeed() override { return 0.0f; }
    OnlineDataLayer* jamLayer() override { return nullptr; }
    OnlineDataLayer* routingLayer() override { return nullptr; }
    uint32_t routingOptimization() override { return 0; }
    UserJamMarker* roadEventsLayer() override { return nullptr; }
    os::OwnedPtr<route::RouteShownHandler> makeRouteShownHandler() override { return {}; }
    void postRouteShown(os::OwnedPtr<route::RouteShownHandler> handler) override
    {
        if (handler)
            handler->onRouteReady();
    }
    bool jamsShown() override { return false; }
    bool jamsUsed() override { return false; }
    void storeJamsOptions(bool, bool) override {}
    bool hasOpenMap() override { return false; }
    void runJamLayer(bool) override {}
    void postMessage(int32_t, uintptr_t) override {}
    void resetRoadMatching() override {}
    bool placeName(const gfx::MapPoint&, uint16_t, uint16_t, os::String&) override { return false; }
    bool lastKnownPosition(gfx::Point&) override { return false; }
    os::String coordinateName(const gfx::Point&) override { return {}; }
    bool estimatePosition(gfx::Point&) override { return false; }
    bool isFixImprecise() override { return false; }
    bool trustedRoadMatch(RoadLockMatch&) override { return false; }
    bool lanesShown() override { return false; }
    JunctionSource* laneJunctions() override { return nullptr; }
};
