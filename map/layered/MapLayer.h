#pragma once

#include "gfx/geometry/MapPoint.h"
#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/layered/LayerHeader.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <vector>

class LayerFileHeader;
class LayerStreams;

namespace os {
class BitReader;
}

// A node of the road network. Its elements are [firstElement, endElement), its entries in
// the link list (elements ending at it) [firstLink, endLink).
struct LayerNode {
    uint32_t firstElement = 0;
    uint32_t firstLink = 0;
    uint32_t index = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint8_t z = 0;
    bool hub = false;
    uint32_t endElement = 0;
    uint32_t endLink = 0;
    uint32_t elementCountOfNode = 0;

    gfx::Point point() const { return {x, y}; }
};

// A road element: plain (one road between two nodes) or compound (two elements meeting at
// viaNode, referenced by their offsets within viaNode's elements).
struct LayerElement {
    static constexpr uint32_t noPartRef = 65535;

    uint32_t index = 0;
    uint32_t startNode = 0;
    bool forwardOk = false;
    bool backwardOk = false;
    bool compound = false;
    uint8_t reserved = 0;
    uint8_t precision = 0;
    uint32_t viaNode = 0;
    uint32_t firstPartRef = 0;
    uint32_t secondPartRef = 0;
    uint32_t endNode = 0;
    uint32_t time = 0;
    uint32_t length = 0;
    uint64_t detailsOffset = 0;
    uint32_t mask = 0;
    uint32_t attribute = 0;
};

// An element used in a direction: forward 1 along its stored direction, 0 against it.
struct LayerElementRef {
    uint8_t forward = 1;
    uint32_t element = 0;

    friend bool operator==(const LayerElementRef&, const LayerElementRef&) = default;
};

struct ElementDetails {
    uint8_t flagA = 0;
    uint8_t flagB = 0;
    uint8_t valueB = 0;
    uint8_t speed = 0;
    uint8_t valueD = 0;
    uint8_t pairA = 0;
    uint8_t pairB = 0;
    int32_t nameRef2 = -1;
    int32_t nameRef1 = -1;
    os::String name2;
    os::String name1;
};

struct JunctionEntry {
    uint8_t kind = 0;
    uint16_t a = 0;
    uint16_t b = 0;
    os::String text;
};

struct JunctionGroup {
    std::vector<os::String> texts;
    std::vector<JunctionEntry> entries;
};

struct JunctionInfo {
    uint8_t pairA = 0;
    uint8_t pairB = 0;
    std::vector<JunctionGroup> groups;
};

// The access mask and attribute word of an element (attribute 0 for a compound one).
struct ElementMask {
    uint32_t mask = 0;
    uint32_t attribute = 0;
};

// The access mask a route is priced under, with the layer parameters it uses.
struct LayerRouteParams {
    uint32_t mask = 0x104;
    LayerHeader header;

    // The travel time of a plain element: 0xFFFFFFFF at speed 0, at least 1.
    uint32_t travelTime(uint32_t attribute, uint32_t length) const { return travelTimeOf(header, attribute, length); }
    static uint32_t travelTimeOf(const LayerHeader& header, uint32_t attribute, uint32_t length);
};

// The access mask of a plain element's attribute word (attr1 the low half, attr2 the high).
uint32_t roadAccessMask(uint32_t attribute);
// The access mask of a compound element's stored word.
uint32_t unpackOldMask(uint32_t word, uint32_t version);

// The road network of a layered map behind one interface. The shared bodies read the
// bit-packed records through the map's header and streams (neither owned); the
// decorators and caching layers override some operations. Reads of damaged data throw
// MapFormatException; indices past the counts throw too.
class MapLayer {
public:
    MapLayer(LayerFileHeader* header, LayerStreams* streams);
    virtual ~MapLayer();
    MapLayer(const MapLayer&) = delete;
    MapLayer& operator=(const MapLayer&) = delete;

    virtual uint32_t nodeCount();
    virtual uint32_t elementCount();
    virtual LayerNode* readNode(uint32_t index, LayerNode& node);
    virtual LayerElement* readElement(uint32_t index, LayerElement& element);
    virtual gfx::Rect* bounds(gfx::Rect& rect);
    virtual uint32_t nodeElements(const LayerNode& node, os::Vector<LayerElement>& out);
    virtual uint32_t elementMasks(uint32_t first, uint32_t end, os::Vector<ElementMask>& out);
    virtual uint32_t linkedElements(const LayerNode& node, os::Vector<LayerElement>& out);
    virtual bool splitCompound(const LayerElementRef& ref, LayerElementRef& first, LayerElementRef& second);
    virtual uint32_t elementPoints3D(const LayerElement& element, os::Vector<gfx::MapPoint>& out);
    virtual uint32_t elementPoints(const LayerElement& element, os::Vector<gfx::Point>& out);
    virtual ElementDetails* elementDetails(const LayerElement& element, ElementDetails& details);
    virtual void expandCompounds(const os::Vector<LayerElementRef>& refs, os::Vector<LayerElementRef>& out);
    virtual uint32_t pathPoints(const os::Vector<LayerElementRef>& refs, os::Vector<gfx::Point>& out);
    virtual void name(int32_t nameRef, os::String& text);
    virtual void nameIn(int32_t nameRef, uint16_t language, os::String& text);
    virtual uint32_t hubNodes(os::Vector<uint32_t>& out);
    virtual uint32_t hubCost(uint32_t from, uint32_t to, uint32_t key);
    virtual uint32_t startNode(const LayerElement& element);
    virtual bool junctionInfo(const LayerElementRef& from, const LayerElementRef& to, JunctionInfo& info);
    // Appends the words beyond the stored records that decide the prices and directions of
    // the elements the layer hands out (a route profile's), so that neighbour lists decoded
    // under one key may be kept while it stays the same; false when the layer cannot tell,
    // and nothing decoded is kept across searches. The stored layer appends nothing.
    virtual bool routeCostKey(os::Vector<uint32_t>& key);

    LayerFileHeader* fileHeader() const { return m_header; }
    LayerStreams* streams() const { return m_streams; }

    // Compound splitting and expansion stop at this depth: a damaged network can make
    // compounds that contain themselves.
    static constexpr uint32_t maxCompoundDepth = 64;
    static constexpr uint32_t maxCompoundSplits = 65536;

protected:
    LayerFileHeader* m_header;
    LayerStreams* m_streams;

private:
    void readOldElement(uint32_t index, LayerElement& element);
    void readBaseElement(uint32_t index, LayerElement& element);
    // The element of viaNode whose end is `end` and whose direction flag fits.
    bool findHalf(const LayerNode& via, uint32_t end, bool needForward, uint32_t& found);
    uint32_t hubPosition(uint32_t node);
};
