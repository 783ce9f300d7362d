#pragma once

#include "os/core/String.h"

#include <cstdint>

class NavigationObserver;

namespace route {
struct RoadPosition;
}

// The pages and services that the map's menus, quick menus, commands and key actions reach
// in other parts of the program: the settings pages, the searches, the route, market and
// friends pages, the route session, sound, traffic jams, the update controllers and the
// application's own commands. The application installs its implementation on the map
// screen; this base opens nothing and answers "nothing there", so that the map works
// before the pages exist. Application thread only.
class MapCommandServices {
public:
    // The screens opened by an entry; each runs modally and returns when it has closed.
    // Those that decide whether the menu closes (and the map comes to the front) write it
    // into close.
    enum class Page : int32_t {
        MapSettings,
        NavigationSettings,
        RegionalSettings,
        OnlineServicesSettings,
        InterfaceSettings,
        TrackSettings,
        SystemSettings,
        ApplicationUpdate,
        AlertsSettings,
        RoutePage,
        WholeRoute,
        ExportRoute,
        KeyAssignment,
        KeyAssignmentList,
        PoiFilter,
        Atlases,
        AddressSearch,
        PoiSearch,
        CoordinateSearch,
        History,
        Favorites,
        Waypoints,
        Profiles,
        FriendSearch,
        MarketHome,
        SoundSettings,
        JamsSettings,
        GpsSettings,
        AllProducts,
        MyProducts,
        ProductUpdates,
        ApplicationUpdateDialog,
        DownloadProgress,
        FindFriend,
        FriendshipRequests,
        FriendsList,
        FriendsSettings,
        TalkList,
        ObjectProperties,
        PointPage,
    };

    // What the update commands ask of the program-update and map-update controllers.
    enum class Update : int32_t {
        UpdateAllProducts,
        InstallMaps,
        InstallProgram,
        PauseProgram,
        PauseMaps,
        ResumeProgram,
        ResumeMaps,
        CancelProgram,
        CancelMaps,
        ResetUpdateInternetAnswer,
    };

    virtual ~MapCommandServices();

    // The page's answer (true: it changed something, or the user went to the map).
    virtual bool open(Page page, uint8_t* close);
    virtual bool askYesNo(const os::String& question);
    // Whether the program has the page at all; a menu shows the entries of a missing page
    // disabled.
    virtual bool offersPage(Page page) { (void)page; return true; }

    // The route.
    virtual bool hasActiveRoute() { return false; }
    // Routing on a direct line, or a route that is not complete yet.
    virtual bool routeNotReady() { return true; }
    // The routing optimisation cannot avoid (RoutingOptimization 4).
    virtual bool avoidImpossible() { return false; }
    virtual uint32_t routeLegCount() { return 0; }
    virtual void clearRoute() {}
    virtual void recalculateRoute() {}
    // The marker's point as the route's explicit start, a via point, the last point or the
    // one destination (a calculation from the start).
    enum class RoutePoint : int32_t { Start, Insert, Append, GoTo };
    virtual void useRoutePoint(RoutePoint use, const route::RoadPosition& point) { (void)use, (void)point; }
    // The route menu watches the route while it is open.
    virtual void addRouteObserver(NavigationObserver* observer) { (void)observer; }
    virtual void removeRouteObserver(NavigationObserver* observer) { (void)observer; }
    // Cancels a running calculation and imports a route; true when one was imported.
    virtual bool importRoute() { return false; }

    // Sound, jams, GPS and the application's commands.
    virtual bool isMuted() { return false; }
    virtual void toggleMute() {}
    virtual void toggleJams() {}
    // The traffic-jams layer exists, and it is on.
    virtual bool jamsLayerExists() { return false; }
    virtual bool jamsLayerOn() { return false; }
    // Resets the internet-use answer for jams, updates the layer and asks for road events.
    virtual void updateJamsNow() {}
    virtual bool gpsRunning() { return false; }
    virtual void toggleGps(bool store) { (void)store; }
    virtual void setNightMode(int32_t mode) { (void)mode; }
    // The applied night mode and the one before it (1 day, 2 night, 3 auto).
    virtual int32_t nightMode() { return 1; }
    virtual int32_t previousNightMode() { return 1; }
    virtual void quit(int32_t a, int32_t b) { (void)a, (void)b; }

    // Friends: 1 online, 0 connecting, 2 off; the pending requests of both lists.
    virtual int32_t friendsState() { return 2; }
    virtual uint32_t pendingFriendRequests() { return 0; }
    virtual void setFriendsService(bool on) { (void)on; }

    // Updates.
    virtual void update(Update what) { (void)what; }
    virtual bool hasMapUpdate() { return false; }
    virtual bool hasProgramUpdate() { return false; }
    // The program update controller's check: true when it reports an update.
    virtual bool checkProgramUpdateNow() { return false; }
    virtual bool mapUpdateBusy() { return false; }
    virtual bool isMapsFolderAtlas() { return true; }
    virtual bool isMapOpen() { return false; }

    // The key actions whose work belongs to other parts of the program (24-28, 35-46, 49,
    // 61-63, 65, 66); false when the action did nothing.
    virtual bool runKeyAction(int32_t action) { (void)action; return false; }
    // Where a held key drops its waypoint: the cursor, else the last known position.
    virtual bool referencePoint(int32_t& x, int32_t& y) { (void)x, (void)y; return false; }
    virtual void createWaypointAt(int32_t x, int32_t y, float altitude) { (void)x, (void)y, (void)altitude; }
    virtual float fixAltitude() { return 0.0f; }

    // The service that opens nothing.
    static MapCommandServices& none();
};
