/*
 * Answers route requests on a layered map by running searches on the map's one route context. A
 * request opens a SearchScope, turns its ends into road candidates, lets the context find the
 * cheapest connection, and turns that into an element path, expanded with the traffic layer's path
 * codes. calculateRoute makes one route of it and may search again to get rid of U-turns.
 * runRouteSearch and routeCostToNode collect entries in a result list instead, which must be
 * finished before it is read. The scope changes the shared context and core, so it has to stay
 * open until the last search of the request is done.
 */
#include "map/layered/LayeredRouting.h"

#include "map/MapMetrics.h"
#include "map/OnlineDataLayer.h"
#include "map/RoadGraphTypes.h"
#include "map/layered/CachedMapLayer.h"
#include "map/layered/LayerFileHeader.h"
#include "map/layered/LayeredRoute.h"
#include "map/layered/LayeredQm2Map.h"
#include "map/layered/LayeredRouteSetup.h"
#include "map/layered/RouteMaker.h"
#include "map/layered/SearchRunner.h"
#include "map/own/OwnMapHeader.h"
#include "map/route/RoadPosition.h"
#include "map/route/RoutePoint.h"
#include "os/sys/Progress.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace layeredrouting {

// Stands for no key, no cost limit and no estimate alike, which is why estimateCost caps its
// result one below it.
constexpr uint32_t none = 0xFFFFFFFF;
// Side values for projecting and locating candidates.
constexpr uint32_t startSide = 1;
constexpr uint32_t destinationSide = 0;
// The manoeuvre codes of a U-turn on maps with left-hand and right-hand traffic.
constexpr uint32_t uTurnCodeLeft = 9;
constexpr uint32_t uTurnCodeRight = 10;
// Upper bound on repeated searches per route; it also divides the second half of the progress
// range.
constexpr uint32_t uTurnRounds = 3;

void report(os::Progress* progress, int32_t value)
{
    if (progress)
        progress->setValue(value);
}

bool cancelled(const os::Progress* progress)
{
    return progress && progress->isCancelled();
}

// One call's route options on the map's road layer and route context, undone when the
// call returns. The context searches plain elements on both sides, whatever the setup
// chooses for its own searches.
class SearchScope {
public:
    // No road events layer is passed, so the setup never installs its compound hook on the
    // context's core.
    SearchScope(LayeredRoadLayer& layer, LayerRouteContext& context, const TrafficOptions& options,
        OnlineDataLayer* traffic)
        : m_context(&context)
    {
        m_setup.emplace(&layer, &layer.profile(), &context.core(), options, traffic);
        // Must follow the setup, which may have just set this to 1.
        context.core().compound = 0;
    }
    ~SearchScope()
    {
        // The setup restores its own defaults first; the context's come after.
        m_setup.reset();
        // The setup's destructor leaves this at 1, so clearing it before the reset would have no
        // effect.
        m_context->core().compound = 0;
        m_context->costHook = nullptr;
    }
    SearchScope(const SearchScope&) = delete;
    SearchScope& operator=(const SearchScope&) = delete;

    // Lives inside the setup, so the reference is good only while the scope is open.
    RouteCostAdjuster& adjuster() { return m_setup->adjuster; }

private:
    LayerRouteContext* m_context;
    std::optional<LayeredRouteSetup> m_setup;
};

}

using namespace layeredrouting;

