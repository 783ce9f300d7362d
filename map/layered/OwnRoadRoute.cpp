/*
 * Builds a route from points added finish first, turns it round in finalise and serves it while it
 * is driven. The add methods end in addRoadPoint, which sums the distance to the finish; finalise
 * then reverses the points, sets headings and picks the guidance points, so it has to run once,
 * after the last add. From then on consume moves only the route's own positions and totals and
 * leaves the points alone. Iterators handed out hold the shared data and may outlive the route,
 * while the manoeuvre paths stored inside the data merely observe it, because holding it would
 * make a cycle.
 */
#include "map/layered/OwnRoadRoute.h"

#include "map/MapMetrics.h"
#include "map/MapPainter.h"
#include "map/OnlineDataLayer.h"
#include "map/route/CourseTracker.h"
#include "os/core/FastMath.h"

#include <algorithm>
#include <cmath>

using route::IteratorPtr;
using route::Manoeuvre;

RouteRangeIterator::RouteRangeIterator(std::shared_ptr<const OwnRouteData> data, uint32_t index, uint32_t end)
    : m_held(std::move(data))
    , m_index(index)
    , m_end(end)
{
}

RouteRangeIterator* RouteRangeIterator::observing(const std::shared_ptr<const OwnRouteData>& data, uint32_t index,
    uint32_t end)
{
    // m_held stays empty here, which is how data and clone tell an observing range from a holding
    // one.
    RouteRangeIterator* it = new RouteRangeIterator;
    it->m_observed = data;
    it->m_index = index;
    it->m_end = end;
    return it;
}

const OwnRouteData* RouteRangeIterator::data() const
{
    if (m_held)
        return m_held.get();
    // Someone else holds the data while it is alive; the lock only asks whether it is.
    return m_observed.lock().get();
}

const route::RoutePoint* RouteRangeIterator::current() const
{
    const OwnRouteData* d = data();
    // m_end itself belongs to the range, so 3 to 5 gives three points; an end beyond the last
    // point is cut off by the size check.
    if (!d || m_index > m_end || m_index >= d->points.size())
        return nullptr;
    return &d->points[m_index];
}

route::Iterator<route::RoutePoint>* RouteRangeIterator::clone() const
{
    // The copy of an observing range holds the data, so it stays readable as long as the copy
    // lives. If the data is already gone, the caller gets an empty iterator and not null.
    std::shared_ptr<const OwnRouteData> d = m_held ? m_held : m_observed.lock();
    if (!d)
        return new route::EmptyIterator<route::RoutePoint>;
    return new RouteRangeIterator(std::move(d), m_index, m_end);
}

namespace {

// A copy of the manoeuvre whose paths hold their data.
os::RefPtr<Manoeuvre> heldCopy(const os::RefPtr<Manoeuvre>& m)
{
    return m ? Manoeuvre::copy(*m) : os::RefPtr<Manoeuvre>();
}

}  // namespace

RouteGuidanceIterator::RouteGuidanceIterator(std::shared_ptr<const OwnRouteData> data, uint32_t position)
    : m_data(std::move(data))
    , m_position(position)
{
    build();
}

void RouteGuidanceIterator::next()
{
    // Once past the end the position stays where it is, however often next is called.
    if (m_valid)
        ++m_position;
    build();
}

void RouteGuidanceIterator::build()
{
    const std::vector<uint32_t>& guidance = m_data->guidance;
    m_valid = m_position < guidance.size() && guidance[m_position] < m_data->points.size();
    if (!m_valid)
        return;
    const route::RoutePoint& p = m_data->points[guidance[m_position]];
    m_current = p;
    // The stored manoeuvre's paths only observe the data and would end early once the route is
    // gone; this item may live longer, so it gets paths that hold it.
    m_current.manoeuvre = heldCopy(p.manoeuvre);
    float toNext = 0;
    // routeDistance falls towards the finish: 1200 here and 900 at the next guidance point give a
    // section of 300. The last guidance point has no next one and gets 0.
    if (m_position + 1 < guidance.size() && guidance[m_position + 1] < m_data->points.size())
        toNext = p.routeDistance - m_data->points[guidance[m_position + 1]].routeDistance;
    m_current.sectionLength = toNext;
}

route::Iterator<route::RoutePoint>* RouteGuidanceIterator::clone() const
{
    return new RouteGuidanceIterator(m_data, m_position);
}

