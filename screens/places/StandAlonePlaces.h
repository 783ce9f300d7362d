#pragma once

#include "screens/places/PlaceServices.h"

namespace places {

// The place pages' services of a program without a route, GPS receiver choice or friends:
// the GPS hub's state, the system's time, the map's reference point, questions in the
// message box, the talk list over the manager alone. It answers until the application
// installs its own services; tests derive their stand-ins from it.
class StandAlonePlaces : public PlaceServices {
public:
    bool gpsRunning() override;
    os::DateTime currentTime() override;
    gfx::Point referencePoint() override;
    bool currentPosition(gfx::Point&) override { return false; }
    bool hasActiveRoute() override { return false; }
    uint32_t routeState() override { return 0; }
    void setDefaultStartPoint(const gfx::Point&, const os::String&) override {}
    void addRouteObserver(NavigationObserver*) override {}
    void removeRouteObserver(NavigationObserver*) override {}
    bool askYesNo(const os::String& question) override;
    ui::RecentSymbols* recentSymbols() override { return nullptr; }
    clients::PoiInfoHost* poiInfoHost() override { return nullptr; }
    talks::TalkListServices talkListServices(talks::TalkManager& manager) override;
    bool friendsEnabled() override { return false; }
    bool friendPosition(int64_t, int64_t, gfx::Point&) override { return false; }
    void showFriendsPage(int64_t) override {}
    void addFriendsWatcher(FriendsWatcher*) override {}
    void removeFriendsWatcher(FriendsWatcher*) override {}
};

}  // namespace places
