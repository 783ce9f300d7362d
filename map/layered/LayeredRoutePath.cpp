/*
 * Holds a route's path as a ring of steps that are decoded on demand and split into halves where
 * more detail is asked for. The constructor makes the steps from the element list, trims both ends
 * to the requested positions, links the ring and then registers for low memory. A RouteCursor
 * moves along the ring by step or by point and descends into halves as its level and position
 * demand. Cursors count themselves on the path, and decoded data are released while the path's own
 * cursor is the sole one.
 */
#include "map/layered/LayeredRoutePath.h"

#include "map/MapMetrics.h"
#include "os/core/LowMemoryHandler.h"
#include "os/core/MemoryManager.h"
#include "os/core/ScopedLock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Writes the low byte first: 0x1234 becomes 0x34, 0x12. The caller must provide room for both
// bytes.
void putU16(uint8_t* block, uint32_t at, uint16_t value)
{
    block[at] = uint8_t(value);
    block[at + 1] = uint8_t(value >> 8);
}

void putU32(uint8_t* block, uint32_t at, uint32_t value)
{
    for (uint32_t i = 0; i < 4; ++i)
        block[at + i] = uint8_t(value >> (8 * i));
}

// Drops a repeated first point of a polyline longer than two points.
void dropRepeatedFirst(os::Vector<gfx::MapPoint>& polyline)
{
    // Heights are not compared. The size test leaves a line of two equal points alone, so it keeps
    // both its ends.
    if (polyline.size() > 2 && polyline[0].point() == polyline[1].point())
        polyline.erase(1);
}

}

// Writes two records of 44 bytes, at 48 to 91 and at 216 to 259, so the block must hold at least
// 260 bytes. The bytes between them stay as they are.
void resetRouteRequest(uint8_t* block)
{
    for (uint32_t base : {48u, 216u}) {
        std::memset(block + base, 0, 32);
        putU16(block, base + 32, 1);
        putU16(block, base + 34, 1);
        putU32(block, base + 36, 0);
        putU32(block, base + 40, 0);
    }
}

RouteStep::RouteStep(MapLayer* stepLayer, uint8_t direction, uint32_t index, RouteStep* owner)
    : forward(direction)
    , element(index)
    , layer(stepLayer)
    , parent(owner)
{
}

RouteStep::~RouteStep() = default;

uint32_t RouteStep::depth() const
{
    uint32_t d = 0;
    for (const RouteStep* p = parent; p; p = p->parent)
        ++d;
    return d;
}

// Read on first use and then kept; the reference is good until release() drops the record. The
// trim functions rely on this call to have filled m_record before they change its length.
const LayerElement& RouteStep::record()
{
    if (!m_record) {
        m_record.reset(new LayerElement);
        layer->readElement(element, *m_record);
    }
    return *m_record;
}

const os::Vector<gfx::MapPoint>& RouteStep::points()
{
    if (!m_points) {
        m_points.reset(new os::Vector<gfx::MapPoint>);
        layer->elementPoints3D(record(), *m_points);
        // The layer gives the points in stored order; a step travelled against it is reversed once
        // here, so callers see travel order.
        if (forward == 0)
            m_points->reverse();
    }
    return *m_points;
}

// Splits a compound step on first use and keeps both halves. Gives null for the ring's sentinel, a
// plain element, a step at the depth limit or a failed split, and callers then stay on the whole
// step.
RouteStep* RouteStep::half(uint32_t i)
{
    if (!layer || !record().compound)
        return nullptr;
    if (!m_first) {
        if (depth() >= MapLayer::maxCompoundDepth)
            return nullptr;
        LayerElementRef a;
        LayerElementRef b;
        if (!layer->splitCompound({forward, element}, a, b))
            return nullptr;
        m_first.reset(new RouteStep(layer, a.forward, a.element, this));
        m_second.reset(new RouteStep(layer, b.forward, b.element, this));
        // The halves link outwards to the neighbours, but the neighbours still link to the whole
        // step. A cursor that comes back from a neighbour thus meets the whole step first and
        // descends again if it needs to. The links are copied, so the ring must be linked before a
        // step is split.
        m_first->prev = prev;
        m_first->next = m_second.get();
        m_second->prev = m_first.get();
        m_second->next = next;
    }
    return i == 0 ? m_first.get() : m_second.get();
}

