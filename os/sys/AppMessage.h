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
        // The messages from here to newTalkMessage that are not the application's own go
        // to the window on top, which takes those meant for it (the map screen its buttons'
        // hints, the route and weather pages theirs); another window lets them pass.
        // The jams button shows its state after a refresh; with payload 1 also the layer's
        // texts (an update the user asked for while the connection is not allowed).
        jamsStateMessage = 23,
        // Sending a text message failed: the SMS button offers to try again.
        smsFailedMessage = 24,
        rerouteMessage = 25,
        userJamMessage = 26,
        // The route page closes with no result.
        closeRoutePageMessage = 27,
        // The map screen came back on top with no map open.
        atlasListMessage = 28,
        quitStepMessage = 30,
        // The popup (the splash screen at the end of its fade) is deleted.
        destroyPopupMessage = 31,
        // The jams button shows the layer's texts.
        jamsInformationMessage = 32,
        // The road-events server refused a report that came too soon after the last.
        reportTooSoonMessage = 33,
        // The payload is an os::MainThreadTask, run on the application thread and deleted:
        // the one way worker threads (a finished POI information request, a receiver
        // search) hand work back.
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
        // Map or content updates were found; an update is ready to install: the update
        // button's hints.
        updatesFoundMessage = 43,
        updateReadyMessage = 44,
        friendshipNoticesMessage = 45,
        friendsLoginMessage = 46,
        // The weather at the position changed: the map and the weather page draw it again.
        currentWeatherMessage = 49,
        weatherMessage = 50,
        openMapsMessage = 51,
        languageMessage = 52,
        scriptStepMessage = 53,
        // A fetched voice-pack list was loaded.
        voicePackListMessage = 54,
        // A talk got a message worth a notice: the SMS button's hint.
        newTalkMessage = 55,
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
        startRouteDemoMessage, stopRouteDemoMessage, restartRouteDemoMessage, jamsStateMessage, smsFailedMessage,
        rerouteMessage, userJamMessage, closeRoutePageMessage, atlasListMessage, quitStepMessage, destroyPopupMessage,
        jamsInformationMessage, reportTooSoonMessage, callMessage, routeCalculatedMessage, recalculateRouteMessage,
        roadEventsChangedMessage, gpsOffMessage, gpsOnMessage, closeNoticeMessage, showNoticeMessage,
        updateNoticeMessage, updatesFoundMessage, updateReadyMessage, friendshipNoticesMessage, friendsLoginMessage,
        currentWeatherMessage, weatherMessage, openMapsMessage, languageMessage, scriptStepMessage,
        voicePackListMessage, newTalkMessage, showTalkMessage, restartServicesMessage, voicePackListFetchedMessage,
        showTalkDialogMessage,
    };
};

}  // namespace os
