/*
 * Answers the navigation session's questions about the car, the settings, the map and the jams by
 * looking up the application's live objects at each call. The only thing it keeps between calls is
 * the junction source last handed out, so answers follow a map, screen or setting that changes in
 * between. The car's position comes from the road matches when there are any, otherwise from the
 * position filter, and both ways give it a coordinate name. A finished route travels as a handler
 * that is made here, wrapped in a posted call and run later on the application thread. The
 * jams-use switch decides which online layer the session gets.
 */
#include "app/AppNavigationEnvironment.h"

#include "services/jams/JamsService.h"
#include "services/jams/RoadEventsLayer.h"

#include "app/Application.h"
#include "app/OnlineServices.h"
#include "app/ContentFolders.h"
#include "exchange/PlaceText.h"
#include "gps/GpsFixProcessor.h"
#include "gps/GpsHub.h"
#include "gps/GpsPositionProcessor.h"
#include "gps/PositionFilter.h"
#include "nav/SessionRoadAhead.h"
#include "gps/ValueFormat.h"
#include "os/text/Translator.h"
#include "render/overlays/RouteMarkers.h"
#include "screens/map/MapScreen.h"
#include "ui/MessageBox.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

namespace {

// Fits the map screen's view to the whole active route (when the screen and a route exist).
class ShowWholeRouteHandler final : public route::RouteShownHandler {
public:
    explicit ShowWholeRouteHandler(Application& application)
        : m_application(application)
    {
    }
    void onRouteReady() override
    {
        // The screen is looked up when the handler runs, not when it is made, because it may have
        // opened or closed while the message waited.
        if (MapScreen* screen = m_application.mapScreen())
            render::showWholeRoute(*screen);
    }

private:
    Application& m_application;
};

// Message 34's payload: runs the handler on the application thread and deletes both.
class RouteShownCall final : public Application::PostedCall {
public:
    explicit RouteShownCall(os::OwnedPtr<route::RouteShownHandler> handler)
        : m_handler(std::move(handler))
    {
    }
    void run() override { m_handler->onRouteReady(); }

private:
    os::OwnedPtr<route::RouteShownHandler> m_handler;
};

// The name is text in the position format set at this moment; a later change of the format does
// not rewrite it.
route::RoadPosition namedPoint(const gfx::Point& point)
{
    route::RoadPosition position = route::RoadPosition::at(point);
    position.name = formatCoordinates(point, Settings::instance().OptionPositionFormat.get());
    return position;
}

}  // namespace

AppNavigationEnvironment::AppNavigationEnvironment(Application& application)
    : m_application(application)
{
}

bool AppNavigationEnvironment::carPosition(route::RoadPosition& position)
{
    if (GpsFixProcessor* processor = m_application.gpsFixProcessor()) {
        if (std::deque<FixRoadMatch>* matches = processor->matches()) {
            // This assignment replaces the whole position, so it has to come before the element
            // ids are appended. The first match gives the point, while the ids of all the matches
            // are kept.
            position = namedPoint(matches->front().nearest);
            for (const FixRoadMatch& match : *matches)
                position.objectIds.push_back(match.element.elementId);
            return true;
        }
    }
    const FilteredPosition now = m_application.positionFilter().currentPosition(FilteredPosition::validPosition);
    // The returned flags tell whether the filter had a valid position. On false the caller's
    // position is left untouched.
    if (!(now.flags & FilteredPosition::validPosition))
        return false;
    position = namedPoint({now.x, now.y});
    return true;
}

gfx::Point AppNavigationEnvironment::viewCentre()
{
    // The stored centre is twice the map point.
    Settings& settings = Settings::instance();
    return {settings.MapXc.get() / 2, settings.MapYc.get() / 2};
}

bool AppNavigationEnvironment::lastKnownPosition(gfx::Point& point)
{
    return m_application.positionFilter().lastPosition(point);
}

os::String AppNavigationEnvironment::coordinateName(const gfx::Point& point)
{
    return namedPoint(point).name;
}

