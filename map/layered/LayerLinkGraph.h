#pragma once

#include "gfx/geometry/MapPoint.h"
#include "gfx/geometry/Point.h"
#include "map/layered/MapLayer.h"
#include "os/core/String.h"

#include <cstdint>
#include <vector>

class DirectedMapLayer;

// A directed road link as the junction code reads it: key = element id x 2 + b (b = 1
// against the stored direction).
struct LinkRecord {
    static constexpr uint32_t none = 0xFFFFFFFF;

    uint32_t key = none;
    uint32_t startNode = none;
    uint32_t endNode = none;
    // Bits 0-30 the cost.
    uint32_t cost = 0;
    // Bit 0 set for a record filled from the layer.
    uint32_t flags = 0x401;
    uint16_t attribute1 = 0;
    uint16_t attribute2 = 0;
    uint32_t secondKey = none;

    uint32_t lineType() const { return attribute2 & 0xFFF; }
};

// What linkShape tells of a link besides its points.
struct LinkInfo {
    uint32_t key = LinkRecord::none;
    uint32_t nameId = LinkRecord::none;
    uint32_t secondTextId = LinkRecord::none;
    uint16_t lineType = 0;
    uint8_t entryFlag = 0;
    uint32_t secondKey = LinkRecord::none;
    uint32_t last = LinkRecord::none;
};

struct LinkSpeed {
    uint32_t valid = 0;
    uint32_t kind = 0;
    uint32_t speed = 0;
};

// Walks the points of one link in driving order and can go on along the road through a
// node where it simply continues.
class LinkPointWalker {
public:
    LinkPointWalker(DirectedMapLayer& layer, uint32_t key, bool keepOrder);

    const os::String& name() const { return m_details.name2; }
    const os::String& secondText() const { return m_details.name1; }
    uint32_t lineType() const { return (m_element.attribute >> 16) & 0xFFF; }
    uint32_t key() const { return m_key; }
    // The first point on the first call, then the following ones; null after the last.
    const gfx::Point* nextPoint();
    // A walker over the one link that continues the road at this link's end node (keep
    // order set), or null when the node has none or several.
    LinkPointWalker* continueAlong();
    // The current point's index (0 before the first step).
    uint32_t index() const { return m_at == notStarted ? 0 : m_at; }
    bool isNotStarted() const { return m_at == notStarted; }
    bool isAtEnd() const { return m_at != notStarted && m_at >= m_points.size(); }
    const os::Vector<gfx::Point>& points() const { return m_points; }

private:
    static constexpr uint32_t notStarted = 0xFFFFFFFF;

    DirectedMapLayer& m_layer;
    uint32_t m_key;
    os::Vector<gfx::Point> m_points;
    uint32_t m_at = notStarted;
    LayerElement m_element;
    ElementDetails m_details;
};

// The directed links of a layered road network around its nodes, for the junction
// description and the guidance items. Reads through the directed view of the layer (not
// owned). Keys outside the layer give no record; nothing here throws for them.
class LayerLinkGraph {
public:
    static constexpr uint32_t maxLinks = 64;

    explicit LayerLinkGraph(DirectedMapLayer& layer);

    // The layer's flag byte; 0 unless the header sets it (none of the stored versions does).
    uint8_t layerFlag() const { return 0; }
    // A new walker over the link (the caller owns it), or null for a key outside the layer.
    LinkPointWalker* walkLink(uint32_t key, bool keepOrder);
    // The links leaving and entering the node and the nodes at its position, one per far
    // position; an outgoing link carrying routeKey wins over another to the same place.
    void nodeLinks(uint32_t node, std::vector<LinkRecord>& outgoing, std::vector<LinkRecord>& incoming,
        uint32_t routeKey);
    // False without an output record or for a key outside the layer.
    bool linkRecord(uint32_t key, LinkRecord* out);
    // The number of links leaving the node; fills at most linkCapacity records when out is
    // given.
    uint32_t linksOfNode(uint32_t node, LinkRecord* out);
    // The number of the link's points (reversed unless keepOrder), with its info.
    uint32_t linkShape(uint32_t key, LinkInfo* info, std::vector<gfx::Point>* points, bool keepOrder);
    bool nodePosition(uint32_t node, gfx::Point& out);
    // Kind and speed (km/h from the layer's speed table) of the link.
    bool linkSpeed(uint32_t key, LinkSpeed& out);
    // Line type, the position of the start (atStart) or end node and the names.
    bool describeLink(uint32_t key, bool atStart, uint32_t& lineType, gfx::MapPoint& position, os::String* name,
        os::String* secondText, LinkRecord* record);
    uint32_t linkCapacity() const { return maxLinks; }

    DirectedMapLayer& layer() const { return m_layer; }
    bool hasKey(uint32_t key);
    bool hasNode(uint32_t node);

private:
    LinkRecord recordOf(const LayerElement& oriented);

    DirectedMapLayer& m_layer;
};
