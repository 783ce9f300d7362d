#include "map/layered/LayeredRoute.h"

#include "map/OnlineDataLayer.h"
#include "map/layered/CachedMapLayer.h"
#include "map/layered/LayerFileHeader.h"
#include "map/layered/LayeredQm2Map.h"
#include "os/core/ByteOrder.h"
#include "os/io/ByteCursor.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"

#include <cstring>

namespace layeredroute {

void putWord(uint8_t*& at, uint32_t value)
{
    for (uint32_t i = 0; i < 4; ++i)
        *at++ = uint8_t(value >> (8 * i));
}

void storeCandidate(const layered::RoadCandidate& c, uint8_t*& at)
{
    const LayerElement& e = c.element;
    putWord(at, e.index);
    putWord(at, e.startNode);
    putWord(at, uint32_t(e.forwardOk) | uint32_t(e.backwardOk) << 8 | uint32_t(e.compound) << 16
            | uint32_t(e.reserved) << 24);
    putWord(at, e.precision);
    putWord(at, e.viaNode);
    putWord(at, e.firstPartRef);
    putWord(at, e.secondPartRef);
    putWord(at, e.endNode);
    putWord(at, e.time);
    putWord(at, e.length);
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

// No start element step is inserted, and none is cut, when the entries do not begin on it.
void keepStartUntrimmed(RouteRequest& request, const os::Vector<LayerElementRef>& entries)
{
    if (entries.empty())
        return;
    if (entries[0].element != request.start.element || entries[0].forward != request.start.forward)
        request.start.offset = 0xFFFFFFFF;
}

}  // namespace layeredroute

namespace routeends {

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

bool load(const uint8_t* bytes, uint32_t elementCount, uint32_t nodeCount, RoadRouteEnds& out)
{
    os::ByteCursor in(bytes, size);
    layeredroute::loadCandidate(in, out.start);
    layeredroute::loadNode(in, out.startNode);
    layeredroute::loadNode(in, out.destinationNode);
    layeredroute::loadCandidate(in, out.destination);
    out.cost = in.u32();
    out.spare = in.u32();
    const auto nodeOk = [nodeCount](uint32_t n) { return n == RoadRouteEnds::none || n < nodeCount; };
    return out.start.element.index < elementCount && out.destination.element.index < elementCount
        && nodeOk(out.startNode.index) && nodeOk(out.destinationNode.index);
}

RouteRequest requestOf(const RoadRouteEnds& ends)
{
    RouteRequest request;
    const layered::RoadCandidate& s = ends.start;
    const layered::RoadCandidate& d = ends.destination;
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
    request.end = layeredroute::endOf(d, ends.destinationNode.index == d.element.endNode ? 0 : 1);
    return request;
}

}  // namespace routeends

LayeredRoute::LayeredRoute(LayerFileHeader* file, LayerStreams* streams, LayeredRoadLayer* layer,
    const RoadRouteEnds& ends, const os::Vector<LayerElementRef>& entries, uint8_t optionByte)
    : LayeredRoute(file, streams, layer, ends, routeends::requestOf(ends), entries, optionByte)
{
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
    m_bounds.setEmpty();
    m_file->addUse();
    m_streams->addUse();
    m_layer->addUse();
    m_path = std::make_unique<LayeredRoutePath>(*m_layer, request, entries);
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
    m_file->addUse();
    m_streams->addUse();
    m_layer->addUse();
    RouteStep* top = source.begin().step();
    while (top && top->parent)
        top = top->parent;
    const os::Vector<LayerElementRef> rest = source.entries();
    RouteRequest request = routeends::requestOf(m_ends);
    // Steps cut to the route's ends are cut again only where they still are the ends.
    if (!top || !top->trimmed || top != source.m_path->first())
        request.start.offset = 0xFFFFFFFF;
    m_path = std::make_unique<LayeredRoutePath>(*m_layer, request, rest);
}

LayeredRoute::~LayeredRoute()
{
    m_path.reset();
    m_layer->releaseUse();
    m_streams->releaseUse();
    m_file->releaseUse();
}

float LayeredRoute::remainingLength()
{
    float total = 0;
    for (RouteStep* s = begin().step(); s && s->layer; s = s->next)
        total += float(s->record().length);
    return total;
}

os::Vector<LayerElementRef> LayeredRoute::entries() const
{
    os::Vector<LayerElementRef> out;
    for (RouteStep* s = begin().step(); s && s->layer; s = s->next)
        out.push_back({s->forward, s->element});
    return out;
}

LayeredRoute* LayeredRoute::read(os::InputStream& stream, LayerFileHeader* file, LayerStreams* streams,
    LayeredRoadLayer* layer, uint8_t optionByte)
{
    uint8_t head[routeends::size + 4];
    if (!os::readFully(stream, head, sizeof head))
        return nullptr;
    const uint32_t elementCount = layer->elementCount();
    RoadRouteEnds ends;
    if (!routeends::load(head, elementCount, layer->nodeCount(), ends))
        return nullptr;
    const uint32_t count = os::loadU32(head + routeends::size);
    const uint64_t size = stream.size();
    const uint64_t at = stream.position();
    if (at > size || uint64_t(count) * 8 > size - at)
        return nullptr;
    os::Vector<LayerElementRef> entries;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t entry[8];
        if (!os::readFully(stream, entry, 8))
            return nullptr;
        const uint32_t direction = os::loadU32(entry);
        const uint32_t element = os::loadU32(entry + 4);
        if (element >= elementCount || direction > 1)
            return nullptr;
        entries.push_back({uint8_t(direction), element});
    }
    RouteRequest request = routeends::requestOf(ends);
    layeredroute::keepStartUntrimmed(request, entries);
    return new LayeredRoute(file, streams, layer, ends, request, entries, optionByte);
}

