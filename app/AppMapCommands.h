#pragma once

#include "app/AppPoiSearch.h"
#include "app/AppRoadEvents.h"
#include "app/AppSettingsPages.h"
#include "screens/map/MapButtonHost.h"
#include "screens/map/MapCommandServices.h"

class Application;

namespace clients {
struct Forecast;
}
namespace os {
class DateTime;
}

// What the map's menus, commands and keys reach in the application: the pages, the
// navigation session's route, the GPS switch, the jams layer, the friends service, the
// update controllers and the quit question. The market and its product lists do not exist
// on this platform: their entries are offered disabled. The map buttons read the sound, the online data
// layers, the friends service, the talks and the road-events client through it, and reach
// track recording; none of these is made by asking (the online layers only once they
// exist); the update state is the update manager's and the product list's.
class AppMapCommands final : public MapCommandServices, public MapButtonServices {
public:
    explicit AppMapCommands(Application& application);

    // The settings pages, the searches, the properties page of the places at the marker and
    // the "My route" page of its point. A page already open, and every page on the way out
    // of the program, opens nothing (false).
    bool open(Page page, uint8_t* close) override;
    // Of the key actions that reach here, "Information on buttons" (24) opens the overview
    // of the bound keys and 65 the route page; the others go to the map's own handling.
    bool runKeyAction(int32_t action) override;

    // A waypoint at the point through the waypoint dialog, at the GPS time.
    void createWaypointAt(int32_t x, int32_t y, float altitude) override;

    // Stops a running calculation and makes the plan of a route file the active route.
    bool importRoute() override;

    bool hasActiveRoute() override;
    bool routeNotReady() override;
    bool avoidImpossible() override;
    uint32_t routeLegCount() override;
    void clearRoute() override;
    void recalculateRoute() override;
    void recalculateFromStart() override;
    void useRoutePoint(RoutePoint use, const route::RoadPosition& point) override;
    void addRouteObserver(NavigationObserver* observer) override;
    void removeRouteObserver(NavigationObserver* observer) override;
    void toggleJams() override;
    // The traffic-jams layer (kind 1) and its own switch.
    bool jamsLayerExists() override;
    bool jamsLayerOn() override;
    // The jams' internet-use answer is asked again, the layer updates and the road-events
    // client asks for fresh events.
    void updateJamsNow() override;
    // The friends service logs in or out.
    void setFriendsService(bool on) override;
    // The product controller, the map update manager and the program update controller.
    void update(Update what) override;
    bool hasMapUpdate() override;
    bool hasProgramUpdate() override;
    bool checkProgramUpdateNow() override;
    bool mapUpdateBusy() override;
    bool isMapsFolderAtlas() override;
    // The map cursor, else the last known position; the last fix's altitude.
    bool referencePoint(int32_t& x, int32_t& y) override;
    float fixAltitude() override;
    // False for the market and its product lists, which this platform does not have.
    bool offersPage(Page page) override;
    // A question with Yes and No in the application's message box; true for Yes.
    bool askYesNo(const os::String& question) override;
    bool gpsRunning() override;
    void toggleGps(bool store) override;
    void quit(int32_t a, int32_t b) override;
    bool isMapOpen() override;
    void toggleTrackRecording() override;
    // Both interfaces: the sound path's mute, or the stored one before the sound starts.
    bool isMuted() override;
    void toggleMute() override;
    // The installed layer of the kind; nothing is made to answer.
    bool dataLayerStatus(uint32_t kind, int32_t& status, int32_t& level) override;
    bool dataLayerTexts(uint32_t kind, os::String& status, os::String& detail) override;
    // Both interfaces: the friends service's state (off without the service).
    int32_t friendsState() override;
    int64_t pendingFriendNews() override;
    uint32_t pendingFriendRequests() override;
    // The update manager's waiting update and download, the products with updates, and
    // whether the maps are the content maps folder's atlas.
    bool updateWaitingToInstall() override;
    bool currentUpdateTask(int32_t& progress, int32_t& stopReason) override;
    int64_t productsWithUpdates() override;
    bool usesContentAtlas() override;
    // The unread messages of every talk.
    int64_t unreadTalks() override;
    bool canReportRoadEvent() override;
    void openRoadEventAtReference() override;
    // The weather service's current forecast, its first period not earlier than now.
    bool currentWeatherIcon(os::String& picture) override;
    // The weather page, as the fifth page of the map's ring.
    void openWeatherPage() override;
    void openTalkList() override { open(Page::TalkList, nullptr); }
    // The picture of the forecast's first period not earlier than now (UTC); false for none.
    static bool forecastPicture(const clients::Forecast& forecast, const os::DateTime& now, os::String& picture);
    void setNightMode(int32_t mode) override;
    int32_t nightMode() override;
    int32_t previousNightMode() override;

private:
    bool openPage(Page page, uint8_t* close);

    Application& m_application;
    // The pages open now: a command for one of them is not obeyed a second time.
    uint64_t m_openPages = 0;
    AppSettingsPages m_settingsPages;
    AppPoiSearch m_poiSearch;
    AppRoadEvents m_roadEvents;
};
