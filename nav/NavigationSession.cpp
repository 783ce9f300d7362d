/*
 * Owns the active route with its start point, its progress and the file it is kept in. Requests
 * gather points into a RouteJob for the worker, and the result returns through onRouteCalculated,
 * which installs it when the job's generation is still the session's. Cancelling or replacing work
 * raises m_generation, so late results fall away. Code that changes m_route holds m_lock, and
 * observers are told after the lock is released. Installing a route also resets the announcements
 * and the last passed item, then saves the route, so that a later start can offer it again.
 */
#include "nav/NavigationSession.h"

#include "map/route/RoutePointList.h"
#include "os/core/Exception.h"
#include "os/io/FileFault.h"
#include "os/io/FileSystem.h"
#include "os/sys/TickCount.h"
#include "ui/FileNotices.h"
#include "ui/MessageBox.h"
#include "ui/settings/Settings.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// The routeKind payload of the event a newly installed route fires.
constexpr uint32_t routeCalculatedEvent = 1;

// Gives callers a cursor without items in place of null, so they test it the same way with or
// without a route.
template <typename T>
route::IteratorPtr<T> emptyCursor()
{
    return route::IteratorPtr<T>(new route::EmptyIterator<T>);
}

}  // namespace

int32_t routingVehicle()
{
    return Settings::instance().RoutingVehicle.get();
}

// Fills out in every case; the result tells whether it is the car's position. The fallbacks are
// the route's first item, then the centre of the view.
bool makeCurrentPositionPoint(const NavigationSession& session, route::RoadPosition& out)
{
    route::RoadPosition car;
    if (session.environment().carPosition(car)) {
        out = car;
        out.candidates.clear();
        out.first = 0;
        out.second = 0xFFFF;
        return true;
    }
    route::IteratorPtr<route::RoutePoint> items = session.routeItems(0);
    out = route::isValid(items) ? route::RoadPosition::at({items->current()->position.x, items->current()->position.y})
                                : route::RoadPosition::at(session.environment().viewCentre());
    return false;
}

NavigationSession::NavigationSession(NavigationEnvironment& environment)
    : m_environment(environment)
{
}

NavigationSession::~NavigationSession()
{
    // Set before the worker stops: from here submit takes no more jobs, and a result that still
    // arrives counts as not current.
    m_shutDown = true;
    if (m_worker) {
        m_worker->cancelAll(true);
        m_worker->shutdown();
    }
    m_worker.reset();
    // Must come before m_route is reset, since the targets to save are read from it.
    saveActiveRoute();
    std::lock_guard<os::Mutex> guard(m_lock);
    m_route.reset();
    m_savedRoute.reset();
}

// The old worker is shut down before it is replaced. After a null worker, submit drops the jobs it
// is given.
void NavigationSession::setWorker(os::OwnedPtr<RouteWorker> worker)
{
    if (m_worker)
        m_worker->shutdown();
    m_worker = std::move(worker);
}

route::IteratorPtr<route::RoutePoint> NavigationSession::routeItems(uint32_t first) const
{
    return m_route ? m_route->points(first) : emptyCursor<route::RoutePoint>();
}

route::IteratorPtr<route::RoutePoint> NavigationSession::maneuvers(uint32_t first) const
{
    return m_route ? m_route->manoeuvres(first) : emptyCursor<route::RoutePoint>();
}

route::IteratorPtr<route::RoutePointEx> NavigationSession::routePoints(uint32_t first) const
{
    return m_route ? m_route->targets(first) : emptyCursor<route::RoutePointEx>();
}

route::IteratorPtr<route::RoadObjects> NavigationSession::routeElements(uint32_t first) const
{
    return m_route ? m_route->roadObjectsFrom(first) : emptyCursor<route::RoadObjects>();
}

uint32_t NavigationSession::routeLegCount() const
{
    return m_route ? m_route->legCount() : 0;
}

float NavigationSession::remainingLength() const
{
    return m_route ? m_route->length() : 0.0f;
}

route::IteratorPtr<route::RoutePoint> NavigationSession::manoeuvresInView(const MapPainterView& view) const
{
    if (!hasActiveRoute())
        return emptyCursor<route::RoutePoint>();
    return m_route->manoeuvreArrows(view);
}

render::RouteLegCursor NavigationSession::routeItemCursor() const
{
    if (!hasActiveRoute())
        return {};
    return m_route->legs();
}