// Walks the guidance points from the finish back to lowerBound. m_position is one more than the
// index of the current entry, so the unsigned value can come down to the bound, even to 0, without
// wrapping.
RouteViewGuidanceIterator::RouteViewGuidanceIterator(std::shared_ptr<const OwnRouteData> data, uint32_t lowerBound,
    const gfx::Rect& rect)
    : m_data(std::move(data))
    , m_position(uint32_t(m_data->guidance.size()))
    , m_lowerBound(lowerBound)
    , m_rect(rect)
{
    settle();
}

void RouteViewGuidanceIterator::next()
{
    if (m_valid)
        --m_position;
    settle();
}

void RouteViewGuidanceIterator::settle()
{
    const std::vector<uint32_t>& guidance = m_data->guidance;
    const std::vector<route::RoutePoint>& points = m_data->points;
    m_valid = false;
    for (; m_position > m_lowerBound; --m_position) {
        const uint32_t g = m_position - 1;
        if (guidance[g] >= points.size())
            continue;
        const route::RoutePoint& p = points[guidance[g]];
        if (p.manoeuvre && MapMetrics::intersectsInclusive(p.manoeuvre->bounds, m_rect))
            break;
    }
    if (m_position <= m_lowerBound)
        return;
    const uint32_t g = m_position - 1;
    const uint32_t i = guidance[g];
    const route::RoutePoint& p = points[i];
    // finalise flags the points a manoeuvre covers and takes away their own manoeuvres, so this
    // walk stops at the first point after them. With i = 5 and points 6 and 7 covered, j becomes
    // 8: the first path runs from 4 to 8, the second from 8 on.
    uint32_t j = i + 1;
    while (j < points.size() && points[j].has(route::RoutePoint::keepExistingFlag) && !points[j].manoeuvre)
        ++j;
    // When the manoeuvre covers everything up to the finish, both paths meet on the last point.
    if (j >= points.size())
        j = uint32_t(points.size()) - 1;
    const uint32_t from = i > 0 ? i - 1 : 0;
    m_current = p;
    // These ranges can hold the data, since the item belongs to the iterator and not to the data.
    m_current.manoeuvre = Manoeuvre::copyWithPaths(*p.manoeuvre, new RouteRangeIterator(m_data, from, j),
        new RouteRangeIterator(m_data, j));
    float fromPrevious = 0;
    // Here the section is the stretch before the manoeuvre, not the one after it as in
    // RouteGuidanceIterator. The previous guidance point may lie below m_lowerBound and still
    // counts.
    if (g > 0 && guidance[g - 1] < points.size())
        fromPrevious = points[guidance[g - 1]].routeDistance - p.routeDistance;
    m_current.sectionLength = fromPrevious;
    m_valid = true;
}

route::Iterator<route::RoutePoint>* RouteViewGuidanceIterator::clone() const
{
    // The copy rebuilds its item, so the two never share a path cursor.
    RouteViewGuidanceIterator* c = new RouteViewGuidanceIterator(*this);
    // m_position has not moved, so this finds the same item again.
    c->settle();
    return c;
}

OwnRoadRoute::OwnRoadRoute()
    : m_data(std::make_shared<OwnRouteData>())
{
    m_bounds.setEmpty();
}

OwnRoadRoute::~OwnRoadRoute() = default;

bool OwnRoadRoute::appendPoint(const route::RoutePoint& point)
{
    std::vector<route::RoutePoint>& points = m_data->points;
    // Neighbouring points must not share a position: a flagged newcomer is dropped, and one
    // without the flag replaces the point before it, manoeuvre included.
    if (!points.empty() && points.back().position == point.position) {
        if (point.has(route::RoutePoint::keepExistingFlag))
            return false;
        points.back() = point;
    } else {
        points.push_back(point);
    }
    gfx::Rect::extend(m_bounds, point.position.point());
    return true;
}

bool OwnRoadRoute::addRoadPoint(const RouteItemRoad& road, uint32_t flags, os::RefPtr<Manoeuvre> manoeuvre)
{
    const gfx::MapPoint position{road.x, road.y, road.z};
    const std::vector<route::RoutePoint>& points = m_data->points;
    // The distance to the point added before, which lies nearer the finish and becomes the next
    // point once finalise has reversed the order. Three points 300 m and then 200 m apart take
    // m_remaining from 0 to 300 and 500. A point that appendPoint drops has the same position and
    // adds nothing.
    const float distance = points.empty() ? 0.0f
                                          : MapMetrics::distanceMetres(points.back().position.point(), position.point());
    m_remaining += distance;
    const uint32_t bits = (road.roadClass & 0xFF) | route::RoutePoint::isRoadPointFlag
        | (road.trafficSide ? route::RoutePoint::uTurnRightFlag : 0) | flags;
    const route::RoutePoint p(position, road.link, road.name, road.extra, bits, road.speedClass, 0, distance,
        m_remaining, road.cost, std::move(manoeuvre));
    m_cost = m_travelTime = -1;
    return appendPoint(p);
}

