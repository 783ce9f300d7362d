/*
 * Opens a layered map file and serves its road, name and drawing requests from the layer. Opening
 * reads the head block, checks its positions, loads the directory and trailer, and then builds the
 * layer objects, each from those before it. Most requests are forwarded to the operations object
 * and give a neutral answer while it is null. Road walks first collect element ids from the
 * spatial index, then pass the roads to visitors that draw them, collect them as lines or match
 * them against a point.
 */
#include "map/layered/LayeredQm2Map.h"

#include "map/MapFormatException.h"
#include "map/MapMetrics.h"
#include "map/MapPainter.h"
#include "map/StyledPolyline.h"
#include "map/layered/CachedMapLayer.h"
#include "map/layered/DirectedMapLayer.h"
#include "map/layered/LayerFileHeader.h"
#include "map/layered/LayeredRoadOperations.h"
#include "map/layered/LayeredRoute.h"
#include "map/layered/RoadPositions.h"
#include "map/own/RoadGeometry.h"
#include "os/core/OwnedPtr.h"
#include "os/io/InputStream.h"
#include "os/io/StreamSource.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <new>

namespace layeredmapopen {

// Assembles a little-endian word byte by byte, so neither the host's byte order nor the pointer's
// alignment matters. The bytes 10 02 00 00 (hex) give 0x210.
uint32_t wordAt(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The inverse of wordAt, used to write converted positions back into the directory.
void putWord(uint8_t* p, uint32_t value)
{
    for (uint32_t i = 0; i < 4; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

// A failed seek or short read throws, because the caller has already found the block's position to
// be inside the file.
void readBlock(os::InputStream& stream, uint64_t position, uint8_t* out, uint32_t count)
{
    if (!stream.seek(int64_t(position), os::seekStart) || !os::readFully(stream, out, count))
        throw MapFormatException();
}

// The default drawing of the layer's roads: each road as a line of its type.
class LayerRoadDrawVisitor : public RoadElementVisitor {
public:
    LayerRoadDrawVisitor(MapPainter& painter, Map& map)
        : m_painter(&painter)
        , m_map(&map)
    {
    }
    bool acceptRect(const gfx::Rect& rect) override { return m_painter->isRectVisible(rect); }
    void visit(const RoadGeometry& geometry, const gfx::Point* points) override
    {
        if (geometry.pointCount < 2)
            return;
        // Starting from an empty rectangle makes the bounds cover this road's points and nothing
        // else.
        gfx::Rect bounds;
        bounds.setEmpty();
        bounds.extendByPoints(points, int32_t(geometry.pointCount));
        m_painter->addLine(geometry.type, geometry.roadClass, points, geometry.pointCount, bounds,
            geometry.oneWay ? 1 : 0, LabelCodes(), nullptr, nullptr, geometry.nameRef, m_map);
    }
    uint32_t visitOptions() override { return 8; }

private:
    MapPainter* m_painter;
    Map* m_map;
};

}

using namespace layeredmapopen;

LayeredQm2Map::LayeredQm2Map(const MapLocation& location)
    : Qm2MapV18(location)
{
}

LayeredQm2Map::~LayeredQm2Map()
{
    releaseLayers();
}

// Users go before what they use: the operations, context and directed layer were built on the road
// layer, which was built on the file header and streams. The last three are counted, so only this
// map's use of them ends here. Clearing the pointers lets both open and the destructor call this,
// whether or not layers exist.
void LayeredQm2Map::releaseLayers()
{
    delete m_operations;
    m_operations = nullptr;
    delete m_context;
    m_context = nullptr;
    delete m_directed;
    m_directed = nullptr;
    if (m_roadLayer)
        m_roadLayer->releaseUse();
    m_roadLayer = nullptr;
    if (m_streams)
        m_streams->releaseUse();
    m_streams = nullptr;
    if (m_file)
        m_file->releaseUse();
    m_file = nullptr;
}

void LayeredQm2Map::checkHeadPositions(uint64_t realSize) const
{
    const OwnMapHeader& h = header();
    const uint64_t layerStart = h.layered;
    if (layerStart >= realSize || layerStart >= h.fileSize)
        throw MapFormatException();
    // In version 19 the layer area ends at the trailer, so the trailer must start after it;
    // otherwise the window length computed in open would wrap. A missing trailer (offset 0) fails
    // this test too.
    if (h.fileSize > realSize || (h.version == 19 && h.extraTablesOffset <= layerStart))
        throw MapFormatException();
    // The sum is made in 64 bits, so an offset near the top of the 32-bit range cannot wrap round
    // and pass. Offset 0 means the block is absent.
    if (h.addressDirectoryOffset != 0 && uint64_t(h.addressDirectoryOffset) + directorySize > realSize)
        throw MapFormatException();
    if (h.extraTablesOffset != 0 && uint64_t(h.extraTablesOffset) + trailerSize > realSize)
        throw MapFormatException();
}

// Returns false when a stream is missing or the head block is unreadable or not accepted, but
// throws MapFormatException for bad positions. A failure before releaseLayers leaves the layers of
// an earlier open in place.
bool LayeredQm2Map::open(uint32_t sectionMask)
{
    if (!stream() || !source())
        return false;
    setExtraStream(2, source()->openStream(0, 0));
    os::InputStream& in = *stream();
    uint8_t block[headBlockSize];
    if (!in.seek(0, os::seekStart) || !os::readFully(in, block, headBlockSize))
        return false;
    if (!readHeadBlock(block))
        return false;
    setRoutable();
    // The plain maps' grid level count: a layered map has no grid.
    mutableHeader().levelCount = 0;

    const OwnMapHeader& h = header();
    // Must come before the offsets are used, since the reads and the window length below rely on
    // these checks.
    checkHeadPositions(in.size());
    const uint32_t directoryAt = h.addressDirectoryOffset;
    const uint32_t trailerAt = h.extraTablesOffset;
    m_trailerPosition = trailerAt;
    setDirectoryPresent(directoryAt != 0);

    uint8_t* directory = directoryBlock();
    // Clearing first makes an absent directory read as eight entries without a position.
    std::memset(directory, 0, directorySize);
    if (directoryAt != 0) {
        readBlock(in, directoryAt, directory, directorySize);
        // Positions are stored as distances back from the directory; 0 stays absent.
        for (uint32_t at = 0; at < directorySize; at += 8) {
            // Only the first word of each 8-byte entry is converted; the second stays as read.
            // With the directory at 9000, a stored 1000 becomes position 8000.
            const uint32_t stored = wordAt(directory + at);
            if (stored != 0)
                putWord(directory + at, directoryAt - stored);
        }
    }
    std::memset(trailerCopy(), 0, trailerSize);
    std::memset(trailerBlock(), 0, trailerSize);
    if (trailerAt != 0) {
        // The trailer is kept twice: it is read into the copy and then duplicated into the working
        // block, so both start out equal.
        readBlock(in, trailerAt, trailerCopy(), trailerSize);
        std::memcpy(trailerBlock(), trailerCopy(), trailerSize);
    }

    // Own tables (names) only where the head block has a table directory.
    if (h.tableDirectoryOffset != 0) {
        if (!finishOpen(sectionMask | sectionNames))
            return false;
    } else {
        // Without a table directory there is nothing to read, so the requested sections are marked
        // as loaded at once. loadSections likewise reports success for such a map.
        markLoaded(0, sectionMask);
        setSectionCaches(sectionMask);
    }

    const uint32_t layerStart = h.layered;
    // The window stops at the trailer in version 19 and at the recorded file size otherwise. A
    // version-19 layer at 5000 with its trailer at 9000 gets 4000 bytes.
    const uint32_t end = h.version == 19 ? trailerAt : h.fileSize;
    os::OwnedPtr<os::InputStream> window(source()->openStream(layerStart, end - layerStart));
    if (!window)
        return false;
    releaseLayers();
    // The order matters: the road layer takes the header and streams, and the directed layer,
    // context and operations take the road layer.
    m_file = new LayerFileHeader(*window, *source(), layerStart, language());
    m_streams = new LayerStreams(*source());
    m_roadLayer = new LayeredRoadLayer(m_file, m_streams);
    m_directed = new DirectedMapLayer(*m_roadLayer);
    m_context = new LayerRouteContext(*m_file, *m_roadLayer);
    m_operations = new LayeredRoadOperations(*m_file, *m_roadLayer, *source());
    // The operations are created without a language, so one chosen before open has to be passed on
    // here.
    if (language() != ownLanguage)
        m_operations->setLanguage(language());
    m_layerByte = uint8_t(m_file->coordinateBits);

    // The map's extent comes from the layer's bounds. The cosine is taken at their centre latitude
    // and later serves findNearestRoad2D.
    gfx::Rect bounds;
    m_roadLayer->bounds(bounds);
    setRect(bounds);
    setCosLatitude(MapMetrics::cosLatitude(bounds.centerY()));
    return true;
}

bool LayeredQm2Map::loadSections(uint32_t mask)
{
    if (header().tableDirectoryOffset == 0)
        return true;
    return Qm2MapV18::loadSections(mask);
}

uint32_t LayeredQm2Map::roadCoordinateBits()
{
    return m_layerByte;
}

void LayeredQm2Map::walkRoadElements(RoadElementVisitor* visitor, uint32_t)
{
    walkLayerRoads(visitor, false);
}

void LayeredQm2Map::walkLayerRoads(RoadElementVisitor* visitor, bool threeD)
{
    // The road layer needs no test of its own: it is created before the context and released after
    // it.
    if (!visitor || !m_context || !m_file)
        return;
    os::OwnedPtr<os::InputStream> window(openRoadIndex(*m_file));
    if (!window)
        return;
    SpatialIndexReader reader(*window);
    LayerRectQuery query(*visitor, m_file->coordinateBits);
    os::Vector<SpatialIndexReader::Hit> hits;
    reader.queryWorld(*window, query, hits, nullptr);
    // Ids come from the file, so those past the layer's last element are dropped. The list is
    // complete before the walk starts, so visit is not called while the index is still being
    // queried.
    os::Vector<uint32_t> elements;
    const uint32_t count = m_roadLayer->elementCount();
    for (const SpatialIndexReader::Hit& hit : hits)
        if (hit.id < count)
            elements.push_back(hit.id);
    ::walkRoadElements(*m_roadLayer, elements, *visitor, threeD);
}

namespace layeredroadmatch {

constexpr uint32_t noElement = 0xFFFFFFFFu;

// The segments of the walked elements within a radius, as element-index candidates. The
// walk reports directed ids (2 x element + 1 against the stored direction); the opposite
// of a two-way element is its own index, a separate opposite element's is that element.
class ElementCandidateVisitor final : public RoadElementVisitor {
public:
    // The box only filters out distant areas; visit measures each segment against the radius
    // itself.
    ElementCandidateVisitor(const gfx::Point& point, float radius, int32_t cosine, RoadCandidateList& out)
        : m_point(point)
        , m_radius(radius)
        , m_cosine(cosine)
        , m_box(MapMetrics::rectAroundPoint(point, radius))
        , m_out(out)
    {
    }

    bool acceptRect(const gfx::Rect& rect) override { return MapMetrics::intersectsInclusive(rect, m_box); }
    // Details (for the one-way copies) and backward links, each element once.
    uint32_t visitOptions() override { return 10; }

    // Adds every segment within the radius, not just the closest, so one road can give several
    // candidates.
    void visit(const RoadGeometry& g, const gfx::Point* points) override
    {
        const uint32_t n = g.pointCount;
        if (n < 2)
            return;
        // Halving a directed id gives the element: links 14 and 15 both give 7, a two-way element
        // that is its own opposite, while a backward link 22 names the separate element 11.
        const uint32_t element = g.forwardLink / 2;
        const uint32_t opposite = g.backwardLink == noElement ? noElement : g.backwardLink / 2;
        for (uint32_t i = 0; i + 1 < n; ++i) {
            gfx::Point p;
            MapMetrics::nearestPointOnSegment(points[i], points[i + 1], m_point, m_cosine, p);
            const float d = MapMetrics::distanceMetres(m_point, p);
            if (d > m_radius)
                continue;
            m_out.push_back(RoadCandidate{element, i, points[i], points[i + 1], p, d,
                opposite == noElement ? 1u : 0u, opposite});
            // The opposite candidate is the same segment seen from the other end, so its points
            // are swapped and its number is counted backwards. With 5 points, segment 0 becomes 3
            // and segment 3 becomes 0.
            if (opposite != noElement)
                m_out.push_back(RoadCandidate{opposite, n - i - 2, points[i + 1], points[i], p, d, 0, element});
            found = true;
        }
    }

    // Kept apart from the output list, which may already hold candidates when the walk begins.
    bool found = false;

private:
    gfx::Point m_point;
    float m_radius;
    int32_t m_cosine;
    gfx::Rect m_box;
    RoadCandidateList& m_out;
};

}

// Appends to the list without clearing or sorting it; the result tells whether this call added
// anything.
bool LayeredQm2Map::findNearestRoad2D(const gfx::Point& point, float radiusMetres, RoadCandidateList& candidates)
{
    layeredroadmatch::ElementCandidateVisitor visitor(point, radiusMetres, cosLatitude(), candidates);
    walkLayerRoads(&visitor, false);
    return visitor.found;
}

os::InputStream* LayeredQm2Map::openEmbeddedStream()
{
    return m_operations ? m_operations->openEmbeddedStream() : nullptr;
}

bool LayeredQm2Map::writeRoutingData(os::OutputStream& stream)
{
    return m_operations && m_operations->writeRoutingData(stream);
}

bool LayeredQm2Map::useSecondaryGraph(bool secondary)
{
    return m_operations && m_operations->useSecondaryGraph(secondary);
}

uint32_t LayeredQm2Map::roadNodeCount()
{
    return m_file ? m_file->nodeCount : 0;
}

void LayeredQm2Map::roadNodePoint(uint32_t nodeId, gfx::Point& point)
{
    // Before open the caller's point is left unchanged.
    if (m_operations)
        m_operations->roadNodePoint(nodeId, point);
}

uint32_t LayeredQm2Map::roadElementLinks(uint32_t, uint32_t nodeId, RoadNodeHeader* header, RoadLink* links,
    const TrafficOptions* options)
{
    if (!m_operations)
        return 0;
    // Without an array, the operations' own count is returned and not limited to maxLinksPerNode.
    if (!links)
        return m_operations->roadElementLinks(nodeId, header, nullptr, options);
    // The node's elements go into room of their own (all of them, whatever the route
    // profile allows: an upper bound of the links); the caller's array holds maxNodeLinks.
    LayerNode node;
    os::Vector<LayerElement> elements;
    // The qualified call bypasses any override in the road layer, so the list is not narrowed by
    // one.
    m_roadLayer->MapLayer::nodeElements(*m_roadLayer->readNode(nodeId, node), elements);
    // The extra entry keeps the buffer non-empty for a node without elements. Presets are read
    // from the caller's array, so that must hold elements + 1 entries, up to 255.
    std::vector<RoadLink> room(elements.size() + 1);
    // The caller's presets of the links it has room for.
    std::copy(links, links + std::min<size_t>(room.size(), maxLinksPerNode), room.begin());
    const uint32_t count = std::min(m_operations->roadElementLinks(nodeId, header, room.data(), options),
        uint32_t(room.size()));
    // A node with 300 elements gets room for 301 links, but the caller receives at most the first
    // 255.
    const uint32_t kept = std::min(count, maxLinksPerNode);
    std::copy(room.begin(), room.begin() + kept, links);
    return kept;
}

uint32_t LayeredQm2Map::nextBorderNode(uint32_t nodeId, gfx::Point& point)
{
    // All ones means there is no node, which is also the answer before open.
    return m_operations ? m_operations->nextBorderNode(nodeId, point) : 0xFFFFFFFF;
}

uint32_t LayeredQm2Map::appendLayerValue(uint32_t value)
{
    return m_operations ? m_operations->appendLayerValue(value) : 0;
}

bool LayeredQm2Map::loadRoadElement(uint32_t elementId, RoadElement& element, uint32_t partMask)
{
    // An id past the layer's elements (such as "no element") reads nothing.
    return m_operations && m_roadLayer && elementId < m_roadLayer->elementCount() &&
        m_operations->loadRoadElement(elementId, element, partMask);
}

uint8_t LayeredQm2Map::roadRecordValue(uint32_t elementId)
{
    if (!m_operations || !m_roadLayer || elementId >= m_roadLayer->elementCount())
        return 0;
    return m_operations->roadRecordValue(elementKey(elementId, 1));
}

void LayeredQm2Map::linkPairInfo(uint32_t fromElement, uint32_t toElement, uint8_t& a, uint8_t& b)
{
    // Cleared first, so each early exit and an id out of range leave zeros.
    a = b = 0;
    if (!m_operations || !m_roadLayer)
        return;
    // Both ids are checked before keys are made, because the layer is asked about the pair as a
    // whole.
    const uint32_t count = m_roadLayer->elementCount();
    if (fromElement < count && toElement < count)
        m_operations->linkPairInfo(elementKey(fromElement, 1), elementKey(toElement, 1), a, b);
}

uint32_t LayeredQm2Map::applyJams(uint32_t, OnlineDataStore* store, os::InputStream* stream)
{
    return m_operations ? m_operations->applyJams(store, stream) : 0;
}

bool LayeredQm2Map::nameChars(uint32_t nameId, char16_t* buffer, uint32_t& length, uint16_t language)
{
    return m_operations && m_operations->nameChars(nameId, buffer, length, language);
}

bool LayeredQm2Map::nameText(uint32_t nameId, os::String& out, uint16_t language)
{
    return m_operations && m_operations->nameText(nameId, out, language);
}

// Qm2MapV18 is a virtual base, so this most derived class must construct it; the location that the
// two other bases pass to it is ignored.
LayeredQm2MapV19::LayeredQm2MapV19(const MapLocation& location)
    : Qm2MapV18(location)
    , LayeredQm2Map(location)
    , Qm2MapV19(location)
{
}

void LayeredQm2MapV19::drawPass(MapPainter& painter, OnlineDataLayer* collect, uint32_t extra)
{
    if (extra != 0 || painter.pass() != 1)
        return;
    // Without a view there is no level to test, and the roads are drawn.
    if (painter.view() && painter.view()->isCoarseLevel(painter.view()->levelIndex()))
        return;
    if (!collect) {
        LayerRoadDrawVisitor visitor(painter, *this);
        walkRoadElements(&visitor, 0);
        return;
    }
    // No default visitor is passed, so a collect request gathers lines without drawing them. The
    // traffic side decides whether one-way roads get their direction flag.
    MarkedObjectVisitor visitor(painter, true, trafficSide() ? 1 : 0, nullptr);
    walkRoadElements(&visitor, 0);
}

MarkedObjectVisitor::MarkedObjectVisitor(MapPainter& painter, bool collect, uint8_t optionByte,
    RoadElementVisitor* defaultVisitor)
    : m_painter(&painter)
    , m_collect(collect)
    , m_optionByte(optionByte)
    , m_default(defaultVisitor)
{
}

bool MarkedObjectVisitor::acceptRect(const gfx::Rect& rect)
{
    return m_painter->isRectVisible(rect);
}

void MarkedObjectVisitor::visit(const RoadGeometry& geometry, const gfx::Point* points)
{
    // The default visitor sees each road before any test, including roads too short to be
    // collected.
    if (m_default)
        m_default->visit(geometry, points);
    if (!m_collect || geometry.pointCount < 2)
        return;
    os::RefPtr<StyledPolyline> line(new (m_painter->pointPools()) StyledPolyline);
    // The line stays pending after this call, so it gets its own copy of the points in the
    // painter's pools. If there is no room, the road is left out and not counted.
    gfx::Point* room = line->appendPlanePoints(m_painter->pointPools(), geometry.pointCount);
    if (!room)
        return;
    for (uint32_t i = 0; i < geometry.pointCount; ++i)
        room[i] = points[i];
    line->objectType = geometry.type;
    line->roadClass = geometry.roadClass;
    // Both are needed: a one-way road and a nonzero option byte.
    if (geometry.oneWay && m_optionByte)
        line->flags |= StyledPolyline::oneDirection;
    ++m_collected;
    m_painter->appendPendingLine(line);
}
