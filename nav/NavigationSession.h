#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/route/Iterator.h"
#include "map/route/RoadPosition.h"
#include "map/route/Route.h"
#include "map/route/RouteShownHandler.h"
#include "map/RoadGraphTypes.h"
#include "gps/GpsListener.h"
#include "nav/ActiveRouteFile.h"
#include "nav/GuidancePrompts.h"
#include "nav/LaneModel.h"
#include "nav/RoadAheadLanes.h"
#include "nav/RouteJob.h"
#include "nav/RouteWorker.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/core/Mutex.h"
#include "os/sys/AppMessage.h"
#include "render/overlays/RouteSession.h"

#include <cstdint>
#include <vector>

class JunctionSource;
struct RoadLockMatch;

// Told about changes of the active route. Observers are not owned and remove themselves
// before they die.
class NavigationObserver {
public:
    virtual ~NavigationObserver() = default;
    // The route lost count items at its front.
    virtual void routeProgressed(uint32_t count) = 0;
    // The route was installed, recalculated or restored.
    virtual void routeChanged() = 0;
    virtual void jamsChanged() = 0;
};

// The road-events layer as the user jams use it: marks road elements as jammed in a fresh
// local data set and applies them to the maps. The online services implement it.
class UserJamMarker {
public:
    virtual ~UserJamMarker() = default;
    // Drops the layer's data and opens a fresh local data set.
    virtual void beginUserJams() = 0;
    // Marks the element (0xFFFFFFFF is ignored) with the state.
    virtual void markUserJam(uint32_t elementId, uint32_t state) = 0;
    virtual void applyToMap() = 0;
    virtual void stop() = 0;
};

// What the session asks of the application around it: where the car is, the main view's
// centre, whether the GPS runs, a redraw.
class NavigationEnvironment {
public:
    virtual ~NavigationEnvironment() = default;
    // The car's position (the road match or the filtered position) named by its coordinates;
    // false when there is none.
    virtual bool carPosition(route::RoadPosition& position) = 0;
    virtual gfx::Point viewCentre() = 0;
    virtual bool gpsRunning() = 0;
    virtual void requestRedraw() = 0;
    // The route options from the settings (vehicle, optimisation, avoidances, heading).
    virtual void fillRouteOptions(TrafficOptions& options) = 0;

    // The active route file's folder (the GPS data folder); an invalid path keeps no file.
    virtual os::Path gpsDataFolder() = 0;
    // The LoadActiveRoute setting and the HideMenuTime setting in seconds.
    virtual bool loadActiveRoute() = 0;
    virtual void setLoadActiveRoute(bool on) = 0;
    virtual uint32_t hideMenuTime() = 0;
    // Asks the question, answering No when the time runs out (0: no time-out).
    virtual bool askYesNoWithTimeout(const os::String& question, uint32_t milliseconds) = 0;
    virtual void showMessage(const os::String& text) = 0;
    // The position processor's average of its last speed readings, km/h.
    virtual float averageSpeed() = 0;
    // The traffic-jam layer when jams are used for routing; null otherwise.
    virtual OnlineDataLayer* jamLayer() = 0;
    // The traffic layer the route searches read: the joined layer (kind 64) while jams are
    // used for routing, else the user's jams (kind 8); null when there is none. Asked on the
    // application thread when a job is made; the layer outlives the route worker.
    virtual OnlineDataLayer* routingLayer() = 0;
    // The RoutingOptimization setting (0 quickest, 4 shortest).
    virtual uint32_t routingOptimization() = 0;
    // The road-events layer; null when there is none.
    virtual UserJamMarker* roadEventsLayer() = 0;

    // The handler that shows the whole route once a job ends (null: none), and the hand-over
    // of a finished job's handler: the application posts it to run on its own (message 34).
    virtual os::OwnedPtr<route::RouteShownHandler> makeRouteShownHandler() = 0;
    virtual void postRouteShown(os::OwnedPtr<route::RouteShownHandler> handler) = 0;

