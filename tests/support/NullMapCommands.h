/*
 * Answers the map's questions with constants and drops its commands, so code that uses these
 * services can run with no program around it. No command changes a later answer: isMuted is still
 * false after toggleMute. A test that follows such a change has to keep the state in its own
 * class.
 */
#pragma once

#include "screens/map/MapCommandServices.h"

// The map's services with nothing behind them: no pages, no route, no sound, no jams, no
// GPS, no friends, no updates, no map. Tests derive their recording stand-ins from it and
// answer only what they look at. Questions are answered No.
class NullMapCommands : public MapCommandServices {
public:
    bool open(Page, uint8_t*) override { return false; }
    bool askYesNo(const os::String&) override { return false; }
    // An exception to the No answers: each page is offered, although open then returns false.
    bool offersPage(Page) override { return true; }
    bool hasActiveRoute() override { return false; }
    // True to agree with hasActiveRoute and the leg count of 0. A test that overrides
    // hasActiveRoute to true should override this too, or its route is active and not ready at
    // once.
    bool routeNotReady() override { return true; }
    bool avoidImpossible() override { return false; }
    uint32_t routeLegCount() override { return 0; }
    void clearRoute() override {}
    void recalculateRoute() override {}
    void recalculateFromStart() override {}
    void useRoutePoint(RoutePoint, const route::RoadPosition&) override {}
    void addRouteObserver(NavigationObserver*) override {}
    void removeRouteObserver(NavigationObserver*) override {}
    bool importRoute() override { return false; }
    bool isMuted() override { return false; }
    void toggleMute() override {}
    void toggleJams() override {}
    bool jamsLayerExists() override { return false; }
    bool jamsLayerOn() override { return false; }
    void updateJamsNow() override {}
    bool gpsRunning() override { return false; }
    void toggleGps(bool) override {}
    void setNightMode(int32_t) override {}
    // Equal to previousNightMode, and setNightMode does not alter either.
    int32_t nightMode() override { return 1; }
    int32_t previousNightMode() override { return 1; }
    void quit(int32_t, int32_t) override {}
    int32_t friendsState() override { return 2; }
    uint32_t pendingFriendRequests() override { return 0; }
    void setFriendsService(bool) override {}
    void update(Update) override {}
    bool hasMapUpdate() override { return false; }
    bool hasProgramUpdate() override { return false; }
    bool checkProgramUpdateNow() override { return false; }
    bool mapUpdateBusy() override { return false; }
    bool isMapsFolderAtlas() override { return true; }
    bool isMapOpen() override { return false; }
    bool runKeyAction(int32_t) override { return false; }
    // On false both coordinates stay as the caller set them.
    bool referencePoint(int32_t&, int32_t&) override { return false; }
    void createWaypointAt(int32_t, int32_t, float) override {}
    float fixAltitude() override { return 0.0f; }
};