namespace {

uint32_t packedAngles(const BranchAngleList& list)
{
    route::OtherAngles angles;
    for (const BranchAngle& a : list)
        angles.add(float(a.angle));
    return angles.packed();
}

// The flags a caller may pass on. keepExistingFlag is masked out, so it comes only from
// addFlaggedPoint, and appendPoint can tell by it which points may be dropped.
constexpr uint32_t routerBits = 0x07700000u & ~route::RoutePoint::keepExistingFlag;

}  // namespace

bool OwnRoadRoute::addPoint(const RouteItemRoad& road, uint32_t flags)
{
    return addRoadPoint(road, flags & routerBits, {});
}

bool OwnRoadRoute::addFlaggedPoint(const RouteItemRoad& road, uint32_t flags)
{
    return addRoadPoint(road, (flags & routerBits) | route::RoutePoint::keepExistingFlag, {});
}

bool OwnRoadRoute::addManoeuvreA(const RouteItemRoad& road, uint32_t flags, int32_t turn, const BranchAngleList& others)
{
    return addRoadPoint(road, flags & routerBits, Manoeuvre::turn(turn, packedAngles(others)));
}

bool OwnRoadRoute::addManoeuvreB(const RouteItemRoad& road, uint32_t flags, uint32_t side, uint32_t rank,
    int32_t angle, const BranchAngleList& others)
{
    return addRoadPoint(road, flags & routerBits, Manoeuvre::sidedTurn(side, rank, angle, packedAngles(others)));
}

bool OwnRoadRoute::addManoeuvreC(const RouteItemRoad& road, uint32_t flags, uint32_t number,
    const BranchAngleList& others)
{
    return addRoadPoint(road, flags & routerBits, Manoeuvre::numberedTurn(number, packedAngles(others)));
}

bool OwnRoadRoute::addManoeuvreD(const RouteItemRoad& road, uint32_t flags)
{
    return addRoadPoint(road, flags & routerBits, Manoeuvre::silent());
}

IteratorPtr<route::RoutePoint> OwnRoadRoute::observedRange(uint32_t first, uint32_t end) const
{
    return IteratorPtr<route::RoutePoint>(RouteRangeIterator::observing(m_data, first, end));
}

void OwnRoadRoute::finalise()
{
    std::vector<route::RoutePoint>& points = m_data->points;
    if (points.empty())
        return;
    // From here on index 0 is the start of the route; a second call would turn it round again.
    std::reverse(points.begin(), points.end());
    const uint32_t n = uint32_t(points.size());
    for (uint32_t i = 0; i < n; ++i) {
        int32_t heading = 0;
        // The first and the last point have only one neighbour and keep heading 0.
        if (i > 0 && i + 1 < n)
            heading = int32_t(route::CourseTracker::turnAt(points[i - 1].position.point(), points[i].position.point(),
                points[i + 1].position.point()));
        points[i] = points[i].withHeading(heading, i > 0 && !(points[i].secondName == points[i - 1].secondName));
    }

    m_data->guidance.clear();
    // Counts the points still covered by the last manoeuvre; they lose their own and give no
    // guidance. The loop runs forward, so analyseManoeuvre finds the points ahead with the flags
    // and manoeuvres they were added with. Afterwards keepExistingFlag stands just on the guidance
    // points and the points they cover.
    uint32_t pending = 0;
    for (uint32_t i = 0; i < n; ++i) {
        route::RoutePoint& p = points[i];
        if (pending > 0) {
            p.manoeuvre = nullptr;
            p.set(route::RoutePoint::keepExistingFlag, true);
            p.setTurnAngle(0);
            --pending;
            continue;
        }
        if (p.manoeuvre) {
            const bool nameChanged = i > 0 && !(p.name == points[i - 1].name);
            os::String text;
            int32_t angle = 0;
            uint32_t covered = 0;
            IteratorPtr<route::RoutePoint> walk(new RouteRangeIterator(m_data, i));
            os::RefPtr<Manoeuvre> found = route::analyseManoeuvre(walk, nameChanged, text, angle, covered);
            walk = nullptr;
            if (found) {
                // Keeps the range inside the route: with n = 10, i = 7 and covered = 4, k is 2,
                // the path runs from 7 to 9, and points 8 and 9 are passed over.
                const uint32_t k = std::min(covered, n - 1 - i);
                p.name = text;
                p.setTurnAngle(angle);
                p.set(route::RoutePoint::keepExistingFlag, true);
                // The second path starts on the point where the first one ends, so the two join
                // without a gap.
                p.manoeuvre = Manoeuvre::copyWithPaths(*found, observedRange(i, i + k), observedRange(i + k,
                    RouteRangeIterator::toEnd));
                // The indices go in ascending, which the binary search in consume needs.
                m_data->guidance.push_back(i);
                pending = k;
            } else {
                p.manoeuvre = nullptr;
                p.set(route::RoutePoint::keepExistingFlag, false);
            }
            continue;
        }
        p.set(route::RoutePoint::keepExistingFlag, false);
    }
    m_guidanceCursor = 0;
    m_start = 0;
    m_bounds.setEmpty();
    resetCaches();
}