    // The ShowJams and UseJams settings; storeJamsOptions writes both in one batch.
    virtual bool jamsShown() = 0;
    virtual bool jamsUsed() = 0;
    virtual void storeJamsOptions(bool show, bool use) = 0;
    // Whether a map is open; starts or stops the traffic-jam layer (nothing without one).
    virtual bool hasOpenMap() = 0;
    virtual void runJamLayer(bool on) = 0;
    // Posts an application message (the jam options post message 11).
    virtual void postMessage(int32_t id, uintptr_t payload) = 0;
    // The fix processor forgets its matches (the routing settings changed).
    virtual void resetRoadMatching() = 0;
    // The map's name of a place (its details within 100 metres, in the map language) with
    // the place's plan byte and value; name comes in as the present name, which the map
    // keeps when it finds nothing. False leaves the name alone (no map).
    virtual bool placeName(const gfx::MapPoint& point, uint16_t first, uint16_t second, os::String& name) = 0;
    // The position filter's last known position; false when there is none.
    virtual bool lastKnownPosition(gfx::Point& point) = 0;
    // A point's name: its coordinates in the configured format.
    virtual os::String coordinateName(const gfx::Point& point) = 0;
    // Route following: the position filter's estimate of the present position (false when
    // it has none) and whether the last fix is too imprecise to time prompts by (its HDOP
    // above 10).
    virtual bool estimatePosition(gfx::Point& point) = 0;
    virtual bool isFixImprecise() = 0;
    // The road ahead: the road match to trust after this fix (false: none), whether the
    // lanes panel may show lanes, and the open map's junctions with their lanes (null
    // without a map).
    virtual bool trustedRoadMatch(RoadLockMatch& match) = 0;
    virtual bool lanesShown() = 0;
    virtual JunctionSource* laneJunctions() = 0;
};

class NavigationSession;

// The RoutingVehicle setting (0 pedestrian ... 7 truck; 2 by default) that the route options
// and the road matching read.
int32_t routingVehicle();

// The current position as a route point: the car's position (true), else the first item of
// the active route or, without one, the main view's centre (false).
bool makeCurrentPositionPoint(const NavigationSession& session, route::RoadPosition& out);

// The holder of the active route: the route, its start, the following state, the route
// worker and the observers. Every question about the route and every request for a new one
// goes through it. The map drawing reads the route through its render interface.
// Application thread only; the route object changes under lock().
class NavigationSession : public GpsListener, public render::NavigationSession {
public:
    // The following states.
    enum State : uint32_t {
        notFollowing = 0,
        onRoute = 1,
        offRoute = 2,
        arrived = 3,
        recalculating = 4,
        calculating = 5,
    };
    // The application message of changed jam options (payload bit 0 shown, bit 1 used).
    static constexpr int32_t jamOptionsMessage = os::AppMessage::jamsChangedMessage;
    // Where currentPositionPoint took its point from.
    enum PositionSource : uint32_t { carSource = 0, explicitStartSource = 1, implicitStartSource = 2, viewSource = 3 };

    // The worker is made by the caller (given the session's result entry) and owned here.
    NavigationSession(NavigationEnvironment& environment);
    NavigationSession(const NavigationSession&) = delete;
    NavigationSession& operator=(const NavigationSession&) = delete;
    // Cancels and shuts the worker down before anything else goes.
    ~NavigationSession() override;

    void setWorker(os::OwnedPtr<RouteWorker> worker);
    RouteWorker* worker() const { return m_worker.get(); }

    // Queries; each answers a neutral value without a route.
    bool hasActiveRoute() const override { return m_route && m_state != calculating; }
    uint32_t state() const { return m_state; }
    route::IteratorPtr<route::RoutePoint> routeItems(uint32_t first) const;
    route::IteratorPtr<route::RoutePoint> maneuvers(uint32_t first) const;
    route::IteratorPtr<route::RoutePointEx> routePoints(uint32_t first) const override;
    route::IteratorPtr<route::RoadObjects> routeElements(uint32_t first) const;
    uint32_t routeLegCount() const;
    uint32_t totalDistance() const { return hasActiveRoute() ? m_totalDistance : 0; }
    float remainingLength() const;
    // Copies the route's box; false (and box untouched) without a route or legs.
    bool routeBounds(gfx::Rect& box) const override;
    bool isRouteComplete() const;
    // Seconds to the destination and to the next route point; 0 without a route or when
    // the route cannot tell.
    uint32_t timeToDestination() const;
    uint32_t timeToNextPoint() const;
    // 0 below 0.5 km/h.
    static uint32_t secondsForDistance(float metres, float kmh);
    const os::String& routeName() const { return m_routeName; }
    // The name of the stretch of route ahead: the last passed item's once items were
    // passed, else the first item's; empty without a route.
    os::String nextPointName() const;
    // Whether a leg of the active route runs over the road element; false without a route.
    bool routeUsesElement(uint32_t elementId) const;
    const os::String& routeDescription() const { return m_routeDescription; }
    // The route object itself (null when none); change it only under lock().
    route::Route* route() const { return m_route.get(); }
    os::Mutex& lock() { return m_lock; }
    NavigationEnvironment& environment() const { return m_environment; }

