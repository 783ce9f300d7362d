#include "app/Application.h"
#include "app/Navigation.h"
#include "app/OnlineServices.h"
#include "app/script/ApplicationScripts.h"
#include "app/AppSound.h"
#include "app/AppWeather.h"

#include "app/AppServicesSession.h"
#include "app/CommandLineOptions.h"
#include "os/io/IOExceptions.h"
#include "screens/friends/FriendsLogin.h"
#include "screens/map/MapScreen.h"
#include "services/friends/FriendsService.h"
#include "app/AppTalks.h"
#include "ui/settings/Settings.h"
#include "map/Map.h"
#include "map/OnlineDataLayer.h"
#include "nav/NavigationSession.h"
#include "os/io/FileSystem.h"
#include "os/core/Heap.h"
#include "os/core/OwnedPtr.h"

// The map screen's word for "no maps open" is the application's atlas list message.
static_assert(MapScreen::noMapMessage == Application::atlasListMessage);

bool Application::handleNavigationMessage(int32_t id, uintptr_t payload)
{
    NavigationSession* session = navigationSession();
    switch (id) {
    case goToMessage:
    case insertViaPointMessage:
    case appendPointMessage: {
        // Owned from here on; a message without a point asks for nothing.
        os::OwnedPtr<route::RoadPosition> target(reinterpret_cast<route::RoadPosition*>(payload));
        if (!session || !target)
            return true;
        if (id == goToMessage)
            session->goTo(*target);
        else if (id == insertViaPointMessage)
            session->insertViaPoint(*target);
        else
            session->appendPoint(*target);
        return true;
    }
    case routeCalculatedMessage: {
        // A job that comes back after the session's end is simply deleted.
        os::OwnedPtr<RouteJob> job(reinterpret_cast<RouteJob*>(payload));
        if (session)
            session->onRouteCalculated(std::move(job));
        return true;
    }
    case onlineLayerMessage:
        if (session)
            session->setOnlineLayer(OnlineDataLayer::forKind(uint32_t(payload)));
        return true;
    case jamsUpdateMessage:
        if (session)
            session->onJamDataMessage();
        MapScreen::refreshIfExists();
        return true;
    case jamsChangedMessage:
        if (session)
            session->onJamOptionsMessage(payload);
        MapScreen::refreshIfExists();
        return true;
    case rerouteMessage:
        if (session)
            session->skipNextPoint();
        return true;
    case userJamMessage:
        if (session)
            session->applyUserJam(500);
        return true;
    case recalculateRouteMessage:
        if (session)
            session->recalculateRoute();
        return true;
    default:
        return false;
    }
}

