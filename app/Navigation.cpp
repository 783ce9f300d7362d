#include "app/Navigation.h"

#include "app/AppGuidance.h"
#include "app/AppNavigationEnvironment.h"
#include "app/AppSound.h"
#include "app/Application.h"
#include "app/ContentFolders.h"
#include "app/GpsChain.h"
#include "exchange/WaypointStore.h"
#include "gps/GpsFixProcessor.h"
#include "gps/GpsHub.h"
#include "gps/PositionFilter.h"
#include "gps/FixProcessorRoadAhead.h"
#include "gps/RouteDemoSource.h"
#include "map/Map.h"
#include "nav/BackgroundRouteWorker.h"
#include "nav/NavigationSession.h"
#include "nav/RouteDemoDrive.h"
#include "nav/SessionRoadAhead.h"
#include "os/io/FileSystem.h"
#include "os/sys/SoundDevice.h"
#include "os/text/Translator.h"
#include "services/clients/CountingSocketConnector.h"
#include "services/TrafficCounter.h"
#include "ui/MessageBox.h"
#include "ui/settings/Settings.h"

Navigation::Navigation(Application& application)
    : m_application(application)
{
    m_environment.reset(new AppNavigationEnvironment(m_application));
    m_session.reset(new NavigationSession(*m_environment));
    // Results come back on the worker thread and are carried over as message 35; the
    // progress of a job refreshes the map screen (message 2) when it opens and closes.
    m_routeWorker = new BackgroundRouteWorker(
        m_application.openMap(),
        [this](os::OwnedPtr<RouteJob> job) {
            m_application.postMessage(Application::routeCalculatedMessage, uintptr_t(job.release()));
        },
        [this] { m_application.postMessage(Application::refreshMapMessage, 0); },
        [this](int32_t id, uintptr_t payload) { m_application.postMessage(id, payload); });
    // The worker searches its own instance of the open map; the online layers it is given
    // (the user's jams among them) are applied to that instance. Every leg is straight when
    // straight routing is chosen.
    m_routeWorker->setMapOpener([](Map& current) { return openMapInstance(current, Map::ownLanguage); });
    m_routeWorker->setMapLanguage(uint16_t(Settings::instance().MapLanguage.get()));
    m_routeWorker->setRoadRouting([] { return Settings::instance().RoutingStyle.get() == 0; });
    m_session->setWorker(os::OwnedPtr<RouteWorker>(m_routeWorker));
    GpsChain& chain = m_application.gps();
    if (chain.fixProcessor()) {
        m_sessionRoadAhead.reset(
            new SessionRoadAhead(*m_session, *chain.fixProcessor(), [this] { return m_application.openMap(); }));
        chain.positionFilter().setRoadAhead(m_sessionRoadAhead.get());
    }
    RouteDemoDrive::Gps gps;
    gps.running = [] { return GpsHub::instance().isRunning(); };
    gps.confirmTurnOff = [] { return askYesNo(u"%ls", os::Translator::instance().translate(u"Turn off GPS?")); };
    gps.turnOn = [this] { m_application.turnGpsOn(); };
    gps.turnOff = [this] { m_application.turnGpsOff(); };
    m_routeDemoDrive.reset(new RouteDemoDrive(*m_session, chain.routeDemo(), std::move(gps)));
}

Navigation::~Navigation()
{
    releaseSound();
    deleteSession();
}

void Navigation::startSound()
{
    m_sound.reset(new AppSound(Settings::instance(), os::SoundDevice::instance(),
        [this] { m_application.postMessage(Application::voiceEventMessage, 0); }));
    m_sound->start();
    // The content server's voice-pack list, fetched once while none is stored; the
    // connector counts the traffic and asks before going online.
    m_soundCounter = m_application.trafficCounter();
    m_sound->setCatalogueSource(
        os::OwnedPtr<os::HttpConnector>(new clients::TrafficConnector(false, m_soundCounter.get())),
        Application::voicePackListFetchedMessage);
    if (!os::FileSystem::isFile(os::Path(ContentFolders::gpsDataFolder(), os::String(u"vplist.txt"))))
        m_sound->fetchCatalogue();
    if (m_session) {
        m_guidance.reset(new AppGuidance(*m_sound, m_application.gps().positionProcessor(), Settings::instance()));
        m_session->setGuidance(m_guidance.get());
    }
    WaypointStore::instance().setVoiceQueue(&m_sound->queue());
}

void Navigation::stopSound()
{
    if (m_sound)
        m_sound->stop();
}

void Navigation::releaseSound()
{
    if (m_session)
        m_session->setGuidance(nullptr);
    m_guidance.reset();
    if (m_sound && WaypointStore::instance().voiceQueue() == &m_sound->queue())
        WaypointStore::instance().setVoiceQueue(nullptr);
    m_sound.reset();
    m_soundCounter = nullptr;
}

void Navigation::deleteSession()
{
    // The destructor cancels and joins the worker before the route is saved; results it
    // posted after that find no session and are deleted with their message. A demo that
    // still drives puts the user's route back first.
    if (m_routeDemoDrive && m_routeDemoDrive->isRunning() && m_session)
        m_routeDemoDrive->end();
    m_routeDemoDrive.reset();
    PositionFilter& filter = m_application.gps().positionFilter();
    if (m_sessionRoadAhead && filter.roadAhead() == m_sessionRoadAhead.get())
        filter.setRoadAhead(m_application.gps().fixRoadAhead());
    m_sessionRoadAhead.reset();
    m_session.reset();
    m_routeWorker = nullptr;
    m_environment.reset();
}