    // Start point.
    bool startPoint(route::RoadPosition& out) const override;
    // What the map drawing reads besides: the manoeuvre arrows near the view, the remaining
    // legs (null without an active route) and the current position as a start.
    route::IteratorPtr<route::RoutePoint> manoeuvresInView(const MapPainterView& view) const override;
    render::RouteLegCursor routeItemCursor() const override;
    bool makeCurrentPositionPoint(route::RoadPosition& out) const override;
    void setStartPoint(const route::RoadPosition& point, bool explicitStart);
    void setStartFromMap(const gfx::Point& point, const os::String& name);
    PositionSource currentPositionPoint(route::RoadPosition& out) const;
    void takeCurrentPositionAsStart(route::RoadPosition& out);

    // Route and worker control.
    bool clearRoute();
    void cancelRouteCalculation(bool wait);
    // Closing the maps: the worker drops every job and waits; state 0.
    void stopRouteCalculation();

    // Requests; each submits a job and moves to state 5 (or 4 for a recalculation).
    void routeOptions(TrafficOptions& options) const;
    void goTo(const route::RoadPosition& target);
    void insertViaPoint(const route::RoadPosition& point);
    void appendPoint(const route::RoadPosition& point);
    void skipNextPoint();
    // From the car to the next route point again (leaving the route, the map screen's
    // command with a handler that shows the route).
    void reroute(os::OwnedPtr<route::RouteShownHandler> handler = {});
    void rerouteAndShow();
    void recalculateRoute(os::OwnedPtr<route::RouteShownHandler> handler = {});
    // The start point changed: the active route again from it (the car's position while
    // there is one), shown whole when it comes.
    void recalculateFromStart();
    void onRoutingSettingsChanged(os::OwnedPtr<route::RouteShownHandler> handler = {});
    // Not for routes without legs; hands the jams-changed mark to the job and clears it.
    void recalculateForJams(os::OwnedPtr<route::RouteShownHandler> handler = {});
    // A job that the worker handed back (the route-calculated message).
    void onRouteCalculated(os::OwnedPtr<RouteJob> job);
    // The online data layer message (9): the worker applies the layer to its map.
    void setOnlineLayer(OnlineDataLayer* layer);
    // The car passed count items of the route (they are cut off its front); the legs that
    // ended are told to the worker and the observers hear of the progress.
    void advanceRoute(uint32_t count);
    // The map language changed: the worker's map follows, the route re-reads its texts and
    // the start and every route point get the map's name for their place again.
    void onMapLanguageChanged(uint16_t language);

    // Traffic-jam options: shown on the map and used for routing.
    void setJamsOptions(bool show, bool use);
    void toggleJams();
    void onJamsChanged(bool shownChanged, bool usedChanged);
    bool jamsChangedSinceRecalculation() const { return m_jamsChanged; }
    // The application messages of the jam options: 10 (new jam data) and 11 (bit 0 shown
    // changed, bit 1 used changed). Both refresh the map screen afterwards (the caller's).
    void onJamDataMessage();
    void onJamOptionsMessage(uintptr_t payload);

    // The active route file.
    static constexpr const char16_t* currentRouteFileName = u"DataRoute.01.bin";
    static constexpr const char16_t* olderRouteFileName = u"DataRoute.bin";
    os::Path activeRouteFilePath(bool current) const;
    // Rewrites the file from the route (without one when there is none). A failed write
    // keeps the old file and is reported once until a write succeeds again.
    void saveActiveRoute();
    // At start-up: offers the route of the file (current name, else the older one).
    void restoreActiveRoute();
    // Targets to route to (a calculation) or a line to follow as it is.
    void loadRoute(const RouteFileEntry& entry);
    // Keeps a copy of the route and start while the route demo drives; restoreBackup
    // puts them back.
    void backupRoute();
    void restoreBackup();

    // User jams: the road elements of the next metres of the route are marked jammed,
    // with those of the four declarations before, and the route is calculated again.
    static constexpr uint32_t userJamSlots = 5;
    void applyUserJam(uint32_t metres);
    void clearUserJams();
    const std::vector<uint32_t>& userJamList(uint32_t slot) const { return m_userJamLists[slot % userJamSlots]; }

