/*
 * Keeps a route over the road layer as a path of steps with a current position, and answers
 * length, time, bounds and iterators for what lies ahead of that position. A new route turns its
 * ends into a request from which the path is built; a stored one is read, checked and rebuilt the
 * same way from its listed elements. Compound steps can be opened into halves, so walks run either
 * over the top steps or at the finest level. cut() moves the position on and drops the cached time
 * and bounds. The path lives in shared data that is also handed to the iterators.
 */
#include "map/layered/LayeredRoute.h"

#include "map/MapPainter.h"
#include "map/OnlineDataLayer.h"
#include "map/layered/CachedMapLayer.h"
#include "map/layered/LayerFileHeader.h"
#include "map/MapFormatException.h"
#include "map/layered/LayeredQm2Map.h"
#include "map/layered/LayeredRoadOperations.h"
#include "map/layered/LayeredRouteIterators.h"
#include "map/layered/RouteCostAdjuster.h"
#include "os/core/FastMath.h"
#include "os/core/ByteOrder.h"
#include "os/io/ByteCursor.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace layeredroute {

// Writes the low byte first whatever the machine's byte order, and moves the caller's pointer on
// by 4: 0x01020304 is stored as 04 03 02 01.
void putWord(uint8_t*& at, uint32_t value)
{
    for (uint32_t i = 0; i < 4; ++i)
        *at++ = uint8_t(value >> (8 * i));
}

// Writes 24 words, 96 bytes. loadCandidate reads them back by position alone, so the two must
// change together.
void storeCandidate(const layered::RoadCandidate& c, uint8_t*& at)
{
    const LayerElement& e = c.element;
    putWord(at, e.index);
    putWord(at, e.startNode);
    // Three flags and the reserved byte share a word, lowest byte first: forward and compound
    // without backward give 1 + 65536 = 65537 when reserved is 0.
    putWord(at, uint32_t(e.forwardOk) | uint32_t(e.backwardOk) << 8 | uint32_t(e.compound) << 16
            | uint32_t(e.reserved) << 24);
    putWord(at, e.precision);
    putWord(at, e.viaNode);
    putWord(at, e.firstPartRef);
    putWord(at, e.secondPartRef);
    putWord(at, e.endNode);
    putWord(at, e.time);
    putWord(at, e.length);
    // The 64-bit offset goes out as two words, low half first; loadCandidate takes both with one
    // u64.
    putWord(at, uint32_t(e.detailsOffset));
    putWord(at, uint32_t(e.detailsOffset >> 32));
    putWord(at, e.mask);
    putWord(at, e.attribute);
    putWord(at, uint32_t(c.query.x));
    putWord(at, uint32_t(c.query.y));
    putWord(at, uint32_t(c.projected.x));
    putWord(at, uint32_t(c.projected.y));
    putWord(at, uint32_t(c.projected.z));
    putWord(at, c.segment);
    putWord(at, uint32_t(c.factors[0]) | uint32_t(c.factors[1]) << 16);
    putWord(at, c.along);
    putWord(at, c.offRoad);
    putWord(at, c.spare);
}

// Writes 9 words, 36 bytes, in the order loadNode expects; z and hub share one of them.
void storeNode(const LayerNode& n, uint8_t*& at)
{
    putWord(at, n.firstElement);
    putWord(at, n.firstLink);
    putWord(at, n.index);
    putWord(at, uint32_t(n.x));
    putWord(at, uint32_t(n.y));
    putWord(at, uint32_t(n.z) | uint32_t(n.hub) << 8);
    putWord(at, n.endElement);
    putWord(at, n.endLink);
    putWord(at, n.elementCountOfNode);
}