bool NavigationSession::makeCurrentPositionPoint(route::RoadPosition& out) const
{
    return ::makeCurrentPositionPoint(*this, out);
}

// Leaves box unchanged when there is no route or the route has no bounds.
bool NavigationSession::routeBounds(gfx::Rect& box) const
{
    if (!m_route)
        return false;
    gfx::Rect found;
    if (!m_route->boundsIfAny(found))
        return false;
    box = found;
    return true;
}

os::String NavigationSession::nextPointName() const
{
    // Once items were passed, the last of them begins the stretch ahead.
    if (m_route && m_lastPassedSet)
        return m_lastPassedName;
    route::IteratorPtr<route::RoutePoint> items = routeItems(0);
    return route::isValid(items) ? items->current()->name : os::String();
}

bool NavigationSession::routeUsesElement(uint32_t elementId) const
{
    return m_route && m_route->containsElement(elementId);
}

// A route without legs does not count as complete, whatever isCalculated says.
bool NavigationSession::isRouteComplete() const
{
    return m_route && m_route->legCount() > 0 && m_route->isCalculated();
}

uint32_t NavigationSession::secondsForDistance(float metres, float kmh)
{
    // Speeds below 0.5, and a speed that is not a number, give 0 and keep the division away from
    // zero.
    if (!(kmh >= 0.5f))
        return 0;
    // Metres and km/h to whole seconds: 1000 metres at 50 km/h are 1000 * 3600 / 50 * 0.001 = 72.
    return uint32_t(std::floor(metres * 60.0f * 60.0f / kmh * 0.001f));
}

uint32_t NavigationSession::estimateTravelTime(route::RouteLeg& leg, uint32_t extraMetres) const
{
    const float speed = m_environment.averageSpeed();
    OnlineDataLayer* layer = m_environment.jamLayer();
    // In this mode the time is plain length over average speed, without the factor of 1.2 used
    // below.
    if (m_environment.routingOptimization() == 4 && layer)
        return secondsForDistance(leg.length() + float(extraMetres), speed);
    const int32_t seconds = leg.contextTotal(layer, speed);
    // A total of -1 stands for no estimate, which callers see as 0.
    if (seconds == -1)
        return 0;
    // The way to the route is added before the factor: 600 seconds plus 500 metres at 50 km/h (36
    // seconds) give 636 * 1.2, cut to 763.
    return uint32_t((double(seconds) + secondsForDistance(float(extraMetres), speed)) * 1.2);
}

uint32_t NavigationSession::timeToDestination() const
{
    // The whole route is passed as one leg, so this time and timeToNextPoint follow the same
    // rules.
    return m_route ? estimateTravelTime(*m_route, m_distanceToRoute) : 0;
}

uint32_t NavigationSession::timeToNextPoint() const
{
    if (!m_route || m_route->legCount() == 0)
        return 0;
    auto legs = m_route->legs();
    return route::isValid(legs) ? estimateTravelTime(**legs->current(), m_distanceToRoute) : 0;
}

// The result tells whether the start is explicit, not whether out was filled: an implicit start is
// copied and still gives false.
bool NavigationSession::startPoint(route::RoadPosition& out) const
{
    if (!m_startSet)
        return false;
    out = m_startPoint;
    return m_startExplicit;
}

void NavigationSession::setStartPoint(const route::RoadPosition& point, bool explicitStart)
{
    // An implicit start does not displace an explicit one; an explicit one replaces either kind.
    if (m_startSet && m_startExplicit && !explicitStart)
        return;
    m_startPoint = point;
    m_startSet = true;
    m_startExplicit = explicitStart;
}

void NavigationSession::setStartFromMap(const gfx::Point& point, const os::String& name)
{
    // While GPS runs, a point picked on the map is ignored as a start.
    if (m_environment.gpsRunning())
        return;
    route::RoadPosition start = route::RoadPosition::at(point);
    start.name = name;
    setStartPoint(start, false);
}