    // Route following and the spoken prompts. The guidance context (not owned) gives the
    // car's speed, the sound path's timing and the voice queue; without one nothing is
    // said and the car is still followed.
    void setGuidance(GuidanceContext* context);
    // Each fix while the GPS runs: follows the route, times the prompts, then looks for
    // the lanes ahead.
    void positionChanged(const GpsFix& fix) override;
    void statusChanged(const os::String&) override {}
    void satellitesChanged(const GpsSatellite*, uint32_t) override {}
    void followRoute(const GpsFix& fix);
    void updateProgress();
    void resetAnnouncements();
    // Metres from the car to the route, to the next route point, to the next manoeuvre
    // and to the destination, as the route's installation and the last fix left them.
    uint32_t distanceToRoute() const { return m_distanceToRoute; }
    uint32_t distanceToNextPoint() const { return m_distanceToNextPoint; }
    uint32_t distanceToManeuver() const { return m_distanceToManeuver; }
    uint32_t distanceToDestination() const { return m_distanceToDestination; }
    // The via-point rule: more than one route point left, closer than 250 m and farther
    // than the prompt takes to say at the current speed.
    bool isViaPointDue(int32_t d, uint32_t t);
    // The route lost count items at its front (the prompts' marks follow).
    GuidancePrompts* prompts() { return m_prompts.get(); }
    // The lanes of the next junction on the road ahead, from the trusted road match and
    // the active route; emptied when there is no match, no map or the lanes are not shown.
    void updateRoadAhead();
    void clearRoadAhead();
    const LaneModel& laneGuidance() const { return m_laneGuidance; }
    const RoadAheadLanes& roadAhead() const { return m_roadAhead; }

    // Observers.
    void addObserver(NavigationObserver* observer);
    void removeObserver(NavigationObserver* observer);
    void notifyRouteProgressed(uint32_t count);
    void notifyRouteChanged();
    void notifyJamsChanged();

private:
    route::RoadPosition routePointPlan(uint32_t index) const;
    uint32_t estimateTravelTime(route::RouteLeg& leg, uint32_t extraMetres) const;
    void submit(os::OwnedPtr<RouteJob> job, State state);
    os::OwnedPtr<RouteJob> makeJob(RouteJob::Kind kind);
    // The start and every remaining route point, for the recalculation kinds.
    void submitRecalculation(os::OwnedPtr<RouteJob> job);

    NavigationEnvironment& m_environment;
    os::Mutex m_lock;
    os::OwnedPtr<route::Route> m_route;
    os::String m_routeName;
    os::String m_routeDescription;
    route::RoadPosition m_startPoint;
    bool m_startSet = false;
    bool m_startExplicit = false;
    uint32_t m_state = notFollowing;
    os::OwnedPtr<RouteWorker> m_worker;
    uint32_t m_totalDistance = 0;
    // Straight-line metres from the car to the route's first item (set by route following).
    uint32_t m_distanceToRoute = 0;
    // Counts the jobs made; only the latest job's result is installed.
    uint32_t m_generation = 0;
    // Counts the legs the car passed; a job keeps the count of its submission, so that a
    // result handed back after more legs ended is cut to the route that is left.
    uint32_t m_legsPassed = 0;
    bool m_shutDown = false;
    bool m_saveFailureReported = false;
    // The active route's file could not be read at start: saves leave it alone.
    bool m_keepActiveRouteFile = false;
    bool m_jamsChanged = true;
    os::OwnedPtr<route::Route> m_savedRoute;
    route::RoadPosition m_savedStart;
    bool m_savedStartSet = false;
    bool m_savedStartExplicit = false;
    bool m_backupPresent = false;
    std::vector<uint32_t> m_userJamLists[userJamSlots];
    uint32_t m_userJamNext = 0;
    std::vector<NavigationObserver*> m_observers;

    // Route following.
    // The route items the car is nearest to: how many lie behind it, false when it is
    // farther than the tolerance from every segment of the look-ahead.
    bool matchAlongRoute(const gfx::Point& position, uint32_t& passed);
    // The distance figures from the position: per fix (mode 0), for a new route (1: the
    // total becomes the distance to the destination) or a recalculated one (2: the total
    // keeps what was already driven).
    void updateDistances(const gfx::Point& position, uint32_t mode = 0);
    // Mode 1 or 2 from the current position point.
    void updateDistancesFromHere(uint32_t mode);
    void fireRouteEvent(uint32_t event);
    GuidanceContext* m_guidance = nullptr;
    // Where the last passed item lay: the start of the segment the car drives on.
    gfx::Point m_lastPassed;
    // Its name: the route names the stretch the car is on by the item that began it.
    os::String m_lastPassedName;
    bool m_lastPassedSet = false;
    os::OwnedPtr<GuidancePrompts> m_prompts;
    bool m_hasMatched = false;
    bool m_viaPointAnnounced = false;
    bool m_settledTimeSet = false;
    // The car left the route while re-routing was held back; "RouteOut" is still to be said.
    bool m_leavingUntold = false;
    uint32_t m_settledTime = 0;
    uint32_t m_distanceToNextPoint = 0;
    uint32_t m_distanceToManeuver = 0;
    uint32_t m_distanceToDestination = 0;
    LaneModel m_laneGuidance;
    RoadAheadLanes m_roadAhead{m_laneGuidance};
};
