#pragma once

#include "screens/places/PlaceServices.h"

class Application;

// What the place pages reach in the application: the navigation session's route state,
// start point and observers, the GPS switch and the object-information host. The friends
// service answers "off" until the friends pages land.
class AppPlaceServices final : public places::PlaceServices {
public:
    explicit AppPlaceServices(Application& application);

    bool gpsRunning() override;
    bool hasActiveRoute() override;
    uint32_t routeState() override;
    void setDefaultStartPoint(const gfx::Point& point, const os::String& name) override;
    void addRouteObserver(NavigationObserver* observer) override;
    void removeRouteObserver(NavigationObserver* observer) override;
    clients::PoiInfoHost* poiInfoHost() override;

private:
    Application& m_application;
};
