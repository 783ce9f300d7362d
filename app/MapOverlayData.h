#pragma once

#include "screens/map/MapOverlaySource.h"

class Application;

// What the gauges, bars and panels over the map read of the application: the navigation
// session's route figures and guidance items, the trip, its route points and the traffic
// along its legs for the route strip, the position processor's course and time, the unit
// options, the lanes of the junction ahead and the clock's menu. Application thread only.
class MapOverlayData final : public MapOverlaySource {
public:
    explicit MapOverlayData(Application& application);
    ~MapOverlayData() override;

    bool hasActiveRoute() override;
    uint32_t timeToDestination() override;
    uint32_t distanceToDestination() override;
    uint32_t distanceToManeuver() override;
    bool maneuverItem(uint32_t index, ManeuverItem& item) override;
    os::String nextManeuverStreet() override;
    uint32_t tripLength() override;
    void routePointDistances(os::Vector<float>& out) override;
    // The legs of the active route over the traffic-jam layer (kind 1).
    bool trafficSections(uint32_t minimum, std::vector<route::JamSection>& sections, uint32_t& length) override;
    os::String nextPointName() override;
    bool isRouteComplete() override;
    route::IteratorPtr<route::RoutePoint> routeItems() override;
    bool explicitStart(route::RoadPosition& out) override;
    float remainingLength() override;
    uint32_t distanceToRoute() override;
    // The map screen's route demo: message 21 stops it at once.
    bool routeDemoRunning() override;
    void stopRoute() override;
    void addRouteObserver(NavigationObserver* observer) override;
    void removeRouteObserver(NavigationObserver* observer) override;
    // The name of the fix processor's current road match, loaded from the open map.
    os::String matchedRoadName() override;
    float smoothedCourse() override;
    os::DateTime currentTime() override;
    os::DateTime clockNow(bool utc) override;
    const UnitOptions& unitOptions() override;
    // The navigation session's lanes of the junction ahead.
    const LaneModel* laneGuidance() override;
    // The application's road-warning alerts; null before the map data starts.
    RoadWarningAlertSource* roadWarnings() override;
    void requestRedraw() override;
    // The popup menu "Clock format" with the one item of the other form.
    void openClockMenu() override;
    // The map page's "Route" menu, from a tap on the route's panels.
    void openRouteMenu() override;

private:
    Application& m_application;
    UnitOptions m_units;
};