namespace layered {

UTurnFinder::~UTurnFinder() = default;

// Reports a turn only when the road keeps its name across it. With the item at distance 800, a
// point "Main St" at 1200, an unnamed one at 900 and "Main St" at 700, before and after match and
// the item's object id is returned. Only the first itemsLooked manoeuvres are examined, and none
// means no match.
uint32_t GuidanceUTurnFinder::findUTurn(LayeredRoute& route, uint32_t uTurnCode)
{
    route::IteratorPtr<route::RoutePoint> items = route.manoeuvres(0);
    for (uint32_t i = 0; i < itemsLooked && route::isValid(items); ++i, items->next()) {
        const route::RoutePoint item = *items->current();
        if (!item.manoeuvre || item.manoeuvre->turnClass != int32_t(uTurnCode))
            continue;
        // Distances count down to the end: the points before the item lie farther from it.
        os::String before;
        // The manoeuvre's own name takes precedence; the points behind the turn are consulted only
        // when it is empty.
        os::String after = item.manoeuvre->name;
        for (route::IteratorPtr<route::RoutePoint> points = route.points(0); route::isValid(points); points->next()) {
            const route::RoutePoint& p = *points->current();
            if (p.routeDistance > item.routeDistance) {
                // Later points overwrite earlier ones, so the named point closest to the turn
                // remains.
                if (!p.name.isEmpty())
                    before = p.name;
                continue;
            }
            if (!after.isEmpty())
                break;
            if (p.routeDistance < item.routeDistance && !p.name.isEmpty()) {
                after = p.name;
                break;
            }
        }
        // Two unnamed roads would compare equal, so an empty name never counts as a match.
        if (!before.isEmpty() && before == after)
            return item.objectId;
    }
    return none;
}

// Relies on the list being sorted, which exclude() maintains.
bool ExcludedElementsHook::excludes(uint32_t element) const
{
    return std::binary_search(m_excluded.data(), m_excluded.data() + m_excluded.size(), element);
}

// Inserts in order and ignores duplicates: adding 5 to 3, 9 puts it at index 1, and adding it
// again changes nothing.
void ExcludedElementsHook::exclude(uint32_t element)
{
    if (excludes(element))
        return;
    const uint32_t at = uint32_t(std::lower_bound(m_excluded.data(), m_excluded.data() + m_excluded.size(), element)
        - m_excluded.data());
    m_excluded.insertAt(at, element);
}

// The largest possible distance makes an excluded element lose against any other when candidates
// are compared by distance.
uint64_t ExcludedElementsHook::projectionDistance(uint32_t element, uint64_t squared, uint32_t)
{
    return excludes(element) ? UINT64_MAX : squared;
}

// Raises the cost to at least the penalty rather than adding it, so a cost already above the
// penalty stays as it is and nothing can overflow.
uint32_t ExcludedElementsHook::startEdgeCost(uint32_t element, uint32_t, uint32_t cost)
{
    return excludes(element) ? std::max(cost, startPenalty) : cost;
}

// An excluded element is dropped in both directions without asking the wrapped adjuster. Others
// get the wrapped adjuster's time, so traffic still counts during a refinement search; without one
// the time passes unchanged.
uint32_t ExcludedElementsHook::edgeTime(uint32_t element, uint32_t direction, uint32_t time, uint32_t costSoFar,
    uint32_t stepsSoFar, uint32_t fromNode)
{
    if (excludes(element))
        return dropped;
    return wrapped ? wrapped->edgeTime(element, direction, time, costSoFar, stepsSoFar, fromNode) : time;
}

// Exclusion plays no part here or in startCost: both only pass the call on, so that the wrapped
// adjuster keeps its say.
float ExcludedElementsHook::snapDistance(uint32_t element, float squaredDistance, uint32_t flag)
{
    return wrapped ? wrapped->snapDistance(element, squaredDistance, flag) : squaredDistance;
}

uint32_t ExcludedElementsHook::startCost(uint32_t element, uint32_t direction, uint32_t cost)
{
    return wrapped ? wrapped->startCost(element, direction, cost) : cost;
}

namespace routesearch {

namespace {

// The element of the key as a candidate at its far end in the key's direction, usable
// only that way: a start there leaves toward the far node at no cost, a destination there
// is reached over the whole element.
bool keyCandidate(LayerRouteContext& context, uint32_t key, os::Vector<RoadCandidate>& out)
{
    MapLayer& layer = context.layer();
    // A key is twice the element index plus the direction bit: key 13 is element 6 driven
    // backward, key 12 the same element forward.
    const uint32_t element = key >> 1;
    if (key == none || element >= layer.elementCount())
        return false;
    LayerElement record;
    layer.readElement(element, record);
    const bool forward = (key & 1) == 0;
    // An element closed in the key's direction gives no candidate, even if it is open the other
    // way.
    if (!(forward ? record.forwardOk : record.backwardOk))
        return false;
    os::Vector<gfx::MapPoint> points;
    layer.elementPoints3D(record, points);
    if (points.empty())
        return false;
    RoadCandidate c;
    c.element = record;
    // Narrows this copy of the record to the key's direction, so the search cannot turn round on
    // the element.
    c.element.forwardOk = forward;
    c.element.backwardOk = !forward;
    // The offset counts from the element's first point whatever the direction. An element of
    // length 120 with 5 points gives offset 120 and segment 4 forward, 0 and 0 backward.
    c.along = forward ? record.length : 0;
    c.segment = forward ? points.size() - 1 : 0;
    c.projected = forward ? points[points.size() - 1] : points[0];
    // The query point equals the projected one, so the candidate lies at no distance from its
    // request.
    c.query = c.projected.point();
    out.push_back(c);
    return true;
}

}

bool startFromKey(LayerRouteContext& context, uint32_t key, os::Vector<RoadCandidate>& out)
{
    return keyCandidate(context, key, out);
}

bool destinationFromKey(LayerRouteContext& context, uint32_t key, os::Vector<RoadCandidate>& out)
{
    return keyCandidate(context, key, out);
}

// Projects the point on the elements already known for it and searches the surroundings only when
// none of them accepts it. Results are appended, so candidates already in the list stay.
void candidatesOf(LayerRouteContext& context, const LocatedElements& located, uint32_t side,
    os::Vector<RoadCandidate>& out)
{
    // Counting from here tells this call's candidates from those that were in the list before.
    const uint32_t before = out.size();
    for (uint32_t element : located.elements) {
        if (element >= context.layer().elementCount())
            continue;
        RoadCandidate c;
        gfx::Rect box;
        if (context.projectOnElement(element, located.point, side, nullptr, c, box))
            out.push_back(c);
    }
    if (out.size() > before)
        return;
    os::Vector<RoadCandidate> found;
    context.locate(located.point.x, located.point.y, side, found);
    out.append(found.data(), found.size());
}

// Estimates the cost without searching, from the closest pair of candidates, so that callers can
// skip searches over their limit. 10000 m with a smallest length factor of 0.8 and a top speed of
// 120 km/h gives 10000 x 0.8 x 3.6 / 120 = 240. Returns none when either list is empty.
uint32_t estimateCost(MapLayer& layer, const os::Vector<RoadCandidate>& starts,
    const os::Vector<RoadCandidate>& destinations)
{
    if (starts.empty() || destinations.empty())
        return none;
    const LayerHeader& params = layer.fileHeader()->params;
    uint32_t fastest = 0;
    for (uint32_t speed : params.speeds)
        fastest = std::max(fastest, speed);
    // Starting at 1 means a factor above 1 never raises the estimate: 4/5 and 3/2 give 0.8. Zero
    // denominators are unused slots for this purpose and are passed over.
    double ratio = 1.0;
    for (uint32_t i = 0; i < LayerHeader::factorCount; ++i) {
        const uint32_t d = params.lengthFactorDenominators[i];
        if (d != 0)
            ratio = std::min(ratio, double(params.lengthFactorNumerators[i]) / d);
    }
    // Without a usable speed or factor the answer is 0, which exceeds no limit and so skips no
    // search; it also avoids dividing by zero.
    if (fastest == 0 || ratio <= 0)
        return 0;
    double nearest = -1;
    for (const RoadCandidate& a : starts) {
        for (const RoadCandidate& b : destinations) {
            const double d = MapMetrics::distanceMetres(a.projected.point(), b.projected.point());
            if (nearest < 0 || d < nearest)
                nearest = d;
        }
    }
    // Costs are seconds: metres x 3.6 / km/h.
    const double bound = std::floor(nearest * ratio * 3.6 / fastest);
    // Keeps the conversion within range and the result distinct from none.
    return bound >= 4294967294.0 ? 0xFFFFFFFE : uint32_t(bound);
}

namespace {

// The fine search's decoding of one entry's codes into elements in travel order; false
// when a code cannot be followed. Codes before a 0 walk forward from the entry's first
// node, codes after it backward from its last node; the fine search joins the two.
bool decodePathCodes(MapLayer& layer, const LayerElement& record, bool forward, const os::Vector<uint16_t>& codes,
    os::Vector<LayerElementRef>& out)
{
    // First and last follow the direction of travel, so a backward entry begins at the element's
    // end node.
    const uint32_t first = forward ? layer.startNode(record) : record.endNode;
    const uint32_t last = forward ? record.endNode : layer.startNode(record);
    SearchRunner runner(layer);
    // The runner has its own core, separate from the context's, and is set to plain elements here.
    runner.core().compound = 0;
    os::Vector<LayerElementRef> front;
    os::Vector<LayerElementRef> back;
    os::Vector<LayerElementRef> chunk;
    uint32_t node = first;
    uint32_t frontEnd = none;
    bool secondHalf = false;
    for (uint16_t code : codes) {
        // The 0 switches halves: the front's end is remembered and the walk restarts at the last
        // node. A second 0 makes the codes invalid.
        if (code == 0) {
            if (secondHalf)
                return false;
            secondHalf = true;
            frontEnd = node;
            node = last;
            continue;
        }
        chunk.resize(0);
        // Large codes name a single step from the node, smaller ones are handed to advance(),
        // which may add several elements at once.
        const bool step = code >= SearchRunner::firstStepCode;
        const uint32_t reached =
            step ? runner.stepByCode(chunk, node, code) : runner.advance(chunk, code, node, secondHalf ? 1 : 0, 0);
        if (reached == none)
            return false;
        node = reached;
        if (!secondHalf) {
            front.append(chunk.data(), chunk.size());
            continue;
        }
        // A step names the element as left from the node; backward it is driven toward it.
        if (step)
            for (LayerElementRef& ref : chunk)
                ref.forward = ref.forward ? 0 : 1;
        // This half is walked from the destination inward, so each chunk goes before the earlier
        // ones: chunks X, then Y, end up as Y, X.
        back.insertRange(0, chunk, 0, chunk.size());
    }
    // Without a 0 all codes belong to the front, and the gap left to close runs from its end to
    // the last node.
    if (!secondHalf) {
        frontEnd = node;
        node = last;
    }
    // Nothing to join when both walks met at the same node.
    if (frontEnd != node) {
        chunk.resize(0);
        runner.connect(chunk, frontEnd, node, 0, 0);
        if (chunk.empty())
            return false;
        front.append(chunk.data(), chunk.size());
    }
    front.append(back.data(), back.size());
    if (front.empty())
        return false;
    // The output is touched only after everything succeeded, so on failure the caller can still
    // append the unexpanded entry.
    out.append(front.data(), front.size());
    return true;
}

}

// Replaces entries for which the traffic layer has path codes by the elements these decode to. An
// entry without codes, or with codes that cannot be followed, stays as it was, so the path never
// loses a part. Without a traffic layer it is left alone.
void expandPath(MapLayer& layer, OnlineDataLayer* traffic, os::Vector<LayerElementRef>& path)
{
    if (!traffic)
        return;
    os::Vector<LayerElementRef> expanded;
    os::Vector<uint16_t> codes;
    for (const LayerElementRef& entry : path) {
        codes.resize(0);
        // Same key form as in keyCandidate: element 6 driven backward gives 13.
        const uint32_t key = entry.element * 2 + (entry.forward ? 0 : 1);
        if (entry.element >= layer.elementCount() || !traffic->elementPathCodes(key, codes) || codes.empty()) {
            expanded.push_back(entry);
            continue;
        }
        LayerElement record;
        layer.readElement(entry.element, record);
        if (!decodePathCodes(layer, record, entry.forward, codes, expanded))
            expanded.push_back(entry);
    }
    path = expanded;
}

}

}