bool AppNavigationEnvironment::placeName(const gfx::MapPoint& point, uint16_t first, uint16_t second,
    os::String& name)
{
    // The point's own plan byte says whether the map is searched; without a map the old
    // name stays.
    Map* map = m_application.openMap();
    if (!map)
        return false;
    // The old name goes in as the last argument and is overwritten by the result. Only the low
    // byte of first counts: 0x0100 gives false, 0x0101 gives true.
    name = exchange::formatPlaceDetails(map, point.point(), 100.0f, (first & 0xFF) != 0, second, true, name);
    return true;
}

bool AppNavigationEnvironment::gpsRunning()
{
    return GpsHub::instance().isRunning();
}

void AppNavigationEnvironment::requestRedraw()
{
    MapScreen::requestRedraw(false);
}

void AppNavigationEnvironment::fillRouteOptions(TrafficOptions& options)
{
    Settings& settings = Settings::instance();
    // Clamped while still signed: -1 becomes 0 and 9 becomes 7. Converted first, -1 would turn
    // into a huge unsigned number and end up as 7.
    options.vehicle = uint32_t(std::clamp(routingVehicle(), 0, 7));
    options.optimization = uint32_t(std::max(settings.RoutingOptimization.get(), 0));
    options.avoidTolls = settings.RoutingAvoidTollRoads.get();
    options.avoidUTurns = settings.RoutingAvoidUTurns.get();
    // Tests the clamped value, so a negative vehicle setting also counts as pedestrian or bicycle
    // here.
    options.pedestrianOrBicycle = options.vehicle <= 1;
    options.avoidUnpaved = settings.RoutingAvoidUnpavedRoads.get();
    options.avoidFerries = settings.RoutingAvoidFerryConnections.get();
    const FilteredPosition now = m_application.positionFilter().currentPosition(
        FilteredPosition::validCourse | FilteredPosition::validDirection);
    // The direction wins over the course when both are valid. With neither, headingKnown and
    // heading stay as the caller set them.
    if (now.flags & FilteredPosition::validDirection) {
        options.headingKnown = 1;
        options.heading = now.direction;
    } else if (now.flags & FilteredPosition::validCourse) {
        options.headingKnown = 1;
        options.heading = now.course;
    }
}

os::Path AppNavigationEnvironment::gpsDataFolder()
{
    return ContentFolders::gpsDataFolder();
}

bool AppNavigationEnvironment::loadActiveRoute()
{
    return Settings::instance().LoadActiveRoute.get();
}

void AppNavigationEnvironment::setLoadActiveRoute(bool on)
{
    Settings::instance().LoadActiveRoute.set(on);
}

uint32_t AppNavigationEnvironment::hideMenuTime()
{
    // A negative setting is read as 0 rather than wrapping to a very long time.
    return uint32_t(std::max(Settings::instance().HideMenuTime.get(), 0));
}

// The translated question is passed as the argument of a fixed format, so a percent sign in its
// text is shown as it stands.
bool AppNavigationEnvironment::askYesNoWithTimeout(const os::String& question, uint32_t)
{
    // The host's box has no time-out of its own; without a box that can ask the answer is
    // No, as when the time runs out.
    return ::askYesNo(u"%ls", os::Translator::instance().translate(question.c_str()));
}

void AppNavigationEnvironment::showMessage(const os::String& text)
{
    showMessageText(text);
}

float AppNavigationEnvironment::averageSpeed()
{
    return m_application.gpsPositionProcessor().speedAverageAll;
}

// Limited in the same way as in fillRouteOptions, so both report the same value for one setting.
uint32_t AppNavigationEnvironment::routingOptimization()
{
    return uint32_t(std::max(Settings::instance().RoutingOptimization.get(), 0));
}

os::OwnedPtr<route::RouteShownHandler> AppNavigationEnvironment::makeRouteShownHandler()
{
    return os::OwnedPtr<route::RouteShownHandler>(new ShowWholeRouteHandler(m_application));
}