// Tries the car, the stored start, the last known position and the view centre, in that order. The
// returned source tells takeCurrentPositionAsStart whether to drop, store or keep the start;
// nothing in the session changes here.
NavigationSession::PositionSource NavigationSession::currentPositionPoint(route::RoadPosition& out) const
{
    route::RoadPosition car;
    if (m_environment.carPosition(car)) {
        out = car;
        out.point.z = 0;
        out.candidates.clear();
        out.first = 0;
        out.second = 0xFFFF;
        return carSource;
    }
    if (m_startSet) {
        out = m_startPoint;
        return m_startExplicit ? explicitStartSource : implicitStartSource;
    }
    gfx::Point where;
    // A last known position is reported like the car's own, so takeCurrentPositionAsStart does not
    // pin it as the start.
    PositionSource source = carSource;
    if (!m_environment.lastKnownPosition(where)) {
        where = m_environment.viewCentre();
        source = viewSource;
    }
    out = route::RoadPosition::at(where);
    out.name = m_environment.coordinateName(where);
    return source;
}

void NavigationSession::takeCurrentPositionAsStart(route::RoadPosition& out)
{
    switch (currentPositionPoint(out)) {
    // The stored start is dropped, so that later routes begin where the car is and not at an old
    // choice.
    case carSource:
        m_startSet = false;
        break;
    // The place becomes explicit, so a later setStartFromMap cannot move the start under a route
    // already requested.
    case implicitStartSource:
    case viewSource:
        m_startPoint = out;
        m_startSet = true;
        m_startExplicit = true;
        break;
    case explicitStartSource:
        break;
    }
}

bool NavigationSession::clearRoute()
{
    m_startSet = false;
    // Running work is cancelled before the route goes and before m_lock is taken, so a late result
    // cannot bring a route back.
    cancelRouteCalculation(true);
    {
        std::lock_guard<os::Mutex> guard(m_lock);
        m_route.reset();
    }
    clearUserJams();
    m_state = notFollowing;
    // With no targets left, this overwrites the file with a body that has neither start nor
    // points.
    saveActiveRoute();
    m_environment.requestRedraw();
    return true;
}

void NavigationSession::cancelRouteCalculation(bool wait)
{
    // Results of every job made so far are stale from now on.
    ++m_generation;
    // Comes after the generation is raised, so a job that finishes during the wait is already
    // stale.
    if (m_worker)
        m_worker->cancelAll(wait);
    m_state = notFollowing;
}

void NavigationSession::stopRouteCalculation()
{
    cancelRouteCalculation(true);
}

void NavigationSession::routeOptions(TrafficOptions& options) const
{
    options = TrafficOptions();
    m_environment.fillRouteOptions(options);
}

// An index past the last target gives a default position, not an error.
route::RoadPosition NavigationSession::routePointPlan(uint32_t index) const
{
    route::IteratorPtr<route::RoutePointEx> points = routePoints(index);
    return route::isValid(points) ? points->current()->toRoadPosition() : route::RoadPosition();
}

os::OwnedPtr<RouteJob> NavigationSession::makeJob(RouteJob::Kind kind)
{
    os::OwnedPtr<RouteJob> job(new RouteJob);
    job->kind = kind;
    // A job that replaces the queue makes the older results stale.
    if (job->replacesQueue())
        ++m_generation;
    // Copied after the possible increase; taken before it, a replacing job would be stale from
    // birth. A job that leaves the queue alone shares the number of those before it.
    job->generation = m_generation;
    routeOptions(job->options);
    job->traffic = m_environment.routingLayer();
    return job;
}

void NavigationSession::submit(os::OwnedPtr<RouteJob> job, State state)
{
    if (!m_worker || m_shutDown) {
        // Nothing calculates it: its handler is dropped unrun.
        return;
    }
    m_state = state;
    // Noted before the job is moved away. onRouteCalculated subtracts it from the counter to find
    // the legs passed while the job was under way.
    job->legsPassedAtSubmission = m_legsPassed;
    m_worker->submit(std::move(job));
    m_environment.requestRedraw();
}

void NavigationSession::goTo(const route::RoadPosition& target)
{
    clearUserJams();
    route::RoadPosition start;
    takeCurrentPositionAsStart(start);
    os::OwnedPtr<RouteJob> job = makeJob(RouteJob::Kind::toTarget);
    // The start comes first and the targets follow in driving order, as in the other jobs that
    // begin at the current position.
    job->points = {start, target};
    job->shownHandler = m_environment.makeRouteShownHandler();
    submit(std::move(job), calculating);
}

