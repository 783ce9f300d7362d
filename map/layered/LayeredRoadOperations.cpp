/*
 * Answers graph, name and jam requests by reading records from the road layer as they are asked
 * for and repacking their fields into the caller's structures. Between calls the class keeps the
 * chosen language, the switch for the secondary graph, the hubs still to be handed out and a list
 * of appended values. The free functions serve road walks and stored routes: walkRoadElements
 * tests each element's box and reports it per direction, asking oppositeDirectedId for the return
 * road, while readStoredRoute checks the count and the element ids it takes from a stream.
 */
#include "map/layered/LayeredRoadOperations.h"

#include "map/MapFormatException.h"
#include "map/RoadElement.h"
#include "map/RoadElementVisitor.h"
#include "map/own/RoadGeometry.h"
#include "map/RoadGraphTypes.h"
#include "map/layered/CachedMapLayer.h"
#include "map/layered/LayerFileHeader.h"
#include "map/layered/LayeredRouteSetup.h"
#include "map/layered/TrafficJams.h"
#include "os/core/ByteOrder.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"
#include "os/io/StreamSource.h"

#include <memory>

LayeredRoadOperations::LayeredRoadOperations(LayerFileHeader& header, RoutingMapLayer& roadLayer,
    os::StreamSource& source)
    : m_header(&header)
    , m_layer(&roadLayer)
    , m_source(&source)
{
}

bool LayeredRoadOperations::setLanguage(uint16_t language)
{
    // The requested number is kept even when the names fall back to the default language below, so
    // nameChars resolves 0xFFFF to the request and not to the fallback.
    m_language = language;
    if (m_header->names.setLanguage(language))
        return true;
    return m_header->names.setLanguage(m_header->defaultLanguage);
}

os::InputStream* LayeredRoadOperations::openEmbeddedStream()
{
    // Position 0 stands for no block. A stream that is returned belongs to the caller;
    // writeRoutingData deletes its own through a unique_ptr.
    if (m_header->extraPos == 0)
        return nullptr;
    return m_source->openStream(m_header->extraPos, 0);
}

bool LayeredRoadOperations::useSecondaryGraph(bool flag)
{
    m_secondary = flag;
    return true;
}

void LayeredRoadOperations::roadNodePoint(uint32_t node, gfx::Point& point)
{
    LayerNode record;
    m_layer->readNode(node, record);
    point = record.point();
}

uint32_t LayeredRoadOperations::roadElementLinks(uint32_t nodeIndex, RoadNodeHeader* header, RoadLink* links,
    const TrafficOptions* options)
{
    LayerNode node;
    m_layer->readNode(nodeIndex, node);
    if (header) {
        header->border = node.hub ? 1 : 0;
        header->transitionSet = 0;
        header->x = node.x;
        header->y = node.y;
    }
    // Without a link array only the header is filled, and the result is 0 whatever the number of
    // links.
    if (!links)
        return 0;
    TrafficOptions defaults;
    const TrafficOptions& used = options ? *options : defaults;
    // The guard restores the default profile when it goes.
    LayeredRouteSetup guard(m_layer, &m_layer->profile(), nullptr, used, nullptr);
    // Set after the guard exists, so that its destructor undoes this profile too.
    if (!options)
        setRouteProfile(m_layer->profile(), m_header->params, 2, false, false, false, false, false, false);
    os::Vector<LayerElement> elements;
    m_layer->nodeElements(node, elements);
    // No capacity is passed in: links must have room for every element the layer returns for this
    // node.
    for (uint32_t i = 0; i < elements.size(); ++i) {
        const LayerElement& e = elements[i];
        RoadLink& link = links[i];
        link.geometry = e.index;
        link.index = e.index;
        link.source = nodeIndex;
        link.target = e.endNode;
        // The top bit of cost is the caller's and survives, so the array must be initialised
        // before the call; the time keeps its low 31 bits.
        link.cost = (e.time & 0x7FFFFFFF) | (link.cost & 0x80000000u);
        // Bits 0 to 8 are kept with bit 0 forced on, bits 9 and 10 are cleared, and the length
        // starts at bit 11. Old flags 0 and length 100 give 100 * 2048 + 1 = 204801. Lengths from
        // 2^21 up lose their high bits.
        link.flags = ((link.flags & 0x1FF) | 1) + (e.length << 11);
        link.attributes = e.attribute;
    }
    return elements.size();
}