void OwnRoadRoute::resetCaches()
{
    // A negative value means not computed; attributeTotal and contextTotal sum again when they
    // find one.
    m_cost = -1;
    m_travelTime = -1;
}

bool OwnRoadRoute::consume(uint32_t n, uint32_t& count, route::RoutePoint* last)
{
    const std::vector<route::RoutePoint>& points = m_data->points;
    const uint32_t left = uint32_t(points.size()) - std::min<uint32_t>(m_start, uint32_t(points.size()));
    // With 10 points, m_start = 8 and n = 5, count is 2 and m_start becomes 10: last receives
    // points[9], and the answer is false because nothing is left.
    count = std::min(n, left);
    for (uint32_t i = m_start; i < m_start + count; ++i) {
        if (m_remaining <= 0)
            break;
        // sectionLength reaches to the next point, so each point passed takes its section off the
        // rest; the lower limit keeps rounding from making it negative.
        m_remaining = std::max(0.0f, m_remaining - points[i].sectionLength);
    }
    m_start += count;
    const std::vector<uint32_t>& guidance = m_data->guidance;
    // The first guidance point not yet passed: for guidance 2, 5, 9 and m_start = 6 the cursor is
    // 2, and at m_start = 5 it is 1.
    m_guidanceCursor = uint32_t(std::lower_bound(guidance.begin(), guidance.end(), m_start) - guidance.begin());
    if (last && !points.empty()) {
        // When nothing was consumed, last receives the final point of the route.
        const uint32_t at = count > 0 ? m_start - 1 : uint32_t(points.size()) - 1;
        *last = points[std::min<uint32_t>(at, uint32_t(points.size()) - 1)];
    }
    if (count > 0)
        m_bounds.setEmpty();
    resetCaches();
    return m_start < points.size();
}

OwnRoadRoute* OwnRoadRoute::copy() const
{
    OwnRoadRoute* c = new OwnRoadRoute;
    c->m_bounds = m_bounds;
    c->m_roadReference = m_roadReference;
    *c->m_data = *m_data;
    c->m_start = m_start;
    c->m_guidanceCursor = m_guidanceCursor;
    c->m_cost = m_cost;
    c->m_travelTime = m_travelTime;
    c->m_trafficLevel = m_trafficLevel;
    c->m_remaining = m_remaining;
    c->m_finishPoint = m_finishPoint;
    // The copied points still share their manoeuvres with this route, and the paths in them
    // observe this route's data. New manoeuvres with paths over the copy's data make the copy
    // independent.
    for (uint32_t i : c->m_data->guidance) {
        if (i >= c->m_data->points.size())
            continue;
        route::RoutePoint& p = c->m_data->points[i];
        if (!p.manoeuvre)
            continue;
        // A path of another type has no end to take over, so the range shrinks to the point
        // itself.
        uint32_t end = i;
        if (const auto* range = dynamic_cast<const RouteRangeIterator*>(p.manoeuvre->path.get()))
            end = range->end();
        p.manoeuvre = Manoeuvre::copyWithPaths(*p.manoeuvre, c->observedRange(i, end),
            c->observedRange(end, RouteRangeIterator::toEnd));
    }
    return c;
}