void loadCandidate(os::ByteCursor& in, layered::RoadCandidate& c)
{
    LayerElement& e = c.element;
    e.index = in.u32();
    e.startNode = in.u32();
    const uint32_t flags = in.u32();
    // Any nonzero byte reads as true, so the flags are normalised on the way in.
    e.forwardOk = (flags & 0xFF) != 0;
    e.backwardOk = ((flags >> 8) & 0xFF) != 0;
    e.compound = ((flags >> 16) & 0xFF) != 0;
    e.reserved = uint8_t(flags >> 24);
    e.precision = uint8_t(in.u32());
    e.viaNode = in.u32();
    e.firstPartRef = in.u32();
    e.secondPartRef = in.u32();
    e.endNode = in.u32();
    e.time = in.u32();
    e.length = in.u32();
    e.detailsOffset = in.u64();
    e.mask = in.u32();
    e.attribute = in.u32();
    c.query.x = in.i32();
    c.query.y = in.i32();
    c.projected.x = in.i32();
    c.projected.y = in.i32();
    c.projected.z = in.i32();
    c.segment = in.u32();
    const uint32_t factors = in.u32();
    c.factors[0] = uint16_t(factors);
    c.factors[1] = uint16_t(factors >> 16);
    c.along = in.u32();
    c.offRoad = in.u32();
    c.spare = in.u32();
}

void loadNode(os::ByteCursor& in, LayerNode& n)
{
    n.firstElement = in.u32();
    n.firstLink = in.u32();
    n.index = in.u32();
    n.x = in.i32();
    n.y = in.i32();
    const uint32_t zh = in.u32();
    n.z = uint8_t(zh);
    n.hub = ((zh >> 8) & 0xFF) != 0;
    n.endElement = in.u32();
    n.endLink = in.u32();
    n.elementCountOfNode = in.u32();
}

RouteEndPosition endOf(const layered::RoadCandidate& c, uint8_t forward)
{
    RouteEndPosition p;
    p.element = c.element.index;
    // Segments count one higher than point indexes: 5 becomes 4, and both 0 and 1 become 0.
    p.pointIndex = c.segment == 0 ? 0 : c.segment - 1;
    p.point = c.projected;
    p.offset = c.along;
    p.elementLength = c.element.length;
    p.forward = forward;
    return p;
}

void writeWord(os::OutputStream& stream, uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    os::writeAll(stream, bytes, 4);
}

// A stored route lists every element it has left: no end element step is added, and none
// is cut, where the entries do not begin or finish on it.
void keepEntriesAsStored(RouteRequest& request, const os::Vector<LayerElementRef>& entries)
{
    // Also keeps entries.size() - 1 below from wrapping.
    if (entries.empty())
        return;
    const LayerElementRef& first = entries[0];
    // The direction counts as well as the element: the same road driven the other way is not the
    // requested end.
    if (first.element != request.start.element || first.forward != request.start.forward)
        request.start.offset = 0xFFFFFFFF;
    const LayerElementRef& last = entries[entries.size() - 1];
    if (last.element != request.end.element || last.forward != request.end.forward)
        request.end.offset = 0xFFFFFFFF;
}

// Seconds for the metres at the speed: at least 1; -1 below 0.5 km/h.
int32_t timeOf(float metres, float speed)
{
    if (speed < 0.5f)
        return -1;
    // The factor 3.6 turns metres over km/h into seconds, and 0.5 rounds: 100 m at 50 km/h is 7.2
    // and gives 7; 1 m gives 0.07, rounds to 0 and is raised to 1.
    const double t = std::floor(double(metres) / speed * 3.6 + 0.5);
    return t < 1 ? 1 : int32_t(std::min(t, double(INT32_MAX)));
}

// Whether step is ancestor or one of its halves.
bool within(const RouteStep* step, const RouteStep* ancestor)
{
    for (const RouteStep* s = step; s; s = s->parent)
        if (s == ancestor)
            return true;
    return false;
}

gfx::Rect viewRectWithMargin(const MapPainterView& view)
{
    gfx::Rect rect = view.visibleMapRect(0);
    rect.inflate(rect.width() / 4, rect.height() / 4);
    return rect;
}

}  // namespace layeredroute