const gfx::Rect& RouteStep::box()
{
    if (!m_hasBox) {
        const os::Vector<gfx::MapPoint>& polyline = points();
        bounds.setEmpty();
        bounds.extendByPoints3(polyline.data(), int32_t(polyline.size()));
        const uint32_t level = record().precision;
        // The margin is 2^(31 - level) map units, held between 1 and 2^30: level 20 gives 2048.
        // The clamps keep the shift valid for level 0 and for levels above 31.
        const int32_t grow = int32_t(1u << (level >= 31 ? 0 : level == 0 ? 30 : std::min(30u, 31u - level)));
        // An empty polyline keeps its empty box; widening it could make it appear to cover
        // something.
        if (!polyline.empty())
            bounds.inflate(grow, grow);
        m_hasBox = true;
    }
    return bounds;
}

const ElementDetails& RouteStep::details()
{
    if (!m_details) {
        m_details.reset(new ElementDetails);
        layer->elementDetails(record(), *m_details);
    }
    return *m_details;
}

// Drops what can be decoded again. The halves are destroyed, so no cursor may stand on one of
// them.
void RouteStep::release()
{
    m_first.reset();
    m_second.reset();
    m_hasBox = false;
    m_details.reset();
    m_junction.reset();
    // A trimmed step's points and length were made from the request, and decoding the element
    // again would bring back its full extent.
    if (trimmed)
        return;
    m_points.reset();
    m_record.reset();
}

// Does not set the polyline; place() or the path's constructor does that.
RouteCursor::RouteCursor(LayeredRoutePath* path, RouteStep* step)
    : m_step(step)
{
    hold(path);
}

RouteCursor::RouteCursor(const RouteCursor& other)
    : position(other.position)
    , level(other.level)
    , m_step(other.m_step)
    , m_pointIndex(other.m_pointIndex)
    , m_points(other.m_points)
{
    hold(other.m_path);
}

RouteCursor& RouteCursor::operator=(const RouteCursor& other)
{
    // Without this test drop() would clear m_path before hold() reads it from the same object.
    if (this == &other)
        return *this;
    drop();
    hold(other.m_path);
    position = other.position;
    level = other.level;
    m_step = other.m_step;
    m_pointIndex = other.m_pointIndex;
    m_points = other.m_points;
    return *this;
}

RouteCursor::~RouteCursor()
{
    drop();
}

void RouteCursor::hold(LayeredRoutePath* path)
{
    m_path = path;
    if (!m_path)
        return;
    // The low-memory handler may run on another thread: it reads the count under its lock.
    if (os::LowMemoryHandler* handler = m_path->m_handler) {
        os::ScopedLock lock(handler->mutex());
        ++m_path->m_useCount;
    } else {
        // Without a handler there is no lock to take, as while the path's constructor sets its own
        // cursor.
        ++m_path->m_useCount;
    }
}

void RouteCursor::drop()
{
    if (m_path) {
        if (os::LowMemoryHandler* handler = m_path->m_handler) {
            os::ScopedLock lock(handler->mutex());
            --m_path->m_useCount;
        } else {
            --m_path->m_useCount;
        }
    }
    m_path = nullptr;
}

// Accepts the sentinel too, which leaves the cursor without a polyline. An index past the end is
// moved to the last point.
void RouteCursor::place(RouteStep* step, uint32_t index)
{
    m_step = step;
    m_points = onNode() ? &m_step->points() : nullptr;
    m_pointIndex = m_points && !m_points->empty() ? std::min<uint32_t>(index, m_points->size() - 1) : 0;
}

