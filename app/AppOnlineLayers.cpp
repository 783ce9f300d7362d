#include "app/AppOnlineLayers.h"

#include "app/Application.h"
#include "app/ContentFolders.h"
#include "map/atlas/Atlas.h"
#include "map/atlas/AtlasCoverageList.h"
#include "ui/settings/Settings.h"

namespace {

bool jamsUsedInSettings() { return Settings::instance().UseJams.get(); }

}  // namespace

AppOnlineLayers::AppOnlineLayers(Application& application, session::ServicesSession& session)
    : m_application(application)
    , m_environment(application)
    , m_jams(new jams::JamsService(os::Path(ContentFolders::gpsDataFolder(), u"cache"), m_counter, session, *this,
                                   m_clock))
    , m_userJams(new jams::RoadEventsLayer(*this, m_clock))
    , m_composite(new jams::OnlineDataComposite(false))
{
    m_composite->add(m_userJams.get());
    m_composite->add(m_jams.get());
    OnlineDataLayer::setForKind(OnlineDataLayer::kindJams, m_jams.get());
    OnlineDataLayer::setForKind(OnlineDataLayer::kindUserJams, m_userJams.get());
    OnlineDataLayer::setForKind(OnlineDataLayer::kindOnline, m_composite.get());
    OnlineDataLayer::setJamsUsedForRouting(&jamsUsedInSettings);
    m_timer = application.addTimer(jams::RefreshTimer::intervalMs, this);
}

AppOnlineLayers::~AppOnlineLayers()
{
    if (m_timer != -1)
        m_application.removeTimer(m_timer);
    OnlineDataLayer::setForKind(OnlineDataLayer::kindOnline, nullptr);
    OnlineDataLayer::setForKind(OnlineDataLayer::kindUserJams, nullptr);
    OnlineDataLayer::setForKind(OnlineDataLayer::kindJams, nullptr);
    OnlineDataLayer::setJamsUsedForRouting(nullptr);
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
    m_maps.reset(new AtlasCoverageList(*atlas));
    count = m_maps->count();
    return m_maps.get();
}

void AppOnlineLayers::postMessage(int32_t id, uintptr_t payload) { m_application.postMessage(id, payload); }

void AppOnlineLayers::onTimer(int32_t timerId)
{
    if (timerId == m_timer)
        m_jams->onTimer();
}