void NavigationSession::insertViaPoint(const route::RoadPosition& point)
{
    if (!m_route)
        return;
    route::RoadPosition start;
    takeCurrentPositionAsStart(start);
    os::OwnedPtr<RouteJob> job = makeJob(RouteJob::Kind::insert);
    job->points = {start, point};
    job->shownHandler = m_environment.makeRouteShownHandler();
    // The present targets follow the new point: with targets A and B and new point V, the job
    // holds start, V, A, B.
    for (uint32_t i = 0; i < m_route->legCount(); ++i)
        job->points.push_back(routePointPlan(i));
    submit(std::move(job), calculating);
}

void NavigationSession::appendPoint(const route::RoadPosition& point)
{
    if (!m_route || m_route->legCount() == 0)
        return;
    os::OwnedPtr<RouteJob> job = makeJob(RouteJob::Kind::append);
    // Just the stretch from the present last target to the new point is calculated;
    // onRouteCalculated joins it to the route. The start is not needed, so it is left alone.
    job->points = {routePointPlan(m_route->legCount() - 1), point};
    job->shownHandler = m_environment.makeRouteShownHandler();
    submit(std::move(job), calculating);
}

void NavigationSession::skipNextPoint()
{
    // With a single leg, skipping would leave no destination.
    if (!m_route || m_route->legCount() < 2)
        return;
    route::RoadPosition start;
    takeCurrentPositionAsStart(start);
    os::OwnedPtr<RouteJob> job = makeJob(RouteJob::Kind::skip);
    job->points = {start};
    // Starts at 1 to leave out the first target: A, B, C becomes start, B, C.
    for (uint32_t i = 1; i < m_route->legCount(); ++i)
        job->points.push_back(routePointPlan(i));
    submit(std::move(job), calculating);
}

void NavigationSession::reroute(os::OwnedPtr<route::RouteShownHandler> handler)
{
    // Without a route to recalculate, the handler is destroyed without being run.
    if (!m_route || m_route->legCount() == 0)
        return;
    route::RoadPosition start;
    takeCurrentPositionAsStart(start);
    os::OwnedPtr<RouteJob> job = makeJob(RouteJob::Kind::reroute);
    job->points = {start};
    for (uint32_t i = 0; i < m_route->legCount(); ++i)
        job->points.push_back(routePointPlan(i));
    job->shownHandler = std::move(handler);
    submit(std::move(job), calculating);
}

void NavigationSession::rerouteAndShow()
{
    reroute(m_environment.makeRouteShownHandler());
}

// Reads m_route unchecked, so callers must have made sure that it exists, as both do. It differs
// from reroute in the recalculating state it submits with.
void NavigationSession::submitRecalculation(os::OwnedPtr<RouteJob> job)
{
    route::RoadPosition start;
    takeCurrentPositionAsStart(start);
    job->points = {start};
    for (uint32_t i = 0; i < m_route->legCount(); ++i)
        job->points.push_back(routePointPlan(i));
    submit(std::move(job), recalculating);
}

void NavigationSession::recalculateRoute(os::OwnedPtr<route::RouteShownHandler> handler)
{
    if (!m_route || m_route->legCount() == 0)
        return;
    os::OwnedPtr<RouteJob> job = makeJob(RouteJob::Kind::recalculation);
    job->shownHandler = std::move(handler);
    submitRecalculation(std::move(job));
}

void NavigationSession::recalculateFromStart()
{
    if (hasActiveRoute())
        recalculateRoute(m_environment.makeRouteShownHandler());
}

void NavigationSession::onRoutingSettingsChanged(os::OwnedPtr<route::RouteShownHandler> handler)
{
    // Done even without an active route, since the matching depends on the settings and not on the
    // route.
    m_environment.resetRoadMatching();
    if (hasActiveRoute())
        recalculateRoute(std::move(handler));
}

void NavigationSession::recalculateForJams(os::OwnedPtr<route::RouteShownHandler> handler)
{
    if (!m_route || m_route->legCount() == 0)
        return;
    os::OwnedPtr<RouteJob> job = makeJob(RouteJob::Kind::jamRecalculation);
    job->shownHandler = std::move(handler);
    // The flag passes to this job and is cleared, so one change of the jam settings is reported to
    // one job. After the early return above it stays set for the next call.
    job->jamsChanged = m_jamsChanged;
    m_jamsChanged = false;
    submitRecalculation(std::move(job));
}

void NavigationSession::setJamsOptions(bool show, bool use)
{
    // Compared before the new options are stored; afterwards both sides would be equal.
    m_jamsChanged = m_environment.jamsUsed() != use;
    if (m_environment.hasOpenMap())
        m_environment.runJamLayer(show || use);
    m_environment.storeJamsOptions(show, use);
}

