/*
 * Changes the prices a route search works with: edge times, squared road distances and start costs
 * go in, and adjusted values come out. One adjuster consults live traffic, the road's type and
 * access bits, and the course. A second asks a wrapped adjuster first and then raises elements of
 * a set, while a third reports to a visitor and leaves edge times alone. An edge time of all ones
 * means the element is not used, so usable results have to stay below it.
 */
#include "map/layered/RouteCostAdjuster.h"

#include "map/MapMetrics.h"
#include "map/OnlineDataLayer.h"
#include "map/RoadGraphTypes.h"
#include "map/layered/MapLayer.h"
#include "map/layered/RouteProfile.h"
#include "os/core/FastMath.h"

#include <cmath>

RouteCostAdjuster::~RouteCostAdjuster() = default;

uint32_t directionClass(const gfx::Point& from, const gfx::Point& to, const TrafficOptions& options)
{
    const double dx = double(to.x) - from.x;
    const double dy = double(to.y) - from.y;
    if (dx == 0 && dy == 0)
        return 0;
    // Clockwise from north, map y growing northwards.
    double bearing = std::atan2(dx, dy) * 180.0 / M_PI;
    // fmod keeps the sign of its dividend, so a negative difference is lifted by 360 afterwards.
    // Bearing -170 with heading 20 gives -190, then 170, which counts as opposite.
    double off = std::fmod(bearing - options.heading, 360.0);
    if (off < 0)
        off += 360;
    return off >= 150 && off <= 210 ? 2 : 0;
}

TrafficCostAdjuster::TrafficCostAdjuster(OnlineDataLayer* source, MapLayer* roadLayer,
    const RouteProfileState* routeProfile, const TrafficOptions* routeOptions)
    : traffic(source)
    , layer(roadLayer)
    , profile(routeProfile)
    , options(routeOptions)
{
}

uint32_t TrafficCostAdjuster::edgeTime(uint32_t element, uint32_t direction, uint32_t time, uint32_t, uint32_t,
    uint32_t)
{
    if (!traffic)
        return time;
    const uint32_t key = element * 2 + direction;
    uint32_t value = 3;
    uint32_t b = 0;
    uint32_t a = 0;
    switch (traffic->elementState(key, value, b, a)) {
    case OnlineDataLayer::stateClosed:
        // This is far below the dropped value, so a closed road stays in the search at a very high
        // time instead of being removed.
        return closedRoadTime;
    case OnlineDataLayer::stateNone: {
        uint32_t t = 0;
        return traffic->elementTime(key, t) ? t : time;
    }
    case OnlineDataLayer::stateScaled: {
        const bool distanceMode = options && options->optimization != 0;
        // Scaling needs b above a and an optimization of 0. Time 160 with a 40 and b 60 becomes
        // 240.
        if (int32_t(a) < int32_t(b) && !distanceMode)
            return uint32_t(os::mulDiv(int32_t(time), int32_t(b), int32_t(a)));
        return time;
    }
    default:
        return time;
    }
}

float TrafficCostAdjuster::snapDistance(uint32_t element, float squaredDistance, uint32_t flag)
{
    if (!layer || !profile)
        return squaredDistance;
    // The penalty is squared because it is added to a squared distance: with 500 units, a road
    // 1200 units off ranks like one at 1300.
    static const float penalty = [] {
        const float units = float(MapMetrics::metresToMapUnits(500.0f));
        return units * units;
    }();
    os::Vector<ElementMask> masks;
    layer->elementMasks(element, element + 1, masks);
    if (masks.empty())
        return squaredDistance;
    const uint32_t type = (masks[0].attribute >> 16) & 0xFFF;
    const uint32_t mask = profile->params.mask;
    const uint32_t vehicles = mask & 0xFF;
    uint32_t accessClass = 0;
    if (!(mask & 1) && type == 22)
        accessClass = 4;
    else if (flag == 0 && (type == 26 || type == 27 || type == 67))
        accessClass = 4;
    else if ((roadAccessMask(masks[0].attribute) & vehicles) != vehicles)
        accessClass = 2;
    return accessClass ? squaredDistance + penalty : squaredDistance;
}

uint32_t TrafficCostAdjuster::startCost(uint32_t element, uint32_t direction, uint32_t cost)
{
    if (!layer || !options || !options->headingKnown)
        return cost;
    LayerElement e;
    layer->readElement(element, e);
    if (direction > 1 || !(direction == 0 ? e.forwardOk : e.backwardOk))
        return cost;
    os::Vector<gfx::Point> points;
    if (layer->elementPoints(e, points) == 0)
        return cost;
    // Only the end points count, so a bend is judged by its chord, and a loop with equal ends gets
    // no penalty.
    gfx::Point from = points[0];
    gfx::Point to = points.back();
    if (direction == 1)
        std::swap(from, to);
    return directionClass(from, to, *options) == 2 ? cost + againstCoursePenalty : cost;
}

PenaltySetCostAdjuster::PenaltySetCostAdjuster(RouteCostAdjuster& wrapped, const os::Vector<uint32_t>& penaltySet)
    : m_wrapped(&wrapped)
    , m_set(&penaltySet)
{
}

uint32_t PenaltySetCostAdjuster::edgeTime(uint32_t element, uint32_t direction, uint32_t time, uint32_t costSoFar,
    uint32_t stepsSoFar, uint32_t fromNode)
{
    const uint32_t result = m_wrapped->edgeTime(element, direction, time, costSoFar, stepsSoFar, fromNode);
    // The dropped value must pass through untouched, since the capped sum below would make an
    // unused element usable.
    if (result == dropped)
        return result;
    const uint32_t* begin = m_set->begin();
    const uint32_t* end = m_set->end();
    // The binary search needs the set in ascending order; otherwise members could be missed.
    const uint32_t* found = std::lower_bound(begin, end, element);
    if (found == end || *found != element)
        return result;
    // The 64-bit sum cannot wrap, and the cap at 0xFFFFFFFE keeps an expensive element from
    // reading as dropped.
    const uint64_t raised = uint64_t(result) + penalty;
    return raised >= dropped ? dropped - 1 : uint32_t(raised);
}

float PenaltySetCostAdjuster::snapDistance(uint32_t element, float squaredDistance, uint32_t flag)
{
    return m_wrapped->snapDistance(element, squaredDistance, flag);
}

uint32_t PenaltySetCostAdjuster::startCost(uint32_t element, uint32_t direction, uint32_t cost)
{
    return m_wrapped->startCost(element, direction, cost);
}

EdgeReportAdjuster::EdgeReportAdjuster(RouteSearchCore& core, RouteSearchVisitor& visitor)
    : m_forwarder(core, visitor)
    , m_visitor(&visitor)
{
}

uint32_t EdgeReportAdjuster::edgeTime(uint32_t element, uint32_t, uint32_t time, uint32_t costSoFar, uint32_t,
    uint32_t fromNode)
{
    // Both directions are reported under the even key, element 5 as 10.
    m_visitor->edge(fromNode, element * 2, time, costSoFar);
    return time;
}

float EdgeReportAdjuster::snapDistance(uint32_t, float, uint32_t)
{
    return 0;
}

uint32_t EdgeReportAdjuster::startCost(uint32_t, uint32_t, uint32_t)
{
    return 0;
}

bool EdgeReportAdjuster::settled(uint32_t side, uint32_t node, RouteNodeInfo& info, uint32_t cost)
{
    return m_forwarder.settled(side, node, info, cost);
}
