/*
 * Holds a leg of straight lines, measures it and turns the part in view into polylines. Points are
 * added last one first, each carrying the distance to the point added before it and the length so
 * far; finish then reverses them. The store's two vectors must stay in step index for index.
 * Afterwards cut only moves the start index, and the box, the totals and the drawing read from
 * there on. Box and totals are caches: an inverted box or a negative total is worked out again at
 * the next request.
 */
#include "map/route/RoutePointList.h"

#include "map/MapMetrics.h"
#include "map/MapPainter.h"
#include "map/OnlineDataLayer.h"
#include "map/route/CourseTracker.h"
#include "map/route/RoadPosition.h"
#include "os/core/FastMath.h"
#include "os/io/OutputStream.h"

#include <algorithm>
#include <cmath>

namespace route {

namespace {

gfx::Point planePoint(const gfx::MapPoint& p)
{
    return {p.x, p.y};
}

void writeWord(os::OutputStream& stream, uint32_t value)
{
    // Shifting gives the same byte order on every host: 0x11223344 goes out as 44 33 22 11.
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    os::writeAll(stream, bytes, 4);
}

bool samePlace(const gfx::MapPoint& a, const gfx::MapPoint& b)
{
    // Height counts too, so two points one above the other stay separate.
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Whether the box of a segment meets the area (edges included); in a tilted view each end
// is raised by its height.
bool segmentMeets(const gfx::MapPoint& a, const gfx::MapPoint& b, int32_t tilt, const gfx::Rect& area)
{
    // The sum is made in 64 bits because two 32-bit values can overflow as signed numbers.
    const int32_t ay = tilt ? int32_t(int64_t(a.y) + a.z) : a.y;
    const int32_t by = tilt ? int32_t(int64_t(b.y) + b.z) : b.y;
    return std::max(a.x, b.x) >= area.minX && std::min(a.x, b.x) <= area.maxX && std::max(ay, by) >= area.minY
        && std::min(ay, by) <= area.maxY;
}

}  // namespace

gfx::Rect visibleRectWithMargin(const MapPainterView& view)
{
    gfx::Rect rect = view.visibleMapRect(0);
    // A visible area of 400 by 200 grows by 100 and 50 on each side, to 600 by 300.
    rect.inflate(rect.width() / 4, rect.height() / 4);
    return rect;
}

RoutePointCursor::RoutePointCursor(os::RefPtr<RoutePointStore> store, uint32_t index, uint32_t end)
    : m_store(std::move(store))
    , m_index(index)
    , m_end(end)
{
}

const RoutePoint* RoutePointCursor::current() const
{
    // With the default end the first test is never true and the size alone stops the cursor. The
    // size is read at each call, so points appended later are reached as well.
    if (m_index > m_end || m_index >= m_store->points.size())
        return nullptr;
    return &m_store->points[m_index];
}

RoutePointList::RoutePointList()
    : m_store(new RoutePointStore)
{
    m_box.setEmpty();
}

RoutePointList::RoutePointList(const std::vector<gfx::MapPoint>& points)
    : RoutePointList()
{
    // The unsigned index is tested before it is lowered: three points are visited as 2, 1, 0, and
    // an empty vector is left alone.
    for (size_t i = points.size(); i-- > 0;)
        appendPosition(RoadPosition{points[i], {}, {}, {}, 0, 65535});
    finish();
}

RoutePointList::~RoutePointList() = default;

void RoutePointList::dropCaches()
{
    m_cachedMetres = -1;
    m_cachedTime = -1;
}

bool RoutePointList::append(const RoutePoint& point)
{
    std::vector<RoutePoint>& points = m_store->points;
    // Coinciding neighbours would give a segment of no length and no usable direction for the turn
    // angle. The position vector needs no change here, as its last entry is equal.
    if (!points.empty() && samePlace(points.back().position, point.position)) {
        points.back() = point;
        return false;
    }
    points.push_back(point);
    m_store->positions.push_back(point.position);
    gfx::Rect::extend(m_box, planePoint(point.position));
    dropCaches();
    return true;
}

float RoutePointList::addSegment(const RoadPosition& position)
{
    // The first point added is the end of the leg and has no segment after it.
    if (m_store->points.empty())
        return 0.0f;
    const float d = MapMetrics::distanceMetres(planePoint(position.point), planePoint(m_store->points.back().position));
    m_length += d;
    return d;
}

bool RoutePointList::appendPosition(const RoadPosition& position)
{
    // Must run before append, while the last stored point is still the following one. For segments
    // of 100 and then 50 metres the points get route distances 0, 100 and 150.
    const float d = addSegment(position);
    RoutePoint p;
    p.position = position.point;
    p.objectId = 0xFFFFFFFF;
    p.attribute = uint32_t(d);
    p.setTurnAngle(0);
    p.sectionLength = d;
    p.routeDistance = m_length;
    append(p);
    return true;
}

float RoutePointList::turnAngleAt(uint32_t index) const
{
    const std::vector<RoutePoint>& points = m_store->points;
    if (index == 0 || index + 1 >= points.size())
        return 0.0f;
    return CourseTracker::turnAt(planePoint(points[index - 1].position), planePoint(points[index].position),
        planePoint(points[index + 1].position));
}

void RoutePointList::finish()
{
    std::vector<RoutePoint>& points = m_store->points;
    // Both vectors are reversed together. A second call would put the points back into building
    // order.
    std::reverse(points.begin(), points.end());
    std::reverse(m_store->positions.begin(), m_store->positions.end());
    std::vector<RoutePoint> turned;
    turned.reserve(points.size());
    // Angles need the reversed order, since the neighbours before and after decide the sign of a
    // turn. Truncation goes towards zero: 44.9 becomes 44 and -44.9 becomes -44.
    for (uint32_t i = 0; i < points.size(); ++i)
        turned.push_back(points[i].withHeading(int32_t(std::trunc(turnAngleAt(i))), false));
    points.swap(turned);
    dropCaches();
}

IteratorPtr<RoutePoint> RoutePointList::manoeuvreArrows(const MapPainterView&)
{
    return IteratorPtr<RoutePoint>(new EmptyIterator<RoutePoint>);
}

IteratorPtr<RoutePoint> RoutePointList::manoeuvres(uint32_t)
{
    return IteratorPtr<RoutePoint>(new EmptyIterator<RoutePoint>);
}

IteratorPtr<RoutePoint> RoutePointList::points(uint32_t first)
{
    // The start index is added once, here; a later cut does not move a cursor already handed out.
    return IteratorPtr<RoutePoint>(new RoutePointCursor(m_store, m_start + first));
}

IteratorPtr<RoadObjects> RoutePointList::roadObjectsFrom(uint32_t)
{
    return IteratorPtr<RoadObjects>(new EmptyIterator<RoadObjects>);
}

IteratorPtr<RoadObjects> RoutePointList::roadObjects()
{
    return IteratorPtr<RoadObjects>(new EmptyIterator<RoadObjects>);
}

gfx::Rect RoutePointList::bounds()
{
    // Filled again after cut has emptied it, from the points still ahead only.
    if (m_box.isInverted()) {
        const std::vector<RoutePoint>& points = m_store->points;
        for (size_t i = m_start; i < points.size(); ++i)
            gfx::Rect::extend(m_box, planePoint(points[i].position));
    }
    return m_box;
}

int32_t RoutePointList::attributeTotal()
{
    if (m_cachedMetres >= 0)
        return m_cachedMetres;
    const std::vector<RoutePoint>& points = m_store->points;
    uint32_t total = 0;
    uint32_t current = 0xFFFFFFFF;
    for (size_t i = m_start; i < points.size(); ++i) {
        // Only a change of object adds a value, so a run of points on one object counts once.
        // Objects 5, 5, 7 with attributes 10, 10, 4 give 14.
        if (points[i].objectId == current)
            continue;
        current = points[i].objectId;
        // A point without an object adds nothing.
        if (current != 0xFFFFFFFF)
            total += points[i].attribute;
    }
    // The cap keeps the result from turning negative, which would read as an empty cache.
    m_cachedMetres = int32_t(std::min<uint32_t>(total, 0x7FFFFFFF));
    return m_cachedMetres;
}

int32_t RoutePointList::contextTotal(OnlineDataLayer* traffic, float)
{
    // A higher level than the one stored with the total means newer traffic data, so the total is
    // stale.
    if (traffic && traffic->level() > m_cachedStamp)
        m_cachedTime = -1;
    if (m_cachedTime < 0) {
        const std::vector<RoutePoint>& points = m_store->points;
        int64_t total = 0;
        uint32_t current = 0xFFFFFFFF;
        for (size_t i = m_start; i < points.size(); ++i) {
            if (points[i].objectId == current)
                continue;
            current = points[i].objectId;
            if (current == 0xFFFFFFFF)
                continue;
            // An attribute of 800 gives 50; a ratio of 3 to 2 from the traffic layer makes it 75.
            // The ratio starts as 1 to 1, and a zero denominator leaves the value alone.
            int32_t value = int32_t(points[i].attribute / 16);
            if (traffic) {
                uint32_t base = uint32_t(value), numerator = 1, denominator = 1;
                traffic->objectRatio(current, base, numerator, denominator);
                if (denominator != 0)
                    value = os::mulDiv(value, int32_t(numerator), int32_t(denominator));
            }
            total += value;
        }
        m_cachedTime = int32_t(std::clamp<int64_t>(total, 0, 0x7FFFFFFF));
        if (traffic)
            m_cachedStamp = traffic->level();
    }
    return m_cachedTime;
}

int32_t RoutePointList::argumentTotal(OnlineDataLayer*)
{
    return attributeTotal();
}

void RoutePointList::notifyLegs(uint32_t) {}

bool RoutePointList::containsObject(uint32_t) const
{
    return false;
}

uint32_t RoutePointList::buildLines(const MapPainterView& view, gfx::MapPoint& first, gfx::MapPoint& last,
    RouteLines& lines, OnlineDataLayer*)
{
    lines.clear();
    const std::vector<gfx::MapPoint>& points = m_store->positions;
    const uint32_t c = uint32_t(points.size());
    // With every point passed, both ends become the last point; an empty list leaves them
    // untouched.
    if (m_start >= c) {
        if (c != 0)
            first = last = points.back();
        return 0;
    }
    first = points[m_start];
    last = points.back();
    const gfx::Rect area = visibleRectWithMargin(view);
    if (!gfx::Rect::intersectsInclusive(bounds(), area))
        return 0;
    const int32_t tilt = view.tilt() != MapPainterView::topDownTilt ? 1 : 0;
    PointPools& pools = lines.pools();

    uint32_t previous = m_start;
    uint32_t at = m_start + 1;
    while (at < c) {
        // Skips segments outside the area; previous ends as the near end of the first one that
        // meets it.
        while (at < c && !segmentMeets(points[previous], points[at], tilt, area))
            previous = at++;
        if (at >= c)
            break;
        os::RefPtr<StyledPolyline> line(new StyledPolyline);
        // The range never needs more than all c points. With c = 300 it grows from 128 to 256 and
        // then by 44 to 300.
        uint32_t capacity = std::min(c, polylineChunk);
        if (!line->appendMapPoints(pools, capacity))
            break;
        const uint32_t base = uint32_t(line->range->mapIndex);
        pools.map[base] = points[previous];
        uint32_t filled = 1;
        while (at < c) {
            // Stored before the test below, so a polyline ends with the first segment that no
            // longer meets the area.
            pools.map[base + filled++] = points[at];
            bool full = false;
            if (filled == capacity) {
                const uint32_t more = c - capacity <= polylineChunk ? c - capacity : polylineChunk;
                full = more == 0 || !pools.map.appendDefault(more);
                if (!full) {
                    capacity += more;
                    line->range->count = capacity;
                }
            }
            const bool inside = segmentMeets(points[previous], points[at], tilt, area);
            previous = at;
            // A range that cannot grow ends the polyline here; the next one starts at it.
            if (!inside || full)
                break;
            ++at;
        }
        // The range is the pool's last: what it did not fill goes back.
        line->range->giveBackMapPoints(capacity - filled);
        lines.append(std::move(line));
        if (at >= c)
            break;
        // previous already names the last stored point, so a following polyline begins there and
        // leaves no gap.
        ++at;
    }
    return lines.size();
}

uint32_t RoutePointList::jamSections(uint32_t, std::vector<JamSection>& sections, OnlineDataLayer*)
{
    sections.clear();
    return 0;
}

bool RoutePointList::cut(uint32_t count, uint32_t& removed, RoutePoint* last)
{
    const std::vector<RoutePoint>& points = m_store->points;
    const uint32_t c = uint32_t(points.size());
    const uint32_t from = m_start;
    // Added in 64 bits so that a huge count cannot wrap. With 10 points, start 7 and count 5, 12
    // is not below 10: three are removed and none remain.
    const bool remain = uint64_t(from) + count < c;
    removed = remain ? count : c - std::min(from, c);
    m_start = from + removed;
    for (uint32_t i = from; i < m_start && m_length > 0; ++i)
        m_length -= points[i].sectionLength;
    // Nothing is left to drive once every point is passed, whatever rounding left over.
    if (m_length < 0 || !remain)
        m_length = 0;
    if (last && c != 0)
        *last = !remain ? points.back() : m_start == 0 ? points[0] : points[m_start - 1];
    // The box covered the passed points too; bounds rebuilds it without them.
    if (removed != 0)
        m_box.setEmpty();
    dropCaches();
    return remain;
}

RouteLeg* RoutePointList::clone() const
{
    auto* copy = new RoutePointList;
    // The vectors are copied into the new list's own store, so changes to one leg never show in
    // the other.
    copy->m_store->points = m_store->points;
    copy->m_store->positions = m_store->positions;
    copy->m_box = m_box;
    copy->m_cachedMetres = m_cachedMetres;
    copy->m_cachedTime = m_cachedTime;
    copy->m_cachedStamp = m_cachedStamp;
    copy->m_length = m_length;
    copy->m_start = m_start;
    return copy;
}

void RoutePointList::write(os::OutputStream& stream) const
{
    const std::vector<RoutePoint>& points = m_store->points;
    // Passed points are written too; the start index is not.
    writeWord(stream, uint32_t(points.size()));
    for (const RoutePoint& p : points) {
        writeWord(stream, uint32_t(p.position.x));
        writeWord(stream, uint32_t(p.position.y));
        writeWord(stream, uint32_t(p.position.z));
    }
}

}  // namespace route
