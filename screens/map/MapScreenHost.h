#pragma once

#include "gfx/geometry/Point.h"
#include "gps/PositionFilter.h"
#include "os/core/Vector.h"
#include "screens/friends/FriendsMapLayer.h"
#include "services/cache/RoadEventStore.h"
#include "services/clients/RoadEventsClient.h"
#include "services/friends/FriendsRecords.h"

#include <cstdint>
#include <vector>

class FriendDirectory;
class NoticeServices;
class GpsHub;
class MapOverlaySource;
class MapViewListener;
class MapWeatherSource;

namespace roadevents {
class RoadEventSource;
}

namespace render {
class MapPainter;
class PointPictureSource;
}

// What the map screen asks of the application above it: the map-data start-up of its
// first showing, the messages held back until the map is up, the store that keeps the
// map's centre and level in the settings, and closing the maps when the screen closes.
// The application implements every member; without a host (tools) the screen starts
// nothing and its view changes go to the listener that ignores them. Application thread
// only.
class MapScreenHost {
public:
    virtual ~MapScreenHost();

    // The first showing: GPS, maps, models, waypoints (the splash shows the progress).
    virtual void initMapData() = 0;
    // After the first frame: the messages held back and the splash's popup.
    virtual void afterFirstFrame() = 0;
    // The very first map frame since start was drawn.
    virtual void onFirstFrame() = 0;
    // The listener of the live view: it stores the centre and the level.
    virtual MapViewListener& positionStore() = 0;
    virtual void closeMaps() = 0;
    // Ends the application without asking the user first.
    virtual void quitWithoutAsking() = 0;
    // The pictures of the map's points (the skin's); null for none.
    virtual const render::PointPictureSource* pointPictures() = 0;

    // What the controls of the map show, from the GPS and the navigation session; each
    // answers "nothing there" until the application has them.
    // A route is active or being calculated.
    virtual bool routeShown() = 0;
    // The GPS has a fix (its fix state is not "no fix").
    virtual bool hasFix() = 0;
    // The latest fix carries a valid position.
    virtual bool positionValid() = 0;
    // The GPS hub runs.
    virtual bool gpsRunning() = 0;
    // The road-warning list has a current warning.
    virtual bool hasRoadWarning() = 0;
    // Draws the road warnings over the map of a frame.
    virtual void drawRoadWarnings(render::MapPainter&) = 0;
    // The talk manager allows text messages (the map then has an SMS button).
    virtual bool smsAllowed() = 0;
    // What the gauges, bars and panels show; null for nothing.
    virtual MapOverlaySource* overlaySource() = 0;
    // The hub the speed gauge listens to; null for none.
    virtual GpsHub* gpsHub() = 0;

    // What following the position reads: the position filter's answer for the parts
    // asked for (FilteredPosition's flags), and the averaged speed in km/h that the
    // position processor keeps.
    virtual FilteredPosition followedPosition(uint32_t) = 0;
    virtual float averagedSpeed() = 0;
    // A route calculation is under way: the automatic zoom keeps the last route level.
    virtual bool routeCalculating() = 0;
    // Appends the points of the route ahead that the automatic zoom fits into the map,
    // nearest first; false without a route or points.
    virtual bool routePointsAhead(os::Vector<gfx::Point>&) = 0;
    // An arrow key (0 up, 1 down, 2 left, 3 right) offered to the keyboard GPS simulation:
    // true when it is the running source (it took the key).
    virtual bool simulationKey(int32_t) = 0;
    // The route demo of the active route: false when it did not start (no route items, or
    // "Turn off GPS?" declined); the end answers whether it ran.
    virtual bool startRouteDemo() = 0;
    virtual bool endRouteDemo() = 0;
    // The weather service as the map's badges read it; null without one.
    virtual MapWeatherSource* weatherSource() = 0;
    // Switches GPS on (the start's ScanCOMPorts step).
    virtual void turnGpsOn() = 0;

    // The road events of the road-events client: the one nearest to a point within the
    // metres, with its point; whether a report can be sent now; a report sent (false when
    // the client refused it).
    virtual bool roadEventNear(const gfx::Point&, float, gfx::Point&, cache::RoadEventInfo&) = 0;
    virtual bool canSendRoadEventReport() = 0;
    virtual bool sendRoadEventReport(const clients::RoadEventReport&) = 0;
    // The client the map's markers come from; null without one (nothing is drawn).
    virtual roadevents::RoadEventSource* roadEventSource() = 0;
    // Runs the "Event info" dialog of the event at the point.
    virtual void showRoadEventInfo(const gfx::Point&, const cache::RoadEventInfo&) = 0;
    // What the friends layer reads; all null without the friends service.
    virtual friends::FriendsMapSources friendsMapSources() = 0;
    // Opens the page of a friends-service user (from a friend's balloon).
    virtual void showFriendsPage(const os::String&, uint32_t) = 0;
    // Opens the list of the people behind a group marker, by their device ids.
    virtual void showFriendsInPlace(const std::vector<int64_t>&) = 0;
    // The friends the map's balloons show; null without the friends service.
    virtual FriendDirectory* friendDirectory() = 0;
    // The oldest friendship notice waiting for the map, taken out; false when none waits.
    virtual bool takeFriendshipNotice(friends::FriendsItem&) = 0;
    // What the notice balloons take and open; null for nothing.
    virtual NoticeServices* noticeServices() = 0;
};