void RouteCursor::nextNode()
{
    if (!onNode())
        return;
    next();
    place(m_step, 0);
}

void RouteCursor::previousNode()
{
    // Starting from the sentinel is allowed and leads to the last step, whereas nextNode stays put
    // there.
    if (!m_step)
        return;
    prev();
    place(m_step, 0);
}

void RouteCursor::nextPoint()
{
    if (!onNode())
        return;
    ++m_pointIndex;
    const uint32_t count = m_points ? m_points->size() : 0;
    // A step's last point is also the first of the next, so it is given once: a step of 3 points
    // followed by another yields points 0 and 1, then point 0 of the next. The route's last step
    // yields its final point as well.
    if (m_pointIndex >= count || (hasNextNode() && m_pointIndex + 1 == count))
        nextNode();
}

void RouteCursor::previousPoint()
{
    if (!m_step)
        return;
    if (m_pointIndex > 0 && onNode()) {
        --m_pointIndex;
        return;
    }
    const bool hadPolyline = onNode();
    prev();
    if (!onNode()) {
        m_points = nullptr;
        m_pointIndex = 0;
        return;
    }
    m_points = &m_step->points();
    const uint32_t count = m_points->size();
    // Coming from a following step, the joint has just been visited, so the cursor goes to the
    // last point but one; coming from the sentinel, it goes to the last point. With 3 points that
    // is index 1 or 2.
    const uint32_t back = hadPolyline ? 2 : 1;
    m_pointIndex = count >= back ? count - back : 0;
}

// Whole metres to the next point of the step. The last segment takes what the record's length
// leaves over, so the parts add up to it: length 100 with segments of 30.7 and 40.2 metres before
// the last leaves 100 - 30 - 40 = 30.
float RouteCursor::distanceToNext()
{
    if (!onPoint())
        return 0;
    const os::Vector<gfx::MapPoint>& p = *m_points;
    const uint32_t count = p.size();
    if (m_pointIndex + 1 >= count)
        return 0;
    const gfx::Point last = p[count - 1].point();
    const gfx::Point next = p[m_pointIndex + 1].point();
    if (!(next == last))
        return std::floor(MapMetrics::distanceMetres(p[m_pointIndex].point(), next));
    float others = 0;
    for (uint32_t i = 0; i + 2 < count; ++i)
        others += std::floor(MapMetrics::distanceMetres(p[i].point(), p[i + 1].point()));
    const float length = float(m_step->record().length);
    return length > others ? length - others : 0.0f;
}

bool RouteCursor::enterChild(uint32_t i)
{
    if (!onNode())
        return false;
    RouteStep* child = m_step->half(i);
    if (!child)
        return false;
    place(child, 0);
    return true;
}

// Level 0 turns the precision test off and position 0 the length test. The sentinel has no layer
// and is not refined.
bool RouteCursor::needsDetail()
{
    if (!m_step || !m_step->layer)
        return false;
    const LayerElement& record = m_step->record();
    if (level != 0 && record.precision < level)
        return true;
    return position != 0 && record.length > position;
}

void RouteCursor::next()
{
    if (!m_step)
        return;
    // Enters a step from its start, so it descends through first halves; prev() mirrors this with
    // second halves. If a step cannot be split, the cursor stays on it although it is coarser than
    // asked for.
    m_step = m_step->next;
    while (needsDetail()) {
        RouteStep* half = m_step->half(0);
        if (!half)
            break;
        m_step = half;
    }
}

void RouteCursor::prev()
{
    if (!m_step)
        return;
    m_step = m_step->prev;
    while (needsDetail()) {
        RouteStep* half = m_step->half(1);
        if (!half)
            break;
        m_step = half;
    }
}

