#pragma once

#include "screens/map/MapButtonHost.h"
#include "screens/map/MapCommandServices.h"

class Application;

// What the map's menus, commands and keys reach in the application: the navigation
// session's route, the GPS switch, the jams and the quit question. The pages of other
// parts of the program open nothing yet. The map buttons reach track recording through it;
// the online services they read answer "nothing there" until they land.
class AppMapCommands final : public MapCommandServices, public MapButtonServices {
public:
    explicit AppMapCommands(Application& application);

    // The properties page of the places at the marker, and the "My route" page of its point.
    bool open(Page page, uint8_t* close) override;

    bool hasActiveRoute() override;
    bool routeNotReady() override;
    bool avoidImpossible() override;
    uint32_t routeLegCount() override;
    void clearRoute() override;
    void recalculateRoute() override;
    void useRoutePoint(RoutePoint use, const route::RoadPosition& point) override;
    void addRouteObserver(NavigationObserver* observer) override;
    void removeRouteObserver(NavigationObserver* observer) override;
    void toggleJams() override;
    bool gpsRunning() override;
    void toggleGps(bool store) override;
    void quit(int32_t a, int32_t b) override;
    bool isMapOpen() override;
    void toggleTrackRecording() override;
    void setNightMode(int32_t mode) override;
    int32_t nightMode() override;
    int32_t previousNightMode() override;

private:
    Application& m_application;
};