bool Application::handleMapMessage(int32_t id, uintptr_t payload, bool& handled)
{
    handled = true;
    if (handleNavigationMessage(id, payload))
        return true;
    switch (id) {
    case outOfMemoryMessage: {
        auto* report = reinterpret_cast<MemoryReport*>(payload);
        if (!report)
            return true;
        os::OutOfMemoryInfo info{};
        info.requested = report->requested;
        info.available = report->available;
        bool fatal = (report->requested & 0x80000000u) != 0;
        delete report;
        onOutOfMemory(info);
        if (fatal)
            terminateProcess();
        return true;
    }
    case hostCommandMessage:
        return handleHostCommand(reinterpret_cast<const HostCommand*>(payload));
    case voicePackListFetchedMessage:
        if (sound())
            sound()->onCatalogueMessage(id, payload);
        return true;
    case VoicePackCatalogue::listChangedMessage:
        // Merged into the packs first; the voice dialog, when on top, shows the new list.
        if (sound())
            sound()->onCatalogueMessage(id, payload);
        if (Window* top = topWindow())
            top->onMessage(id, payload);
        return true;
    case wakeSoundMessage:
    case voiceEventMessage:
        if (sound())
            sound()->wakeSoundThread();
        return true;
    case refreshMapMessage:
        if (MapScreen* mapScreen = m_mapScreen)
            mapScreen->refresh();
        return true;
    case refreshIfExistsMessage:
        MapScreen::refreshIfExists();
        return true;
    case roadEventsChangedMessage:
        if (MapScreen* mapScreen = m_mapScreen)
            mapScreen->invalidateMap();
        return true;
    case callAfterPopupMessage: {
        dismissPopup();
        if (auto* call = reinterpret_cast<PostedCall*>(payload))
            call->run();
        return true;
    }
    case callMessage: {
        // Owned from here on, so a call that throws is still deleted.
        os::OwnedPtr<PostedCall> call(reinterpret_cast<PostedCall*>(payload));
        if (call)
            call->run();
        return true;
    }
    case openMapsPathMessage: {
        os::OwnedPtr<os::String> path(reinterpret_cast<os::String*>(payload));
        if (path)
            openMaps(*path, os::FileSystem::isDirectory(os::Path(*path)));
        clearAddressSearchItems(os::String());
        Settings::instance().PAItemLastName.set(3, os::String());
        if (MapScreen* mapScreen = m_mapScreen)
            mapScreen->bringToFront();
        return true;
    }
    case routingSettingsMessage:
        if (navigationSession())
            navigationSession()->onRoutingSettingsChanged();
        if (m_openMap && !m_onlinePromptsDone) {
            m_onlinePromptsDone = true;
            // Their answers are settings: storage that cannot be written is told once.
            try {
                promptOnlineServices();
            } catch (const os::IOException& failure) {
                reportUnsavedState(failure);
            }
        }
        return true;
    case openMapsMessage: {
        if (auto* path = reinterpret_cast<const os::String*>(payload))
            openMaps(*path, false);
        if (MapScreen* mapScreen = m_mapScreen)
            mapScreen->bringToFront();
        return true;
    }
    case languageMessage:
        return handleLanguageMessage(reinterpret_cast<const uint16_t*>(payload));
    case gpsOffMessage:
        turnGpsOff();
        return true;
    case gpsOnMessage:
        turnGpsOn();
        return true;
    case friendsLoginMessage:
        // Not over the exit question or on the way out: a login run inside that question's
        // loop would hold the question open under it. The service asks again on its next refusal.
        if (isLeaving())
            return true;
        dismissPopup();
        if (friends::FriendsService* service = m_online ? m_online->friendsServiceOnAppThread() : nullptr)
            friends::showFriendsLogin(pageContext(), *service, int32_t(uint32_t(payload)));
        return true;
    case restartServicesMessage:
        if (AppServicesSession* session = servicesConnection())
            session->restart();
        return true;
    case stopRouteDemoMessage:
    case restartRouteDemoMessage:
        // The drive failed or reached its end.
        endRouteDemo();
        return true;
    case startRouteDemoMessage:
        if (MapScreen* mapScreen = m_mapScreen)
            mapScreen->onMapMessage(id, 0);
        return true;
    case friendshipNoticesMessage:
        // The map shows the friendship notices while it is on top; they wait otherwise.
        if (MapScreen* mapScreen = m_mapScreen)
            mapScreen->onMessage(id, payload);
        return true;
    case weatherMessage:
        // The weather workers' answers wait to be stored.
        if (AppWeather* weatherService = weather())
            weatherService->service().processDeliveries();
        return true;
    case scriptStepMessage:
        if (m_scripts)
            m_scripts->interpreter().step();
        return true;
    case showTalkDialogMessage:
        if (AppTalks* talks = m_online ? m_online->talks() : nullptr; talks && !isLeaving()) {
            dismissPopup();
            talks->openTalk(payload);
        }
        return true;
    case atlasListMessage:
        // The map found no maps open: the last valid maps open again. The atlas manager,
        // which would let the user choose first, does not exist here; "User maps" is the
        // user's choice. Tried once a run: the map posts this at every activation.
        if (!isLeaving() && !m_openMap && !m_lastMapsRetried) {
            m_lastMapsRetried = true;
            reopenLastMaps();
        }
        return true;
    case showTalkMessage:
        // Its receiver takes it here once it exists.
        return true;
    default:
        handled = false;
        return false;
    }
}

bool Application::handleHostCommand(const HostCommand* command)
{
    if (!command)
        return false;
    switch (command->command) {
    case quitStepMessage:
        return onMessage(quitStepMessage, 0) != 0;
    case openMapsMessage: {
        uint32_t length = command->byteLength / 2;
        os::String path = command->data && length != 0
                              ? os::String(static_cast<const os::Char*>(command->data), length)
                              : os::String();
        return onMessage(openMapsMessage, uintptr_t(&path)) != 0;
    }
    case languageMessage:
        if (!command->data)
            return false;
        return onMessage(languageMessage, uintptr_t(command->data)) != 0;
    default:
        return false;
    }
}

bool Application::handleLanguageMessage(const uint16_t* language)
{
    if (!language)
        return true;
    Settings& settings = Settings::instance();
    int32_t id = *language;
    bool changed = false;
    if (settings.SystemLanguage.get() != id) {
        settings.SystemLanguage.set(id);
        changed = true;
    }
    if (settings.MapLanguage.get() != id) {
        settings.MapLanguage.set(id);
        changed = true;
    }
    if (changed) {
        if (m_commandLineOptions)
            m_commandLineOptions->setLanguage(*language);
        applyLanguageChange();
    }
    return true;
}

void Application::deferMessage(int32_t id, uintptr_t payload)
{
    m_deferredMessages.push_back(DeferredMessage{id, payload});
}

void Application::flushDeferredMessages()
{
    for (const DeferredMessage& message : m_deferredMessages)
        postMessage(message.id, message.payload);
    m_deferredMessages.resize(0);
}