void NavigationSession::toggleJams()
{
    m_jamsChanged = true;
    const bool used = m_environment.jamsUsed();
    const bool shown = m_environment.jamsShown();
    // Both off turns both on; in the other three cases both go off.
    if (!used && !shown) {
        // The recalculation follows when the data arrives.
        m_environment.storeJamsOptions(true, true);
        m_environment.runJamLayer(true);
        return;
    }
    m_environment.storeJamsOptions(false, false);
    // Bit 1 tells that use was on and bit 0 that showing was, so both give 3 and showing alone
    // gives 1. onJamOptionsMessage reads the same bits as what changed.
    m_environment.postMessage(jamOptionsMessage, (used ? 2 : 0) | (shown ? 1 : 0));
    m_environment.runJamLayer(false);
}

void NavigationSession::onJamsChanged(bool shownChanged, bool usedChanged)
{
    if (usedChanged)
        recalculateForJams();
    if (shownChanged)
        notifyJamsChanged();
    // Redraws also when nothing was switched but jams are visible, because their data may be new.
    if (shownChanged || m_environment.jamsShown())
        m_environment.requestRedraw();
}

void NavigationSession::onJamDataMessage()
{
    // New data changes the route just when jams are used for routing; what is shown was not
    // switched, hence false.
    onJamsChanged(false, m_environment.jamsUsed());
}

void NavigationSession::onJamOptionsMessage(uintptr_t payload)
{
    if (payload != 0)
        onJamsChanged((payload & 1) != 0, (payload & 2) != 0);
}

void NavigationSession::onRouteCalculated(os::OwnedPtr<RouteJob> job)
{
    if (!job)
        return;
    // Legs passed since the submission: the worker counted those up to the hand-over, the
    // session counts them until now.
    const uint32_t passed = std::max(job->firstLegToKeep, m_legsPassed - job->legsPassedAtSubmission);
    // If the worker counted 1 leg and the session's counter went from 4 to 6, passed is 2 and the
    // job is told of 1 more. The max above keeps this unsigned difference from wrapping.
    job->legsPassed(passed - job->firstLegToKeep);
    // A result that fails one of these tests is not installed, but the state, the settling time
    // and the handler below are still dealt with.
    const bool current =
        !m_shutDown && !job->stopped && !job->abandoned && job->generation == m_generation && job->result;
    bool installed = false;
    if (current) {
        std::lock_guard<os::Mutex> guard(m_lock);
        // Legs driven meanwhile are cut from the front of the result, stopping early if it runs
        // out of legs.
        for (uint32_t i = 0; i < job->firstLegToKeep && job->result->legCount() > 0; ++i)
            job->result->dropFirstLeg();
        // Three outcomes: a new route replaces the old one, an appended stretch is added leg by
        // leg, and the remaining kinds take over just when acceptsOver agrees.
        if (!job->keepsRoute()) {
            m_route = std::move(job->result);
            installed = true;
        } else if (m_route && job->kind == RouteJob::Kind::append) {
            route::IteratorPtr<route::RoutePointEx> targets = job->result->targets(0);
            // Legs and targets advance together, since appendLeg needs a leg with its own end
            // point. The leg is cloned because the result still owns it.
            for (auto legs = job->result->legs(); route::isValid(legs) && route::isValid(targets);
                 legs->next(), targets->next())
                m_route->appendLeg((*legs->current())->clone(), targets->current()->toRoadPosition());
            installed = true;
        } else if (m_route && job->acceptsOver(*m_route, m_environment.jamLayer(), m_environment.jamsUsed())) {
            m_route->swap(*job->result);
            installed = true;
        }
    }
    m_state = notFollowing;
    // Leaving the route is only judged some seconds after a result came.
    m_settledTimeSet = true;
    // Uses the guidance's clock when there is one, so that later comparisons there run on the same
    // time.
    m_settledTime = m_guidance ? m_guidance->tickCount() : os::tickCount();
    if (installed) {
        fireRouteEvent(routeCalculatedEvent);
        // What was remembered about the old route goes before the distances are computed and the
        // observers look.
        m_leavingUntold = false;
        m_lastPassedSet = false;
        clearRoadAhead();
        resetAnnouncements();
        m_viaPointAnnounced = false;
        updateDistancesFromHere(job->keepsRoute() ? 2 : 1);
        notifyRouteChanged();
        saveActiveRoute();
    }
    // The job's finish: its handler runs on its own, whatever the outcome.
    m_environment.postRouteShown(std::move(job->shownHandler));
    m_environment.requestRedraw();
}

