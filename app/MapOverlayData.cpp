/*
 * Answers the map overlays' questions from the application's objects, mostly the navigation
 * session. The session is fetched anew in each method that needs it, and a missing one gives a
 * neutral answer such as 0, false, null or an empty string. Many route figures also require an
 * active route. The methods that walk route points or legs for the route strip hold the session's
 * lock meanwhile. The clock menu works the other way: its choice changes a setting and refreshes
 * the map.
 */
#include "app/MapOverlayData.h"

#include "app/AppRoadWarnings.h"
#include "app/Application.h"
#include "gps/GpsFixProcessor.h"
#include "gps/GpsPositionProcessor.h"
#include "map/OnlineDataLayer.h"
#include "map/route/RouteLeg.h"
#include "map/route/RoutePoint.h"
#include "nav/NavigationSession.h"
#include "os/text/Translator.h"
#include "screens/map/MapScreen.h"
#include "screens/map/StatusBar.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/menus/PopupMenu.h"
#include "ui/screen/CommandTarget.h"
#include "ui/settings/Settings.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace {

// Has to differ from clockMenuCancel, because onMenuCommand recognises the choice by this value
// alone.
constexpr uint16_t otherClockFormatCommand = 1;
constexpr uint16_t clockMenuCancel = 0x3000;

// The clock menu's one choice: the other form, then the menu closes.
class ClockFormatChoice final : public ui::CommandTarget {
public:
    // Every command closes the menu, a cancel included; the format changes just for the one item.
    void onMenuCommand(uint16_t command, uint8_t& close) override
    {
        if (command == otherClockFormatCommand) {
            StatusClock::switchFormat(Settings::instance());
            MapScreen::refreshIfExists();
        }
        close = 1;
    }
    void onMenuOpened(Window*) override {}
    void onMenuClosed(Window*) override {}
};

}  // namespace

MapOverlayData::MapOverlayData(Application& application)
    : m_application(application)
{
}

MapOverlayData::~MapOverlayData() = default;

bool MapOverlayData::hasActiveRoute()
{
    NavigationSession* session = m_application.navigationSession();
    return session && session->hasActiveRoute();
}

// Passes on the session's figure without asking for an active route, unlike the two distances
// below.
uint32_t MapOverlayData::timeToDestination()
{
    NavigationSession* session = m_application.navigationSession();
    return session ? session->timeToDestination() : 0;
}

uint32_t MapOverlayData::distanceToDestination()
{
    // The session's figures, set when the route came and again with every fix.
    NavigationSession* session = m_application.navigationSession();
    return session && session->hasActiveRoute() ? session->distanceToDestination() : 0;
}

uint32_t MapOverlayData::distanceToManeuver()
{
    NavigationSession* session = m_application.navigationSession();
    return session && session->hasActiveRoute() ? session->distanceToManeuver() : 0;
}

// Index 0 is the first guidance item, and each further index is one step along the list, so the
// cost grows with the index. On false the caller's item is unchanged.
bool MapOverlayData::maneuverItem(uint32_t index, ManeuverItem& item)
{
    NavigationSession* session = m_application.navigationSession();
    if (!session || !session->hasActiveRoute())
        return false;
    route::IteratorPtr<route::RoutePoint> items = session->maneuvers(0);
    // Validity is tested before each step, so the iterator is not moved past the end: with two
    // items and index 5 the loop stops after two steps and the method returns false.
    for (uint32_t i = 0; i < index && route::isValid(items); ++i)
        items->next();
    if (!route::isValid(items))
        return false;
    const route::RoutePoint& point = *items->current();
    // Resets an item the caller uses again, so the junction details of an earlier manoeuvre do not
    // remain when this point has none.
    item = ManeuverItem();
    item.hasManeuver = point.manoeuvre != nullptr;
    item.routePoint = point.has(route::RoutePoint::isTargetFlag);
    item.remainingDistance = point.routeDistance;
    item.junction.flags = point.flags;
    if (point.manoeuvre) {
        // A negative turn class becomes 0 before the cast; -1 would otherwise turn into
        // 4294967295.
        item.maneuverCode = uint32_t(std::max(point.manoeuvre->turnClass, 0));
        item.junction.hasDetails = true;
        item.junction.maneuverType = item.maneuverCode;
        item.junction.otherRoads = point.manoeuvre->sideRoads;
    }
    return true;
}

os::String MapOverlayData::nextManeuverStreet()
{
    NavigationSession* session = m_application.navigationSession();
    if (!session || !session->hasActiveRoute())
        return os::String();
    route::IteratorPtr<route::RoutePoint> items = session->maneuvers(0);
    if (!route::isValid(items))
        return os::String();
    const route::RoutePoint& point = *items->current();
    // The manoeuvre's name is taken whenever there is a manoeuvre, even if that name is empty; the
    // point's own name serves points without one.
    return point.manoeuvre ? point.manoeuvre->name : point.name;
}

uint32_t MapOverlayData::tripLength()
{
    NavigationSession* session = m_application.navigationSession();
    return session ? session->totalDistance() : 0;
}

void MapOverlayData::routePointDistances(os::Vector<float>& out)
{
    // Emptied before the checks, so a caller without a route gets no distances rather than those
    // of the last call.
    out.resize(0);
    NavigationSession* session = m_application.navigationSession();
    if (!session || !session->hasActiveRoute())
        return;
    // Held for the whole walk, which keeps out other threads that take the session's lock.
    std::lock_guard<os::Mutex> guard(session->lock());
    for (route::IteratorPtr<route::RoutePointEx> points = session->routePoints(0); route::isValid(points);
         points->next())
        out.push_back(points->current()->routeDistance);
}

