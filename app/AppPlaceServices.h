#pragma once

#include "os/core/OwnedPtr.h"
#include "screens/places/PlaceServices.h"
#include "ui/lists/WaypointSymbolList.h"

class Application;

// What the place pages reach in the application: the navigation session's route state,
// start point and observers, the GPS switch, the object-information host and the friends
// service. It keeps the waypoint symbols chosen
// last for the program's life, and new waypoints take the GPS time.
class AppPlaceServices final : public places::PlaceServices {
public:
    explicit AppPlaceServices(Application& application);
    ~AppPlaceServices() override;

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
    // Questions in the application's message box.
    bool askYesNo(const os::String& question) override;
    // The program's talk list in select mode, with its contacts and friends for a new talk.
    talks::TalkListServices talkListServices(talks::TalkManager& manager) override;
    // The friends service: a device's last known place, and the pages that follow the
    // friends list while they are open.
    bool friendsEnabled() override;
    bool friendPosition(int64_t deviceId, int64_t secondId, gfx::Point& out) override;
    void showFriendsPage(int64_t userId) override;
    void addFriendsWatcher(places::FriendsWatcher* watcher) override;
    void removeFriendsWatcher(places::FriendsWatcher* watcher) override;

private:
    class FriendsRelay;

    Application& m_application;
    os::OwnedPtr<ui::RecentSymbols> m_recentSymbols;
    os::OwnedPtr<FriendsRelay> m_friendsRelay;
};