void RouteCursor::setLevel(uint8_t newLevel, bool keepPointIndex)
{
    level = newLevel;
    // Going back and forward again makes next() descend into this step from its start. A coarser
    // level does not climb to the parent: the cursor keeps its step, and later moves go by the new
    // level.
    if (needsDetail()) {
        prev();
        next();
    }
    if (!keepPointIndex || m_pointIndex == 0) {
        m_pointIndex = 0;
        m_points = m_step && m_step->layer ? &m_step->points() : nullptr;
    }
}

LayeredRoutePath::LayeredRoutePath(MapLayer& layer, const RouteRequest& request,
    const os::Vector<LayerElementRef>& refs)
    : m_layer(&layer)
    , m_request(request)
{
    // Trimming may add or replace steps, so it comes before the linking. The handler is registered
    // last, when the path is complete.
    for (const LayerElementRef& ref : refs)
        ownStep(ref.forward, ref.element);
    trimEnds();
    linkRing();
    m_cursor = RouteCursor(this, first());
    m_cursor.m_points = first()->layer ? &first()->points() : nullptr;
    m_handler = os::MemoryManager::instance().addHandler(this, &LayeredRoutePath::releaseMemory);
}

LayeredRoutePath::~LayeredRoutePath()
{
    os::MemoryManager::instance().removeHandler(m_handler);
    // Cleared before the cursor is reset, so that drop() does not lock the mutex of a handler
    // already removed.
    m_handler = nullptr;
    m_cursor = RouteCursor();
    m_steps.clear();
}

RouteStep* LayeredRoutePath::ownStep(uint8_t forward, uint32_t element)
{
    // Steps are separate heap objects, so the returned pointer survives growth of the vector. The
    // step is not linked until linkRing runs.
    m_steps.push_back(std::make_unique<RouteStep>(m_layer, forward, element));
    return m_steps.back().get();
}

// The sentinel closes the ring at both ends: it follows the last step and precedes the first.
// Without steps it links to itself.
void LayeredRoutePath::linkRing()
{
    RouteStep* previous = &m_ring;
    for (const auto& step : m_steps) {
        step->prev = previous;
        previous->next = step.get();
        previous = step.get();
    }
    previous->next = &m_ring;
    m_ring.prev = previous;
}

void LayeredRoutePath::trimEnds()
{
    const RouteEndPosition& s = m_request.start;
    const RouteEndPosition& e = m_request.end;
    // Both ends lie on one element, so a single step replaces the list. Between the two end points
    // come the stored points that separate them: point indices 1 and 4 give 2, 3, 4, and the way
    // back from 4 to 1 gives 4, 3, 2.
    if (s.link == -1 && e.link == -1) {
        m_steps.clear();
        RouteStep* step = ownStep(s.forward, s.element);
        os::Vector<gfx::MapPoint> stored;
        m_layer->elementPoints3D(step->record(), stored);
        auto polyline = std::make_unique<os::Vector<gfx::MapPoint>>();
        polyline->push_back(s.point);
        if (s.offset < e.offset) {
            for (uint32_t i = s.pointIndex + 1; i <= e.pointIndex && i < stored.size(); ++i)
                polyline->push_back(stored[i]);
        } else {
            for (uint32_t i = s.pointIndex; i > e.pointIndex && i < stored.size(); --i)
                polyline->push_back(stored[i]);
        }
        polyline->push_back(e.point);
        step->m_points.reset(polyline.release());
        // The record was filled by the record() call above. Offsets count along the stored
        // direction, so the length is their difference whichever way the route runs.
        step->m_record->length = s.offset < e.offset ? e.offset - s.offset : s.offset - e.offset;
        step->trimmed = true;
        return;
    }
    trimStart();
    trimEnd();
}

