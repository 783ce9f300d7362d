/*
 * Builds the jam, user-jam and combined layers, registers them as the global OnlineDataLayer of
 * their kind, and drives the jam service and the road-events client from two application timers.
 * Both reach back into the application through this object: the jam service directly, the events
 * client through the nested host. Destruction runs in a fixed order: the events client first, then
 * the jam timer and the global registrations, and the layers themselves last.
 */
#include "app/AppOnlineLayers.h"

#include "app/Application.h"
#include "app/ContentFolders.h"
#include "map/atlas/Atlas.h"
#include "map/atlas/AtlasCoverageList.h"
#include "ui/settings/Settings.h"

namespace {

// Registered as a plain function, so the setting is read whenever routing asks and not once at
// registration.
bool jamsUsedInSettings() { return Settings::instance().UseJams.get(); }

}  // namespace

AppOnlineLayers::AppOnlineLayers(Application& application, session::ServicesSession& session)
    : m_application(application)
    , m_environment(application)
    , m_jams(new jams::JamsService(os::Path(ContentFolders::gpsDataFolder(), u"cache"), m_counter, session, *this,
                                   m_clock))
    , m_userJams(new jams::RoadEventsLayer(*this, m_clock))
    , m_composite(new jams::OnlineDataComposite(false))
    , m_eventsHost(*this)
    , m_events(new clients::RoadEventsClient(os::Path(ContentFolders::gpsDataFolder(), u"cache"), m_counter, session,
                                             m_eventsHost, m_clock))
{
    // The composite is given plain pointers; both layers stay owned by this object.
    m_composite->add(m_userJams.get());
    m_composite->add(m_jams.get());
    OnlineDataLayer::setForKind(OnlineDataLayer::kindJams, m_jams.get());
    OnlineDataLayer::setForKind(OnlineDataLayer::kindUserJams, m_userJams.get());
    OnlineDataLayer::setForKind(OnlineDataLayer::kindOnline, m_composite.get());
    OnlineDataLayer::setJamsUsedForRouting(&jamsUsedInSettings);
    // The id is kept so that onTimer can tell this tick from the events client's and the
    // destructor can remove the timer; -1 stands for no timer.
    m_timer = application.addTimer(jams::RefreshTimer::intervalMs, this);
    m_events->applySetting(false);
}

AppOnlineLayers::~AppOnlineLayers()
{
    // The client leaves the session and stops its timer through the host.
    m_events.reset();
    if (m_timer != -1)
        m_application.removeTimer(m_timer);
    // The registrations are cleared while the layers still exist, so that OnlineDataLayer is not
    // left pointing at deleted ones.
    OnlineDataLayer::setForKind(OnlineDataLayer::kindOnline, nullptr);
    OnlineDataLayer::setForKind(OnlineDataLayer::kindUserJams, nullptr);
    OnlineDataLayer::setForKind(OnlineDataLayer::kindJams, nullptr);
    OnlineDataLayer::setJamsUsedForRouting(nullptr);
    // The composite was given pointers to the other two layers, so it goes before them.
    m_composite.reset();
    m_userJams.reset();
    m_jams.reset();
}

jams::RoutingChoice AppOnlineLayers::routingChoice()
{
    Settings& settings = Settings::instance();
    jams::RoutingChoice choice;
    choice.vehicle = uint32_t(settings.RoutingVehicle.get());
    choice.optimization = uint32_t(settings.RoutingOptimization.get());
    choice.avoidTollRoads = settings.RoutingAvoidTollRoads.get();
    choice.avoidUTurns = settings.RoutingAvoidUTurns.get();
    choice.avoidUnpavedRoads = settings.RoutingAvoidUnpavedRoads.get();
    choice.useJams = settings.UseJams.get();
    return choice;
}

void AppOnlineLayers::requestPosition(int32_t& x, int32_t& y)
{
    gfx::Point point;
    // Falls back to the view's centre when no position is known, so x and y are set either way.
    if (!m_environment.lastKnownPosition(point))
        point = m_environment.viewCentre();
    x = point.x;
    y = point.y;
}

Map* AppOnlineLayers::openAtlas() { return m_application.openMap(); }

MapInfoSource* AppOnlineLayers::atlasMaps(uint32_t& count)
{
    count = 0;
    auto* atlas = dynamic_cast<Atlas*>(m_application.openMap());
    if (!atlas)
        return nullptr;
    // Replaces the list made by the previous call, so a returned pointer is good only until the
    // next call or the end of this object. If the open map is missing or is not an Atlas, the
    // caller gets null with a count of 0 and the earlier list is kept.
    m_maps.reset(new AtlasCoverageList(*atlas));
    count = m_maps->count();
    return m_maps.get();
}

void AppOnlineLayers::postMessage(int32_t id, uintptr_t payload) { m_application.postMessage(id, payload); }

void AppOnlineLayers::onTimer(int32_t timerId)
{
    // A tick whose id matches neither timer is ignored.
    if (timerId == m_timer)
        m_jams->onTimer();
    else if (timerId == m_eventsTimer && m_events)
        m_events->onTimer();
}

bool AppOnlineLayers::EventsHost::eventsEnabled() { return Settings::instance().EnableEvents.get(); }

// From the session thread: the map picture is made again on the application thread, with
// the new markers.
void AppOnlineLayers::EventsHost::requestRedraw()
{
    m_layers.m_application.postMessage(Application::roadEventsChangedMessage, 0);
}

void AppOnlineLayers::EventsHost::startTimer(uint32_t milliseconds)
{
    // Only one events timer may run: the old one is removed before its id is overwritten, because
    // afterwards nothing here could name it.
    stopTimer();
    m_layers.m_eventsTimer = m_layers.m_application.addTimer(milliseconds, &m_layers);
}

void AppOnlineLayers::EventsHost::stopTimer()
{
    if (m_layers.m_eventsTimer != -1)
        m_layers.m_application.removeTimer(m_layers.m_eventsTimer);
}
