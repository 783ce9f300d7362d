/*
 * Joins the routes of separate component maps into one route over an atlas. AtlasMapRoute wraps
 * one map's route and translates ids, putting the map index on those it hands out and taking it
 * off those it is asked about. AtlasRoute chains these wrappers and answers by summing, searching
 * or walking them. Its iterators go from part to part and add the lengths of the later parts to a
 * point's route distance, so distances run on across the joins. The totals are cached, so parts
 * must be added and cut through AtlasRoute, which refreshes or drops them.
 */
#include "map/atlas/AtlasRoute.h"

#include "map/MapPainter.h"
#include "map/OnlineDataLayer.h"
#include "map/StyledPolyline.h"
#include "map/atlas/Atlas.h"
#include "map/atlas/MapObjectId.h"
#include "map/route/RoadPosition.h"
#include "os/core/ByteOrder.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"

#include <algorithm>
#include <utility>

using route::IteratorPtr;
using route::RoadObjects;

namespace atlasroute {

// The layer's instance for map k, owned by the caller; null without a layer.
std::unique_ptr<OnlineDataLayer> layerForMap(OnlineDataLayer* traffic, uint32_t k)
{
    return std::unique_ptr<OnlineDataLayer>(traffic ? traffic->forMap(k) : nullptr);
}

// Written low byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02 01.
void writeU32(os::OutputStream& stream, uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    os::writeAll(stream, bytes, 4);
}

// On a short read value keeps what it held.
bool readU32(os::InputStream& stream, uint32_t& value)
{
    uint8_t bytes[4];
    if (!os::readFully(stream, bytes, 4))
        return false;
    value = os::loadU32(bytes);
    return true;
}

}  // namespace atlasroute

using atlasroute::layerForMap;
using atlasroute::readU32;
using atlasroute::writeU32;

AtlasMapRoute::AtlasMapRoute(route::RouteLeg* inner, uint32_t mapIndex)
    : m_inner(inner)
    , m_mapIndex(mapIndex)
{
}

AtlasMapRoute::~AtlasMapRoute() = default;

uint32_t AtlasMapRoute::rekey(uint32_t x, uint32_t k)
{
    // Tested before masking, which would otherwise turn "no object" into an ordinary id of map k.
    if (x == MapObjectId::none)
        return MapObjectId::none;
    return (x & MapObjectId::localMask) | k << MapObjectId::indexShift;
}

// The inner iterator is wrapped, not drained: points are re-keyed one at a time as the walk
// reaches them.
IteratorPtr<route::RoutePoint> AtlasMapRoute::manoeuvreArrows(const MapPainterView& view)
{
    return IteratorPtr<route::RoutePoint>(new AtlasMapRouteIterator(m_inner->manoeuvreArrows(view), m_mapIndex));
}

IteratorPtr<route::RoutePoint> AtlasMapRoute::manoeuvres(uint32_t first)
{
    return IteratorPtr<route::RoutePoint>(new AtlasMapRouteIterator(m_inner->manoeuvres(first), m_mapIndex));
}

IteratorPtr<route::RoutePoint> AtlasMapRoute::points(uint32_t first)
{
    return IteratorPtr<route::RoutePoint>(new AtlasMapRouteIterator(m_inner->points(first), m_mapIndex));
}

IteratorPtr<RoadObjects> AtlasMapRoute::roadObjectsFrom(uint32_t skip)
{
    return IteratorPtr<RoadObjects>(new AtlasMapElementIterator(m_inner->roadObjectsFrom(skip), m_mapIndex));
}

IteratorPtr<RoadObjects> AtlasMapRoute::roadObjects()
{
    return IteratorPtr<RoadObjects>(new AtlasMapElementIterator(m_inner->roadObjects(), m_mapIndex));
}

int32_t AtlasMapRoute::contextTotal(OnlineDataLayer* traffic, float speed)
{
    // This instance is deleted on return, so the inner route may use the pointer only during the
    // call.
    const std::unique_ptr<OnlineDataLayer> own = layerForMap(traffic, m_mapIndex);
    return m_inner->contextTotal(own.get(), speed);
}