namespace routeends {

// Two candidates of 96 bytes, two nodes of 36 and two words fill 272 bytes, the length of
// StoredRoute::request, so out must have that much room.
void store(const RoadRouteEnds& ends, uint8_t* out)
{
    uint8_t* at = out;
    layeredroute::storeCandidate(ends.start, at);
    layeredroute::storeNode(ends.startNode, at);
    layeredroute::storeNode(ends.destinationNode, at);
    layeredroute::storeCandidate(ends.destination, at);
    layeredroute::putWord(at, ends.cost);
    layeredroute::putWord(at, ends.spare);
}

// Decodes everything before checking anything, so out is overwritten even when the answer is
// false. Only the element and node indexes are checked; the other fields are taken as stored.
bool load(const uint8_t* bytes, uint32_t elementCount, uint32_t nodeCount, RoadRouteEnds& out)
{
    os::ByteCursor in(bytes, size);
    layeredroute::loadCandidate(in, out.start);
    layeredroute::loadNode(in, out.startNode);
    layeredroute::loadNode(in, out.destinationNode);
    layeredroute::loadCandidate(in, out.destination);
    out.cost = in.u32();
    out.spare = in.u32();
    // A node may be none, which requestOf handles as a case of its own; an element index has no
    // such value.
    const auto nodeOk = [nodeCount](uint32_t n) { return n == RoadRouteEnds::none || n < nodeCount; };
    return out.start.element.index < elementCount && out.destination.element.index < elementCount
        && nodeOk(out.startNode.index) && nodeOk(out.destinationNode.index);
}

RouteRequest requestOf(const RoadRouteEnds& ends)
{
    RouteRequest request;
    const layered::RoadCandidate& s = ends.start;
    const layered::RoadCandidate& d = ends.destination;
    // With a node missing, the direction comes from comparing the two distances along the element,
    // which only makes sense with both ends on the same one. From 100 to 300 is forward; from 300
    // to 100 is not. Equal distances count as forward.
    if (ends.startNode.index == RoadRouteEnds::none || ends.destinationNode.index == RoadRouteEnds::none) {
        const uint8_t forward = d.along >= s.along ? 1 : 0;
        request.start = layeredroute::endOf(s, forward);
        request.end = layeredroute::endOf(d, forward);
        request.start.link = -1;
        request.end.link = -1;
        return request;
    }
    // The route leaves the start element at its end node when it drives it forward, and
    // reaches the destination element at its first node when it drives that forward.
    request.start = layeredroute::endOf(s, ends.startNode.index == s.element.endNode ? 1 : 0);
    // The test is the reverse of the one for the start: arriving at the destination element's end
    // node means driving it against its stored direction, hence 0.
    request.end = layeredroute::endOf(d, ends.destinationNode.index == d.element.endNode ? 0 : 1);
    return request;
}

}  // namespace routeends

LayeredRoute::LayeredRoute(LayerFileHeader* file, LayerStreams* streams, LayeredRoadLayer* layer,
    const RoadRouteEnds& ends, const os::Vector<LayerElementRef>& entries, uint8_t optionByte)
    : LayeredRoute(file, streams, layer, ends, routeends::requestOf(ends), entries, optionByte)
{
    // The ends are encoded once, here, and write() puts out these bytes unchanged however far the
    // route has been cut since.
    routeends::store(ends, m_endsRecord);
}

LayeredRoute::LayeredRoute(LayerFileHeader* file, LayerStreams* streams, LayeredRoadLayer* layer,
    const RoadRouteEnds& ends, const RouteRequest& request, const os::Vector<LayerElementRef>& entries,
    uint8_t optionByte)
    : m_layer(layer)
    , m_cost(ends.cost)
    , m_optionByte(optionByte)
    , m_file(file)
    , m_streams(streams)
    , m_ends(ends)
{
    // Empty bounds mean not yet computed; bounds() fills them on demand.
    m_bounds.setEmpty();
    // The path reads the layer and may throw: the uses are taken once it stands.
    m_data = std::make_shared<LayeredRouteData>(m_file, m_streams, m_layer,
        std::make_unique<LayeredRoutePath>(*m_layer, request, entries));
    // A plain pointer into m_data, valid as long as this route keeps that data.
    m_path = m_data->path.get();
    // Sums the steps of the path just built, so it has to come last.
    m_length = remainingLength();
}