void NavigationSession::setOnlineLayer(OnlineDataLayer* layer)
{
    if (m_worker && layer && !m_shutDown)
        m_worker->setOnlineLayer(layer);
}

void NavigationSession::advanceRoute(uint32_t count)
{
    if (count == 0 || !m_route)
        return;
    // Filled by advance with the number of legs that these items completed, often 0.
    uint32_t passedLegs = 0;
    {
        std::lock_guard<os::Mutex> guard(m_lock);
        route::RoutePoint last;
        m_route->advance(count, passedLegs, &last);
        // Copied here because the passed item is no longer ahead; nextPointName uses the name
        // until a new route is installed.
        m_lastPassed = last.position.point();
        m_lastPassedName = last.name;
        m_lastPassedSet = true;
    }
    // Moved by the same count of items as the route, to stay in step with it.
    if (m_prompts)
        m_prompts->shift(count);
    if (passedLegs) {
        m_viaPointAnnounced = false;
        // The session and the worker both count passed legs, and onRouteCalculated reconciles the
        // two so that a leg passed during a calculation is dropped once.
        m_legsPassed += passedLegs;
        if (m_worker)
            m_worker->legsPassed(passedLegs);
    }
    notifyRouteProgressed(count);
    m_environment.requestRedraw();
}

void NavigationSession::onMapLanguageChanged(uint16_t language)
{
    // The worker hears of the language even without a route; the names below are refreshed just
    // when there is one.
    if (m_worker)
        m_worker->setMapLanguage(language);
    if (!m_route)
        return;
    std::lock_guard<os::Mutex> guard(m_lock);
    m_route->notifyLegs(0);
    // Each name is looked up with the point's present name as what the map falls back to.
    os::String name = m_startPoint.name;
    if (m_startSet && m_environment.placeName(m_startPoint.point, m_startPoint.first, m_startPoint.second, name))
        m_startPoint.name = name;
    // Runs along with the cursor, because renameTarget takes a position in the list of targets.
    uint32_t index = 0;
    for (route::IteratorPtr<route::RoutePointEx> targets = m_route->targets(0); route::isValid(targets);
         targets->next(), ++index) {
        const route::RoutePointEx& target = *targets->current();
        name = target.name;
        if (m_environment.placeName(target.position, target.planByte(), target.planValue(), name))
            m_route->renameTarget(index, name);
    }
}