int32_t AtlasMapRoute::argumentTotal(OnlineDataLayer* traffic)
{
    const std::unique_ptr<OnlineDataLayer> own = layerForMap(traffic, m_mapIndex);
    // The inner leg's argumentTotal therefore never gets a null layer, whereas contextTotal passes
    // the null on.
    if (!own)
        return m_inner->attributeTotal();
    return m_inner->argumentTotal(own.get());
}

bool AtlasMapRoute::containsObject(uint32_t objectId) const
{
    uint32_t k = 0;
    const uint32_t local = MapObjectId::split(objectId, k);
    // Local ids repeat from map to map: local id 7 of map 2 and of map 3 look the same once split,
    // so the index has to match too.
    return k == m_mapIndex && m_inner->containsObject(local);
}

bool AtlasMapRoute::containsElement(uint32_t elementId) const
{
    uint32_t k = 0;
    const uint32_t local = MapObjectId::split(elementId, k);
    return k == m_mapIndex && m_inner->containsElement(local);
}

bool AtlasMapRoute::elementOfObject(uint32_t objectId, uint32_t& elementId) const
{
    uint32_t k = 0;
    const uint32_t local = MapObjectId::split(objectId, k);
    uint32_t inner = 0;
    // The answer goes into a local first, so elementId is untouched when this returns false. The
    // search over several parts in AtlasRoute relies on that.
    if (k != m_mapIndex || !m_inner->elementOfObject(local, inner))
        return false;
    elementId = rekey(inner, m_mapIndex);
    return true;
}

uint32_t AtlasMapRoute::buildLines(const MapPainterView& view, gfx::MapPoint& first, gfx::MapPoint& last,
    route::RouteLines& lines, OnlineDataLayer* traffic)
{
    const std::unique_ptr<OnlineDataLayer> own = layerForMap(traffic, m_mapIndex);
    return m_inner->buildLines(view, first, last, lines, own.get());
}

uint32_t AtlasMapRoute::jamSections(uint32_t maximumLength, std::vector<route::JamSection>& sections,
    OnlineDataLayer* traffic)
{
    const std::unique_ptr<OnlineDataLayer> own = layerForMap(traffic, m_mapIndex);
    if (!own)
        return 0;
    return m_inner->jamSections(maximumLength, sections, own.get());
}

bool AtlasMapRoute::cut(uint32_t count, uint32_t& removed, route::RoutePoint* last)
{
    const bool remains = m_inner->cut(count, removed, last);
    if (last)
        *last = route::RoutePoint(*last, rekey(last->objectId, m_mapIndex), last->routeDistance);
    return remains;
}

route::RouteLeg* AtlasMapRoute::clone() const { return new AtlasMapRoute(m_inner->clone(), m_mapIndex); }

void AtlasMapRoute::write(os::OutputStream& stream) const
{
    // The index comes first because the reader needs it to choose the map that can parse the data
    // after it.
    writeU32(stream, m_mapIndex);
    m_inner->write(stream);
}

namespace atlasroute {

route::RoutePoint rekeyed(const route::RoutePoint& p, uint32_t k)
{
    return route::RoutePoint(p, AtlasMapRoute::rekey(p.objectId, k), p.routeDistance);
}

// Overloaded with the route point form so that the iterator template's settle() picks the right
// one by item type. Unused slots holding none stay none.
RoadObjects rekeyed(const RoadObjects& item, uint32_t k)
{
    RoadObjects out;
    for (uint32_t i = 0; i < 3; ++i)
        out.ids[i] = AtlasMapRoute::rekey(item.ids[i], k);
    return out;
}

}  // namespace atlasroute

template <typename T>
AtlasMapItemIterator<T>::AtlasMapItemIterator(IteratorPtr<T> inner, uint32_t mapIndex)
    : m_inner(std::move(inner))
    , m_mapIndex(mapIndex)
{
    // Loads the first item, so current() works before any call of next().
    settle();
}