void AppNavigationEnvironment::postRouteShown(os::OwnedPtr<route::RouteShownHandler> handler)
{
    // An empty handler posts nothing; the posted call uses its handler without checking it.
    if (!handler)
        return;
    // The message carries a bare address, so no smart pointer owns the call from here on; whoever
    // handles the message must delete it.
    m_application.postMessage(Application::callMessage, uintptr_t(new RouteShownCall(std::move(handler))));
}

bool AppNavigationEnvironment::jamsShown()
{
    return Settings::instance().ShowJams.get();
}

bool AppNavigationEnvironment::jamsUsed()
{
    return Settings::instance().UseJams.get();
}

void AppNavigationEnvironment::storeJamsOptions(bool show, bool use)
{
    // The batch is opened before the first change so that both switches are stored together.
    SettingsRegistry::instance()->beginBatch();
    Settings& settings = Settings::instance();
    settings.UseJams.set(use);
    settings.ShowJams.set(show);
    saveSettings();
}

bool AppNavigationEnvironment::hasOpenMap()
{
    return m_application.openMap() != nullptr;
}

void AppNavigationEnvironment::runJamLayer(bool on)
{
    OnlineDataLayer* jams = OnlineDataLayer::forKind(OnlineDataLayer::kindJams);
    OnlineServices* online = m_application.online();
    // An existing layer is preferred; the online services are asked only when there is none. If
    // they give none either, the request is dropped silently.
    if (!jams && online)
        jams = online->jamsServiceOnAppThread();
    if (!jams)
        return;
    if (on)
        jams->start();
    else
        jams->stop();
}

// Null while the jams are not used, unlike routingLayer, which then falls back to the user jams.
// The layer returned is of another kind than the one runJamLayer starts and stops.
OnlineDataLayer* AppNavigationEnvironment::jamLayer()
{
    return jamsUsed() ? OnlineDataLayer::forKind(OnlineDataLayer::kindOnline) : nullptr;
}

OnlineDataLayer* AppNavigationEnvironment::routingLayer()
{
    return OnlineDataLayer::forKind(jamsUsed() ? OnlineDataLayer::kindOnline : OnlineDataLayer::kindUserJams);
}

UserJamMarker* AppNavigationEnvironment::roadEventsLayer()
{
    const Locked<jams::RoadEventsLayer> layer = m_application.roadEventsLayer();
    return layer ? &layer->marker() : nullptr;
}

void AppNavigationEnvironment::postMessage(int32_t id, uintptr_t payload)
{
    m_application.postMessage(id, payload);
}

void AppNavigationEnvironment::resetRoadMatching()
{
    if (GpsFixProcessor* processor = m_application.gpsFixProcessor())
        processor->reset();
}

// The filter also delivers a course, which is discarded here.
bool AppNavigationEnvironment::estimatePosition(gfx::Point& point)
{
    float course = 0;
    return m_application.positionFilter().estimatePosition(point, course);
}

bool AppNavigationEnvironment::isFixImprecise()
{
    const GpsFix& fix = m_application.gpsPositionProcessor().lastFix.fix;
    // An HDOP of exactly 10 still passes and 10.5 is imprecise. The negated comparison also makes
    // a NaN imprecise, and a fix without an HDOP is not called imprecise.
    return fix.has(GpsFix::HdopValid) && !(fix.hdop <= 10.0f);
}

bool AppNavigationEnvironment::trustedRoadMatch(RoadLockMatch& match)
{
    SessionRoadAhead* roads = m_application.sessionRoadAhead();
    return roads && roads->currentRoadMatch(match);
}

bool AppNavigationEnvironment::lanesShown() { return Settings::instance().ShowLanesGauge.get(); }

JunctionSource* AppNavigationEnvironment::laneJunctions()
{
    // Made afresh for the map open now (it holds nothing but the map).
    Map* map = m_application.openMap();
    // The old source refers to the map it was made for, so it is dropped even when no map is open
    // now; the result is then null.
    m_junctions.reset();
    if (map)
        m_junctions.reset(new MapJunctionSource(*map, nullptr));
    return m_junctions.get();
}