uint32_t LayeredRoadOperations::nextBorderNode(uint32_t node, gfx::Point& point)
{
    if (m_secondary)
        return 0xFFFFFFFFu;
    // Only the value -1 fetches the hubs; any other node just takes the next one from the pending
    // list. The list belongs to the object, so two enumerations cannot run side by side. At the
    // end point is left untouched.
    if (node == 0xFFFFFFFFu)
        m_layer->hubNodes(m_pendingBorder);
    if (m_pendingBorder.empty())
        return 0xFFFFFFFFu;
    const uint32_t hub = m_pendingBorder.back();
    m_pendingBorder.popBack();
    roadNodePoint(hub, point);
    return hub;
}

bool LayeredRoadOperations::loadRoadElement(uint32_t elementId, RoadElement& out, uint32_t mask)
{
    LayerElement e;
    m_layer->readElement(elementId, e);
    // Compound elements are refused unless the caller asks for them with bit 0x80; out is then
    // unchanged.
    if (e.compound && !(mask & 0x80))
        return false;
    if (mask & 1) {
        // The type is bits 16 to 27 of the attribute: 0xA1230000 gives 0x123.
        out.type = uint16_t((e.attribute >> 16) & 0xFFF);
        out.sourceNode = m_layer->startNode(e);
        out.targetNode = e.endNode;
        out.cost = e.time;
        out.length = e.length;
        out.attributes = e.attribute;
    }
    if (mask & 7)
        out.direction = e.forwardOk ? 0 : 3;
    if (mask & 4) {
        os::Vector<gfx::MapPoint> points;
        m_layer->elementPoints3D(e, points);
        out.points3D.resize(0);
        for (const gfx::MapPoint& p : points)
            out.points3D.push_back({p.x, p.y, p.z});
        out.pointCount = points.size();
    }
    // Runs after the 3D block on purpose of the count: when both bits 2 and 4 are set, pointCount
    // ends up describing the 2D points.
    if (mask & 2) {
        m_layer->elementPoints(e, out.points);
        out.pointCount = out.points.size();
    }
    // 0x78 is 8 + 16 + 32 + 64, so the details are read once for all four fields and not at all
    // when none is wanted.
    if (mask & 0x78) {
        ElementDetails details;
        m_layer->elementDetails(e, details);
        if (mask & 8)
            out.name = details.name2;
        if (mask & 16)
            out.extraText = details.name1;
        if (mask & 32)
            out.speed = details.valueB;
        if (mask & 64)
            out.roadClass = details.valueD;
    }
    return true;
}

uint8_t LayeredRoadOperations::roadRecordValue(uint32_t directedId)
{
    LayerElement e;
    m_layer->readElement(directedId / 2, e);
    ElementDetails details;
    m_layer->elementDetails(e, details);
    // Directed id 7 is element 3 against its stored direction and yields pairB; 6 yields pairA.
    return (directedId & 1) ? details.pairB : details.pairA;
}

uint32_t LayeredRoadOperations::appendLayerValue(uint32_t value)
{
    m_layerValues.push_back(value);
    // The result is the new count, so the first value appended answers 1.
    return m_layerValues.size();
}

void LayeredRoadOperations::linkPairInfo(uint32_t key1, uint32_t key2, uint8_t& a, uint8_t& b)
{
    JunctionInfo info;
    // An even key means the stored direction: key 10 becomes element 5 with forward 1, key 11
    // element 5 with forward 0.
    const LayerElementRef from{uint8_t((key1 & 1) == 0), key1 / 2};
    const LayerElementRef to{uint8_t((key2 & 1) == 0), key2 / 2};
    if (m_layer->junctionInfo(from, to, info)) {
        a = info.pairA;
        b = info.pairB;
    } else {
        a = 0;
        b = 0;
    }
}

bool LayeredRoadOperations::nameChars(uint32_t nameId, char16_t* buffer, uint32_t& length, uint16_t language)
{
    if (language == 0xFFFF)
        language = m_language;
    os::String text;
    m_layer->nameIn(int32_t(nameId), language, text);
    // Must precede the subtraction below, where length - 1 would wrap for 0 and let the whole text
    // into a buffer without room.
    if (length == 0)
        return true;
    // A text of 5 characters with length 4 copies 3, puts the zero at index 3 and leaves length at
    // 4; with length 20 it copies 5 and length becomes 6.
    const uint32_t copied = text.length() < length - 1 ? text.length() : length - 1;
    for (uint32_t i = 0; i < copied; ++i)
        buffer[i] = text.c_str()[i];
    buffer[copied] = 0;
    if (text.length() + 1 < length)
        length = text.length() + 1;
    return true;
}

bool LayeredRoadOperations::nameText(uint32_t nameId, os::String& out, uint16_t language)
{
    m_layer->nameIn(int32_t(nameId), language, out);
    return !out.isEmpty();
}

bool LayeredRoadOperations::writeRoutingData(os::OutputStream& out)
{
    std::unique_ptr<os::InputStream> block(openEmbeddedStream());
    if (!block)
        return false;
    return copyStreamRange(out, *block, block->size(), copyChunk);
}