template <typename T>
void AtlasMapItemIterator<T>::settle()
{
    // The inner item is copied because it is const and carries local ids. current() hands out the
    // address of this one copy, so a pointer kept across next() shows the following item, not the
    // old one.
    const T* item = m_inner ? m_inner->current() : nullptr;
    m_valid = item != nullptr;
    if (m_valid)
        m_current = atlasroute::rekeyed(*item, m_mapIndex);
}

template <typename T>
void AtlasMapItemIterator<T>::next()
{
    if (m_inner)
        m_inner->next();
    settle();
}

template <typename T>
route::Iterator<T>* AtlasMapItemIterator<T>::clone() const
{
    // The constructor settles on the cloned inner cursor, so the clone starts at the same item and
    // then moves on its own.
    return new AtlasMapItemIterator(IteratorPtr<T>(m_inner ? m_inner->clone() : nullptr), m_mapIndex);
}

// The template's members are defined in this source file, so other files can link only against the
// types instantiated here. A further item type needs a line here and its own rekeyed() overload.
template class AtlasMapItemIterator<route::RoutePoint>;
template class AtlasMapItemIterator<RoadObjects>;

AtlasRouteWalk::AtlasRouteWalk(Items items, AtlasRoutePartList parts)
    : m_items(items)
    , m_parts(std::move(parts))
{
}

// Only cursors are cloned; the parts themselves are shared with the other walk through their
// shared pointers.
AtlasRouteWalk::AtlasRouteWalk(const AtlasRouteWalk& other)
    : m_items(other.m_items)
    , m_parts(other.m_parts)
    , m_position(other.m_position)
    , m_offset(other.m_offset)
    , m_valid(other.m_valid)
    , m_current(other.m_current)
{
    // The clone's cursors are its own.
    for (const IteratorPtr<route::RoutePoint>& it : other.m_viewItems)
        m_viewItems.emplace_back(it ? it->clone() : nullptr);
    if (m_items == Items::view && m_position < m_viewItems.size())
        m_partItems = m_viewItems[m_position];
    else if (other.m_partItems)
        m_partItems = IteratorPtr<route::RoutePoint>(other.m_partItems->clone());
}

// The forward walks ask the part for a new iterator on each call. The view walk can only return
// what startBackward stored, so that must have run before.
IteratorPtr<route::RoutePoint> AtlasRouteWalk::partItems(uint32_t part) const
{
    switch (m_items) {
    case Items::points:
        return m_parts[part]->points(0);
    case Items::guidance:
        return m_parts[part]->manoeuvres(0);
    case Items::view:
        break;
    }
    return m_viewItems[part];
}

void AtlasRouteWalk::startForward(uint32_t first, float total)
{
    m_offset = total;
    for (m_position = 0; m_position < m_parts.size(); ++m_position) {
        // After this the offset is the length of the parts behind the current one. With parts of
        // 100, 50 and 30 and a total of 180 it becomes 80, then 30, then 0.
        m_offset -= m_parts[m_position]->length();
        m_partItems = partItems(m_position);
        // Items are counted across parts: with first = 5 and 3 points in the first part, 2 are
        // left to skip in the second.
        while (first > 0 && route::isValid(m_partItems)) {
            m_partItems->next();
            --first;
        }
        // Both tests are needed. A part with exactly first items brings the count to 0 but has
        // nothing left to show, so the walk must go on to the next part.
        if (first == 0 && route::isValid(m_partItems))
            break;
    }
    // If the parts ran out, the cursor is null or used up, and the walk starts at its end.
    settle();
}

