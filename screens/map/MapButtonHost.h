#pragma once

#include "os/core/String.h"

#include <cstdint>

class MapView;

namespace ui {
class Control;
}

// What the round map buttons read of the services behind them and what their actions ask
// of them: sound, track recording, the traffic-jams layer, updates and products, talks,
// friends, road events and the weather. The application installs its implementation;
// none() answers "nothing there" and does nothing, so that the buttons work before the
// services exist. Every count and status comes from a service and is taken as untrusted.
// Application thread only.
class MapButtonServices {
public:
    virtual ~MapButtonServices();

    // Sound.
    virtual bool isMuted() = 0;

    // Track recording: Application::toggleTrackRecording.
    virtual void toggleTrackRecording() = 0;

    // The online data layer of the kind: its status and its traffic level (points, 0 for
    // none); false without such a layer.
    virtual bool dataLayerStatus(uint32_t kind, int32_t& status, int32_t& level) = 0;
    // The layer's status text and its detail; false without such a layer.
    virtual bool dataLayerTexts(uint32_t kind, os::String& status, os::String& detail) = 0;

    // Updates: a downloaded update waits to be installed; the current download task's
    // progress state and stop reason (false without a task); how many products have an
    // update available; whether the maps in use are the content maps folder's atlas.
    virtual bool updateWaitingToInstall() = 0;
    virtual bool currentUpdateTask(int32_t& progress, int32_t& stopReason) = 0;
    virtual int64_t productsWithUpdates() = 0;
    virtual bool usesContentAtlas() = 0;

    // Talks: the unread count; opens the list of talks modally.
    virtual int64_t unreadTalks() = 0;
    virtual void openTalkList() = 0;

    // Friends: the service's state (1 online) and its count of pending friendship news.
    virtual int32_t friendsState() = 0;
    virtual int64_t pendingFriendNews() = 0;

    // Weather: the picture name of the first forecast period not earlier than now, false
    // without one; opens the weather page modally.
    virtual bool currentWeatherIcon(os::String& picture) = 0;
    virtual void openWeatherPage() = 0;

    // Road events: whether a new report is accepted now; opens the page of the event near
    // the reference point, or the type choice for a new one.
    virtual bool canReportRoadEvent() = 0;
    virtual void openRoadEventAtReference() = 0;

    // The service that has nothing.
    static MapButtonServices& none();
};

// What the map buttons ask of the map screen they sit on: its view, its zoom and
// following, its quick menus, its hint and balloon display and its redraw. The map screen
// implements it; tests give a recording one. Application thread only.
class MapButtonHost {
public:
    virtual ~MapButtonHost();

    virtual MapButtonServices& buttonServices() = 0;
    virtual const MapView& buttonView() const = 0;
    virtual void requestButtonRedraw() = 0;

    virtual void zoomIn() = 0;
    virtual void zoomOut() = 0;
    // Follows the position again and leaves the free-moving state.
    virtual void resumeFollowing() = 0;
    // Switches between the tilted and the top-down view, storing the MapView setting.
    virtual void toggleMapView() = 0;

    virtual void showViewMenu() = 0;
    virtual void showSoundMenu() = 0;
    virtual void showJamsMenu() = 0;
    virtual void showFriendsMenu() = 0;
    virtual void showGpsMenu() = 0;
    virtual void showUpdateMenu(int32_t state) = 0;

    virtual void showHint(int32_t anchorX, int32_t anchorY, const os::String& text) = 0;
    // Takes the content over.
    virtual void showMessageBalloon(int32_t anchorX, int32_t anchorY, ui::Control* content, ui::Control* focus) = 0;
};