void LayeredRoute::write(os::OutputStream& stream) const
{
    uint8_t head[routeends::size];
    routeends::store(m_ends, head);
    os::writeAll(stream, head, routeends::size);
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
    if (!m_bounds.isInverted())
        return m_bounds;
    for (RouteStep* s = begin().step(); s && s->layer; s = s->next) {
        const gfx::Rect box = RouteCursor::stepBox(*s);
        gfx::Rect::extendByRect(m_bounds, box);
    }
    return m_bounds;
}

// Filled in below: iterators, times, passing, lines.
route::IteratorPtr<route::RoutePoint> LayeredRoute::manoeuvreArrows(const MapPainterView&)
{
    return route::IteratorPtr<route::RoutePoint>(new route::EmptyIterator<route::RoutePoint>);
}

route::IteratorPtr<route::RoutePoint> LayeredRoute::manoeuvres(uint32_t)
{
    return route::IteratorPtr<route::RoutePoint>(new route::EmptyIterator<route::RoutePoint>);
}

route::IteratorPtr<route::RoutePoint> LayeredRoute::points(uint32_t)
{
    return route::IteratorPtr<route::RoutePoint>(new route::EmptyIterator<route::RoutePoint>);
}

route::IteratorPtr<route::RoadObjects> LayeredRoute::roadObjectsFrom(uint32_t)
{
    return route::IteratorPtr<route::RoadObjects>(new route::EmptyIterator<route::RoadObjects>);
}

route::IteratorPtr<route::RoadObjects> LayeredRoute::roadObjects()
{
    return route::IteratorPtr<route::RoadObjects>(new route::EmptyIterator<route::RoadObjects>);
}

int32_t LayeredRoute::contextTotal(OnlineDataLayer*, float)
{
    return m_time;
}

int32_t LayeredRoute::argumentTotal(OnlineDataLayer*)
{
    return int32_t(m_cost);
}

void LayeredRoute::notifyLegs(uint32_t)
{
    m_path->releaseMemory(0);
}

bool LayeredRoute::containsObject(uint32_t key) const
{
    uint32_t walked = 0;
    for (RouteStep* s = begin().step(); s && s->layer && walked < 100; s = s->next, ++walked)
        if (elementKey(s->element, s->forward) == key)
            return true;
    return false;
}

uint32_t LayeredRoute::buildLines(const MapPainterView&, gfx::MapPoint&, gfx::MapPoint&, route::RouteLines& lines,
    OnlineDataLayer*)
{
    lines.clear();
    return 0;
}

uint32_t LayeredRoute::jamSections(uint32_t, std::vector<route::JamSection>& sections, OnlineDataLayer*)
{
    sections.clear();
    return 0;
}

bool LayeredRoute::cut(uint32_t, uint32_t& removed, route::RoutePoint*)
{
    removed = 0;
    return true;
}

RouteObject* LayeredQm2Map::readRoute(os::InputStream& stream)
{
    if (!m_file || !m_streams || !m_roadLayer)
        return nullptr;
    return LayeredRoute::read(stream, m_file, m_streams, m_roadLayer, trafficSide() ? 1 : 0);
}