void AtlasRouteWalk::startBackward(const MapPainterView& view)
{
    for (const std::shared_ptr<AtlasMapRoute>& part : m_parts)
        m_viewItems.push_back(part->manoeuvreArrows(view));
    m_offset = 0;
    // Without this, the size minus 1 below would wrap round to a huge index.
    if (m_parts.empty()) {
        settle();
        return;
    }
    m_position = uint32_t(m_parts.size()) - 1;
    m_partItems = m_viewItems[m_position];
    while (!route::isValid(m_partItems) && m_position > 0) {
        // Leaving a part backwards adds its length for the parts before it. With lengths 100, 50
        // and 30 the offsets are 0 for the last part, 30 for the middle one and 80 for the first,
        // the same as in a forward walk.
        m_offset += m_parts[m_position]->length();
        --m_position;
        m_partItems = m_viewItems[m_position];
    }
    settle();
}

void AtlasRouteWalk::advancePart()
{
    // Position 0 is the last stop going backwards; if that part is used up too, settle() ends the
    // walk.
    if (m_items == Items::view) {
        while (!route::isValid(m_partItems) && m_position > 0) {
            m_offset += m_parts[m_position]->length();
            --m_position;
            m_partItems = m_viewItems[m_position];
        }
        return;
    }
    while (!route::isValid(m_partItems) && m_position < m_parts.size()) {
        // Past the last part the used-up cursor is kept, so partItems() is not called with an
        // index out of range and settle() finds no item.
        if (++m_position >= m_parts.size())
            break;
        m_offset -= m_parts[m_position]->length();
        m_partItems = partItems(m_position);
    }
}

void AtlasRouteWalk::next()
{
    // Calling next() at the end changes nothing; a valid walk also guarantees that m_partItems is
    // set.
    if (!m_valid)
        return;
    m_partItems->next();
    advancePart();
    settle();
}

void AtlasRouteWalk::settle()
{
    const route::RoutePoint* p = m_partItems ? m_partItems->current() : nullptr;
    m_valid = p != nullptr;
    // The object id is already an atlas id from the part's own iterator, so only the distance
    // changes: 20 in a part with offset 80 becomes 100.
    if (m_valid)
        m_current = route::RoutePoint(*p, p->objectId, p->routeDistance + m_offset);
}

// total must be the sum of the parts' lengths, as startForward subtracts them from it one by one;
// any difference would show in every distance.
AtlasRoutePointIterator::AtlasRoutePointIterator(AtlasRoutePartList parts, uint32_t first, float total)
    : AtlasRouteWalk(Items::points, std::move(parts))
{
    startForward(first, total);
}

AtlasRouteGuidanceIterator::AtlasRouteGuidanceIterator(AtlasRoutePartList parts, uint32_t first, float total)
    : AtlasRouteWalk(Items::guidance, std::move(parts))
{
    startForward(first, total);
}

AtlasRouteViewIterator::AtlasRouteViewIterator(AtlasRoutePartList parts, const MapPainterView& view)
    : AtlasRouteWalk(Items::view, std::move(parts))
{
    startBackward(view);
}

AtlasRouteElementIterator::AtlasRouteElementIterator(AtlasRoutePartList parts, uint32_t skip, bool reversed)
    : m_parts(std::move(parts))
    , m_reversed(reversed)
{
    if (m_parts.empty())
        return;
    m_position = reversed ? uint32_t(m_parts.size()) - 1 : 0;
    m_partItems = partItems(m_position);
    // Passes over empty leading parts first, since the skip loop stops as soon as the cursor has
    // no item.
    advancePart();
    while (skip > 0 && route::isValid(m_partItems)) {
        next();
        --skip;
    }
}

IteratorPtr<RoadObjects> AtlasRouteElementIterator::partItems(uint32_t part) const
{
    // This class reverses only the order of the parts; the order inside a part is up to its
    // roadObjects().
    return m_reversed ? m_parts[part]->roadObjects() : m_parts[part]->roadObjectsFrom(0);
}

void AtlasRouteElementIterator::advancePart()
{
    while (!route::isValid(m_partItems)) {
        // The position stays on the last part tried and remains a valid index, unlike in
        // AtlasRouteWalk, which steps one past the end: with three parts a forward walk stops at
        // 2.
        if (m_reversed ? m_position == 0 : m_position + 1 >= m_parts.size())
            return;
        m_position = m_reversed ? m_position - 1 : m_position + 1;
        m_partItems = partItems(m_position);
    }
}