// Besides going to the route makers, the value decides which U-turn code refineUTurns looks for.
uint8_t LayeredQm2Map::routeOptionByte() const
{
    return (header().flags & OwnMapHeader::flagTrafficSide) ? 1 : 0;
}

// Turns found ends into a route the caller owns. The progress may be null, as it is during
// refinement.
LayeredRoute* LayeredQm2Map::routeWithPath(RoadRouteEnds& ends, OnlineDataLayer* traffic, os::Progress* progress)
{
    os::Vector<LayerElementRef> path;
    m_context->buildPath(ends, path);
    report(progress, 50);
    layered::routesearch::expandPath(*m_roadLayer, traffic, path);
    os::RefPtr<layered::RouteMaker> maker(new layered::RouteMaker(*m_file, *m_roadLayer, ends, path, routeOptionByte()));
    return maker->makeRoute();
}

// Returns a route owned by the caller, or null when an argument or map data is absent or no
// connection exists. Progress goes to 20 after the search, 50 once the path is built, and further
// only through refinement.
RouteObject* LayeredQm2Map::calculateRoute(const route::RoadPosition* from, const route::RoadPosition* to,
    const TrafficOptions* routeOptions, OnlineDataLayer* traffic, os::Progress* progress)
{
    if (!m_context || !m_roadLayer || !m_file || !from || !to || !routeOptions)
        return nullptr;
    const TrafficOptions& options = *routeOptions;
    const gfx::Point startPoint = from->point.point();
    const gfx::Point destinationPoint = to->point.point();
    SearchScope scope(*m_roadLayer, *m_context, options, traffic);
    os::Vector<layered::RoadCandidate> starts;
    os::Vector<layered::RoadCandidate> destinations;
    // The first object id that accepts the point is taken and the rest are ignored; locating by
    // point is the fallback when none does.
    for (uint32_t key : from->objectIds) {
        layered::RoadCandidate c;
        gfx::Rect box;
        if ((key >> 1) < m_roadLayer->elementCount()
            && m_context->projectOnElement(key >> 1, startPoint, startSide, nullptr, c, box)) {
            starts.push_back(c);
            break;
        }
    }
    if (starts.empty())
        m_context->locate(startPoint.x, startPoint.y, startSide, starts);
    // The destination's own point counts only when it has no candidate points. Otherwise all of
    // those are located and the search may end at any of them.
    if (to->candidates.empty())
        m_context->locate(destinationPoint.x, destinationPoint.y, destinationSide, destinations);
    for (const gfx::Point& via : to->candidates) {
        os::Vector<layered::RoadCandidate> found;
        m_context->locate(via.x, via.y, destinationSide, found);
        destinations.append(found.data(), found.size());
    }
    RoadRouteEnds ends;
    if (m_context->route(starts, destinations, ends) == RoadRouteEnds::none)
        return nullptr;
    report(progress, 20);
    // Held here while the refinement reads the damaged map's guidance: a format exception
    // on the way takes the route with it.
    std::unique_ptr<LayeredRoute> route(routeWithPath(ends, traffic, progress));
    if (!route || !options.avoidUTurns)
        return route.release();
    LayeredRoute* refined = refineUTurns(route.get(), ends.start.query, ends.destination.query, scope.adjuster(),
        traffic, progress);
    // The refinement returns the same pointer when it changed nothing; resetting to it would
    // delete the route about to be returned.
    if (refined != route.get())
        route.reset(refined);
    return route.release();
}