LayeredRoute::LayeredRoute(const LayeredRoute& source)
    : route::RouteLeg(source)
    , m_layer(source.m_layer)
    , m_bounds(source.m_bounds)
    , m_length(source.m_length)
    , m_cost(source.m_cost)
    , m_time(source.m_time)
    , m_trafficLevel(source.m_trafficLevel)
    , m_passed(source.m_passed)
    , m_start(source.m_start)
    , m_optionByte(source.m_optionByte)
    , m_file(source.m_file)
    , m_streams(source.m_streams)
    , m_ends(source.m_ends)
    , m_histogram(source.m_histogram)
{
    std::memcpy(m_endsRecord, source.m_endsRecord, routeends::size);
    // The position may be inside a half of a compound step. Climbing the parents finds the top
    // step, the one that stands in the path's main list.
    RouteStep* top = source.begin().step();
    while (top && top->parent)
        top = top->parent;
    // Only the steps still ahead are copied. The new route gets a path of its own, so moving one
    // route leaves the other where it is.
    const os::Vector<LayerElementRef> rest = source.entries();
    RouteRequest request = routeends::requestOf(m_ends);
    // Steps cut to the route's ends are cut again only where they still are the ends.
    if (!top || !top->trimmed || top != source.m_path->first())
        request.start.offset = 0xFFFFFFFF;
    m_data = std::make_shared<LayeredRouteData>(m_file, m_streams, m_layer,
        std::make_unique<LayeredRoutePath>(*m_layer, request, rest));
    m_path = m_data->path.get();
    // The source may stand inside its first step: the copy goes as many points on.
    if (top && source.begin().pointIndex() > 0) {
        // The probe starts at the beginning of the top step and counts points at the finest level
        // until it meets the source's position. A separate cursor does this, so the source does
        // not move.
        RouteCursor probe(source.begin());
        probe.level = finestLevel;
        probe.place(top, 0);
        probe.setLevel(finestLevel, false);
        const RouteStep* at = source.begin().step();
        const uint32_t index = source.begin().pointIndex();
        uint32_t points = 0;
        while (probe.onPoint() && !(probe.step() == at && probe.pointIndex() == index)) {
            probe.nextPoint();
            ++points;
        }
        // If the probe ran off the path without meeting the position, the copy stays at the start
        // of its first step.
        if (probe.onPoint()) {
            RouteCursor& own = begin();
            // The count was taken at the finest level, so the copy must walk at that level too;
            // afterwards it returns to level 0, where the route's own position rests.
            own.setLevel(finestLevel, true);
            for (uint32_t i = 0; i < points && own.onPoint(); ++i)
                own.nextPoint();
            own.setLevel(0, true);
        }
    }
}

LayeredRoute::~LayeredRoute() = default;

LayeredRouteData::LayeredRouteData(LayerFileHeader* layerFile, LayerStreams* layerStreams, LayeredRoadLayer* roadLayer,
    std::unique_ptr<LayeredRoutePath> routePath)
    : file(layerFile)
    , streams(layerStreams)
    , layer(roadLayer)
    , path(std::move(routePath))
{
    // Uses are taken in the body, one for each release in the destructor. An exception while the
    // path is built comes before this point and leaves no use behind.
    file->addUse();
    streams->addUse();
    layer->addUse();
}

LayeredRouteData::~LayeredRouteData()
{
    // The path was built on the layer, so it goes before the use that keeps the layer is given up;
    // the uses are then released in reverse order.
    path.reset();
    layer->releaseUse();
    streams->releaseUse();
    file->releaseUse();
}

float LayeredRoute::remainingLength()
{
    float total = 0;
    // Adds whole step records from the current step on, up to a step without a layer, which closes
    // the list. A position inside the step is not considered; cut() subtracts passed sections
    // itself.
    for (RouteStep* s = begin().step(); s && s->layer; s = s->next)
        total += float(s->record().length);
    return total;
}

os::Vector<LayerElementRef> LayeredRoute::entries() const
{
    // A use of the path keeps the low-memory handler away from its steps.
    const RouteCursor held(begin());
    os::Vector<LayerElementRef> out;
    // Steps already left behind are not listed, so a route written or copied under way holds only
    // its remainder.
    for (RouteStep* s = begin().step(); s && s->layer; s = s->next)
        out.push_back({s->forward, s->element});
    return out;
}