void AtlasRouteElementIterator::next()
{
    if (!route::isValid(m_partItems))
        return;
    m_partItems->next();
    advancePart();
}

route::Iterator<RoadObjects>* AtlasRouteElementIterator::clone() const
{
    // Built empty and then filled, so the clone takes over the position reached and the skipping
    // is not repeated.
    auto* c = new AtlasRouteElementIterator;
    c->m_parts = m_parts;
    c->m_position = m_position;
    c->m_reversed = m_reversed;
    if (m_partItems)
        c->m_partItems = IteratorPtr<RoadObjects>(m_partItems->clone());
    return c;
}

// Length and cost start at -1, so the first append or query goes through recompute().
AtlasRoute::AtlasRoute() { m_bounds.setEmpty(); }

AtlasRoute::~AtlasRoute() = default;

void AtlasRoute::recompute()
{
    m_bounds.setEmpty();
    m_length = 0.0f;
    m_cost = 0;
    for (const std::shared_ptr<AtlasMapRoute>& part : m_parts) {
        gfx::Rect::extendByRect(m_bounds, part->bounds());
        m_length += part->length();
        const int32_t cost = part->attributeTotal();
        // Once one part's cost is unknown the sum stays -1: costs 40, -1 and 30 give 40, -1, -1.
        // The sum is made in 64 bits and capped, because an overflow to a negative number would
        // read as unknown.
        m_cost = cost < 0 || m_cost < 0 ? -1 : int32_t(std::min<int64_t>(int64_t(m_cost) + cost, INT32_MAX));
    }
}

void AtlasRoute::append(AtlasMapRoute* part)
{
    m_parts.emplace_back(part);
    // A travel time of fewer parts is no answer for the longer route.
    m_travelTime = -1;
    // A stale cache cannot be added to. The new part is already in m_parts, so recompute() counts
    // it, and returning here keeps it from being counted twice.
    if (m_length < 0 || m_cost < 0 || m_bounds.isInverted()) {
        recompute();
        return;
    }
    gfx::Rect::extendByRect(m_bounds, part->bounds());
    m_length += part->length();
    const int32_t cost = part->attributeTotal();
    m_cost = cost < 0 ? -1 : int32_t(std::min<int64_t>(int64_t(m_cost) + cost, INT32_MAX));
}

IteratorPtr<route::RoutePoint> AtlasRoute::manoeuvreArrows(const MapPainterView& view)
{
    return IteratorPtr<route::RoutePoint>(new AtlasRouteViewIterator(m_parts, view));
}

IteratorPtr<route::RoutePoint> AtlasRoute::manoeuvres(uint32_t first)
{
    return IteratorPtr<route::RoutePoint>(new AtlasRouteGuidanceIterator(m_parts, first, length()));
}

IteratorPtr<route::RoutePoint> AtlasRoute::points(uint32_t first)
{
    return IteratorPtr<route::RoutePoint>(new AtlasRoutePointIterator(m_parts, first, length()));
}

IteratorPtr<RoadObjects> AtlasRoute::roadObjectsFrom(uint32_t skip)
{
    return IteratorPtr<RoadObjects>(new AtlasRouteElementIterator(m_parts, skip, false));
}

IteratorPtr<RoadObjects> AtlasRoute::roadObjects()
{
    return IteratorPtr<RoadObjects>(new AtlasRouteElementIterator(m_parts, 0, true));
}

gfx::Rect AtlasRoute::bounds()
{
    if (m_bounds.isInverted())
        recompute();
    return m_bounds;
}

float AtlasRoute::length()
{
    if (m_length < 0)
        recompute();
    return m_length;
}

int32_t AtlasRoute::attributeTotal()
{
    // -1 means both stale and unknown, so while a part's cost is unknown, each call asks the parts
    // again.
    if (m_cost < 0)
        recompute();
    return m_cost;
}