// Searches again with the element of each U-turn found excluded, until none is found, no route
// remains or the rounds are used up. Returns the given route if no new one was made, else a new
// one the caller owns; the given route is never freed here.
LayeredRoute* LayeredQm2Map::refineUTurns(LayeredRoute* route, const gfx::Point& start, const gfx::Point& destination,
    RouteCostAdjuster& adjuster, OnlineDataLayer* traffic, os::Progress* progress)
{
    layered::GuidanceUTurnFinder guidance;
    // A finder set on the map replaces the one that reads the guidance.
    layered::UTurnFinder& finder = uTurnFinder ? *uTurnFinder : guidance;
    const uint32_t code = routeOptionByte() ? uTurnCodeLeft : uTurnCodeRight;
    layered::ExcludedElementsHook hook;
    hook.wrapped = &adjuster;
    RouteSearchCore& core = m_context->core();
    // The latest refined route; the given one stays the caller's. Each is freed by its
    // owner when a damaged map's data ends a round in an exception.
    std::unique_ptr<LayeredRoute> refined;
    LayeredRoute* current = route;
    for (uint32_t round = 0; round < uTurnRounds; ++round) {
        const uint32_t key = finder.findUTurn(*current, code);
        if (key == none)
            break;
        // Exclusions add up over the rounds, so a later search cannot return to an earlier U-turn.
        // The shift drops the direction bit.
        hook.exclude(key >> 1);
        RoadRouteEnds ends;
        uint32_t cost = RoadRouteEnds::none;
        {
            // The hook lives in this call: the context and the core never keep it, even
            // when the search throws.
            struct HookedSearch {
                LayerRouteContext& context;
                RouteSearchCore& core;
                RouteCostAdjuster* before;
                ~HookedSearch()
                {
                    core.adjuster = before;
                    context.costHook = nullptr;
                }
            } hooked{*m_context, core, core.adjuster};
            m_context->costHook = &hook;
            core.adjuster = &hook;
            // Starts again from the points instead of the earlier candidates, since these may lie
            // on an element that is now excluded.
            cost = m_context->routeBetweenPoints(start, destination, ends);
        }
        // The latest good route stands when the exclusions leave no connection.
        if (cost == RoadRouteEnds::none)
            break;
        // No progress is passed, as routeWithPath would set it back to 50 in every round.
        LayeredRoute* next = routeWithPath(ends, traffic, nullptr);
        if (!next)
            break;
        // Frees the previous round's route, which current still points to until the next line.
        refined.reset(next);
        current = next;
        // Three rounds report 66, 83 and 100.
        report(progress, 50 + int32_t(50 * (round + 1) / uTurnRounds));
    }
    return refined ? refined.release() : route;
}