LayeredRoute* LayeredRoute::read(os::InputStream& stream, LayerFileHeader* file, LayerStreams* streams,
    LayeredRoadLayer* layer, uint8_t optionByte)
{
    const uint32_t elementCount = layer->elementCount();
    StoredRoute stored;
    try {
        readStoredRoute(stream, elementCount, stored);
    } catch (const MapFormatException&) {
        return nullptr;
    }
    // A route written at its end has nothing left to drive.
    RoadRouteEnds ends;
    // The element and node ids of the ends are checked against this layer before requestOf and the
    // path use them.
    if (stored.refs.empty() || !routeends::load(stored.request, elementCount, layer->nodeCount(), ends))
        return nullptr;
    RouteRequest request = routeends::requestOf(ends);
    layeredroute::keepEntriesAsStored(request, stored.refs);
    try {
        // The constructor taking a request is used so that the offsets changed by
        // keepEntriesAsStored survive. It does not fill the ends record, which is why the stored
        // bytes are copied in below.
        auto* route = new LayeredRoute(file, streams, layer, ends, request, stored.refs, optionByte);
        std::memcpy(route->m_endsRecord, stored.request, routeends::size);
        return route;
    } catch (const MapFormatException&) {
        return nullptr;
    }
}

void LayeredRoute::write(os::OutputStream& stream) const
{
    // The layout is what readStoredRoute expects: the ends, a count, then a flag and an element
    // per entry. Three entries take 272 + 4 + 24 = 300 bytes.
    os::writeAll(stream, m_endsRecord, routeends::size);
    const os::Vector<LayerElementRef> rest = entries();
    layeredroute::writeWord(stream, uint32_t(rest.size()));
    for (const LayerElementRef& e : rest) {
        layeredroute::writeWord(stream, e.forward);
        layeredroute::writeWord(stream, e.element);
    }
}

route::RouteLeg* LayeredRoute::clone() const
{
    return new LayeredRoute(*this);
}

gfx::Rect LayeredRoute::bounds()
{
    // A use of the path keeps the low-memory handler away from its steps.
    const RouteCursor held(begin());
    // The cached box is used until cut() empties it. It covers whole steps from the current one
    // on, so it can reach back behind the position.
    if (!m_bounds.isInverted())
        return m_bounds;
    for (RouteStep* s = begin().step(); s && s->layer; s = s->next) {
        const gfx::Rect box = RouteCursor::stepBox(*s);
        gfx::Rect::extendByRect(m_bounds, box);
    }
    return m_bounds;
}

route::IteratorPtr<route::RoutePoint> LayeredRoute::manoeuvreArrows(const MapPainterView& view)
{
    RouteCursor last(begin());
    last.level = 0;
    // The step before the sentinel is the last one of the route.
    last.place(m_path->sentinel()->prev, 0);
    return route::IteratorPtr<route::RoutePoint>(new ViewItemIterator(layeredroute::viewRectWithMargin(view), m_data,
        last, m_length, m_optionByte, extensionMetres));
}

route::IteratorPtr<route::RoutePoint> LayeredRoute::manoeuvres(uint32_t first)
{
    return iteratorAdvance(route::IteratorPtr<route::RoutePoint>(guidanceFromStart()), first);
}

GuidanceItemIterator* LayeredRoute::guidanceFromStart()
{
    return new GuidanceItemIterator(m_data, begin(), m_length, m_optionByte, GuidanceItemIterator::forward, true,
        false, extensionMetres);
}

route::IteratorPtr<route::RoutePoint> LayeredRoute::points(uint32_t first)
{
    // Both iterators start at the same position, and the merged one combines road points with
    // guidance items. The skip is applied to the merged sequence, so first counts entries of both
    // kinds.
    route::IteratorPtr<route::RoutePoint> points(new RoutePointIterator(m_data, begin(), m_length, m_optionByte));
    route::IteratorPtr<route::RoutePoint> items(guidanceFromStart());
    return iteratorAdvance(route::IteratorPtr<route::RoutePoint>(new RouteMergedIterator(points, items)), first);
}

route::IteratorPtr<route::RoadObjects> LayeredRoute::roadObjectsFrom(uint32_t skip)
{
    return iteratorAdvance(
        route::IteratorPtr<route::RoadObjects>(new RouteElementIterator(m_data, begin(), false)), skip);
}