int32_t AtlasRoute::contextTotal(OnlineDataLayer* traffic, float speed)
{
    if (traffic && traffic->level() > m_trafficLevel)
        m_travelTime = -1;
    if (m_travelTime >= 0)
        return m_travelTime;
    int64_t sum = 0;
    for (const std::shared_ptr<AtlasMapRoute>& part : m_parts) {
        const int32_t time = part->contextTotal(traffic, speed);
        if (time < 0)
            return -1;
        sum += time;
    }
    m_travelTime = int32_t(std::min<int64_t>(sum, INT32_MAX));
    // The level is kept with the time it was computed for: a time stored at level 3 is reused at
    // level 3 and dropped at level 4.
    if (traffic)
        m_trafficLevel = traffic->level();
    return m_travelTime;
}

int32_t AtlasRoute::argumentTotal(OnlineDataLayer* traffic)
{
    // Not cached: each call asks the parts again, and one negative answer makes the whole total
    // -1.
    int64_t sum = 0;
    for (const std::shared_ptr<AtlasMapRoute>& part : m_parts) {
        const int32_t time = part->argumentTotal(traffic);
        if (time < 0)
            return -1;
        sum += time;
    }
    return int32_t(std::min<int64_t>(sum, INT32_MAX));
}

void AtlasRoute::notifyLegs(uint32_t argument)
{
    for (const std::shared_ptr<AtlasMapRoute>& part : m_parts)
        part->notifyLegs(argument);
}

bool AtlasRoute::isCalculated() const
{
    // True for a route without parts, as all_of is for an empty range.
    return std::all_of(m_parts.begin(), m_parts.end(), [](const auto& part) { return part->isCalculated(); });
}

bool AtlasRoute::containsObject(uint32_t objectId) const
{
    return std::any_of(
        m_parts.begin(), m_parts.end(), [objectId](const auto& part) { return part->containsObject(objectId); });
}

bool AtlasRoute::containsElement(uint32_t elementId) const
{
    return std::any_of(
        m_parts.begin(), m_parts.end(), [elementId](const auto& part) { return part->containsElement(elementId); });
}

bool AtlasRoute::elementOfObject(uint32_t objectId, uint32_t& elementId) const
{
    // The search stops at the first part that knows the object, and the parts before it leave
    // elementId alone.
    return std::any_of(m_parts.begin(), m_parts.end(),
        [objectId, &elementId](const auto& part) { return part->elementOfObject(objectId, elementId); });
}

uint32_t AtlasRoute::buildLines(const MapPainterView& view, gfx::MapPoint& first, gfx::MapPoint& last,
    route::RouteLines& lines, OnlineDataLayer* traffic)
{
    lines.clear();
    // Parts fill a scratch list, so one that clears its list first cannot wipe the lines gathered
    // so far. It uses the same pools as lines because its polylines end up there.
    route::RouteLines scratch(lines.pools());
    for (size_t i = 0; i < m_parts.size(); ++i) {
        gfx::MapPoint unusedFirst;
        m_parts[i]->buildLines(view, i == 0 ? first : unusedFirst, last, scratch, traffic);
        // The polylines are handed to lines through a RefPtr before scratch is cleared and lets go
        // of them.
        for (uint32_t j = 0; j < scratch.size(); ++j)
            lines.append(os::RefPtr<StyledPolyline>(&scratch[j]));
        scratch.clear();
    }
    return lines.size();
}

uint32_t AtlasRoute::jamSections(uint32_t maximumLength, std::vector<route::JamSection>& sections,
    OnlineDataLayer* traffic)
{
    sections.clear();
    uint32_t total = 0;
    // Each part fills its own list, so a part that starts by clearing keeps the others'.
    std::vector<route::JamSection> own;
    for (const std::shared_ptr<AtlasMapRoute>& part : m_parts) {
        own.clear();
        total += part->jamSections(maximumLength, own, traffic);
        sections.insert(sections.end(), own.begin(), own.end());
    }
    // The sum of the parts' return values, not the number of sections collected.
    return total;
}

