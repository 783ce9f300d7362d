#pragma once

#include "gfx/geometry/Point.h"
#include "map/common/SpatialIndexReader.h"
#include "map/layered/MapLayer.h"
#include "os/core/Vector.h"
#include "os/io/MemoryInputStream.h"

#include <cstdint>

class LayerFileHeader;
class LayerStreams;
class OnlineDataStore;
class RoadElementVisitor;
class TrafficOptions;
struct RoadElement;
struct RoadLink;
struct RoadNodeHeader;

namespace os {
class InputStream;
class OutputStream;
class StreamSource;
}

class RouteSearchVisitor;
class RoutingMapLayer;

// The road-graph, name, language and routing-data operations of layered maps, answered
// from their road layer. The layered map class holds one and forwards its Map operations
// to it. Element ids at this interface are directed ids: 2 x element (+ 1 against the
// stored direction).
class LayeredRoadOperations {
public:
    static constexpr uint32_t copyChunk = 16384;

    // None of the objects is owned.
    LayeredRoadOperations(LayerFileHeader& header, RoutingMapLayer& roadLayer, os::StreamSource& source);

    // Stores the language; false and the default language when the names lack it.
    bool setLanguage(uint16_t language);
    // A new stream over the embedded block the header names; null without one.
    os::InputStream* openEmbeddedStream();
    bool useSecondaryGraph(bool flag);
    void roadNodePoint(uint32_t node, gfx::Point& point);
    // The node's header and the links of the elements the options' profile allows; the
    // default profile (0x104) is back when it returns.
    uint32_t roadElementLinks(uint32_t node, RoadNodeHeader* header, RoadLink* links, const TrafficOptions* options);
    // The hub nodes, last stored first; -1 when none are left or the secondary graph is on.
    uint32_t nextBorderNode(uint32_t node, gfx::Point& point);
    bool loadRoadElement(uint32_t elementId, RoadElement& element, uint32_t mask);
    uint8_t roadRecordValue(uint32_t directedId);
    uint32_t appendLayerValue(uint32_t value);
    void linkPairInfo(uint32_t key1, uint32_t key2, uint8_t& a, uint8_t& b);
    // At most length - 1 characters and a terminating zero; length becomes the smaller of
    // length and the text's length + 1.
    bool nameChars(uint32_t nameId, char16_t* buffer, uint32_t& length, uint16_t language);
    bool nameText(uint32_t nameId, os::String& out, uint16_t language);
    bool writeRoutingData(os::OutputStream& out);
    uint32_t applyJams(OnlineDataStore* store, os::InputStream* stream);
    // Runs forward from the node over the road layer, reporting every priced element and
    // every settled node to the visitor until it answers false.
    void visitRoadElement(uint32_t node, RouteSearchVisitor& visitor);

    uint16_t language() const { return m_language; }

private:
    LayerFileHeader* m_header;
    RoutingMapLayer* m_layer;
    os::StreamSource* m_source;
    uint16_t m_language = 0xFFFF;
    bool m_secondary = false;
    os::Vector<uint32_t> m_pendingBorder;
    os::Vector<uint32_t> m_layerValues;
};

// The directed id under which the road is travelled against the direction, or -1 for a
// road that cannot be driven the other way: the element itself when it allows that, else
// a separate element between the same nodes with the same length.
uint32_t oppositeDirectedId(MapLayer& layer, const LayerElement& element, const ElementDetails& details,
    uint32_t direction);

// The road-element walk of layered maps over the elements a spatial index answered for a
// LayerRectQuery: each element whose points' box the visitor accepts is visited per usable
// direction (2D points, or 3D with threeD). Option values of the visitor: 8 read the
// details, 1 only elements with flagA, 4 also the reversed direction, 2 backward links.
void walkRoadElements(MapLayer& layer, const os::Vector<uint32_t>& elements, RoadElementVisitor& visitor,
    bool threeD);

// The rectangle test of the layered road walks: rectangles in layer precision, shifted to
// map units, handed to the visitor.
class LayerRectQuery : public SpatialIndexQuery {
public:
    LayerRectQuery(RoadElementVisitor& visitor, uint32_t coordinateBits);
    bool accepts(const gfx::Rect& rect) const override;

private:
    RoadElementVisitor* m_visitor;
    uint32_t m_coordinateBits;
};

// Copies total bytes from the input's position to the output through one buffer of
// chunk bytes. False when the input ends first (what was read is written).
bool copyStreamRange(os::OutputStream& out, os::InputStream& in, uint64_t total, uint32_t chunk);

// A memory stream over a buffer it owns (allocated with new[]).
class OwningMemoryStream : public os::MemoryInputStream {
public:
    OwningMemoryStream(uint8_t* buffer, uint32_t size);
    ~OwningMemoryStream() override;

private:
    uint8_t* m_buffer;
};

// A route read from a stream: the 272-byte request block and the element references.
struct StoredRoute {
    uint8_t request[272] = {};
    os::Vector<LayerElementRef> refs;
};
// The stored form: the block, a u32 count, count 8-byte references {u32 flag, u32
// element}. A count the remaining bytes cannot hold is refused before anything is
// allocated (MapFormatException), as are element ids past the layer's count.
void readStoredRoute(os::InputStream& stream, uint32_t elementCount, StoredRoute& route);
