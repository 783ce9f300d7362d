/*
 * Connects the road warning alerts to the running application. load() gathers the source folders
 * and builds the database; after that positionUpdated() feeds m_alerts, which calls back through
 * the environment methods here for position, map, route and sound. Those methods look up the
 * application's parts afresh per call and answer false, zero, null or empty when a part is absent.
 * The panel's questions go the other way and are answered from m_alerts.
 */
#include "app/AppRoadWarnings.h"

#include "app/AppSound.h"
#include "app/Application.h"
#include "app/ContentFolders.h"
#include "gps/GpsPositionProcessor.h"
#include "gps/PositionFilter.h"
#include "gps/RoadAhead.h"
#include "map/Map.h"
#include "nav/NavigationSession.h"
#include "os/io/FileSystem.h"
#include "os/sys/TickCount.h"
#include "screens/map/MapScreen.h"
#include "ui/settings/Settings.h"

// The alerts receive a reference to this object while m_routeObserver and m_watched are not yet
// constructed, so their constructor must not call anything that reaches those two.
AppRoadWarnings::AppRoadWarnings(Application& application)
    : m_application(application)
    , m_alerts(*this, Settings::instance())
{
}

AppRoadWarnings::~AppRoadWarnings()
{
    if (m_watched)
        m_watched->removeObserver(&m_routeObserver);
}

void AppRoadWarnings::watchRoute()
{
    NavigationSession* session = m_application.navigationSession();
    // This runs after each position, so an unchanged session must not gain the observer twice.
    // Going from session A to B detaches from A and attaches to B; going to null just detaches.
    if (session == m_watched)
        return;
    if (m_watched)
        m_watched->removeObserver(&m_routeObserver);
    m_watched = session;
    if (session)
        session->addObserver(&m_routeObserver);
}

void AppRoadWarnings::load()
{
    std::vector<os::Path> sources;
    os::List<os::String> candidates;
    ContentFolders::speedcamsCandidates(candidates);
    for (const os::String& folder : candidates) {
        const os::Path path(folder);
        if (!os::FileSystem::isDirectory(path))
            os::FileSystem::createDirectory(path, true);
        sources.push_back(path);
    }
    sources.push_back(os::FileSystem::installFolder());
    m_database = loadRoadWarnings(ContentFolders::gpsDataFolder(), sources);
    watchRoute();
}

// Afterwards database() answers null to the alerts. The route observer stays attached, so a later
// load() carries on with the same session.
void AppRoadWarnings::unload()
{
    if (m_database)
        m_database->clear();
    m_database.reset();
}

void AppRoadWarnings::positionUpdated()
{
    // The session is checked first so that the observer handed to the alerts listens to the
    // session now in use.
    watchRoute();
    updateRoadWarningAlerts(m_alerts, m_routeObserver);
}

void AppRoadWarnings::draw(render::MapPainter& painter)
{
    drawRoadWarnings(m_alerts, painter);
}

bool AppRoadWarnings::estimatePosition(gfx::Point& point, float& course, float& speed, bool& speedValid,
                                       bool& courseValid)
{
    if (!m_application.hasGpsChain())
        return false;
    return m_application.positionFilter().extrapolate(point, course, speed, speedValid, courseValid);
}

bool AppRoadWarnings::fixRegained()
{
    return m_application.hasGpsChain() &&
           m_application.gpsPositionProcessor().positionState == GpsPositionProcessor::positionAppeared;
}

Map* AppRoadWarnings::atlas()
{
    return m_application.openMap();
}

bool AppRoadWarnings::currentRoadLimit(int32_t& kmh)
{
    Map* map = atlas();
    if (!map || !m_application.hasGpsChain())
        return false;
    RoadAhead* roads = m_application.positionFilter().roadAhead();
    RoadLockMatch match;
    // An element id of 0xFFFFFFFF counts as no road matched. In every failing case kmh keeps the
    // caller's value.
    if (!roads || !roads->currentRoadMatch(match) || match.elementId == 0xFFFFFFFF)
        return false;
    // The mask bit that asks for the element's speed class in km/h.
    constexpr uint32_t speedPart = 32;
    RoadElement element;
    if (!map->loadRoadElement(match.elementId, element, speedPart))
        return false;
    kmh = element.speed;
    return true;
}

route::IteratorPtr<route::RoadObjects> AppRoadWarnings::routeRoadObjects()
{
    NavigationSession* session = m_application.navigationSession();
    if (!session || !session->hasActiveRoute())
        return {};
    return session->routeElements(0);
}

float AppRoadWarnings::recentSpeed()
{
    return m_application.hasGpsChain() ? m_application.gpsPositionProcessor().speedAverage5 : 0.0f;
}

uint32_t AppRoadWarnings::tickCount()
{
    return os::tickCount();
}

void AppRoadWarnings::refreshMapScreen()
{
    MapScreen::refreshIfExists();
}

uint32_t AppRoadWarnings::speakingTime(const WarningVoiceRequest& request)
{
    AppSound* sound = m_application.sound();
    if (!sound)
        return 0;
    // A signal is timed by its one sample, other requests by the guidance built from their
    // message.
    if (request.isSignal())
        return sound->rules().sampleDuration(os::String(WarningVoiceRequest::signalSample));
    return sound->rules().guidanceDuration(request.message());
}

// Takes over the request: it is passed on to the queue, or deleted here when there is no sound.
void AppRoadWarnings::fireVoice(VoiceEventSource* request)
{
    AppSound* sound = m_application.sound();
    if (!sound) {
        delete request;
        return;
    }
    sound->queue().fire(request);
}

void AppRoadWarnings::removeQueuedVoice(uint32_t kind)
{
    if (AppSound* sound = m_application.sound())
        sound->queue().removeQueued(kind);
}

ImageCache* AppRoadWarnings::imageCache()
{
    return m_application.imageCache();
}

// An alert counts as current when it has a panel icon, so this agrees with currentSignImage(); the
// key itself is thrown away.
bool AppRoadWarnings::hasCurrent()
{
    ImageKey key;
    return m_alerts.currentAlertPanelIcon(key);
}

bool AppRoadWarnings::currentSignImage(ImageKey& key)
{
    return m_alerts.currentAlertPanelIcon(key);
}

bool AppRoadWarnings::currentOverlayImage(ImageKey& key)
{
    return m_alerts.currentAlertSmallIcon(key);
}

bool AppRoadWarnings::currentDistance(int32_t& metres)
{
    return m_alerts.currentAlertDistance(metres);
}

bool AppRoadWarnings::isCurrentSoundMuted()
{
    return m_alerts.currentAlertMuted();
}