bool AtlasRoute::cut(uint32_t count, uint32_t& removed, route::RoutePoint* last)
{
    removed = 0;
    // Read before anything is cut, because cutting changes the parts' lengths.
    float rest = length();
    size_t exhausted = 0;
    for (size_t i = 0; i < m_parts.size() && count > 0; ++i) {
        AtlasMapRoute& part = *m_parts[i];
        // Taken off before the part is cut, while its length is still whole; rest is then the
        // length of the parts after it. With parts of 100 and 50, a last point in the first part
        // gets 50 added, one in the second gets 0.
        rest -= part.length();
        uint32_t passed = 0;
        const bool remains = part.cut(count, passed, last);
        // count is unsigned, so a part reporting more than was asked for would make the
        // subtraction below wrap.
        passed = std::min(passed, count);
        removed += passed;
        count -= passed;
        // A part that passed nothing must not shift a distance already shifted for an earlier
        // part.
        if (passed > 0 && last)
            *last = route::RoutePoint(*last, last->objectId, last->routeDistance + rest);
        if (remains)
            break;
        ++exhausted;
    }
    // The loop breaks at the first part with points left, so the used-up parts are the leading
    // ones. Erasing them after the loop keeps its indexes right.
    m_parts.erase(m_parts.begin(), m_parts.begin() + ptrdiff_t(exhausted));
    // The cached values are only marked stale here; the next query works them out from the parts
    // left.
    if (removed > 0) {
        m_bounds.setEmpty();
        m_length = -1.0f;
        m_cost = -1;
        m_travelTime = -1;
    }
    return !m_parts.empty();
}

route::RouteLeg* AtlasRoute::clone() const
{
    auto* c = new AtlasRoute;
    c->m_bounds = m_bounds;
    c->m_length = m_length;
    c->m_cost = m_cost;
    c->m_travelTime = m_travelTime;
    // The parts are cloned, not shared, because cut() changes them in place and would otherwise
    // shorten both routes. The cast relies on AtlasMapRoute::clone() returning an AtlasMapRoute.
    for (const std::shared_ptr<AtlasMapRoute>& part : m_parts)
        c->m_parts.emplace_back(static_cast<AtlasMapRoute*>(part->clone()));
    return c;
}

void AtlasRoute::write(os::OutputStream& stream) const
{
    writeU32(stream, uint32_t(m_parts.size()));
    for (const std::shared_ptr<AtlasMapRoute>& part : m_parts)
        part->write(stream);
}

RouteObject* Atlas::readRoute(os::InputStream& stream)
{
    uint32_t count = 0;
    if (!readU32(stream, count))
        return nullptr;
    // Every part holds at least its map index.
    const uint64_t size = stream.size();
    const uint64_t at = stream.position();
    // Rejects an impossible count before the loop starts. Testing at > size first keeps the
    // subtraction from wrapping, and the 64-bit product matters too: 0x40000000 parts times 4
    // would be 0 in 32 bits.
    if (at > size || uint64_t(count) * 4 > size - at)
        return nullptr;
    // Owns the parts read so far, so the early returns below free them.
    std::unique_ptr<AtlasRoute> result(new AtlasRoute);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t k = 0;
        // The index comes from the stream, so its range is tested before it is used to open a map.
        if (!readU32(stream, k) || k >= MapObjectId::maxComponentMaps || k >= mapCount())
            return nullptr;
        Map* map = nullptr;
        try {
            map = mapAt(k, ComponentMapState::pinDrawing, true, true, nullptr, 15);
        } catch (const os::IOException&) {
            // A stored map whose file is gone or unreadable does not open: no half route.
            return nullptr;
        }
        if (!map)
            return nullptr;
        // The map's reader has to stop right after its own data, since the next part's index is
        // read from there.
        route::RouteLeg* part = map->readRoute(stream);
        if (!part)
            return nullptr;
        result->append(new AtlasMapRoute(part, k));
    }
    // A count of 0 gives an empty route, not null.
    return result.release();
}
