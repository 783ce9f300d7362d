#pragma once

#include "gps/UnitOptions.h"
#include "map/route/RouteLeg.h"
#include "map/route/RoutePoint.h"
#include "os/core/Vector.h"
#include "os/core/String.h"
#include "os/text/DateTime.h"
#include "skin/images/GeneratedPictures.h"
#include "skin/images/ImageKey.h"

#include <cstdint>
#include <vector>

class LaneModel;
class NavigationObserver;

// One guidance item of the active route as the manoeuvre panel reads it.
struct ManeuverItem {
    // The item is a junction with a manoeuvre record; code 0 is straight on.
    bool hasManeuver = false;
    uint32_t maneuverCode = 0;
    // The item is the start, a via point or the finish.
    bool routePoint = false;
    // Metres from the item to the end of the route.
    float remainingDistance = 0;
    // What the junction picture is drawn from.
    GuidanceJunction junction;
};

// The road-warning alert list as the warning sign reads it: everything about the warning
// that is current now. The road-warning code keeps it up to date after every position.
class RoadWarningAlertSource {
public:
    virtual ~RoadWarningAlertSource();
    virtual bool hasCurrent() = 0;
    virtual bool currentSignImage(ImageKey& key) = 0;
    // False unless the current warning has a picture of its kind.
    virtual bool currentOverlayImage(ImageKey& key) = 0;
    // False for a speed-limit alert and without a current warning; whole metres.
    virtual bool currentDistance(int32_t& metres) = 0;
    // The mute setting of the current warning's family.
    virtual bool isCurrentSoundMuted() = 0;
};

// What the overlays of the map and the route pages read when they are painted or
// refreshed: the navigation session, the GPS chain, the clock and the unit options, the two
// menus their taps open and the route's stop button. They keep no copy of it. A screen
// without an application above it shows empty() with its empty plates. Application thread.
class MapOverlaySource {
public:
    virtual ~MapOverlaySource();

    virtual bool hasActiveRoute() = 0;
    // Seconds and metres to the destination, metres to the next manoeuvre.
    virtual uint32_t timeToDestination() = 0;
    virtual uint32_t distanceToDestination() = 0;
    virtual uint32_t distanceToManeuver() = 0;
    // The guidance item at index from the car's position on; false past the last one.
    virtual bool maneuverItem(uint32_t index, ManeuverItem& item) = 0;
    // The trip's whole length in metres (0 without a route) and, in route order, the
    // distance left to the destination from each route point ahead (the destination's 0).
    virtual uint32_t tripLength() = 0;
    virtual void routePointDistances(os::Vector<float>& out) = 0;
    // The traffic along the legs ahead, leg after leg, in stretches the legs make no
    // shorter than minimum metres, appended to sections; length is the legs' summed
    // length. False without a traffic-jam layer.
    virtual bool trafficSections(uint32_t minimum, std::vector<route::JamSection>& sections, uint32_t& length) = 0;
    // The street of the first guidance item (empty when it has no name).
    virtual os::String nextManeuverStreet() = 0;
    virtual os::String nextPointName() = 0;
    // The road of the fix processor's current match, loaded from the map; empty without.
    virtual os::String matchedRoadName() = 0;
    // The position processor's smoothed course in degrees.
    virtual float smoothedCourse() = 0;
    // The time of the last recent fix, else the clock (UTC).
    virtual os::DateTime currentTime() = 0;
    // The clock, UTC or local.
    virtual os::DateTime clockNow(bool utc) = 0;
    virtual const UnitOptions& unitOptions() = 0;
    // The lanes of the junction ahead; null while the session has none.
    virtual const LaneModel* laneGuidance() = 0;
    virtual RoadWarningAlertSource* roadWarnings() = 0;

    // What the route widget and the route points list read beside the figures above:
    // whether every leg of the route is calculated, the guidance items (manoeuvres, via
    // points and the destination) from the car's position on, pulled one by one, the
    // start the user set explicitly, the route's own metres still ahead and the metres
    // from the position to the route.
    virtual bool isRouteComplete() = 0;
    virtual route::IteratorPtr<route::RoutePoint> routeItems() = 0;
    virtual bool explicitStart(route::RoadPosition& out) = 0;
    virtual float remainingLength() = 0;
    virtual uint32_t distanceToRoute() = 0;
    // The route demo runs on the map screen.
    virtual bool routeDemoRunning() = 0;
    // Ends the route demo when it runs (at once), else drops the route.
    virtual void stopRoute() = 0;
    // The route pages follow the route's changes while they are open.
    virtual void addRouteObserver(NavigationObserver* observer) = 0;
    virtual void removeRouteObserver(NavigationObserver* observer) = 0;

    // The popup menus titled "Route" and "Clock format".
    virtual void openRouteMenu() = 0;
    virtual void openClockMenu() = 0;
    // A repaint of the map screen soon (not at once).
    virtual void requestRedraw() = 0;

    // The source that answers "nothing there" for everything.
    static MapOverlaySource& empty();
};