// Adds an entry and returns its cost, or returns none and adds nothing when the target is
// unreachable or over the limit. The estimate comes first because it can spare the full search.
uint32_t LayeredQm2Map::searchTarget(layered::RouteSearchResult& result, const os::Vector<layered::RoadCandidate>& starts,
    const LocatedElements& target, uint32_t costLimit)
{
    os::Vector<layered::RoadCandidate> destinations;
    layered::routesearch::candidatesOf(*m_context, target, destinationSide, destinations);
    if (costLimit != none) {
        const uint32_t estimate = layered::routesearch::estimateCost(*m_roadLayer, starts, destinations);
        // An estimate of none says nothing about the cost, so it must not be read as a huge one.
        if (estimate != none && estimate > costLimit)
            return none;
    }
    RoadRouteEnds ends;
    const uint32_t cost = m_context->route(starts, destinations, ends);
    if (cost == RoadRouteEnds::none || (costLimit != none && cost > costLimit))
        return none;
    appendPathEntry(result, layered::RouteSearchEntry::target, ends);
    return cost;
}

void LayeredQm2Map::appendPathEntry(layered::RouteSearchResult& result, uint32_t key, const RoadRouteEnds& ends)
{
    os::Vector<LayerElementRef> path;
    m_context->buildPath(ends, path);
    // Takes the traffic layer from the result, so the path is expanded with the source the result
    // was created for.
    layered::routesearch::expandPath(*m_roadLayer, result.traffic(), path);
    layered::RouteSearchEntry entry;
    entry.key = key;
    entry.cost = ends.cost;
    entry.maker = new layered::RouteMaker(*m_file, *m_roadLayer, ends, path, result.optionByte());
    result.entries().push_back(entry);
}