uint32_t LayeredRoadOperations::applyJams(OnlineDataStore* store, os::InputStream* stream)
{
    return applyLayeredJams(*m_layer, store, stream);
}

void LayeredRoadOperations::visitRoadElement(uint32_t node, RouteSearchVisitor& visitor)
{
    RouteNodeStore store(*m_layer);
    RouteSearchCore core(store);
    TrafficOptions options;
    options.optimization = 4;
    LayeredRouteSetup setup(m_layer, &m_layer->profile(), &core, options, nullptr);
    EdgeReportAdjuster reporter(core, visitor);
    core.compound = 0;
    core.hook = &reporter;
    core.adjuster = &reporter;
    core.run(node, 0);
    // The reporter is declared last and so destroyed first; clearing both pointers keeps the core
    // from pointing at it while the setup and the core itself are torn down.
    core.hook = nullptr;
    core.adjuster = nullptr;
}

uint32_t oppositeDirectedId(MapLayer& layer, const LayerElement& e, const ElementDetails& details, uint32_t dir)
{
    constexpr uint32_t none = 0xFFFFFFFFu;
    // No way back exists when both flags are set or when the element is closed in both directions.
    if ((details.flagA && details.flagB) || (!e.forwardOk && !e.backwardOk))
        return none;
    if (dir > 1)
        return none;
    const bool wanted = dir == 0 ? e.backwardOk : e.forwardOk;
    if (wanted)
        return dir == 0 ? 2 * e.index + 1 : 2 * e.index;
    // Next come elements stored from the same start node. A match has the same end and length and
    // is open in the wanted direction, so it keeps the same parity as the element itself would.
    // The scan stops at the first compound element.
    LayerNode start;
    layer.readNode(layer.startNode(e), start);
    for (uint32_t k = start.firstElement; k < start.endElement; ++k) {
        LayerElement other;
        layer.readElement(k, other);
        if (other.compound)
            break;
        const bool has = dir == 0 ? other.backwardOk : other.forwardOk;
        if (other.index != e.index && has && other.length == e.length && other.endNode == e.endNode)
            return dir == 0 ? 2 * other.index + 1 : 2 * other.index;
    }
    os::Vector<LayerElement> linked;
    // These candidates must start where e ends, so they are stored the other way round and the
    // parity flips: for dir 0 a match with index 9 is driven forward and answers 18.
    layer.linkedElements(start, linked);
    for (const LayerElement& other : linked) {
        const bool has = dir == 0 ? other.forwardOk : other.backwardOk;
        if (has && other.length == e.length && layer.startNode(other) == e.endNode)
            return dir == 0 ? 2 * other.index : 2 * other.index + 1;
    }
    return none;
}

namespace {

gfx::Rect boxOf(const os::Vector<gfx::MapPoint>& points)
{
    // Needs at least one point; walkRoadElements tests for an empty list first.
    gfx::Rect box{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const gfx::MapPoint& p : points) {
        box.minX = p.x < box.minX ? p.x : box.minX;
        box.minY = p.y < box.minY ? p.y : box.minY;
        box.maxX = p.x > box.maxX ? p.x : box.maxX;
        box.maxY = p.y > box.maxY ? p.y : box.maxY;
    }
    return box;
}

}

