#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/String.h"
#include "os/text/DateTime.h"

#include <cstdint>

class NavigationObserver;

namespace ui {
class RecentSymbols;
}

namespace clients {
class PoiInfoHost;
}

namespace talks {
class TalkManager;
struct TalkListServices;
}

namespace places {

// Told when the friends service's lists change (friends, their positions, their places).
class FriendsWatcher {
public:
    virtual ~FriendsWatcher() = default;
    virtual void onFriendsChanged() = 0;
};

// What the place pages read and ask of the application above them: the route session's
// state and start point, the GPS, its questions, and the friends service. The
// application installs its implementation at start-up and answers every member; until it
// has, a stand-in for a program without a route, GPS or friends lets the pages still open.
// Application thread only.
class PlaceServices {
public:
    virtual ~PlaceServices();

    virtual bool gpsRunning() = 0;
    // The time a new waypoint gets: the fresh fix's, else the system's UTC time.
    virtual os::DateTime currentTime() = 0;
    // Where a waypoint made without the GPS goes: the map cursor when one is set, else the
    // last known position, else the main map's centre.
    virtual gfx::Point referencePoint() = 0;
    // The filtered position now; false without a position (no GPS chain or no fix yet).
    virtual bool currentPosition(gfx::Point& out) = 0;
    // A route exists and no first calculation runs.
    virtual bool hasActiveRoute() = 0;
    // The session's following state (4 re-route and 5 calculation submitted).
    virtual uint32_t routeState() = 0;
    // Unless the GPS runs, the route's start becomes the point (not explicit: a start the
    // user set stays).
    virtual void setDefaultStartPoint(const gfx::Point& point, const os::String& name) = 0;
    virtual void addRouteObserver(NavigationObserver* observer) = 0;
    virtual void removeRouteObserver(NavigationObserver* observer) = 0;

    // A question with "Yes" and "No"; true for Yes.
    virtual bool askYesNo(const os::String& question) = 0;

    // The symbols the waypoint dialog offers as chosen last, kept for the program's life;
    // null: each dialog reads them from the setting again.
    virtual ui::RecentSymbols* recentSymbols() = 0;

    // What the properties page's online information requests reach the program through;
    // null where there is no such service (no request is made).
    virtual clients::PoiInfoHost* poiInfoHost() = 0;

    // What the talk list a place is sent into works with: the manager's talks, and what a
    // new talk may be made with (the stand-in: no contact or friend).
    virtual talks::TalkListServices talkListServices(talks::TalkManager& manager) = 0;

    // The friends service: whether it is on, a friend's position, the friends page of a
    // friend and the watchers of its lists.
    virtual bool friendsEnabled() = 0;
    virtual bool friendPosition(int64_t friendId, int64_t secondId, gfx::Point& out) = 0;
    virtual void showFriendsPage(int64_t friendId) = 0;
    virtual void addFriendsWatcher(FriendsWatcher* watcher) = 0;
    virtual void removeFriendsWatcher(FriendsWatcher* watcher) = 0;
};

// The shared step of a program's services: a Yes/No question in the message box.
bool askYesNoInMessageBox(const os::String& question);

// The installed services (never null: the stand-in without route, GPS or friends answers
// until the application installs its own); the application keeps ownership.
PlaceServices& placeServices();
void setPlaceServices(PlaceServices* services);

}  // namespace places
