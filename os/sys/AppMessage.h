#pragma once

#include <cstdint>

namespace os {

// The ids of the messages posted to the application: the one list that the posting code
// (services, the navigation session, the GPS sources, the pages) and the application's
// handler share. The application runs each on its own thread; what it does not take
// itself goes to the window on top (the main pages' messages go to the map screen).
struct AppMessage {
    enum Id : int32_t {
        terminateMessage = -30,
        threadFaultMessage = -29,
        outOfMemoryMessage = -28,
        checkStorageMessage = -22,
        hostCommandMessage = -21,
        wakeSoundMessage = -20,
        ignoredMessage = -19,
        quitRequestMessage = -1,
        refreshMapMessage = 2,
        redrawMessage = 3,
        voiceEventMessage = 4,
        goToMessage = 5,
        insertViaPointMessage = 6,
        appendPointMessage = 7,
        // The traffic-jam layer has new data.
        onlineLayerMessage = 9,
        jamsUpdateMessage = 10,
        // The jam options changed (payload bit 0 shown, bit 1 used) or the layer's jams did.
        jamsChangedMessage = 11,
        refreshIfExistsMessage = 12,
        callAfterPopupMessage = 13,
        openMapsPathMessage = 14,
        routingSettingsMessage = 15,
        // The main pages, with the return command as payload; the map screen opens them.
        routePageMessage = 16,
        dashboardPageMessage = 17,
        satellitesPageMessage = 18,
        weatherPageMessage = 19,
        startRouteDemoMessage = 20,
        // The route demo failed or ended.
        stopRouteDemoMessage = 21,
        restartRouteDemoMessage = 22,
        rerouteMessage = 25,
        userJamMessage = 26,
        // The map screen came back on top with no map open.
        atlasListMessage = 28,
        quitStepMessage = 30,
        destroyPopupMessage = 31,
        callMessage = 34,
        routeCalculatedMessage = 35,
        recalculateRouteMessage = 36,
        // The road-events client stored new events: the map draws its markers again.
        roadEventsChangedMessage = 37,
        gpsOffMessage = 38,
        gpsOnMessage = 39,
        closeNoticeMessage = 40,
        showNoticeMessage = 41,
        updateNoticeMessage = 42,
        friendshipNoticesMessage = 45,
        friendsLoginMessage = 46,
        weatherMessage = 50,
        openMapsMessage = 51,
        languageMessage = 52,
        scriptStepMessage = 53,
        // A fetched voice-pack list was loaded.
        voicePackListMessage = 54,
        showTalkMessage = 56,
        restartServicesMessage = 57,
        voicePackListFetchedMessage = 58,
        showTalkDialogMessage = 86,
    };

    // Every id of the list, in ascending order.
    static constexpr Id all[] = {
        terminateMessage, threadFaultMessage, outOfMemoryMessage, checkStorageMessage, hostCommandMessage,
        wakeSoundMessage, ignoredMessage, quitRequestMessage, refreshMapMessage, redrawMessage, voiceEventMessage,
        goToMessage, insertViaPointMessage, appendPointMessage, onlineLayerMessage, jamsUpdateMessage,
        jamsChangedMessage, refreshIfExistsMessage, callAfterPopupMessage, openMapsPathMessage,
        routingSettingsMessage, routePageMessage, dashboardPageMessage, satellitesPageMessage, weatherPageMessage,
        startRouteDemoMessage, stopRouteDemoMessage, restartRouteDemoMessage, rerouteMessage, userJamMessage,
        atlasListMessage, quitStepMessage, destroyPopupMessage, callMessage, routeCalculatedMessage,
        recalculateRouteMessage, roadEventsChangedMessage, gpsOffMessage, gpsOnMessage, closeNoticeMessage,
        showNoticeMessage, updateNoticeMessage, friendshipNoticesMessage, friendsLoginMessage, weatherMessage,
        openMapsMessage, languageMessage, scriptStepMessage, voicePackListMessage, showTalkMessage,
        restartServicesMessage, voicePackListFetchedMessage, showTalkDialogMessage,
    };
};

}  // namespace os