route::IteratorPtr<route::RoadObjects> LayeredRoute::roadObjects()
{
    RouteCursor last(begin());
    // Starts at the far end: placed on the sentinel and moved back one node at the finest level,
    // the cursor stands on the last fine step, from which the iterator is created with its flag
    // set to true.
    last.level = finestLevel;
    last.place(m_path->sentinel(), 0);
    last.previousNode();
    // Nothing before the current position.
    if (!last.onNode() || !reaches(last.step()))
        last.place(m_path->sentinel(), 0);
    return route::IteratorPtr<route::RoadObjects>(new RouteElementIterator(m_data, last, true));
}

bool LayeredRoute::reaches(const RouteStep* step) const
{
    const RouteStep* top = begin().step();
    while (top && top->parent)
        top = top->parent;
    // The outer list holds top steps only, so the given step is compared together with all its
    // parents: a half of a compound step counts as reached when the compound step lies ahead.
    for (const RouteStep* s = top; s && s->layer; s = s->next)
        for (const RouteStep* t = step; t; t = t->parent)
            if (t == s)
                return true;
    return false;
}

int32_t LayeredRoute::contextTotal(OnlineDataLayer* traffic, float speed)
{
    // Files older than timedVersion are timed by the caller's single speed over the remaining
    // length, without touching the cache.
    if (m_file->version < timedVersion)
        return layeredroute::timeOf(m_length, speed);
    RouteCursor& start = begin();
    if (!start.onNode())
        return 0;
    // A traffic layer of a higher level than the one last used makes the cached time stale.
    if (traffic && traffic->level() > m_trafficLevel)
        m_time = -1;
    if (m_time >= 0)
        return m_time;
    const RouteCursor held(start);
    RouteStep* first = start.step();
    float y = 0;
    {
        // Adds up the sections still ahead inside the first step, including its halves when the
        // walk has opened them.
        RoutePointIterator walk(m_data, start, m_length, m_optionByte);
        for (; walk.current() && layeredroute::within(walk.cursor().step(), first); walk.next())
            y += walk.current()->sectionLength;
    }
    const float firstLength = float(first->record().length);
    int64_t total = 0;
    const int32_t firstTime = elementTime(*first, traffic);
    if (firstTime < 0)
        return m_time = -1;
    // Only the part ahead counts: a first step of 60 s with 250 of 1000 m left adds 15 s. The
    // length test avoids a division by zero.
    if (firstLength > 0)
        total = int64_t(float(firstTime) * y / firstLength);
    for (RouteStep* s = first->next; s && s->layer; s = s->next) {
        const int32_t t = elementTime(*s, traffic);
        // One step without a usable time makes the whole total unknown. The -1 is no valid cache
        // entry, so the next call computes again.
        if (t < 0)
            return m_time = -1;
        total += t;
    }
    // The sum is kept in 64 bits and limited here, so a very long total cannot turn negative and
    // read as unknown.
    m_time = int32_t(std::min<int64_t>(total, INT32_MAX));
    if (traffic)
        m_trafficLevel = traffic->level();
    return m_time;
}

int32_t LayeredRoute::elementTime(RouteStep& step, OnlineDataLayer* traffic)
{
    const LayerElement& record = step.record();
    const uint32_t threshold = LayerRouteParams::travelTimeOf(m_file->params, 0, record.length);
    const uint32_t key = elementKey(step.element, step.forward);
    // A compound element slower than the threshold for its length is timed through its halves,
    // which may open further. A trimmed step, or one whose halves cannot be had, goes on to the
    // speed calculation below.
    if (record.compound && !step.trimmed && record.time > threshold) {
        RouteStep* first = step.half(0);
        RouteStep* second = step.half(1);
        if (first && second) {
            const int32_t a = elementTime(*first, traffic);
            const int32_t b = elementTime(*second, traffic);
            if (a < 0 || b < 0)
                return -1;
            int32_t sum = a + b;
            if (!traffic)
                return sum;
            uint32_t value = record.time;
            if (!traffic->elementTime(key, value))
                value = record.time;
            // Traffic scales the sum by its value over the stored time: halves of 40 and 50 s, a
            // stored time of 100 and a traffic value of 120 give 90 * 120 / 100 = 108. Without a
            // traffic value the factor is 1.
            return record.time == 0 ? sum : os::mulDiv(sum, int32_t(value), int32_t(record.time));
        }
    }
    const int32_t time = layeredroute::timeOf(float(record.length), float(step.details().speed));
    if (!traffic || time < 0)
        return time;
    uint32_t level = 3;
    // Both start at 1, so a traffic layer that writes nothing leaves the time unchanged. An answer
    // of 3 over 2 turns 100 s into 150.
    uint32_t b = 1;
    uint32_t c = 1;
    traffic->elementState(key, level, b, c);
    // A layer that answers no denominator leaves the time as it is.
    return c == 0 ? time : os::mulDiv(time, int32_t(b), int32_t(c));
}