// Adds to sections without clearing it, while length starts again from 0. On false, sections is as
// the caller left it and length is 0. True does not mean that jams were found: a route without
// legs also gives true.
bool MapOverlayData::trafficSections(uint32_t minimum, std::vector<route::JamSection>& sections, uint32_t& length)
{
    length = 0;
    OnlineDataLayer* traffic = OnlineDataLayer::forKind(OnlineDataLayer::kindJams);
    NavigationSession* session = m_application.navigationSession();
    if (!traffic || !session)
        return false;
    std::lock_guard<os::Mutex> guard(session->lock());
    std::vector<route::JamSection> leg;
    for (render::RouteLegCursor legs = session->routeItemCursor(); route::isValid(legs); legs->next()) {
        const std::shared_ptr<route::RouteLeg>& current = *legs->current();
        if (!current)
            continue;
        // One buffer serves all legs; emptying it keeps the sections of one leg from being
        // inserted again with the next.
        leg.clear();
        length += current->jamSections(minimum, leg, traffic);
        sections.insert(sections.end(), leg.begin(), leg.end());
    }
    return true;
}

os::String MapOverlayData::nextPointName()
{
    NavigationSession* session = m_application.navigationSession();
    return session ? session->nextPointName() : os::String();
}

bool MapOverlayData::isRouteComplete()
{
    NavigationSession* session = m_application.navigationSession();
    return session && session->isRouteComplete();
}

// Without an active route the result is an empty pointer, so test it before stepping or reading.
route::IteratorPtr<route::RoutePoint> MapOverlayData::routeItems()
{
    NavigationSession* session = m_application.navigationSession();
    if (!session || !session->hasActiveRoute())
        return {};
    return session->maneuvers(0);
}

// Without an active route startPoint is not called, and out keeps the caller's value.
bool MapOverlayData::explicitStart(route::RoadPosition& out)
{
    NavigationSession* session = m_application.navigationSession();
    return session && session->hasActiveRoute() && session->startPoint(out);
}

float MapOverlayData::remainingLength()
{
    NavigationSession* session = m_application.navigationSession();
    return session && session->hasActiveRoute() ? session->remainingLength() : 0.0f;
}

uint32_t MapOverlayData::distanceToRoute()
{
    NavigationSession* session = m_application.navigationSession();
    return session && session->hasActiveRoute() ? session->distanceToRoute() : 0;
}

bool MapOverlayData::routeDemoRunning()
{
    MapScreen* screen = m_application.mapScreen();
    return screen && screen->isRouteDemoRunning();
}

// A running demo takes precedence: the call asks for its end and returns before clearRoute.
// Without a demo the same call clears the route.
void MapOverlayData::stopRoute()
{
    constexpr int32_t stopDemoMessage = 21;
    if (routeDemoRunning()) {
        if (os::Application* application = os::Application::instance())
            application->sendMessage(stopDemoMessage, 0);
        return;
    }
    if (NavigationSession* session = m_application.navigationSession())
        session->clearRoute();
}

// The observer goes to the session that exists now. Without one nothing is remembered, so a
// session created later does not know an observer that was added too early.
void MapOverlayData::addRouteObserver(NavigationObserver* observer)
{
    if (NavigationSession* session = m_application.navigationSession())
        session->addObserver(observer);
}

void MapOverlayData::removeRouteObserver(NavigationObserver* observer)
{
    if (NavigationSession* session = m_application.navigationSession())
        session->removeObserver(observer);
}

// The pointer leads to the session's own model, so fetch it again for each use instead of keeping
// it beyond the session.
const LaneModel* MapOverlayData::laneGuidance()
{
    NavigationSession* session = m_application.navigationSession();
    return session ? &session->laneGuidance() : nullptr;
}

os::String MapOverlayData::matchedRoadName()
{
    os::String name;
    GpsFixProcessor* fixes = m_application.gpsFixProcessor();
    FixRoadMatch* match = fixes ? fixes->current() : nullptr;
    // The element needs the open map to load its name; without a fix processor, a match or a map
    // the name stays empty.
    if (match && m_application.openMap())
        match->element.name(name, m_application.openMap());
    return name;
}

float MapOverlayData::smoothedCourse()
{
    return m_application.gpsPositionProcessor().smoothedCourse;
}

os::DateTime MapOverlayData::currentTime()
{
    return m_application.gpsPositionProcessor().currentTime();
}

// Until the application has its options, each call refreshes m_units and returns a reference to
// it, so a reference from an earlier call shows the new values too.
const UnitOptions& MapOverlayData::unitOptions()
{
    if (const UnitOptions* units = m_application.unitOptions())
        return *units;
    // Before the application has its options: the stored ones.
    m_units.refresh();
    return m_units;
}

os::DateTime MapOverlayData::clockNow(bool utc)
{
    return os::DateTime::now(utc);
}

void MapOverlayData::openRouteMenu()
{
    if (MapScreen* screen = m_application.mapScreen())
        screen->openRouteMenu();
}

RoadWarningAlertSource* MapOverlayData::roadWarnings()
{
    return m_application.roadWarnings();
}

void MapOverlayData::requestRedraw()
{
    MapScreen::requestRedraw(false);
}

void MapOverlayData::openClockMenu()
{
    // Declared before the menu, which is constructed with it: locals are destroyed in reverse
    // order, so the choice outlives the menu.
    ClockFormatChoice choice;
    ui::PopupMenu menu(choice, os::Translator::instance().translate(u"Clock format"), clockMenuCancel, true);
    // The caption names the format that is not in use, which is the one a choice switches to.
    menu.addItem(StatusClock::otherFormatCaption(Settings::instance()), namedImage(NamedImage::pm_clock_format),
                 namedImage(NamedImage::pm_clock_format_p), namedImage(NamedImage::pm_clock_format), otherClockFormatCommand,
                 false);
    m_application.runModal(&menu);
}