void walkRoadElements(MapLayer& layer, const os::Vector<uint32_t>& elements, RoadElementVisitor& visitor,
    bool threeD)
{
    const uint32_t options = visitor.visitOptions();
    for (uint32_t index : elements) {
        LayerElement e;
        layer.readElement(index, e);
        os::Vector<gfx::MapPoint> points;
        layer.elementPoints3D(e, points);
        if (points.empty() || !visitor.acceptRect(boxOf(points)))
            continue;
        ElementDetails details;
        if (options & 8) {
            layer.elementDetails(e, details);
        } else {
            // Without option 8 flagA counts as set, so the option 1 test below rejects nothing,
            // and both name references are 0.
            details.flagA = 1;
            details.nameRef1 = 0;
            details.nameRef2 = 0;
        }
        if ((options & 1) && !details.flagA)
            continue;
        for (uint32_t direction = 0; direction < 2; ++direction) {
            const bool usable = direction == 0 ? e.forwardOk : e.backwardOk;
            const bool other = direction == 0 ? e.backwardOk : e.forwardOk;
            if (direction == 1) {
                // Without option 4 a road open forward is reported once. A road open only backward
                // was skipped in the first pass and still needs this second one, with its points
                // reversed.
                if (!(options & 4) && e.forwardOk)
                    break;
                points.reverse();
            }
            // An element closed both ways is not skipped here.
            if (!usable && other)
                continue;
            RoadGeometry geometry;
            geometry.offset = index * 2 + direction;
            geometry.nameRef = uint32_t(details.nameRef2);
            geometry.extra = uint32_t(details.nameRef1);
            geometry.type = uint16_t((e.attribute >> 16) & 0xFFF);
            geometry.roadClass = details.valueD;
            // Without option 2 no return road is looked up, so backwardLink is -1 and oneWay reads
            // 1 even for a two-way road.
            geometry.backwardLink = (options & 2) ? oppositeDirectedId(layer, e, details, direction) : 0xFFFFFFFFu;
            geometry.oneWay = geometry.backwardLink == 0xFFFFFFFFu ? 1 : 0;
            // With flagA set, a two-way road gets 1 in its first pass and 0 in its second, while a
            // road open only backward gets 1 in its single pass.
            geometry.forward = (!details.flagA || (e.forwardOk == e.backwardOk && direction == 1)) ? 0 : 1;
            geometry.oneWayCopy = details.flagB;
            geometry.pointCount = points.size();
            geometry.forwardLink = index * 2 + direction;
            if (threeD) {
                os::Vector<RoadElementVisitor::Point3D> out;
                for (const gfx::MapPoint& p : points)
                    out.push_back({p.x, p.y, p.z});
                visitor.visit3D(geometry, out.data());
            } else {
                os::Vector<gfx::Point> out;
                for (const gfx::MapPoint& p : points)
                    out.push_back(p.point());
                visitor.visit(geometry, out.data());
            }
        }
    }
}

LayerRectQuery::LayerRectQuery(RoadElementVisitor& visitor, uint32_t coordinateBits)
    : SpatialIndexQuery()
    , m_visitor(&visitor)
    , m_coordinateBits(coordinateBits)
{
}

bool LayerRectQuery::accepts(const gfx::Rect& rect) const
{
    // Scales layer precision up to 31 bits: with 24 coordinate bits the shift is 7 and 100 becomes
    // 12800. Shifting as unsigned keeps negative coordinates well defined.
    const int32_t shift = 31 - int32_t(m_coordinateBits);
    gfx::Rect shifted;
    if (shift >= 0 && shift <= 31) {
        const auto up = [&](int32_t v) { return int32_t(uint32_t(v) << shift); };
        shifted = {up(rect.minX), up(rect.minY), up(rect.maxX), up(rect.maxY)};
    }
    return m_visitor->acceptRect(shifted);
}

bool copyStreamRange(os::OutputStream& out, os::InputStream& in, uint64_t total, uint32_t chunk)
{
    // A chunk of 0 with bytes left would never make progress in the loop, so it fails at once; a
    // total of 0 succeeds.
    if (total == 0 || chunk == 0)
        return total == 0;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[chunk]);
    while (total > 0) {
        // For 40000 bytes and a chunk of 16384 the reads are 16384, 16384 and 7232. A read shorter
        // than asked counts as the end of the input.
        const uint32_t n = total < chunk ? uint32_t(total) : chunk;
        const uint32_t got = in.read(buffer.get(), n);
        if (got)
            os::writeAll(out, buffer.get(), got);
        if (got < n)
            return false;
        total -= n;
    }
    return true;
}

OwningMemoryStream::OwningMemoryStream(uint8_t* buffer, uint32_t size)
    : os::MemoryInputStream(buffer, size)
    , m_buffer(buffer)
{
}

OwningMemoryStream::~OwningMemoryStream()
{
    delete[] m_buffer;
}

void readStoredRoute(os::InputStream& stream, uint32_t elementCount, StoredRoute& route)
{
    route.refs.resize(0);
    if (stream.read(route.request, sizeof route.request) != sizeof route.request)
        throw MapFormatException();
    uint8_t word[4];
    if (stream.read(word, 4) != 4)
        throw MapFormatException();
    const uint32_t count = os::loadU32(word);
    const uint64_t size = stream.size();
    const uint64_t at = stream.position();
    // Testing at > size first keeps size - at from wrapping, and the product is 64-bit because a
    // count of 0x20000000 times 8 would be 0 in 32 bits.
    if (at > size || uint64_t(count) * 8 > size - at)
        throw MapFormatException();
    if (!route.refs.reserve(count))
        throw MapFormatException();
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t record[8];
        if (stream.read(record, 8) != 8)
            throw MapFormatException();
        const uint32_t flag = os::loadU32(record);
        const uint32_t element = os::loadU32(record + 4);
        if (element >= elementCount)
            throw MapFormatException();
        // Any nonzero flag is stored as 1, so directions can be compared directly. Should a later
        // record throw, the references read so far stay in the route.
        route.refs.push_back({uint8_t(flag != 0), element});
    }
}
