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
// screen; every member is its to answer. Application thread only.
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
    virtual bool open(Page page, uint8_t* close) = 0;
    virtual bool askYesNo(const os::String& question) = 0;
    // Whether the program has the page at all; a menu shows the entries of a missing page
    // disabled.
    virtual bool offersPage(Page page) = 0;

    // The route.
    virtual bool hasActiveRoute() = 0;
    // Routing on a direct line, or a route that is not complete yet.
    virtual bool routeNotReady() = 0;
    // The routing optimisation cannot avoid (RoutingOptimization 4).
    virtual bool avoidImpossible() = 0;
    virtual uint32_t routeLegCount() = 0;
    virtual void clearRoute() = 0;
    virtual void recalculateRoute() = 0;
    // A new calculation of the route after its start point changed.
    virtual void recalculateFromStart() = 0;
    // The marker's point as the route's explicit start, a via point, the last point or the
    // one destination (a calculation from the start).
    enum class RoutePoint : int32_t { Start, Insert, Append, GoTo };
    virtual void useRoutePoint(RoutePoint use, const route::RoadPosition& point) = 0;
    // The route menu watches the route while it is open.
    virtual void addRouteObserver(NavigationObserver* observer) = 0;
    virtual void removeRouteObserver(NavigationObserver* observer) = 0;
    // Cancels a running calculation and imports a route; true when one was imported.
    virtual bool importRoute() = 0;

    // Sound, jams, GPS and the application's commands.
    virtual bool isMuted() = 0;
    virtual void toggleMute() = 0;
    virtual void toggleJams() = 0;
    // The traffic-jams layer exists, and it is on.
    virtual bool jamsLayerExists() = 0;
    virtual bool jamsLayerOn() = 0;
    // Resets the internet-use answer for jams, updates the layer and asks for road events.
    virtual void updateJamsNow() = 0;
    virtual bool gpsRunning() = 0;
    virtual void toggleGps(bool store) = 0;
    virtual void setNightMode(int32_t mode) = 0;
    // The applied night mode and the one before it (1 day, 2 night, 3 auto).
    virtual int32_t nightMode() = 0;
    virtual int32_t previousNightMode() = 0;
    virtual void quit(int32_t a, int32_t b) = 0;

    // Friends: 1 online, 0 connecting, 2 off; the pending requests of both lists.
    virtual int32_t friendsState() = 0;
    virtual uint32_t pendingFriendRequests() = 0;
    virtual void setFriendsService(bool on) = 0;

    // Updates.
    virtual void update(Update what) = 0;
    virtual bool hasMapUpdate() = 0;
    virtual bool hasProgramUpdate() = 0;
    // The program update controller's check: true when it reports an update.
    virtual bool checkProgramUpdateNow() = 0;
    virtual bool mapUpdateBusy() = 0;
    virtual bool isMapsFolderAtlas() = 0;
    virtual bool isMapOpen() = 0;

    // The key actions whose work belongs to other parts of the program and that are no
    // menu command (35-37, 40, 42, 43, 45, 46); false when the action did nothing.
    virtual bool runKeyAction(int32_t action) = 0;
    // Where a held key drops its waypoint: the cursor, else the last known position.
    virtual bool referencePoint(int32_t& x, int32_t& y) = 0;
    virtual void createWaypointAt(int32_t x, int32_t y, float altitude) = 0;
    virtual float fixAltitude() = 0;

    // What a map page without the application's services reaches: it opens nothing and
    // answers "nothing there".
    static MapCommandServices& none();
};