// Must run after the targets: the cheapest one already listed tightens the limit. With a limit of
// 900 and a target at 600, exits above 600 are left out, while one at exactly 600 stays.
void LayeredQm2Map::searchExits(layered::RouteSearchResult& result, const os::Vector<layered::RoadCandidate>& starts,
    const os::Vector<uint32_t>& exits, uint32_t costLimit, bool positionsMakers, const os::Progress* progress)
{
    const uint32_t cheapest = result.cheapestTargetCost();
    const uint32_t limit = costLimit == none ? cheapest : std::min(costLimit, cheapest);
    for (uint32_t key : exits) {
        if (cancelled(progress))
            return;
        os::Vector<layered::RoadCandidate> destinations;
        if (!layered::routesearch::destinationFromKey(*m_context, key, destinations))
            continue;
        if (limit != none) {
            const uint32_t estimate = layered::routesearch::estimateCost(*m_roadLayer, starts, destinations);
            if (estimate != none && estimate > limit)
                continue;
        }
        // A start at the exit's own far end would leave the map where it came in.
        if (starts.size() == 1 && starts[0].element.index == (key >> 1) && starts[0].along == destinations[0].along)
            continue;
        RoadRouteEnds ends;
        const uint32_t cost = m_context->route(starts, destinations, ends);
        if (cost == RoadRouteEnds::none || (limit != none && cost > limit))
            continue;
        // A positions maker gets the candidates instead of a path, which spares building and
        // expanding one for each exit. The other kind gets its finished path here.
        if (!positionsMakers) {
            appendPathEntry(result, key, ends);
            continue;
        }
        layered::RouteSearchEntry entry;
        entry.key = key;
        entry.cost = cost;
        entry.maker = new layered::RouteMaker(*m_file, *m_roadLayer, result.options(), starts, destinations, result.optionByte());
        result.entries().push_back(entry);
    }
}