IteratorPtr<route::RoutePoint> OwnRoadRoute::manoeuvreArrows(const MapPainterView& view)
{
    gfx::Rect rect = view.visibleMapRect(0);
    // Grown by a quarter of its size, so manoeuvres just outside the view are found as well.
    rect.inflate(rect.width() / 4, rect.height() / 4);
    return IteratorPtr<route::RoutePoint>(new RouteViewGuidanceIterator(m_data, m_guidanceCursor, rect));
}

IteratorPtr<route::RoutePoint> OwnRoadRoute::manoeuvres(uint32_t first)
{
    // Summed in 64 bits: cursor 3 and first = 0xFFFFFFFF would wrap to 2 in 32 bits and start
    // among the passed manoeuvres. Clamped to the size, the position gives an iterator without an
    // item.
    const uint64_t position = uint64_t(m_guidanceCursor) + first;
    return IteratorPtr<route::RoutePoint>(
        new RouteGuidanceIterator(m_data, uint32_t(std::min<uint64_t>(position, m_data->guidance.size()))));
}

IteratorPtr<route::RoutePoint> OwnRoadRoute::points(uint32_t first)
{
    const uint64_t index = uint64_t(m_start) + first;
    return IteratorPtr<route::RoutePoint>(
        new RouteRangeIterator(m_data, uint32_t(std::min<uint64_t>(index, m_data->points.size()))));
}

route::IteratorPtr<route::RoadObjects> OwnRoadRoute::roadObjectsFrom(uint32_t)
{
    // No road objects are kept here, so callers get an empty iterator and need no null check.
    return route::IteratorPtr<route::RoadObjects>(new route::EmptyIterator<route::RoadObjects>);
}

route::IteratorPtr<route::RoadObjects> OwnRoadRoute::roadObjects()
{
    return route::IteratorPtr<route::RoadObjects>(new route::EmptyIterator<route::RoadObjects>);
}

gfx::Rect OwnRoadRoute::bounds()
{
    // finalise and consume leave the rectangle empty; it is measured again here, over the points
    // from m_start on, when someone asks for it.
    if (m_bounds.isInverted()) {
        const std::vector<route::RoutePoint>& points = m_data->points;
        for (uint32_t i = m_start; i < points.size(); ++i)
            gfx::Rect::extend(m_bounds, points[i].position.point());
    }
    return m_bounds;
}

template <typename Value>
int64_t OwnRoadRoute::elementSum(Value value) const
{
    const std::vector<route::RoutePoint>& points = m_data->points;
    int64_t sum = 0;
    for (uint32_t i = m_start; i < points.size(); ++i) {
        // Neighbouring points of one object count once, but an object that comes back later counts
        // again: objects 7, 7, 9, 7 with values 10, 10, 5, 10 give 25. The first point left is
        // counted even if the passed one before it had the same object.
        if (i > m_start && points[i].objectId == points[i - 1].objectId)
            continue;
        const int64_t v = value(points[i]);
        // One negative value voids the whole sum.
        if (v < 0)
            return -1;
        sum += v;
    }
    return sum;
}

namespace {

int32_t clampedTotal(int64_t sum)
{
    // Passes the void sum on as -1 and caps a sum too large for the result at INT32_MAX.
    return sum < 0 ? -1 : int32_t(std::min<int64_t>(sum, INT32_MAX));
}

}  // namespace

int32_t OwnRoadRoute::attributeTotal()
{
    if (m_cost < 0)
        m_cost = clampedTotal(elementSum([](const route::RoutePoint& p) { return int64_t(p.attribute); }));
    return m_cost;
}

int32_t OwnRoadRoute::contextTotal(OnlineDataLayer* traffic, float)
{
    // An earlier total is reused until the layer's level rises above the one remembered with it.
    if (traffic && traffic->level() > m_trafficLevel)
        m_travelTime = -1;
    if (m_travelTime >= 0)
        return m_travelTime;
    m_travelTime = clampedTotal(elementSum([traffic](const route::RoutePoint& p) {
        // An attribute of 1600 gives a time of 100, which a layer answering 3 over 2 turns into
        // 150.
        const int32_t time = int32_t(p.attribute >> 4);
        if (!traffic)
            return int64_t(time);
        uint32_t level = 3;
        uint32_t numerator = 1;
        uint32_t denominator = 1;
        traffic->elementState(p.objectId, level, numerator, denominator);
        // A layer that answers no denominator leaves the time as it is.
        if (denominator == 0)
            return int64_t(time);
        return int64_t(os::mulDiv(time, int32_t(numerator), int32_t(denominator)));
    }));
    if (traffic)
        m_trafficLevel = traffic->level();
    return m_travelTime;
}