void LayeredRoutePath::trimStart()
{
    const RouteEndPosition& s = m_request.start;
    RouteStep probe(m_layer, s.forward, s.element);
    // An offset beyond the element leaves the start untrimmed.
    if (s.offset > probe.record().length)
        return;
    os::Vector<gfx::MapPoint> stored;
    m_layer->elementPoints3D(probe.record(), stored);
    auto polyline = std::make_unique<os::Vector<gfx::MapPoint>>();
    polyline->push_back(s.point);
    if (s.forward) {
        for (uint32_t i = s.pointIndex + 1; i < stored.size(); ++i)
            polyline->push_back(stored[i]);
    } else {
        // The point index is outside data: the walk starts within the polyline.
        for (uint32_t i = std::min<uint64_t>(uint64_t(s.pointIndex) + 1, stored.size()); i-- > 0;) {
            if (i < stored.size())
                polyline->push_back(stored[i]);
        }
    }
    // A start that lies exactly on a stored point would otherwise appear twice.
    dropRepeatedFirst(*polyline);
    RouteStep* step = nullptr;
    if (!m_steps.empty() && m_steps.front()->element == s.element && m_steps.front()->forward == s.forward) {
        step = m_steps.front().get();
    } else {
        m_steps.insert(m_steps.begin(), std::make_unique<RouteStep>(m_layer, s.forward, s.element));
        step = m_steps.front().get();
    }
    const uint32_t length = step->record().length;
    step->m_points.reset(polyline.release());
    // On an element of 100 metres with the start at offset 30, 70 metres remain forward and 30
    // backward.
    step->m_record->length = s.forward ? length - s.offset : s.offset;
    step->trimmed = true;
}

void LayeredRoutePath::trimEnd()
{
    const RouteEndPosition& e = m_request.end;
    RouteStep probe(m_layer, e.forward, e.element);
    if (e.offset > probe.record().length)
        return;
    os::Vector<gfx::MapPoint> stored;
    m_layer->elementPoints3D(probe.record(), stored);
    auto polyline = std::make_unique<os::Vector<gfx::MapPoint>>();
    if (e.forward) {
        for (uint32_t i = 0; i <= e.pointIndex && i < stored.size(); ++i)
            polyline->push_back(stored[i]);
    } else {
        for (uint32_t i = stored.size(); i-- > e.pointIndex + 1;)
            polyline->push_back(stored[i]);
    }
    if (polyline->empty() || !(polyline->back().point() == e.point.point()))
        polyline->push_back(e.point);
    RouteStep* step = nullptr;
    // A step already trimmed at the start is not reused: its points and length would be
    // overwritten by those of the end. The end gets a step of its own then.
    if (!m_steps.empty() && m_steps.back()->element == e.element && m_steps.back()->forward == e.forward
        && !m_steps.back()->trimmed) {
        step = m_steps.back().get();
    } else {
        m_steps.push_back(std::make_unique<RouteStep>(m_layer, e.forward, e.element));
        step = m_steps.back().get();
    }
    const uint32_t length = step->record().length;
    step->m_points.reset(polyline.release());
    // The reverse of the start: at offset 30 of 100 metres, 30 are travelled forward and 70
    // backward.
    step->m_record->length = e.forward ? e.offset : length - e.offset;
    step->trimmed = true;
}

void LayeredRoutePath::releaseMemory(size_t)
{
    // The path's own cursor accounts for a count of 1. A higher count means that other cursors may
    // stand on halves or polylines this would destroy.
    if (m_useCount != 1 || !m_cursor.m_step)
        return;
    // The cursor's own step stays decoded, so it keeps its place on it.
    m_cursor.level = 0;
    RouteStep* top = m_cursor.m_step;
    // The list holds top-level steps, so a cursor on a half must climb to the step that owns it
    // before the comparison.
    while (top->parent)
        top = top->parent;
    for (const auto& step : m_steps) {
        // Compares elements, not steps, so further steps on the same element stay decoded too.
        if (step->element == top->element || step->element == m_request.end.element)
            continue;
        step->release();
    }
}

void LayeredRoutePath::releaseUnused()
{
    if (!m_handler) {
        releaseMemory(0);
        return;
    }
    // Holds the lock that cursors take to change the count, so none can be added or dropped
    // between the test of the count and the release.
    os::ScopedLock lock(m_handler->mutex());
    releaseMemory(0);
}
