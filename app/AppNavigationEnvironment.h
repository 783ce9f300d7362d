#pragma once

#include "nav/MapJunctionSource.h"
#include "nav/NavigationSession.h"
#include "os/core/OwnedPtr.h"

class Application;

// The application around the navigation session: the car's position from the fix processor
// and the position filter, the main view's centre, the settings of routing, the active
// route file and the jams, the boxes, and the messages the session's work posts.
class AppNavigationEnvironment final : public NavigationEnvironment {
public:
    explicit AppNavigationEnvironment(Application& application);

    bool carPosition(route::RoadPosition& position) override;
    gfx::Point viewCentre() override;
    bool lastKnownPosition(gfx::Point& point) override;
    os::String coordinateName(const gfx::Point& point) override;
    bool placeName(const gfx::MapPoint& point, uint16_t first, uint16_t second, os::String& name) override;
    bool gpsRunning() override;
    void requestRedraw() override;
    void fillRouteOptions(TrafficOptions& options) override;

    os::Path gpsDataFolder() override;
    bool loadActiveRoute() override;
    void setLoadActiveRoute(bool on) override;
    uint32_t hideMenuTime() override;
    bool askYesNoWithTimeout(const os::String& question, uint32_t milliseconds) override;
    void showMessage(const os::String& text) override;
    float averageSpeed() override;
    uint32_t routingOptimization() override;

    os::OwnedPtr<route::RouteShownHandler> makeRouteShownHandler() override;
    void postRouteShown(os::OwnedPtr<route::RouteShownHandler> handler) override;

    bool jamsShown() override;
    bool jamsUsed() override;
    void storeJamsOptions(bool show, bool use) override;
    bool hasOpenMap() override;
    void runJamLayer(bool on) override;
    OnlineDataLayer* jamLayer() override;
    OnlineDataLayer* routingLayer() override;
    UserJamMarker* roadEventsLayer() override;
    void postMessage(int32_t id, uintptr_t payload) override;
    void resetRoadMatching() override;
    bool estimatePosition(gfx::Point& point) override;
    bool isFixImprecise() override;
    bool trustedRoadMatch(RoadLockMatch& match) override;
    bool lanesShown() override;
    // The open map's junctions; valid until the next call.
    JunctionSource* laneJunctions() override;

private:
    Application& m_application;
    os::OwnedPtr<MapJunctionSource> m_junctions;
};