int32_t OwnRoadRoute::argumentTotal(OnlineDataLayer* traffic)
{
    // This total is computed anew on each call and takes the attribute whole, without the shift
    // contextTotal applies.
    if (!traffic)
        return clampedTotal(elementSum([](const route::RoutePoint& p) { return int64_t(p.attribute); }));
    return clampedTotal(elementSum([traffic](const route::RoutePoint& p) {
        uint32_t level = 3;
        uint32_t numerator = 1;
        uint32_t denominator = 1;
        const uint32_t state = traffic->elementState(p.objectId, level, numerator, denominator);
        // A single closed element makes the whole total -1, as elementSum stops at it.
        if (state == OnlineDataLayer::stateClosed)
            return int64_t(-1);
        // Integer division could bring a small value to 0; an attribute of 1 scaled by 1 over 4
        // still counts as 1.
        if (state == OnlineDataLayer::stateScaled && denominator != 0)
            return std::max<int64_t>(1, int64_t(p.attribute) * numerator / denominator);
        return int64_t(p.attribute);
    }));
}

bool OwnRoadRoute::containsObject(uint32_t elementId) const
{
    // Searches from index 0, so points that consume has passed are found too.
    for (const route::RoutePoint& p : m_data->points)
        if (p.objectId == elementId)
            return true;
    return false;
}

uint32_t OwnRoadRoute::buildLines(const MapPainterView& view, gfx::MapPoint& first, gfx::MapPoint& last,
    route::RouteLines& lines, OnlineDataLayer*)
{
    return routeLine(view, first, last, lines);
}

uint32_t OwnRoadRoute::jamSections(uint32_t, std::vector<route::JamSection>& sections, OnlineDataLayer*)
{
    sections.clear();
    return 0;
}

bool OwnRoadRoute::addPointItem(const RouteItemRoad& road, bool major, bool type67)
{
    return addPoint(road, (major ? route::RoutePoint::flag24 : 0) | (type67 ? route::RoutePoint::flag26 : 0));
}

// Being flagged, the point is dropped when it lies on the one added before and cannot replace that
// one's manoeuvre.
bool OwnRoadRoute::addRoundaboutPoint(const RouteItemRoad& road) { return addFlaggedPoint(road, 0); }

bool OwnRoadRoute::addRoundaboutExit(const RouteItemRoad& road) { return addManoeuvreD(road, 0); }

bool OwnRoadRoute::addRoundaboutEntry(const RouteItemRoad& road, int32_t, uint32_t exitNumber,
    const BranchAngleList& exits)
{
    return addManoeuvreC(road, 0, exitNumber, exits);
}

bool OwnRoadRoute::addTurnItem(const RouteItemRoad& road, uint32_t kind, uint32_t rank, int32_t angle, bool major,
    bool type67, const BranchAngleList& branches)
{
    return addManoeuvreB(road, (major ? route::RoutePoint::flag24 : 0) | (type67 ? route::RoutePoint::flag26 : 0), kind, rank,
        angle, branches);
}

bool OwnRoadRoute::addJunctionItem(const RouteItemRoad& road, int32_t angle, bool major, bool type67,
    const BranchAngleList& branches)
{
    return addManoeuvreA(road, (major ? route::RoutePoint::flag24 : 0) | (type67 ? route::RoutePoint::flag26 : 0), angle,
        branches);
}

bool OwnRoadRoute::latestItemOfKind(uint32_t kind, int32_t& x, int32_t& y) const
{
    const std::vector<route::RoutePoint>& points = m_data->points;
    // The back holds the latest addition only until finalise reverses the points. kind is a mask,
    // so one call can ask for several kinds; a manoeuvre that is neither numbered nor silent
    // counts as a turn.
    for (auto it = points.rbegin(); it != points.rend(); ++it) {
        if (!it->manoeuvre)
            continue;
        uint32_t bit = RoutePart::turnKind;
        if (it->manoeuvre->kind == Manoeuvre::numberedTurnKind)
            bit = RoutePart::roundaboutEntryKind;
        else if (it->manoeuvre->kind == Manoeuvre::silentKind)
            bit = RoutePart::roundaboutExitKind;
        if ((bit & kind) != 0) {
            x = it->position.x;
            y = it->position.y;
            return true;
        }
    }
    return false;
}