// Returns null only when map data is absent. A start key that gives no candidate yields a
// finished, empty result, so callers can read the list without a special case.
os::RefPtr<layered::RouteSearchResult> LayeredQm2Map::runRouteSearch(uint32_t startKey, const LocatedElements* start,
    const TrafficOptions& options, OnlineDataLayer* traffic, os::Progress* progress,
    const os::Vector<LocatedElements>& targets, uint32_t callerWord, uint32_t costLimit, bool exits)
{
    if (!m_context || !m_roadLayer || !m_file)
        return nullptr;
    SearchScope scope(*m_roadLayer, *m_context, options, traffic);
    os::RefPtr<layered::RouteSearchResult> result(
        new layered::RouteSearchResult(*m_file, *m_roadLayer, options, traffic, routeOptionByte(), callerWord));
    // Each target and each border element adds at most one entry, so the list does not grow beyond
    // this.
    result->entries().reserve(targets.size() + m_borderElements.size());
    os::Vector<layered::RoadCandidate> starts;
    if (start) {
        layered::routesearch::candidatesOf(*m_context, *start, startSide, starts);
    } else if (!layered::routesearch::startFromKey(*m_context, startKey, starts)) {
        result->finish();
        return result;
    }
    bool reached = false;
    for (const LocatedElements& target : targets) {
        // Cancelling ends the loop but keeps the entries found so far; the list is still finished
        // below.
        if (cancelled(progress))
            break;
        if (searchTarget(*result, starts, target, costLimit) != none)
            reached = true;
    }
    // From a key the exits get positions makers, from located elements path makers.
    if ((!start || !reached || exits) && !cancelled(progress))
        searchExits(*result, starts, m_borderElements, costLimit, !start, progress);
    result->finish();
    return result;
}

// A start key of -2 means the located start, and an exit key of -1 means the targets. The two
// together search nothing and give -1, as does any failure.
int32_t LayeredQm2Map::routeCostToNode(int32_t startKey, const LocatedElements& start, int32_t exitKey,
    const os::Vector<LocatedElements>& targets, const TrafficOptions& options, OnlineDataLayer* traffic)
{
    if (!m_context || !m_roadLayer || !m_file)
        return -1;
    SearchScope scope(*m_roadLayer, *m_context, options, traffic);
    layered::RouteSearchResult result(*m_file, *m_roadLayer, options, traffic, routeOptionByte(), 0);
    os::Vector<layered::RoadCandidate> starts;
    if (startKey == -2)
        layered::routesearch::candidatesOf(*m_context, start, startSide, starts);
    else if (!layered::routesearch::startFromKey(*m_context, uint32_t(startKey), starts))
        return -1;
    if (exitKey != -1) {
        os::Vector<uint32_t> exits;
        exits.push_back(uint32_t(exitKey));
        // No cost limit applies, and the list holds no target yet that could tighten it.
        searchExits(result, starts, exits, none, false, nullptr);
    } else if (startKey != -2) {
        for (const LocatedElements& target : targets)
            searchTarget(result, starts, target, none);
    }
    result.finish();
    // Read only after finish(), so with several targets the first entry gives the cost to return.
    const layered::RouteSearchEntry* first = result.current();
    return first ? int32_t(first->cost) : -1;
}

// Wraps the single target in a list and searches without traffic; the node filter is not
// consulted.
int32_t LayeredQm2Map::routeCostToNode(int32_t fromNode, const LocatedElements& start, int32_t toNode,
    const LocatedElements& targets, const TrafficOptions& options, RouteNodeFilter*)
{
    os::Vector<LocatedElements> list;
    list.push_back(targets);
    return routeCostToNode(fromNode, start, toNode, list, options, nullptr);
}