void NavigationSession::addObserver(NavigationObserver* observer)
{
    // Null and repeated registrations are ignored, so an observer hears of an event once.
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void NavigationSession::removeObserver(NavigationObserver* observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

void NavigationSession::notifyRouteProgressed(uint32_t count)
{
    if (count == 0)
        return;
    // Walks a copy, so an observer may add or remove observers from its callback without upsetting
    // the loop. One removed during the round is still called in it, so it must stay alive until
    // then.
    for (NavigationObserver* observer : std::vector<NavigationObserver*>(m_observers))
        observer->routeProgressed(count);
}

void NavigationSession::notifyRouteChanged()
{
    for (NavigationObserver* observer : std::vector<NavigationObserver*>(m_observers))
        observer->routeChanged();
}

void NavigationSession::notifyJamsChanged()
{
    for (NavigationObserver* observer : std::vector<NavigationObserver*>(m_observers))
        observer->jamsChanged();
}

os::Path NavigationSession::activeRouteFilePath(bool current) const
{
    const os::Path folder = m_environment.gpsDataFolder();
    // Without a data folder the path is invalid, and callers must test it before use.
    if (!folder.isValid())
        return {};
    return os::Path(folder, current ? currentRouteFileName : olderRouteFileName);
}

void NavigationSession::saveActiveRoute()
{
    const os::Path path = activeRouteFilePath(true);
    std::vector<route::RoadPosition> points;
    // Collects the targets alone; the start is worked out separately and comes first in the file.
    for (auto p = routePoints(0); route::isValid(p); p->next())
        points.push_back(p->current()->toRoadPosition());
    route::RoadPosition start;
    // Reads the current position without altering the stored start, so saving does not affect
    // later routes.
    if (!points.empty())
        currentPositionPoint(start);
    try {
        m_environment.setLoadActiveRoute(true);
    } catch (const os::IOException&) {
        // The setting keeps its new value; the settings' own save reports the storage.
    }
    // A file that could not be read at start is the user's still: it is not replaced.
    if (!path.isValid() || m_keepActiveRouteFile)
        return;
    try {
        // The file holds the start (often home): it goes to the file only, never to a log.
        activeroutefile::writeFile(path, activeroutefile::writeBody(points.empty() ? nullptr : &start, points));
        // A success rearms the message, so a row of failed saves is reported once and a new
        // failure after it again.
        m_saveFailureReported = false;
    } catch (const os::IOException&) {
        if (!m_saveFailureReported)
            m_environment.showMessage(os::String(u"The active route could not be saved."));
        m_saveFailureReported = true;
    }
}

void NavigationSession::restoreActiveRoute()
{
    os::Path path = activeRouteFilePath(true);
    if (!path.isValid())
        return;
    os::String cause;
    // Checked before reading, so that a file which exists but cannot be opened is not taken for a
    // missing one. The flag then keeps saveActiveRoute from writing over it.
    if (os::probeReadable(path, &cause) == os::FileFault::unreadable) {
        m_keepActiveRouteFile = true;
        m_environment.showMessage(ui::unreadableFileText(path, cause));
        return;
    }
    // The older name is tried just when no file has the current one.
    if (!os::FileSystem::isFile(path))
        path = activeRouteFilePath(false);
    RouteFileEntry entry;
    switch (activeroutefile::readFile(path, entry)) {
    case activeroutefile::ReadResult::missing:
    case activeroutefile::ReadResult::noRoute:
        return;
    case activeroutefile::ReadResult::damaged: {
        // What it held is kept before the next save replaces it.
        const os::Path copy = os::keepDamagedCopy(path);
        os::String text = os::String::concat(os::String::concat(os::String(u"File "), path.text()),
                                             os::String(u" (with a route) is damaged."));
        if (copy.isValid()) {
            text.append(u' ');
            text.append(os::String::format(ui::translatedFormat(u"A copy of it was kept as %ls.").c_str(), copy.text()));
        }
        m_environment.showMessage(text);
        return;
    }
    case activeroutefile::ReadResult::route:
        break;
    }
    // The question is asked only if the setting allows it, because && stops at the first false.
    const bool follow = m_environment.loadActiveRoute()
        && m_environment.askYesNoWithTimeout(
            os::String(u"Unfinished active route is found.\nDo you want to follow the route?"),
            m_environment.hideMenuTime() * 1000);
    if (!follow) {
        // No route is installed yet, so this stores an empty one under the current name, and the
        // declined route is not offered at the next start.
        saveActiveRoute();
        return;
    }
    if (!entry.points.empty())
        loadRoute(entry);
}

void NavigationSession::loadRoute(const RouteFileEntry& entry)
{
    // A route needs a start and a destination.
    if (entry.points.size() < 2)
        return;
    route::RoadPosition car;
    size_t firstTarget = 0;
    if (!m_environment.carPosition(car)) {
        // Stored as explicit, so takeCurrentPositionAsStart below returns it unchanged. The
        // targets then begin at index 1, or the start would also be the first target.
        setStartPoint(entry.points[0], true);
        firstTarget = 1;
    }
    route::RoadPosition start;
    takeCurrentPositionAsStart(start);
    clearUserJams();
    // Without a recorded line there are just points to pass, and the worker has to find the roads
    // between them.
    if (!entry.line) {
        os::OwnedPtr<RouteJob> job = makeJob(RouteJob::Kind::pointList);
        job->points = {start};
        job->points.insert(job->points.end(), entry.points.begin() + std::ptrdiff_t(firstTarget), entry.points.end());
        job->shownHandler = m_environment.makeRouteShownHandler();
        if (job->points.size() >= 2)
            submit(std::move(job), calculating);
        m_environment.requestRedraw();
        return;
    }
    // Built from the end backwards; the line reaches the destination, the last point.
    os::OwnedPtr<route::RoutePointList> line(new route::RoutePointList);
    // The test comes before the decrement, so the unsigned index ends at 0 without wrapping: three
    // points are visited as 2, 1, 0.
    for (size_t i = entry.points.size(); i-- > 0;)
        line->appendPosition(entry.points[i]);
    line->finish();
    {
        std::lock_guard<os::Mutex> guard(m_lock);
        // A calculation still under way must not replace the loaded line when it finishes, so its
        // generation is made stale.
        ++m_generation;
        m_route.reset(new route::Route);
        // release() hands the line to the route. The whole line is one leg, ending at the last
        // point.
        m_route->appendLeg(line.release(), entry.points.back());
    }
    // The same clean-up as after a calculated result, as no job brings this route in.
    m_lastPassedSet = false;
    resetAnnouncements();
    m_viaPointAnnounced = false;
    updateDistancesFromHere(1);
    m_state = notFollowing;
    notifyRouteChanged();
    saveActiveRoute();
    // Run directly for the same reason: there is no job to carry the handler to its finish.
    if (os::OwnedPtr<route::RouteShownHandler> shown = m_environment.makeRouteShownHandler())
        shown->onRouteReady();
    m_environment.requestRedraw();
}

void NavigationSession::backupRoute()
{
    std::lock_guard<os::Mutex> guard(m_lock);
    // A clone, so later changes to the active route do not reach the backup. One backup is held,
    // and a second call replaces it.
    m_savedRoute.reset(m_route ? static_cast<route::Route*>(m_route->clone()) : nullptr);
    m_savedStart = m_startPoint;
    m_savedStartSet = m_startSet;
    m_savedStartExplicit = m_startExplicit;
    m_backupPresent = true;
}

void NavigationSession::restoreBackup()
{
    if (!m_backupPresent)
        return;
    bool installed = false;
    {
        std::lock_guard<os::Mutex> guard(m_lock);
        // A backup made without a route leaves the session without one. The saved route is moved,
        // not copied, so a backup can be restored once.
        m_route = std::move(m_savedRoute);
        installed = bool(m_route);
        m_startPoint = m_savedStart;
        m_startSet = m_savedStartSet;
        m_startExplicit = m_savedStartExplicit;
        m_backupPresent = false;
    }
    // Without a restored route there are no distances to compute, and observers are not told; the
    // save at the end runs in both cases.
    if (installed) {
        m_lastPassedSet = false;
        m_viaPointAnnounced = false;
        resetAnnouncements();
        // The figures from the start, else from the route's first item.
        route::IteratorPtr<route::RoutePoint> items = routeItems(0);
        if (m_startSet)
            updateDistances(m_startPoint.point.point(), 1);
        else if (route::isValid(items))
            updateDistances(items->current()->position.point(), 1);
        notifyRouteChanged();
    }
    saveActiveRoute();
}

void NavigationSession::applyUserJam(uint32_t metres)
{
    // In this mode marked jams are not applied, so neither the lists nor the route change.
    if (m_environment.routingOptimization() == 4)
        return;
    UserJamMarker* layer = m_environment.roadEventsLayer();
    if (!layer)
        return;
    layer->beginUserJams();
    // The slots form a ring: once they are full, a new jam takes over the slot of the oldest.
    std::vector<uint32_t>& slot = m_userJamLists[m_userJamNext];
    m_userJamNext = (m_userJamNext + 1) % userJamSlots;
    slot.clear();
    float walked = 0.0f;
    uint32_t lastId = 0xFFFFFFFF;
    // The section that crosses the limit is included: for 300 metres over sections of 120, 200 and
    // 300, the first two are taken and walked ends at 320.
    for (auto item = routeItems(0); route::isValid(item) && walked < float(metres); item->next()) {
        const route::RoutePoint& point = *item->current();
        // Neighbouring items on the same element are listed once; an element met again later is
        // listed again.
        if (point.objectId != lastId)
            slot.push_back(point.objectId);
        lastId = point.objectId;
        walked += point.sectionLength;
    }
    // The earlier jams are marked again with the new one, so the lists in the slots decide what is
    // jammed.
    for (const std::vector<uint32_t>& list : m_userJamLists)
        for (uint32_t id : list)
            layer->markUserJam(id, 1);
    layer->applyToMap();
    // The worker searches its own instance of the map: the jams reach it before the
    // recalculation runs.
    setOnlineLayer(m_environment.routingLayer());
    recalculateRoute();
}

void NavigationSession::clearUserJams()
{
    if (UserJamMarker* layer = m_environment.roadEventsLayer())
        layer->stop();
    // The lists must go along with the marks, or the next applyUserJam would bring the old jams
    // back.
    for (std::vector<uint32_t>& list : m_userJamLists)
        list.clear();
}
