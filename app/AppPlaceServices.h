#pragma once

#include "os/core/OwnedPtr.h"
#include "screens/places/PlaceServices.h"
#include "ui/lists/WaypointSymbolList.h"

class Application;

// What the place pages reach in the application: the navigation session's route state,
// start point and observers, the GPS switch and the object-information host. The friends
// service answers "off" until the friends pages land. It keeps the waypoint symbols chosen
// last for the program's life, and new waypoints take the GPS time.
class AppPlaceServices final : public places::PlaceServices {
public:
    explicit AppPlaceServices(Application& application);

    bool gpsRunning() override;
    gfx::Point referencePoint() override;
    bool currentPosition(gfx::Point& out) override;
    bool hasActiveRoute() override;
    uint32_t routeState() override;
    void setDefaultStartPoint(const gfx::Point& point, const os::String& name) override;
    void addRouteObserver(NavigationObserver* observer) override;
    void removeRouteObserver(NavigationObserver* observer) override;
    clients::PoiInfoHost* poiInfoHost() override;
    os::DateTime currentTime() override;
    ui::RecentSymbols* recentSymbols() override;
    // The program's talk list in select mode, with its contacts and friends for a new talk.
    talks::Talk* pickTalk(talks::TalkManager& manager) override;

private:
    Application& m_application;
    os::OwnedPtr<ui::RecentSymbols> m_recentSymbols;
};