int32_t LayeredRoute::argumentTotal(OnlineDataLayer* traffic)
{
    TrafficCostAdjuster evaluator(traffic, m_layer, nullptr, nullptr);
    // Walks on a copy at the finest level, leaving the route's position alone. Unlike contextTotal
    // it counts the first element in full and caches nothing.
    RouteCursor walk(begin());
    walk.setLevel(finestLevel, true);
    int64_t total = 0;
    for (; walk.onNode(); walk.nextNode()) {
        RouteStep& s = *walk.step();
        const uint32_t cost = evaluator.edgeTime(s.element, s.forward ? 0 : 1, s.record().time, 0, 0, 0);
        // 0xFFFFFFFF marks an element without a usable time, and the total is then unknown.
        if (cost == 0xFFFFFFFF)
            return -1;
        total += cost;
    }
    return int32_t(std::min<int64_t>(total, INT32_MAX));
}

bool LayeredRoute::cut(uint32_t count, uint32_t& removed, route::RoutePoint* last)
{
    RouteCursor& at = begin();
    RoutePointIterator walk(m_data, at, m_length, m_optionByte);
    // The point iterator and the route's own position advance together, one point per turn. The
    // position must be at the finest level for this, and it returns to level 0 after the loop.
    at.setLevel(finestLevel, true);
    removed = 0;
    while (removed < count && walk.current() && at.onPoint()) {
        if (last) {
            *last = *walk.current();
            // containsObject still matches the road of this point after the position has moved
            // past it.
            m_start = *last;
        }
        m_length -= walk.current()->sectionLength;
        walk.next();
        at.nextPoint();
        ++removed;
    }
    at.setLevel(0, true);
    if (removed > 0) {
        // Both caches describe the route from the old position. If nothing was removed they remain
        // valid.
        m_time = -1;
        m_bounds.setEmpty();
    }
    m_passed += removed;
    // False means the route is used up; removed may then be smaller than count.
    return at.onPoint();
}

void LayeredRoute::notifyLegs(uint32_t)
{
    m_path->releaseUnused();
}

bool LayeredRoute::containsObject(uint32_t key) const
{
    if (m_passed > 0 && m_start.objectId == key)
        return true;
    RouteCursor walk(begin());
    walk.setLevel(finestLevel, true);
    // The search covers at most hasElementWalk fine steps, so false only says that the key is not
    // among those.
    for (uint32_t i = 0; i < hasElementWalk && walk.onNode(); ++i, walk.nextNode())
        if (elementKey(walk.step()->element, walk.step()->forward) == key)
            return true;
    return false;
}

bool LayeredRoute::containsElement(uint32_t elementId) const
{
    // Keys past 32 bits name no element.
    if (elementId > (0xFFFFFFFFu >> 1))
        return false;
    // A key includes the direction, so an element is looked up once for each way of driving it.
    return containsObject(elementKey(elementId, 1)) || containsObject(elementKey(elementId, 0));
}

RouteObject* LayeredQm2Map::readRoute(os::InputStream& stream)
{
    if (!m_file || !m_streams || !m_roadLayer)
        return nullptr;
    // The traffic side becomes the option byte that the route passes on to its point and guidance
    // iterators. The result is null as well when the stream does not hold a usable route.
    return LayeredRoute::read(stream, m_file, m_streams, m_roadLayer, trafficSide() ? 1 : 0);
}
