#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/String.h"

#include <cstdint>

class NavigationObserver;
class Window;

namespace clients {
class PoiInfoHost;
}

namespace places {

// Told when the friends service's lists change (friends, their positions, their places).
class FriendsWatcher {
public:
    virtual ~FriendsWatcher() = default;
    virtual void onFriendsChanged() = 0;
};

// What the place pages read and ask of the application above them: the route session's
// state and start point, the GPS, how a page runs modally, and the friends service. The
// application installs its implementation at start-up; this base stands for a program
// without a route, GPS or friends, whose pages still open. Application thread only.
class PlaceServices {
public:
    virtual ~PlaceServices();

    virtual bool gpsRunning();
    // A route exists and no first calculation runs.
    virtual bool hasActiveRoute() { return false; }
    // The session's following state (4 re-route and 5 calculation submitted).
    virtual uint32_t routeState() { return 0; }
    // Unless the GPS runs, the route's start becomes the point (not explicit: a start the
    // user set stays).
    virtual void setDefaultStartPoint(const gfx::Point& point, const os::String& name)
    {
        (void)point, (void)name;
    }
    virtual void addRouteObserver(NavigationObserver* observer) { (void)observer; }
    virtual void removeRouteObserver(NavigationObserver* observer) { (void)observer; }

    // Runs the window modally and returns when it has closed.
    virtual void runModal(Window& window);
    // A question with "Yes" and "No"; true for Yes.
    virtual bool askYesNo(const os::String& question);

    // What the properties page's online information requests reach the program through;
    // null where there is no such service (no request is made).
    virtual clients::PoiInfoHost* poiInfoHost() { return nullptr; }

    // The friends service: whether it is on, a friend's position, the friends page of a
    // friend and the watchers of its lists.
    virtual bool friendsEnabled() { return false; }
    virtual bool friendPosition(int64_t friendId, int64_t secondId, gfx::Point& out)
    {
        (void)friendId, (void)secondId, (void)out;
        return false;
    }
    virtual void showFriendsPage(int64_t friendId) { (void)friendId; }
    virtual void addFriendsWatcher(FriendsWatcher* watcher) { (void)watcher; }
    virtual void removeFriendsWatcher(FriendsWatcher* watcher) { (void)watcher; }
};

// The installed services (never null: the base stands in); the application keeps
// ownership.
PlaceServices& placeServices();
void setPlaceServices(PlaceServices* services);

}  // namespace places
